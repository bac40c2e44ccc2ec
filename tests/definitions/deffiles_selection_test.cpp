// Printer selection: the current list, registrations and windows kept in step, and saving a
// selection as a printer-view file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "nls/nls.h"
#include "definitions/printer_addr.h"
#include "definitions/selection.h"
#include "definitions/status_model.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

// Stand-in for the operator-panel model's state.
struct fake_panel {
  int registered = 0;
  int window = 0;
};

// Holds requests in the order they are made, with the user data they carried, which in these tests
// is the printer number. The recorders are plain functions without state of their own, so SetUp
// has to empty this shared list.
std::vector<std::pair<std::string, kv::kv_user_data>> sent;
int rec_register(const kv::kv_adapter&, kv::kv_callback, kv::kv_user_data d) {
  sent.emplace_back("register status", d);
  return 1;
}
int rec_unregister(const kv::kv_adapter&, kv::kv_callback, kv::kv_user_data d) {
  sent.emplace_back("unregister status", d);
  return 1;
}
int rec_unregister_panel(const kv::kv_adapter&, kv::kv_callback, kv::kv_user_data d) {
  sent.emplace_back("unregister panel", d);
  return 1;
}
void dispatcher(const kv::kv_event*, kv::kv_user_data) {}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_printer_addr_for_tests();
    kv::detail::reset_status_model_for_tests();
    // Keeps saved files inside the test root. SetUp creates /home alone, so a .kestrovane
    // directory below it shows that a save got as far as making one.
    kv::detail::set_view_home_for_tests(root.at("/home"));
    std::filesystem::create_directories(root.at("/home"));
    sent.clear();
    kv::request_builders().register_status = rec_register;
    kv::request_builders().unregister_status = rec_unregister;
    kv::request_builders().unregister_panel = rec_unregister_panel;
    kv::request_builders().dispatcher = dispatcher;
    // The panel arrives as an untyped pointer, so these casts hold only while the payload of a
    // PANEL node is a fake_panel, as give_panel makes it.
    kv::panel_access().registered = [](const void* p) { return static_cast<const fake_panel*>(p)->registered; };
    kv::panel_access().clear_registered = [](void* p) { static_cast<fake_panel*>(p)->registered = 0; };
    kv::panel_access().window_open = [](const void* p) { return static_cast<const fake_panel*>(p)->window; };
    // Printer 4 is known but gets no STATUS property, the case that selecting and saving have to
    // leave out.
    for (int32_t n = 1; n <= 4; ++n) add_printer(n, n != 4);
    kvtest::hooks().printers = &known;
    kvtest::hooks().current = &current;
    kv::set_printer_list_built(1);
    kv::set_current_printer(0);
  }
  void TearDown() override {
    kv::set_printer_list_built(0);
    kv::set_current_printer(0);
    kv::detail::set_view_home_for_tests("");
    kv::detail::reset_printer_addr_for_tests();
    kvtest::reset_hooks();
  }
  // Printer n at 10.0.0.n port '1'; printers with an entry have their STATUS property.
  void add_printer(int32_t n, bool with_entry) {
    auto p = kv::new_printer_record();
    p->number = n;
    p->address.address.type = 1;
    p->address.address.ip[0] = 10;
    p->address.address.ip[3] = static_cast<uint8_t>(n);
    p->address.address.port = '1';
    if (with_entry) kv::new_status_property(p.get());
    nodes.push_back(kv::new_node(kv::NODE_PRINTER, p, "p" + std::to_string(n)));
    // The list gets a bare pointer while nodes keeps ownership; give_panel does the opposite and
    // releases its node to the property list.
    kv::list_append(&known, nodes.back().get());
    records.push_back(std::move(p));
  }
  // Relies on SetUp adding printers 1 to 4 in order, which puts printer n at index n - 1.
  kv::printer_record* rec(int32_t n) { return records[static_cast<size_t>(n - 1)].get(); }
  kv::status_record* status(int32_t n) { return kv::printer_status(rec(n)); }
  fake_panel* give_panel(int32_t n, int registered, int window) {
    auto panel = std::make_shared<fake_panel>(fake_panel{registered, window});
    kv::list_append(&rec(n)->properties, kv::new_node(kv::NODE_PANEL, panel, "PANEL").release());
    return panel.get();
  }
  // last is the index of the final item, -1 for an empty list, hence the loop up to and including
  // last.
  std::vector<int32_t> current_numbers() const {
    std::vector<int32_t> v;
    for (int32_t i = 0; i <= current.last; ++i) v.push_back(kv::printer_of(current.items[static_cast<size_t>(i)])->number);
    return v;
  }
  std::vector<int> actions_of(const kv::printer_record* p) const {
    std::vector<int> a;
    for (auto& [who, action] : kvtest::hooks().view_actions)
      if (who == p) a.push_back(action);
    return a;
  }

  kvtest::TestRoot root;
  kv::ptr_list known, current;
  std::vector<kv::node_ptr> nodes;
  std::vector<std::shared_ptr<kv::printer_record>> records;
};

TEST_F(Selection, IgnoredUntilThePrinterListIsBuilt) {
  kv::set_printer_list_built(0);
  const int32_t sel[] = {1, 2};
  kv::apply_selection(sel);
  EXPECT_TRUE(current_numbers().empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(kvtest::hooks().view_actions.empty());
}

// The first element of a selection is its count, so {3, 3, 1, 4} means the three printers 3, 1 and
// 4. The outcome follows the known list, not the selection: 1 registers, 2 unregisters, 3
// registers, and the current list reads 1, 3.
TEST_F(Selection, SelectedPrintersBecomeCurrentAndRegistered) {
  // Printer 2 is not in the current list, so its own flag is what calls for the unregister
  // request.
  status(2)->registered = 1;
  status(3)->handles[0] = &known;  // has a row
  status(3)->handles[2] = &known;  // and an extended-status window
  // The selection lists 3, 1 and 4; 4 has no printer entry yet.
  const int32_t sel[] = {3, 3, 1, 4};
  kv::apply_selection(sel);
  EXPECT_EQ(current_numbers(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, kv::kv_user_data>>{
                      {"register status", 1}, {"unregister status", 2}, {"register status", 3}}));
  EXPECT_EQ(status(1)->changed, 1);
  EXPECT_EQ(status(2)->registered, 0);
  EXPECT_TRUE(actions_of(rec(3)).empty());
  ASSERT_FALSE(kvtest::hooks().view_actions.empty());
  EXPECT_EQ(kvtest::hooks().view_actions.back(), (std::pair<kv::printer_record*, int>{nullptr, 3}));

  // Selected again: registrations kept, only the rows are marked for redrawing.
  sent.clear();
  status(1)->changed = 0;
  kv::apply_selection(sel);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(status(1)->changed, 1);
}

// Selects 1, 2 and 3, gives printer 2 a panel, an open view, a row and an extended-status window,
// then selects nothing and checks that they are closed or unregistered.
TEST_F(Selection, DeselectedPrintersLoseRegistrationsAndWindows) {
  const int32_t all[] = {3, 1, 2, 3};
  kv::apply_selection(all);
  kv::set_current_printer(2);
  fake_panel* panel = give_panel(2, 1, 1);
  kv::node_ptr fg = kv::new_fullgui_property(nullptr, 0);
  kv::node_payload<kv::fullgui_property>(fg.get())->frontend[0] = &known;  // an open view
  kv::list_append(&rec(2)->properties, fg.release());
  status(2)->handles[0] = &known;
  status(2)->handles[2] = &known;
  // Drops the requests of the first selection, so the comparison below sees the deselection alone.
  sent.clear();
  kvtest::hooks().view_actions.clear();

  const int32_t none[] = {0};
  kv::apply_selection(none);
  EXPECT_TRUE(current_numbers().empty());
  EXPECT_EQ(kv::get_current_printer(), 0);
  EXPECT_EQ(panel->registered, 0);
  // Printers follow the known list, and for printer 2 the panel request goes out before the status
  // request.
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, kv::kv_user_data>>{
                      {"unregister status", 1}, {"unregister panel", 2}, {"unregister status", 2},
                      {"unregister status", 3}}));
  EXPECT_EQ(actions_of(rec(2)), (std::vector<int>{8, 9, 10, 7}));
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(status(n)->registered, 0);
  EXPECT_EQ(kvtest::hooks().view_actions.back(), (std::pair<kv::printer_record*, int>{nullptr, 3}));
}

// {50, 2} claims fifty printers but holds one number, so reading stops at the end of the array. A
// default selection lacks even a count and acts like a count of 0, which takes printer 2 off the
// list again.
TEST_F(Selection, ACountBeyondTheArrayIsCut) {
  const int32_t sel[] = {50, 2};
  kv::apply_selection(sel);
  EXPECT_EQ(current_numbers(), std::vector<int32_t>{2});
  kv::apply_selection(kv::printer_selection{});
  EXPECT_TRUE(current_numbers().empty());
}

// The count 4 covers 3, 4, 1 and 9. Printer 4 has no STATUS property and 9 is not known, so
// neither is written, and 1 comes before 3 as in the known list.
TEST_F(Selection, SavesInTheOrderOfTheKnownList) {
  kv::host_entry server;
  server.name = "mgmt";
  const int32_t sel[] = {4, 3, 4, 1, 9};
  kv::save_selection(sel, "chosen", &server);
  EXPECT_EQ(kvtest::read_file(root.at("/home/.kestrovane/chosen")),
            "KVprtView\nVER 1.00\nSERVER=mgmt\nNICKNAME=\n10.0.0.1:1\n10.0.0.3:1\n");
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kvtest::hooks().messages[0].code, "ANF");
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(2379, "chosen"));

  // The same name again: refused, the file untouched.
  kvtest::reset_hooks();
  // The reset dropped the message of the first save, so the one counted below belongs to the
  // second; the printer list has to be bound again after it.
  kvtest::hooks().printers = &known;
  const int32_t other[] = {1, 2};
  testing::internal::CaptureStdout();
  kv::save_selection(other, "chosen", &server);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(2787, "chosen"));
  EXPECT_EQ(kvtest::read_file(root.at("/home/.kestrovane/chosen")),
            "KVprtView\nVER 1.00\nSERVER=mgmt\nNICKNAME=\n10.0.0.1:1\n10.0.0.3:1\n");
}

// An empty name, a count of 0 and a selection without a count end quietly: no message, and not
// even the directory is made.
TEST_F(Selection, NothingIsSavedWithoutANameOrPrinters) {
  const int32_t sel[] = {1, 1};
  const int32_t empty[] = {0};
  kv::save_selection(sel, "", nullptr);
  kv::save_selection(empty, "x", nullptr);
  kv::save_selection(kv::printer_selection{}, "y", nullptr);
  EXPECT_TRUE(kvtest::hooks().messages.empty());
  EXPECT_FALSE(std::filesystem::exists(root.at("/home/.kestrovane")));
}

}  // namespace
