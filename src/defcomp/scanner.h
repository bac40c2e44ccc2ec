// Scanner of the definition text language: tokens, keywords, line counting and the compiler's
// diagnostics with their limits.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace kv {

// Token numbers handed to the grammar.
enum def_token : int {
  TOK_END = 0,
  TOK_QSTRING = 257,
  TOK_TAG = 258,
  TOK_INT = 259,
  TOK_VALID_TYPE = 262,
  TOK_MENUS = 263,
  TOK_INIT_SEQUENCE = 264,
  TOK_INIT_MODES = 265,
  TOK_HELP = 266,
  TOK_PDD_FILE = 267,
  TOK_DDD_FILE = 268,
  TOK_MIN = 269,
  TOK_MAX = 270,
  TOK_DECIMAL = 271,
  TOK_VALUE = 272,
  TOK_PDD_BLOCK = 273,
  TOK_DDD_BLOCK = 274,
  TOK_NUMBER_TYPE = 275,
  TOK_OPTION = 276,
  TOK_ITEM = 277,
  TOK_DEFAULT_STRING = 279,
  TOK_DESC = 280,
  TOK_LABEL = 281,
  TOK_P_CODE = 282,
  TOK_NEXT_PTR = 283,
  TOK_TRANSPORT = 284,
  TOK_LIST = 285,
  TOK_STRING = 286,
  TOK_NUMBER = 287,
  TOK_OPTION_TYPE = 288,
  TOK_DEFAULT_VALUE = 289,
  TOK_BANNER_INIT_SEQUENCE = 290,
  TOK_PROMPT = 291,
  TOK_MAX_LENGTH = 292,
  TOK_EXCLUDE_CHARS_SET = 293,
  TOK_INCLUDE_CHARS_SET = 294,
  TOK_DEFAULT = 296,
  TOK_DEFAULT_ITEM = 297,
  TOK_VALIDATION_FUNCTION = 298,
  TOK_SUB_MENU = 300,
  TOK_SUB_STRING = 301,
  TOK_SUB_NUMBER = 302,
  TOK_SUB_LIST = 303,
  TOK_END_STRING = 304,
  TOK_SPECIAL_CHAR1 = 305,
  TOK_SPECIAL_CHAR2 = 306,
  TOK_SPECIAL_CHAR3 = 307,
  TOK_SPECIAL_STRING1 = 308,
  TOK_SPECIAL_STRING2 = 309,
  TOK_SPECIAL_STRING3 = 310,
  // A NUL byte in the text: no rule of the grammar takes it, so it cannot end the text early.
  TOK_NUL_BYTE = 256,
};

struct keyword_entry {
  const char* name;
  int token;
};

constexpr size_t DEF_TOKEN_MAX = 699;  // longest token text
constexpr int DEF_MAX_ERRORS = 2;
constexpr int DEF_MAX_WARNINGS = 5;

// The 48 keywords in table order.
const keyword_entry* keyword_table(size_t* count);
// Token of a keyword, 0 when the word is none.
int keyword_token(std::string_view word);
// Keyword text of a token (first entry that has it), nullptr when none.
const char* token_name(int token);

// Thrown where the compiler ends the program (too many diagnostics, an over-long token); the
// text has been written already.
struct def_exit {
  int status;
};
// Thrown where the scanner has reported an error that fails the parse (result 1).
struct def_parse_fail {};

class DefScanner {
 public:
  // err receives the diagnostics, out the over-long-token text.
  DefScanner(std::string_view text, std::FILE* err = stderr, std::FILE* out = stdout);

  // The next token; its value is in text_value() / int_value().
  int yylex();
  const std::string& text_value() const { return sval_; }
  int int_value() const { return ival_; }
  // The text of the token last scanned, as it stood in the input.
  const std::string& token_text() const { return lexeme_; }
  int line() const { return line_; }
  // True when the text ended at a blank string rather than at its real end.
  bool ended_at_blank_string() const { return blank_end_; }

  // Prints one diagnostic with the current line and token text; type -1 is an error, any other
  // value a warning. Ends the compile (def_exit 1) once the limits are passed.
  void report_diagnostic(const char* text, int type);
  int errors() const { return errors_; }
  int warnings() const { return warnings_; }

 private:
  void check_length(size_t len);

  std::string_view in_;
  size_t pos_ = 0;
  int line_ = 0;
  std::string lexeme_;
  std::string sval_;
  int ival_ = 0;
  int errors_ = 0;
  int warnings_ = 0;
  bool ended_ = false;
  bool blank_end_ = false;
  std::FILE* err_;
  std::FILE* out_;
};

}  // namespace kv
