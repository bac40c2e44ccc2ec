// Byte escapes and the expression calculator.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "printpath/escapes.h"

namespace {

using namespace std::string_literals;

// Points descriptor 1 at a memory file (or at `target`) for the life of the object.
class StdoutCapture {
 public:
  // Flushing first sends text already buffered to the real standard output instead of into the
  // capture. A descriptor passed as target belongs to this object from here on, and the destructor
  // closes it.
  explicit StdoutCapture(int target = -1) {
    std::fflush(stdout);
    fd_ = target >= 0 ? target : memfd_create("stdout", 0);
    saved_ = dup(1);
    dup2(fd_, 1);
  }
  // Descriptor 1 is put back before fd_ is closed, and this also holds when a test leaves early.
  ~StdoutCapture() {
    restore();
    close(fd_);
  }
  // Ends the capture before reading, so later test output does not get into the file. Nothing is
  // flushed here: the code under test has to push its bytes out itself, or they would reach the
  // real standard output afterwards.
  std::string bytes() {
    restore();
    std::string out;
    char buf[4096];
    // Descriptor 1 was a duplicate of fd_ and shares its file offset, which stands behind the last
    // byte written. Without the seek the read would find nothing.
    lseek(fd_, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  // May run twice, from bytes() and then from the destructor; saved_ at -1 marks the work as done.
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
};

struct EscapeCase {
  const char* name;
  std::string text;
  std::string bytes;
};

// One or two digits may start with a zero, three digits count only from 100 to 255, and anything
// else stays as text: "${09}" is a tab but "${099}" is kept. After a failed "${" the scan goes on
// right behind it, so "${${27}" still yields the escape byte. Literals are split as "\x1b" "E"
// because E is a hex digit and would join the escape, and the s suffix keeps text behind a NUL.
TEST(Escapes, ByteEscapesAndText) {
  const EscapeCase cases[] = {
      {"escape then letter", "${27}E", "\x1b" "E"},
      {"largest byte", "${255}", "\xff"},
      {"three digits above 255", "${256}", "${256}"},
      {"three digits below 100", "${099}", "${099}"},
      {"three zeros", "${000}", "${000}"},
      {"three digits from 100", "${100}", "\x64"},
      {"two digits with leading zero", "${09}", "\t"},
      {"two zeros", "${00}", "\0"s},
      {"NUL byte", "a${0}b", "a\0b"s},
      {"largest two-digit value", "${99}", "c"},
      {"four digits", "${1000}", "${1000}"},
      {"sign", "${-1}", "${-1}"},
      {"blank inside", "${ 1}", "${ 1}"},
      {"empty braces", "${}", "${}"},
      {"unterminated", "${27", "${27"},
      {"dollar brace at the end", "x${", "x${"},
      {"lone dollar", "$", "$"},
      {"expression notation", "$${27}", "$\x1b"},
      {"escape after a failed one", "${${27}", "${\x1b"},
      {"newline kept in place", "${27}E\n${27}&l1X", "\x1b" "E\n\x1b&l1X"},
      {"plain text", "@PJL ENTER LANGUAGE = PCL", "@PJL ENTER LANGUAGE = PCL"},
      {"PJL line end", "@PJL SET JOBNAME = \"a\"${10}\n", "@PJL SET JOBNAME = \"a\"\n\n"},
      {"empty text", "", ""},
      {"high bytes pass through", "\xe9${1}\xff", "\xe9\x01\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::expand_codes(c.text), c.bytes) << c.name;
}

TEST(Escapes, WriteCodesPutsTheBytesOnStandardOutput) {
  StdoutCapture cap;
  EXPECT_EQ(kv::write_codes("${27}E"), 0);
  EXPECT_EQ(kv::write_codes("a${0}b"), 0);
  // Five bytes from two calls, joined with nothing between them. The NUL in the middle shows that
  // the output goes by length and not by a terminating zero.
  EXPECT_EQ(cap.bytes(), "\x1b" "Ea\0b"s);
}

TEST(Escapes, WriteCodesReportsAFailedWrite) {
  // This device refuses every write with ENOSPC.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // The capture takes over the descriptor, so the test does not close it.
  StdoutCapture cap(full);
  errno = 0;
  // Two bytes would fit in any stdio buffer, so the failure can be seen here only if write_codes
  // pushes them out before it returns.
  EXPECT_EQ(kv::write_codes("${27}E"), -1);
  EXPECT_EQ(errno, ENOSPC);
}

// The std::less<> comparator lets find take a string_view without building a string.
const std::map<std::string, std::string, std::less<>> kOptions = {
    {"x", "4"},           {"pcl_copies", "3"},   {"neg", " -12abc"}, {"frac", "4.9"},
    {"word", "abc"},      {"empty", ""},         {"x-1", "99"},
    {"huge", "99999999999999999999"},           {"tiny", "-99999999999999999999"},
};

// An unknown name and an option with an empty value both give "", so the calculator treats them
// alike, as 0.
std::string lookup(std::string_view name) {
  auto it = kOptions.find(name);
  return it == kOptions.end() ? "" : it->second;
}

// Text and diagnostics are compared whole, so an extra message fails a case even when the value is
// right.
struct CalcCase {
  std::string expr;
  int status;
  std::string text;         // with CALC_OK
  std::string diagnostics;  // exactly
};

// Operators of one rank group from the left: 8-2-1 is 5, where grouping from the right would give
// 7, and 8/2/2 is 2, not 8. Results keep six significant digits, so 123456789 comes out as
// 1.23457e+08.
TEST(Calculator, PrecedenceAssociativityAndValues) {
  const CalcCase cases[] = {
      {"2+3*4", kv::CALC_OK, "14", ""},
      {"8-2-1", kv::CALC_OK, "5", ""},
      {"8/2/2", kv::CALC_OK, "2", ""},
      {"-(2+3)", kv::CALC_OK, "-5", ""},
      {"2--3", kv::CALC_OK, "5", ""},
      {"--3", kv::CALC_OK, "3", ""},
      {"2*-3", kv::CALC_OK, "-6", ""},
      {"-2*3+1", kv::CALC_OK, "-5", ""},
      {"(2+3)*4", kv::CALC_OK, "20", ""},
      {"2*(3+4)-1", kv::CALC_OK, "13", ""},
      {"7/2", kv::CALC_OK, "3.5", ""},
      {"1/3", kv::CALC_OK, "0.333333", ""},
      {"123456789", kv::CALC_OK, "1.23457e+08", ""},
      {"3", kv::CALC_OK, "3", ""},
      {"1.5*2", kv::CALC_OK, "3", ""},
      {".5+1", kv::CALC_OK, "1.5", ""},
      {" \t2 +\t3 ", kv::CALC_OK, "5", ""},
      {"4}7", kv::CALC_OK, "4", ""},  // the brace ends the input
      {"0-0", kv::CALC_OK, "0", ""},
  };
  for (const auto& c : cases) {
    auto r = kv::calc_evaluate(c.expr, lookup);
    EXPECT_EQ(r.status, c.status) << c.expr;
    EXPECT_EQ(r.text, c.text) << c.expr;
    EXPECT_EQ(r.diagnostics, c.diagnostics) << c.expr;
  }
}

// A hyphen directly behind a name belongs to it: "x-1" looks up that option and gives 99, while "x
// - 1" is 4 minus 1. Values are read as a leading integer and held to the 32-bit range, so the
// huge one becomes 2147483647, printed as 2.14748e+09.
TEST(Calculator, OptionNames) {
  const CalcCase cases[] = {
      {"x+1", kv::CALC_OK, "5", ""},
      {"x - 1", kv::CALC_OK, "3", ""},
      {"x-1", kv::CALC_OK, "99", ""},        // one name, hyphen included
      {"missing", kv::CALC_OK, "0", ""},
      {"a-b", kv::CALC_OK, "0", ""},
      {"pcl_copies*2", kv::CALC_OK, "6", ""},
      {"neg", kv::CALC_OK, "-12", ""},       // leading blanks, sign, digits
      {"frac", kv::CALC_OK, "4", ""},        // an integer value only
      {"word", kv::CALC_OK, "0", ""},
      {"empty", kv::CALC_OK, "0", ""},
      {"huge", kv::CALC_OK, "2.14748e+09", ""},
      {"tiny", kv::CALC_OK, "-2.14748e+09", ""},
      {"x2", kv::CALC_OK, "0", ""},
      {"1e3", kv::CALC_FAILED, "", "Syntax error\n"},  // 1 followed by the name e3
  };
  for (const auto& c : cases) {
    auto r = kv::calc_evaluate(c.expr, lookup);
    EXPECT_EQ(r.status, c.status) << c.expr;
    EXPECT_EQ(r.text, c.text) << c.expr;
    EXPECT_EQ(r.diagnostics, c.diagnostics) << c.expr;
  }
  // Without a lookup function a name counts as 0 instead of failing.
  EXPECT_EQ(kv::calc_evaluate("x+1", nullptr).text, "1");
}

// Dividing by zero leaves the left operand and goes on, so 5/0+1 is 5+1. The status stays CALC_OK,
// which means a good result can come with diagnostics. In 5/missing/0 both divisions add a line.
TEST(Calculator, DivisionByZeroGivesTheLeftOperand) {
  const CalcCase cases[] = {
      {"5/0+1", kv::CALC_OK, "6", "divide by zero\n"},
      {"0/0", kv::CALC_OK, "0", "divide by zero\n"},
      {"5/(2-2)", kv::CALC_OK, "5", "divide by zero\n"},
      {"5/missing/0", kv::CALC_OK, "5", "divide by zero\ndivide by zero\n"},
      {"5/-0", kv::CALC_OK, "5", "divide by zero\n"},
  };
  for (const auto& c : cases) {
    auto r = kv::calc_evaluate(c.expr, lookup);
    EXPECT_EQ(r.status, c.status) << c.expr;
    EXPECT_EQ(r.text, c.text) << c.expr;
    EXPECT_EQ(r.diagnostics, c.diagnostics) << c.expr;
  }
}

// Minus may be a sign but plus may not, and a decimal point needs digits behind it although ".5"
// is accepted. Blanks and tabs are skipped, line feeds are not. In the last case the NUL must be
// seen as a bad character; if it ended the input, the result would be 2.
TEST(Calculator, MalformedExpressionsAreSyntaxErrors) {
  const std::string cases[] = {
      "",    "   ", "2+",  "+2",  "(2",   "2)",   "()",   "5.",  "2 3", "2(3)", "x y",
      "2\n", "\n",  "*",   "2**3", "(", ")", "-",  "1.2.3", "2+}", "2,5", "2^3", "#",
      "2\0"s + "3",
  };
  for (const auto& e : cases) {
    auto r = kv::calc_evaluate(e, lookup);
    EXPECT_EQ(r.status, kv::CALC_FAILED) << e;
    EXPECT_EQ(r.text, "") << e;
    EXPECT_EQ(r.diagnostics, "Syntax error\n") << e;
  }
}

// The limit of 200 characters holds for one number or name, not for the expression. The decimal
// point counts: "1." with 199 digits is 201 characters.
TEST(Calculator, TokenLengthLimit) {
  std::string digits200(200, '7'), name200 = "n" + std::string(199, 'a');
  EXPECT_EQ(kv::calc_evaluate(digits200, lookup).status, kv::CALC_OK);
  EXPECT_EQ(kv::calc_evaluate(name200, lookup).status, kv::CALC_OK);
  EXPECT_EQ(kv::calc_evaluate(digits200 + "7", lookup).status, kv::CALC_TOO_LONG);
  EXPECT_EQ(kv::calc_evaluate("1+" + name200 + "a", lookup).status, kv::CALC_TOO_LONG);
  EXPECT_EQ(kv::calc_evaluate("1." + std::string(199, '5'), lookup).status, kv::CALC_TOO_LONG);
  // The scan stops at the first error, before it reaches the long token.
  EXPECT_EQ(kv::calc_evaluate("2 3 " + digits200 + "7", lookup).status, kv::CALC_FAILED);
}

TEST(Calculator, OverflowIsNoResult) {
  std::string big = "1" + std::string(199, '0');  // 1e199, still one number
  // 1e199 squared is 1e398, beyond the largest double, so the product is infinite. The range is
  // judged on the final result, which is why one divided by that product passes as 0.
  auto r = kv::calc_evaluate(big + "*" + big, lookup);
  EXPECT_EQ(r.status, kv::CALC_FAILED);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.diagnostics, "Result out of range\n");
  // An overflow that a later step brings back to a number is a number.
  EXPECT_EQ(kv::calc_evaluate("1/(" + big + "*" + big + ")", lookup).text, "0");
}

TEST(Calculator, DeepNestingNeedsNoRecursion) {
  // The depth is even, so the row of minus signs cancels out and leaves 2. A parser that called
  // itself for each bracket would risk running out of stack here.
  const size_t depth = 100000;
  auto r = kv::calc_evaluate(std::string(depth, '(') + "2" + std::string(depth, ')') + "+1", lookup);
  EXPECT_EQ(r.text, "3");
  EXPECT_EQ(kv::calc_evaluate(std::string(depth, '-') + "2", lookup).text, "2");
  EXPECT_EQ(kv::calc_evaluate(std::string(depth, '(') + "2", lookup).status, kv::CALC_FAILED);
}

// Unlike calc_evaluate, calc_parse keeps its text for calc_result and prints the diagnostics. It
// returns 0 or 1.
TEST(CalcParse, KeepsTheResultTextAndReportsOnStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(kv::calc_parse("5/0+1", lookup), 0);
  // Asserted, because the next line reads the value and must not do so when there is none.
  ASSERT_TRUE(kv::calc_result().has_value());
  EXPECT_EQ(*kv::calc_result(), "6");
  // A failed parse leaves no result, so no earlier value can stand in for it.
  EXPECT_EQ(kv::calc_parse("2+", lookup), 1);
  EXPECT_FALSE(kv::calc_result().has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "divide by zero\nSyntax error\n");
}

TEST(CalcParseDeathTest, OverlongTokenEndsTheProgram) {
  // 201 nines, one over the limit; the "x+" in front does not count towards it.
  std::string expr = "x+" + std::string(201, '9');
  // The call ends the process, so it runs in a child. The anchors require this message to be
  // everything on standard error.
  EXPECT_EXIT(kv::calc_parse(expr, lookup), testing::ExitedWithCode(1), "^Input string too long, limit 200\n$");
}

}  // namespace
