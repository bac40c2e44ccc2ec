// Control-channel commands: one line in, one line out ("ok ..." or "error ...").
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app.h"
#include "server.h"

namespace kvsim {

namespace {

// Runs one text command against the simulated server and returns one line of answer.
// control_command splits the line into words and picks a branch by the first word, leaving the
// longer push and clear commands to helpers. Words it does not handle itself are tried as scenario
// lines, then passed to app_control, and only then reported as unknown. The commands act directly
// on the Server's settings, fault rules, registrations, clients and counters, so a change is in
// place by the time the answer is returned. Text that might hold line breaks is flattened before
// it goes into an answer.
std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

std::string push_cmd(Server& s, const std::vector<std::string>& w) {
  // push status|panel LABEL [SPEC...]
  // push cli N CMD SUB [flags F] [body HEX]
  if (w.size() >= 2 && w[1] == "cli") {
    uint64_t cli = 0, cmd = 0, sub = 0, flags = 0;
    if (w.size() < 5 || !parse_uint(w[2], 65535, cli) || !parse_uint(w[3], 255, cmd) ||
        !parse_uint(w[4], 255, sub))
      return "error push cli needs: push cli N CMD SUB [flags F] [body HEX]";
    Reply r;
    r.cmd = static_cast<uint8_t>(cmd);
    r.sub = static_cast<uint8_t>(sub);
    // The options come in pairs of word and value from the sixth word on, in either order. For
    // "flags 1 body 00" the loop sees i = 5 and i = 7; a repeated option keeps its last value.
    for (size_t i = 5; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return "error push cli: " + w[i] + " needs a value";
      if (w[i] == "flags") {
        if (!parse_uint(w[i + 1], 65535, flags)) return "error push cli: bad flags";
        r.flags = static_cast<uint16_t>(flags);
      } else if (w[i] == "body") {
        auto b = parse_hex(w[i + 1]);
        if (!b) return "error push cli: bad hex body";
        r.body = std::move(*b);
      } else {
        return "error push cli: unknown word '" + w[i] + "'";
      }
    }
    // To the client that registered with that identifier, else to the last client heard.
    std::optional<sockaddr_in> to;
    // The loop does not stop at a match, so the last registration with this identifier decides the
    // address.
    for (const Registration& g : s.regs)
      if (g.cli == cli) to = g.addr;
    if (!to) to = s.last_peer;
    if (!to) return "error no client yet";
    // A result of 0 means that no identifier was free, which is why it cannot be reported as a
    // success.
    uint16_t srv = s.start_reply(*to, static_cast<uint16_t>(cli), r, true);
    return srv ? "ok " + std::to_string(srv) : "error no free srv_ident";
  }
  if (w.size() < 3 || (w[1] != "status" && w[1] != "panel"))
    return "error push needs: push status|panel LABEL [SPEC] or push cli N CMD SUB ...";
  Printer* p = s.sc.find_printer(w[2]);
  if (!p) return "error no printer '" + w[2] + "'";
  PushKind k = w[1] == "status" ? PushKind::Status : PushKind::Panel;
  // Without SPEC words the printer's current status or panel is sent again; with them the body is
  // built from the words starting at index 3.
  Bytes body = k == PushKind::Status ? p->status : p->panel;
  if (w.size() > 3) {
    std::string err;
    auto b = k == PushKind::Status ? status_body(w, 3, err) : panel_body(w, 3, err);
    if (!b) return "error " + err;
    body = std::move(*b);
  }
  int n = s.push(w[2], k, body);
  if (n == 0) return "error no " + w[1] + " registration for " + w[2];
  return "ok " + std::to_string(n);
}

std::string clear_cmd(Server& s, const std::vector<std::string>& w) {
  if (w.size() == 2 && w[1] == "faults") {
    s.sc.faults.clear();
    return "ok";
  }
  if (w.size() == 3 && w[1] == "fault") {
    uint64_t id = 0;
    // The limit of 2^30 keeps the number within int, so the cast in the comparison below cannot
    // change it.
    if (!parse_uint(w[2], 1u << 30, id)) return "error clear fault needs a rule number";
    auto n = std::erase_if(s.sc.faults, [&](const FaultRule& r) { return r.id == static_cast<int>(id); });
    return n ? "ok" : "error no fault rule " + w[2];
  }
  if (w.size() == 2 && w[1] == "responds") {
    s.sc.responds.clear();
    return "ok";
  }
  if (w.size() == 4 && w[1] == "respond") {
    uint64_t c = 0, u = 0;
    if (!parse_uint(w[2], 255, c) || !parse_uint(w[3], 255, u)) return "error clear respond needs CMD SUB";
    auto n = std::erase_if(s.sc.responds, [&](const Respond& r) { return r.cmd == c && r.sub == u; });
    return n ? "ok" : "error no respond for " + w[2] + " " + w[3];
  }
  if (w.size() == 2 && w[1] == "counters") {
    s.counters.clear();
    return "ok";
  }
  return "error clear needs: faults, fault N, responds, respond CMD SUB or counters";
}

}  // namespace

std::string control_command(Server& s, const std::string& line, bool& quit) {
  std::vector<std::string> w;
  std::string err;
  if (!split_words(line, w, err)) return "error " + err;
  if (w.empty()) return "error empty command";
  const std::string& c = w[0];
  if (c == "ping") return "ok pong";
  if (c == "quit") {
    // Only raises the flag; stopping is left to the caller, which still has the answer to send.
    quit = true;
    return "ok bye";
  }
  if (c == "set") {
    if (w.size() != 3) return "error set needs a name and one value";
    std::string e = s.sc.settings.set(w[1], w[2]);
    return e.empty() ? "ok" : "error " + e;
  }
  if (c == "get") {
    if (w.size() != 2) return "error get needs a name";
    auto v = s.sc.settings.get(w[1]);
    return v ? "ok " + one_line(*v) : "error unknown setting '" + w[1] + "'";
  }
  if (c == "fault") {
    int id = add_fault(s.sc, w, 1, err);
    return id ? "ok " + std::to_string(id) : "error " + err;
  }
  if (c == "faults") {
    std::string r = "ok " + std::to_string(s.sc.faults.size());
    // matched counts the datagrams that passed a rule's filters, fired those it acted on. A rule
    // with skip 2 that has seen 5 fitting datagrams and has no other limit shows matched=5
    // fired=3.
    for (const FaultRule& f : s.sc.faults)
      r += " ; " + std::to_string(f.id) + ": " + f.text + " matched=" + std::to_string(f.matched) +
           " fired=" + std::to_string(f.fired);
    return r;
  }
  if (c == "respond") {
    std::string e = add_respond(s.sc, w, 1);
    return e.empty() ? "ok" : "error " + e;
  }
  if (c == "clear") return clear_cmd(s, w);
  if (c == "push") return push_cmd(s, w);
  if (c == "sessions") {
    std::string r = "ok " + std::to_string(s.regs.size());
    for (const Registration& g : s.regs)
      r += std::string(" ") + (g.kind == PushKind::Status ? "status" : "panel") + ":" + g.label + ":" +
           peer_text(g.addr) + ":" + std::to_string(g.cli);
    return r;
  }
  if (c == "clients") {
    std::string r = "ok " + std::to_string(s.clients.size());
    for (const auto& [k, a] : s.clients) r += " " + peer_text(a);
    return r;
  }
  if (c == "ping-client") {
    uint64_t flags = F_PING;
    if (w.size() > 2 || (w.size() == 2 && !parse_uint(w[1], 65535, flags)))
      return "error ping-client takes one optional flags word";
    std::vector<sockaddr_in> to;
    for (const auto& [k, a] : s.clients) to.push_back(a);
    // The last peer heard is used only when the client list is empty, so a ping can reach a client
    // before it registers.
    if (to.empty() && s.last_peer) to.push_back(*s.last_peer);
    if (to.empty()) return "error no client yet";
    for (const sockaddr_in& a : to) {
      Header h;
      h.flags = static_cast<uint16_t>(flags);
      h.cmd = 6;
      h.sub = 8;
      Bytes d;
      put_header(d, h);
      d.push_back(0);
      s.send(a, d);
    }
    return "ok " + std::to_string(to.size());
  }
  if (c == "inject") {
    if (w.size() != 2 && !(w.size() == 4 && w[2] == "from")) return "error inject needs: inject HEX [from 127.x.y.z]";
    auto b = parse_hex(w[1]);
    if (!b) return "error inject: bad hex";
    if (!s.last_peer) return "error no client yet";
    // The two-word form goes out through the server itself, so the client sees its usual sender.
    if (w.size() == 2) {
      s.send_raw(*s.last_peer, *b);
      return "ok " + std::to_string(b->size());
    }
    // From another loopback address: what a client sees of a host that is not its server.
    in_addr ia{};
    if (inet_pton(AF_INET, w[3].c_str(), &ia) != 1 || (ntohl(ia.s_addr) >> 24) != 127)
      return "error inject: " + w[3] + " is not a loopback address";
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    // The port stays 0, so the system picks a free one when the socket is bound.
    me.sin_family = AF_INET;
    me.sin_addr = ia;
    // The chain stops at the first failing step, and a partial send counts as a failure. The
    // socket is closed below in either case if it was opened.
    bool sent = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 &&
                sendto(fd, b->data(), b->size(), 0, reinterpret_cast<const sockaddr*>(&*s.last_peer),
                       sizeof(sockaddr_in)) == static_cast<ssize_t>(b->size());
    if (fd >= 0) close(fd);
    if (!sent) return "error inject: cannot send from " + w[3];
    // This path uses its own socket instead of the server's send functions, so it counts and logs
    // the datagram itself.
    s.count("tx.raw");
    s.note("tx raw size=" + std::to_string(b->size()) + " from=" + w[3] + " peer=" + peer_text(*s.last_peer) +
           " data=" + hex(*b, 64));
    return "ok " + std::to_string(b->size());
  }
  if (c == "counters") {
    std::string r = "ok";
    for (const auto& [k, v] : s.counters) r += " " + k + "=" + std::to_string(v);
    return r;
  }
  if (c == "counter") {
    if (w.size() != 2) return "error counter needs a name";
    // find is used because indexing would create the counter merely by asking for it; an unknown
    // name answers 0.
    auto it = s.counters.find(w[1]);
    return "ok " + std::to_string(it == s.counters.end() ? 0 : it->second);
  }
  if (c == "log") {
    s.log.flush();
    if (w.size() == 1) return "ok " + std::to_string(s.log.count());
    uint64_t n = 0;
    if (w.size() != 2 || !parse_uint(w[1], UINT32_MAX, n)) return "error log takes one line number";
    auto l = s.log.at(n);
    return l ? "ok " + one_line(*l) : "error no log line " + w[1];
  }
  // Scenario lines work as commands too: add a printer or a tag, set a current status, ...
  static const char* const scenario_words[] = {"printer", "info",  "input", "output", "option", "supply",
                                               "head",    "status", "panel", "script", "tag"};
  // Only the listed words reach apply_line. The built-in commands above are tested first, so a
  // scenario word with the same name as one of them would not get here.
  for (const char* k : scenario_words) {
    if (c == k) {
      std::string e = apply_line(s.sc, w);
      return e.empty() ? "ok" : "error " + one_line(e);
    }
  }
  if (auto r = app_control(s, w)) return *r;
  return "error unknown command '" + c + "'";
}

}  // namespace kvsim
