// The generic definition-file reader and the printer-type table built on it.
#include "definitions/def_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/hooks.h"
#include "common/paths.h"
#include "nls/nls.h"

namespace kv {

namespace {

constexpr int MSG_DEF_BIG = 775;         // KVgenguiBIG
constexpr int MSG_DEF_BAD = 776;         // KVgenguiBad
constexpr int MSG_DEF_READ = 777;        // KVgenguiRead
constexpr int MSG_TYPES_BAD = 780;       // KVtypefileBad

// Closes the descriptor on every way out of the scope; -1 means there is nothing to close. Keep it
// a local that is not copied, since each copy would close the same number.
struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

void report_read_failure(const std::string& path) {
  nls_report(MSG_DEF_READ, 6, "Can't open file", nullptr, path);
}

// Yields the whole file or nothing, and reports each failure itself, so callers need not report
// again.
std::optional<std::string> slurp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    report_read_failure(path);
    return std::nullopt;
  }
  // Tested before the buffer is allocated; a file of exactly DEF_FILE_MAX bytes still passes.
  if (static_cast<unsigned long long>(st.st_size) > DEF_FILE_MAX) {
    nls_report(MSG_DEF_BIG, 6, "GenGui too big", nullptr, path);
    return std::nullopt;
  }
  fd_guard f;
  // Non-blocking so that a file swapped for a FIFO after the stat cannot hang the program.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st2 {};
  // The path may name something else by the time it is opened, so the type is checked again on the
  // descriptor itself.
  if (f.fd < 0 || ::fstat(f.fd, &st2) != 0 || !S_ISREG(st2.st_mode)) {
    report_read_failure(path);
    return std::nullopt;
  }
  // The size from the first stat is the one held against the limit. A file that has grown since is
  // read only up to that size, and one that has shrunk fails the comparison after the loop.
  size_t size = static_cast<size_t>(st.st_size);
  std::string text(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(f.fd, text.data() + got, size - got);
    // A read broken off by a signal is repeated; end of file or another error leaves the loop with
    // got short of size.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != size) {
    report_read_failure(path);
    return std::nullopt;
  }
  return text;
}

bool parse_u16(std::string_view w, uint16_t& out) {
  // Five digits at most keep v below 100000, so it cannot overflow. "65535" passes, "65536" and
  // "+1" fail, and out is left untouched on failure.
  if (w.empty() || w.size() > 5) return false;
  unsigned v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFF) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

// The words are views into s, so they are valid only as long as the text behind it.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !blank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// The leading decimal number of a text (as atoi reads it), or 0.
long leading_number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Stopping here keeps the next multiplication within even a 32-bit long. An oversized negative
    // number becomes -1, which still reads as negative.
    if (v > 100000000) return neg ? -1 : 100000000;  // far beyond any real count
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

// An empty string in these caches means not worked out yet, which is what the accessors below
// test.
std::string& pixmap_dir_cache() {
  static std::string s;
  return s;
}
std::string& icons_dir_cache() {
  static std::string s;
  return s;
}
printer_type_table& table_storage() {
  static printer_type_table t;
  return t;
}

}  // namespace

// Collects the quoted strings between the first open brace and its closing one, ignoring whatever
// lies between them. { "a", "b" } gives three items: a, b and an empty end marker. The marker is
// added even for {}, so a successful result has at least one item.
std::optional<def_array> parse_def_text(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  def_array items;
  bool inside = false;
  int depth = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    char next = i + 1 < n ? text[i + 1] : '\0';
    if (c == '/' && next == '*') {
      // Comments nest: after two openings, two closings are needed before strings count again.
      ++depth;
      i += 2;
      continue;
    }
    if (c == '*' && next == '/') {
      // A stray closing mark outside a comment is skipped without taking the depth below zero.
      if (depth > 0) --depth;
      i += 2;
      continue;
    }
    if (depth == 0) {
      if (c == '{' && !inside) {
        inside = true;
      } else if (c == '"' && inside) {
        // The string ends at the very next quote, without escapes and possibly on a later line.
        // Jumping behind it means that braces and comment marks inside a string have no effect.
        size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        items.emplace_back(text.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      } else if (c == '}' && inside) {
        items.emplace_back();
        return items;
      }
    }
    ++i;
  }
  return std::nullopt;
}

// An empty path fails silently. Otherwise slurp has reported an unreadable file, and only a parse
// failure is reported here.
std::optional<def_array> read_def_file(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::optional<std::string> text = slurp(path);
  if (!text) return std::nullopt;
  std::optional<def_array> items = parse_def_text(*text);
  if (!items) {
    if (get_nocache()) std::printf("File %s; line %d array == NULL\n", "def_file", __LINE__);
    nls_report(MSG_DEF_BAD, 6, "GenGui is corrupt", nullptr, path);
    return std::nullopt;
  }
  return items;
}

const std::string& pixmap_dir() {
  std::string& s = pixmap_dir_cache();
  if (s.empty()) s = kv_etc("/pixmap");
  return s;
}

const std::string& icons_dir() {
  std::string& s = icons_dir_cache();
  if (s.empty()) s = pixmap_dir() + "/icons";
  return s;
}

std::string printer_types_path() { return pixmap_dir() + "/printers.def"; }

// The table is emptied first and filled only after all lines have passed, so it is never left half
// read.
void read_printer_types(printer_type_table& table) {
  table.count = 0;
  table.entries.clear();
  const std::string path = printer_types_path();
  std::optional<def_array> items = read_def_file(path);
  if (!items) return;
  auto corrupt = [&] {
    nls_report(MSG_TYPES_BAD, 6, "Corrupt Printer Types File", nullptr, path);
    table.count = 0;
    table.entries.clear();
  };
  // The count only bounds the loop; entries are added as they are read, so a huge count costs
  // nothing before the missing lines are noticed.
  long count = leading_number((*items)[0]);
  // The first item holds the number of lines that follow. For {} it is the empty end marker, which
  // reads as 0 and is rejected here.
  if (count <= 0) return corrupt();
  std::vector<printer_type> entries;
  for (long i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(i) + 1;
    // The last item is the end marker: the file holds fewer lines than it says.
    if (at + 1 >= items->size()) return corrupt();
    std::vector<std::string_view> w = split_words((*items)[at]);
    printer_type t;
    // A line needs a type number and four words: "12 d a b c" gives type 12, a directory ending in
    // /d and icons a, b and c. Words after the fifth are ignored.
    if (w.size() < 5 || !parse_u16(w[0], t.type)) return corrupt();
    for (size_t k = 1; k < 5; ++k)
      if (w[k].size() > PRINTER_TYPE_WORD_MAX) return corrupt();
    t.dir = pixmap_dir() + "/" + std::string(w[1]);
    t.icon0 = w[2];
    t.icon1 = w[3];
    t.icon2 = w[4];
    entries.push_back(std::move(t));
  }
  table.entries = std::move(entries);
  table.count = static_cast<int32_t>(table.entries.size());
}

printer_type_table& printer_types() {
  printer_type_table& t = table_storage();
  // A count of 0 also stands for a failed read, so each later call tries the file again and
  // reports again until it succeeds.
  if (t.count == 0) read_printer_types(t);
  return t;
}

int printer_type_index(const printer_type_table& table, long type) {
  // Only the low 16 bits are compared, so 65537 finds type 1 and -1 finds type 65535. If a type is
  // listed twice, the first entry wins.
  const uint16_t want = static_cast<uint16_t>(type & 0xFFFF);
  for (int32_t i = 0; i < table.count && static_cast<size_t>(i) < table.entries.size(); ++i)
    if (table.entries[static_cast<size_t>(i)].type == want) return i;
  return -1;
}

// The pointer leads into the shared table, so it must not be kept across a reread or a reset.
printer_type* find_printer_type(long type) {
  printer_type_table& t = printer_types();
  int i = printer_type_index(t, type);
  return i < 0 ? nullptr : &t.entries[static_cast<size_t>(i)];
}

int printer_type_known(long type) { return find_printer_type(type) ? 1 : 0; }

const char* printer_type_dir(long type) {
  printer_type* t = find_printer_type(type);
  return t ? t->dir.c_str() : nullptr;
}

const char* printer_type_icon(long type, int state) {
  printer_type* t = find_printer_type(type);
  if (!t) return nullptr;
  if (state == 0) return t->icon0.c_str();
  if (state == 1) return t->icon1.c_str();
  // Any state other than 0 or 1, negative ones included, gets the third icon.
  return t->icon2.c_str();
}

const char* port_kind_icon(int kind) {
  static const char* const names[] = {"blank", "unidi", "bidi", "bidi_esc"};
  return kind >= 0 && kind < 4 ? names[kind] : nullptr;
}

namespace detail {
// Emptying the caches makes the next access work out the paths and read the file again; pointers
// obtained from the old table become invalid.
void reset_def_files_for_tests() {
  pixmap_dir_cache().clear();
  icons_dir_cache().clear();
  table_storage() = printer_type_table{};
}
}  // namespace detail

}  // namespace kv
