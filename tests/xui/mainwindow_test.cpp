// The management window in the test's process on a private Xvfb, talking to a simulated server:
// the list loads, every row shows its state and text, pushed changes repaint their rows,
// printers come and go, X events are served while the list is built, and a server that dies in
// the middle of the load leaves a working window.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "admin/hooks_admin.h"
#include "client/io.h"
#include "client/requests.h"
#include "client/transport.h"
#include "common/host.h"
#include "nodes/node.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"
#include "definitions/selection.h"
#include "definitions/status_model.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "simserver_client.h"
#include "test_hooks.h"
#include "xui/mainwindow.h"
#include "xui/poll.h"
#include "xui/rows.h"
#include "xui/xerrors.h"
#include "xui_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace kv;

using kvtest::shifted_io;

// N printers of a known type (model 8), one of an unknown type when asked.
std::string fleet(int n, bool unknown_type = false) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "printer p%04d adapter 1:10.%d.%d.%d:1 name p%04d desc \"Laser %d\" model 8 type 2 features 0x11ff\n", i,
                  20 + i / 62500, (i / 250) % 250, i % 250 + 1, i, i);
    s += line;
  }
  if (unknown_type) s += "printer odd adapter 1:10.9.9.9:1 name odd desc \"Odd one\" model 4242 type 2 features 0x01ff\n";
  return s;
}

class MainWindow : public kvtest::XSession {
 protected:
  std::unique_ptr<kvtest::SimServer> sim;
  std::unique_ptr<shifted_io> io;

  void SetUp() override {
    kvtest::XSession::SetUp();
    kvtest::reset_hooks();
    detail::reset_printerlist_for_tests();
    detail::reset_status_model_for_tests();
    detail::reset_main_window_for_tests();
    detail::reset_def_files_for_tests();
    // Printer addresses are never looked up: no name query leaves the machine.
    detail::set_host_resolver(host_resolver{[](std::string_view) { return std::optional<resolved_host>(); },
                                            [](const std::array<uint8_t, 4>&) { return std::optional<resolved_host>(); }});
  }
  void TearDown() override {
    kv_set_io(nullptr);
    detail::set_host_resolver({});
    detail::reset_main_window_for_tests();
    detail::reset_printerlist_for_tests();
    kvtest::XSession::TearDown();
  }

  // The management program's start against a server holding `scenario`, up to the main loop.
  void start_against(const std::string& scenario) {
    kvtest::SimServerOptions o;
    o.scenario_text = scenario;
    sim = std::make_unique<kvtest::SimServer>(o);
    start({"kestrovane"});
    set_program(PROG_KESTROVANE);
    read_status_defs();
    std::string version;
    ASSERT_EQ(kv_open_server(sim->address().c_str(), 0, &version), 1);
    ASSERT_EQ(kv_get_tag_definitions(), 1);
    io = std::make_unique<shifted_io>(&kv_get_io());
    kv_set_io(io.get());
    bind_printer_parts();
    init_printer_lists();
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    kvtest::hooks().on_restart_polling = [] { pollServer(1); };
    bind_main_window();
    ASSERT_NO_FATAL_FAILURE(open_management_window());
  }

  int rows() const {
    int n = 0;
    if (const ptr_list* l = getPrinterList())
      for (int32_t i = 0; i < l->size(); ++i)
        if (printer_record* p = printer_of(l->at(i)); p && find_printer_row(p->number)) ++n;
    return n;
  }
  bool wait_rows(int n, std::chrono::milliseconds limit = 30s) {
    bool ok = kvtest::pump_until(app(), [&] { return rows() == n && getListShown(); }, limit);
    if (!ok)
      ADD_FAILURE() << rows() << " rows, loaded " << getPrintersLoaded() << ", shown " << getListShown() << ", "
                    << getCurrentPrinters()->size() << " on show, " << sim->counter("req.3.5") << " registrations";
    return ok;
  }
  bool wait_registrations(int n) {
    return kvtest::pump_until(app(), [&] { return sim->counter("req.3.5") >= static_cast<uint64_t>(n); }, 30s);
  }
  printer_record* printer_named(const std::string& name) {
    if (const ptr_list* l = getPrinterList())
      for (int32_t i = 0; i < l->size(); ++i)
        if (printer_record* p = printer_of(l->at(i)); p && printer_display_name(p) == name) return p;
    return nullptr;
  }
  std::string row_text(const std::string& name) {
    printer_record* p = printer_named(name);
    const row_entry* r = p ? find_printer_row(p->number) : nullptr;
    return r ? kvtest::label_text(r->text_button) : std::string("<no row>");
  }
  std::string status_label(const char* name) {
    Widget w = kvtest::find_widget(getActionBar(), name);
    return w ? kvtest::label_text(w) : std::string("<none>");
  }
  std::string message_window() {
    char* t = XmTextGetString(getMessageWindow());
    std::string s = t ? t : "";
    XtFree(t);
    return s;
  }
};

bool has_picture(Widget w) {
  unsigned char type = 0;
  Pixmap pix = None;
  XtVaGetValues(w, XmNlabelType, &type, XmNlabelPixmap, &pix, nullptr);
  return type == XmPIXMAP && pix != None && pix != XmUNSPECIFIED_PIXMAP;
}

TEST_F(MainWindow, TenPrintersLoadWithStateAndTextInListOrder) {
  std::string scenario = fleet(10, true);
  start_against(scenario);
  ASSERT_TRUE(wait_rows(11)) << rows() << " rows, loaded " << getPrintersLoaded() << " known "
                              << getPrinterList()->size() << " shown " << getCurrentPrinters()->size() << " kind "
                              << getDisplayKind() << " statuses " << sim->counter("req.3.5");
  EXPECT_EQ(status_label("totalLabel"), "Total printers:   11");
  for (int i = 1; i <= 10; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%04d", i);
    SCOPED_TRACE(name);
    printer_record* p = printer_named(name);
    ASSERT_NE(p, nullptr);
    const row_entry* r = find_printer_row(p->number);
    ASSERT_NE(r, nullptr);
    const std::string text = kvtest::label_text(r->text_button);
    EXPECT_EQ(text.rfind(name, 0), 0u) << text;
    EXPECT_NE(text.find("Laser " + std::to_string(i)), std::string::npos) << text;
    EXPECT_TRUE(has_picture(r->state_button)) << "state picture of a known type";
    EXPECT_TRUE(has_picture(r->port_label));
  }
  // A type nobody knows has no picture: its state button shows a blank.
  const row_entry* odd = find_printer_row(printer_named("odd")->number);
  ASSERT_NE(odd, nullptr);
  EXPECT_FALSE(has_picture(odd->state_button));
  EXPECT_EQ(kvtest::label_text(odd->state_button), " ");
  EXPECT_NE(kvtest::label_text(odd->text_button).find("Odd one"), std::string::npos);
  // Rows stand in the order of the sorted list on show.
  std::vector<int> want;
  const ptr_list* shown = getCurrentPrinters();
  for (int32_t i = 0; i < shown->size(); ++i) want.push_back(printer_of(shown->at(i))->number);
  EXPECT_EQ(row_numbers_in_order(), want);
  EXPECT_EQ(kvtest::label_text(getListHeader()), printerListHeader());
  // One protocol timer at most, and the server saw every status registration.
  EXPECT_EQ(sim->counter("req.3.5"), 11u);
}

TEST_F(MainWindow, APushedStatusRepaintsItsRowOnly) {
  start_against(fleet(5));
  ASSERT_TRUE(wait_rows(5));
  const std::string before3 = row_text("p0003"), before4 = row_text("p0004");
  Pixel fg_before = 0;
  XtVaGetValues(find_printer_row(printer_named("p0003")->number)->text_button, XmNforeground, &fg_before, nullptr);
  sim->ok("push status p0003 kind 1 state 0 value 1");
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return row_text("p0003") != before3; }, 10s)) << row_text("p0003");
  EXPECT_NE(row_text("p0003").find("Printer Offline"), std::string::npos) << row_text("p0003");
  Pixel fg_after = 0;
  XtVaGetValues(find_printer_row(printer_named("p0003")->number)->text_button, XmNforeground, &fg_after, nullptr);
  EXPECT_EQ(fg_after, getErrorForeground()) << "an alert is drawn in the error colour";
  EXPECT_NE(fg_before, fg_after);
  EXPECT_EQ(row_text("p0004"), before4);
}

TEST_F(MainWindow, PrintersAddedAndRemovedComeAndGo) {
  start_against(fleet(3));
  ASSERT_TRUE(wait_rows(3));
  ASSERT_EQ(addPrinter("10.30.0.9:1", "public", "public", "newcomer"), nullptr);
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return rows() == 4; }, 10s)) << rows();
  EXPECT_NE(row_text("newcomer").find("newcomer"), std::string::npos);
  EXPECT_EQ(status_label("totalLabel"), "Total printers:    4");
  EXPECT_EQ(sim->counter("req.1.3"), 1u);
  // Removal: the row goes once the server has been told.
  printer_record* gone = printer_named("p0002");
  const int number = gone->number;
  // The view action that takes a removed printer's row away runs while its record is alive, as
  // the program's own does.
  kvtest::hooks().on_view_action = [](printer_record* p, int action) {
    if (action == 10) removePrinterRow(p);
  };
  removePrinter(gone);
  const bool removed = kvtest::pump_until(app(), [&] {
    return find_printer_row(number) == nullptr && sim->counter("req.1.4") == 1;
  }, 10s);
  kvtest::hooks().on_view_action = nullptr;
  ASSERT_TRUE(removed);
  EXPECT_EQ(row_numbers_in_order().size(), 3u);
  EXPECT_EQ(status_label("totalLabel"), "Total printers:    3");
}

TEST_F(MainWindow, ALargeListIsThrottledAndTheSkippedPassIsMadeUp) {
  start_against(fleet(3001));
  ASSERT_TRUE(wait_rows(3001, 300s)) << rows();
  const std::string before = row_text("p0042");
  sim->ok("push status p0042 kind 1 state 0 value 1");
  // Within the 30 s window the row stays as it was...
  kvtest::pump(app(), 2s);
  EXPECT_EQ(row_text("p0042"), before);
  EXPECT_TRUE(list_pass().pass_scheduled);
  // ...and the pass the throttle skipped draws it when the window is over.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return row_text("p0042") != before; }, 40s));
  EXPECT_NE(row_text("p0042").find("Printer Offline"), std::string::npos);
}

// Row counts at which the client messages below were handled.
std::vector<int>* g_handled = nullptr;
int (*g_rows)() = nullptr;
Display* g_probe = nullptr;
Window g_target = None;

void send_probe() {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = g_target;
  e.xclient.format = 32;
  e.xclient.message_type = XInternAtom(g_probe, "KV_PROBE", False);
  XSendEvent(g_probe, g_target, False, NoEventMask, &e);
  XFlush(g_probe);
}

int count_rows() {
  int n = 0;
  if (const ptr_list* l = getPrinterList())
    for (int32_t i = 0; i < l->size(); ++i)
      if (printer_record* p = printer_of(l->at(i)); p && find_printer_row(p->number)) ++n;
  return n;
}

void probe_handled(Widget, XtPointer, XEvent* e, Boolean*) {
  if (e->type != ClientMessage || !g_handled) return;
  g_handled->push_back(g_rows());
  // The next one goes out now and can only be handled by a later drain of the pass.
  if (g_handled->size() < 400) send_probe();
}

TEST_F(MainWindow, XEventsAreServedBetweenRowsWhileTheListIsBuilt) {
  const int n = 150;
  // The last printer's status is held back, so the load waits with the list unbuilt.
  start_against(fleet(n) + "fault tx data drop cmd 3 4 skip " + std::to_string(n - 1) + "\n");
  ASSERT_TRUE(wait_registrations(n));
  kvtest::pump(app(), 500ms);
  ASSERT_FALSE(getPrintersLoaded());
  ASSERT_EQ(rows(), 0);
  std::vector<int> handled;
  g_handled = &handled;
  g_rows = count_rows;
  g_probe = XOpenDisplay(server_->display_name().c_str());
  ASSERT_NE(g_probe, nullptr);
  g_target = XtWindow(getMainShell());
  XtAddEventHandler(getMainShell(), NoEventMask, True, probe_handled, nullptr);
  sim->ok("clear faults");
  // The status the server sends again ends the load; only the protocol is served until then.
  for (int i = 0; i < 200 && !getPrintersLoaded(); ++i) kv_select(-1, 0, 50000);
  ASSERT_TRUE(getPrintersLoaded());
  send_probe();
  processServerEvents();  // the first pass, with no main loop around it
  EXPECT_EQ(rows(), n);
  g_handled = nullptr;
  XCloseDisplay(g_probe);
  bool between = false;
  for (int r : handled) between = between || (r > 0 && r < n);
  EXPECT_TRUE(between) << "probes handled at row counts: " << testing::PrintToString(handled);
}

TEST_F(MainWindow, AServerThatDiesDuringTheLoadLeavesAWorkingWindow) {
  // Entries arrive, statuses never do; then the server is gone.
  start_against(fleet(4) + "fault tx data drop cmd 3 4\n");
  ASSERT_TRUE(wait_registrations(4));
  kvtest::pump(app(), 300ms);
  EXPECT_EQ(rows(), 0);
  sim->stop();
  // Past the protocol's limits: the requests fail, the load ends, the list is drawn.
  io->offset += 181000;
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return getListShown() != 0; }, 20s)) << status_label("statusLab1");
  EXPECT_EQ(status_label("totalLabel"), "Total printers:    4");
  EXPECT_EQ(rows(), 4);
  EXPECT_NE(row_text("p0001").find("Retrieving"), std::string::npos) << row_text("p0001");
  // Still serving: a pass asked for now is drawn.
  set_full_redraw(1);
  EXPECT_EQ(xShowPrinterList(getCurrentPrinters()), 1);
  set_full_redraw(0);
  kvtest::pump(app(), 200ms);
}

TEST_F(MainWindow, ViewRequestsAreRefusedWithTheirReasons) {
  start_against(fleet(2) +
                "printer blind adapter 1:10.9.9.8:1 name blind desc \"No bidi\" model 8 type 2 features 0x0080\n"
                "printer flash adapter 1:10.9.9.7:1 name flash desc \"Old\" model 8 type 2 features 0x04ff\n");
  ASSERT_TRUE(wait_rows(4));
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"flash", "ERROR: Adapter flash firmware needs updating.\n"},
      {"blind", "ERROR: Bidirectional communication is not supported on print server blind:1\n"},
      {"p0001", "This function is not supported.\n"},  // the view itself comes with the view window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::reset_hooks();
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    kvtest::hooks().on_restart_polling = [] { pollServer(1); };
    openPrinterView(printer_named(c.name));
    ASSERT_FALSE(kvtest::hooks().messages.empty());
    EXPECT_EQ(kvtest::hooks().messages.back().text, c.text);
  }
}

TEST_F(MainWindow, TheDelayedViewHoldsTheNumberNotThePrinter) {
  start_against(fleet(3));
  ASSERT_TRUE(wait_rows(3));
  printer_record* p = printer_named("p0002");
  kvtest::hooks().messages.clear();
  openPrinterViewLater(p);
  // The printer goes before the timer runs: nothing is opened and nothing is read.
  removePrinter(p);
  kvtest::pump(app(), 2500ms);
  for (const auto& m : kvtest::hooks().messages) EXPECT_EQ(m.detail, "") << m.text;
  // With the printer still there the timer reaches the view after 2 s.
  kvtest::hooks().messages.clear();
  openPrinterViewLater(printer_named("p0001"));
  kvtest::pump(app(), 500ms);
  EXPECT_TRUE(kvtest::hooks().messages.empty());
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return !kvtest::hooks().messages.empty(); }, 3s));
  EXPECT_EQ(kvtest::hooks().messages.back().detail, "openPrinterView");
}

TEST_F(MainWindow, RowPopupGreysWhatThePrinterCannotDo) {
  start_against(fleet(1) + "printer bare adapter 1:10.9.9.6:1 name bare desc \"Bare\" model 8 type 2 features 0x0080\n");
  ASSERT_TRUE(wait_rows(2));
  auto sensitive = [&](const char* printer, const char* item) {
    const row_entry* r = find_printer_row(printer_named(printer)->number);
    Widget w = XtNameToWidget(XtParent(r->popup), (std::string("*") + item).c_str());
    EXPECT_NE(w, nullptr) << item;
    return w && XtIsSensitive(w);
  };
  const bool admin = is_administrator() != 0;
  for (const char* item : {"ResetPrinters", "ResetAdapters", "LockPanel", "UnlockPanel"}) {
    EXPECT_FALSE(sensitive("bare", item)) << item;
    EXPECT_EQ(sensitive("p0001", item), admin) << item;
  }
  EXPECT_TRUE(sensitive("bare", "ViewRefresh"));
  // Without a bidirectional port there is no picture and no panel to show.
  EXPECT_FALSE(sensitive("bare", "ViewPrinterGraph"));
  EXPECT_FALSE(sensitive("bare", "ViewPrinterOppanel"));
  EXPECT_TRUE(sensitive("p0001", "ViewPrinterGraph"));
}

TEST_F(MainWindow, ContactingDialogComesAndGoes) {
  start_against(fleet(1));
  ASSERT_TRUE(wait_rows(1));
  showContactingDialog();
  Widget d = XtNameToWidget(getMainShell(), "*working");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(kvtest::message_text(d), "Contacting the print server, please wait...\n");
  EXPECT_TRUE(XtIsManaged(d));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(d, XmDIALOG_OK_BUTTON)));
  closeContactingDialog();
  kvtest::pump(app(), 100ms);
  EXPECT_EQ(XtNameToWidget(getMainShell(), "*working"), nullptr);
}

}  // namespace
