// The installed screen trees against the program: every action a screen names has a function,
// every other next step names a screen that exists, and every screen's help topic has a text.
#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "admin/actions.h"
#include "admin/help.h"
#include "admin/navigation.h"
#include "admin/startup.h"
#include "nodes/node_file.h"
#include "printerlist/prtengine.h"
#include "test_root.h"

namespace {

using namespace kv;

// Loads the screen trees installed under the stage directory and checks that what they refer to
// can be found. collect() flattens a tree into next steps and help topics; the tests then look up
// the steps in the action registry or the trees, and the topics in the help catalogue. The fixture
// has to register the actions and load the main and device trees before each test, while the
// printer definitions are read by the tests themselves.
std::string etc(const std::string& rel) { return kvtest::stage_dir() + "/usr/kestrovane/etc" + rel; }

// from is the name of the node that holds the step and serves the failure messages only.
struct Step {
  std::string name, from;
};

// Next steps and help topics of a tree, depth first.
void collect(const node* n, std::vector<Step>& steps, std::set<std::string>& topics, bool root = true) {
  // The compiler writes "none" where a definition leaves the next step out.
  auto step = [&](const std::string& s) {
    if (!s.empty() && s != "none") steps.push_back({s, n->name});
  };
  // node_payload gives null for a node of another kind, so one branch at most runs, and a kind not
  // listed here adds nothing.
  if (const auto* m = node_payload<menu_node>(n)) {
    // The reader's root menu is no screen: its texts are fixed.
    if (!root) {
      step(m->next_ptr);
      if (!m->help.empty()) topics.insert(m->help);
    }
    // Both limits matter: the count alone could index past the end of items, and a negative count
    // has to stop the loop before the cast.
    for (int i = 0; i < m->no_of_items && static_cast<size_t>(i) < m->items.size(); ++i)
      collect(&m->items[static_cast<size_t>(i)], steps, topics, false);
  } else if (const auto* l = node_payload<sclist_node>(n)) {
    if (!l->help.empty()) topics.insert(l->help);
    for (const sclist_item& item : l->items) step(item.next_ptr);
  } else if (const auto* s = node_payload<string_node>(n)) {
    if (!s->help.empty()) topics.insert(s->help);
    step(s->next_ptr);
  } else if (const auto* num = node_payload<number_node>(n)) {
    if (!num->help.empty()) topics.insert(num->help);
    step(num->next_ptr);
  } else if (const auto* a = node_payload<action_node>(n)) {
    step(a->action);
  }
}

bool has_screen(const node* tree, const std::string& name) { return find_child_node(tree, name) != nullptr; }

// Paths come in readdir order. A directory that cannot be opened gives an empty list, which the
// step test notices by counting its trees.
std::vector<std::string> printer_definitions() {
  std::vector<std::string> out;
  if (DIR* d = opendir(etc("/pdd/bin").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string f = e->d_name;
      if (f.size() > 2 && f.ends_with(".b")) out.push_back(etc("/pdd/bin/") + f);
    }
    closedir(d);
  }
  return out;
}

class InstalledScreens : public ::testing::Test {
 protected:
  node_ptr top, devices;
  void SetUp() override {
    // The registry is global, so leftovers go first. bind_printer_parts() has to run before
    // register_actions can be checked and called.
    detail::reset_actions_for_tests();
    bind_printer_parts();
    ASSERT_TRUE(parts().register_actions);
    parts().register_actions();
    top = read_nodes(etc("/ldd.b"));
    devices = read_nodes(etc("/ddd/bin/doz.b"));
    ASSERT_TRUE(top && devices);
  }
  void TearDown() override { detail::reset_actions_for_tests(); }
};

TEST_F(InstalledScreens, EveryRegisteredActionHasAFunction) {
  const action_registry& slots = get_action_registry();
  for (size_t i = 0; i < ACTIONS_REGISTERED; ++i) {
    EXPECT_FALSE(slots[i].name.empty()) << i;
    EXPECT_NE(slots[i].function, nullptr) << slots[i].name;
  }
}

TEST_F(InstalledScreens, EveryStepRunsAnActionOrEntersAScreen) {
  // root is what gets walked. owned is null for the fixture's two trees and keeps alive the ones
  // read in the test.
  struct Tree {
    std::string path;
    const node* root;
    node_ptr owned;
  };
  std::vector<Tree> trees;
  trees.push_back({etc("/ldd.b"), top.get(), nullptr});
  trees.push_back({etc("/ddd/bin/doz.b"), devices.get(), nullptr});
  for (const std::string& f : printer_definitions()) {
    node_ptr t = read_nodes(f);
    ASSERT_TRUE(t) << f;
    const node* raw = t.get();
    trees.push_back({f, raw, std::move(t)});
  }
  // Two trees come from the fixture, so 3 demands at least one printer definition.
  ASSERT_GE(trees.size(), 3u);
  size_t actions = 0;
  for (const Tree& t : trees) {
    std::vector<Step> steps;
    std::set<std::string> topics;
    collect(t.root, steps, topics);
    for (const Step& s : steps) {
      // The suffix alone decides: a step named mkbootp() would be looked up only among the
      // actions, although a screen of that name is expected below as well.
      if (s.name.ends_with("()")) {
        ++actions;
        EXPECT_NE(find_action(s.name), nullptr) << s.name << " (" << s.from << ") in " << t.path;
      } else {
        // Definitions are searched first, then the screen tree.
        EXPECT_TRUE(has_screen(t.root, s.name) || has_screen(top.get(), s.name))
            << s.name << " (" << s.from << ") in " << t.path;
      }
    }
  }
  // A walk that finds next to nothing would otherwise pass without checking much.
  EXPECT_GT(actions, 20u);
  // The screens the actions push by name.
  for (const char* name : {"vtrprtTopNode", "device_name", "mkvtrprtTopNode", "updvtrprtTopNode", "mkbootp()",
                           "adpt_or_pri_tag", "updvtrprt_single", "updvtrprt_multi"})
    EXPECT_TRUE(has_screen(top.get(), name)) << name;
  for (const char* name : {"transport_type", "network_options", "network_options_ejn", "quenra_ports"})
    EXPECT_TRUE(has_screen(devices.get(), name)) << name;
}

TEST_F(InstalledScreens, EveryScreenHasItsHelpText) {
  std::set<std::string> topics = {
      // Screens the actions build, and the printer list of the management program.
      "vtrprtTopNode_help_NS", "Change_Device_Help", "View_Device_Help", "Remove_Device_Help",
      "Choose_Device_Help", "Download_Font_Macro_Help", "Format_Flash_Help", "Change_Queue_Help",
      "View_Queue_Help", "Remove_Queue_Help", "Choose_Printer_Help", "CHDEVICE_HELP", "CHQUEUE_HELP",
      "Device_Info_Help", "Queue_Info_Help", "Queue_Status_Help", "printer_host_list_help",
      "adapter_host_list_help", "kestrovane_help_char_tag", "kestrovane_help_X_tag"};
  // collect() needs somewhere to put the steps; only the topics are used here, each once however
  // many screens share it.
  std::vector<Step> steps;
  collect(top.get(), steps, topics);
  collect(devices.get(), steps, topics);
  for (const std::string& f : printer_definitions()) {
    node_ptr t = read_nodes(f);
    ASSERT_TRUE(t) << f;
    collect(t.get(), steps, topics);
  }
  const std::string path = etc("/catalogs/C/kestrovane.help");
  for (const std::string& topic : topics) {
    // Fresh for each topic, so that text from the one before cannot hide an empty result.
    string_array lines;
    ASSERT_EQ(read_help_topic(path, topic, lines), 0) << path;
    EXPECT_FALSE(lines.items.empty()) << topic;
    // The limit counts bytes, not displayed characters.
    for (const std::string& l : lines.items) EXPECT_LE(l.size(), 78u) << topic;
  }
}

}  // namespace
