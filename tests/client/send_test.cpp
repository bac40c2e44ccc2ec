// Sending: fragments, the sent queue, acknowledgements, retransmission and the limits.
#include <unistd.h>

#include "transport_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

struct FragmentCase {
  const char* name;
  int packet_size;
  size_t length;
  std::vector<size_t> fragments;  // data bytes per datagram
};
void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }

class Fragmenting : public TransportTest, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(Fragmenting, CutsIntoPacketSizeMinus26) {
  const FragmentCase& c = GetParam();
  kv_set_packet_size(c.packet_size);
  Bytes data(c.length);
  // Multiplying by 7 gives a pattern that repeats only every 256 bytes. As 1474 is not a multiple
  // of 256, swapped or shifted fragments would make the joined data differ.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(kv_send(4, 241, 0, data.data(), data.size(), record_event, 0), 1);
  ASSERT_EQ(io.sent.size(), c.fragments.size());
  Bytes joined;
  for (size_t i = 0; i < io.sent.size(); ++i) {
    Parsed p = parse(io.sent[i]);
    SCOPED_TRACE(i);
    EXPECT_EQ(p.h.magic, KV_MAGIC);
    // The length field covers the whole request plus 11, and is the same in every fragment, not
    // the size of the fragment itself.
    EXPECT_EQ(p.h.len, c.length + 11);
    EXPECT_EQ(p.h.seq, i);
    EXPECT_EQ(p.h.srv_ident, 0);
    EXPECT_EQ(p.h.reserved, 0u);
    // Every fragment but the last carries CONTINUE, so a request of one datagram has no flag set.
    EXPECT_EQ(p.h.flags, i + 1 < io.sent.size() ? KV_CONTINUE : 0);
    EXPECT_EQ(p.h.command, 4);
    EXPECT_EQ(p.h.subcommand, 241);
    EXPECT_EQ(p.data.size(), c.fragments[i]);
    EXPECT_EQ(memcmp(&p.to, &server, sizeof server), 0);
    joined.insert(joined.end(), p.data.begin(), p.data.end());
  }
  EXPECT_EQ(joined, data);
}

// With 1500-byte packets a fragment holds 1474 bytes, so 1475 needs a second one for a single
// byte. With 64-byte packets it holds 38, and 80 splits into 38, 38 and 4. An empty request still
// sends one datagram.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Fragmenting,
    ::testing::Values(FragmentCase{"empty", 1500, 0, {0}}, FragmentCase{"one_full", 1500, 1474, {1474}},
                      FragmentCase{"one_byte_over", 1500, 1475, {1474, 1}},
                      FragmentCase{"three", 1500, 2 * 1474 + 10, {1474, 1474, 10}},
                      FragmentCase{"smallest_packets", 64, 80, {38, 38, 4}},
                      FragmentCase{"largest_packets", 8192, 8167, {8166, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, EmptyRequestIsOneBareHeader) {
  send(6, 2);
  ASSERT_EQ(io.sent.size(), 1u);
  EXPECT_EQ(io.sent[0].bytes.size(), KV_HEADER_SIZE);
  EXPECT_EQ(parse(io.sent[0]).h.len, 11);
}

TEST_F(TransportTest, PacketSizeOutsideLimitsEndsTheProgram) {
  // The message goes to standard output; the death test reads standard error.
  for (int size : {63, 8193, 0, -1})
    EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), kv_set_packet_size(size)), ::testing::ExitedWithCode(255),
                "^Kestrovane packet size must be >= 64 and <= 8192\n$")
        << size;
  // Both limits are themselves allowed, and the result is the data room per datagram: 64 - 26 and
  // 8192 - 26. The calls that end the program ran in child processes and left this one alone.
  EXPECT_EQ(kv_set_packet_size(64), 38);
  EXPECT_EQ(kv_set_packet_size(8192), 8166);
}

TEST_F(TransportTest, IdentifiersCountUpFromOne) {
  EXPECT_EQ(send(6, 2), 1);
  EXPECT_EQ(send(6, 2), 2);
  EXPECT_EQ(send(6, 2), 3);
}

TEST_F(TransportTest, AckFragmentResults) {
  // 4417 bytes make three fragments, numbered 0 to 2.
  Bytes data(3 * 1474 - 5);
  uint16_t id = send(4, 241, data);
  kv_sentq_entry* e = kv_sentq_find(id);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->fragments, 3);
  EXPECT_EQ(kv_ack_fragment(*e, 5), -1);
  // Fragment 3 is one past the last index. Such a number gives -1, 1 means that fragments are
  // still open, and 0 that the last one was acknowledged.
  EXPECT_EQ(kv_ack_fragment(*e, 3), -1);
  EXPECT_EQ(kv_ack_fragment(*e, 1), 1);
  // A repeated acknowledgement is accepted but not counted again; otherwise the request could look
  // complete with a fragment missing.
  EXPECT_EQ(kv_ack_fragment(*e, 1), 1);
  EXPECT_EQ(e->acked, 1);
  EXPECT_EQ(kv_ack_fragment(*e, 0), 1);
  EXPECT_EQ(kv_ack_fragment(*e, 2), 0);
  EXPECT_EQ(e->acked, 3);
}

TEST_F(TransportTest, UnacknowledgedFragmentsAreResentAfterThreeSeconds) {
  Bytes data(3 * 1474 - 5, 0x41);
  uint16_t id = send(4, 241, data);
  int64_t t0 = io.now;
  // The server acknowledges fragment 1 at once; fragment 5 does not exist.
  feed(datagram(KV_ACK, 1, id, 0, 4, 241));
  feed(datagram(KV_ACK, 5, id, 0, 4, 241));
  io.sent.clear();

  // One millisecond before the deadline nothing may go out.
  io.now = t0 + 2999;
  kv_sentq_timeouts();
  EXPECT_TRUE(io.sent.empty());

  io.now = t0 + 3000;  // a deadline that is reached is acted on
  int polls = hooks().restart_polls;
  std::optional<int64_t> next = kv_sentq_timeouts();
  // Only fragments 0 and 2 are sent again, since 1 was acknowledged and the acknowledgement for 5
  // changed nothing. The last fragment is still without CONTINUE.
  ASSERT_EQ(io.sent.size(), 2u);
  Parsed a = parse(io.sent[0]), b = parse(io.sent[1]);
  EXPECT_EQ(a.h.seq, 0);
  EXPECT_EQ(a.h.flags, KV_RETRANSMIT | KV_CONTINUE);
  EXPECT_EQ(b.h.seq, 2);
  EXPECT_EQ(b.h.flags, KV_RETRANSMIT);
  EXPECT_EQ(b.data, Bytes(data.begin() + 2 * 1474, data.end()));
  // A resend moves the deadline, and the program is told through its hook so that it can set its
  // timer anew.
  EXPECT_GT(hooks().restart_polls, polls);
  EXPECT_EQ(next, std::optional<int64_t>(3000));
}

TEST_F(TransportTest, FullyAcknowledgedRequestIsNotResent) {
  uint16_t id = send(1, 2, Bytes{3, 10, 0, 0, 1});
  // One acknowledgement covers the single fragment, which ends the resending but not the request.
  feed(datagram(KV_ACK, 0, id, 0, 1, 2));
  io.sent.clear();
  io.now += 3000;
  kv_sentq_timeouts();
  EXPECT_TRUE(io.sent.empty());
  EXPECT_NE(kv_sentq_find(id), nullptr);  // waits for its reply
}

TEST_F(TransportTest, NeverAcknowledgedRequestRetriesUntilTheCommandLimit) {
  uint16_t id = send(1, 2, Bytes{3, 10, 0, 0, 1});
  int64_t t0 = io.now;
  io.sent.clear();
  // Drive the select loop as a blocking call does, until the callback fired.
  for (int i = 0; i < 1000 && deliveries().empty(); ++i) ASSERT_GE(kv_select(-1, 0, 0), 0);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(io.now, t0 + 180000);
  EXPECT_EQ(deliveries()[0].kind, KV_EV_ERROR);
  EXPECT_EQ(deliveries()[0].code, 0);
  EXPECT_EQ(deliveries()[0].text, "Transmit timeout");
  EXPECT_EQ(deliveries()[0].user, 7);
  // Resent every 3 s, each with RETRANSMIT, until 180 s after the first sending.
  EXPECT_EQ(io.sent.size(), 59u);
  EXPECT_EQ(count_sent(KV_RETRANSMIT), 59u);
  // The time-out removes both the queue entry and the session, so the identifier is free again.
  EXPECT_EQ(kv_sentq_find(id), nullptr);
  EXPECT_EQ(kv_session_find(id), nullptr);
}

struct TimeoutFormCase {
  uint8_t command, subcommand;
  // Whether the raw callback is expected to get the time-out, rather than the event callback.
  bool raw;
};
void PrintTo(const TimeoutFormCase& c, std::ostream* os) {
  *os << int(c.command) << "_" << int(c.subcommand);
}

class TimeoutForm : public TransportTest, public ::testing::WithParamInterface<TimeoutFormCase> {};

TEST_P(TimeoutForm, TimeOutReachesTheFormOfTheRequest) {
  const auto& c = GetParam();
  // Both callbacks are set, so the command and subcommand alone decide which one is called.
  // Exactly one delivery is expected.
  kv_callback cb;
  cb.event = record_event;
  cb.raw = record_raw;
  send(c.command, c.subcommand, {}, cb);
  io.now += KV_COMMAND_LIMIT_MS;
  kv_sentq_timeouts();
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].raw, c.raw);
  // The raw form has no error event, so a time-out shows as a null record.
  if (c.raw) EXPECT_TRUE(deliveries()[0].null_record);
  else EXPECT_EQ(deliveries()[0].kind, KV_EV_ERROR);
}

// The neighbours differ: (6,6) takes the raw form and (6,7) the event form, so the command alone
// does not settle it.
INSTANTIATE_TEST_SUITE_P(Pairs, TimeoutForm,
                         ::testing::Values(TimeoutFormCase{1, 1, true}, TimeoutFormCase{5, 2, true},
                                           TimeoutFormCase{6, 1, true}, TimeoutFormCase{6, 6, true},
                                           TimeoutFormCase{1, 2, false}, TimeoutFormCase{6, 7, false},
                                           TimeoutFormCase{3, 5, false}));

TEST_F(TransportTest, ServerFinIsAnsweredWithDoneAndTheCommandLimitStillHolds) {
  uint16_t id = send(1, 2, Bytes{3, 10, 0, 0, 1});
  int64_t t0 = io.now;
  feed(datagram(KV_ACK, 0, id, 0, 1, 2));
  io.now = t0 + 100000;
  sockaddr_in other_port = inet("127.0.0.1", 40000);
  // The extra byte 0x55 has to come back in the DONE, where it is found at byte 17.
  Bytes fin = datagram(KV_FIN, 0, id, 0, 1, 2, Bytes{0x55});
  feed(fin, other_port);
  Parsed d = last_sent();
  EXPECT_EQ(d.h.flags, KV_DONE);
  EXPECT_EQ(d.h.cli_ident, id);
  EXPECT_EQ(io.sent.back().bytes.size(), KV_CONTROL_SIZE);
  EXPECT_EQ(io.sent.back().bytes[17], 0x55);
  EXPECT_EQ(ntohs(d.to.sin_port), 40000);  // back to where the FIN came from
  ASSERT_NE(kv_sentq_find(id), nullptr);
  // The FIN starts a new response time of 180 s, counted from its arrival at 100 s, so this
  // deadline lies 280 s after the sending.
  EXPECT_EQ(kv_sentq_find(id)->response_deadline, std::optional<int64_t>(t0 + 100000 + 180000));

  // The command limit counts from the sending and is reached first. The single delivery is
  // therefore the time-out, although the response deadline is still 100 s away.
  io.now = t0 + 180000;
  kv_sentq_timeouts();
  EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(TransportTest, PartlyFailedSendIsStillRetransmitted) {
  Bytes data(3 * 1474 - 5, 0x42);
  io.fail_from = 1;  // the second datagram goes out short
  io.fail_count = 1;
  // The return value 0 reports the failed send, yet the request stays queued with all three
  // fragments, and resending makes up for what did not go out.
  EXPECT_EQ(kv_send(4, 241, 0, data.data(), data.size(), record_event, 0), 0);
  ASSERT_EQ(io.sent.size(), 1u);
  uint16_t id = parse(io.sent[0]).h.cli_ident;
  kv_sentq_entry* e = kv_sentq_find(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fragments, 3);
  // Acknowledges the one fragment that went out, so the next deadline resends only 1 and 2.
  feed(datagram(KV_ACK, 0, id, 0, 4, 241));
  EXPECT_EQ(e->acked, 1);
  io.sent.clear();
  io.now += 3000;
  kv_sentq_timeouts();
  ASSERT_EQ(io.sent.size(), 2u);
  EXPECT_EQ(parse(io.sent[0]).h.seq, 1);
  EXPECT_EQ(parse(io.sent[1]).h.seq, 2);
}

TEST_F(TransportTest, RequestTooLargeForItsFragmentsFailsThroughItsCallback) {
  kv_set_packet_size(64);  // 200 fragments of 38 bytes at most
  // 200 fragments of 38 bytes hold 7600 bytes, and this single extra byte would need a 201st.
  Bytes data(200 * 38 + 1);
  EXPECT_EQ(kv_send(4, 241, 0, data.data(), data.size(), record_event, 3), 0);
  EXPECT_TRUE(io.sent.empty());
  EXPECT_TRUE(deliveries().empty());  // never from inside kv_send
  // The error waits for the next scan, so a caller of kv_send never finds its callback running
  // before the call has returned.
  kv_sentq_timeouts();
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].kind, KV_EV_ERROR);
  EXPECT_EQ(deliveries()[0].user, 3);
  EXPECT_EQ(detail::sentq_count(), 0u);

  kv_set_packet_size(8192);
  // The total size has a limit of its own, which refuses this request even with the largest
  // packets.
  Bytes huge(KV_MAX_REQUEST + 1);
  EXPECT_EQ(kv_send(4, 241, 0, huge.data(), huge.size(), record_event, 0), 0);
  EXPECT_TRUE(io.sent.empty());
}

TEST_F(TransportTest, HookRunsAfterTheRequestIsQueuedAndSeesItsDeadline) {
  std::optional<int64_t> seen;
  // The starting values 0 and 99 differ from the expected ones, so the test fails if the hook
  // never runs.
  size_t queued = 0, sent_before = 99;
  hooks().on_restart_polling = [&] {
    queued = detail::sentq_count();
    sent_before = io.sent.size();
    kv_next_timeout(seen);
  };
  Bytes data{1, 2, 3};
  kv_send(4, 241, 0, data.data(), data.size(), record_event, 0);
  EXPECT_EQ(queued, 1u);
  // The hook sees the request queued and its deadline set, but no datagram sent yet. A program
  // that reads the time-out in its hook thus already gets the full 3000 ms.
  EXPECT_EQ(sent_before, 0u);
  EXPECT_EQ(seen, std::optional<int64_t>(3000));
}

TEST_F(TransportTest, HookNeverDeliversCallbacks) {
  send(1, 2, Bytes{3, 10, 0, 0, 1});
  io.now += KV_COMMAND_LIMIT_MS;  // overdue, but not yet scanned
  size_t during = 99;
  hooks().on_restart_polling = [&] {
    std::optional<int64_t> ms;
    kv_next_timeout(ms);
    during = deliveries().size();
  };
  // Sending a second request runs the hook while the first is overdue. Asking for the next
  // time-out there must not fire the first one's callback.
  send(6, 2);
  EXPECT_EQ(during, 0u);
  hooks().on_restart_polling = nullptr;
  kv_sentq_timeouts();
  // Only the overdue request is delivered; the second was sent just now and has its whole time
  // left.
  EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(TransportTest, CallerBufferIsCopiedBeforeTheHookRuns) {
  Bytes data{9, 9, 9};
  // Overwrites the caller's bytes in the middle of kv_send. The size stays 3, so the vector keeps
  // its storage and the pointer given to kv_send remains valid.
  hooks().on_restart_polling = [&] { data.assign(3, 0); };  // a callback reusing the buffer
  kv_send(4, 241, 0, data.data(), data.size(), record_event, 0);
  EXPECT_EQ(parse(io.sent[0]).data, (Bytes{9, 9, 9}));
}

TEST_F(TransportTest, IdentifierWrapSkipsLiveSessions) {
  uint16_t reg = send(3, 5, Bytes{3, 10, 0, 0, 1}, record_event, KV_PERSISTENT);
  ASSERT_EQ(reg, 1);
  reply(reg, 40, 3, 5);  // the registration's reply: the session stays
  done(reg, 40, 3, 5);
  ASSERT_NE(kv_session_find(reg), nullptr);
  uint16_t pending = send(1, 2, Bytes{3, 10, 0, 0, 2});
  ASSERT_EQ(pending, 2);

  // Moves the counter close to its 16-bit end, so that three sends are enough to pass the wrap.
  detail::set_next_ident(65534);
  EXPECT_EQ(send(6, 2), 65534);
  EXPECT_EQ(send(6, 2), 65535);
  EXPECT_EQ(send(6, 2), 3);  // 0 is no identifier, 1 and 2 are still held

  // The registration still gets its pushes.
  deliveries().clear();
  // A push with a new server identifier, 41, but the registration's client identifier. It arrives
  // with the user value 7 given at registration, which fails if the wrap had handed identifier 1
  // to another request.
  reply(reg, 41, 3, 4, Bytes{1, 0, 0, 0, 0});
  done(reg, 41, 3, 4);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].user, 7);
}

// KV_PERSISTENT keeps a session beyond its reply, but not when the registration itself is never
// answered.
TEST_F(TransportTest, PersistentSessionEndsWithItsSentQueueTimeOut) {
  uint16_t reg = send(2, 4, Bytes{3, 10, 0, 0, 1}, record_event, KV_PERSISTENT);
  io.now += KV_COMMAND_LIMIT_MS;
  kv_sentq_timeouts();
  EXPECT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(kv_session_find(reg), nullptr);
}

TEST_F(TransportTest, FlowControlWaitsUntilHalfTheRequestsAreDone) {
  kv_set_flow_control(true);
  for (int i = 0; i < KV_FLOW_LIMIT; ++i) send(1, 2, Bytes{3, 10, 0, 0, 1});
  EXPECT_EQ(detail::outstanding_count(), KV_FLOW_LIMIT);
  EXPECT_TRUE(deliveries().empty());
  // The next one waits in the select loop; here the earlier ones end by their time-out.
  int64_t t0 = io.now;
  // One request over the limit makes this send block. All earlier requests were sent at the same
  // moment, so they time out together and all their callbacks run inside this call, leaving only
  // the new request outstanding.
  send(1, 2, Bytes{3, 10, 0, 0, 1});
  EXPECT_EQ(deliveries().size(), static_cast<size_t>(KV_FLOW_LIMIT));
  EXPECT_GE(io.now, t0 + KV_COMMAND_LIMIT_MS);
  EXPECT_EQ(detail::outstanding_count(), 1);
  // Registrations are not counted.
  send(3, 5, Bytes{3, 10, 0, 0, 1}, record_event, KV_PERSISTENT);
  EXPECT_EQ(detail::outstanding_count(), 1);
}

TEST_F(TransportTest, PingIsAnsweredWithPingClient) {
  // The casts give the list one element type, since combining flags yields an int. The second
  // value shows that PING goes before ACK and FIN: exactly one datagram goes out, and it is the
  // ping answer.
  for (uint16_t flags : {uint16_t(KV_PING), uint16_t(KV_PING | KV_ACK | KV_FIN)}) {
    io.sent.clear();
    feed(datagram(flags, 0, 0, 9, 6, 8));
    ASSERT_EQ(io.sent.size(), 1u);
    Parsed p = parse(io.sent[0]);
    EXPECT_EQ(p.h.command, 6);
    EXPECT_EQ(p.h.subcommand, 8);
    EXPECT_EQ(p.h.flags, 0);
    EXPECT_TRUE(p.data.empty());
  }
}

}  // namespace
}  // namespace kvtest
