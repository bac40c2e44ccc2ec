// Screen nodes as Motif forms: the field rules, typing and clicking through xdotool, the masked
// write community, choice lists, messages and the long-menu working dialog.
#include <gtest/gtest.h>

#include "xui_fixture.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/XKBlib.h>
#include <Xm/Label.h>
#include <Xm/ScrolledW.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "admin/actions.h"
#include "admin/navigation.h"
#include "fields/charclass.h"
#include "fields/validators.h"
#include "test_hooks.h"
#include "xui/forms.h"
#include "xui/mainwindow.h"

using namespace std::chrono_literals;

namespace kv {
namespace {

// Builds a string node that takes letters and digits by default. The include set lets "-" and "_"
// in besides the classes and the exclude set keeps "/" out, so "ab/cd-e_f" ends as "abcd-e_f". The
// tag doubles as the node's name.
node_ptr string_field(const std::string& prompt, int max_length, int classes = CLASS_ALPHA | CLASS_DIGIT,
                      const std::string& tag = "name", const std::string& validator = "") {
  auto s = std::make_shared<string_node>();
  s->label = "A field";
  s->prompt = prompt;
  s->tag = tag;
  s->max_length = max_length;
  s->valid_type = classes;
  s->includeCharSet = "-_";
  s->excludeCharSet = "/";
  s->validation_function = validator;
  return new_node(NODE_STRING, s, tag);
}

// Builds a number node holding 1. With decimals at 0 the field refuses a point, so "1.5" goes in
// as "15"; with 2 the point stays.
node_ptr number_field(int min, int max, int width, int decimals = 0) {
  auto f = std::make_shared<number_node>();
  f->label = "A number";
  f->prompt = "Copies";
  f->tag = "copies";
  f->min_range = min;
  f->max_range = max;
  f->width = width;
  f->decimal_place = decimals;
  // Text and value are two forms of one number and have to agree from the start.
  f->text = "1";
  f->value = 1;
  return new_node(NODE_NUMBER, f, "copies");
}

// ---- the rules alone -------------------------------------------------------------------------------
TEST(FieldRules, LengthColumnsAndTheNodesCapacity) {
  // The length is what the field lets in, worked out from the prompt and the node's own
  // max_length; it is not the visible width, which fieldColumns gives.
  struct Case {
    int max_length;
    const char* prompt;
    int length;
  };
  const Case cases[] = {
      {80, "Name", 19},          // 63 and more are shown as 19
      {63, "Name", 19},
      {62, "Name", 62},
      {14, "Name", 14},
      {255, "Hostname", 255},    // the three long prompts take 255 ...
      {300, "Device name", 255},
      {255, "Absolute path to device", 255},
      {80, "Hostname", 80},      // ... but never more than the node keeps
      {20, "Hostname", 20},
      {0, "Name", 0},            // no limit
  };
  for (const Case& c : cases) {
    node_ptr n = string_field(c.prompt, c.max_length);
    // The payload pointer belongs to n, which lives to the end of the pass.
    EXPECT_EQ(stringFieldLength(*node_payload<string_node>(n.get())), c.length) << c.max_length << " " << c.prompt;
  }
  struct Cols {
    int requested, max_length;
    bool scrolled;
    int columns;
    bool scrolls;
  };
  // A requested width of 0 falls back to the maximum length, and anything above 25 is shown as 25
  // columns with scrolling: 255 gives 25 scrolled, 25 itself stays plain. An explicit 10 wins over
  // a maximum of 255 without scrolling, and a field asked to scroll still scrolls with 0 columns.
  const Cols cols[] = {{0, 19, false, 19, false}, {0, 255, false, 25, true}, {10, 255, false, 10, false},
                       {26, 0, false, 25, true}, {0, 0, true, 0, true}, {25, 0, false, 25, false}};
  for (const Cols& c : cols) {
    field_columns f = fieldColumns(c.requested, c.max_length, c.scrolled);
    EXPECT_EQ(f.columns, c.columns) << c.requested << "/" << c.max_length;
    EXPECT_EQ(f.scrolled, c.scrolls) << c.requested << "/" << c.max_length;
  }
}

// Checks the pure filter with no X server: unwanted characters go first, then what is left is cut
// to the room. The three nodes must outlive the table, which holds bare pointers to them.
TEST(FieldRules, InsertionsAreFilteredAndCutToTheRoom) {
  node_ptr name = string_field("Name", 8);
  node_ptr copies = number_field(0, 999, 3);
  node_ptr money = number_field(0, 99999, 6, 2);
  // The room is the field's length minus current plus replaced. With length 8, 6 present and none
  // replaced, "xyz" is cut to "xy"; with 7 present and 2 selected there is room for 3 and all of
  // it fits.
  struct Case {
    const node* field;
    const char* text;
    int current, replaced;
    bool programmatic;
    const char* kept;
    const char* refused;
    bool cut, whole;
  };
  // A full field reports whole, with neither cut nor refused characters, so a caller can tell
  // "nothing fits" from "part fits". Programmatic text skips both the filter and the limit: "a/b
  // c" passes even with 8 of 8 used.
  const Case cases[] = {
      {name.get(), "ab/c d", 0, 0, false, "abcd", "/ ", false, false},
      {name.get(), "abcdefghij", 0, 0, false, "abcdefgh", "", true, false},
      {name.get(), "xyz", 6, 0, false, "xy", "", true, false},
      {name.get(), "xyz", 8, 0, false, "", "", false, true},    // already full
      {name.get(), "xyz", 7, 2, false, "xyz", "", false, false}, // replaces a selection
      {name.get(), "a/b c", 8, 0, true, "a/b c", "", false, false},  // the program's own text
      {copies.get(), "1a2", 0, 0, false, "12", "a", false, false},
      {copies.get(), "1.5", 0, 0, false, "15", ".", false, false},
      {money.get(), "1.5", 0, 0, false, "1.5", "", false, false},
      {copies.get(), "-3", 0, 0, false, "3", "-", false, false},
  };
  for (const Case& c : cases) {
    insertion r = filterInsertion(c.field, c.text, c.current, c.replaced, c.programmatic);
    EXPECT_EQ(r.kept, c.kept) << c.text;
    EXPECT_EQ(r.refused, c.refused) << c.text;
    EXPECT_EQ(r.cut, c.cut) << c.text;
    EXPECT_EQ(r.refused_whole, c.whole) << c.text;
  }
  // The temporary node lives until the end of the full expression, so the raw pointer from get()
  // is good for the call.
  EXPECT_TRUE(isMaskedField(string_field("Write", 32, CLASS_ALPHA, "write_net_host_comm").get()));
  EXPECT_FALSE(isMaskedField(string_field("Read", 32, CLASS_ALPHA, "read_net_host_comm").get()));
}

// ---- under X -------------------------------------------------------------------------------------
class Forms : public kvtest::XSession {
 protected:
  // Codes from the menu handler that open() installs: a step forward adds 41, a step back 45. It
  // stays empty when open() is told not to record.
  std::vector<int> codes;

  // The base session comes first, then the program's global state is put back, since navigation,
  // display and main window would otherwise carry over from the test before.
  void SetUp() override {
    kvtest::XSession::SetUp();
    kvtest::reset_hooks();
    detail::reset_navigation_for_tests();
    detail::reset_display_for_tests();
    detail::reset_main_window_for_tests();
    init_validators();
  }
  // Undoes SetUp in reverse, with the base session taken down last so the widget state is dropped
  // while the session still stands. GoogleTest runs this after a failed assertion too.
  void TearDown() override {
    detail::reset_main_window_for_tests();
    detail::reset_display_for_tests();
    detail::reset_navigation_for_tests();
    kvtest::XSession::TearDown();
  }
  // A personality's main window with the forms bound; menu codes are recorded, not run.
  void open(const char* program, int index, bool record = true) {
    // The program index decides behaviour as well as looks: the tools show every error, while
    // PROG_KESTROVANE shows one at a time. The bindings and the display kind are set before the
    // window is built.
    start({program});
    set_program(index);
    bind_main_window();
    bind_forms();
    setDisplayKind(DISPLAY_X);
    setStartDisplayKind(DISPLAY_X);
    buildMainWindow(static_cast<int>(args_.size()), argv_.data());
    // ASSERT macros return from the enclosing function, which is why this helper and the others
    // that use them return void.
    ASSERT_NE(getMainShell(), nullptr);
    // Swaps the handler for one that only notes the code, so a click leaves the screen where it
    // was. With record false the built-in handler stays and clicks really move through the
    // screens.
    if (record) main_parts().menu_action = [this](int code, Widget) { codes.push_back(code); };
    kvtest::pump(app(), 300ms);
  }
  // Runs xdotool while the toolkit serves the events it makes.
  bool xdotool(std::vector<std::string> args) { return kvtest::xdotool(app(), std::move(args)); }
  // A real pointer click through the server, so a button that is unmapped or insensitive does not
  // react as it would to a direct callback.
  void click(Widget w) { ASSERT_TRUE(kvtest::click_widget(app(), w)); }
  // The click gives the field the keyboard and also places the insertion cursor. Tests that type
  // in pieces rely on it landing behind the existing text, as when "7" and then "9" make "79".
  void type(Widget text, const std::string& s) {
    click(text);
    ASSERT_TRUE(xdotool({"type", "--delay", "5", s}));
  }
  // Ctrl+Tab leaves single- and multi-line fields alike.
  void leave() { ASSERT_TRUE(xdotool({"key", "ctrl+Tab"})); }
  // XmTextGetString hands back an allocated copy that the caller must release with XtFree; a null
  // result is read as an empty string.
  static std::string text_of(Widget w) {
    char* t = XmTextGetString(w);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
  }
  std::string messages() { return text_of(getMessageWindow()); }
  // Looked up anew on each call, since a click can replace the form and with it the text widget.
  // Null means no field is on the screen, which the waiting loops use as their signal.
  Widget field() { return kvtest::find_widget(getFormWorkArea(), "text"); }
  // XtIsSensitive also takes the ancestors into account, so a button inside an insensitive parent
  // counts as insensitive. A missing widget counts as insensitive too.
  static bool sensitive(Widget w) { return w && XtIsSensitive(w); }
  // A dialog of the forms by name: its shell hangs off the work window; shells on their way out
  // do not count.
  static Widget dialog(const char* name) {
    // Popup shells are not ordinary children: Xt keeps them in the core part's popup_list, which
    // is why the private headers are included.
    Widget window = getWorkWindow();
    if (!window) return nullptr;
    for (Cardinal i = 0; i < window->core.num_popups; ++i) {
      Widget shell = window->core.popup_list[i];
      // Xt destroys in two phases, and a widget already marked being_destroyed can stay in the
      // list until the second. Skipping it lets a test ask right after a click whether the dialog
      // is gone.
      if (!shell || shell->core.being_destroyed) continue;
      if (Widget d = XtNameToWidget(shell, name); d && !d->core.being_destroyed) return d;
    }
    return nullptr;
  }
};

// Types through the server into fields of several lengths and compares the text shown, the width,
// the node's value after leaving and the number of refusals reported.
TEST_F(Forms, TypedTextStopsAtWhatTheFieldTakes) {
  open("chvtrque", PROG_CHVTRQUE);
  // Refusals counts messages for characters of the wrong kind only. Running into the length limit
  // adds none: 100 letters into a field of 80 show 80 and report 0.
  struct Case {
    int max_length;
    const char* prompt;
    std::string typed;
    std::string shown;
    int columns;
    bool scrolled;
    int refusals;
  };
  const std::string forty(40, 'h'), hundred(100, 'k');
  const Case cases[] = {
      {80, "Name", std::string(30, 'a'), std::string(19, 'a'), 19, false, 0},
      {255, "Hostname", forty, forty, 25, true, 0},
      {80, "Hostname", hundred, std::string(80, 'k'), 25, true, 0},
      {14, "Queue", "ab/cd-e_f", "abcd-e_f", 14, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt + std::string(" ") + std::to_string(c.max_length));
    // The message window gathers text across the passes, so it is emptied for the count below to
    // belong to this case.
    clearMessageWindow();
    node_ptr n = string_field(c.prompt, c.max_length);
    ASSERT_EQ(xShowStringField(n.get()), 1);
    kvtest::pump(app(), 200ms);
    Widget text = field();
    ASSERT_NE(text, nullptr);
    // XmNcolumns is a short resource, and XtVaGetValues writes exactly that size, so the variable
    // must be a short.
    short columns = 0;
    XtVaGetValues(text, XmNcolumns, &columns, nullptr);
    EXPECT_EQ(columns, c.columns);
    // A scrolled text is the child of a scrolled window, so the parent's class tells which kind
    // was built.
    EXPECT_EQ(XtIsSubclass(XtParent(text), xmScrolledWindowWidgetClass) != 0, c.scrolled);
    type(text, c.typed);
    EXPECT_EQ(text_of(text), c.shown);
    leave();
    // The node is read only after leave(), because leaving the field is what brings the typed text
    // into it.
    EXPECT_EQ(node_payload<string_node>(n.get())->current, c.shown);
    size_t lines = 0;
    // Each search starts one past the last hit, so every occurrence is counted once and the loop
    // ends at npos.
    for (size_t p = messages().find("is not a valid character"); p != std::string::npos;
         p = messages().find("is not a valid character", p + 1))
      ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(c.refusals)) << messages();
  }
}

// Covers the refusal of a letter, with and without the bell, and then the clamp to the range on
// leaving.
TEST_F(Forms, NumberFieldsTakeDigitsAndClampOnLeaving) {
  open("chvtrque", PROG_CHVTRQUE);
  node_ptr n = number_field(1, 50, 3);
  ASSERT_EQ(xShowNumberField(n.get()), 1);
  kvtest::pump(app(), 200ms);
  Widget text = field();
  ASSERT_NE(text, nullptr);
  // The bell is heard on a connection of the test's own.
  Display* probe = XOpenDisplay(server_->display_name().c_str());
  ASSERT_NE(probe, nullptr);
  int opcode = 0, xkb_event = 0, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  // XKB events share one event type, returned here in xkb_event; the kind of event is in xkb_type,
  // so the counter below has to test both.
  ASSERT_TRUE(XkbQueryExtension(probe, &opcode, &xkb_event, &xkb_error, &major, &minor));
  XkbSelectEvents(probe, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  // The round trip makes sure the server has taken the selection before the first key is typed; a
  // bell rung earlier than that would not be reported.
  XSync(probe, False);
  // Counts the bells since the last call and empties the queue, so each check starts from zero.
  // The XSync brings in the events the server has already sent before XPending looks.
  auto bells = [&] {
    int n = 0;
    XSync(probe, False);
    while (XPending(probe)) {
      XEvent e;
      XNextEvent(probe, &e);
      if (e.type == xkb_event && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify) ++n;
    }
    return n;
  };
  // Set outright so that the outcome does not hang on the resource's default: Motif rings this
  // bell when a verify callback turns a change down.
  XtVaSetValues(text, XmNverifyBell, True, nullptr);
  // Removes the "1" that number_field put in, so the text is exactly what gets typed.
  XmTextSetString(text, const_cast<char*>(""));
  type(text, "7");
  EXPECT_EQ(bells(), 0);
  type(text, "x");
  EXPECT_EQ(text_of(text), "7");
  EXPECT_EQ(bells(), 1);
  // Message 517 is formatted with the character code, hence the cast of the letter to int.
  EXPECT_NE(messages().find(nls_message(517, static_cast<int>('x'))), std::string::npos) << messages();
  // Without the resource the refusal is silent.
  XtVaSetValues(text, XmNverifyBell, False, nullptr);
  type(text, "y");
  EXPECT_EQ(text_of(text), "7");
  EXPECT_EQ(bells(), 0);
  XCloseDisplay(probe);
  // Appended to the "7" still in the field this gives 79, which the range of 1 to 50 allows while
  // typing but not on leaving.
  type(text, "9");
  leave();
  // 79 is above the range: the node keeps 50 and the field shows it again.
  EXPECT_EQ(node_payload<number_node>(n.get())->value, 50);
  EXPECT_EQ(text_of(text), "50");
}

TEST_F(Forms, APasteLongerThanTheRoomKeepsWhatFits) {
  open("chvtrque", PROG_CHVTRQUE);
  node_ptr n = string_field("Name", 10);
  // A value already in current is what the field opens with, leaving room for 4 more characters
  // out of 10.
  node_payload<string_node>(n.get())->current = "abcdef";
  ASSERT_EQ(xShowStringField(n.get()), 1);
  Widget text = field();
  // Inserting 8 letters at once goes through the same check as a paste: 4 fit, so "ghij" is kept
  // and "klmn" dropped.
  XmTextInsert(text, 6, const_cast<char*>("ghijklmn"));
  EXPECT_EQ(text_of(text), "abcdefghij");
  // At the limit nothing more goes in.
  XmTextInsert(text, 10, const_cast<char*>("z"));
  EXPECT_EQ(text_of(text), "abcdefghij");
}

// The widget holds only asterisks while the real text is kept beside it, so each edit has to
// change both in step. The test runs through a default, a full removal, typing and a deletion.
TEST_F(Forms, TheWriteCommunityIsNeverShown) {
  open("mkvtrdev", PROG_MKVTRDEV);
  node_ptr n = string_field("SNMP community for writing", 32, CLASS_ALPHA | CLASS_DIGIT | CLASS_PUNCT,
                            "write_net_host_comm");
  // With current left empty the default fills the field: six letters, six asterisks.
  node_payload<string_node>(n.get())->default_string = "vorneh";
  ASSERT_EQ(xShowStringField(n.get()), 1);
  kvtest::pump(app(), 200ms);
  Widget text = field();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text_of(text), "******");
  EXPECT_EQ(detail::masked_text(text), "vorneh");
  // Selecting everything and removing it must empty the hidden text as well, or the old value
  // would show up in what the node receives below.
  XmTextSetSelection(text, 0, XmTextGetLastPosition(text), CurrentTime);
  XmTextRemove(text);
  type(text, "Se_cr3t");
  // Seven characters minus one plus "T" makes seven again, so the asterisks alone could not show a
  // mistake; the node's value after leave() does.
  ASSERT_TRUE(xdotool({"key", "BackSpace"}));
  type(text, "T");
  EXPECT_EQ(text_of(text), "*******");
  leave();
  EXPECT_EQ(node_payload<string_node>(n.get())->current, "Se_cr3T");
  // Nothing of it reached the message window either.
  EXPECT_EQ(messages().find("cr3"), std::string::npos);
}

TEST_F(Forms, AFieldWithoutCharacterClassesIsReadOnly) {
  open("chvtrque", PROG_CHVTRQUE);
  // Classes of 0 make the field read-only even though the include set still names "-" and "_".
  node_ptr n = string_field("Fixed", 10, 0);
  node_payload<string_node>(n.get())->current = "lp0";
  ASSERT_EQ(xShowStringField(n.get()), 1);
  Widget text = field();
  Boolean editable = True;
  XtVaGetValues(text, XmNeditable, &editable, nullptr);
  EXPECT_FALSE(editable);
  type(text, "xyz");
  EXPECT_EQ(text_of(text), "lp0");
}

// An invalid field holds one busy level, and Accept is insensitive while that level is held. The
// validator runs when the field is shown and again when it is left.
TEST_F(Forms, AnInvalidFieldWithdrawsAcceptUntilItIsValid) {
  open("mkvtrdev", PROG_MKVTRDEV);
  node_ptr n = string_field("Name", 14, CLASS_ALPHA, "device_name", "valid_not_null()");
  // Accept has to be on offer before the field is shown, so that the invalid field has something
  // to withdraw.
  showAcceptButton();
  ASSERT_EQ(xShowStringField(n.get()), 1);
  kvtest::pump(app(), 200ms);
  Widget accept = getActionButton("Accept");
  // The mark beside the field is always there and changes only its colour: the error colour when
  // invalid, the normal background, and so unseen, when valid.
  Widget mark = kvtest::find_widget(getFormWorkArea(), "X");
  ASSERT_NE(mark, nullptr);
  Pixel fg = 0;
  // Empty: invalid from the start.
  EXPECT_EQ(busy_depth(), 1);
  EXPECT_FALSE(sensitive(accept));
  XtVaGetValues(mark, XmNforeground, &fg, nullptr);
  EXPECT_EQ(fg, getErrorForeground());
  type(field(), "lp");
  leave();
  EXPECT_EQ(busy_depth(), 0);
  EXPECT_TRUE(sensitive(accept));
  XtVaGetValues(mark, XmNforeground, &fg, nullptr);
  EXPECT_EQ(fg, getNormalBackground());
  // Emptied again: withdrawn again, once.
  click(field());
  ASSERT_TRUE(xdotool({"key", "BackSpace", "BackSpace"}));
  leave();
  // The depth must be 1 and not 2: an invalid field counts once however often it is checked,
  // otherwise one correction would not bring Accept back.
  EXPECT_EQ(busy_depth(), 1);
  EXPECT_FALSE(sensitive(accept));
  // The field ends the test invalid, so its busy level is given back here.
  reset_busy();
}

TEST_F(Forms, ActionButtonsFollowTheNavigation) {
  open("chvtrque", PROG_CHVTRQUE);
  // Each unmap row follows the map row of its button, so the false values prove a change and not
  // just the starting state. NEXT and PREV share one call, and each row looks at one of them.
  struct Case {
    void (*op)();
    const char* button;
    bool mapped, sensitive;
  };
  const Case cases[] = {
      {mapAcceptButton, "Accept", true, true},      {unmapAcceptButton, "Accept", false, false},
      {mapApplyButton, "SetEntries", true, true},   {unmapApplyButton, "SetEntries", false, false},
      {mapDoneButton, "Done", true, true},          {unmapDoneButton, "Done", false, false},
      {mapCancelButton, "Cancel", true, true},      {unmapCancelButton, "Cancel", false, false},
      {mapNextPrevButtons, "NEXT", true, true},     {unmapNextPrevButtons, "PREV", false, false},
  };
  for (const Case& c : cases) {
    c.op();
    kvtest::pump(app(), 50ms);
    Widget b = getActionButton(c.button);
    ASSERT_NE(b, nullptr) << c.button;
    // Read from the core part: an unmapped button stays managed, so only this flag tells whether
    // it is on view.
    EXPECT_EQ(b->core.mapped_when_managed != 0, c.mapped) << c.button;
    EXPECT_EQ(sensitive(b), c.sensitive) << c.button;
  }
  // Busy: mapped, but Accept stays withdrawn.
  begin_busy();
  mapAcceptButton();
  EXPECT_FALSE(sensitive(getActionButton("Accept")));
  // Dropping the busy level makes Accept sensitive with no second map call, because the earlier
  // request to map it still stands.
  reset_busy();
  EXPECT_TRUE(sensitive(getActionButton("Accept")));
}

// A menu of every row kind; its sub-menu step is clicked.
TEST_F(Forms, AMenuRowButtonQueuesItsNodeAndStepsForward) {
  open("chvtrque", PROG_CHVTRQUE);
  auto menu = std::make_shared<menu_node>();
  menu->label = "Queue settings";
  auto sub = std::make_shared<menu_node>();
  sub->label = "Banner";
  sub->prompt = "Banner pages";
  auto list = std::make_shared<sclist_node>();
  list->prompt = "Paper";
  list->items = {{"A4", "", "a4", "", ""}, {"Letter", "", "letter", "", ""}};
  list->no_of_items = 2;
  // The index counts from 0, so 1 selects "Letter", which the option menu must show as its history
  // item.
  list->current = 1;
  auto info = std::make_shared<info_line>();
  info->label = "Device";
  info->value = "lp0";
  auto traps = std::make_shared<action_node>();
  traps->label = "Print Server SNMP Traps";
  // push_back copies the node into the menu's items, so the temporary made by new_node may go at
  // the end of the statement.
  menu->items.push_back(*new_node(NODE_MENU, sub, "banner"));
  menu->items.push_back(*new_node(NODE_SCLIST, list, "paper"));
  menu->items.push_back(*string_field("Title", 20));
  menu->items.push_back(*number_field(1, 9, 1));
  menu->items.push_back(*new_node(NODE_INFO, info, "device"));
  menu->items.push_back(*new_node(NODE_ACTION, traps, "traps"));
  // The count is a separate field from the vector and must be set to match once all the rows are
  // in.
  menu->no_of_items = static_cast<int32_t>(menu->items.size());
  node_ptr n = new_node(NODE_MENU, menu, "queue_settings");
  ASSERT_EQ(xShowMenu(n.get()), 1);
  kvtest::pump(app(), 300ms);
  EXPECT_EQ(kvtest::label_text(getListHeader()), "Queue settings");
  // Not in change mode: Accept is offered.
  EXPECT_TRUE(sensitive(getActionButton("Accept")));
  Widget area = getFormWorkArea();
  std::vector<std::string> labels;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(area, XtNchildren, &children, XtNnumChildren, &count, nullptr);
  Widget dots = nullptr;
  for (Cardinal i = 0; i < count; ++i) {
    // Compares the exact class, since a push button is a subclass of the label and XtIsSubclass
    // would take the row buttons for labels.
    if (XtClass(children[i]) == xmLabelWidgetClass) labels.push_back(kvtest::label_text(children[i]));
    if (XtIsSubclass(children[i], xmPushButtonWidgetClass) && kvtest::label_text(children[i]) == "...")
      dots = children[i];
  }
  // A number row appends its range to the prompt, giving "Copies (1 - 9)" for 1 to 9; an info row
  // gives its value a label of its own.
  for (const char* want : {"Banner pages", "Paper", "Title", "Copies (1 - 9)", "Device", "lp0"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), want), labels.end()) << want;
  // The traps action has no row.
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "      "), labels.end());
  Widget option = kvtest::find_widget(area, "optionMenu");
  ASSERT_NE(option, nullptr);
  Widget history = nullptr;
  XtVaGetValues(option, XmNmenuHistory, &history, nullptr);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(kvtest::label_text(history), "Letter");
  ASSERT_NE(dots, nullptr);
  click(dots);
  // The click has queued the sub-menu's node and asked for a step forward. As the code is only
  // recorded, the node can still be seen as the active one.
  ASSERT_EQ(codes, std::vector<int>{41});
  ASSERT_NE(active_node(), nullptr);
  EXPECT_EQ(active_node()->name, "banner");
}

TEST_F(Forms, AChoiceListClickChoosesAndStepsForward) {
  open("chvtrque", PROG_CHVTRQUE);
  auto list = std::make_shared<sclist_node>();
  list->label = "Data stream";
  // The middle item has no label and gets no buttons, yet it keeps its place in the numbering.
  list->items = {{"PCL", "Printer language", "pcl", "", ""},
                 {"", "", "", "", ""},
                 {"Text", "Plain lines", "text", "", ""}};
  list->no_of_items = 3;
  node_ptr n = new_node(NODE_SCLIST, list, "stream");
  ASSERT_EQ(xShowChoiceList(n.get()), 1);
  kvtest::pump(app(), 300ms);
  EXPECT_EQ(kvtest::label_text(getListHeader()), "Data stream");
  Widget text_button = nullptr;
  int buttons = 0;
  // A lambda cannot call itself by name, so the recursion goes through a std::function captured by
  // reference.
  std::function<void(Widget)> walk = [&](Widget w) {
    if (XtIsSubclass(w, xmPushButtonWidgetClass)) {
      ++buttons;
      if (kvtest::label_text(w) == "Plain lines") text_button = w;
    }
    if (XtIsComposite(w)) {
      WidgetList children = nullptr;
      Cardinal count = 0;
      XtVaGetValues(w, XtNchildren, &children, XtNnumChildren, &count, nullptr);
      for (Cardinal i = 0; i < count; ++i) walk(children[i]);
    }
  };
  walk(getFormWorkArea());
  // Two items with three buttons each; the one without a label is left out.
  EXPECT_EQ(buttons, 6);
  ASSERT_NE(text_button, nullptr);
  click(text_button);
  // The stored choice is the index into items, not the row on the screen: "Text" is the second row
  // shown but item 2.
  EXPECT_EQ(list->current, 2);
  EXPECT_EQ(codes, std::vector<int>{41});
}

TEST_F(Forms, MessagesBecomeDialogsOrLines) {
  open("chvtrque", PROG_CHVTRQUE);
  // Subtype 4: OK steps forward, Cancel back.
  for (int button : {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON}) {
    node_ptr q = new_message_node("Q", MSG_TYPE_QUESTION_ACTION, "Install the queue?", "");
    ASSERT_EQ(xShowMessage(q.get()), 1);
    kvtest::pump(app(), 200ms);
    Widget d = dialog("Question");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kvtest::label_text(XmMessageBoxGetChild(d, XmDIALOG_CANCEL_BUTTON)), "Cancel");
    EXPECT_EQ(kvtest::label_text(XmMessageBoxGetChild(d, XmDIALOG_OK_BUTTON)), "OK");
    EXPECT_EQ(kvtest::message_text(d), "Install the queue?");
    click(XmMessageBoxGetChild(d, static_cast<unsigned char>(button)));
    EXPECT_EQ(dialog("Question"), nullptr);
  }
  EXPECT_EQ(codes, (std::vector<int>{41, 45}));
  // The tools show every error.
  for (const char* text : {"First error", "Second error"}) {
    node_ptr e = new_message_node("E", MSG_TYPE_ERROR, text, "");
    ASSERT_EQ(xShowMessage(e.get()), 1);
  }
  kvtest::pump(app(), 200ms);
  int errors = 0;
  // Closes the error dialogs one after another until none is found. The break stops the loop
  // should a dialog refuse to close, and the count then misses 2.
  for (Widget d; (d = dialog("ErrorD")) != nullptr; ++errors) {
    click(XmMessageBoxGetChild(d, XmDIALOG_OK_BUTTON));
    if (errors > 3) break;
  }
  EXPECT_EQ(errors, 2);
  // Information goes to the message window, as do command lines.
  clearMessageWindow();
  node_ptr info = new_message_node("I", MSG_TYPE_INFO, "Queue q1 made.\n", "");
  ASSERT_EQ(xShowMessage(info.get()), 1);
  auto lines = std::make_shared<string_array>();
  // The lines bring their own line ends; they are appended to the information text as they are.
  lines->items = {"line one\n", "line two\n"};
  node_ptr out = new_node(NODE_SRUN_ERROR, lines, "out");
  ASSERT_EQ(xShowTextLines(out.get()), 1);
  EXPECT_EQ(messages(), "Queue q1 made.\nline one\nline two\n");
}

TEST_F(Forms, TheManagementWindowShowsOneErrorAtATime) {
  open("kestrovane", PROG_KESTROVANE);
  // The second error arrives while the first is still up and is dropped, not queued, so no dialog
  // is left after the single OK.
  for (const char* text : {"First error", "Dropped error"}) {
    node_ptr e = new_message_node("E", MSG_TYPE_ERROR, text, "");
    xShowMessage(e.get());
  }
  kvtest::pump(app(), 200ms);
  Widget d = dialog("ErrorD");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(kvtest::message_text(d), "First error");
  click(XmMessageBoxGetChild(d, XmDIALOG_OK_BUTTON));
  EXPECT_EQ(dialog("ErrorD"), nullptr);
  // After OK the next one shows again.
  node_ptr e = new_message_node("E", MSG_TYPE_ERROR, "Third error", "");
  xShowMessage(e.get());
  kvtest::pump(app(), 200ms);
  d = dialog("ErrorD");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(kvtest::message_text(d), "Third error");
}

// The exit question's second button ends the program with 0 (in a child: the end is real).
TEST_F(Forms, TheExitQuestionEndsTheProgram) {
  open("chvtrque", PROG_CHVTRQUE);
  node_ptr q = new_message_node("Q", MSG_TYPE_QUESTION, "Leave?", "");
  ASSERT_EQ(xShowMessage(q.get()), 1);
  kvtest::pump(app(), 200ms);
  Widget d = dialog("Question");
  ASSERT_NE(d, nullptr);
  Widget cancel = XmMessageBoxGetChild(d, XmDIALOG_CANCEL_BUTTON);
  EXPECT_EQ(kvtest::label_text(cancel), nls_message(272));
  // The child gets a copy of the widgets and the parent's X connection, so it must leave through
  // _exit, which runs no exit handlers and flushes no buffers.
  pid_t pid = fork();
  if (pid == 0) {
    // The exit status tells the cases apart: 42 when the program asks to end with 0, 1 when it
    // asks with another code, and 2 from the line below when the callback simply returns.
    detail::set_exit_function([](int code) { _exit(code == 0 ? 42 : 1); });
    // Calls the callback directly, as a click would need the event loop on a connection now shared
    // with the parent.
    XtCallCallbacks(d, XmNcancelCallback, nullptr);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_TRUE(codes.empty());
}

TEST_F(Forms, AnInfoLineAlone) {
  open("lsvtrque", PROG_LSVTRQUE);
  auto info = std::make_shared<info_line>();
  info->label = "Queue";
  info->value = "q1";
  node_ptr n = new_node(NODE_INFO, info, "q");
  ASSERT_EQ(xShowInfoLine(n.get()), 1);
  kvtest::pump(app(), 100ms);
  Widget area = getFormWorkArea();
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(area, XtNchildren, &children, XtNnumChildren, &count, nullptr);
  // Outside a menu the name and the value share one label with five spaces between them, where a
  // menu row makes separate labels.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(kvtest::label_text(children[0]), "Queue     q1");
  EXPECT_EQ(kvtest::label_text(getListHeader()), " ");
}

TEST_F(Forms, AMenuOfMoreThanAHundredRowsWaitsWithTheWorkingDialog) {
  open("chvtrque", PROG_CHVTRQUE);
  auto menu = std::make_shared<menu_node>();
  menu->label = "Many";
  // 101 is the first count above a hundred, the point from which the working dialog is used.
  for (int i = 0; i < 101; ++i) {
    auto info = std::make_shared<info_line>();
    info->label = "Row " + std::to_string(i);
    info->value = "v";
    menu->items.push_back(*new_node(NODE_INFO, info, "row"));
  }
  menu->no_of_items = 101;
  node_ptr n = new_node(NODE_MENU, menu, "many");
  // The dialog is up while the rows are made: a connection of the test's own looks for it.
  const std::string display = server_->display_name();
  // Written by the probe thread and read here, hence atomic.
  std::atomic<bool> seen{false};
  // xShowMenu keeps this thread busy until the rows are made and the dialog is gone again, so only
  // a second thread can see it. It gives up after 5 seconds or when no connection can be made,
  // leaving seen false.
  std::thread probe([&] {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    seen = kvtest::wait_for_window(d, " ", 5s) != None;
    XCloseDisplay(d);
  });
  ASSERT_EQ(xShowMenu(n.get()), 1);
  probe.join();
  EXPECT_TRUE(seen);
  // By the time the call returns the dialog must be gone, and the probe is the only witness that
  // it was there.
  EXPECT_EQ(getWorkingDialog(), nullptr);
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(getFormWorkArea(), XtNchildren, &children, XtNnumChildren, &count, nullptr);
  // The marker, then label, blank and value per row.
  EXPECT_EQ(count, 1u + 3u * 101u);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// vtrprt's own screens under X: the task list by click, the device name typed (refused past
// what the node holds), Accept to the attachment list, the print server's menu with its masked
// write community, Cancel back to the name; then a parallel device made through the lists.
TEST_F(Forms, VtrprtMakesAParallelDeviceAsTheCommandLineDoes) {
  // Recording is off, so each click runs the real menu action and moves to the next screen.
  open("vtrprt", PROG_VTRPRT, false);
  register_actions();
  ASSERT_EQ(load_screen_tree(), 0);
  register_dev_que_core();
  set_mode(3);
  set_return_to_menu(1);
  node_ptr top = find_child_node(get_top_tree(), "vtrprtTopNode");
  ASSERT_NE(top, nullptr);
  // Pushing the top node makes it the active node, which is what showNode is given below.
  ASSERT_EQ(push_node(top.get()), 0);
  hideActionButtons();
  showNode(active_node());
  kvtest::pump(app(), 300ms);
  EXPECT_EQ(kvtest::label_text(getListHeader()), "Printer and Queue Administration");
  // Returns the first push button with this label, or null when none is there yet. Subtrees being
  // destroyed are skipped, so a button of the screen just left is not clicked by mistake.
  auto button_labelled = [](const std::string& text) {
    Widget found = nullptr;
    std::function<void(Widget)> walk = [&](Widget w) {
      if (found || w->core.being_destroyed) return;
      if (XtIsSubclass(w, xmPushButtonWidgetClass) && kvtest::label_text(w) == text) found = w;
      if (XtIsComposite(w)) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(w, XtNchildren, &children, XtNnumChildren, &count, nullptr);
        for (Cardinal i = 0; i < count; ++i) walk(children[i]);
      }
    };
    if (Widget area = getFormWorkArea()) walk(area);
    return found;
  };
  Widget create = button_labelled("Create a virtual device");
  ASSERT_NE(create, nullptr);
  click(create);
  // The next screen is built by the action while events are served, so the test waits for its
  // field for up to 5 seconds instead of looking once.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return field() != nullptr; }, 5s));
  EXPECT_EQ(kvtest::label_text(getListHeader()), "Device Name");
  Widget text = field();
  XmTextSetSelection(text, 0, XmTextGetLastPosition(text), CurrentTime);
  XmTextRemove(text);
  // A blank or slash is refused; past 14 characters nothing goes in.
  type(text, "dev 1/abcdefghijklmnop");
  EXPECT_EQ(text_of(text), "dev1abcdefghij");
  EXPECT_NE(messages().find(nls_message(517, static_cast<int>('/'))), std::string::npos) << messages();
  leave();
  EXPECT_EQ(busy_depth(), 0);
  Widget accept = getActionButton("Accept");
  ASSERT_TRUE(sensitive(accept));
  click(accept);
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return button_labelled("Network Connection") != nullptr; }, 5s))
      << kvtest::label_text(getListHeader()) << "\n" << messages();
  // The print server's menu: host and read community in clear, the write community masked.
  click(button_labelled("Network Connection"));
  std::vector<Widget> texts;
  ASSERT_TRUE(kvtest::pump_until(app(), [&] {
    // Cleared on every poll, so that the widgets kept come from one pass over the finished menu;
    // the wait ends only with exactly three texts, in the order host, read community, write
    // community.
    texts.clear();
    std::function<void(Widget)> walk = [&](Widget w) {
      if (w->core.being_destroyed) return;
      if (XmIsText(w)) texts.push_back(w);
      if (XtIsComposite(w)) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(w, XtNchildren, &children, XtNnumChildren, &count, nullptr);
        for (Cardinal i = 0; i < count; ++i) walk(children[i]);
      }
    };
    if (Widget area = getFormWorkArea()) walk(area);
    return texts.size() == 3;
  }, 5s)) << texts.size();
  EXPECT_EQ(text_of(texts[1]), "vorneh");
  EXPECT_EQ(text_of(texts[2]), "******");
  EXPECT_EQ(detail::masked_text(texts[2]), "vorneh");
  // Back twice: the attachment list, then the name as typed.
  click(getActionButton("Cancel"));
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return button_labelled("Network Connection") != nullptr; }, 5s));
  click(getActionButton("Cancel"));
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return field() != nullptr; }, 5s));
  EXPECT_EQ(text_of(field()), "dev1abcdefghij");

  // On to a parallel device: the file it leaves is the command line's.
  XmTextSetSelection(field(), 0, XmTextGetLastPosition(field()), CurrentTime);
  XmTextRemove(field());
  type(field(), "devx");
  leave();
  click(getActionButton("Accept"));
  // Each choice leads to the next screen, so its button is waited for before the click; the last
  // one sets off the making of the device.
  for (const char* choice : {"Parallel Connection", "First Parallel", "no"}) {
    SCOPED_TRACE(choice);
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return button_labelled(choice) != nullptr; }, 5s))
        << kvtest::label_text(getListHeader()) << "\n" << messages();
    click(button_labelled(choice));
  }
  const std::string dir = "/usr/spool/kestrovane/vir_devices/";
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return root_->exists(dir + "devx"); }, 5s)) << messages();
  // The same device made by the command line under the name devy, as a yardstick for the file the
  // screens wrote.
  kvtest::RunResult cli =
      kvtest::run_program({kvtest::stage_bin("mkvtrdev"), "-NS", "-c", "-d", "devy", "-par", "-p", "/dev/lp0"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  std::string by_hand = root_->read(dir + "devx");
  std::string by_cli = root_->read(dir + "devy");
  // The device names are the one difference allowed, so both become NAME. The loop searches from
  // the start each time and ends because the new text contains neither name.
  for (std::string* t : {&by_hand, &by_cli})
    for (size_t p; (p = t->find(t == &by_hand ? "devx" : "devy")) != std::string::npos;) t->replace(p, 4, "NAME");
  EXPECT_EQ(by_hand, by_cli);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Which button a menu with a field offers: Apply for chvtrprt, Accept to go on, Done in a change
// with nothing queued.
TEST_F(Forms, AMenuOffersTheButtonOfItsMode) {
  open("chvtrque", PROG_CHVTRQUE);
  struct Case {
    int mode, change;
    const char* offered;
  };
  const Case cases[] = {{2, 0, "SetEntries"}, {9, 0, "Accept"}, {9, 1, "Done"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    // The buttons keep their state between passes, so the one offered by the case before is taken
    // away first.
    hideActionButtons();
    set_mode(c.mode);
    set_change_mode(c.change);
    auto menu = std::make_shared<menu_node>();
    menu->label = "Settings";
    menu->items.push_back(*string_field("Title", 20));
    menu->no_of_items = 1;
    node_ptr n = new_node(NODE_MENU, menu, "settings");
    ASSERT_EQ(xShowMenu(n.get()), 1);
    kvtest::pump(app(), 100ms);
    // All three are checked in each case, so offering the right button together with a second one
    // fails as well.
    for (const char* name : {"SetEntries", "Accept", "Done"}) {
      Widget b = getActionButton(name);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->core.mapped_when_managed != 0, std::string(name) == c.offered) << name;
    }
  }
}

TEST_F(Forms, ASecondMessageWindowIsRefused) {
  open("chvtrque", PROG_CHVTRQUE);
  clearMessageWindow();
  // The main window already owns a text of the name "ErrorWindow", so the call makes no second
  // one: it returns the existing widget and reports the refusal there. The parent falls back to
  // the work window when there is no form area.
  Widget w = createTextField(getFormWorkArea() ? getFormWorkArea() : getWorkWindow(), "ErrorWindow", true, true, 4, 0,
                             nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(w, getMessageWindow());
  EXPECT_EQ(messages(), "Error: Window already exist.");
}

}  // namespace
}  // namespace kv
