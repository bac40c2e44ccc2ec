// The definition language's scanner: tokens, keywords, line counts and diagnostics.
#include "defcomp/scanner.h"

#include <climits>
#include <cstring>

namespace kv {

namespace {
// Both lookups below walk this table from the top and take the first match, so order matters where
// entries share a token. "label" and "title" both give TOK_LABEL, and token_name(TOK_LABEL) yields
// "label" because that entry stands first.
const keyword_entry kKeywords[] = {
    {"tag", TOK_TAG},
    {"valid_type", TOK_VALID_TYPE},
    {"menus", TOK_MENUS},
    {"init_sequence", TOK_INIT_SEQUENCE},
    {"init_modes", TOK_INIT_MODES},
    {"help", TOK_HELP},
    {"pdd_file", TOK_PDD_FILE},
    {"ddd_file", TOK_DDD_FILE},
    {"min", TOK_MIN},
    {"max", TOK_MAX},
    {"decimal", TOK_DECIMAL},
    {"value", TOK_VALUE},
    {"pdd_block", TOK_PDD_BLOCK},
    {"ddd_block", TOK_DDD_BLOCK},
    {"number_type", TOK_NUMBER_TYPE},
    {"option", TOK_OPTION},
    {"item", TOK_ITEM},
    {"default_string", TOK_DEFAULT_STRING},
    {"desc", TOK_DESC},
    {"label", TOK_LABEL},
    {"title", TOK_LABEL},
    {"p_code", TOK_P_CODE},
    {"next_ptr", TOK_NEXT_PTR},
    {"transport", TOK_TRANSPORT},
    {"list", TOK_LIST},
    {"string", TOK_STRING},
    {"number", TOK_NUMBER},
    {"option_type", TOK_OPTION_TYPE},
    {"default_value", TOK_DEFAULT_VALUE},
    {"banner_init_sequence", TOK_BANNER_INIT_SEQUENCE},
    {"prompt", TOK_PROMPT},
    {"max_length", TOK_MAX_LENGTH},
    {"exclude_chars_set", TOK_EXCLUDE_CHARS_SET},
    {"include_chars_set", TOK_INCLUDE_CHARS_SET},
    {"default", TOK_DEFAULT},
    {"default_item", TOK_DEFAULT_ITEM},
    {"validation_function", TOK_VALIDATION_FUNCTION},
    {"sub_menu", TOK_SUB_MENU},
    {"sub_string", TOK_SUB_STRING},
    {"sub_number", TOK_SUB_NUMBER},
    {"sub_list", TOK_SUB_LIST},
    {"end_string", TOK_END_STRING},
    {"special_char1", TOK_SPECIAL_CHAR1},
    {"special_char2", TOK_SPECIAL_CHAR2},
    {"special_char3", TOK_SPECIAL_CHAR3},
    {"special_string1", TOK_SPECIAL_STRING1},
    {"special_string2", TOK_SPECIAL_STRING2},
    {"special_string3", TOK_SPECIAL_STRING3},
};

// Plain ASCII ranges keep the result independent of the locale; a byte of 0x80 or above is neither
// letter nor digit.
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// A hyphen continues a word but cannot start one, so "max-length" is scanned as one unknown word,
// not as "max" followed by something else.
bool is_word_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
}  // namespace

const keyword_entry* keyword_table(size_t* count) {
  if (count) *count = sizeof kKeywords / sizeof kKeywords[0];
  return kKeywords;
}

// Matches the whole word and is case-sensitive. The 0 for no match equals TOK_END, so a caller
// must test for it before passing the result on as a token.
int keyword_token(std::string_view word) {
  for (const auto& k : kKeywords)
    if (word == k.name) return k.token;
  return 0;
}

const char* token_name(int token) {
  for (const auto& k : kKeywords)
    if (k.token == token) return k.name;
  return nullptr;
}

// in_ is only a view, so the caller's text must outlive the scanner.
DefScanner::DefScanner(std::string_view text, std::FILE* err, std::FILE* out)
    : in_(text), err_(err), out_(out) {}

// The length is that of the whole token, quotes included: 699 passes, 700 throws, and the printed
// limit is 700.
void DefScanner::check_length(size_t len) {
  if (len > DEF_TOKEN_MAX) {
    std::fprintf(out_, "Input string too long, limit %d\n", static_cast<int>(DEF_TOKEN_MAX + 1));
    std::fflush(out_);
    throw def_exit{1};
  }
}

int DefScanner::yylex() {
  while (true) {
    if (ended_ || pos_ >= in_.size()) {
      // After a blank string the lexeme is kept, so later diagnostics still show it; at the real
      // end it is emptied. Either way, further calls keep returning TOK_END.
      if (!ended_) lexeme_.clear();
      return TOK_END;
    }
    const unsigned char c = static_cast<unsigned char>(in_[pos_]);
    if (c == ' ' || c == '\t') {
      ++pos_;
      continue;
    }
    if (c == '\n') {
      ++line_;
      ++pos_;
      continue;
    }
    if (c == '#') {
      size_t nl = in_.find('\n', pos_);
      // Stops on the newline, not behind it, so that the branch above still counts the line.
      pos_ = nl == std::string_view::npos ? in_.size() : nl;
      continue;
    }
    if (c == '"') {
      size_t eol = in_.find('\n', pos_ + 1);
      if (eol == std::string_view::npos) eol = in_.size();
      // A string runs to the last quote of its line; there are no escapes.
      size_t last = in_.substr(0, eol).rfind('"');
      // The search covers the text from its start, so it finds at least the opening quote; a
      // result equal to pos_ means the line has no closing one. For "a" "b" on one line the value
      // is a" "b.
      if (last != std::string_view::npos && last > pos_) {
        check_length(last - pos_ + 1);
        lexeme_.assign(in_.substr(pos_, last - pos_ + 1));
        sval_.assign(in_.substr(pos_ + 1, last - pos_ - 1));
        pos_ = last + 1;
        if (sval_.empty()) {
          report_diagnostic("Blank strings not allowed", 0);
          // A blank string counts as a warning but ends the token stream for good; blank_end_ lets
          // the caller tell this from the real end.
          ended_ = blank_end_ = true;
          return TOK_END;
        }
        return TOK_QSTRING;
      }
      // An unclosed quote becomes a one-character token, and scanning resumes right behind it.
      lexeme_ = "\"";
      ++pos_;
      return '"';
    }
    if (is_letter(c)) {
      size_t end = pos_ + 1;
      while (end < in_.size() && is_word_char(static_cast<unsigned char>(in_[end]))) ++end;
      check_length(end - pos_);
      lexeme_.assign(in_.substr(pos_, end - pos_));
      pos_ = end;
      if (int tok = keyword_token(lexeme_)) return tok;
      continue;  // unknown words are passed over
    }
    if (is_digit(c)) {
      size_t end = pos_;
      long long v = 0;
      bool too_big = false;
      while (end < in_.size() && is_digit(static_cast<unsigned char>(in_[end]))) {
        v = v * 10 + (in_[end] - '0');
        // Clamping keeps v small enough that the next multiplication cannot overflow, however many
        // digits follow. 2147483647 is accepted, 2147483648 sets too_big.
        if (v > INT_MAX) {
          too_big = true;
          v = INT_MAX;
        }
        ++end;
      }
      check_length(end - pos_);
      lexeme_.assign(in_.substr(pos_, end - pos_));
      pos_ = end;
      if (too_big) {
        report_diagnostic("Number too large", -1);
        throw def_parse_fail{};
      }
      ival_ = static_cast<int>(v);
      return TOK_INT;
    }
    ++pos_;
    // A zero byte needs its own token, because returning 0 would read as TOK_END.
    if (c == 0) {
      lexeme_.clear();
      return TOK_NUL_BYTE;
    }
    lexeme_.assign(1, static_cast<char>(c));
    // c is unsigned, so bytes from 0x80 up return 128 to 255 and stay below the named tokens,
    // which start at 256.
    return c;
  }
}

void DefScanner::report_diagnostic(const char* text, int type) {
  // The limits are tested before the new diagnostic is counted. With a limit of 2, three errors
  // are printed, and the next call of either type throws without printing its own text.
  if (errors_ > DEF_MAX_ERRORS) {
    std::fputs("\n\nToo many errors - I am out of here !! \n\n", err_);
    std::fflush(err_);
    throw def_exit{1};
  }
  if (warnings_ > DEF_MAX_WARNINGS) {
    std::fputs("\n\nToo many warnings - I am out of here !! \n\n", err_);
    std::fflush(err_);
    throw def_exit{1};
  }
  if (type == -1)
    ++errors_;
  else
    ++warnings_;
  std::fprintf(err_, " \n%d: %s at '%s'\n\n", line_, text, lexeme_.c_str());
}

}  // namespace kv
