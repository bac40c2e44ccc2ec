// The simulated server's scenario files.
#include "scenario.h"

#include <fstream>
#include <functional>
#include <map>

namespace kvsim {

namespace {

// Turns scenario text into the Scenario the server works from, and builds the reply bodies sent to
// clients. load_scenario reads a file line by line, split_words cuts a line into words, and
// apply_line picks a parser by the first word. The parsers walk the remaining words with Args,
// which keeps the first error, and report by text, where an empty string means success. Status and
// panel lines become finished bytes while parsing; printer entries and the tag dictionary are
// encoded from their structs on request. Order matters: a printer must be defined before a line
// that names it.
bool parse_bool(const std::string& s, bool& out) {
  if (s == "on" || s == "yes" || s == "1" || s == "true") {
    out = true;
    return true;
  }
  if (s == "off" || s == "no" || s == "0" || s == "false") {
    out = false;
    return true;
  }
  return false;
}

// Walks "key value..." pairs after a fixed prefix; each handler consumes its values.
class Args {
 public:
  // Keeps a reference to the word list, so the list must outlive the Args. A start beyond the end
  // is fine: more() is then false from the beginning.
  Args(const std::vector<std::string>& w, size_t from) : w_(w), i_(from) {}
  bool more() const { return i_ < w_.size(); }
  bool at_end_or_error() const { return !err.empty() || !more(); }
  // Does no bounds check, so call it only after more() returned true. The reference points into
  // the word list and stays valid while later values are consumed.
  const std::string& key() { return w_[i_++]; }
  // The limit counts bytes, not characters, and is checked on the word after its escapes were
  // resolved.
  bool text(std::string& out, const char* what) {
    if (!more()) return fail(std::string(what) + " needs a text");
    out = w_[i_++];
    if (out.size() > 255) return fail(std::string(what) + " is longer than 255 bytes");
    return true;
  }
  // Has no length limit, unlike text(): the adapter word is parsed afterwards and the screen is
  // cut to rows x cols.
  bool raw(std::string& out, const char* what) {
    if (!more()) return fail(std::string(what) + " needs a value");
    out = w_[i_++];
    return true;
  }
  // The position moves on only when the number was accepted. max must fit T, or the cast would cut
  // the value: u8 passes 0xff, so "300" fails with "needs a number up to 255".
  template <typename T>
  bool num(T& out, const char* what, uint64_t max) {
    uint64_t v = 0;
    if (!more() || !parse_uint(w_[i_], max, v))
      return fail(std::string(what) + " needs a number up to " + std::to_string(max));
    ++i_;
    out = static_cast<T>(v);
    return true;
  }
  bool u8(uint8_t& o, const char* what) { return num(o, what, 0xff); }
  bool u16(uint16_t& o, const char* what) { return num(o, what, 0xffff); }
  bool u32(uint32_t& o, const char* what) { return num(o, what, 0xffffffff); }
  bool hexbytes(Bytes& out, const char* what) {
    if (!more()) return fail(std::string(what) + " needs hex bytes");
    auto b = parse_hex(w_[i_]);
    if (!b) return fail(std::string(what) + ": bad hex '" + w_[i_] + "'");
    ++i_;
    out = std::move(*b);
    return true;
  }
  // Only the first error is kept, since later ones are often its consequence. It returns false so
  // that callers can fail and return in one statement; the parsing loops stop once err is set.
  bool fail(const std::string& e) {
    if (err.empty()) err = e;
    return false;
  }
  std::string err;

 private:
  const std::vector<std::string>& w_;
  size_t i_;
};

}  // namespace

// Returns an empty string on success, otherwise the message. A field is written only after its
// value passed the check, so a refused line leaves the old setting in force. The lambdas share v
// as scratch space.
std::string Settings::set(const std::string& name, const std::string& value) {
  uint64_t v = 0;
  // The upper limit is one day: 24 x 3600 x 1000 = 86400000. The minimum is 1 for the resend, fin
  // and limit times, while memory_ms and hold_ms may be 0.
  auto ms = [&](int64_t& field, uint64_t min) -> std::string {
    if (!parse_uint(value, 86400000, v) || v < min)
      return name + " needs milliseconds from " + std::to_string(min) + " to 86400000";
    field = static_cast<int64_t>(v);
    return "";
  };
  auto flag = [&](bool& field) -> std::string {
    if (!parse_bool(value, field)) return name + " needs on or off";
    return "";
  };
  auto code = [&](uint16_t& field) -> std::string {
    if (!parse_uint(value, 0xffff, v)) return name + " needs a number up to 65535";
    field = static_cast<uint16_t>(v);
    return "";
  };
  auto text = [&](std::string& field) -> std::string {
    if (value.size() > 255) return name + " is longer than 255 bytes";
    field = value;
    return "";
  };
  if (name == "fragment_size") {
    // The message spells its upper bound out, so it has to be changed together with
    // kMaxClientData.
    if (!parse_uint(value, kMaxClientData, v) || v == 0)
      return "fragment_size needs a number from 1 to 8193";
    fragment_size = v;
    return "";
  }
  if (name == "resend_ms") return ms(resend_ms, 1);
  if (name == "fin_ms") return ms(fin_ms, 1);
  if (name == "limit_ms") return ms(limit_ms, 1);
  if (name == "memory_ms") return ms(memory_ms, 0);
  if (name == "hold_ms") return ms(hold_ms, 0);
  if (name == "srv_ident_start") {
    if (!parse_uint(value, 0xffff, v) || v == 0) return "srv_ident_start needs a number from 1 to 65535";
    srv_ident_start = static_cast<uint16_t>(v);
    return "";
  }
  if (name == "version") {
    // The client keeps the reply as a NUL-terminated text; one reply datagram is plenty.
    if (value.size() > 4000) return "version is longer than 4000 bytes";
    version = value;
    return "";
  }
  if (name == "version_reply") {
    // Compared as text, so only these two spellings pass; the hex form that the numeric settings
    // accept is refused here.
    if (value != "1" && value != "3") return "version_reply needs 1 or 3";
    version_reply = value == "1" ? 1 : 3;
    return "";
  }
  if (name == "reply_after_done") return flag(reply_after_done);
  if (name == "ignore_unknown_fin") return flag(ignore_unknown_fin);
  if (name == "unregister_reply") {
    if (value != "own" && value != "registration" && value != "both")
      return "unregister_reply needs own, registration or both";
    unregister_reply = value;
    return "";
  }
  if (name == "not_found_code") return code(not_found_code);
  if (name == "not_found_text") return text(not_found_text);
  if (name == "unknown_code") return code(unknown_code);
  if (name == "unknown_text") return text(unknown_text);
  return "unknown setting '" + name + "'";
}

// Gives numbers in decimal and flags as on or off, forms that set() takes back. The free texts
// version, not_found_text and unknown_text are not offered and yield nullopt, just as an unknown
// name does.
std::optional<std::string> Settings::get(const std::string& name) const {
  auto b = [](bool x) { return std::string(x ? "on" : "off"); };
  if (name == "fragment_size") return std::to_string(fragment_size);
  if (name == "resend_ms") return std::to_string(resend_ms);
  if (name == "fin_ms") return std::to_string(fin_ms);
  if (name == "limit_ms") return std::to_string(limit_ms);
  if (name == "memory_ms") return std::to_string(memory_ms);
  if (name == "hold_ms") return std::to_string(hold_ms);
  if (name == "srv_ident_start") return std::to_string(srv_ident_start);
  if (name == "version_reply") return std::to_string(version_reply);
  if (name == "reply_after_done") return b(reply_after_done);
  if (name == "ignore_unknown_fin") return b(ignore_unknown_fin);
  if (name == "unregister_reply") return unregister_reply;
  if (name == "not_found_code") return std::to_string(not_found_code);
  if (name == "unknown_code") return std::to_string(unknown_code);
  return std::nullopt;
}

// The pointer leads into the printers vector, so adding a printer can invalidate it; use it before
// the list grows.
Printer* Scenario::find_printer(const std::string& label) {
  for (auto& p : printers)
    if (p.label == label) return &p;
  return nullptr;
}

namespace {
uint64_t adapter_key(const Adapter& a) {
  return static_cast<uint64_t>(a.type) << 48 | static_cast<uint64_t>(a.ip[0]) << 40 |
         static_cast<uint64_t>(a.ip[1]) << 32 | static_cast<uint64_t>(a.ip[2]) << 24 |
         static_cast<uint64_t>(a.ip[3]) << 16 | a.port;
}
}  // namespace

// The index is only a hint: a hit counts when its position still exists and holds this very
// adapter. Otherwise the list is searched from the front, and a printer found that way causes the
// index to be rebuilt. An unknown adapter costs a full search and leaves the index alone.
Printer* Scenario::find_printer(const Adapter& a) {
  const uint64_t key = adapter_key(a);
  auto it = by_adapter.find(key);
  if (it != by_adapter.end() && it->second < printers.size() && printers[it->second].adapter == a)
    return &printers[it->second];
  for (size_t i = 0; i < printers.size(); ++i)
    if (printers[i].adapter == a) {
      // The list changed since the index was made.
      by_adapter.clear();
      for (size_t j = 0; j < printers.size(); ++j) by_adapter.emplace(adapter_key(printers[j].adapter), j);
      return &printers[i];
    }
  return nullptr;
}

// Words are separated by blanks. A # or a quote is special only at the start of a word, so abc#1
// is one word, and "" gives an empty word, the way to write an empty text. On failure err is set
// and words may hold the words read so far.
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& err) {
  words.clear();
  size_t i = 0, n = line.size();
  auto hexval = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (i < n) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '#') break;
    std::string w;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          w += d;
          continue;
        }
        // A backslash as the last character leaves closed false and so ends in the "unterminated
        // quote" error.
        if (i >= n) break;
        char e = line[i++];
        switch (e) {
          case 'n': w += '\n'; break;
          case 't': w += '\t'; break;
          case 'r': w += '\r'; break;
          case '\\': w += '\\'; break;
          case '"': w += '"'; break;
          case 'x': {
            // Exactly two hex digits are required. \x41 becomes 4 << 4 | 1 = 65, the letter A. The
            // bounds are tested first, so a line ending inside the escape gives -1 and the error.
            int h1 = i < n ? hexval(line[i]) : -1;
            int h2 = i + 1 < n ? hexval(line[i + 1]) : -1;
            if (h1 < 0 || h2 < 0) {
              err = "bad \\x escape";
              return false;
            }
            w += static_cast<char>(h1 << 4 | h2);
            i += 2;
            break;
          }
          default:
            err = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        err = "unterminated quote";
        return false;
      }
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
        w += line[i++];
    }
    words.push_back(std::move(w));
  }
  return true;
}

// Collects all words first, then checks them against the kind and only then writes, so the kind
// may stand after its items or nodes. A repeated kind, state or value replaces the earlier one,
// while items and nodes add up. Returns nullopt with err set on failure.
std::optional<Bytes> status_body(const std::vector<std::string>& w, size_t from, std::string& err) {
  Args a(w, from);
  // hex counts only as the first word and then supplies the whole body as it is, with no check
  // against the layout built below.
  if (from < w.size() && w[from] == "hex") {
    a.key();
    Bytes b;
    if (!a.hexbytes(b, "hex")) {
      err = a.err;
      return std::nullopt;
    }
    if (a.more()) {
      err = "status: nothing may follow hex";
      return std::nullopt;
    }
    return b;
  }
  uint8_t kind = 0;
  uint16_t state = 0, value = 0;
  bool have_kind = false, have_value = false;
  struct Item {
    Bytes id;
    uint8_t type;
    uint32_t num = 0;
    std::string text;
  };
  struct Node {
    uint32_t f[7];
    std::string text;
  };
  std::vector<Item> items;
  std::vector<Node> nodes;
  while (a.more() && a.err.empty()) {
    const std::string& k = a.key();
    if (k == "kind") {
      have_kind = a.u8(kind, "kind");
    } else if (k == "state") {
      a.u16(state, "state");
    } else if (k == "value") {
      have_value = a.u16(value, "value");
    } else if (k == "item") {
      Item it;
      if (!a.hexbytes(it.id, "item identifier")) break;
      if (it.id.size() != 4) {
        a.fail("item identifier needs 4 hex bytes");
        break;
      }
      if (!a.u8(it.type, "item type")) break;
      // The type decides what follows: a number for one, two or four bytes, or a text. For another
      // type no value is read, so the next word is taken as a keyword, and the output holds just
      // identifier and type.
      if (it.type == 1)
        a.num(it.num, "item value", 0xff);
      else if (it.type == 2)
        a.num(it.num, "item value", 0xffff);
      else if (it.type == 3)
        a.u32(it.num, "item value");
      else if (it.type == 4)
        a.text(it.text, "item text");
      items.push_back(std::move(it));
    } else if (k == "node") {
      Node nd{};
      // A node is seven numbers and a text, which must be present even if it is "". After a bad
      // number the text call still runs, but Args keeps the first error and the whole body is
      // given up.
      for (auto& f : nd.f)
        if (!a.u32(f, "node field")) break;
      a.text(nd.text, "node text");
      nodes.push_back(std::move(nd));
    } else {
      a.fail("status: unknown word '" + k + "'");
    }
  }
  if (a.err.empty() && !have_kind) a.fail("status needs kind (or hex)");
  // These kinds end with a 16-bit value, written as 0 when none was given: kind 1 with state 0
  // yields the five bytes 1, 0, 0, 0, 0.
  bool takes_value = kind == 1 || kind == 5 || kind == 6 || kind == 255;
  if (a.err.empty() && have_value && !takes_value) a.fail("value is only for kinds 1, 5, 6 and 255");
  if (a.err.empty() && !items.empty() && kind != 2 && kind != 3) a.fail("items are only for kinds 2 and 3");
  if (a.err.empty() && !nodes.empty() && kind != 4) a.fail("nodes are only for kind 4");
  if (!a.err.empty()) {
    err = a.err;
    return std::nullopt;
  }
  Writer o;
  o.u8(kind);
  o.u16(state);
  if (takes_value) {
    o.u16(value);
  } else if (kind == 2 || kind == 3) {
    o.u16(static_cast<uint16_t>(items.size()));
    for (const Item& it : items) {
      o.bytes(it.id);
      o.u8(it.type);
      switch (it.type) {
        case 1: o.u8(static_cast<uint8_t>(it.num)); break;
        case 2: o.u16(static_cast<uint16_t>(it.num)); break;
        case 3: o.u32(it.num); break;
        case 4: o.cstr(it.text); break;
        default: break;
      }
    }
  } else if (kind == 4) {
    // Fields 1 to 7 each fill every node; the texts come last, since the reader stops its text
    // group at the first empty text and would read what follows it as the next group.
    size_t texts = 0;
    while (texts < nodes.size() && !nodes[texts].text.empty()) ++texts;
    uint16_t groups = nodes.empty() ? 0 : static_cast<uint16_t>(7 + (texts ? 1 : 0));
    o.u16(groups);
    o.u16(static_cast<uint16_t>(nodes.size()));
    if (!nodes.empty()) {
      // The values go out by field, not by node. With two nodes each group is its number, the
      // count 2 and two 32-bit values, 12 bytes, so the seven groups take 84.
      for (int f = 0; f < 7; ++f) {
        o.u16(static_cast<uint16_t>(f + 1));
        o.u16(static_cast<uint16_t>(nodes.size()));
        for (const Node& nd : nodes) o.u32(nd.f[f]);
      }
      if (texts) {
        o.u16(8);
        o.u16(static_cast<uint16_t>(texts));
        for (size_t i = 0; i < texts; ++i) o.cstr(nodes[i].text);
      }
    }
  }
  return o.b;
}

// Works like status_body: it gathers the words in any order, checks them against the format, then
// writes. Format 100 carries text lines, a lock value and led pairs; other formats carry one block
// of screen characters with optional attributes.
std::optional<Bytes> panel_body(const std::vector<std::string>& w, size_t from, std::string& err) {
  Args a(w, from);
  if (from < w.size() && w[from] == "hex") {
    a.key();
    Bytes b;
    if (!a.hexbytes(b, "hex") || a.more()) {
      err = a.err.empty() ? "panel: nothing may follow hex" : a.err;
      return std::nullopt;
    }
    return b;
  }
  uint16_t format = 100, word2 = 0, rows = 0, cols = 0, lock = 0;
  std::vector<std::string> lines;
  std::vector<std::pair<uint32_t, uint32_t>> leds;
  std::string screen;
  std::optional<Bytes> attrs;
  while (a.more() && a.err.empty()) {
    const std::string& k = a.key();
    if (k == "format") a.u16(format, "format");
    else if (k == "word2") a.u16(word2, "word2");
    else if (k == "rows") a.u16(rows, "rows");
    else if (k == "cols") a.u16(cols, "cols");
    else if (k == "lock") a.u16(lock, "lock");
    else if (k == "line") {
      std::string t;
      if (a.text(t, "line")) lines.push_back(t);
    } else if (k == "led") {
      uint32_t x = 0, y = 0;
      if (a.u32(x, "led") && a.u32(y, "led")) leds.emplace_back(x, y);
    } else if (k == "screen") {
      a.raw(screen, "screen");
    } else if (k == "attrs") {
      Bytes b;
      if (a.hexbytes(b, "attrs")) attrs = std::move(b);
    } else {
      a.fail("panel: unknown word '" + k + "'");
    }
  }
  // The cast widens before multiplying; as plain int, 65535 x 65535 would overflow before the
  // limit could be tested.
  size_t size = static_cast<size_t>(rows) * cols;
  if (a.err.empty() && size > 65535) a.fail("panel: rows x cols above 65535");
  if (a.err.empty() && format == 100 && (!screen.empty() || attrs)) a.fail("panel: screen and attrs are for formats other than 100");
  if (a.err.empty() && format != 100 && (!lines.empty() || !leds.empty() || lock)) a.fail("panel: line, led and lock are for format 100");
  if (!a.err.empty()) {
    err = a.err;
    return std::nullopt;
  }
  Writer o;
  o.u16(format);
  o.u16(word2);
  o.u16(rows);
  o.u16(cols);
  if (format == 100) {
    // An empty panel has no line section at all, not even a count. Otherwise the count is that of
    // the given lines and is not tied to rows: a two-row panel with one line sends 1.
    if (size > 0) {
      o.u16(static_cast<uint16_t>(lines.size()));
      for (const auto& l : lines) o.cstr(l);
    }
    o.u16(lock);
    o.u16(static_cast<uint16_t>(leds.size()));
    // All first numbers come before all second ones: the pairs (1, 2) and (3, 4) are sent as 1, 3,
    // 2, 4.
    for (const auto& l : leds) o.u32(l.first);
    for (const auto& l : leds) o.u32(l.second);
  } else {
    std::string s = screen;
    // Pads with blanks or cuts, so the block has exactly rows x cols bytes: HI on a 1 x 4 panel
    // gets two blanks. No length is written, so the rows and cols sent above are the only measure
    // of it.
    s.resize(size, ' ');
    o.bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    if (attrs) {
      // The byte after the screen says whether attributes follow: 0 if they do, 1 if not. They
      // come last, exactly as given.
      o.u8(0);
      o.bytes(*attrs);
    } else {
      o.u8(1);
    }
  }
  return o.b;
}

Bytes dictionary_body(const std::vector<TagDef>& tags) {
  Writer o;
  o.u16(static_cast<uint16_t>(tags.size()));
  for (const TagDef& t : tags) {
    o.u16(t.command);
    o.u16(t.area);
    o.u16(t.index);
    o.cstr(t.name);
    o.cstr(t.desc);
    o.u8(t.type);
    o.u8(t.access);
    // Each tail begins with the number of bytes up to its closing 0. Type 2 has one byte of
    // info_area and two of ref, hence 3; types 7 and 8 have two 32-bit limits, hence 8. min and
    // max are cut to the width of the type, so 300 in type 3 is sent as 44.
    switch (t.type) {
      case 1: o.u8(1); o.u8(t.info_area); o.u8(0); break;
      case 2: o.u8(3); o.u8(t.info_area); o.u16(t.ref); o.u8(0); break;
      case 3: o.u8(2); o.u8(static_cast<uint8_t>(t.min)); o.u8(static_cast<uint8_t>(t.max)); o.u8(0); break;
      case 5:
      case 6: o.u8(4); o.u16(static_cast<uint16_t>(t.min)); o.u16(static_cast<uint16_t>(t.max)); o.u8(0); break;
      case 7:
      case 8: o.u8(8); o.u32(t.min); o.u32(t.max); o.u8(0); break;
      case 4: case 11: case 12: case 13: case 14: case 15: case 16:
        // The 2 covers only the 16-bit count; the entries themselves follow the closing 0. Their
        // numbers take four bytes for types 12 and 15, two for 13 and 16, and one for 4, 11 and
        // 14.
        o.u8(2);
        o.u16(static_cast<uint16_t>(t.values.size()));
        o.u8(0);
        for (const auto& [v, text] : t.values) {
          if (t.type == 12 || t.type == 15) o.u32(v);
          else if (t.type == 13 || t.type == 16) o.u16(static_cast<uint16_t>(v));
          else o.u8(static_cast<uint8_t>(v));
          o.cstr(text);
        }
        break;
      case 9: o.u8(0); break;
      default: break;
    }
  }
  return o.b;
}

// Writes the basic fields, then either a single zero size when no info is present, or the info
// block followed by five lists in fixed order: inputs, outputs, options, supplies, heads.
Bytes printer_entry_body(const Printer& p) {
  Writer o;
  write_adapter(o, p.adapter);
  o.cstr(p.name);
  o.cstr(p.desc);
  o.cstr(p.read);
  o.u16(p.model);
  o.u16(p.type);
  o.u16(p.features);
  o.cstr(p.write);
  if (!p.info.present) {
    o.u16(0);
    return o.b;
  }
  const Info& in = p.info;
  // Built apart because its size has to go in front. The optional extra pair makes the block two
  // bytes longer, which shows only in that size.
  Writer blk;
  blk.u8(in.colour);
  blk.u8(in.duplex);
  blk.u32(in.memory);
  blk.cstr(in.name);
  blk.cstr(in.npa);
  blk.cstr(in.serial);
  if (in.extra) {
    blk.u8(in.extra->first);
    blk.u8(in.extra->second);
  }
  o.u16(static_cast<uint16_t>(blk.b.size()));
  o.bytes(blk.b);
  // A list is its total size, a one-byte count and the entries, each behind its own 16-bit size. A
  // single entry of 4 bytes gives 1 + 2 + 4 = 7 as the total. An empty list is just a zero size,
  // without a count.
  auto list = [&](size_t count, const std::function<void(size_t, Writer&)>& entry) {
    if (count == 0) {
      o.u16(0);
      return;
    }
    Writer l;
    l.u8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
      Writer e;
      entry(i, e);
      l.u16(static_cast<uint16_t>(e.b.size()));
      l.bytes(e.b);
    }
    o.u16(static_cast<uint16_t>(l.b.size()));
    o.bytes(l.b);
  };
  list(in.inputs.size(), [&](size_t i, Writer& e) {
    const Input& x = in.inputs[i];
    e.u8(x.kind);
    e.u8(x.number);
    e.u8(x.position);
    e.u8(x.media);
    e.u16(x.capacity);
    e.cstr(x.name);
    e.u8(x.extra);
  });
  list(in.outputs.size(), [&](size_t i, Writer& e) {
    const Output& x = in.outputs[i];
    e.u16(x.capacity);
    e.cstr(x.name);
    e.u8(x.number);
  });
  list(in.options.size(), [&](size_t i, Writer& e) { e.cstr(in.options[i]); });
  list(in.supplies.size(), [&](size_t i, Writer& e) {
    const Supply& x = in.supplies[i];
    e.u8(x.number);
    e.u8(x.second);
    e.cstr(x.name);
  });
  list(in.heads.size(), [&](size_t i, Writer& e) {
    const Head& x = in.heads[i];
    e.u8(x.kind);
    e.u8(x.location);
    e.cstr(x.desc);
  });
  return o.b;
}

// Returns the new rule's id, or 0 with err set, so next_fault_id has to start above 0. A rule that
// fails to parse uses up no id. from must not exceed the number of words, or the iterator range is
// invalid.
int add_fault(Scenario& sc, const std::vector<std::string>& words, size_t from, std::string& err) {
  std::vector<std::string> rest(words.begin() + static_cast<long>(from), words.end());
  auto r = parse_fault(rest, err);
  if (!r) return 0;
  r->id = sc.next_fault_id++;
  sc.faults.push_back(std::move(*r));
  return sc.faults.back().id;
}

// Returns an error text or an empty string; the scenario changes only after the whole line was
// parsed. If body, error and none are combined, the last one decides the kind of answer.
std::string add_respond(Scenario& sc, const std::vector<std::string>& words, size_t from) {
  Args a(words, from);
  Respond r;
  if (!a.u8(r.cmd, "respond") || !a.u8(r.sub, "respond")) return a.err;
  while (a.more() && a.err.empty()) {
    const std::string& k = a.key();
    if (k == "reply") {
      uint8_t c = 0, s = 0;
      if (a.u8(c, "reply") && a.u8(s, "reply")) r.reply = std::make_pair(c, s);
    } else if (k == "flags") {
      a.u16(r.flags, "flags");
    } else if (k == "body") {
      r.what = Respond::Body;
      a.hexbytes(r.body, "body");
    } else if (k == "error") {
      uint16_t code = 0;
      std::string text;
      // The code and text are encoded at once, so the body is stored as bytes in the same field
      // that an explicit body uses.
      if (a.u16(code, "error code") && a.text(text, "error text")) {
        r.what = Respond::Error;
        Writer o;
        o.u16(code);
        o.cstr(text);
        r.body = o.b;
      }
    } else if (k == "none") {
      r.what = Respond::None;
    } else {
      a.fail("respond: unknown word '" + k + "'");
    }
  }
  if (!a.err.empty()) return a.err;
  // A later answer for the same pair replaces the earlier one.
  std::erase_if(sc.responds, [&](const Respond& x) { return x.cmd == r.cmd && x.sub == r.sub; });
  sc.responds.push_back(std::move(r));
  return "";
}

namespace {

// The printer is built in a local and appended at the very end, so a faulty line adds nothing.
// Both the label and the adapter must be new, as find_printer searches by either. The name starts
// out as the label until a name word replaces it.
std::string parse_printer(Scenario& sc, const std::vector<std::string>& w) {
  if (w.size() < 2) return "printer needs a label";
  if (sc.find_printer(w[1])) return "printer '" + w[1] + "' defined twice";
  Printer p;
  p.label = w[1];
  p.name = w[1];
  bool have_adapter = false;
  Args a(w, 2);
  while (a.more() && a.err.empty()) {
    const std::string& k = a.key();
    if (k == "adapter") {
      std::string t;
      if (!a.raw(t, "adapter")) break;
      auto ad = parse_adapter(t);
      if (!ad) {
        a.fail("adapter '" + t + "' is not 1:A.B.C.D:C, 2:A.B.C.D:PORT or 3:A.B.C.D");
        break;
      }
      p.adapter = *ad;
      have_adapter = true;
    } else if (k == "name") a.text(p.name, "name");
    else if (k == "desc") a.text(p.desc, "desc");
    else if (k == "read") a.text(p.read, "read");
    else if (k == "write") a.text(p.write, "write");
    else if (k == "model") a.u16(p.model, "model");
    else if (k == "type") a.u16(p.type, "type");
    else if (k == "features") a.u16(p.features, "features");
    else a.fail("printer: unknown word '" + k + "'");
  }
  if (!a.err.empty()) return a.err;
  if (!have_adapter) return "printer '" + p.label + "' needs an adapter";
  if (sc.find_printer(p.adapter)) return "two printers with the adapter " + adapter_text(p.adapter);
  // Until the scenario says otherwise a printer reports "ready": kind 1, state 0.
  p.status = {1, 0, 0, 0, 0};
  // And shows a two-line text panel reading READY, unlocked.
  std::string e;
  // The dereference relies on these fixed words being valid, so a changed list must still pass
  // panel_body. The format stays at its default of 100, which is what permits line and lock, and 2
  // x 16 = 32 cells make the line section appear.
  p.panel = *panel_body({"rows", "2", "cols", "16", "line", "READY", "lock", "3"}, 0, e);
  sc.printers.push_back(std::move(p));
  return "";
}

// Writes straight into the printer, so several info lines for one printer add up and a later one
// changes only the fields it names. Fields read before a bad word stay changed.
std::string parse_info(Printer& p, const std::vector<std::string>& w) {
  Info& in = p.info;
  in.present = true;
  Args a(w, 2);
  while (a.more() && a.err.empty()) {
    const std::string& k = a.key();
    if (k == "colour") a.u8(in.colour, "colour");
    else if (k == "duplex") a.u8(in.duplex, "duplex");
    else if (k == "memory") a.u32(in.memory, "memory");
    else if (k == "name") a.text(in.name, "name");
    else if (k == "npa") a.text(in.npa, "npa");
    else if (k == "serial") a.text(in.serial, "serial");
    else if (k == "extra") {
      uint8_t x = 0, y = 0;
      if (a.u8(x, "extra") && a.u8(y, "extra")) in.extra = std::make_pair(x, y);
    } else a.fail("info: unknown word '" + k + "'");
  }
  return a.err;
}

// Adds one entry to the list named by the line's first word. It also marks the info as present, so
// a printer with only an input line is sent with its info block. The last branch takes whatever is
// left as a head, which relies on apply_line passing only the five list keywords.
std::string parse_list_entry(Printer& p, const std::vector<std::string>& w) {
  const std::string& what = w[0];
  Info& in = p.info;
  in.present = true;
  Args a(w, 2);
  // Runs the handler stored under each keyword; the handler consumes its values through the shared
  // Args. The loop ends at the last word or the first error.
  auto words = [&](const std::map<std::string, std::function<void()>>& m) {
    while (a.more() && a.err.empty()) {
      const std::string& k = a.key();
      auto it = m.find(k);
      if (it == m.end())
        a.fail(what + ": unknown word '" + k + "'");
      else
        it->second();
    }
  };
  if (what == "input") {
    Input x;
    words({{"kind", [&] { a.u8(x.kind, "kind"); }},
           {"number", [&] { a.u8(x.number, "number"); }},
           {"position", [&] { a.u8(x.position, "position"); }},
           {"media", [&] { a.u8(x.media, "media"); }},
           {"capacity", [&] { a.u16(x.capacity, "capacity"); }},
           {"name", [&] { a.text(x.name, "name"); }},
           {"extra", [&] { a.u8(x.extra, "extra"); }}});
    in.inputs.push_back(x);
  } else if (what == "output") {
    Output x;
    words({{"number", [&] { a.u8(x.number, "number"); }},
           {"capacity", [&] { a.u16(x.capacity, "capacity"); }},
           {"name", [&] { a.text(x.name, "name"); }}});
    in.outputs.push_back(x);
  } else if (what == "option") {
    std::string x;
    words({{"name", [&] { a.text(x, "name"); }}});
    in.options.push_back(x);
  } else if (what == "supply") {
    Supply x;
    words({{"number", [&] { a.u8(x.number, "number"); }},
           {"second", [&] { a.u8(x.second, "second"); }},
           {"name", [&] { a.text(x.name, "name"); }}});
    in.supplies.push_back(x);
  } else {
    Head x;
    words({{"kind", [&] { a.u8(x.kind, "kind"); }},
           {"location", [&] { a.u8(x.location, "location"); }},
           {"desc", [&] { a.text(x.desc, "desc"); }}});
    in.heads.push_back(x);
  }
  // A list's count is one byte on the wire.
  if (a.err.empty() && (in.inputs.size() > 255 || in.outputs.size() > 255 || in.options.size() > 255 ||
                        in.supplies.size() > 255 || in.heads.size() > 255))
    a.fail(what + ": more than 255 entries");
  return a.err;
}

// The index defaults to the number of tags already defined, so the first tag gets 0. An index word
// changes it for this tag only; the next default again comes from the count.
std::string parse_tag(Scenario& sc, const std::vector<std::string>& w) {
  TagDef t;
  t.index = static_cast<uint16_t>(sc.tags.size());
  bool have_type = false, have_name = false;
  Args a(w, 1);
  while (a.more() && a.err.empty()) {
    const std::string& k = a.key();
    if (k == "index") a.u16(t.index, "index");
    else if (k == "command") a.u16(t.command, "command");
    else if (k == "area") a.u16(t.area, "area");
    else if (k == "name") have_name = a.text(t.name, "name");
    else if (k == "desc") a.text(t.desc, "desc");
    else if (k == "type") have_type = a.u8(t.type, "type");
    else if (k == "access") a.u8(t.access, "access");
    else if (k == "info_area") a.u8(t.info_area, "info_area");
    else if (k == "ref") a.u16(t.ref, "ref");
    else if (k == "min") a.u32(t.min, "min");
    else if (k == "max") a.u32(t.max, "max");
    else if (k == "value") {
      uint32_t v = 0;
      std::string text;
      if (a.u32(v, "value") && a.text(text, "value text")) t.values.emplace_back(v, text);
    } else a.fail("tag: unknown word '" + k + "'");
  }
  if (!a.err.empty()) return a.err;
  if (!have_name || !have_type) return "tag needs a name and a type";
  // These are the types for which dictionary_body writes a value list; a new list type has to be
  // added in both places.
  bool listed = t.type == 4 || (t.type >= 11 && t.type <= 16);
  if (!t.values.empty() && !listed) return "tag '" + t.name + "': values are only for types 4 and 11 to 16";
  sc.tags.push_back(std::move(t));
  return "";
}

// The body is encoded now, so a mistake is reported with its line while loading and not when the
// step is due. Steps stay in the order in which they were given, and each delay may be at most a
// day.
std::string parse_script(Printer& p, const std::vector<std::string>& w) {
  // script LABEL after MS status|panel SPEC...
  uint64_t ms = 0;
  if (w.size() < 5 || w[2] != "after" || !parse_uint(w[3], 86400000, ms))
    return "script needs: script LABEL after MS status|panel ...";
  ScriptStep s;
  s.after_ms = static_cast<int64_t>(ms);
  std::string err;
  std::optional<Bytes> body;
  if (w[4] == "status") {
    s.kind = PushKind::Status;
    // Words 0 to 4 are script, the label, after, the time and status, so the specification starts
    // at 5.
    body = status_body(w, 5, err);
  } else if (w[4] == "panel") {
    s.kind = PushKind::Panel;
    body = panel_body(w, 5, err);
  } else {
    return "script: status or panel expected after the time";
  }
  if (!body) return err;
  s.body = std::move(*body);
  p.script.push_back(std::move(s));
  return "";
}

}  // namespace

// Carries out one line and returns an empty string or the error. No words, as from a blank or
// comment line, count as success.
std::string apply_line(Scenario& sc, const std::vector<std::string>& w) {
  if (w.empty()) return "";
  const std::string& k = w[0];
  if (k == "set") {
    if (w.size() != 3) return "set needs a name and one value";
    return sc.settings.set(w[1], w[2]);
  }
  if (k == "printer") return parse_printer(sc, w);
  if (k == "tag") return parse_tag(sc, w);
  if (k == "respond") return add_respond(sc, w, 1);
  if (k == "fault") {
    std::string err;
    return add_fault(sc, w, 1, err) ? "" : err;
  }
  if (k == "info" || k == "input" || k == "output" || k == "option" || k == "supply" || k == "head" ||
      k == "status" || k == "panel" || k == "script") {
    if (w.size() < 2) return k + " needs a printer label";
    Printer* p = sc.find_printer(w[1]);
    if (!p) return k + ": no printer '" + w[1] + "' defined before this line";
    if (k == "info") return parse_info(*p, w);
    if (k == "script") return parse_script(*p, w);
    std::string err;
    if (k == "status") {
      // On failure the previous status stays in place. On success err is still empty, so returning
      // it serves both cases.
      auto b = status_body(w, 2, err);
      if (b) p->status = std::move(*b);
      return err;
    }
    if (k == "panel") {
      auto b = panel_body(w, 2, err);
      if (b) p->panel = std::move(*b);
      return err;
    }
    return parse_list_entry(*p, w);
  }
  return "unknown keyword '" + k + "'";
}

// Stops at the first bad line and names it, counting from 1; the lines before it have already
// changed sc, so a caller should drop sc on failure. Input is taken line by line, so a quoted text
// cannot run over a line end and has to use \n.
bool load_scenario(const std::string& path, Scenario& sc, std::string& err) {
  std::ifstream in(path);
  if (!in) {
    err = "cannot open scenario " + path;
    return false;
  }
  std::string line;
  int n = 0;
  std::vector<std::string> words;
  while (std::getline(in, line)) {
    ++n;
    std::string e;
    // apply_line runs only if the split succeeded, so e holds the message of whichever step
    // failed.
    if (!split_words(line, words, e) || !(e = apply_line(sc, words)).empty()) {
      err = path + " line " + std::to_string(n) + ": " + e;
      return false;
    }
  }
  return true;
}

}  // namespace kvsim
