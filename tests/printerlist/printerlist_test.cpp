// The client printer list and its dispatcher, driven by events built in the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "admin/hooks_admin.h"
#include "admin/personality.h"
#include "printerlist/plutil.h"
#include "printerlist/prtengine.h"
#include "printerlist/printerlist.h"
#include "appcore_fixture.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"

namespace {

using namespace kv;

// Exercises the client printer list without a server. The fixture puts recording lambdas in place
// of the request builders and printer I/O, so a request ends up in a log as its kind, printer
// number and port. A typical test puts printers in the lists, calls a list function or passes a
// hand-built event to a callback together with the printer's number, and then compares the log,
// the message codes kept by the test hooks and the lists themselves. SetUp resets the shared state
// before it installs the replacements. The resolver, the clock and the panel flag are replaced
// too, which keeps results repeatable.
struct sent {
  std::string what;
  int number;
  char port;
};
// Points at the running fixture's log from SetUp to TearDown and is null otherwise, so record()
// must not be reached outside a fixture test.
std::vector<sent>* g_sent = nullptr;
// Plays the panel model's registration flag: the registered seam reads it and the clear_registered
// seam turns it off.
bool g_panel_registered = false;

// The user data of a request is the printer's number, which is what lets a reply find its printer
// later. The port is kept only for adapters of type 1; for others the log holds 0.
void record(const char* what, const kv_adapter& a, kv_user_data d) {
  g_sent->push_back({what, static_cast<int>(d), static_cast<char>(a.type == 1 ? a.port : 0)});
}

// Each test gets its own log, pass counter and clock. Printers are made with known() and events
// with ev(), while sent_kinds() and codes() reduce the recorded requests and messages to plain
// strings that can be compared in order.
class PrinterList : public appcore::AppCore {
 protected:
  std::vector<sent> log;
  int selects = 0;
  // Seconds reported by the replaced clock. It stands still unless a test adds to it, so no
  // time-out can happen by accident.
  long now = 1000;

  // The resets run before the seams are installed, and the lists are initialised before the hooks
  // are bound to them.
  void SetUp() override {
    appcore::AppCore::SetUp();
    detail::reset_printerlist_for_tests();
    detail::reset_printer_addr_for_tests();
    detail::reset_status_model_for_tests();
    detail::reset_prtengine_for_tests();
    g_sent = &log;
    g_panel_registered = false;
    // Names resolve to 10.0.0.N where N is the name's length; "a.b.c.d" texts are dotted.
    detail::set_host_resolver(host_resolver{
        [](std::string_view name) -> std::optional<resolved_host> {
          // The one name that fails to resolve; tests use it for the failure path.
          if (name == "nowhere") return std::nullopt;
          std::string full(name);
          if (full.find('.') == std::string::npos) full += ".example.com";
          // Names of equal length share an address: "alpha" and "bravo" both become 10.0.0.5.
          // Tests with such names therefore also show that the address alone does not identify a
          // printer.
          return resolved_host{full, {10, 0, 0, static_cast<uint8_t>(name.size())}};
        },
        [](const std::array<uint8_t, 4>&) -> std::optional<resolved_host> { return std::nullopt; }});
    auto& rb = request_builders();
    rb.get_printer_entry = [](const kv_adapter& a, kv_callback, kv_user_data d) { record("entry", a, d); return 0; };
    rb.add_printer = [](const kv_adapter& a, const std::string&, const std::string&, const std::string&, kv_callback,
                        kv_user_data d) { record("add", a, d); return 0; };
    rb.register_status = [](const kv_adapter& a, kv_callback, kv_user_data d) { record("regstatus", a, d); return 0; };
    rb.unregister_status = [](const kv_adapter& a, kv_callback, kv_user_data d) { record("unregstatus", a, d); return 0; };
    rb.unregister_panel = [](const kv_adapter& a, kv_callback, kv_user_data d) { record("unregpanel", a, d); return 0; };
    panel_access().registered = [](const void*) { return g_panel_registered ? 1 : 0; };
    panel_access().clear_registered = [](void*) { g_panel_registered = false; };
    auto& io = printer_io();
    io.remove_printer = [](const kv_adapter& a, kv_event_fn, kv_user_data d) { record("remove", a, d); return 0; };
    io.refresh_printer = [](const kv_adapter& a, kv_event_fn, kv_user_data d) { record("refresh", a, d); return 0; };
    io.register_panel = [](const kv_adapter& a, kv_event_fn, kv_user_data d) { record("regpanel", a, d); return 0; };
    // The server's list is unavailable by default; the host list test puts in its own answer of
    // five printers.
    io.get_printer_list = [](std::vector<kv_adapter>&) { return -1; };
    // Counts passes instead of waiting, so pumping for events returns at once.
    io.select = [this](long) { ++selects; return 0; };
    io.now_seconds = [this] { return now; };
    io.lock_dir = ::testing::TempDir();
    init_printer_lists();
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    set_program(PROG_KESTROVANE);
  }
  void TearDown() override {
    detail::reset_printerlist_for_tests();
    detail::reset_printer_addr_for_tests();
    detail::set_host_resolver({});
    // The log dies with the fixture, so the pointer to it is dropped here.
    g_sent = nullptr;
  }

  // A known (and current) printer with an entry and a STATUS property.
  printer_record* known(const std::string& host, char port = '1', uint16_t features = REG_STATUS,
                        bool current = true) {
    auto p = new_printer_from_host(new_host_entry(host), nextPrinterNumber(), port);
    // Taken before the record moves into its node, since the unique pointer is empty afterwards.
    // The node keeps the record alive, so the returned pointer is good only while that node
    // exists.
    printer_record* raw = p.get();
    node* n = new_printer_node(std::move(p));
    list_append(getPrinterList(), n);
    // The same node goes into both lists, not a copy. Whoever removes the printer must take it out
    // of both and free it once.
    if (current) list_append(getCurrentPrinters(), n);
    raw->address.features = features;
    new_status_property(raw);
    return raw;
  }
  std::vector<std::string> sent_kinds() const {
    std::vector<std::string> out;
    for (const auto& s : log) out.push_back(s.what);
    return out;
  }
  static kv_event ev(uint16_t kind, uint16_t code = 0) {
    kv_event e;
    e.kind = kind;
    e.code = code;
    return e;
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& m : kvtest::hooks().messages) out.push_back(m.code);
    return out;
  }
};

// Values below 360, text that is no number and an unset value give 360, and values above 1800 give
// 1800. Within the range the value passes unchanged, as 600 does.
TEST(PrinterListTimeout, ClampedToItsRange) {
  const struct {
    const char* value;
    int seconds;
  } cases[] = {{nullptr, 360}, {"10", 360}, {"abc", 360}, {"600", 600}, {"1800", 1800}, {"5000", 1800}};
  for (const auto& c : cases) EXPECT_EQ(load_timeout_seconds(c.value), c.seconds) << (c.value ? c.value : "unset");
}

// The nickname of 100 characters is cut to 80. A first add returns null because the printer is
// only pending until its entry arrives.
TEST_F(PrinterList, AddingSendsOnceAndRefusesASecondPendingAdd) {
  const std::string nick(100, 'n');
  EXPECT_EQ(addPrinter("alpha", "public", "secret", nick), nullptr);
  ASSERT_EQ(getPendingPrinters()->size(), 1);
  printer_record* p = printer_of(getPendingPrinters()->at(0));
  EXPECT_EQ(p->address.name, std::string(80, 'n'));
  EXPECT_EQ(p->state, PRINTER_ADDING);
  EXPECT_EQ(getPrinterAdded(), 1);

  // "alpha" without a port means port 1, so "alpha:1" is the same printer. The second add gives
  // the CAST message and sends no request.
  EXPECT_EQ(addPrinter("alpha:1", "public", "secret", ""), nullptr);
  EXPECT_EQ(codes(), std::vector<std::string>{"CAST"});
  EXPECT_EQ(sent_kinds(), std::vector<std::string>{"add"});
  // Another port of the same host is another printer.
  addPrinter("alpha:2", "public", "secret", "");
  EXPECT_EQ(getPendingPrinters()->size(), 2);
}

// A known printer comes back as its own node, so the caller can use it at once.
TEST_F(PrinterList, AddingAKnownPrinterReturnsItAndSendsNothing) {
  printer_record* p = known("beta");
  node* n = addPrinter("beta", "public", "", "");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(printer_of(n), p);
  EXPECT_TRUE(log.empty());
  // Null is also the answer for a name that does not resolve. It does not tell a failed add from
  // one that was sent; the pending list does.
  EXPECT_EQ(addPrinter("nowhere", "", "", ""), nullptr);
  EXPECT_TRUE(getPendingPrinters()->empty());
}

// Follows an add to its end: the entry event moves the record from the pending list to the known
// and current lists, sets it idle, gives it its properties and sends the status registration.
TEST_F(PrinterList, FirstEntryOfAnAddedPrinterMakesItKnownAndCurrent) {
  addPrinter("alpha", "public", "", "Front desk");
  // Read while the printer is still pending, since the number is the key for the reply and for
  // finding the record after it has moved.
  const int number = printer_of(getPendingPrinters()->at(0))->number;
  kv_event e = ev(KV_EV_PRINTER_ENTRY);
  e.entry.address = printer_of(getPendingPrinters()->at(0))->address.address;
  e.entry.name = "Front desk";
  e.entry.features = REG_STATUS;
  kvCallback(&e, number);
  EXPECT_TRUE(getPendingPrinters()->empty());
  printer_record* p = find_printer(number, getPrinterList());
  ASSERT_NE(p, nullptr);
  EXPECT_NE(find_printer(number, getCurrentPrinters()), nullptr);
  EXPECT_EQ(p->state, PRINTER_IDLE);
  EXPECT_NE(printer_fullgui(p), nullptr);
  ASSERT_NE(printer_status(p), nullptr);
  EXPECT_EQ(codes(), std::vector<std::string>{"ADD"});
  EXPECT_EQ(sent_kinds(), (std::vector<std::string>{"add", "regstatus"}));
  // The number of the added printer is kept until it is taken.
  EXPECT_EQ(takeAddedPrinterNumber(), number);
}

// The graphical view is drawn from the "Full GUI" property: it carries the information block of
// the latest entry, and none when the latest entry has none.
TEST_F(PrinterList, TheEntrysInformationBlockReachesTheFullGuiProperty) {
  addPrinter("alpha", "public", "", "Front desk");
  const int number = printer_of(getPendingPrinters()->at(0))->number;
  kv_event e = ev(KV_EV_PRINTER_ENTRY);
  e.entry.address = printer_of(getPendingPrinters()->at(0))->address.address;
  // The extended information bit goes with the block that is attached below.
  e.entry.features = REG_STATUS | EXTENDED_PRINTER_INFO;
  kv_printer_info info;
  info.serial_number = "S1";
  info.inputs.push_back(kv_input{1, 1, 1, 2, 250, "Tray 1", 0});
  e.entry.info = info;
  kvCallback(&e, number);
  printer_record* p = find_printer(number, getPrinterList());
  ASSERT_NE(p, nullptr);
  ASSERT_NE(printer_fullgui(p), nullptr);
  ASSERT_TRUE(printer_fullgui(p)->info);
  EXPECT_EQ(printer_fullgui(p)->info->serial_number, "S1");
  EXPECT_EQ(printer_fullgui(p)->info->inputs, info.inputs);
  // A later entry without a block takes the old one away.
  e.entry.info.reset();
  // The printer is known by now, so this second entry updates the existing record, and the
  // property is looked up again rather than through an old pointer.
  kvCallback(&e, number);
  ASSERT_NE(printer_fullgui(p), nullptr);
  EXPECT_FALSE(printer_fullgui(p)->info);
}

// A number that belongs to no printer, here 42 with empty lists, must neither create a record nor
// send a request. This covers both entry and status events.
TEST_F(PrinterList, RepliesForUnknownPrintersChangeNothing) {
  kv_event e = ev(KV_EV_PRINTER_ENTRY);
  kvCallback(&e, 42);
  kv_event s = ev(KV_EV_STATUS);
  kvCallback(&s, 42);
  EXPECT_TRUE(getPrinterList()->empty());
  EXPECT_TRUE(log.empty());
}

// Replies are matched by printer number, not by position in a list. An index remembered when a
// request was sent would point at the wrong printer once an earlier one is removed.
TEST_F(PrinterList, RepliesFindTheirPrinterAfterTheListsChanged) {
  printer_record* a = known("alpha");
  printer_record* b = known("bravo");
  printer_record* c = known("charlie");
  const int na = a->number, nb = b->number, nc = c->number;
  auto entry_named = [&](int number, const char* name) {
    kv_event e = ev(KV_EV_PRINTER_ENTRY);
    e.entry.name = name;
    e.entry.features = REG_STATUS;
    kvCallback(&e, number);
  };
  entry_named(nb, "b1");
  entry_named(nc, "c1");
  EXPECT_EQ(b->address.name, "b1");
  EXPECT_EQ(c->address.name, "c1");
  // The first printer goes: the others move up in both lists.
  list_remove_printer_number(getCurrentPrinters(), na);
  // The node has left the current list just before, so freeing it here leaves no list pointing at
  // it.
  free_printer_node(list_remove_printer_number(getPrinterList(), na));
  entry_named(nb, "b2");
  entry_named(nc, "c2");
  EXPECT_EQ(c->address.name, "c2");
  EXPECT_EQ(b->address.name, "b2");
  // Cleared so that the check below sees only what the reply for the removed printer would send.
  log.clear();
  entry_named(na, "gone");
  EXPECT_TRUE(log.empty()) << "a reply for a printer no longer known changes nothing";
  // A printer taken off show is not registered again by its entry.
  list_remove_printer_number(getCurrentPrinters(), nb);
  // Marked as not registered, so that only its absence from the current list can explain why no
  // registration is sent.
  printer_status(b)->registered = 0;
  // The entry still updates the record, because the printer stays in the known list.
  entry_named(nb, "b3");
  EXPECT_EQ(b->address.name, "b3");
  EXPECT_TRUE(log.empty());
}

// Removal takes several steps: both unregistrations go out at once, the record waits in the
// removed list, the remove request follows the second answer, and the last acknowledgement drops
// the record. Code 5 answers the panel unregistration and code 12 the status one.
TEST_F(PrinterList, RemovalWaitsForBothUnregistrationsInEitherOrder) {
  for (bool panel_first : {true, false}) {
    SCOPED_TRACE(panel_first ? "panel first" : "status first");
    log.clear();
    // Empties the recorded messages for the second round. The list bindings have to be made again
    // afterwards.
    kvtest::reset_hooks();
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    printer_record* p = known(panel_first ? "gamma" : "delta");
    printer_status(p)->registered = 1;
    // The panel model's PANEL payload is opaque here; any property named PANEL stands in.
    list_append(&p->properties, new_node(NODE_PANEL, payload_ptr(std::make_shared<int>(0)), "PANEL").release());
    // Set in each round, because the clear_registered seam turns it off.
    g_panel_registered = true;
    const int number = p->number;
    removePrinter(p);
    EXPECT_EQ(sent_kinds(), (std::vector<std::string>{"unregstatus", "unregpanel"}));
    // The printer disappears from both visible lists before any answer arrives, and only the
    // removed list can still find it for the callbacks.
    EXPECT_EQ(find_printer(number, getPrinterList()), nullptr);
    EXPECT_EQ(find_printer(number, getCurrentPrinters()), nullptr);
    ASSERT_NE(find_printer(number, getRemovedPrinters()), nullptr);

    kv_event first = ev(KV_EV_ACK, panel_first ? 5 : 12);
    checkSuccessCallback(&first, number);
    // Still the two unregistrations only; the remove request must wait for the other answer.
    EXPECT_EQ(log.size(), 2u) << "removed before the second unregistration was answered";
    kv_event second = ev(KV_EV_ACK, panel_first ? 12 : 5);
    checkSuccessCallback(&second, number);
    EXPECT_EQ(sent_kinds().back(), "remove");

    kv_event done = ev(KV_EV_ACK, 1);
    checkSuccessCallback(&done, number);
    EXPECT_EQ(find_printer(number, getRemovedPrinters()), nullptr);
    EXPECT_EQ(codes(), std::vector<std::string>{"RM"});
  }
}

// With neither status nor panel registered there is no answer to wait for, so the remove request
// is the first one sent.
TEST_F(PrinterList, RemovingAnUnregisteredPrinterRemovesAtOnce) {
  printer_record* p = known("epsilon");
  const int number = p->number;
  removePrinter(p);
  EXPECT_EQ(sent_kinds(), std::vector<std::string>{"remove"});
  ASSERT_FALSE(kvtest::hooks().view_actions.empty());
  EXPECT_EQ(kvtest::hooks().view_actions.back().second, 10);
  // A failed removal also ends the wait: after the error reply the record has left the removed
  // list as well.
  kv_event err = ev(KV_EV_ERROR, 21);
  checkSuccessCallback(&err, number);
  EXPECT_TRUE(getRemovedPrinters()->empty());
}

// The load counts printers, not replies.
TEST_F(PrinterList, FirstLoadCompletesAfterEveryKnownPrinterReported) {
  printer_record* a = known("one");
  printer_record* b = known("two");
  printer_record* c = known("three");
  kv_event s = ev(KV_EV_STATUS);
  s.status.kind = 1;
  s.status.value = 0;
  // The first printer reports twice. Counting replies would finish the load at the third event,
  // but the flag is still 0 before the fourth and becomes 1 only after the last printer has
  // reported.
  for (printer_record* p : {a, b, a, c}) {
    EXPECT_EQ(getPrintersLoaded(), 0);
    kvCallback(&s, p->number);
  }
  EXPECT_EQ(getPrintersLoaded(), 1);
}

// One error is enough to end the load, although no printer has reported a status. Otherwise a
// printer that fails would hold up the start until the time-out.
TEST_F(PrinterList, AnErrorDuringTheFirstLoadEndsIt) {
  known("one");
  printer_record* b = known("two");
  known("three");
  kv_event e = ev(KV_EV_ERROR, 21);
  kvCallback(&e, b->number);
  EXPECT_EQ(getPrintersLoaded(), 1);
  EXPECT_EQ(codes(), std::vector<std::string>{"SHIE"});
}

// The entry request is still sent, but with a single printer the load counts as complete without
// its reply.
TEST_F(PrinterList, OnePrinterIsLoadedWithoutAReply) {
  known("one");
  readAllPrinterEntries();
  EXPECT_EQ(getPrintersLoaded(), 1);
  EXPECT_EQ(sent_kinds(), std::vector<std::string>{"entry"});
}

TEST_F(PrinterList, FirstLoadTimesOut) {
  printer_record* a = known("one");
  known("two");
  kv_event s = ev(KV_EV_STATUS);
  s.status.kind = 1;
  kvCallback(&s, a->number);
  // The clock goes from 1000 to 1361, one second past the 360 that an unset time-out gives. The
  // second printer never reported, so the next event finds the load overdue and the program exits,
  // which the fixture turns into an exception.
  now += 361;
  EXPECT_THROW(kvCallback(&s, a->number), appcore::exit_called);
}

// The load must wait for the printers in the client's own list. Waiting for the server's five
// would never end here, since only two are known to this client.
TEST_F(PrinterList, HostListLoadEndsWhenItsOwnPrintersReported) {
  // The server knows five printers, -h named two of them.
  printer_io().get_printer_list = [](std::vector<kv_adapter>& out) {
    out.assign(5, kv_adapter{});
    return 1;
  };
  setHostListGiven(1);
  printer_record* a = known("one");
  printer_record* b = known("two");
  kv_event s = ev(KV_EV_STATUS);
  s.status.kind = 1;
  kvCallback(&s, a->number);
  EXPECT_EQ(getPrintersLoaded(), 0);
  kvCallback(&s, b->number);
  EXPECT_EQ(getPrintersLoaded(), 1);
}

// Error code 0 is a time-out. The first one sends the entry request again without a message. The
// second gives the TT message, sets the printer idle and leaves no pending reply, so the tool has
// nothing left to wait for.
TEST_F(PrinterList, ToolGivesUpAfterASecondTimeOut) {
  set_program(PROG_LSVTRPRT);
  printer_record* p = known("omicron");
  reread_printer(p, kvCallback);
  kv_event e = ev(KV_EV_ERROR, 0);
  kvErrors(&e, p->number);
  EXPECT_EQ(sent_kinds(), (std::vector<std::string>{"entry", "entry"}));
  EXPECT_TRUE(codes().empty());
  kvErrors(&e, p->number);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(codes(), std::vector<std::string>{"TT"});
  EXPECT_EQ(p->state, PRINTER_IDLE);
  EXPECT_EQ(pending_replies(), 0);
}

// Starts with every feature bit set, so the result shows exactly which ones survive a printer
// going down.
TEST_F(PrinterList, DownStatusKeepsOnlyStatusAndResetFeatures) {
  printer_record* p = known("zeta", '1', 0xFFFF);
  kv_status down;
  down.state = KV_STATE_DOWN;
  printerChanged(p, down);
  EXPECT_EQ(p->address.features, REG_STATUS | RESET_ADAPTER);
  EXPECT_EQ(printer_status(p)->down, 1);
}

// The status only says that something changed, so the new data has to be asked for. The REREAD
// state marks the printer until the entry arrives.
TEST_F(PrinterList, ChangedStatusRereadsTheEntry) {
  printer_record* p = known("eta");
  kv_status changed;
  changed.state = KV_STATE_CHANGED;
  printerChanged(p, changed);
  EXPECT_EQ(sent_kinds(), std::vector<std::string>{"entry"});
  EXPECT_EQ(p->state, PRINTER_REREAD);
}

TEST_F(PrinterList, RefreshIsConfirmedByTheNextStatus) {
  printer_record* p = known("theta");
  // A registered printer gets a refresh request. For one that is not registered, the same action
  // sends a registration instead, as the test of the dialog's choices shows.
  printer_status(p)->registered = 1;
  refreshPrinter(p);
  EXPECT_EQ(sent_kinds(), std::vector<std::string>{"refresh"});
  EXPECT_EQ(takeRefreshingPrinter(), p->number);
  kv_status s;
  s.kind = 1;
  // Any success message has to wait for a status to arrive; sending the request alone gives none.
  // The status also clears the request mark, so a later one is not reported as a refresh.
  printerChanged(p, s);
  EXPECT_EQ(codes(), std::vector<std::string>{"RefreshSuccssful"});
  EXPECT_EQ(printer_status(p)->refresh_requested, 0);
}

// Under this program the first time-out is answered by sending the request again, without a
// message.
TEST_F(PrinterList, TimeOutOfAnEntryRereadSendsItAgain) {
  printer_record* p = known("iota");
  reread_printer(p, kvCallback);
  kv_event e = ev(KV_EV_ERROR, 0);
  kvErrors(&e, p->number);
  EXPECT_EQ(sent_kinds(), (std::vector<std::string>{"entry", "entry"}));
  // Another error, for a number that no printer has, is still reported. The single SIE in the list
  // also shows that the time-out before it stayed silent.
  kv_event unknown = ev(KV_EV_ERROR, 7);
  kvErrors(&unknown, 99);
  EXPECT_EQ(codes(), std::vector<std::string>{"SIE"});
}

// The same count means different work by program: 500 becomes 50 passes for PROG_KESTROVANE but
// stays 500 for PROG_LSVTRPRT. Small counts are kept, as 3 is, and 0 gives 5 passes for both.
TEST_F(PrinterList, PumpPassesByPersonality) {
  const struct {
    int program, n, passes;
  } cases[] = {{PROG_KESTROVANE, 0, 5}, {PROG_KESTROVANE, 500, 50}, {PROG_KESTROVANE, 20, 5},
               {PROG_KESTROVANE, 3, 3}, {PROG_LSVTRPRT, 500, 500}, {PROG_LSVTRPRT, 0, 5}};
  for (const auto& c : cases) {
    set_program(c.program);
    // The counter belongs to the whole test, so each case starts it again.
    selects = 0;
    pumpServerEvents(c.n);
    EXPECT_EQ(selects, c.passes) << c.program << " " << c.n;
  }
}

TEST_F(PrinterList, ListLineAndChangedFlag) {
  printer_record* p = known("kappa");
  EXPECT_EQ(printerListChanged(getCurrentPrinters()), 1);  // the first redraw always draws
  printer_status(p)->changed = 0;
  EXPECT_EQ(printerListChanged(getCurrentPrinters()), 0);
  printer_status(p)->changed = 1;
  // Building the line also clears the printer's changed flag, which is why the next question about
  // changes gets 0 although the flag was set just before.
  const std::string line = printerListLine(p);
  // The host name has 17 characters and is padded to 27, which puts the port in column 28.
  EXPECT_EQ(line.substr(0, 28), "kappa.example.com          1");
  EXPECT_EQ(printerListChanged(getCurrentPrinters()), 0);
}

TEST_F(PrinterList, CounterLockIsExclusiveAndUnguessable) {
  const std::string& path = detail::counter_lock_path();
  // Searching backwards from position 0 can match only at the start, so this tests that the path
  // begins with the lock directory.
  EXPECT_EQ(path.rfind(::testing::TempDir(), 0), 0u);
  EXPECT_EQ(path.substr(path.size() - 5), ".LOCK");
  ASSERT_EQ(lockPrinterCounter(), 1);
  struct stat sb {};
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  // Group and others have no permission on the lock file.
  EXPECT_EQ(sb.st_mode & 077, 0u);
  EXPECT_EQ(unlockPrinterCounter(), 1);
  // Unlocking deletes the file, so a failing stat is the expected result.
  EXPECT_NE(::stat(path.c_str(), &sb), 0);
}

// ---- utilities --------------------------------------------------------------------------------

TEST_F(PrinterList, SortByDisplayNameThenPort) {
  // Added in the reverse of the expected order, so a sort that does nothing cannot pass. The port
  // decides between the two printers of equal name.
  printer_record* b1 = known("bb", '1');
  printer_record* a2 = known("aa", '2');
  printer_record* a1 = known("aa", '1');
  setSortingOff(0);
  sortPrinterList(getPrinterList(), false);
  EXPECT_EQ(printer_of(getPrinterList()->at(0)), a1);
  EXPECT_EQ(printer_of(getPrinterList()->at(1)), a2);
  EXPECT_EQ(printer_of(getPrinterList()->at(2)), b1);
}

// The last argument tells whether the port must match: port 1 misses the printer on port 2 with
// true and finds it with false.
TEST_F(PrinterList, FindByHostComparesComponents) {
  printer_record* p = known("lambda", '2');
  EXPECT_EQ(printer_of(findPrinterByHost("lambda", '2', nullptr, getPrinterList(), true)), p);
  EXPECT_EQ(printer_of(findPrinterByHost("lambda.example.com", '2', nullptr, getPrinterList(), true)), p);
  EXPECT_EQ(findPrinterByHost("lambda", '1', nullptr, getPrinterList(), true), nullptr);
  EXPECT_EQ(printer_of(findPrinterByHost("lambda", '1', nullptr, getPrinterList(), false)), p);
  EXPECT_EQ(findPrinterByHost("lambdax", '2', nullptr, getPrinterList(), true), nullptr);
  EXPECT_EQ(findPrinterByHost("nowhere", '2', nullptr, getPrinterList(), true), nullptr);
  EXPECT_EQ(codes(), std::vector<std::string>{""});
}

TEST_F(PrinterList, PreselectedPrinterAddsItsOtherPorts) {
  printer_record* p = known("mu", '1');
  p->address.adapter_type = 10;
  // Port 0 selects no single port but the whole host, so the ports still missing are added: 2 and
  // 9, next to the known port 1.
  setPreselectedPrinter(new_host_entry("mu").get(), 0, "mu");
  EXPECT_EQ(addPreselectedPorts(p), 1);
  EXPECT_EQ(sent_kinds(), (std::vector<std::string>{"entry", "add", "add"}));
  EXPECT_EQ(log[1].port, '2');
  EXPECT_EQ(log[2].port, '9');
  EXPECT_EQ(getPendingPrinters()->size(), 2);

  log.clear();
  // With one port named, no other ports are added.
  setPreselectedPrinter(new_host_entry("mu").get(), '2', "mu");
  EXPECT_EQ(addPreselectedPorts(p), 1);
  EXPECT_TRUE(log.empty());
  // With 1 the port is compared too, and port 1 is not the chosen port 2. With 0 the host alone
  // decides.
  EXPECT_EQ(isPreselectedPrinter(p, 1), 0);
  EXPECT_EQ(isPreselectedPrinter(p, 0), 1);
}

// An entry reply yields the adapter type and finishes the request. Error 4 sends an add instead,
// and the request stays open because its answer is still to come.
TEST_F(PrinterList, DiscoveryReplyResendsAddForAnUnknownPrintServer) {
  printer_record* p = known("sigma");
  setDiscoveryPrinter(p);
  kv_event entry = ev(KV_EV_PRINTER_ENTRY);
  entry.entry.adapter_type = 9;
  adapterCommCallback(&entry, p->number);
  EXPECT_EQ(getDiscoveredAdapterType(), 9);
  EXPECT_EQ(getRequestDone(), 1);

  setRequestDone(0);
  kv_event unknown = ev(KV_EV_ERROR, 4);
  adapterCommCallback(&unknown, p->number);
  EXPECT_EQ(sent_kinds(), std::vector<std::string>{"add"});
  EXPECT_EQ(getDiscoveredAdapterType(), -1);
  EXPECT_EQ(getRequestDone(), 0);

  ::testing::internal::CaptureStdout();
  // An event of an unexpected kind only prints a message and does not finish the request, so a
  // wait on the flag goes on.
  kv_event odd = ev(KV_EV_DATA);
  adapterCommCallback(&odd, p->number);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in file printers line 1959 code 20.\n");
  EXPECT_EQ(getRequestDone(), 0);

  kv_event ack = ev(KV_EV_ACK);
  applyCallback(&ack, p->number);
  EXPECT_EQ(getRequestDone(), 1);
  EXPECT_EQ(codes(), std::vector<std::string>{"ESO"});
}

// The options work on printers that are known but not yet current, and they are taken out of the
// argument list, leaving the program name.
TEST_F(PrinterList, PrinterOptionsChooseTheCurrentPrinters) {
  set_program(PROG_LSVTRPRT);
  printer_record* a = known("alpha", '1', REG_STATUS, false);
  printer_record* b = known("beta", '1', REG_STATUS, false);
  {
    // The fields after the host are port, read and write community and display name. Known "beta"
    // becomes current, unknown "gamma" becomes a pending add, and the repeated "beta" gives a
    // message without a second list entry.
    appcore::Args args({"lsvtrprt", "-h", "beta", "gamma:2:r:w:Desk", "beta"});
    ASSERT_EQ(apply_printer_options(&args.argc, args.argv()), 0);
    EXPECT_EQ(args.left(), std::vector<std::string>{"lsvtrprt"});
    ASSERT_EQ(getCurrentPrinters()->size(), 1);
    EXPECT_EQ(printer_of(getCurrentPrinters()->at(0)), b);
    ASSERT_EQ(getPendingPrinters()->size(), 1);
    printer_record* added = printer_of(getPendingPrinters()->at(0));
    EXPECT_EQ(added->address.name, "Desk");
    EXPECT_EQ(added->address.write_community, "w");
    EXPECT_EQ(codes(), std::vector<std::string>{"CAST"});  // beta twice
  }
  *getCurrentPrinters() = ptr_list{};
  {
    appcore::Args args({"lsvtrprt", "-G", "alpha:1"});
    ASSERT_EQ(apply_printer_options(&args.argc, args.argv()), 0);
    // This option also narrows the known list itself: of the two printers only the chosen one is
    // left.
    ASSERT_EQ(getPrinterList()->size(), 1);
    EXPECT_EQ(printer_of(getPrinterList()->at(0)), a);
    EXPECT_EQ(isPreselectedPrinter(a, 1), 1);
    EXPECT_EQ(printer_of(getCurrentPrinters()->at(0)), a);
  }
}

// Without options nothing narrows the choice, so both known printers are shown.
TEST_F(PrinterList, WithoutPrinterOptionsEveryKnownPrinterIsCurrent) {
  set_program(PROG_LSVTRPRT);
  known("alpha", '1', REG_STATUS, false);
  known("beta", '1', REG_STATUS, false);
  appcore::Args args({"kestrovane"});
  apply_printer_options(&args.argc, args.argv());
  EXPECT_EQ(getCurrentPrinters()->size(), 2);
}

// The correction depends on the input's number and capacity. Model 2 becomes 250 when input 2
// holds 200 but stays at 250 sheets; model 7 becomes 251 when input 3 holds 2000 but not when
// input 2 does.
TEST_F(PrinterList, ModelCodeCorrections) {
  const struct {
    uint16_t model;
    uint8_t number;
    uint16_t capacity;
    uint16_t expected;
  } cases[] = {{2, 2, 200, 250}, {2, 2, 250, 2}, {7, 3, 2000, 251}, {7, 2, 2000, 7}};
  for (const auto& c : cases) {
    // A new record for each case, so that no earlier property or corrected model code affects the
    // next one.
    printer_record* p = known("nu");
    kv_printer_info info;
    kv_input in;
    in.kind = 1;
    in.number = c.number;
    in.capacity = c.capacity;
    info.inputs.push_back(in);
    // The list takes over the property, hence the release.
    list_append(&p->properties, new_fullgui_property(&info, 0).release());
    p->address.model = c.model;
    if (c.model == 2) fixModelCode250(p);
    else fixModelCode251(p);
    EXPECT_EQ(p->address.model, c.expected);
  }
}

}  // namespace

// The small reply callbacks name the printer by host name and port character.
TEST_F(PrinterList, SmallCallbacksNameThePrinter) {
  printer_record* p = known("zeta", '2');
  const struct {
    void (*callback)(const kv_event*, kv_user_data);
    uint16_t kind, code;
    const char* short_code;
  } cases[] = {
      {lockPanelCallback, KV_EV_ACK, 2, "LOCK"},
      {lockPanelCallback, KV_EV_ACK, 3, "UNLOCK"},
      {lockPanelCallback, KV_EV_ERROR, 0, "SIE"},
      {resetPrinterCallback, KV_EV_ACK, 0, "ResetPrinter"},
      {resetPrinterCallback, KV_EV_ERROR, 0, "ErrorResetPrinter"},
      {resetAdapterCallback, KV_EV_ERROR, 0, "ErrorResetAdapter"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that exactly one message is expected and it belongs to this
    // callback.
    kvtest::reset_hooks();
    kv_event e = ev(c.kind, c.code);
    c.callback(&e, p->number);
    ASSERT_EQ(kvtest::hooks().messages.size(), 1u) << c.short_code;
    EXPECT_EQ(kvtest::hooks().messages[0].code, c.short_code);
    const std::string& text = kvtest::hooks().messages[0].text;
    // The trailing space shows that the port is one character directly after the host name, as in
    // "zeta.example.com:2 ".
    EXPECT_NE(text.find(printer_host_name(p) + ":2 "), std::string::npos) << text;
  }
}
