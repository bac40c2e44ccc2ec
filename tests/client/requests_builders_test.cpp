// Every request builder's bytes on the wire, the requests that cannot be encoded, and how replies
// reach callbacks: the form chosen by the request, decoded events, and the end of registrations
// whichever identifier the server answers an unregister request on.
#include "requests_body.h"
#include "requests_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

// Each kv_adapter is paired with the bytes expected for it on the wire: type byte, four address
// bytes, then a port whose width depends on the type. Type 1 adds one byte, type 2 adds two with
// the high byte first (9100 is 0x238C, so 0x23, 0x8C), and type 3 adds none. An edit to one of a
// pair needs the same edit in the other.
const kv_adapter a1{1, {10, 1, 0, 5}, '1'};
const kv_adapter a2{2, {10, 1, 0, 6}, 9100};
const kv_adapter a3{3, {10, 1, 0, 7}, 0};
const Bytes A1{1, 10, 1, 0, 5, '1'};
const Bytes A2{2, 10, 1, 0, 6, 0x23, 0x8C};
const Bytes A3{3, 10, 1, 0, 7};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Stands in where a builder takes the raw callback form. The tests that use it look only at the
// request, so it has nothing to record.
void raw_cb(const kv_active_entry*, kv_user_data) {}

class BuildersTest : public RequestsTest {
 protected:
  // Defines two tags, a string and a positive integer, which the payload test addresses as
  // tag_index 0 and 1. The ASSERT leaves only this helper when it fails, not the test that called
  // it.
  void dictionary() {
    body d = body().u16(2);
    d.u16(5).u16(2).u16(0).str("sysName").str("").u8(TAG_STRING).u8(2).raw({2, 0, 32, 0});
    d.u16(5).u16(2).u16(1).str("timeout").str("").u8(TAG_POSITIVE_INTEGER).u8(2).raw({4, 0, 0, 0xFF, 0xFF, 0});
    ASSERT_EQ(tag_read_definitions(d.b.data(), d.b.size()), 0);
  }
};

TEST_F(BuildersTest, EveryBuilderSendsItsPairAndPayload) {
  // The set request below names tags 0 and 1 by index, so their definitions have to be loaded
  // before the table's calls run.
  dictionary();
  // Passed by pointer because the index is optional: null puts a single 0 byte on the wire, while
  // a pointer puts a 1 and then the index as two bytes, here 1, 0, 3.
  const uint16_t three = 3;
  const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Adapter vars sends all five bytes as they are after the adapter. Printer data is told to take
  // 3 of them and puts a two-byte length in front, giving 0, 3, 0, 6, 0.
  const Bytes block{0, 6, 0, 6, 3};
  tag_var name;
  name.tag_index = 0;
  name.text = "abc";
  tag_var timeout;
  timeout.tag_index = 1;
  timeout.value = 300;
  // After A3 the set request reads: 2 for the target, 1, 0, 3 for the index, 0, 2 for the number
  // of variables, then tag 0 as a counted, NUL-ended "abc" and tag 1 as the two bytes 0x01, 0x2C,
  // which is 300.
  const tag_var_list vars{name, timeout};
  // One row per request: the call, the command and subcommand it must carry, whether its session
  // is persistent, and the exact payload after the header. For the tag requests the first
  // argument, 4 or 5, is itself the command byte.
  const struct {
    const char* what;
    std::function<int()> call;
    uint8_t cmd, sub;
    bool persistent;
    Bytes data;
  } cases[] = {
      {"get entry", [] { return kv_get_printer_entry(a3, keep_event, 1); }, 1, 2, false, A3},
      {"add", [] { return kv_add_printer(a1, "n", "r", "w", keep_event, 1); }, 1, 3, false,
       cat({A1, {1, 'n', 0, 1, 'r', 0, 1, 'w', 0}})},
      {"remove", [] { return kv_remove_printer(a2, keep_event, 1); }, 1, 4, false, A2},
      {"change", [] { return kv_change_printer(a3, "", "pub", "", keep_event, 1); }, 1, 5, false,
       cat({A3, {0, 0, 3, 'p', 'u', 'b', 0, 0, 0}})},
      {"register printer", [] { return kv_register_printer(a3, keep_event, 1); }, 1, 6, false, A3},
      {"unregister printer", [] { return kv_unregister_printer(a3, keep_event, 1); }, 1, 7, false, A3},
      {"refresh", [] { return kv_refresh_printer(a1, keep_event, 1); }, 1, 10, false, A1},
      {"get panel", [] { return kv_get_panel(a3, keep_event, 1); }, 2, 1, false, A3},
      {"lock", [] { return kv_lock_panel(a3, keep_event, 1); }, 2, 2, false, A3},
      {"unlock", [] { return kv_unlock_panel(a3, keep_event, 1); }, 2, 3, false, A3},
      {"register panel", [] { return kv_register_panel(a3, keep_event, 1); }, 2, 4, true, A3},
      {"unregister panel", [] { return kv_unregister_panel(a3, keep_event, 1); }, 2, 5, false, A3},
      {"press button", [] { return kv_press_button(a3, 0x0102, keep_event, 1); }, 2, 6, false, cat({A3, {1, 2}})},
      {"register status", [] { return kv_register_status(a2, keep_event, 1); }, 3, 5, true, A2},
      {"unregister status", [] { return kv_unregister_status(a2, keep_event, 1); }, 3, 6, false, A2},
      {"reset printer", [] { return kv_reset_printer(a3, keep_event, 1); }, 4, 4, false, A3},
      {"reset adapter", [] { return kv_reset_adapter(a3, keep_event, 1); }, 5, 1, false, A3},
      {"tag vars, no index", [] { return kv_get_tag_vars(5, a1, '1', nullptr, keep_event, 1); }, 5, 240, false,
       cat({A1, {'1', 0}})},
      {"tag vars, index", [&] { return kv_get_tag_vars(4, a3, 0, &three, keep_event, 1); }, 4, 240, false,
       cat({A3, {0, 1, 0, 3}})},
      {"set tag vars", [&] { return kv_set_tag_vars(5, a3, 2, &three, vars, keep_event, 1); }, 5, 241, false,
       cat({A3, {2, 1, 0, 3, 0, 2, 0, 0, 3, 'a', 'b', 'c', 0, 0, 1, 0x01, 0x2C}})},
      {"adapter vars", [&] { return kv_send_adapter_vars(a2, block.data(), block.size(), raw_cb, 1); }, 5, 2, false,
       cat({A2, block})},
      {"printer command", [&] { return kv_printer_command(twelve, keep_event, 1); }, 4, 1, false,
       Bytes(twelve, twelve + 12)},
      {"printer data", [&] { return kv_printer_data(twelve, block.data(), 3, keep_event, 1); }, 4, 2, false,
       cat({Bytes(twelve, twelve + 12), {0, 3, 0, 6, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t at = mark();
    EXPECT_EQ(c.call(), 1);
    // An ASSERT, since the next line indexes the datagram that must have been added. Exactly one
    // is expected for each call.
    ASSERT_EQ(io.sent.size(), at + 1);
    Parsed p = parse(io.sent[at]);
    EXPECT_EQ(p.h.command, c.cmd);
    EXPECT_EQ(p.h.subcommand, c.sub);
    EXPECT_EQ(p.data, c.data);
    // No reply has been fed in, so the session must still be there under the identifier the
    // request carried. Only the panel and status registrations are marked persistent; registering
    // a printer is not.
    kv_session* s = kv_session_find(p.h.cli_ident);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((s->flags & KV_PERSISTENT) != 0, c.persistent);
  }
}

// Covers each reason for refusal: adapter type 7, a 256-character string when the length prefix is
// one byte and stops at 255, a tag command other than 4 or 5, and a tag index with no definition.
TEST_F(BuildersTest, RequestsThatCannotBeEncodedSendNothing) {
  const kv_adapter bad{7, {10, 0, 0, 1}, 0};
  const std::string long_name(256, 'x');
  tag_var unknown;
  unknown.tag_index = 40;
  // The refusals print messages. Both streams are captured around the calls, and each capture has
  // to be ended before a later test can start its own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::function<int()> calls[] = {
      [&] { return kv_get_printer_entry(bad, keep_event, 0); },
      [&] { return kv_register_status(bad, keep_event, 0); },
      [&] { return kv_press_button(bad, 1, keep_event, 0); },
      [&] { return kv_add_printer(a3, long_name, "", "", keep_event, 0); },
      [&] { return kv_change_printer(a3, "n", "", long_name, keep_event, 0); },
      [&] { return kv_get_tag_vars(6, a3, 0, nullptr, keep_event, 0); },
      [&] { return kv_set_tag_vars(4, a3, 0, nullptr, {unknown}, keep_event, 0); },
      [&] { return kv_send_adapter_vars(bad, nullptr, 0, raw_cb, 0); },
  };
  for (const auto& call : calls) EXPECT_EQ(call(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("UNKNOWN address type in kv_put_adapter"), std::string::npos);
  EXPECT_TRUE(io.sent.empty());
  // A refused call must not leave a session behind either, as no reply would come to end it.
  EXPECT_EQ(detail::session_count(), 0u);
}

TEST_F(BuildersTest, ButtonPressIsTraced) {
  char* text = nullptr;
  size_t len = 0;
  debug_level = KV_TRACE_LOOKUP;
  // The stream grows a malloc'ed buffer, and text and len are only brought up to date by a flush
  // or a close. Hence the flush before the comparison, and the free after the close.
  debug_file = open_memstream(&text, &len);
  kv_press_button(a3, 17, keep_event, 0);
  std::fflush(debug_file);
  EXPECT_NE(std::string(text, len).find("| Got 17, Press button 17\n"), std::string::npos);
  std::fclose(debug_file);
  // Cleared so that later tracing does not write to the closed stream.
  debug_file = nullptr;
  std::free(text);
}

// ---- delivery --------------------------------------------------------------------------------

using DeliveryTest = RequestsTest;

TEST_F(DeliveryTest, DecodedEventReachesTheCallbackWithItsUserData) {
  size_t at = mark();
  ASSERT_EQ(kv_get_printer_entry(a3, keep_event, 42), 1);
  // Replies are matched to requests by the client identifier, so the test reads it back from the
  // datagram that was sent.
  uint16_t id = parse(io.sent[at]).h.cli_ident;
  // The zero after the head is the information length, the shortest way to end an entry.
  answer(id, 9, 1, 8, entry_head().u16(0).b);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(events()[0].entry.name, "lab1");
  EXPECT_EQ(event_users()[0], 42);
  // A plain request is finished by its first complete answer, and its session goes with it.
  EXPECT_EQ(kv_session_find(id), nullptr);
}

TEST_F(DeliveryTest, FormFollowsTheRequestNotTheReply) {
  // A raw request answered with an error reply on its own pair gets the record, flag and all.
  uint16_t id = send(6, 6, {}, kv_callback(record_raw));
  answer(id, 1, 6, 6, body().u16(20).str("Unknown request").b, KV_ERROR);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_TRUE(deliveries()[0].raw);
  EXPECT_FALSE(deliveries()[0].null_record);
  EXPECT_TRUE(deliveries()[0].flags & KV_ERROR);

  // (1, 1) is the server's way of failing a raw request: null, whatever it carries.
  id = send(1, 1, {}, kv_callback(record_raw));
  answer(id, 2, 1, 1, {0, 1, 2});
  ASSERT_EQ(deliveries().size(), 2u);
  EXPECT_TRUE(deliveries()[1].null_record);

  // An event request answered with a raw pair gets an event.
  ASSERT_EQ(kv_register_status(a3, keep_event, 5), 1);
  uint16_t reg = parse(io.sent.back()).h.cli_ident;
  // The decoder has no event of its own for this pair, so the callback is given KV_EV_OTHER and
  // not a raw record.
  answer(reg, 3, 1, 9, {0, 0});
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].kind, KV_EV_OTHER);
  EXPECT_NE(kv_session_find(reg), nullptr);  // a registration outlives its replies
}

TEST_F(DeliveryTest, MalformedReplyIsAnErrorAndLaterRequestsSucceed) {
  kv_get_printer_entry(a3, keep_event, 1);
  uint16_t id = parse(io.sent.back()).h.cli_ident;
  Bytes cut = full_entry().b;
  // The last list is 22 bytes long and its length prefix says so, but the cut leaves only 19 of
  // them. The error therefore comes from a length that runs past the end of the body.
  cut.resize(cut.size() - 3);
  answer(id, 1, 1, 8, cut);
  kv_get_printer_entry(a3, keep_event, 2);
  id = parse(io.sent.back()).h.cli_ident;
  answer(id, 2, 1, 8, full_entry().b);
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0].kind, KV_EV_ERROR);
  EXPECT_EQ(events()[0].code, KV_ERR_MALFORMED);
  EXPECT_EQ(events()[1].kind, KV_EV_PRINTER_ENTRY);
  EXPECT_TRUE(events()[1].entry.info);
  // The malformed reply must close its session and transfer just as the good one does, so both
  // counts are back to zero.
  EXPECT_EQ(detail::session_count(), 0u);
  EXPECT_EQ(detail::active_count(), 0u);
}

// Sets up a registration and its unregister request as two sessions with separate identifiers, reg
// and unreg. The tests then vary which of them the server answers on and check who is told and
// which sessions remain.
class UnregisterTest : public RequestsTest {
 protected:
  uint16_t reg = 0, unreg = 0;
  // A status registration for a3 that has had its first push, then its unregister request.
  void open(uint8_t cmd) {
    // Command 3 opens a status registration and 2 a panel one. The registration carries user data
    // 10 and the unregister request 20, so the recorded user shows whose callback ran.
    ASSERT_EQ((cmd == 3 ? kv_register_status : kv_register_panel)(a3, keep_event, 10), 1);
    reg = parse(io.sent.back()).h.cli_ident;
    answer(reg, 1, cmd, cmd == 3 ? 4 : 7, cmd == 3 ? Bytes{1, 0, 0, 0, 0} : Bytes{0, 9, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_EQ((cmd == 3 ? kv_unregister_status : kv_unregister_panel)(a3, keep_event, 20), 1);
    unreg = parse(io.sent.back()).h.cli_ident;
    feed(datagram(KV_FIN, 0, unreg, 0, cmd, cmd == 3 ? 6 : 5));  // the server has the request
    // The first push has already been recorded; clearing it lets each test count events from zero.
    events().clear();
    event_users().clear();
  }
  // Nothing more arrives, even once every deadline has passed.
  void expect_quiet_later() {
    size_t n = events().size();
    // The clock counts milliseconds, so this jumps 200 seconds. Time does not move by itself here,
    // so both timeout passes are run by hand.
    io.now += 200000;
    kv_sentq_timeouts();
    kv_active_timeouts();
    EXPECT_EQ(events().size(), n);
    EXPECT_EQ(detail::sentq_count(), 0u);
    EXPECT_EQ(detail::session_count(), 0u);
  }
};

TEST_F(UnregisterTest, AnsweredOnItsOwnIdentifier) {
  // Both kinds go through one fixture. That works because expect_quiet_later() has checked that no
  // session is left before the next open().
  for (uint8_t cmd : {3, 2}) {
    SCOPED_TRACE(int(cmd));
    open(cmd);
    const uint8_t sub = cmd == 3 ? 6 : 5;
    answer(unreg, 2, cmd, sub);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, KV_EV_ACK);
    EXPECT_EQ(events()[0].code, cmd == 3 ? 12 : 5);
    EXPECT_EQ(event_users()[0], 20);
    EXPECT_EQ(kv_session_find(reg), nullptr);  // the registration ended with it
    expect_quiet_later();
  }
}

// The answer arrives under the registration's identifier, yet it has to complete the other
// session: user 20 hears it, and both sessions end without a reply on unreg.
TEST_F(UnregisterTest, AnsweredOnTheRegistrationsIdentifier) {
  for (uint8_t cmd : {3, 2}) {
    SCOPED_TRACE(int(cmd));
    open(cmd);
    const uint8_t sub = cmd == 3 ? 6 : 5;
    answer(reg, 2, cmd, sub);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].code, cmd == 3 ? 12 : 5);
    EXPECT_EQ(event_users()[0], 20);  // the waiting unregister request's callback
    EXPECT_EQ(kv_session_find(reg), nullptr);
    EXPECT_EQ(kv_session_find(unreg), nullptr);
    expect_quiet_later();
  }
}

TEST_F(UnregisterTest, AnsweredOnBothIdentifiersIsDeliveredOnce) {
  open(3);
  answer(reg, 2, 3, 6);
  answer(unreg, 3, 3, 6);  // no one wants it any more: acknowledged and dropped
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(event_users()[0], 20);
  expect_quiet_later();

  // The same two replies in the opposite order, from a fresh pair of sessions.
  open(3);
  answer(unreg, 4, 3, 6);
  answer(reg, 5, 3, 6);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(event_users()[0], 20);
  expect_quiet_later();
}

// Both replies are begun with reply() before either is completed with done(). Whichever completes
// first ends the request, and the other, already under way, must then finish without a second
// event.
TEST_F(UnregisterTest, BothRepliesInFlightAtOnceAreDeliveredOnce) {
  for (bool registration_first : {true, false}) {
    SCOPED_TRACE(registration_first);
    open(3);
    reply(reg, 2, 3, 6);
    reply(unreg, 3, 3, 6);
    if (registration_first) {
      done(reg, 2, 3, 6);
      done(unreg, 3, 3, 6);
    } else {
      done(unreg, 3, 3, 6);
      done(reg, 2, 3, 6);
    }
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(event_users()[0], 20);
    expect_quiet_later();
  }
}

// A refusal ends only the unregister request. The registration still stands, so
// expect_quiet_later(), which demands zero sessions, does not apply here.
TEST_F(UnregisterTest, ErrorOnTheRegistrationsIdentifierKeepsTheRegistration) {
  open(3);
  answer(reg, 2, 3, 6, body().u16(12).str("not registered").b, KV_ERROR);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].kind, KV_EV_ERROR);
  EXPECT_EQ(event_users()[0], 20);
  EXPECT_NE(kv_session_find(reg), nullptr);
  EXPECT_EQ(kv_session_find(unreg), nullptr);
}

// No unregister request is open, so there is no other callback to prefer: the registration's own,
// with user 10, gets the acknowledgement and the registration ends.
TEST_F(UnregisterTest, WithoutAWaitingRequestTheRegistrationHearsIt) {
  ASSERT_EQ(kv_register_status(a1, keep_event, 10), 1);
  reg = parse(io.sent.back()).h.cli_ident;
  answer(reg, 1, 3, 6);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].code, 12);
  EXPECT_EQ(event_users()[0], 10);
  EXPECT_EQ(kv_session_find(reg), nullptr);
}

// One registration differs from the target only in its printer and the other only in its kind, so
// the match has to use both.
TEST_F(UnregisterTest, OnlyThatPrintersRegistrationsEnd) {
  ASSERT_EQ(kv_register_status(a1, keep_event, 11), 1);
  uint16_t other = parse(io.sent.back()).h.cli_ident;
  ASSERT_EQ(kv_register_panel(a3, keep_event, 12), 1);
  uint16_t panel = parse(io.sent.back()).h.cli_ident;
  open(3);
  answer(unreg, 2, 3, 6);
  EXPECT_EQ(kv_session_find(reg), nullptr);
  EXPECT_NE(kv_session_find(other), nullptr);  // another printer
  EXPECT_NE(kv_session_find(panel), nullptr);  // another kind
}

}  // namespace
}  // namespace kvtest
