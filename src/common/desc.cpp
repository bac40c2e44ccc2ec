#include "common/desc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "common/host.h"
#include "common/paths.h"
#include "common/runner.h"

namespace kv {

namespace {

name_value_chain& chain() {
  static name_value_chain c;
  return c;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string desc_file_path() { return kv_etc("/pdd/bin/desc.file"); }

int read_desc_file() {
  std::ifstream in(desc_file_path(), std::ios::binary);
  if (!in) return -1;
  name_value_chain loaded;
  std::string line;
  while (std::getline(in, line)) {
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

  mode_t mode = 0644;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return -1;
  bool ok = write_all(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

int update_desc_file(std::string_view key, std::string_view value) {
  if (key.find('=') != std::string_view::npos || has_line_break(key) || has_line_break(value))
    return -1;
  read_desc_file();
  auto& c = chain();
  auto it = std::find_if(c.begin(), c.end(), [&](const name_value& nv) { return nv.name == key; });
  if (it != c.end())
    it->value = std::string(value);
  else
    c.push_back({std::string(key), std::string(value)});
  return write_desc_file();
}

std::optional<std::string> take_desc_entry(std::string_view key) {
  auto& c = chain();
  auto it = std::find_if(c.begin(), c.end(), [&](const name_value& nv) { return nv.name == key; });
  if (it == c.end()) return std::nullopt;
  std::string value = std::move(it->value);
  c.erase(it);
  return value;
}

const name_value_chain& desc_entries() { return chain(); }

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
