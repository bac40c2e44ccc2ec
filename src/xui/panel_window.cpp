// The operator-panel window and the panel board it shares with the graphical view.
#include "xui/panel_window.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <Xm/BulletinB.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MwmUtil.h>
#include <Xm/PushBG.h>
#include <Xm/ToggleBG.h>

#include <cstdio>
#include <map>
#include <memory>

#include "admin/display.h"
#include "admin/startup.h"
#include "client/requests.h"
#include "definitions/def_file.h"
#include "definitions/fullgui.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"
#include "xui/mainwindow.h"
#include "xui/pixmap_cache.h"
#include "xui/rows.h"
#include "xui/xfonts.h"
#include "xui/xwidgets.h"

namespace kv {

namespace {

// Time between two blink steps. blink_tick flips the phase once per step, so a full dark-and-lit
// cycle takes two steps, 800 ms.
constexpr unsigned long BLINK_MS = 400;
constexpr int MSG_BAD_COLOR = 772;   // KVbadColor
constexpr int MSG_NO_BOARD = 773;    // KVbuildOpPanel
constexpr int MSG_NO_SOUND = 778;    // KVnoSound

// Xt hands a callback one pointer-sized datum. The printer's number travels in it instead of the
// record's address, so a callback that fires after the record is gone looks the number up and
// finds nothing rather than following a stale pointer.
XtPointer number_datum(int number) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(number)); }
int datum_number(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// What the window keeps of a printer's panel besides the panel state: the compound strings of
// its lines, which lights blink, the blink timer and how the window was opened. Keyed by printer
// number, so nothing here outlives the record by holding on to it.
struct line_strings {
  // Owned here and released by free_strings. Null until xShowPanel first renders the line.
  XmString full = nullptr;
  XmString dark = nullptr;  // only while a character of the line blinks
};
struct panel_x {
  // Indexed like the definition's lines; xShowPanel resizes it, so it can be empty while a freshly
  // built board already exists.
  std::vector<line_strings> lines;
  std::vector<char> led_blink;
  // 0 means no timer is pending. It changes together with timers_running in add_timer, stop_timer
  // and blink_tick, which keeps the count equal to the pending timers.
  XtIntervalId timer = 0;
  // The layout chosen when the window opened: nonzero for the cell grid, 0 for the picture.
  // reloadPanelWindow reads it so that a rebuilt board keeps the layout of its window.
  int grid_mode = 0;
  // The window's popup shell, null when only the graphical view shows the panel. closePanelWindow
  // clears it before destroying the shell, and shell_destroyed uses that to recognise a close
  // already under way.
  Widget shell = nullptr;
};

struct module_state {
  std::map<int, panel_x> panels;
  // The definition each board was built from: its elements are the boards' user data.
  std::map<Widget, std::shared_ptr<panel_def>> board_defs;
  int timers_running = 0;
  // colours
  bool black_done = false;
  bool black_ok = false;
  XColor black{};
  bool lights_done = false;
  XColor light[5]{};  // red, green, blue, white, orange
  // Pixels already allocated by value, keyed by 8 bits each of red, green and blue, so repeated
  // refreshes of the same light do not ask the X server again.
  std::map<unsigned long, Pixel> by_rgb;
  bool reset_registered = false;
};

module_state& ms() {
  static module_state s;
  return s;
}

// Both pointers are nulled after the release, so a second call on the same line does nothing.
void free_strings(line_strings& l) {
  if (l.full) XmStringFree(l.full);
  if (l.dark) XmStringFree(l.dark);
  l.full = l.dark = nullptr;
}

// The compound strings have no destructor of their own, so they are freed before the state is
// replaced. The flag is then set again because the fresh state would otherwise make register_reset
// add this hook a second time.
void forget_session() {
  module_state& s = ms();
  for (auto& [number, px] : s.panels)
    for (line_strings& l : px.lines) free_strings(l);
  s = module_state{};
  s.reset_registered = true;
}

void register_reset() {
  if (ms().reset_registered) return;
  ms().reset_registered = true;
  detail::add_x_session_reset(forget_session);
}

// A printer by number among the printers on show, else the known ones.
printer_record* printer_by_number(int number) {
  if (printer_record* p = find_printer(number, getCurrentPrinters())) return p;
  return find_printer(number, getPrinterList());
}

// The printer a panel node stands for: the printer list hands on the printer's own payload;
// a printer's "PANEL" property names its printer through the panel state.
printer_record* printer_of_panel_node(const node* n) {
  for (const ptr_list* list : {getCurrentPrinters(), getPrinterList()}) {
    if (!list) continue;
    for (int32_t i = 0; i < list->size(); ++i) {
      printer_record* p = printer_of(list->at(i));
      if (!p) continue;
      if (static_cast<const void*>(p) == n->payload.get()) return p;
      if (printer_panel(p) && printer_panel(p) == n->payload.get()) return p;
    }
  }
  return nullptr;
}

// The board's colours are all allocated in this one map, so a pixel from one call is valid on
// either board. The top-level widget has to exist by now, since XtScreen reads it.
Colormap colour_map() {
  Widget top = getTopLevel();
  return DefaultColormapOfScreen(XtScreen(top));
}

// The property node of the record with that name, made by make() when missing.
template <class Make>
node* property_node(printer_record* p, const std::string& name, Make make) {
  for (int32_t i = 0; i < p->properties.size(); ++i)
    if (node* n = p->properties.at(i); n && n->name == name) return n;
  // The new node stays owned by made until list_append reports success with 0; only then is it
  // released to the list. If the append fails, made frees the node and the caller gets null.
  node_ptr made = make();
  node* raw = made.get();
  if (!raw || list_append(&p->properties, raw) != 0) return nullptr;
  made.release();
  return raw;
}

// At most two boards, the window's first and then the view's. An empty result means nobody is
// looking at the panel, which is the condition for stopping its blinking.
std::vector<Widget> boards_of(const panel_state* st) {
  std::vector<Widget> out;
  if (st->panel_board) out.push_back(static_cast<Widget>(st->panel_board));
  if (st->view_board) out.push_back(static_cast<Widget>(st->view_board));
  return out;
}

// The widget of the element of index i on a board: looked up through the definition the board
// was built from.
template <class T>
Widget element_widget(Widget board, const std::optional<std::vector<T>> panel_def::*list, size_t i) {
  // An element's address inside the definition serves as its identity, since the widget carries
  // that address as user data. Going through the board's own definition means an index is never
  // matched against another printer type's elements; an index past that definition's end gives
  // null.
  auto it = ms().board_defs.find(board);
  if (it == ms().board_defs.end() || !it->second) return nullptr;
  const auto& items = (*it->second).*list;
  if (!items || i >= items->size()) return nullptr;
  return findPanelWidget(board, &(*items)[i]);
}

// Calling this without a pending timer is harmless, so callers need not test first. The id is
// cleared and the count lowered along with the removal; a stale id would keep startBlinkTimer from
// starting a new timer.
void stop_timer(panel_x& px) {
  if (!px.timer) return;
  signal_block block;
  XtRemoveTimeOut(px.timer);
  px.timer = 0;
  --ms().timers_running;
}

void blink_tick(XtPointer client, XtIntervalId*);

void add_timer(panel_x& px, int number) {
  signal_block block;
  px.timer = XtAppAddTimeOut(getAppContext(), BLINK_MS, blink_tick, number_datum(number));
  ++ms().timers_running;
}

// The label keeps its own copy of the compound string, so the caller still owns text and may free
// it afterwards.
void set_line_text(Widget w, XmString text) {
  if (w && text) XtVaSetValues(w, XmNlabelString, text, nullptr);
}

// The last False suppresses the value-changed callback; otherwise light_clicked would run and put
// the light back.
void set_light(Widget w, bool on) {
  if (w && XmIsToggleButtonGadget(w)) XmToggleButtonGadgetSetState(w, on ? True : False, False);
}

void blink_tick(XtPointer client, XtIntervalId*) {
  const int number = datum_number(client);
  module_state& s = ms();
  auto it = s.panels.find(number);
  if (it == s.panels.end()) return;
  panel_x& px = it->second;
  // The timeout that brought us here is already spent, so its id is dropped without
  // XtRemoveTimeOut and the count is lowered before any early return.
  px.timer = 0;
  --s.timers_running;
  printer_record* p = printer_by_number(number);
  panel_state* st = p ? printer_panel_state(p) : nullptr;
  // A printer that has gone, or a panel no board shows any more, blinks no longer.
  if (!st || boards_of(st).empty()) return;
  bool blinked = false;
  const std::vector<Widget> boards = boards_of(st);
  for (size_t i = 0; i < px.lines.size(); ++i) {
    const line_strings& l = px.lines[i];
    if (!l.dark) continue;
    blinked = true;
    // Phase 0 draws the dark string and phase 1 the full one, on both boards in the same step.
    // Starting from phase 0, the first tick blanks the blinking characters and the next, 400 ms
    // later, brings them back.
    for (Widget b : boards) set_line_text(element_widget(b, &panel_def::lines, i), st->blink_phase ? l.full : l.dark);
  }
  for (size_t i = 0; i < px.led_blink.size(); ++i) {
    if (!px.led_blink[i]) continue;
    blinked = true;
    for (Widget b : boards) set_light(element_widget(b, &panel_def::leds, i), st->blink_phase != 0);
  }
  // Re-armed only if a line or a light still blinks. Otherwise the chain ends here until
  // startBlinkTimer begins a new one.
  if (blinked) add_timer(px, number);
  st->blink_phase = st->blink_phase ? 0 : 1;
}

// ---- callbacks ------------------------------------------------------------------------------------
// A click never changes a light: the toggle goes back to what it showed.
void light_clicked(Widget w, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (!cb) return;
  // Motif has already flipped the toggle when it calls back, so the inverse of cb->set is the
  // state before the click. Passing False as notify keeps this call from triggering the callback
  // again.
  XmToggleButtonGadgetSetState(w, cb->set ? False : True, False);
}

void button_pressed(Widget w, XtPointer client, XtPointer) {
  XtPointer datum = nullptr;
  XtVaGetValues(w, XmNuserData, &datum, nullptr);
  // The button carries the printer's number: a printer removed meanwhile is simply not found.
  printer_record* p = printer_by_number(datum_number(datum));
  if (p) pressPanelButton(p, static_cast<uint16_t>(datum_number(client)));
}

void board_destroyed(Widget w, XtPointer client, XtPointer) {
  module_state& s = ms();
  // Drops this board's share of the definition. The elements the board's widgets point to must
  // live as long as the board, so this waits for the destroy callback.
  s.board_defs.erase(w);
  printer_record* p = printer_by_number(datum_number(client));
  panel_state* st = p ? printer_panel_state(p) : nullptr;
  if (st) {
    // Compared with w because Xt can defer destruction to the end of event dispatch. By then
    // reloadPanelWindow may have stored the replacement board here, and that pointer must survive.
    if (st->view_board == w) st->view_board = nullptr;
    if (st->panel_board == w) st->panel_board = nullptr;
  }
  auto it = s.panels.find(datum_number(client));
  // The timer serves both boards, so it stops only when the other one is gone too, or when the
  // printer itself is no longer found.
  if (it != s.panels.end() && (!st || boards_of(st).empty())) stop_timer(it->second);
}

void shell_destroyed(Widget w, XtPointer client, XtPointer) {
  const int number = datum_number(client);
  auto it = ms().panels.find(number);
  // closePanelWindow nulls the stored shell before destroying it, so a destruction it started ends
  // here. What passes is a shell destroyed from elsewhere, such as through the window manager's
  // close with XmDESTROY.
  if (it == ms().panels.end() || it->second.shell != w) return;
  if (printer_record* p = printer_by_number(number)) {
    closePanelWindow(p);
    return;
  }
  // With the printer gone, closePanelWindow has no state to work from, so the timer, strings and
  // entry are released directly.
  stop_timer(it->second);
  for (line_strings& l : it->second.lines) free_strings(l);
  ms().panels.erase(it);
}

// ---- building -------------------------------------------------------------------------------------
XmFontList picture_font_list(const panel_line& line, long model) {
  if (nls_language() == "ja") {
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(XtDatabase(getXDisplay()), "Kestrovane*FrontPanelGUI.fontList", "XmFontList", &type,
                       &value) &&
        value.addr) {
      // A string resource's size counts the terminating zero, hence the minus one. Only the first
      // entry of the list is used, with trailing blanks cut: "a14 ,k14" gives "a14".
      std::string name(static_cast<const char*>(value.addr), value.size ? value.size - 1 : 0);
      name = name.substr(0, name.find(','));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      return getFontList(name);
    }
  }
  char key[32];
  std::snprintf(key, sizeof key, "Printer#%ld", model);
  // The tags "normal" and "underline" must match those panelLineSegments puts on its segments,
  // since Motif selects the font of a segment by its tag.
  return loadFontList(key, line.normal_font, "normal", line.underline_font, "underline");
}

void add_line(Widget board, const panel_line& line, int grid, long model) {
  Arg a[20];
  Cardinal n = 0;
  if (grid) {
    // Places the label's corner at the middle of its cell. With cells 20 wide, grid_x 3 gives 20 *
    // 7 / 2 = 70, halfway through the column from 60 to 80. Multiplying before halving keeps the
    // half cell in integer arithmetic.
    XtSetArg(a[n], XmNx, getPanelCellWidth() * (2 * line.grid_x + 1) / 2); ++n;
    XtSetArg(a[n], XmNy, getPanelCellHeight() * (2 * line.grid_y + 1) / 2); ++n;
  } else {
    XtSetArg(a[n], XmNx, line.pic_x); ++n;
    XtSetArg(a[n], XmNy, line.pic_y); ++n;
    if (XmFontList fonts = picture_font_list(line, model)) {
      XtSetArg(a[n], XmNfontList, fonts); ++n;
    }
  }
  // A single blank stands in until xShowPanel sets the real text. The label copies it, so it can
  // be freed right after creation.
  XmString blank = XmStringCreateLocalized(const_cast<char*>(" "));
  XtSetArg(a[n], XmNforeground, panelColorPixel("black")); ++n;
  XtSetArg(a[n], XmNbackground, panelColorPixel("green")); ++n;
  XtSetArg(a[n], XmNlabelType, XmSTRING); ++n;
  XtSetArg(a[n], XmNlabelString, blank); ++n;
  XtSetArg(a[n], XmNborderWidth, 0); ++n;
  XtSetArg(a[n], XmNmarginWidth, 2); ++n;
  XtSetArg(a[n], XmNmarginHeight, 2); ++n;
  XtSetArg(a[n], XmNhighlightThickness, 0); ++n;
  XtSetArg(a[n], XmNshadowThickness, 0); ++n;
  // The address of the element in the shared definition, by which findPanelWidget finds this label
  // later. The caller has to pass the definition's own element, not a copy.
  XtSetArg(a[n], XmNuserData, &line); ++n;
  XtCreateManagedWidget("FrontPanel", xmLabelWidgetClass, board, a, n);
  XmStringFree(blank);
}

void add_light(Widget board, const panel_led& led, int grid) {
  Arg a[20];
  Cardinal n = 0;
  XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
  XtSetArg(a[n], XmNlabelString, empty); ++n;
  XtSetArg(a[n], XmNindicatorType, led.shape != 0 ? XmONE_OF_MANY : XmN_OF_MANY); ++n;
  XtSetArg(a[n], XmNuserData, &led); ++n;
  XtSetArg(a[n], XmNborderWidth, 0); ++n;
  XtSetArg(a[n], XmNhighlightThickness, 0); ++n;
  XtSetArg(a[n], XmNshadowThickness, 0); ++n;
  const int cw = getPanelCellWidth(), ch = getPanelCellHeight();
  if (grid) {
    XtSetArg(a[n], XmNx, cw * led.grid_x); ++n;
    XtSetArg(a[n], XmNy, ch * led.grid_y); ++n;
    // A light's size is a percentage of the cell: 50 in a cell 20 wide gives 10.
    XtSetArg(a[n], XmNwidth, cw * led.size / 100); ++n;
    XtSetArg(a[n], XmNheight, ch * led.size / 100); ++n;
  } else {
    XtSetArg(a[n], XmNx, led.pic_x); ++n;
    XtSetArg(a[n], XmNy, led.pic_y); ++n;
  }
  Widget toggle = XtCreateManagedWidget(grid ? "FrontPanel" : "LED", xmToggleButtonGadgetClass, board, a, n);
  XmStringFree(empty);
  // The lights only display. They are insensitive by themselves, so making the whole board
  // sensitive again in setPanelSensitive does not make them clickable.
  XtSetSensitive(toggle, False);
  XtAddCallback(toggle, XmNvalueChangedCallback, light_clicked, nullptr);
  // The picture layout gets no separate label, and in the grid a label starting with '*' means
  // there is none to show.
  if (!grid || led.label.rfind('*', 0) == 0) return;
  XmString text = XmStringCreateLocalized(const_cast<char*>(led.label.c_str()));
  // This label carries the same user data as the toggle. findPanelWidget returns the first match
  // among the children, so the toggle has to be created first; otherwise set_light would be handed
  // the label and ignore it.
  XtVaCreateManagedWidget("FrontPanel", xmLabelGadgetClass, board, XmNlabelString, text, XmNx, cw * led.label_x,
                          XmNy, ch * led.label_y, XmNwidth, cw * led.label_width / 100, XmNheight,
                          ch * led.size / 100, XmNuserData, &led, XmNborderWidth, 0, XmNhighlightThickness, 0,
                          XmNshadowThickness, 0, XmNrecomputeSize, False, nullptr);
  XmStringFree(text);
}

void add_button(Widget board, const panel_button& b, int grid, int number) {
  Arg a[16];
  Cardinal n = 0;
  const int cw = getPanelCellWidth(), ch = getPanelCellHeight();
  XmString text = nullptr;
  if (grid) {
    XtSetArg(a[n], XmNx, cw * (2 * b.grid_x + 1) / 2); ++n;
    XtSetArg(a[n], XmNy, ch * (2 * b.grid_y + 1) / 2); ++n;
    XtSetArg(a[n], XmNheight, ch * b.height / 100); ++n;
    XtSetArg(a[n], XmNwidth, cw * b.width / 100); ++n;
    text = XmStringCreateLocalized(const_cast<char*>(b.label == "*" ? "" : b.label.c_str()));
  } else {
    XtSetArg(a[n], XmNx, b.pic_x); ++n;
    XtSetArg(a[n], XmNy, b.pic_y); ++n;
    XtSetArg(a[n], XmNheight, b.pic_height); ++n;
    XtSetArg(a[n], XmNwidth, b.pic_width); ++n;
    text = XmStringCreateLocalized(const_cast<char*>(""));
  }
  XtSetArg(a[n], XmNlabelString, text); ++n;
  // Without this the gadget would resize itself to its label, and the empty labels of the picture
  // layout would shrink the button's click area.
  XtSetArg(a[n], XmNrecomputeSize, False); ++n;
  // A button needs two values in its callback: the printer's number goes in the user data and the
  // button's code in the client data.
  XtSetArg(a[n], XmNuserData, number_datum(number)); ++n;
  Widget w = XtCreateManagedWidget("FrontPanel", xmPushButtonGadgetClass, board, a, n);
  XmStringFree(text);
  XtAddCallback(w, XmNactivateCallback, button_pressed, number_datum(b.code));
}

Widget shell_of_board(const panel_state* st) {
  return st && st->panel_board ? XtParent(static_cast<Widget>(st->panel_board)) : nullptr;
}

}  // namespace

// ---- the segments of a display line --------------------------------------------------------------
std::vector<panel_segment> panelLineSegments(const std::string& text, const std::vector<int32_t>& states, int rows,
                                             int columns, bool dark) {
  std::vector<panel_segment> out;
  // Starting with an empty normal segment means the result is never empty and out.back() is valid
  // from the first character on.
  out.push_back({"normal", ""});
  int32_t previous = CHAR_NORMAL;
  for (int r = 0; r < rows; ++r) {
    if (r > 0) out.back().text += '\n';
    for (int c = 0; c < columns; ++c) {
      const size_t i = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
      // Ends just the current row. Later rows still add their newline, so a short text keeps the
      // line's full height: "ABCD" in 2 rows of 4 gives "ABCD\n".
      if (i >= text.size()) break;
      const int32_t state = i < states.size() ? states[i] : CHAR_NORMAL;
      // A state with neither the normal nor the underline bit, such as blink alone, leaves the
      // current font unchanged. For "ABCD" with two normal and two underlined characters the
      // result is "AB" normal and "CD" underline.
      if (state != previous && (state & (CHAR_NORMAL | CHAR_UNDERLINE))) {
        // Runs of one font stay one segment.
        const char* tag = (state & CHAR_UNDERLINE) ? "underline" : "normal";
        // A segment that has no text yet is retagged instead of being left behind empty, as when
        // the very first character is underlined.
        if (out.back().text.empty())
          out.back().tag = tag;
        else if (out.back().tag != tag)
          out.push_back({tag, ""});
      }
      previous = state;
      // The dark version puts a space where a blinking character stands, so both versions have the
      // same length and line breaks.
      out.back().text += dark && (state & CHAR_BLINK) ? ' ' : text[i];
    }
  }
  return out;
}

bool panelLineBlinks(const std::string& text, const std::vector<int32_t>& states, int rows, int columns) {
  // Characters beyond rows * columns are not displayed and must not start a timer: with 2 rows of
  // 16 only the first 32 count. Negative dimensions count as 0.
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(std::max(0, rows) * std::max(0, columns)); ++i)
    if (i < states.size() && (states[i] & CHAR_BLINK)) return true;
  return false;
}

XmString panelSegmentsString(const std::vector<panel_segment>& segments) {
  XmString all = nullptr;
  for (const panel_segment& s : segments) {
    // XmStringCreateLtoR turns the newlines between rows into line separators. The concatenation
    // below frees both of its inputs, so only the final string is left, and it belongs to the
    // caller.
    XmString part = XmStringCreateLtoR(const_cast<char*>(s.text.c_str()), const_cast<char*>(s.tag.c_str()));
    all = all ? XmStringConcatAndFree(all, part) : part;
  }
  return all ? all : XmStringCreateLocalized(const_cast<char*>(""));
}

// ---- colours --------------------------------------------------------------------------------------
int allocPanelColor(const char* name, XColor* colour) {
  // With a name the colour is looked up by name; with a null name the red, green and blue already
  // in colour are the request. A refused request returns 0 with colour set to black, so the caller
  // still has a pixel to draw with.
  module_state& s = ms();
  Display* dpy = getXDisplay();
  if (!dpy || !colour) return 0;
  const Colormap map = colour_map();
  if (!s.black_done) {
    s.black_done = true;
    XColor exact{};
    s.black_ok = XAllocNamedColor(dpy, map, "black", &s.black, &exact) != 0;
    if (!s.black_ok) {
      nls_report(MSG_BAD_COLOR, MSG_TYPE_ERROR, "Bad Color", nullptr, "Black");
      return 0;
    }
  }
  if (!name) {
    // Takes the high byte of each 16-bit channel: red 0xFFFF, green 0x8080 and blue 0 give
    // 0xFF8000. Colours that differ only in their low bytes share one pixel.
    const unsigned long key = (static_cast<unsigned long>(colour->red >> 8) << 16) |
                              (static_cast<unsigned long>(colour->green >> 8) << 8) | (colour->blue >> 8);
    auto it = s.by_rgb.find(key);
    if (it != s.by_rgb.end()) {
      colour->pixel = it->second;
      return 1;
    }
    if (!XAllocColor(dpy, map, colour)) {
      *colour = s.black;
      return 0;
    }
    s.by_rgb[key] = colour->pixel;
    return 1;
  }
  XColor exact{};
  if (!XAllocNamedColor(dpy, map, name, colour, &exact)) {
    *colour = s.black;
    return 0;
  }
  return 1;
}

Pixel panelColorPixel(const char* name) {
  XColor c{};
  allocPanelColor(name, &c);
  return c.pixel;
}

Pixel panelLightPixel(int32_t state) {
  module_state& s = ms();
  if (!s.lights_done) {
    s.lights_done = true;
    const char* names[5] = {"red", "green", "blue", "white", "orange"};
    for (int i = 0; i < 5; ++i) allocPanelColor(names[i], &s.light[i]);
  }
  const int32_t bits[5] = {LED_RED, LED_GREEN, LED_BLUE, LED_WHITE, LED_ORANGE};
  XColor mixed{};
  for (int i = 0; i < 5; ++i)
    if (state & bits[i]) {
      // The channels of the lit colours are ORed together, so red and green give yellow. A state
      // with no colour bit stays at zero and comes out black.
      mixed.red |= s.light[i].red;
      mixed.green |= s.light[i].green;
      mixed.blue |= s.light[i].blue;
    }
  mixed.flags = DoRed | DoGreen | DoBlue;
  allocPanelColor(nullptr, &mixed);
  return mixed.pixel;
}

// ---- the board ------------------------------------------------------------------------------------
Widget buildPanelBoard(Widget parent, printer_record* printer, int grid_mode, int x, int y) {
  if (!parent || !printer) return nullptr;
  register_reset();
  panel_state* st = printer_panel_state(printer);
  if (!st) return nullptr;
  std::shared_ptr<panel_def> def = panelDefForType(st->printer_type);
  // Lines are required, while lights and buttons are optional. A type without lines yields no
  // board, and createPanelWindow then undoes its window.
  if (!def || !def->lines) return nullptr;
  Arg a[16];
  Cardinal n = 0;
  XtSetArg(a[n], XmNborderWidth, 0); ++n;
  XtSetArg(a[n], XmNmarginWidth, 0); ++n;
  XtSetArg(a[n], XmNmarginHeight, 0); ++n;
  XtSetArg(a[n], XmNhighlightThickness, 0); ++n;
  XtSetArg(a[n], XmNshadowThickness, 0); ++n;
  if (!grid_mode) {
    int w = 0, h = 0;
    const char* dir = printer_type_dir(st->printer_type);
    Pixmap pix = dir ? getPixmap(parent, dir, "oppanel_GUI", &h, &w) : None;
    if (pix != None) {
      XtSetArg(a[n], XmNbackgroundPixmap, pix); ++n;
      XtSetArg(a[n], XmNwidth, w); ++n;
      XtSetArg(a[n], XmNheight, h); ++n;
    }
    XtSetArg(a[n], XmNresizePolicy, XmRESIZE_GROW); ++n;
    XtSetArg(a[n], XmNuserData, nullptr); ++n;
    // x and y act here only as a switch: when both are 0 or more, the board is centred in an area
    // of 405 by 280. A picture of 305 by 200 lands at 50, 40. The windows pass -1 and keep the
    // default position.
    if (x >= 0 && y >= 0) {
      XtSetArg(a[n], XmNx, (405 - w) / 2); ++n;
      XtSetArg(a[n], XmNy, (280 - h) / 2); ++n;
    }
  }
  // Created unmanaged and managed only after its children exist, so the parent lays it out once.
  // The board is not entered in the panel state here; reloadPanelWindow stores the result itself,
  // and boards_of sees it only from then on.
  Widget board = XtCreateWidget("FrontPanel", xmBulletinBoardWidgetClass, parent, a, n);
  // Holds the definition for as long as the board lives, because the children's user data point
  // into it.
  ms().board_defs[board] = def;
  XtAddCallback(board, XmNdestroyCallback, board_destroyed, number_datum(printer->number));
  for (const panel_line& line : *def->lines) add_line(board, line, grid_mode, st->printer_type);
  if (def->leds)
    for (const panel_led& led : *def->leds) add_light(board, led, grid_mode);
  if (def->buttons)
    for (const panel_button& b : *def->buttons) add_button(board, b, grid_mode, printer->number);
  if (def->sounds)
    for (size_t i = 0; i < def->sounds->size(); ++i) nls_report(MSG_NO_SOUND, MSG_TYPE_INFO, "No Sounds", nullptr);
  XtManageChild(board);
  return board;
}

Widget createPanelWindow(printer_record* printer) {
  if (!printer || !getTopLevel()) return nullptr;
  register_reset();
  panel_state* st = printer_panel_state(printer);
  if (!st) return nullptr;
  char name[300];
  std::snprintf(name, sizeof name, "%s-%c", printer_display_name(printer).c_str(),
                address_port(printer->address.address));
  Widget shell = XtVaCreatePopupShell(name, vendorShellWidgetClass, getTopLevel(), XtNtitle, name, XmNmwmDecorations,
                                      MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU | MWM_DECOR_MINIMIZE,
                                      XmNmwmFunctions, MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE,
                                      XtNborderWidth, 0, XmNdeleteResponse, XmDESTROY, nullptr);
  int w = 0, h = 0;
  Pixmap icon = getPixmap(shell, icons_dir(), row_alert(printer) ? "fperror" : "fpicon", &h, &w);
  st->status_label = setIconWindow(shell, nullptr, icon, w, h);
  // A map reference stays valid while other printers' entries come and go. The entry may already
  // exist if the graphical view shows this panel.
  panel_x& px = ms().panels[printer->number];
  px.grid_mode = getTextPanelFlag();
  Widget board = buildPanelBoard(shell, printer, px.grid_mode, -1, -1);
  if (!board) {
    nls_report(MSG_NO_BOARD, MSG_TYPE_ERROR, "Building OpPanel", nullptr);
    st->status_label = nullptr;
    XtDestroyWidget(shell);
    // An open view shares this entry for its strings and timer, so a failed window may discard it
    // only when there is no view.
    if (!st->view_board) {
      for (line_strings& l : px.lines) free_strings(l);
      stop_timer(px);
      ms().panels.erase(printer->number);
    }
    return nullptr;
  }
  // Set only once the board exists, together with the destroy callback, so the failure path above
  // destroys its shell without involving shell_destroyed.
  px.shell = shell;
  XtAddCallback(shell, XtNdestroyCallback, shell_destroyed, number_datum(printer->number));
  return board;
}

// ---- showing the panel ----------------------------------------------------------------------------
int xShowPanel(printer_record* printer) {
  panel_state* st = printer ? printer_panel_state(printer) : nullptr;
  if (!st || !st->changed) return 0;
  // Cleared before drawing. A further call returns 0 without touching the widgets until something
  // marks the panel as changed again.
  st->changed = 0;
  register_reset();
  std::shared_ptr<panel_def> def = panelDefForType(st->printer_type);
  panel_x& px = ms().panels[printer->number];
  const std::vector<Widget> boards = boards_of(st);
  const size_t nlines = def && def->lines ? def->lines->size() : 0;
  // When the new definition has fewer lines, the surplus strings must be freed first, because
  // resize drops the structs without releasing what they point to.
  for (size_t i = nlines; i < px.lines.size(); ++i) free_strings(px.lines[i]);
  px.lines.resize(nlines);
  for (size_t i = 0; i < nlines; ++i) {
    const panel_line& line = (*def->lines)[i];
    char nm[32];
    std::snprintf(nm, sizeof nm, "SCREEN%zu", i);
    node* sn = property_node(printer, nm, [&] { return new_screen_node(nullptr, static_cast<int>(i)); });
    const std::string text = panelLineText(st->text, line.text);
    const std::vector<int32_t> states = panelLedStates(st->attributes, line.attributes, static_cast<int>(text.size()));
    const bool blinks = panelLineBlinks(text, states, line.rows, line.columns);
    const std::vector<panel_segment> full = panelLineSegments(text, states, line.rows, line.columns, false);
    line_strings& ls = px.lines[i];
    // The strings of the last refresh can go even though the labels show them, since each label
    // has its own copy.
    free_strings(ls);
    ls.full = panelSegmentsString(full);
    std::string full_text, dark_text;
    for (const panel_segment& s : full) full_text += s.text;
    if (blinks) {
      const std::vector<panel_segment> dark = panelLineSegments(text, states, line.rows, line.columns, true);
      ls.dark = panelSegmentsString(dark);
      for (const panel_segment& s : dark) dark_text += s.text;
    }
    if (screen_line* sl = sn ? node_payload<screen_line>(sn) : nullptr) {
      sl->text2 = full_text;
      sl->text1 = dark_text;
    }
    for (Widget b : boards) set_line_text(element_widget(b, &panel_def::lines, i), ls.full);
  }
  const size_t nleds = def && def->leds ? def->leds->size() : 0;
  px.led_blink.assign(nleds, 0);
  for (size_t i = 0; i < nleds; ++i) {
    const panel_led& led = (*def->leds)[i];
    char nm[32];
    std::snprintf(nm, sizeof nm, "LED%zu", i);
    node* ln = property_node(printer, nm, [&] { return new_led_node(nullptr, static_cast<int>(i)); });
    const int32_t state = panelLedStates(st->attributes, led.attributes, 1).at(0);
    px.led_blink[i] = (state & LED_BLINK) ? 1 : 0;
    if (panel_light* pl = ln ? node_payload<panel_light>(ln) : nullptr) pl->state = state;
    const bool off = (state & LED_OFF) != 0;
    // An unlit light skips the colour altogether; its toggle is merely unset and keeps its former
    // select colour.
    const Pixel pixel = off ? 0 : panelLightPixel(state);
    for (Widget b : boards) {
      Widget w = element_widget(b, &panel_def::leds, i);
      if (!w) continue;
      if (!off) XtVaSetValues(w, XmNselectColor, pixel, nullptr);
      set_light(w, !off);
    }
  }
  // Comes last because it decides from the strings and blink flags rebuilt above.
  startBlinkTimer(printer);
  return 1;
}

// Brings the timer in line with what is shown and may be called repeatedly. A pending timer is
// left alone, so frequent refreshes do not keep postponing the next blink.
void startBlinkTimer(printer_record* printer) {
  panel_state* st = printer ? printer_panel_state(printer) : nullptr;
  if (!st) return;
  auto it = ms().panels.find(printer->number);
  if (it == ms().panels.end()) return;
  panel_x& px = it->second;
  bool blinking = false;
  for (const line_strings& l : px.lines) blinking = blinking || l.dark;
  for (char b : px.led_blink) blinking = blinking || b;
  // Only a panel some board shows blinks.
  if (boards_of(st).empty()) blinking = false;
  if (blinking && !px.timer && getAppContext())
    add_timer(px, printer->number);
  else if (!blinking)
    stop_timer(px);
}

// ---- view actions ---------------------------------------------------------------------------------
void reloadPanelWindow(printer_record* printer) {
  panel_state* st = printer ? printer_panel_state(printer) : nullptr;
  if (!st) return;
  const long model = printer->address.model;
  // A changed model has another layout, so the old text and attributes no longer fit. They are
  // dropped, the sizes are taken anew and each board on show is rebuilt.
  if (st->printer_type != model) {
    st->printer_type = static_cast<int32_t>(model);
    st->text.reset();
    st->attributes.reset();
    st->changed = 1;
    st->text_size = panelTextSize(model);
    st->attr_size = panelAttrSize(model);
    if (st->view_board && main_parts().view_open && main_parts().view_open(printer)) {
      Widget old = static_cast<Widget>(st->view_board);
      Widget area = XtParent(old);
      // Cleared before the destruction so that no one reaches the old board through the state
      // while its replacement is being built.
      st->view_board = nullptr;
      XtDestroyWidget(old);
      int px = -1, py = -1;
      if (std::shared_ptr<const gui_panel> place = fullgui_panel(model, 0)) {
        px = place->x;
        py = place->y;
      }
      st->view_board = buildPanelBoard(area, printer, 0, px, py);
    }
    if (st->panel_board) {
      Widget old = static_cast<Widget>(st->panel_board);
      Widget shell = XtParent(old);
      st->panel_board = nullptr;
      XtDestroyWidget(old);
      auto it = ms().panels.find(printer->number);
      st->panel_board = buildPanelBoard(shell, printer, it != ms().panels.end() ? it->second.grid_mode : 0, -1, -1);
    }
  }
  // Forces a redraw even when the model is the same, since xShowPanel returns at once on an
  // unchanged panel. The redraw also restarts a blink timer that board_destroyed may have stopped
  // during the rebuild.
  st->changed = 1;
  xShowPanel(printer);
}

void setPanelSensitive(printer_record* printer, int flag) {
  panel_state* st = printer ? printer_panel_state(printer) : nullptr;
  // Affects only the window's board; the graphical view stays as it is. Xt applies a parent's
  // insensitivity to its children, so one call covers every button.
  if (st && st->panel_board) XtSetSensitive(static_cast<Widget>(st->panel_board), flag ? True : False);
}

void closePanelWindow(printer_record* printer) {
  panel_state* st = printer ? printer_panel_state(printer) : nullptr;
  if (!st) return;
  auto it = ms().panels.find(printer->number);
  Widget shell = it != ms().panels.end() ? it->second.shell : shell_of_board(st);
  // Must precede XtDestroyWidget: shell_destroyed then sees a different shell and returns, leaving
  // the entry and the iterator valid for the cleanup below.
  if (it != ms().panels.end()) it->second.shell = nullptr;
  st->panel_board = nullptr;
  st->status_label = nullptr;
  // The icon window is a popup child of the shell and goes with it.
  if (shell && !shell->core.being_destroyed) XtDestroyWidget(shell);
  // The registration serves the view as well, so it is given up only when no view remains.
  // Clearing the flag first makes a second close skip it.
  if (!st->view_board && st->registered) {
    st->registered = 0;
    kv_unregister_panel(printer->address.address, kvCallback, printer->number);
  }
  if (it != ms().panels.end() && !st->view_board) {
    stop_timer(it->second);
    for (line_strings& l : it->second.lines) free_strings(l);
    ms().panels.erase(it);
  }
  if (const row_entry* row = find_printer_row(printer->number))
    if (row->state_button) invertColors(row->state_button, 0);
  if (status_record* status = printer_status(printer)) status->changed = 1;
}

void updatePanelIcon(printer_record* printer) {
  panel_state* st = printer ? printer_panel_state(printer) : nullptr;
  if (!st || !st->panel_board) return;
  Widget shell = shell_of_board(st);
  int w = 0, h = 0;
  Pixmap icon = getPixmap(shell, icons_dir(), row_alert(printer) ? "fperror" : "fpicon", &h, &w);
  // Passing the existing label lets setIconWindow work on the icon window made at creation, where
  // null was passed instead.
  st->status_label = setIconWindow(shell, static_cast<Widget>(st->status_label), icon, w, h);
}

Widget findPanelWidget(Widget w, const void* element) {
  if (!w) return nullptr;
  XtPointer datum = nullptr;
  XtVaGetValues(w, XmNuserData, &datum, nullptr);
  // Compares addresses, depth first, and the first match wins. A null element would match the
  // first widget without user data, so callers pass a real element.
  if (datum == element) return w;
  // A cascade button's menu is not among its children, so the search has to follow the submenu
  // link explicitly.
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) {
    Widget sub = nullptr;
    XtVaGetValues(w, XmNsubMenuId, &sub, nullptr);
    if (sub) return findPanelWidget(sub, element);
  }
  if (!XtIsComposite(w)) return nullptr;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i)
    if (Widget found = findPanelWidget(children[i], element)) return found;
  return nullptr;
}

int panelTimersRunning() { return ms().timers_running; }

bool panelBlinkTimerRunning(int number) {
  // Uses find because operator[] would create an entry for a printer that has no panel.
  auto it = ms().panels.find(number);
  return it != ms().panels.end() && it->second.timer != 0;
}

void bind_panel_window() {
  x_front_end().show_panel = [](node* n) {
    printer_record* p = n ? printer_of_panel_node(n) : nullptr;
    return p ? xShowPanel(p) : 0;
  };
  main_parts().panel_action = [](printer_record* p, int action) {
    // Codes other than these four are ignored. Action 1 greys the window's board and 4 enables it
    // again.
    switch (action) {
      case 0: reloadPanelWindow(p); break;
      case 1: setPanelSensitive(p, 0); break;
      case 4: setPanelSensitive(p, 1); break;
      case 9: closePanelWindow(p); break;
      default: break;
    }
  };
}

}  // namespace kv
