// The simulated server against a raw UDP client whose bytes are built here by hand from the
// protocol's formats, independently of the server's own encoder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults.h"
#include "scenario.h"
#include "simserver_client.h"
#include "test_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Only 0-9 and lower-case a-f count as digits; everything else, upper-case letters included, is
// skipped. Spaces may therefore group fields freely: "01 0a" gives the bytes 01 and 0a. The first
// digit of a pair waits in half until the second arrives, so an odd last digit produces no byte.
Bytes H(std::string_view s) {
  Bytes b;
  int half = -1;
  for (char c : s) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (half < 0) {
      half = v;
    } else {
      b.push_back(static_cast<uint8_t>(half << 4 | v));
      half = -1;
    }
  }
  return b;
}

// No terminating zero is added. Where a format ends its text with one, the expectation appends {0}
// through cat.
Bytes T(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Lower case without separators, so that two bodies can be compared as strings, a literal such as
// "0000aabb" can stand for the expected one, and a failure prints both readably.
std::string hexs(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// Bits of the flags word. A datagram with none of ACK, FIN and DONE set is taken as data
// throughout the tests, whatever CONTINUE, RETRANSMIT or ERROR say. An ACK keeps the flags of the
// fragment it answers, so it is recognised by its bit and not by equality: the ACK of a repeated
// single fragment is RETRANSMIT | ACK.
constexpr uint16_t ACK = 0x01, FIN = 0x02, RETRANSMIT = 0x04, CONTINUE = 0x08, ERROR = 0x10, DONE = 0x40,
                   PING = 0x80;

// A received datagram taken apart. raw keeps all its bytes because answer() builds control packets
// from the original header; data is the part from byte 17 on and may be empty.
struct Dgram {
  uint16_t len = 0, flags = 0, seq = 0, cli = 0, srv = 0;
  uint8_t cmd = 0, sub = 0;
  Bytes data, raw;
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Lays out the 17 header bytes, numbers in big-endian order: marker at 0, len at 1, flags at 3,
// seq at 5, cli at 7, srv at 9, four zero bytes at 11, cmd at 15 and sub at 16. len goes in as
// given; the caller adds the 11 to the body size.
Bytes header(uint16_t len, uint16_t flags, uint16_t seq, uint16_t cli, uint16_t srv, uint8_t cmd, uint8_t sub) {
  return {0xBA, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), static_cast<uint8_t>(flags >> 8),
          static_cast<uint8_t>(flags), static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
          static_cast<uint8_t>(cli >> 8), static_cast<uint8_t>(cli), static_cast<uint8_t>(srv >> 8),
          static_cast<uint8_t>(srv), 0, 0, 0, 0, cmd, sub};
}

// A client that speaks the protocol by hand.
class RawClient {
 public:
  // port 0: any free port.
  explicit RawClient(const kvtest::SimServer& s, uint16_t port = 0) {
    // The socket is bound to loopback but not connected, so it also receives datagrams that come
    // from another address than the server's; the inject test with a different source needs that.
    // Binding before the first send fixes the port by which the server tells clients apart.
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    me.sin_port = htons(port);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    server_.sin_family = AF_INET;
    server_.sin_port = htons(static_cast<uint16_t>(s.port()));
    inet_pton(AF_INET, s.address().c_str(), &server_.sin_addr);
  }
  // Closing frees the port. The reused-port test destroys one client before it binds the next to
  // the same number.
  ~RawClient() { close(fd_); }
  // Asks the socket itself, since with port 0 the number was chosen by the kernel at bind.
  uint16_t port() const {
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len);
    return ntohs(me.sin_port);
  }

  // An empty vector still goes out, as a UDP datagram without payload; the malformed-datagram test
  // counts on that.
  void send_raw(const Bytes& b) {
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  void send(uint16_t flags, uint16_t seq, uint16_t cli, uint8_t cmd, uint8_t sub, const Bytes& data,
            uint16_t total = 0) {
    // len describes the whole request and not the fragment: each fragment of a 5000-byte body
    // carries 5011. With total left at 0 the size of data is used, which fits a request of one
    // fragment. srv is 0 because the server hands out that identifier with its reply.
    Bytes b = header(static_cast<uint16_t>((total ? total : data.size()) + 11), flags, seq, cli, 0, cmd, sub);
    b.insert(b.end(), data.begin(), data.end());
    send_raw(b);
  }
  // The first 18 bytes of d with its flags word replaced, as the control packets are built.
  void answer(const Dgram& d, uint16_t flags) {
    // Copying the header sends seq, cli, srv, cmd and sub back unchanged, and these are what lets
    // the server find the fragment or reply meant. A datagram with an empty body has only 17
    // bytes, so min stops the copy there and the resize adds one zero byte to reach 18.
    Bytes c(d.raw.begin(), d.raw.begin() + std::min<size_t>(18, d.raw.size()));
    c.resize(18, 0);
    c[3] = static_cast<uint8_t>(flags >> 8);
    c[4] = static_cast<uint8_t>(flags);
    send_raw(c);
  }
  // Gives nothing on a timeout, and also for a datagram shorter than a header, which is recorded
  // as a failure as well. Tests that provoke short datagrams use recv_bytes instead. A timeout of
  // 0 takes only what is already waiting.
  std::optional<Dgram> recv(int timeout_ms = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    // Larger than the biggest possible UDP payload, so recv cannot cut a datagram short.
    uint8_t buf[70000];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // The fixed offsets read below reach byte 16, so anything under 17 bytes must stop here.
    if (n < 17) {
      ADD_FAILURE() << "server sent a datagram of " << n << " bytes";
      return std::nullopt;
    }
    Dgram d;
    d.raw.assign(buf, buf + n);
    EXPECT_EQ(buf[0], 0xBA);
    d.len = be16(buf + 1);
    d.flags = be16(buf + 3);
    d.seq = be16(buf + 5);
    d.cli = be16(buf + 7);
    d.srv = be16(buf + 9);
    EXPECT_EQ(Bytes(buf + 11, buf + 15), Bytes(4, 0)) << "reserved bytes";
    d.cmd = buf[15];
    d.sub = buf[16];
    d.data.assign(buf + 17, buf + n);
    return d;
  }
  // Everything that arrives until the line is quiet for quiet_ms.
  std::vector<Dgram> drain(int quiet_ms = 150) {
    // Each arrival restarts the quiet period. A sender that repeats faster than quiet_ms keeps
    // this going until it gives up, so tests with short repeat timers use collect, which has a
    // fixed end.
    std::vector<Dgram> v;
    while (auto d = recv(quiet_ms)) v.push_back(*d);
    return v;
  }
  // Everything that arrives within ms.
  std::vector<Dgram> collect(int ms) {
    std::vector<Dgram> v;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // The rest of the window is worked out anew each round because recv returns as soon as
      // something arrives. Less than a whole millisecond is rounded down to 0 and ends the loop.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return v;
      if (auto d = recv(static_cast<int>(left.count()))) v.push_back(*d);
    }
  }
  // One datagram as it came, whatever its size.
  std::optional<Bytes> recv_bytes(int timeout_ms = 2000) {
    // Makes no check of the header, so injected and truncated datagrams can be read. An empty
    // datagram comes back as an empty vector, which is still a value and differs from the
    // timeout's nullopt.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    uint8_t buf[70000];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return Bytes(buf, buf + n);
  }

 private:
  int fd_ = -1;
  sockaddr_in server_{};
};

// One request and its reply, conducted as a well-behaved client does.
struct Exchange {
  // Every ACK and FIN that arrives is counted, repeats included, so a test can tell how often the
  // server sent them.
  int acks = 0;
  int fins = 0;
  bool done = false;
  // Keyed by seq, so the fragments are joined in order whatever order they arrive in; a second
  // arrival of a seq only raises repeats.
  std::map<uint16_t, Dgram> frags;
  int repeats = 0;
  Bytes body;
  uint8_t cmd = 0, sub = 0;
  uint16_t flags = 0, srv = 0;
};

// Sends all fragments first, then answers whatever arrives: DONE for a FIN, ACK for a data
// fragment, and FIN once the reply is complete. The server's DONE for that FIN ends the loop.
// Request fragments and the closing FIN are sent once only, so this suits runs in which the faults
// leave those and the DONE alone. Replies must come on the request's own cli.
Exchange exchange(RawClient& c, uint16_t cli, uint8_t cmd, uint8_t sub, const Bytes& data, size_t frag = 1474) {
  // An empty body still needs one fragment. Otherwise the division rounds up: 5000 bytes at 1474
  // give 6473 / 1474 = 4 fragments, the last with 578 bytes.
  size_t n = data.empty() ? 1 : (data.size() + frag - 1) / frag;
  for (size_t i = 0; i < n; ++i) {
    Bytes part(data.begin() + static_cast<long>(std::min(data.size(), i * frag)),
               data.begin() + static_cast<long>(std::min(data.size(), (i + 1) * frag)));
    c.send(i + 1 < n ? CONTINUE : 0, static_cast<uint16_t>(i), cli, cmd, sub, part, static_cast<uint16_t>(data.size()));
  }
  Exchange e;
  int last = -1;
  // An overall limit, so that a missing DONE becomes a test failure and not a hang; recv waits in
  // shorter slices to let the limit be checked.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!e.done && std::chrono::steady_clock::now() < until) {
    auto d = c.recv(500);
    if (!d) continue;
    if (d->flags & PING) {
      ADD_FAILURE() << "unexpected PING";
    } else if (d->flags & ACK) {
      EXPECT_EQ(d->cli, cli);
      ++e.acks;
    } else if (d->flags & FIN) {
      EXPECT_EQ(d->cli, cli);
      ++e.fins;
      // Each FIN is answered, a repeated one too, since a repeat means that the server has not
      // seen a DONE yet.
      c.answer(*d, DONE);
    } else if (d->flags & DONE) {
      e.done = true;
    } else {
      EXPECT_EQ(d->cli, cli);
      // The ACK goes out before the check for a repeat: a fragment that comes again must be
      // acknowledged again, or the server would go on sending it.
      c.answer(*d, static_cast<uint16_t>(d->flags | ACK));
      if (e.frags.count(d->seq)) {
        ++e.repeats;
        continue;
      }
      if (e.frags.empty()) {
        // Taken from the fragment that arrives first. Its flags may contain CONTINUE, so callers
        // mask out the bit they are interested in.
        e.srv = d->srv;
        e.cmd = d->cmd;
        e.sub = d->sub;
        e.flags = d->flags;
      }
      EXPECT_EQ(d->srv, e.srv) << "one srv_ident for all fragments of a reply";
      // The fragment without CONTINUE carries the highest seq. The reply is complete when the map
      // holds last + 1 entries, for example ten when last is 9; until the last fragment has come,
      // last stays -1 and the size is not looked at.
      if (!(d->flags & CONTINUE)) last = d->seq;
      e.frags[d->seq] = *d;
      if (last >= 0 && e.frags.size() == static_cast<size_t>(last) + 1) {
        for (auto& [s, f] : e.frags) e.body.insert(e.body.end(), f.data.begin(), f.data.end());
        c.answer(*d, FIN);
      }
    }
  }
  EXPECT_TRUE(e.done) << "no DONE for the client's FIN";
  return e;
}

// Each test gets a server process of its own, so counters, identifiers and registrations begin
// empty. start() must run before sim or cl is used. cl is declared after sim and therefore
// destroyed first, while the server is still there.
class SimServerTest : public ::testing::Test {
 protected:
  void start(const std::string& scenario = "") {
    kvtest::SimServerOptions o;
    o.scenario_text = scenario;
    sim = std::make_unique<kvtest::SimServer>(o);
    cl = std::make_unique<RawClient>(*sim);
  }
  std::unique_ptr<kvtest::SimServer> sim;
  std::unique_ptr<RawClient> cl;
};

TEST_F(SimServerTest, RegisterHandshakeRunsAckFinReplyDone) {
  start("set version \"SIM 2.0\\nInternal 7\"\n");
  // The steps are taken one by one here, without exchange(), to pin down the order in which the
  // datagrams arrive and the exact size and flags of each.
  cl->send(0, 0, 1, 6, 1, {0});
  auto ack = cl->recv();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->flags, ACK);
  EXPECT_EQ(ack->raw.size(), 18u);
  // The ACK echoes the request's header: 11 plus the one data byte gives 12, and 17 header bytes
  // plus one gives the 18 of the raw size.
  EXPECT_EQ(ack->len, 12);
  auto fin = cl->recv();
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->flags, FIN);
  EXPECT_EQ(fin->raw.size(), 18u);
  EXPECT_EQ(fin->cli, 1);
  cl->answer(*fin, DONE);
  auto rep = cl->recv();
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->flags, 0);
  EXPECT_EQ(rep->cli, 1);
  EXPECT_NE(rep->srv, 0);
  EXPECT_EQ(rep->seq, 0);
  EXPECT_EQ(rep->cmd, 6);
  EXPECT_EQ(rep->sub, 1);
  // The \n in the quoted scenario text becomes a real newline, and the reply ends the text with a
  // zero byte.
  EXPECT_EQ(rep->data, cat({T("SIM 2.0\nInternal 7"), {0}}));
  EXPECT_EQ(rep->len, rep->data.size() + 11);
  cl->answer(*rep, ACK);
  cl->answer(*rep, FIN);
  auto done = cl->recv();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->flags, DONE);
  EXPECT_EQ(done->srv, rep->srv);
  EXPECT_FALSE(cl->recv(200)) << "nothing more after DONE";
  EXPECT_EQ(sim->counter("requests"), 1u);
  EXPECT_EQ(sim->counter("req.6.1"), 1u);
  EXPECT_EQ(sim->counter("replies.done"), 1u);
  EXPECT_EQ(sim->ok("clients").substr(0, 1), "1");

  // Unregistering is answered with an empty body, a datagram of just the header, and takes the
  // client off the list.
  Exchange bye = exchange(*cl, 2, 6, 2, {});
  EXPECT_EQ(bye.cmd, 6);
  EXPECT_EQ(bye.sub, 2);
  EXPECT_TRUE(bye.body.empty());
  EXPECT_EQ(sim->ok("clients"), "0");
}

// Reply bodies against bytes written out by hand from the formats.
TEST_F(SimServerTest, ReplyBodiesFollowTheFormats) {
  start(R"(set version "v1\nI"
printer p1 adapter 1:10.0.0.1:1 name "n" desc "d" read "r" write "w" model 4 type 2 features 0x0102
info p1 colour 1 duplex 0 memory 0x01020304 name "a" npa "b" serial "c" extra 5 6
input p1 kind 1 number 2 position 3 media 4 capacity 250 name "T" extra 9
option p1 name "D"
panel p1 rows 2 cols 16 line "READY" line "" lock 4 led 0 1 led 2 3
printer p2 adapter 2:10.0.0.2:9100 name "m" model 7
status p2 kind 2 state 2048 item 01020304 2 300 item 05060708 4 "hi"
printer p3 adapter 3:10.0.0.3
status p3 kind 4 state 0 node 1 2 3 4 5 6 7 "t"
panel p3 format 7 rows 1 cols 4 screen "AB" attrs 0102
tag command 5 area 2 name "a" desc "b" type 13 access 3 value 1 "x" value 2 "y"
tag command 4 area 0 name "c" type 9 access 1
tag command 5 area 0 name "s" type 3 access 2 min 1 max 32
)");
  // The adapter forms as they travel: type 1 has the four address bytes and then the character '1'
  // (0x31), type 2 has the address and a 16-bit port (9100 is 0x238c), type 3 the address alone.
  const Bytes p1 = H("01 0a000001 31"), p2 = H("02 0a000002 238c"), p3 = H("03 0a000003");
  struct Case {
    const char* what;
    uint8_t cmd, sub;
    Bytes data;
    uint8_t rcmd, rsub;
    uint16_t flags;
    Bytes body;
  };
  // Texts are a length byte, the bytes and a zero, so "a" is 01 61 00. The 16-bit number before a
  // block counts the bytes after it: the input block 01 000a 01020304 00fa 015400 09 has 13, hence
  // 000d. In the text panel the two LED numbers 0 and 2 come first and their states 1 and 3 after
  // them. The third field of each tag entry is its position: 0, 1, 2.
  const Case cases[] = {
      {"register client", 6, 1, {0}, 6, 1, 0, cat({T("v1\nI"), {0}})},
      {"printer list", 1, 1, {}, 1, 9, 0, cat({H("0003"), p1, p2, p3})},
      {"entry without info", 1, 2, p2, 1, 8, 0,
       cat({p2, H("01 6d 00  0000  0000  0007 0000 0000  0000  0000")})},
      {"entry with info and lists", 1, 2, p1, 1, 8, 0,
       cat({p1, H("01 6e 00  01 64 00  01 72 00  0004 0002 0102  01 77 00"),
            H("0011 01 00 01020304 016100 016200 016300 05 06"),   // block of 17 bytes
            H("000d 01 000a 01020304 00fa 015400 09"),             // inputs
            H("0000"),                                             // outputs
            H("0006 01 0003 014400"),                              // options
            H("0000 0000")})},                                     // supplies, heads
      {"unknown printer", 1, 2, H("01 0a000009 31"), 1, 8, ERROR, cat({H("0001 11"), T("Printer not found"), {0}})},
      {"adapter of unknown type", 1, 2, H("07 0a000001"), 1, 8, ERROR,
       cat({H("0001 11"), T("Printer not found"), {0}})},
      {"npa status", 3, 5, p2, 3, 4, 0, H("02 0800 0002  01020304 02 012c  05060708 04 02 6869 00")},
      {"snmp status", 3, 5, p3, 3, 4, 0,
       H("04 0000 0008 0001  0001 0001 00000001  0002 0001 00000002  0003 0001 00000003  0004 0001 00000004"
         "0005 0001 00000005  0006 0001 00000006  0007 0001 00000007  0008 0001 01 74 00")},
      {"text panel", 2, 4, p1, 2, 7, 0,
       H("0064 0000 0002 0010  0002 05 5245414459 00  00 00  0004  0002 00000000 00000002 00000001 00000003")},
      {"other panel format", 2, 4, p3, 2, 7, 0, H("0007 0000 0001 0004  41422020  00 0102")},
      {"tag dictionary", 6, 6, {}, 6, 7, 0,
       H("0003  0005 0002 0000 016100 016200 0d 03 02 0002 00 0001 017800 0002 017900"
         "      0004 0000 0001 016300 0000 09 01 00"
         "      0005 0000 0002 017300 0000 03 02 02 01 20 00")},
      {"echo", 4, 1, H("0102"), 4, 3, 0, H("0000 0102")},
      {"request without handler", 9, 9, {}, 9, 9, ERROR, cat({H("0014 0f"), T("Unknown request"), {0}})},
  };
  uint16_t cli = 1;
  // All cases run against one server, so each takes a new cli; the same cli and command pair again
  // would count as a repeat and get no reply.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange e = exchange(*cl, cli++, c.cmd, c.sub, c.data);
    EXPECT_EQ(e.cmd, c.rcmd);
    EXPECT_EQ(e.sub, c.rsub);
    EXPECT_EQ(e.flags & ERROR, c.flags);
    EXPECT_EQ(hexs(e.body), hexs(c.body));
  }
}

TEST_F(SimServerTest, LargeRequestAndReplyTravelInFragments) {
  start();
  // Changes only how replies are cut; the request still goes out in the client's own fragments of
  // 1474 bytes.
  sim->ok("set fragment_size 512");
  Bytes data(5000);
  // The pattern repeats after 256 bytes, and 1474 is no multiple of that, so request fragments
  // joined in the wrong order would change the echoed body.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Exchange e = exchange(*cl, 9, 4, 1, data);  // 4 fragments of at most 1474
  EXPECT_EQ(e.acks, 4);
  EXPECT_EQ(e.fins, 1);
  ASSERT_EQ(e.frags.size(), 10u);  // 5002 bytes in 512-byte fragments
  for (auto& [seq, f] : e.frags) {
    // Every fragment states the length of the whole reply: 2 status bytes and the 5000 echoed
    // ones, plus 11. Nine fragments of 512 hold 4608 bytes, which leaves 394 for the tenth.
    EXPECT_EQ(f.len, 5002 + 11);
    EXPECT_EQ((f.flags & CONTINUE) != 0, seq < 9) << "fragment " << seq;
    EXPECT_EQ(f.data.size(), seq < 9 ? 512u : 5002u - 9 * 512);
  }
  EXPECT_EQ(e.body, cat({H("0000"), data}));
  EXPECT_EQ(e.repeats, 0);
  EXPECT_EQ(sim->counter("requests"), 1u);
}

TEST_F(SimServerTest, UnacknowledgedReplyFragmentIsSentAgainWithRetransmit) {
  start("set resend_ms 150\n");
  cl->send(0, 0, 4, 4, 1, H("aa"));
  // The variables of one declaration are initialised from left to right, so they receive the
  // datagrams in order of arrival. The reply does not wait for the DONE here, which is why all
  // three can be read before anything is answered.
  auto ack = cl->recv(), fin = cl->recv(), rep = cl->recv();
  ASSERT_TRUE(ack && fin && rep);
  ASSERT_EQ(rep->flags & (ACK | FIN | DONE), 0);
  EXPECT_EQ(rep->flags & RETRANSMIT, 0);
  // Ends the repeats of the FIN, so that the next datagram to arrive is the repeated fragment.
  cl->answer(*fin, DONE);
  // No ACK from us: the fragment comes again, marked.
  auto again = cl->recv(1000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->flags, RETRANSMIT);
  EXPECT_EQ(again->seq, rep->seq);
  EXPECT_EQ(again->srv, rep->srv);
  EXPECT_EQ(again->data, rep->data);
  cl->answer(*again, static_cast<uint16_t>(again->flags | ACK));
  // 400 ms covers more than two resend periods of 150 ms, so a fragment still being repeated would
  // show up.
  EXPECT_FALSE(cl->recv(400)) << "an acknowledged fragment is not sent again";
  cl->answer(*again, FIN);
  auto done = cl->recv();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->flags, DONE);
  EXPECT_GE(sim->counter("retransmits"), 1u);
  EXPECT_EQ(sim->counter("requests"), 1u);
}

TEST_F(SimServerTest, DroppedAckMakesTheClientRepeatWithoutASecondHandling) {
  start();
  EXPECT_EQ(sim->ok("fault tx ack drop first 1"), "1");
  // The rule loses only the first ACK. The server has the request all the same and goes on to FIN
  // and reply, so the client alone believes that its fragment was lost.
  cl->send(0, 0, 5, 4, 1, H("01"));
  auto first = cl->drain();
  // FIN and the reply, but no ACK.
  int acks = 0, replies = 0;
  for (const Dgram& d : first) {
    acks += (d.flags & ACK) != 0;
    replies += (d.flags & (ACK | FIN | DONE)) == 0;
  }
  EXPECT_EQ(acks, 0);
  EXPECT_EQ(replies, 1);
  // The client repeats the fragment: acknowledged this time, handled no second time.
  cl->send(RETRANSMIT, 0, 5, 4, 1, H("01"));
  // Just the ACK, with the request's RETRANSMIT bit echoed. A second reply here would mean that
  // the request had been handled twice.
  auto second = cl->drain();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].flags, RETRANSMIT | ACK);
  EXPECT_EQ(sim->counter("drop.tx"), 1u);
  EXPECT_EQ(sim->counter("requests"), 1u);
  EXPECT_EQ(sim->counter("duplicates"), 1u);
  EXPECT_EQ(sim->counter("replies"), 1u);
}

TEST_F(SimServerTest, DuplicateRequestIsHandledOnce) {
  start();
  Bytes data(3000, 0x55);
  // Fragment 0 twice while the request is open, then the whole request again once done.
  cl->send(CONTINUE, 0, 7, 4, 1, Bytes(data.begin(), data.begin() + 1500), 3000);
  cl->send(CONTINUE, 0, 7, 4, 1, Bytes(data.begin(), data.begin() + 1500), 3000);
  // Sends fragment 0 for the third time and fragment 1 for the first. That makes four fragments
  // and four ACKs, and two of the copies of fragment 0 count as frag.dup.
  Exchange e = exchange(*cl, 7, 4, 1, data, 1500);
  EXPECT_EQ(e.body, cat({H("0000"), data}));
  EXPECT_EQ(e.acks, 4) << "every fragment is acknowledged, repeats too";
  EXPECT_EQ(sim->counter("frag.dup"), 2u);
  // The whole request once more after the exchange ended: acknowledged, nothing else.
  cl->send(CONTINUE, 0, 7, 4, 1, Bytes(data.begin(), data.begin() + 1500), 3000);
  cl->send(0, 1, 7, 4, 1, Bytes(data.begin() + 1500, data.end()), 3000);
  auto again = cl->drain();
  // The server still remembers the finished request, so both fragments are acknowledged without a
  // FIN or a reply, and each adds one to duplicates.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].flags, CONTINUE | ACK);
  EXPECT_EQ(again[1].flags, ACK);
  EXPECT_EQ(sim->counter("requests"), 1u);
  EXPECT_EQ(sim->counter("replies"), 1u);
  EXPECT_EQ(sim->counter("duplicates"), 2u);
  // The same identifier with another pair is a new request.
  Exchange other = exchange(*cl, 7, 6, 8, {});
  // A request is recognised as a repeat by its command pair as well as its cli, so 6/8 on
  // identifier 7 is handled although 4/1 used it before.
  EXPECT_EQ(other.cmd, 6);
  EXPECT_EQ(other.sub, 8);
  EXPECT_EQ(sim->counter("requests"), 2u);
}

TEST_F(SimServerTest, NewClientOnAReusedPortStartsANewHistory) {
  start("printer p0 adapter 3:10.0.0.1\n");
  const Bytes reg_status{3, 10, 0, 0, 1};
  // These exchanges run to their end. The client's FIN for the registration reply matters most: it
  // tells the server that this client will not send the request again, so a later registration
  // from the same port must come from a new process.
  EXPECT_EQ(exchange(*cl, 1, 6, 1, H("00")).cmd, 6);
  EXPECT_EQ(exchange(*cl, 2, 3, 5, reg_status).sub, 4);
  EXPECT_EQ(exchange(*cl, 3, 6, 8, {}).sub, 8);
  EXPECT_EQ(sim->ok("sessions").substr(0, 1), "1");
  // The process ends; the next one gets the same port and counts its identifiers from 1 again.
  const uint16_t port = cl->port();
  // The old socket has to be closed before the new client can bind the same port.
  cl.reset();
  cl = std::make_unique<RawClient>(*sim, port);
  // Same address, port, cli and command pair as the first registration. If the server kept its
  // history it would only acknowledge this, and the exchange would time out.
  Exchange again = exchange(*cl, 1, 6, 1, H("00"));
  EXPECT_EQ(again.cmd, 6) << "the new client's registration is answered";
  EXPECT_EQ(exchange(*cl, 3, 6, 8, {}).sub, 8) << "and so is a request on an identifier the old one used";
  // Three requests from the first client and two from the second, none of them taken for a repeat.
  EXPECT_EQ(sim->counter("requests"), 5u);
  EXPECT_EQ(sim->counter("duplicates"), 0u);
  EXPECT_EQ(sim->counter("clients.new"), 1u);
  EXPECT_EQ(sim->ok("sessions"), "0") << "the old process's registrations ended with it";
}

TEST_F(SimServerTest, RepeatedRegisterBeforeItsReplyEndedIsStillARepeat) {
  start();
  cl->send(0, 0, 1, 6, 1, H("00"));
  auto first = cl->drain();
  ASSERT_EQ(first.size(), 3u) << "ACK, FIN and the reply";
  // The reply is not yet closed by the client: a repeat is the same client, not a new one.
  cl->send(RETRANSMIT, 0, 1, 6, 1, H("00"));
  auto second = cl->drain();
  // The counterpart of the reused-port case: the reply has been sent but no FIN has come for it,
  // so the same registration again is only acknowledged and nothing is forgotten.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].flags, RETRANSMIT | ACK);
  EXPECT_EQ(sim->counter("requests"), 1u);
  EXPECT_EQ(sim->counter("duplicates"), 1u);
  EXPECT_EQ(sim->counter("clients.new"), 0u);
}

TEST_F(SimServerTest, UpdatesOfOneRegistrationGoOutOneAfterAnother) {
  start("printer p0 adapter 3:10.0.0.1\nprinter p1 adapter 3:10.0.0.2\n");
  // Registers the client and then both printers, p0 on cli 2 and p1 on cli 3. Pushes arrive on the
  // cli of their registration, which is how the two streams are told apart below.
  exchange(*cl, 1, 6, 1, H("00"));
  exchange(*cl, 2, 3, 5, Bytes{3, 10, 0, 0, 1});
  exchange(*cl, 3, 3, 5, Bytes{3, 10, 0, 0, 2});
  sim->ok("push status p0 kind 1 state 0 value 1");
  sim->ok("push status p0 kind 1 state 0 value 2");
  sim->ok("push status p1 kind 1 state 0 value 7");
  // The first update of p0 and the one of p1 come at once; p0's second waits.
  auto now = cl->drain();
  ASSERT_EQ(now.size(), 2u);
  std::map<uint16_t, Dgram> by_cli;
  for (const Dgram& d : now) by_cli[d.cli] = d;
  ASSERT_EQ(by_cli.count(2), 1u);
  ASSERT_EQ(by_cli.count(3), 1u);
  // One byte of kind, two of state and two of value, so value 1 ends in 0001.
  EXPECT_EQ(by_cli[2].data, H("01 0000 0001"));
  EXPECT_EQ(by_cli[3].data, H("01 0000 0007"));
  cl->answer(by_cli[2], static_cast<uint16_t>(by_cli[2].flags | ACK));
  EXPECT_TRUE(cl->drain().empty()) << "acknowledged but not closed: the next update still waits";
  // Closing the first lets the second go.
  cl->answer(by_cli[2], FIN);
  // The FIN gets its DONE first, and the end of that update then releases the waiting one on the
  // same cli under a new srv.
  auto next = cl->drain();
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].flags, DONE);
  EXPECT_EQ(next[1].cli, 2);
  EXPECT_EQ(next[1].data, H("01 0000 0002"));
  EXPECT_NE(next[1].srv, by_cli[2].srv);
  EXPECT_EQ(sim->counter("pushes"), 3u);
}

// Odd fragment sequences: what gets joined, and what the server counts as bad.
TEST_F(SimServerTest, BadFragmentsAreDroppedAndTheRestReassembled) {
  // Nothing is answered in this test, so the timers are set far beyond its length; otherwise
  // repeated FINs and replies would mix with the datagrams being counted.
  start("set resend_ms 60000\nset fin_ms 60000\n");
  struct Frag {
    uint16_t seq;
    bool more;
    const char* data;
  };
  struct Case {
    const char* what;
    std::vector<Frag> frags;
    const char* joined;
    const char* counter;
  };
  // A request completes only when seq 0 to the last are all there, which is why each case sends
  // the piece that completes it at the end. In "stored above a late last" fragment 3 is kept at
  // first, until fragment 2 comes without CONTINUE and makes 2 the last; 3 is then discarded and
  // aabbcc remains. In "second last fragment" the last is already known to be 2, so the 1 without
  // CONTINUE is dropped and the proper 1 is taken afterwards.
  const Case cases[] = {
      {"out of order", {{1, false, "bb"}, {0, true, "aa"}}, "aabb", nullptr},
      {"beyond the last", {{1, false, "bb"}, {2, true, "cc"}, {0, true, "aa"}}, "aabb", "frag.beyond"},
      {"stored above a late last", {{3, true, "dd"}, {2, false, "cc"}, {1, true, "bb"}, {0, true, "aa"}}, "aabbcc",
       "frag.beyond"},
      {"second last fragment", {{2, false, "cc"}, {1, false, "bb"}, {1, true, "bb"}, {0, true, "aa"}}, "aabbcc",
       "frag.lastagain"},
      {"repeat", {{0, true, "aa"}, {0, true, "aa"}, {1, false, "bb"}}, "aabb", "frag.dup"},
  };
  uint16_t cli = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim->ok("clear counters");
    // No total is passed, so len covers just the single fragment; the joining goes by seq and
    // CONTINUE.
    for (const Frag& f : c.frags) cl->send(f.more ? CONTINUE : 0, f.seq, cli, 4, 1, H(f.data));
    auto got = cl->drain();
    int acks = 0;
    Bytes body;
    for (const Dgram& d : got) {
      if (d.flags & ACK) ++acks;
      if ((d.flags & (ACK | FIN | DONE)) == 0) body = d.data;
    }
    // Dropped fragments are acknowledged as well, so a client does not keep repeating something
    // the server will not use.
    EXPECT_EQ(acks, static_cast<int>(c.frags.size())) << "each fragment is acknowledged";
    EXPECT_EQ(hexs(body), "0000" + std::string(c.joined));
    EXPECT_EQ(sim->counter("requests"), 1u);
    if (c.counter) {
      EXPECT_GE(sim->counter(c.counter), 1u);
    }
    // The earlier requests never got their DONE and are still remembered, so each case needs an
    // identifier of its own.
    ++cli;
  }
}

TEST_F(SimServerTest, MalformedDatagramsDoNotUpsetTheServer) {
  start();
  // All four sizes are below the 17-byte header, the empty datagram included, and each must count
  // as rx.short.
  for (size_t n : {0, 1, 5, 16}) cl->send_raw(Bytes(n, 0xBA));
  // Control packets for nothing in progress.
  cl->send_raw(header(11, ACK, 3, 1, 77, 6, 1));
  // No request with cli 42 exists, just as no reply has the srv 77 of the ACK above; both are
  // counted as stray and otherwise ignored.
  cl->send_raw(header(11, DONE, 0, 42, 0, 6, 1));
  cl->send_raw(header(11, PING, 0, 0, 0, 6, 8));
  // A 17-byte request: no data byte; its ACK is still 18 bytes.
  cl->send_raw(header(11, 0, 0, 8, 0, 4, 1));
  auto got = cl->drain();
  ASSERT_FALSE(got.empty());
  // The ACK of the request is the first thing to come back, so none of the datagrams sent before
  // it was answered.
  EXPECT_EQ(got[0].flags, ACK);
  EXPECT_EQ(got[0].raw.size(), 18u);
  EXPECT_EQ(sim->counter("rx.short"), 4u);
  EXPECT_EQ(sim->counter("ack.stray"), 1u);
  EXPECT_EQ(sim->counter("done.stray"), 1u);
  EXPECT_EQ(sim->counter("requests"), 1u);
  // A FIN naming no reply still gets its DONE.
  cl->send_raw(cat({header(11, FIN, 0, 1, 999, 6, 1), {0}}));
  auto done = cl->recv();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->flags, DONE);
  // The answer repeats the srv of the FIN although no such reply exists. A client that repeats its
  // FIN after the reply is gone can thus still finish.
  EXPECT_EQ(done->srv, 999);
  EXPECT_EQ(sim->command("ping"), "ok pong");
}

// Garbage with plausible headers, through the fault paths too; the server must keep serving
// (and end cleanly: SimServer fails the test on a crash or a sanitizer report).
TEST_F(SimServerTest, RandomDatagramsNeverUpsetTheServer) {
  // Short limits make requests and replies expire and be forgotten while the flood is still
  // running, and 7-byte fragments cut most replies into pieces, so timers, reassembly and fault
  // rules all work at once.
  start("set resend_ms 50\nset fin_ms 50\nset limit_ms 300\nset memory_ms 50\nset fragment_size 7\n"
        "printer p adapter 3:10.0.0.1\n"
        "fault rx any dup prob 0.1 seed 3\nfault tx any reorder prob 0.1 seed 4\n"
        "fault rx any truncate 20 prob 0.1 seed 5\nfault tx data delay 20 prob 0.1 seed 6\n");
  static const uint16_t flags[] = {0, CONTINUE, ACK, FIN, DONE, PING, ACK | FIN, CONTINUE | ACK, ERROR, 0xffff};
  static const uint8_t pairs[][2] = {{1, 1}, {1, 2}, {3, 5}, {3, 6}, {2, 4}, {2, 5}, {4, 1}, {6, 1}, {6, 2}, {6, 6}};
  // A fixed seed gives the same datagrams in every run; their timing against the server's timers
  // can still differ.
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    // 0 to 47 bytes, so some are shorter than a header. The longer ones get usable flags,
    // identifiers and commands, while the first byte, the length and the reserved bytes stay
    // random.
    Bytes d(rng() % 48);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    if (d.size() >= 17) {
      uint16_t f = flags[rng() % std::size(flags)];
      d[3] = static_cast<uint8_t>(f >> 8);
      d[4] = static_cast<uint8_t>(f);
      d[5] = d[7] = d[9] = 0;
      d[6] = static_cast<uint8_t>(rng() % 4);      // seq
      // Small ranges for seq, cli and srv make datagrams meet each other's requests and replies,
      // instead of each naming something unknown.
      d[8] = static_cast<uint8_t>(1 + rng() % 32);  // cli
      d[10] = static_cast<uint8_t>(rng() % 4);     // srv
      const auto& pr = pairs[rng() % std::size(pairs)];
      d[15] = pr[0];
      d[16] = pr[1];
      if (rng() % 4 == 0) {  // now and then a request naming the printer
        // Cut to the bare header and followed by the adapter of p, so that some requests get past
        // the printer lookup.
        d.resize(17);
        for (uint8_t b : H("03 0a000001")) d.push_back(b);
      }
    }
    cl->send_raw(d);
    // Empties the socket now and then without waiting. recv_bytes is needed because the truncate
    // rule can affect what comes back, and recv would report a short datagram as a failure.
    if (i % 32 == 0) while (cl->recv_bytes(0)) {
      }
  }
  // Waits for 500 ms of silence, longer than the 300 ms after which the server gives up, so
  // leftovers do not run into the exchange below.
  while (cl->recv_bytes(500)) {
  }
  EXPECT_EQ(sim->command("ping"), "ok pong");
  EXPECT_GT(sim->counter("requests"), 10u);  // each identifier stays busy: no DONE comes
  sim->ok("clear faults");
  // cli 200 lies outside the 1 to 32 used above, so no remembered request can be mistaken for this
  // one.
  Exchange e = exchange(*cl, 200, 4, 1, H("abcd"));
  EXPECT_EQ(e.body, H("0000abcd"));
}

TEST_F(SimServerTest, FinRepeatsUntilDoneAndRepliesCanWaitForIt) {
  start("set fin_ms 100\nset reply_after_done on\n");
  cl->send(0, 0, 3, 4, 1, H("01"));
  // A fixed window of 450 ms has room for FINs at about 0, 100, 200, 300 and 400 ms. Asking for
  // three leaves slack on a slow machine.
  auto got = cl->collect(450);
  int fins = 0, replies = 0;
  std::optional<Dgram> fin;
  for (const Dgram& d : got) {
    if (d.flags == FIN) {
      ++fins;
      fin = d;
    }
    replies += (d.flags & (ACK | FIN | DONE)) == 0;
  }
  EXPECT_GE(fins, 3) << "FIN is repeated every fin_ms";
  EXPECT_EQ(replies, 0) << "the reply waits for the DONE";
  ASSERT_TRUE(fin);
  cl->answer(*fin, DONE);
  auto after = cl->collect(300);
  // FINs at the old pace would appear about three times in these 300 ms, so a single datagram
  // shows that the DONE stopped them.
  ASSERT_EQ(after.size(), 1u) << "the reply, and no more FINs";
  EXPECT_EQ(after[0].cmd, 4);
  EXPECT_EQ(after[0].sub, 3);
  EXPECT_EQ(sim->counter("done.received"), 1u);
}

TEST_F(SimServerTest, FinIsGivenUpAtTheLimit) {
  start("set fin_ms 50\nset limit_ms 300\n");
  cl->send(0, 0, 3, 6, 8, {});
  auto got = cl->collect(600);
  int fins = 0;
  for (const Dgram& d : got) fins += d.flags == FIN;
  // At one FIN every 50 ms, the limit of 300 ms allows six or seven. Without giving up, the 600 ms
  // window would hold about twelve, which the upper bound of 8 excludes.
  EXPECT_GE(fins, 3);
  EXPECT_LE(fins, 8);
  EXPECT_EQ(sim->counter("fin.giveup"), 1u);
}

TEST_F(SimServerTest, FaultsReorderAndTruncateWhatIsSent) {
  start("set fragment_size 2\n");
  sim->ok("fault tx data reorder first 1");
  cl->send(0, 0, 1, 4, 1, H("01"));  // reply 00 00 01: fragments 0000 and 01
  std::vector<uint16_t> order;
  for (const Dgram& d : cl->drain())
    if ((d.flags & (ACK | FIN | DONE)) == 0) order.push_back(d.seq);
  // The first data datagram is held back until the next has gone out, so 0 follows 1.
  EXPECT_EQ(order, (std::vector<uint16_t>{1, 0}));
  sim->ok("clear faults");
  sim->ok("set fragment_size 1");
  // With one byte per fragment the reply has three, and the first two are held. They leave after
  // fragment 2 and in the order in which they were held, which gives 2, 0, 1.
  sim->ok("fault tx data reorder first 2");
  sim->ok("fault tx ack truncate 17");
  cl->send(0, 0, 2, 4, 1, H("01"));
  order.clear();
  size_t ack_size = 0;
  for (const Dgram& d : cl->drain()) {
    if (d.flags & ACK) ack_size = d.raw.size();
    if ((d.flags & (ACK | FIN | DONE)) == 0) order.push_back(d.seq);
  }
  EXPECT_EQ(order, (std::vector<uint16_t>{2, 0, 1}));
  // The truncate rule cuts the 18-byte ACK down to the bare header.
  EXPECT_EQ(ack_size, 17u);
}

TEST_F(SimServerTest, RegistrationGetsItsStatusThenScriptedAndControlledPushes) {
  start(R"(printer p adapter 3:10.9.9.9
status p kind 1 state 0 value 0
script p after 100 status kind 1 state 4096 value 2
)");
  const Bytes ad = H("03 0a090909");
  Exchange reg = exchange(*cl, 20, 3, 5, ad);
  EXPECT_EQ(reg.cmd, 3);
  EXPECT_EQ(reg.sub, 4);
  // The answer to a registration is the current status: kind 01, state 0000, value 0000.
  EXPECT_EQ(hexs(reg.body), "01000000" "00");
  EXPECT_EQ(sim->ok("sessions").substr(0, 2), "1 ");

  // The script's push arrives on the registration's cli_ident with a new srv_ident.
  std::optional<Dgram> push;
  // Skips control packets that may arrive before the push, up to five datagrams in all.
  for (int i = 0; i < 5 && !push; ++i) {
    auto d = cl->recv(1000);
    if (d && (d->flags & (ACK | FIN | DONE)) == 0) push = d;
  }
  ASSERT_TRUE(push);
  EXPECT_EQ(push->cli, 20);
  EXPECT_NE(push->srv, reg.srv);
  // Kind 01, state 1000 and value 0002; 4096 is 0x1000.
  EXPECT_EQ(hexs(push->data), "01100000" "02");
  // Both answers are needed: ACK stops the resending and FIN ends the push. While it is open, the
  // next update on the same cli would be held back.
  cl->answer(*push, ACK);
  cl->answer(*push, FIN);
  ASSERT_TRUE(cl->recv());  // DONE

  // The result is the number of registrations the push went to.
  EXPECT_EQ(sim->ok("push status p kind 5 state 2048 value 9"), "1");
  auto pushed = cl->recv();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->cli, 20);
  EXPECT_EQ(hexs(pushed->data), "05080000" "09");
  cl->answer(*pushed, ACK);
  cl->answer(*pushed, FIN);
  ASSERT_TRUE(cl->recv());

  Exchange unreg = exchange(*cl, 21, 3, 6, ad);
  EXPECT_EQ(unreg.cmd, 3);
  EXPECT_EQ(unreg.sub, 6);
  EXPECT_EQ(sim->ok("sessions"), "0");
  EXPECT_EQ(sim->command("push status p").rfind("error", 0), 0u);
}

TEST_F(SimServerTest, UnregisterAcknowledgementGoesWhereTheSettingSays) {
  start("printer p adapter 3:10.9.9.8\n");
  const Bytes ad = H("03 0a090908");
  struct Case {
    const char* mode;
    bool to_registration, to_own;
  };
  const Case cases[] = {{"own", false, true}, {"registration", true, false}, {"both", true, true}};
  uint16_t reg = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    sim->ok(std::string("set unregister_reply ") + c.mode);
    exchange(*cl, reg, 2, 4, ad);
    const uint16_t own = static_cast<uint16_t>(reg + 1);
    // Sent by hand and not through exchange(), which expects everything on the request's own cli;
    // depending on the setting the reply comes on the registration's cli or on both.
    cl->send(0, 0, own, 2, 5, ad);
    std::vector<uint16_t> clis;
    while (auto d = cl->recv(150)) {
      if (d->flags & (ACK | FIN | DONE)) {
        if (d->flags == FIN) cl->answer(*d, DONE);
        continue;
      }
      EXPECT_EQ(d->cmd, 2);
      EXPECT_EQ(d->sub, 5);
      clis.push_back(d->cli);
      // Each copy is a reply of its own with its own srv, so each is acknowledged and closed.
      cl->answer(*d, ACK);
      cl->answer(*d, FIN);
    }
    // Sorted because the order of the two replies in mode "both" is not part of what is tested.
    // want is already ascending, as own is reg + 1.
    std::sort(clis.begin(), clis.end());
    std::vector<uint16_t> want;
    if (c.to_registration) want.push_back(reg);
    if (c.to_own) want.push_back(own);
    EXPECT_EQ(clis, want);
    EXPECT_EQ(sim->ok("sessions"), "0");
    // The identifiers move on to 40 and 41, then 50 and 51, so no case repeats a request the
    // server still remembers.
    reg = static_cast<uint16_t>(reg + 10);
  }
}

TEST_F(SimServerTest, ControlChannel) {
  start("printer p adapter 3:10.9.9.7\n");
  struct Case {
    const char* line;
    const char* reply;  // prefix
  };
  // The order counts: get reads what the set before it stored, the second "clear fault 1" fails
  // because the first removed the rule, and printer q is refused only the second time.
  const Case cases[] = {
      {"ping", "ok pong"},
      {"set fragment_size 8193", "ok"},
      {"get fragment_size", "ok 8193"},
      {"set fragment_size 8194", "error fragment_size needs a number from 1 to 8193"},
      {"set nonsense 1", "error unknown setting 'nonsense'"},
      {"fault rx data dup", "ok 1"},
      {"fault tx ack delay", "error fault: delay needs a number"},
      {"fault sideways data drop", "error fault: direction must be rx or tx"},
      {"faults", "ok 1 ; 1: rx data dup matched=0 fired=0"},
      {"clear fault 1", "ok"},
      {"clear fault 1", "error no fault rule 1"},
      {"respond 1 1 none", "ok"},
      {"clear respond 1 1", "ok"},
      {"push status p", "error no status registration for p"},
      {"push status nobody", "error no printer 'nobody'"},
      {"push status p kind", "error kind needs a number"},
      {"printer q adapter 3:10.9.9.6", "ok"},
      {"printer q adapter 3:10.9.9.5", "error printer 'q' defined twice"},
      {"counter never.touched", "ok 0"},
      {"bogus", "error unknown command 'bogus'"},
      {"\"unterminated", "error unterminated quote"},
  };
  for (const Case& c : cases) {
    std::string r = sim->command(c.line);
    // rfind with position 0 can match only at the start, so it tests for a prefix; long replies
    // need not be written out in full.
    EXPECT_EQ(r.rfind(c.reply, 0), 0u) << c.line << " -> " << r;
  }

  // The printer added over the control channel is served.
  Exchange list = exchange(*cl, 1, 1, 1, {});
  // The count 0002 and then both addresses in the order in which the printers were defined. This
  // exchange also makes the client the last one heard, which ping-client below depends on.
  EXPECT_EQ(hexs(list.body), "0002" "030a090907" "030a090906");

  // PING reaches the last client heard.
  EXPECT_EQ(sim->ok("ping-client"), "1");
  auto ping = cl->recv();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->flags, PING);
  EXPECT_EQ(ping->raw.size(), 18u);
  EXPECT_EQ(sim->ok("inject ba00"), "2");
  // Two bytes are less than a header, so recv_bytes has to read them; they must arrive exactly as
  // given.
  EXPECT_EQ(cl->recv_bytes(), H("ba00"));
  EXPECT_EQ(sim->ok("inject ba01 from 127.0.0.254"), "2");
  // The sender is another loopback address this time, and the unconnected socket accepts it all
  // the same.
  EXPECT_EQ(cl->recv_bytes(), H("ba01"));
  EXPECT_EQ(sim->command("inject ba01 from 10.0.0.1"), "error inject: 10.0.0.1 is not a loopback address");

  auto counters = sim->ok("counters");
  EXPECT_NE(counters.find("req.1.1=1"), std::string::npos) << counters;
  EXPECT_NE(counters.find("tx.ping=1"), std::string::npos) << counters;
  auto lines = sim->log_lines();
  bool saw_request = false;
  for (const auto& l : lines) saw_request |= l.find("req from 127.0.0.1") != std::string::npos;
  EXPECT_TRUE(saw_request);
  std::string n = sim->ok("log");
  EXPECT_EQ(sim->ok("log 1").find("listening on " + sim->address()), 6u);
  EXPECT_EQ(sim->command("log 999999").rfind("error", 0), 0u);
  // The number of lines is asked for after the lines were read, so it may have grown but cannot be
  // smaller than what was collected.
  EXPECT_GT(std::stoul(n), lines.size() - 1);
  // Must come last, as the server ends with this command.
  EXPECT_EQ(sim->command("quit"), "ok bye");
}

// Selection of the datagrams a rule fires on.
TEST(SimServerFaults, SelectorsPickTheRightDatagrams) {
  struct Case {
    const char* rule;
    const char* pattern;  // one mark per matching datagram: x fires, . does not
  };
  // Each pattern covers six matching datagrams. skip is used up before the other selectors start
  // counting: with "skip 2 every 2" the third datagram is the first one counted, so the fourth and
  // the sixth fire. "skip 1 first 1" lets one pass, fires on the second and is then spent.
  const Case cases[] = {
      {"tx ack drop", "xxxxxx"},
      {"tx ack drop first 2", "xx...."},
      {"tx ack drop every 3", "..x..x"},
      {"tx ack drop skip 1 first 1", ".x...."},
      {"tx ack drop skip 2 every 2", "...x.x"},
      {"tx any drop seq 0", "xxxxxx"},
      {"tx ack drop seq 1", "......"},
      {"tx ack drop cmd 6 1", "xxxxxx"},
      {"tx ack drop cmd 6 2", "......"},
      {"tx ack drop prob 0", "......"},
      {"rx ack drop", "......"},
      {"tx fin drop", "......"},
  };
  kvsim::Header h;
  h.flags = 0x01;
  h.cmd = 6;
  h.sub = 1;
  for (const Case& c : cases) {
    std::vector<std::string> w;
    std::string err;
    ASSERT_TRUE(kvsim::split_words(c.rule, w, err));
    auto r = kvsim::parse_fault(w, err);
    ASSERT_TRUE(r) << c.rule << ": " << err;
    // The same vector goes through all six calls because a rule carries its own counts; a fresh
    // copy per call would make "first 2" fire every time.
    std::vector<kvsim::FaultRule> rules{*r};
    std::string got;
    for (int i = 0; i < 6; ++i)
      got += kvsim::apply_faults(rules, kvsim::Dir::Tx, h, kvsim::Kind::Ack).drop ? 'x' : '.';
    EXPECT_EQ(got, c.pattern) << c.rule;
  }
  // A probability draws the same choices for the same seed, and about the share asked for.
  auto run = [&](const char* rule) {
    std::vector<std::string> w;
    std::string err;
    kvsim::split_words(rule, w, err);
    // The rule is parsed anew for each run, so the random choices start from the seed again.
    std::vector<kvsim::FaultRule> rules{*kvsim::parse_fault(w, err)};
    std::string got;
    for (int i = 0; i < 1000; ++i)
      got += kvsim::apply_faults(rules, kvsim::Dir::Tx, h, kvsim::Kind::Ack).drop ? 'x' : '.';
    return got;
  };
  std::string a = run("tx ack drop prob 0.3 seed 7"), b = run("tx ack drop prob 0.3 seed 7");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, run("tx ack drop prob 0.3 seed 8"));
  auto fired = std::count(a.begin(), a.end(), 'x');
  // About 300 of 1000 are expected, with a standard deviation of roughly 14.5, so the bounds lie
  // almost five deviations away. With the seed fixed the outcome does not vary from run to run.
  EXPECT_GT(fired, 230);
  EXPECT_LT(fired, 370);
}

TEST(SimServerScenario, BadLinesAreRejectedWithAReason) {
  struct Case {
    const char* line;
    const char* error;  // prefix
  };
  const Case cases[] = {
      {"printer", "printer needs a label"},
      {"printer p name x", "printer 'p' needs an adapter"},
      {"printer p adapter 1:10.0.0.1", "adapter '1:10.0.0.1' is not"},
      {"printer p adapter 2:10.0.0.1:70000", "adapter '2:10.0.0.1:70000' is not"},
      {"printer p adapter 4:10.0.0.1", "adapter '4:10.0.0.1' is not"},
      {"status nobody kind 1", "status: no printer 'nobody'"},
      {"tag name x", "tag needs a name and a type"},
      {"tag name x type 5 value 1 \"a\"", "tag 'x': values are only for types 4 and 11 to 16"},
      {"respond 1 1 body 0g", "body: bad hex '0g'"},
      {"set limit_ms 0", "limit_ms needs milliseconds"},
      {"fault rx data explode", "fault: unknown action 'explode'"},
      {"frobnicate", "unknown keyword 'frobnicate'"},
  };
  for (const Case& c : cases) {
    kvsim::Scenario sc;
    std::vector<std::string> w;
    std::string err;
    ASSERT_TRUE(kvsim::split_words("printer q adapter 3:10.0.0.9", w, err));
    // An empty string means that the line was accepted; anything else is the reason for refusing
    // it.
    ASSERT_EQ(kvsim::apply_line(sc, w), "");
    ASSERT_TRUE(kvsim::split_words(c.line, w, err)) << c.line;
    EXPECT_EQ(kvsim::apply_line(sc, w).rfind(c.error, 0), 0u) << c.line << " -> " << kvsim::apply_line(sc, w);
  }
  // Texts longer than a counted string can carry.
  kvsim::Scenario sc;
  // One byte more than the 255 that a single length byte can express. The words are put together
  // directly, without split_words.
  std::vector<std::string> w = {"printer", "p", "adapter", "3:10.0.0.1", "name", std::string(256, 'n')};
  EXPECT_EQ(kvsim::apply_line(sc, w), "name is longer than 255 bytes");
}

TEST(SimServerProgram, ShippedScenariosLoadAndServe) {
  int n = 0;
  for (const auto& f : std::filesystem::directory_iterator(kvtest::simserver_scenario(""))) {
    // Other files in the directory are passed over and not counted in n.
    if (f.path().extension() != ".scn") continue;
    SCOPED_TRACE(f.path().string());
    ++n;
    kvtest::SimServerOptions o;
    o.scenario_file = f.path().string();
    kvtest::SimServer sim(o);
    RawClient cl(sim);
    Exchange list = exchange(cl, 1, 1, 1, {});
    EXPECT_EQ(list.cmd, 1);
    EXPECT_EQ(list.sub, 9);
    Exchange dict = exchange(cl, 2, 6, 6, {});
    EXPECT_EQ(dict.sub, 7);
  }
  // Without this the test would pass if the directory held no scenario at all.
  EXPECT_GT(n, 0);
}

TEST(SimServerProgram, ExitStatusTellsWhatWentWrong) {
  kvtest::TestRoot root;
  // The faulty line is the third, after a comment line, so the message also shows that comments
  // are included in the line numbers.
  root.write("/bad.scn", "# fine\nprinter p adapter 3:10.0.0.1\nstatus q kind 1\n");
  auto bad = kvtest::run_program({kvtest::test_bin("kvsimserver"), "-a", "127.0.0.1", "-p", "0", "-s",
                                  root.at("/bad.scn"), "-t", "1"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.scn line 3: status: no printer 'q'"), std::string::npos) << bad.err;

  auto remote = kvtest::run_program({kvtest::test_bin("kvsimserver"), "-a", "10.0.0.1", "-t", "1"});
  EXPECT_EQ(remote.status, 1);
  EXPECT_NE(remote.err.find("not a loopback address"), std::string::npos) << remote.err;

  kvtest::SimServerOptions o;
  o.port = 0;
  // Keeps its port occupied while the second program is told to use the same address and port.
  // That failure exits with 2, a bad scenario or address with 1.
  kvtest::SimServer sim(o);
  auto taken = kvtest::run_program({kvtest::test_bin("kvsimserver"), "-a", sim.address(), "-p",
                                    std::to_string(sim.port()), "-t", "1"});
  EXPECT_EQ(taken.status, 2) << taken.err;
}

}  // namespace
