// The transport over real UDP on loopback against the simulated management server: lost,
// repeated and reordered datagrams, and large requests and replies. Real timers: a loss the
// client must repair costs its 3 s resend or FIN interval.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/io.h"
#include "client/transport.h"
#include "client/types.h"
#include "simserver_client.h"

namespace kvtest {
namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

struct Got {
  bool raw = false;
  bool null_record = false;
  uint16_t kind = 0;
  uint16_t flags = 0;
  Bytes data;
};
std::vector<Got> got;

void on_raw(const kv_active_entry* reply, kv_user_data) {
  Got g;
  g.raw = true;
  g.null_record = !reply;
  if (reply) {
    g.flags = reply->flags;
    if (reply->data()) g.data.assign(reply->data(), reply->data() + reply->size());
  }
  got.push_back(g);
}
void on_event(const kv_event* ev, kv_user_data) {
  Got g;
  g.kind = ev->kind;
  got.push_back(g);
}

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
  return b;
}

class TransportE2E : public ::testing::Test {
 protected:
  std::unique_ptr<SimServer> sim;

  // The server answers (6, 6) with `body` as a raw (6, 7) reply; its own repairs are quick so
  // that only the client's timers cost seconds.
  void start(const std::string& extra, const Bytes& body = bytes("dictionary")) {
    SimServerOptions o;
    o.scenario_text = "set resend_ms 200\nset fin_ms 200\nrespond 6 6 reply 6 7 body " + (body.empty() ? "\"\"" : hex(body)) +
                      "\n" + extra;
    sim = std::make_unique<SimServer>(o);
    detail::transport_reset_for_tests();
    kv_set_io(nullptr);
    ASSERT_EQ(kv_socket_open(), 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(KV_SERVER_PORT);
    ASSERT_EQ(inet_pton(AF_INET, sim->address().c_str(), &a.sin_addr), 1);
    kv_set_server_address(a);
    got.clear();
  }
  void TearDown() override {
    kv_socket_close();
    detail::transport_reset_for_tests();
    sim.reset();
    got.clear();
  }
  static Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

  // Runs the select loop until `n` callbacks fired or `ms` passed; then keeps serving for
  // `settle_ms`, so late copies would show up as extra callbacks.
  bool pump(size_t n, int ms, int settle_ms = 0) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n && Clock::now() < end) kv_select(-1, 0, 50000);
    auto settle = Clock::now() + std::chrono::milliseconds(settle_ms);
    while (Clock::now() < settle) kv_select(-1, 0, 20000);
    return got.size() >= n;
  }
  // Serves until no reply is being received and no request waits for one.
  void drain(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while ((detail::active_count() || detail::sentq_count()) && Clock::now() < end) kv_select(-1, 0, 50000);
  }
};

struct DropCase {
  const char* name;
  const char* fault;
  bool client_repairs;  // the client's 3 s timer brings it back; else the server's 200 ms
  const char* counter;  // a server counter that shows the repair, or nullptr
  uint64_t at_least;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class FirstDatagramLost : public TransportE2E, public ::testing::WithParamInterface<DropCase> {};

TEST_P(FirstDatagramLost, ExchangeRecovers) {
  const DropCase& c = GetParam();
  start(std::string("fault ") + c.fault + " first 1\n");
  auto t0 = Clock::now();
  ASSERT_EQ(kv_send(6, 6, 0, nullptr, 0, kv_callback(on_raw), 0), 1);
  ASSERT_TRUE(pump(1, 10000));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].null_record);
  EXPECT_EQ(got[0].data, bytes("dictionary"));
  drain(8000);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  if (c.client_repairs) {
    EXPECT_GE(took, 2900);
  } else {
    EXPECT_LT(took, 2500);
  }
  EXPECT_LT(took, 8000);
  EXPECT_EQ(detail::active_count(), 0u);
  EXPECT_EQ(detail::sentq_count(), 0u);
  EXPECT_EQ(detail::session_count(), 0u);
  EXPECT_EQ(sim->counter("requests"), 1u);
  EXPECT_EQ(sim->counter(c.fault[0] == 'r' ? "drop.rx" : "drop.tx"), 1u);
  if (c.counter) {
    EXPECT_GE(sim->counter(c.counter), c.at_least) << c.counter;
  }
  EXPECT_GE(sim->counter("replies.done"), 1u);
  EXPECT_EQ(got.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EachKindEachWay, FirstDatagramLost,
    ::testing::Values(
        // client to server
        DropCase{"request_fragment", "rx data drop", true, "rx.data", 2},
        DropCase{"client_ack_of_reply", "rx ack drop", false, nullptr, 0},
        DropCase{"client_fin_of_reply", "rx fin drop", true, "rx.fin", 2},
        DropCase{"client_done_of_server_fin", "rx done drop", false, nullptr, 0},
        // server to client
        DropCase{"server_ack_of_request", "tx ack drop", false, nullptr, 0},
        DropCase{"server_fin_of_request", "tx fin drop", false, nullptr, 0},
        DropCase{"reply_fragment", "tx data drop", false, "retransmits", 1},
        DropCase{"server_done_of_client_fin", "tx done drop", true, "rx.fin", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportE2E, DuplicatesEverywhereDeliverEachReplyAndPushOnce) {
  start(
      "printer p1 adapter 3:10.1.0.7 name p1\n"
      "fault rx any dup\n"
      "fault tx any dup 2\n");
  ASSERT_EQ(kv_send(6, 6, 0, nullptr, 0, kv_callback(on_raw), 0), 1);
  ASSERT_TRUE(pump(1, 5000));
  // A registration: its answer and every push arrive three times over.
  Bytes adapter{3, 10, 1, 0, 7};
  ASSERT_EQ(kv_send(3, 5, KV_PERSISTENT, adapter.data(), adapter.size(), kv_callback(on_event), 0), 1);
  ASSERT_TRUE(pump(2, 5000, 300));
  sim->ok("push status p1");
  ASSERT_TRUE(pump(3, 5000, 300));
  sim->ok("push status p1 kind 1 state 2048 value 3");
  ASSERT_TRUE(pump(4, 5000, 600));
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].data, bytes("dictionary"));
  EXPECT_EQ(sim->counter("requests"), 2u);
  EXPECT_GE(sim->counter("duplicates") + sim->counter("frag.dup"), 1u);
  drain(3000);
  EXPECT_EQ(detail::active_count(), 0u);
  EXPECT_EQ(detail::session_count(), 1u);  // the registration
}

TEST_F(TransportE2E, ReorderedFragmentsBothWays) {
  Bytes body = pattern(10, 1);
  start(
      "set fragment_size 4\n"
      "fault tx data reorder first 2\n"
      "fault rx data reorder first 2\n",
      body);
  kv_set_packet_size(64);  // a 100-byte request is 3 fragments of at most 38 bytes
  Bytes req = pattern(100, 2);
  ASSERT_EQ(kv_send(6, 6, 0, req.data(), req.size(), kv_callback(on_raw), 0), 1);
  ASSERT_TRUE(pump(1, 5000, 300));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, body);
  EXPECT_GE(sim->counter("reorder.tx"), 1u);
  EXPECT_GE(sim->counter("reorder.rx"), 1u);
  EXPECT_EQ(sim->counter("requests"), 1u);
}

TEST_F(TransportE2E, LargeRequestAndLargeReplyInManyFragments) {
  Bytes body = pattern(30000, 3);
  start("set fragment_size 100\n", body);  // a reply of 300 fragments
  ASSERT_EQ(kv_send(6, 6, 0, nullptr, 0, kv_callback(on_raw), 0), 1);
  ASSERT_TRUE(pump(1, 10000));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, body);

  // 20000 bytes of request in 14 fragments; the server echoes them in a (4, 3) reply.
  Bytes req = pattern(20000, 4);
  ASSERT_EQ(kv_send(4, 1, 0, req.data(), req.size(), kv_callback(on_event), 0), 1);
  ASSERT_TRUE(pump(2, 10000));
  EXPECT_EQ(got[1].kind, KV_EV_DATA);
  EXPECT_EQ(sim->counter("req.4.1"), 1u);
  bool seen = false;
  for (const auto& line : sim->log_lines())
    if (line.find("req from") != std::string::npos && line.find("cmd=4,1") != std::string::npos) {
      EXPECT_NE(line.find("size=20000"), std::string::npos) << line;
      EXPECT_NE(line.find("data=" + hex(Bytes(req.begin(), req.begin() + 16))), std::string::npos) << line;
      seen = true;
    }
  EXPECT_TRUE(seen);
  drain(5000);
  EXPECT_EQ(detail::active_count(), 0u);
}

TEST_F(TransportE2E, ServerPingIsAnswered) {
  start("");
  ASSERT_EQ(kv_send(6, 6, 0, nullptr, 0, kv_callback(on_raw), 0), 1);
  ASSERT_TRUE(pump(1, 5000));
  sim->ok("ping-client 0x81");
  auto end = Clock::now() + std::chrono::seconds(5);
  while (sim->counter("req.6.8") < 1 && Clock::now() < end) kv_select(-1, 0, 50000);
  EXPECT_EQ(sim->counter("req.6.8"), 1u);
}

}  // namespace
}  // namespace kvtest
