// In-process fixture for the transport: a fake clock and socket that the test drives, builders
// of the server's datagrams, and a recorder for callbacks.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "client/header.h"
#include "client/io.h"
#include "client/trace.h"
#include "client/transport.h"
#include "client/types.h"
#include "test_hooks.h"

namespace kvtest {

using Bytes = std::vector<uint8_t>;

// Runs the transport against a scripted socket and clock, so a test decides what arrives, when
// time passes and which sends fail. TransportTest installs its FakeIo in the transport; feed
// queues a datagram and has it received, while send issues a request and reads its identifier back
// from what FakeIo captured. Callbacks are plain functions, so they write to one process-wide list
// that SetUp and TearDown both clear.
inline sockaddr_in inet(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// The peer is the sender for a datagram in the inbox and the destination for one in the sent list.
struct Datagram {
  Bytes bytes;
  sockaddr_in peer{};
};

class FakeIo : public kv::kv_io {
 public:
  // Moves only when wait times out or a test assigns it, so time-outs run without real delay.
  int64_t now = 1'000'000;
  std::deque<Datagram> inbox;
  std::vector<Datagram> sent;
  // Sends with an index in [fail_from, fail_from + fail_count) go out one byte short.
  long fail_from = -1;
  long fail_count = 0;
  // Counts failed sends too, so a range set through fail_from is in terms of attempts, not of
  // entries in sent.
  long sends = 0;
  bool caller_ready = false;
  bool wait_fails = false;
  std::vector<std::optional<int64_t>> waits;  // the time-outs asked for, in microseconds

  int64_t now_ms() override { return now; }
  long send_datagram(const uint8_t* data, size_t size, const sockaddr_in& to) override {
    long index = sends++;
    // A short send is reported to the transport but not stored, so sent holds only datagrams that
    // went out whole.
    if (fail_from >= 0 && index >= fail_from && index < fail_from + fail_count) return static_cast<long>(size) - 1;
    sent.push_back({Bytes(data, data + size), to});
    return static_cast<long>(size);
  }
  long recv_datagram(uint8_t* buf, size_t cap, sockaddr_in& from) override {
    if (inbox.empty()) return -1;
    Datagram d = std::move(inbox.front());
    inbox.pop_front();
    // Copies no more than cap bytes but returns the full size of the datagram, so a result above
    // cap tells the caller that it was cut.
    std::copy_n(d.bytes.begin(), std::min(cap, d.bytes.size()), buf);
    from = d.peer;
    return static_cast<long>(d.bytes.size());
  }
  // Never blocks: it reports readiness from the inbox and caller_ready, and otherwise lets the
  // clock jump by the time-out. The call is recorded before the failure check, so a failing wait
  // also appears in waits.
  int wait(int caller_fd, std::optional<int64_t> timeout_us, bool& socket_ready, bool& ready) override {
    waits.push_back(timeout_us);
    if (wait_fails) return -1;
    socket_ready = !inbox.empty();
    ready = caller_fd >= 0 && caller_ready;
    if (socket_ready || ready) return 0;
    if (!timeout_us) {
      ADD_FAILURE() << "the loop would wait for ever";
      return -1;
    }
    // Rounds up to whole milliseconds: 1500 microseconds advance the clock by 2. Rounding down
    // would turn 500 into 0, and a loop waiting for a deadline would never reach it.
    now += (*timeout_us + 999) / 1000;
    return 0;
  }
  int socket_fd() const override { return -1; }
};

struct Parsed {
  kv::kv_header h;
  Bytes data;
  sockaddr_in to{};
};

inline Parsed parse(const Datagram& d) {
  Parsed p;
  EXPECT_TRUE(kv::kv_header_decode(d.bytes.data(), d.bytes.size(), p.h));
  // A datagram of just the header leaves data empty.
  if (d.bytes.size() > kv::KV_HEADER_SIZE) p.data.assign(d.bytes.begin() + kv::KV_HEADER_SIZE, d.bytes.end());
  p.to = d.peer;
  return p;
}

inline Bytes datagram(uint16_t flags, uint16_t seq, uint16_t cli, uint16_t srv, uint8_t cmd, uint8_t sub,
                      const Bytes& data = {}) {
  kv::kv_header h;
  // The length field holds the payload size plus KV_LEN_BIAS, so it must be derived from data
  // rather than set by the test.
  h.len = static_cast<uint16_t>(data.size() + kv::KV_LEN_BIAS);
  h.flags = flags;
  h.seq = seq;
  h.cli_ident = cli;
  h.srv_ident = srv;
  h.command = cmd;
  h.subcommand = sub;
  Bytes out(kv::KV_HEADER_SIZE);
  kv::kv_header_encode(h, out.data());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What a callback was called with.
struct Delivery {
  bool raw = false;
  bool null_record = false;
  uint16_t kind = 0;
  uint16_t code = 0;
  std::string text;
  Bytes data;
  uint16_t flags = 0;
  uint8_t command = 0, subcommand = 0;
  kv::kv_user_data user = 0;
};

// The list lives for the whole process, so a reference taken from it sees later deliveries too.
inline std::vector<Delivery>& deliveries() {
  static std::vector<Delivery> d;
  return d;
}

// Copies the fields it needs rather than keeping the pointer. A null event is recorded as kind 0,
// code 0 and empty text.
inline void record_event(const kv::kv_event* ev, kv::kv_user_data user) {
  Delivery d;
  d.kind = ev ? ev->kind : 0;
  d.code = ev ? ev->code : 0;
  d.text = ev ? ev->text : "";
  d.user = user;
  deliveries().push_back(d);
}

inline void record_raw(const kv::kv_active_entry* reply, kv::kv_user_data user) {
  Delivery d;
  d.raw = true;
  // Keeps a call without a reply apart from a reply that has no data.
  d.null_record = reply == nullptr;
  if (reply) {
    if (reply->data()) d.data.assign(reply->data(), reply->data() + reply->size());
    d.flags = reply->flags;
    d.command = reply->command;
    d.subcommand = reply->subcommand;
  }
  d.user = user;
  deliveries().push_back(d);
}

class TransportTest : public ::testing::Test {
 protected:
  FakeIo io;
  sockaddr_in server = inet("127.0.0.1", kv::KV_SERVER_PORT);

  void SetUp() override {
    kv::detail::transport_reset_for_tests();
    kv::detail::trace_reset_for_tests();
    kvtest::reset_hooks();
    deliveries().clear();
    kv::kv_set_io(&io);
    kv::kv_set_server_address(server);
  }
  void TearDown() override {
    // Detaches the transport from io before the fixture, which owns it, is destroyed.
    kv::kv_set_io(nullptr);
    kv::detail::transport_reset_for_tests();
    kv::detail::trace_reset_for_tests();
    kvtest::reset_hooks();
    deliveries().clear();
  }

  // Feeds one datagram to the receive path.
  void feed(const Bytes& d, const sockaddr_in& from) {
    io.inbox.push_back({d, from});
    kv::kv_recv_packet();
  }
  void feed(const Bytes& d) { feed(d, server); }

  // Sends a request and returns its identifier (the one on its first datagram).
  uint16_t send(uint8_t cmd, uint8_t sub, const Bytes& data = {}, kv::kv_callback cb = kv::kv_callback(record_event),
                uint16_t flags = 0, kv::kv_user_data user = 7) {
    // One request may go out as several datagrams, so the index of the first is noted before
    // sending.
    size_t before = io.sent.size();
    EXPECT_EQ(kv::kv_send(cmd, sub, flags, data.data(), data.size(), cb, user), 1);
    EXPECT_GT(io.sent.size(), before);
    return parse(io.sent[before]).h.cli_ident;
  }

  // Server reply of one fragment for `cli`.
  void reply(uint16_t cli, uint16_t srv, uint8_t cmd, uint8_t sub, const Bytes& data = {}, uint16_t extra = 0) {
    feed(datagram(extra, 0, cli, srv, cmd, sub, data));
  }
  void done(uint16_t cli, uint16_t srv, uint8_t cmd, uint8_t sub) { feed(datagram(kv::KV_DONE, 0, cli, srv, cmd, sub)); }

  // Datagrams sent since index `from` whose flags word is exactly `flags`.
  size_t count_sent(uint16_t flags, size_t from = 0) const {
    size_t n = 0;
    for (size_t i = from; i < io.sent.size(); ++i)
      if (parse(io.sent[i]).h.flags == flags) ++n;
    return n;
  }
  // Needs at least one captured datagram, since back() on an empty vector is undefined.
  Parsed last_sent() const { return parse(io.sent.back()); }
};

}  // namespace kvtest
