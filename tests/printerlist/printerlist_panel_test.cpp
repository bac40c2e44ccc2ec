// Pushed operator-panel updates through the reply dispatcher: the PANEL property made and
// updated, its flags kept, and the redraw of panels on show after a batch of replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/display.h"
#include "admin/hooks_admin.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "appcore_fixture.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "printerlist/plutil.h"
#include "printerlist/printerlist.h"
#include "test_root.h"

namespace {

using namespace kv;

// Feeds hand-made events to kvCallback, which finds the printer by number and updates its PANEL
// property, then lets processServerEvents redraw what changed. The fixture writes the definition
// files a panel is built from, replaces the printer calls with local answers, and records each
// drawing in shown instead of displaying it. A panel is redrawn only if it is on show and marked
// as changed. Printers go into both the known and the current list, and each gets a STATUS
// property, while the PANEL property waits for the first push.
class PanelReplies : public appcore::AppCore {
 protected:
  kvtest::TestRoot root;
  std::vector<std::string> shown;
  int registrations = 0;
  FrontEnd saved;

  void SetUp() override {
    appcore::AppCore::SetUp();
    detail::reset_printerlist_for_tests();
    detail::reset_def_files_for_tests();
    root.write("/usr/kestrovane/etc/pixmap/printers.def", "{ \"1\" \"8 t8 a b c\" }");
    root.write("/usr/kestrovane/etc/pixmap/t8/oppanel.def",
               R"({ "4 30 1 1 0 0" "1 10 2 1 0 0 10 0 0 0 0 fixed" "16 1 80 300 0 0 0 0 0 1 1 1 18 1 Ready" "1 64" })");
    auto& io = printer_io();
    // The comma expression counts the call and then returns 0, the result the caller sees.
    io.register_panel = [this](const kv_adapter&, kv_event_fn, kv_user_data) { return ++registrations, 0; };
    // Reports nothing waiting, so events reach the code only through the direct calls in the
    // tests.
    io.select = [](long) { return 0; };
    io.get_printer_list = [](std::vector<kv_adapter>&) { return -1; };
    auto& rb = request_builders();
    rb.register_status = [](const kv_adapter&, kv_callback, kv_user_data) { return 0; };
    rb.get_printer_entry = [](const kv_adapter&, kv_callback, kv_user_data) { return 0; };
    init_printer_lists();
    // The hooks take the lists that init_printer_lists has just set up, so these two lines have to
    // follow it.
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    set_program(PROG_KESTROVANE);
    saved = char_front_end();
    char_front_end().show_panel = [this](node* n) {
      shown.push_back(n->name + ":" + printer_host_name(payload_as<printer_record>(n)));
      return 1;
    };
    char_front_end().show_printer_list = [this](node* n) {
      shown.push_back(n->name);
      return 1;
    };
    setDisplayKind(DISPLAY_SCREEN);
  }
  void TearDown() override {
    // The replaced functions capture this fixture, so the saved front end must be back before the
    // fixture is destroyed.
    char_front_end() = saved;
    kvtest::hooks().printers = nullptr;
    kvtest::hooks().current = nullptr;
    detail::reset_printerlist_for_tests();
    detail::reset_printer_addr_for_tests();
    detail::reset_def_files_for_tests();
    appcore::AppCore::TearDown();
  }
  printer_record* known(const std::string& host, uint16_t features) {
    auto p = new_printer_record();
    p->number = nextPrinterNumber();
    p->host = std::make_unique<host_entry>();
    p->host->name = host;
    // Model 8 matches the t8 entry written in SetUp; the panel definition for the first push is
    // found through it.
    p->address.model = 8;
    p->address.features = features;
    // The pointer is taken before the record moves into its node, which then keeps it alive. The
    // same node goes into both lists.
    printer_record* raw = p.get();
    node* n = new_printer_node(std::move(p));
    list_append(getPrinterList(), n);
    list_append(getCurrentPrinters(), n);
    new_status_property(raw);
    return raw;
  }
  static kv_event panel_event(const std::string& text, uint8_t led) {
    kv_event e;
    e.kind = KV_EV_PANEL;
    e.panel.format = 100;
    e.panel.rows = 1;
    e.panel.cols = static_cast<uint16_t>(text.size());
    e.panel.lock_state = KV_LOCK_LOCKED;
    e.panel.screen = text;
    e.panel.attributes = std::vector<uint8_t>{1, led};
    return e;
  }
};

TEST_F(PanelReplies, EveryPushReachesThePanelModel) {
  printer_record* p = known("alpha", REG_OPPANEL);
  ASSERT_EQ(printer_panel_state(p), nullptr);
  kv_event first = panel_event("READY\x01", 1);
  kvCallback(&first, p->number);
  panel_state* s = printer_panel_state(p);
  ASSERT_NE(s, nullptr) << "made for the printer's model at the first push";
  EXPECT_EQ(s->printer_type, 8);
  EXPECT_EQ(s->text_size, 10);
  // The six characters sent include one control character. It turns into a blank, and the rest of
  // the ten-character panel text is filled with blanks.
  EXPECT_EQ(*s->text, "READY     ") << "control characters become blanks";
  EXPECT_EQ(*s->attributes, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(s->lock_state, KV_LOCK_LOCKED);
  EXPECT_EQ(s->changed, 1);
  EXPECT_EQ(getReplyArrived(), 1);

  // Cleared by hand, so the 1 expected below can only come from the second push.
  s->changed = 0;
  kv_event second = panel_event("KEY 6", 0);
  kvCallback(&second, p->number);
  EXPECT_EQ(printer_panel_state(p), s) << "one PANEL property per printer";
  EXPECT_EQ(*s->text, "KEY 6     ");
  EXPECT_EQ(s->changed, 1);

  // A printer nobody knows: nothing made.
  kv_event stray = panel_event("X", 1);
  kvCallback(&stray, 99);
  EXPECT_EQ(getPrinterList()->size(), 1);
}

TEST_F(PanelReplies, PanelsOnShowAreRedrawnWhenChanged) {
  printer_record* a = known("alpha", REG_OPPANEL);
  printer_record* b = known("bravo", REG_OPPANEL);
  for (printer_record* p : {a, b}) {
    kv_event e = panel_event("READY", 1);
    kvCallback(&e, p->number);
  }
  int board = 0;
  // A panel counts as on show when panel_board is not null, so the address of a local int is
  // enough. Bravo has none and stays undrawn, although its panel changed too.
  printer_panel_state(a)->panel_board = &board;
  setListChanged(0);
  // The other change marks are cleared as well, so that a redraw of the printer list does not add
  // its own entry to shown.
  for (printer_record* p : {a, b}) printer_status(p)->changed = 0;
  processServerEvents();
  EXPECT_EQ(shown, std::vector<std::string>{"CURRENT PANEL:alpha"}) << "only the panel on show";

  shown.clear();
  printer_panel_state(a)->changed = 0;
  // The arrival flag is raised with no changed panel behind it, so the silence below comes from
  // the panel's own mark and not from a lack of replies.
  setReplyArrived(1);
  processServerEvents();
  EXPECT_TRUE(shown.empty()) << "unchanged panels are not drawn again";

  kv_event e = panel_event("KEY 6", 1);
  kvCallback(&e, a->number);
  processServerEvents();
  EXPECT_EQ(shown, std::vector<std::string>{"CURRENT PANEL:alpha"});
}

TEST_F(PanelReplies, RegistrationFlagFollowsTheServer) {
  printer_record* p = known("alpha", REG_OPPANEL | REG_STATUS);
  kv_event e = panel_event("READY", 1);
  kvCallback(&e, p->number);
  panel_state* s = printer_panel_state(p);
  int board = 0;
  s->panel_board = &board;
  // A printer entry while the panel is on show registers the panel once.
  kv_event entry;
  entry.kind = KV_EV_PRINTER_ENTRY;
  // The entry carries the printer's own address and features, so nothing about the printer differs
  // and the panel on show is the reason to register.
  entry.entry = p->address;
  kvCallback(&entry, p->number);
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(s->registered, 1);
  kvCallback(&entry, p->number);
  EXPECT_EQ(registrations, 1) << "already registered";
  // The server dropped it: a changed printer must register again.
  kv_event changed;
  changed.kind = KV_EV_STATUS;
  changed.status.state = KV_STATE_CHANGED;
  // Only the flag is cleared at this point. With it at 0, a later printer entry can register the
  // panel again instead of being skipped like the second one above.
  kvCallback(&changed, p->number);
  EXPECT_EQ(s->registered, 0);
}

}  // namespace
