// Receiving: acknowledgements of reply fragments, FIN/DONE, reassembly, duplicates, the
// active-table deadlines and bad datagrams.
#include "transport_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

class ReceiveTest : public TransportTest {
 protected:
  uint16_t open_raw(uint8_t cmd = 6, uint8_t sub = 6) { return send(cmd, sub, {}, kv_callback(record_raw)); }
};

TEST_F(ReceiveTest, OneFragmentReplyIsAcknowledgedClosedAndDelivered) {
  uint16_t id = open_raw();
  io.sent.clear();
  reply(id, 300, 6, 7, bytes_of("dictionary"));
  ASSERT_EQ(io.sent.size(), 2u);
  Parsed ack = parse(io.sent[0]), fin = parse(io.sent[1]);
  EXPECT_EQ(ack.h.flags, KV_ACK);
  EXPECT_EQ(ack.h.srv_ident, 300);
  EXPECT_EQ(io.sent[0].bytes.size(), KV_CONTROL_SIZE);
  EXPECT_EQ(io.sent[0].bytes[17], 'd');  // the first 18 bytes of the fragment
  EXPECT_EQ(fin.h.flags, KV_FIN);
  EXPECT_EQ(fin.h.cli_ident, id);
  EXPECT_EQ(kv_sentq_find(id), nullptr);  // the reply has begun
  EXPECT_TRUE(deliveries().empty());

  done(id, 300, 6, 7);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_TRUE(deliveries()[0].raw);
  EXPECT_EQ(deliveries()[0].data, bytes_of("dictionary"));
  EXPECT_EQ(deliveries()[0].command, 6);
  EXPECT_EQ(deliveries()[0].subcommand, 7);
  EXPECT_EQ(kv_session_find(id), nullptr);
  EXPECT_EQ(detail::active_count(), 0u);
}

TEST_F(ReceiveTest, EmptyLastFragmentCompletesAtOnce) {
  uint16_t id = send(1, 4, Bytes{3, 10, 0, 0, 1});
  io.sent.clear();
  reply(id, 5, 1, 4);  // 17 bytes, no data
  ASSERT_EQ(io.sent.size(), 2u);
  EXPECT_EQ(io.sent[0].bytes.size(), KV_CONTROL_SIZE);
  EXPECT_EQ(io.sent[0].bytes[17], 0);
  done(id, 5, 1, 4);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_FALSE(deliveries()[0].raw);
}

TEST_F(ReceiveTest, MagicAndLengthFieldAreNotLookedAt) {
  uint16_t id = open_raw();
  Bytes d = datagram(0, 0, id, 3, 6, 7, bytes_of("abc"));
  d[0] = 0x00;            // magic
  d[1] = 0x7F, d[2] = 1;  // len
  feed(d);
  done(id, 3, 6, 7);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].data, bytes_of("abc"));  // the size of the datagram counts
}

TEST_F(ReceiveTest, OutOfOrderFragmentsAreJoinedInSequenceOrder) {
  uint16_t id = open_raw();
  io.sent.clear();
  feed(datagram(0, 2, id, 8, 6, 7, bytes_of("CC")));
  feed(datagram(KV_CONTINUE, 0, id, 8, 6, 7, bytes_of("AAA")));
  EXPECT_EQ(count_sent(KV_FIN), 0u);
  feed(datagram(KV_CONTINUE, 1, id, 8, 6, 7, bytes_of("B")));
  EXPECT_EQ(count_sent(KV_FIN), 1u);
  EXPECT_EQ(count_sent(KV_ACK), 1u);
  EXPECT_EQ(count_sent(KV_ACK | KV_CONTINUE), 2u);  // ACK keeps the fragment's other bits
  done(id, 8, 6, 7);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].data, bytes_of("AAABCC"));
}

TEST_F(ReceiveTest, LargeReplyInManyFragments) {
  uint16_t id = open_raw();
  Bytes whole;
  const int n = 300;
  for (int i = n - 1; i >= 0; --i) {  // last first
    Bytes part(100, static_cast<uint8_t>(i));
    feed(datagram(i == n - 1 ? 0 : KV_CONTINUE, static_cast<uint16_t>(i), id, 77, 6, 7, part));
  }
  for (int i = 0; i < n; ++i) whole.insert(whole.end(), 100, static_cast<uint8_t>(i));
  EXPECT_EQ(count_sent(KV_FIN), 1u);
  done(id, 77, 6, 7);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].data, whole);
}

TEST_F(ReceiveTest, RepeatedFragmentAfterCompletionIsAcknowledgedOnly) {
  uint16_t id = open_raw();
  feed(datagram(KV_CONTINUE, 0, id, 8, 6, 7, bytes_of("A")));
  feed(datagram(0, 1, id, 8, 6, 7, bytes_of("B")));
  size_t mark = io.sent.size();
  feed(datagram(KV_CONTINUE, 0, id, 8, 6, 7, bytes_of("X")));
  ASSERT_EQ(io.sent.size(), mark + 1);
  EXPECT_EQ(parse(io.sent.back()).h.flags, KV_ACK | KV_CONTINUE);
  done(id, 8, 6, 7);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].data, bytes_of("AB"));
}

TEST_F(ReceiveTest, SecondDoneIsIgnored) {
  uint16_t id = open_raw();
  reply(id, 8, 6, 7, bytes_of("x"));
  done(id, 8, 6, 7);
  done(id, 8, 6, 7);
  done(id, 999, 6, 7);  // no such reply at all
  EXPECT_EQ(deliveries().size(), 1u);
}

// A callback that waits in the select loop (as a blocking call does) and meets a repeated DONE
// of the reply it is handling.
void nested_wait(const kv_active_entry* reply, kv_user_data user) {
  record_raw(reply, user);
  if (deliveries().size() == 1) kv_select(-1, 0, 1000);
}

TEST_F(ReceiveTest, DoneRepeatedDuringTheCallbackIsNotDecodedTwice) {
  uint16_t id = send(6, 6, {}, kv_callback(nested_wait));
  reply(id, 8, 6, 7, bytes_of("x"));
  io.inbox.push_back({datagram(KV_DONE, 0, id, 8, 6, 7), server});  // read by the nested wait
  done(id, 8, 6, 7);
  EXPECT_TRUE(io.inbox.empty());
  EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(ReceiveTest, DuplicatedPushAfterItsDoneIsAcknowledgedAndNotDeliveredAgain) {
  uint16_t reg = send(3, 5, Bytes{3, 10, 0, 0, 1}, record_event, KV_PERSISTENT);
  reply(reg, 20, 3, 5);
  done(reg, 20, 3, 5);
  Bytes push = datagram(0, 0, reg, 21, 3, 4, Bytes{1, 0, 0, 0, 0});
  feed(push);
  done(reg, 21, 3, 4);
  ASSERT_EQ(deliveries().size(), 2u);

  size_t mark = io.sent.size();
  feed(push);  // late copy of the same push
  ASSERT_EQ(io.sent.size(), mark + 1);
  EXPECT_EQ(parse(io.sent.back()).h.flags, KV_ACK);
  done(reg, 21, 3, 4);
  EXPECT_EQ(deliveries().size(), 2u);
  EXPECT_EQ(detail::active_count(), 0u);
  // No spurious time-out later either.
  io.now += KV_RECEIVE_LIMIT_MS + 1;
  kv_active_timeouts();
  EXPECT_EQ(deliveries().size(), 2u);
  EXPECT_NE(kv_session_find(reg), nullptr);
}

// Status pushes on one registration, told apart by their value.
std::vector<int>& pushed_values() {
  static std::vector<int> v;
  return v;
}
void record_value(const kv_event* ev, kv_user_data) {
  pushed_values().push_back(ev->kind == KV_EV_STATUS ? ev->status.value.value_or(-1) : -100 - ev->kind);
}
Bytes status_body(uint16_t value) { return Bytes{1, 0, 0, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }

TEST_F(ReceiveTest, PushesOfOneRegistrationReachTheCallbackInTheOrderTheyBegan) {
  // Three pushes begin to arrive in srv order 40, 41, 42 (values 1, 2, 3); the server's DONEs
  // come in the order given. The callback sees 1, 2, 3 whatever that order.
  const struct {
    const char* name;
    std::vector<uint16_t> done_order;
  } cases[] = {{"in order", {40, 41, 42}},
               {"reversed", {42, 41, 40}},
               {"middle last", {40, 42, 41}},
               {"first last", {41, 42, 40}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    detail::transport_reset_for_tests();
    kv_set_server_address(server);
    pushed_values().clear();
    uint16_t reg = send(3, 5, Bytes{3, 10, 0, 0, 1}, record_value, KV_PERSISTENT);
    for (uint16_t k = 0; k < 3; ++k) feed(datagram(0, 0, reg, static_cast<uint16_t>(40 + k), 3, 4, status_body(k + 1)));
    for (uint16_t srv : c.done_order) {
      done(reg, srv, 3, 4);
      done(reg, srv, 3, 4);  // a repeated DONE changes nothing
    }
    EXPECT_EQ(pushed_values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(detail::active_count(), 0u);
  }
}

TEST_F(ReceiveTest, WaitingPushStopsRepeatingItsFinAndGoesAfterTheEarlierOneTimesOut) {
  pushed_values().clear();
  uint16_t reg = send(3, 5, Bytes{3, 10, 0, 0, 1}, record_value, KV_PERSISTENT);
  feed(datagram(0, 0, reg, 50, 3, 4, status_body(1)));
  feed(datagram(0, 0, reg, 51, 3, 4, status_body(2)));
  done(reg, 51, 3, 4);
  EXPECT_TRUE(pushed_values().empty()) << "the later push waits for the earlier one";
  // Only the earlier push's FIN is repeated.
  size_t mark = io.sent.size();
  io.now += KV_FIN_REPEAT_MS;
  kv_active_timeouts();
  ASSERT_EQ(io.sent.size(), mark + 1);
  EXPECT_EQ(parse(io.sent.back()).h.srv_ident, 50);
  // The server never answers it: it times out, and the waiting push follows.
  io.now += KV_RECEIVE_LIMIT_MS;
  kv_active_timeouts();
  EXPECT_EQ(pushed_values(), (std::vector<int>{-100 - KV_EV_ERROR, 2}));
  EXPECT_EQ(detail::active_count(), 0u);
  EXPECT_NE(kv_session_find(reg), nullptr);
}

TEST_F(ReceiveTest, RepliesOfDifferentRequestsDoNotWaitForEachOther) {
  pushed_values().clear();
  uint16_t a = send(3, 5, Bytes{3, 10, 0, 0, 1}, record_value, KV_PERSISTENT);
  uint16_t b = send(3, 5, Bytes{3, 10, 0, 0, 2}, record_value, KV_PERSISTENT);
  feed(datagram(0, 0, a, 60, 3, 4, status_body(1)));
  feed(datagram(0, 0, b, 61, 3, 4, status_body(2)));
  done(b, 61, 3, 4);
  EXPECT_EQ(pushed_values(), std::vector<int>{2});
  done(a, 60, 3, 4);
  EXPECT_EQ(pushed_values(), (std::vector<int>{2, 1}));
}

TEST_F(ReceiveTest, ReplyOnAReusedIdentifierIsNotTakenForALateCopy) {
  uint16_t id = send(1, 2, Bytes{3, 10, 0, 0, 1});
  reply(id, 9, 1, 8, Bytes{0});
  done(id, 9, 1, 8);
  ASSERT_EQ(deliveries().size(), 1u);
  // The identifier comes round again and the server happens to pick the same srv_ident.
  detail::set_next_ident(id);
  ASSERT_EQ(send(1, 2, Bytes{3, 10, 0, 0, 2}), id);
  reply(id, 9, 1, 8, Bytes{0});
  done(id, 9, 1, 8);
  EXPECT_EQ(deliveries().size(), 2u);
}

TEST_F(ReceiveTest, LateCopiesAreRecognisedAfterManyMoreRepliesThanTheTableHolds) {
  // Two registrations, 40000 pushes each: more completed replies than are remembered.
  uint16_t reg[2] = {send(3, 5, Bytes{3, 10, 0, 0, 1}, record_event, KV_PERSISTENT),
                     send(3, 5, Bytes{3, 10, 0, 0, 2}, record_event, KV_PERSISTENT)};
  constexpr uint16_t pushes = 40000;
  for (uint16_t srv = 1; srv <= pushes; ++srv)
    for (uint16_t r : reg) {
      feed(datagram(0, 0, r, srv, 3, 4, Bytes{1, 0, 0, 0, 0}));
      done(r, srv, 3, 4);
    }
  ASSERT_EQ(deliveries().size(), 2u * pushes);
  // Late copies of the most recent ones are acknowledged and dropped, not delivered again.
  for (uint16_t srv = pushes - 999; srv <= pushes; ++srv)
    for (uint16_t r : reg) {
      feed(datagram(0, 0, r, srv, 3, 4, Bytes{1, 0, 0, 0, 0}));
      done(r, srv, 3, 4);
    }
  EXPECT_EQ(deliveries().size(), 2u * pushes);
  EXPECT_EQ(detail::active_count(), 0u);
  // Once their limit has passed they are forgotten, and a new push on the same pair is one.
  io.now += KV_RECEIVE_LIMIT_MS + 1;
  kv_active_timeouts();
  feed(datagram(0, 0, reg[0], pushes, 3, 4, Bytes{1, 0, 0, 0, 0}));
  done(reg[0], pushes, 3, 4);
  EXPECT_EQ(deliveries().size(), 2u * pushes + 1);
}

TEST_F(ReceiveTest, PersistentSessionOutlivesItsReplies) {
  uint16_t reg = send(2, 4, Bytes{3, 10, 0, 0, 1}, record_event, KV_PERSISTENT, 42);
  reply(reg, 1, 2, 4);
  done(reg, 1, 2, 4);
  for (uint16_t srv = 2; srv < 6; ++srv) {
    reply(reg, srv, 2, 7, Bytes{0, 100});
    done(reg, srv, 2, 7);
  }
  EXPECT_EQ(deliveries().size(), 5u);
  for (auto& d : deliveries()) EXPECT_EQ(d.user, 42);
  EXPECT_NE(kv_session_find(reg), nullptr);
  // Removing it without force leaves it; with force it goes.
  EXPECT_EQ(kv_session_remove(reg, 0), 1);
  EXPECT_NE(kv_session_find(reg), nullptr);
  EXPECT_EQ(kv_session_remove(reg, 1), 1);
  EXPECT_EQ(kv_session_find(reg), nullptr);
  EXPECT_EQ(kv_session_remove(reg, 1), 0);
}

TEST_F(ReceiveTest, UnansweredFinIsRepeatedEveryThreeSecondsThenTimesOut) {
  uint16_t id = open_raw();
  reply(id, 8, 6, 7, bytes_of("x"));
  int64_t t0 = io.now;
  io.sent.clear();
  // Nothing else is pending: the loop must still wake up for the FIN repetition.
  for (int i = 0; i < 1000 && deliveries().empty(); ++i) ASSERT_GE(kv_select(-1, 0, 0), 0);
  for (auto& w : io.waits) ASSERT_TRUE(w.has_value());
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_TRUE(deliveries()[0].null_record);
  EXPECT_EQ(io.now, t0 + KV_RECEIVE_LIMIT_MS);
  EXPECT_EQ(io.sent.size(), 59u);
  Parsed f = parse(io.sent[0]);
  EXPECT_EQ(io.sent[0].bytes.size(), KV_CONTROL_SIZE);
  EXPECT_EQ(f.h.magic, KV_MAGIC);
  EXPECT_EQ(f.h.len, 11);
  EXPECT_EQ(f.h.flags, KV_FIN);
  EXPECT_EQ(f.h.seq, 0);
  EXPECT_EQ(f.h.cli_ident, id);
  EXPECT_EQ(f.h.srv_ident, 8);
  EXPECT_EQ(f.h.command, 6);
  EXPECT_EQ(f.h.subcommand, 7);
  EXPECT_EQ(memcmp(&f.to, &server, sizeof server), 0);
  EXPECT_EQ(detail::active_count(), 0u);
  EXPECT_EQ(kv_session_find(id), nullptr);
}

TEST_F(ReceiveTest, FinRepetitionIsDueExactlyAtItsDeadline) {
  uint16_t id = open_raw();
  reply(id, 8, 6, 7, bytes_of("x"));
  io.now += KV_FIN_REPEAT_MS;
  std::optional<int64_t> ms;
  io.sent.clear();
  kv_next_timeout(ms);
  EXPECT_EQ(count_sent(KV_FIN), 1u);
  EXPECT_EQ(ms, std::optional<int64_t>(KV_FIN_REPEAT_MS));
}

TEST_F(ReceiveTest, ReplyThatNeverCompletesTimesOutAndKeepsAPersistentSession) {
  uint16_t reg = send(3, 5, Bytes{3, 10, 0, 0, 1}, record_event, KV_PERSISTENT);
  feed(datagram(KV_CONTINUE, 0, reg, 30, 3, 4, Bytes{1}));
  io.now += KV_RECEIVE_LIMIT_MS;
  kv_active_timeouts();
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].kind, KV_EV_ERROR);
  EXPECT_EQ(deliveries()[0].text, "Transmit timeout");
  EXPECT_NE(kv_session_find(reg), nullptr);
  EXPECT_EQ(detail::active_count(), 0u);
}

TEST_F(ReceiveTest, CallbackFormFollowsTheRequestNotTheReply) {
  kv_callback both;
  both.event = record_event;
  both.raw = record_raw;
  // A raw request answered by an error reply under another pair still gets the record.
  uint16_t raw = send(6, 6, {}, both);
  Bytes body{0, 5, 3, 'b', 'a', 'd', 0};
  reply(raw, 1, 6, 7, body, KV_ERROR);
  done(raw, 1, 6, 7);
  // An event request answered by a raw pair still gets an event.
  uint16_t ev = send(3, 5, Bytes{3, 10, 0, 0, 1}, both);
  reply(ev, 2, 1, 9, Bytes{0, 0});
  done(ev, 2, 1, 9);
  ASSERT_EQ(deliveries().size(), 2u);
  EXPECT_TRUE(deliveries()[0].raw);
  EXPECT_FALSE(deliveries()[0].null_record);
  EXPECT_TRUE(deliveries()[0].flags & KV_ERROR);
  EXPECT_EQ(deliveries()[0].data, body);
  EXPECT_FALSE(deliveries()[1].raw);
}

TEST_F(ReceiveTest, DataBlockHelpers) {
  kv_data_list list;
  New_data_blk(list, reinterpret_cast<const uint8_t*>("cd"), 2, 1);
  New_data_blk(list, nullptr, 0, 2);
  New_data_blk(list, reinterpret_cast<const uint8_t*>("ab"), 2, 0);
  size_t count = 0;
  EXPECT_EQ(data_blks_size(list, &count), 4u);
  EXPECT_EQ(count, 3u);
  ASSERT_NE(find_data_blk(list, 2), nullptr);
  EXPECT_EQ(find_data_blk(list, 3), nullptr);
  ASSERT_TRUE(combine_data(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].data, bytes_of("abcd"));

  kv_data_list gap;
  New_data_blk(gap, reinterpret_cast<const uint8_t*>("x"), 1, 0);
  New_data_blk(gap, reinterpret_cast<const uint8_t*>("z"), 1, 2);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(combine_data(gap));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Missing packet from response\n");
  free_data_blks(gap);
  EXPECT_TRUE(gap.empty());
}

// ---- bad datagrams -----------------------------------------------------------------------

struct BadCase {
  const char* name;
  // Built for the open raw request `id` (srv_ident 50, reply pair (6, 7)).
  std::vector<Datagram> (*make)(uint16_t id, const sockaddr_in& server);
  size_t answers;       // datagrams the client sends back
  bool then_complete;   // a correct fragment 0 (last) afterwards still gives one delivery of "ok"
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

Bytes frag(uint16_t flags, uint16_t seq, uint16_t id, const char* text) {
  return datagram(flags, seq, id, 50, 6, 7, bytes_of(text));
}

const BadCase kBadCases[] = {
    {"shorter_than_header",
     [](uint16_t id, const sockaddr_in& s) {
       Bytes d = frag(0, 0, id, "");
       d.resize(16);
       return std::vector<Datagram>{{d, s}, {Bytes{}, s}};
     },
     0, true},
    {"from_another_host",
     [](uint16_t id, const sockaddr_in&) {
       return std::vector<Datagram>{{frag(0, 0, id, "evil"), inet("127.0.0.2", 9199)},
                                    {datagram(KV_PING, 0, 0, 0, 6, 8), inet("127.0.0.2", 9199)},
                                    {datagram(KV_DONE, 0, id, 50, 6, 7), inet("127.0.0.2", 9199)}};
     },
     0, true},
    {"for_no_open_request",
     [](uint16_t id, const sockaddr_in& s) {
       return std::vector<Datagram>{{datagram(0, 0, static_cast<uint16_t>(id + 100), 51, 6, 7, bytes_of("x")), s}};
     },
     1, true},
    {"larger_than_the_receive_buffer",
     [](uint16_t id, const sockaddr_in& s) {
       Bytes d = frag(0, 0, id, "");
       d.resize(KV_RECV_BUFFER + 1, 'x');
       return std::vector<Datagram>{{d, s}};
     },
     0, true},
    {"done_before_complete",
     [](uint16_t id, const sockaddr_in& s) {
       return std::vector<Datagram>{{frag(KV_CONTINUE, 1, id, "zz"), s}, {datagram(KV_DONE, 0, id, 50, 6, 7), s}};
     },
     1, true},
    {"ack_for_unknown_request",
     [](uint16_t id, const sockaddr_in& s) {
       return std::vector<Datagram>{{datagram(KV_ACK, 0, static_cast<uint16_t>(id + 9), 0, 6, 6), s},
                                    {datagram(KV_ACK | KV_FIN, 0, id, 0, 6, 6), s}};  // ACK wins: no DONE
     },
     0, true},
    {"same_server_ident_other_request",
     [](uint16_t id, const sockaddr_in& s) {
       return std::vector<Datagram>{{frag(KV_CONTINUE, 0, id, "ok"), s},
                                    {frag(0, 1, static_cast<uint16_t>(id + 1), "mixed"), s}};
     },
     2, false},
};

class BadDatagrams : public ReceiveTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadDatagrams, AreDroppedOrOnlyAcknowledged) {
  const BadCase& c = GetParam();
  uint16_t id = open_raw();
  send(6, 2);  // a second request, so id + 1 is a live session too
  io.sent.clear();
  for (auto& d : c.make(id, server)) {
    io.inbox.push_back(d);
    kv_recv_packet();
  }
  EXPECT_EQ(io.sent.size(), c.answers);
  EXPECT_EQ(count_sent(KV_FIN), 0u);
  EXPECT_TRUE(deliveries().empty());
  if (c.then_complete) {
    feed(frag(0, 0, id, "ok"));
    done(id, 50, 6, 7);
    ASSERT_EQ(deliveries().size(), 1u);
    EXPECT_EQ(deliveries()[0].data, bytes_of("ok"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDatagrams, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
  const char* name;
  std::vector<std::pair<uint16_t, uint16_t>> fragments;  // (seq, flags) in arrival order
  std::string expected;  // joined reply; "" for no delivery
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class FragmentShapes : public ReceiveTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(FragmentShapes, OnlyAConsistentRunZeroToLastCompletes) {
  const ShapeCase& c = GetParam();
  uint16_t id = open_raw();
  for (auto [seq, flags] : c.fragments)
    feed(datagram(flags, seq, id, 60, 6, 7, Bytes{static_cast<uint8_t>('a' + seq)}));
  size_t fins = count_sent(KV_FIN);
  done(id, 60, 6, 7);
  if (c.expected.empty()) {
    EXPECT_EQ(fins, 0u);
    EXPECT_TRUE(deliveries().empty());
  } else {
    EXPECT_EQ(fins, 1u);
    ASSERT_EQ(deliveries().size(), 1u);
    EXPECT_EQ(deliveries()[0].data, bytes_of(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FragmentShapes,
    ::testing::Values(
        ShapeCase{"beyond_the_last", {{1, 0}, {5, KV_CONTINUE}, {0, KV_CONTINUE}}, "ab"},
        ShapeCase{"beyond_before_the_last_is_known", {{5, KV_CONTINUE}, {1, 0}, {0, KV_CONTINUE}}, "ab"},
        ShapeCase{"gap_with_right_count", {{2, 0}, {5, KV_CONTINUE}, {0, KV_CONTINUE}}, ""},
        ShapeCase{"two_last_fragments", {{2, 0}, {1, 0}, {0, KV_CONTINUE}}, ""},
        ShapeCase{"second_last_is_a_duplicate", {{1, 0}, {1, 0}, {0, KV_CONTINUE}}, "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvtest
