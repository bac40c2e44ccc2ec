// Request handlers of the application layer: adding, removing, changing and refreshing printers,
// the operator panel's commands, tag variables, resets, print-server variable blocks, the
// job-tracking request, and the restart that makes the server forget its clients.
//
// Written from the protocol's request and reply formats, as a server would answer them.
#include <algorithm>
#include <cstdio>

#include "app.h"

namespace kvsim {

namespace {

// Answers the application requests of the simulated server. app_extend puts a handler for each
// command pair into the table and wraps the rows, apart from (6, 1), in a restart check. A handler
// reads the request body through a Reader, often finds its printer first with named_printer, and
// returns a reply or an error. Printers live in the server's scenario, while tag values and
// variable blocks live in the one AppState behind app(), keyed by printer label. app_control sets
// the restart flag that the wrapped handlers test.
struct TagKey {
  uint16_t command, index;
  int array;  // the array index of the request, -1 for none
  bool operator<(const TagKey& o) const {
    return std::tie(command, index, array) < std::tie(o.command, o.index, o.array);
  }
};

// One value of a tag; the tag's type decides which member counts. Type 3 uses text, type 9 uses
// ip, and the other types that carry a value use number.
struct TagValue {
  uint32_t number = 0;
  std::array<uint8_t, 4> ip{};
  std::string text;
};

// State kept beside the Server object and shared by all handlers in the process. Its maps use the
// label as key, so entries stay attached to a printer when the printer list moves its elements.
struct AppState {
  bool restarted = false;
  // By printer label.
  std::map<std::string, std::map<TagKey, TagValue>> tags;
  std::map<std::string, std::map<std::pair<uint8_t, uint8_t>, Bytes>> vars;
};

AppState& app() {
  static AppState a;
  return a;
}

Reply reply(uint8_t cmd, uint8_t sub, Bytes body = {}) {
  Reply r;
  r.cmd = cmd;
  r.sub = sub;
  r.body = std::move(body);
  return r;
}

// The printer named by the address at the start of the request, or the not-found error on the
// answer's pair.
Printer* named_printer(Server& s, Reader& rd, uint8_t cmd, uint8_t sub, std::optional<Reply>& err) {
  // A null result and a filled err go together, so callers return err whenever the pointer is
  // null. On success the reader stands behind the address, ready for the request's own fields, and
  // the pointer is good only until the printer list changes.
  Adapter a;
  if (!read_adapter(rd, a)) {
    s.note("  request without a readable adapter address");
    err = error_reply(cmd, sub, s.sc.settings.not_found_code, s.sc.settings.not_found_text);
    return nullptr;
  }
  Printer* p = s.sc.find_printer(a);
  if (!p) {
    s.note("  no printer " + adapter_text(a));
    err = error_reply(cmd, sub, s.sc.settings.not_found_code, s.sc.settings.not_found_text);
  }
  return p;
}

// Reads a length byte, that many characters and one closing byte that the length does not count.
// With length 3 the reader moves on by 5 bytes in total. If the input is too short for the text,
// out keeps its old value.
bool read_cstr(Reader& rd, std::string& out) {
  uint8_t len = rd.u8();
  if (!rd.need(static_cast<size_t>(len) + 1)) return false;
  const char* text = reinterpret_cast<const char*>(rd.p + rd.pos);
  // The text ends at the first NUL inside the counted characters, but the reader still skips the
  // full length below.
  out.assign(text, std::find(text, text + len, '\0'));
  rd.pos += static_cast<size_t>(len) + 1;
  return rd.ok;
}

// ---- printers ------------------------------------------------------------------------------

std::string free_label(Server& s, const std::string& want) {
  // Labels key the registrations, tag values and variables, so two printers must not share one. If
  // "lab" and "lab#2" are taken, the loop goes on to n = 3 and returns "lab#3".
  std::string label = want;
  for (int n = 2; s.sc.find_printer(label); ++n) label = want + "#" + std::to_string(n);
  return label;
}

std::optional<Reply> add_printer(Server& s, const Request& q) {
  Reader rd(q.data);
  Adapter a;
  std::string name, read, write;
  if (!read_adapter(rd, a) || !read_cstr(rd, name) || !read_cstr(rd, read) || !read_cstr(rd, write))
    return error_reply(1, 8, kErrBadRequest, "Bad add request");
  if (s.sc.find_printer(a)) {
    s.note("  " + adapter_text(a) + " is already there");
    return error_reply(1, 8, kErrExists, "Printer already exists");
  }
  // A new printer starts as the scenario's printers do: ready, with a READY panel.
  Scenario fresh;
  apply_line(fresh, {"printer", "new", "adapter", "3:0.0.0.1"});
  Printer p = fresh.printers.front();
  p.label = free_label(s, name.empty() ? adapter_text(a) : name);
  p.adapter = a;
  p.name = name;
  p.read = read;
  p.write = write;
  s.sc.printers.push_back(p);
  s.note("  added printer " + p.label + " " + adapter_text(a));
  s.count("printers.added");
  return reply(1, 8, printer_entry_body(s.sc.printers.back()));
}

// Replaces three strings of an existing printer. The label stays as it was, so registrations and
// stored values still apply after a rename. All strings are read before the first is assigned, so
// a truncated request changes nothing.
std::optional<Reply> change_printer(Server& s, const Request& q) {
  Reader rd(q.data);
  std::optional<Reply> err;
  Printer* p = named_printer(s, rd, 1, 8, err);
  if (!p) return err;
  std::string name, read, write;
  if (!read_cstr(rd, name) || !read_cstr(rd, read) || !read_cstr(rd, write))
    return error_reply(1, 8, kErrBadRequest, "Bad change request");
  p->name = name;
  p->read = read;
  p->write = write;
  s.note("  changed printer " + p->label);
  return reply(1, 8, printer_entry_body(*p));
}

// Drops everything tied to the label as well; otherwise a later printer given the same label would
// inherit it.
std::optional<Reply> remove_printer(Server& s, const Request& q) {
  Reader rd(q.data);
  std::optional<Reply> err;
  Printer* p = named_printer(s, rd, 1, 4, err);
  if (!p) return err;
  // A copy is needed because p points into the list that erase_if changes below, and the label is
  // used after that.
  const std::string label = p->label;
  std::erase_if(s.regs, [&](const Registration& r) { return r.label == label; });
  std::erase_if(s.sc.printers, [&](const Printer& x) { return x.label == label; });
  app().tags.erase(label);
  app().vars.erase(label);
  s.note("  removed printer " + label);
  s.count("printers.removed");
  return reply(1, 4);
}

// The status goes again to the printer's status registrations, then the acknowledgement.
std::optional<Reply> refresh_printer(Server& s, const Request& q) {
  Reader rd(q.data);
  std::optional<Reply> err;
  Printer* p = named_printer(s, rd, 1, 10, err);
  if (!p) return err;
  const std::string label = p->label;
  s.push(label, PushKind::Status, p->status);
  return reply(1, 10);
}

// Requests whose answer is an acknowledgement on their own pair once the printer is known.
Handler acknowledge(uint8_t cmd, uint8_t sub) {
  // The pair is captured by value because the handler outlives this call. Request data after the
  // address is left unread.
  return [cmd, sub](Server& s, const Request& q) -> std::optional<Reply> {
    Reader rd(q.data);
    std::optional<Reply> err;
    if (!named_printer(s, rd, cmd, sub, err)) return err;
    return reply(cmd, sub);
  };
}

// ---- panel ---------------------------------------------------------------------------------

// A text panel's fields, read back from its body so that commands can change it.
struct TextPanel {
  uint16_t word2 = 0, rows = 0, cols = 0, lock = 0;
  std::vector<std::string> lines;
  Bytes leds;  // the LED count and its words, as they were
};

// Takes apart a body whose first word is 100. For another first word or a body that ends early
// there is no result, and the callers acknowledge without pushing a panel.
std::optional<TextPanel> read_text_panel(const Bytes& body) {
  Reader rd(body);
  TextPanel t;
  if (rd.u16() != 100) return std::nullopt;
  t.word2 = rd.u16();
  t.rows = rd.u16();
  t.cols = rd.u16();
  // A panel with no area has no line count in its body, not even a zero, so the next word is
  // already the lock state. The cast keeps the product of two large 16-bit sizes from overflowing
  // int.
  if (static_cast<size_t>(t.rows) * t.cols > 0) {
    uint16_t n = rd.u16();
    for (unsigned i = 0; i < n && rd.ok; ++i) {
      std::string line;
      if (!read_cstr(rd, line)) return std::nullopt;
      t.lines.push_back(line);
    }
  }
  t.lock = rd.u16();
  if (!rd.ok) return std::nullopt;
  t.leds.assign(body.begin() + static_cast<long>(rd.pos), body.end());
  return t;
}

// The inverse of read_text_panel: a field order, width or condition changed in one has to be
// changed in the other.
Bytes write_text_panel(const TextPanel& t) {
  Writer w;
  w.u16(100);
  w.u16(t.word2);
  w.u16(t.rows);
  w.u16(t.cols);
  if (static_cast<size_t>(t.rows) * t.cols > 0) {
    w.u16(static_cast<uint16_t>(t.lines.size()));
    for (const std::string& l : t.lines) w.cstr(l);
  }
  w.u16(t.lock);
  w.bytes(t.leds);
  return w.b;
}

std::optional<Reply> get_panel(Server& s, const Request& q) {
  Reader rd(q.data);
  std::optional<Reply> err;
  Printer* p = named_printer(s, rd, 2, 7, err);
  if (!p) return err;
  return reply(2, 7, p->panel);
}

// Lock and unlock change a text panel's lock state and show it to the panel registrations.
Handler lock_panel(uint8_t sub, uint16_t state) {
  // Works on a decoded copy and hands the rebuilt body to push. A panel that is not a text panel
  // is still acknowledged.
  return [sub, state](Server& s, const Request& q) -> std::optional<Reply> {
    Reader rd(q.data);
    std::optional<Reply> err;
    Printer* p = named_printer(s, rd, 2, sub, err);
    if (!p) return err;
    if (auto t = read_text_panel(p->panel)) {
      t->lock = state;
      s.push(p->label, PushKind::Panel, write_text_panel(*t));
    }
    return reply(2, sub);
  };
}

// A pressed button shows on the panel's last row as "KEY n".
std::optional<Reply> press_button(Server& s, const Request& q) {
  Reader rd(q.data);
  std::optional<Reply> err;
  Printer* p = named_printer(s, rd, 2, 6, err);
  if (!p) return err;
  uint16_t button = rd.u16();
  if (!rd.ok) return error_reply(2, 6, kErrBadRequest, "Bad button request");
  s.note("  button " + std::to_string(button) + " on " + p->label);
  s.count("buttons");
  if (auto t = read_text_panel(p->panel); t && t->rows > 0) {
    // The body may list fewer lines than the panel has rows, so padding makes back() the last row.
    // With 4 rows and 2 lines, two empty lines are added and the text lands on the fourth.
    t->lines.resize(t->rows);
    std::string text = "KEY " + std::to_string(button);
    // Cut to the panel's width: button 12 on a panel 5 columns wide shows as "KEY 1".
    t->lines.back() = text.substr(0, t->cols);
    s.push(p->label, PushKind::Panel, write_text_panel(*t));
  }
  return reply(2, 6);
}

// ---- tag variables -------------------------------------------------------------------------

const TagDef* tag_by_index(const Server& s, uint16_t index) {
  for (const TagDef& t : s.sc.tags)
    if (t.index == index) return &t;
  return nullptr;
}

// The value a tag reports until one is set. Types 5 to 8 start at the tag's minimum and type 9 at
// the printer's own IP. Type 17 echoes the requested array index, so index 4 gives 4 and no index
// gives 0. Other types take the first listed value, or 0 when none is listed.
TagValue default_value(const TagDef& t, const Printer& p, int array) {
  TagValue v;
  switch (t.type) {
    case 5:
    case 6:
    case 7:
    case 8: v.number = t.min; break;
    case 9: v.ip = p.adapter.ip; break;
    case 17: v.number = array < 0 ? 0 : static_cast<uint32_t>(array); break;
    default:
      if (!t.values.empty()) v.number = t.values.front().first;
      break;
  }
  return v;
}

// Widths have to match read_value type by type. Fixed-width values carry no length, so a mismatch
// would shift all the tags that follow.
void write_value(Writer& w, uint8_t type, const TagValue& v) {
  switch (type) {
    case 1:
    case 2:
    case 18: w.cstr(""); break;
    case 3: w.cstr(v.text); break;
    case 4:
    case 11:
    case 14:
    case 17: w.u8(static_cast<uint8_t>(v.number)); break;
    case 5:
    case 6:
    case 13:
    case 16: w.u16(static_cast<uint16_t>(v.number)); break;
    case 7:
    case 8:
    case 12:
    case 15: w.u32(v.number); break;
    case 9: w.bytes(v.ip.data(), 4); break;
    default: break;  // 10: no value bytes
  }
}

bool read_value(Reader& rd, uint8_t type, TagValue& v) {
  switch (type) {
    case 1:
    case 2:
    case 18: {
      std::string ignored;
      return read_cstr(rd, ignored);
    }
    case 3: return read_cstr(rd, v.text);
    case 4:
    case 11:
    case 14:
    case 17: v.number = rd.u8(); break;
    case 5:
    case 6:
    case 13:
    case 16: v.number = rd.u16(); break;
    case 7:
    case 8:
    case 12:
    case 15: v.number = rd.u32(); break;
    case 9:
      if (!rd.need(4)) return false;
      for (auto& b : v.ip) b = rd.u8();
      break;
    default: break;
  }
  return rd.ok;
}

// adapter, area byte, index flag, index when the flag is 1
bool read_tag_head(Reader& rd, uint8_t& area, int& array) {
  area = rd.u8();
  uint8_t flag = rd.u8();
  // -1 means a request without an index; a real index is an unsigned 16-bit number and cannot
  // collide with it.
  array = -1;
  if (flag == 1) array = rd.u16();
  return rd.ok && flag <= 1;
}

Handler get_tag_vars(uint8_t cmd) {
  return [cmd](Server& s, const Request& q) -> std::optional<Reply> {
    Reader rd(q.data);
    std::optional<Reply> err;
    Printer* p = named_printer(s, rd, cmd, 242, err);
    if (!p) return err;
    uint8_t area = 0;
    int array = -1;
    if (!read_tag_head(rd, area, array)) return error_reply(cmd, 242, kErrBadRequest, "Bad tag request");
    const auto& stored = app().tags[p->label];
    std::vector<const TagDef*> tags;
    for (const TagDef& t : s.sc.tags)
      if (t.command == cmd && t.area == area) tags.push_back(&t);
    Writer w;
    w.u16(static_cast<uint16_t>(tags.size()));
    for (const TagDef* t : tags) {
      TagValue v = default_value(*t, *p, array);
      // The most specific value wins: the one stored for this array index, then the one stored
      // without an index, then the default. If 7 is stored without an index and 9 for index 2, a
      // request for index 2 gets 9 and one for index 3 gets 7.
      auto it = stored.find({cmd, t->index, array});
      if (it == stored.end() && array >= 0) it = stored.find({cmd, t->index, -1});
      if (it != stored.end()) v = it->second;
      w.u16(t->index);
      write_value(w, t->type, v);
    }
    return reply(cmd, 242, std::move(w.b));
  };
}

Handler set_tag_vars(uint8_t cmd) {
  return [cmd](Server& s, const Request& q) -> std::optional<Reply> {
    Reader rd(q.data);
    std::optional<Reply> err;
    Printer* p = named_printer(s, rd, cmd, 241, err);
    if (!p) return err;
    uint8_t area = 0;
    int array = -1;
    if (!read_tag_head(rd, area, array)) return error_reply(cmd, 241, kErrBadRequest, "Bad tag request");
    uint16_t count = rd.u16();
    // Changes are gathered first and stored only once the whole list has been read, so a read-only
    // tag in third place leaves the first two unset as well, although their log notes are already
    // written.
    std::vector<std::pair<TagKey, TagValue>> changes;
    for (unsigned i = 0; i < count && rd.ok; ++i) {
      uint16_t index = rd.u16();
      const TagDef* t = tag_by_index(s, index);
      if (!rd.ok) break;
      if (!t) return error_reply(cmd, 241, kErrUnknownTag, "Unknown tag " + std::to_string(index));
      if (t->access == 1) return error_reply(cmd, 241, kErrReadOnly, "Tag " + t->name + " is read-only");
      TagValue v;
      if (!read_value(rd, t->type, v)) break;
      changes.push_back({{cmd, index, array}, v});
      s.note("  set " + p->label + " " + t->name);
    }
    if (!rd.ok) return error_reply(cmd, 241, kErrBadRequest, "Bad tag list");
    for (auto& [k, v] : changes) app().tags[p->label][k] = v;
    return reply(cmd, 241);
  };
}

// ---- print-server variables ----------------------------------------------------------------

// Get: 0, then {group, index}; answered (5, 3) with a leading 0 and {group, index, length, value}
// for every variable that has a value. Set: 1, then {group, index, length, value}.
std::optional<Reply> adapter_vars(Server& s, const Request& q) {
  Reader rd(q.data);
  std::optional<Reply> err;
  Printer* p = named_printer(s, rd, 5, 3, err);
  if (!p) return err;
  auto& store = app().vars[p->label];
  uint8_t op = rd.u8();
  if (!rd.ok || op > 1) return error_reply(5, 3, kErrBadRequest, "Bad variable block");
  if (op == 1) {
    // Nothing is stored unless the whole block can be read. Entries follow each other without a
    // count until the data ends: the bytes 2, 3, 2, 10, 20 set group 2, index 3 to the two bytes
    // 10, 20.
    std::vector<std::pair<std::pair<uint8_t, uint8_t>, Bytes>> set;
    while (rd.ok && rd.left() > 0) {
      uint8_t g = rd.u8(), i = rd.u8(), len = rd.u8();
      if (!rd.need(len)) break;
      set.push_back({{g, i}, Bytes(rd.p + rd.pos, rd.p + rd.pos + len)});
      rd.pos += len;
    }
    if (!rd.ok) return error_reply(5, 2, kErrBadRequest, "Bad variable block");
    for (auto& [k, v] : set) store[k] = v;
    return reply(5, 2);
  }
  Writer w;
  w.u8(0);
  while (rd.ok && rd.left() > 0) {
    uint8_t g = rd.u8(), i = rd.u8();
    if (!rd.ok) break;
    auto it = store.find({g, i});
    if (it == store.end()) continue;
    w.u8(g);
    w.u8(i);
    // The size fits in one byte because the set branch stores values whose length was itself read
    // from one byte.
    w.u8(static_cast<uint8_t>(it->second.size()));
    w.bytes(it->second);
  }
  if (!rd.ok) return error_reply(5, 3, kErrBadRequest, "Bad variable block");
  return reply(5, 3, std::move(w.b));
}

// ---- server information and job tracking ---------------------------------------------------

std::optional<Reply> printers_and_adapters(Server& s, const Request&) {
  std::vector<std::array<uint8_t, 4>> hosts;
  for (const Printer& p : s.sc.printers)
    if (std::find(hosts.begin(), hosts.end(), p.adapter.ip) == hosts.end()) hosts.push_back(p.adapter.ip);
  Writer w;
  w.u16(static_cast<uint16_t>(s.sc.printers.size()));
  w.u16(static_cast<uint16_t>(hosts.size()));
  return reply(6, 5, std::move(w.b));
}

// adapter (port character '0' + printer port), job id, user, job name, printer name
std::optional<Reply> track_job(Server& s, const Request& q) {
  Reader rd(q.data);
  Adapter a;
  std::string user, job, printer;
  // The address is read but not looked up, so a job for a printer the server does not have is
  // logged and acknowledged too.
  if (!read_adapter(rd, a)) return error_reply(7, 1, kErrBadRequest, "Bad job request");
  uint16_t id = rd.u16();
  if (!read_cstr(rd, user) || !read_cstr(rd, job) || !read_cstr(rd, printer))
    return error_reply(7, 1, kErrBadRequest, "Bad job request");
  s.note("  job " + std::to_string(id) + " at " + adapter_text(a) + " user \"" + user + "\" job \"" + job +
         "\" printer \"" + printer + "\"");
  s.count("jobs");
  return reply(7, 1);
}

// Acknowledges without looking at the request's data, so even an unreadable address gets a plain
// acknowledgement.
std::optional<Reply> own_pair(Server&, const Request& q) { return reply(q.cmd, q.sub); }

}  // namespace

void app_extend(std::map<std::pair<int, int>, Handler>& table) {
  const std::pair<std::pair<int, int>, Handler> rows[] = {
      {{1, 3}, add_printer},
      {{1, 4}, remove_printer},
      {{1, 5}, change_printer},
      {{1, 6}, own_pair},
      {{1, 7}, own_pair},
      {{1, 10}, refresh_printer},
      {{2, 1}, get_panel},
      {{2, 2}, lock_panel(2, 4)},
      {{2, 3}, lock_panel(3, 3)},
      {{2, 6}, press_button},
      {{4, 2}, [](Server&, const Request&) -> std::optional<Reply> { return reply(4, 2); }},
      {{4, 4}, acknowledge(4, 4)},
      {{4, 240}, get_tag_vars(4)},
      {{4, 241}, set_tag_vars(4)},
      {{5, 1}, acknowledge(5, 1)},
      {{5, 2}, adapter_vars},
      {{5, 240}, get_tag_vars(5)},
      {{5, 241}, set_tag_vars(5)},
      {{6, 4}, printers_and_adapters},
      {{7, 1}, track_job},
  };
  // emplace leaves a pair that is already in the table alone, so handlers put there earlier take
  // precedence over these.
  for (const auto& [key, h] : rows) table.emplace(key, h);
  // After a restart only "Register client" is answered for a client the server does not know.
  for (auto& [key, h] : table) {
    // Registration has to stay open, or a client forgotten by a restart could not get back in.
    if (key == std::pair{6, 1}) continue;
    // Copied before h is overwritten; a wrapper that captured h by reference would end up calling
    // itself.
    Handler inner = h;
    h = [inner](Server& s, const Request& q) -> std::optional<Reply> {
      // Before the first restart the client list is not consulted here. Rows added to the table
      // after app_extend has run do not get this check.
      if (app().restarted && !s.clients.count(peer_key(q.from))) {
        s.note("  client " + peer_text(q.from) + " is not registered since the restart");
        return error_reply(q.cmd, q.sub, kErrNotRegistered, "Client not registered");
      }
      return inner(s, q);
    };
  }
}

std::optional<std::string> app_control(Server& s, const std::vector<std::string>& w) {
  // No value means the command belongs to someone else; a known command used wrongly returns an
  // error line instead.
  if (w.empty()) return std::nullopt;
  if (w[0] == "restart") {
    if (w.size() != 1) return "error restart takes no arguments";
    // Only clients and registrations are dropped; printers, tag values and variable blocks outlive
    // the restart.
    s.clients.clear();
    s.regs.clear();
    app().restarted = true;
    s.note("  restart: every client and registration forgotten");
    return "ok";
  }
  return std::nullopt;
}

}  // namespace kvsim
