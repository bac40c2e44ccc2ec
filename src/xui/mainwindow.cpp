/*
 * Builds and runs the main X window: menu bar, list header, scrolled printer rows, action bar and
 * message window. bind_main_window puts its functions in the front-end and polling tables; the
 * start entry builds the window and main_loop hands control to Xt. Input from the server goes to
 * processServerEvents, and list passes create, update and drop rows through x_list_view. Widgets
 * and rows are kept in the one window_state that ws() returns. Row callbacks carry a printer's
 * number and look the record up again. buildMainWindow must have run before a list pass can show
 * anything.
 */
#include "xui/mainwindow.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <X11/xpm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/ScrollBar.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "admin/display.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "client/io.h"
#include "client/requests.h"
#include "client/trace.h"
#include "client/transport.h"
#include "common/host.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/selection.h"
#include "definitions/status_model.h"
#include "nls/nls.h"
#include "printerlist/plutil.h"
#include "printerlist/printerlist.h"
#include "xui/gui_actions.h"
#include "xui/menus.h"
#include "xui/panel_window.h"
#include "xui/pixmap_cache.h"
#include "xui/poll.h"
#include "xui/rows.h"
#include "xui/xerrors.h"
#include "xui/xwidgets.h"

namespace kv {

namespace {

// State of the single main window; the widgets are null until they are built. rows is keyed by
// printer number, and vert_value and horiz_value hold scroll positions in millionths of the scroll
// bar's maximum.
struct window_state {
  Widget shell = nullptr, paned = nullptr, form = nullptr, message = nullptr, menubar = nullptr,
         header = nullptr, action_bar = nullptr, work_window = nullptr, work_area = nullptr;
  std::map<std::string, Widget> buttons;
  int char_width = 0, char_height = 0, label_baseline = 0, text_baseline = 0;
  int cell_width = 0, cell_height = 0;
  Pixel fg = 0, bg = 0, error_fg = 0;
  int text_panel = 0;
  bool header_offset_pending = true;
  std::map<int, row_entry> rows;
  std::vector<int> creation_order;
  // Row containers made before the first list pass ends wait here unmanaged until map_work_area
  // manages them together and empties the vector.
  std::vector<Widget> pending_manage;
  // status line
  Widget status_form = nullptr;
  std::map<std::string, Widget> status_labels;
  int status_phase = -1;
  bool status_first = true;
  XmFontList status_font = nullptr;
  bool status_font_loaded = false;
  Widget contacting = nullptr;
  XtIntervalId deferred_pass = 0;
  int vert_value = 0, horiz_value = 0;
};

window_state& ws() {
  static window_state s;
  return s;
}

main_window_parts& parts_of_window() {
  static main_window_parts p;
  return p;
}

// Chooses between the two kinds of program that share this window: the management program gets
// polling, a status line and the full menu bar, the other gets the action buttons.
bool management() { return program_index() == PROG_KESTROVANE; }

// Callbacks get a printer's number packed into the client pointer instead of the record's address,
// so that a record deleted meanwhile is looked up and missed rather than followed.
XtPointer number_datum(int number) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(number)); }
int datum_number(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// A printer by number among the printers on show, else the known ones.
printer_record* printer_by_number(int number) {
  if (printer_record* p = find_printer(number, getCurrentPrinters())) return p;
  return find_printer(number, getPrinterList());
}

void end_program(Widget, XtPointer, XtPointer) { cleanup_and_exit(0); }

// A menu item of a program that has not bound the menu actions: named, not acted on.
void menu_item_pressed(Widget w, XtPointer client, XtPointer) {
  const int code = datum_number(client);
  if (parts_of_window().menu_action) {
    parts_of_window().menu_action(code, w);
    return;
  }
  char name[48];
  std::snprintf(name, sizeof name, "MenuButton: %d", code);
  refuse_gui_action(name);
}

// ---- colours --------------------------------------------------------------------------------------
void loadRowColours() {
  // Needs the action bar. The short-lived form named Error exists to be looked up in the resource
  // database under that name: its foreground becomes the alert colour, and it is destroyed without
  // having been managed.
  window_state& s = ws();
  XtVaGetValues(s.action_bar, XmNforeground, &s.fg, XmNbackground, &s.bg, nullptr);
  Widget error = XtCreateWidget("Error", xmFormWidgetClass, s.action_bar, nullptr, 0);
  XtVaGetValues(error, XmNforeground, &s.error_fg, nullptr);
  XtDestroyWidget(error);
}

// Selection swaps foreground and background; an alert puts the text in the error colour whether or
// not the row is selected.
void paint_row(const row_entry& row, bool selected, bool alert) {
  window_state& s = ws();
  Pixel back = selected ? s.fg : s.bg;
  Pixel text = alert ? s.error_fg : (selected ? s.bg : s.fg);
  XtVaSetValues(row.container, XmNbackground, back, nullptr);
  XtVaSetValues(row.text_button, XmNbackground, back, XmNforeground, text, nullptr);
}

// ---- the action bar -------------------------------------------------------------------------------
void build_action_bar() {
  window_state& s = ws();
  Arg a[8];
  Cardinal n = 0;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNbottomAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM); ++n;
  Widget logo = createLabel(s.action_bar, "Vantrel", 1, XmALIGNMENT_CENTER, a, n);
  // The management program has no buttons here; updateStatusLine later puts its labels at the
  // right end of the bar.
  if (management()) return;
  struct button {
    const char* name;
    int message;
    int code;
  };
  // Widget name, message number of the label, and the code menu_item_pressed receives. The buttons
  // run left to right, each attached to the one before, starting from the logo.
  const button left[] = {{"SetEntries", 562, 42}, {"Accept", 484, 41}, {"Done", 507, 44}};
  Widget prev = logo;
  for (const button& b : left) {
    n = 0;
    XtSetArg(a[n], XmNtopAttachment, XmATTACH_FORM); ++n;
    XtSetArg(a[n], XmNbottomAttachment, XmATTACH_FORM); ++n;
    XtSetArg(a[n], XmNleftAttachment, XmATTACH_WIDGET); ++n;
    XtSetArg(a[n], XmNleftWidget, prev); ++n;
    XtSetArg(a[n], XmNleftOffset, 10); ++n;
    const std::string label = nls_message(b.message);
    prev = createPushButton(s.action_bar, b.name, label.c_str(), a, n, menu_item_pressed, number_datum(b.code));
    s.buttons[b.name] = prev;
  }
  // Both sizes come from the character measured in buildMainWindow: a width of 12 and a height of
  // 20 give a margin of 3 and arrows 32 wide. The right-hand buttons are built from the edge
  // inward, NEXT, PREV, then Cancel, because PREV and Cancel are attached to the one made before.
  const int margin = static_cast<int>(0.3 * s.char_width);
  const int arrow_width = s.char_width + s.char_height;
  n = 0;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNbottomAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNtopOffset, margin); ++n;
  XtSetArg(a[n], XmNbottomOffset, margin); ++n;
  XtSetArg(a[n], XmNrightAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNwidth, arrow_width); ++n;
  s.buttons["NEXT"] = createArrowButton(s.action_bar, "NEXT", a, n, menu_item_pressed, '.');
  n = 0;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNbottomAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNtopOffset, margin); ++n;
  XtSetArg(a[n], XmNbottomOffset, margin); ++n;
  XtSetArg(a[n], XmNrightAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNrightWidget, s.buttons["NEXT"]); ++n;
  XtSetArg(a[n], XmNwidth, arrow_width); ++n;
  s.buttons["PREV"] = createArrowButton(s.action_bar, "PREV", a, n, menu_item_pressed, '/');
  n = 0;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNbottomAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNrightAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNrightWidget, s.buttons["PREV"]); ++n;
  const std::string cancel = nls_message(227);
  s.buttons["Cancel"] = createPushButton(s.action_bar, "Cancel", cancel.c_str(), a, n, menu_item_pressed,
                                         number_datum(45));
}

// ---- the message window ---------------------------------------------------------------------------
Widget make_message_window(Widget paned) {
  Arg a[8];
  Cardinal n = 0;
  XtSetArg(a[n], XmNeditMode, XmMULTI_LINE_EDIT); ++n;
  XtSetArg(a[n], XmNeditable, False); ++n;
  XtSetArg(a[n], XmNcursorPositionVisible, False); ++n;
  XtSetArg(a[n], XmNrows, 4); ++n;
  XtSetArg(a[n], XmNwordWrap, True); ++n;
  Widget text = XmCreateScrolledText(paned, const_cast<char*>("ErrorWindow"), a, n);
  // The pane is the scrolled window that Motif puts round the text, so the setting goes to the
  // parent; it keeps the paned window from adjusting this pane on its own while another can give
  // way.
  XtVaSetValues(XtParent(text), XmNskipAdjust, True, nullptr);
  XtManageChild(text);
  return text;
}

// ---- rows -----------------------------------------------------------------------------------------
// The position of a new row among the work area's children: after the rows of the printers
// before it in the list on show.
Cardinal rowInsertPosition(Widget child) {
  // Xt calls this while the child is being created, after its user data is set and before the row
  // is in rows. With 4, 7 and 9 on show and rows for 4 and 9, a new row 7 gets position 1.
  // Printers without a row are not counted.
  XtPointer datum = nullptr;
  XtVaGetValues(child, XmNuserData, &datum, nullptr);
  const int number = datum_number(datum);
  Cardinal before = 0;
  if (ptr_list* shown = getCurrentPrinters())
    for (int32_t i = 0; i < shown->size(); ++i) {
      printer_record* p = printer_of(shown->at(i));
      if (!p) continue;
      if (p->number == number) break;
      if (ws().rows.count(p->number)) ++before;
    }
  Cardinal children = 0;
  XtVaGetValues(XtParent(child), XtNnumChildren, &children, nullptr);
  return before < children ? before : children;
}

void make_work_area() {
  window_state& s = ws();
  if (s.work_area) return;
  s.work_area = XtVaCreateWidget("workArea", xmRowColumnWidgetClass, s.work_window, XmNmarginHeight, 0,
                                 XmNspacing, 0, XtNinsertPosition, rowInsertPosition, nullptr);
  XtManageChild(s.work_area);
}

// The state picture of a printer for its alert level: the type's icon, or nothing.
Pixmap state_picture(Widget w, const printer_record* p, int alert, int* width, int* height) {
  *width = *height = 0;
  const long model = p->address.model;
  const char* dir = printer_type_dir(model);
  // A type without a directory or icon leaves None and a size of 0 by 0, for which
  // createPrinterRow asks for a button 8 wide and 4 high.
  const char* icon = printer_type_icon(model, alert);
  if (!dir || !icon) return None;
  return getPixmap(w, dir, icon, height, width);
}

Pixmap port_picture(Widget w, const printer_record* p, int* width, int* height) {
  *width = *height = 0;
  const char* icon = port_kind_icon(printer_port_kind(p));
  if (!icon) return None;
  return getPixmap(w, icons_dir(), icon, height, width);
}

void set_label_picture(Widget w, Pixmap pix) {
  if (pix != None) {
    XtVaSetValues(w, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pix, nullptr);
  } else {
    // The label type goes back to a string so that an older picture disappears. Motif copies the
    // string into the widget, hence the free right after.
    XmString blank = XmStringCreateLocalized(const_cast<char*>(" "));
    XtVaSetValues(w, XmNlabelType, XmSTRING, XmNlabelString, blank, nullptr);
    XmStringFree(blank);
  }
}

void set_row_text(Widget text, const std::string& line) {
  XmString s = makeXmString(line.c_str());
  XtVaSetValues(text, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

void selectPrinterRow(int number) {
  window_state& s = ws();
  // The old selection is read and its row repainted before set_current_printer replaces it; its
  // alert is looked up again so the error colour stays. A number without a row still becomes the
  // current printer.
  const int previous = get_current_printer();
  if (previous && previous != number) {
    auto it = s.rows.find(previous);
    if (it != s.rows.end()) paint_row(it->second, false, row_alert(printer_by_number(previous)) != 0);
  }
  auto it = s.rows.find(number);
  if (it != s.rows.end()) paint_row(it->second, true, row_alert(printer_by_number(number)) != 0);
  set_current_printer(number);
}

void row_pressed(Widget, XtPointer client, XEvent* event, Boolean*) {
  const int number = datum_number(client);
  selectPrinterRow(number);
  // A press of any button selects the row; the third one also opens the popup. XmMenuPosition
  // comes before XtManageChild because managing a popup menu is what shows it.
  if (!event || event->type != ButtonPress || event->xbutton.button != Button3) return;
  auto it = ws().rows.find(number);
  if (it == ws().rows.end() || !it->second.popup) return;
  XmMenuPosition(it->second.popup, &event->xbutton);
  XtManageChild(it->second.popup);
}

void state_button_activated(Widget w, XtPointer client, XtPointer call) {
  printer_record* p = printer_by_number(datum_number(client));
  if (p) openPanelWindow(w, p, static_cast<XmPushButtonCallbackStruct*>(call));
}

void rowTextActivated(Widget, XtPointer client, XtPointer call) {
  auto* cb = static_cast<XmPushButtonCallbackStruct*>(call);
  // The button keeps counting quick clicks, so a double click arrives as a call with count 2;
  // count 1 and a third click are ignored here. The first press has already selected the row in
  // row_pressed.
  if (!cb || cb->click_count != 2) return;
  if (printer_record* p = printer_by_number(datum_number(client))) openPrinterView(p);
}

// ---- the row popup --------------------------------------------------------------------------------
// Greys the items the printer cannot do; items that need rights the user lacks stay grey.
void setRowPopupSensitivity(Widget popup, const printer_record* p) {
  if (!popup) return;
  // An item is live only if it is absent from this set and menuItemSensitive agrees. The walk goes
  // down into cascades and stops at an entry without a name; items the popup has no widget for are
  // passed over.
  const std::set<int> off = row_popup_insensitive(p);
  std::function<void(const MenuItem*)> walk = [&](const MenuItem* items) {
    for (const MenuItem* it = items; it && it->name; ++it) {
      if (it->type == MENU_CASCADE) walk(it->submenu);
      if (it->type != MENU_PUSH) continue;
      if (Widget w = popupMenuItem(popup, it->action))
        XtSetSensitive(w, !off.count(it->action) && menuItemSensitive(*it) ? True : False);
    }
  };
  walk(printerPopupTable());
}

Widget make_row_popup(Widget container, const printer_record* p) {
  Widget popup = createPopupMenu(container, printerPopupTable());
  setRowPopupSensitivity(popup, p);
  return popup;
}

void message_window_pressed(Widget, XtPointer client, XEvent* event, Boolean*) {
  if (!event || event->type != ButtonPress || event->xbutton.button != Button3) return;
  Widget popup = static_cast<Widget>(client);
  XmMenuPosition(popup, &event->xbutton);
  XtManageChild(popup);
}

void drop_row(int number) {
  window_state& s = ws();
  auto it = s.rows.find(number);
  if (it == s.rows.end()) return;
  // The container leaves the waiting list before it is destroyed, or map_work_area would manage a
  // dead widget. The status record's handle is cleared as well, since createPrinterRow stored the
  // container there.
  std::erase(s.pending_manage, it->second.container);
  if (it->second.container) XtDestroyWidget(it->second.container);
  if (printer_record* p = printer_by_number(number))
    if (status_record* st = printer_status(p)) st->handles[0] = nullptr;
  s.rows.erase(it);
  std::erase(s.creation_order, number);
}

void set_header_offset(Widget state, int port_width) {
  window_state& s = ws();
  Dimension width = 0, border = 0, margin = 0, left = 0, right = 0, shadow = 0, highlight = 0, def_shadow = 0;
  XtVaGetValues(state, XmNwidth, &width, XmNborderWidth, &border, XmNmarginWidth, &margin, XmNmarginLeft, &left,
                XmNmarginRight, &right, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight,
                XmNdefaultButtonShadowThickness, &def_shadow, nullptr);
  // Brings the header's text in line with the text of the rows: the state button with its edges,
  // the port picture, and 7 for the gaps, 2 before the pictures and 5 after them. A width of 40,
  // margins and highlight of 2, and a port picture of 20 give 40 + 4 + 4 + 20 + 7 = 75.
  const int offset = width + 2 * border + 2 * margin + left + right + 2 * highlight + port_width + 7;
  XtVaSetValues(s.header, XmNleftOffset, offset, nullptr);
  if (get_nocache()) {
    std::printf("Offset=%d\n", offset);
    std::printf("Form Width=%d\n", width);
    std::printf("Border Width=%d\n", border);
    std::printf("Margin Width=%d\n", margin);
    std::printf("Margin Left=%d\n", left);
    std::printf("Margin Right=%d\n", right);
    std::printf("Shadow Thickness=%d\n", shadow);
    std::printf("Highlight Thickness=%d\n", highlight);
    std::printf("Default Button Shadow Thickness=%d\n", def_shadow);
    std::printf("Printer Offset=%d\n", 5);
    std::printf("Left Offset=%d\n", 2);
    std::printf("Bidi Width=%d\n", port_width);
  }
}

Widget createPrinterRow(printer_record* p, int alert) {
  window_state& s = ws();
  // A printer has at most one row, so an old one goes first; with an empty line the printer ends
  // up without a row and the caller gets null.
  drop_row(p->number);
  const std::string line = printerListLine(p);
  if (line.empty()) return nullptr;
  // Rows of the first build are managed together when it ends (the list is shown only then),
  // so the row column lays itself out once rather than once per row.
  Widget container = XtVaCreateWidget(
      "", xmFormWidgetClass, s.work_area, XmNuserData, number_datum(p->number), XmNfractionBase, 100,
      XmNshadowThickness, 0, XmNhorizontalSpacing, 0, XmNverticalSpacing, 2, XmNallowOverlap, False, nullptr);
  Widget inner = XtVaCreateManagedWidget("workArea", xmFormWidgetClass, container, XmNtopAttachment, XmATTACH_FORM,
                                         XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                         XmNleftOffset, 2, nullptr);
  int w = 0, h = 0;
  Pixmap state_pix = state_picture(inner, p, alert, &w, &h);
  Widget state = XtVaCreateManagedWidget("workArea", xmPushButtonWidgetClass, inner, XmNwidth, w + 8, XmNheight,
                                         h + 4, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                         XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  set_label_picture(state, state_pix);
  XtAddCallback(state, XmNactivateCallback, state_button_activated, number_datum(p->number));
  // A row rebuilt while its panel window is open must show the button inverted again, as
  // openPanelWindow had left it.
  if (panel_state* panel = printer_panel_state(p); panel && panel->panel_board) invertColors(state, 1);
  int pw = 0, ph = 0;
  Pixmap port_pix = port_picture(inner, p, &pw, &ph);
  Widget port = XtVaCreateManagedWidget("workArea", xmLabelWidgetClass, inner, XmNtopAttachment, XmATTACH_FORM,
                                        XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                        XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, state, nullptr);
  set_label_picture(port, port_pix);
  if (port_pix != None) XtVaSetValues(port, XmNwidth, pw, XmNheight, ph, nullptr);
  {
    // The row is laid out before it is managed: the pictures' form is given the size it needs,
    // or the row squeezes it to nothing.
    XtWidgetGeometry pref{};
    XtQueryGeometry(inner, nullptr, &pref);
    if (pref.width > 1 && pref.height > 1) XtVaSetValues(inner, XmNwidth, pref.width, XmNheight, pref.height, nullptr);
  }
  // The first row made sets the header's offset; later rows leave it alone.
  if (s.header_offset_pending) {
    s.header_offset_pending = false;
    set_header_offset(state, pw);
  }
  Widget text = XtVaCreateManagedWidget(
      "workArea", xmPushButtonWidgetClass, container, XtNborderWidth, 0, XmNmarginWidth, 0, XmNmarginHeight, 0,
      XmNshadowThickness, 0, XmNhighlightThickness, 0, XmNmultiClick, XmMULTICLICK_KEEP, XmNalignment,
      XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, inner, XmNleftOffset, 5, nullptr);
  set_row_text(text, line);
  XtAddCallback(text, XmNactivateCallback, rowTextActivated, number_datum(p->number));
  XtSetMultiClickTime(XtDisplay(text), 500);

  row_entry row{p->number, container, state, port, text, nullptr};
  paint_row(row, get_current_printer() == p->number, alert != 0);
  row.popup = make_row_popup(container, p);
  // A press goes to the widget whose window is under the pointer, so a handler on the container
  // alone would miss presses on the widgets covering it.
  for (Widget target : {container, text, port, state, inner})
    XtAddEventHandler(target, ButtonPressMask, False, row_pressed, number_datum(p->number));
  if (list_pass().built)
    XtManageChild(container);
  else
    s.pending_manage.push_back(container);
  s.rows[p->number] = row;
  s.creation_order.push_back(p->number);
  if (status_record* st = printer_status(p)) st->handles[0] = container;
  return container;
}

// Redraws an existing row in place and does nothing for a printer without one. If the list line
// comes back empty, the pictures are already renewed but the text, colours and popup stay as they
// were.
void updatePrinterRow(printer_record* p, int alert) {
  window_state& s = ws();
  auto it = s.rows.find(p->number);
  if (it == s.rows.end()) return;
  row_entry& row = it->second;
  int w = 0, h = 0;
  set_label_picture(row.state_button, state_picture(row.state_button, p, alert, &w, &h));
  if (panel_state* panel = printer_panel_state(p); panel && panel->panel_board) invertColors(row.state_button, 1);
  int pw = 0, ph = 0;
  Pixmap port_pix = port_picture(row.port_label, p, &pw, &ph);
  set_label_picture(row.port_label, port_pix);
  if (port_pix != None) XtVaSetValues(row.port_label, XmNwidth, pw, XmNheight, ph, nullptr);
  const std::string line = printerListLine(p);
  if (line.empty()) return;
  set_row_text(row.text_button, line);
  paint_row(row, get_current_printer() == p->number, alert != 0);
  setRowPopupSensitivity(row.popup, p);
}

// ---- the list pass --------------------------------------------------------------------------------
void deferred_pass(XtPointer, XtIntervalId*) {
  // The id and the flag are cleared before the pass, so that the pass itself can schedule the next
  // one; an Xt timer fires once.
  ws().deferred_pass = 0;
  list_pass().pass_scheduled = false;
  xShowPrinterList(getCurrentPrinters());
}

// The list pass reaches the window through these functions. The table is built once, and its
// entries look up ws() when called, so they keep working after the state has been replaced.
list_view& x_list_view() {
  static list_view v = [] {
    list_view view;
    view.management = management;
    view.make_work_area = make_work_area;
    view.cursor_off = [] {
      if (ws().shell && XtIsRealized(ws().shell)) undefineCursor(ws().shell);
    };
    view.sort = [] {
      sortPrinterList(getPrinterList(), false);
      sortPrinterList(getCurrentPrinters(), false);
    };
    view.create_row = [](printer_record* p, int alert) { createPrinterRow(p, alert); };
    view.update_row = updatePrinterRow;
    view.drop_row = drop_row;
    view.has_row = [](int number) { return ws().rows.count(number) != 0; };
    // A view is redrawn only when the hooks are bound and the view is open; the panel icon is
    // updated in either case.
    view.update_views = [](printer_record* p) {
      if (parts_of_window().update_view && parts_of_window().view_open && parts_of_window().view_open(p))
        parts_of_window().update_view(p);
      updatePanelIcon(p);
    };
    view.status_line = updateStatusLine;
    view.map_work_area = [] {
      window_state& w = ws();
      if (!w.pending_manage.empty())
        XtManageChildren(w.pending_manage.data(), static_cast<Cardinal>(w.pending_manage.size()));
      w.pending_manage.clear();
      if (w.work_area && XtIsRealized(w.work_area)) XtMapWidget(w.work_area);
      // From now on a chosen set of printers can be put on show.
      set_printer_list_built(1);
    };
    view.schedule_pass = [](long seconds) {
      // One waiting pass is enough, so further requests are dropped until it has run, whatever
      // delay they name. The delay is turned into milliseconds: 5 becomes 5000.
      if (ws().deferred_pass || !getAppContext()) return;
      signal_block block;
      ws().deferred_pass = XtAppAddTimeOut(getAppContext(), static_cast<unsigned long>(seconds) * 1000,
                                           deferred_pass, nullptr);
    };
    return view;
  }();
  return v;
}

// ---- polling --------------------------------------------------------------------------------------
// Time-outs found by the deadline scan reach the printer code like replies do, so they are drawn
// the same way (a server that has gone sends nothing that would draw them).
void poll_timer(XtPointer, XtIntervalId*) {
  pollServer(0);
  if (management() && getReplyArrived()) processServerEvents();
}

void server_input(XtPointer, int*, XtInputId*) { processServerEvents(); }

void signal_input(XtPointer, int*, XtInputId*) { poll_signals(); }

void delayed_view(XtPointer client, XtIntervalId*) {
  // The printer may have gone in the meantime: it is looked up by its number.
  if (printer_record* p = find_printer(datum_number(client), getPrinterList())) openPrinterView(p);
}

// ---- status line ----------------------------------------------------------------------------------
void load_status_font() {
  window_state& s = ws();
  // For Japanese the labels keep their own font, because status_font stays null.
  if (nls_language() == "ja") return;
  char* type = nullptr;
  XrmValue value{};
  XrmDatabase db = XtDatabase(XtDisplay(s.shell));
  if (!XrmGetResource(db, "Kestrovane*statusLine.fontList", "XmFontList", &type, &value) || !value.addr) return;
  // The size of an X resource string counts the closing zero byte, so one is taken off. Of a list
  // such as "9x15, fixed" the part before the comma, 9x15, is used.
  std::string name(static_cast<const char*>(value.addr), value.size ? value.size - 1 : 0);
  name = name.substr(0, name.find(','));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  // A font the server lacks (or an empty name) falls back to "fixed", so the line stays readable.
  XFontStruct* font = name.empty() ? nullptr : XLoadQueryFont(XtDisplay(s.shell), name.c_str());
  if (!font) font = XLoadQueryFont(XtDisplay(s.shell), "fixed");
  if (!font) return;
  s.status_font = XmFontListCreate(font, const_cast<char*>("normal"));
  s.status_font_loaded = s.status_font != nullptr;
}

}  // namespace

main_window_parts& main_parts() { return parts_of_window(); }

// ---- the window -----------------------------------------------------------------------------------
void buildMainWindow(int argc, char** argv) {
  window_state& s = ws();
  Widget top = getTopLevel();
  if (!top || s.shell) return;
  const bool mgmt = management();
  const char* title = mgmt ? "Kestrovane" : "Vtrprt";
  const char* icon = mgmt ? "kv2" : "vtrprt_icon";
  if (mgmt && find_option(&argc, argv, "-FP") >= 0) s.text_panel = 1;
  Display* dpy = XtDisplay(top);
  Screen* screen = XtScreen(top);
  XtVaSetValues(top, XmNx, 0, XmNy, 0, XmNwidth, WidthOfScreen(screen), XmNheight, HeightOfScreen(screen),
                XtNiconic, True, nullptr);
  // The visible window is a popup child of the top-level shell, which itself starts as an icon.
  // Destroying the popup shell or the paned window ends the program through end_program.
  s.shell = XtVaCreatePopupShell("shellWindow", topLevelShellWidgetClass, top, XtNtitle, title, XtNiconName, title,
                                 nullptr);
  XtAddCallback(s.shell, XtNdestroyCallback, end_program, nullptr);
  {
    Pixel back = 0;
    XtVaGetValues(s.shell, XmNbackground, &back, nullptr);
    XpmColorSymbol none{const_cast<char*>("none"), nullptr, back};
    XpmAttributes attrs{};
    attrs.valuemask = XpmCloseness | XpmColorSymbols;
    attrs.closeness = 40000;
    attrs.colorsymbols = &none;
    attrs.numsymbols = 1;
    Pixmap pix = None, mask = None;
    const std::string path = icons_dir() + "/" + icon + ".xpm";
    if (XpmReadFileToPixmap(dpy, RootWindowOfScreen(screen), const_cast<char*>(path.c_str()), &pix, &mask,
                            &attrs) == XpmSuccess) {
      setShellIcon(s.shell, pix);
      // Only the picture is handed to the shell, so the mask is freed here. If the file cannot be
      // read, no icon is set and the build goes on.
      if (mask != None) XFreePixmap(dpy, mask);
    }
    XpmFreeAttributes(&attrs);
  }
  s.paned = XmCreatePanedWindow(s.shell, const_cast<char*>("panedWindow"), nullptr, 0);
  XtAddCallback(s.paned, XmNdestroyCallback, end_program, nullptr);
  XtManageChild(s.paned);
  s.form = XtVaCreateManagedWidget("formPane", xmFormWidgetClass, s.paned, XmNskipAdjust, False, nullptr);
  s.message = make_message_window(s.paned);
  // Set once the text widget exists, so that messages sent from here on have a place to go.
  set_x_message_sink(append_message_window);

  {
    Widget popup = createPopupMenu(s.message, messagePopupTable());
    XtAddEventHandler(s.message, ButtonPressMask, False, message_window_pressed, popup);
  }
  s.menubar = createMenuBar(s.form, mgmt ? guiMenuBarTable() : toolsMenuBarTable());

  Arg a[8];
  Cardinal n = 0;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNtopWidget, s.menubar); ++n;
  XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNrightAttachment, XmATTACH_FORM); ++n;
  XtSetArg(a[n], XmNshadowThickness, 0); ++n;
  // The header starts as a W: that letter in the header's font gives the character size and the
  // baseline from which the arrows and the action bar take their dimensions. In the management
  // program startPolling then puts the real header text in.
  s.header = createLabel(s.form, "W", 0, mgmt ? XmALIGNMENT_BEGINNING : XmALIGNMENT_CENTER, a, n);
  {
    XmFontList fonts = nullptr;
    XtVaGetValues(s.header, XmNfontList, &fonts, nullptr);
    XmString w = XmStringCreateLocalized(const_cast<char*>("W"));
    Dimension width = 0, height = 0;
    if (fonts) {
      XmStringExtent(fonts, w, &width, &height);
      s.label_baseline = XmStringBaseline(fonts, w);
    }
    XmStringFree(w);
    s.char_width = width;
    s.char_height = height;
    s.text_baseline = XmTextGetBaseline(s.message);
    loadLogo(s.header, s.char_height);
    // A throwaway label with one blank shows how large a label of one character comes out, margins
    // included; the panel cell getters hand out that size.
    Widget cell = createLabel(s.form, " ", 0, XmALIGNMENT_CENTER, nullptr, 0);
    XtVaSetValues(cell, XmNfontList, fonts, nullptr);
    XtSetArg(a[0], XmNwidth, 0);
    Dimension cw = 0, ch = 0;
    XtVaGetValues(cell, XmNwidth, &cw, XmNheight, &ch, nullptr);
    s.cell_width = cw;
    s.cell_height = ch;
    XtDestroyWidget(cell);
    if (get_nocache()) {
      std::printf("Character height: %d\n", s.char_height);
      std::printf("Character width: %d\n", s.char_width);
    }
  }
  s.action_bar = XtVaCreateManagedWidget(
      "actionBar", xmFormWidgetClass, s.form, XmNheight, 3 * s.label_baseline, XmNbottomAttachment, XmATTACH_FORM,
      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNshadowThickness, 0, nullptr);
  // The order matters: the buttons use the character size measured above, loadRowColours reads the
  // action bar, and the scrolled window is attached to both the header and the action bar.
  build_action_bar();
  loadRowColours();
  s.work_window = XtVaCreateManagedWidget(
      "ScrolledWindow", xmScrolledWindowWidgetClass, s.form, XmNscrollingPolicy, XmAUTOMATIC, XmNtopAttachment,
      XmATTACH_WIDGET, XmNtopWidget, s.header, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, s.action_bar,
      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  s.work_area = nullptr;
  XtManageChild(s.shell);
  XtPopup(s.shell, XtGrabNone);
  // A handled signal wakes this descriptor; the program ends from the loop, not the handler.
  if (signal_wake_fd() >= 0)
    XtAppAddInput(getAppContext(), signal_wake_fd(), reinterpret_cast<XtPointer>(XtInputReadMask), signal_input,
                  nullptr);
  if (mgmt) {
    // The watch cursor is meant to stay until cursor_off of the list view takes it away.
    startPolling();
    defineCursor(s.shell, XC_watch);
  }
  aboutDialog(s.shell, 0);
  fillGuiActions();
}

void xMainLoop() {
  // Handles what has already come in before the loop starts waiting for new input. XtAppMainLoop
  // returns when the application context's exit flag is set, and the program then ends here.
  if (management()) processServerEvents();
  installXErrorHandlers();
  XtAppMainLoop(getAppContext());
  cleanup_and_exit(0);
}

void endMainWindow() {}

void startPolling() {
  setListHeader(printerListHeader().c_str());
  if (trace_level()) debug_printf("Time Starting\n");
  pollServer(1);
  // The descriptor is asked for after pollServer has run; a negative one means there is nothing to
  // watch, and no input handler is added.
  const int fd = kv_get_io().socket_fd();
  if (fd >= 0)
    XtAppAddInput(getAppContext(), fd, reinterpret_cast<XtPointer>(XtInputReadMask), server_input, nullptr);
}

// A text with line breaks needs XmStringCreateLtoR, which turns them into separators. Null gives
// an empty string, so the caller gets a string to use and to free in either case.
XmString makeXmString(const char* text) {
  if (!text) return XmStringCreateLocalized(const_cast<char*>(""));
  if (std::strchr(text, '\n')) return XmStringCreateLtoR(const_cast<char*>(text), XmFONTLIST_DEFAULT_TAG);
  return XmStringCreateLocalized(const_cast<char*>(text));
}

void setListHeader(const char* text) {
  if (!ws().header) return;
  XmString s = makeXmString(text);
  XtVaSetValues(ws().header, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

namespace {
Widget scroll_bar(bool vertical) {
  Widget bar = nullptr;
  if (ws().work_window)
    XtVaGetValues(ws().work_window, vertical ? XmNverticalScrollBar : XmNhorizontalScrollBar, &bar, nullptr);
  return bar;
}
// Gives the position in millionths of the maximum: value 150 of 600 is 250000. A slider that fills
// the bar counts as 0. The product is taken in 64 bits because 3000 times a million no longer fits
// in a 32-bit int.
int get_fraction(Widget bar) {
  if (!bar) return 0;
  int value = 0, maximum = 0, slider = 0;
  XtVaGetValues(bar, XmNvalue, &value, XmNmaximum, &maximum, XmNsliderSize, &slider, nullptr);
  if (slider >= maximum || maximum <= 0) return 0;
  return static_cast<int>(static_cast<long long>(value) * 1000000 / maximum);
}
// Turns the fraction back into a value for the present maximum: 250000 of 400 is 100. The value is
// held to maximum minus slider size, the largest a scroll bar accepts.
void set_fraction(Widget bar, int fraction) {
  if (!bar) return;
  int maximum = 0, slider = 0;
  XtVaGetValues(bar, XmNmaximum, &maximum, XmNsliderSize, &slider, nullptr);
  if (slider >= maximum) return;
  int value = static_cast<int>(static_cast<long long>(fraction) * maximum / 1000000);
  if (value > maximum - slider) value = maximum - slider;
  XmScrollBarCallbackStruct cb{};
  cb.reason = XmCR_VALUE_CHANGED;
  cb.value = value;
  // Setting XmNvalue does not run the callbacks, so the list itself would not move; they are
  // called by hand with the new value first.
  XtCallCallbacks(bar, XmNvalueChangedCallback, &cb);
  XtVaSetValues(bar, XmNvalue, value, nullptr);
}
}  // namespace

// Kept as fractions, the positions still make sense when the list has grown or shrunk before
// restoreListScrollPosition.
void saveListScrollPosition() {
  ws().vert_value = get_fraction(scroll_bar(true));
  ws().horiz_value = get_fraction(scroll_bar(false));
  if (trace_level()) debug_printf("Get= VerValue: %d HorValue: %d\n", ws().vert_value, ws().horiz_value);
}

void restoreListScrollPosition() {
  set_fraction(scroll_bar(true), ws().vert_value);
  set_fraction(scroll_bar(false), ws().horiz_value);
  if (trace_level()) debug_printf("Set= VerValue: %d HorValue: %d\n", ws().vert_value, ws().horiz_value);
}

// Inserts at the end and scrolls there, so the newest message is visible. Before the window
// exists, the text is dropped.
void append_message_window(const std::string& text) {
  Widget w = ws().message;
  if (!w) return;
  XmTextPosition end = XmTextGetLastPosition(w);
  XmTextInsert(w, end, const_cast<char*>(text.c_str()));
  XmTextShowPosition(w, XmTextGetLastPosition(w));
}

// ---- printer list ---------------------------------------------------------------------------------
int xShowPrinterList(ptr_list* list) {
  if (!ws().work_window) return 0;
  run_list_pass(list, x_list_view());
  return 1;
}

// The panel window closes while the printer still has its row, then the row goes, and the status
// registration is withdrawn last. Clearing registered keeps a second call from unregistering
// twice.
void removePrinterRow(printer_record* printer) {
  if (!printer) return;
  // The panel window goes with its printer (its blink timer first).
  if (panel_state* panel = printer_panel_state(printer); panel && panel->panel_board) closePanelWindow(printer);
  drop_row(printer->number);
  if (management()) updateStatusLine(0, PHASE_DONE);
  status_record* status = printer_status(printer);
  if (status && status->registered) {
    kv_unregister_status(printer->address.address, kvCallback, printer->number);
    status->registered = 0;
  }
}

void openPrinterView(printer_record* p) {
  if (!p) return;
  main_window_parts& mp = parts_of_window();
  // With no view_open hook the view counts as closed. view_request then picks raise, build or a
  // refusal; a build without its hook ends in refuse_gui_action.
  const bool open = mp.view_open && mp.view_open(p);
  const view_answer answer = view_request(open, find_printer_type(p->address.model) != nullptr,
                                          printer_port_kind(p), p->address.model, p->address.features);
  switch (answer) {
    case view_answer::raise:
      if (mp.raise_view) mp.raise_view(p);
      break;
    case view_answer::build:
      if (mp.build_view) mp.build_view(p);
      else refuse_gui_action("openPrinterView");
      break;
    default:
      report_view_refusal(answer, p);
      break;
  }
}

void selectPrinterRow(printer_record* p) {
  if (p) selectPrinterRow(p->number);
}

void openPrinterViewLater(printer_record* p) {
  if (!p || !getAppContext()) return;
  signal_block block;
  XtAppAddTimeOut(getAppContext(), 2000, delayed_view, number_datum(p->number));
}

void openPanelWindow(Widget button, printer_record* p, XmPushButtonCallbackStruct* reason) {
  if (!p) return;
  // The row's own state button shows whether the window is open, whoever asked (Find Printer
  // passes its own button, which goes with its dialog).
  const row_entry* row = find_printer_row(p->number);
  Widget state_button = row ? row->state_button : nullptr;
  (void)button;
  // A printer whose features include REG_OPPANEL gets its panel node here if it has none yet;
  // release() hands the node over to the property list.
  if (!printer_panel(p) && (p->address.features & REG_OPPANEL))
    list_append(&p->properties, newPanelNode(p->address.model).release());
  panel_state* st = printer_panel_state(p);
  if (!st) {
    if (state_button) invertColors(state_button, 0);
    return;
  }
  if (st->panel_board) {
    // A press on the button of an open panel closes it, so the button works as a toggle. A click
    // count of 100 asks for the window to be raised instead.
    if (reason && reason->click_count == 100) {
      Widget shell = XtParent(static_cast<Widget>(st->panel_board));
      if (XtIsRealized(shell)) XMapRaised(XtDisplay(shell), XtWindow(shell));
      if (state_button) invertColors(state_button, 1);
      return;
    }
    // Closing unregisters the panel unless the graphical view still shows it.
    closePanelWindow(p);
    return;
  }
  // A panel node may already be there although the printer lacks the feature, so the feature is
  // tested again before a window is made.
  if (!(p->address.features & REG_OPPANEL)) {
    if (state_button) invertColors(state_button, 0);
    return;
  }
  Widget board = createPanelWindow(p);
  if (!board) {
    if (state_button) invertColors(state_button, 0);
    return;
  }
  st->panel_board = board;
  if (state_button) invertColors(state_button, 1);
  if (!st->registered) {
    st->registered = 1;
    kv_register_panel(p->address.address, kvCallback, p->number);
  }
  st->changed = 1;
  xShowPanel(p);
  Widget shell = XtParent(board);
  XtManageChild(shell);
  XtPopup(shell, XtGrabNone);
}

// ---- status line ----------------------------------------------------------------------------------
void updateStatusLine(int n, int phase) {
  window_state& s = ws();
  // Needs the management program and a built action bar; other calls do nothing. The font and the
  // form are made at the first call that gets through.
  if (!management() || !s.action_bar) return;
  if (s.status_first) {
    s.status_first = false;
    load_status_font();
    s.status_form = XtVaCreateManagedWidget("parent", xmFormWidgetClass, s.action_bar, XmNtopAttachment,
                                            XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment,
                                            XmATTACH_FORM, nullptr);
  }
  const ptr_list* known = getPrinterList();
  const int count = known ? known->size() : 0;
  const std::vector<status_label> labels = status_line_labels(n, phase, count);
  // Labels whose names appear in the new phase too are kept and get new text; the rest are
  // destroyed. Within one phase no label is removed.
  if (phase != s.status_phase) {
    // A new phase takes the place of the labels of the one before.
    for (auto it = s.status_labels.begin(); it != s.status_labels.end();) {
      bool kept = false;
      for (const status_label& l : labels) kept = kept || l.name == it->first;
      if (kept) {
        ++it;
        continue;
      }
      XtDestroyWidget(it->second);
      it = s.status_labels.erase(it);
    }
    s.status_phase = phase;
  }
  // Labels are laid from right to left: the first is attached to the form's edge, each following
  // one to the label before it.
  Widget right = nullptr;
  for (size_t i = 0; i < labels.size(); ++i) {
    const status_label& l = labels[i];
    Widget& w = s.status_labels[l.name];
    if (!w) {
      const bool enumeration = phase <= PHASE_ENUM_START;
      // The first label keeps 25 from the edge. Of three labels the offsets are 25, 0, 1 up to
      // PHASE_ENUM_START and 25, 1, 1 in later phases.
      const int offset = i == 0 ? 25 : (enumeration && i + 1 < labels.size() ? 0 : 1);
      w = XtVaCreateManagedWidget(l.name.c_str(), xmLabelWidgetClass, s.status_form, XmNtopAttachment, XmATTACH_FORM,
                                  XmNbottomAttachment, XmATTACH_FORM, XmNrightOffset, offset, nullptr);
      if (right)
        XtVaSetValues(w, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, right, nullptr);
      else
        XtVaSetValues(w, XmNrightAttachment, XmATTACH_FORM, nullptr);
      if (s.status_font) XtVaSetValues(w, XmNfontList, s.status_font, nullptr);
    }
    XmString text = makeXmString(l.text.c_str());
    XtVaSetValues(w, XmNlabelString, text, nullptr);
    XmStringFree(text);
    right = w;
  }
  drainXEvents();
}

void showContactingDialog() {
  window_state& s = ws();
  if (!s.shell || s.contacting) return;
  Widget d = XmCreateWorkingDialog(s.shell, const_cast<char*>("working"), nullptr, 0);
  XtVaSetValues(XtParent(d), XtNtitle, "Contacting", nullptr);
  XtVaSetValues(d, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
  // With these children gone the dialog has no button to dismiss it; closeContactingDialog takes
  // it down.
  for (unsigned char child : {XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON, XmDIALOG_OK_BUTTON, XmDIALOG_SEPARATOR})
    if (Widget c = XmMessageBoxGetChild(d, child)) XtUnmanageChild(c);
  XmString text = makeXmString(nls_message(2823).c_str());
  XtVaSetValues(d, XmNmessageString, text, nullptr);
  XmStringFree(text);
  // Set before the events are drained, so a call made from one of them finds the dialog and does
  // not build a second.
  s.contacting = d;
  drainXEvents();
  XtManageChild(d);
  drainXEvents();
}

void closeContactingDialog() {
  window_state& s = ws();
  if (!s.contacting) return;
  XtDestroyWidget(s.contacting);
  s.contacting = nullptr;
}

// ---- getters --------------------------------------------------------------------------------------
Widget getMainShell() { return ws().shell; }
Widget getWorkWindow() { return ws().work_window; }
Widget getActionBar() { return ws().action_bar; }
Widget getListHeader() { return ws().header; }
Widget getMessageWindow() { return ws().message; }
Widget getMenuBar() { return ws().menubar; }
Widget getWorkArea() { return ws().work_area; }
Widget getActionButton(const char* name) {
  auto it = ws().buttons.find(name ? name : "");
  return it == ws().buttons.end() ? nullptr : it->second;
}
// Forgets these buttons without destroying them; SetEntries stays registered.
void clearActionButtons() {
  for (const char* name : {"Accept", "Cancel", "Done", "NEXT", "PREV"}) ws().buttons.erase(name);
}
int getCharWidth() { return ws().char_width; }
int getCharHeight() { return ws().char_height; }
int getLabelBaseline() { return ws().label_baseline; }
int getTextBaseline() { return ws().text_baseline; }
int getPanelCellWidth() { return ws().cell_width; }
int getPanelCellHeight() { return ws().cell_height; }
Pixel getNormalForeground() { return ws().fg; }
Pixel getNormalBackground() { return ws().bg; }
Pixel getErrorForeground() { return ws().error_fg; }
int getTextPanelFlag() { return ws().text_panel; }
int getListShown() { return list_pass().shown ? 1 : 0; }

// The pointer stays good until that printer's row is dropped; adding other rows does not move map
// entries.
const row_entry* find_printer_row(int number) {
  auto it = ws().rows.find(number);
  return it == ws().rows.end() ? nullptr : &it->second;
}

std::vector<int> row_numbers_in_order() {
  std::vector<int> out;
  Widget area = ws().work_area;
  if (!area) return out;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(area, XtNchildren, &children, XtNnumChildren, &count, nullptr);
  // Reads the order from the work area's children, not from creation_order, because
  // rowInsertPosition may place a new row in the middle. A destroyed child can linger until Xt
  // finishes the destruction, so those are skipped.
  for (Cardinal i = 0; i < count; ++i) {
    if (!XtIsSubclass(children[i], xmFormWidgetClass) || children[i]->core.being_destroyed) continue;
    XtPointer datum = nullptr;
    XtVaGetValues(children[i], XmNuserData, &datum, nullptr);
    out.push_back(datum_number(datum));
  }
  return out;
}

int status_font_loaded() { return ws().status_font_loaded ? 1 : 0; }

// ---- the display switch's table -------------------------------------------------------------------
void bind_main_window() {
  // Fills in tables and makes no X call itself, so it can run before there is a display. The
  // entries fetch the application context and the window state when they are called.
  poll_io& io = poll_seams();
  io.program = [] { return program_index(); };
  io.next_deadline = [] {
    std::optional<int64_t> ms;
    kv_next_timeout(ms);
    return ms;
  };
  io.add_timer = [](unsigned long ms) {
    return static_cast<uintptr_t>(XtAppAddTimeOut(getAppContext(), ms, poll_timer, nullptr));
  };
  io.remove_timer = [](uintptr_t id) { XtRemoveTimeOut(static_cast<XtIntervalId>(id)); };

  FrontEnd& f = x_front_end();
  f.start = [] {
    // The arguments are lent as a classic argv with a closing null that the count leaves out. The
    // pointers lead into the saved strings, which must not be changed through them.
    const std::vector<std::string>& saved = saved_arguments();
    std::vector<char*> argv;
    for (const std::string& a : saved) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    buildMainWindow(static_cast<int>(saved.size()), argv.data());
  };
  f.main_loop = [] { xMainLoop(); };
  f.end = endMainWindow;
  f.flush = drainXEvents;
  f.show_printer_list = [](node* n) {
    return n && n->kind == NODE_PRINTERS ? xShowPrinterList(static_cast<ptr_list*>(n->payload.get())) : 0;
  };
  f.printer_list_ready = [] { return ws().shell != nullptr && getPrintersLoaded() != 0; };
  f.restart_polling = [] { pollServer(1); };
  f.view_action = [](printer_record* p, int action) {
    // Codes 3, 10 and 11 are handled here; 0, 1, 4 and 9 go to the panel hook, and 2 and 5 to 8 go
    // to the view hook. Other codes, and a hook that is not bound, do nothing.
    switch (action) {
      case 3:
        // The full-redraw flag is on for this one pass and off again after it, so later passes are
        // not affected.
        set_full_redraw(1);
        xShowPrinterList(getCurrentPrinters());
        set_full_redraw(0);
        break;
      case 10: removePrinterRow(p); break;
      case 11: openPrinterViewLater(p); break;
      case 0:
      case 1:
      case 4:
      case 9:
        if (parts_of_window().panel_action) parts_of_window().panel_action(p, action);
        break;
      case 2:
      case 5:
      case 6:
      case 7:
      case 8:
        if (parts_of_window().view_action) parts_of_window().view_action(p, action);
        break;
      default: break;
    }
  };
  // Messages go to the message window until the dialogs of the forms are built.
  f.show_message = [](node* n) {
    const message_node* m = node_payload<message_node>(n);
    // Answers 0 when there is no message or no message window yet, so the caller can tell that
    // nothing was shown.
    if (!m || !ws().message) return 0;
    append_message_window(m->text);
    return 1;
  };
  printer_io().status_line = updateStatusLine;
}

namespace detail {
void reset_main_window_for_tests() {
  // Starts over with empty records; widgets made earlier are not destroyed here.
  ws() = window_state{};
  parts_of_window() = main_window_parts{};
  reset_rows_for_tests();
  reset_poll_for_tests();
  set_printer_list_built(0);
}
}  // namespace detail

}  // namespace kv
