// The client library's requests against the simulated management server over loopback: every
// reply kind the decoder knows, produced by the server and decoded, and the client going on after
// error and malformed replies.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/decode.h"
#include "client/io.h"
#include "client/psvars.h"
#include "client/requests.h"
#include "client/transport.h"
#include "client/types.h"
#include "simserver_client.h"
#include "tdd/tdd.h"

namespace kvtest {
namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

// One callback delivery: a copy of the event, readable after the callback has returned, and the
// user value that tells which request or registration it belongs to.
struct Got {
  kv_event ev;
  kv_user_data user;
};
// A global, because on_event is a plain function that gets no pointer to the fixture. Adding an
// event may move the earlier ones in memory, so pointers into got hold only until the next event
// arrives.
std::vector<Got> got;
void on_event(const kv_event* ev, kv_user_data user) { got.push_back({*ev, user}); }

// Type, address and port. For type 1 the port is a character, '0' + n, so '1' is the byte 49 and
// not 1. The other types here carry a plain number such as 9100.
const kv_adapter lab1{1, {10, 2, 0, 5}, '1'};
const kv_adapter npa2{2, {10, 2, 0, 6}, 9100};
const kv_adapter snmp3{3, {10, 2, 0, 7}, 0};
const kv_adapter bits4{1, {10, 2, 0, 8}, '2'};
const kv_adapter empty5{3, {10, 2, 0, 9}, 0};
const kv_adapter nowhere{3, {10, 9, 9, 9}, 0};

// Connects the client library to a new server for each test. The library's state outlives a test,
// so it is reset on both sides of one.
class RequestsE2E : public ::testing::Test {
 protected:
  std::unique_ptr<SimServer> sim;

  void SetUp() override {
    SimServerOptions o;
    o.scenario_file = simserver_scenario("full.scn");
    sim = std::make_unique<SimServer>(o);
    // The client is cleared before it connects, so that nothing left by an earlier test mixes with
    // this server's replies. If the ASSERT below fails, googletest skips the test body but still
    // runs TearDown.
    kv_set_io(nullptr);
    detail::transport_reset_for_tests();
    detail::requests_reset_for_tests();
    tag_table().clear();
    got.clear();
    std::string version;
    ASSERT_EQ(kv_open_server(sim->address().c_str(), 0, &version), 1);
    EXPECT_EQ(version, "SIM 2.0\nkvsimserver full");
  }
  void TearDown() override {
    kv_socket_close();
    detail::transport_reset_for_tests();
    detail::requests_reset_for_tests();
    tag_table().clear();
    sim.reset();
    got.clear();
  }

  // Runs the select loop until `n` events arrived (false after `ms`).
  bool pump(size_t n, int ms = 5000) {
    // n is the total size of got, not the number of new events, so callers pass the current size
    // plus what they expect. With 3 events already there, pump(4) waits for one. The deadline is
    // checked between kv_select calls.
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n && Clock::now() < end) kv_select(-1, 0, 20000);
    return got.size() >= n;
  }
  // Serves for a while, so that anything still to come arrives.
  void settle(int ms) {
    // Unlike pump, this runs for its full time even when events arrive, which lets a test show
    // that nothing further comes.
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) kv_select(-1, 0, 20000);
  }
  // Sends one request and returns the one event it brings.
  kv_event one(const std::function<int()>& send, kv_user_data user = 0) {
    // The event returned is the first new one, at index before, even if more arrive in the same
    // pass; those stay in got for the caller. On a timeout the failure is recorded and an empty
    // event returned, so the test goes on.
    size_t before = got.size();
    EXPECT_EQ(send(), 1);
    EXPECT_TRUE(pump(before + 1));
    if (got.size() <= before) return kv_event{};
    EXPECT_EQ(got[before].user, user);
    return got[before].ev;
  }
  // The cli_ident of the server's registration of that kind for the printer.
  uint16_t registration(const std::string& kind, const std::string& label) {
    // "N kind:LABEL:ADDR:PORT:CLI ..."
    std::string s = sim->ok("sessions");
    auto at = s.find(kind + ":" + label + ":");
    if (at == std::string::npos) return 0;
    std::string token = s.substr(at, s.find(' ', at) - at);
    return static_cast<uint16_t>(std::stoi(token.substr(token.rfind(':') + 1)));
  }
};

void expect_ack(const kv_event& ev, uint16_t code) {
  EXPECT_EQ(ev.kind, KV_EV_ACK);
  EXPECT_EQ(ev.code, code);
}

TEST_F(RequestsE2E, DictionaryPrinterListAndClose) {
  ASSERT_EQ(kv_get_tag_definitions(), 1);
  const auto& defs = tag_table().defs;
  ASSERT_EQ(defs.size(), 19u);
  std::set<int> types;
  for (const tag_def& d : defs) types.insert(d.type);
  EXPECT_EQ(types.size(), 18u);
  EXPECT_EQ(tag_index_by_name("port"), 17);
  EXPECT_EQ(tag_def_by_index(13)->values.size(), 2u);

  std::vector<kv_adapter> list;
  ASSERT_EQ(kv_get_printer_list(list), 1);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], lab1);
  EXPECT_EQ(list[1], npa2);
  EXPECT_EQ(list[2], snmp3);

  uint16_t printers = 9, adapters = 9;
  EXPECT_EQ(kv_get_printers_and_adapters(printers, adapters), 1);

  EXPECT_EQ(kv_close_server(), 1);
  EXPECT_EQ(detail::connection_state(), 0);
  EXPECT_EQ(sim->ok("clients"), "0");
}

TEST_F(RequestsE2E, PrinterEntriesWithAndWithoutInformation) {
  kv_event ev = one([] { return kv_get_printer_entry(lab1, on_event, 1); }, 1);
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(ev.entry.address, lab1);
  EXPECT_EQ(ev.entry.description, "Laser in the lab");
  EXPECT_EQ(ev.entry.write_community, "lab-secret");
  EXPECT_EQ(ev.entry.features, 0x03ff);
  // info is empty when the entry came without that part, as for npa2 below, so it is tested before
  // use. The reference i points into what ev holds and must not be used once ev is assigned again.
  ASSERT_TRUE(ev.entry.info);
  const kv_printer_info& i = *ev.entry.info;
  EXPECT_EQ(i.serial_number, "SIM0100");
  EXPECT_EQ(i.further[0], 1);
  EXPECT_EQ(i.further[1], 2);
  ASSERT_EQ(i.inputs.size(), 2u);
  EXPECT_EQ(i.inputs[1].kind, KV_INPUT_MULTI_PURPOSE);
  EXPECT_EQ(i.inputs[1].media, 26);
  EXPECT_EQ(i.outputs.size(), 1u);
  EXPECT_EQ(i.options.size(), 2u);
  EXPECT_EQ(i.supplies[0].name, "TONER:BLACK");
  EXPECT_EQ(i.print_heads[0].kind, STANDARD_BLACK);

  ev = one([] { return kv_get_printer_entry(npa2, on_event, 2); }, 2);
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(ev.entry.address, npa2);
  EXPECT_FALSE(ev.entry.info);

  ev = one([] { return kv_get_printer_entry(nowhere, on_event, 3); }, 3);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, 1);
  EXPECT_EQ(ev.text, "Printer not found");
}

TEST_F(RequestsE2E, AddChangeRefreshAndRemove) {
  const kv_adapter fresh{1, {10, 2, 0, 50}, '1'};
  kv_event ev = one([&] { return kv_add_printer(fresh, "new1", "public", "private", on_event, 1); }, 1);
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(ev.entry.name, "new1");
  EXPECT_EQ(ev.entry.write_community, "private");
  // The address identifies the printer: the same adapter under another name is refused with code
  // 7, while the change below keeps the address and replaces the name.
  ev = one([&] { return kv_add_printer(fresh, "again", "", "", on_event, 2); }, 2);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, 7);

  ev = one([&] { return kv_change_printer(fresh, "renamed", "public", "other", on_event, 3); }, 3);
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(ev.entry.name, "renamed");

  // A refresh is acknowledged and brings the printer's status to its registration.
  ev = one([&] { return kv_register_status(fresh, on_event, 4); }, 4);
  EXPECT_EQ(ev.kind, KV_EV_STATUS);
  ASSERT_EQ(kv_refresh_printer(fresh, on_event, 5), 1);
  // Acknowledgement and status may arrive in either order, so the last two events are compared as
  // a multiset. Each is packed as kind * 100 + code: the acknowledgement with code 13 gives
  // KV_EV_ACK * 100 + 13, and the status has code 0.
  ASSERT_TRUE(pump(got.size() + 2));
  std::multiset<int> kinds;
  for (size_t k = got.size() - 2; k < got.size(); ++k) kinds.insert(got[k].ev.kind * 100 + got[k].ev.code);
  EXPECT_EQ(kinds, (std::multiset<int>{KV_EV_ACK * 100 + 13, KV_EV_STATUS * 100}));

  ev = one([&] { return kv_remove_printer(fresh, on_event, 6); }, 6);
  expect_ack(ev, 1);
  ev = one([&] { return kv_get_printer_entry(fresh, on_event, 7); }, 7);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
}

TEST_F(RequestsE2E, PanelsAndTheirPushes) {
  kv_event ev = one([] { return kv_register_panel(lab1, on_event, 1); }, 1);
  ASSERT_EQ(ev.kind, KV_EV_PANEL);
  EXPECT_EQ(ev.panel.format, 100);
  // Two rows of 16 characters in one string without a separator, which is why the steps below read
  // the bottom row with substr(16).
  EXPECT_EQ(*ev.panel.screen, "READY           TRAY 1 LETTER   ");
  EXPECT_EQ(ev.panel.lock_state, KV_LOCK_UNLOCKED);
  EXPECT_EQ(*ev.panel.attributes, (std::vector<uint8_t>{3, KV_LED_ON, KV_LED_BLINKING, KV_LED_OFF}));

  // Each command is acknowledged and the changed panel pushed to the registration.
  const struct {
    std::function<int()> send;
    uint16_t code;
    uint16_t lock;
    const char* bottom;
  } steps[] = {
      {[] { return kv_lock_panel(lab1, on_event, 2); }, 2, KV_LOCK_LOCKED, "TRAY 1 LETTER   "},
      {[] { return kv_unlock_panel(lab1, on_event, 2); }, 3, KV_LOCK_UNLOCKED, "TRAY 1 LETTER   "},
      {[] { return kv_press_button(lab1, 5, on_event, 2); }, 4, KV_LOCK_UNLOCKED, "KEY 5           "},
  };
  // The steps depend on their order, since each starts from the panel state left by the one
  // before. The key is pressed only once the panel is unlocked again.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.code);
    size_t before = got.size();
    ASSERT_EQ(s.send(), 1);
    ASSERT_TRUE(pump(before + 2));
    const kv_event* ack = nullptr;
    const kv_event* panel = nullptr;
    // Either event may come first, so they are told apart by kind. The pointers into got hold
    // because nothing is pumped before the checks end.
    for (size_t k = before; k < got.size(); ++k)
      (got[k].ev.kind == KV_EV_ACK ? ack : panel) = &got[k].ev;
    ASSERT_TRUE(ack && panel);
    EXPECT_EQ(ack->code, s.code);
    EXPECT_EQ(panel->panel.lock_state, s.lock);
    EXPECT_EQ(panel->panel.screen->substr(16), s.bottom);
  }

  ev = one([] { return kv_get_panel(npa2, on_event, 3); }, 3);
  ASSERT_EQ(ev.kind, KV_EV_PANEL);
  EXPECT_EQ(ev.panel.format, 7);
  EXPECT_EQ(ev.panel.second, 1);
  EXPECT_EQ(*ev.panel.screen, "ABCDEFGH");
  EXPECT_EQ(*ev.panel.attributes, (std::vector<uint8_t>{1, 2}));

  ev = one([] { return kv_unregister_panel(lab1, on_event, 4); }, 4);
  expect_ack(ev, 5);
  settle(100);
  EXPECT_EQ(detail::session_count(), 0u);
}

TEST_F(RequestsE2E, StatusOfEveryKind) {
  kv_event ev = one([] { return kv_register_status(npa2, on_event, 2); }, 2);
  ASSERT_EQ(ev.kind, KV_EV_STATUS);
  EXPECT_EQ(ev.status.kind, KV_STATUS_NPA_EXTENDED);
  ASSERT_EQ(ev.status.items.size(), 5u);
  // 70000 does not fit in 16 bits; a value cut to two bytes would show up as 4464.
  EXPECT_EQ(ev.status.items[0].value, 70000u);  // the last item on the wire comes first
  EXPECT_EQ(ev.status.items[2].text, "Paper low");
  EXPECT_EQ(ev.status.items[4].identifier, (std::array<uint8_t, 4>{6, 0, 2, 0}));

  ev = one([] { return kv_register_status(snmp3, on_event, 3); }, 3);
  ASSERT_EQ(ev.kind, KV_EV_STATUS);
  ASSERT_EQ(ev.status.snmp.size(), 2u);
  EXPECT_EQ(ev.status.snmp[0].field[5], 8u);
  EXPECT_EQ(ev.status.snmp[0].text, "jam");
  EXPECT_EQ(ev.status.snmp[1].field[2], 6u);

  ev = one([] { return kv_register_status(bits4, on_event, 4); }, 4);
  EXPECT_EQ(ev.status.kind, 6);
  EXPECT_EQ(ev.status.value, 0x0108);

  // An empty status is reported as an error, but the registration stays: it is one of the five
  // counted at the end.
  ev = one([] { return kv_register_status(empty5, on_event, 5); }, 5);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, KV_ERR_EMPTY_STATUS);

  // lab1: its current status, then the script's push.
  ev = one([] { return kv_register_status(lab1, on_event, 1); }, 1);
  EXPECT_EQ(ev.status.kind, 1);
  ASSERT_TRUE(pump(got.size() + 1));
  EXPECT_EQ(got.back().ev.status.kind, 5);
  EXPECT_EQ(got.back().ev.status.value, 39);
  EXPECT_EQ(got.back().user, 1);

  // Pushed by hand: a changed printer and the old two-word status.
  sim->ok("push status lab1 kind 1 state 2048 value 0");
  ASSERT_TRUE(pump(got.size() + 1));
  EXPECT_EQ(got.back().ev.status.state, KV_STATE_CHANGED);
  uint16_t cli = registration("status", "lab1");
  ASSERT_NE(cli, 0);
  // The body holds two 16-bit words, high byte first: 0001 and 0002 give 1 and 2. The client
  // identifier picks the registration, so the event arrives with its user value 1.
  sim->ok("push cli " + std::to_string(cli) + " 3 1 body 00010002");
  ASSERT_TRUE(pump(got.size() + 1));
  EXPECT_EQ(got.back().ev.kind, KV_EV_OLD_STATUS);
  EXPECT_EQ(got.back().ev.old_status, (std::array<uint16_t, 2>{1, 2}));
  EXPECT_EQ(got.back().user, 1);
  EXPECT_EQ(detail::session_count(), 5u);  // every registration is still there
}

TEST_F(RequestsE2E, TagVariablesOfPrinterAndPrintServer) {
  // SetUp emptied the tag table, so the dictionary is fetched before variables that refer to it by
  // index.
  ASSERT_EQ(kv_get_tag_definitions(), 1);
  kv_event ev = one([] { return kv_get_tag_vars(4, lab1, 0, nullptr, on_event, 1); }, 1);
  ASSERT_EQ(ev.kind, KV_EV_TAG_VARS);
  ASSERT_EQ(ev.tag_vars.size(), 2u);
  EXPECT_EQ(ev.tag_vars[0].tag_index, 0);

  ev = one([] { return kv_get_tag_vars(5, lab1, 0, nullptr, on_event, 2); }, 2);
  ASSERT_EQ(ev.kind, KV_EV_TAG_VARS);
  // tag_vars is indexed by position in the reply, while tag_index counts through the whole
  // dictionary. For the print server variables set below the two differ by 3: the time-out is at
  // position 3 with tag index 6, the gateway at 6 with 9.
  ASSERT_EQ(ev.tag_vars.size(), 14u);
  EXPECT_EQ(ev.tag_vars[3].value, 10u);                                  // timeout: its minimum
  EXPECT_EQ(ev.tag_vars[6].ip, (std::array<uint8_t, 4>{10, 2, 0, 5}));  // gateway: the printer's address

  tag_var name, timeout, gateway, warranty;
  name.tag_index = 3;
  name.text = "office";
  timeout.tag_index = 6;
  timeout.value = 600;
  gateway.tag_index = 9;
  gateway.ip = {10, 2, 0, 1};
  warranty.tag_index = 1;
  warranty.value = 12;
  ev = one([&] { return kv_set_tag_vars(5, lab1, 0, nullptr, {name, timeout, gateway}, on_event, 3); }, 3);
  expect_ack(ev, 9);
  ev = one([&] { return kv_set_tag_vars(4, lab1, 0, nullptr, {warranty}, on_event, 4); }, 4);
  expect_ack(ev, 6);

  // Reading again shows that the new values were stored and not just acknowledged.
  ev = one([] { return kv_get_tag_vars(5, lab1, 0, nullptr, on_event, 5); }, 5);
  ASSERT_EQ(ev.tag_vars.size(), 14u);
  EXPECT_EQ(ev.tag_vars[0].text, "office");
  EXPECT_EQ(ev.tag_vars[3].value, 600u);
  EXPECT_EQ(ev.tag_vars[6].ip, (std::array<uint8_t, 4>{10, 2, 0, 1}));
  ev = one([] { return kv_get_tag_vars(4, lab1, 0, nullptr, on_event, 6); }, 6);
  EXPECT_EQ(ev.tag_vars[1].value, 12u);

  // An array element: the index comes back as the index tag's value.
  const uint16_t three = 3;
  ev = one([&] { return kv_get_tag_vars(5, lab1, 2, &three, on_event, 7); }, 7);
  ASSERT_EQ(ev.tag_vars.size(), 2u);
  EXPECT_EQ(ev.tag_vars[0].value, 3u);

  tag_var pages;
  pages.tag_index = 8;
  ev = one([&] { return kv_set_tag_vars(5, lab1, 0, nullptr, {pages}, on_event, 8); }, 8);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, 23);
}

TEST_F(RequestsE2E, ResetsDataAndTheRemainingAcknowledgements) {
  expect_ack(one([] { return kv_reset_printer(lab1, on_event, 0); }), 8);
  expect_ack(one([] { return kv_reset_adapter(lab1, on_event, 0); }), 10);
  const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint8_t data[3] = {7, 8, 9};
  expect_ack(one([&] { return kv_printer_data(twelve, data, 3, on_event, 0); }), 7);
  // The twelve bytes of the command come back unchanged as data, so the comparison covers the way
  // there and back.
  kv_event ev = one([&] { return kv_printer_command(twelve, on_event, 0); });
  ASSERT_EQ(ev.kind, KV_EV_DATA);
  EXPECT_EQ(ev.code, 0);
  EXPECT_EQ(ev.data, std::vector<uint8_t>(twelve, twelve + 12));

  // Job tracking: the print server's address with port '0' + n, job id, user, job, printer.
  const uint8_t job[] = {1, 10, 2, 0, 5, '1', 0, 42, 3, 'b', 'o', 'b', 0, 1, 'j', 0, 3, 'l', 'p', '1', 0};
  // The body is 21 bytes: six of address, two for job id 42 with the high byte first, then three
  // strings, each with its length before it and a zero after. The length leaves the zero out, so
  // bob has 3.
  expect_ack(one([&] { return kv_send(7, 1, 0, job, sizeof job, kv_callback(on_event), 0); }), 14);
  EXPECT_EQ(sim->counter("jobs"), 1u);
  sim->ok("respond 7 1 reply 8 1");
  expect_ack(one([&] { return kv_send(7, 1, 0, job, sizeof job, kv_callback(on_event), 0); }), 15);

  EXPECT_EQ(one([] { return kv_register_printer(lab1, on_event, 0); }).kind, KV_EV_OTHER);
  ev = one([] { return kv_send(9, 9, 0, nullptr, 0, kv_callback(on_event), 0); });
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, 20);
  EXPECT_EQ(ev.text, "Unknown request");
}

TEST_F(RequestsE2E, PrintServerVariables) {
  var_list set;
  // var_add_set returns 0 on success, where var_set and var_get return 1.
  ASSERT_EQ(var_add_set(set, "bootp", "enable"), 0);
  ASSERT_EQ(var_add_set(set, "nickname", "lab"), 0);
  ASSERT_EQ(var_set(lab1, set), 1);
  // For reading, only the position is filled in, and var_get writes the text. These calls take no
  // callback, so the results are there when they return.
  var_list get(2);
  get[0].position = var_lookup_tag("bootp");
  get[1].position = var_lookup_tag("nickname");
  ASSERT_EQ(var_get(lab1, get), 1);
  EXPECT_EQ(get[0].text, "enable");
  EXPECT_EQ(get[1].text, "lab");
  EXPECT_EQ(var_get(nowhere, get), 0);
}

TEST_F(RequestsE2E, RestartAnswersWithCodeTwoUntilTheClientRegistersAgain) {
  sim->ok("restart");
  kv_event ev = one([] { return kv_get_printer_entry(lab1, on_event, 1); }, 1);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  // Code 2 means that the restarted server no longer knows this client. Opening again, without
  // closing first, is enough to be served.
  EXPECT_EQ(ev.code, 2);
  ASSERT_EQ(kv_open_server(sim->address().c_str(), 0, nullptr), 1);
  EXPECT_EQ(one([] { return kv_get_printer_entry(lab1, on_event, 2); }, 2).kind, KV_EV_PRINTER_ENTRY);
}

TEST_F(RequestsE2E, MalformedRepliesAreErrorsAndTheClientGoesOn) {
  // A printer entry cut inside its write community, and a text panel with more lines than rows.
  sim->ok("respond 1 2 reply 1 8 body 030a020007046c61623100");
  kv_event ev = one([] { return kv_get_printer_entry(lab1, on_event, 1); }, 1);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, KV_ERR_MALFORMED);
  // With the prepared reply cleared the server answers normally again, and the next entry shows
  // that the connection survived the bad one.
  sim->ok("clear respond 1 2");
  EXPECT_EQ(one([] { return kv_get_printer_entry(lab1, on_event, 2); }, 2).kind, KV_EV_PRINTER_ENTRY);

  EXPECT_EQ(one([] { return kv_register_panel(lab1, on_event, 3); }, 3).kind, KV_EV_PANEL);
  // A push needs a registration to go to, hence the call above. The bad push must not end it: the
  // next, good one arrives through the same registration.
  sim->ok("push panel lab1 hex 006400000001000400020241420002434400" "00000000");
  ASSERT_TRUE(pump(got.size() + 1));
  EXPECT_EQ(got.back().ev.code, KV_ERR_MALFORMED);
  sim->ok("push panel lab1 rows 1 cols 4 line OK");
  ASSERT_TRUE(pump(got.size() + 1));
  EXPECT_EQ(got.back().ev.kind, KV_EV_PANEL);
  EXPECT_EQ(*got.back().ev.panel.screen, "OK  ");
}

class UnregisterModes : public RequestsE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnregisterModes, AcknowledgementReachesTheUnregisterRequestOnce) {
  sim->ok(std::string("set unregister_reply ") + GetParam());
  EXPECT_EQ(one([] { return kv_register_status(lab1, on_event, 1); }, 1).kind, KV_EV_STATUS);
  EXPECT_EQ(one([] { return kv_register_panel(lab1, on_event, 2); }, 2).kind, KV_EV_PANEL);
  settle(300);  // the status script's push
  // Only what arrives after this counts. Without the wait above, a late status push could be taken
  // for an extra event.
  got.clear();
  ASSERT_EQ(kv_unregister_status(lab1, on_event, 10), 1);
  ASSERT_EQ(kv_unregister_panel(lab1, on_event, 20), 1);
  ASSERT_TRUE(pump(2));
  // pump returns at the second event; the further wait gives a duplicate acknowledgement time to
  // show up.
  settle(300);
  ASSERT_EQ(got.size(), 2u);
  std::multiset<std::pair<kv_user_data, uint16_t>> seen;
  for (const Got& g : got) {
    EXPECT_EQ(g.ev.kind, KV_EV_ACK);
    seen.insert({g.user, g.ev.code});
  }
  // Each acknowledgement must carry the user value of its unregister request, 10 or 20, and not
  // the 1 or 2 of the registration it ends.
  EXPECT_EQ(seen, (std::multiset<std::pair<kv_user_data, uint16_t>>{{10, 12}, {20, 5}}));
  EXPECT_EQ(detail::session_count(), 0u);
  EXPECT_EQ(detail::sentq_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Server, UnregisterModes, ::testing::Values("own", "registration", "both"));

}  // namespace
}  // namespace kvtest
