// The action registry and the device and queue actions, run through the navigation engine over
// the staged screen tree, against the recording spooler in a private root.
#include <gtest/gtest.h>

#include <set>

#include "admin/actions.h"
#include "admin/display.h"
#include "install/installer.h"
#include "admin/navigation.h"
#include "install/spooler.h"
#include "admin/startup.h"
#include "installer_fixture.h"
#include "nodes/node_file.h"

namespace {

using kvtest::answered;

class ActionsTest : public kvtest::InstallerTest {
 protected:
  ActionsTest() {
    kv::detail::reset_navigation_for_tests();
    kv::detail::reset_actions_for_tests();
    kv::register_actions();
    kv::set_top_tree(kv::read_nodes(kvtest::stage_dir() + "/usr/kestrovane/etc/ldd.b"));
    kv::set_return_to_menu(1);
    kv::detail::reset_startup_for_tests();
    kv::set_program(3);  // the screen administration
    kv::setDisplayKind(kv::DISPLAY_SILENT);
    // Root of the stack: the top menu.
    kv::node_ptr top = kv::find_child_node(kv::get_top_tree(), "vtrprtTopNode");
    kv::push_node(top.get());
  }
  ~ActionsTest() override {
    kv::detail::reset_navigation_for_tests();
    kv::detail::reset_startup_for_tests();
  }

  const kv::sclist_node* top_list() const { return kv::node_payload<kv::sclist_node>(kv::current_node()); }
  const kv::info_line* top_info() const { return kv::node_payload<kv::info_line>(kv::current_node()); }
};

TEST_F(ActionsTest, RegistryHoldsTheNamesInSlotOrder) {
  const kv::action_registry& slots = kv::get_action_registry();
  EXPECT_EQ(slots[0].name, "mkvirdev()");
  EXPECT_EQ(slots[15].name, "process_ip()");
  EXPECT_EQ(slots[31].name, "build_information_araea()");
  EXPECT_EQ(slots[43].name, "updvtrprts_start()");
  for (size_t i = kv::ACTIONS_REGISTERED; i < kv::ACTION_SLOTS; ++i) EXPECT_TRUE(slots[i].name.empty());
  EXPECT_NE(kv::find_action("install_queue()"), nullptr);
  EXPECT_EQ(kv::find_action("install_queue"), nullptr);
  // A registered name runs the function bound to it.
  static int ran = 0;
  ASSERT_EQ(kv::bind_action("restart()", [](int, int, int) { ++ran; }), 1);
  EXPECT_TRUE(kv::run_named_action("restart()"));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(kv::bind_action("nothere()", nullptr), 0);
}

TEST_F(ActionsTest, EveryActionTheDataNamesIsRegistered) {
  std::set<std::string> names;
  for (const kv::action_entry& e : kv::get_action_registry()) names.insert(e.name);
  const std::string etc = kvtest::stage_dir() + "/usr/kestrovane/etc";
  for (const std::string& file : {etc + "/ldd.b", etc + "/ddd/bin/doz.b", etc + "/pdd/bin/laser5.b"}) {
    kv::node_ptr tree = kv::read_nodes(file);
    ASSERT_TRUE(tree) << file;
    const auto* top = kv::node_payload<kv::menu_node>(tree.get());
    std::vector<std::string> steps;
    for (int i = 0; i < top->no_of_items; ++i) {
      const kv::node* n = &top->items[static_cast<size_t>(i)];
      steps.push_back(kv::node_next_step(n));
      if (const auto* l = kv::node_payload<kv::sclist_node>(n))
        for (const auto& item : l->items) steps.push_back(item.next_ptr);
    }
    for (const std::string& s : steps) {
      if (s.size() > 2 && s.ends_with("()") && s != "done()") {
        EXPECT_EQ(names.count(s), 1u) << s << " in " << file;
      }
    }
  }
}

TEST_F(ActionsTest, ToolsEnterTheirFirstScreen) {
  struct Case {
    void (*action)();
    int mode;
    const char* screen;
  } cases[] = {{kv::mkvirdev, 4, "device_name"},          {kv::mkvtrprt, 8, "mkvtrprtTopNode"},
               {kv::mkbootp, 12, "mkbootp()"},            {kv::updvtrprts_start, 13, "updvtrprtTopNode"},
               {kv::lsvirprt, 10, "queue_name"},          {kv::rmvirdev, 7, "device_name"}};
  for (const Case& c : cases) {
    c.action();
    EXPECT_EQ(kv::get_mode(), c.mode) << c.screen;
    ASSERT_NE(kv::current_node(), nullptr) << c.screen;
    EXPECT_EQ(kv::current_node()->name, c.screen);
  }
  // A message on top is dropped before the queue screens.
  kv::push_node(kv::new_message_node("X", kv::MSG_TYPE_INFO, "note", "").get());
  const int depth = kv::stack_depth();
  kv::mkvtrprt_add();
  EXPECT_EQ(kv::stack_depth(), depth);
  EXPECT_EQ(kv::current_node()->name, "mkvtrprtTopNode");
}

TEST_F(ActionsTest, ShowAQueue) {
  kv::register_dev_que_core();
  for (const char* rel : {"/usr/kestrovane/etc/ddd/bin/doz.b", "/usr/kestrovane/etc/pdd/bin/laser5.b"})
    root.write(rel, kvtest::read_file(kvtest::stage_dir() + rel));
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered({{"queue_name", "lj"}, {"printer_desc", "Laser"}, {"device_name", "net1"},
                                            {"pdd", "laser5.b"}, {"ds_list", "passthrough"}})
                                       .get()),
            0);
  kv::lsvirprt();
  kv::show_que_dev();
  const auto* info = kv::node_payload<kv::menu_node>(kv::current_node());
  ASSERT_NE(info, nullptr) << (kvtest::hooks().messages.empty() ? "" : kvtest::hooks().messages.back().text);
  EXPECT_EQ(info->label, "Virtual Queue lj");
  std::vector<std::string> values;
  for (int i = 0; i < info->no_of_items; ++i)
    if (const auto* l = kv::node_payload<kv::info_line>(&info->items[static_cast<size_t>(i)])) values.push_back(l->value);
  // The device and printer definition chosen; the first screen (name and description) is not shown.
  EXPECT_EQ(values.at(0), "net1");
  EXPECT_EQ(values.at(1), "laser5.b");
  EXPECT_EQ(std::find(values.begin(), values.end(), "Laser"), values.end());
}

TEST_F(ActionsTest, DeviceListByMode) {
  kv::chvirdev();
  ASSERT_NE(top_info(), nullptr);
  EXPECT_EQ(kv::current_node()->name, "device_name");
  EXPECT_EQ(top_info()->label, "No virtual devices have been created yet.");
  ASSERT_EQ(kv::create_virt_device(answered(device("b1")).get()), 0);
  ASSERT_EQ(kv::create_virt_device(answered(device("a1")).get()), 0);
  struct Case {
    int mode;
    const char* next;
    const char* help;
  } cases[] = {{5, "show_que_dev()", "Change_Device_Help"},
               {6, "show_que_dev()", "View_Device_Help"},
               {7, "remove_que_dev_quest()", "Remove_Device_Help"},
               {8, "get_print_list()", "Choose_Device_Help"}};
  for (const Case& c : cases) {
    kv::set_mode(c.mode);
    kv::get_device_list();
    const kv::sclist_node* l = top_list();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->tag, "device_name");
    EXPECT_EQ(l->help, c.help);
    ASSERT_EQ(l->items.size(), 2u);
    EXPECT_EQ(l->items[0].value, "a1");
    EXPECT_EQ(l->items[1].label, "b1");
    EXPECT_EQ(l->items[0].next_ptr, c.next);
  }
}

TEST_F(ActionsTest, ListInAModeThatHasNoneEndsTheProgram) {
  kv::set_mode(9);
  EXPECT_EXIT(kv::get_device_list(), ::testing::ExitedWithCode(255), "");
}

TEST_F(ActionsTest, PrinterDefinitionChoice) {
  root.write("/usr/kestrovane/etc/pdd/bin/laser5.b", "x");
  root.write("/usr/kestrovane/etc/pdd/bin/duo.b", "x");
  root.write("/usr/kestrovane/etc/pdd/bin/laser5.b.old", "x");
  root.write("/usr/kestrovane/etc/pdd/bin/desc.file", "laser5.b=Laser printer\n");
  kv::set_mode(8);
  kv::get_print_list();
  const kv::sclist_node* l = top_list();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->tag, "pdd");
  ASSERT_EQ(l->items.size(), 2u);
  EXPECT_EQ(l->items[0].label, "duo.b");
  EXPECT_EQ(l->items[1].label, "Laser printer");
  EXPECT_EQ(l->items[1].value, "laser5.b");
  EXPECT_EQ(l->items[1].next_ptr, "get_printer()");
}

TEST_F(ActionsTest, InstallFromTheScreensKeepsTheProgram) {
  kv::set_mode(4);
  kv::push_node(answered({{"device_name", "net1"}, {"transport_type", "network"}, {"network_host", "ps1"},
                          {"read_net_host_comm", "secret"}, {"write_net_host_comm", "secret"}})
                    .get());
  kv::install_device();
  EXPECT_TRUE(kvtest::shown("The virtual device has been created."));
  const std::string file = root.read(device_file("net1"));
  EXPECT_NE(file.find("read_net_host_comm=vorneh\nwrite_net_host_comm=vorneh\n"), std::string::npos);
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_TRUE(kv::at_stack_root());
}

TEST_F(ActionsTest, FailedInstallOfTheToolEndsWithFailure) {
  kv::set_program(8);  // mkvtrque
  kv::set_mode(8);
  lp.fail("lpadmin", 1, "no\n");
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  kv::push_node(answered(queue("lj", "net1")).get());
  kvtest::hooks().echo = true;
  EXPECT_EXIT(kv::install_queue(), ::testing::ExitedWithCode(255), "could not be created");
}

TEST_F(ActionsTest, FailedRemovalStillRebuildsTheList) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), 0);
  kv::rmvirdev();
  ASSERT_NE(top_list(), nullptr);
  // The question, as the navigation engine would have put it.
  kv::push_node(kv::new_message_node("RmQueueAndDev", kv::MSG_TYPE_QUESTION_ACTION, "?", "remove_que_dev()").get());
  kvtest::reset_hooks();
  kv::remove_que_dev();
  EXPECT_TRUE(kvtest::shown("net1 could not be removed"));
  EXPECT_TRUE(root.exists(device_file("net1")));
  ASSERT_NE(top_list(), nullptr);
  EXPECT_EQ(kv::stack_depth(), 1);
}

TEST_F(ActionsTest, ShowAndChangeADevice) {
  kv::register_dev_que_core();
  root.write("/usr/kestrovane/etc/ddd/bin/doz.b",
             kvtest::read_file(kvtest::stage_dir() + "/usr/kestrovane/etc/ddd/bin/doz.b"));
  ASSERT_EQ(kv::create_virt_device(answered({{"device_name", "lp1"}, {"transport_type", "parallel"},
                                             {"parallel_device", "/dev/lp0"}, {"bpp_device", "yes"}})
                                        .get()),
            0);
  kv::lsvirdev();
  kv::show_que_dev();
  const auto* info = kv::node_payload<kv::menu_node>(kv::current_node());
  ASSERT_NE(info, nullptr) << kvtest::hooks().messages.size();
  EXPECT_EQ(info->label, "Virtual Device lp1");
  std::vector<std::string> values;
  for (int i = 0; i < info->no_of_items; ++i)
    if (const auto* l = kv::node_payload<kv::info_line>(&info->items[static_cast<size_t>(i)])) values.push_back(l->value);
  EXPECT_NE(std::find(values.begin(), values.end(), "lp1"), values.end());
  EXPECT_EQ(kv::extra_depth(), -1);

  kv::go_back();
  kv::go_back();
  kv::chvirdev();
  kv::show_que_dev();
  const auto* change = kv::node_payload<kv::menu_node>(kv::current_node());
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(kv::current_node()->name, "CHQD");
  ASSERT_EQ(change->no_of_items, 1);
  EXPECT_EQ(change->items[0].name, "bpp_device");
  // The choice shares its payload with the extra stack, so the change is what gets written.
  auto* bpp = kv::node_payload<kv::sclist_node>(&change->items[0]);
  ASSERT_NE(bpp, nullptr);
  for (int i = 0; i < bpp->no_of_items; ++i)
    if (bpp->items[static_cast<size_t>(i)].value == "no") bpp->current = bpp->saved = i;
  kvtest::reset_hooks();
  kv::change_dev_or_que();
  EXPECT_TRUE(kvtest::shown("The virtual device has been changed."));
  EXPECT_NE(root.read(device_file("lp1")).find("bpp_device=no\n"), std::string::npos);
}

TEST_F(ActionsTest, QueueStatusScreen) {
  lp.add_queue("lj");
  lp.add_queue("pcl");
  kv::lpc_status();
  const auto* menu = kv::node_payload<kv::menu_node>(kv::current_node());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->label, "Print Queue Status");
  ASSERT_EQ(menu->no_of_items, 2);
  EXPECT_EQ(kv::node_payload<kv::info_line>(&menu->items[0])->label.rfind("printer lj is idle.", 0), 0u);
  lp.remove("lpstat");
  kvtest::reset_hooks();
  kv::lpc_status();
  EXPECT_EQ(kvtest::message_codes(), std::vector<std::string>{"LF"});
}

TEST_F(ActionsTest, BootpEntryFromTheScreen) {
  ::mkdir(root.at("/etc").c_str(), 0755);
  root.write("/usr/kestrovane/etc/bootptab", "");
  kv::push_node(answered({{"network_host", "127.0.0.1"}, {"bootp_nettype", "1"}, {"bootp_hwaddr", "0800091a2b3c"},
                          {"bootp_gateway", "127.0.0.254"}, {"bootp_subnet", "255.0.0.0"}})
                    .get());
  kv::add_bootp_entry();
  EXPECT_EQ(root.read("/etc/bootptab"),
            "\n127.0.0.1:ht=1:ha=0800091a2b3c:ip=127.0.0.1:sm=255.0.0.0:gw=127.0.0.254:\n");
}

}  // namespace
