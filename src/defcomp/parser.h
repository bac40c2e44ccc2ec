// The grammar of the definition text language: parses a printer or device definition database,
// builds one node per block, runs the block checks and writes the node file.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "defcomp/scanner.h"
#include "nodes/node.h"

namespace kv {

constexpr int bit_or(int a, int b) { return a | b; }

// Parse results: the file was written; a syntax error; a failed check or write.
constexpr int PARSE_OK = 0;
constexpr int PARSE_SYNTAX = 1;
constexpr int PARSE_FAILED = -1;

class DefParser {
 public:
  // Messages go to err, the listings of the checks to out. The node file is output_base + ".b".
  DefParser(DefScanner& scanner, std::string output_base, std::FILE* err = stderr,
            std::FILE* out = stdout);

  // PARSE_OK, PARSE_SYNTAX or PARSE_FAILED. May throw def_exit (too many diagnostics,
  // an over-long token).
  int yyparse();
  // Parses and checks without writing the node file; the built nodes stay available.
  int parse_only();
  const std::vector<node_ptr>& nodes() const { return nodes_; }

 private:
  struct syntax_error {};
  struct check_failed {};
  void advance();
  [[noreturn]] void fail_syntax();
  void expect(int token);
  std::string take_string();
  int take_int();

  int run(bool write);
  void parse_definition_blocks(int block_token);
  void parse_pdd_block();
  void parse_ddd_block();
  void parse_option_blocks();
  void parse_list_block();
  void parse_string_block();
  void parse_number_block();
  void parse_menu_block();
  void parse_list_items(std::vector<sclist_item>& items, int& default_item);
  std::string parse_optional(int keyword);
  void parse_common_fields(std::string& label, std::string& prompt, std::string& help);

  void missing_block(int message);
  void add_node(node_ptr n, bool option_block);
  void add_required(const std::string& name);
  std::vector<const node*> node_view() const;
  std::vector<const node*> definition_view() const;
  void finish_option_blocks();
  void write_file();

  DefScanner& sc_;
  std::string output_base_;
  std::FILE* err_;
  std::FILE* out_;
  int tok_ = 0;

  int definition_kind_ = 0;  // NODE_PDD or NODE_DDD
  bool option_parsed_ = false;
  std::vector<std::string> block_names_;
  std::vector<std::string> required_names_;
  std::vector<node_ptr> nodes_;  // every node built, in parse order
  size_t definition_count_ = 0;  // the first nodes_ are the definition blocks
};

// Compiles one definition text into output_base + ".b": the parse result.
int compile_definition(std::string_view text, const std::string& output_base,
                       std::FILE* err = stderr, std::FILE* out = stdout);

}  // namespace kv
