// The tabs of the graphical view in the test's process on a private Xvfb: the supply pictures and
// texts of each model group, switching tabs with the pointer, the tab records of large printer
// numbers, the panel-lock indicator, the bubble help and the cartridge tool.
#include "xui_fixture.h"  // first: GoogleTest before the X headers

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xresource.h>
#include <Xm/BulletinB.h>
#include <Xm/DrawnB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/lists.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "nodes/node.h"
#include "printerlist/printerlist.h"
#include "test_hooks.h"
#include "xui/pixmap_cache.h"
#include "xui/treeview.h"
#include "xui/view_tabs.h"

namespace {

using namespace std::chrono_literals;
using namespace kv;

// One row of raw supply data: printer() hands the text to update_supply_levels() under this row
// index. The text is a run of KEY=value pairs joined by colons, and rows count from 1.
struct supply {
  int index;
  const char* text;
};

// Everything a label below a widget shows: its name, place, picture (by name) or text, bubble.
struct shown {
  // The Xt widget name. Several labels of one tab share it, so position and order tell them apart.
  std::string name;
  int x, y;
  // Holds the picture's file name without .xpm when the label shows a pixmap, otherwise its text;
  // collect() decides by the label type.
  std::string what;
  // Empty when the widget has no bubble text, so a missing bubble and an empty one compare equal.
  std::string bubble;
  // Compares every field, which lets EXPECT_EQ check whole vectors of labels at once, including
  // their order and number.
  bool operator==(const shown&) const = default;
};
// GoogleTest uses this to print the labels of a failed comparison readably instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& o, const shown& s) {
  return o << "{" << s.name << " " << s.x << "," << s.y << " '" << s.what << "' bubble '" << s.bubble << "'}";
}

// Shared ground of the tests here: it makes printers with chosen models and supplies, builds views
// for them, drives a real pointer through xdotool and reads back what the widgets hold. Tests
// usually go printer(), board(), tabs(), then build one tab; show() is needed only where the
// server must deliver pointer events or draw.
class ViewTabs : public kvtest::XSession {
 protected:
  void SetUp() override {
    kvtest::XSession::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so this check stops the rest
    // from running without a session.
    if (HasFatalFailure()) return;
    kvtest::reset_hooks();
    detail::reset_status_model_for_tests();
    detail::reset_pixmap_cache_for_tests();
    // Comes after reset_hooks(), so the reset cannot undo it. The hook points at this fixture's
    // own list, and TearDown takes it out before the fixture goes.
    kvtest::hooks().printers = &printers_;
    start({"kestrovane"});
  }
  void TearDown() override {
    removeBubbleHelp();
    // Drops a rights override that a test such as the lock indicator's may have left, so it does
    // not leak into the next test.
    detail::set_tab_rights_for_tests(std::nullopt);
    kvtest::hooks().printers = nullptr;
    kvtest::XSession::TearDown();
    // The printers are freed after the session's teardown because widgets refer to them: closing a
    // view clears handles in the printer's status record, for instance.
    for (node* n : nodes_) free_printer_node(n);
    detail::reset_status_model_for_tests();
  }

  // Makes a printer, puts it on the hooked list and feeds its supply rows in order. The returned
  // pointer is borrowed: the node owns the record until TearDown, so tests must not free it.
  // Numbers should be unique within a test, since the tab and lock records are looked up by
  // number.
  printer_record* printer(int model, int number, const std::vector<supply>& supplies = {}) {
    const uint8_t addr[4] = {127, 0, 0, 9};
    // The host name and the '2' come back in the cartridge tool's command line as "-h inky" and
    // "-p 2".
    auto p = new_printer_from_host(new_host_entry_raw("inky", addr), number, '2');
    p->address.model = static_cast<uint16_t>(model);
    // Taken before the unique_ptr is moved into the node, because p is empty afterwards.
    printer_record* r = p.get();
    // Gives the printer the status record that printer_status() returns later.
    new_status_property(r);
    node* n = new_printer_node(std::move(p));
    list_append(&printers_, n);
    nodes_.push_back(n);
    for (const supply& s : supplies) update_supply_levels(s.text, s.index, r);
    return r;
  }

  // A view shell with its board, as the graphical view makes them.
  Widget board(int x = 50, int y = 50) {
    // Each call overwrites shell_, so a test with two views must save the first shell itself. The
    // shell is created but not popped up; show() does that.
    shell_ = XtVaCreatePopupShell("view", topLevelShellWidgetClass, top(), XmNx, x, XmNy, y, XmNwidth, 760,
                                  XmNheight, 520, nullptr);
    // XmRESIZE_NONE keeps the board at 760 by 520 whatever children are added, so positions
    // checked against fixed numbers do not depend on its content.
    Widget b = XtVaCreateManagedWidget("fullGUIBoard", xmBulletinBoardWidgetClass, shell_, XmNwidth, 760, XmNheight,
                                       520, XmNresizePolicy, XmRESIZE_NONE, XmNmarginWidth, 2, XmNmarginHeight, 2,
                                       nullptr);
    return b;
  }
  // Pops up the shell of the latest board() call and waits until the server has really mapped it;
  // a click sent earlier would miss the widgets. The extra 200 ms lets the first exposures be
  // drawn.
  void show() {
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(shell_); }, 10s));
    kvtest::pump(app(), 200ms);
  }
  // Builds the tab row at 310,100 with forms of 425 by 280. The entries of the result are indexed
  // by TAB_PANEL, TAB_OPTIONS, TAB_STATUS and TAB_INK; an entry past count is null.
  std::array<Widget, 4> tabs(Widget b, int count, printer_record* p) {
    return buildTabs(b, 310, 100, 425, 280, count, p->number, static_cast<int>(p->address.model));
  }

  // Asks the same cache the view uses, so the same name yields the same Pixmap id. picture_name()
  // rests on that: it compares ids, not pixels.
  Pixmap picture(const std::string& dir, const std::string& name) { return getPixmap(top(), dir, name, nullptr, nullptr); }
  // The name of the picture of one of the directories that is p.
  std::string picture_name(Pixmap p, const std::vector<std::string>& dirs) {
    // A label without a picture holds XmUNSPECIFIED_PIXMAP, which is not None, so both values have
    // to be tested.
    if (p == None || p == XmUNSPECIFIED_PIXMAP) return "<none>";
    for (const std::string& dir : dirs) {
      std::error_code ec;
      // With the error code overload a directory that cannot be opened gives an empty loop instead
      // of an exception, and the search goes on with the next one.
      for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() != ".xpm") continue;
        std::string name = e.path().stem().string();
        // Loads each candidate through the cache until one has the id looked for, so a lookup can
        // bring in pictures that the view itself never used.
        if (picture(dir, name) == p) return name;
      }
    }
    return "<other>";
  }
  static std::string text_of(Widget w) { return kvtest::label_text(w); }

  // The labels below w, depth first, with their pictures or texts.
  void collect(Widget w, std::vector<shown>& out) {
    // Only composites have XmNchildren; asking a plain label for it would leave kids and n as they
    // were.
    if (!XtIsComposite(w)) return;
    WidgetList kids = nullptr;
    Cardinal n = 0;
    // The toolkit returns its own child array here, not a copy: it must not be freed, and it is
    // valid only while no child is added or removed.
    XtVaGetValues(w, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    for (Cardinal i = 0; i < n; ++i) {
      Widget c = kids[i];
      // XmIsLabel is also true for subclasses, push buttons among them. Drawn buttons are left out
      // here; the tree test looks for those itself.
      if (XmIsLabel(c) && !XmIsDrawnButton(c)) {
        // The variable types must match the resources' own sizes (unsigned char, Pixmap,
        // Position), because XtVaGetValues writes through the pointers without converting.
        unsigned char type = XmSTRING;
        Pixmap p = None;
        Position x = 0, y = 0;
        XtVaGetValues(c, XmNlabelType, &type, XmNlabelPixmap, &p, XmNx, &x, XmNy, &y, nullptr);
        // Only the size 20 icon directory is searched, so a picture from elsewhere is reported as
        // "<other>" and fails the comparison.
        std::string what = type == XmPIXMAP ? picture_name(p, {iconSizeDir(20)}) : text_of(c);
        out.push_back({XtName(c), x, y, what, detail::bubble_help_text(c).value_or("")});
      }
      // Descends into labels' siblings and containers alike; a child is recorded before whatever
      // lies below it, so the result follows creation order at each level.
      collect(c, out);
    }
  }
  std::vector<shown> labels(Widget w) {
    std::vector<shown> out;
    collect(w, out);
    return out;
  }

  // Runs xdotool while the toolkit serves the events it makes.
  bool xdotool(std::vector<std::string> args) {
    // Returns true only if xdotool ended by itself with status 0 within 20 seconds. The toolkit
    // runs in this process, so a plain blocking wait would leave the events xdotool causes
    // unserved.
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    // The pointers refer into args, which therefore must not change until the child has started.
    // Building argv before fork() leaves the child nothing to do but exec.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      execvp("xdotool", argv.data());
      // _exit skips the exit handlers and stdio flushing of the copied test process; running them
      // in the child could disturb the shared X connection or print buffered output twice. Status
      // 127 makes the caller return false.
      _exit(127);
    }
    int status = 0;
    // WNOHANG makes each poll return at once: 0 while the child runs, its pid once it has ended.
    bool done = kvtest::pump_until(app(), [&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
    if (!done) {
      kill(pid, SIGKILL);
      // After the kill this blocking wait reaps the child, so no zombie is left.
      waitpid(pid, &status, 0);
    }
    // Events can still be on their way when xdotool has already exited, so the toolkit gets a
    // little longer to handle them.
    kvtest::pump(app(), 150ms);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Gives the middle in root window coordinates, which is what xdotool expects: a button whose
  // corner is at root 140,100 and which is 80 by 30 gives 180,115.
  void centre(Widget w, int* x, int* y) {
    Position rx = 0, ry = 0;
    XtTranslateCoords(w, 0, 0, &rx, &ry);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    *x = rx + width / 2;
    *y = ry + height / 2;
  }
  // Moves and presses in one xdotool run, so the widget also gets an enter event, and with it
  // possibly a bubble, before the press.
  void click(Widget w) {
    int x, y;
    centre(w, &x, &y);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  }
  void hover(Widget w) {
    int x, y;
    centre(w, &x, &y);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
  }
  // Parks the pointer near the screen's corner, away from the buttons and tabs of the views, so
  // that the widget it was on gets a leave event.
  void pointer_away() { ASSERT_TRUE(xdotool({"mousemove", "2", "2"})); }

  // Managed is the state the tab switch changes; it can be read even when the shell was never
  // popped up. A null widget counts as not managed.
  static bool managed(Widget w) { return w && XtIsManaged(w); }
  static std::vector<bool> managed_forms(const std::array<Widget, 4>& forms, int count) {
    std::vector<bool> m;
    for (int i = 0; i < count; ++i) m.push_back(managed(forms[static_cast<size_t>(i)]));
    return m;
  }
  // Counts direct children only. Widgets already marked for destruction are skipped, because Xt
  // may keep them in the child list until the second phase of the destroy.
  static int named_children(Widget w, const char* name) {
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(w, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    int count = 0;
    for (Cardinal i = 0; i < n; ++i)
      if (std::string(XtName(kids[i])) == name && !kids[i]->core.being_destroyed) ++count;
    return count;
  }

  // The list the code under test sees through the hook. It holds the same nodes as nodes_, which
  // is the one used for freeing them.
  ptr_list printers_;
  std::vector<node*> nodes_;
  // The shell of the latest board(); show() pops up this one, and tests destroy it to close the
  // view.
  Widget shell_ = nullptr;
};

// ---- supply pictures ------------------------------------------------------------------------------

TEST_F(ViewTabs, InkTabShowsEachModelGroupsPicturesPlacesAndTexts) {
  const std::string na = "Not Available";
  struct ink_case {
    const char* what;
    int model;
    std::vector<supply> supplies;
    // Expected labels in the order collect() finds them. In the cartridge cases the percentage
    // comes before its picture.
    std::vector<shown> want;
  };
  // The picture number follows the share left. For four toners, 9 of 20 is 4.5 tenths and gives
  // _5, while 0 of 10 still gives _1. For model 13 the count is usage: 50 of 200 leaves 75.0% and
  // _8, and 250 of 100 stops at 0.0%. For inkjet, 140 of 100 shows 100.0% though the bubble keeps
  // the raw 140. The single toner runs the other way: toner_1 is full, toner_5 nearly empty.
  const std::vector<ink_case> cases = {
      {"one toner, level 8",
       8,
       {{1, "TOTAL_LEVELS=10:CUR_LEVEL=8:TONER_CAPACITY=6000:PAGES_PRINTED=1200"}},
       {{"label", 40, 33, "Toner", ""},
        {"LOGO", 123, 60, "toner_2", "Current Level:8"},
        {"label", 90, 120, "Toner Capacity:6000", ""},
        {"label", 90, 150, "Pages Printed:1200", ""}}},
      {"one toner, level 1", 20, {{1, "TOTAL_LEVELS=10:CUR_LEVEL=1"}},
       {{"label", 40, 33, "Toner", ""},
        {"LOGO", 123, 60, "toner_5", "Current Level:1"},
        {"label", 90, 120, "Toner Capacity:" + na, ""},
        {"label", 90, 150, "Pages Printed:" + na, ""}}},
      {"one toner, level 10 and 5", 18, {{1, "TOTAL_LEVELS=10:CUR_LEVEL=10"}},
       {{"label", 40, 33, "Toner", ""},
        {"LOGO", 123, 60, "toner_1", "Current Level:10"},
        {"label", 90, 120, "Toner Capacity:" + na, ""},
        {"label", 90, 150, "Pages Printed:" + na, ""}}},
      {"one toner without total", 8, {{1, "CUR_LEVEL=8"}}, {}},
      {"four toners",
       9,
       {{1, "TOTAL_LEVELS=10:CUR_LEVEL=3"},
        {2, "TOTAL_LEVELS=10:CUR_LEVEL=10"},
        {3, "TOTAL_LEVELS=10:CUR_LEVEL=0"},
        {4, "TOTAL_LEVELS=20:CUR_LEVEL=9"}},
       {{"LOGO", 25, 30, "toners_b_3", "Current Level=3 Total Levels=10"},
        {"LOGO", 237, 30, "toners_c_10", "Current Level=10 Total Levels=10"},
        {"LOGO", 25, 170, "toners_m_1", "Current Level=0 Total Levels=10"},
        {"LOGO", 237, 170, "toners_y_5", "Current Level=9 Total Levels=20"}}},
      {"four toners, the second without total",
       21,
       {{1, "TOTAL_LEVELS=10:CUR_LEVEL=3"}, {2, "TOTAL_LEVELS=0:CUR_LEVEL=3"}, {3, "TOTAL_LEVELS=10:CUR_LEVEL=3"}},
       {{"LOGO", 25, 30, "toners_b_3", "Current Level=3 Total Levels=10"}}},
      {"seven cartridges: the dot count is what was used",
       13,
       {{1, "MAX_DOT_COUNT=100:CURR_DOT_COUNT=20"},
        {2, "MAX_DOT_COUNT=100:CURR_DOT_COUNT=0"},
        {3, "MAX_DOT_COUNT=100:CURR_DOT_COUNT=100"},
        {4, "MAX_DOT_COUNT=200:CURR_DOT_COUNT=50"},
        {5, "MAX_DOT_COUNT=100:CURR_DOT_COUNT=250"},
        {6, "MAX_DOT_COUNT=1000:CURR_DOT_COUNT=333"},
        {7, "MAX_DOT_COUNT=100:CURR_DOT_COUNT=96"}},
       {{"label", 25, 110, "80.0%", ""},
        {"LOGO", 15, 30, "tonerc_b_8", "Current Level=20 Total Levels=100"},
        {"label", 131, 110, "100.0%", ""},
        {"LOGO", 121, 30, "tonerc_c_10", "Current Level=0 Total Levels=100"},
        {"label", 237, 110, "0.0%", ""},
        {"LOGO", 227, 30, "tonerc_y_1", "Current Level=100 Total Levels=100"},
        {"label", 343, 110, "75.0%", ""},
        {"LOGO", 333, 30, "tonerc_m_8", "Current Level=50 Total Levels=200"},
        {"label", 25, 250, "0.0%", ""},
        {"LOGO", 15, 170, "tonerc_b_1", "Current Level=250 Total Levels=100"},
        {"label", 131, 250, "66.7%", ""},
        {"LOGO", 121, 170, "tonerc_c_7", "Current Level=333 Total Levels=1000"},
        {"label", 237, 250, "4.0%", ""},
        {"LOGO", 227, 170, "tonerc_m_1", "Current Level=96 Total Levels=100"}}},
      {"inkjet: four places, 50 lower, the level limited to the total",
       15,
       {{1, "TOTAL_LEVELS=100:CUR_LEVEL=25"},
        {2, "TOTAL_LEVELS=100:CUR_LEVEL=140"},
        {3, "TOTAL_LEVELS=8:CUR_LEVEL=4"},
        {4, "TOTAL_LEVELS=100:CUR_LEVEL=5"},
        {5, "TOTAL_LEVELS=100:CUR_LEVEL=50"}},
       {{"label", 25, 160, "25.0%", ""},
        {"LOGO", 15, 80, "tonerc_b_3", "Current Level=25 Total Levels=100"},
        {"label", 131, 160, "100.0%", ""},
        {"LOGO", 121, 80, "tonerc_c_10", "Current Level=140 Total Levels=100"},
        {"label", 237, 160, "50.0%", ""},
        {"LOGO", 227, 80, "tonerc_y_5", "Current Level=4 Total Levels=8"},
        {"label", 343, 160, "5.0%", ""},
        {"LOGO", 333, 80, "tonerc_m_1", "Current Level=5 Total Levels=100"}}},
      {"inkjet: a row with total 0 ends the tab",
       15,
       {{1, "TOTAL_LEVELS=100:CUR_LEVEL=25"}, {2, "TOTAL_LEVELS=0:CUR_LEVEL=10"}, {3, "TOTAL_LEVELS=100:CUR_LEVEL=50"}},
       {{"label", 25, 160, "25.0%", ""}, {"LOGO", 15, 80, "tonerc_b_3", "Current Level=25 Total Levels=100"}}},
  };
  // Each case takes a new printer number, so no tab record or supply row of an earlier case can be
  // found by a later one.
  int number = 10;
  for (const ink_case& c : cases) {
    SCOPED_TRACE(c.what);
    printer_record* p = printer(c.model, ++number, c.supplies);
    Widget b = board();
    std::array<Widget, 4> forms = tabs(b, 4, p);
    // An ASSERT, since buildInkTab() is given this form next.
    ASSERT_NE(forms[TAB_INK], nullptr);
    buildInkTab(forms[TAB_INK], p);
    // The view is never popped up here: names, places and pictures are resources that can be read
    // from unmapped widgets.
    std::vector<shown> got = labels(forms[TAB_INK]);
    // The message's own trailing blank is not part of what the table compares.
    for (shown& s : got)
      if (s.what == "Toner ") s.what = "Toner";
    // An empty want, as for the toner without a total, demands that the tab has no label at all,
    // not merely that the supplies are missing.
    EXPECT_EQ(got, c.want);
    // Closes this case's view before the next case calls board(), which would overwrite the only
    // pointer to the shell.
    XtDestroyWidget(shell_);
    kvtest::pump(app(), 20ms);
  }
}

TEST_F(ViewTabs, CartridgeBubblesNameTheSupply) {
  printer_record* p = printer(14, 5, {{1, "MAX_DOT_COUNT=100:CURR_DOT_COUNT=20"}, {2, "MAX_DOT_COUNT=100:CURR_DOT_COUNT=20"}});
  kv_printer_info info;
  // With supply names known, the bubble gives the name; without this property the same pictures
  // carry "Current Level=... Total Levels=...", as the table above expects. The names are matched
  // to the rows by index.
  info.supplies = {{1, 0, "INK:black"}, {2, 0, "INK:cyan"}};
  // release() hands the property to the printer's list. It has to be there before buildInkTab(),
  // which sets the bubble texts.
  list_append(&p->properties, new_fullgui_property(&info, 0).release());
  Widget b = board();
  std::array<Widget, 4> forms = tabs(b, 4, p);
  buildInkTab(forms[TAB_INK], p);
  std::vector<std::string> bubbles;
  for (const shown& s : labels(forms[TAB_INK]))
    if (s.name == "LOGO") bubbles.push_back(s.bubble);
  // The expected texts come from supply_name_text() itself, so the wording may change without
  // touching this test.
  EXPECT_EQ(bubbles, (std::vector<std::string>{*supply_name_text(1, printer_fullgui(p)), *supply_name_text(2, printer_fullgui(p))}));
  // Guards the comparison above: if the lookup ignored its index, both sides would still agree.
  EXPECT_NE(bubbles[0], bubbles[1]);
}

// ---- the tab count's supply check -----------------------------------------------------------------

TEST_F(ViewTabs, SupplyCheckDecidesTheInkTab) {
  struct check_case {
    int model;
    std::vector<supply> supplies;
    bool want;
  };
  // The check looks for a positive total in a row the model's tab can show. Model 18 has one
  // toner, so row 2 is ignored; models 9 and 13 are satisfied by their last row alone, 4 and 7.
  // Totals of 0 or -4 do not count, and models 13 and 14 take the total from MAX_DOT_COUNT. Model
  // 251 has no supply tab, so even a good row gives false.
  const std::vector<check_case> cases = {
      {8, {{1, "TOTAL_LEVELS=10"}}, true},
      {8, {{1, "CUR_LEVEL=10"}}, false},  // "Not Available" is no level
      {8, {}, false},
      {18, {{2, "TOTAL_LEVELS=10"}}, false},  // one toner: only row 1 counts
      {9, {{4, "TOTAL_LEVELS=10"}}, true},
      {21, {{1, "TOTAL_LEVELS=0"}, {3, "TOTAL_LEVELS=-4"}}, false},
      {13, {{7, "MAX_DOT_COUNT=5"}}, true},
      {14, {{1, "MAX_DOT_COUNT=0"}}, false},
      {15, {{4, "TOTAL_LEVELS=10"}}, true},
      {15, {{6, "TOTAL_LEVELS=10"}}, false},  // the tab shows four places: row 6 alone gives nothing to show
      {251, {{1, "TOTAL_LEVELS=10"}}, false},
  };
  int number = 40;
  for (const check_case& c : cases) {
    printer_record* p = printer(c.model, ++number, c.supplies);
    EXPECT_EQ(has_supply_levels(p), c.want) << c.model << " case " << number;
  }
  // A null printer is a valid argument and simply has no levels.
  EXPECT_FALSE(has_supply_levels(nullptr));
}

// ---- tabs ---------------------------------------------------------------------------------------

TEST_F(ViewTabs, ThreeOrFourTabsWithTheirPicturesAndTooltips) {
  struct count_case {
    int model, count;
    std::vector<std::string> tips;
  };
  // The count is passed in by the caller, so the same model is tried with three and four tabs.
  // Only the fourth tip depends on the model: toner for 8, ink for 13 and 14.
  const std::vector<count_case> cases = {
      {8, 3, {"Remote Operator Panel", "Printer Option", "Printer Status"}},
      {8, 4, {"Remote Operator Panel", "Printer Option", "Printer Status", "Toner Level Information"}},
      {13, 4, {"Remote Operator Panel", "Printer Option", "Printer Status", "Ink Level Information"}},
      {14, 4, {"Remote Operator Panel", "Printer Option", "Printer Status", "Ink Level Information"}},
  };
  int number = 60;
  for (const count_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " with " << c.count);
    printer_record* p = printer(c.model, ++number);
    Widget b = board();
    std::array<Widget, 4> forms = tabs(b, c.count, p);
    std::vector<std::string> tips, pictures;
    for (int i = 0; i < 4; ++i) {
      Widget l = tab_label(p->number, i);
      // Tabs past the count must be absent in both places, the label lookup and the returned
      // forms.
      if (i >= c.count) {
        EXPECT_EQ(l, nullptr);
        EXPECT_EQ(forms[static_cast<size_t>(i)], nullptr);
        continue;
      }
      ASSERT_NE(l, nullptr);
      tips.push_back(detail::bubble_help_text(l).value_or(""));
      Pixmap pm = None;
      XtVaGetValues(l, XmNlabelPixmap, &pm, nullptr);
      // The tab pictures come from icons_dir() itself, not from the size 20 directory that the
      // supply pictures use.
      pictures.push_back(picture_name(pm, {icons_dir()}));
      kvtest::geometry g = kvtest::widget_geometry(l);
      // Labels start 10 to the right of the tab area and are 62 apart: tab 3 is at 310 + 10 + 186
      // = 506.
      EXPECT_EQ(g.x, 310 + 10 + i * 62);
      // The label row begins 5 above the y of 100 given to buildTabs(), and the form below starts
      // 35 under it, at 135, with the full width and height asked for.
      EXPECT_EQ(g.y, 95);
      kvtest::geometry f = kvtest::widget_geometry(forms[static_cast<size_t>(i)]);
      EXPECT_EQ(std::vector<int>({f.x, f.y, f.width, f.height}), std::vector<int>({310, 135, 425, 280}));
    }
    EXPECT_EQ(tips, c.tips);
    // A new view starts on tab 0, which is why only the first picture is the pressed one.
    std::vector<std::string> want_pictures = {"TaboppanelPressed", "Taboption", "Tabstatus", "Tabink"};
    // With three tabs this cuts off "Tabink".
    want_pictures.resize(static_cast<size_t>(c.count));
    EXPECT_EQ(pictures, want_pictures);
    std::vector<bool> first_only(static_cast<size_t>(c.count), false);
    first_only[0] = true;
    EXPECT_EQ(managed_forms(forms, c.count), first_only);
    XtDestroyWidget(shell_);
    kvtest::pump(app(), 20ms);
  }
}

TEST_F(ViewTabs, ClickingATabShowsItsFormAlone) {
  printer_record* p = printer(8, 3, {{1, "TOTAL_LEVELS=10:CUR_LEVEL=8"}});
  Widget b = board();
  std::array<Widget, 4> forms = tabs(b, 4, p);
  // The clicks below are real pointer events, so the shell must be on the screen.
  show();
  struct step {
    int click;
    std::vector<bool> managed;
  };
  // Tab 3 is clicked twice in a row to prove that a second click keeps its form up instead of
  // toggling it. The last step returns to tab 0, which the check after the loop relies on.
  const std::vector<step> steps = {
      {2, {false, false, true, false}}, {3, {false, false, false, true}}, {3, {false, false, false, true}},
      {1, {false, true, false, false}}, {0, {true, false, false, false}},
  };
  const char* const normal[4] = {"Taboppanel", "Taboption", "Tabstatus", "Tabink"};
  for (const step& s : steps) {
    SCOPED_TRACE(testing::Message() << "click on tab " << s.click);
    click(tab_label(p->number, s.click));
    // Waits for the tab record to change before the forms and pictures are read.
    EXPECT_TRUE(kvtest::pump_until(app(), [&] { return current_tab(p->number) == s.click; }, 5s));
    EXPECT_EQ(managed_forms(forms, 4), s.managed);
    // The tab on show is drawn pressed in, every other one as it was.
    for (int i = 0; i < 4; ++i) {
      Pixmap pm = None;
      XtVaGetValues(tab_label(p->number, i), XmNlabelPixmap, &pm, nullptr);
      std::string want = normal[i];
      if (i == s.click) want += "Pressed";
      EXPECT_EQ(picture_name(pm, {icons_dir()}), want) << "tab " << i;
    }
  }
  // A tab the view does not have changes nothing.
  switchTabTo(p->number, 4);
  // Covers the other side of the range, and the next call uses a printer number without any tabs.
  // All three calls must leave tab 0 on show.
  switchTabTo(p->number, -1);
  switchTabTo(999, 1);
  EXPECT_EQ(managed_forms(forms, 4), (std::vector<bool>{true, false, false, false}));
}

TEST_F(ViewTabs, PrinterNumbersAbove255KeepTheirOwnTabs) {
  // 300 and 44 share their low eight bits; 70000 is far past any small table.
  printer_record* big = printer(8, 300);
  // 300 is 256 + 44, so a record table indexed by one byte would mix up these two printers.
  printer_record* small = printer(8, 44);
  printer_record* huge = printer(8, 70000);
  Widget b1 = board(10, 10);
  // Saved because the next board() call overwrites shell_.
  Widget s1 = shell_;
  std::array<Widget, 4> f_big = tabs(b1, 3, big);
  // The first shell covers y 10 to 530, so placing this one at 540 keeps the two apart on the
  // screen.
  Widget b2 = board(10, 540);
  Widget s2 = shell_;
  std::array<Widget, 4> f_small = tabs(b2, 3, small);
  // A second set of tabs on the same board: the records belong to printer numbers, not to boards
  // or shells.
  std::array<Widget, 4> f_huge = buildTabs(b2, 0, 0, 425, 280, 3, huge->number, 8);
  // Makes show() pop up the first view; the second stays unmapped, and its tabs are only switched
  // by call.
  shell_ = s1;
  show();
  // The built flag is kept per printer number as well, apart from which tab is on show, and the
  // caller sets and clears it.
  set_view_tabs_built(300, true);
  EXPECT_TRUE(view_tabs_built(300));
  EXPECT_FALSE(view_tabs_built(44));
  click(tab_label(300, 2));
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return current_tab(300) == 2; }, 5s));
  EXPECT_EQ(managed_forms(f_big, 3), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(managed_forms(f_small, 3), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(current_tab(44), 0);
  // Switching the third printer by call must leave the first on tab 2, which is checked below.
  switchTabTo(70000, 1);
  EXPECT_EQ(managed_forms(f_huge, 3), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(current_tab(300), 2);
  set_view_tabs_built(300, false);
  EXPECT_FALSE(view_tabs_built(300));
  // Destroys the board with the tabs of both 44 and 70000; the first view stays open.
  XtDestroyWidget(s2);
  kvtest::pump(app(), 50ms);
  // The closed view's tabs are forgotten: switching them touches no widget that went.
  switchTabTo(44, 1);
  EXPECT_EQ(tab_label(44, 0), nullptr);
}

// ---- status tab ---------------------------------------------------------------------------------

TEST_F(ViewTabs, StatusTabHoldsTheListsOfTheExtendedStatus) {
  struct list_case {
    int model;
    std::vector<std::pair<int, int>> lists;  // y and height of each scrolled list
  };
  // Model 8 gets one tall list, 30 to 250. Models 251 and 7 get two: 30 to 130 and 145 to 265.
  const std::vector<list_case> cases = {{8, {{30, 220}}}, {251, {{30, 100}, {145, 120}}}, {7, {{30, 100}, {145, 120}}}};
  int number = 80;
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.model);
    printer_record* p = printer(c.model, ++number);
    Widget b = board();
    std::array<Widget, 4> forms = tabs(b, 3, p);
    EXPECT_FALSE(status_tab_shown(p->number));
    buildStatusTab(forms[TAB_STATUS], p);
    status_record* st = printer_status(p);
    // The status record keeps the tab's widgets as untyped handles: slot 2 is the form, slots 4
    // and 5 are the lists. status_tab_shown() turns true once the tab is built.
    EXPECT_EQ(st->handles[2], forms[TAB_STATUS]);
    EXPECT_TRUE(status_tab_shown(p->number));
    std::vector<std::pair<int, int>> got;
    for (size_t h : {4u, 5u}) {
      Widget list = static_cast<Widget>(st->handles[h]);
      // With a single list one slot stays null, and leaving it out makes the number of pairs match
      // the table.
      if (!list) continue;
      EXPECT_TRUE(XmIsList(list));
      EXPECT_STREQ(XtName(list), "ext list");
      // A scrolled list sits inside a scrolled window, and it is that parent which has the place
      // and height on the form.
      kvtest::geometry g = kvtest::widget_geometry(XtParent(list));
      got.emplace_back(g.y, g.height);
    }
    EXPECT_EQ(got, c.lists);
    // A selection goes at once.
    Widget list = static_cast<Widget>(st->handles[4]);
    XmString item = XmStringCreateLocalized(const_cast<char*>("Ready"));
    // Position 0 appends at the end. The list copies the item, so the string can be freed right
    // after.
    XmListAddItem(list, item, 0);
    XmStringFree(item);
    // True makes the list call its selection callbacks, as a user's click would; the selection is
    // expected to be gone when the call returns.
    XmListSelectPos(list, 1, True);
    // Preset to null and 0, so that both are valid even when the list reports no selection; XtFree
    // accepts null.
    int* selected = nullptr;
    int count = 0;
    XmListGetSelectedPos(list, &selected, &count);
    XtFree(reinterpret_cast<char*>(selected));
    EXPECT_EQ(count, 0);
    // Clearing by call marks the tab as not shown while its form still exists. It is then built
    // again, so that the destroy below starts from a filled record.
    clear_status_tab(p->number);
    EXPECT_FALSE(status_tab_shown(p->number));
    buildStatusTab(forms[TAB_STATUS], p);
    // Closing the view takes the lists out of the status record with it.
    XtDestroyWidget(shell_);
    kvtest::pump(app(), 20ms);
    EXPECT_FALSE(status_tab_shown(p->number));
    // The status record outlives the view, so a handle left behind would point to a freed widget
    // at the next status update.
    EXPECT_EQ(st->handles[2], nullptr);
    EXPECT_EQ(st->handles[4], nullptr);
    EXPECT_EQ(st->handles[5], nullptr);
  }
}

// ---- lock indicator -----------------------------------------------------------------------------

class LockIndicator : public ViewTabs {
 protected:
  // Prepares a printer whose model code is large enough for the indicator, its panel tab, and a
  // lock record with two buttons. No indicator exists yet: show_panel_lock_state() makes it when
  // first needed.
  void SetUp() override {
    ViewTabs::SetUp();
    if (HasFatalFailure()) return;
    p_ = printer(1005, 7);
    panel_ = tabs(board(), 3, p_)[TAB_PANEL];
    lock_buttons& r = new_lock_buttons(p_->number, panel_);
    // The buttons are children of the board, not of the panel form, so counting the panel's
    // children finds the indicator alone.
    r.lock = XtVaCreateManagedWidget("lock", xmPushButtonWidgetClass, XtParent(panel_), XmNx, 10, XmNy, 10, nullptr);
    r.unlock = XtVaCreateManagedWidget("unlock", xmPushButtonWidgetClass, XtParent(panel_), XmNx, 80, XmNy, 10, nullptr);
  }
  // What the user can see of the lock: the indicator's picture and tooltip, and which of the two
  // buttons can be pressed.
  struct state {
    std::string picture;
    std::string tooltip;
    bool lock_sensitive, unlock_sensitive;
    bool operator==(const state&) const = default;
  };
  // Needs an existing lock record, as the result of the lookup is used unchecked; tests that
  // remove the record must not call it afterwards.
  state now() {
    lock_buttons* r = find_lock_buttons(p_->number);
    // A button that is gone reads as not sensitive, and the picture stays "<no indicator>" until a
    // label has been made.
    state s{"<no indicator>", "", r->lock && XtIsSensitive(r->lock), r->unlock && XtIsSensitive(r->unlock)};
    if (r->indicator) {
      Pixmap pm = None;
      XtVaGetValues(r->indicator, XmNlabelPixmap, &pm, nullptr);
      s.picture = picture_name(pm, {iconSizeDir(20)});
      s.tooltip = detail::bubble_help_text(r->indicator).value_or("");
    }
    return s;
  }
  printer_record* p_ = nullptr;
  Widget panel_ = nullptr;
};

TEST_F(LockIndicator, LockStatesChangePictureTooltipAndButtons) {
  const state unlocked{"unlock_oppanel", "Op Panel is Unlocked", true, false};
  const state locked{"lock_oppanel", "Op Panel is locked", false, true};
  // The steps build on each other. A first 0 creates nothing and leaves both buttons usable, but
  // once 3 or 4 has made the indicator, 0 and 7 show as locked. Only the button that would change
  // the state stays sensitive: "lock" when unlocked, "unlock" when locked.
  const struct {
    int lock_state;
    state want;
  } steps[] = {
      {0, {"<no indicator>", "", true, true}},  // locking not supported: nothing at all
      {3, unlocked}, {4, locked}, {0, locked}, {7, locked}, {3, unlocked}, {3, unlocked}, {4, locked},
  };
  for (const auto& s : steps) {
    show_panel_lock_state(s.lock_state, p_);
    EXPECT_EQ(now(), s.want) << "lock state " << s.lock_state;
  }
  Widget indicator = find_lock_buttons(p_->number)->indicator;
  ASSERT_NE(indicator, nullptr);
  EXPECT_STREQ(XtName(indicator), "TonerHead");
  EXPECT_EQ(XtParent(indicator), panel_);
  kvtest::geometry g = kvtest::widget_geometry(indicator);
  // Relative to the panel form: 398 + 25 = 423, which is 2 short of the form's width of 425.
  EXPECT_EQ(std::vector<int>({g.x, g.y, g.width, g.height}), std::vector<int>({398, 30, 25, 25}));
}

TEST_F(LockIndicator, PanelUpdatesReachTheIndicatorAndMakeOneLabel) {
  // The panel model's updates come through the binding, as the reply dispatcher sends them.
  ASSERT_TRUE(static_cast<bool>(panel_lock_indicator()));
  panel_state st;
  st.printer_type = 1005;
  for (int i = 0; i < 100; ++i) {
    kv_panel update;
    // Odd rounds lock and even ones unlock, so the last round, i = 99, leaves the panel locked.
    update.lock_state = i % 2 ? 4 : 3;
    applyPanelUpdate(st, update, p_);
  }
  // The 99 updates after the first must reuse its label. A new label per update would look right
  // on the screen while they pile up underneath.
  EXPECT_EQ(named_children(panel_, "TonerHead"), 1);
  EXPECT_EQ(now().picture, "lock_oppanel");
}

TEST_F(LockIndicator, NothingWithoutRecordRightsOrALargeModelCode) {
  // Without the rights not even the buttons change: both stay sensitive although state 4 would
  // disable "lock".
  detail::set_tab_rights_for_tests(false);
  show_panel_lock_state(4, p_);
  EXPECT_EQ(now(), (state{"<no indicator>", "", true, true}));
  detail::set_tab_rights_for_tests(true);

  // This printer has a lock record on the same panel, so only its model code, 1000 instead of
  // 1005, can be what keeps the indicator away.
  printer_record* small = printer(1000, 8);
  new_lock_buttons(small->number, panel_);
  show_panel_lock_state(4, small);
  EXPECT_EQ(named_children(panel_, "TonerHead"), 0);

  // The model code fits here but there is no lock record, and the update must not create one.
  printer_record* none = printer(1005, 9);
  show_panel_lock_state(4, none);
  // A null printer is accepted and ignored.
  show_panel_lock_state(3, nullptr);
  EXPECT_EQ(find_lock_buttons(9), nullptr);
  EXPECT_EQ(named_children(panel_, "TonerHead"), 0);

  // One record per printer: a new one replaces it; removed, updates do nothing.
  new_lock_buttons(p_->number, panel_);
  // The new record starts empty, so the buttons entered in SetUp are no longer reachable through
  // it.
  EXPECT_EQ(find_lock_buttons(p_->number)->lock, nullptr);
  remove_lock_buttons(p_->number);
  EXPECT_EQ(find_lock_buttons(p_->number), nullptr);
  show_panel_lock_state(4, p_);
  EXPECT_EQ(named_children(panel_, "TonerHead"), 0);
}

TEST_F(LockIndicator, AButtonThatWentIsNotTouched) {
  // State 4 leaves "unlock" sensitive, so the later check that it is not can only pass if the
  // second update reached it.
  show_panel_lock_state(4, p_);
  Widget unlock = find_lock_buttons(p_->number)->unlock;
  XtDestroyWidget(find_lock_buttons(p_->number)->lock);
  kvtest::pump(app(), 20ms);
  // The record drops its pointer when the button is destroyed; the next update would otherwise set
  // the sensitivity of a freed widget.
  EXPECT_EQ(find_lock_buttons(p_->number)->lock, nullptr);
  show_panel_lock_state(3, p_);
  // The button that is left and the indicator still follow the state, so one missing button does
  // not stop the update.
  EXPECT_FALSE(XtIsSensitive(unlock));
  EXPECT_EQ(now().picture, "unlock_oppanel");
}

TEST_F(LockIndicator, ClosingTheViewForgetsTheRecord) {
  show_panel_lock_state(4, p_);
  XtDestroyWidget(shell_);
  kvtest::pump(app(), 50ms);
  EXPECT_EQ(find_lock_buttons(p_->number), nullptr);
  show_panel_lock_state(3, p_);  // no widget of the closed view is touched
}

// ---- bubble help --------------------------------------------------------------------------------

class Bubble : public ViewTabs {
 protected:
  // A button of fixed size: with XmNrecomputeSize off the label text cannot change the 80 by 30,
  // and the placement tests count on the height of 30.
  Widget button(Widget b, int x, int y, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    Widget w = XtVaCreateManagedWidget("button", xmPushButtonWidgetClass, b, XmNx, x, XmNy, y, XmNlabelString, s,
                                       XmNwidth, 80, XmNheight, 30, XmNrecomputeSize, False, nullptr);
    // The widget has made its own copy of the label string by now.
    XmStringFree(s);
    return w;
  }
  // An enter or leave of w as the server would send it.
  void cross(Widget w, int type) {
    XEvent e{};
    e.xcrossing.type = type;
    e.xcrossing.display = dpy();
    e.xcrossing.window = XtWindow(w);
    e.xcrossing.root = DefaultRootWindow(dpy());
    e.xcrossing.mode = NotifyNormal;
    e.xcrossing.detail = NotifyAncestor;
    e.xcrossing.same_screen = True;
    e.xcrossing.time = CurrentTime;
    XtDispatchEvent(&e);
  }
  // The live bubbles popped up on w.
  static int bubbles(Widget w) {
    // Popup shells are not in the normal child list, so Xt's popup_list is read directly. Shells
    // already being destroyed do not count.
    int n = 0;
    for (Cardinal i = 0; i < w->core.num_popups; ++i)
      if (std::string(XtName(w->core.popup_list[i])) == "Bubble_Help" && !w->core.popup_list[i]->core.being_destroyed) ++n;
    return n;
  }
  // The id of the first font in the bubble's font list. Every load of a font gets a new id from
  // the X library, so differing ids between bubbles show that it was loaded again. None means
  // there was no usable font.
  Font bubble_fid() {
    Widget bt = kvtest::find_widget(detail::bubble_help_shell(), "bt");
    XmFontList list = nullptr;
    XtVaGetValues(bt, XmNfontList, &list, nullptr);
    XmFontContext context;
    if (!XmFontListInitFontContext(&context, list)) return None;
    XmStringCharSet charset = nullptr;
    XFontStruct* font = nullptr;
    Font fid = None;
    if (XmFontListGetNextFont(context, &charset, &font) && font) fid = font->fid;
    // XmFontListGetNextFont allocates the charset name for the caller; the font itself still
    // belongs to the font list.
    XtFree(charset);
    XmFontListFreeFontContext(context);
    return fid;
  }
};

TEST_F(Bubble, EnterShowsItAtTheLowerLeftAndLeaveRemovesIt) {
  Widget b = board(40, 40);
  Widget w = button(b, 100, 60, "lock");
  addBubbleHelp(w, "Op Panel is locked");
  show();
  hover(w);
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return detail::bubble_help_shell() != nullptr; }, 5s));
  Widget shell = detail::bubble_help_shell();
  EXPECT_STREQ(XtName(shell), "Bubble_Help");
  Widget bt = kvtest::find_widget(shell, "bt");
  ASSERT_NE(bt, nullptr);
  EXPECT_EQ(kvtest::label_text(bt), "Op Panel is locked");
  Pixel fg = 0, bg = 0;
  XtVaGetValues(bt, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  EXPECT_EQ(fg, BlackPixelOfScreen(XtScreen(bt)));
  XColor yellow{}, exact{};
  // Asking for the same colour in the same colormap gives the pixel value to compare with,
  // whatever the visual's layout.
  XAllocNamedColor(dpy(), DefaultColormapOfScreen(XtScreen(bt)), "yellow", &yellow, &exact);
  EXPECT_EQ(bg, yellow.pixel);
  Position rx = 0, ry = 0;
  XtTranslateCoords(w, 0, 0, &rx, &ry);
  // The bubble's real place can only be asked of the server once its window is up.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(shell); }, 5s));
  Window child;
  int sx = 0, sy = 0;
  XTranslateCoordinates(dpy(), XtWindow(shell), DefaultRootWindow(dpy()), 0, 0, &sx, &sy, &child);
  XWindowAttributes a;
  XGetWindowAttributes(dpy(), XtWindow(shell), &a);
  // The shell's place is that of its border's outer corner.
  EXPECT_EQ(sx - a.border_width, rx);
  // The button is 30 high, so the bubble starts exactly at its lower edge.
  EXPECT_EQ(sy - a.border_width, ry + 30);
  pointer_away();
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return detail::bubble_help_shell() == nullptr; }, 5s));
  // A press removes it too, while the pointer stays on the widget.
  hover(w);
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return detail::bubble_help_shell() != nullptr; }, 5s));
  // No mousemove here: the pointer stays where hover() put it, so the press and not a leave must
  // have removed the bubble.
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return detail::bubble_help_shell() == nullptr; }, 5s));
  // The text goes with its widget.
  XtDestroyWidget(w);
  kvtest::pump(app(), 20ms);
  EXPECT_FALSE(detail::bubble_help_text(w).has_value());
}

TEST_F(Bubble, NearTheRightEdgeItEndsAtTheEdge) {
  // Puts the shell's right side on the edge of the 1280 wide screen: 520 + 760.
  Widget b = board(1280 - 760, 40);
  // The button lies at 676 on the board, or about 1196 on the screen, which leaves 84 pixels to
  // the edge. The long text needs more, so the bubble has to move left.
  Widget w = button(b, 760 - 4 - 80, 60, "right");
  addBubbleHelp(w, "A bubble text long enough to pass the right edge of the screen");
  show();
  hover(w);
  ASSERT_TRUE(kvtest::pump_until(app(), [&] {
    Widget s = detail::bubble_help_shell();
    return s && kvtest::is_viewable(s);
  }, 5s));
  Widget shell = detail::bubble_help_shell();
  Window child;
  int sx = 0, sy = 0;
  XTranslateCoordinates(dpy(), XtWindow(shell), DefaultRootWindow(dpy()), 0, 0, &sx, &sy, &child);
  XWindowAttributes a;
  XGetWindowAttributes(dpy(), XtWindow(shell), &a);
  // The position is that of the inner corner, so adding the width and one border gives the outer
  // right edge, which must meet the screen's edge.
  EXPECT_EQ(sx + a.width + a.border_width, WidthOfScreen(XtScreen(shell)));
  Position rx = 0, ry = 0;
  XtTranslateCoords(w, 0, 0, &rx, &ry);
  // Without the shift the bubble would begin at the button's left side; it must begin further
  // left.
  EXPECT_LT(sx, rx);
}

TEST_F(Bubble, OneBubbleAtATimeAndTheFontIsLoadedOnce) {
  Widget b = board(40, 40);
  Widget one = button(b, 20, 20, "one");
  Widget two = button(b, 200, 20, "two");
  Widget gone = button(b, 400, 20, "gone");
  addBubbleHelp(one, "first");
  addBubbleHelp(two, "second");
  addBubbleHelp(gone, "D");
  show();
  std::set<Font> fonts;
  for (int i = 0; i < 100; ++i) {
    Widget w = i % 2 ? two : one;
    // The pointer goes straight from one button to the other: no leave in between.
    cross(w, EnterNotify);
    // Checked without pumping, because the bubble appears within the dispatch of the enter event.
    ASSERT_NE(detail::bubble_help_shell(), nullptr) << "enter " << i;
    ASSERT_EQ(XtParent(detail::bubble_help_shell()), w);
    EXPECT_EQ(kvtest::label_text(kvtest::find_widget(detail::bubble_help_shell(), "bt")), i % 2 ? "second" : "first");
    // Collects the font id of every bubble; one element after 100 bubbles means the first font was
    // used again each time.
    fonts.insert(bubble_fid());
    kvtest::pump(app(), 5ms);
    // Both buttons are counted, so a bubble left on the button the pointer came from would show up
    // as 2.
    EXPECT_EQ(bubbles(one) + bubbles(two), 1) << "enter " << i;
  }
  EXPECT_EQ(fonts.size(), 1u);
  EXPECT_NE(*fonts.begin(), static_cast<Font>(None));
  // "D" removes whatever bubble is up.
  hover(gone);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return detail::bubble_help_shell() == nullptr; }, 5s));
}

// ---- cartridge tool -----------------------------------------------------------------------------

TEST_F(ViewTabs, CartridgeButtonStartsTheToolWithItsArguments) {
  const std::string out = root_->at("/argv.txt");
  // The script writes its own path and arguments one per line, first to a temporary name. The mv
  // makes the final file appear complete, so the wait below can go by its existence alone.
  root_->write("/usr/kestrovane/bin/kv_ht.X", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + out + ".tmp\nmv " + out +
                                                   ".tmp " + out + "\n",
               0755);
  XrmDatabase db = XtDatabase(dpy());
  // Sets the tool's id for model 14 only. The blank in the value shows that it reaches the tool as
  // a single argument, on one line of the output.
  XrmPutStringResource(&db, "Kestrovane.cartridgeTool.model14", "CX-14 site");
  struct tool_case {
    int model;
    std::string id;
  };
  // Model 13 has no resource set and gets the built-in "VC13"; model 14 gets the value from the
  // resource database.
  const std::vector<tool_case> cases = {{13, "VC13"}, {14, "CX-14 site"}};
  int number = 90;
  for (const tool_case& c : cases) {
    SCOPED_TRACE(c.model);
    ::unlink(out.c_str());
    printer_record* p = printer(c.model, ++number);
    Widget b = board();
    buildCartridgeButton(b, c.model, p);
    Widget button = kvtest::find_widget(b, "TonerHead");
    ASSERT_NE(button, nullptr);
    kvtest::geometry g = kvtest::widget_geometry(button);
    EXPECT_EQ(std::vector<int>({g.x, g.y, g.width, g.height}), std::vector<int>({312, 420, 55, 55}));
    EXPECT_EQ(detail::bubble_help_text(button).value_or(""), "Vantrel Cartridge Utility");
    show();
    click(button);
    // The tool runs as a separate process, so the test goes on serving events until its output
    // file is there.
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return ::access(out.c_str(), R_OK) == 0; }, 10s));
    EXPECT_EQ(kvtest::read_file(out), root_->at("/usr/kestrovane/bin/kv_ht.X") + "\n-display\n" +
                                          std::string(DisplayString(dpy())) + "\n-h\ninky\n-p\n2\n-t\n" + c.id + "\n");
    XtDestroyWidget(shell_);
    kvtest::pump(app(), 20ms);
  }
  // Without the tool the child says so on standard error.
  ::unlink(root_->at("/usr/kestrovane/bin/kv_ht.X").c_str());
  // The child writes its message to descriptor 2, which it inherits, so the test points that at a
  // file before the tool is started.
  const std::string err = root_->at("/stderr.txt");
  {
    // Empties the stdio buffer first, so that earlier output does not end up in the file.
    fflush(stderr);
    int saved = dup(2);
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    ::close(fd);
    Widget b = board();
    buildCartridgeButton(b, 13, printer(13, 98));
    // Calls the button's callback directly. Its client data is the printer number itself carried
    // in the pointer, not an address.
    runCartridgeTool(kvtest::find_widget(b, "TonerHead"), reinterpret_cast<XtPointer>(static_cast<intptr_t>(98)), nullptr);
    // Standard error can be put back at once: the child keeps its own copy of the redirected
    // descriptor.
    dup2(saved, 2);
    ::close(saved);
  }
  // The message names the command only up to the port; "-t" and the id are not part of it.
  const std::string want = root_->at("/usr/kestrovane/bin/kv_ht.X") + " -display " + DisplayString(dpy()) +
                           " -h inky -p 2 was unable to execl.\n";
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::read_file(err) == want; }, 10s)) << kvtest::read_file(err);
  // Other models get no button.
  printer_record* p = printer(15, 99);
  Widget b = board();
  buildCartridgeButton(b, 15, p);
  EXPECT_EQ(kvtest::find_widget(b, "TonerHead"), nullptr);
}

// ---- options tree -------------------------------------------------------------------------------

TEST_F(ViewTabs, TheTreeShowsPicturesOfTheIconCache) {
  Widget b = board();
  std::array<Widget, 4> forms = tabs(b, 3, printer(8, 95));
  auto server = std::make_unique<TreeItem>();
  server->text = "Print server";
  server->picture = "file_open";
  auto duplex = std::make_unique<TreeItem>();
  duplex->text = "Duplex";
  duplex->picture = "duplex_tree_icon";
  server->children.push_back(std::move(duplex));
  // The item must be marked as having children and as open for "Duplex" to be drawn below it.
  server->has_children = 1;
  server->open = 1;
  auto root = std::make_unique<TreeItem>();  // not drawn
  root->open = 1;
  root->has_children = 1;
  root->children.push_back(std::move(server));
  // release() gives up the tree, so the test must not use the root or its items after this call.
  showTree(forms[TAB_OPTIONS], root.release());
  std::vector<Pixmap> shown_pictures;
  // A std::function because the lambda has to call itself for the children.
  std::function<void(Widget)> walk = [&](Widget w) {
    // The tree draws its pictures on drawn buttons, the very kind that collect() leaves out.
    if (XmIsDrawnButton(w)) {
      Pixmap pm = None;
      XtVaGetValues(w, XmNlabelPixmap, &pm, nullptr);
      shown_pictures.push_back(pm);
    }
    if (!XtIsComposite(w)) return;
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(w, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    for (Cardinal i = 0; i < n; ++i) walk(kids[i]);
  };
  walk(forms[TAB_OPTIONS]);
  const std::string dir = iconSizeDir(20);
  // Neither item names "folder_open", so that picture must come from the tree's own drawing. The
  // other two are those set on the items.
  for (const char* name : {"folder_open", "file_open", "duplex_tree_icon"}) {
    Pixmap want = picture(dir, name);
    ASSERT_NE(want, static_cast<Pixmap>(None)) << name;
    // Only asks that each picture is present; the order and any further pictures are left open.
    EXPECT_NE(std::find(shown_pictures.begin(), shown_pictures.end(), want), shown_pictures.end()) << name;
  }
}

// ---- the ink tab as the user sees it ------------------------------------------------------------

TEST_F(ViewTabs, InkTabLooksAsReviewed) {
  printer_record* p = printer(9, 12,
                              {{1, "TOTAL_LEVELS=10:CUR_LEVEL=3"},
                               {2, "TOTAL_LEVELS=10:CUR_LEVEL=10"},
                               {3, "TOTAL_LEVELS=10:CUR_LEVEL=6"},
                               {4, "TOTAL_LEVELS=10:CUR_LEVEL=1"}});
  Widget b = board(0, 0);
  std::array<Widget, 4> forms = tabs(b, 4, p);
  buildInkTab(forms[TAB_INK], p);
  show();
  // Keeps the pointer off the tabs and supply pictures, where it would bring up a bubble in the
  // screenshot.
  pointer_away();
  // Switches by call instead of a click, so that the pointer stays parked.
  switchTabTo(p->number, TAB_INK);
  kvtest::pump(app(), 300ms);
  const std::string png = root_->at("/ink.png");
  ASSERT_TRUE(kvtest::screenshot(server_->display_name(), XtWindow(shell_), png));
  const std::string golden = kvtest::source_dir() + "/tests/xui/golden/view_tabs_ink.png";
  // With this variable set to something non-empty, the test stores the new screenshot as the
  // reference. It then skips instead of passing, since nothing was compared.
  if (const char* record = std::getenv("KV_RECORD_GOLDENS"); record && *record) {
    kvtest::write_file(golden, kvtest::read_file(png));
    GTEST_SKIP() << "recorded " << golden;
  }
  ASSERT_TRUE(::access(golden.c_str(), R_OK) == 0) << golden;
  // AE counts the pixels that differ, and the fuzz of 10% lets slightly different colours pass as
  // equal.
  kvtest::RunResult r = kvtest::run_program(
      {"/usr/bin/compare", "-metric", "AE", "-fuzz", "10%", png, golden, root_->at("/diff.png")});
  // AE goes to standard error; status 1 means "different", 2 a failure.
  ASSERT_NE(r.status, 2) << r.err;
  const long differing = std::atol(r.err.c_str());
  // Fewer than 400 differing pixels are accepted, about 0.1% of the 760 by 520 view, to allow for
  // small drawing differences.
  EXPECT_LT(differing, 400) << "pixels differ from " << golden << " (" << r.err << ")";
}

}  // namespace
