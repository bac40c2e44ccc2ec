// Character classes of text fields, number ranges and fixed-point values, and the call of a
// field's named validator.
//
// A NUMBER value v with d implied decimals stands for v / 10^d. The decimal separator is the text
// of message 246 ("." in the built-in table). Decimals are taken as 0..9: an int32 has no room for
// more.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nodes/node.h"

namespace kv {

// The classes of valid_type.
constexpr int32_t CLASS_DIGIT = 1;
constexpr int32_t CLASS_ALPHA = 2;
constexpr int32_t CLASS_SPACE = 4;
constexpr int32_t CLASS_PUNCT = 8;
constexpr int32_t CLASS_CNTRL = 16;

// Decimals beyond this are treated as this many.
constexpr int32_t MAX_DECIMALS = 9;

// 1 when c (a byte, 0..255) is in one of the classes or in `include`, and not in `exclude`.
// The classes cover the codes 1 to 127 only, whatever the locale.
int is_valid_char(int c, int32_t classes, std::string_view include, std::string_view exclude);

// The value of a number text: optional '-', digits, and at most one separator followed by
// digits. Decimals beyond `decimals` are cut off; the digits are read in 64 bits and saturate, so
// a huge text is simply out of any int32 range. None for any other text.
std::optional<int64_t> number_text_value(std::string_view text, int32_t decimals, std::string_view separator);
std::optional<int64_t> number_text_value(std::string_view text, int32_t decimals);

// -1 when the text's value is below min_range, 1 when above max_range (or not a number), else 0.
int number_out_of_range(std::string_view text, const number_node* field);

// value = the value of the field's text (kept inside int32; unchanged for a text that is no
// number).
void parse_number_text(number_node* field);
// The field's text = fixed_point_text(value, decimal_place).
void format_number_text(number_node* field);

// 105 with 2 decimals gives "1.05"; 7 with 0 gives "7"; -105 with 2 gives "-1.05".
std::string fixed_point_text(int64_t value, int32_t decimals, std::string_view separator);
std::string fixed_point_text(int64_t value, int32_t decimals);

// Takes a typed value. STRING: the text becomes current (at most max_length characters), 1.
// NUMBER: inside the range the text and its value are taken, 1; outside, the nearer limit is
// taken and reported (message 137 below, 136 above), 0. Other kinds: 0.
int set_number_text(node* field, std::string_view text);

// 1 when the field's named validator accepts its editing text (a STRING's current, a NUMBER's
// text), or when it names none; else 0. Other kinds: 1.
int run_validator(const node* field);

}  // namespace kv
