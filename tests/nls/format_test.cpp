// The formatter takes its formats from data, so every case here is one a bad format could abuse.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nls/nls.h"
#include "test_hooks.h"

namespace {

using kv::msg_arg;
using kv::nls_format;

// Each row is one call of nls_format: args holds the argument list in the order the conversions
// take it, want is the complete output, and name labels the row when it fails.
struct Case {
  const char* name;
  const char* format;
  std::vector<msg_arg> args;
  std::string want;
};

TEST(NlsFormat, RendersLikePrintfAndStaysSafe) {
  // Some expected values need arithmetic. As a short, 70000 wraps to 70000 - 65536 = 4464, and 257
  // as an unsigned char is 1. A star takes its argument just before the value, so 4, 7 prints 7 in
  // four columns, and the width -3 means left-justified in three. 2.25 lies exactly halfway and
  // rounds to the even digit, 2.2. A conversion left without arguments is copied as written.
  const std::vector<Case> cases = {
      {"plain text", "hello\n", {}, "hello\n"},
      {"text and number", "file %s at line %d\n", {"a.c", 42}, "file a.c at line 42\n"},
      {"flags width precision", "[%-5s|%05d|%.2f|%+d]", {"ab", 42, 3.14159, 7}, "[ab   |00042|3.14|+7]"},
      {"hex octal unsigned", "%x %X %o %u %#x", {255, 255, 8, 7u, 16}, "ff FF 10 7 0x10"},
      {"negative int as unsigned", "%x %u", {-1, -1}, "ffffffff 4294967295"},
      {"short modifiers narrow", "%hd %hhu", {70000, 257}, "4464 1"},
      {"long modifiers", "%ld %lld %lu %zu", {5L, -6LL, 7UL, 8UL}, "5 -6 7 8"},
      {"floating forms", "%e %g %G %E", {1500.0, 0.0001, 1e-10, 2.5}, "1.500000e+03 0.0001 1E-10 2.500000E+00"},
      {"star width and precision", "[%*d] [%.*s] [%*s]", {4, 7, 2, "abcdef", -3, "x"}, "[   7] [ab] [x  ]"},
      {"char", "%c%c", {'o', 'k'}, "ok"},
      {"flags C does not define are dropped", "[%05s|%+x|%#d|%-3c]", {"ab", 255, 7, 'z'}, "[   ab|ff|7|z  ]"},
      {"percent sign", "100%% done", {}, "100% done"},
      {"missing arguments stand as written", "%s and %d and %5.2f", {"one"}, "one and %d and %5.2f"},
      {"no arguments at all", "%s: %d\n", {}, "%s: %d\n"},
      {"star without its argument", "%*d", {3}, "%*d"},
      {"%n never honoured", "a%nb%s", {"x"}, "a%nbx"},
      {"unknown conversion copied", "%y %k %", {}, "%y %k %"},
      {"positional form copied", "%1$s", {"x"}, "%1$s"},
      {"text for numbers is converted", "%d|%5.1f|%x|%u", {"42", "2.25", "255", "-1"}, "42|  2.2|ff|4294967295"},
      {"non-numeric text gives zero", "%d", {"abc"}, "0"},
      {"number for a text", "%s %s %s", {12, 3u, 1.5}, "12 3 1.5"},
      {"text for a char", "[%c][%3c]", {"xyz", ""}, "[x][   ]"},
      {"text views are bounded", "%s|%d|%c", {std::string_view("abcdef").substr(1, 3), std::string_view("427").substr(0, 2), std::string_view("xy").substr(1)}, "bcd|42|y"},
      {"null text", "%s", {static_cast<const char*>(nullptr)}, "(null)"},
      {"extra arguments ignored", "%d", {1, 2, 3}, "1"},
      {"argument with a per-cent sign is data", "%s", {"50%s %n %d"}, "50%s %n %d"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const auto& c : cases) {
    EXPECT_EQ(nls_format(c.format, c.args), c.want) << c.name;
  }
}

TEST(NlsFormat, OutputIsCutAt1023) {
  // 3000 letters exceed the limit by either route: first as an argument of %s, then as plain text
  // of the format itself.
  std::string big(3000, 'a');
  EXPECT_EQ(nls_format("%s", std::vector<msg_arg>{big.c_str()}).size(), kv::NLS_MAX_TEXT);
  EXPECT_EQ(nls_format(big.c_str(), {}).size(), kv::NLS_MAX_TEXT);
  // A huge width is bounded, not a huge allocation or an error.
  EXPECT_EQ(nls_format("%999999999d|", std::vector<msg_arg>{1}).size(), kv::NLS_MAX_TEXT);
  // Here the width comes from the arguments: 2147483647 is the width and 1 the value.
  EXPECT_EQ(nls_format("%*d", std::vector<msg_arg>{2147483647, 1}).size(), kv::NLS_MAX_TEXT);
  // The smallest 64-bit number is written as a subtraction because its digits alone do not fit a
  // long long. It has no positive counterpart in that type, so a plain sign change would overflow.
  // A negative width means left-justified, hence "[1 " at the start and blanks up to the limit.
  std::string left = nls_format("[%*d]", std::vector<msg_arg>{-9223372036854775807LL - 1, 1});
  EXPECT_EQ(left.size(), kv::NLS_MAX_TEXT);
  EXPECT_EQ(left.substr(0, 3), "[1 ");
  // The cut never splits a UTF-8 sequence.
  std::string wide(1022, 'a');
  // Each pair of bytes is one two-byte character. After 1022 letters there is room for one byte
  // more, which would be half a character, so the text ends at 1022 instead of 1023.
  wide += "\xc3\xa9\xc3\xa9";
  std::string cut = nls_format(wide.c_str(), {});
  EXPECT_EQ(cut, std::string(1022, 'a'));
}

TEST(NlsFormat, ConversionClasses) {
  // The result has one letter for each argument the format takes: s for text, i for an integer, c
  // for a character, f for floating point. A star counts as an integer of its own, so "%*.*f"
  // gives "iif", and %% adds nothing. An empty string means a usable format without arguments,
  // nullopt one that cannot be used.
  struct {
    const char* format;
    std::optional<std::string> want;
  } cases[] = {
      {"plain", std::string("")},
      {"%s at %d\n", std::string("si")},
      {"%-10.3s %x %lu %c %g %%", std::string("siicf")},
      {"%*.*f", std::string("iif")},
      {"%n", std::nullopt},
      {"50% off", std::string("i")},  // "% o" is a conversion with the space flag
      {"%y", std::nullopt},
      {"trailing %", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::nls_conversions(c.format), c.want) << c.format;
}

}  // namespace

namespace {

TEST(NlsReference, OnlyTheDocumentedFormIsAReference) {
  // A want of 0 means the text is no reference. Two to four digits must follow the prefix and end
  // the text. Leading zeros do not make the number octal: MSG#0012 is 12.
  struct {
    const char* text;
    int want;
  } cases[] = {
      {"MSG#12", 12}, {"MSG#0012", 12}, {"MSG#2457", 2457}, {"MSG#9999", 9999},
      {"MSG#1", 0}, {"MSG#12345", 0}, {"MSG#1a", 0}, {"MSG#00", 0}, {"MSG#", 0},
      {"msg#12", 0}, {"MSG#-1", 0}, {"MSG# 12", 0}, {"XMSG#12", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::nls_reference_number(c.text), c.want) << c.text;
  EXPECT_STREQ(kv::nls_reference_prefix(), "MSG#");
}

TEST(NlsReference, ResolvingFormatsWithoutArgumentsSafely) {
  kv::nls_init_table();
  EXPECT_EQ(kv::nls_resolve_reference("MSG#2457"), "No Help available.");
  EXPECT_EQ(kv::nls_resolve_reference("MSG#0246"), ".");
  // A referenced text with conversions shows them as they stand.
  EXPECT_EQ(kv::nls_resolve_reference("MSG#301"), kv::nls_default_text(301));
  // No reference, or a number that names no message: the text itself.
  EXPECT_EQ(kv::nls_resolve_reference("MSG#1a"), "MSG#1a");
  // 9999 has the right form and is read as a number, but no message has it, so the text comes
  // back. MSG#00 yields 0, the same result as no reference at all.
  EXPECT_EQ(kv::nls_resolve_reference("MSG#9999"), "MSG#9999");
  EXPECT_EQ(kv::nls_resolve_reference("MSG#00"), "MSG#00");
  EXPECT_EQ(kv::nls_resolve_reference("plain"), "plain");
  // A reserved slot resolves to the empty text.
  EXPECT_EQ(kv::nls_resolve_reference("MSG#608"), "");
}

TEST(NlsOutput, ReportGoesThroughTheHookAndPrintfWritesData) {
  kv::nls_init_table();
  // Without the reset, messages recorded earlier could upset the count of one below.
  kvtest::reset_hooks();
  // The per-cent sign is in an argument, so it must reach the hook unchanged and not be formatted
  // a second time.
  kv::nls_report(384, 1, "PU", "restart()", "50%d");
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  const auto& m = kvtest::hooks().messages[0];
  EXPECT_EQ(m.text, "Unknown program: 50%d\n");
  EXPECT_EQ(m.type, 1);
  EXPECT_EQ(m.code, "PU");
  EXPECT_EQ(m.detail, "restart()");

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  kv::nls_fprintf(f, 301, "%s%n", 42);
  // C requires a repositioning between writing and reading the same stream; it also puts the read
  // at the start.
  std::rewind(f);
  char buf[256] = {};
  size_t got = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, got), "INTERNAL ERROR: Memory allocation error in file %s%n at line 42\n");

  EXPECT_EQ(kv::nls_message(136, "12.5"), "The number is too large.\nUsing largest possible value instead: 12.5\n");
  // 0 lies before the first message and 2902 just after the last, 2901. Both give an empty text,
  // with or without an argument.
  EXPECT_EQ(kv::nls_message(0), "");
  EXPECT_EQ(kv::nls_message(2902, "x"), "");
}

}  // namespace
