// The navigation engine: steps forward and back over screens, choices, questions and the node
// queue, the busy counter, finishing an action, and the edits made to the loaded screen tree.
#include <sys/stat.h>

#include "admin/personality.h"
#include "appcore_fixture.h"
#include "defcomp/node_writer.h"
#include "fields/fields.h"
#include "test_root.h"

namespace appcore {
namespace {

// The one text serves as label, tag and node name, so a test can look the screen up by the name it
// gave. `next` is itself a name, resolved when the step forward is taken; it may match nothing, or
// be empty for a field that leads nowhere.
kv::node_ptr string_field(const std::string& name, const std::string& next) {
  auto f = std::make_shared<kv::string_node>();
  f->label = name;
  f->tag = name;
  f->next_ptr = next;
  f->max_length = 20;
  return kv::new_node(kv::NODE_STRING, f, name);
}

// Each item carries its own next step, so the way forward depends on the chosen index:
// choice("pick", {"screenA", "install_queue()"}) gives item0 leading to screenA and item1 to
// install_queue(). The list is created with its item count first, because set_list_item then fills
// slots by index.
kv::node_ptr choice(const std::string& name, const std::vector<std::string>& nexts) {
  auto l = kv::new_sclist_node(name, "", name, "", 0, static_cast<int32_t>(nexts.size()));
  for (size_t i = 0; i < nexts.size(); ++i)
    kv::set_list_item(l.get(), static_cast<int32_t>(i), "item" + std::to_string(i), "", "v" + std::to_string(i), "",
                      nexts[i]);
  return kv::new_node(kv::NODE_SCLIST, l, name);
}

// new_menu_node takes the address of a vector, hence the named local. The count has to come from
// `given`, since `items` has been moved from by then.
kv::node_ptr menu_of(const std::string& name, std::vector<kv::node_ptr> items) {
  std::vector<kv::node_ptr> given = std::move(items);
  auto m = kv::new_menu_node(name, "", "", "", "", static_cast<int32_t>(given.size()), &given);
  return kv::new_node(kv::NODE_MENU, m, name);
}

// Puts a small tree under the top menu and records actions instead of running them, so a test can
// tell a move to another screen from a call to the runner.
class Navigation : public AppCore {
 protected:
  // The base set-up goes first; its reset of the navigation state would otherwise come after the
  // tree and runner installed here.
  void SetUp() override {
    AppCore::SetUp();
    std::vector<kv::node_ptr> items;
    items.push_back(string_field("screenA", "screenB"));
    items.push_back(menu_of("screenB", {}));
    items.push_back(choice("pick", {"screenA", "install_queue()"}));
    items.push_back(string_field("lonely", "nowhere"));
    kv::set_top_tree(menu_of("The Top Menu", std::move(items)));
    // Records a call as name plus its three numbers. The name already ends in its own parentheses,
    // so install_queue() without numbers is recorded as "install_queue()(0,0,0)". The lambda
    // captures `this` and is valid only while the fixture lives.
    kv::set_action_runner([this](std::string_view name, int a, int b, int c) {
      actions.push_back(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
                        std::to_string(c) + ")");
      return true;
    });
  }
  // The ASSERT macros leave only this helper, not the calling test, so after a failed lookup the
  // test runs on with the stack unchanged.
  void enter(const char* name) {
    kv::node_ptr n = kv::find_child_node(kv::get_top_tree(), name);
    ASSERT_NE(n, nullptr) << name;
    ASSERT_EQ(kv::push_node(n.get()), 0);
  }
  // An empty stack gives "(none)", so a comparison fails with readable text instead of reading
  // through a null pointer.
  std::string top() const { return kv::current_node() ? kv::current_node()->name : "(none)"; }
  std::vector<std::string> actions;
};

TEST_F(Navigation, ForwardFollowsTheNextStep) {
  enter("screenA");
  kv::go_forward();
  EXPECT_EQ(top(), "screenB");
  // Depth is the index of the top entry, not a count: screenA sits at 0 and screenB at 1. An empty
  // stack reads -1.
  EXPECT_EQ(kv::stack_depth(), 1);
  kv::go_forward();  // a MENU without next step stays
  EXPECT_EQ(top(), "screenB");
  enter("lonely");
  kv::go_forward();  // a name found nowhere changes nothing
  EXPECT_EQ(top(), "lonely");
  // Neither the missing next step nor the unknown name may fall through to the action runner.
  EXPECT_TRUE(actions.empty());
}

TEST_F(Navigation, ChoiceListFollowsTheChosenItem) {
  enter("pick");
  kv::go_forward();
  EXPECT_EQ(top(), "screenA") << "item 0 is the saved choice";
  kv::go_back();
  EXPECT_EQ(top(), "pick");
  // Changes the selection directly in the payload, as an edit on screen would. The step forward
  // must take up this 1 before it picks the next step; with the earlier choice 0 it would go to
  // screenA again.
  kv::node_payload<kv::sclist_node>(kv::current_node())->current = 1;
  kv::go_forward();  // the edit is committed first
  EXPECT_EQ(actions, (std::vector<std::string>{"install_queue()(0,0,0)"}));
  // Running an action pushes no screen, so the list stays on top.
  EXPECT_EQ(top(), "pick");
}

TEST_F(Navigation, QuestionRunsItsDetail) {
  enter("screenA");
  // The last argument is the detail text. For this question it names the action that a step
  // forward runs, where a field would name its next screen.
  kv::node_ptr q = kv::new_message_node("Q", 4, "Restart?\n", "restart()");
  kv::push_node(q.get());
  kv::go_forward();
  EXPECT_EQ(actions, (std::vector<std::string>{"restart()(0,0,0)"}));
}

TEST_F(Navigation, BackSkipsMessages) {
  enter("screenA");
  enter("screenB");
  kv::node_ptr m1 = kv::new_message_node("M1", 1, "one\n", "");
  kv::node_ptr m2 = kv::new_message_node("M2", 3, "two\n", "");
  kv::push_node(m1.get());
  kv::push_node(m2.get());
  // The stack holds screenA, screenB, M1 and M2 at 0 to 3. One step back passes both messages and
  // lands on index 1.
  kv::go_back();
  EXPECT_EQ(top(), "screenB");
  EXPECT_EQ(kv::stack_depth(), 1);
  kv::go_back();
  EXPECT_TRUE(kv::at_stack_root());
  kv::go_back();
  EXPECT_TRUE(kv::stack_empty());
  kv::go_back();  // nothing left: no harm
  EXPECT_TRUE(kv::stack_empty());
}

TEST_F(Navigation, BusyForwardDoesNothing) {
  enter("screenA");
  kv::begin_busy();
  // The result 1 tells the caller that the step was refused; the screen on top is unchanged.
  EXPECT_EQ(kv::go_forward(), 1);
  EXPECT_EQ(top(), "screenA");
  // The counter nests: it goes from 1 to 2 here and back to 1 below, so one end_busy does not
  // release two begin_busy calls.
  kv::begin_busy();
  kv::end_busy();
  EXPECT_EQ(kv::busy_depth(), 1);
  kv::go_back();  // a step back clears the counter
  EXPECT_EQ(kv::busy_depth(), 0);
}

TEST_F(Navigation, QueuedActionRunsWithItsNumbers) {
  enter("screenA");
  // The three numbers differ so that a swapped order shows: the action is built with 4, 2, 7 and
  // the runner must receive 2, 4, 7.
  kv::node_ptr act = kv::new_node(kv::NODE_ACTION, kv::new_action("settings", "set_menu()", 4, 2, 7), "act");
  kv::queue_node(act.get());
  // The queue hands back the very node it was given, not a copy, so `act` must stay alive as long
  // as it is queued.
  EXPECT_EQ(kv::active_node(), act.get());
  kv::go_forward();
  EXPECT_EQ(actions, (std::vector<std::string>{"set_menu()(2,4,7)"})) << "second, first, third";
  // A queued action leaves the queue once it has run, and the stack below it is as before.
  EXPECT_FALSE(kv::queue_active());
  EXPECT_EQ(top(), "screenA");
}

TEST_F(Navigation, QueuedFieldGoesOnAndBack) {
  enter("screenB");
  kv::node_ptr again = string_field("again", "screenA");
  kv::queue_node(again.get());
  kv::go_forward();  // the new head itself is acted on
  EXPECT_EQ(top(), "screenA");
  EXPECT_TRUE(kv::queue_active());
  // This step is spent on leaving the queue, so screenA, reached by the step forward, remains on
  // top instead of being popped.
  kv::go_back();  // leaves the queue first
  EXPECT_FALSE(kv::queue_active());
  EXPECT_EQ(top(), "screenA");
}

TEST_F(Navigation, BackDropsQueuedMessages) {
  enter("screenA");
  kv::node_ptr field = string_field("again", "");
  kv::queue_node(field.get());
  // The messages are temporaries, so they go in through the owning call, while `field` is kept
  // alive by the test. The newest entry is the active one; the step back drops both messages and
  // the queue shrinks from three to one.
  kv::queue_owned_node(kv::new_message_node("M", 3, "q\n", ""));
  kv::queue_owned_node(kv::new_message_node("M", 3, "q\n", ""));
  kv::go_back();
  EXPECT_EQ(kv::node_queue()->size(), 1);
  EXPECT_EQ(kv::active_node(), field.get()) << "the field below the messages is active again";
  // Takes the node off while the local pointer still holds it; TearDown runs only after the test's
  // locals are gone.
  kv::dequeue_node();
}

TEST_F(Navigation, FinishingAnActionReturnsOrEnds) {
  kv::set_program(3);
  enter("screenA");
  enter("screenB");
  enter("pick");
  // Mode 4 differs from program 3, so the check below proves that finishing puts the mode back to
  // the program's index. The display kind, by contrast, must survive.
  kv::set_mode(4);
  kv::setDisplayKind(kv::DISPLAY_LINES);
  kv::set_return_to_menu(1);
  kv::finish_action();
  EXPECT_TRUE(kv::at_stack_root());
  EXPECT_EQ(kv::get_mode(), 3);
  EXPECT_EQ(kv::getDisplayKind(), kv::DISPLAY_LINES);

  // With the flag at 0 finishing ends the program. The exit function installed by reset_all
  // throws, so control reaches the handler, and ADD_FAILURE runs only if finish_action returns.
  kv::set_return_to_menu(0);
  try {
    kv::finish_action();
    ADD_FAILURE();
  } catch (const exit_called& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(Navigation, ChangeModeSharesWithTheExtraStack) {
  kv::node_ptr n = string_field("dev_options", "");
  kv::push_extra_node(n.get());
  kv::set_change_mode(1);
  // The extra stack is a menu node that stores its entries by value, so the address of an element
  // is what push_node gets. That entry is a different object from `n` but shares its payload,
  // which is why the next check compares payload pointers.
  kv::push_node(kv::get_extra_stack() ? &kv::node_payload<kv::menu_node>(kv::get_extra_stack())->items[0] : nullptr);
  EXPECT_EQ(kv::current_node()->payload.get(), n->payload.get());
  kv::go_back();
  EXPECT_EQ(kv::extra_depth(), -1) << "a step back out of change mode clears the extra stack";
  EXPECT_EQ(kv::in_change_mode(), 0);
}

TEST_F(Navigation, StacksSwapKeepingTheirNames) {
  enter("screenA");
  kv::swap_stacks();
  EXPECT_TRUE(kv::stack_empty());
  // One entry has moved across, and extra_depth counts like stack_depth, so 0 means a single node.
  EXPECT_EQ(kv::extra_depth(), 0);
  // Only the contents change places; the working stack keeps its name whichever nodes it holds.
  EXPECT_EQ(kv::get_node_stack()->name, "Current");
  kv::swap_stacks();
  EXPECT_EQ(top(), "screenA");
}

TEST_F(Navigation, ActiveModeFollowsTheProgramUntilSet) {
  kv::set_program(10);
  EXPECT_EQ(kv::get_active_mode_value(), 10);
  kv::set_mode(6);
  EXPECT_EQ(kv::get_active_mode_value(), 6);
  // set_mode moves both values, but set_active_mode moves only the active one: the mode stays at 6
  // while the active mode becomes 5.
  kv::set_active_mode(5);
  EXPECT_EQ(kv::get_mode(), 6);
  EXPECT_EQ(kv::get_active_mode_value(), 5);
}

// ---- the loaded screen tree --------------------------------------------------------------------------

class ScreenTree : public AppCore {
 protected:
  // The server host is read in one call and used by load_screen_tree without being passed, so it
  // lives in shared state and has to be cleared around each test.
  void SetUp() override {
    AppCore::SetUp();
    kv::detail::reset_host_for_tests();
  }
  void TearDown() override {
    kv::detail::reset_host_for_tests();
    AppCore::TearDown();
  }
  // vtrprtTopNode: admin (S), user (S), local, remove_this_entry, flagged (Y), then four
  // entries that need chvirprt.
  void write_tree(bool with_main = true) {
    // With with_main false the list is called "other", so the loader finds a readable file that
    // lacks its main item. The 9 must agree with both arrays and the loop below.
    auto l = kv::new_sclist_node("Top", "", with_main ? "vtrprtTopNode" : "other", "Top_Help", 0, 9);
    const char* labels[] = {"admin", "user", "local", "remove_this_entry", "flagged", "c1", "c2", "c3", "c4"};
    const char* codes[] = {"S", "S", "", "", "Y", "", "", "", ""};
    for (int i = 0; i < 9; ++i) kv::set_list_item(l.get(), i, labels[i], "d", "v", codes[i], "next()");
    kv::node_ptr main_node = kv::new_node(kv::NODE_SCLIST, l, with_main ? "vtrprtTopNode" : "other");
    kv::node_ptr extra = string_field("device_name", "");
    root.write("/usr/kestrovane/etc/.keep", "");
    // The second node gives the name search something to find outside the main list.
    ASSERT_EQ(kv::write_compiled_file({main_node.get(), extra.get()}, root.at("/usr/kestrovane/etc/ldd")), 0);
  }
  // Joins label and printer code with a slash, so an entry that was emptied in place shows as "/"
  // and one that was removed is missing from the result.
  std::vector<std::string> labels() {
    kv::node_ptr n = kv::find_child_node(kv::get_top_tree(), "vtrprtTopNode");
    std::vector<std::string> out;
    for (const auto& item : kv::node_payload<kv::sclist_node>(n.get())->items)
      out.push_back(item.label + "/" + item.printer_code);
    return out;
  }
  std::string help() {
    kv::node_ptr n = kv::find_child_node(kv::get_top_tree(), "vtrprtTopNode");
    return kv::node_payload<kv::sclist_node>(n.get())->help;
  }
  kvtest::TestRoot root;
};

TEST_F(ScreenTree, WithoutServerOrChvirprt) {
  write_tree();
  ASSERT_EQ(kv::load_screen_tree(), 0);
  // Nine entries become three: the two coded S go without a server and c1 to c4 go without
  // chvirprt. remove_this_entry is blanked but keeps its place, and flagged loses its Y.
  EXPECT_EQ(labels(), (std::vector<std::string>{"local/", "/", "flagged/"}));
  EXPECT_EQ(help(), "Top_Help_NS");
  kv::node_ptr n = kv::find_child_node(kv::get_top_tree(), "vtrprtTopNode");
  EXPECT_EQ(kv::node_payload<kv::sclist_node>(n.get())->tag, "");
  // Loading fills the tree only; no screen is entered yet.
  EXPECT_EQ(kv::stack_depth(), -1);
}

TEST_F(ScreenTree, WithServerAndChvirprt) {
  write_tree();
  root.write("/usr/bin/chvirprt.real", "#!/bin/sh\n", 0755);
  // The link target is relative, so it resolves beside the link inside the test root and not on
  // the real system.
  ASSERT_EQ(::symlink("chvirprt.real", root.at("/usr/bin/chvirprt").c_str()), 0);
  kv::set_program(3);
  Args a({"vtrprt", "-S", "127.0.0.1"});
  // Reading the option is what makes the server known to the loader, so it has to come before
  // load_screen_tree.
  ASSERT_NE(kv::get_server_host(&a.argc, a.argv()), nullptr);
  ASSERT_EQ(kv::load_screen_tree(), 0);
  // The tests run as root, an administrator: item 0 stays, item 1 is emptied.
  EXPECT_EQ(labels(), (std::vector<std::string>{"admin/S", "/", "local/", "/", "flagged/", "c1/", "c2/", "c3/", "c4/"}));
  EXPECT_EQ(help(), "Top_Help");
}

TEST_F(ScreenTree, MissingTreeOrMainItem) {
  EXPECT_EQ(kv::load_screen_tree(), -1) << "no ldd.b";
  write_tree(false);
  // Capturing has to start before the call, as the loader reports a missing main item on standard
  // output and not through the message hook.
  testing::internal::CaptureStdout();
  EXPECT_EQ(kv::load_screen_tree(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Main memory item not found!\n");
}

TEST_F(ScreenTree, NodesContainingAText) {
  write_tree();
  ASSERT_EQ(kv::load_screen_tree(), 0);
  // Matches a part of the name, not the whole: "_name" finds device_name. A text found in no name
  // gives null.
  kv::node* found = kv::find_node_containing(kv::get_top_tree(), "_name");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "device_name");
  EXPECT_EQ(kv::find_node_containing(kv::get_top_tree(), "absent"), nullptr);
}

}  // namespace
}  // namespace appcore
