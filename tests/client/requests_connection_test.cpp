// The blocking calls against a scripted server: registering and unregistering the client, the tag
// dictionary, the printer list, and what each makes of error replies, bad bodies and silence.
#include "requests_body.h"
#include "requests_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

// The calls under test do not return until they have an answer or give up, so replies cannot be
// fed in afterwards as in the other tests. A scripted server takes the place of the io object and
// its handler produces the answer during the wait.
class ConnectionTest : public RequestsTest {
 protected:
  ScriptedIo server;
  void SetUp() override {
    // The base set-up runs first so that the scripted server is the io object left in use.
    RequestsTest::SetUp();
    kv_set_io(&server);
  }
  // The handler answers (cmd, sub) with `reply`.
  void answer_with(uint8_t cmd, uint8_t sub, ServerReply reply) {
    // Captures by value because the handler runs after this function has returned. Each call
    // replaces the previous handler, so only one pair is answered at a time.
    server.handler = [=](uint8_t c, uint8_t s, const Bytes&) -> std::optional<ServerReply> {
      if (c == cmd && s == sub) return reply;
      return std::nullopt;
    };
  }
  int open(std::string* version = nullptr) { return kv_open_server("127.0.0.1", 0, version); }
};

TEST_F(ConnectionTest, RegisterClientGivesTheVersionText) {
  // The server may confirm on subcommand 1 or 3, and both must be accepted.
  for (uint8_t sub : {1, 3}) {
    SCOPED_TRACE(int(sub));
    std::string text = "SIM 1.0\nkvsimserver 1.0";
    Bytes version(text.begin(), text.end());
    // The NUL travels on the wire but must not end up in the returned string, which is compared
    // with the text without it.
    version.push_back(0);
    answer_with(6, 1, {6, sub, 0, version});
    std::string got;
    EXPECT_EQ(open(&got), 1);
    EXPECT_EQ(got, text);
    EXPECT_EQ(kv_server_version(), text);
    // The register request is the header and one byte 0.
    ASSERT_FALSE(server.requests.empty());
    const Parsed& req = server.requests.back();
    EXPECT_EQ(req.h.command, 6);
    EXPECT_EQ(req.h.subcommand, 1);
    EXPECT_EQ(req.data, Bytes{0});
    EXPECT_EQ(detail::connection_state(), 1);
  }
}

TEST_F(ConnectionTest, VersionWithoutItsNulIsTakenAsItStands) {
  answer_with(6, 1, {6, 1, 0, {'V', '2'}});
  std::string got;
  EXPECT_EQ(open(&got), 1);
  EXPECT_EQ(got, "V2");
}

TEST_F(ConnectionTest, ErrorReplyToRegisterFails) {
  answer_with(6, 1, {6, 1, KV_ERROR, body().u16(2).str("no").b});
  std::string got = "untouched";
  EXPECT_EQ(open(&got), 0);
  EXPECT_EQ(got, "untouched");
  EXPECT_EQ(detail::connection_state(), 1);  // a later close still waits for its answer
}

// The limit may be noticed up to one wait late, hence the 5000 ms allowance. The clock counts
// milliseconds and the waits microseconds, so 5000000 is the same five seconds.
TEST_F(ConnectionTest, SilentServerFailsAfterTheCommandLimitWaitingInFiveSecondSteps) {
  server.silent = true;
  int64_t start = server.now;
  EXPECT_EQ(open(), 0);
  int64_t waited = server.now - start;
  EXPECT_GE(waited, KV_COMMAND_LIMIT_MS);
  EXPECT_LT(waited, KV_COMMAND_LIMIT_MS + 5000);
  for (const auto& w : server.waits) {
    // A wait without a time limit would have no way to notice that the command limit had passed.
    ASSERT_TRUE(w);
    EXPECT_LE(*w, 5000000);
  }
  size_t resent = 0;
  for (const auto& d : server.sent)
    if (parse(d).h.flags & KV_RETRANSMIT) ++resent;
  EXPECT_GE(resent, 55u);  // about every 3 s
}

// Only dotted addresses are accepted; a host name is refused before anything is sent.
TEST_F(ConnectionTest, BadAddressTextFailsAtOnce) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(kv_open_server("printers.example", 0, nullptr), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not an IPv4 address"), std::string::npos);
  EXPECT_TRUE(server.sent.empty());
}

// Closing returns 1 either way, and only the connection state tells the outcomes apart: 0 after an
// acknowledgement, -1 after an error. Both must finish on the reply, well before the command
// limit.
TEST_F(ConnectionTest, CloseEndsOnAnAcknowledgementOrAnError) {
  const struct {
    ServerReply reply;
    int state;
  } cases[] = {{{6, 2, 0, {}}, 0}, {{6, 2, KV_ERROR, body().u16(2).str("unknown client").b}, -1}};
  for (const auto& c : cases) {
    answer_with(6, 2, c.reply);
    int64_t start = server.now;
    EXPECT_EQ(kv_close_server(), 1);
    EXPECT_EQ(detail::connection_state(), c.state);
    EXPECT_LT(server.now - start, 1000);
    EXPECT_EQ(server.requests.back().h.subcommand, 2);
  }
}

TEST_F(ConnectionTest, TagDefinitionsFillTheDictionary) {
  body d = body().u16(1).u16(5).u16(0).u16(0).str("sysName").str("Name").u8(TAG_STRING).u8(2).raw({2, 0, 32, 0});
  answer_with(6, 6, {6, 7, 0, d.b});
  EXPECT_EQ(kv_get_tag_definitions(), 1);
  EXPECT_EQ(tag_index_by_name("sysName"), 0);
}

TEST_F(ConnectionTest, TagDefinitionsFailOnErrorsCutStreamsAndSilence) {
  // Announces three definitions but stops inside the first, just after its name.
  body cut = body().u16(3).u16(5).u16(0).u16(0).str("sysName");
  testing::internal::CaptureStderr();
  const ServerReply replies[] = {{6, 7, KV_ERROR, body().u16(20).str("Unknown request").b}, {6, 7, 0, cut.b}};
  for (const auto& r : replies) {
    answer_with(6, 6, r);
    EXPECT_EQ(kv_get_tag_definitions(), 0);
  }
  testing::internal::GetCapturedStderr();
  // With no reply at all the call runs to its limit on the scripted clock.
  server.silent = true;
  EXPECT_EQ(kv_get_tag_definitions(), 0);
}

TEST_F(ConnectionTest, PrinterList) {
  // Addresses follow each other without separators and take 6, 7 and 5 bytes for types 1, 2 and 3,
  // so a wrong size for one would misread the next.
  answer_with(1, 1, {1, 9, 0, body().u16(3).raw({1, 10, 0, 0, 1, '2'}).raw({2, 10, 0, 0, 2, 0x23, 0x8C}).raw({3, 10, 0, 0, 3}).b});
  std::vector<kv_adapter> list;
  ASSERT_EQ(kv_get_printer_list(list), 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (kv_adapter{1, {10, 0, 0, 1}, '2'}));
  EXPECT_EQ(list[1], (kv_adapter{2, {10, 0, 0, 2}, 9100}));
  EXPECT_EQ(list[2], (kv_adapter{3, {10, 0, 0, 3}, 0}));

  answer_with(1, 1, {1, 9, 0, body().u16(0).b});
  // Filled beforehand to show that an empty reply clears the caller's list.
  list.assign(2, kv_adapter{});
  EXPECT_EQ(kv_get_printer_list(list), 1);
  EXPECT_TRUE(list.empty());
}

TEST_F(ConnectionTest, PrinterListFailures) {
  // The first row's body would be a valid empty list on the pair 1, 9; on 1, 1 it must count as
  // failure.
  const struct {
    const char* what;
    ServerReply reply;
  } cases[] = {
      {"failure pair", {1, 1, 0, body().u16(0).b}},
      {"error reply", {1, 9, KV_ERROR, body().u16(20).str("x").b}},
      {"count beyond the addresses", {1, 9, 0, body().u16(2).raw({3, 10, 0, 0, 3}).b}},
      {"unknown address type", {1, 9, 0, body().u16(1).raw({9, 10, 0, 0, 3}).b}},
      {"no count", {1, 9, 0, {}}},
  };
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer_with(1, 1, c.reply);
    std::vector<kv_adapter> list;
    EXPECT_EQ(kv_get_printer_list(list), 0);
  }
  testing::internal::GetCapturedStdout();
}

// The reply carries 5 and 7, yet both results come back as 0. Starting them at 9 shows that they
// are written.
TEST_F(ConnectionTest, PrintersAndAdaptersCountsAreZero) {
  answer_with(6, 4, {6, 5, 0, {0, 5, 0, 7}});
  uint16_t p = 9, a = 9;
  EXPECT_EQ(kv_get_printers_and_adapters(p, a), 1);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(a, 0);
  answer_with(6, 4, {6, 4, KV_ERROR, body().u16(20).str("x").b});
  EXPECT_EQ(kv_get_printers_and_adapters(p, a), 0);
}

// A blocking call started from inside a callback while another blocking call waits: each gets
// its own answer.
void nested_list(const kv_event*, kv_user_data) {
  // Runs while the dictionary call is still waiting, so this call waits inside that wait and must
  // take only the list reply.
  std::vector<kv_adapter> inner;
  EXPECT_EQ(kv_get_printer_list(inner), 1);
  EXPECT_EQ(inner.size(), 1u);
}

TEST_F(ConnectionTest, NestedBlockingCallsKeepTheirOwnAnswers) {
  server.handler = [](uint8_t c, uint8_t s, const Bytes&) -> std::optional<ServerReply> {
    if (c == 1 && s == 1) return ServerReply{1, 9, 0, body().u16(1).raw({3, 10, 0, 0, 3}).b};
    if (c == 1 && s == 2) return ServerReply{1, 4, 0, {}};
    if (c == 6 && s == 6) return ServerReply{6, 7, 0, body().u16(0).b};
    return std::nullopt;
  };
  // The entry request's callback runs inside the dictionary wait below.
  kv_get_printer_entry(kv_adapter{3, {10, 0, 0, 3}, 0}, nested_list, 0);
  // The entry request was only sent above. Its reply is handled during this wait, which starts the
  // list call, and the dictionary's own answer must still reach this call. A dictionary of zero
  // definitions counts as success.
  EXPECT_EQ(kv_get_tag_definitions(), 1);
}

}  // namespace
}  // namespace kvtest
