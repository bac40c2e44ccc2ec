// The grammar of the definition language: blocks into nodes, checks, and the node file written.
#include "defcomp/parser.h"

#include "defcomp/checks.h"
#include "defcomp/defstr.h"
#include "defcomp/node_writer.h"
#include "nls/nls.h"

namespace kv {

namespace {
// Message numbers of the compiler.
constexpr int MSG_CHECK_BLOCKS = 141;
constexpr int MSG_CHECK_INIT = 142;
constexpr int MSG_FAILED = 148;
constexpr int MSG_MISSING_INIT = 149;
constexpr int MSG_MISSING_LIST = 150;
constexpr int MSG_MISSING_MENU = 151;
constexpr int MSG_MISSING_NUMBER = 152;
constexpr int MSG_MISSING_STRING = 153;
constexpr int MSG_DDD_DONE = 154;
constexpr int MSG_PDD_DONE = 155;
constexpr int MSG_SUCCESSFUL = 156;

// First-list values that need no definition block.
const std::vector<std::string> kFirstListExtras = {"automatic", "passthrough", "done()"};

// Stored when a next_ptr or p_code field is absent. A field that is present but empty keeps its
// empty text instead.
constexpr const char* kNone = "none";
}  // namespace

DefParser::DefParser(DefScanner& scanner, std::string output_base, std::FILE* err, std::FILE* out)
    : sc_(scanner), output_base_(std::move(output_base)), err_(err), out_(out) {}

// The parser looks one token ahead: tok_ is the token not yet consumed, and the scanner's text and
// number belong to it. Values must therefore be taken from the scanner before advancing.
void DefParser::advance() { tok_ = sc_.yylex(); }

// Does not return. The exception unwinds to run, which turns it into PARSE_SYNTAX.
void DefParser::fail_syntax() {
  sc_.report_diagnostic("Syntax error", -1);
  throw syntax_error{};
}

void DefParser::expect(int token) {
  if (tok_ != token) fail_syntax();
  advance();
}

std::string DefParser::take_string() {
  if (tok_ != TOK_QSTRING) fail_syntax();
  // The copy is made before advance, because the next token may replace the scanner's text.
  std::string s = sc_.text_value();
  // The node file ends every text with "$$$"; such a text would not read back.
  if (!node_text_storable(s)) {
    sc_.report_diagnostic("A string may not hold \"$$$\" or end in '$'", -1);
    throw syntax_error{};
  }
  advance();
  return s;
}

int DefParser::take_int() {
  if (tok_ != TOK_INT) fail_syntax();
  int v = sc_.int_value();
  advance();
  return v;
}

// An absent field and an empty string both give an empty result. Callers that must tell them apart
// look at tok_ before the call.
std::string DefParser::parse_optional(int keyword) {
  if (tok_ != keyword) return {};
  advance();
  return take_string();
}

// The three fields are required and must stand in this order. Each block parser calls this right
// after its opening brace.
void DefParser::parse_common_fields(std::string& label, std::string& prompt, std::string& help) {
  expect(TOK_LABEL);
  label = take_string();
  expect(TOK_PROMPT);
  prompt = take_string();
  expect(TOK_HELP);
  help = take_string();
}

// Used when the grammar is right but a name does not resolve, so it throws check_failed and the
// result is PARSE_FAILED rather than PARSE_SYNTAX.
void DefParser::missing_block(int message) {
  nls_fprintf(err_, MSG_FAILED);
  sc_.report_diagnostic(nls_message(message).c_str(), -1);
  throw check_failed{};
}

// Keeps the parser's bookkeeping in step with nodes_. Option blocks become names that others may
// refer to, and the first of them ends the special treatment of the first list. Definition blocks
// are only counted.
void DefParser::add_node(node_ptr n, bool option_block) {
  if (!n) throw check_failed{};
  if (option_block) {
    block_names_.push_back(n->name);
    option_parsed_ = true;
  } else {
    ++definition_count_;
  }
  nodes_.push_back(std::move(n));
}

// The name is only noted here, so a next_ptr may point to a block that comes later in the text.
// finish_option_blocks checks them all together.
void DefParser::add_required(const std::string& name) { required_names_.push_back(name); }

// The pointers are borrowed from nodes_ and stay valid only as long as the nodes are kept there.
std::vector<const node*> DefParser::node_view() const {
  std::vector<const node*> v;
  v.reserve(nodes_.size());
  for (const auto& n : nodes_) v.push_back(n.get());
  return v;
}

std::vector<const node*> DefParser::definition_view() const {
  std::vector<const node*> v;
  // The definition nodes are the first definition_count_ entries, because run parses all
  // definition blocks before the first option block.
  for (size_t i = 0; i < definition_count_; ++i) v.push_back(nodes_[i].get());
  return v;
}

void DefParser::parse_pdd_block() {
  advance();  // pdd_block
  std::string name = take_string();
  expect('{');
  expect(TOK_INIT_SEQUENCE);
  std::string init = take_string();
  expect(TOK_BANNER_INIT_SEQUENCE);
  std::string banner = take_string();
  expect(TOK_INIT_MODES);
  std::string mode = take_string();
  expect(TOK_END_STRING);
  std::string end = take_string();
  expect(TOK_SPECIAL_STRING1);
  std::string s1 = take_string();
  expect(TOK_SPECIAL_STRING2);
  std::string s2 = take_string();
  expect(TOK_SPECIAL_STRING3);
  std::string s3 = take_string();
  expect(TOK_SPECIAL_CHAR1);
  // The special characters are given as numbers in the text, unlike the strings before them.
  int c1 = take_int();
  expect(TOK_SPECIAL_CHAR2);
  int c2 = take_int();
  expect(TOK_SPECIAL_CHAR3);
  int c3 = take_int();
  expect('}');
  // A token is far shorter than the join limit, so the joins always give a text.
  auto payload = new_pdd_node(name, join_separated(init, ' ').value_or(init),
                              join_separated(banner, ' ').value_or(banner), std::move(mode),
                              std::move(end), std::move(s1), std::move(s2), std::move(s3), c1, c2, c3);
  if (!payload) throw check_failed{};
  // Blanks were removed from both sequences above, so "a, b" is stored as "a,b" and the later
  // split at ',' gives names that compare equal to the block names.
  add_node(new_node(NODE_PDD, payload, name), false);
}

void DefParser::parse_ddd_block() {
  advance();  // ddd_block
  std::string name = take_string();
  expect('{');
  expect(TOK_TRANSPORT);
  std::string transport = take_string();
  expect('}');
  auto payload = new_ddd_node(transport);
  if (!payload) throw check_failed{};
  // new_ddd_node is given the transport alone, so the block's name is put into the tag here,
  // before the node is added.
  payload->tag = name;
  add_node(new_node(NODE_DDD, payload, name), false);
}

// At least one block is required. The loop ends at the first other token, which the option block
// rules then have to accept.
void DefParser::parse_definition_blocks(int block_token) {
  if (tok_ != block_token) fail_syntax();
  while (tok_ == block_token) {
    if (block_token == TOK_PDD_BLOCK)
      parse_pdd_block();
    else
      parse_ddd_block();
  }
}

void DefParser::parse_list_items(std::vector<sclist_item>& items, int& default_item) {
  // The body runs before the test, so an empty list fails at the label.
  do {
    bool is_default = false;
    if (tok_ == TOK_DEFAULT_ITEM) {
      is_default = true;
      advance();
    }
    expect(TOK_LABEL);
    std::string label = take_string();
    expect(TOK_DESC);
    std::string desc = take_string();
    expect(TOK_VALUE);
    std::string value = take_string();
    // The presence of the field is noted before parse_optional consumes it, so that an empty
    // string given in the text is not replaced by "none".
    bool has_code = tok_ == TOK_P_CODE;
    std::string code = parse_optional(TOK_P_CODE);
    bool has_next = tok_ == TOK_NEXT_PTR;
    std::string next = parse_optional(TOK_NEXT_PTR);
    if (has_next) add_required(next);
    // The item is not stored yet, so the current size is its index: the third item gives 2. When
    // several items are marked the last one wins, and with none marked the caller's 0 stays.
    if (is_default) default_item = static_cast<int>(items.size());
    // The values of the first list choose a definition block of this text.
    if (!option_parsed_ &&
        find_sub_item(value, definition_view(), definition_kind_, &kFirstListExtras, err_) != 0)
      missing_block(MSG_MISSING_INIT);
    // The list spec ends at the first token that cannot start an item, and the caller then expects
    // the closing brace.
    items.push_back(new_list_item(label, desc, value, has_code ? code : kNone, has_next ? next : kNone));
  } while (tok_ == TOK_DEFAULT_ITEM || tok_ == TOK_LABEL);
}

void DefParser::parse_list_block() {
  advance();  // list
  std::string name = take_string();
  expect('{');
  std::string label, prompt, help;
  parse_common_fields(label, prompt, help);
  expect(TOK_OPTION_TYPE);
  // A list block takes the list spec only.
  expect(TOK_LIST);
  expect('{');
  std::vector<sclist_item> items;
  int default_item = 0;
  parse_list_items(items, default_item);
  // Two braces close here, first the list spec and then the block.
  expect('}');
  expect('}');
  auto payload = new_sclist(label, prompt, help, default_item, static_cast<int32_t>(items.size()), &items);
  if (!payload) throw check_failed{};
  // new_sclist takes no name, so the tag is filled in afterwards.
  payload->tag = name;
  // Adding the list sets option_parsed_, so the values of later lists are not matched against the
  // definition blocks.
  add_node(new_node(NODE_SCLIST, payload, name), true);
}

void DefParser::parse_string_block() {
  advance();  // string
  std::string name = take_string();
  expect('{');
  std::string label, prompt, help;
  parse_common_fields(label, prompt, help);
  bool has_next = tok_ == TOK_NEXT_PTR;
  std::string next = parse_optional(TOK_NEXT_PTR);
  if (has_next) add_required(next);
  expect(TOK_OPTION_TYPE);
  expect(TOK_STRING);
  expect('{');
  expect(TOK_VALID_TYPE);
  // At least one number is required. Further numbers may follow directly and are merged by the
  // loop below, which ends at the next keyword.
  int valid_type = take_int();
  while (tok_ == TOK_INT) valid_type = bit_or(valid_type, take_int());
  expect(TOK_DEFAULT_STRING);
  std::string def = take_string();
  expect(TOK_EXCLUDE_CHARS_SET);
  std::string exclude = take_string();
  expect(TOK_INCLUDE_CHARS_SET);
  std::string include = take_string();
  expect(TOK_MAX_LENGTH);
  int max_length = take_int();
  expect(TOK_VALIDATION_FUNCTION);
  std::string validation = take_string();
  bool has_code = tok_ == TOK_P_CODE;
  std::string code = parse_optional(TOK_P_CODE);
  expect('}');
  expect('}');
  // The argument order differs from the text: the included characters go before the excluded ones
  // here, though the text gives them the other way round. Both are strings, so a swap would
  // compile without complaint.
  auto payload = new_string_node(label, prompt, name, help, has_next ? next : kNone, def, valid_type,
                                 include, exclude, max_length, validation, has_code ? code : kNone);
  if (!payload) throw check_failed{};
  add_node(new_node(NODE_STRING, payload, name), true);
}

void DefParser::parse_number_block() {
  advance();  // number
  std::string name = take_string();
  expect('{');
  std::string label, prompt, help;
  parse_common_fields(label, prompt, help);
  bool has_next = tok_ == TOK_NEXT_PTR;
  std::string next = parse_optional(TOK_NEXT_PTR);
  if (has_next) add_required(next);
  expect(TOK_OPTION_TYPE);
  expect(TOK_NUMBER);
  expect('{');
  expect(TOK_DEFAULT_VALUE);
  int def = take_int();
  expect(TOK_DECIMAL);
  int decimals = take_int();
  expect(TOK_MIN);
  int min = take_int();
  expect(TOK_MAX);
  int max = take_int();
  expect(TOK_NUMBER_TYPE);
  int number_type = take_int();
  expect(TOK_VALIDATION_FUNCTION);
  std::string validation = take_string();
  bool has_code = tok_ == TOK_P_CODE;
  std::string code = parse_optional(TOK_P_CODE);
  expect('}');
  expect('}');
  // number_type is read before the validation function but passed last. The four numbers before it
  // are all plain ints, so only their order keeps them apart.
  auto payload = new_number_node(label, prompt, name, help, has_next ? next : kNone, def, decimals,
                                 min, max, validation, has_code ? code : kNone, number_type);
  if (!payload) throw check_failed{};
  add_node(new_node(NODE_NUMBER, payload, name), true);
}

void DefParser::parse_menu_block() {
  advance();  // menus
  std::string name = take_string();
  expect('{');
  std::string label, prompt, help;
  parse_common_fields(label, prompt, help);
  bool has_next = tok_ == TOK_NEXT_PTR;
  std::string next = parse_optional(TOK_NEXT_PTR);
  if (has_next) add_required(next);
  std::vector<node_ptr> entries;
  // A menu needs at least one entry. Each is a keyword naming the wanted kind, followed by the
  // name of a block.
  do {
    int kind = 0, missing = 0;
    switch (tok_) {
      case TOK_SUB_MENU: kind = NODE_MENU; missing = MSG_MISSING_MENU; break;
      case TOK_SUB_STRING: kind = NODE_STRING; missing = MSG_MISSING_STRING; break;
      case TOK_SUB_NUMBER: kind = NODE_NUMBER; missing = MSG_MISSING_NUMBER; break;
      case TOK_SUB_LIST: kind = NODE_SCLIST; missing = MSG_MISSING_LIST; break;
      // fail_syntax throws, so the code after the switch runs only with kind and missing set.
      default: fail_syntax();
    }
    advance();
    if (tok_ != TOK_QSTRING) fail_syntax();
    // The name is read without consuming it, so a failed lookup is reported while the entry is
    // still the current token. take_string below then moves past it.
    std::string entry = sc_.text_value();
    // Only a block parsed before the menu can be one of its entries.
    if (find_sub_item(entry, node_view(), kind, nullptr, err_) != 0) missing_block(missing);
    take_string();
    // The entry carries just a kind and a name. Its payload stays null because the block itself is
    // already in nodes_.
    entries.push_back(new_node(kind, nullptr, entry));
  } while (tok_ == TOK_SUB_MENU || tok_ == TOK_SUB_STRING || tok_ == TOK_SUB_NUMBER ||
           tok_ == TOK_SUB_LIST);
  expect('}');
  auto payload = new_menu_node(label, name, prompt, help, has_next ? next : kNone,
                               static_cast<int32_t>(entries.size()), &entries);
  if (!payload) throw check_failed{};
  add_node(new_node(NODE_MENU, payload, name), true);
}

// The groups must come in the order lists, strings, numbers, menus, and each may be absent. A
// block out of order is left unread and fails in run, where the end of the text is expected.
void DefParser::parse_option_blocks() {
  bool lists = false, strings = false, numbers = false, menus = false;
  while (tok_ == TOK_LIST) {
    parse_list_block();
    lists = true;
  }
  while (tok_ == TOK_STRING) {
    parse_string_block();
    strings = true;
  }
  while (tok_ == TOK_NUMBER) {
    parse_number_block();
    numbers = true;
  }
  while (tok_ == TOK_MENUS) {
    parse_menu_block();
    menus = true;
  }
  // Some block is needed, and two or more groups of fields need menus after them.
  int groups = int(lists) + int(strings) + int(numbers);
  // Numbers alone give 1 and pass, lists and strings without a menu give 2 and fail, and no block
  // at all gives 0 and fails.
  if (!menus && groups != 1) fail_syntax();
}

// Runs the checks that need the whole text. They have to wait until every option block is parsed,
// because block_names_ is complete only then and both next_ptr and the init sequences may name
// later blocks.
void DefParser::finish_option_blocks() {
  std::fputs(".........................", err_);
  nls_fprintf(err_, MSG_SUCCESSFUL);
  nls_fprintf(err_, MSG_CHECK_BLOCKS);
  if (check_required_blocks(block_names_, required_names_, out_) != 0) {
    nls_fprintf(err_, MSG_FAILED);
    throw check_failed{};
  }
  nls_fprintf(err_, MSG_SUCCESSFUL);
  nls_fprintf(err_, MSG_CHECK_INIT);
  // All nodes are passed, but only the printer definitions among them have sequences. A name there
  // must be an option block or "none", as block_names_ does not hold the definition blocks.
  if (check_init_block_refs(node_view(), block_names_, ',', err_) != 0) {
    nls_fprintf(err_, MSG_FAILED);
    throw check_failed{};
  }
  nls_fprintf(err_, MSG_SUCCESSFUL);
}

void DefParser::write_file() {
  nls_fprintf(err_, definition_kind_ == NODE_PDD ? MSG_PDD_DONE : MSG_DDD_DONE);
  std::fflush(err_);
  // Nodes go out in the order they were parsed, so the definition blocks come first in the file.
  if (write_compiled_file(node_view(), output_base_) != 0) throw check_failed{};
  nls_fprintf(err_, MSG_SUCCESSFUL);
}

int DefParser::run(bool write) {
  try {
    // Loads the first token; every rule below relies on tok_ being set.
    advance();
    if (tok_ == TOK_PDD_FILE) {
      // The kind is set before the blocks are parsed because the first list looks up its values
      // among nodes of this kind, and write_file picks its message by it.
      definition_kind_ = NODE_PDD;
      advance();
      parse_definition_blocks(TOK_PDD_BLOCK);
    } else if (tok_ == TOK_DDD_FILE) {
      definition_kind_ = NODE_DDD;
      advance();
      parse_definition_blocks(TOK_DDD_BLOCK);
    } else {
      fail_syntax();
    }
    parse_option_blocks();
    // Anything left over, such as a block out of order, is a syntax error, and this is found
    // before the checks run or a file is written.
    if (tok_ != TOK_END) fail_syntax();
    // A blank string ended the text early: what follows it was never read.
    if (sc_.ended_at_blank_string()) return PARSE_SYNTAX;
    finish_option_blocks();
    if (write) {
      write_file();
      // The nodes are released once they are in the file. Without writing they are kept, so
      // parse_only leaves them in the parser.
      nodes_.clear();
    }
    return PARSE_OK;
  } catch (const syntax_error&) {
    return PARSE_SYNTAX;
  } catch (const def_parse_fail&) {
    return PARSE_SYNTAX;
  } catch (const check_failed&) {
    // Syntax faults and failed checks give different results, but neither leaves a new node file,
    // since writing is the last step.
    return PARSE_FAILED;
  }
}

int DefParser::yyparse() { return run(true); }
int DefParser::parse_only() { return run(false); }

int compile_definition(std::string_view text, const std::string& output_base, std::FILE* err,
                       std::FILE* out) {
  // The scanner is made first and outlives the parser, which draws its tokens from it throughout
  // the run.
  DefScanner scanner(text, err, out);
  DefParser parser(scanner, output_base, err, out);
  return parser.yyparse();
}

}  // namespace kv
