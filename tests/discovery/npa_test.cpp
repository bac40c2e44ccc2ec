// NPA over UDP against a fake adapter: replies, resends, time-outs.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmib_writer.h"
#include "discovery/cmib.h"
#include "discovery/npa.h"
#include "discovery/probe.h"
#include "discovery/settings.h"
#include "discovery/snmp_setup.h"
#include "discovery/sweep.h"
#include "private_net.h"
#include "snmp_agent.h"

namespace {

using bytes = std::vector<uint8_t>;

// The adapter's side: sockets on address:9300 and address:9301.
struct Adapter {
  int sock = -1, ack = -1;
  sockaddr_in addr{};
  // The same address serves requests on 9300 and acknowledgements on 9301; addr keeps the 9300
  // one, which the tests pass to npa_send.
  explicit Adapter(const char* ip) {
    sock = bind_to(ip, 9300);
    ack = bind_to(ip, 9301);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9300);
    inet_pton(AF_INET, ip, &addr.sin_addr);
  }
  ~Adapter() {
    ::close(sock);
    ::close(ack);
  }
  static int bind_to(const char* ip, uint16_t port) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << ip << ":" << port;
    return s;
  }
  // One datagram, or empty after a short wait.
  bytes receive(int fd, sockaddr_in* from = nullptr) {
    pollfd p{fd, POLLIN, 0};
    // Gives up after one second. A time-out, a poll error and an empty datagram all come back as
    // an empty vector, so callers test only for emptiness.
    if (::poll(&p, 1, 1000) <= 0) return {};
    uint8_t buf[2000];
    sockaddr_in f{};
    socklen_t fl = sizeof f;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&f), &fl);
    if (from) *from = f;
    return bytes(buf, buf + (n > 0 ? n : 0));
  }
  bool nothing(int fd) {
    // Only a result of 0, meaning that 50 ms passed in silence, counts as nothing; a datagram that
    // is waiting stays unread.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 50) == 0;
  }
  void send_to(const sockaddr_in& to, const bytes& d) {
    ::sendto(sock, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

// A reply packet: INA length 9 (with packet id) or 5 (without).
bytes reply(uint16_t ack, uint16_t seq, uint32_t id, bool with_id, uint8_t flags, const bytes& data, uint8_t sub = 0xD7) {
  // The first length counts what follows it up to 0xA5: two bytes of ack, two of seq, the 0x29
  // and, if present, four of packet id, which gives 9 or 5.
  bytes d = {0, static_cast<uint8_t>(with_id ? 9 : 5), static_cast<uint8_t>(ack >> 8), static_cast<uint8_t>(ack),
             static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0x29};
  if (with_id) d.insert(d.end(), {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
  // The second length covers flags, 0xE0, the sub byte and the data. Only sequence 0 carries the
  // sub byte, so two data bytes give 5 there and 4 in a later packet.
  size_t len = data.size() + (seq == 0 ? 3 : 2);
  d.insert(d.end(), {0xA5, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), flags, 0xE0});
  if (seq == 0) d.push_back(sub);
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

struct Result {
  int calls = 0;
  // None of the tests expects 0xEE, so a status that no callback has set stands out.
  uint8_t status = 0xEE;
  bytes data;
};
void record(kv::npa_session& s) {
  auto* r = static_cast<Result*>(s.context);
  ++r->calls;
  r->status = s.status;
  // Copied during the callback, so the tests can still look at the data after the session has
  // ended.
  r->data = s.data();
}

struct NpaTest : ::testing::Test {
  // The clock the tool sees, in seconds. Tests move it by hand, so time-outs of 5 and 30 seconds
  // need no real waiting.
  long now = 1000;
  void SetUp() override {
    // The adapter's fixed ports stay clear of other test runs in a namespace of our own.
    std::string why;
    if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "no private network namespace: " << why;
    kv::detail::npa_reset_for_tests();
    kv::detail::npa_set_clock([this] { return now; });
    ASSERT_EQ(kv::npa_init(), 0);
  }
  void TearDown() override {
    kv::detail::npa_reset_for_tests();
    // The clock function captures this fixture, so it has to be taken out before the fixture is
    // destroyed.
    kv::detail::npa_set_clock(nullptr);
  }
  // Handles what has arrived on the tool's socket.
  void pump() {
    // Stops after 200 ms without input, so datagrams sent back to back are all handled in one
    // call.
    pollfd p{kv::npa_socket(), POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) kv::read_npa_packet();
  }
};

TEST(NpaDatagram, RequestBytes) {
  const uint8_t data[3] = {0x00, 0x06, 0x15};
  // Here 5 counts the 0x29 and the four id bytes, and 6 counts 0x50, 0xE0, 0xD7 and three data
  // bytes. Unlike a reply, a request has no ack or seq.
  EXPECT_EQ(kv::npa_build_datagram(0x29, 0x01020304, true, 0xE0, 0xD7, data, 3),
            (bytes{0, 5, 0x29, 1, 2, 3, 4, 0xA5, 0, 6, 0x50, 0xE0, 0xD7, 0, 6, 0x15}));
  bytes big(300, 7);
  bytes d = kv::npa_build_datagram(0x29, 1, false, 0xE0, 0xD7, big.data(), big.size());
  // Framing takes 13 bytes, so 300 of data make 313. The length field is 303, or 0x012F, and the
  // false argument turns 0x50 into 0x40.
  ASSERT_EQ(d.size(), 313u);
  EXPECT_EQ(d[8], 0x01);
  EXPECT_EQ(d[9], 0x2F);
  EXPECT_EQ(d[10], 0x40);
}

TEST(NpaDatagram, ParserRefusesShortAndInconsistentPackets) {
  kv::npa_packet p;
  bytes good = reply(3, 0, 7, true, 0x50, {1, 2});
  ASSERT_TRUE(kv::npa_parse_packet(good.data(), good.size(), p));
  EXPECT_EQ(p.packet_id, 7u);
  EXPECT_EQ(p.data_length, 2u);
  bytes no_id = reply(0, 0, 0, false, 0x50, {1});
  ASSERT_TRUE(kv::npa_parse_packet(no_id.data(), no_id.size(), p));
  // p still held id 7 from the parse before, so a packet without an id must set the field to 0.
  EXPECT_EQ(p.packet_id, 0u);
  bytes wrong_len = good;
  // Byte 13 is the low byte of the second length, which goes from 5 to 4 while five bytes still
  // follow it.
  wrong_len[13] ^= 1;
  EXPECT_FALSE(kv::npa_parse_packet(wrong_len.data(), wrong_len.size(), p));
  bytes huge_ina = good;
  // The first length becomes 0xFF09, far past the end of this 19-byte packet.
  huge_ina[0] = 0xFF;
  EXPECT_FALSE(kv::npa_parse_packet(huge_ina.data(), huge_ina.size(), p));
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(kv::npa_parse_packet(good.data(), n, p)) << n;
}

TEST_F(NpaTest, OneRequestOneReply) {
  Adapter ad("127.0.8.61");
  Result r;
  const uint8_t req[3] = {0, 6, 0x15};
  EXPECT_EQ(kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 3, 1, record, &r), 0);
  sockaddr_in tool{};
  bytes got = ad.receive(ad.sock, &tool);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[6], 1) << "the first packet id is 1";
  ad.send_to(tool, reply(0x0101, 0, 1, true, 0x50, {0, 6, 0x15, 2, 0, 2}));
  pump();
  EXPECT_EQ(r.calls, 1);
  // Flags 0x50 give status 0: neither 0x40 nor 0x10 is reported as an error.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data, (bytes{0, 6, 0x15, 2, 0, 2}));
  EXPECT_EQ(ad.receive(ad.ack), (bytes{0x01, 0x01})) << "acknowledged to port 9301";
  EXPECT_EQ(kv::detail::npa_session_count(), 0u);
}

TEST_F(NpaTest, TwoPacketReplyIsJoinedAndDuplicatesKeptOnce) {
  Adapter ad("127.0.8.62");
  Result r;
  const uint8_t req[1] = {0};
  kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 1, 1, record, &r);
  sockaddr_in tool{};
  ASSERT_FALSE(ad.receive(ad.sock, &tool).empty());
  // 0x70 differs from 0x50 by the 0x20 bit, which says that more packets follow, so the callback
  // has to wait for sequence 1.
  bytes first = reply(0x10, 0, 1, true, 0x70, {1, 2, 3});
  ad.send_to(tool, first);
  ad.send_to(tool, first);
  pump();
  EXPECT_EQ(r.calls, 0);
  // Sequence 1: ack 0x11 keeps the stream number (ack - seq) of the first packet.
  ad.send_to(tool, reply(0x11, 1, 1, true, 0x50, {4, 5}));
  pump();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.data, (bytes{1, 2, 3, 4, 5}));
  // Counts until a whole second passes without an acknowledgement: two for the first packet sent
  // twice and one for the second packet.
  int acks = 0;
  while (!ad.receive(ad.ack).empty()) ++acks;
  EXPECT_EQ(acks, 3) << "the duplicate is acknowledged too";
}

TEST_F(NpaTest, ReplyWithoutPacketIdMatchesAndErrorsAddTheirBits) {
  Adapter ad("127.0.8.63");
  Result r;
  const uint8_t req[1] = {0};
  kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 1, 1, record, &r);
  sockaddr_in tool{};
  ASSERT_FALSE(ad.receive(ad.sock, &tool).empty());
  // The flags come to 0xC4; 0x40 is dropped and the error bits 0x80 and 0x04 remain, giving 0x84.
  ad.send_to(tool, reply(0, 0, 0, false, 0x80 | 0x04 | 0x40, {9}));
  pump();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.status, 0x84);
}

TEST_F(NpaTest, NoAnswerGivesFourSendsThenTimeout) {
  Adapter ad("127.0.8.64");
  Result r, second;
  const uint8_t req[1] = {0};
  kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 1, 1, record, &r);
  EXPECT_EQ(kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 1, 1, record, &second), 1) << "queued behind";
  int sends = ad.receive(ad.sock).empty() ? 0 : 1;
  // The first send was at 1000. Scans at 1005, 1010 and 1015 each send again and report 5 seconds
  // to the next step; the one at 1020 gives up.
  for (int t = 1; t <= 4; ++t) {
    now += 5;
    int left = kv::npa_timeout_scan();
    if (t < 4) {
      EXPECT_EQ(left, 5);
      sends += ad.receive(ad.sock).empty() ? 0 : 1;
    }
  }
  EXPECT_EQ(sends, 4);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.status, kv::NPA_TIMEOUT);
  // The queued command goes out once the first is given up.
  bytes next = ad.receive(ad.sock);
  // Fourteen is 13 bytes of framing and one of data, and byte 6 is the low byte of the packet id,
  // 2 for the second command.
  ASSERT_EQ(next.size(), 14u);
  EXPECT_EQ(next[6], 2);
  EXPECT_EQ(second.calls, 0);
}

TEST_F(NpaTest, IncompleteReplyEndsAfterThirtySeconds) {
  Adapter ad("127.0.8.65");
  Result r;
  const uint8_t req[1] = {0};
  kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 1, 1, record, &r);
  sockaddr_in tool{};
  ASSERT_FALSE(ad.receive(ad.sock, &tool).empty());
  ad.send_to(tool, reply(0, 0, 1, true, 0x70, {1}));  // CONTINUE, and nothing more
  pump();
  EXPECT_EQ(kv::npa_timeout_scan(), 30) << "no resends once the reply has started";
  now += 30;
  kv::npa_timeout_scan();
  EXPECT_EQ(r.calls, 1);
  // A reply that began and stopped has a status of its own, distinct from NPA_TIMEOUT for no
  // answer at all.
  EXPECT_EQ(r.status, kv::NPA_CONNECT_TIMEOUT);
  EXPECT_TRUE(ad.nothing(ad.sock));
}

// A context the callback owns and frees, as the probe's is.
int owned_calls = 0;
// The count lives outside the context because the context is deleted here; a second call for the
// same request would delete it twice.
void record_and_free(kv::npa_session& s) {
  ++owned_calls;
  delete static_cast<Result*>(s.context);
}

TEST_F(NpaTest, LatePacketsAfterAConnectTimeoutFindNoSession) {
  Adapter ad("127.0.8.67");
  owned_calls = 0;
  const uint8_t req[1] = {0};
  kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 1, 1, record_and_free, new Result);
  sockaddr_in tool{};
  ASSERT_FALSE(ad.receive(ad.sock, &tool).empty());
  ad.send_to(tool, reply(0x20, 0, 1, true, 0x70, {1}));  // CONTINUE: more to come
  pump();
  // Takes the first packet's acknowledgement off the socket, so the silence checks below see only
  // what the late packets cause.
  EXPECT_FALSE(ad.receive(ad.ack).empty());
  now += 30;
  kv::npa_timeout_scan();
  ASSERT_EQ(owned_calls, 1) << "the connect time-out reached the callback";
  // The adapter was only slow: the rest of the reply, then the whole reply once more.
  for (const bytes& late : {reply(0x21, 1, 1, true, 0x50, {2}), reply(0x30, 0, 1, true, 0x50, {1, 2}),
                            reply(0, 0, 0, false, 0x50, {1, 2})}) {
    ad.send_to(tool, late);
    pump();
    EXPECT_EQ(owned_calls, 1) << "no second callback on the freed context";
    EXPECT_TRUE(ad.nothing(ad.ack)) << "a packet no session wants is not acknowledged";
  }
  EXPECT_EQ(kv::detail::npa_connection_count(), 0u);
  // The timed-out request still holds its adapter's queue: nothing more goes there.
  Result next;
  EXPECT_EQ(kv::npa_send(ad.addr, 0x29, 1, 0xE0, 0xD7, req, 1, 1, record, &next), 1);
  EXPECT_TRUE(ad.nothing(ad.sock));
}

TEST_F(NpaTest, PersistentSessionsOutliveAConnectTimeout) {
  Adapter ad("127.0.8.68");
  Result r;
  kv::npa_register_session(ad.addr, 0x29, 0x80, 0xE0, 0xD7, 1, record, &r);
  const uint8_t req[1] = {0};
  // The send carries 0x28 while reply() always writes 0x29, so the answers go to the registered
  // session and not to this one.
  Result dummy;
  sockaddr_in tool{};
  kv::npa_send(ad.addr, 0x28, 1, 0xE0, 0xD7, req, 1, 0, record, &dummy);  // learn the tool's port
  ASSERT_FALSE(ad.receive(ad.sock, &tool).empty());
  ad.send_to(tool, reply(0, 0, 0, false, 0x70, {1}));
  pump();
  now += 30;
  kv::npa_timeout_scan();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.status, kv::NPA_CONNECT_TIMEOUT);
  // This reply has the same stream number 0 as the abandoned one and is still taken, and its data
  // holds 7 alone, without the 1 left from before.
  ad.send_to(tool, reply(0, 0, 0, false, 0x50, {7}));
  pump();
  EXPECT_EQ(r.calls, 2) << "a registered session keeps taking what comes";
  EXPECT_EQ(r.data, (bytes{7}));
}

TEST_F(NpaTest, StaleStreamNumbersGetNoCallback) {
  Adapter ad("127.0.8.66");
  Result r;
  // A persistent session keeps its last stream number between replies.
  kv::npa_register_session(ad.addr, 0x29, 0x80, 0xE0, 0xD7, 1, record, &r);
  sockaddr_in tool{};
  const uint8_t req[1] = {0};
  Result dummy;
  kv::npa_send(ad.addr, 0x28, 1, 0xE0, 0xD7, req, 1, 0, record, &dummy);  // learn the tool's port
  ASSERT_FALSE(ad.receive(ad.sock, &tool).empty());
  // A stream number is new when it lies 1 to 0x7FFF ahead of the last one taken, modulo 65536.
  // After 0x9001, 0x1001 is 0x8000 ahead and refused, while 0x1000 is 0x7FFF ahead and taken. The
  // first number is accepted whatever it is.
  struct Step {
    uint16_t stream;
    int calls_after;
  } steps[] = {{0x9000, 1}, {0x8FFF, 1}, {0x9000, 1}, {0x9001, 2}, {0x1001, 2}, {0x1000, 3}};
  for (const auto& s : steps) {
    ad.send_to(tool, reply(s.stream, 0, 0, false, 0x50, {1}));
    pump();
    EXPECT_EQ(r.calls, s.calls_after) << std::hex << s.stream;
  }
}

// The whole probe: a print server of the NPA branch answers SNMP, then starts its model reply and
// finishes it only after the 30 s limit. The probe ends once, on the time-out.
TEST_F(NpaTest, SlowPrintServerEndsItsProbeOnce) {
  if (!kvtest::snmpd_available()) GTEST_SKIP() << "snmpd is not installed or port 161 cannot be bound (needs root)";
  const std::string mib = kvtest::cmib_bytes({kvtest::probe_mib()});
  auto tree = std::make_unique<kv::mib_tree>();
  ASSERT_EQ(kv::cmib_parse(reinterpret_cast<const uint8_t*>(mib.data()), mib.size(), *tree), kv::cmib_status::ok);
  kv::set_loaded_mib(std::move(tree));
  kv::snmp_setup();
  // One second and no retries keep an unanswered SNMP request from using up the bounded loops
  // below.
  kv::qv_settings().snmp_timeout_us = 1000000;
  kv::qv_settings().snmp_retries = 0;
  kvtest::SnmpAgent agent("127.0.8.71", "Caboril Grulen",
                          {{kvtest::OID_NUMPORTS, "integer", "3"}, {kvtest::OID_CARD, "octet_str", "XYZ"}});
  Adapter ad("127.0.8.71");
  kv::sweep_state& sw = kv::sweep_status();
  // sweep_status() returns shared state by reference, so what earlier tests left there is cleared;
  // with a window of 1 and no more addresses, this probe is the only one.
  sw = kv::sweep_state{};
  sw.window = 1;
  sw.more = 0;
  ASSERT_EQ(kv::start_probe("127.0.8.71"), 0);
  sw.outstanding = 1;
  auto loop_until = [&](auto done) {
    // Bounded at 50 turns, so a probe that never gets there fails the test and does not hang it.
    for (int i = 0; i < 50 && !done(); ++i) kv::np_select(0, 100000);
    return done();
  };
  bytes request;
  sockaddr_in tool{};
  ASSERT_TRUE(loop_until([&] {
    // Polls without waiting, because receive() could block for a second and np_select has to run
    // in this same thread for the probe to advance.
    pollfd p{ad.sock, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) request = ad.receive(ad.sock, &tool);
    return !request.empty();
  })) << "the probe reaches the NPA stage";
  ASSERT_EQ(request.size(), 16u);
  // The id is read from bytes 3 to 6, high byte first, and not assumed. The cast comes before the
  // shift by 24, which could overflow a signed int.
  const uint32_t id = static_cast<uint32_t>(request[3]) << 24 | request[4] << 16 | request[5] << 8 | request[6];
  ad.send_to(tool, reply(0x40, 0, id, true, 0x70, {0x00, 0x06}));
  // The clock may move only once the partial reply is known to the tool; before that, 30 seconds
  // would count as no answer.
  ASSERT_TRUE(loop_until([] { return kv::detail::npa_connection_count() == 1; }));
  now += 30;
  // No scan is called here, so np_select itself has to notice the time-out.
  kv::np_select(0, 100000);
  EXPECT_EQ(sw.outstanding, 0) << "the connect time-out ended the probe";
  // The rest of the reply, then the whole reply once more.
  ad.send_to(tool, reply(0x41, 1, id, true, 0x50, {0x15, 2, 0, 2}));
  ad.send_to(tool, reply(0x50, 0, id, true, 0x50, {0x00, 0x06, 0x15, 2, 0, 2}));
  for (int i = 0; i < 5; ++i) kv::np_select(0, 100000);
  EXPECT_EQ(sw.outstanding, 0) << "the late packet ended nothing a second time";
  EXPECT_TRUE(ad.nothing(ad.sock)) << "no further request to the adapter";
}

}  // namespace
