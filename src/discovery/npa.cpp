// NPA requests to print servers over UDP, with resends and multi-packet replies.
#include "discovery/npa.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>

#include "client/trace.h"
#include "discovery/settings.h"

namespace kv {

// Sends commands to print servers over one UDP socket and matches the replies to waiting sessions.
// npa_send keeps a queue per address and port; send_data transmits its head and opens a session
// when a reply is wanted. read_npa_packet gathers a reply's packets in a connection, runs the
// callback on the connection's copy, and for a one-shot session starts the next command.
// npa_timeout_scan resends commands and gives up on unfinished replies, so the select functions
// that run it must be called regularly. The lists and the socket are shared without locking.
struct npa_command {
  uint8_t type = 0;
  uint8_t command = 0;
  uint8_t subcommand = 0;
  std::vector<uint8_t> data;
  uint32_t packet_id = 0;
  uint8_t reply_wanted = 0;
  npa_callback callback = nullptr;
  void* context = nullptr;
};

// Sessions keep raw pointers to this struct; the list holds it by unique_ptr, so its address stays
// the same while other hosts are added. The head of the queue is the command being sent or
// awaiting its reply, and the deadline and send count belong to that command.
struct npa_send_host {
  sockaddr_in host{};
  uint8_t port = 0;
  std::list<npa_command> queue;
  npa_session* session = nullptr;
  long resend_deadline = 0;  // 0: none
  int send_count = 0;
};

namespace {

// Collects one reply apart from the session that waits for it, so a persistent session can have
// several replies, told apart by stream, under way at once. The deadline is set by the first
// packet and later packets do not extend it.
struct npa_connection {
  npa_session* session = nullptr;  // the waiting session
  npa_session copy;                // collects this reply
  long deadline = 0;
};

int sock = -1;
uint32_t packet_counter = 0;
std::list<std::unique_ptr<npa_send_host>> hosts;     // newest first; live for the run
std::list<std::unique_ptr<npa_session>> sessions;    // newest first
std::list<std::unique_ptr<npa_connection>> connections;  // newest first
std::function<long()> clock_fn = [] { return static_cast<long>(std::time(nullptr)); };

long now() { return clock_fn(); }
bool tr_npa() { return debug_on(QV_TRACE_NPA); }
bool tr_q() { return debug_on(QV_TRACE_NPA_QUEUES); }

bool same_host(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void trace_session(const npa_session& s) {
  if (!tr_q()) return;
  debug_printf("| SESSION -> ");
  debug_printf("\tport (%d)\tcommand (%02x)\tsub (%02x)\ttype (%02x)\tpkt_id(%u)\n", s.port, s.command, s.subcommand,
               s.type, s.packet_id);
}

// The host's pointer is cleared before the session is freed. send_data opens a new session only
// when that pointer is null, so this also makes room for the next command.
void remove_session(npa_session* s) {
  for (auto& h : hosts)
    if (h->session == s) h->session = nullptr;
  sessions.remove_if([&](const std::unique_ptr<npa_session>& p) { return p.get() == s; });
}

void remove_connection_of(npa_session* s) {
  connections.remove_if([&](const std::unique_ptr<npa_connection>& c) { return c->session == s; });
}

void send_data(npa_send_host& h);

// The head command is done: take it off and start the next one.
void pop_and_send_next(npa_send_host& h) {
  if (!h.queue.empty()) h.queue.pop_front();
  h.resend_deadline = 0;
  h.send_count = 0;
  if (!h.queue.empty()) send_data(h);
}

// Gives up on the head command after too many sends. The callback runs while the session is still
// alive, and connections go before the session because they point to it. A persistent session
// stays registered; a one-shot session is removed and the queue moves on.
void remove_packet(npa_send_host& h) {
  npa_session* s = h.session;
  if (s) {
    s->status = NPA_TIMEOUT;
    if (tr_q()) debug_printf("| Calling callback routine with NPA_TIMEOUT.\n");
    if (s->callback) s->callback(*s);
    remove_connection_of(s);
    if (s->type < NPA_PERSISTENT) {
      remove_session(s);
      pop_and_send_next(h);
      return;
    }
    h.resend_deadline = 0;
    return;
  }
  pop_and_send_next(h);
}

// Sends from the head of the queue until a command has to wait for its reply. Commands that want
// no reply are popped right after sending, so a run of them goes out in one call. The same
// function does the resends: the head is still in place and its session already exists.
void send_data(npa_send_host& h) {
  while (!h.queue.empty()) {
    npa_command& c = h.queue.front();
    if (c.reply_wanted && !h.session) {
      auto s = std::make_unique<npa_session>();
      s->host = h.host;
      s->port = h.port;
      s->type = c.type;
      s->command = c.command;
      s->subcommand = c.subcommand;
      s->callback = c.callback;
      s->context = c.context;
      s->reply_wanted = c.reply_wanted;
      s->packet_id = c.packet_id;
      s->send_host = &h;
      h.session = s.get();
      trace_session(*s);
      sessions.push_front(std::move(s));
    }
    h.resend_deadline = now() + NPA_RESEND_SECONDS;
    // The first NPA_MAX_SENDS passes transmit; the next one gives up instead. The return is needed
    // because remove_packet may have popped the command that c refers to and already sent the one
    // behind it.
    if (++h.send_count > NPA_MAX_SENDS) {
      remove_packet(h);
      return;
    }
    std::vector<uint8_t> d =
        npa_build_datagram(h.port, c.packet_id, c.reply_wanted != 0, c.command, c.subcommand, c.data.data(), c.data.size());
    if (tr_npa()) npa_trace_packet(d.data(), d.size(), true, h.host);
    ssize_t n = sock < 0 ? -1
                         : ::sendto(sock, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&h.host), sizeof h.host);
    // A failed or short send is only traced. A command that waits for a reply stays at the head
    // with its deadline set, so the timeout scan sends it again.
    if (n != static_cast<ssize_t>(d.size()) && debug_level)
      debug_printf("npa_send: ERROR-- sendto sent %d bytes out of %d.  errno = %d\n", static_cast<int>(n),
                   static_cast<int>(d.size()), errno);
    bool no_wait = h.session && (h.session->type & NPA_NO_WAIT);
    if (c.reply_wanted && !no_wait) return;
    h.queue.pop_front();
    h.resend_deadline = 0;
    h.send_count = 0;
  }
}

// Finds the waiting session for the first packet seen of a reply. The list is newest first, so the
// latest of several matches wins. A packet id of 0 matches whatever id the session has, and the
// subcommand is compared only when the packet carries one.
npa_session* find_session(const sockaddr_in& from, uint8_t port, uint8_t command, uint8_t subcommand,
                          bool subcommand_known, uint8_t reply, uint32_t packet_id) {
  for (auto& sp : sessions) {
    npa_session& s = *sp;
    if (s.ended) continue;
    bool id_ok = packet_id == 0 || s.packet_id == packet_id;
    if (!same_host(s.host, from) || s.command != command || s.reply_wanted != reply || !id_ok) continue;
    if (s.type & NPA_ANY_SUBCOMMAND) {
      if (s.port != port) continue;
      // The subcommand that arrived is written into the session, so the copy handed to the
      // callback shows which one it was.
      if (subcommand_known) s.subcommand = subcommand;
      return &s;
    }
    if (s.type & NPA_PORT_ZERO) {
      if (tr_q()) debug_printf("| Matching port 0 session\n");
      if (port != 0 || (subcommand_known && s.subcommand != subcommand)) continue;
      return &s;
    }
    if (s.port != port || (subcommand_known && s.subcommand != subcommand)) continue;
    return &s;
  }
  return nullptr;
}

const char* flag_name_sent(uint8_t f, char* buf, size_t n) {
  std::snprintf(buf, n, "%s%s %s %s", (f & 0x80) ? "NOP " : "", (f & 0x40) ? "NPAP" : "LU",
                (f & 0x20) ? "CONTINUE" : "COMPLETE", (f & 0x10) ? "REPLY" : "NOREPLY");
  return buf;
}

// Bits 0x0C choose the error text only when 0x80 is set; the two lowest bits choose the kind. 0xD8
// gives "CMD ERROR NPAP COMPLETE REQUIRED RESPONSE": 0x08 shifted right by two is index 2, and
// kind 0 adds nothing.
const char* flag_name_received(uint8_t f, char* buf, size_t n) {
  static const char* errors[4] = {"CMD REJECTED", "DATA ERROR", "CMD ERROR", "ADV ERROR"};
  static const char* kinds[4] = {"", " Alert", " IR", " 9XX Service Error"};
  std::snprintf(buf, n, "%s%s %s %s%s", (f & 0x80) ? errors[(f & 0x0C) >> 2] : "",
                (f & 0x80) ? " " : "", (f & 0x40) ? "NPAP" : "LU", (f & 0x20) ? "CONTINUE" : "COMPLETE",
                (f & 0x10) ? " REQUIRED RESPONSE" : " UNSOLICITED RESPONSE");
  std::strncat(buf, kinds[f & 0x03], n - std::strlen(buf) - 1);
  return buf;
}

}  // namespace

// The static empty vector lets the method return a reference even when there are no blocks. For a
// joined reply the first block is the whole reply; with separate packets it is the one that
// arrived last.
const std::vector<uint8_t>& npa_session::data() const {
  static const std::vector<uint8_t> none;
  return blocks.empty() ? none : blocks.front().data;
}

// The 05 counts the port byte and the four id bytes, and the second length counts the flags,
// command, subcommand and data. Port 1, id 258, a wanted reply, command 1, subcommand 0 and no
// data give 00 05 01 00 00 01 02 A5 00 03 50 01 00.
std::vector<uint8_t> npa_build_datagram(uint8_t port, uint32_t packet_id, bool reply_wanted, uint8_t command,
                                        uint8_t subcommand, const uint8_t* data, size_t length) {
  std::vector<uint8_t> d;
  d.reserve(13 + length);
  const size_t npa_len = length + 3;
  d.insert(d.end(), {0x00, 0x05, port, static_cast<uint8_t>(packet_id >> 24), static_cast<uint8_t>(packet_id >> 16),
                     static_cast<uint8_t>(packet_id >> 8), static_cast<uint8_t>(packet_id), 0xA5,
                     static_cast<uint8_t>(npa_len >> 8), static_cast<uint8_t>(npa_len),
                     static_cast<uint8_t>(0x40 | (reply_wanted ? 0x10 : 0)), command, subcommand});
  if (length) d.insert(d.end(), data, data + length);
  return d;
}

// Checks the sizes and fills out without copying the data: out.data points into p, so the buffer
// must outlive the result. False means the packet is too short or its inner length does not agree
// with the bytes received.
bool npa_parse_packet(const uint8_t* p, size_t size, npa_packet& out) {
  out = npa_packet{};
  if (size < 7) return false;
  out.ina_length = be16(p);
  out.ack = be16(p + 2);
  out.sequence = be16(p + 4);
  out.port = p[6];
  const size_t header = static_cast<size_t>(out.ina_length) + 2;
  if (out.ina_length > 0x2800 && debug_level)
    debug_printf("BAD BAD --> ina count = %d.  bytes = %02x %02x\n", out.ina_length, p[0], p[1]);
  if (size < header || size - header < 5) {
    if (debug_on(QV_TRACE_NPA_QUEUES)) debug_printf("| SHORT PACKET DETECTED.  DISCARDING\n");
    return false;
  }
  // A header length of 5 ends at the port byte, so there is no packet id to read. With length 9
  // the id fills bytes 7 to 10 and the inner header starts at byte 11.
  if (out.ina_length != 5) {
    if (size < 11) return false;
    out.packet_id = be32(p + 7);
  }
  const uint8_t* n = p + header;
  out.start = n[0];
  out.npa_length = be16(n + 1);
  // The inner length leaves out the start byte and its own two bytes. In a 20-byte packet with an
  // 11-byte header it must be 6; for sequence 0 that is flags, command, subcommand and three data
  // bytes.
  if (out.npa_length != size - header - 3) return false;
  out.flags = n[3];
  out.command = n[4];
  size_t data_at = 5;
  // Only the first packet of a reply carries a subcommand; in later ones the data starts one byte
  // earlier.
  if (out.sequence == 0) {
    if (size - header < 6) return false;
    out.subcommand = n[5];
    data_at = 6;
  }
  out.data = n + data_at;
  out.data_length = size - header - data_at;
  return true;
}

int npa_socket() { return sock; }

// Port 0 in the bind address lets the system pick a free port. An open socket is kept, so
// whichever init function runs first decides the port. After a failure sock is -1 again and the
// call can be repeated.
int npa_init() {
  if (sock >= 0) return 0;
  sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    std::printf("npa_init: can't open datagram socket\n");
    return 3;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    std::printf("npa_init: Can not bind NPA\n");
    ::close(sock);
    sock = -1;
    return 3;
  }
  return 0;
}

int npa_init_fixed_port() {
  if (sock >= 0) return 0;
  sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    std::printf("npa_init: can't open datagram socket\n");
    return 3;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // With the trace flag set the port stays 0 and the system picks one, as in npa_init.
  if (!debug_on(QV_TRACE_NPA_FIXED)) a.sin_port = htons(9098);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    std::printf("npa_init: Can not bind NPA\n");
    ::close(sock);
    sock = -1;
    return 3;
  }
  return 0;
}

// Returns 0 when the command was handed to send_data at once, or 1 when it waits behind another.
// The data is copied into the queue, so the caller's buffer is free afterwards. A callback may
// call this: its own command is still at the head, so the new one waits for its turn.
int npa_send(const sockaddr_in& host, uint8_t port, uint8_t type, uint8_t command, uint8_t subcommand,
             const uint8_t* data, size_t length, uint8_t reply_wanted, npa_callback callback, void* context) {
  npa_send_host* h = nullptr;
  for (auto& e : hosts)
    if (same_host(e->host, host) && e->port == port) {
      h = e.get();
      break;
    }
  if (!h) {
    if (tr_q()) debug_printf("| Adding host to send host queue\n");
    auto e = std::make_unique<npa_send_host>();
    e->host = host;
    e->port = port;
    h = e.get();
    hosts.push_front(std::move(e));
  }
  npa_command c;
  c.type = type;
  c.command = command;
  c.subcommand = subcommand;
  if (length) c.data.assign(data, data + length);
  // Id 0 stands for "no id" when replies are matched, so the counter steps over it when it wraps.
  if (++packet_counter == 0) ++packet_counter;
  c.packet_id = packet_counter;
  c.reply_wanted = reply_wanted;
  c.callback = callback;
  c.context = context;
  if (tr_npa()) debug_printf("| NPA SEND PACKET ID    %u\n", c.packet_id);
  h->queue.push_back(std::move(c));
  if (h->queue.size() == 1) {
    h->resend_deadline = 0;
    h->send_count = 0;
    send_data(*h);
    return 0;
  }
  if (tr_q()) debug_printf("| Added command to queue.\n");
  return 1;
}

void read_npa_packet() {
  if (sock < 0) return;
  uint8_t buf[1500];
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  ssize_t got = ::recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  if (got < 0) {
    if (debug_level) debug_printf("read_npa_packet: recvfrom failed, errno = %d\n", errno);
    return;
  }
  npa_packet pk;
  if (!npa_parse_packet(buf, static_cast<size_t>(got), pk)) return;
  if (tr_npa()) npa_trace_packet(buf, static_cast<size_t>(got), false, from);
  // An error reply counts as an answer even without the 0x10 bit. The result is compared with
  // reply_wanted for equality, so sessions have to store 0 or 1 there.
  const uint8_t reply = (pk.flags & 0x90) ? 1 : 0;
  // Ack numbers rise together with sequence numbers within a reply, so the difference names the
  // reply: acks 101, 102 and 103 with sequences 0, 1 and 2 all give stream 101. The cast keeps
  // this right when the ack wraps past 65535.
  const uint16_t stream = pk.ack ? static_cast<uint16_t>(pk.ack - pk.sequence) : 0;

  npa_connection* conn = nullptr;
  for (auto& c : connections) {
    const npa_session& s = c->copy;
    if (same_host(s.host, from) && s.port == pk.port && s.command == pk.command && s.reply_wanted == reply &&
        s.stream == stream && (pk.packet_id == 0 || s.packet_id == pk.packet_id)) {
      conn = c.get();
      break;
    }
  }
  if (!conn) {
    npa_session* s = find_session(from, pk.port, pk.command, pk.subcommand, pk.sequence == 0, reply, pk.packet_id);
    if (!s) {
      if (tr_q()) debug_printf("No session wants this data!!!!!\n");
      return;
    }
    auto c = std::make_unique<npa_connection>();
    c->session = s;
    // The reply is built in a copy so that the registered session keeps its own fields for the
    // next reply. The copied blocks are dropped, and the stream is set so that later packets find
    // this connection.
    c->copy = *s;
    c->copy.blocks.clear();
    c->copy.stream = stream;
    if (pk.packet_id) c->copy.packet_id = pk.packet_id;
    c->deadline = now() + NPA_REPLY_SECONDS;
    // The reply has begun, so resending stops; from here on the connection's deadline limits the
    // wait.
    if (s->reply_wanted && s->send_host) {
      s->send_host->resend_deadline = 0;
      s->send_host->send_count = 0;
    }
    conn = c.get();
    connections.push_front(std::move(c));
  }
  // The ack goes out before the duplicate check, so a packet repeated while its reply is being
  // collected is acknowledged again but stored once. The number is echoed in big-endian order to
  // the sender's ack port.
  if (pk.ack) {
    sockaddr_in to = from;
    to.sin_port = htons(NPA_ACK_PORT);
    uint8_t ackb[2] = {static_cast<uint8_t>(pk.ack >> 8), static_cast<uint8_t>(pk.ack)};
    ::sendto(sock, ackb, 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  npa_session& copy = conn->copy;
  for (const auto& b : copy.blocks)
    if (b.sequence == pk.sequence) {
      if (tr_q()) debug_printf("| Already recieved this packet\n");
      return;
    }
  copy.blocks.insert(copy.blocks.begin(), npa_data_blk{pk.sequence, std::vector<uint8_t>(pk.data, pk.data + pk.data_length)});
  ++copy.received;
  // The mask keeps the error bit and the two bits that tell which error; bits from several packets
  // add up.
  if (pk.flags & 0x80) copy.status = static_cast<uint8_t>(copy.status | (pk.flags & 0x8C));
  // The packet without the continue bit is the last and fixes the total. If sequences 0 and 2
  // arrive first and 2 is the last, expected is 3 and received is 2, so the reply stays open until
  // 1 arrives.
  if (!(pk.flags & 0x20)) copy.expected = static_cast<uint32_t>(pk.sequence) + 1;
  if (copy.received != copy.expected) return;
  if (tr_q()) debug_printf("| This is the last packet in command.  Assemble response.\n");
  if (!(copy.type & NPA_SEPARATE_PACKETS)) {
    npa_data_blk joined;
    // Blocks lie in order of arrival, newest first, so each sequence number is looked up to join
    // the data in the right order.
    for (uint32_t seq = 0; seq < copy.expected; ++seq) {
      auto it = std::find_if(copy.blocks.begin(), copy.blocks.end(),
                             [&](const npa_data_blk& b) { return b.sequence == seq; });
      if (it == copy.blocks.end()) {
        std::printf("Missing packet from response");
        return;
      }
      joined.data.insert(joined.data.end(), it->data.begin(), it->data.end());
    }
    copy.blocks.clear();
    copy.blocks.push_back(std::move(joined));
  }
  npa_session* waiting = conn->session;
  if (pk.command == 0xFF && (pk.subcommand & 0x01) && pk.sequence == 0) {
    // Zero means no stream seen yet, so after this packet the next reply is accepted whatever its
    // number. The sessions reset below must match in port and address and use NPA_PORT.
    waiting->last_stream = 0;
    for (auto& s : sessions)
      if (s->command == 0xF0 && s->subcommand == 0xE1 && s->port == pk.port &&
          s->host.sin_addr.s_addr == from.sin_addr.s_addr && s->host.sin_port == htons(NPA_PORT))
        s->last_stream = 0;
  } else if (stream != 0) {
    uint16_t last = waiting->last_stream;
    // Accepts a newer stream, also across the 16-bit wrap: after 65530, stream 3 passes because
    // the difference of 65527 is above 0x8000. After 50, stream 48 differs by only 2 and is
    // dropped, and so is a second 50.
    if (last == 0 || last < stream || last - stream > 0x8000) {
      waiting->last_stream = stream;
    } else {
      if (tr_q()) debug_printf("| GOT AN OUT OF DATE DSA.  DISCARDING IT\n");
      connections.remove_if([&](const std::unique_ptr<npa_connection>& c) { return c.get() == conn; });
      return;
    }
  }
  if (tr_q()) debug_printf("| Calling callback routine.\n");
  if (copy.callback) copy.callback(copy);
  // The callback may have queued more commands, but sessions and connections are only removed
  // here, so both pointers are still valid.
  npa_send_host* h = waiting->send_host;
  const bool done = waiting->type < NPA_PERSISTENT;
  connections.remove_if([&](const std::unique_ptr<npa_connection>& c) { return c.get() == conn; });
  // A one-shot session has to go before the queue moves on, because send_data would otherwise keep
  // using it for the next command. Persistent sessions stay and wait for further replies.
  if (done) {
    remove_session(waiting);
    if (h) pop_and_send_next(*h);
  }
}

// Handles what is due and returns the seconds until the next deadline, or 0 when nothing is
// pending. With the earliest deadline at 107 and the clock at 104 the result is 3; a deadline
// already reached gives 1, so that 0 keeps its meaning.
int npa_timeout_scan() {
  bool again = true;
  while (again) {
    // A callback run from send_data may add a host at the front of the list, which this pass would
    // miss; another pass follows whenever something was sent. The loop ends because send_data
    // leaves each host with a later deadline or none.
    again = false;
    for (auto& h : hosts) {
      if (h->resend_deadline != 0 && h->resend_deadline <= now() && !h->queue.empty()) {
        if (tr_q()) debug_printf("| TIMEOUT a of session.\n");
        send_data(*h);
        again = true;
      }
    }
  }
  for (bool rescan = true; rescan;) {
    rescan = false;
    for (auto& c : connections) {
      if (c->deadline <= now()) {
        npa_connection* cp = c.get();
        npa_session* waiting = cp->session;
        cp->copy.status = NPA_CONNECT_TIMEOUT;
        // The callback ends a one-shot request for good: it is not called a second time.
        if (waiting->type < NPA_PERSISTENT) {
          // find_session passes over an ended session, and with its callback cleared remove_packet
          // does not call it either. The connection's copy still has the callback, so the report
          // below goes out.
          waiting->ended = true;
          waiting->callback = nullptr;
          waiting->context = nullptr;
        }
        if (cp->copy.callback) {
          if (tr_q()) debug_printf("| Calling callback routine with NPA_CONNECT_TIMEOUT.\n");
          cp->copy.callback(cp->copy);
        }
        connections.remove_if([&](const std::unique_ptr<npa_connection>& x) { return x.get() == cp; });
        rescan = true;
        // The callback may have changed the list and the current element is gone, so the scan
        // starts again from the front.
        break;
      }
    }
  }
  long earliest = 0;
  for (auto& h : hosts)
    if (h->resend_deadline && (!earliest || h->resend_deadline < earliest)) earliest = h->resend_deadline;
  for (auto& c : connections)
    if (!earliest || c->deadline < earliest) earliest = c->deadline;
  if (!earliest) return 0;
  long left = earliest - now();
  return left > 0 ? static_cast<int>(left) : 1;
}

// Lets a caller with its own select loop include this socket. The timeout scan runs here, so
// callbacks may be called before the function returns. The timeout is written only when block
// becomes 0; otherwise it is left as it was.
void npa_select_info(int& nfds, fd_set* readset, timeval& timeout, int& block) {
  if (sock >= 0 && readset && sock < FD_SETSIZE) {
    FD_SET(sock, readset);
    if (sock + 1 > nfds) nfds = sock + 1;
  }
  int secs = npa_timeout_scan();
  if (secs > 0) {
    timeout.tv_sec = secs;
    timeout.tv_usec = 0;
    block = 0;
  } else {
    block = 1;
  }
}

// Adds a session without sending anything, for packets that arrive on their own. It goes to the
// front of the list and is therefore tried before older sessions that match as well.
int npa_register_session(const sockaddr_in& host, uint8_t port, uint8_t type, uint8_t command, uint8_t subcommand,
                         uint8_t reply_wanted, npa_callback callback, void* context) {
  auto s = std::make_unique<npa_session>();
  s->host = host;
  s->port = port;
  s->type = type;
  s->command = command;
  s->subcommand = subcommand;
  s->reply_wanted = reply_wanted;
  s->callback = callback;
  s->context = context;
  trace_session(*s);
  sessions.push_front(std::move(s));
  return 0;
}

// Removes the newest session that matches and returns 1, or 0 when there is none. The context is
// handed back so that the caller can release it. The pointer is taken first because the loop's
// reference dies with the list element, which is also why the function returns at once.
int npa_unregister(const sockaddr_in& host, uint8_t port, uint8_t command, uint8_t subcommand, uint8_t reply_wanted,
                   void** context) {
  for (auto& s : sessions)
    if (same_host(s->host, host) && s->port == port && s->command == command && s->subcommand == subcommand &&
        s->reply_wanted == reply_wanted) {
      if (context) *context = s->context;
      npa_session* p = s.get();
      remove_connection_of(p);
      remove_session(p);
      return 1;
    }
  return 0;
}

// Waits once and serves at most one packet. Input on fd only ends the wait: the result is 0 for it
// as well, so the caller has to test fd itself. An interrupted wait also gives 0; other select
// errors give 5. With no timeout and nothing pending the wait has no limit.
int npa_select(int fd, timeval* timeout) {
  fd_set rs;
  FD_ZERO(&rs);
  int nfds = 0;
  if (fd >= 0 && fd < FD_SETSIZE) {
    FD_SET(fd, &rs);
    nfds = fd + 1;
  }
  timeval tv{};
  int block = 1;
  npa_select_info(nfds, &rs, tv, block);
  timeval* wait = nullptr;
  if (!block) wait = &tv;
  // The shorter wait wins: 1.5 seconds from the caller beats a 3-second deadline. The value is
  // copied into tv because select may change its argument on Linux.
  if (timeout && (!wait || timeout->tv_sec < tv.tv_sec ||
                  (timeout->tv_sec == tv.tv_sec && timeout->tv_usec < tv.tv_usec))) {
    tv = *timeout;
    wait = &tv;
  }
  int n = ::select(nfds, &rs, nullptr, nullptr, wait);
  if (n < 0) return errno == EINTR ? 0 : 5;
  if (n == 0) {
    npa_timeout_scan();
    return 0;
  }
  if (sock >= 0 && FD_ISSET(sock, &rs)) read_npa_packet();
  return 0;
}

// Drops sessions and collected replies without calling their callbacks. The hosts' pointers are
// cleared before the sessions are freed; the hosts, their queues and the socket remain.
void npa_cleanup() {
  connections.clear();
  for (auto& h : hosts) h->session = nullptr;
  sessions.clear();
}

// ---- trace decoder ---------------------------------------------------------------------------

const char* npa_command_name(uint8_t command) {
  switch (command) {
    case 1: return "Request Device Characteristics";
    case 2: return "Request Interpreter Characteristics";
    case 3: return "Printer Configuration Control";
    case 4: return "Request Device Status";
    case 5: return "Job Control Command";
    case 6: return "Request Logical Unit Characteristics";
    case 0xE0: return "Vantrel Extension";
    default: return "UNKNOWN COMMAND";
  }
}

const char* npa_subcommand_name(uint8_t command, uint8_t sub) {
  static const char* const c1[] = {"Sumarry", "Reserved", "Input Characteristics", "Output Characteristics",
                                   "Options Characteristics"};
  static const char* const c2[] = {"Summary", "Font Characteristics", "Input Characteristics",
                                   "Output Characteristics"};
  static const char* const c3[] = {"Read Current Printer Configuration", "Reset Printer",
                                   "Select Error Checking Procedures", "Select Device Status Alert", "Data Loop Back",
                                   "Select Host Packet Size", "Reset Host Controlled Counter",
                                   "Select Interpreter Messages", "Read Interpreter Messages Selected"};
  static const char* const c4[] = {"Status Summary", "Input Status", "Output Status", "Input Alert", "Output Alert",
                                   "Jam Alert", "Operator Interention Required Alert", "Warnings",
                                   "Device Service Alert", "Configuration Change Alert", "Supplies Alert",
                                   "Printer Statisics", "Supplies Status"};
  static const char* const c5[] = {"Start Job", "End Job", "Query Job"};
  // The bound passed for each table has to match its length, since it is what keeps sub inside the
  // array.
  auto pick = [&](const char* const* t, size_t n) { return sub < n ? t[sub] : "UNKNOWN SUBCOMMAND"; };
  switch (command) {
    case 1: return pick(c1, 5);
    case 2: return pick(c2, 4);
    case 3: return pick(c3, 9);
    case 4: return pick(c4, 13);
    case 5: return pick(c5, 3);
    case 6: return sub == 0 ? "Summary" : "UNKNOWN SUBCOMMAND";
    case 0xE0:
      switch (sub) {
        case 3: return "Register for Vantrel Extension Alerts";
        case 7: return "Supply Information";
        case 0x80: return "Job Page Control - Read/Override Printhead ID";
        case 0xD0: return "Push Quenra Internal Panel Button";
        case 0xD1: return "Quenra Internal Panel Control/Monitor";
        case 0xD7: return "Quenra Internal Var Manager";
        case 0xD9: return "Quenra Internal Var Manager - Indexed";
        case 0xE0: return "Push Front Panel Button";
        case 0xE1: return "Front Panel Control/Monitor";
        default: return "UNKNOWN SUBCOMMAND";
      }
    default: return "UNKNOWN SUBCOMMAND";
  }
}

namespace {
void trace_dump(const uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; i += 16) {
    debug_printf("| ");
    size_t end = std::min(n, i + 16);
    for (size_t j = i; j < end; ++j) debug_printf("%02x ", d[j]);
    debug_printf("\t");
    for (size_t j = i; j < end; ++j) debug_printf("%c", d[j] < 32 || d[j] > 126 ? '.' : d[j]);
    debug_printf("\n");
  }
}

// Writes the highest bit first: 0x50 becomes "01010000". The ninth character is the terminator.
void binary8(uint8_t v, char out[9]) {
  for (int i = 0; i < 8; ++i) out[i] = (v & (0x80 >> i)) ? '1' : '0';
  out[8] = 0;
}
}  // namespace

// Sent and received packets have different headers. Sent ones are read at the fixed offsets
// npa_build_datagram uses, hence the 13-byte minimum; received ones go through npa_parse_packet.
void npa_trace_packet(const uint8_t* p, size_t size, bool sent, const sockaddr_in& peer) {
  char addr[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
  char bits[9], names[96];
  debug_rule();
  if (sent) {
    if (size < 13) return;
    debug_printf("| npa_send_data to : %s\n", addr);
    debug_printf("| INA Header:  len %d  port ('%c',0x%02x)\n", be16(p), p[2] >= 32 && p[2] < 127 ? p[2] : '.', p[2]);
    binary8(p[10], bits);
    debug_printf("| NPA Header:  Len(%d)  Flag(%s)  Command(%02x)  Subcommand(%02x)\n", be16(p + 8), bits, p[11], p[12]);
    debug_printf("| FLAGS : %s\n", flag_name_sent(p[10], names, sizeof names));
    debug_printf("| %s: %s\n", npa_command_name(p[11]), npa_subcommand_name(p[11], p[12]));
    debug_printf("| NPA Data:\n");
    trace_dump(p + 13, size - 13);
    return;
  }
  npa_packet pk;
  if (!npa_parse_packet(p, size, pk)) return;
  debug_printf("| NPA RECEIVE PACKET ID %u\n", pk.packet_id);
  if (pk.flags & 0x10) debug_printf("| Received packet from : %s\n", addr);
  debug_printf("| INA Receive Header:  Len(%d)  ACK(%d)  Seq(%d)  port('%c',0x%02x)\n", pk.ina_length, pk.ack,
               pk.sequence, pk.port >= 32 && pk.port < 127 ? pk.port : '.', pk.port);
  if (pk.start != 0xA5) debug_printf("| NPA Start Packet = %02x.  This is not a valid NPA packet!\n", pk.start);
  binary8(pk.flags, bits);
  debug_printf("| NPA Header:  Len(%d)  Flag(%s)  Command(%02x)  Subcommand(%02x)\n", pk.npa_length, bits, pk.command,
               pk.subcommand);
  debug_printf("| FLAGS : %s\n", flag_name_received(pk.flags, names, sizeof names));
  if (pk.sequence == 0)
    debug_printf("| %s: %s\n", npa_command_name(pk.command), npa_subcommand_name(pk.command, pk.subcommand));
  else
    debug_printf("| %s\n", npa_command_name(pk.command));
  debug_printf("| NPA Data:\n");
  trace_dump(pk.data, pk.data_length);
}

// Prints to standard output whatever the trace settings, 16 bytes a row. With with_text set, bytes
// outside 32 to 126 show as dots.
void var_hex_dump(const uint8_t* d, size_t n, int with_text) {
  for (size_t i = 0; i < n; i += 16) {
    size_t end = std::min(n, i + 16);
    for (size_t j = i; j < end; ++j) std::printf("%02x ", d[j]);
    if (with_text) {
      std::printf("\t");
      for (size_t j = i; j < end; ++j) std::printf("%c", d[j] < 32 || d[j] > 126 ? '.' : d[j]);
    }
    std::printf("\n");
  }
}

namespace detail {
// An empty function brings back the system time. Deadlines already set are not converted, so the
// clock should be set before anything is sent.
void npa_set_clock(std::function<long()> c) {
  clock_fn = c ? std::move(c) : std::function<long()>([] { return static_cast<long>(std::time(nullptr)); });
}
void npa_reset_for_tests() {
  connections.clear();
  sessions.clear();
  hosts.clear();
  if (sock >= 0) ::close(sock);
  sock = -1;
  packet_counter = 0;
}
size_t npa_session_count() { return sessions.size(); }
size_t npa_connection_count() { return connections.size(); }
}  // namespace detail

}  // namespace kv
