// The definition text scanner: tokens, keywords, lines and the diagnostic limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "defcomp/scanner.h"

namespace {

// Collects what a stream received.
class Capture {
 public:
  // open_memstream allocates the buffer and keeps the two members up to date, but they are only
  // valid after a flush or a close.
  Capture() : f_(open_memstream(&buf_, &len_)) {}
  ~Capture() {
    // The stream has to be closed before its buffer is freed, because closing may still write to
    // it; the buffer is then the caller's to free.
    std::fclose(f_);
    free(buf_);
  }
  std::FILE* file() { return f_; }
  std::string text() {
    // Without the flush buf_ and len_ could lag behind what was written.
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  // These two must stay declared before f_. Members are initialized in order of declaration, so
  // their initial values would otherwise overwrite what open_memstream stored.
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

struct Tok {
  int token;
  std::string value;  // the string's text or the number
  int line;
  bool operator==(const Tok&) const = default;
};

// Lets gtest print readable tokens when two lists differ.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.token << ", \"" << t.value << "\", " << t.line << "}";
}

// Runs the scanner to its end and keeps TOK_END as the last element, so the tests can also check
// the line the text ends on. The line is read after yylex returns, when the scanner has just
// passed the token.
std::vector<Tok> scan(const std::string& text, std::string* diagnostics = nullptr) {
  Capture err, out;
  kv::DefScanner sc(text, err.file(), out.file());
  std::vector<Tok> toks;
  while (true) {
    int t = sc.yylex();
    std::string v;
    // The value is fetched only for strings and numbers; for other tokens it stays empty and the
    // token number says it all.
    if (t == kv::TOK_QSTRING) v = sc.text_value();
    if (t == kv::TOK_INT) v = std::to_string(sc.int_value());
    toks.push_back({t, v, sc.line()});
    if (t == kv::TOK_END) break;
  }
  if (diagnostics) *diagnostics = err.text();
  return toks;
}

TEST(DefScanner, Tokens) {
  using namespace kv;
  // Lines count from 0, and a single character that belongs to no word, number or string is
  // returned as its own character code. A hyphen inside a word is part of it, so "x-y" vanishes
  // whole, while "-1" gives '-' and then 1. The NUL case passes its length, 4 + 1 + 4 = 9, because
  // the string would otherwise be cut at the NUL.
  struct Case {
    const char* name;
    std::string text;
    std::vector<Tok> want;
  } cases[] = {
      {"keyword, string and comment", "label \"Printer\" # the printer's name\n",
       {{TOK_LABEL, "", 0}, {TOK_QSTRING, "Printer", 0}, {TOK_END, "", 1}}},
      {"title is label", "title", {{TOK_LABEL, "", 0}, {TOK_END, "", 0}}},
      {"unknown words vanish", "x-y lable\nhelp", {{TOK_HELP, "", 1}, {TOK_END, "", 1}}},
      {"digits then a word", "12ab", {{TOK_INT, "12", 0}, {TOK_END, "", 0}}},
      {"a string runs to the last quote of its line", "\"a\" \"b\"\n\"c\"",
       {{TOK_QSTRING, "a\" \"b", 0}, {TOK_QSTRING, "c", 1}, {TOK_END, "", 1}}},
      {"no escapes", "\"a\\\"", {{TOK_QSTRING, "a\\", 0}, {TOK_END, "", 0}}},
      {"a lone quote is a character", "\"abc\n\"x\"",
       {{'"', "", 0}, {TOK_QSTRING, "x", 1}, {TOK_END, "", 1}}},
      {"a sign is a character", "-1", {{'-', "", 0}, {TOK_INT, "1", 0}, {TOK_END, "", 0}}},
      {"braces and stray characters", "{ } _x .",
       {{'{', "", 0}, {'}', "", 0}, {'_', "", 0}, {'.', "", 0}, {TOK_END, "", 0}}},
      {"a carriage return is a character", "help\r\nhelp",
       {{TOK_HELP, "", 0}, {'\r', "", 0}, {TOK_HELP, "", 1}, {TOK_END, "", 1}}},
      {"a NUL byte does not end the text", std::string("help\0help", 9),
       {{TOK_HELP, "", 0}, {TOK_NUL_BYTE, "", 0}, {TOK_HELP, "", 0}, {TOK_END, "", 0}}},
      {"a quote inside a comment is comment", "# \"x\"\nmin", {{TOK_MIN, "", 1}, {TOK_END, "", 1}}},
      {"reserved words are tokens", "tag option item default",
       {{TOK_TAG, "", 0}, {TOK_OPTION, "", 0}, {TOK_ITEM, "", 0}, {TOK_DEFAULT, "", 0}, {TOK_END, "", 0}}},
      {"keywords are case-sensitive", "Label LABEL", {{TOK_END, "", 0}}},
      {"largest number", "2147483647", {{TOK_INT, "2147483647", 0}, {TOK_END, "", 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.want) << c.name;
}

TEST(DefScanner, KeywordTable) {
  size_t n = 0;
  const kv::keyword_entry* table = kv::keyword_table(&n);
  // Pins the table size, so adding or removing a keyword means changing this number.
  ASSERT_EQ(n, 48u);
  // Checked from name to token only. The other way isn't one to one: "title" scans as TOK_LABEL as
  // well, and token_name gives "label" for it.
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(kv::keyword_token(table[i].name), table[i].token);
  EXPECT_EQ(kv::keyword_token("labels"), 0);
  EXPECT_STREQ(kv::token_name(kv::TOK_LABEL), "label");
  EXPECT_STREQ(kv::token_name(kv::TOK_SPECIAL_STRING3), "special_string3");
  // A token that stands for no fixed word has no name, so callers must be ready for null.
  EXPECT_EQ(kv::token_name(kv::TOK_QSTRING), nullptr);
}

TEST(DefScanner, BlankStringEndsTheText) {
  std::string diag;
  auto toks = scan("help\n\"\" help", &diag);
  // The "help" after the blank string is never returned: the scanner reports the blank string and
  // then acts as if the text were over.
  EXPECT_EQ(toks, (std::vector<Tok>{{kv::TOK_HELP, "", 0}, {kv::TOK_END, "", 1}}));
  EXPECT_EQ(diag, " \n1: Blank strings not allowed at '\"\"'\n\n");

  Capture err, out;
  kv::DefScanner sc("\"\" min", err.file(), out.file());
  EXPECT_EQ(sc.yylex(), kv::TOK_END);
  EXPECT_EQ(sc.yylex(), kv::TOK_END);  // and stays ended
  // Tells this early end apart from a real end of text, since yylex returns TOK_END for both.
  EXPECT_TRUE(sc.ended_at_blank_string());
  // The blank string counts as one warning, and the second call to yylex doesn't add another.
  EXPECT_EQ(sc.warnings(), 1);
}

TEST(DefScanner, OverlongTokenEndsTheProgram) {
  // The length includes the quotes: 697 + 2 = 699 passes and 698 + 2 = 700 ends the program. So
  // 699 is the longest token accepted, although the message names 700 as the limit. Comments
  // aren't held to it.
  struct Case {
    const char* name;
    std::string text;
    bool ends;
  } cases[] = {
      {"string of 699 with its quotes", "\"" + std::string(697, 'x') + "\"", false},
      {"string of 700 with its quotes", "\"" + std::string(698, 'x') + "\"", true},
      {"word of 700", std::string(700, 'w'), true},
      {"number of 700", std::string(700, '1'), true},
      {"comment of any length", "#" + std::string(5000, 'c'), false},
  };
  for (const auto& c : cases) {
    Capture err, out;
    kv::DefScanner sc(c.text, err.file(), out.file());
    // Stays -1 if nothing is thrown, and becomes -2 for a failed parse, so neither can be mistaken
    // for the exit status of 1.
    int status = -1;
    try {
      while (sc.yylex() != kv::TOK_END) {
      }
    } catch (const kv::def_exit& e) {
      status = e.status;
    } catch (const kv::def_parse_fail&) {
      status = -2;
    }
    if (c.ends) {
      EXPECT_EQ(status, 1) << c.name;
      EXPECT_EQ(out.text(), "Input string too long, limit 700\n") << c.name;
    } else {
      EXPECT_EQ(status, -1) << c.name;
      EXPECT_EQ(out.text(), "") << c.name;
    }
  }
}

TEST(DefScanner, NumberBeyondRangeFailsTheParse) {
  Capture err, out;
  // One more than 2147483647, the largest number the Tokens test accepts. This throws
  // def_parse_fail, which gives up the parse, and not def_exit, which ends the program.
  kv::DefScanner sc("min 2147483648", err.file(), out.file());
  EXPECT_EQ(sc.yylex(), kv::TOK_MIN);
  EXPECT_THROW(sc.yylex(), kv::def_parse_fail);
  EXPECT_EQ(err.text(), " \n0: Number too large at '2147483648'\n\n");
}

TEST(DefScanner, DiagnosticLimitsAreTestedBeforeCounting) {
  struct Case {
    int type;
    int printed;  // diagnostics printed before the one that ends the program
    const char* ending;
  } cases[] = {
      {-1, 3, "\n\nToo many errors - I am out of here !! \n\n"},
      {0, 6, "\n\nToo many warnings - I am out of here !! \n\n"},
  };
  for (const auto& c : cases) {
    Capture err, out;
    kv::DefScanner sc("label", err.file(), out.file());
    // Scanning one token first gives the diagnostics something to quote, the 'label' in the
    // expected text.
    sc.yylex();
    for (int i = 0; i < c.printed; ++i) sc.report_diagnostic("bad", c.type);
    const std::string before = err.text();
    // Every diagnostic is 21 characters long, so three errors make 63 and six warnings 126. This
    // shows that all of them were printed before the limit struck.
    EXPECT_EQ(before.size(), c.printed * std::string(" \n0: bad at 'label'\n\n").size());
    try {
      sc.report_diagnostic("bad", c.type);
      // Reached only if the call above returns instead of throwing.
      ADD_FAILURE() << "no end after " << c.printed;
    } catch (const kv::def_exit& e) {
      EXPECT_EQ(e.status, 1);
    }
    // The diagnostic that meets the limit isn't printed itself; only the closing message is added.
    EXPECT_EQ(err.text(), before + c.ending);
  }
  // Past the error limit even a warning ends the program.
  Capture err, out;
  kv::DefScanner sc("", err.file(), out.file());
  // Three errors use up the limit, so the next call throws although it is the first warning.
  for (int i = 0; i < 3; ++i) sc.report_diagnostic("e", -1);
  EXPECT_THROW(sc.report_diagnostic("w", 0), kv::def_exit);
}

}  // namespace
