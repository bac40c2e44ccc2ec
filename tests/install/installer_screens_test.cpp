// The staged screen tree reads back with the screens the device, queue, printer and BOOTP tools
// start from, with the tags the installer and the print path use.
#include <gtest/gtest.h>

#include <set>

#include "fields/fields.h"
#include "nodes/node.h"
#include "nodes/node_file.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

// Reads the staged screen file and checks the screens that the tools start from. Each test loads
// its own tree, finds screens by name among the items of the top menu, and compares their kind,
// next step and field tags or their list entries. The lookup returns pointers into the tree, so
// the tree must stay alive while they are used.
kv::node_ptr screen_tree() { return kv::read_nodes(kvtest::stage_dir() + "/usr/kestrovane/etc/ldd.b"); }

// A linear search of the top level only; screens nested deeper are not found. If the root is not a
// menu, top is null, the loop does not run and the result is null.
const kv::node* item(const kv::node* tree, std::string_view name) {
  const auto* top = kv::node_payload<kv::menu_node>(tree);
  for (int i = 0; top && i < top->no_of_items; ++i)
    if (top->items[static_cast<size_t>(i)].name == name) return &top->items[static_cast<size_t>(i)];
  return nullptr;
}

// Tries the payload as a menu, then as a string field. Any other kind gives an empty string, which
// is why the two NODE_SCLIST rows below expect an empty next step.
std::string next_of(const kv::node* n) {
  if (const auto* m = kv::node_payload<kv::menu_node>(n)) return m->next_ptr;
  if (const auto* s = kv::node_payload<kv::string_node>(n)) return s->next_ptr;
  return "";
}

TEST(ScreenTree, StartScreensOfTheTools) {
  kv::node_ptr tree = screen_tree();
  ASSERT_TRUE(tree);
  struct Case {
    const char* name;
    int32_t kind;
    const char* next;
    std::vector<std::string> tags;  // fields the screen holds, in order
  } cases[] = {
      {"device_name", kv::NODE_STRING, "get_transports()", {"device_name"}},
      {"mkvtrprtTopNode", kv::NODE_MENU, "get_device_list()", {"queue_name", "printer_desc"}},
      {"mkbootp()", kv::NODE_MENU, "add_bootp_entry()",
       {"network_host", "bootp_nettype", "bootp_hwaddr", "bootp_gateway", "bootp_subnet"}},
      {"adpt_or_pri_tag", kv::NODE_SCLIST, "", {"adpt_or_pri_tag"}},
      {"updvtrprtTopNode", kv::NODE_SCLIST, "", {"updvtrprtTopNode"}},
      {"updvtrprt_single", kv::NODE_MENU, "updvtrprt()", {"network_host", "updvtrprt_filename_tag"}},
      {"updvtrprt_multi", kv::NODE_MENU, "updvtrprt_multi()",
       {"printers_list", "printers_log", "printers_small", "printers_large", "printers_Talby", "printers_Kesh",
        "printers_Dunlo"}},
  };
  for (const Case& c : cases) {
    const kv::node* n = item(tree.get(), c.name);
    // Stops the test here, because the following checks dereference n.
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->kind, c.kind) << c.name;
    EXPECT_EQ(next_of(n), c.next) << c.name;
    kv::string_array_ptr tags = kv::get_node_tags(n);
    ASSERT_TRUE(tags) << c.name;
    // Compares whole vectors, so a missing, extra or reordered tag fails.
    EXPECT_EQ(tags->items, c.tags) << c.name;
  }
}

TEST(ScreenTree, TopMenuCarriesTheEditMarks) {
  kv::node_ptr tree = screen_tree();
  const auto* top = kv::node_payload<kv::sclist_node>(item(tree.get(), "vtrprtTopNode"));
  ASSERT_NE(top, nullptr);
  // Guards the fixed indexes used below: 0, 1 and no_of_items - 3. With 20 items the last four are
  // 16 to 19, and the index 17 is the second of them.
  ASSERT_GE(top->no_of_items, 6);
  // Item 0 for administrators, item 1 for the others.
  EXPECT_EQ(top->items[0].next_ptr, "mkvirdev()");
  EXPECT_EQ(top->items[1].next_ptr, "lsvirdev()");
  // A set drops repeats, so a count of 1 further down means that a step occurs at least once, not
  // exactly once.
  std::set<std::string> steps;
  int separators = 0, server_only = 0;
  for (const kv::sclist_item& i : top->items) {
    steps.insert(i.next_ptr);
    // The comparison adds 1 or 0. Separators are recognised by their label alone.
    separators += i.label == "remove_this_entry";
    // Counts an item when its printer_code has an S at any position.
    server_only += i.printer_code.find('S') != std::string::npos;
  }
  EXPECT_GT(separators, 0);
  EXPECT_GT(server_only, 0);
  for (const char* tool : {"mkvirdev()", "chvirdev()", "lsvirdev()", "rmvirdev()", "mkvtrprt()", "chvirprt()",
                           "lsvirprt()", "rmvtrprt()", "lpc_status()", "mkbootp()", "lsvtrprt()", "chvtrprt()",
                           "updvtrprts_start()"})
    EXPECT_EQ(steps.count(tool), 1u) << tool;
  // The entries dropped without chvirprt are the last four.
  EXPECT_EQ(top->items[static_cast<size_t>(top->no_of_items) - 3].value, "/usr/bin/chvirprt");
}

}  // namespace
