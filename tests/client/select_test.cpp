// The select loop: which time-out it waits for and what it reports.
#include <unistd.h>

#include "transport_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

// With no request sent and a zero caller time, there is no deadline at all, so the wait has no
// limit and ends only through the queued datagram.
TEST_F(TransportTest, WithNothingPendingTheLoopWaitsForADatagram) {
  io.inbox.push_back({datagram(KV_ACK, 0, 1, 0, 6, 2), server});
  EXPECT_EQ(kv_select(-1, 0, 0), 1);
  ASSERT_EQ(io.waits.size(), 1u);
  EXPECT_FALSE(io.waits[0].has_value());
  // Preset to a value so that the check shows kv_next_timeout clearing it.
  std::optional<int64_t> ms = 5;
  kv_next_timeout(ms);
  EXPECT_FALSE(ms.has_value());
}

TEST_F(TransportTest, UnacknowledgedRequestShortensTheCallersWait) {
  send(1, 2, Bytes{3, 10, 0, 0, 1});
  io.now += 1000;
  // Drops the first sending from the record, leaving only what the select call itself sends.
  io.sent.clear();
  EXPECT_EQ(kv_select(-1, 5, 0), 0);
  ASSERT_EQ(io.waits.size(), 1u);
  // The request is due again 3000 ms after sending and 1000 ms have passed, so 2000 ms remain,
  // less than the caller's 5 s. Waits are recorded in microseconds.
  EXPECT_EQ(io.waits[0], std::optional<int64_t>(2000 * 1000));
  ASSERT_EQ(io.sent.size(), 1u);  // resent when the wait ended
  EXPECT_EQ(parse(io.sent[0]).h.flags, KV_RETRANSMIT);
}

struct WaitCase {
  const char* name;
  long seconds, microseconds;
  bool request_pending;          // one request sent just now: protocol time-out 3 s
  std::optional<int64_t> wait_us;
};
// googletest calls this to show the parameter by name; without it the struct would be printed as
// raw bytes.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitChoice : public TransportTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitChoice, ShorterTimeOutWins) {
  const WaitCase& c = GetParam();
  if (c.request_pending) send(1, 2, Bytes{3, 10, 0, 0, 1});
  EXPECT_EQ(kv_select(-1, c.seconds, c.microseconds), 0);
  ASSERT_EQ(io.waits.size(), 1u);
  EXPECT_EQ(io.waits[0], c.wait_us);
}

// Caller seconds and microseconds add up, 2 s and 500 giving 2000500. In protocol_only the
// caller's zero time means no limit of its own, so the request's 3 s decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitChoice,
    ::testing::Values(WaitCase{"caller_only", 2, 500, false, 2000500}, WaitCase{"poll", 0, 100, false, 100},
                      WaitCase{"caller_shorter", 1, 0, true, 1000000},
                      WaitCase{"protocol_shorter", 5, 0, true, 3000000},
                      WaitCase{"equal_caller_loses", 3, 0, true, 3000000},
                      WaitCase{"protocol_only", 0, 0, true, 3000000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, SocketBeforeCallerDescriptor) {
  io.caller_ready = true;
  io.inbox.push_back({datagram(KV_ACK, 0, 1, 0, 6, 2), server});
  // Both sources are ready. The first call takes the datagram and returns 1; with the inbox empty,
  // the second reports the caller's descriptor with 2.
  EXPECT_EQ(kv_select(0, 0, 0), 1);
  EXPECT_EQ(kv_select(0, 0, 0), 2);
  EXPECT_EQ(kv_select(-1, 0, 100), 0);  // no descriptor given: not reported
}

TEST_F(TransportTest, FailedWaitIsReported) {
  io.wait_fails = true;
  EXPECT_EQ(kv_select(-1, 1, 0), -1);
}

TEST_F(TransportTest, DueDeadlineIsZeroNotNone) {
  send(1, 2, Bytes{3, 10, 0, 0, 1});
  std::optional<int64_t> ms;
  // Inside the program's hook the scans only compute: an overdue deadline shows as 0.
  io.now += KV_RESEND_MS + 5;
  // The hook runs within the second send, when the first request's resend is already 5 ms late.
  // The result must be 0, since no value would mean that nothing is pending.
  hooks().on_restart_polling = [&] { kv_next_timeout(ms); };
  send(6, 2);
  EXPECT_EQ(ms, std::optional<int64_t>(0));
}

TEST_F(TransportTest, SelectInfoAddsTheSocketAndGivesTheProtocolTimeOut) {
  class WithSocket : public FakeIo {
   public:
    int socket_fd() const override { return 5; }
  } sio;
  kv_set_io(&sio);
  int nfds = 2;
  fd_set set;
  FD_ZERO(&set);
  timeval tv{};
  bool none = false;
  kv_select_info(nfds, set, tv, none);
  // select wants the highest descriptor plus one, so adding socket 5 raises 2 to 6.
  EXPECT_EQ(nfds, 6);
  EXPECT_TRUE(FD_ISSET(5, &set));
  EXPECT_TRUE(none);

  Bytes d{1};
  kv_send(1, 2, 0, d.data(), d.size(), record_event, 0);
  sio.now += 500;
  kv_select_info(nfds, set, tv, none);
  EXPECT_FALSE(none);
  // 500 ms of the 3000 are gone, and the remaining 2500 ms are split into 2 s and 500000
  // microseconds.
  EXPECT_EQ(tv.tv_sec, 2);
  EXPECT_EQ(tv.tv_usec, 500000);
  // sio is a local object, so the fixture's io must be back in place before it goes out of scope.
  kv_set_io(&io);
}

// The real socket and clock on loopback: a caller descriptor and a short wait.
TEST(RealIo, CallerDescriptorAndShortWait) {
  // This test has no fixture, so it clears what earlier tests left in the transport before
  // switching to the real socket.
  kv::detail::transport_reset_for_tests();
  kv_set_io(nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int64_t t0 = kv_get_io().now_ms();
  EXPECT_EQ(kv_select(fds[0], 0, 20000), 0);
  // One millisecond less than the 20 asked for, because the clock is read in whole milliseconds.
  EXPECT_GE(kv_get_io().now_ms() - t0, 19);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(kv_select(fds[0], 1, 0), 2);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace kvtest
