// The server side of the transport: ACK per fragment, reassembly once per request, FIN until
// DONE, replies in fragments with retransmission, DONE for every FIN, persistent registrations
// with pushes, and fault injection on both directions. Single-threaded; driven by main's loop.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scenario.h"
#include "wire.h"

namespace kvsim {

struct Request {
  sockaddr_in from;
  uint16_t cli;
  uint8_t cmd, sub;
  const Bytes& data;
};

struct Reply {
  uint8_t cmd = 0, sub = 0;
  uint16_t flags = 0;  // ERROR for an error reply; CONTINUE and RETRANSMIT are added per fragment
  Bytes body;
};

Reply error_reply(uint8_t cmd, uint8_t sub, uint16_t code, const std::string& text);

// A request handler answers with a reply, or with nothing (no reply at all).
class Server;
using Handler = std::function<std::optional<Reply>(Server&, const Request&)>;
// The built-in handlers by (command, sub-command).
const std::map<std::pair<int, int>, Handler>& handler_table();

class Log {
 public:
  ~Log();
  bool open(const std::string& path, std::string& err);
  void line(int64_t ms, const std::string& text);
  void flush();
  size_t count() const { return total_; }
  // Line n from 1, while it is still kept in memory.
  std::optional<std::string> at(size_t n) const;

 private:
  FILE* f_ = nullptr;
  std::vector<std::string> kept_;
  size_t total_ = 0;
  bool dirty_ = false;
};

struct Registration {
  int id = 0;
  PeerKey peer = 0;
  sockaddr_in addr{};
  uint16_t cli = 0;
  std::string label;
  PushKind kind = PushKind::Status;
};

class Server {
 public:
  Scenario sc;
  Log log;
  std::map<std::string, uint64_t> counters;
  std::vector<Registration> regs;
  std::optional<sockaddr_in> last_peer;
  std::map<PeerKey, sockaddr_in> clients;  // registered with "Register client"

  explicit Server(Scenario s);
  // Takes the bound UDP socket.
  void attach(int fd) { fd_ = fd; }
  int64_t now() const;

  // Reads every datagram that is waiting (at most a batch) and acts on it.
  void on_readable();
  // Runs every timer that is due.
  void tick();
  // Milliseconds until the next timer, -1 when none.
  int64_t next_timer() const;

  // Starts sending a reply or push on cli_ident `cli`; returns its srv_ident (0 when none free).
  uint16_t start_reply(const sockaddr_in& to, uint16_t cli, const Reply& r, bool push);
  // Registers (replacing the same client's registration of that printer and kind).
  Registration& add_registration(const sockaddr_in& from, uint16_t cli, const Printer& p, PushKind k);
  std::optional<Registration> remove_registration(const sockaddr_in& from, const std::string& label, PushKind k);
  void remove_registrations(const sockaddr_in& from);
  // Pushes a body to every registration of that printer and kind; returns how many.
  int push(const std::string& label, PushKind k, const Bytes& body);
  // Sends a datagram through the fault rules; raw datagrams go out as they are.
  void send(const sockaddr_in& to, Bytes d);
  void send_raw(const sockaddr_in& to, const Bytes& d);
  void count(const std::string& name, uint64_t n = 1) { counters[name] += n; }
  void note(const std::string& text) { log.line(now(), text); }

 private:
  struct InRequest {
    sockaddr_in addr{};
    uint8_t cmd = 0, sub = 0;
    int last = -1;
    std::map<uint16_t, Bytes> frags;
    size_t bytes = 0;
    int64_t started = 0;
    bool complete = false;
    bool done = false;  // the client answered our FIN, or we gave up on it
    bool answered = false;  // the client's FIN ended our reply: it will never send this again
    Bytes fin;
    int64_t next_fin = 0, fin_until = 0, forget_at = 0;
    std::vector<uint16_t> deferred;  // replies held until the DONE
  };
  struct OutReply {
    PeerKey peer = 0;
    sockaddr_in addr{};
    uint16_t cli = 0, srv = 0;
    uint8_t cmd = 0, sub = 0;
    uint16_t flags = 0;
    Bytes body;
    size_t frag_size = 1;
    size_t nfrags = 1;
    std::vector<bool> acked;
    size_t nacked = 0;
    bool started = false;
    bool push = false;
    int64_t next_resend = 0, give_up = 0;
  };
  struct Pending {
    int64_t at = 0;
    sockaddr_in peer{};
    Bytes bytes;
    std::string note;
  };
  struct Timed {
    int64_t at = 0;
    int reg = 0;
    PushKind kind = PushKind::Status;
    Bytes body;
  };

  void received(const sockaddr_in& from, const Bytes& d, const std::string& note);
  void process(const sockaddr_in& from, const Bytes& d);
  void on_ack(const sockaddr_in& from, const Header& h);
  void on_fin(const sockaddr_in& from, const Bytes& d, const Header& h);
  void on_done(const sockaddr_in& from, const Header& h);
  void on_data(const sockaddr_in& from, const Bytes& d, const Header& h);
  void handle(const sockaddr_in& from, uint16_t cli, InRequest& r, const Bytes& data);
  void begin(OutReply& o);
  // A reply on a cli_ident that another reply to the same client is still using waits until that
  // one has ended, so that the updates of one registration arrive one after another.
  bool busy(PeerKey peer, uint16_t cli, uint16_t except) const;
  void reply_ended(PeerKey peer, uint16_t cli);
  // A client that registers again from an address and port whose handled requests are still
  // remembered is a new process: what the earlier one sent is forgotten.
  void new_history(const sockaddr_in& from);
  void send_fragment(OutReply& o, size_t i, bool retransmit);
  void wire_send(const sockaddr_in& to, const Bytes& d, const std::string& note, bool release);
  void release_held_rx();
  uint16_t alloc_srv();
  void schedule_script(const Registration& r, const Printer& p);
  // Every deadline goes through here, so that tick() need not scan while nothing is due.
  void arm(int64_t at) {
    if (at < earliest_) earliest_ = at;
  }

  int fd_ = -1;
  int64_t t0_ = 0;
  uint16_t next_srv_;
  int next_reg_ = 1;
  std::map<std::pair<PeerKey, uint16_t>, InRequest> in_;
  std::map<uint16_t, OutReply> out_;
  std::map<std::pair<PeerKey, uint16_t>, std::vector<uint16_t>> queued_;  // replies waiting, by peer and cli
  std::vector<Pending> delayed_tx_, delayed_rx_, held_tx_, held_rx_;
  std::vector<Timed> timed_;
  bool in_release_ = false;
  int64_t earliest_ = INT64_MAX;
};

// Executes one control-channel line; the reply is one line without its newline.
std::string control_command(Server& s, const std::string& line, bool& quit);

}  // namespace kvsim
