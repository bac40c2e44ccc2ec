// The graphical printer view.
#include "xui/fullgui.h"

#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "client/requests.h"
#include "common/host.h"
#include "common/hooks.h"
#include "definitions/def_file.h"
#include "definitions/fullgui.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"
#include "xui/gui_actions.h"
#include "xui/iconlabel.h"
#include "xui/launch.h"
#include "xui/mainwindow.h"
#include "xui/panel_window.h"
#include "xui/pixmap_cache.h"
#include "xui/treeview.h"
#include "xui/view_tabs.h"
#include "xui/xfonts.h"
#include "xui/xwidgets.h"

namespace kv {

namespace {

// Shows a printer in a window of its own, built from model-dependent definitions of tabs, button
// bars and picture items. openFullGui makes the shell and a view record under the printer's
// number, and buildFullGuiBoard fills the shell; updateFullGui later redraws the pictures and
// lists, or has the whole board built again when the supply levels changed. Closing runs through
// exit_full_gui or straight from the window manager, and in both cases view_destroyed erases the
// record once the shell really goes. A separate extended-status window has its own map, but shares
// the widget handles in the printer's status record with the view's status tab.
constexpr unsigned WATCH_CURSOR = XC_watch;


// Destroying board takes inner and area along, since both lie below it. Without scrolling, board
// and inner are the same widget. The area is replaced at each redraw, so its value must not be
// kept across showPictures.
struct item_widgets {
  Widget board = nullptr;   // "Printer_board" (or the scrolled window holding it)
  Widget inner = nullptr;   // the board the area lies in
  Widget area = nullptr;    // "Tiled_PIX_board"
};

// One open view. Kept by printer number: callbacks and timers carry the number, never the
// record, so a printer that goes while its view is open leaves nothing dangling.
struct view_state {
  // view_destroyed compares this with the dying shell to tell a closed view from one reopened
  // under the same number.
  Widget shell = nullptr;
  // Null once exit_full_gui has run, which makes the update, busy and sensitivity calls return
  // early while the shell waits to be destroyed.
  Widget board = nullptr;
  // This lies inside the icon window, so whoever destroys the icon destroys its parent.
  Widget icon_button = nullptr;
  // Indexed by bar number; holds the outer widget, which for a scrolled bar is the scrolled window
  // and not the board with the buttons.
  std::vector<Widget> bars;
  std::vector<item_widgets> items;
  std::array<Widget, 4> tabs{};
  // Counts from 0, while display_button_bar takes numbers from 1.
  int current_bar = 0;
  bool rebuilding = false;    // the rebuild mark
  bool lock_removed = false;  // exit_full_gui took the lock-button record already
  // True from exit_full_gui until the shell's destroy callback. In that time openFullGui does not
  // raise the old shell but builds a new one.
  bool closing = false;
  bool panel_released = false;  // the panel was let go when the view was closed
  // A copy, so that updateFullGui can compare it with the current levels; no value means that the
  // printer had none when the board was built.
  std::optional<supply_table> supplies;  // the supply levels the tabs were built with
};

// A std::map keeps its elements in place when others are added, so references and pointers to a
// view stay good until that view itself is erased.
std::map<int, view_state>& views() {
  static std::map<int, view_state> v;
  return v;
}

// Looks up without creating an entry. The record found may belong to a view that is already
// closing.
view_state* view_of(int number) {
  auto it = views().find(number);
  return it == views().end() ? nullptr : &it->second;
}

// The separate extended-status windows.
struct ext_window {
  Widget shell = nullptr;
  Widget icon_button = nullptr;
};
// Holds the separate windows only. A status tab inside a view has no entry here, and is asked
// about with status_tab_shown.
std::map<int, ext_window>& ext_windows() {
  static std::map<int, ext_window> w;
  return w;
}

// While this has a value it replaces the real administrator check; see view_rights.
std::optional<bool> g_rights_override;
bool g_restacking = false;

bool admin() { return detail::view_rights(); }

// The number itself travels in the pointer, so there is no memory to free and nothing that can
// dangle. datum_number is the inverse.
XtPointer number_datum(int number) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(number)); }
int datum_number(XtPointer d) { return static_cast<int>(reinterpret_cast<intptr_t>(d)); }

// Null when the printer has left the list, which callbacks have to expect.
printer_record* printer_by_number(int number) { return find_printer(number, getPrinterList()); }

long model_of(const printer_record* p) { return p ? p->address.model : 0; }

// Both bounds count: 8 and 22 are white, as is 1001, but 7, 23 and 1000 are not.
bool white_model(long model) { return (model >= 8 && model <= 22) || model > 1000; }

Pixel named_pixel(Widget w, const char* name) {
  XColor exact{}, screen{};
  Display* dpy = XtDisplay(w);
  Colormap cmap = DefaultColormapOfScreen(XtScreen(w));
  // The first colour returned is the one the screen can really show, and its pixel is the one to
  // draw with; the exact colour is not used. If the allocation fails, white stands in.
  if (XAllocNamedColor(dpy, cmap, name, &screen, &exact)) return screen.pixel;
  return WhitePixelOfScreen(XtScreen(w));
}

std::string title_of(const printer_record* p) {
  char port = address_port(p->address.address);
  // A printer without a port still gets the colon, followed by a blank, so a name "lab" gives
  // "lab: ". The record must not be null here.
  return printer_display_name(p) + ":" + std::string(1, port ? port : ' ');
}

// The type icon for the printer's alert level.
Pixmap type_icon(Widget w, const printer_record* p, int* width, int* height) {
  *width = *height = 0;
  // A printer without a status record is shown with the icon for alert level 0.
  const status_record* status = printer_status(p);
  const int alert = status ? status_alert_level(status) : 0;
  const char* dir = printer_type_dir(model_of(p));
  const char* icon = printer_type_icon(model_of(p), alert);
  if (!dir || !icon) return None;
  // getPixmap takes the height before the width, the reverse of this function's own parameters.
  // When the icon is unknown both sizes stay 0.
  return getPixmap(w, dir, icon, height, width);
}

// The default text font of the view: "Kestrovane*fontList" from the display's resources.
XmFontList default_view_font(Widget w) {
  char* type = nullptr;
  XrmValue value{};
  XrmDatabase db = XtDatabase(XtDisplay(w));
  if (!db || !XrmGetResource(db, "Kestrovane*fontList", "XmFontList", &type, &value) || !value.addr) return nullptr;
  // The size of a string resource counts its closing null byte, so one is taken off to keep that
  // byte out of the name.
  std::string name(static_cast<const char*>(value.addr), value.size ? value.size - 1 : 0);
  // Keeps just the first font and drops its tag: "9x15=big,fixed" becomes "9x15". Without a comma
  // or an equals sign the whole value stays.
  name = name.substr(0, name.find_first_of(",="));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name.empty() ? nullptr : getFontList(name);
}

// The caller owns the result and must release it with XmStringFree.
XmString xm(const std::string& text) { return XmStringCreateLocalized(const_cast<char*>(text.c_str())); }

// Writes one more entry at args[n], so the caller's array needs a free place behind those it
// filled. The count is passed by value, so the caller's own count does not change.
Widget text_label(Widget parent, const char* name, const std::string& text, Arg* args, Cardinal n) {
  XmString s = xm(text);
  // XtSetArg may evaluate its first argument twice, so the count must be raised outside the macro.
  XtSetArg(args[n], XmNlabelString, s);
  ++n;
  Widget l = XtCreateManagedWidget(name, xmLabelWidgetClass, parent, args, n);
  // The label has made its own copy of the string by now.
  XmStringFree(s);
  return l;
}

// ---- button bar -----------------------------------------------------------------------------------

struct bubble_text {
  const char* picture;
  int message;
};
// Looked up by the button's picture, not by its action. A usable button whose picture is not
// listed gets no bubble.
constexpr bubble_text kButtonBubbles[] = {
    {"chvtrprt_icon", 2463}, {"resource_icon1", 2464}, {"quickup1_icon", 2465},
    {"vtrprt_icon1", 2466},  {"exitup_icon", 2467},    {"lock_icon", 2468},
    {"unlock_icon", 2469},   {"reset_printer_icon", 2470}, {"reset_adapter_icon", 2471},
};

// Returns the index in the action table, or -1 both for an unknown name and for a name whose slot
// has no function. button_usable relies on this to grey out such buttons.
int action_slot(const std::string& name) {
  const gui_action* table = getGuiActions();
  for (int i = 0; i < GUI_ACTION_SLOTS; ++i)
    if (table[i].name && name == table[i].name) return table[i].action ? i : -1;
  return -1;
}

// Client data of a button: the printer number and the action's slot.
XtPointer button_datum(int number, int slot) {
  // Printer 5 with slot 3 gives 5 * 64 + 3 = 323, and button_activated gets back 323 / 64 = 5 and
  // 323 % 64 = 3. This works only while slots stay below 64.
  return reinterpret_cast<XtPointer>(static_cast<intptr_t>(number) * 64 + slot);
}

void button_activated(Widget w, XtPointer client, XtPointer call) {
  const intptr_t d = reinterpret_cast<intptr_t>(client);
  const int number = static_cast<int>(d / 64), slot = static_cast<int>(d % 64);
  printer_record* p = printer_by_number(number);
  const gui_action* table = getGuiActions();
  // The bar may have been built long before the click, so the printer is looked up again and may
  // be gone; the slot is checked before it indexes the table.
  if (!p || slot < 0 || slot >= GUI_ACTION_SLOTS || !table[slot].action) return;
  table[slot].action(w, p, call);
}

// Whether a button can be used: its tool, the user's rights and the printer's features.
bool button_usable(const printer_record* p, const gui_button& b) {
  if (b.picture == "vtrprt_icon1" && !tool_installed("vtrprt")) return false;
  if (b.restricted && !admin()) return false;
  // The feature bits are looked at for models above 1000 only. For the others the lock and reset
  // buttons depend on rights and on a known action.
  if (model_of(p) > 1000) {
    const uint16_t f = p->address.features;
    if ((b.picture == "lock_icon" || b.picture == "unlock_icon") && !(f & LOCK_PANEL)) return false;
    if (b.picture == "reset_adapter_icon" && !(f & RESET_ADAPTER)) return false;
    if (b.picture == "reset_printer_icon" && !(f & RESET_PRINTER)) return false;
  }
  // A name the table does not know would make a button that does nothing.
  return action_slot(b.action) >= 0;
}

// ---- pictures ---------------------------------------------------------------------------------

// The status text a status picture's bubble shows: the entry with the picture's key, or with
// one of the capacity suffixes, of the general and then the information list.
std::optional<std::string> status_bubble(const printer_record* p, const std::string& key) {
  const status_record* status = printer_status(p);
  if (!status) return std::nullopt;
  // The general list comes first, so if both lists hold the key its text wins. Within a list the
  // earliest matching entry decides.
  for (const ptr_list* list : {&status->general, &status->info})
    for (int32_t i = 0; i < list->size(); ++i) {
      const auto* e = node_payload<status_entry>(list->at(i));
      if (!e) continue;
      // The comparison is exact: key "E1" finds "E1" or "E1#500", but not "E10". A match gives
      // text1 and falls back on text2, the opposite preference to the lists in showExtStatus.
      for (const char* suffix : {"", "#250", "#500", "#2000"})
        if (e->key == key + suffix) return e->text1.empty() ? e->text2 : e->text1;
    }
  // No text means that the caller adds no bubble.
  return std::nullopt;
}

Widget logo_label(Widget parent, int x, int y, const char* picture) {
  int h = 0, w = 0;
  const std::string dir = iconSizeDir(20);
  Pixmap pix = getPixmap(parent, dir, picture, &h, &w);
  Pixmap grey = getInsensitivePixmap(parent, dir, picture, nullptr, nullptr);
  Arg a[10];
  Cardinal n = 0;
  XtSetArg(a[n], XmNx, x), ++n;
  XtSetArg(a[n], XmNy, y), ++n;
  XtSetArg(a[n], XmNlabelType, XmPIXMAP), ++n;
  // Motif expects its own constant for "no pixmap"; None would be taken for a pixmap id.
  XtSetArg(a[n], XmNlabelPixmap, pix != None ? pix : XmUNSPECIFIED_PIXMAP), ++n;
  XtSetArg(a[n], XmNlabelInsensitivePixmap, grey != None ? grey : XmUNSPECIFIED_PIXMAP), ++n;
  XtSetArg(a[n], XmNmarginWidth, 0), ++n;
  XtSetArg(a[n], XmNmarginHeight, 0), ++n;
  return XtCreateManagedWidget("LOGO", xmLabelWidgetClass, parent, a, n);
}

// Keeps the pictures of an area stacked in list order: the last child on top.
void restack_area(Widget area, XtPointer, XEvent* event, Boolean*) {
  // An exposure can come as a series of events. The count tells how many still follow, so the work
  // is done once, at the last one.
  if (!event || event->type != Expose || event->xexpose.count != 0 || g_restacking) return;
  if (!XtIsRealized(area)) return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(area, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  std::vector<Window> windows;
  // XRestackWindows takes the topmost window first, so the children are walked from last to first.
  for (Cardinal i = count; i > 0; --i) {
    Widget c = children[i - 1];
    // Gadgets and unrealized widgets have no window that could be restacked.
    if (XtIsWidget(c) && XtIsRealized(c)) windows.push_back(XtWindow(c));
  }
  if (windows.size() < 2) return;
  g_restacking = true;
  XRestackWindows(XtDisplay(area), windows.data(), static_cast<int>(windows.size()));
  g_restacking = false;
}

// The area is returned unmanaged, so that showPictures can fill it before it appears. It keeps the
// size given here, whatever its pictures need.
Widget new_picture_area(Widget parent, long model, Position x, Position y, Dimension w, Dimension h) {
  Arg a[12];
  Cardinal n = 0;
  XtSetArg(a[n], XmNx, x), ++n;
  XtSetArg(a[n], XmNy, y), ++n;
  XtSetArg(a[n], XmNwidth, w), ++n;
  XtSetArg(a[n], XmNheight, h), ++n;
  XtSetArg(a[n], XmNborderWidth, 0), ++n;
  XtSetArg(a[n], XmNmarginWidth, 0), ++n;
  XtSetArg(a[n], XmNmarginHeight, 0), ++n;
  XtSetArg(a[n], XmNshadowThickness, 0), ++n;
  XtSetArg(a[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
  // The comma keeps the increment under the condition. As a statement of its own it would count an
  // entry that was not set for the other models.
  if (white_model(model)) XtSetArg(a[n], XmNbackground, named_pixel(parent, "white")), ++n;
  Widget area = XtCreateWidget("Tiled_PIX_board", xmBulletinBoardWidgetClass, parent, a, n);
  XtAddEventHandler(area, ExposureMask, False, restack_area, nullptr);
  return area;
}

// ---- options tree -----------------------------------------------------------------------------

std::unique_ptr<TreeItem> tree_item(const std::string& picture, const std::string& text) {
  auto t = std::make_unique<TreeItem>();
  t->picture = picture;
  t->text = text;
  return t;
}

// The returned pointer stays good when more children are added, because the vector moves the
// owning pointers and not the items. It lasts as long as the parent holds the child.
TreeItem* add_child(TreeItem* parent, std::unique_ptr<TreeItem> child) {
  parent->has_children = 1;
  parent->children.push_back(std::move(child));
  return parent->children.back().get();
}

std::string adapter_text(int type, std::string* picture) {
  *picture = "file_open";
  // Message numbers follow the type here: type 3 gives 2514.
  if (type >= 0 && type <= 10) return nls_text(2511 + type);
  // These four messages do not run in the order of the types, hence the table: type 11 gives 2780
  // and type 14 gives 2779, the latter with its own picture.
  static const int kind11[] = {2780, 2781, 2782, 2779};
  if (type >= 11 && type <= 14) {
    if (type == 14) *picture = "noinfo";
    return nls_text(kind11[type - 11]);
  }
  // Two more runs with their own starting points: type 16 gives 2828, and below, type 19 gives
  // 2844.
  if (type == 15 || type == 16) return nls_text(2827 + type - 15);
  if (type >= 17 && type <= 20) return nls_text(2842 + type - 17);
  // An unknown type, including a negative one, reads the same as type 0.
  return nls_text(2511);
}

std::string media_text(int media, long model) {
  static const struct {
    int media;
    int message;
  } sizes[] = {{1, 2534},   {2, 2535},   {7, 2536},   {9, 2537},   {10, 2538},  {21, 2539},
               {22, 2540},  {23, 2541},  {53, 2542},  {83, 2543},  {84, 2544},  {88, 2545},
               {128, 2546}, {129, 2547}, {130, 2548}};
  for (const auto& s : sizes)
    if (s.media == media) return nls_text(s.message);
  // Code 255 is kept out of the table because its text depends on the model.
  if (media == 255) return nls_text(model > 1000 ? 2774 : 2549);
  return "Size N/A";
}

std::string option_picture(const std::string& option) {
  static const struct {
    const char* prefix;
    const char* picture;
  } pictures[] = {{"FL", "flash_tree_icon"}, {"DI", "driver_tree_icon"}, {"DU", "duplex_tree_icon"},
                  {"ME", "ram_tree_icon"},   {"CO", "color_tree_icon"},  {"IN", "ina_tree_icon"}};
  // Compares the start of the option text, case included: "DUxyz" gets the duplex picture and
  // "duxyz" the general one.
  for (const auto& p : pictures)
    if (option.rfind(p.prefix, 0) == 0) return p.picture;
  return "file_open";
}

// ---- extended status ----------------------------------------------------------------------------

void list_items(Widget list, const std::vector<std::string>& lines) {
  // showExtStatus passes null for the information list of a window that has just one list.
  if (!list) return;
  XmListDeleteAllItems(list);
  for (const std::string& l : lines) {
    XmString s = xm(l);
    // Position 0 appends at the end, which keeps the order of the lines.
    XmListAddItemUnselected(list, s, 0);
    XmStringFree(s);
  }
}

// The lists are for reading only: a line that gets selected is deselected at once.
void clear_selection(Widget w, XtPointer, XtPointer) { XmListDeselectAllItems(w); }

// The lists of the view's status tab when the tab code did not hand them over: the first list
// below the tab's form is the extended list, the second the information list.
void find_lists(Widget w, std::vector<Widget>& out) {
  if (!w) return;
  if (XmIsList(w)) {
    // The search goes depth first in child order, so the lists come out in the order in which the
    // widgets were created. It does not go below a list.
    out.push_back(w);
    return;
  }
  // Only composites have the children resources asked for next.
  if (!XtIsComposite(w)) return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i) find_lists(children[i], out);
}

void ext_exit_pressed(Widget, XtPointer client, XtPointer) {
  if (printer_record* p = printer_by_number(datum_number(client))) destroy_ext_status(p);
}

void ext_form_destroyed(Widget, XtPointer client, XtPointer) {
  const int number = datum_number(client);
  auto it = ext_windows().find(number);
  // destroy_ext_status erases the entry before it destroys the window, so when it is the cause of
  // this callback there is nothing left to do. This also stops the two from calling each other
  // again.
  if (it == ext_windows().end()) return;
  if (printer_record* p = printer_by_number(number)) {
    // Reached when the window manager closed the window: the handles in the status record still
    // name its widgets and have to be cleared.
    destroy_ext_status(p);
  } else {
    ext_windows().erase(it);
  }
}

// Xt ignores a second destroy of a widget that is being destroyed.
void destroy_widget(Widget w) {
  // Accepts null, so callers need not test. Inside a callback Xt puts the real destruction off
  // until the callback returns.
  if (w) XtDestroyWidget(w);
}

}  // namespace

// ---- opening ------------------------------------------------------------------------------------
Widget openFullGui(printer_record* p) {
  if (!p) return nullptr;
  fullgui_property* g = printer_fullgui(p);
  // Without the extra information there is no view, and the caller gets null.
  if (!g || !g->info) {
    if (get_nocache()) std::fputs("Not building full GUI. No extra info\n", stdout);
    return nullptr;
  }
  if (get_nocache()) std::printf("Building full GUI.  Printer #%d.\n", static_cast<int>(model_of(p)));
  const int number = p->number;
  // A view that is open is raised, not built twice. One that is closing does not count, and its
  // record is taken over below.
  if (view_state* open = view_of(number); open && open->shell && !open->closing) {
    raiseFullGui(p);
    return open->shell;
  }
  Widget main = getMainShell();
  // A cursor can be set only on a window that exists, hence the test for a realized shell here and
  // where the cursor is taken back.
  if (main && XtIsRealized(main)) defineCursor(main, WATCH_CURSOR);

  const std::string title = title_of(p) + " -- " + printer_model_text(p);
  Arg a[16];
  Cardinal n = 0;
  XtSetArg(a[n], XmNtitle, title.c_str()), ++n;
  // Closing from the window manager destroys the shell, so that path reaches view_destroyed
  // without passing through exit_full_gui.
  XtSetArg(a[n], XmNdeleteResponse, XmDESTROY), ++n;
  XtSetArg(a[n], XmNmwmFunctions, 44), ++n;
  XtSetArg(a[n], XmNmwmDecorations, 58), ++n;
  XtSetArg(a[n], XmNborderWidth, 0), ++n;
  XtSetArg(a[n], XtNallowShellResize, False), ++n;
  Widget shell = XtCreatePopupShell(title.c_str(), vendorShellWidgetClass, getTopLevel(), a, n);
  view_state& v = views()[number];
  // The entry may still hold a closing view. Overwriting it gives it the new shell, and the old
  // shell's destroy callback then finds that it is not its own.
  v = view_state{};
  v.shell = shell;
  set_view_tabs_built(number, true);
  XtAddCallback(shell, XtNdestroyCallback, view_destroyed, number_datum(number));

  int w = 0, h = 0;
  Pixmap icon = type_icon(shell, p, &w, &h);
  v.icon_button = setIconWindow(shell, nullptr, icon, w, h);
  // The property mirrors widgets of the view: entry 0 is the board, 1 the icon button, 2 the
  // picture area of the first item.
  g->frontend[1] = v.icon_button;

  buildFullGuiBoard(p, shell, number);
  // The shell pops up after the board is complete, so the user does not watch it being filled.
  XtPopup(shell, XtGrabNone);
  if (main && XtIsRealized(main)) undefineCursor(main);
  return shell;
}

// Serves both the first build and later rebuilds. The shell and its icon stay; everything inside
// the shell is made anew, and the first button bar is shown again.
void buildFullGuiBoard(printer_record* p, Widget shell, int number) {
  view_state* v = view_of(number);
  fullgui_property* g = printer_fullgui(p);
  if (!v || !g || !shell) return;
  const long model = model_of(p);
  if (v->board) {
    // Inside a callback the old board goes only when it returns: the shell must not see two
    // managed children meanwhile.
    XtUnmanageChild(v->board);
    destroy_widget(v->board);
  }
  // The records go before the new board is made, since they name children of the old one.
  // buildPictureItem would otherwise try to destroy an item of the old board.
  v->board = nullptr;
  v->bars.clear();
  v->items.clear();
  v->tabs = {};
  v->current_bar = 0;
  g->frontend[0] = nullptr;
  g->frontend[2] = nullptr;
  // buildViewPanel does nothing while a view board is recorded, so without this the panel tab
  // would stay empty after a rebuild.
  if (panel_state* ps = printer_panel_state(p)) ps->view_board = nullptr;

  Arg a[16];
  Cardinal n = 0;
  XtSetArg(a[n], XmNborderWidth, 2), ++n;
  XtSetArg(a[n], XmNmarginWidth, 2), ++n;
  XtSetArg(a[n], XmNmarginHeight, 2), ++n;
  // Xt does not accept a window of zero width or height, so a missing size becomes 1. The same
  // guard is used for bars, items and pictures.
  XtSetArg(a[n], XmNwidth, std::max(1, fullgui_width(model))), ++n;
  XtSetArg(a[n], XmNheight, std::max(1, fullgui_height(model))), ++n;
  XtSetArg(a[n], XmNnoResize, True), ++n;
  XtSetArg(a[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
  XtSetArg(a[n], XmNshadowThickness, 5), ++n;
  XtSetArg(a[n], XmNshadowType, XmSHADOW_ETCHED_OUT), ++n;
  Widget board = XtCreateWidget("fullGUIBoard", xmBulletinBoardWidgetClass, shell, a, n);
  v->board = board;
  g->frontend[0] = board;

  if (model == 13 || model == 14) buildCartridgeButton(board, static_cast<int>(model), p);

  // The fourth tab, for ink, needs both a listed model and supply levels: model 13 with levels
  // gets four tabs, and model 10 gets three in either case.
  int tabs = 3;
  static const long supply_models[] = {8, 9, 13, 14, 15, 18, 19, 20, 21};
  for (long m : supply_models)
    if (m == model && has_supply_levels(p)) tabs = 4;
  // Remembers the levels this board was built with. updateFullGui compares against them to decide
  // on the next rebuild.
  if (const supply_table* t = printer_supplies(number)) v->supplies = *t;
  else v->supplies.reset();
  v->tabs = buildTabs(board, 310, 100, 425, 280, tabs, number, static_cast<int>(model));
  if (v->tabs[TAB_STATUS]) buildStatusTab(v->tabs[TAB_STATUS], p);
  if (tabs == 4 && v->tabs[TAB_INK]) buildInkTab(v->tabs[TAB_INK], p);
  // This must come before the button bars, because buildButtonBar looks the lock record up and
  // enters its lock and unlock buttons there.
  if (model > 1000) new_lock_buttons(number, v->tabs[TAB_PANEL]);

  for (int i = 0; i < fullgui_panel_count(model); ++i)
    if (v->tabs[TAB_PANEL]) buildViewPanel(v->tabs[TAB_PANEL], p, i);

  // Every bar is built; the first is shown, the others wait for a switch.
  for (int i = 0; i < fullgui_buttonbar_count(model); ++i)
    if (auto bar = fullgui_buttonbar(model, i)) buildButtonBar(p, *bar, i, i == v->current_bar);

  for (int i = 0; i < fullgui_status_count(model); ++i)
    if (auto area = fullgui_status(model, i); area && v->tabs[TAB_OPTIONS]) showOptionsTree(v->tabs[TAB_OPTIONS], p, *area);

  for (int i = 0; i < fullgui_item_count(model); ++i)
    if (auto item = fullgui_item(model, i)) buildPictureItem(p, *item, i);

  // Managed last, so the children are laid out once and the shell does not see an unfinished
  // board.
  XtManageChild(board);
}

void buildButtonBar(printer_record* p, const gui_buttonbar& bar, int index, bool show) {
  if (!p) return;
  view_state* v = view_of(p->number);
  if (!v || !v->board) return;
  const long model = model_of(p);
  Arg a[16];
  Cardinal n = 0;
  XtSetArg(a[n], XmNx, bar.x), ++n;
  XtSetArg(a[n], XmNy, bar.y), ++n;
  XtSetArg(a[n], XmNwidth, std::max(1, bar.width)), ++n;
  XtSetArg(a[n], XmNheight, std::max(1, bar.height)), ++n;
  XtSetArg(a[n], XmNborderWidth, 0), ++n;
  XtSetArg(a[n], XmNmarginWidth, 0), ++n;
  XtSetArg(a[n], XmNmarginHeight, 0), ++n;
  XtSetArg(a[n], XmNnoResize, True), ++n;
  XtSetArg(a[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
  XtSetArg(a[n], XmNshadowThickness, 0), ++n;
  // Tags count from 1, so bar 0 carries 1 and can be told from a widget whose user data is zero.
  XtSetArg(a[n], XmNuserData, static_cast<intptr_t>(index) + 1), ++n;
  Widget outer, holder;
  if (bar.scrolled) {
    XtSetArg(a[n], XmNscrollingPolicy, XmAUTOMATIC), ++n;
    outer = XtCreateWidget("BUTTON_BAR", xmScrolledWindowWidgetClass, v->board, a, n);
    // The buttons go on this inner board, which grows with them while the scrolled window around
    // it keeps the size of the bar.
    holder = XtVaCreateManagedWidget("BUTTON_BAR", xmBulletinBoardWidgetClass, outer, XmNmarginWidth, 0,
                                     XmNmarginHeight, 0, XmNshadowThickness, 0, XmNresizePolicy, XmRESIZE_GROW,
                                     nullptr);
  } else {
    outer = holder = XtCreateWidget("BUTTON_BAR", xmBulletinBoardWidgetClass, v->board, a, n);
  }
  // Grows the vector up to this index. Places skipped on the way stay null, and display_button_bar
  // refuses those.
  if (v->bars.size() <= static_cast<size_t>(index)) v->bars.resize(static_cast<size_t>(index) + 1, nullptr);
  v->bars[static_cast<size_t>(index)] = outer;

  const std::string dir = icons_dir();
  // Stays null for models up to 1000, for which no lock record is made.
  lock_buttons* locks = model > 1000 ? find_lock_buttons(p->number) : nullptr;
  for (const gui_button& b : bar.buttons) {
    int h = 0, w = 0;
    Pixmap pix = getPixmap(holder, dir, b.picture, &h, &w);
    // A picture named in the definition comes first; otherwise the pressed look is derived from
    // the normal picture. The greyed picture is chosen in the same way.
    Pixmap armed = b.armed_picture ? getPixmap(holder, dir, *b.armed_picture, nullptr, nullptr)
                                   : getArmedPixmap(holder, dir, b.picture, nullptr, nullptr);
    Pixmap grey = b.insensitive_picture ? getPixmap(holder, dir, *b.insensitive_picture, nullptr, nullptr)
                                        : getInsensitivePixmap(holder, dir, b.picture, nullptr, nullptr);
    auto or_unspecified = [](Pixmap x) { return x != None ? x : XmUNSPECIFIED_PIXMAP; };
    Arg ba[12];
    Cardinal bn = 0;
    XtSetArg(ba[bn], XmNlabelType, XmPIXMAP), ++bn;
    XtSetArg(ba[bn], XmNlabelPixmap, or_unspecified(pix)), ++bn;
    XtSetArg(ba[bn], XmNarmPixmap, or_unspecified(armed)), ++bn;
    XtSetArg(ba[bn], XmNlabelInsensitivePixmap, or_unspecified(grey)), ++bn;
    XtSetArg(ba[bn], XmNx, b.x), ++bn;
    XtSetArg(ba[bn], XmNy, b.y), ++bn;
    // If the picture gave no size, the resource is left out and not set to 0.
    if (w > 0) XtSetArg(ba[bn], XmNwidth, w), ++bn;
    if (h > 0) XtSetArg(ba[bn], XmNheight, h), ++bn;
    const bool usable = button_usable(p, b);
    // An unusable button gets no callback and no data, so its slot of -1 is not encoded. It is
    // still created, greyed, to keep the look of the bar.
    Widget button = createPushButton(holder, "ButtonBar", nullptr, ba, bn,
                                     usable ? button_activated : nullptr,
                                     usable ? button_datum(p->number, action_slot(b.action)) : nullptr);
    if (!usable) XtSetSensitive(button, False);
    // Only a usable button goes to the lock indicator, which changes its sensitivity.
    if (locks && usable) {
      if (b.picture == "lock_icon") locks->lock = button;
      if (b.picture == "unlock_icon") locks->unlock = button;
    }
    if (usable)
      for (const bubble_text& t : kButtonBubbles)
        if (b.picture == t.picture) addBubbleHelp(button, nls_text(t.message));
  }
  if (show) {
    XtManageChild(outer);
  } else {
    // Set before managing, as a managed child is otherwise mapped with its parent. The hidden bar
    // is then ready, and display_button_bar only has to map it.
    XtSetMappedWhenManaged(outer, False);
    XtManageChild(outer);
  }
}

void buildPictureItem(printer_record* p, const gui_item& item, int index) {
  if (!p) return;
  view_state* v = view_of(p->number);
  if (!v || !v->board) return;
  const long model = model_of(p);
  // Grows first, because the reference taken next would be left dangling by a later resize.
  if (v->items.size() <= static_cast<size_t>(index)) v->items.resize(static_cast<size_t>(index) + 1);
  item_widgets& iw = v->items[static_cast<size_t>(index)];
  // When an item is built again on the same board, its old widgets go first; the area and pictures
  // inside go with them.
  if (iw.board) destroy_widget(iw.board);
  iw = item_widgets{};

  Arg a[16];
  Cardinal n = 0;
  XtSetArg(a[n], XmNx, item.x), ++n;
  XtSetArg(a[n], XmNy, item.y), ++n;
  XtSetArg(a[n], XmNwidth, std::max(1, item.width)), ++n;
  XtSetArg(a[n], XmNheight, std::max(1, item.height)), ++n;
  XtSetArg(a[n], XmNshadowThickness, 5), ++n;
  XtSetArg(a[n], XmNshadowType, XmSHADOW_ETCHED_IN), ++n;
  XtSetArg(a[n], XmNborderWidth, 0), ++n;
  XtSetArg(a[n], XmNmarginWidth, 0), ++n;
  XtSetArg(a[n], XmNmarginHeight, 0), ++n;
  XtSetArg(a[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
  if (white_model(model)) XtSetArg(a[n], XmNbackground, named_pixel(v->board, "white")), ++n;
  if (item.scrolled) {
    Widget sw = XtVaCreateManagedWidget("Printer_board1", xmScrolledWindowWidgetClass, v->board, XmNx, item.x, XmNy,
                                        item.y, XmNwidth, std::max(1, item.width), XmNheight,
                                        std::max(1, item.height), XmNscrollingPolicy, XmAUTOMATIC, nullptr);
    // Size of the board behind the scroll bars: model 18 gets 370 by 570, model 20 gets 270 by
    // 620, and others get 270 by 570.
    const int w = model == 18 ? 370 : 270, h = model == 20 ? 620 : 570;
    iw.board = sw;
    iw.inner = XtVaCreateManagedWidget("Printer_board", xmBulletinBoardWidgetClass, sw, XmNx, 1, XmNy, 1, XmNwidth,
                                       w, XmNheight, h, XmNresizePolicy, XmRESIZE_NONE, XmNmarginWidth, 0,
                                       XmNmarginHeight, 0, XmNbackground, named_pixel(v->board, "white"), nullptr);
  } else {
    iw.board = iw.inner = XtCreateManagedWidget("Printer_board", xmBulletinBoardWidgetClass, v->board, a, n);
  }

  // Models 8 to 22 get the picture "kv" and the remaining ones up to 1000 get "vantrel". Above
  // 1000 there is no logo.
  if (model <= 1000) logo_label(iw.inner, item.logo_x, item.logo_y, model < 8 || model > 22 ? "vantrel" : "kv");

  std::string model_name = printer_model_text(p);
  // Keeps the first line. Without a line break the search gives npos, and the whole text stays.
  model_name = model_name.substr(0, model_name.find('\n'));
  // Cuts the name after four words: for "Aaa Bb C 12 Extra" the position moves to 3, 6, 8 and 11,
  // and "Aaa Bb C 12" remains. With fewer words, or nothing after the fourth, it ends as npos and
  // the name is left alone.
  if (model > 1000) {
    size_t pos = 0;
    for (int words = 0; words < 4 && pos != std::string::npos; ++words) {
      pos = model_name.find_first_not_of(' ', pos);
      if (pos != std::string::npos) pos = model_name.find(' ', pos);
    }
    if (pos != std::string::npos) model_name.resize(pos);
  }
  const std::string text = nls_message(584, model_name);
  // Decides where the label's coordinates count from: models below 8 and from 22 to 999 place it
  // inside the item's board, the others, such as 13 or 1001, on the view's board.
  Widget text_parent = (model < 8 || (model >= 22 && model <= 999)) ? iw.inner : v->board;
  XmFontList font = item.font.empty() ? default_view_font(v->board) : getFontList(item.font);
  Arg t[12];
  Cardinal tn = 0;
  XtSetArg(t[tn], XmNx, item.text_x), ++tn;
  XtSetArg(t[tn], XmNy, item.text_y), ++tn;
  XtSetArg(t[tn], XmNwidth, std::max(1, item.text_width)), ++tn;
  XtSetArg(t[tn], XmNheight, item.text_height + 10), ++tn;
  XtSetArg(t[tn], XmNalignment, XmALIGNMENT_CENTER), ++tn;
  XtSetArg(t[tn], XmNmarginWidth, 0), ++tn;
  XtSetArg(t[tn], XmNmarginHeight, 0), ++tn;
  // Keeps the label at the width and height given, so the centred text does not shrink it.
  XtSetArg(t[tn], XmNrecomputeSize, False), ++tn;
  if (font) XtSetArg(t[tn], XmNfontList, font), ++tn;
  Widget label = text_label(text_parent, "modelText", text, t, tn);
  // A label on the view board goes with the item when it is rebuilt.
  if (text_parent == v->board)
    XtAddCallback(iw.board, XtNdestroyCallback, [](Widget, XtPointer l, XtPointer) { destroy_widget(static_cast<Widget>(l)); },
                  label);

  // Model 18 gets 100 more in width. This first area mainly carries position and size:
  // showPictures reads them from it and puts a filled one in its place.
  iw.area = new_picture_area(iw.inner, model, static_cast<Position>(item.area_x), static_cast<Position>(item.area_y),
                             static_cast<Dimension>(std::max(1, item.area_width + (model == 18 ? 100 : 0))),
                             static_cast<Dimension>(std::max(1, item.area_height)));
  XtManageChild(iw.area);
  if (index == 0) printer_fullgui(p)->frontend[2] = iw.area;
  showPictures(p, index);
}

// Redraws an item by building a second picture area and swapping it for the old one. The item must
// have been built before; an unknown index or a missing area is ignored.
void showPictures(printer_record* p, int index) {
  fullgui_property* g = printer_fullgui(p);
  view_state* v = p ? view_of(p->number) : nullptr;
  if (!g || !v || index < 0 || static_cast<size_t>(index) >= v->items.size()) return;
  item_widgets& iw = v->items[static_cast<size_t>(index)];
  if (!iw.area) return;
  const long model = model_of(p);
  auto item = fullgui_item(model, index);
  // Has to run before the loop below, which draws whatever the picture list holds.
  select_printer_pictures(p, index);

  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  // Position and size come from the area being replaced, so they carry over unchanged from one
  // redraw to the next.
  XtVaGetValues(iw.area, XmNx, &x, XmNy, &y, XmNwidth, &w, XmNheight, &h, nullptr);
  Widget old = iw.area;
  Widget area = new_picture_area(XtParent(old), model, x, y, w, h);

  static const long logo_models[] = {8, 17, 18, 19, 20, 21};
  for (long m : logo_models)
    if (m == model && item) logo_label(area, item->logo_x, item->logo_y, "kv");

  const char* dir = printer_type_dir(model);
  // A model without a picture directory ends up with an area that has no pictures. List order is
  // also stacking order, which restack_area restores on exposure.
  for (int32_t i = 0; dir && i < g->pictures.size(); ++i) {
    const node* pic = g->pictures.at(i);
    const auto* gp = node_payload<gui_picture>(pic);
    if (!gp) continue;
    const pixmap_entry& e = loadPixmap(area, dir, gp->file);
    Arg pa[12];
    Cardinal pn = 0;
    XtSetArg(pa[pn], XtNx, picture_x(pic, &g->pictures)), ++pn;
    XtSetArg(pa[pn], XtNy, picture_y(pic, &g->pictures)), ++pn;
    XtSetArg(pa[pn], XtNpixmap, e.pixmap), ++pn;
    XtSetArg(pa[pn], XtNmask, e.mask), ++pn;
    XtSetArg(pa[pn], XtNwidth, std::max(1, e.width)), ++pn;
    XtSetArg(pa[pn], XtNheight, std::max(1, e.height)), ++pn;
    XtSetArg(pa[pn], XtNisBitmap, False), ++pn;
    XtSetArg(pa[pn], XtNshape, True), ++pn;
    XtSetArg(pa[pn], XtNborderWidth, 0), ++pn;
    XtSetArg(pa[pn], XtNinternalWidth, 0), ++pn;
    XtSetArg(pa[pn], XtNinternalHeight, 0), ++pn;
    Widget il = XtCreateManagedWidget(gp->key.c_str(), iconLabelWidgetClass, area, pa, pn);
    if (!gp->key.empty() && (gp->key[0] == 'E' || gp->key[0] == 'I' || gp->key[0] == 'U'))
      if (std::optional<std::string> text = status_bubble(p, gp->key)) addBubbleHelp(il, *text);
  }
  // The new area is shown and recorded before the old one is destroyed, so the records do not name
  // a dead widget in between.
  XtManageChild(area);
  iw.area = area;
  if (index == 0) g->frontend[2] = area;
  destroy_widget(old);
}

// Builds plain tree items without any widgets. The root comes back even for a null printer; below
// it lies the adapter, and below that one branch for each kind of information that is present.
std::unique_ptr<TreeItem> buildOptionsTree(const printer_record* p) {
  auto root = std::make_unique<TreeItem>();
  root->open = 1;
  if (!p) return root;
  std::string picture;
  const std::string server = adapter_text(p->address.adapter_type, &picture);
  TreeItem* top = add_child(root.get(), tree_item(picture, server));
  top->open = 1;
  const fullgui_property* g = printer_fullgui(p);
  // Without the extra information the tree ends with the adapter's entry.
  if (!g || !g->info) return root;
  const kv_printer_info& info = *g->info;
  const long model = model_of(p);
  // These two models leave out the colour entry and the last option in the list.
  const bool short_form = model == 251 || model == 7;
  if (info.color && !short_form) add_child(top, tree_item("color_tree_icon", nls_text(2522)));
  if (info.duplex) add_child(top, tree_item("duplex_tree_icon", nls_text(2523)));
  if (!info.serial_number.empty()) add_child(top, tree_item("serial_tree_icon", nls_message(2524, info.serial_number)));

  if (!info.inputs.empty()) {
    TreeItem* in = add_child(top, tree_item("in_tree_icon", nls_text(2525)));
    for (const kv_input& i : info.inputs) {
      const char* pic = i.kind == 3 ? "manual_tree_icon" : i.kind == 4 ? "env_tree_icon" : "tray_tree_icon";
      std::string text;
      // Kind 0 has a text without a number. Kinds 1 to 5 take the message 2526 + kind with the
      // position, so kind 3 uses 2529. Higher kinds show the input's own name.
      if (i.kind == 0) text = nls_text(2526);
      else if (i.kind <= 5) text = nls_message(2526 + i.kind, static_cast<int>(i.position));
      else text = i.name;
      TreeItem* t = add_child(in, tree_item(pic, text));
      // From 65501 upwards the capacity is not printed as a number but replaced by a fixed text:
      // 65500 is still shown, 65501 is not.
      add_child(t, tree_item("paper_tree_icon",
                             i.capacity >= 65501 ? nls_text(2532) : nls_message(2533, static_cast<int>(i.capacity))));
      add_child(t, tree_item("paper_tree_icon", media_text(i.media, model)));
    }
  }
  if (!info.outputs.empty()) {
    TreeItem* out = add_child(top, tree_item("out_tree_icon", nls_text(2550)));
    bool first = true;
    for (const kv_output& o : info.outputs) {
      // The first output in the list has its own text, whatever its number. Later ones show their
      // number less one, so output 3 reads as 2.
      std::string text = first ? nls_text(2551) : nls_message(2552, static_cast<int>(o.number) - 1);
      first = false;
      TreeItem* b = add_child(out, tree_item("bin_tree_icon", text));
      add_child(b, tree_item("paper_tree_icon", nls_message(2553, static_cast<int>(o.capacity))));
    }
  }
  // A copy, because the short form removes an entry and the printer's own record must stay as it
  // is. The test for empty is needed since pop_back on an empty vector is undefined.
  std::vector<std::string> options = info.options;
  if (short_form && !options.empty()) options.pop_back();
  if (!options.empty()) {
    TreeItem* opts = add_child(top, tree_item("options_tree_icon", nls_text(2554)));
    for (const std::string& o : options) add_child(opts, tree_item(option_picture(o), o));
  }
  if (!info.supplies.empty()) {
    TreeItem* sup = add_child(top, tree_item("ink_tree_icon", nls_text(2555)));
    for (const kv_supply& s : info.supplies) add_child(sup, tree_item("ink_tree_icon", s.name));
  }
  return root;
}

void showOptionsTree(Widget parent, printer_record* p, const gui_status&) {
  if (!parent || !p) return;
  std::unique_ptr<TreeItem> tree = buildOptionsTree(p);
  // The tree is handed over here; after release() nothing in this function frees it.
  showTree(parent, tree.release());
}

void buildViewPanel(Widget parent, printer_record* p, int placement) {
  if (!p || !parent) return;
  const long model = model_of(p);
  auto where = fullgui_panel(model, placement);
  if (!where) return;
  panel_state* ps = printer_panel_state(p);
  if (!ps) {
    if (std::unique_ptr<node> n = newPanelNode(model)) {
      // The list takes the node only when the append returns 0. Otherwise the pointer still owns
      // it and deletes it at the end of the block, and the state read again below stays null.
      if (list_append(&p->properties, n.get()) == 0) n.release();
    }
    ps = printer_panel_state(p);
  }
  // One view board per panel: a second placement, or a call without a rebuild, finds it set and
  // adds nothing.
  if (!ps || ps->view_board) return;
  ps->view_board = buildPanelBoard(parent, p, 0, where->x, where->y);
  // The panel window registers the panel itself; a second registration would only replace it.
  if (!ps->panel_board && !ps->registered && printer_io().register_panel) {
    // Remembered so that release_view_panel knows there is a registration to end.
    ps->registered = 1;
    printer_io().register_panel(p->address.address, kvCallback, p->number);
  }
  ps->changed = 1;
  xShowPanel(p);
}

// ---- extended status ------------------------------------------------------------------------------
void create_ext_status(Widget, printer_record* p, void*) {
  if (!p) return;
  const int number = p->number;
  status_record* status = printer_status(p);
  auto ew = ext_windows().find(number);
  // Either form of the display is enough: an existing window is raised, a status tab is brought to
  // the front, and no second window is made.
  if (ew != ext_windows().end() || status_tab_shown(number)) {
    if (ew != ext_windows().end() && XtIsRealized(ew->second.shell)) XMapRaised(XtDisplay(ew->second.shell), XtWindow(ew->second.shell));
    if (view_state* v = view_of(number); v && v->tabs[TAB_STATUS]) {
      switchTabTo(number, TAB_STATUS);
      raiseFullGui(p);
    }
    return;
  }
  // The lists and handles live in the status record, so nothing can be shown without one.
  if (!status) return;
  Widget main = getMainShell();
  if (main && XtIsRealized(main)) defineCursor(main, WATCH_CURSOR);
  const long model = model_of(p);
  // Models 251 and 7 get a wider window with a second list for the information entries.
  const bool two_lists = model == 251 || model == 7;
  const std::string title = title_of(p);
  Widget shell = XtVaCreatePopupShell(title.c_str(), vendorShellWidgetClass, getTopLevel(), XmNtitle, title.c_str(),
                                      XmNdeleteResponse, XmDESTROY, nullptr);
  Widget form = XtVaCreateWidget("extStatus", xmFormWidgetClass, shell, XmNborderWidth, 2, XmNwidth,
                                 two_lists ? 670 : 400, XmNheight, two_lists ? 430 : 400, XmNresizePolicy,
                                 XmRESIZE_NONE, nullptr);
  // The callback hangs on the form, so it also runs when the window manager destroys the shell
  // above it.
  XtAddCallback(form, XtNdestroyCallback, ext_form_destroyed, number_datum(number));
  ext_window& win = ext_windows()[number];
  win.shell = shell;
  int iw = 0, ih = 0;
  win.icon_button = setIconWindow(shell, nullptr, type_icon(shell, p, &iw, &ih), iw, ih);

  // Adds four entries and raises the caller's count, which is why the count is reset to 0 before
  // each new widget.
  auto place = [](Arg* a, Cardinal& n, int x, int y) {
    XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM), ++n;
    XtSetArg(a[n], XmNleftOffset, x), ++n;
    XtSetArg(a[n], XmNtopAttachment, XmATTACH_FORM), ++n;
    XtSetArg(a[n], XmNtopOffset, y), ++n;
  };
  Arg a[12];
  Cardinal n = 0;
  place(a, n, 10, 10);
  Widget exit = createPushButton(form, "Exit", nls_text(272), a, n, ext_exit_pressed, number_datum(number));
  (void)exit;
  n = 0;
  place(a, n, 10, 50);
  Widget model_label = text_label(form, "modelLabel", printer_model_text(p), a, n);
  n = 0;
  place(a, n, 10, 80);
  text_label(form, "extLabel", nls_text(1729), a, n);
  const int list_w = two_lists ? 315 : 370, list_h = two_lists ? 290 : 270;
  auto make_list = [&](const char* name, int x) {
    Arg la[12];
    Cardinal ln = 0;
    place(la, ln, x, 110);
    XtSetArg(la[ln], XmNwidth, list_w), ++ln;
    XtSetArg(la[ln], XmNheight, list_h), ++ln;
    XtSetArg(la[ln], XmNlistSizePolicy, XmCONSTANT), ++ln;
    XtSetArg(la[ln], XmNscrollBarDisplayPolicy, XmSTATIC), ++ln;
    // This returns the list and not the scrolled window around it, so the handles stored below can
    // be filled directly.
    Widget l = XmCreateScrolledList(form, const_cast<char*>(name), la, ln);
    XtAddCallback(l, XmNbrowseSelectionCallback, clear_selection, nullptr);
    XtAddCallback(l, XmNsingleSelectionCallback, clear_selection, nullptr);
    XtManageChild(l);
    return l;
  };
  Widget info_list = nullptr;
  if (two_lists) {
    n = 0;
    place(a, n, 345, 80);
    text_label(form, "infoLabel", nls_text(1769), a, n);
    info_list = make_list("info list", 345);
  }
  Widget ext_list = make_list("ext list", 10);
  // Stored before showExtStatus runs, because it finds the widgets through these handles and not
  // through parameters.
  status->handles[EXT_MODEL_LABEL] = model_label;
  status->handles[EXT_SHELL] = shell;
  status->handles[EXT_ICON] = win.icon_button;
  status->handles[EXT_LIST] = ext_list;
  status->handles[EXT_INFO_LIST] = info_list;
  XtManageChild(form);
  showExtStatus(p);
  XtPopup(shell, XtGrabNone);
  if (main && XtIsRealized(main)) undefineCursor(main);
}

void showExtStatus(printer_record* p) {
  status_record* status = printer_status(p);
  if (!status) return;
  Widget ext = static_cast<Widget>(status->handles[EXT_LIST]);
  Widget info = static_cast<Widget>(status->handles[EXT_INFO_LIST]);
  // If a status tab left only its shell handle, the lists are searched for below it. When they are
  // found, the first is the extended list and the second the information list.
  if (!ext && status_tab_shown(p->number) && status->handles[EXT_SHELL]) {
    std::vector<Widget> lists;
    find_lists(static_cast<Widget>(status->handles[EXT_SHELL]), lists);
    if (!lists.empty()) ext = lists[0];
    if (lists.size() > 1) info = lists[1];
  }
  if (!ext && !info) return;
  // Prefers text2 and falls back on text1. An entry with neither still gives an empty line.
  auto texts = [](const ptr_list& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.size(); ++i)
      if (const auto* e = node_payload<status_entry>(list.at(i))) out.push_back(e->text2.empty() ? e->text1 : e->text2);
    return out;
  };
  std::vector<std::string> lines = texts(status->general);
  // An empty general list is not left blank: models above 1000 show the printer's escape text, the
  // others a fixed message.
  if (lines.empty()) lines.push_back(model_of(p) > 1000 ? p->escape_text : std::string(nls_text(2013)));
  list_items(ext, lines);
  list_items(info, texts(status->info));
  if (Widget label = static_cast<Widget>(status->handles[EXT_MODEL_LABEL])) {
    XmString s = xm(printer_model_text(p));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
  }
}

// Can be called when no separate window exists. It then just deals with the handles of the status
// record.
void destroy_ext_status(printer_record* p) {
  if (!p) return;
  status_record* status = printer_status(p);
  const int number = p->number;
  ext_window win{};
  // The entry is copied and erased before anything is destroyed, so that the form's destroy
  // callback finds none and returns.
  if (auto it = ext_windows().find(number); it != ext_windows().end()) {
    win = it->second;
    ext_windows().erase(it);
  }
  // While a status tab is shown the shell handle may belong to the view, which must survive this
  // call. A shell equal to the window's own is destroyed further down.
  if (status && !status_tab_shown(number)) {
    Widget shell = static_cast<Widget>(status->handles[EXT_SHELL]);
    if (shell && shell != win.shell) destroy_widget(shell);
  }
  if (win.icon_button) destroy_widget(XtParent(win.icon_button));
  if (win.shell) destroy_widget(win.shell);
  if (status)
    for (int h : {EXT_MODEL_LABEL, EXT_SHELL, EXT_ICON, EXT_LIST, EXT_INFO_LIST}) status->handles[static_cast<size_t>(h)] = nullptr;
}

Widget ext_status_shell(int number) {
  auto it = ext_windows().find(number);
  return it == ext_windows().end() ? nullptr : it->second.shell;
}

// ---- the view's windows -------------------------------------------------------------------------
namespace {

// The view no longer shows the panel: unless the panel window shows it, its registration ends.
void release_view_panel(printer_record* p) {
  panel_state* ps = printer_panel_state(p);
  if (!ps) return;
  ps->view_board = nullptr;
  // View and panel window share one registration, so it ends only when neither shows the panel.
  // Clearing the mark first makes a second call do nothing.
  if (!ps->panel_board && ps->registered) {
    ps->registered = 0;
    kv_unregister_panel(p->address.address, kvCallback, p->number);
  }
}

// What both ways of closing a view forget.
void forget_view(printer_record* p, int number) {
  // Drops the mirrored board, icon and picture area, which would otherwise outlast their widgets.
  // The printer may be null.
  if (fullgui_property* g = p ? printer_fullgui(p) : nullptr) g->frontend = {};
  clear_status_tab(number);
}

}  // namespace

void exit_full_gui(printer_record* p) {
  if (!p) return;
  const int number = p->number;
  view_state* v = view_of(number);
  if (!v) return;
  // Both widgets are noted before the record's fields are cleared, since they are destroyed at the
  // very end.
  Widget shell = v->shell;
  Widget icon = v->icon_button ? XtParent(v->icon_button) : nullptr;
  v->board = nullptr;
  // Cleared so that view_destroyed does not go for the same icon window again.
  v->icon_button = nullptr;
  v->items.clear();
  v->bars.clear();
  forget_view(p, number);
  // The shell may go only when the running callback returns: what the panel and the lock
  // records need is done now, while the caller's view of them holds.
  release_view_panel(p);
  // view_destroyed still runs for this shell, and this mark and the one for the lock record tell
  // it what has been done already.
  v->panel_released = true;
  if (model_of(p) > 1000) {
    remove_lock_buttons(number);
    v->lock_removed = true;
  }
  v->rebuilding = false;
  v->closing = true;
  destroy_widget(icon);
  destroy_widget(shell);
}

void view_destroyed(Widget shell, XtPointer client, XtPointer) {
  const int number = datum_number(client);
  auto it = views().find(number);
  // A view closed and opened again before the old shell went: the new one stays.
  if (it == views().end() || it->second.shell != shell) return;
  // A copy, as erasing the entry ends the life of the original and its fields are still needed
  // below.
  view_state v = it->second;
  views().erase(it);
  removeBubbleHelp();
  // Still set when the window manager closed the view; exit_full_gui clears it and destroys the
  // icon itself.
  if (v.icon_button) destroy_widget(XtParent(v.icon_button));
  printer_record* p = printer_by_number(number);
  if (!p) {
    // The printer went first: its lock record is all there is to take back.
    if (!v.lock_removed) remove_lock_buttons(number);
    clear_status_tab(number);
    return;
  }
  forget_view(p, number);
  if (status_record* status = printer_status(p)) {
    // The lists of the status tab went with the view.
    if (!ext_status_shell(number)) status->handles[EXT_SHELL] = nullptr;
    // The shell handle is kept if a separate status window exists, but the list handles are
    // cleared in either case.
    status->handles[EXT_LIST] = status->handles[EXT_INFO_LIST] = nullptr;
  }
  if (!v.panel_released) release_view_panel(p);
  // Covers the path from the window manager, on which exit_full_gui did not run.
  if (model_of(p) > 1000 && !v.lock_removed) remove_lock_buttons(number);
}

// Takes bars 1 to 4 and ignores a bar that the model does not have, leaving the present one
// visible.
void display_button_bar(printer_record* p, int n) {
  if (!p || n < 1 || n > 4) return;
  view_state* v = view_of(p->number);
  if (!v || !v->board) return;
  const size_t want = static_cast<size_t>(n - 1);
  if (want >= v->bars.size() || !v->bars[want]) return;
  Widget shown = v->current_bar >= 0 && static_cast<size_t>(v->current_bar) < v->bars.size()
                     ? v->bars[static_cast<size_t>(v->current_bar)]
                     : nullptr;
  // Asking for the bar that is already shown must not hide it.
  if (shown && shown != v->bars[want]) {
    XtSetMappedWhenManaged(shown, False);
    if (XtIsRealized(shown)) XtUnmapWidget(shown);
  }
  XtSetMappedWhenManaged(v->bars[want], True);
  if (XtIsRealized(v->bars[want])) XtMapWidget(v->bars[want]);
  // Back to counting from 0: bar 2 is stored as 1.
  v->current_bar = n - 1;
}

void set_full_gui_sensitive(printer_record* p, int flag) {
  if (!p) return;
  view_state* v = view_of(p->number);
  if (!v || !v->board) return;
  // Sensitive again means built again, and that needs a port kind other than 0. With port kind 0
  // even flag 1 leaves the board greyed.
  if (flag == 1 && printer_port_kind(p) != 0) {
    XtSetSensitive(v->board, True);
    v->rebuilding = true;
    buildFullGuiBoard(p, v->shell, p->number);
    if (v->board && XtIsRealized(v->board)) undefineCursor(v->board);
    v->rebuilding = false;
  } else {
    XtSetSensitive(v->board, False);
  }
}

void busy_full_gui(printer_record* p) {
  view_state* v = p ? view_of(p->number) : nullptr;
  if (v && v->board && XtIsRealized(v->board)) defineCursor(v->board, WATCH_CURSOR);
}

void updateFullGui(printer_record* p) {
  if (!p) return;
  view_state* v = view_of(p->number);
  if (!v || !v->board) return;
  // New supply levels change the tabs (the ink tab, or whether there is one): the board is
  // built again.
  const supply_table* t = printer_supplies(p->number);
  // Rebuilds when levels appeared, vanished or changed. The order matters: the stored levels are
  // read only after the first test has shown that both sides agree on having some.
  if ((t != nullptr) != v->supplies.has_value() || (t && *t != *v->supplies)) {
    buildFullGuiBoard(p, v->shell, p->number);
  } else {
    showExtStatus(p);
  }
  // Runs after a rebuild as well. With port kind 0 the pictures stay as they were last drawn.
  if (printer_port_kind(p) != 0)
    for (size_t i = 0; i < v->items.size(); ++i) showPictures(p, static_cast<int>(i));
  int w = 0, h = 0;
  Pixmap icon = type_icon(v->shell, p, &w, &h);
  // The existing icon button is passed in and the result stored again, as it may differ; the
  // printer's property is kept in step on the next line.
  v->icon_button = setIconWindow(v->shell, v->icon_button, icon, w, h);
  if (fullgui_property* g = printer_fullgui(p)) g->frontend[1] = v->icon_button;
}

void raiseFullGui(printer_record* p) {
  view_state* v = p ? view_of(p->number) : nullptr;
  if (v && v->shell && XtIsRealized(v->shell)) XMapRaised(XtDisplay(v->shell), XtWindow(v->shell));
}

// A closing view counts as not open although its record still exists.
bool full_gui_open(const printer_record* p) {
  const view_state* v = p ? view_of(p->number) : nullptr;
  return v && v->board && !v->closing;
}

// Unlike full_gui_open this still gives the shell while the view is closing.
Widget full_gui_shell(int number) {
  view_state* v = view_of(number);
  return v ? v->shell : nullptr;
}
Widget full_gui_board(int number) {
  view_state* v = view_of(number);
  return v ? v->board : nullptr;
}
Widget full_gui_button_bar(int number, int index) {
  view_state* v = view_of(number);
  if (!v || index < 0 || static_cast<size_t>(index) >= v->bars.size()) return nullptr;
  return v->bars[static_cast<size_t>(index)];
}
// Gives the index from 0, or -1 when there is no view.
int full_gui_current_bar(int number) {
  view_state* v = view_of(number);
  return v ? v->current_bar : -1;
}
Widget full_gui_picture_area(int number, int index) {
  view_state* v = view_of(number);
  if (!v || index < 0 || static_cast<size_t>(index) >= v->items.size()) return nullptr;
  return v->items[static_cast<size_t>(index)].area;
}

// ---- binding --------------------------------------------------------------------------------------
void bind_full_gui() {
  // Fills the action table that action_slot searches when a bar is built.
  fillGuiActions();
  main_window_parts& mp = main_parts();
  mp.build_view = [](printer_record* p) { openFullGui(p); };
  mp.raise_view = raiseFullGui;
  mp.view_open = [](printer_record* p) { return full_gui_open(p); };
  mp.update_view = updateFullGui;
  // The main window passes codes here: 2 greys the view, 5 rebuilds it, 6 shows the busy cursor, 7
  // closes the extended status and 8 closes the view. Others are ignored.
  mp.view_action = [](printer_record* p, int action) {
    switch (action) {
      case 2: set_full_gui_sensitive(p, 0); break;
      case 5: set_full_gui_sensitive(p, 1); break;
      case 6: busy_full_gui(p); break;
      case 7: destroy_ext_status(p); break;
      case 8: exit_full_gui(p); break;
      default: break;
    }
  };
  detail::add_x_session_reset(detail::reset_full_gui_for_tests);
}

namespace detail {
// Passing no value brings the real check back.
void set_view_rights_for_tests(std::optional<bool> admin) { g_rights_override = admin; }
bool view_rights() { return g_rights_override ? *g_rights_override : is_administrator() != 0; }
// Forgets the records without destroying widgets. A destroy callback that arrives later finds no
// entry and returns.
void reset_full_gui_for_tests() {
  views().clear();
  ext_windows().clear();
  g_restacking = false;
}
size_t full_gui_view_count() { return views().size(); }
}  // namespace detail

}  // namespace kv
