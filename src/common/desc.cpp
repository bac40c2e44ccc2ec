// The description file of the printer definitions ("name.b=description" lines).
#include "common/desc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "common/fileio.h"
#include "common/host.h"
#include "common/paths.h"
#include "common/runner.h"

namespace kv {

namespace {

// One list for the whole process, built on first use; the functions below read and change this
// same object.
name_value_chain& chain() {
  static name_value_chain c;
  return c;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string desc_file_path() { return kv_etc("/pdd/bin/desc.file"); }

// Parses into a local list and swaps it in at the end, so a file that cannot be opened gives -1
// and leaves the entries in memory as they were.
int read_desc_file() {
  std::ifstream in(desc_file_path(), std::ios::binary);
  if (!in) return -1;
  name_value_chain loaded;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits: "a.b=x=y" gives name "a.b" and value "x=y". A line without '=' is
    // skipped, so the next write drops it from the file.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    loaded.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  chain() = std::move(loaded);
  return 0;
}

int write_desc_file() {
  const std::string path = desc_file_path();
  std::string text;
  for (const auto& nv : chain()) {
    text += nv.name;
    text += '=';
    text += nv.value;
    text += '\n';
  }

  replace_options o;
  o.keep_mode = true;
  o.temp_name = "desc.file.XXXXXX";
  return replace_file(path, text, o) == replace_result::done ? 0 : -1;
}

int update_desc_file(std::string_view key, std::string_view value) {
  // A key with '=' would be split in the wrong place when read back, and a line break would cut
  // the entry in two; a value may hold '='.
  if (key.find('=') != std::string_view::npos || has_line_break(key) || has_line_break(value))
    return -1;
  // Reloading first keeps entries already in the file, but discards changes made only in memory,
  // such as a removal by take_desc_entry.
  read_desc_file();
  auto& c = chain();
  auto it = std::find_if(c.begin(), c.end(), [&](const name_value& nv) { return nv.name == key; });
  if (it != c.end())
    it->value = std::string(value);
  else
    c.push_back({std::string(key), std::string(value)});
  return write_desc_file();
}

// Removes the first match from memory only; write_desc_file makes the removal last.
std::optional<std::string> take_desc_entry(std::string_view key) {
  auto& c = chain();
  auto it = std::find_if(c.begin(), c.end(), [&](const name_value& nv) { return nv.name == key; });
  if (it == c.end()) return std::nullopt;
  std::string value = std::move(it->value);
  c.erase(it);
  return value;
}

const name_value_chain& desc_entries() { return chain(); }

// Returns 1 when recorded, 0 when no description is found, -1 when the update fails. The last
// matching line counts.
int record_description(const std::string& text_file, std::string_view output_name) {
  string_array_ptr lines;
  if (search_lines(text_file, "DESCRIPTION", lines) != 0 || lines->items.empty()) return 0;
  const std::string& last = lines->items.back();
  if (last.find("DESCRIPTION:") == std::string::npos) return 0;
  // The value starts after the first ':' and the blanks after it; it may be empty.
  size_t start = last.find(':') + 1;
  while (start < last.size() && (last[start] == ' ' || last[start] == '\t')) ++start;
  size_t end = last.find_first_of("\r\n", start);
  std::string value = last.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return update_desc_file(base_name(output_name) + ".b", value) == 0 ? 1 : -1;
}

namespace detail {
void reset_desc_for_tests() { chain().clear(); }
}  // namespace detail

}  // namespace kv
