// The operator-panel window against the simulated server on a private Xvfb: opened from the row's
// state button, the lines and lights the server pushes, button presses, lock and unlock, the
// blink timer and its end, both board layouts, and the segment and colour rules of the lines and
// lights.
#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>

#include <set>

#include "panel_fixture.h"
#include "xui/pixmap_cache.h"

namespace kv {
// gtest looks this printer up by argument type, so it has to sit in the namespace of
// panel_segment. Without it a failed comparison of segments would print raw bytes instead of the
// tag and the text.
void PrintTo(const panel_segment& s, std::ostream* os) { *os << s.tag << ":\"" << s.text << "\""; }
}  // namespace kv

namespace {

using namespace std::chrono_literals;
using namespace kv;

// lab1 is the PCL laser (lights Ready on, Data off, Attention blinking); hall2 has a panel too.
const char* kSite = R"(
printer lab1 adapter 1:127.0.60.5:1 name "lab1" desc "Laser in the lab" read public write public model 8 type 2 features 0x01ff
status lab1 kind 1 state 0 value 0
panel lab1 rows 2 cols 16 line "READY" line "Tray 1 LETTER" lock 3 led 0 1 led 0 0 led 1 1
printer hall2 adapter 1:127.0.60.6:1 name "hall2" desc "Laser in the hall" read public write public model 8 type 2 features 0x01ff
status hall2 kind 1 state 0 value 0
panel hall2 rows 2 cols 16 line "READY" line "STEADY" lock 3 led 0 1 led 0 0 led 0 0
)";

// A panel of the laser's model with per-character attributes, two lights mapped to mixed and
// blinking colours, a button without label and two sounds.
const char* kEdgeDef = R"(OPPANEL {
  "9 40 1 2 2 2"
  "2 16 2 1 38 34 32 0 32 0 3 fixed,fixed"
  "1 1"
  "2 2"
  "3 4"
  "22 1 80 300 246 30 0 0 0 1 32 2 24 1 Mixed"
  "1 96"
  "2 97"
  "22 2 80 300 246 52 0 0 1 1 33 1 24 2 *"
  "1 66"
  "0 5 3 5 100 300 40 110 24 56 6 5 Online"
  "0 6 14 5 100 300 110 110 24 56 17 5 *"
  "1 0 0"
  "1 0 0"
}
)";

// Writes two lowercase hex digits per value with nothing between them, so {1, 2, 16} becomes
// "010210". Values are expected to fit a byte, as two digits and the terminator are what the small
// buffer is sized for.
std::string hex_bytes(const std::vector<int>& bytes) {
  std::string s;
  char b[4];
  for (int v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

// The edge panel's update: line attributes (32), the two lights.
std::string edge_panel(const std::vector<int>& line, int led0, int led1) {
  // Attributes not given stay 1, the normal state, for the 2 x 16 characters. The two light values
  // go behind them, which makes 34 bytes or 68 hex digits. edge_panel({2}, 1, 0) thus gives "02",
  // then "01" 31 times, then "01" and "00".
  std::vector<int> a(32, 1);
  for (size_t i = 0; i < line.size() && i < 32; ++i) a[i] = line[i];
  a.push_back(led0);
  a.push_back(led1);
  return "format 1 rows 2 cols 16 screen \"READY           Tray 1 LETTER   \" attrs " + hex_bytes(a);
}

// The starting point of the edge tests: all characters normal, the first light at 1 and the second
// at 0, so nothing blinks until a test pushes an update. One printer only, which is what open_site
// waits for when it gets a scenario other than kSite.
std::string edge_site() {
  return "printer lab1 adapter 1:127.0.60.5:1 name \"lab1\" desc \"Laser\" read public write public model 8 type 2 "
         "features 0x01ff\nstatus lab1 kind 1 state 0 value 0\npanel lab1 " +
         edge_panel({}, 1, 0) + "\n";
}

// Counts a widget and everything below it, through children and popups, so that two counts of the
// same tree show whether something was left behind.
int count_widgets(Widget w) {
  // Xt frees a destroyed widget later than the destroy call, so it can still hang in the tree.
  // Skipping it keeps a count taken in between from including widgets that are already on their
  // way out. The flag lies in the part that gadgets share with widgets, so it can be read for
  // both.
  if (!w || w->core.being_destroyed) return 0;
  int n = 1;
  if (XtIsComposite(w)) {
    CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) n += count_widgets(c->composite.children[i]);
  }
  // Gadgets are in the child lists too but have no core part with a popup list. Reading num_popups
  // from one would read past its record.
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) n += count_widgets(w->core.popup_list[i]);
  return n;
}

// The segments of a compound string: font tag and text.
std::vector<panel_segment> segments_of(Widget w) {
  // Motif hands out a copy of the label's compound string, which is why it is freed at the end.
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  std::vector<panel_segment> out;
  XmStringContext ctx = nullptr;
  if (s && XmStringInitContext(&ctx, s)) {
    char* text = nullptr;
    XmStringCharSet tag = nullptr;
    XmStringDirection dir;
    Boolean sep = False;
    while (XmStringGetNextSegment(ctx, &text, &tag, &dir, &sep)) {
      std::string t = text ? text : "";
      if (sep) t += "\n";
      // Neighbouring segments with the same tag are joined and a separator becomes a newline in
      // the text. The result is then a list of font runs, independent of how the string was cut
      // up: a run that goes on over the end of a row is still one entry.
      if (!out.empty() && out.back().tag == (tag ? tag : ""))
        out.back().text += t;
      else
        out.push_back({tag ? tag : "", t});
      // Text and tag are allocated anew for each segment and belong to the caller. Both pointers
      // are cleared afterwards so that no round starts with a freed one.
      XtFree(text);
      XtFree(tag);
      text = nullptr;
      tag = nullptr;
    }
    XmStringFreeContext(ctx);
  }
  if (s) XmStringFree(s);
  return out;
}

// Tests open the site first, which sets lab, and then open the panel either by a real click on the
// row's state button or by toggle_panel. Boards and lights are looked up again through the panel
// state, because closing or rebuilding a window replaces them.
class PanelWindow : public kvtest::PanelSession {
 protected:
  printer_record* lab = nullptr;

  void open_site(const std::string& scenario = kSite, std::vector<std::string> args = {"kestrovane"}) {
    start_against(scenario, args);
    // The row count follows from the scenario's text: two printers in kSite, one in anything else.
    // A scenario with another number has to call start_against and wait_rows itself. The look-up
    // of lab1 comes after the wait because the list is filled from the server's answers.
    ASSERT_TRUE(wait_rows(scenario == kSite ? 2 : 1));
    lab = printer_named("lab1");
    ASSERT_NE(lab, nullptr);
  }
  Widget state_button(printer_record* p) {
    const row_entry* r = find_printer_row(p->number);
    // Null until the printer has a row in the list, and again after the row was removed.
    return r ? r->state_button : nullptr;
  }
  // Calls the state button's handler directly with the data of a single click. The same call opens
  // a closed window and closes an open one. It needs no pointer, so it also works when the panel
  // window covers the list.
  void toggle_panel(printer_record* p) {
    XmPushButtonCallbackStruct cb{};
    cb.reason = XmCR_ACTIVATE;
    cb.click_count = 1;
    openPanelWindow(state_button(p), p, &cb);
  }
  // Widgets are found by the address of their element in this definition, so the look-ups work
  // only while this returns the same object the board was built from. Loading the definitions
  // again while a board is open would make line_label and light find nothing.
  std::shared_ptr<panel_def> def() { return panelDefForType(8); }
  Widget line_label(Widget board, size_t i = 0) { return findPanelWidget(board, &(*def()->lines)[i]); }
  Widget light(Widget board, size_t i) {
    // The toggle, not the grid's name label that carries the same light.
    Widget w = findPanelWidget(board, &(*def()->leds)[i]);
    // Anything but a toggle gadget counts as not found, so a test that asks for a light cannot go
    // on with a label by mistake.
    return w && XmIsToggleButtonGadget(w) ? w : nullptr;
  }
  bool wait_line(const std::string& name, const std::string& text) {
    // The board is fetched in each round, since it may not exist yet when the wait begins and its
    // text comes later from the server.
    return kvtest::pump_until(app(), [&] {
      Widget b = panel_board(name);
      return b && kvtest::label_text(line_label(b)) == text;
    }, 15s);
  }
  std::string line_text(const std::string& name) {
    Widget b = panel_board(name);
    return b ? kvtest::label_text(line_label(b)) : "<no window>";
  }
};

// Each row is padded to the 16 columns of the display: READY with 11 blanks, Tray 1 LETTER with 3.
// The comparisons are exact, so the blanks count.
const std::string kReady = "READY           \nTray 1 LETTER   ";

// Uses real pointer clicks to open and to close, and checks both ends: the widgets in this
// process, and the requests and windows seen from outside.
TEST_F(PanelWindow, OpensFromTheStateButtonWithTheServersLinesAndLightsAndClosesAgain) {
  open_site();
  Widget state = state_button(lab);
  // xdotool clicks at a place on the screen, so the button has to be mapped there first. Otherwise
  // the click would land on whatever is at that position.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(state); }, 10s));
  Pixel top = 0, bottom = 0;
  // Both shadow colours are noted while the button is up. Pressed in, the top shadow takes the
  // colour the bottom one had, and after closing it must be back at its own.
  XtVaGetValues(state, XmNtopShadowColor, &top, XmNbottomShadowColor, &bottom, nullptr);
  ASSERT_TRUE(click(state));
  ASSERT_TRUE(wait_line("lab1", kReady)) << line_text("lab1");
  // This counter rises once when a panel is opened and registered, req.2.5 when it is
  // unregistered, and req.2.6 for a button press.
  EXPECT_EQ(sim->counter("req.2.4"), 1u);
  // A second connection asks the X server what windows there are, independently of what the
  // toolkit believes.
  Display* probe = XOpenDisplay(server_->display_name().c_str());
  ASSERT_NE(probe, nullptr);
  EXPECT_NE(kvtest::wait_for_window(probe, "lab1-1", 5s), static_cast<Window>(None));
  Widget board = panel_board("lab1");
  // Ready lit green, Data off.
  Widget ready = light(board, 0), data = light(board, 1);
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(ready));
  Pixel select = 0;
  XtVaGetValues(ready, XmNselectColor, &select, nullptr);
  EXPECT_EQ(select, panelLightPixel(LED_GREEN));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(data));
  // The row's state button is shown pressed in while the window is open.
  Pixel top_open = 0;
  XtVaGetValues(state, XmNtopShadowColor, &top_open, nullptr);
  EXPECT_EQ(top_open, bottom);

  // Without a window manager the window opens over the list: it is moved out of the way.
  XtVaSetValues(XtParent(board), XmNx, 700, XmNy, 500, nullptr);
  kvtest::pump(app(), 200ms);
  ASSERT_TRUE(click(state));
  // The board is gone as soon as the click has been handled, while the request to unregister still
  // has to travel to the server. That is why the counter is waited for and the board is not.
  EXPECT_EQ(panel_board("lab1"), nullptr);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return sim->counter("req.2.5") == 1; }, 10s));
  EXPECT_TRUE(kvtest::wait_window_gone(probe, "lab1-1", 5s));
  EXPECT_EQ(panel_of("lab1")->registered, 0);
  Pixel top_closed = 0;
  XtVaGetValues(state, XmNtopShadowColor, &top_closed, nullptr);
  EXPECT_EQ(top_closed, top);
  XCloseDisplay(probe);
}

TEST_F(PanelWindow, AButtonPressReachesTheServerAndTheNewStateIsShown) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady)) << line_text("lab1");
  Widget board = panel_board("lab1");
  Widget online = nullptr;
  // The button is found by its code in the definition and then by its place on the board: the
  // gadget whose position equals that element's picture position.
  for (const panel_button& b : *def()->buttons)
    if (b.code == 5) {
      WidgetList children = nullptr;
      Cardinal n = 0;
      XtVaGetValues(board, XmNchildren, &children, XmNnumChildren, &n, nullptr);
      for (Cardinal i = 0; i < n && !online; ++i) {
        kvtest::geometry g = kvtest::widget_geometry(children[i]);
        if (XmIsPushButtonGadget(children[i]) && g.x == b.pic_x && g.y == b.pic_y) online = children[i];
      }
    }
  ASSERT_NE(online, nullptr);
  ASSERT_TRUE(click(online));
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return sim->counter("buttons") == 1; }, 10s));
  // The simulated server answers the press by writing the key's code to the second row, so this
  // text shows that code 5 arrived and that the new screen came back.
  EXPECT_TRUE(wait_line("lab1", "READY           \nKEY 5           ")) << line_text("lab1");
  // Only that press went out.
  EXPECT_EQ(sim->counter("req.2.6"), 1u);
}

TEST_F(PanelWindow, LockAndUnlockReachThePanelStateAndItsIndicator) {
  open_site();
  std::vector<int32_t> shown;
  // Replaces the indicator by a recorder that holds references to locals of this test. It has to
  // be taken out again before the test ends, or a later report would write to a dead vector.
  panel_lock_indicator() = [&](printer_record* p, int32_t state) {
    if (p == lab) shown.push_back(state);
    return 1;
  };
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  // A result of zero or more means that the request was sent. The new state comes later through
  // the callback, which gets the printer's number, so each change is waited for: 4 is locked, 3 is
  // unlocked, as in the scenario's "lock 3".
  ASSERT_GE(kv_lock_panel(lab->address.address, lockPanelCallback, lab->number), 0);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return panel_of("lab1")->lock_state == 4; }, 10s));
  ASSERT_GE(kv_unlock_panel(lab->address.address, lockPanelCallback, lab->number), 0);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return panel_of("lab1")->lock_state == 3; }, 10s));
  panel_lock_indicator() = nullptr;
  // Three reports at least: 3 on opening, 4 after the lock, 3 after the unlock. Repeats are
  // allowed, so only the first and the last are tied to a position and 4 may be anywhere.
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front(), 3);
  EXPECT_NE(std::find(shown.begin(), shown.end(), 4), shown.end());
  EXPECT_EQ(shown.back(), 3);
  // The window went on showing the panel through both.
  EXPECT_EQ(line_text("lab1"), kReady);
}

TEST_F(PanelWindow, ABlinkingLightBlinksAndItsTimerEndsWithTheWindow) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  // The third light has "led 1 1" in the scenario, against "0 1" for the steady Ready and "0 0"
  // for the dark Data.
  Widget attention = light(panel_board("lab1"), 2);
  ASSERT_NE(attention, nullptr);
  EXPECT_TRUE(panelBlinkTimerRunning(lab->number));
  std::set<bool> seen;
  // Samples the toggle while the event loop runs until it was seen both lit and dark. The order
  // and the length of the phases are left open.
  kvtest::pump_until(app(), [&] {
    seen.insert(XmToggleButtonGadgetGetState(attention) != 0);
    return seen.size() == 2;
  }, 5s);
  EXPECT_EQ(seen.size(), 2u) << "the light never changed";
  // A steady light does not blink: Ready stayed on throughout.
  EXPECT_TRUE(XmToggleButtonGadgetGetState(light(panel_board("lab1"), 0)));
  toggle_panel(lab);
  EXPECT_FALSE(panelBlinkTimerRunning(lab->number));
  EXPECT_EQ(panelTimersRunning(), 0);
  // Running the loop for another second shows that no pending timeout comes back and starts the
  // timer again.
  kvtest::pump(app(), 1s);
  EXPECT_EQ(panelTimersRunning(), 0);
}

TEST_F(PanelWindow, ClosingAndReopeningFiftyTimesLeavesNoWidgetsOrTimers) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  toggle_panel(lab);
  kvtest::pump(app(), 200ms);
  // The baseline is taken after one full opening and closing, so that what the first opening
  // creates for good is not taken for a leak in the fifty that follow.
  const int widgets = count_widgets(top());
  for (int i = 0; i < 50; ++i) {
    toggle_panel(lab);
    ASSERT_NE(panel_board("lab1"), nullptr);
    // Checked before the loop runs again: the timer has to start with the window and, further
    // down, end within the closing call itself.
    EXPECT_EQ(panelTimersRunning(), 1);
    kvtest::pump(app(), 20ms);
    toggle_panel(lab);
    ASSERT_EQ(panel_board("lab1"), nullptr);
    ASSERT_EQ(panelTimersRunning(), 0);
  }
  kvtest::pump(app(), 300ms);
  EXPECT_EQ(count_widgets(top()), widgets);
  EXPECT_EQ(panelTimersRunning(), 0);
  // One opening before the loop and fifty in it make 51. Unregistering is waited for first, and
  // since it follows registering, the other counter can then be read at once.
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return sim->counter("req.2.5") == 51; }, 20s));
  EXPECT_EQ(sim->counter("req.2.4"), 51u);
}

// The view and the window can show the same panel. Registration and blinking belong to the panel
// state and end with the last board that shows it, not with the window.
TEST_F(PanelWindow, TheViewKeepsThePanelRegisteredAndBlinkingAfterTheWindowCloses) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  panel_state* st = panel_of("lab1");
  Widget holder = XtVaCreatePopupShell("viewStandIn", topLevelShellWidgetClass, top(), nullptr);
  Widget area = XtVaCreateManagedWidget("area", xmFormWidgetClass, holder, XmNwidth, 405, XmNheight, 280, nullptr);
  Widget view = buildPanelBoard(area, lab, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  // The test enters its board as the view's own. From here on the panel state has two boards to
  // serve.
  st->view_board = view;
  XtPopup(holder, XtGrabNone);
  // Centred in the 405 x 280 area.
  int w = 0, h = 0;
  // The height comes before the width in this call.
  getPixmap(view, printer_type_dir(8), "oppanel_GUI", &h, &w);
  const kvtest::geometry g = kvtest::widget_geometry(view);
  EXPECT_EQ(g.x, (405 - w) / 2);
  EXPECT_EQ(g.y, (280 - h) / 2);
  // Marks the panel as changed before it is shown again, so that the new board, which was built
  // after the server's update, gets the text as well.
  st->changed = 1;
  xShowPanel(lab);
  EXPECT_EQ(kvtest::label_text(line_label(view)), kReady);

  toggle_panel(lab);
  EXPECT_EQ(st->registered, 1);
  // Gives a request that was sent by mistake the time to reach the server before the counter is
  // read.
  kvtest::pump(app(), 500ms);
  EXPECT_EQ(sim->counter("req.2.5"), 0u);
  EXPECT_TRUE(panelBlinkTimerRunning(lab->number)) << "the view still shows a blinking light";
  // With the view's board gone nothing shows the panel: the timer ends.
  XtDestroyWidget(holder);
  kvtest::pump(app(), 100ms);
  // The test did not clear this pointer: the destruction of the board has to do it, or the next
  // update would draw into a freed widget.
  EXPECT_EQ(st->view_board, nullptr);
  EXPECT_FALSE(panelBlinkTimerRunning(lab->number));
  EXPECT_EQ(panelTimersRunning(), 0);
}

TEST_F(PanelWindow, ARemovedPrinterTakesItsWindowAndTimerWithIt) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  ASSERT_TRUE(panelBlinkTimerRunning(lab->number));
  // The number is copied because the record may be gone by the time the row is looked up. For the
  // same reason lab is set to null after the removal.
  const int number = lab->number;
  // Action 10 tells the view to drop the printer, and the hook does so by removing the row. The
  // wait below depends on it.
  kvtest::hooks().on_view_action = [](printer_record* p, int action) {
    if (action == 10) removePrinterRow(p);
  };
  removePrinter(lab);
  lab = nullptr;
  const bool removed = kvtest::pump_until(app(), [&] { return find_printer_row(number) == nullptr; }, 10s);
  kvtest::hooks().on_view_action = nullptr;
  ASSERT_TRUE(removed);
  EXPECT_EQ(panelTimersRunning(), 0);
  kvtest::pump(app(), 300ms);
  EXPECT_EQ(sim->counter("req.2.5"), 1u) << "the panel is unregistered once";
  Display* probe = XOpenDisplay(server_->display_name().c_str());
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(kvtest::wait_window_gone(probe, "lab1-1", 5s));
  XCloseDisplay(probe);
  // A timer left behind for the removed printer would fire in this second and work on a record
  // that no longer exists.
  kvtest::pump(app(), 1s);
}

TEST_F(PanelWindow, PictureModeUsesThePanelPictureAndItsPositions) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  Widget board = panel_board("lab1");
  int w = 0, h = 0;
  // Asking again for the same picture gives the same pixmap from the cache, so the board's
  // background can be compared by its identifier.
  Pixmap pic = getPixmap(board, printer_type_dir(8), "oppanel_GUI", &h, &w);
  ASSERT_NE(pic, static_cast<Pixmap>(None));
  Pixmap background = None;
  XtVaGetValues(board, XmNbackgroundPixmap, &background, nullptr);
  EXPECT_EQ(background, pic);
  EXPECT_EQ(kvtest::widget_geometry(board).width, w);
  EXPECT_EQ(kvtest::widget_geometry(board).height, h);
  const panel_line& line = (*def()->lines)[0];
  kvtest::geometry lg = kvtest::widget_geometry(line_label(board));
  EXPECT_EQ(lg.x, line.pic_x);
  EXPECT_EQ(lg.y, line.pic_y);
  for (size_t i = 0; i < def()->leds->size(); ++i) {
    SCOPED_TRACE(i);
    Widget t = light(board, i);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(XtName(t), "LED");
    EXPECT_EQ(kvtest::widget_geometry(t).x, (*def()->leds)[i].pic_x);
    EXPECT_EQ(kvtest::widget_geometry(t).y, (*def()->leds)[i].pic_y);
  }
  // The picture shows the keys: the buttons have the key's place and size and no text.
  int buttons = 0;
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(board, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i) {
    if (!XmIsPushButtonGadget(children[i])) continue;
    // Buttons are matched to the definition by order: the nth push button among the children
    // belongs to the nth element. This holds as long as the board creates them in the order of the
    // definition.
    const panel_button& b = (*def()->buttons)[static_cast<size_t>(buttons++)];
    kvtest::geometry g = kvtest::widget_geometry(children[i]);
    EXPECT_EQ(g.x, b.pic_x);
    EXPECT_EQ(g.y, b.pic_y);
    EXPECT_EQ(g.width, b.pic_width);
    EXPECT_EQ(g.height, b.pic_height);
    EXPECT_EQ(kvtest::label_text(children[i]), "");
  }
  EXPECT_EQ(buttons, static_cast<int>(def()->buttons->size()));
  // Lines are green labels with black text.
  Pixel bg = 0, fg = 0;
  XtVaGetValues(line_label(board), XmNbackground, &bg, XmNforeground, &fg, nullptr);
  EXPECT_EQ(bg, panelColorPixel("green"));
  EXPECT_EQ(fg, panelColorPixel("black"));
}

TEST_F(PanelWindow, PrintersWithoutAPanelOpenNoWindow) {
  // The feature words differ in one bit, 0x20: 0x01ff has it and 0x01df does not. With it a
  // printer registers for panels, so odd gets as far as looking for its definition and mute is
  // turned away before that.
  start_against(
      "printer odd adapter 1:127.0.60.9:1 name odd desc \"Odd\" model 4242 type 2 features 0x01ff\n"
      "status odd kind 1 state 0 value 0\n"
      "printer mute adapter 1:127.0.60.10:1 name mute desc \"No panel\" model 8 type 2 features 0x01df\n"
      "status mute kind 1 state 0 value 0\n");
  ASSERT_TRUE(wait_rows(2));
  struct refusal_case {
    const char* printer;
    bool has_state;   // a panel state is made for it
    int message_773;  // how often "Building OpPanel" is said
  };
  const refusal_case cases[] = {
      {"odd", true, 1},    // registers for panels, but its type has no panel definition
      {"mute", false, 0},  // does not register for panels at all
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.printer);
    // Messages are gathered over the whole test, so they are cleared to let each case count its
    // own.
    kvtest::hooks().messages.clear();
    printer_record* p = printer_named(c.printer);
    ASSERT_NE(p, nullptr);
    Widget state = state_button(p);
    Pixel shadow = 0;
    XtVaGetValues(state, XmNtopShadowColor, &shadow, nullptr);
    // Counted before the attempt and again after the loop ran, so that a board half built before
    // the refusal would show up.
    const int widgets = count_widgets(top());
    toggle_panel(p);
    EXPECT_EQ(panel_board(c.printer), nullptr);
    EXPECT_EQ(panel_of(c.printer) != nullptr, c.has_state);
    EXPECT_EQ(count_messages(773), c.message_773) << messages();
    kvtest::pump(app(), 200ms);
    EXPECT_EQ(count_widgets(top()), widgets);
    Pixel after = 0;
    XtVaGetValues(state, XmNtopShadowColor, &after, nullptr);
    EXPECT_EQ(after, shadow) << "the state button stays up";
  }
  EXPECT_EQ(sim->counter("req.2.4"), 0u);
}

TEST_F(PanelWindow, TheWindowsIconFollowsThePrintersAlert) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  // An icon is recognised by its pixmap, which the cache gives out again for the same name. The
  // label is read from the panel state at each call and may be null, which counts as no match.
  auto icon_is = [&](const char* name) {
    Widget button = static_cast<Widget>(panel_of("lab1")->status_label);
    if (!button) return false;
    Pixmap p = None;
    XtVaGetValues(button, XmNlabelPixmap, &p, nullptr);
    return p == getPixmap(button, icons_dir(), name, nullptr, nullptr);
  };
  EXPECT_TRUE(icon_is("fpicon"));
  sim->ok("push status lab1 kind 1 state 0 value 1");
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return icon_is("fperror"); }, 10s));
  sim->ok("push status lab1 kind 1 state 0 value 0");
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return icon_is("fpicon"); }, 10s));
}

TEST_F(PanelWindow, ViewActionsReachTheWindow) {
  open_site();
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  FrontEnd& f = x_front_end();
  ASSERT_TRUE(f.view_action);
  struct action_case {
    int action;
    bool sensitive;
  };
  // Action 1 greys the board and 4 makes it usable again. The pair runs twice to show that it can
  // be repeated.
  for (action_case c : {action_case{1, false}, action_case{4, true}, action_case{1, false}, action_case{4, true}}) {
    SCOPED_TRACE(c.action);
    f.view_action(lab, c.action);
    EXPECT_EQ(XtIsSensitive(panel_board("lab1")) != 0, c.sensitive);
  }
  // 0 after the model changed: the board is built anew for the new type and waits for its text.
  Widget old_board = panel_board("lab1");
  // The record gets its new model before action 0 is sent, because the rebuild reads the type from
  // there. Lines are then looked up in the definition of type 20, as those of type 8 would match
  // nothing on the new board.
  lab->address.model = 20;
  f.view_action(lab, 0);
  Widget board = panel_board("lab1");
  ASSERT_NE(board, nullptr);
  EXPECT_NE(board, old_board);
  EXPECT_EQ(panel_of("lab1")->printer_type, 20);
  std::shared_ptr<panel_def> duo = panelDefForType(20);
  Widget line = findPanelWidget(board, &(*duo->lines)[0]);
  ASSERT_NE(line, nullptr);
  const std::string text = kvtest::label_text(line);
  // The waiting text is 14 characters long, and the padding after it is left out of the
  // comparison.
  EXPECT_EQ(text.substr(0, 14), "Please Wait...");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "the new type's display has four rows";
  // 9 closes it and unregisters.
  f.view_action(lab, 9);
  EXPECT_EQ(panel_board("lab1"), nullptr);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return sim->counter("req.2.5") == 1; }, 10s));
}

// ---- the edge panel ---------------------------------------------------------------------------
class PanelEdges : public PanelWindow {
 protected:
  // The base set-up comes first, as it prepares the test's root and resets the definitions. The
  // file is replaced before a test opens the site, so the first board is already built from it.
  void SetUp() override {
    PanelWindow::SetUp();
    write_panel_def(8, kEdgeDef);
  }
};

TEST_F(PanelEdges, ABlinkingCharacterAlternatesAndStopsWhenNothingBlinks) {
  open_site(edge_site());
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady)) << line_text("lab1");
  sim->ok("push panel lab1 " + edge_panel({2}, 1, 0));
  // The first character has attribute 2 and blinks, so the dark half of the blink shows a blank in
  // place of the R. Both halves keep the same length.
  const std::string dark = " EADY           \nTray 1 LETTER   ";
  std::set<std::string> seen;
  kvtest::pump_until(app(), [&] {
    seen.insert(line_text("lab1"));
    return seen.count(dark) && seen.count(kReady);
  }, 5s);
  EXPECT_TRUE(seen.count(dark) && seen.count(kReady)) << seen.size();
  EXPECT_TRUE(panelBlinkTimerRunning(lab->number));
  // The next update has no blinking character and no blinking light: the timer stops.
  sim->ok("push panel lab1 " + edge_panel({}, 1, 0));
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return !panelBlinkTimerRunning(lab->number); }, 5s));
  // The timer may stop during a dark phase. The line must still end in its full form, not with the
  // blank left in it.
  EXPECT_EQ(line_text("lab1"), kReady);
  EXPECT_EQ(panelTimersRunning(), 0);
}

// The definition translates the numbers of an update before the segments are made: its pair "3 4"
// turns attribute 3 into state 4, which is underlined, while 1 and 2 stay as they are.
TEST_F(PanelEdges, LineSegmentsCarryTheirFontTags) {
  open_site(edge_site());
  toggle_panel(lab);
  // R normal, E underlined, A blinking (keeps underline), D normal.
  sim->ok("push panel lab1 " + edge_panel({1, 3, 2, 1}, 1, 0));
  // Four attributes give three runs: R is normal, E and A share the underlined run, and D begins a
  // normal one that goes on over the row's end. Waiting for this count tells the new update from
  // the first screen, which is a single run.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return segments_of(line_label(panel_board("lab1"))).size() == 3; }, 5s));
  // The blinking A may be dark at this moment; the runs and their fonts are the same.
  const std::vector<panel_segment> got = segments_of(line_label(panel_board("lab1")));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (panel_segment{"normal", "R"}));
  EXPECT_EQ(got[1].tag, "underline");
  EXPECT_EQ(got[1].text.substr(0, 1), "E");
  EXPECT_EQ(got[2], (panel_segment{"normal", "DY           \nTray 1 LETTER   "}));
}

// The definition maps light value 1 to 96, which is 0x60, the bits of red and green together, and
// value 2 to 97, which is 0x61, the same mix with the lowest bit set.
TEST_F(PanelEdges, MixedLightsAreLitInTheirMixAndAnOffBitPutsThemOut) {
  open_site(edge_site());
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  Widget mixed = light(panel_board("lab1"), 0);
  ASSERT_NE(mixed, nullptr);
  ASSERT_TRUE(XmToggleButtonGadgetGetState(mixed));
  Pixel select = 0;
  XtVaGetValues(mixed, XmNselectColor, &select, nullptr);
  XColor c{};
  c.pixel = select;
  // A pixel value says nothing about its colour by itself, so the colormap is asked for the
  // components. Red and green at full strength without blue make yellow.
  XQueryColor(dpy(), DefaultColormapOfScreen(XtScreen(top())), &c);
  EXPECT_EQ(c.red, 0xffff);
  EXPECT_EQ(c.green, 0xffff);
  EXPECT_EQ(c.blue, 0);
  // 0x61: off.
  sim->ok("push panel lab1 " + edge_panel({}, 2, 0));
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return !XmToggleButtonGadgetGetState(mixed); }, 5s));
}

TEST_F(PanelEdges, ClickingALightLeavesIt) {
  open_site(edge_site());
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  Widget mixed = light(panel_board("lab1"), 0);
  ASSERT_NE(mixed, nullptr);
  EXPECT_FALSE(XtIsSensitive(mixed));
  // The first call sets the state silently, the second flips it and runs the callbacks, which have
  // to put the old state back. Both directions are tried, so a callback that forces one fixed
  // state would fail.
  for (bool before : {true, false}) {
    XmToggleButtonGadgetSetState(mixed, before, False);
    // What a click does to a toggle: the state flips and the value-changed callbacks run.
    XmToggleButtonGadgetSetState(mixed, !before, True);
    EXPECT_EQ(XmToggleButtonGadgetGetState(mixed) != 0, before);
  }
}

TEST_F(PanelEdges, EachBoardOfATypeWithTwoSoundsGivesMessage778Twice) {
  open_site(edge_site());
  toggle_panel(lab);
  EXPECT_EQ(count_messages(778), 2);
  Widget holder = XtVaCreatePopupShell("viewStandIn", topLevelShellWidgetClass, top(), nullptr);
  // Building a board is enough for the messages, even in a shell that is not popped up: two for
  // the window's board and two for this one make four.
  ASSERT_NE(buildPanelBoard(holder, lab, 0, -1, -1), nullptr);
  EXPECT_EQ(count_messages(778), 4);
  XtDestroyWidget(holder);
}

// Takes over the edge definition unchanged, whose grid positions and labels with and without "*"
// are what the layout is checked against.
class PanelGrid : public PanelEdges {};

TEST_F(PanelGrid, TheTextPanelPlacesEverythingOnTheCharacterGrid) {
  open_site(edge_site(), {"kestrovane", "-FP"});
  // The "-FP" argument has to reach the program at its start, as it chooses between the picture
  // and the character grid for the boards built later.
  ASSERT_EQ(getTextPanelFlag(), 1);
  toggle_panel(lab);
  ASSERT_TRUE(wait_line("lab1", kReady));
  Widget board = panel_board("lab1");
  // Positions and sizes below are products with the cell size. Were it 0, all of them would be 0
  // and the comparisons would pass without showing anything.
  const int cw = getPanelCellWidth(), ch = getPanelCellHeight();
  ASSERT_GT(cw, 0);
  ASSERT_GT(ch, 0);
  Pixmap background = None;
  XtVaGetValues(board, XmNbackgroundPixmap, &background, nullptr);
  EXPECT_TRUE(background == None || background == XmUNSPECIFIED_PIXMAP) << "no picture in grid mode";
  const panel_line& line = (*def()->lines)[0];
  kvtest::geometry lg = kvtest::widget_geometry(line_label(board));
  // Lines begin half a cell after their grid position. With a cell 10 wide and grid_x 2 this is 10
  // * 5 / 2 = 25, halfway between 20 and 30. Multiplying before halving keeps the half cell from
  // being rounded away.
  EXPECT_EQ(lg.x, cw * (2 * line.grid_x + 1) / 2);
  EXPECT_EQ(lg.y, ch * (2 * line.grid_y + 1) / 2);
  // Lights: the toggle on its cell and, unless the label begins with '*', a name label.
  struct light_case {
    size_t index;
    bool has_label;
  };
  for (light_case lc : {light_case{0, true}, light_case{1, false}}) {
    SCOPED_TRACE(lc.index);
    const panel_led& led = (*def()->leds)[lc.index];
    Widget t = light(board, lc.index);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(XtName(t), "FrontPanel");
    kvtest::geometry g = kvtest::widget_geometry(t);
    // A light starts on the cell's corner, without the half cell that lines and buttons get. Its
    // size is a percentage of the cell: 80 in a cell 10 wide gives 8.
    EXPECT_EQ(g.x, cw * led.grid_x);
    EXPECT_EQ(g.y, ch * led.grid_y);
    EXPECT_EQ(g.width, cw * led.size / 100);
    EXPECT_EQ(g.height, ch * led.size / 100);
    Widget label = nullptr;
    WidgetList children = nullptr;
    Cardinal n = 0;
    XtVaGetValues(board, XmNchildren, &children, XmNnumChildren, &n, nullptr);
    for (Cardinal i = 0; i < n; ++i) {
      XtPointer datum = nullptr;
      XtVaGetValues(children[i], XmNuserData, &datum, nullptr);
      // The name label carries the same element address as the toggle, so it is the child with
      // that address which is not the toggle itself.
      if (datum == &led && children[i] != t) label = children[i];
    }
    EXPECT_EQ(label != nullptr, lc.has_label);
    if (label) {
      EXPECT_EQ(kvtest::label_text(label), led.label);
      kvtest::geometry lgm = kvtest::widget_geometry(label);
      EXPECT_EQ(lgm.x, cw * led.label_x);
      EXPECT_EQ(lgm.y, ch * led.label_y);
      EXPECT_EQ(lgm.width, cw * led.label_width / 100);
    }
  }
  // Buttons on the grid with their labels; "*" has none.
  size_t k = 0;
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(board, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i) {
    if (!XmIsPushButtonGadget(children[i])) continue;
    const panel_button& b = (*def()->buttons)[k++];
    SCOPED_TRACE(b.label);
    kvtest::geometry g = kvtest::widget_geometry(children[i]);
    EXPECT_EQ(g.x, cw * (2 * b.grid_x + 1) / 2);
    EXPECT_EQ(g.y, ch * (2 * b.grid_y + 1) / 2);
    // Sizes are percentages of a cell as well and may go beyond it: 110 with a cell 10 wide gives
    // 11.
    EXPECT_EQ(g.width, cw * b.width / 100);
    EXPECT_EQ(g.height, ch * b.height / 100);
    EXPECT_EQ(kvtest::label_text(children[i]), b.label == "*" ? "" : b.label);
  }
  EXPECT_EQ(k, 2u);
}

// ---- pure rules -------------------------------------------------------------------------------
struct segment_case {
  const char* what;
  std::string text;
  // One state per character, made of bits: 1 is normal, 2 blinks, 4 is underlined, and 6 is
  // underlined and blinking.
  std::vector<int32_t> states;
  int rows, columns;
  // True asks for the half of the blink in which the blinking characters are blank.
  bool dark;
  std::vector<panel_segment> want;
};

// The font changes only at a normal or underlined bit; a character without either stays in the run
// before it. ABCD with {1, 4, 2, 1} gives A normal, B underlined, C blinking and still underlined,
// and D normal again. Expected runs have no empty entries, so an underlined first character is the
// first run.
TEST(PanelSegments, FontRunsAndDarkCharacters) {
  const std::vector<segment_case> cases = {
      {"all normal: one normal run", "ABCD", {1, 1, 1, 1}, 1, 4, false, {{"normal", "ABCD"}}},
      {"underline in the middle, then normal again", "ABCD", {1, 4, 1, 1}, 1, 4, false,
       {{"normal", "A"}, {"underline", "B"}, {"normal", "CD"}}},
      {"a blinking character keeps the current font", "ABCD", {1, 4, 2, 1}, 1, 4, false,
       {{"normal", "A"}, {"underline", "BC"}, {"normal", "D"}}},
      {"the dark form blanks blinking characters only", "ABCD", {1, 2, 1, 2}, 1, 4, true, {{"normal", "A C "}}},
      {"the full form keeps them", "ABCD", {1, 2, 1, 2}, 1, 4, false, {{"normal", "ABCD"}}},
      {"rows are separated by newlines", "ABCDEF", {1, 1, 1, 1, 1, 1}, 2, 3, false, {{"normal", "ABC\nDEF"}}},
      {"an underlined first character starts underlined", "AB", {4, 1}, 1, 2, false,
       {{"underline", "A"}, {"normal", "B"}}},
      {"underline with blink is underlined and dark", "AB", {1, 6}, 1, 2, true, {{"normal", "A"}, {"underline", " "}}},
      {"state 0 (no bits) keeps the font", "AB", {4, 0}, 1, 2, false, {{"underline", "AB"}}},
      {"a text shorter than the grid stops early", "ABC", {1, 1, 1}, 2, 2, false, {{"normal", "AB\nC"}}},
  };
  for (const segment_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(panelLineSegments(c.text, c.states, c.rows, c.columns, c.dark), c.want);
  }
  EXPECT_TRUE(panelLineBlinks("AB", {1, 2}, 1, 2));
  // Underlining alone does not need the timer.
  EXPECT_FALSE(panelLineBlinks("AB", {1, 4}, 1, 2));
  // Only characters inside the line's grid count.
  EXPECT_FALSE(panelLineBlinks("ABC", {1, 1, 2}, 1, 2));
}

// Colours and widget searches need a display but no printers, so this uses the plain X session
// without the simulated server.
class PanelColours : public kvtest::XSession {};

TEST_F(PanelColours, LightStatesMixTheirColourComponents) {
  start();
  struct colour_case {
    int32_t state;
    unsigned short red, green, blue;
  };
  // The bits add up: 0x60 is red and green, 0xa0 is red and blue, and no colour bit at all is
  // black. The half-strength value 0xa5a5 repeats one byte, so a display with eight bits per
  // component returns it exactly.
  const colour_case cases[] = {
      {LED_RED, 0xffff, 0, 0},       {LED_GREEN, 0, 0xffff, 0},     {LED_BLUE, 0, 0, 0xffff},
      {LED_WHITE, 0xffff, 0xffff, 0xffff}, {LED_ORANGE, 0xffff, 0xa5a5, 0}, {0x60, 0xffff, 0xffff, 0},
      {0xa0, 0xffff, 0, 0xffff},     {0x120, 0xffff, 0xa5a5, 0},    {0, 0, 0, 0},
  };
  const Colormap map = DefaultColormapOfScreen(XtScreen(top()));
  for (const colour_case& c : cases) {
    SCOPED_TRACE(c.state);
    XColor got{};
    got.pixel = panelLightPixel(c.state);
    XQueryColor(dpy(), map, &got);
    EXPECT_EQ(got.red, c.red);
    EXPECT_EQ(got.green, c.green);
    EXPECT_EQ(got.blue, c.blue);
  }
  // A name the server does not know gives black and 0.
  XColor unknown{};
  EXPECT_EQ(allocPanelColor("no-such-colour-anywhere", &unknown), 0);
  EXPECT_EQ(unknown.pixel, panelColorPixel("black"));
  EXPECT_EQ(allocPanelColor("red", &unknown), 1);
}

TEST_F(PanelColours, FindPanelWidgetSearchesSubMenusInsteadOfChildren) {
  start();
  // Only the addresses of these matter, as the identities the widgets carry in their user data.
  // Their values are not read.
  static int element_a, element_b, element_c;
  Widget shell = XtVaCreatePopupShell("holder", topLevelShellWidgetClass, top(), nullptr);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, XmNuserData, nullptr, nullptr);
  Widget inner = XtVaCreateManagedWidget("inner", xmFormWidgetClass, form, XmNuserData, nullptr, nullptr);
  Widget deep = XtVaCreateManagedWidget("deep", xmPushButtonWidgetClass, inner, XmNuserData, &element_a, nullptr);
  Widget bar = XmCreateMenuBar(form, const_cast<char*>("bar"), nullptr, 0);
  // Motif puts the pulldown into a menu shell of its own, so it is not among the bar's children.
  // The item can be reached only through the sub-menu that the cascade button names.
  Widget pulldown = XmCreatePulldownMenu(bar, const_cast<char*>("pd"), nullptr, 0);
  Widget item = XtVaCreateManagedWidget("item", xmPushButtonWidgetClass, pulldown, XmNuserData, &element_b, nullptr);
  XtVaCreateManagedWidget("cascade", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, pulldown, XmNuserData, nullptr,
                          nullptr);
  struct find_case {
    const char* what;
    Widget from;
    const void* element;
    Widget want;
  };
  const find_case cases[] = {
      {"the widget itself", deep, &element_a, deep},
      {"depth first through children", form, &element_a, deep},
      {"through a cascade's sub-menu", bar, &element_b, item},
      {"nothing matches", form, &element_c, nullptr},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(findPanelWidget(c.from, c.element), c.want);
  }
  // Destroys the holder with everything below it, including the menu, so the session's tear-down
  // finds no extra shell.
  XtDestroyWidget(shell);
}

}  // namespace
