// The Find Printer dialog.
#include "xui/find_printer.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/ToggleBG.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/hooks.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "nls/nls.h"
#include "xui/mainwindow.h"
#include "xui/pixmap_cache.h"
#include "xui/xfonts.h"
#include "xui/xwidgets.h"

namespace kv {

namespace {

// Puts up a dialog that looks for a printer by host name, nickname or IP address and opens the
// panel or graphics view of the one it finds. PrinterSearchCallback allocates one search_state per
// dialog and hangs it on the widgets as user data or client data, from which the callbacks fetch
// it. The toggles and the port menu change that state, and searchPrinter reads it. The shell's
// destroy callback frees it, so no callback may use it after that. Names are resolved through
// hostToDottedAddress, which can be given another resolver.
enum search_mode { MODE_HOST = 1, MODE_NICK = 2, MODE_IP = 3 };
// The first three values equal the search modes, so searchToggleChanged can store a host or
// nickname code directly as the mode.
enum toggle_code { T_HOST = 1, T_NICK = 2, T_IP = 3, T_PANEL = 4, T_GRAPHICS = 5 };

// One per open dialog, deleted by dialog_gone. The widgets belong to the widget tree, so these
// pointers are plain references.
struct search_state {
  Widget shell = nullptr;
  Widget form = nullptr;
  Widget key = nullptr;
  Widget input = nullptr;
  Widget prompt = nullptr;
  Widget search = nullptr, cancel = nullptr;
  Widget panel_toggle = nullptr, graphics_toggle = nullptr;
  Widget octets[4]{};
  Widget dots[3]{};
  Widget port_picture = nullptr, port_label = nullptr;
  Widget port_menu = nullptr;
  Widget bubble = nullptr;
  Widget mesg = nullptr;  // the one message dialog of the dialog
  // The picture a button had before the pointer entered it; buttonHover puts it back when the
  // pointer leaves.
  Pixmap saved = None;
  // A character, not a number, as it is compared with what address_port returns.
  char port = '1';
  int mode = MODE_HOST;
  bool ip_mode = false;
  int open_panel = 0, open_graphics = 0;
  // True until the user changes the panel or graphics toggle. The panel toggle is drawn set, but
  // creation fires no callback and open_panel starts at 0; this flag makes an untouched dialog
  // open the panel all the same.
  bool defaults_untouched = true;
  bool octets_made = false;
};

// Outlives the dialogs. It holds the two replaceable functions and the latest dialog's state,
// which it does not own: dialog_gone clears last when that state is deleted.
struct module_state {
  std::function<bool()> alloc_fails;
  std::function<std::optional<std::string>(const std::string&)> resolver;
  search_state* last = nullptr;
};
module_state& ms() {
  static module_state s;
  return s;
}

// The caller must release the result with XmStringFree.
XmString xms(const std::string& text) { return makeXmString(text.c_str()); }

void set_label(Widget w, const std::string& text) {
  XmString s = xms(text);
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

Pixmap icon(Widget w, const char* name) { return getPixmap(w, icons_dir(), name, nullptr, nullptr); }

// With no pixmap the widget keeps showing what it had.
void set_picture(Widget w, Pixmap pix) {
  if (pix != None) XtVaSetValues(w, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pix, nullptr);
}

// Form positions on the grid of the form's fraction base.
Cardinal place(Arg* a, Cardinal n, int top, int bottom, int left, int right) {
  // Writes eight arguments from index n on and returns the new count. Callers append their own
  // after that, so the array needs room for both.
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_POSITION); ++n;
  XtSetArg(a[n], XmNtopPosition, top); ++n;
  XtSetArg(a[n], XmNbottomAttachment, XmATTACH_POSITION); ++n;
  XtSetArg(a[n], XmNbottomPosition, bottom); ++n;
  XtSetArg(a[n], XmNleftAttachment, XmATTACH_POSITION); ++n;
  XtSetArg(a[n], XmNleftPosition, left); ++n;
  XtSetArg(a[n], XmNrightAttachment, XmATTACH_POSITION); ++n;
  XtSetArg(a[n], XmNrightPosition, right); ++n;
  return n;
}

Widget frame(Widget form, int top, int bottom, int left, int right) {
  Arg a[10];
  Cardinal n = place(a, 0, top, bottom, left, right);
  XtSetArg(a[n], XmNshadowType, XmSHADOW_ETCHED_IN); ++n;
  return XtCreateManagedWidget("search_frame", xmFrameWidgetClass, form, a, n);
}

// The default arguments stand here because C++ does not let the definition below repeat them.
Widget toggle(Widget parent, const std::string& name, search_state* st, int code, bool set, Arg* extra = nullptr,
              Cardinal extra_n = 0);

// Inside event dispatch Xt puts off the destroy callbacks, so an old box may report its end after
// new_mesg has stored its successor. The comparison keeps that newer pointer.
void mesg_gone(Widget w, XtPointer client, XtPointer) {
  auto* st = static_cast<search_state*>(client);
  if (st->mesg == w) st->mesg = nullptr;
}

void destroy_dialog(Widget w, XtPointer, XtPointer) { XtDestroyWidget(w); }

// The dialog's one message dialog: whatever it showed before goes first.
Widget new_mesg(search_state* st, bool error) {
  // The old box goes first, so the dialog shows one message at a time.
  if (st->mesg) XtDestroyWidget(st->mesg);
  st->mesg = nullptr;
  Widget d = error ? XmCreateErrorDialog(st->form, const_cast<char*>("mesg"), nullptr, 0)
                   : XmCreateMessageDialog(st->form, const_cast<char*>("mesg"), nullptr, 0);
  // Leaves OK as the one button; the wait box in searchPrinter removes that too.
  for (unsigned char child : {XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON})
    if (Widget c = XmMessageBoxGetChild(d, child)) XtUnmanageChild(c);
  XtAddCallback(d, XmNdestroyCallback, mesg_gone, st);
  XtAddCallback(d, XmNokCallback, destroy_dialog, nullptr);
  st->mesg = d;
  return d;
}

void show_mesg(search_state* st, bool error, const std::string& text, const std::string& title) {
  Widget d = new_mesg(st, error);
  XmString m = xms(text), t = xms(title);
  XtVaSetValues(d, XmNmessageString, m, XmNdialogTitle, t, nullptr);
  XmStringFree(m);
  XmStringFree(t);
  XtManageChild(d);
}

void drop_mesg(search_state* st) {
  if (st->mesg) XtDestroyWidget(st->mesg);
  st->mesg = nullptr;
}

// ---- bubble help ----------------------------------------------------------------------------------
XmFontList bubble_font() {
  // A null result, as for Japanese or a missing resource, makes show_bubble leave the label's font
  // alone.
  if (nls_language() == "ja") return nullptr;
  char* type = nullptr;
  XrmValue value{};
  if (!XrmGetResource(XtDatabase(getXDisplay()), "Kestrovane*statusLine.fontList", "XmFontList", &type, &value) ||
      !value.addr)
    return nullptr;
  // The size of a string resource counts its terminating zero, hence the minus one. From "fixed ,
  // other" the next steps keep "fixed": cut at the first comma, then trimmed of trailing blanks.
  std::string name(static_cast<const char*>(value.addr), value.size ? value.size - 1 : 0);
  name = name.substr(0, name.find(','));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return getFontList(name);
}

void drop_bubble(search_state* st) {
  if (st->bubble) XtDestroyWidget(st->bubble);
  st->bubble = nullptr;
}

// Same guard as in mesg_gone: a bubble that goes late must not clear the pointer to a newer one.
void bubble_gone(Widget w, XtPointer client, XtPointer) {
  auto* st = static_cast<search_state*>(client);
  if (st->bubble == w) st->bubble = nullptr;
}

// A bubble `left` pixels left of the widget's left (or right) edge and `up` above its bottom.
void show_bubble(search_state* st, Widget w, const char* label_name, int message, const char* background,
                 int left, int up, bool from_right) {
  drop_bubble(st);
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  Position rx = 0, ry = 0;
  XtTranslateCoords(w, 0, 0, &rx, &ry);
  // Root coordinates, as the bubble is a shell of its own. For a button at 300,400 that is 60
  // high, with left 20 and up 75, the bubble lands at 280,385, which is 15 pixels above the
  // button.
  const int x = rx + (from_right ? width : 0) - left;
  const int y = ry + height - up;
  st->bubble = XtVaCreatePopupShell("Bubble_Help", overrideShellWidgetClass, st->shell, XmNx, x, XmNy, y, nullptr);
  XtAddCallback(st->bubble, XmNdestroyCallback, bubble_gone, st);
  XmString text = xms(nls_message(message));
  Arg a[8];
  Cardinal n = 0;
  XtSetArg(a[n], XmNlabelString, text); ++n;
  XtSetArg(a[n], XmNalignment, XmALIGNMENT_BEGINNING); ++n;
  if (XmFontList f = bubble_font()) {
    XtSetArg(a[n], XmNfontList, f); ++n;
  }
  Widget label = XtCreateManagedWidget(label_name, xmLabelWidgetClass, st->bubble, a, n);
  // Typed arguments let Xt convert the colour names; each size includes the terminating zero, so
  // "Black" counts 6.
  XtVaSetValues(label, XtVaTypedArg, XmNforeground, XmRString, "Black", 6, XtVaTypedArg, XmNbackground, XmRString,
                background, static_cast<int>(std::strlen(background)) + 1, nullptr);
  XmStringFree(text);
  // No grab, so the widget underneath still gets the leave event that takes the bubble away.
  XtPopup(st->bubble, XtGrabNone);
}

// Codes 1 search, 2 cancel.
void buttonHover(Widget w, XtPointer client, XEvent* event, Boolean*) {
  // The state comes from the user data because the client data already carries the button's code.
  search_state* st = nullptr;
  XtVaGetValues(w, XmNuserData, &st, nullptr);
  if (!st || !event) return;
  const int code = static_cast<int>(reinterpret_cast<intptr_t>(client));
  switch (event->type) {
    case EnterNotify:
      // Must be read before the next line replaces the picture, or leaving would restore the
      // highlighted one.
      XtVaGetValues(w, XmNlabelPixmap, &st->saved, nullptr);
      set_picture(w, icon(w, code == 1 ? "search_start" : "search_cancel_yellow"));
      show_bubble(st, w, "label", code == 1 ? 2606 : 2607, "yellow", 20, 75, false);
      break;
    case LeaveNotify:
      if (st->saved != None) set_picture(w, st->saved);
      drop_bubble(st);
      break;
    // Takes just the bubble away; the highlighted picture stays until the pointer leaves.
    case ButtonPress: drop_bubble(st); break;
    default: break;
  }
}

void port_chosen(Widget w, XtPointer client, XtPointer) {
  search_state* st = nullptr;
  XtVaGetValues(w, XmNuserData, &st, nullptr);
  if (!st) return;
  // The client data is the port character itself: '1' shows message 2609, '2' shows 2610 and '9'
  // shows 2611.
  const char port = static_cast<char>(reinterpret_cast<intptr_t>(client));
  st->port = port;
  set_label(st->port_label, nls_message(port == '1' ? 2609 : port == '2' ? 2610 : 2611));
}

void portPictureEvent(Widget w, XtPointer, XEvent* event, Boolean*) {
  search_state* st = nullptr;
  XtVaGetValues(w, XmNuserData, &st, nullptr);
  if (!st || !event) return;
  switch (event->type) {
    case EnterNotify:
      set_picture(w, icon(w, "search_port_yellow"));
      show_bubble(st, w, "bh", 2608, "Yellow", 40, 70, false);
      break;
    case LeaveNotify:
      set_picture(w, icon(w, "search_port_gray"));
      drop_bubble(st);
      break;
    case ButtonPress: {
      // The menu answers to the middle and right buttons; a left press leaves the bubble up.
      if (event->xbutton.button != Button2 && event->xbutton.button != Button3) break;
      drop_bubble(st);
      // Built at the first press and reused. As a child of the picture it goes away with the
      // dialog.
      if (!st->port_menu) {
        st->port_menu = XmCreatePopupMenu(w, const_cast<char*>("popup_m"), nullptr, 0);
        for (char port : {'1', '2', '9'}) {
          const std::string name = std::string("Port# ") + port;
          Widget b = XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, st->port_menu, XmNuserData, st,
                                             nullptr);
          XtAddCallback(b, XmNactivateCallback, port_chosen, reinterpret_cast<XtPointer>(static_cast<intptr_t>(port)));
        }
      }
      Dimension width = 0, height = 0;
      XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
      Position rx = 0, ry = 0;
      XtTranslateCoords(w, 0, 0, &rx, &ry);
      // XmMenuPosition takes the place from the event's root coordinates, so a changed copy sets
      // it 40 pixels in from the lower right corner. A picture of 100 by 90 at 500,300 puts the
      // menu at 560,350, wherever the pointer is.
      XButtonEvent at = event->xbutton;
      at.x_root = rx + width - 40;
      at.y_root = ry + height - 40;
      XmMenuPosition(st->port_menu, &at);
      XtManageChild(st->port_menu);
      break;
    }
    default: break;
  }
}

// ---- toggles --------------------------------------------------------------------------------------
void make_octets(search_state* st) {
  // The address fields are made when IP is first chosen; later switches just manage and unmanage
  // them.
  if (st->octets_made) return;
  st->octets_made = true;
  for (int i = 0; i < 4; ++i) {
    Arg a[14];
    // On the 20-unit grid of the input form, field i takes four units and its dot the fifth: field
    // 1 runs from 5 to 9, and the dot after it from 9 to 10.
    Cardinal n = place(a, 0, 0, 7, i * 5, i * 5 + 4);
    XtSetArg(a[n], XmNmaxLength, 3); ++n;
    st->octets[i] = XtCreateWidget("address", xmTextWidgetClass, st->input, a, n);
    XtVaSetValues(st->octets[i], XtVaTypedArg, XmNbackground, XmRString, "white", 6, nullptr);
  }
  for (int i = 0; i < 3; ++i) {
    Arg a[12];
    Cardinal n = place(a, 0, 5, 7, i * 5 + 4, i * 5 + 5);
    st->dots[i] = XtCreateWidget(".", xmLabelGadgetClass, st->input, a, n);
  }
}

// Reads both toggles afresh, so the copies agree with the screen whichever of the two has changed.
void refresh_choices(search_state* st) {
  st->open_panel = XmToggleButtonGadgetGetState(st->panel_toggle) ? 1 : 0;
  st->open_graphics = XmToggleButtonGadgetGetState(st->graphics_toggle) ? 1 : 0;
}

void searchToggleChanged(Widget w, XtPointer client, XtPointer call) {
  search_state* st = nullptr;
  XtVaGetValues(w, XmNuserData, &st, nullptr);
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (!st) return;
  const int code = static_cast<int>(reinterpret_cast<intptr_t>(client));
  // A radio box also calls back for the toggle that goes off. The one going on does the mode
  // switch, so here just the two check toggles matter.
  if (cb && !cb->set) {
    refresh_choices(st);
    if (code == T_PANEL || code == T_GRAPHICS) st->defaults_untouched = false;
    return;
  }
  switch (code) {
    case T_HOST:
    case T_NICK:
      st->mode = code;
      set_label(st->prompt, nls_message(code == T_HOST ? 2605 : 2612));
      XtVaSetValues(st->key, XtVaTypedArg, XmNbackground, XmRString, "white", 6, XtVaTypedArg, XmNforeground,
                    XmRString, "black", 6, nullptr);
      // The octets exist only after IP has been chosen once. Testing octets_made before
      // XtIsManaged keeps a null widget out of that call when the user goes from host to nickname
      // at the start.
      if (st->ip_mode || (st->octets_made && XtIsManaged(st->octets[0]))) {
        XtUnmanageChildren(st->octets, 4);
        XtUnmanageChildren(st->dots, 3);
        XtManageChild(st->key);
      }
      st->ip_mode = false;
      // Comes after the key field is managed again, as focus cannot move to an unmanaged widget.
      XmProcessTraversal(st->key, XmTRAVERSE_CURRENT);
      break;
    case T_IP:
      st->mode = MODE_IP;
      st->ip_mode = true;
      XtUnmanageChild(st->key);
      set_label(st->prompt, nls_message(2613));
      // Must come before the two manage calls, which need the widgets to exist.
      make_octets(st);
      XtManageChildren(st->octets, 4);
      XtManageChildren(st->dots, 3);
      XmProcessTraversal(st->octets[0], XmTRAVERSE_CURRENT);
      break;
    case T_PANEL:
    case T_GRAPHICS:
      refresh_choices(st);
      // From the first change by hand, the toggles alone decide what a hit opens.
      st->defaults_untouched = false;
      break;
    default: break;
  }
}

Widget toggle(Widget parent, const std::string& name, search_state* st, int code, bool set, Arg* extra,
              Cardinal extra_n) {
  // Room for 24 arguments, three of them added here, so extra may hold at most 21; the callers
  // pass the eight from place or none.
  Arg a[24];
  Cardinal n = 0;
  for (Cardinal i = 0; i < extra_n; ++i) a[n++] = extra[i];
  XtSetArg(a[n], XmNset, set ? True : False); ++n;
  // Keeps keyboard focus off the toggles and in the text fields.
  XtSetArg(a[n], XmNtraversalOn, False); ++n;
  XtSetArg(a[n], XmNuserData, st); ++n;
  Widget t = XtCreateManagedWidget(name.c_str(), xmToggleButtonGadgetClass, parent, a, n);
  XtVaSetValues(t, XtVaTypedArg, XmNselectColor, XmRString, "Red", 4, nullptr);
  XtAddCallback(t, XmNvalueChangedCallback, searchToggleChanged, reinterpret_cast<XtPointer>(static_cast<intptr_t>(code)));
  return t;
}

// XmTextGetString returns a copy that the caller owns; it is freed once the string has taken the
// text.
std::string text_of(Widget w) {
  char* t = XmTextGetString(w);
  std::string s = t ? t : "";
  XtFree(t);
  return s;
}

// ---- searching ------------------------------------------------------------------------------------
void searchPrinter(Widget w, XtPointer, XtPointer) {
  // Works in stages: take the key, put up a wait box, walk the printers, then open windows or say
  // why not. The early returns all lie before the wait box, so none leaves it standing.
  search_state* st = nullptr;
  XtVaGetValues(w, XmNuserData, &st, nullptr);
  if (!st) return;
  // No list at all is told on stdout, while an empty list gets an error dialog.
  ptr_list* shown = getCurrentPrinters();
  if (!shown) {
    std::printf("printer list is empty!\n");
    return;
  }
  if (shown->size() == 0) {
    show_mesg(st, true, nls_message(2626), nls_message(2620));
    return;
  }
  std::string key;
  if (st->ip_mode) {
    // Holds the message for the first bad octet. For "10.x.300.1" the "x" sets 2615 and the later
    // 300 does not replace it. The key is still joined in full, since the error text ends with it.
    int bad = 0;
    for (int i = 0; i < 4; ++i) {
      const std::string octet = text_of(st->octets[i]);
      if (i) key += '.';
      key += octet;
      bool digits = !octet.empty();
      for (char c : octet) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (!digits)
        bad = bad ? bad : 2615;
      else if (octet.size() > 3 || std::stoi(octet) > 255)
        bad = bad ? bad : 2614;
    }
    if (bad) {
      show_mesg(st, true, nls_message(bad) + key, nls_message(2616));
      return;
    }
  } else {
    key = text_of(st->key);
  }
  {
    Widget d = new_mesg(st, true);
    // The user cannot dismiss this box; drop_mesg takes it down after the search.
    if (Widget ok = XmMessageBoxGetChild(d, XmDIALOG_OK_BUTTON)) XtUnmanageChild(ok);
    XmString m = xms(nls_message(431)), t = xms("Wait");
    XtVaSetValues(d, XmNmessageString, m, XmNdialogTitle, t, nullptr);
    XmStringFree(m);
    XmStringFree(t);
    XtManageChild(d);
    // The lookups below hold up event handling, so pending events are worked off now to let the
    // box be drawn.
    drainXEvents();
  }
  // An empty key names no printer (a printer without nickname would match it otherwise).
  const std::optional<std::string> key_address = key.empty() ? std::nullopt : hostToDottedAddress(key.c_str());
  printer_record* found = nullptr;
  bool bidi_off = false;
  char other_port = 0;
  for (int32_t i = 0; i < shown->size() && !key.empty(); ++i) {
    printer_record* p = printer_of(shown->at(i));
    if (!p) continue;
    bool match = false;
    if (key_address) {
      // Both sides are compared as address text, so a host name can find a printer recorded by its
      // number. This may cost a lookup per printer.
      const std::optional<std::string> a = hostToDottedAddress(printer_host_name(p).c_str());
      match = a && *a == *key_address;
    }
    // Tried whichever search mode is set, when the addresses gave no match.
    if (!match) match = printer_nickname(p) == key;
    if (!match) continue;
    // A match on another port does not end the search; its port is kept for the message. With '1'
    // chosen and matches on '2' and then '9', the text names '9'.
    const char port = address_port(p->address.address);
    if (port == st->port) {
      found = p;
      // Kind 0 still counts as found, but instead of opening a window it leads to message 2618.
      bidi_off = printer_port_kind(p) == 0;
      break;
    }
    other_port = port;
  }
  // Before any outcome is shown, so the wait box does not stay over an opened window.
  drop_mesg(st);
  if (found && !bidi_off) {
    if (st->defaults_untouched) st->open_panel = 1;
    if (st->open_panel) {
      panel_state* panel = printer_panel_state(found);
      // openPanelWindow takes push button call data, so an activation is made up here. Its click
      // count is 100 when the printer already has a panel board, else 1.
      XmPushButtonCallbackStruct cb{};
      cb.reason = XmCR_ACTIVATE;
      cb.click_count = panel && panel->panel_board ? 100 : 1;
      // The row's own state button stands for the printer in the main window.
      const row_entry* row = find_printer_row(found->number);
      openPanelWindow(row ? row->state_button : nullptr, found, &cb);
    }
    if (st->open_graphics) openPrinterView(found);
    // The row is selected even when both toggles are off and no window opens.
    selectPrinterRow(found);
    return;
  }
  // Three ways to fail: found but of kind 0; matched only on another port, which is appended to
  // the text; or no match at all, which is also where an empty key ends.
  if (found)
    show_mesg(st, false, nls_message(2618), nls_message(2621));
  else if (other_port)
    show_mesg(st, false, nls_message(2617) + other_port, nls_message(2620));
  else
    show_mesg(st, false, nls_message(2619), nls_message(2620));
}

// Destroying the shell is enough: dialog_gone then frees the state.
void cancel_pressed(Widget w, XtPointer, XtPointer) {
  if (Widget shell = findShell(w)) XtDestroyWidget(shell);
}

// Runs when the shell is destroyed, by Cancel or by the window manager. Xt calls the destroy
// callbacks of children before those of their parent, so mesg_gone and bubble_gone are through
// with the state when it is deleted.
void dialog_gone(Widget, XtPointer client, XtPointer) {
  auto* st = static_cast<search_state*>(client);
  if (ms().last == st) ms().last = nullptr;
  delete st;
}

std::optional<std::string> system_resolve(const std::string& name) {
  addrinfo hints{};
  // Limits the answer to IPv4, the one family the loop below converts.
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing each address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  std::optional<std::string> out;
  // Stops at the first address that converts to text.
  for (addrinfo* r = res; r && !out; r = r->ai_next)
    if (r->ai_family == AF_INET) {
      char text[INET_ADDRSTRLEN];
      const auto* sin = reinterpret_cast<const sockaddr_in*>(r->ai_addr);
      if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out = text;
    }
  freeaddrinfo(res);
  return out;
}

}  // namespace

std::optional<std::string> hostToDottedAddress(const char* name) {
  if (!name) return std::nullopt;
  in_addr parsed{};
  // Numeric text comes back as typed, without a lookup, so it does not reach a resolver set by
  // set_search_resolver.
  if (inet_aton(name, &parsed)) return std::string(name);
  if (!*name) return std::nullopt;
  // A resolver that has been set replaces the system lookup entirely; its empty result is final.
  if (ms().resolver) return ms().resolver(name);
  return system_resolve(name);
}

void PrinterSearchCallback(Widget parent) {
  if (!parent) return;
  // The nothrow form gives null instead of an exception, so a real shortage and one forced by
  // alloc_fails take the same path.
  search_state* st = (ms().alloc_fails && ms().alloc_fails()) ? nullptr : new (std::nothrow) search_state;
  if (!st) {
    // No dialog; the program goes on.
    nls_report(301, MSG_TYPE_ERROR, "IME", "", "find_printer.cpp", __LINE__);
    return;
  }
  ms().last = st;
  // Equal minimum and maximum sizes fix the window at 450 by 210. The destroy response makes a
  // close from the window manager end in dialog_gone, as Cancel does.
  st->shell = XtVaCreatePopupShell("popup", xmDialogShellWidgetClass, parent, XtNtitle, "Find Printer",
                                   XtNallowShellResize, False, XmNdeleteResponse, XmDESTROY, XmNx, 200, XmNy, 290,
                                   XmNminWidth, 450, XmNmaxWidth, 450, XmNminHeight, 210, XmNmaxHeight, 210, nullptr);
  // From here on the shell owns the state; without this callback it would leak.
  XtAddCallback(st->shell, XmNdestroyCallback, dialog_gone, st);
  // A grid of 40 units makes one unit 11.25 pixels wide and 5.25 high, so positions 28 to 39 run
  // from 315 to about 439 pixels. With autoUnmanage off, pressing a button does not take the form
  // down, and the dialog stays up for another search.
  st->form = XtVaCreateWidget("main_window", xmFormWidgetClass, st->shell, XmNfractionBase, 40, XmNwidth, 450,
                              XmNheight, 210, XmNautoUnmanage, False, nullptr);
  Arg a[16];
  Cardinal n;

  Widget by_frame = frame(st->form, 6, 24, 28, 39);
  Widget rb = XmCreateRadioBox(by_frame, const_cast<char*>("rb"), nullptr, 0);
  XtVaSetValues(rb, XmNpacking, XmPACK_COLUMN, XmNradioAlwaysOne, True, nullptr);
  n = place(a, 0, 1, 6, 28, 39);
  XtCreateManagedWidget(nls_message(2599).c_str(), xmLabelGadgetClass, st->form, a, n);
  // Set at creation to agree with the default mode, as no callback fires for it.
  toggle(rb, nls_message(2600), st, T_HOST, true);
  toggle(rb, nls_message(2601), st, T_NICK, false);
  toggle(rb, nls_message(2602), st, T_IP, false);
  XtManageChild(rb);

  Widget key_frame = frame(st->form, 6, 24, 1, 27);
  // make_octets places its fields on this same form, in the rows the key field uses, so key and
  // octets must not be managed together.
  st->input = XtVaCreateWidget("search_rowcol", xmFormWidgetClass, key_frame, XmNfractionBase, 20, nullptr);
  n = place(a, 0, 0, 8, 0, 20);
  st->key = XtCreateManagedWidget("address", xmTextWidgetClass, st->input, a, n);
  XtVaSetValues(st->key, XtVaTypedArg, XmNbackground, XmRString, "white", 6, nullptr);
  XtVaSetValues(st->input, XmNinitialFocus, st->key, nullptr);
  n = place(a, 0, 9, 14, 0, 17);
  st->panel_toggle = toggle(st->input, nls_message(2603), st, T_PANEL, true, a, n);
  n = place(a, 0, 14, 19, 0, 17);
  st->graphics_toggle = toggle(st->input, nls_message(2604), st, T_GRAPHICS, false, a, n);
  XtManageChild(st->input);

  n = place(a, 0, 1, 6, 1, 27);
  XtSetArg(a[n], XmNalignment, XmALIGNMENT_BEGINNING); ++n;
  st->prompt = XtCreateManagedWidget("prompt", xmLabelWidgetClass, st->form, a, n);
  set_label(st->prompt, nls_message(2605));

  n = place(a, 0, 27, 37, 6, 11);
  // A click leaves the focus in the text field.
  XtSetArg(a[n], XmNtraversalOn, False); ++n;
  // buttonHover and searchPrinter find the state through this; without it both return at once.
  XtSetArg(a[n], XmNuserData, st); ++n;
  st->search = XtCreateManagedWidget("Search", xmPushButtonWidgetClass, st->form, a, n);
  set_picture(st->search, icon(st->search, "search_idle"));
  n = place(a, 0, 27, 37, 17, 22);
  XtSetArg(a[n], XmNtraversalOn, False); ++n;
  XtSetArg(a[n], XmNuserData, st); ++n;
  st->cancel = XtCreateManagedWidget("Cancle", xmPushButtonWidgetClass, st->form, a, n);
  set_picture(st->cancel, icon(st->cancel, "search_cancel_red"));

  Widget port_frame = frame(st->form, 25, 38, 28, 39);
  Widget port_form = XtVaCreateWidget("main_window", xmFormWidgetClass, port_frame, XmNfractionBase, 10, nullptr);
  n = place(a, 0, 2, 5, 0, 10);
  st->port_label = XtCreateManagedWidget("Port# 1", xmLabelGadgetClass, port_form, a, n);
  n = place(a, 0, 5, 10, 0, 10);
  XtSetArg(a[n], XmNuserData, st); ++n;
  st->port_picture = XtCreateManagedWidget("pic", xmLabelWidgetClass, port_form, a, n);
  set_picture(st->port_picture, icon(st->port_picture, "search_port_gray"));
  XtManageChild(port_form);

  const EventMask hover = EnterWindowMask | LeaveWindowMask | ButtonPressMask | ButtonReleaseMask;
  // The codes 1 and 2 travel in the pointer itself and pick the picture and help text in
  // buttonHover.
  XtAddEventHandler(st->search, hover, False, buttonHover, reinterpret_cast<XtPointer>(1));
  XtAddEventHandler(st->cancel, hover, False, buttonHover, reinterpret_cast<XtPointer>(2));
  XtAddCallback(st->search, XmNactivateCallback, searchPrinter, nullptr);
  XtAddCallback(st->cancel, XmNactivateCallback, cancel_pressed, nullptr);
  XtAddEventHandler(st->port_picture, hover, False, portPictureEvent, nullptr);
  // Managed after all children are in place, and before the popup shows the shell.
  XtManageChild(st->form);
  XtPopup(st->shell, XtGrabNone);
}

namespace detail {
// An empty function switches the forced failure off again.
void set_search_alloc_fails(std::function<bool()> fails) { ms().alloc_fails = std::move(fails); }
void set_search_resolver(std::function<std::optional<std::string>(const std::string&)> resolver) {
  ms().resolver = std::move(resolver);
}
// This and the two functions below answer for the most recently opened dialog, and give null or 0
// once it has been destroyed.
Widget last_search_dialog() { return ms().last ? ms().last->shell : nullptr; }
Widget search_message_dialog() { return ms().last ? ms().last->mesg : nullptr; }
char search_port() { return ms().last ? ms().last->port : 0; }
}  // namespace detail

}  // namespace kv
