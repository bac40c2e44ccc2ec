// Character classes, number texts, fixed-point values, clamping and the validator call.
#include <gtest/gtest.h>

#include <limits>

#include "fields_fixture.h"
#include "fields/charclass.h"
#include "fields/validators.h"

namespace kv {
namespace {

using kvtest::hooks;
using kvtest::reset_hooks;

// Runs tables of cases through the functions that judge characters and that turn number texts into
// scaled integers and back. The later tests work on whole fields: a text goes in, and the node's
// value, its text and the reported message codes are read back. A number is held as an integer
// scaled by its decimals, so limits and values of a two-decimal field are in hundredths. Messages
// gather in one shared record, so a test that counts them calls reset_hooks first.
TEST(FieldsCharClass, ClassesIncludeAndExclude) {
  struct Case {
    // An int, so 0xE9 reaches the check as 233; held in a signed char it would arrive as -23.
    int c;
    // Class bits joined with |. With 0 no class admits anything, and the include set alone
    // decides.
    int32_t classes;
    const char* include;
    const char* exclude;
    int accepted;
  } cases[] = {
      {'a', CLASS_DIGIT | CLASS_ALPHA, "-_", "", 1},
      {'1', CLASS_DIGIT | CLASS_ALPHA, "-_", "", 1},
      {'-', CLASS_DIGIT | CLASS_ALPHA, "-_", "", 1},
      {' ', CLASS_DIGIT | CLASS_ALPHA, "-_", "", 0},
      {'x', CLASS_ALPHA, "", "x", 0},           // exclude wins over a class
      {'x', 0, "x", "x", 0},                    // and over include
      {' ', CLASS_SPACE, "", "", 1},
      {'\n', CLASS_SPACE, "", "", 1},
      {'\n', CLASS_CNTRL, "", "", 1},
      {'\n', CLASS_PUNCT | CLASS_ALPHA | CLASS_DIGIT, "", "", 0},
      {'\x7f', CLASS_CNTRL, "", "", 1},
      {'!', CLASS_PUNCT, "", "", 1},
      {'~', CLASS_PUNCT, "", "", 1},
      {' ', CLASS_PUNCT, "", "", 0},            // blank is not punctuation
      {'a', CLASS_PUNCT, "", "", 0},
      {0xE9, CLASS_ALPHA | CLASS_PUNCT | CLASS_CNTRL | CLASS_SPACE | CLASS_DIGIT, "", "", 0},
      {0xE9, 0, "\xE9", "", 1},                 // only the include set admits 128..255
      {0, 31, "", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_char(c.c, c.classes, c.include, c.exclude), c.accepted)
        << "char " << c.c << " classes " << c.classes;
}

// The value is the number times 10^decimals, with missing decimals filled up: "12.5" at two
// decimals gives 1250, and "5" gives 500. An empty text counts as 0, while a lone separator or
// sign is no number and gives nullopt.
TEST(FieldsFixedPoint, TextValues) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* text;
    int32_t decimals;
    const char* sep;
    std::optional<int64_t> value;
  } cases[] = {
      {"100.00", 2, ".", 10000},
      {"100.01", 2, ".", 10001},
      {"5", 2, ".", 500},
      {"12.5", 2, ".", 1250},
      {"12", 2, ".", 1200},
      {".5", 2, ".", 50},
      {"5.", 2, ".", 500},
      {"", 0, ".", 0},
      {"100.019", 2, ".", 10001},  // extra decimals are cut, not ignored
      {"1000000.001", 2, ".", 100000000},
      {"12,5", 2, ",", 1250},
      {"12.5", 2, ",", std::nullopt},
      {"1.2.3", 2, ".", std::nullopt},
      {".", 2, ".", std::nullopt},
      {"-", 0, ".", std::nullopt},
      {"1a", 0, ".", std::nullopt},
      {"-105", 0, ".", -105},
      {"99999999999999999999999", 0, ".", big},  // saturates: out of every int32 range
      {"7", 40, ".", 7000000000},                // decimals are capped at 9
  };
  for (const Case& c : cases)
    EXPECT_EQ(number_text_value(c.text, c.decimals, c.sep), c.value) << c.text << " / " << c.decimals;
}

// The reverse direction: zeros are padded on both sides of the separator, so 7 at two decimals
// becomes "0.07". The lowest int32 is included because its magnitude does not fit in 32 bits.
TEST(FieldsFixedPoint, Texts) {
  struct Case {
    int64_t value;
    int32_t decimals;
    const char* sep;
    const char* text;
  } cases[] = {
      {7, 2, ".", "0.07"},   {7, 0, ".", "7"},       {105, 2, ".", "1.05"},
      {1250, 2, ".", "12.50"}, {1250, 2, ",", "12,50"}, {-105, 2, ".", "-1.05"},
      {0, 3, ".", "0.000"},  {2147483647, 9, ".", "2.147483647"},
      {5, 12, ".", "0.000000005"},  // 10^decimals stays inside 64 bits
      {std::numeric_limits<int32_t>::min(), 0, ".", "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed_point_text(c.value, c.decimals, c.sep), c.text) << c.value;
}

TEST(FieldsFixedPoint, RangeTest) {
  // Two decimals with limits 100 and 10000, so the range is 1.00 to 100.00 and both ends belong to
  // it.
  auto f = kvtest::number_field("n", 2, 100, 10000, 100);
  const number_node* n = kvtest::number_of(f.get());
  struct Case {
    const char* text;
    // -1 is below the range, 0 inside, 1 above it or no number: "0.99" becomes 99, which is under
    // 100.
    int result;
  } cases[] = {
      {"100.00", 0}, {"100.01", 1}, {"5", 0},  {"0.99", -1}, {"1", 0},
      {"100.009", 0},               // cut to 100.00 before the test
      {"100.019", 1},               // cut to 100.01: still checked, and above
      {"4294967296", 1},            // would wrap in 32 bits
      {"99999999999999999999999", 1},
      {"1.2.3", 1},                 // no number at all never passes
  };
  for (const Case& c : cases) EXPECT_EQ(number_out_of_range(c.text, n), c.result) << c.text;
}

TEST(FieldsFixedPoint, ParseAndFormatRoundTrip) {
  auto f = kvtest::number_field("n", 2, 0, 10000, 1250);
  number_node* n = kvtest::number_of(f.get());
  EXPECT_EQ(n->text, "1250");  // the raw default until it is next shown or committed
  format_number_text(n);
  EXPECT_EQ(n->text, "12.50");
  // Writing text directly leaves value at 1250; the two agree again only after parse_number_text.
  n->text = "3.4";
  parse_number_text(n);
  EXPECT_EQ(n->value, 340);
  n->text = "junk";
  parse_number_text(n);
  EXPECT_EQ(n->value, 340);  // a text that is no number changes nothing
}

// A value out of range is moved to the nearer limit, reported and answered with 0: "250.5" is
// 25050 hundredths, so the field gets 10000 and "100.00". A value in range gives 1 and keeps the
// typed text, less any decimals beyond the field's two.
TEST(FieldsSetNumberText, ClampsToTheRangeWithAReport) {
  struct Case {
    const char* typed;
    int result;
    int32_t value;
    const char* text;
    // Null when the case must report nothing.
    const char* code;
  } cases[] = {
      {"0.5", 0, 100, "1.00", "TS"},
      {"250.5", 0, 10000, "100.00", "TL"},
      {"99999999999", 0, 10000, "100.00", "TL"},
      {"12.5", 1, 1250, "12.5", nullptr},
      {"12.509", 1, 1250, "12.50", nullptr},
  };
  for (const Case& c : cases) {
    reset_hooks();
    auto f = kvtest::number_field("n", 2, 100, 10000, 100);
    EXPECT_EQ(set_number_text(f.get(), c.typed), c.result) << c.typed;
    EXPECT_EQ(kvtest::number_of(f.get())->value, c.value) << c.typed;
    EXPECT_EQ(kvtest::number_of(f.get())->text, c.text) << c.typed;
    if (c.code) {
      // ASSERT rather than EXPECT, because the next lines index the first message and must not run
      // on an empty list.
      ASSERT_EQ(hooks().messages.size(), 1u);
      EXPECT_EQ(hooks().messages[0].code, c.code);
      // The message has to quote the limit that was put in place of the typed value.
      EXPECT_NE(hooks().messages[0].text.find(c.text), std::string::npos);
    } else {
      EXPECT_TRUE(hooks().messages.empty());
    }
  }
}

// On a string field the same call stores characters instead of parsing: six are typed, the maximum
// length is 4, and the result is still 1.
TEST(FieldsSetNumberText, StringFieldTakesTheTextWithinItsLength) {
  auto f = kvtest::text_field("s", 4);
  EXPECT_EQ(set_number_text(f.get(), "abcdef"), 1);
  EXPECT_EQ(kvtest::string_of(f.get())->current, "abcd");
}

TEST(FieldsRunValidator, NamedValidatorOrNone) {
  // Fills the validator table that the names below are looked up in.
  init_validators();
  reset_hooks();
  auto unknown = kvtest::text_field("s", 20, 31, "no_such_check()");
  kvtest::string_of(unknown.get())->current = "anything";
  // A name that is not in the table counts as no check, so the field passes.
  EXPECT_EQ(run_validator(unknown.get()), 1);

  auto ip = kvtest::text_field("s", 20, 31, "valid_ip()");
  // Set directly on the node, so only run_validator judges the text.
  kvtest::string_of(ip.get())->current = "10.0.0.300";
  EXPECT_EQ(run_validator(ip.get()), 0);
  kvtest::string_of(ip.get())->current = "10.0.0.3";
  EXPECT_EQ(run_validator(ip.get()), 1);

  // A NUMBER's validator sees its text.
  auto n = kvtest::number_field("n", 0, 0, 100, 0, "valid_not_null()");
  kvtest::number_of(n.get())->text = "";
  EXPECT_EQ(run_validator(n.get()), 0);
  // One reset covers the whole test, so this list also shows that the unknown name and the good
  // address reported nothing.
  EXPECT_EQ(kvtest::codes(), (std::vector<std::string>{"IIPA", "EN"}));
}

}  // namespace
}  // namespace kv
