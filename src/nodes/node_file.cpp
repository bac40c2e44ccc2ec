// The node file reader. The whole file is read at once and parsed from memory; every count and
// length is checked against the bytes that are left before anything is built from it.
#include "nodes/node_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/trace.h"

namespace kv {

namespace {

constexpr uint32_t TRACE_NODES = 0x4;
// Ends each text rather than parting two, so even an empty text takes three bytes in the file. The
// minimum record sizes checked below rest on this length.
constexpr std::string_view SEPARATOR = "$$$";

bool tracing() { return debug_on(TRACE_NODES); }

// The format attribute has the compiler check the arguments against the format, as it does for
// printf. The arguments are evaluated even when tracing is off.
__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
  if (!tracing()) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(debug_file, format, ap);
  va_end(ap);
}

// One parse of one file.
struct parser {
  parser(const uint8_t* d, size_t n, std::string file) : data(d), size(n), name(std::move(file)) {}

  // Borrowed, not copied: the buffer must stay in place until run() returns.
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  std::string name;                   // for messages
  // Menus look their items up here by name, and run() finally hands the whole list over to the top
  // menu.
  std::vector<node_ptr> node_list;    // the nodes read so far, in file order
  std::string fault;                  // why the parse stopped, empty while all is well

  // Cannot wrap below zero, because pos is moved only after a check that the bytes are there. Keep
  // that order in any new reader.
  size_t left() const { return size - pos; }

  // Keeps the first reason, the one nearest the damage, and returns false so that a reader can end
  // with "return fail(...)".
  bool fail(std::string why) {
    if (fault.empty()) fault = std::move(why);
    return false;
  }

  // Reads a little-endian 32-bit word at any alignment and on any host: the bytes 2C 01 00 00 give
  // 300. On failure pos and out stay as they were.
  bool read_int(int32_t& out) {
    if (left() < 4) {
      std::fprintf(stderr, "manage_binary: read_int(): \nread failed on:  %d", static_cast<int>(pos));
      std::fputc('\n', stderr);
      return fail("the file ends inside a record");
    }
    const uint8_t* b = data + pos;
    // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would not fit.
    out = static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                               (uint32_t{b[3]} << 24));
    pos += 4;
    return true;
  }

  // A text block: total_len, count, then count texts each ended by "$$$". `need` is the number
  // of texts the record type has; more are dropped, fewer fail.
  bool read_texts(size_t need, std::vector<std::string>& texts, size_t max_count = MAX_RECORD_TEXTS) {
    int32_t total = 0;
    int32_t count = 0;
    trace("current seek pointer = %d\n", static_cast<int>(pos));
    if (!read_int(total) || !read_int(count)) return false;
    trace("no_of_strings = %d\n", count);
    trace("total_strings_len = %d\n", total);
    // The sign is tested first, since a negative total cast to size_t would become a huge number.
    if (total < 0 || static_cast<size_t>(total) > left())
      return fail("a text block of " + std::to_string(total) + " bytes runs past the end of the file");
    if (count < 0 || static_cast<size_t>(count) > max_count)
      return fail("a record announces " + std::to_string(count) + " texts");
    if (static_cast<size_t>(count) < need)
      return fail("a record holds " + std::to_string(count) + " texts where " + std::to_string(need) +
                  " are needed");
    // The view stops at the announced length, so the search for a separator cannot run on into the
    // next record.
    std::string_view block(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(total));
    // Moves past the whole block whatever its texts turn out to hold, so bytes after the last
    // counted text are skipped and the next read starts at the record's following field.
    pos += static_cast<size_t>(total);
    texts.clear();
    size_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
      // With count 2, the block "ab$$$$$$" gives "ab" (end 2, next start 5) and then an empty text
      // (end 5, next start 8).
      size_t end = block.find(SEPARATOR, at);
      if (end == std::string_view::npos) return fail("a text is not ended by \"$$$\"");
      // Surplus texts are not kept, but they must still be properly ended or the record fails.
      if (texts.size() < need) texts.emplace_back(block.substr(at, end - at));
      at = end + SEPARATOR.size();
    }
    return true;
  }

  // With duplicate names the earliest record wins. The result points to a node owned by node_list;
  // it stays valid when the list grows, because the vector moves the owning pointers and not the
  // nodes.
  node* find_read_node(const std::string& wanted) {
    for (size_t i = 0; i < node_list.size(); ++i) {
      trace("node_list[%d] = %s\n", static_cast<int>(i), node_list[i]->name.c_str());
      if (node_list[i]->name == wanted) {
        trace("Found a match\n");
        return node_list[i].get();
      }
    }
    return nullptr;
  }

  // The tag becomes the node's name, which is what later menus refer to. Returns true so that a
  // record reader can end with it.
  bool add(int32_t kind, payload_ptr payload, const std::string& tag) {
    node_list.push_back(new_node(kind, std::move(payload), tag));
    return true;
  }

  bool read_string_node() {
    trace("read_nodes.c: read_string_node()\n");
    trace("\tNode type = STRING\n");
    std::vector<std::string> t;
    int32_t valid_type = 0, max_length = 0;
    // The || chain reads the fields in file order and stops at the first failure, so the order of
    // the calls is the record's layout.
    if (!read_texts(10, t) || !read_int(valid_type) || !read_int(max_length)) return false;
    // File order: label, tag, prompt, help, next_ptr, default, exclude, include, validation, p_code.
    auto f = new_string_node(t[0], t[2], t[1], t[3], t[4], t[5], valid_type, t[7], t[6], max_length, t[8], t[9]);
    if (!f) return fail("the text field \"" + t[1] + "\" is refused");
    return add(NODE_STRING, f, t[1]);
  }

  bool read_number_node() {
    trace("read_nodes.c: read_number_node()\n");
    trace("\tNode type = NUMBER\n");
    std::vector<std::string> t;
    int32_t v[5] = {};
    if (!read_texts(7, t)) return false;
    // The five words are, in order, the default, the decimal places, the minimum, the maximum and
    // the number type.
    for (int32_t& x : v)
      if (!read_int(x)) return false;
    // File order: label, tag, prompt, help, next_ptr, printer_code, validation_function.
    auto f = new_number_node(t[0], t[2], t[1], t[3], t[4], v[0], v[1], v[2], v[3], t[6], t[5], v[4]);
    if (!f) return fail("the number field \"" + t[1] + "\" is refused");
    return add(NODE_NUMBER, f, t[1]);
  }

  bool read_list_struct(sclist_node& list, int32_t i) {
    trace("read_nodes.c: read_list_struct()\n");
    int32_t type = 0;
    if (!read_int(type)) return false;
    // Stricter than read_node_ptr(), which skips words it does not know: inside a choice list each
    // item must follow the one before directly.
    if (type != REC_LIST_ITEM)
      return fail("item " + std::to_string(i) + " of the choice list \"" + list.tag + "\" is a record of type " +
                  std::to_string(type));
    std::vector<std::string> t;
    if (!read_texts(5, t)) return false;
    set_list_item(&list, i, t[0], t[1], t[2], t[3], t[4]);
    return true;
  }

  bool read_list_node() {
    trace("read_nodes.c: read_list_node()\n");
    trace("\tNode type = SCLIST\n");
    std::vector<std::string> t;
    int32_t def = 0, n = 0;
    if (!read_texts(4, t) || !read_int(def) || !read_int(n)) return false;
    // Each item record takes at least 27 bytes; a count the file cannot hold is refused before
    // any item is made.
    if (n <= 0 || static_cast<size_t>(n) > left() / 27)
      return fail("the choice list \"" + t[1] + "\" announces " + std::to_string(n) + " items");
    if (def < 0 || def >= n)
      return fail("the default item " + std::to_string(def) + " of the choice list \"" + t[1] +
                  "\" is not one of its " + std::to_string(n) + " items");
    // Makes all n items empty at first; the loop below fills them in place.
    auto l = new_sclist_node(t[0], t[2], t[1], t[3], def, n);
    if (!l) return fail("the choice list \"" + t[1] + "\" is refused");
    for (int32_t i = 0; i < n; ++i)
      if (!read_list_struct(*l, i)) return false;
    return add(NODE_SCLIST, l, t[1]);
  }

  bool read_menu_node() {
    trace("read_nodes.c: read_menu_node()\n");
    trace("\tNode type = MENU\n");
    std::vector<std::string> t;
    int32_t n = 0;
    if (!read_texts(5, t) || !read_int(n)) return false;
    // Each item name takes at least 3 bytes.
    if (n <= 0 || static_cast<size_t>(n) > left() / 3)
      return fail("the menu \"" + t[1] + "\" announces " + std::to_string(n) + " items");
    std::vector<std::string> names;
    // Passing n as both the need and the limit lets through just a block of exactly n names, and
    // lifts the usual limit on texts for long menus.
    if (!read_texts(static_cast<size_t>(n), names, static_cast<size_t>(n))) return false;
    if (names.size() != static_cast<size_t>(n))
      return fail("the menu \"" + t[1] + "\" names " + std::to_string(names.size()) + " items where it has " +
                  std::to_string(n));
    auto m = new_menu_node(t[0], t[1], t[2], t[3], t[4], n, nullptr);
    if (!m) return fail("the menu \"" + t[1] + "\" is refused");
    for (int32_t i = 0; i < n; ++i) {
      const std::string& item = names[static_cast<size_t>(i)];
      // The menu itself is added only after this loop, so it can hold earlier nodes but not
      // itself, and menus cannot form a cycle of shared payloads that would keep each other alive.
      node* found = find_read_node(item);
      if (!found) return fail("the menu \"" + t[1] + "\" names \"" + item + "\", which no earlier record defines");
      // The payload is shared with the node in node_list, so a change made through this menu also
      // shows under the top menu.
      set_menu_item(m.get(), i, found->name, found->kind, found->payload);
    }
    if (!add(NODE_MENU, m, t[1])) return false;
    if (tracing()) print_node_ptr(node_list.back().get(), 0);
    return true;
  }

  bool read_ddd_node() {
    trace("read_nodes.c: read_ddd_node()\n");
    trace("\tNode type = DDD\n");
    std::vector<std::string> t;
    if (!read_texts(2, t)) return false;
    auto d = new_ddd_node(t[1]);
    // The constructor takes just the transport, so the tag has to be filled in here.
    d->tag = t[0];
    return add(NODE_DDD, d, t[0]);
  }

  bool read_pdd_node() {
    trace("read_nodes.c: read_pdd_node()\n");
    trace("\tNode type = PDD\n");
    std::vector<std::string> t;
    int32_t c[3] = {};
    if (!read_texts(8, t)) return false;
    for (int32_t& x : c)
      if (!read_int(x)) return false;
    std::string tag = t[0];
    auto p = new_pdd_node(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], c[0], c[1], c[2]);
    return add(NODE_PDD, p, tag);
  }

  // One record; false at the end of the file (fault empty) or on a damaged record.
  bool read_node_ptr() {
    trace("read_nodes.c: read_node_ptr()\n");
    for (;;) {
      // Ending exactly between records is the normal end and leaves fault empty; one to three
      // bytes left over count as damage.
      if (left() == 0) return false;
      if (left() < 4) return fail("the file ends inside a record type");
      int32_t type = 0;
      // The result can be ignored because four bytes were just found to be left. Each pass uses
      // them up, so a run of stray words still ends.
      read_int(type);
      switch (type) {
        case REC_STRING: return read_string_node();
        case REC_SCLIST: return read_list_node();
        case REC_NUMBER: return read_number_node();
        case REC_MENU: return read_menu_node();
        case REC_DDD: return read_ddd_node();
        case REC_PDD: return read_pdd_node();
        default: break;  // a stray word: the next four bytes are taken as the record type
      }
    }
  }

  // Reads records until one returns false, then lets fault tell a normal end from damage. Damage
  // discards the nodes already read, so a caller gets the whole file or null. Call it once per
  // parser, since the headers in node_list are consumed at the end.
  node_ptr run() {
    while (read_node_ptr()) {
    }
    if (!fault.empty()) {
      std::fprintf(stderr, "ERROR !! \n");
      std::fprintf(stderr, "An error has occurred while trying to read : %s\n", name.c_str());
      std::fprintf(stderr, "Damaged node file: %s (at byte %zu).\n", fault.c_str(), pos);
      return nullptr;
    }
    // A file without any known record gives null with no message.
    if (node_list.empty()) return nullptr;
    // Item i of the top menu is the i-th node of the file, including those that menus also hold.
    auto top = new_menu_node("wow", "we", "did", "it!", "Really?", static_cast<int32_t>(node_list.size()), &node_list);
    if (!top) return nullptr;
    return new_node(NODE_MENU, top, "The Top Menu");
  }
};

void open_failed(const std::string& path, const char* why) {
  std::fprintf(stderr, "ERROR !! \n");
  std::fprintf(stderr, "An error has occurred while trying to read : %s\n", path.c_str());
  std::fprintf(stderr, "Can't open [ %s ] for reading.\n", path.c_str());
  if (why) std::fprintf(stderr, "%s\n", why);
}

}  // namespace

// Text without a separator comes back whole; "abc$$$def" gives "abc". The result is a view into
// the caller's text and must not outlive it.
std::string_view cut_at_separator(std::string_view text) {
  size_t at = text.find(SEPARATOR);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// The buffer is needed only during the call, as the nodes keep copies of their texts.
node_ptr read_nodes_buffer(const uint8_t* data, size_t size) {
  parser p(data, size, "(memory)");
  return p.run();
}

node_ptr read_nodes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    open_failed(path, nullptr);
    return nullptr;
  }
  struct stat st{};
  // The size used below is meaningful for regular files; a pipe or device would not report its
  // length this way.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    open_failed(path, "It is not a regular file.");
    return nullptr;
  }
  // Checked before the buffer is made, so an oversized file costs no memory.
  if (static_cast<unsigned long long>(st.st_size) > MAX_NODE_FILE) {
    ::close(fd);
    open_failed(path, "The file is too big to be a node file.");
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // One read may deliver less than was asked for, so it is repeated from where it stopped; an
  // interruption by a signal is simply retried.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // If the file shrank after fstat, this drops the unfilled zero bytes, which would otherwise be
  // parsed as part of the file.
  bytes.resize(got);
  parser p(bytes.data(), bytes.size(), path);
  return p.run();
}

}  // namespace kv
