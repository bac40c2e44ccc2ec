// The menu tables and the menu actions.
#include "xui/menus.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <Xm/CascadeBG.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/SeparatoG.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "admin/display.h"
#include "admin/help.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "client/requests.h"
#include "common/hooks.h"
#include "common/host.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/selection.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"
#include "xui/browser_path.h"
#include "xui/find_printer.h"
#include "xui/forms.h"
#include "xui/gui_actions.h"
#include "xui/launch.h"
#include "xui/mainwindow.h"
#include "xui/rows.h"
#include "xui/xwidgets.h"

namespace kv {

namespace {

// ---- the tables -----------------------------------------------------------------------------------
constexpr int32_t R = 1;  // needs rights
// add_items compares the register value with MENU_REGISTERED alone, so these four only mark what
// kind of entry a row is.
constexpr int32_t SEP = 1, CAS = 2, LAB = 3, BTN = 4;  // register values that keep no slot

// The code becomes the button's client data, its user data and, for registered items, its slot
// index. Labels and mnemonics are message numbers, not text.
#define KV_PUSH(name, label, mnemonic, code, rights, reg) {name, label, mnemonic, MENU_PUSH, code, rights, reg, nullptr}
#define KV_SEP {"sep", 0, MNEMONIC_NONE, MENU_SEPARATOR, 0, 0, SEP, nullptr}
#define KV_CASCADE(name, label, mnemonic, rights, items) {name, label, mnemonic, MENU_CASCADE, 0, rights, CAS, items}
// The null name is what stops the loops in add_items and createMenuBar, so each table must end
// with this row.
#define KV_END {nullptr, 0, 0, 0, 0, 0, 0, nullptr}

// A BTN item runs its action just like a registered one; the difference is that getMenuWidget
// cannot find its button afterwards, so enableMenuItem and disableMenuItem do not reach it.
const MenuItem gui_file[] = {
    KV_PUSH("SaveView", 2373, 2374, 59, 0, BTN),
    KV_PUSH("Restart", 2788, 2789, 68, 0, BTN),
    KV_SEP,
    KV_PUSH("Exit", 272, 273, 1, 0, MENU_REGISTERED),
    KV_END,
};
// Codes 12, 14, 16, 18 and 24 open a printer selection dialog through showPrinterSelection, so
// these items do not depend on a current printer.
const MenuItem gui_edit[] = {
    KV_PUSH("AddPrinter", 585, 586, 12, 0, BTN),
    KV_PUSH("ViewRefresh", 756, 757, 24, 0, BTN),
    KV_PUSH("ChangePrinterName", 598, 599, 16, R, BTN),
    KV_PUSH("ChangeAdapterComm", 594, 595, 18, R, BTN),
    KV_PUSH("RemovePrinter", 710, 711, 14, R, BTN),
    KV_PUSH("PrinterSearch", 2589, 2590, 53, 0, MENU_REGISTERED),
    KV_SEP,
    KV_PUSH("Clear", 235, 236, 6, 0, MENU_REGISTERED),
    KV_END,
};
const MenuItem gui_view[] = {
    KV_PUSH("ViewPrinter", 701, 702, 20, 0, BTN),
    KV_PUSH("ViewAdapter", 582, 583, 19, 0, BTN),
    KV_PUSH("ViewPrinters", 753, 754, 31, 0, BTN),
    KV_PUSH("ViewPrinterGraph", 694, 695, 28, 0, BTN),
    KV_PUSH("ViewPrinterOpPanel", 697, 698, 30, 0, BTN),
    KV_PUSH("ExtendedStatus", 732, 733, 26, 0, BTN),
    KV_PUSH("ViewPrinterBrowser", 2784, 2857, 54, 0, BTN),
    KV_END,
};
// Rights are asked for here on each item and again on the cascade in gui_bar, so without them the
// menu cannot even be opened.
const MenuItem gui_change[] = {
    KV_PUSH("ChangePrinter", 701, 702, 10, R, BTN),
    KV_PUSH("ChangeAdapter", 582, 583, 11, R, BTN),
    KV_PUSH("LockPanel", 668, 669, 37, R, BTN),
    KV_PUSH("UnlockPanel", 744, 745, 39, R, BTN),
    KV_END,
};
const MenuItem gui_reset[] = {
    KV_PUSH("ResetPrinters", 719, 720, 35, R, BTN),
    KV_PUSH("ResetAdapters", 715, 716, 33, R, BTN),
    KV_END,
};
// Queue carries no rights flag, yet menuItemSensitive still demands rights for it by its label
// 705. Look there as well before changing who may use an item.
const MenuItem gui_manage[] = {
    KV_PUSH("Queue", 705, 706, 48, 0, MENU_REGISTERED),
    KV_PUSH("Resource", 724, 725, 50, 0, MENU_REGISTERED),
    KV_PUSH("PrinterSetup", 703, 704, 52, R, MENU_REGISTERED),
    KV_PUSH("KVaction", 2641, 2642, 55, R, MENU_REGISTERED),
    KV_PUSH("KVpnp", 2643, 2644, 56, R, MENU_REGISTERED),
    KV_PUSH("KVquorvel", 2683, 2684, 67, R, MENU_REGISTERED),
    KV_END,
};
// Both menu bars share this table.
const MenuItem help_items[] = {
    KV_PUSH("About", 204, 205, 40, 0, BTN),
    KV_PUSH("HELP", 294, 296, 57, 0, BTN),
    KV_END,
};
// createMenuBar makes the last cascade the help menu of the bar, so MBHelp must stay just before
// the end row.
const MenuItem gui_bar[] = {
    KV_CASCADE("File", 277, 281, 0, gui_file),
    KV_CASCADE("Edit", 259, 260, 0, gui_edit),
    KV_CASCADE("View", 751, 752, 0, gui_view),
    KV_CASCADE("Change", 593, 597, R, gui_change),
    KV_CASCADE("Reset", 714, 718, R, gui_reset),
    KV_CASCADE("Manage", 673, 674, 0, gui_manage),
    KV_CASCADE("MBHelp", 294, 296, 0, help_items),
    KV_END,
};

// Codes 41, 42, 43 and 45 are the guarded actions of runMenuAction: while one of them runs,
// another is ignored.
const MenuItem tools_file[] = {
    KV_PUSH("Accept", 484, 485, 41, 0, MENU_REGISTERED),
    KV_PUSH("SetEntries", 562, 563, 42, 0, MENU_REGISTERED),
    KV_PUSH("Cancel", 227, 228, 45, 0, MENU_REGISTERED),
    KV_PUSH("Return", 560, 561, 43, 0, MENU_REGISTERED),
    KV_SEP,
    KV_PUSH("Exit", 272, 273, 1, 0, MENU_REGISTERED),
    KV_END,
};
const MenuItem tools_edit[] = {
    KV_PUSH("Clear", 235, 236, 6, 0, MENU_REGISTERED),
    KV_END,
};
const MenuItem tools_bar[] = {
    KV_CASCADE("File", 277, 281, 0, tools_file),
    KV_CASCADE("Edit", 259, 260, 0, tools_edit),
    KV_CASCADE("MBHelp", 294, 296, 0, help_items),
    KV_END,
};

const MenuItem message_popup[] = {
    KV_PUSH("Clear", 235, 236, 6, 0, MENU_REGISTERED),
    KV_END,
};

// Codes 23 and 13 act at once on the current printer, where the menu bar uses 24 and 14 to ask
// which printers are meant. Codes 16 and 18 open the selection dialog from here too.
const MenuItem row_edit[] = {
    KV_PUSH("ViewRefresh", 758, 757, 23, 0, BTN),
    KV_PUSH("ChangePrinterName", 598, 599, 16, R, BTN),
    KV_PUSH("ChangeAdapterComm", 594, 595, 18, R, BTN),
    KV_PUSH("RemovePrinter", 712, 711, 13, R, BTN),
    KV_END,
};
const MenuItem row_lock[] = {
    KV_PUSH("LockPanel", 670, 669, 36, R, BTN),
    KV_PUSH("UnlockPanel", 746, 745, 38, R, BTN),
    KV_END,
};
const MenuItem row_reset[] = {
    KV_PUSH("ResetPrinters", 721, 720, 34, R, BTN),
    KV_PUSH("ResetAdapters", 717, 716, 32, R, BTN),
    KV_END,
};
const MenuItem row_graphic[] = {
    KV_PUSH("ViewPrinterGraph", 696, 695, 27, 0, BTN),
    KV_PUSH("ViewPrinterOppanel", 699, 698, 29, 0, BTN),
    KV_END,
};
const MenuItem row_manage[] = {
    KV_PUSH("Resource", 724, 725, 49, 0, MENU_REGISTERED),
    KV_PUSH("PrinterSetup", 703, 704, 51, R, MENU_REGISTERED),
    KV_PUSH("PrinterSettings", 701, 702, 22, 0, MENU_REGISTERED),
    KV_PUSH("AdapterSettings", 582, 583, 21, 0, MENU_REGISTERED),
    KV_PUSH("ExtendedStatus", 732, 733, 25, 0, MENU_REGISTERED),
    KV_END,
};
// The cascades are filled by the recursion between add_items and make_cascade, and their buttons
// land in the same popup record, so popupMenuItem finds them by code whatever submenu they sit in.
const MenuItem row_popup[] = {
    {"label", 700, MNEMONIC_NONE, MENU_LABEL, 0, 0, LAB, nullptr},
    KV_SEP,
    KV_CASCADE("Edit", 259, 260, 0, row_edit),
    KV_CASCADE("Lock", 317, 667, R, row_lock),
    KV_CASCADE("Reset", 714, 718, R, row_reset),
    KV_CASCADE("Graphic", 659, 660, 0, row_graphic),
    KV_CASCADE("Manage", 673, 674, 0, row_manage),
    KV_END,
};

#undef KV_PUSH
#undef KV_SEP
#undef KV_CASCADE
#undef KV_END

// ---- state ----------------------------------------------------------------------------------------
struct text_buffers {
  // Running copies of the dialog's text fields. field_changed keeps them up to date, so
  // selectionOk never has to read the widgets.
  std::string host, read, write, name;
};

// Everything the menus remember between callbacks. The widget keys and slots are borrowed
// pointers; destroy callbacks take them out when the widget goes.
struct menus_state {
  // Indexed by action code. A slot holds either a registered menu button or the open selection
  // dialog of that code, which is why selectionDialog checks the widget class.
  Widget slots[MENU_WIDGET_SLOTS] = {};
  // True while one of the guarded actions of runMenuAction is running.
  bool guard = false;
  // Keeps the one second wait at the end of an action; tests switch it off.
  bool pause = true;
  // Printer numbers, not records, so a printer that has gone since it was chosen is noticed at the
  // next lookup.
  std::map<int, std::vector<int>> chosen;                   // by chosenSetKey
  // Same order as the rows of the dialog's list: list position 1 is element 0.
  std::map<int, std::vector<selection_item>> items;         // by dialog code
  std::map<int, text_buffers> buffers;                      // by dialog code
  std::map<Widget, std::map<int, Widget>> popups;           // popup -> code -> button
  // The field itself holds only mask characters, so this is the one place where the typed text can
  // be read back.
  std::map<Widget, std::string> masked;                     // masked field -> real text
};

// Built on the first call, so code that runs during static initialization can use it whatever the
// order of the source files.
menus_state& ms() {
  static menus_state s;
  return s;
}

// The number itself travels in the pointer, so nothing is allocated or freed. Going through
// intptr_t keeps the conversion the same width as a pointer; datum_code is the way back.
XtPointer code_datum(int code) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(code)); }
int datum_code(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// The mnemonic is the first byte of the translated message. Latin-1 keysyms equal their character
// codes, so that byte can serve as the KeySym directly. A missing or empty message gives no
// mnemonic.
KeySym mnemonic_of(int32_t message) {
  if (message == MNEMONIC_NONE || message <= 0) return NoSymbol;
  const std::string text = nls_message(message);
  return text.empty() ? NoSymbol : static_cast<KeySym>(static_cast<unsigned char>(text[0]));
}

// A widget being destroyed counts as closed: Xt destroys in two phases, and until the second one
// the pointer is still in its slot.
bool is_selection_dialog(Widget w) { return w && !w->core.being_destroyed && XmIsSelectionBox(w); }

// The slot may have been given to a newer widget by now, so it is cleared only if it still holds
// the one that is going away.
void slot_widget_destroyed(Widget w, XtPointer client, XtPointer) {
  const int code = datum_code(client);
  if (code >= 0 && code < MENU_WIDGET_SLOTS && ms().slots[code] == w) ms().slots[code] = nullptr;
}

void popup_destroyed(Widget w, XtPointer, XtPointer) { ms().popups.erase(w); }

printer_record* known_printer(int number) { return find_printer(number, getPrinterList()); }

// A null list gives an empty vector, and entries without a printer record are left out, so callers
// need not test for null.
std::vector<printer_record*> printers_of(const ptr_list* list) {
  std::vector<printer_record*> out;
  if (list)
    for (int32_t i = 0; i < list->size(); ++i)
      if (printer_record* p = printer_of(list->at(i))) out.push_back(p);
  return out;
}

// A blank stands in for a missing printer or port, because the result is put into message texts as
// a character.
char port_of(const printer_record* p) {
  const char c = p ? address_port(p->address.address) : 0;
  return c ? c : ' ';
}

// Gives an empty string when there is no server host.
std::string server_host_name() {
  int none = 0;
  const host_entry* h = get_server_host(&none, nullptr);
  return h ? h->name : std::string();
}

// The result can be null; save_selection is handed it as it is.
const host_entry* server_host() {
  int none = 0;
  return get_server_host(&none, nullptr);
}

// The configured name comes first; the name of the open X connection is the fallback. The result
// may still be empty when there is neither.
std::string display_name() {
  std::string d = getDisplayName();
  if (d.empty() && getXDisplay()) d = DisplayString(getXDisplay());
  return d;
}

// The caller owns the result and frees it with XmStringFree; Motif copies strings given as
// resources, so that can happen right after the widget is created.
XmString xms(const std::string& text) { return makeXmString(text.c_str()); }

// A fixed format with one text.
std::string with_text(const char* format, const std::string& text) {
  // The format must hold exactly one %s. Its two characters are replaced by the text, so format
  // length plus text length plus one is always enough: "%s!" with "abc" gets 7 bytes and uses 5.
  std::vector<char> buf(std::strlen(format) + text.size() + 1);
  std::snprintf(buf.data(), buf.size(), format, text.c_str());
  return buf.data();
}

// ---- builders -------------------------------------------------------------------------------------
void add_items(Widget menu, const MenuItem* items, std::map<int, Widget>* record);

// Builds one menu title with its pulldown. The pulldown comes first because the cascade button
// takes it as its submenu when it is created.
Widget make_cascade(Widget parent, const MenuItem& item, std::map<int, Widget>* record) {
  Widget pulldown = XmCreatePulldownMenu(parent, const_cast<char*>("pulldown"), nullptr, 0);
  XmString label = xms(nls_message(item.label));
  Arg a[5];
  Cardinal n = 0;
  XtSetArg(a[n], XmNsubMenuId, pulldown); ++n;
  XtSetArg(a[n], XmNlabelString, label); ++n;
  XtSetArg(a[n], XmNmnemonic, mnemonic_of(item.mnemonic)); ++n;
  XtSetArg(a[n], XmNuserData, nullptr); ++n;
  Widget cascade = XmCreateCascadeButtonGadget(parent, const_cast<char*>(item.name), a, n);
  XmStringFree(label);
  // Without rights the title is greyed out, which closes off the whole submenu whatever its items
  // say.
  XtSetSensitive(cascade, (!item.needsRights || is_administrator()) ? True : False);
  XtManageChild(cascade);
  // The record is passed down, so buttons of nested menus are noted along with those of the popup
  // itself. It is null for menu bars.
  add_items(pulldown, item.submenu, record);
  return cascade;
}

// Fills a menu from a table and calls make_cascade for submenus, which calls back here. A null
// table adds nothing. The record, if given, receives each push button by its code.
void add_items(Widget menu, const MenuItem* items, std::map<int, Widget>* record) {
  for (const MenuItem* it = items; it && it->name; ++it) {
    const MenuItem& item = *it;
    switch (item.type) {
      case MENU_CASCADE: make_cascade(menu, item, record); break;
      case MENU_SEPARATOR: XtManageChild(XmCreateSeparatorGadget(menu, const_cast<char*>("sep"), nullptr, 0)); break;
      case MENU_LABEL: {
        XmString label = xms(nls_message(item.label));
        Arg a[2];
        XtSetArg(a[0], XmNlabelString, label);
        XtSetArg(a[1], XmNuserData, nullptr);
        XtManageChild(XmCreateLabelGadget(menu, const_cast<char*>(item.name), a, 2));
        XmStringFree(label);
        break;
      }
      case MENU_PUSH: {
        XmString label = xms(nls_message(item.label));
        Arg a[3];
        XtSetArg(a[0], XmNlabelString, label);
        XtSetArg(a[1], XmNmnemonic, mnemonic_of(item.mnemonic));
        // The code is kept as user data as well as client data, so it can also be read from the
        // widget itself.
        XtSetArg(a[2], XmNuserData, code_datum(item.action));
        Widget b = XmCreatePushButtonGadget(menu, const_cast<char*>(item.name), a, 3);
        XmStringFree(label);
        XtAddCallback(b, XmNactivateCallback, menuButtonCallback, code_datum(item.action));
        XtSetSensitive(b, menuItemSensitive(item) ? True : False);
        XtManageChild(b);
        // A code may sit in several menus, as 6 does; the slot then belongs to the menu built
        // last. An unregistered item clears the slot instead, so that no earlier button is found
        // under its code.
        if (item.registration == MENU_REGISTERED)
          setMenuWidget(item.action, b);
        else if (item.action >= 0 && item.action < MENU_WIDGET_SLOTS && !is_selection_dialog(ms().slots[item.action]))
          // An open selection dialog keeps its slot, so asking for it again still raises it.
          ms().slots[item.action] = nullptr;
        if (record) (*record)[item.action] = b;
        break;
      }
      // A wrong type in a table costs only that one item: it is reported and the loop goes on.
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "Error: Unknown menubar type: %d.\n", item.type);
        appendMessage(text);
      }
    }
  }
}

// ---- selection dialogs ----------------------------------------------------------------------------
text_buffers& buffers_of(int code) { return ms().buffers[code]; }

// Numbers follow field_datum; anything other than 0, 1 or 2 means the name.
std::string* buffer_field(int code, int field) {
  text_buffers& b = buffers_of(code);
  switch (field) {
    case 0: return &b.host;
    case 1: return &b.read;
    case 2: return &b.write;
    default: return &b.name;
  }
}

// Client data of a field: code * 4 + field (0 host, 1 read, 2 write, 3 name).
XtPointer field_datum(int code, int field) { return code_datum(code * 4 + field); }

// Runs before the field changes and may alter the incoming text. Host and name are filtered, the
// write field is masked and the read field passes unchanged. A pure deletion brings no text and is
// left to field_deleted.
void field_verify(Widget w, XtPointer client, XtPointer call) {
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
  const int field = datum_code(client) % 4;
  if (!cb || !cb->text || !cb->text->ptr || cb->text->length <= 0) return;
  if (field == 0 || field == 3) {
    std::string kept;
    for (int i = 0; i < cb->text->length; ++i) {
      const char c = cb->text->ptr[i];
      if (selectionTextAllowed(c)) {
        kept += c;
      } else {
        // Each refused character is reported by itself, so pasting three of them gives three
        // messages.
        appendMessage(nls_message(517, c));
      }
    }
    if (kept.empty()) {
      // Cancelling drops the whole edit, so a selection that was about to be overwritten keeps its
      // old text.
      cb->doit = False;
      return;
    }
    // The filtered text is never longer than the original, so it fits in Motif's own buffer: "a b"
    // becomes "ab" with length 2, as blanks are not allowed.
    if (static_cast<int>(kept.size()) != cb->text->length) {
      std::memcpy(cb->text->ptr, kept.data(), kept.size());
      cb->text->length = static_cast<int>(kept.size());
    }
    return;
  }
  if (field == 2) {
    // The write community is a secret: the field shows stars, the real text is kept aside.
    std::string& real = ms().masked[w];
    // Both ends are clamped to the stored text, since std::string::replace throws if the start
    // lies beyond the end.
    const size_t start = static_cast<size_t>(std::min<long>(cb->startPos, static_cast<long>(real.size())));
    const size_t end = static_cast<size_t>(std::min<long>(cb->endPos, static_cast<long>(real.size())));
    // Applies the same edit to the real text: typing x over positions 1 to 2 of "abc" gives "axc".
    // This has to come before the next line, which overwrites the typed characters.
    real.replace(start, end - start, std::string(cb->text->ptr, static_cast<size_t>(cb->text->length)));
    for (int i = 0; i < cb->text->length; ++i) cb->text->ptr[i] = MASK_CHAR;
  }
}

// Sits on the same callback list as field_verify and so sees every edit too. It skips those that
// bring text, or an overwritten selection would be taken out of the real text twice.
void field_deleted(Widget w, XtPointer client, XtPointer call) {
  // Deletions of the masked field come here with no text.
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
  if (!cb || datum_code(client) % 4 != 2) return;
  if (cb->text && cb->text->length > 0) return;
  std::string& real = ms().masked[w];
  const size_t start = static_cast<size_t>(std::min<long>(cb->startPos, static_cast<long>(real.size())));
  const size_t end = static_cast<size_t>(std::min<long>(cb->endPos, static_cast<long>(real.size())));
  // Deleting positions 1 to 3 of "abcd" leaves "ad", just as the masked field loses two stars.
  real.erase(start, end - start);
}

// Runs after the edit was accepted, so the buffer never holds text that field_verify refused.
void field_changed(Widget w, XtPointer client, XtPointer) {
  const int code = datum_code(client) / 4;
  const int field = datum_code(client) % 4;
  std::string* buffer = buffer_field(code, field);
  // Reading the widget would give only mask characters, so the buffer is filled from the text kept
  // aside.
  if (field == 2) {
    *buffer = ms().masked[w];
    return;
  }
  // Motif returns an allocated copy that has to be released with XtFree, which also accepts null.
  char* t = XmTextFieldGetString(w);
  *buffer = t ? t : "";
  XtFree(t);
}

// The map is keyed by pointer. A leftover entry would keep the real text and could be picked up by
// a later widget at the same address.
void field_destroyed(Widget w, XtPointer, XtPointer) { ms().masked.erase(w); }

// Adds a label and a text field to the form and ties the field to its buffer. The callbacks are
// attached before the preset is written, so the preset goes through the same filter and mask as
// typed text.
Widget add_field(Widget form, int code, int field, int label, int max_length, const std::string& preset) {
  XmString text = xms(nls_message(label));
  Arg a[2];
  XtSetArg(a[0], XmNlabelString, text);
  XtManageChild(XmCreateLabelGadget(form, const_cast<char*>("LabelField"), a, 1));
  XmStringFree(text);
  XtSetArg(a[0], XmNmaxLength, max_length);
  Widget f = XmCreateTextField(form, const_cast<char*>("TextField"), a, 1);
  XtAddCallback(f, XmNmodifyVerifyCallback, field_verify, field_datum(code, field));
  XtAddCallback(f, XmNmodifyVerifyCallback, field_deleted, field_datum(code, field));
  XtAddCallback(f, XmNvalueChangedCallback, field_changed, field_datum(code, field));
  XtAddCallback(f, XmNdestroyCallback, field_destroyed, nullptr);
  *buffer_field(code, field) = preset;
  // The real text must start empty, because setting the preset inserts into it through
  // field_verify.
  if (field == 2) ms().masked[f] = "";
  // XmTextFieldSetString runs the verify and changed callbacks. For the write field that is what
  // turns the preset into stars on screen while the real value goes to the buffer.
  if (!preset.empty()) XmTextFieldSetString(f, const_cast<char*>(preset.c_str()));
  XtManageChild(f);
  return f;
}

// Codes 12, 16, 18 and 59 need typed input besides the list; for the others the dialog stays as it
// is.
void add_extra_fields(Widget dialog, int code) {
  const char* name = code == 16 || code == 59 ? "PrinterNameForm" : "CommunityForm";
  if (code != 12 && code != 16 && code != 18 && code != 59) return;
  Arg a[3];
  XtSetArg(a[0], XmNmarginWidth, 0);
  XtSetArg(a[1], XmNmarginHeight, 0);
  Widget form = XmCreateRowColumn(dialog, const_cast<char*>(name), a, 2);
  // Buffers outlive the dialog, so whatever was typed the last time is dropped before new fields
  // are made.
  buffers_of(code) = text_buffers{};
  const std::string community = default_community();
  if (code == 12) add_field(form, code, 0, 663, 255, "");
  // Both communities start from the default, so pressing OK at once uses it for reading and for
  // writing.
  if (code == 12 || code == 18) {
    add_field(form, code, 1, 709, 80, community);
    add_field(form, code, 2, 768, 80, community);
  }
  if (code == 16 || code == 59) add_field(form, code, 3, code == 59 ? 2376 : 677, 80, "");
  XtManageChild(form);
}

Widget ok_button(Widget dialog) { return XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON); }

// Whether the printer can show a web page: a known printer whose print server runs one.
bool browser_check(int number, Widget dialog) {
  // The two refusals have separate messages: one for a number that no longer has a printer, one
  // for a printer whose adapter type is 6 or lower.
  printer_record* p = known_printer(number);
  bool ok = false;
  if (!p) {
    nls_report(679, MSG_TYPE_INFO, "CAST", "");
  } else if (p->address.adapter_type > 6) {
    ok = true;
  } else {
    nls_report(2786, MSG_TYPE_INFO, "CAST", "");
  }
  // OK stays greyed out until a suitable printer is picked. Callers without a dialog pass null and
  // use only the result.
  if (dialog) XtSetSensitive(ok_button(dialog), ok ? True : False);
  return ok;
}

// Called for each change in the list. It rebuilds the chosen set from the whole selection instead
// of tracking differences, so a click that deselects everything leaves the set empty.
void selectionChanged(Widget list, XtPointer client, XtPointer) {
  const int code = datum_code(client);
  int* positions = nullptr;
  int count = 0;
  std::vector<int> chosen_positions;
  // Motif allocates the positions array and the caller frees it. The call returns False when
  // nothing is selected, and the empty vector then clears the set.
  if (XmListGetSelectedPos(list, &positions, &count) && positions) {
    chosen_positions.assign(positions, positions + count);
    XtFree(reinterpret_cast<char*>(positions));
  }
  std::vector<int>& set = ms().chosen[chosenSetKey(code)];
  set = chosenPrinters(ms().items[code], chosen_positions);
  // The browser dialog checks its choice at once, so an unsuitable printer is refused before OK
  // can be pressed.
  if (code == 54 && !set.empty()) browser_check(set.front(), selectionDialog(54));
}

// Puts the count in front of the numbers, the form printer_selection is given: 3 and 7 become 2,
// 3, 7, and an empty choice becomes a single 0.
std::vector<int32_t> selection_words(const std::vector<int>& numbers) {
  std::vector<int32_t> words{static_cast<int32_t>(numbers.size())};
  words.insert(words.end(), numbers.begin(), numbers.end());
  return words;
}

// Only the first chosen printer is used, and the list for code 54 is single select. The printer is
// looked up again because it may have gone since it was picked.
void launchBrowserForChoice() {
  const std::vector<int>& set = chosenSet(54);
  if (set.empty()) {
    nls_report(2783, MSG_TYPE_INFO, "NOONS", "");
    return;
  }
  printer_record* p = known_printer(set.front());
  if (!p) {
    nls_report(679, MSG_TYPE_INFO, "CAST", "");
    return;
  }
  std::optional<std::string> dotted = hostToDottedAddress(printer_host_name(p).c_str());
  if (!dotted) {
    // A host the resolver does not know is still reached by the address the server gave.
    const auto bytes = address_ip_bytes(p->address.address);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    dotted = text;
  }
  // Either way the browser is given a dotted address, so it does not have to resolve the printer's
  // name itself.
  openBrowser(*dotted);
}

// Carries out the dialog's action for the chosen printers. Typed values come from the buffers, and
// an empty required field means that nothing is sent.
void selectionOk(int code) {
  // Taken as a copy, since confirmMenuAction pumps server events inside the loops below and the
  // stored set could change meanwhile.
  std::vector<int> chosen = chosenSet(code);
  text_buffers& b = buffers_of(code);
  switch (code) {
    case 12:
      // All three fields are needed. The buffers are cleared below whether or not the printer was
      // added.
      if (!b.host.empty() && !b.read.empty() && !b.write.empty()) {
        if (addPrinter(b.host, b.read, b.write, "")) {
          std::string host = b.host;
          const char port = split_port(host);
          nls_report(230, MSG_TYPE_INFO, "CAST", "", host, port);
        }
      }
      b = text_buffers{};
      break;
    // Removal is confirmed printer by printer: two chosen printers bring up two questions.
    case 14:
      for (int n : chosen)
        if (getListShown()) confirmMenuAction(13, n);
      break;
    // Sends the new name along with the printer's present communities, so those stay as they are.
    // Case 18 does the reverse and keeps the name.
    case 16:
      if (!b.name.empty())
        for (int n : chosen) {
          printer_record* p = known_printer(n);
          // A printer that has gone is skipped and the remaining ones are still handled.
          if (!p) {
            std::printf("No PHNP. %d %s\n", __LINE__, "menus.cpp");
            continue;
          }
          kv_change_printer(p->address.address, b.name, printer_read_community(p), printer_write_community(p),
                            kvCallback, n);
          setRecreateRow(n);
        }
      break;
    case 18:
      if (!b.read.empty() && !b.write.empty())
        for (int n : chosen) {
          printer_record* p = known_printer(n);
          if (!p) {
            std::printf("No PHNP. %d %s\n", __LINE__, "menus.cpp");
            continue;
          }
          kv_change_printer(p->address.address, printer_display_name(p), b.read, b.write, kvCallback, n);
        }
      break;
    case 24:
      // The whole set is handed over before the first refresh starts.
      setChosenRefresh(chosen);
      for (int n : chosen) confirmMenuAction(23, n);
      break;
    case 26:
    case 28:
    case 30:
    case 33:
    case 35:
    case 37:
    case 39:
      // Each of these dialog codes is one above the code that acts on a single printer: 26 runs
      // 25, 33 runs 32 and 39 runs 38. New pairs must keep that distance to be added here.
      for (int n : chosen) confirmMenuAction(code - 1, n);
      break;
    case 31: {
      const std::vector<int32_t> words = selection_words(chosen);
      apply_selection(printer_selection(words));
      break;
    }
    case 54: launchBrowserForChoice(); break;
    // Works on the set shared with code 31, because chosenSetKey maps 59 to 31.
    case 59: {
      const std::vector<int32_t> words = selection_words(chosen);
      save_selection(printer_selection(words), b.name, server_host());
      break;
    }
    default: break;
  }
  // An OK uses up the choice. For codes 31 and 59, and for 24 and 54, this empties the set for
  // both dialogs of the pair.
  ms().chosen[chosenSetKey(code)].clear();
}

void selection_ok(Widget, XtPointer client, XtPointer) { selectionOk(datum_code(client)); }

// Does nothing for a code without a spec or a spec without a help topic.
void selection_help(Widget, XtPointer client, XtPointer) {
  if (std::optional<selection_spec> spec = selectionSpec(datum_code(client)); spec && spec->help)
    show_help(std::nullopt, std::string(spec->help));
}

// A closed dialog is destroyed, not kept hidden, so the next opening builds its list from the
// printers known then. The test avoids destroying a shell that is already on its way out.
void selection_popdown(Widget shell, XtPointer, XtPointer) {
  if (!shell->core.being_destroyed) XtDestroyWidget(shell);
}

// The items go with the dialog, as list positions mean nothing without its list.
void selection_destroyed(Widget w, XtPointer client, XtPointer) {
  const int code = datum_code(client);
  if (ms().slots[code] == w) ms().slots[code] = nullptr;
  ms().items.erase(code);
}

void raise_dialog(Widget dialog) {
  XtManageChild(dialog);
  Widget shell = XtParent(dialog);
  // XRaiseWindow needs a real window, and an unrealized shell has none yet.
  if (shell && XtIsRealized(shell)) XRaiseWindow(XtDisplay(shell), XtWindow(shell));
}

// ---- confirmations --------------------------------------------------------------------------------
void question_destroy(Widget w, XtPointer, XtPointer) {
  // Motif puts the message box in a dialog shell of its own. Destroying the shell takes the box
  // along; destroying the box alone would leave the shell behind.
  Widget shell = XtParent(w);
  XtDestroyWidget(shell && XtIsShell(shell) ? shell : w);
}

// Client data of a question: the code in the low 8 bits, the printer number above.
XtPointer question_datum(int code, int number) {
  // Code 13 for printer 5 becomes 5 * 256 + 13 = 1293; question_ok gets 13 from the low byte and 5
  // from the shift. Codes must stay below 256.
  return reinterpret_cast<XtPointer>((static_cast<intptr_t>(number) << 8) | code);
}

// The question may have been open for a while, so the printer is looked up again by number. If it
// has gone, the request is dropped without a message.
void confirmed(int code, int number) {
  printer_record* p = known_printer(number);
  switch (code) {
    case 13: removeChosenPrinter(number); return;
    case 32:
      if (p) kv_reset_adapter(p->address.address, resetAdapterCallback, number);
      return;
    case 34:
      if (p) kv_reset_printer(p->address.address, resetPrinterCallback, number);
      return;
    case 36:
      if (p) kv_lock_panel(p->address.address, lockPanelCallback, number);
      return;
    case 38:
      if (p) kv_unlock_panel(p->address.address, lockPanelCallback, number);
      return;
    default: std::printf("MenuButton: %d.\n", code);
  }
}

void question_ok(Widget w, XtPointer client, XtPointer) {
  const intptr_t datum = reinterpret_cast<intptr_t>(client);
  // The datum is a plain value and not memory of the widget, so it can still be used after the
  // question is told to go.
  question_destroy(w, nullptr, nullptr);
  confirmed(static_cast<int>(datum & 0xff), static_cast<int>(datum >> 8));
}

// Only puts up the question and returns; the action runs later from question_ok. Callers must not
// expect anything to have been done when this returns.
void ask(int code, int number, const std::string& text) {
  Widget parent = getWorkWindow() ? getWorkWindow() : getTopLevel();
  // With no window to attach to there is no question, and so no action either.
  if (!parent) return;
  XmString ok = xms(nls_message(357)), cancel = xms(nls_message(227)), message = xms(text);
  Arg a[10];
  Cardinal n = 0;
  XtSetArg(a[n], XmNokLabelString, ok); ++n;
  XtSetArg(a[n], XmNcancelLabelString, cancel); ++n;
  XtSetArg(a[n], XmNmessageString, message); ++n;
  XtSetArg(a[n], XmNmessageAlignment, XmALIGNMENT_CENTER); ++n;
  // The buttons must not merely hide the box: both callbacks destroy it, so no hidden questions
  // pile up.
  XtSetArg(a[n], XmNautoUnmanage, False); ++n;
  XtSetArg(a[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL); ++n;
  XtSetArg(a[n], XmNuserData, code_datum(code)); ++n;
  Widget q = XmCreateQuestionDialog(parent, const_cast<char*>("Question"), a, n);
  XmStringFree(ok);
  XmStringFree(cancel);
  XmStringFree(message);
  XtVaSetValues(XtParent(q), XtNtitle, " ", XmNmwmDecorations, 14, XmNmwmFunctions, 6, nullptr);
  // No help callback is attached to questions, so the button is taken away.
  XtUnmanageChild(XmMessageBoxGetChild(q, XmDIALOG_HELP_BUTTON));
  XtAddCallback(q, XmNcancelCallback, question_destroy, nullptr);
  XtAddCallback(q, XmNokCallback, question_ok, question_datum(code, number));
  XtManageChild(q);
}

// Actions are found by name at run time. An unknown name is passed to refuse_gui_action and
// nothing is called.
void run_gui_action(const char* name, printer_record* p, void* call_data) {
  if (gui_operation op = findGuiAction(name))
    op(nullptr, p, call_data);
  else
    refuse_gui_action(name);
}

void message_line(int code) {
  char text[48];
  std::snprintf(text, sizeof text, "\nMenuButton: %d.", code);
  appendMessage(text);
}

}  // namespace

// ---- tables ---------------------------------------------------------------------------------------
const MenuItem* guiMenuBarTable() { return gui_bar; }
const MenuItem* toolsMenuBarTable() { return tools_bar; }
const MenuItem* messagePopupTable() { return message_popup; }
const MenuItem* printerPopupTable() { return row_popup; }

// ---- widget table ---------------------------------------------------------------------------------
void clearMenuWidgets() {
  // Only forgets the pointers; the widgets themselves are not destroyed here.
  for (Widget& w : ms().slots) w = nullptr;
}

// Codes outside the table are ignored. Passing null empties the slot without adding a destroy
// callback.
void setMenuWidget(int code, Widget w) {
  if (code < 0 || code >= MENU_WIDGET_SLOTS) return;
  ms().slots[code] = w;
  // A slot never outlives its widget.
  if (w) XtAddCallback(w, XmNdestroyCallback, slot_widget_destroyed, code_datum(code));
}

Widget getMenuWidget(int code) {
  if (code < 0 || code >= MENU_WIDGET_SLOTS) return nullptr;
  return ms().slots[code];
}

// Does nothing if the code has no widget, so callers need not know whether the menu has been
// built.
void enableMenuItem(int code) {
  if (Widget w = getMenuWidget(code)) XtVaSetValues(w, XtNsensitive, True, nullptr);
}

void disableMenuItem(int code) {
  if (Widget w = getMenuWidget(code)) XtVaSetValues(w, XtNsensitive, False, nullptr);
}

// ---- builders -------------------------------------------------------------------------------------
bool menuItemSensitive(const MenuItem& item) {
  const bool rights = is_administrator() != 0;
  // Rights are tested first, so the tool checks below can only narrow what the flag in the table
  // allows.
  if (item.needsRights && !rights) return false;
  // Chosen by label number, not by action code: changing a label in the table means changing it
  // here too. The program names must match those in toolCommand.
  switch (item.label) {
    case 705: return rights && tool_installed("vtrprt");
    case 2641: return rights && tool_installed("kv_action");
    // This one needs the real root user; administrator rights alone are not enough.
    case 2643: return ::getuid() == 0 && tool_installed("kv_pnp");
    case 2683: return rights && tool_installed("kv_nps");
    default: return true;
  }
}

// The attachments pin the bar to the top and both sides and take effect when the parent is a form.
// A null table gives an empty bar.
Widget createMenuBar(Widget parent, const MenuItem* table) {
  Widget bar = XmCreateMenuBar(parent, const_cast<char*>("menuBar"), nullptr, 0);
  XtVaSetValues(bar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                XmATTACH_FORM, nullptr);
  Widget last = nullptr;
  for (const MenuItem* it = table; it && it->name; ++it)
    last = createPulldownMenu(bar, it->name, it->label, it->mnemonic, it->submenu, it->needsRights);
  // Motif sets the help widget apart at the far end of the bar, which is why the table order
  // matters.
  if (last) XtVaSetValues(bar, XmNmenuHelpWidget, last, nullptr);
  XtManageChild(bar);
  return bar;
}

Widget createPulldownMenu(Widget parent, const char* name, int32_t label, int32_t mnemonic, const MenuItem* items,
                          int32_t needsRights) {
  // Wraps the arguments in a table row so that this entry point and nested submenus share
  // make_cascade. The row is needed only during the call.
  const MenuItem record{name, label, mnemonic, MENU_CASCADE, 0, needsRights, CAS, items};
  return make_cascade(parent, record, nullptr);
}

Widget createPopupMenu(Widget parent, const MenuItem* table) {
  Widget popup = XmCreatePopupMenu(parent, const_cast<char*>("menuPopup"), nullptr, 0);
  // The reference stays valid while add_items fills it, because std::map does not move its
  // entries.
  std::map<int, Widget>& record = ms().popups[popup];
  add_items(popup, table, &record);
  XtAddCallback(popup, XmNdestroyCallback, popup_destroyed, nullptr);
  return popup;
}

// Uses find and not the index operator, so that asking about an unknown popup or code does not add
// an empty entry.
Widget popupMenuItem(Widget popup, int code) {
  auto it = ms().popups.find(popup);
  if (it == ms().popups.end()) return nullptr;
  auto b = it->second.find(code);
  return b == it->second.end() ? nullptr : b->second;
}

// ---- actions --------------------------------------------------------------------------------------
void menuButtonCallback(Widget w, XtPointer client, XtPointer) { runMenuAction(w, datum_code(client)); }

// The one entry point for menu codes: launches a tool, acts on the current printer, moves through
// the dialogs or opens a selection. The widget argument is not used, so callers may pass null.
void runMenuAction(Widget, int code) {
  menus_state& s = ms();
  const bool guarded = code == 41 || code == 44 || code == 42 || code == 43 || code == 45;
  // Leaves before the cursor is touched, since the action already running still needs its watch
  // cursor.
  if (guarded && s.guard) return;
  Widget work = getWorkWindow();
  // If the guard is set, this call comes from inside a guarded action that has set the cursor
  // already and will reset it itself.
  if (!s.guard) defineCursor(work, XC_watch);
  switch (code) {
    case 1: cleanup_and_exit(0); break;
    case 5:
      if (Widget owner = getSelectionOwner()) XmTextRemove(owner);
      break;
    case 6: clearMessageWindow(); break;
    case 10:
    case 11:
    case 19:
    case 20:
    case 48:
    case 50:
    case 52:
    case 55:
    case 56:
    case 67: launchTool(code); break;
    case 13:
    case 21:
    case 22:
    case 23:
    case 25:
    case 27:
    case 29:
    case 32:
    case 34:
    case 36:
    case 38:
    case 49:
    // Zero tells confirmMenuAction to use the current printer.
    case 51: confirmMenuAction(code, 0); break;
    case 40: aboutDialog(work ? work : getTopLevel(), 1); break;
    case 41:
    case 44:
    case 42:
    case 43:
    case 45: {
      // Must be set back at the end of this block. A return added in between would leave all
      // guarded actions and the cursor handling switched off.
      s.guard = true;
      if (code == 42) {
        run_named_action("reset_current_adapter()");
      } else if (code == 43) {
        // finish_action is made to return to the menu for this one call, and the earlier setting
        // is then put back.
        const int kept = returns_to_menu();
        set_return_to_menu(1);
        finish_action();
        set_return_to_menu(kept);
        unmapAcceptButton();
        unmapApplyButton();
        // The active node is shown again after the buttons are unmapped; there may be none.
        if (node* n = active_node()) showNode(n);
      } else if (code == 45) {
        go_back();
      } else {
        go_forward();
      }
      s.guard = false;
      break;
    }
    case 46: appendMessage("\nMenuButton NEXT."); break;
    case 47: appendMessage("\nMenuButton PREVIOUS."); break;
    case 53: PrinterSearchCallback(work); break;
    case 54: viewPrinterHomePage(code); break;
    case 57: show_help(); break;
    case 68: nls_report(2790, MSG_TYPE_QUESTION_ACTION, "NR", "restart()"); break;
    case 12:
    case 14:
    case 16:
    case 18:
    case 24:
    case 26:
    case 28:
    case 30:
    case 31:
    case 33:
    case 35:
    case 37:
    case 39:
    case 59: showPrinterSelection(code); break;
    default: message_line(code); break;
  }
  // The guard is off again once the outermost action ends, so only that one waits and resets the
  // cursor.
  if (!s.guard) {
    if (s.pause) ::sleep(1);
    // The work window is fetched anew because the action may have replaced it.
    undefineCursor(getWorkWindow());
  }
}

// Opens the dialog for a code and fills it with the printers that selectionAccepts lets through.
// Later steps run from its callbacks: selectionChanged keeps the choice and selectionOk acts on
// it.
void showPrinterSelection(int code) {
  std::optional<selection_spec> spec = selectionSpec(code);
  if (!spec) return;
  // There is at most one open dialog per code; asking again brings the existing one forward.
  if (Widget open = selectionDialog(code)) {
    raise_dialog(open);
    return;
  }
  Widget parent = getWorkWindow() ? getWorkWindow() : getTopLevel();
  if (!parent) return;
  XmString ok = xms(nls_message(357)), cancel = xms(nls_message(227)), help = xms(nls_message(294));
  XmString list_label = xms(nls_message(code == 18 || code == 33 ? 662 : 691));
  Arg a[8];
  Cardinal n = 0;
  XtSetArg(a[n], XmNokLabelString, ok); ++n;
  XtSetArg(a[n], XmNcancelLabelString, cancel); ++n;
  XtSetArg(a[n], XmNhelpLabelString, help); ++n;
  XtSetArg(a[n], XmNlistLabelString, list_label); ++n;
  XtSetArg(a[n], XmNuserData, code_datum(code)); ++n;
  Widget d = XmCreateSelectionDialog(parent, const_cast<char*>("printerSelection"), a, n);
  XmStringFree(ok);
  XmStringFree(cancel);
  XmStringFree(help);
  XmStringFree(list_label);
  const std::string title = nls_message(spec->title);
  // The box sits in its own dialog shell, and title and popdown belong to that shell.
  Widget shell = XtParent(d);
  XtVaSetValues(shell, XtNtitle, title.c_str(), XmNmwmDecorations, 14, XmNmwmFunctions, 6, nullptr);
  // This is what lets selectionDialog find the open dialog later.
  setMenuWidget(code, d);
  XtAddCallback(d, XmNdestroyCallback, selection_destroyed, code_datum(code));
  XtAddCallback(shell, XmNpopdownCallback, selection_popdown, nullptr);
  XtAddCallback(d, XmNokCallback, selection_ok, code_datum(code));
  XtAddCallback(d, XmNhelpCallback, selection_help, code_datum(code));

  Widget list = XmSelectionBoxGetChild(d, XmDIALOG_LIST);
  unsigned char policy = spec->policy;
  // Without rights the adapter dialog is cut down to one choice at a time.
  if (code == 18 && !is_administrator()) policy = XmSINGLE_SELECT;
  // Code 12 has policy 0 in its spec and gets single select here.
  XtVaSetValues(list, XmNselectionPolicy, static_cast<int>(policy ? policy : static_cast<unsigned char>(XmSINGLE_SELECT)), nullptr);
  // The policy decides which of the two callbacks Motif calls, so both lead to the same handler.
  XtAddCallback(list, XmNsingleSelectionCallback, selectionChanged, code_datum(code));
  XtAddCallback(list, XmNextendedSelectionCallback, selectionChanged, code_datum(code));

  // Codes 26, 28 and 30 offer only the printers now on show; the others offer all known ones.
  std::vector<printer_record*> source = printers_of(spec->on_show ? getCurrentPrinters() : getPrinterList());
  std::vector<selection_item>& items = ms().items[code];
  items = selectionItems(code, source);
  for (const selection_item& item : items) {
    XmString s = xms(item.text);
    // Position 0 appends, which keeps the rows in the order of the stored items. selectionChanged
    // relies on that match.
    XmListAddItemUnselected(list, s, 0);
    XmStringFree(s);
  }
  // Has to come before the preselection below, whose callback writes the new choice into this set.
  ms().chosen[chosenSetKey(code)].clear();
  for (unsigned char child : {XmDIALOG_TEXT, XmDIALOG_SELECTION_LABEL, XmDIALOG_APPLY_BUTTON})
    if (Widget c = XmSelectionBoxGetChild(d, child)) XtUnmanageChild(c);
  add_extra_fields(d, code);

  if (code == 12) {
    // Add Printer only shows what is known: the list cannot be chosen from, only scrolled.
    XtSetSensitive(list, False);
    Widget bar = nullptr;
    // The scroll bars are children of the scrolled window around the list, not of the list, so
    // they can be made sensitive on their own.
    XtVaGetValues(XtParent(list), XmNverticalScrollBar, &bar, nullptr);
    if (bar) XtSetSensitive(bar, True);
    XtVaGetValues(XtParent(list), XmNhorizontalScrollBar, &bar, nullptr);
    if (bar) XtSetSensitive(bar, True);
  } else {
    // Zero means there is no current printer. The search ends at the first row whose item holds
    // it, and the position counts from 1.
    const int current = get_current_printer();
    int position = 0;
    for (size_t i = 0; i < items.size() && !position; ++i)
      if (current && std::find(items[i].printers.begin(), items[i].printers.end(), current) != items[i].printers.end())
        position = static_cast<int>(i) + 1;
    if (position) {
      // True makes the list call selectionChanged. Without that the row would look chosen while
      // the set stayed empty, and OK would do nothing.
      XmListSelectPos(list, position, True);
      XmListSetBottomPos(list, position);
    } else if (!items.empty()) {
      // The row is selected and deselected without notifying, so nothing ends up chosen and the
      // set stays empty.
      XmListSelectPos(list, 1, False);
      XmListDeselectPos(list, 1);
    }
  }
  // Managing the box pops it up, so it comes last, when the list and the extra fields are
  // complete.
  XtManageChild(d);
}

void viewPrinterHomePage(int code) { showPrinterSelection(code); }

// Runs a code for one printer, or for the current one if the number is 0. Removing, resetting,
// locking and unlocking go through a question first; the other codes act at once.
void confirmMenuAction(int code, int printer_number) {
  const int number = printer_number ? printer_number : get_current_printer();
  printer_record* p = known_printer(number);
  if (!p) {
    nls_report(679, MSG_TYPE_INFO, "CAST", "");
  } else {
    const std::string& name = printer_display_name(p);
    const char port = port_of(p);
    switch (code) {
      case 13: ask(code, number, nls_message(713, name, port)); break;
      // Codes 21 and 22 run the same action, and only the call data differs: 100 here, null for
      // 22.
      case 21: run_gui_action("detailed_settings()", p, reinterpret_cast<void*>(100)); break;
      case 22: run_gui_action("detailed_settings()", p, nullptr); break;
      case 23: refreshPrinter(p); break;
      case 25: run_gui_action("create_ext_status()", p, nullptr); break;
      case 27: openPrinterView(p); break;
      // Imitates a button press for openPanelWindow. The structure lives on the stack, so it is
      // valid only during that call, and a printer without a row passes a null button.
      case 29: {
        const row_entry* row = find_printer_row(number);
        XmPushButtonCallbackStruct reason{};
        reason.reason = XmCR_ACTIVATE;
        reason.click_count = 100;
        openPanelWindow(row ? row->state_button : nullptr, p, &reason);
        break;
      }
      case 32: ask(code, number, nls_message(722, name)); break;
      case 34: ask(code, number, nls_message(723, name, port)); break;
      case 36: ask(code, number, nls_message(671, name, port)); break;
      case 38: ask(code, number, nls_message(747, name, port)); break;
      case 49: run_gui_action("resource_manager()", p, nullptr); break;
      case 51: run_gui_action("quick_setup()", p, nullptr); break;
      default: message_line(code); break;
    }
  }
  // Done for an unknown printer as well, and it may run callbacks; the record p is not used after
  // it.
  pumpServerEvents(10);
}

// Called once the user has confirmed. It does nothing if the list is not shown or the printer has
// gone meanwhile.
void removeChosenPrinter(int number) {
  if (!getListShown()) return;
  printer_record* p = known_printer(number);
  if (!p) return;
  Widget work = getWorkWindow();
  defineCursor(work, XC_watch);
  auto* panel = static_cast<panel_state*>(printer_panel(p));
  // The registered value is zero only while the four view actions run. It is put back before
  // removePrinter, and a printer without a panel skips both steps.
  const int32_t registered = panel ? panel->registered : 0;
  if (panel) panel->registered = 0;
  for (int action : {8, 9, 10, 7}) doViewAction(p, action);
  if (panel) panel->registered = registered;
  removePrinter(p);
  if (ms().pause) ::sleep(1);
  undefineCursor(getWorkWindow());
}

// Builds the command without running it. Code 20 with server "s1" and display ":0" gives the path
// of lsvtrprt, then -S s1 -D -p -display :0.
std::optional<std::vector<std::string>> toolCommand(int code, const std::string& server, const std::string& display) {
  struct tool {
    int code;
    const char* program;
    std::vector<std::string> middle;  // between the server and the display
    bool server;
  };
  static const tool tools[] = {
      {10, "chvtrprt", {"-D", "-p"}, true}, {11, "chvtrprt", {"-D", "-a"}, true},
      {19, "lsvtrprt", {"-D", "-a"}, true}, {20, "lsvtrprt", {"-D", "-p"}, true},
      {48, "vtrprt", {}, true},             {50, "kv_res", {}, true},
      {52, "kv_qs", {}, true},              {55, "kv_action", {}, false},
      {56, "kv_pnp", {}, false},            {67, "kv_nps", {}, true},
  };
  for (const tool& t : tools) {
    if (t.code != code) continue;
    std::vector<std::string> argv{tool_path(t.program)};
    // Codes 55 and 56 take no server, so their command is just the path and the display.
    if (t.server) argv.insert(argv.end(), {"-S", server});
    argv.insert(argv.end(), t.middle.begin(), t.middle.end());
    argv.insert(argv.end(), {"-display", display});
    return argv;
  }
  // Unknown codes give no command, and launchTool then returns without a message.
  return std::nullopt;
}

void launchTool(int code) {
  std::optional<std::vector<std::string>> argv = toolCommand(code, server_host_name(), display_name());
  if (!argv) return;
  // Refers to the first element of argv, so argv must not be changed before the launch.
  const std::string& path = argv->front();
  launch_tool(path, *argv, with_text("execl failed for program %s.\n", path), 1, 1);
}

void openBrowser(const std::string& host) {
  const std::string file = browser_file();
  struct stat st {};
  // If the file is missing the user is asked for a path and the code goes on. When there is still
  // nothing to read, the report below ends the attempt.
  if (::stat(file.c_str(), &st) != 0) askBrowserPath(1);
  std::ifstream in(file);
  std::string browser;
  // Reading with >> takes the first word only: a line "/usr/bin/web -x" gives "/usr/bin/web".
  if (!in || !(in >> browser) || browser.empty()) {
    nls_report(2682, MSG_TYPE_INFO, "NOONS", "");
    return;
  }
  char url[300];
  std::snprintf(url, sizeof url, "http://%s/", host.c_str());
  std::fputs("Launching Web browser, please wait.\n", stdout);
  // Flushed so that the line appears before the launch begins and does not linger in the buffer.
  std::fflush(stdout);
  launch_tool(browser, {browser, url}, with_text("%s was unable to execl.\n", browser), 2, 255);
}

// ---- selection model ------------------------------------------------------------------------------
std::optional<selection_spec> selectionSpec(int code) {
  const unsigned char ext = XmEXTENDED_SELECT, single = XmSINGLE_SELECT;
  // Each row gives the title message, whether only shown printers are offered, the list policy and
  // the help topic. A code needs a row here and a case in runMenuAction to open a dialog from a
  // menu.
  switch (code) {
    case 12: return selection_spec{587, false, 0, "Add_Printer_Help"};
    case 14: return selection_spec{712, false, ext, "Remove_Printer_Help"};
    case 16: return selection_spec{600, false, single, "Change_Printer_Name_Help"};
    case 18: return selection_spec{596, false, ext, "Change_Adapter_Comm_Help"};
    case 24: return selection_spec{758, false, ext, "Refresh_Printer_Help"};
    case 26: return selection_spec{732, true, ext, "View_Extended_Status_Help"};
    case 28: return selection_spec{696, true, ext, "Printer_Graphic_Help"};
    case 30: return selection_spec{699, true, ext, "Printer_Oppanel_Help"};
    case 31: return selection_spec{755, false, ext, "View_Printer_Help"};
    case 33: return selection_spec{717, false, ext, "Reset_Adapter_Help"};
    case 35: return selection_spec{721, false, ext, "Reset_Printer_Help"};
    case 37: return selection_spec{670, false, ext, "Lock_Panel_Help"};
    case 39: return selection_spec{746, false, ext, "Unlock_Panel_Help"};
    case 54: return selection_spec{2785, false, single, "View_Printer_Browser_Help"};
    case 59: return selection_spec{2375, false, ext, "Save_Printer_View_Help"};
    default: return std::nullopt;
  }
}

// Decides which printers a dialog offers. For 30, 33, 35, 37 and 39 the printer must have the
// feature bit of that action; code 28 needs a port kind other than 0. Codes without a rule accept
// every record.
bool selectionAccepts(int code, const printer_record* p) {
  if (!p) return false;
  const uint16_t features = p->address.features;
  switch (code) {
    case 28: return printer_port_kind(p) != 0;
    // Both conditions count: the model must be a known type and the feature bit must be set.
    case 30: return find_printer_type(p->address.model) != nullptr && (features & 0x20);
    case 33: return (features & 0x8) != 0;
    case 35: return (features & 0x4) != 0;
    case 37:
    case 39: return (features & 0x100) != 0;
    default: return true;
  }
}

std::string selectionItemText(int code, const printer_record* p) {
  // Code 18 shows the host name, code 33 the display name without a port, and the rest port and
  // display name. Equal texts are merged by selectionItems.
  if (code == 18) return nls_message(692, port_of(p), printer_host_name(p));
  if (code == 33) return printer_display_name(p);
  return nls_message(692, port_of(p), printer_display_name(p));
}

// If printers 4 and 5 are both shown as "lab" under code 33, there is one row "lab" that holds 4
// and 5, and choosing it acts on both. Rows keep the order of the printers.
std::vector<selection_item> selectionItems(int code, const std::vector<printer_record*>& printers) {
  std::vector<selection_item> items;
  for (const printer_record* p : printers) {
    if (!selectionAccepts(code, p)) continue;
    const std::string text = selectionItemText(code, p);
    auto same = std::find_if(items.begin(), items.end(), [&](const selection_item& i) { return i.text == text; });
    // One item per text; it stands for every printer that shows it.
    if (same != items.end())
      same->printers.push_back(p->number);
    else
      items.push_back({text, {p->number}});
  }
  return items;
}

// Turns list positions into printer numbers. With items {4, 5} and {7}, positions 2 and 1 give 7,
// 4, 5: the order follows the positions and no number appears twice.
std::vector<int> chosenPrinters(const std::vector<selection_item>& items, const std::vector<int>& positions) {
  std::vector<int> out;
  for (int pos : positions) {
    // Positions count from 1; those outside the items are skipped.
    if (pos < 1 || static_cast<size_t>(pos) > items.size()) continue;
    for (int n : items[static_cast<size_t>(pos) - 1].printers)
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

// Save view (59) shares its set with 31, and the browser dialog (54) with 24. Opening either
// dialog of a pair clears the choice for both.
int chosenSetKey(int code) {
  if (code == 59) return 31;
  if (code == 54) return 24;
  return code;
}

// Returns a reference to the live set, which changes with the next click. Copy it before doing
// work that may handle events.
const std::vector<int>& chosenSet(int code) { return ms().chosen[chosenSetKey(code)]; }

bool selectionTextAllowed(char c) {
  // The cast matters because isalnum is undefined for negative values, which a plain char may
  // hold. Blanks are refused in host and name fields.
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(":-_/,.", c) != nullptr;
}

// Gives null when the slot is empty, holds a menu button or holds a dialog that is being
// destroyed.
Widget selectionDialog(int code) {
  Widget w = getMenuWidget(code);
  return is_selection_dialog(w) ? w : nullptr;
}

// ---- binding --------------------------------------------------------------------------------------
void bind_menus() {
  // The hook passes the code first and the widget second, so the lambda swaps them.
  main_parts().menu_action = [](int code, Widget w) { runMenuAction(w, code); };
  set_menu_item_lookup(getMenuWidget);
  // Slots from an earlier X start are dropped, since their widgets do not belong to the new one.
  add_x_start_reset(clearMenuWidgets);
}

namespace detail {
void set_menu_pause_for_tests(bool pause) { ms().pause = pause; }
void reset_menus_for_tests() {
  const bool pause = ms().pause;
  // Replaces all state at once but leaves widgets alone. Destroy callbacks that arrive later do no
  // harm: they compare the slot first or erase a key that is no longer there.
  ms() = menus_state{};
  ms().pause = pause;
}
}  // namespace detail

namespace {
// The variable exists only so that its initializer runs at program start and registers the reset.
const bool registered = [] {
  detail::add_x_session_reset([] { detail::reset_menus_for_tests(); });
  return true;
}();
}  // namespace

}  // namespace kv
