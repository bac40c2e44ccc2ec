// Character classes, number ranges and fixed-point values of fields.
#include "fields/charclass.h"

#include <algorithm>
#include <limits>

#include "common/host.h"
#include "nls/nls.h"
#include "fields/validators.h"

namespace kv {

namespace {

// Checks and converts what is typed into STRING and NUMBER fields. A NUMBER is held as a whole
// number scaled by its decimals, and set_number_text is where typed text enters:
// number_out_of_range reads it through number_text_value, then either the text and its value or
// the nearer limit is stored. Text made from a value comes from fixed_point_text, which clamps the
// decimals as the reader does, so both agree on the scale. run_validator stands apart and hands
// the field's text to its named function.
int32_t class_of(unsigned char c) {
  if (c == 0 || c > 127) return 0;
  int32_t classes = 0;
  if (c >= '0' && c <= '9') classes |= CLASS_DIGIT;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) classes |= CLASS_ALPHA;
  if (c == ' ' || (c >= '\t' && c <= '\r')) classes |= CLASS_SPACE;
  if (c < 32 || c == 127) classes |= CLASS_CNTRL;
  if (c > ' ' && c < 127 && !(classes & (CLASS_DIGIT | CLASS_ALPHA))) classes |= CLASS_PUNCT;
  return classes;
}

int32_t decimals_of(int32_t decimal_place) { return std::clamp(decimal_place, 0, MAX_DECIMALS); }

// An empty separator has to be replaced, because a search for empty text matches at position 0 and
// would split every number before its first digit.
const std::string& separator_or_point() {
  static const std::string point = ".";
  const std::string& s = decimal_separator();
  return s.empty() ? point : s;
}

// Appends a digit, saturating at the largest int64.
void push_digit(int64_t& v, int digit) {
  // The test comes before the multiplication, which could overflow. For v = 922337203685477580 the
  // digit 7 still fits and gives exactly the largest value; an 8 saturates. Once there, v stays
  // there for all further digits.
  constexpr int64_t top = std::numeric_limits<int64_t>::max();
  if (v > (top - digit) / 10)
    v = top;
  else
    v = v * 10 + digit;
}

// Clamps before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative number.
int32_t to_int32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int is_valid_char(int c, int32_t classes, std::string_view include, std::string_view exclude) {
  const char ch = static_cast<char>(c);
  bool ok = (class_of(static_cast<unsigned char>(c)) & classes) != 0 ||
            include.find(ch) != std::string_view::npos;
  // Exclusion is tested last, so it also overrides a character listed in include.
  if (ok && exclude.find(ch) != std::string_view::npos) ok = false;
  return ok ? 1 : 0;
}

// "-1.057" with 2 decimals splits into "1" and "057"; v goes 1, 10, 105 and the result is -105.
// Missing decimals count as 0, so "5" gives 500. Empty text gives 0.
std::optional<int64_t> number_text_value(std::string_view text, int32_t decimal_place, std::string_view sep) {
  if (sep.empty()) sep = ".";
  const int32_t decimals = decimals_of(decimal_place);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::string_view whole = text, fraction;
  bool has_fraction = false;
  if (size_t at = text.find(sep); at != std::string_view::npos) {
    whole = text.substr(0, at);
    fraction = text.substr(at + sep.size());
    has_fraction = true;
  }
  auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A second separator ends up inside the fraction and fails here.
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  // A lone separator or a lone '-' is no number, but ".5" and "5." are.
  if (has_fraction && whole.empty() && fraction.empty()) return std::nullopt;
  if (negative && whole.empty() && fraction.empty()) return std::nullopt;

  int64_t v = 0;
  for (char c : whole) push_digit(v, c - '0');
  // Decimals beyond the field's places are cut, never carried into the range test unseen.
  for (int32_t i = 0; i < decimals; ++i)
    push_digit(v, i < static_cast<int32_t>(fraction.size()) ? fraction[static_cast<size_t>(i)] - '0' : 0);
  return negative ? -v : v;
}

std::optional<int64_t> number_text_value(std::string_view text, int32_t decimals) {
  return number_text_value(text, decimals, separator_or_point());
}

// Compares in 64 bits, so a text too large for int32 still lands on the right side of the limits.
// Text that is no number counts as too large, which makes set_number_text store max_range.
int number_out_of_range(std::string_view text, const number_node* field) {
  std::optional<int64_t> v = number_text_value(text, field->decimal_place);
  if (!v) return 1;
  if (*v < field->min_range) return -1;
  if (*v > field->max_range) return 1;
  return 0;
}

void parse_number_text(number_node* field) {
  if (std::optional<int64_t> v = number_text_value(field->text, field->decimal_place)) field->value = to_int32(*v);
}

void format_number_text(number_node* field) { field->text = fixed_point_text(field->value, field->decimal_place); }

// -5 with 2 decimals has magnitude 5 and scale 100: whole part 0, fraction "5" padded to "05",
// result "-0.05". The sign is written separately because a whole part of 0 would lose it.
std::string fixed_point_text(int64_t value, int32_t decimal_place, std::string_view sep) {
  const int32_t decimals = decimals_of(decimal_place);
  const bool negative = value < 0;
  // Work in unsigned so that the most negative value has a magnitude too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string out = negative ? "-" : "";
  if (decimals == 0) return out + std::to_string(magnitude);
  uint64_t scale = static_cast<uint64_t>(int_power(10, decimals));
  std::string fraction = std::to_string(magnitude % scale);
  out += std::to_string(magnitude / scale);
  out += sep.empty() ? std::string_view(".") : sep;
  out.append(static_cast<size_t>(decimals) - fraction.size(), '0');
  out += fraction;
  return out;
}

std::string fixed_point_text(int64_t value, int32_t decimals) {
  return fixed_point_text(value, decimals, separator_or_point());
}

int set_number_text(node* field, std::string_view text) {
  if (auto* s = node_payload<string_node>(field)) {
    // A negative max_length would turn into a huge size in the cast; taken as 0, it leaves the
    // text empty.
    s->current = std::string(text.substr(0, static_cast<size_t>(std::max(s->max_length, 0))));
    return 1;
  }
  auto* n = node_payload<number_node>(field);
  if (!n) return 0;
  switch (number_out_of_range(text, n)) {
    case -1:
      n->value = n->min_range;
      // The text is rebuilt from the limit first, since the message shows it.
      format_number_text(n);
      nls_report(137, MSG_TYPE_INFO, "TS", "", n->text);
      return 0;
    case 1:
      n->value = n->max_range;
      format_number_text(n);
      nls_report(136, MSG_TYPE_INFO, "TL", "", n->text);
      return 0;
    default: {
      // The text is stored before the call because parse_number_text reads it from the field.
      n->text = std::string(text);
      parse_number_text(n);
      // Decimals beyond the field's places were cut from the value; the text says so too.
      const std::string& sep = separator_or_point();
      // With 2 decimals "1.057" has 3 places and is rewritten as "1.05", while "1.5" stays as
      // typed.
      const size_t at = n->text.find(sep);
      if (at != std::string::npos && n->text.size() - at - sep.size() > static_cast<size_t>(decimals_of(n->decimal_place)))
        format_number_text(n);
      return 1;
    }
  }
}

int run_validator(const node* field) {
  const std::string* text = nullptr;
  const std::string* name = nullptr;
  if (const auto* s = node_payload<string_node>(field)) {
    text = &s->current;
    name = &s->validation_function;
  } else if (const auto* n = node_payload<number_node>(field)) {
    text = &n->text;
    name = &n->validation_function;
  } else {
    return 1;
  }
  // When no function is found for the name, the text is accepted.
  validator_fn fn = find_validator(*name);
  return fn ? fn(*text) : 1;
}

}  // namespace kv
