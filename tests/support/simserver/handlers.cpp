// Request handlers by (command, sub-command). A request without a row gets an error reply with
// the scenario's unknown_code; a scenario "respond" line overrides a row.
#include "app.h"
#include "server.h"

namespace kvsim {

namespace {

Reply reply(uint8_t cmd, uint8_t sub, Bytes body = {}) {
  Reply r;
  r.cmd = cmd;
  r.sub = sub;
  r.body = std::move(body);
  return r;
}

// The printer a request names by its leading adapter address, or the error reply to send.
Printer* printer_of(Server& s, const Request& q, uint8_t cmd, uint8_t sub, std::optional<Reply>& err) {
  Reader rd(q.data);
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

std::optional<Reply> register_client(Server& s, const Request& q) {
  s.clients[peer_key(q.from)] = q.from;
  Bytes body(s.sc.settings.version.begin(), s.sc.settings.version.end());
  body.push_back(0);
  return reply(6, static_cast<uint8_t>(s.sc.settings.version_reply), std::move(body));
}

std::optional<Reply> unregister_client(Server& s, const Request& q) {
  s.clients.erase(peer_key(q.from));
  s.remove_registrations(q.from);
  return reply(6, 2);
}

std::optional<Reply> printer_list(Server& s, const Request&) {
  Writer w;
  w.u16(static_cast<uint16_t>(s.sc.printers.size()));
  for (const Printer& p : s.sc.printers) write_adapter(w, p.adapter);
  return reply(1, 9, std::move(w.b));
}

std::optional<Reply> printer_entry(Server& s, const Request& q) {
  std::optional<Reply> err;
  Printer* p = printer_of(s, q, 1, 8, err);
  if (!p) return err;
  return reply(1, 8, printer_entry_body(*p));
}

std::optional<Reply> register_status(Server& s, const Request& q) {
  std::optional<Reply> err;
  Printer* p = printer_of(s, q, 3, 4, err);
  if (!p) return err;
  s.add_registration(q.from, q.cli, *p, PushKind::Status);
  // The answer to the registration is the current status, on the registration's identifier.
  return reply(3, 4, p->status);
}

std::optional<Reply> register_panel(Server& s, const Request& q) {
  std::optional<Reply> err;
  Printer* p = printer_of(s, q, 2, 7, err);
  if (!p) return err;
  s.add_registration(q.from, q.cli, *p, PushKind::Panel);
  return reply(2, 7, p->panel);
}

// The acknowledgement goes on the unregister request's own identifier, on the registration's, or
// on both, as the unregister_reply setting says.
std::optional<Reply> unregister(Server& s, const Request& q, PushKind k, uint8_t sub) {
  std::optional<Reply> err;
  Printer* p = printer_of(s, q, q.cmd, sub, err);
  if (!p) return err;
  auto reg = s.remove_registration(q.from, p->label, k);
  if (!reg) s.note("  " + p->label + " was not registered by this client");
  const std::string& mode = s.sc.settings.unregister_reply;
  bool own = mode != "registration" || !reg;
  if (reg && mode != "own") s.start_reply(reg->addr, reg->cli, reply(q.cmd, sub), false);
  if (!own) return std::nullopt;
  return reply(q.cmd, sub);
}

std::optional<Reply> tag_definitions(Server& s, const Request&) {
  return reply(6, 7, dictionary_body(s.sc.tags));
}

std::optional<Reply> ping_client(Server&, const Request&) { return reply(6, 8); }

// Echo: the request's bytes come back as raw data with code 0.
std::optional<Reply> echo(Server&, const Request& q) {
  Writer w;
  w.u16(0);
  w.bytes(q.data);
  return reply(4, 3, std::move(w.b));
}

}  // namespace

const std::map<std::pair<int, int>, Handler>& handler_table() {
  static const std::map<std::pair<int, int>, Handler> table = [] {
    std::map<std::pair<int, int>, Handler> t = {
      {{1, 1}, printer_list},
      {{1, 2}, printer_entry},
      {{2, 4}, register_panel},
      {{2, 5}, [](Server& s, const Request& q) { return unregister(s, q, PushKind::Panel, 5); }},
      {{3, 5}, register_status},
      {{3, 6}, [](Server& s, const Request& q) { return unregister(s, q, PushKind::Status, 6); }},
      {{4, 1}, echo},
      {{6, 1}, register_client},
      {{6, 2}, unregister_client},
      {{6, 6}, tag_definitions},
      {{6, 8}, ping_client},
    };
    app_extend(t);
    return t;
  }();
  return table;
}

}  // namespace kvsim
