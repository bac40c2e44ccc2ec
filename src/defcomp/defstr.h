// Small string routines of the definition compiler that the formatter and the transport program
// also use for printer codes.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Longest result each routine gives; a longer result is refused (none), never cut.
constexpr size_t DEFSTR_JOIN_MAX = 8191;
constexpr size_t DEFSTR_TEXT_MAX = 255;

// The text with every character c removed.
std::optional<std::string> join_separated(std::string_view text, char c);
// The text with every occurrence of marker replaced by replacement. An empty marker changes
// nothing.
std::optional<std::string> replace_text(std::string_view text, std::string_view marker,
                                        std::string_view replacement);
// The text between the first start marker and the next end marker after it; none when either
// marker is missing.
std::optional<std::string> text_between(std::string_view text, std::string_view start,
                                        std::string_view end);
// The text with every occurrence of marker replaced by the character c.
std::optional<std::string> replace_with_char(std::string_view text, std::string_view marker, char c);

// Sorts the first n texts ascending by byte comparison.
void sort_strings(std::vector<std::string>& array, size_t n);
// Removes adjacent duplicates.
void uniq_strings(std::vector<std::string>& array);
// Removes every text that contains "()" (an action) or "none".
void remove_none_entries(std::vector<std::string>& array);
// Writes the array as a sorted listing (standard output unless told otherwise).
void print_sorted_strings(const std::vector<std::string>& array, std::FILE* out = stdout);

}  // namespace kv
