// The non-interactive device and queue creation, driven through a small stand-in navigation
// engine over a screen tree.
#include <gtest/gtest.h>

#include "fields_fixture.h"
#include "fields/fields.h"
#include "fields/options.h"

namespace kv {
namespace {

using kvtest::choice_field;
using kvtest::codes;
using kvtest::items;
using kvtest::menu;
using kvtest::text_field;

// Each test sets a mode, lists options and lets create_dev_que_node walk a tree of screens, then
// reads the walk back from the engine's stack, the message codes and the options left over.
// Screens are linked by name: a link holds the name of the next item, or an action ending in "()".
// FakeEngine supplies the callbacks for this and pushes a copy of each screen it enters. Those
// callbacks point back at the engine, so it has to outlive every core made from it. Options and
// messages live outside the engine and are cleared around the tests.
node_ptr named(node_ptr n, const std::string& name, const std::string& next = "") {
  n->name = name;
  if (auto* s = node_payload<string_node>(n.get())) s->next_ptr = next;
  return n;
}

// device_name -> transport_type -> network_host | serial -> install_device(); a pair of screens
// that lead to each other; a screen that leads nowhere; the BOOTP screen.
node_ptr screen_tree() {
  auto transport = choice_field("transport_type", {"serial", "network"}, 1);
  auto* t = kvtest::sclist_of(transport.get());
  // Replaces the "next" that choice_field gives each item, so that the saved choice picks the
  // branch.
  t->items[0].next_ptr = "serial";
  t->items[1].next_ptr = "network_host";
  transport->name = "transport_type";
  auto serial = menu("serial", items(text_field("serial_device", 20, 31)), "install_device()");
  // The order matters: a later test reaches mkvtrprtTopNode as item 4. That item and the BOOTP one
  // have a name that differs from their tag; push goes by the name, while the tests' options use
  // the tag.
  return menu("The Top Menu",
              items(named(text_field("device_name", 14), "device_name", "transport_type"), std::move(transport),
                    named(text_field("network_host", 30, 31), "network_host", "install_device()"), std::move(serial),
                    named(text_field("queue_name", 14), "mkvtrprtTopNode", "ping"),
                    named(text_field("a", 5), "ping", "pong"), named(text_field("b", 5), "pong", "ping"),
                    named(text_field("c", 5), "dead_end", "no_such_screen"),
                    named(text_field("bootp_hwaddr", 12), "mkbootp()", "add_bootp_entry()")));
}

// The state is open so that tests can set it before a run and inspect it afterwards. Each engine
// builds its own tree, so a test can relink one without touching another.
struct FakeEngine {
  node_ptr top = screen_tree();
  std::vector<node_ptr> stack, extra;
  // active_mode stays -1 until a callback sets it.
  int display = 1, mode = 0, active_mode = -1, swaps = 0;
  std::vector<std::string> actions;

  // The lambdas capture this, so the core must not be used once the engine is gone. Tests may
  // replace single callbacks in the returned copy.
  dev_que_core core() {
    dev_que_core c;
    c.display_kind = [this] { return display; };
    c.set_display_kind = [this](int d) { display = d; };
    c.mode = [this] { return mode; };
    // Sets both modes, so a different active mode has to be set after this call, not before it.
    c.set_mode = [this](int m) { mode = active_mode = m; };
    c.set_active_mode = [this](int m) { active_mode = m; };
    c.swap_stacks = [this] {
      std::swap(stack, extra);
      ++swaps;
    };
    c.push_top_node = [this](std::string_view name) { return push(name); };
    c.current_node = [this]() -> node* { return stack.empty() ? nullptr : stack.back().get(); };
    c.next_step = [](const node* n) { return next_of(n); };
    // Needs a screen on the stack, as back() is taken without a check. A step that names no item
    // leaves the stack as it was, since the result of push is dropped.
    c.go_forward = [this] {
      node* n = stack.back().get();
      // Comes before next_of, because the next step of a list depends on its saved choice.
      apply_node(n);
      std::string step = next_of(n);
      // An action is only recorded, never run; a bare "()" is too short to count as one.
      if (step.size() > 2 && step.ends_with("()"))
        actions.push_back(step);
      else
        push(step);
    };
    c.program_name = [] { return std::string("mkvtrdev"); };
    return c;
  }
  // Looks only at the top menu's direct items, so serial_device, which sits inside "serial",
  // cannot be pushed by itself.
  bool push(std::string_view name) {
    const menu_node* m = kvtest::menu_of(top.get());
    for (const node& i : m->items)
      if (i.name == name) {
        // A copy, so values set during the walk stay out of the tree.
        stack.push_back(copy_node(&i));
        return true;
      }
    return false;
  }
  static std::string next_of(const node* n) {
    if (auto* m = node_payload<menu_node>(n)) return m->next_ptr;
    // The saved index is used unchecked and must lie within the items.
    if (auto* l = node_payload<sclist_node>(n)) return l->items[static_cast<size_t>(l->saved)].next_ptr;
    if (auto* s = node_payload<string_node>(n)) return s->next_ptr;
    return "";
  }
  // Bottom of the stack first, which is the order the screens were entered in.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& n : stack) v.push_back(n->name);
    return v;
  }
};

class FieldsCreate : public testing::Test {
 protected:
  // The option list is global, so it is emptied before and after each test to keep one test's
  // options out of the next.
  void SetUp() override {
    kvtest::reset_hooks();
    free_options();
  }
  void TearDown() override { free_options(); }
  void options(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    for (auto& [k, v] : pairs) add_option(k, v);
  }
  FakeEngine engine;
};

TEST_F(FieldsCreate, StepsToTheInstallActionSettingEveryField) {
  engine.mode = 4;
  options({{"device_name", "dev1"}, {"transport_type", "network"}, {"network_host", "10.0.0.5"}});
  EXPECT_EQ(create_dev_que_node(engine.core()), 0);
  EXPECT_EQ(engine.names(), (std::vector<std::string>{"device_name", "transport_type", "network_host"}));
  // Read from the stack's copy, since the tree's own node never receives the value.
  EXPECT_EQ(*get_node_value(engine.stack[2].get(), "network_host"), "10.0.0.5");
  EXPECT_EQ(*get_node_value(engine.stack[0].get(), "device_name"), "dev1");
  EXPECT_TRUE(engine.actions.empty());  // the install action is the caller's
  EXPECT_TRUE(option_list().empty());
  EXPECT_EQ(engine.display, 1);
  EXPECT_EQ(engine.mode, 4);
  EXPECT_EQ(engine.swaps, 0);
  EXPECT_TRUE(codes().empty());
}

// The saved choice "serial" leads to the screen of that name, a menu that holds the serial_device
// field, so the third name is the menu's and not the field's.
TEST_F(FieldsCreate, TheChoiceDecidesTheWay) {
  engine.mode = 4;
  options({{"device_name", "dev1"}, {"transport_type", "serial"}, {"serial_device", "/dev/ttyS0"}});
  EXPECT_EQ(create_dev_que_node(engine.core()), 0);
  EXPECT_EQ(engine.names(), (std::vector<std::string>{"device_name", "transport_type", "serial"}));
}

TEST_F(FieldsCreate, ChangingSwapsStacksAndKeepsTheToolsActiveMode) {
  engine.mode = 5;
  int active_during = -1;
  dev_que_core core = engine.core();
  // Copied before go_forward is replaced; calling core.go_forward inside the new lambda would
  // recurse without end.
  auto set_value_seen = core.go_forward;
  core.go_forward = [&] {
    // Noted before the step, since the step is where apply_node sets the field.
    active_during = engine.active_mode;
    set_value_seen();
  };
  options({{"device_name", "dev1"}, {"transport_type", "network"}, {"network_host", "h"}});
  EXPECT_EQ(create_dev_que_node(core), 0);
  EXPECT_EQ(active_during, 5);  // the validators do not see "making a device"
  // One swap to work on the other stack and one to put the first back.
  EXPECT_EQ(engine.swaps, 2);
  EXPECT_EQ(engine.mode, 5);
  EXPECT_TRUE(engine.stack.empty());  // what the run pushed went back to the Extra stack
  EXPECT_EQ(engine.extra.size(), 3u);
}

// The only option serves device_name, so the walk stands at transport_type with nothing left and
// no install action reached.
TEST_F(FieldsCreate, RunningOutOfOptionsBeforeTheInstallAction) {
  engine.mode = 4;
  options({{"device_name", "dev1"}});
  EXPECT_EQ(create_dev_que_node(engine.core()), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"MFOT"}));
  EXPECT_NE(kvtest::last_text().find("mkvtrdev"), std::string::npos);
  EXPECT_EQ(engine.display, 1);
}

// "parallel" is not among the list's values. The walk stops on the screen that refused it, which
// therefore stays on top of the stack.
TEST_F(FieldsCreate, ARefusedValueFails) {
  engine.mode = 4;
  options({{"device_name", "dev1"}, {"transport_type", "parallel"}});
  EXPECT_EQ(create_dev_que_node(engine.core()), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"NVC"}));
  EXPECT_EQ(engine.names(), (std::vector<std::string>{"device_name", "transport_type"}));
}

TEST_F(FieldsCreate, StepsThatGoRoundOrNowhereEnd) {
  // ping <-> pong never reaches an install action; the option for "x" is never used.
  engine.mode = 8;
  options({{"x", "1"}, {"queue_name", "q1"}});
  EXPECT_EQ(create_dev_que_node(engine.core()), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"MFOT"}));
  // The walk has to stop by itself; without a bound, ping and pong would be pushed for ever.
  EXPECT_LT(engine.stack.size(), 10u);

  // A next step that names no screen.
  kvtest::reset_hooks();
  // A second engine, because the first one's stack still holds the screens of the endless round.
  FakeEngine other;
  other.mode = 8;
  // Relinks the queue screen to dead_end, whose own link matches no item, so the stack stops
  // growing at two screens.
  kvtest::string_of(kvtest::item(other.top.get(), 4))->next_ptr = "dead_end";
  free_options();
  options({{"x", "1"}});
  EXPECT_EQ(create_dev_que_node(other.core()), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"MFOT"}));
  EXPECT_EQ(other.names(), (std::vector<std::string>{"mkvtrprtTopNode", "dead_end"}));
}

TEST_F(FieldsCreate, BootpScreen) {
  engine.mode = 12;
  options({{"bootp_hwaddr", "0800091a2b3c"}});
  EXPECT_EQ(create_dev_que_node(engine.core()), 0);
  EXPECT_EQ(engine.names(), (std::vector<std::string>{"mkbootp()"}));
}

// Mode 7 is turned down before any screen is pushed. In the second half mode 4 is accepted, but
// the tree lacks its first screen, which ends in the same code.
TEST_F(FieldsCreate, OtherModesAndMissingScreens) {
  engine.mode = 7;
  options({{"device_name", "dev1"}});
  EXPECT_EQ(create_dev_que_node(engine.core()), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"IE"}));
  EXPECT_TRUE(engine.stack.empty());
  EXPECT_EQ(engine.display, 1);

  kvtest::reset_hooks();
  FakeEngine bare;
  bare.top = menu("The Top Menu", items(text_field("x")));
  bare.mode = 4;
  EXPECT_EQ(create_dev_que_node(bare.core()), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"IE"}));
}

TEST_F(FieldsCreate, WithoutARegisteredCore) {
  set_dev_que_core({});
  EXPECT_EQ(create_dev_que_node(), -1);
  set_dev_que_core(engine.core());
  engine.mode = 12;
  options({{"bootp_hwaddr", "0800091a2b3c"}});
  EXPECT_EQ(create_dev_que_node(), 0);
  // The registered core points at this fixture's engine, which is destroyed after the test, so it
  // is taken out again.
  set_dev_que_core({});
}

}  // namespace
}  // namespace kv
