// The node file writer. Each record's two count words are written as placeholders and patched
// by seeking back once its texts are out; the file is built under a temporary name and renamed
// into place only when it is complete.
#include "defcomp/node_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fileio.h"
#include "defcomp/toolmsg.h"
#include "nodes/node_file.h"

namespace kv {

namespace {

// One record's texts: the placeholders are patched once the texts are written.
class text_block {
 public:
  explicit text_block(int fd) : fd_(fd) {}

  // Remembers where the two count words start and reserves 8 bytes for them. The descriptor must
  // be seekable, because finish comes back to this offset.
  bool begin() {
    start_ = ::lseek(fd_, 0, SEEK_CUR);
    return start_ >= 0 && write_int(fd_, 0) == 0 && write_int(fd_, 0) == 0;
  }
  bool add(std::string_view text) { return write_string(fd_, text, total_, count_) == 0; }
  // Writes the totals over the placeholders in the same order, then returns to the end so that the
  // next field is appended. With the block starting at offset 4 and the texts "ab" and "", the
  // texts fill offsets 12 to 19, the words become 8 and 2, and writing goes on at 20.
  bool finish() {
    off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::lseek(fd_, start_, SEEK_SET) < 0) return false;
    if (write_int(fd_, total_) != 0 || write_int(fd_, count_) != 0) return false;
    return ::lseek(fd_, end, SEEK_SET) == end;
  }

 private:
  int fd_;
  off_t start_ = -1;
  int32_t total_ = 0;
  int32_t count_ = 0;
};

// Writes one complete text block. The order of the list is the order in the file, so it must agree
// with what the reader expects, and an empty text still takes its place as a bare "$$$".
bool texts(int fd, std::initializer_list<std::string_view> list) {
  text_block b(fd);
  if (!b.begin()) return false;
  for (std::string_view t : list)
    if (!b.add(t)) return false;
  return b.finish();
}

// Stops at the first failed write; the values follow each other without a count, so their number
// and order are fixed by the record type.
bool ints(int fd, std::initializer_list<int32_t> list) {
  for (int32_t v : list)
    if (write_int(fd, v) != 0) return false;
  return true;
}

int write_string_node(int fd, const string_node& f) {
  // The type word comes first, then the texts, then the numbers. The && chain keeps that order and
  // stops at the first failure. The excluded characters are stored before the included ones.
  bool ok = write_int(fd, REC_STRING) == 0 &&
            texts(fd, {f.label, f.tag, f.prompt, f.help, f.next_ptr, f.default_string, f.excludeCharSet,
                       f.includeCharSet, f.validation_function, f.p_code}) &&
            ints(fd, {f.valid_type, f.max_length});
  return ok ? 0 : -1;
}

int write_number_node(int fd, const number_node& f) {
  bool ok = write_int(fd, REC_NUMBER) == 0 &&
            texts(fd, {f.label, f.tag, f.prompt, f.help, f.next_ptr, f.printer_code, f.validation_function}) &&
            ints(fd, {f.default_number, f.decimal_place, f.min_range, f.max_range, f.number_type});
  return ok ? 0 : -1;
}

// A list item is a record of its own, with its own type word and text block, written straight
// after the list that holds it.
int write_list_struct(int fd, const sclist_item& it) {
  bool ok = write_int(fd, REC_LIST_ITEM) == 0 &&
            texts(fd, {it.label, it.description, it.value, it.printer_code, it.next_ptr});
  return ok ? 0 : -1;
}

int write_list_node(int fd, const sclist_node& l) {
  // The count is stored in the file and also drives the loop, so it may be lower than the number
  // of items held but never negative or higher, which would read past the vector.
  if (l.no_of_items < 0 || static_cast<size_t>(l.no_of_items) > l.items.size()) return -1;
  bool ok = write_int(fd, REC_SCLIST) == 0 && texts(fd, {l.label, l.tag, l.prompt, l.help}) &&
            ints(fd, {l.defaultItem, l.no_of_items});
  for (int32_t i = 0; ok && i < l.no_of_items; ++i) ok = write_list_struct(fd, l.items[static_cast<size_t>(i)]) == 0;
  return ok ? 0 : -1;
}

int write_menu_node(int fd, const menu_node& m) {
  if (m.no_of_items < 0 || static_cast<size_t>(m.no_of_items) > m.items.size()) return -1;
  // A menu has two text blocks with the item count between them: first its own five texts, then
  // the names of its entries.
  bool ok = write_int(fd, REC_MENU) == 0 && texts(fd, {m.label, m.tag, m.prompt, m.help, m.next_ptr}) &&
            ints(fd, {m.no_of_items});
  if (!ok) return -1;
  text_block names(fd);
  if (!names.begin()) return -1;
  // Only the name of an entry is stored. The block it refers to is a record of its own elsewhere
  // in the list of nodes.
  for (int32_t i = 0; i < m.no_of_items; ++i)
    if (!names.add(m.items[static_cast<size_t>(i)].name)) return -1;
  return names.finish() ? 0 : -1;
}

int write_pdd_node(int fd, const pdd_node& p) {
  bool ok = write_int(fd, REC_PDD) == 0 &&
            texts(fd, {p.tag, p.init_sequence, p.banner_init_sequence, p.init_mode, p.end_string,
                       p.special_string1, p.special_string2, p.special_string3}) &&
            ints(fd, {p.special_char1, p.special_char2, p.special_char3});
  return ok ? 0 : -1;
}

int write_ddd_node(int fd, const ddd_node& d) {
  bool ok = write_int(fd, REC_DDD) == 0 && texts(fd, {d.tag, d.transport});
  return ok ? 0 : -1;
}

// Gives the directory in which the temporary file is made: "a/b.b" gives "a", "b.b" gives "." and
// "/b.b" gives "/".
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool node_text_storable(std::string_view text) {
  // "$$$" would end the text early; a trailing '$' would run into the separator and move it.
  return text.find("$$$") == std::string_view::npos && (text.empty() || text.back() != '$');
}

int write_string(int fd, std::string_view text, int32_t& total, int32_t& count) {
  if (!node_text_storable(text)) {
    std::fprintf(stderr, "The text \"%.*s\" cannot be stored: it may not hold \"$$$\" nor end in '$'.\n",
                 static_cast<int>(text.size()), text.data());
    return -1;
  }
  // The first test makes the cast to int32_t valid, and the second keeps the running total from
  // overflowing. Both allow for the 3 characters of the separator.
  if (text.size() > static_cast<size_t>(INT32_MAX - 3) || total > INT32_MAX - static_cast<int32_t>(text.size() + 3)) {
    std::fputs("A record's texts are too long for a node file.\n", stderr);
    return -1;
  }
  if (!write_all(fd, text.data(), text.size()) || !write_all(fd, "$$$", 3)) {
    std::fprintf(stderr, "manage_binary: write_int(): \nwrite failed on:  %.*s", static_cast<int>(text.size()),
                 text.data());
    std::fputc('\n', stderr);
    return -1;
  }
  // The counters move only after both writes succeed, so they describe exactly what is in the
  // file: "ab" adds 5 to total, an empty text adds 3.
  total += static_cast<int32_t>(text.size() + 3);
  count += 1;
  return 0;
}

int write_int(int fd, int32_t value) {
  // Shifting the unsigned value gives the same byte order on every host: 258 is written as 2, 1,
  // 0, 0. A negative value is stored as its two's complement bits.
  uint32_t u = static_cast<uint32_t>(value);
  uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)};
  if (!write_all(fd, b, 4)) {
    std::fprintf(stderr, "manage_binary: write_int(): \nwrite failed on:  %d", value);
    std::fputc('\n', stderr);
    return -1;
  }
  return 0;
}

int write_node_ptr(int fd, const node* n) {
  // A node without a payload, such as the name-only entries the parser makes for menus, has
  // nothing to store and counts as success.
  if (!n || !n->payload) return 0;
  switch (n->kind) {
    case NODE_MENU: return write_menu_node(fd, *node_payload<menu_node>(n));
    case NODE_SCLIST: return write_list_node(fd, *node_payload<sclist_node>(n));
    case NODE_STRING: return write_string_node(fd, *node_payload<string_node>(n));
    case NODE_NUMBER: return write_number_node(fd, *node_payload<number_node>(n));
    case NODE_PDD: return write_pdd_node(fd, *node_payload<pdd_node>(n));
    case NODE_DDD: return write_ddd_node(fd, *node_payload<ddd_node>(n));
    default: return 0;
  }
}

int write_compiled_file(const std::vector<const node*>& nodes, const std::string& base_name) {
  std::string path = base_name + ".b";
  struct stat st{};
  // This only chooses the wording of the message. The target itself is not touched until the
  // rename.
  if (::lstat(path.c_str(), &st) == 0)
    std::fprintf(stderr, "overwriting '%s' ...", path.c_str());
  else
    std::fprintf(stderr, "creating '%s' ...", path.c_str());

  // The temporary file shares the target's directory because rename works only within one file
  // system.
  std::string tmp = directory_of(path) + "/.nodefile.XXXXXX";
  // mkstemp replaces the X characters in tmp itself, so tmp afterwards holds the real name for the
  // unlink and rename below.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    std::fputs("Failed.\n", stderr);
    std::fprintf(stderr, "open failed: can't open %s for writing.\n", path.c_str());
    return -1;
  }
  // The file gets 0755 under the process's umask, as a plain create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0755 & ~mask);

  bool ok = true;
  for (const node* n : nodes) {
    // A null entry ends the list here too, and nodes after it are not written.
    if (!n) break;
    if (write_node_ptr(fd, n) != 0) {
      ok = false;
      break;
    }
  }
  // Some file systems report a failed write only at close, so its result decides along with the
  // others whether the file is complete.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    std::fputs("Failed.\n", stderr);
    return -1;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // errno is saved first because unlink may overwrite it before the message is made.
    int err = errno;
    ::unlink(tmp.c_str());
    std::fputs("Failed.\n", stderr);
    sys_err_msg(err, stderr);
    return -1;
  }
  std::fputs("Successful.\n", stderr);
  return 0;
}

int write_compiled_file(const node* const* nodes, const std::string& base_name) {
  std::vector<const node*> list;
  // A null array is taken as an empty list, which gives an empty node file.
  if (nodes)
    for (; *nodes; ++nodes) list.push_back(*nodes);
  return write_compiled_file(list, base_name);
}

}  // namespace kv
