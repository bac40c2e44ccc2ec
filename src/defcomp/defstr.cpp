// String helpers of the definition compiler that the print path shares for printer codes.
#include "defcomp/defstr.h"

#include <algorithm>

namespace kv {

namespace {
// Edits short texts for the compiler and for printer codes, and cleans lists of names. The text
// routines build a new string and pass it through one length check, so a caller gets either the
// whole result or none. The list routines change the vector in place and are meant to be chained:
// sorting brings equal names together, which the duplicate removal depends on.
std::optional<std::string> bounded(std::string s, size_t limit) {
  if (s.size() > limit) return std::nullopt;
  return s;
}
}  // namespace

std::optional<std::string> join_separated(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != c) out += ch;
  return bounded(std::move(out), DEFSTR_JOIN_MAX);
}

std::optional<std::string> replace_text(std::string_view text, std::string_view marker,
                                        std::string_view replacement) {
  // An empty marker would be found at every position without moving pos, so the loop below would
  // never end.
  if (marker.empty()) return bounded(std::string(text), DEFSTR_TEXT_MAX);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(marker, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    // The search goes on after the marker in the source text, so inserted text is never searched
    // again: replacing "a" by "aa" in "bab" gives "baab".
    pos = hit + marker.size();
    // Stopping here keeps a long replacement from growing the result far past the limit before the
    // final check.
    if (out.size() > DEFSTR_TEXT_MAX) return std::nullopt;
  }
  out.append(text.substr(pos));
  return bounded(std::move(out), DEFSTR_TEXT_MAX);
}

std::optional<std::string> text_between(std::string_view text, std::string_view start,
                                        std::string_view end) {
  size_t s = text.find(start);
  if (s == std::string_view::npos) return std::nullopt;
  // The end marker is searched for after the start marker, so both may be the same character:
  // "x'y'z" with a quote for each gives "y".
  size_t from = s + start.size();
  size_t e = text.find(end, from);
  if (e == std::string_view::npos) return std::nullopt;
  return bounded(std::string(text.substr(from, e - from)), DEFSTR_TEXT_MAX);
}

std::optional<std::string> replace_with_char(std::string_view text, std::string_view marker, char c) {
  return replace_text(text, marker, std::string_view(&c, 1));
}

void sort_strings(std::vector<std::string>& array, size_t n) {
  n = std::min(n, array.size());
  // std::string compares as unsigned bytes, as the byte comparison wants.
  std::sort(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(n));
}

void uniq_strings(std::vector<std::string>& array) {
  array.erase(std::unique(array.begin(), array.end()), array.end());
}

void remove_none_entries(std::vector<std::string>& array) {
  std::erase_if(array, [](const std::string& s) {
    return s.find("()") != std::string::npos || s.find("none") != std::string::npos;
  });
}

void print_sorted_strings(const std::vector<std::string>& array, std::FILE* out) {
  std::fputs("\nArray Sorted in ascending order:\n", out);
  for (const auto& s : array) std::fprintf(out, "\t%s\n", s.c_str());
}

}  // namespace kv
