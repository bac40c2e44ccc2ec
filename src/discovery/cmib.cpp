// The compiled MIB loader: object names into identifiers without MIB text parsing.
#include "discovery/cmib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/paths.h"

namespace kv {
namespace {

// Turns a binary tree dump into linked nodes and uses them to translate object names into numeric
// identifiers and back. init_mib reads the file through read_mib and cmib_parse, keeps the tree in
// a file-level pointer and takes prefix and suffix mode from the environment. Both translations
// walk down from the root of the tree they are given, searching one sibling chain per component.
// Prefix and suffix mode are shared state, so init_mib has to run before a lookup that should
// honour the environment.
std::unique_ptr<mib_tree> loaded;
std::string prefix_text = ".1.3.6.1.2.1.";
bool suffix_mode = false;

constexpr size_t kMaxFile = 64u << 20;  // far above any real MIB; refuses absurd inputs

// Each read checks the bytes left first, so a failed read moves nothing and leaves its output
// untouched. Numbers are big-endian: bytes 01 02 give 258.
struct cursor {
  const uint8_t* p;
  size_t left;
  bool u8(uint8_t& v) {
    if (left < 1) return false;
    v = *p++;
    --left;
    return true;
  }
  bool u16(uint16_t& v) {
    if (left < 2) return false;
    v = static_cast<uint16_t>(p[0] << 8 | p[1]);
    p += 2;
    left -= 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (left < 4) return false;
    v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    p += 4;
    left -= 4;
    return true;
  }
  bool text(size_t n, std::string& out) {
    if (left < n) return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  }
};

struct record_flags {
  bool has_child = false;
  bool has_next = false;
};

// The fixed part takes 75 bytes: three single bytes, a 64-byte label, a four-byte subid, and two
// bytes each for type and description length. The description follows only when its length is not
// zero, then the enum flag.
bool read_record(cursor& c, mib_node& n, record_flags& f) {
  uint8_t child = 0, next = 0, reserved = 0;
  if (!c.u8(child) || !c.u8(next) || !c.u8(reserved)) return false;
  f.has_child = child == 1;
  f.has_next = next == 1;
  std::string label;
  if (!c.text(CMIB_LABEL_SIZE, label)) return false;
  n.label.assign(label.c_str());  // NUL-padded; a full label has no NUL and keeps all 64
  uint16_t dlen = 0;
  if (!c.u32(n.subid) || !c.u16(n.type) || !c.u16(dlen)) return false;
  if (dlen > 0) {
    std::string d;
    if (!c.text(dlen, d)) return false;
    n.description = std::move(d);
  }
  uint8_t has_enums = 0;
  if (!c.u8(has_enums)) return false;
  if (has_enums == 1) {
    uint8_t more = 1;
    // Each entry starts with the byte that says whether another one follows, so entries starting
    // with 1, 1 and 0 make a list of three. A list that is present has at least one entry.
    while (more == 1) {
      uint16_t value = 0, llen = 0;
      mib_enum e;
      if (!c.u8(more) || !c.u16(value) || !c.u16(llen) || !c.text(llen, e.label)) return false;
      e.value = value;
      n.enums.push_back(std::move(e));
    }
  }
  return true;
}

}  // namespace

// The walk ends when no node on the stack has a sibling to come; bytes after that are not looked
// at. Empty input is malformed, because one record is required.
cmib_status cmib_parse(const uint8_t* data, size_t size, mib_tree& out) {
  out = mib_tree{};
  cursor c{data, size};
  // Iterative walk: a node's subtree comes before its next sibling, so a stack of the nodes
  // whose sibling is still to come replaces the recursion (long sibling chains stay flat).
  struct pending {
    mib_node* node;
    bool has_next;
  };
  std::vector<pending> stack;
  mib_node* parent = nullptr;
  mib_node* prev = nullptr;  // the sibling the next record follows, or null for a first child
  for (;;) {
    auto node = std::make_unique<mib_node>();
    record_flags f;
    if (!read_record(c, *node, f)) {
      out = mib_tree{};
      return cmib_status::malformed;
    }
    mib_node* n = node.get();
    out.nodes.push_back(std::move(node));
    n->parent = parent;
    if (prev)
      prev->next = n;
    else if (parent)
      parent->child = n;
    else
      out.root = n;
    if (f.has_child) {
      // Example: A has a child and a sibling, B and C have neither. A is pushed and B becomes its
      // child; B then makes the climb pop A, so C is linked as A's next under A's parent.
      stack.push_back({n, f.has_next});
      parent = n;
      prev = nullptr;
      continue;
    }
    if (f.has_next) {
      prev = n;
      continue;
    }
    // Climb to the nearest ancestor whose next sibling is still to come.
    bool found = false;
    while (!stack.empty()) {
      pending top = stack.back();
      stack.pop_back();
      if (top.has_next) {
        parent = top.node->parent;
        prev = top.node;
        found = true;
        break;
      }
    }
    if (!found) return cmib_status::ok;
  }
}

std::unique_ptr<mib_tree> read_mib(const std::string& file_name, cmib_status* status) {
  auto set = [&](cmib_status s) {
    if (status) *status = s;
  };
  std::FILE* f = std::fopen(file_name.c_str(), "rb");
  if (!f) {
    set(cmib_status::missing);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // The limit is tested before the block is appended, so the buffer never grows past it.
    if (bytes.size() + n > kMaxFile) {
      std::fclose(f);
      set(cmib_status::malformed);
      return nullptr;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  std::fclose(f);
  auto tree = std::make_unique<mib_tree>();
  cmib_status s = cmib_parse(bytes.data(), bytes.size(), *tree);
  set(s);
  if (s != cmib_status::ok) return nullptr;
  return tree;
}

void init_mib() {
  const std::string path = outside_path("/etc/kestrovaned.cmib");
  cmib_status st = cmib_status::ok;
  loaded = read_mib(path, &st);
  if (!loaded) {
    // The path tried, installation root and all: that is the file the user has to look for.
    if (st == cmib_status::missing)
      std::fprintf(stderr, "Couldn't find %s file\n", path.c_str());
    else
      std::fprintf(stderr, "The compiled MIB %s is truncated or malformed\n", path.c_str());
    std::exit(2);
  }
  const char* p = std::getenv("PREFIX");
  prefix_text = p ? p : ".1.3.6.1.2.1.";
  // A value of ".1.3" becomes ".1.3.", so a relative name can be appended directly. An empty value
  // becomes "." alone, which also keeps the substr(1) in mib_standard_prefix valid.
  if (prefix_text.empty() || prefix_text.back() != '.') prefix_text += '.';
  suffix_mode = std::getenv("SUFFIX") != nullptr;
}

const mib_tree* loaded_mib() { return loaded.get(); }
void set_loaded_mib(std::unique_ptr<mib_tree> tree) { loaded = std::move(tree); }

std::string mib_prefix() { return prefix_text; }
std::string mib_standard_prefix() { return prefix_text.substr(1); }
bool mib_suffix_mode() { return suffix_mode; }

// With the default prefix, "1.0" becomes ".1.3.6.1.2.1.1.0" and gives eight numbers. The scan
// starts at position 1 to step over the leading dot.
std::optional<std::vector<uint32_t>> resolve_object_name(const mib_tree& tree, const std::string& name) {
  std::string full = name;
  if (full.empty() || full[0] != '.') full = prefix_text + full;
  std::vector<uint32_t> oid;
  const mib_node* level = tree.root;  // the chain of candidates for the next component
  size_t pos = 1;
  while (pos <= full.size()) {
    size_t dot = full.find('.', pos);
    if (dot == std::string::npos) dot = full.size();
    std::string part = full.substr(pos, dot - pos);
    pos = dot + 1;
    // An empty part is accepted only at the very end, so a trailing dot does no harm while "a..b"
    // fails.
    if (part.empty()) {
      if (dot == full.size()) break;
      return std::nullopt;
    }
    bool numeric = part.find_first_not_of("0123456789") == std::string::npos;
    const mib_node* hit = nullptr;
    for (const mib_node* n = level; n; n = n->next)
      if (numeric ? std::to_string(n->subid) == part : n->label == part) {
        hit = n;
        break;
      }
    if (hit) {
      oid.push_back(hit->subid);
      level = hit->child;
    } else if (numeric && part.size() <= 10) {
      // The largest 32-bit value, 4294967295, has ten digits, so the length test lets it through
      // and the comparison refuses larger ten-digit numbers.
      unsigned long v = std::strtoul(part.c_str(), nullptr, 10);
      if (v > 0xFFFFFFFFul) return std::nullopt;
      oid.push_back(static_cast<uint32_t>(v));
      // Below a number the tree does not know there are no candidates left, so the remaining
      // components must be numeric.
      level = nullptr;
    } else {
      return std::nullopt;
    }
    // SNMP allows at most 128 numbers in an object identifier.
    if (oid.size() > 128) return std::nullopt;
  }
  if (oid.empty()) return std::nullopt;
  return oid;
}

std::string object_id_text(const mib_tree* tree, const uint32_t* oid, size_t length) {
  std::string full, last_label;
  size_t after_label = 0;
  const mib_node* level = tree ? tree->root : nullptr;
  for (size_t i = 0; i < length; ++i) {
    const mib_node* hit = nullptr;
    for (const mib_node* n = level; n; n = n->next)
      if (n->subid == oid[i]) {
        hit = n;
        break;
      }
    full += '.';
    if (hit) {
      full += hit->label;
      last_label = hit->label;
      after_label = i + 1;
      level = hit->child;
    } else {
      full += std::to_string(oid[i]);
      level = nullptr;
    }
  }
  if (!suffix_mode || last_label.empty()) return full;
  std::string s = last_label;
  // With sysDescr as the last known label and a single 0 after it, the result is "sysDescr.0".
  for (size_t i = after_label; i < length; ++i) s += "." + std::to_string(oid[i]);
  return s;
}

}  // namespace kv
