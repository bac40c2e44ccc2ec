// The tabs of the graphical view, its supply bars, the panel-lock indicator, the cartridge-tool
// button and the bubble help.
#include "xui/view_tabs.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xresource.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "common/hooks.h"
#include "common/host.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "nls/nls.h"
#include "nodes/node.h"
#include "xui/fullgui.h"
#include "xui/launch.h"
#include "xui/pixmap_cache.h"
#include "xui/treeview.h"
#include "xui/xfonts.h"

namespace kv {

namespace {

// The status record's handles the status lists live in (the extended-status window uses the same).
constexpr size_t kExtShell = 2;
constexpr size_t kExtList = 4;
// Set only for the models that show two lists (251 and 7); buildStatusTab stores null here for the
// others.
constexpr size_t kInfoList = 5;

// The pitch is 62 while the labels are 63 wide (kTabWidth - 2), so neighbouring tabs overlap by
// one pixel.
constexpr int kTabPitch = 65 - 3;
constexpr int kTabWidth = 65;
constexpr int kTabHeight = 40;
constexpr int kBarIconSize = 20;

// Indexed by tab number. show_tab_picture appends "Pressed" to get the picture of the current tab.
const char* const kTabPictures[4] = {"Taboppanel", "Taboption", "Tabstatus", "Tabink"};

// The tabs of one printer's view, keyed by printer number. The record outlives its widgets:
// tab_widget_destroyed sets single entries to null, so a form or label must be tested before use
// even when its index is below count.
struct tab_record {
  int count = 0;
  std::array<Widget, 4> forms{};
  std::array<Widget, 4> labels{};
  int current = 0;
  bool built = false;
  bool status_shown = false;
  Pixel label_foreground = 0;  // what a tab label shows when it is not the current one
};

// All state of the tabs, the lock indicator and the bubbles. The widget keys and pointers are not
// owned; destroy callbacks take them out again, so whatever stores a new widget here needs such a
// callback too.
struct tabs_state {
  std::map<int, tab_record> tabs;
  std::map<int, lock_buttons> locks;
  std::map<Widget, std::string> bubble_texts;
  std::map<Widget, int> watched_lock_buttons;  // lock and unlock buttons with their printer numbers
  Widget bubble = nullptr;
  bool bubble_font_read = false;
  std::string bubble_font;  // empty: the label's own font
  // Unset means that has_rights asks is_administrator each time; a value overrides that answer.
  std::optional<bool> rights;
};

// A local static is built at its first use, so it is ready even for code that runs during static
// initialization.
tabs_state& ts() {
  static tabs_state s;
  return s;
}

// The tree's pictures come from the cache and panel updates reach the indicator. A test's
// session end forgets every record: they point at widgets of the display that goes.
const bool registered = [] {
  detail::add_x_session_reset([] { ts() = tabs_state{}; });
  setTreePictureSource([](Widget w, const std::string& name) {
    return getPixmap(w, iconSizeDir(kBarIconSize), name, nullptr, nullptr);
  });
  // Panel updates arrive through this hook with the arguments in the other order, printer first
  // and state second.
  panel_lock_indicator() = [](printer_record* printer, int32_t lock_state) {
    show_panel_lock_state(lock_state, printer);
    return 0;
  };
  return true;
}();

bool has_rights() { return ts().rights ? *ts().rights : is_administrator() != 0; }

// A supply field as a number: "Not Available" and other texts count as 0.
long field_number(const std::string& text) {
  // strtol sets errno only on failure, so an older ERANGE has to be cleared before the call.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Nothing converted or out of range gives 0. Trailing text is accepted: "12 pages" counts as 12.
  if (end == text.c_str() || errno == ERANGE) return 0;
  return v;
}

std::string with_number(int message, const std::string& value) { return nls_message(message, value.c_str()); }

// k of the share: tenths rounded, 1 to 10.
int share_step(double share) {
  // A share of 0.25 gives 2.5 + 0.5 = 3. A share of 0.02 gives 0 and is raised to 1, because the
  // callers put the result into picture names and want no step 0.
  long k = static_cast<long>(share * 10 + 0.5);
  return static_cast<int>(std::clamp(k, 1L, 10L));
}

void set_color(Widget w, const char* resource, const char* colour) {
  // The colour name is converted by Xt for this widget. The size passed must include the
  // terminating null, hence the + 1.
  XtVaSetValues(w, XtVaTypedArg, resource, XmRString, colour, static_cast<int>(std::strlen(colour) + 1), nullptr);
}

// Forgets a tab widget of a record when the widget goes (the view was closed or rebuilt).
void tab_widget_destroyed(Widget w, XtPointer client, XtPointer) {
  const int number = static_cast<int>(reinterpret_cast<intptr_t>(client));
  auto it = ts().tabs.find(number);
  if (it == ts().tabs.end()) return;
  // Entries are compared with the dying widget, not simply cleared: after a rebuild the record
  // already holds the new widgets, and these must stay.
  for (Widget& f : it->second.forms)
    if (f == w) f = nullptr;
  for (Widget& l : it->second.labels)
    if (l == w) l = nullptr;
}

void panel_board_destroyed(Widget w, XtPointer client, XtPointer) {
  const int number = static_cast<int>(reinterpret_cast<intptr_t>(client));
  auto it = ts().locks.find(number);
  // A rebuilt view holds a new record by now; only the record of this board goes.
  if (it != ts().locks.end() && it->second.panel_board == w) ts().locks.erase(it);
}

// A lock or unlock button that goes (its button bar was rebuilt) leaves its record.
void lock_button_destroyed(Widget w, XtPointer, XtPointer) {
  auto it = ts().watched_lock_buttons.find(w);
  if (it == ts().watched_lock_buttons.end()) return;
  if (auto r = ts().locks.find(it->second); r != ts().locks.end()) {
    // The record may hold a newer button by now, so a field is cleared only while it still names
    // this one.
    if (r->second.lock == w) r->second.lock = nullptr;
    if (r->second.unlock == w) r->second.unlock = nullptr;
  }
  ts().watched_lock_buttons.erase(it);
}

void watch_lock_button(Widget w, int printer_number) {
  // A widget already being destroyed is not recorded, as its entry could outlast it.
  if (!w || w->core.being_destroyed) return;
  auto [it, added] = ts().watched_lock_buttons.insert_or_assign(w, printer_number);
  // show_panel_lock_state comes here on each update; the callback is added only the first time a
  // button is seen, otherwise callbacks would pile up.
  if (added) XtAddCallback(w, XmNdestroyCallback, lock_button_destroyed, nullptr);
}

void bubble_widget_destroyed(Widget w, XtPointer, XtPointer) { ts().bubble_texts.erase(w); }

void bubble_shell_destroyed(Widget w, XtPointer, XtPointer) {
  // The destroy of an old shell can finish after a new bubble was recorded; the comparison keeps
  // the new one.
  if (ts().bubble == w) ts().bubble = nullptr;
}

void clear_selection(Widget w, XtPointer, XtPointer) { XmListDeselectAllItems(w); }

// The status form went with its view: the lists must not be filled any more. The printer is
// looked up by number, since it may be gone already.
void status_form_destroyed(Widget w, XtPointer client, XtPointer) {
  const int number = static_cast<int>(reinterpret_cast<intptr_t>(client));
  clear_status_tab(number);
  printer_record* printer = nullptr;
  if (const ptr_list* list = getPrinterList()) printer = find_printer(number, list);
  status_record* st = printer ? printer_status(printer) : nullptr;
  // The handles are cleared only if they still belong to this form; another form may have taken
  // them over since.
  if (!st || st->handles[kExtShell] != w) return;
  st->handles[kExtShell] = nullptr;
  st->handles[kExtList] = nullptr;
  st->handles[kInfoList] = nullptr;
}

Widget status_list(Widget parent, int y, int height) {
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT), ++n;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), ++n;
  Widget list = XmCreateScrolledList(parent, const_cast<char*>("ext list"), args, n);
  // XmCreateScrolledList returns the list, but its parent, the scrolled window, is what stands in
  // the form. Position and size therefore go to the parent.
  XtVaSetValues(XtParent(list), XmNx, 10, XmNy, y, XmNwidth, 400, XmNheight, height, nullptr);
  // Which callback Motif calls depends on the list's selection policy. Covering all four makes the
  // list display only: whatever is selected is deselected at once.
  XtAddCallback(list, XmNbrowseSelectionCallback, clear_selection, nullptr);
  XtAddCallback(list, XmNsingleSelectionCallback, clear_selection, nullptr);
  XtAddCallback(list, XmNextendedSelectionCallback, clear_selection, nullptr);
  XtAddCallback(list, XmNmultipleSelectionCallback, clear_selection, nullptr);
  XtManageChild(list);
  return list;
}

Widget text_label(Widget parent, const char* name, const std::string& text, int x, int y) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
  Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNx, x, XmNy, y, XmNlabelString, s, nullptr);
  XmStringFree(s);
  return w;
}

// A supply bar: the picture of the 20-pixel directory in a "LOGO" label with its bubble.
Widget bar_label(Widget parent, const std::string& picture, int x, int y, const std::string& bubble) {
  const std::string dir = iconSizeDir(kBarIconSize);
  Pixmap p = getPixmap(parent, dir, picture, nullptr, nullptr);
  Pixmap stippled = getInsensitivePixmap(parent, dir, picture, nullptr, nullptr);
  Widget w = XtVaCreateManagedWidget(
      "LOGO", xmLabelWidgetClass, parent, XmNx, x, XmNy, y, XmNlabelType, XmPIXMAP, XmNlabelPixmap,
      p != None ? p : XmUNSPECIFIED_PIXMAP, XmNlabelInsensitivePixmap, stippled != None ? stippled : XmUNSPECIFIED_PIXMAP,
      XmNmarginWidth, 0, XmNmarginHeight, 0, XmNshadowThickness, 0, XmNhighlightThickness, 0, nullptr);
  addBubbleHelp(w, bubble);
  return w;
}

// The length runs along the orientation and the thickness across it. A length below 1 is raised to
// 1, since X refuses windows of zero size.
Widget separator(Widget parent, const char* name, unsigned char orientation, int x, int y, int length, int thickness) {
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNorientation, orientation), ++n;
  XtSetArg(args[n], XmNx, x), ++n;
  XtSetArg(args[n], XmNy, y), ++n;
  XtSetArg(args[n], orientation == XmHORIZONTAL ? XmNwidth : XmNheight, std::max(length, 1)), ++n;
  XtSetArg(args[n], orientation == XmHORIZONTAL ? XmNheight : XmNwidth, thickness), ++n;
  XtSetArg(args[n], XmNshadowThickness, thickness), ++n;
  XtSetArg(args[n], XmNmargin, 0), ++n;
  Widget w = XtCreateManagedWidget(name, xmSeparatorWidgetClass, parent, args, n);
  return w;
}

// The frame of tab i's form: the top line broken where the tab stands.
void frame_form(Widget form, int i, int width, int height) {
  // For tab 2 the gap runs from 10 + 2 * 62 = 134 to 194. buildTabs places its labels with the
  // same 10 and pitch, so both places must change together.
  const int left = 10 + i * kTabPitch;
  const int right = left + kTabWidth - 5;
  Widget lines[5] = {
      separator(form, "Form", XmHORIZONTAL, 1, 0, left - 1, 2),
      separator(form, "Form", XmHORIZONTAL, right, 0, width - right, 2),
      separator(form, "Form", XmVERTICAL, width - 5, 0, height, 5),
      separator(form, "Form", XmHORIZONTAL, 0, height - 1, width, 2),
      separator(form, "Form", XmVERTICAL, 0, 0, height, 2),
  };
  for (Widget l : lines) set_color(l, XmNbottomShadowColor, "black");
}

void show_tab_picture(Widget label, int tab, bool pressed) {
  std::string name = kTabPictures[tab];
  if (pressed) name += "Pressed";
  Pixmap p = getPixmap(label, icons_dir(), name, nullptr, nullptr);
  // When the picture is missing the label keeps the one it has.
  if (p != None) XtVaSetValues(label, XmNlabelPixmap, p, nullptr);
}

void cartridge_activated(Widget w, XtPointer client, XtPointer call) { runCartridgeTool(w, client, call); }

// The font of the bubbles: the first name of the status line's font list, read once.
XmFontList bubble_font(Widget w) {
  tabs_state& s = ts();
  if (!s.bubble_font_read) {
    // Set before the lookup, so that a missing resource is not searched for again at each bubble.
    s.bubble_font_read = true;
    char* type = nullptr;
    XrmValue value{};
    XrmDatabase db = XtDatabase(XtDisplay(w));
    if (nls_language() != "ja" &&
        XrmGetResource(db, "Kestrovane*statusLine.fontList", "XmFontList", &type, &value) && value.addr) {
      // The size of a string resource counts its terminating null, which must not become part of
      // the name.
      std::string name(static_cast<const char*>(value.addr), value.size ? value.size - 1 : 0);
      // Only the first font is taken: "fixed, 9x15" becomes "fixed". The loop below removes blanks
      // left before the comma.
      name = name.substr(0, name.find(','));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      s.bubble_font = name;
    }
  }
  return s.bubble_font.empty() ? nullptr : getFontList(s.bubble_font);
}

// Pops up a label shell under the lower left corner of w. The previous bubble goes first, so at
// most one is recorded. The shell is a popup child of w and is destroyed with it.
void show_bubble(Widget w, const std::string& text) {
  removeBubbleHelp();
  Dimension height = 0;
  XtVaGetValues(w, XmNheight, &height, nullptr);
  Position rx = 0, ry = 0;
  XtTranslateCoords(w, 0, static_cast<Position>(height), &rx, &ry);
  Widget shell = XtVaCreatePopupShell("Bubble_Help", overrideShellWidgetClass, w, XmNx, rx, XmNy, ry, nullptr);
  XtAddCallback(shell, XmNdestroyCallback, bubble_shell_destroyed, nullptr);
  XmFontList font = bubble_font(w);
  XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNlabelString, s), ++n;
  if (font) XtSetArg(args[n], XmNfontList, font), ++n;
  Widget label = XtCreateManagedWidget("bt", xmLabelWidgetClass, shell, args, n);
  XmStringFree(s);
  set_color(label, XmNforeground, "black");
  set_color(label, XmNbackground, "yellow");
  // The shell gets its size from the label when it is realized, so this must come before the width
  // is read and before the popup, or the bubble could not be moved in time.
  XtRealizeWidget(shell);
  Dimension width = 0, border = 0;
  XtVaGetValues(shell, XmNwidth, &width, XmNborderWidth, &border, nullptr);
  const int screen_width = WidthOfScreen(XtScreen(w));
  // With rx 1200, width 150 and border 1 on a screen of 1280, the excess is 1200 + 150 + 2 - 1280
  // = 72 and the shell moves left to 1128.
  const int excess = rx + static_cast<int>(width) + 2 * static_cast<int>(border) - screen_width;
  if (excess > 0) XtVaSetValues(shell, XmNx, static_cast<Position>(rx - excess), nullptr);
  ts().bubble = shell;
  XtPopup(shell, XtGrabNone);
}

void bubble_event(Widget w, XtPointer, XEvent* event, Boolean*) {
  auto it = ts().bubble_texts.find(w);
  if (it == ts().bubble_texts.end()) return;
  // The text "D" marks a widget that shows no bubble; any event on it only takes down one that is
  // open.
  if (it->second == "D") {
    removeBubbleHelp();
    return;
  }
  if (event->type == EnterNotify) {
    // A copy, because show_bubble takes a reference and must not depend on the map entry staying
    // in place while widgets come and go.
    const std::string text = it->second;
    show_bubble(w, text);
  } else if (event->type == LeaveNotify || event->type == ButtonPress) {
    removeBubbleHelp();
  }
}

}  // namespace

// ---- tabs ---------------------------------------------------------------------------------------

std::array<Widget, 4> buildTabs(Widget parent, int x, int y, int width, int height, int count, int printer_number,
                                int model) {
  // The result always has four places. With three tabs the last stays null, and with no parent all
  // of them do.
  std::array<Widget, 4> forms{};
  if (!parent) return forms;
  count = std::clamp(count, 3, 4);
  // A second build for the same printer reuses its record; built and status_shown keep their
  // values, while widgets, count and current tab are replaced below.
  tab_record& rec = ts().tabs[printer_number];
  for (int t = 0; t < 4; ++t) {
    getArmedPixmap(parent, icons_dir(), kTabPictures[t], nullptr, nullptr);
    getInsensitivePixmap(parent, icons_dir(), kTabPictures[t], nullptr, nullptr);
    getPixmap(parent, icons_dir(), std::string(kTabPictures[t]) + "Pressed", nullptr, nullptr);
  }
  const int tips[4] = {2472, 2473, 2474, (model == 13 || model == 14) ? 2476 : 2475};
  const XtPointer number_data = reinterpret_cast<XtPointer>(static_cast<intptr_t>(printer_number));
  for (int i = 0; i < count; ++i) {
    // The form starts at y + 35, while its label runs from y - 5 to y + 45. The label thus covers
    // the top 10 pixels of the form, where frame_form leaves the line open.
    Widget form = XtVaCreateManagedWidget("Form", xmFormWidgetClass, parent, XmNx, x, XmNy, y + kTabHeight - 5,
                                          XmNwidth, width, XmNheight, height, XmNresizePolicy, XmRESIZE_NONE,
                                          XmNmarginWidth, 0, XmNmarginHeight, 0, XmNshadowThickness, 0, nullptr);
    frame_form(form, i, width, height);
    XtAddCallback(form, XmNdestroyCallback, tab_widget_destroyed, number_data);
    forms[static_cast<size_t>(i)] = form;
  }
  // The labels come after the forms so that they stand over the forms' top edge.
  std::array<Widget, 4> labels{};
  for (int i = 0; i < count; ++i) {
    Pixmap p = getPixmap(parent, icons_dir(), kTabPictures[i], nullptr, nullptr);
    Pixmap stippled = getInsensitivePixmap(parent, icons_dir(), kTabPictures[i], nullptr, nullptr);
    Widget label = XtVaCreateManagedWidget(
        "pic", xmLabelWidgetClass, parent, XmNx, x + 10 + i * kTabPitch, XmNy, y - 5, XmNwidth, kTabWidth - 2,
        XmNheight, kTabHeight + 10, XmNrecomputeSize, False, XmNmarginWidth, 0, XmNmarginHeight, 0,
        XmNshadowThickness, 0, XmNhighlightThickness, 0, XmNlabelType, XmPIXMAP, XmNlabelPixmap,
        p != None ? p : XmUNSPECIFIED_PIXMAP, XmNlabelInsensitivePixmap,
        stippled != None ? stippled : XmUNSPECIFIED_PIXMAP, nullptr);
    addBubbleHelp(label, nls_text(tips[i]));
    // Printer number and tab share one pointer-sized value: printer 5, tab 2 is 5 * 256 + 2 =
    // 1282. switchTab splits it again with the same shift and mask.
    const intptr_t code = (static_cast<intptr_t>(printer_number) << 8) | i;
    // A Motif label has no activate callback, so the click is taken as a raw button press.
    XtAddEventHandler(label, ButtonPressMask, False, switchTab, reinterpret_cast<XtPointer>(code));
    XtAddCallback(label, XmNdestroyCallback, tab_widget_destroyed, number_data);
    labels[static_cast<size_t>(i)] = label;
  }
  rec.count = count;
  rec.forms = forms;
  rec.labels = labels;
  rec.current = 0;
  // The normal colour must be read before the label turns blue. It is taken from the first label
  // and later given back to whichever tab is left.
  XtVaGetValues(labels[0], XmNforeground, &rec.label_foreground, nullptr);
  show_tab_picture(labels[0], 0, true);
  set_color(labels[0], XmNforeground, "blue");
  // All forms were created managed; the rest are hidden here so that what is on screen agrees with
  // current being 0.
  for (int i = 1; i < count; ++i) XtUnmanageChild(forms[static_cast<size_t>(i)]);
  return forms;
}

void switchTab(Widget, XtPointer client_data, XEvent*, Boolean*) {
  const intptr_t code = reinterpret_cast<intptr_t>(client_data);
  switchTabTo(static_cast<int>(code >> 8), static_cast<int>(code & 0xFF));
}

void switchTabTo(int printer_number, int tab) {
  auto it = ts().tabs.find(printer_number);
  if (it == ts().tabs.end()) return;
  tab_record& rec = it->second;
  // The form can be null although the tab is within count: its widget may have been destroyed
  // while the record stayed.
  if (tab < 0 || tab >= rec.count || !rec.forms[static_cast<size_t>(tab)]) return;
  if (tab == rec.current) return;
  const size_t old = static_cast<size_t>(rec.current);
  // The old form is hidden before the new one is managed, as they occupy the same place. The old
  // form or label may be gone already, hence the tests.
  if (rec.forms[old]) XtUnmanageChild(rec.forms[old]);
  if (Widget l = rec.labels[old]) {
    show_tab_picture(l, rec.current, false);
    XtVaSetValues(l, XmNforeground, rec.label_foreground, nullptr);
  }
  XtManageChild(rec.forms[static_cast<size_t>(tab)]);
  rec.current = tab;
  if (Widget l = rec.labels[static_cast<size_t>(tab)]) {
    show_tab_picture(l, tab, true);
    set_color(l, XmNforeground, "blue");
  }
}

bool view_tabs_built(int printer_number) {
  auto it = ts().tabs.find(printer_number);
  return it != ts().tabs.end() && it->second.built;
}

void set_view_tabs_built(int printer_number, bool built) {
  if (built) {
    // Setting the flag makes a record if there is none yet; clearing it never does.
    ts().tabs[printer_number].built = true;
  } else if (auto it = ts().tabs.find(printer_number); it != ts().tabs.end()) {
    it->second.built = false;
  }
}

bool status_tab_shown(int printer_number) {
  auto it = ts().tabs.find(printer_number);
  return it != ts().tabs.end() && it->second.status_shown;
}

void clear_status_tab(int printer_number) {
  if (auto it = ts().tabs.find(printer_number); it != ts().tabs.end()) it->second.status_shown = false;
}

int current_tab(int printer_number) {
  auto it = ts().tabs.find(printer_number);
  // Returns -1 for a printer without a record, which tells it apart from tab 0.
  return it == ts().tabs.end() ? -1 : it->second.current;
}

Widget tab_label(int printer_number, int tab) {
  auto it = ts().tabs.find(printer_number);
  if (it == ts().tabs.end() || tab < 0 || tab >= 4) return nullptr;
  return it->second.labels[static_cast<size_t>(tab)];
}

// ---- status and ink tabs ------------------------------------------------------------------------

void buildStatusTab(Widget status_form, printer_record* printer) {
  if (!status_form || !printer) return;
  status_record* st = printer_status(printer);
  if (!st) return;
  const long model = printer->address.model;
  // The heights depend on this: two lists take y 30 to 130 and 145 to 265, a single one takes 30
  // to 250.
  const bool two_lists = model == 251 || model == 7;
  st->handles[kExtShell] = status_form;
  ts().tabs[printer->number].status_shown = true;
  st->handles[kExtList] = status_list(status_form, 30, two_lists ? 100 : 220);
  st->handles[kInfoList] = two_lists ? status_list(status_form, 145, 120) : nullptr;
  XtAddCallback(status_form, XmNdestroyCallback, status_form_destroyed,
                reinterpret_cast<XtPointer>(static_cast<intptr_t>(printer->number)));
  // This comes last because the lists must already be in the handles when the status is shown.
  showExtStatus(printer);
}

bool has_supply_levels(const printer_record* printer) {
  if (!printer) return false;
  const supply_table* t = printer_supplies(printer->number);
  if (!t) return false;
  int rows = 0;
  // The models are grouped as in buildInkTab. A model added to one switch needs its place in the
  // other too.
  switch (printer->address.model) {
    case 8: case 18: case 20: rows = 1; break;
    case 9: case 19: case 21: rows = 4; break;
    // Model 15 shows four places: a level in rows 5 to 7 would give an empty tab.
    case 15: rows = 4; break;
    case 13: case 14: rows = 7; break;
    default: return false;
  }
  for (int r = 0; r < rows; ++r)
    if (field_number((*t)[static_cast<size_t>(r)][0]) > 0) return true;
  return false;
}

namespace {

void one_toner(Widget form, const supply_table& t) {
  const supply_row& row = t[0];
  if (field_number(row[0]) <= 0) return;
  const long level = field_number(row[1]);
  // The level is compared with fixed steps and not divided by field 0: above 9 is picture 1, 7 to
  // 9 is 2, 5 and 6 are 3, 2 to 4 are 4, anything lower is 5.
  const char* picture = level > 9 ? "toner_1" : level >= 7 ? "toner_2" : level >= 5 ? "toner_3" : level >= 2 ? "toner_4" : "toner_5";
  text_label(form, "label", nls_text(2557), 40, 33);
  Widget ff = XtVaCreateManagedWidget("ff", xmFormWidgetClass, form, XmNx, 20, XmNy, 40, XmNwidth, 380, XmNheight,
                                      200, XmNshadowThickness, 6, XmNresizePolicy, XmRESIZE_NONE, nullptr);
  bar_label(ff, picture, 123, 60, with_number(2556, row[1]));
  text_label(ff, "label", std::string(nls_text(2586)) + ":" + row[2], 90, 120);
  text_label(ff, "label", std::string(nls_text(2587)) + ":" + row[3], 90, 150);
}

void four_toners(Widget form, const supply_table& t) {
  separator(form, "ffs", XmHORIZONTAL, 1, 140, 424, 2);
  separator(form, "ffs", XmVERTICAL, 212, 1, 279, 2);
  static const char* const names[4] = {"toners_b_%d", "toners_c_%d", "toners_m_%d", "toners_y_%d"};
  for (int r = 0; r < 4; ++r) {
    const supply_row& row = t[static_cast<size_t>(r)];
    const long total = field_number(row[0]);
    // A positive total is also what keeps the division below from dividing by zero.
    if (total <= 0) return;
    const long current = field_number(row[1]);
    // 300 of 1200 is a share of 0.25, step 3, which gives the picture toners_b_3 for the first
    // row.
    const int k = share_step(static_cast<double>(current) / static_cast<double>(total));
    char picture[32];
    std::snprintf(picture, sizeof picture, names[r], k);
    // Two columns of 212 and two lines of 140, matching the separators above: row 3 lands at x
    // 237, y 170.
    bar_label(form, picture, (r % 2) * 212 + 25, (r / 2) * 140 + 30,
              nls_message(2559, row[1].c_str(), row[0].c_str()));
  }
}

void cartridges(Widget form, const supply_table& t, const printer_record* printer) {
  const long model = printer->address.model;
  const bool inkjet = model == 15;
  const int places = inkjet ? 4 : 7;
  if (!inkjet) separator(form, "ffs", XmHORIZONTAL, 1, 140, 424, 2);
  // The order follows the supply rows of these models: y comes before m here, unlike in
  // four_toners, and places 4 to 6 reuse the pictures of b, c and m.
  static const char* const names[7] = {"tonerc_b_%d", "tonerc_c_%d", "tonerc_y_%d", "tonerc_m_%d",
                                        "tonerc_b_%d", "tonerc_c_%d", "tonerc_m_%d"};
  const fullgui_property* property = printer_fullgui(printer);
  for (int place = 0; place < places; ++place) {
    const supply_row& row = t[static_cast<size_t>(place)];
    const long total = field_number(row[0]);
    if (total <= 0) return;
    long current = field_number(row[1]);
    double share;
    if (inkjet) {
      // Clamping keeps the share between 0 and 1, so the printed percentage stays between 0.0 and
      // 100.0 even when the level exceeds the total.
      current = std::clamp(current, 0L, total);
      share = static_cast<double>(current) / static_cast<double>(total);
    } else {
      // The dot counts say what was used: the share left is the rest.
      share = static_cast<double>(total - std::clamp(current, 0L, total)) / static_cast<double>(total);
    }
    // Four places to a line: place 5 is column 1 of the second line, so its text stands at x 131,
    // y 250 and its picture at x 121, y 170.
    const int i = place % 4;
    const int line_y = 140 * (place / 4) + (inkjet ? 50 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f%s", share * 100.0, "%");
    text_label(form, "label", text, i * 106 + 25, line_y + 110);
    char picture[32];
    std::snprintf(picture, sizeof picture, names[place], share_step(share));
    std::string bubble;
    if (!inkjet) {
      // Supply names are numbered from 1, places from 0. Without a name the bubble falls back to
      // the two raw fields below.
      if (std::optional<std::string> name = supply_name_text(static_cast<uint8_t>(place + 1), property)) bubble = *name;
    }
    if (bubble.empty()) bubble = nls_message(2559, row[1].c_str(), row[0].c_str());
    bar_label(form, picture, i * 106 + 15, line_y + 30, bubble);
  }
}

}  // namespace

// Draws into the given form once and keeps nothing. Without a supply table, or for a model in none
// of the groups, the form is left as it is.
void buildInkTab(Widget ink_form, printer_record* printer) {
  if (!ink_form || !printer) return;
  const supply_table* t = printer_supplies(printer->number);
  if (!t) return;
  switch (printer->address.model) {
    case 8: case 18: case 20: one_toner(ink_form, *t); break;
    case 9: case 19: case 21: four_toners(ink_form, *t); break;
    case 13: case 14: case 15: cartridges(ink_form, *t, printer); break;
    default: break;
  }
}

// ---- cartridge tool -----------------------------------------------------------------------------

std::string cartridge_model_id(Widget w, int model) {
  // Used when there is no widget to reach the resource database through, and when the resource is
  // missing or empty. Every model other than 13 gets the second value.
  const char* fallback = model == 13 ? "VC13" : "VC14";
  if (!w) return fallback;
  char* type = nullptr;
  XrmValue value{};
  const std::string name = "Kestrovane.cartridgeTool.model" + std::to_string(model);
  if (XrmGetResource(XtDatabase(XtDisplay(w)), name.c_str(), "Kestrovane.CartridgeTool.Model", &type, &value) &&
      value.addr && value.size > 1)
    return std::string(static_cast<const char*>(value.addr), value.size - 1);
  return fallback;
}

void buildCartridgeButton(Widget parent, int model, printer_record* printer) {
  if (!parent || !printer || (model != 13 && model != 14)) return;
  const char* dir = printer_type_dir(model);
  Pixmap p = None, armed = None, stippled = None;
  // Without a directory the three pixmaps stay None, and the button is still made, with
  // unspecified pictures.
  if (dir) {
    p = getPixmap(parent, dir, "cart1", nullptr, nullptr);
    armed = getArmedPixmap(parent, dir, "cart1", nullptr, nullptr);
    stippled = getInsensitivePixmap(parent, dir, "cart1", nullptr, nullptr);
  }
  auto pic = [](Pixmap x) { return x != None ? x : XmUNSPECIFIED_PIXMAP; };
  Widget b = XtVaCreateManagedWidget("TonerHead", xmPushButtonWidgetClass, parent, XmNx, 312, XmNy, 420, XmNwidth,
                                     55, XmNheight, 55, XmNrecomputeSize, False, XmNlabelType, XmPIXMAP,
                                     XmNlabelPixmap, pic(p), XmNarmPixmap, pic(armed), XmNlabelInsensitivePixmap,
                                     pic(stippled), nullptr);
  XtAddCallback(b, XmNactivateCallback, cartridge_activated, reinterpret_cast<XtPointer>(static_cast<intptr_t>(printer->number)));
  addBubbleHelp(b, nls_text(2509));
}

void runCartridgeTool(Widget w, XtPointer client_data, XtPointer) {
  const int number = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  // The number, not the record: the printer may have gone since the button was made.
  printer_record* printer = nullptr;
  if (const ptr_list* list = getPrinterList()) printer = find_printer(number, list);
  if (!printer || !w) return;
  const std::string path = tool_path("kv_ht.X");
  const std::string display = DisplayString(XtDisplay(w));
  const std::string host = printer_host_name(printer);
  // The port is a single character, made into a string of length one for the argument list.
  const std::string port(1, address_port(printer->address.address));
  const std::string model = cartridge_model_id(w, static_cast<int>(printer->address.model));
  char failure[1024];
  // The message is composed before the launch and handed over with it. snprintf cuts it to fit the
  // buffer.
  std::snprintf(failure, sizeof failure, "%s -display %s -h %s -p %s was unable to execl.\n", path.c_str(),
                display.c_str(), host.c_str(), port.c_str());
  // The argument list starts with the path itself, as argv[0] by convention; the options follow as
  // separate strings, so no shell quoting is needed.
  launch_tool(path, {path, "-display", display, "-h", host, "-p", port, "-t", model}, failure, 2, -1);
}

// ---- lock indicator -----------------------------------------------------------------------------

lock_buttons* find_lock_buttons(int printer_number) {
  auto it = ts().locks.find(printer_number);
  // The pointer goes into the map and stays valid while other printers come and go, but not after
  // this printer's record is erased, for instance when its panel board is destroyed.
  return it == ts().locks.end() ? nullptr : &it->second;
}

lock_buttons& new_lock_buttons(int printer_number, Widget panel_board) {
  lock_buttons& r = ts().locks[printer_number];
  // Whatever an earlier view left is dropped. The old board's callback may still run later, but
  // panel_board_destroyed compares boards and leaves the new record alone.
  r = lock_buttons{};
  r.panel_board = panel_board;
  if (panel_board)
    XtAddCallback(panel_board, XmNdestroyCallback, panel_board_destroyed,
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(printer_number)));
  return r;
}

void remove_lock_buttons(int printer_number) {
  auto it = ts().locks.find(printer_number);
  if (it == ts().locks.end()) return;
  // Xt removes a callback only if both the function and the client data match those it was added
  // with. A board already being destroyed is left alone; its callback then finds no record.
  if (Widget b = it->second.panel_board; b && !b->core.being_destroyed)
    XtRemoveCallback(b, XmNdestroyCallback, panel_board_destroyed,
                     reinterpret_cast<XtPointer>(static_cast<intptr_t>(printer_number)));
  ts().locks.erase(it);
}

// Brings the two buttons and the indicator in line with a reported state. It does nothing for
// models up to 1000, for a printer without a lock record, or without administrator rights.
void show_panel_lock_state(int lock_state, printer_record* printer) {
  if (!printer || printer->address.model <= 1000) return;
  lock_buttons* r = find_lock_buttons(printer->number);
  if (!r || !has_rights()) return;
  // new_lock_buttons does not know the buttons yet, so they are put under watch here, before they
  // are used.
  watch_lock_button(r->lock, printer->number);
  watch_lock_button(r->unlock, printer->number);
  const char* picture;
  const char* tip;
  // State 3 is unlocked and state 4 locked; the button for the state already reached is greyed and
  // the other enabled. Other values change nothing on screen.
  if (lock_state == 3) {
    picture = "unlock_oppanel";
    tip = "Op Panel is Unlocked";
    // The pointer may be on the button: an insensitive one gets no leave event.
    removeBubbleHelp();
    if (r->unlock) XtSetSensitive(r->unlock, False);
    if (r->lock) XtSetSensitive(r->lock, True);
  } else if (lock_state == 4) {
    picture = "lock_oppanel";
    tip = "Op Panel is locked";
    removeBubbleHelp();
    if (r->lock) XtSetSensitive(r->lock, False);
    if (r->unlock) XtSetSensitive(r->unlock, True);
  } else {
    return;
  }
  // The buttons are updated even without a board; only the indicator needs one as its parent.
  if (!r->panel_board) return;
  Pixmap p = getPixmap(r->panel_board, iconSizeDir(kBarIconSize), picture, nullptr, nullptr);
  // Made at the first known state and reused afterwards. It is a child of the panel board, and the
  // record that points to it is erased when that board goes.
  if (!r->indicator) {
    r->indicator = XtVaCreateManagedWidget("TonerHead", xmLabelWidgetClass, r->panel_board, XmNx, 398, XmNy, 30,
                                           XmNwidth, 25, XmNheight, 25, XmNrecomputeSize, False, XmNmarginWidth, 0,
                                           XmNmarginHeight, 0, XmNlabelType, XmPIXMAP, nullptr);
  }
  XtVaSetValues(r->indicator, XmNlabelPixmap, p != None ? p : XmUNSPECIFIED_PIXMAP, nullptr);
  addBubbleHelp(r->indicator, tip);
}

// ---- bubble help --------------------------------------------------------------------------------

void addBubbleHelp(Widget w, const std::string& text) {
  if (!w || !XtIsWidget(w)) return;
  auto [it, added] = ts().bubble_texts.insert_or_assign(w, text);
  // A widget already known only gets its new text. Adding the handler and the callback again would
  // only repeat them.
  if (!added) return;
  XtAddEventHandler(w, EnterWindowMask | LeaveWindowMask | ButtonPressMask, False, bubble_event, nullptr);
  XtAddCallback(w, XmNdestroyCallback, bubble_widget_destroyed, nullptr);
}

void removeBubbleHelp() {
  Widget b = ts().bubble;
  if (!b) return;
  // Cleared before the destroy, so that the pointer never names a shell that is going and the next
  // bubble can be recorded at once.
  ts().bubble = nullptr;
  // When the widget under the bubble is being destroyed, its popup shell is already on its way out
  // and needs no second destroy.
  if (!b->core.being_destroyed) XtDestroyWidget(b);
}

// ---- options tree -------------------------------------------------------------------------------

void showTree(Widget parent, TreeItem* tree) {
  // Ownership is taken before the checks, so the tree is freed also when there is no parent. The
  // caller must not use or free the pointer afterwards.
  std::unique_ptr<TreeItem> root(tree);
  if (!parent || !root) return;
  // The returned view can be dropped: it belongs to the board and is deleted by the board's
  // destroy callback.
  createTreeView(parent, std::move(root));
}

namespace detail {
// Passing no value removes the override and brings back the real check.
void set_tab_rights_for_tests(std::optional<bool> admin) { ts().rights = admin; }
Widget bubble_help_shell() { return ts().bubble; }
std::optional<std::string> bubble_help_text(Widget w) {
  auto it = ts().bubble_texts.find(w);
  if (it == ts().bubble_texts.end()) return std::nullopt;
  return it->second;
}
// Counts records, not open views: a record stays after its widgets are destroyed.
size_t tab_record_count() { return ts().tabs.size(); }
}  // namespace detail

}  // namespace kv
