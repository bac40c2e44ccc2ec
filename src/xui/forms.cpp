/*
 * Draws nodes as Motif screens: menus, choice lists, single fields and messages, together with the
 * action buttons and dialogs around them. bind_forms puts the renderers into the front-end table,
 * and each screen renderer has newWorkArea drop the old screen before it builds its own. An edit
 * passes verify_input, which filters the characters, then check_field, which stores the text in
 * the node and validates it once the focus leaves. Row buttons, choices and question dialogs go on
 * through menuButton. Live widgets and the real text of masked fields sit in one shared
 * forms_state, which a session reset replaces.
 */
#include "xui/forms.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "admin/display.h"
#include "fields/fields.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "charui/charui.h"
#include "common/host.h"
#include "fields/charclass.h"
#include "nls/nls.h"
#include "xui/mainwindow.h"
#include "xui/menus.h"
#include "xui/xwidgets.h"

namespace kv {

namespace {

// The widget pointers own nothing. newWorkArea and the destroy callbacks clear them, so that no
// later call reaches a widget that is gone.
struct forms_state {
  // A new row hangs below previous_row, and its input part starts right of marker. Both belong to
  // the current work area and mean nothing after it is replaced.
  Widget work_area = nullptr, previous_row = nullptr, marker = nullptr;
  Widget current_text = nullptr, selection_owner = nullptr;
  // armed is set by an accepted edit and cleared by check_field, so leaving an untouched field
  // checks nothing. programmatic is true only while set_widget_text runs and lets its text past
  // the filter.
  bool armed = false, programmatic = false;
  int last_insert = 0;
  bool error_shown = false;
  Widget working = nullptr;
  // Held while a row button's action runs, since that action may dispatch events and deliver a
  // second press.
  bool row_guard = false;
  // The real text of every masked field on show.
  std::map<Widget, std::string> masked;
  // The checked fields on show: their nodes may be gone when the screen is replaced.
  std::vector<Widget> fields;
  std::function<Widget(int)> menu_lookup;
};

// A function-local static is built on first use, so the state is there even for callers that run
// during static initialisation.
forms_state& fs() {
  static forms_state s;
  return s;
}

bool management() { return program_index() == PROG_KESTROVANE; }

// Xt callback data is pointer-sized, so small integers travel inside the pointer itself and
// datum_int takes them out again. Such a datum must never be dereferenced.
XtPointer int_datum(int v) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(v)); }
int datum_int(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// Writes the looked-up message over the reference in place, so the caller's string, often a node's
// own, holds the final text afterwards. Text that is no reference is left as it is.
std::string& resolved(std::string& text) {
  if (nls_reference_number(text) > 0) text = nls_resolve_reference(text);
  return text;
}

// A prompt "Port" with range 1 to 65535 becomes "Port (1 - 65535)". The prompt in the node is
// resolved in place, but the range is added only to the returned copy.
std::string number_prompt(number_node* f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " (%d - %d)", f->min_range, f->max_range);
  return resolved(f->prompt) + buf;
}

// The six blanks that stand for the traps row's label.
const char* const TRAPS_LABEL = "Print Server SNMP Traps";

// Gives null until a lookup is installed; sensitive() ignores null, so the button functions also
// work without a menu bar.
Widget menu_item(int code) { return fs().menu_lookup ? fs().menu_lookup(code) : nullptr; }

void sensitive(Widget w, bool on) {
  if (w) XtSetSensitive(w, on ? True : False);
}

// An unmapped widget stays managed: it disappears from view but keeps its place in the layout.
void mapped(Widget w, bool on) {
  if (w) XtSetMappedWhenManaged(w, on ? True : False);
}

// ---- messages ---------------------------------------------------------------------------------------
XmString xm(const std::string& text) { return makeXmString(text.c_str()); }

// Dialogs hang on the work window when there is one, otherwise on the top-level shell.
Widget dialog_parent() {
  if (Widget w = getWorkWindow()) return w;
  return getTopLevel();
}

void destroy_dialog(Widget w) {
  // The dialog box's shell goes with it.
  Widget shell = XtParent(w);
  // When the parent is no shell, only the widget itself is destroyed, so a dialog embedded in
  // another window does not take that window down.
  XtDestroyWidget(shell && XtIsShell(shell) ? shell : w);
}

void question_ok(Widget w, XtPointer, XtPointer) {
  destroy_dialog(w);
  menuButton(41);
}

// The subtype given to showQuestionBox arrives as client data. A plain question leaves the program
// on Cancel, while a MSG_TYPE_QUESTION_ACTION closes the box and runs action 45.
void question_cancel(Widget w, XtPointer client, XtPointer) {
  if (datum_int(client) == MSG_TYPE_QUESTION) cleanup_and_exit(0);
  destroy_dialog(w);
  menuButton(45);
}

// Clearing error_shown is what lets the management window show its next error.
void error_ok(Widget w, XtPointer, XtPointer) {
  destroy_dialog(w);
  fs().error_shown = false;
}

// The common resources of the form dialogs.
Cardinal dialog_args(Arg* a, const std::string& text, XmString* message) {
  // Fills five entries, so the caller's array needs room for these and its own. The message string
  // is handed back because it must live until the dialog is created; the caller frees it then.
  Cardinal n = 0;
  *message = xm(text);
  XtSetArg(a[n], XtNtitle, " "); ++n;
  XtSetArg(a[n], XmNmessageAlignment, XmALIGNMENT_CENTER); ++n;
  XtSetArg(a[n], XmNmessageString, *message); ++n;
  // Motif does not take the dialog down on a button press; the button callbacks destroy it
  // themselves.
  XtSetArg(a[n], XmNautoUnmanage, False); ++n;
  XtSetArg(a[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL); ++n;
  return n;
}

// ---- the text field ----------------------------------------------------------------------------------
std::string widget_text(Widget w) {
  // A masked widget holds only echo characters, so its real text must come from the map; reading
  // the widget would store the echo in the node.
  auto it = fs().masked.find(w);
  if (it != fs().masked.end()) return it->second;
  char* t = XmTextGetString(w);
  std::string s = t ? t : "";
  XtFree(t);
  return s;
}

// Replaces a field's text as the program, past the character checks (a masked field keeps the
// text behind its echo).
void set_widget_text(Widget w, const std::string& text) {
  forms_state& s = fs();
  // XmTextSetString runs the modify-verify callbacks too. The flag makes filterInsertion keep the
  // whole text, and verify_input still brings the masked copy up to date on the way.
  s.programmatic = true;
  XmTextSetString(w, const_cast<char*>(text.c_str()));
  s.programmatic = false;
}

// The "X" label is there from the start and only changes colour: the background colour hides it
// while the field is valid, the error colour brings it out. The layout therefore never moves.
void show_mark(Widget text, bool invalid) {
  Widget row = XtParent(text);
  if (!row) return;
  // A scrolled field sits in its scrolled window inside the row.
  Widget mark = XtNameToWidget(row, "X");
  if (!mark && XtParent(row)) mark = XtNameToWidget(XtParent(row), "X");
  if (!mark) return;
  XtVaSetValues(mark, XmNforeground, invalid ? getErrorForeground() : getNormalBackground(), nullptr);
}

// Runs before Motif applies an edit, and may shorten the text in the callback structure or refuse
// it through doit. The masked copy is edited at the same positions, which works because the echo
// has one character for each character of the real text.
void verify_input(Widget w, XtPointer client, XtPointer call) {
  node* field = static_cast<node*>(client);
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
  forms_state& s = fs();
  auto masked = s.masked.find(w);
  const int start = static_cast<int>(cb->startPos), end = static_cast<int>(cb->endPos);
  // No new text means a deletion. It is always allowed, but the masked copy must lose the same
  // range and the field must be checked again later.
  if (!cb->text || cb->text->length <= 0 || !cb->text->ptr) {
    if (masked != s.masked.end() && start < end && static_cast<size_t>(start) < masked->second.size())
      masked->second.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
    s.armed = true;
    return;
  }
  // Copied first, because the callback's buffer is overwritten below with what is left of the
  // text.
  const std::string text(cb->text->ptr, static_cast<size_t>(cb->text->length));
  const int current = static_cast<int>(XmTextGetLastPosition(w));
  const insertion r = filterInsertion(field, text, current, end - start, s.programmatic);
  for (char c : r.refused) appendMessage(nls_message(517, static_cast<int>(static_cast<unsigned char>(c))));
  // With nothing left the edit is cancelled. This comes before any change to the masked copy or to
  // armed, so a refused edit leaves no trace but its messages.
  if (r.kept.empty()) {
    cb->doit = False;
    return;
  }
  // Reached only when part of the text goes in; the bell tells the user that the rest was dropped,
  // if the widget has its bell turned on.
  if (!r.refused.empty() || r.cut) {
    Boolean bell = False;
    XtVaGetValues(w, XmNverifyBell, &bell, nullptr);
    if (bell) XBell(XtDisplay(w), 100);
  }
  // The kept characters are a subset of the inserted ones, so they fit into the buffer Motif
  // supplied.
  std::memcpy(cb->text->ptr, r.kept.data(), r.kept.size());
  cb->text->length = static_cast<int>(r.kept.size());
  if (masked != s.masked.end()) {
    std::string& real = masked->second;
    // Start and length are clamped to the real text, because std::string::replace throws when the
    // start lies past the end.
    const size_t from = std::min(static_cast<size_t>(start), real.size());
    real.replace(from, std::min(static_cast<size_t>(end - start), real.size() - from), r.kept);
    // The real characters are already in the masked copy, so the widget receives only the echo, of
    // the same length.
    std::memset(cb->text->ptr, MASK_CHAR, r.kept.size());
  }
  s.last_insert = static_cast<int>(r.kept.size());
  s.armed = true;
}

// Stores the widget's text in the node before the validator runs, as run_validator is given
// nothing but the node. The mark and the busy depth change only when validity flips, so one
// invalid field counts once however often it is checked.
void check_field(Widget w, XtPointer client, XtPointer) {
  forms_state& s = fs();
  if (!s.armed) return;
  node* field = static_cast<node*>(client);
  const int in_range = set_number_text(field, widget_text(w));
  // A number that was not accepted is replaced on screen by the text the node holds, so the user
  // sees the value that is really in force.
  if (field->kind == NODE_NUMBER && !in_range)
    if (number_node* f = node_payload<number_node>(field)) set_widget_text(w, f->text);
  const bool ok = run_validator(field) != 0;
  // Must follow set_widget_text, whose pass through verify_input arms the field again.
  s.armed = false;
  bool changed = false;
  if (string_node* str = node_payload<string_node>(field)) {
    // The two node kinds use reserved with opposite meaning: 1 is invalid for a string and valid
    // for a number.
    const bool shown_invalid = str->reserved == 1;
    // Equal values mean a change: valid now but shown invalid, or invalid now but shown valid.
    if (ok == shown_invalid) {
      str->reserved = ok ? 0 : 1;
      changed = true;
    }
  } else if (number_node* f = node_payload<number_node>(field)) {
    if ((ok ? 1 : 0) != f->reserved) {
      f->reserved = ok ? 1 : 0;
      changed = true;
    }
  }
  if (!changed) return;
  show_mark(w, !ok);
  // begin_busy and end_busy form a count, and mapAcceptButton leaves Accept's sensitivity alone
  // while that count is above zero.
  if (ok)
    end_busy();
  else
    begin_busy();
}

void text_pressed(Widget w, XtPointer, XEvent* e, Boolean*) {
  if (e->type == ButtonPress && e->xbutton.button == Button1) fs().current_text = w;
}

void gain_primary(Widget w, XtPointer, XtPointer) { fs().selection_owner = w; }
void lose_primary(Widget, XtPointer, XtPointer) { fs().selection_owner = nullptr; }

// Xt may delay a destruction until the current event is handled, when the next screen already
// exists. Each pointer is therefore cleared only if it still names this widget.
void text_destroyed(Widget w, XtPointer, XtPointer) {
  forms_state& s = fs();
  s.masked.erase(w);
  s.fields.erase(std::remove(s.fields.begin(), s.fields.end(), w), s.fields.end());
  if (s.current_text == w) s.current_text = nullptr;
  if (s.selection_owner == w) s.selection_owner = nullptr;
}

// ---- choices and rows ------------------------------------------------------------------------------
void choice_selected(Widget w, XtPointer client, XtPointer) {
  // The choice's index travels in the button's user data and the list as client data, so one
  // callback serves both the option menus and the choice list.
  XtPointer datum = nullptr;
  XtVaGetValues(w, XmNuserData, &datum, nullptr);
  if (sclist_node* list = static_cast<sclist_node*>(client)) list->current = datum_int(datum);
}

void forward_pressed(Widget, XtPointer, XtPointer) { menuButton(41); }

void row_button_activated(Widget, XtPointer client, XtPointer) {
  forms_state& s = fs();
  // A press is ignored while another row's action is still running or the busy depth is above
  // zero, for instance through an invalid field.
  if (s.row_guard || busy_depth() > 0) return;
  s.row_guard = true;
  // The node has to be queued before action 41 runs, since the action itself is given only its
  // code.
  queue_node(static_cast<node*>(client));
  menuButton(41);
  s.row_guard = false;
}

Widget row_label(Widget form, const std::string& text) {
  // The label goes directly below previous_row, so the caller must not advance previous_row until
  // the whole row is built.
  Arg a[6];
  Cardinal n = 0;
  forms_state& s = fs();
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNtopWidget, s.previous_row); ++n;
  XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM); ++n;
  return createLabel(form, text == TRAPS_LABEL ? "      " : text, 0, XmALIGNMENT_BEGINNING, a, n);
}

// The arguments of a row's widget right of the column marker.
Cardinal right_of_marker(Arg* a, int offset) {
  // Writes five entries; the callers' arrays of eight leave room for a few more.
  Cardinal n = 0;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNtopWidget, fs().previous_row); ++n;
  XtSetArg(a[n], XmNleftAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNleftWidget, fs().marker); ++n;
  XtSetArg(a[n], XmNleftOffset, offset); ++n;
  return n;
}

Widget button_row(Widget form, const std::string& label, node* item) {
  row_label(form, label);
  Arg a[8];
  Cardinal n = right_of_marker(a, 10);
  // The blank label stands where other rows have their input, and the button is attached to its
  // right side.
  Widget blank = createLabel(form, " ", 0, XmALIGNMENT_BEGINNING, a, n);
  n = 0;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNtopWidget, fs().previous_row); ++n;
  XtSetArg(a[n], XmNleftAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(a[n], XmNleftWidget, blank); ++n;
  XtSetArg(a[n], XmNleftOffset, 5); ++n;
  return createPushButton(form, "", "...", a, n, row_button_activated, item);
}

// The buttons a menu offers once it holds a field or a step.
void offer_menu_buttons() {
  // Mode 2 offers Apply. Otherwise Accept is offered outside change mode or while nodes are
  // queued, and Done is left for change mode with an empty queue.
  if (get_mode() == 2)
    showApplyButton();
  else if (!in_change_mode() || queue_active())
    showAcceptButton();
  else
    showDoneButton();
}

// The stored count may be negative or larger than the vector, so it is limited to the items that
// exist. A count of 12 over 9 items gives 9, and -1 gives 0.
int menu_count(const menu_node* m) { return std::clamp(m->no_of_items, 0, static_cast<int32_t>(m->items.size())); }
int list_count(const sclist_node* l) { return std::clamp(l->no_of_items, 0, static_cast<int32_t>(l->items.size())); }

}  // namespace

// ---- the text-field rules -----------------------------------------------------------------------------
int stringFieldLength(const string_node& s) {
  int length = s.max_length;
  // A limit of 62 stays 62, but 63 or more drops to 19 unless the prompt is one of the three
  // below. With a limit of 80 an ordinary field takes 19 characters and "Hostname" takes 80,
  // because 255 is cut back to the node's own limit.
  if (length >= 63) length = 19;
  // Resolved on a copy, as the node is const here; the comparison needs the final text, not the
  // reference.
  std::string prompt = s.prompt;
  resolved(prompt);
  if (prompt == "Device name" || prompt == "Hostname" || prompt == "Absolute path to device") length = 255;
  // The field never takes more than the node keeps.
  if (s.max_length > 0) length = std::min(length, s.max_length);
  // A result of 0 means no limit to filterInsertion and createTextField.
  return std::max(length, 0);
}

// A requested width wins over the field's length, and anything above 25 columns is cut to 25 and
// scrolled. With no request, a length of 19 gives 19 plain columns and a length of 40 gives 25
// scrolled ones.
field_columns fieldColumns(int requested, int max_length, bool scrolled) {
  field_columns c;
  c.scrolled = scrolled;
  c.columns = requested > 0 ? requested : max_length;
  if (c.columns > 25) {
    c.columns = 25;
    c.scrolled = true;
  }
  return c;
}

// current is the length before the edit and replaced is the size of the selection the text will
// overwrite. Characters of the wrong class are dropped first, and only the rest is measured
// against the space left, so refused characters use up no room.
insertion filterInsertion(const node* field, const std::string& text, int current, int replaced, bool programmatic) {
  insertion r;
  if (programmatic) {
    r.kept = text;
    return r;
  }
  int max = 0;
  int32_t classes = 0;
  std::string include, exclude;
  if (const string_node* s = node_payload<string_node>(field)) {
    max = stringFieldLength(*s);
    classes = s->valid_type;
    include = s->includeCharSet;
    exclude = s->excludeCharSet;
  } else if (const number_node* f = node_payload<number_node>(field)) {
    max = f->width;
    // A number takes digits, and when it has decimal places also the characters of message 246,
    // which lets the separator follow the language.
    classes = CLASS_DIGIT;
    if (f->decimal_place > 0) include = nls_message(246);
  }
  // A field already at its limit takes nothing at all; kept stays empty, and verify_input then
  // cancels the edit.
  if (max > 0 && current >= max) {
    r.refused_whole = true;
    return r;
  }
  for (char c : text) {
    if (is_valid_char(static_cast<unsigned char>(c), classes, include, exclude))
      r.kept += c;
    else
      r.refused += c;
  }
  if (max > 0) {
    // With a limit of 5, a current length of 4 and 2 characters replaced, room is 5 - (4 - 2) = 3,
    // so "1234" is cut to "123".
    const int room = std::max(0, max - (current - replaced));
    if (static_cast<int>(r.kept.size()) > room) {
      r.kept.resize(static_cast<size_t>(room));
      r.cut = true;
    }
  }
  return r;
}

bool isMaskedField(const node* field) { return is_secret_field(field); }

// ---- action buttons ------------------------------------------------------------------------------
void set_menu_item_lookup(std::function<Widget(int)> lookup) { fs().menu_lookup = std::move(lookup); }

// Accept becomes visible in any case, but its sensitivity and that of menu item 41 are raised only
// when nothing is busy. While a field is invalid the button is thus on show without being
// released.
void mapAcceptButton() {
  Widget b = getActionButton("Accept");
  if (!b) return;
  mapped(b, true);
  if (busy_depth() > 0) return;
  sensitive(menu_item(41), true);
  sensitive(b, true);
}
void unmapAcceptButton() {
  Widget b = getActionButton("Accept");
  if (!b) return;
  mapped(b, false);
  sensitive(b, false);
  sensitive(menu_item(41), false);
}
// Changes sensitivity only, so a hidden button stays hidden. It does not look at the busy depth,
// unlike mapAcceptButton, so the caller decides when Accept may be used.
void enableAcceptButton() {
  Widget b = getActionButton("Accept");
  if (!b) return;
  sensitive(menu_item(41), true);
  sensitive(b, true);
}
void disableAcceptButton() {
  Widget b = getActionButton("Accept");
  if (!b) return;
  sensitive(menu_item(41), false);
  sensitive(b, false);
}
void mapApplyButton() {
  Widget b = getActionButton("SetEntries");
  if (!b) return;
  mapped(b, true);
  sensitive(b, true);
  sensitive(menu_item(42), true);
}
void unmapApplyButton() {
  Widget b = getActionButton("SetEntries");
  if (!b) return;
  mapped(b, false);
  sensitive(b, false);
  sensitive(menu_item(42), false);
}
void mapDoneButton() {
  Widget b = getActionButton("Done");
  if (!b) return;
  mapped(b, true);
  sensitive(b, true);
}
void unmapDoneButton() {
  Widget b = getActionButton("Done");
  if (!b) return;
  mapped(b, false);
  sensitive(b, false);
}
// Two menu items, 45 and 43, follow this button; both must change here and in unmapCancelButton to
// stay in step with it.
void mapCancelButton() {
  Widget b = getActionButton("Cancel");
  if (!b) return;
  mapped(b, true);
  sensitive(b, true);
  sensitive(menu_item(45), true);
  sensitive(menu_item(43), true);
}
void unmapCancelButton() {
  Widget b = getActionButton("Cancel");
  if (!b) return;
  mapped(b, false);
  sensitive(b, false);
  sensitive(menu_item(45), false);
  sensitive(menu_item(43), false);
}
void mapNextPrevButtons() {
  for (const char* name : {"NEXT", "PREV"})
    if (Widget b = getActionButton(name)) {
      sensitive(b, true);
      mapped(b, true);
    }
}
void unmapNextPrevButtons() {
  for (const char* name : {"NEXT", "PREV"})
    if (Widget b = getActionButton(name)) {
      mapped(b, false);
      sensitive(b, false);
    }
}

// ---- shared operations ---------------------------------------------------------------------------
Widget newWorkArea(bool as_form, ArgList args, Cardinal count) {
  // Call this before creating any widget of a new screen. The area comes back unmanaged, so a
  // renderer can fill it first and have it laid out once when it manages it. Null means there is
  // no work window, and the old screen is gone even then.
  forms_state& s = fs();
  // The old screen's fields check nothing more, not even when the focus leaves them on the way out.
  for (Widget w : s.fields) {
    XtRemoveAllCallbacks(w, XmNlosingFocusCallback);
    XtRemoveAllCallbacks(w, XmNmodifyVerifyCallback);
  }
  s.fields.clear();
  if (s.work_area) XtDestroyWidget(s.work_area);
  s.work_area = nullptr;
  s.current_text = s.selection_owner = s.previous_row = s.marker = nullptr;
  Widget window = getWorkWindow();
  if (!window) return nullptr;
  // A null args with a count of 0 gives an empty list, which is how the form screens call this.
  std::vector<Arg> a(args, args + count);
  Arg extra;
  XtSetArg(extra, XmNshadowThickness, 0);
  a.push_back(extra);
  if (as_form) {
    XtSetArg(extra, XmNhorizontalSpacing, 0);
    a.push_back(extra);
    XtSetArg(extra, XmNverticalSpacing, 5);
    a.push_back(extra);
  }
  s.work_area = XtCreateWidget("workArea", as_form ? xmFormWidgetClass : xmRowColumnWidgetClass, window, a.data(),
                               static_cast<Cardinal>(a.size()));
  XtAddCallback(s.work_area, XmNdestroyCallback,
                [](Widget w, XtPointer, XtPointer) {
                  // When the old area is destroyed from one of its own callbacks, this may run
                  // after the new area is stored; the comparison keeps the new pointer from being
                  // wiped.
                  if (fs().work_area == w) fs().work_area = nullptr;
                },
                nullptr);
  return s.work_area;
}

Widget getFormWorkArea() { return fs().work_area; }

// The record is stored only as a pointer in the form's user data, so it has to outlive the row.
Widget newRowForm(Widget parent, XtPointer record) {
  Arg a[8];
  Cardinal n = 0;
  if (record) {
    XtSetArg(a[n], XmNuserData, record); ++n;
  }
  XtSetArg(a[n], XmNfractionBase, 100); ++n;
  XtSetArg(a[n], XmNshadowThickness, 0); ++n;
  XtSetArg(a[n], XmNhorizontalSpacing, 0); ++n;
  XtSetArg(a[n], XmNverticalSpacing, 2); ++n;
  XtSetArg(a[n], XmNallowOverlap, False); ++n;
  return XtCreateManagedWidget("", xmFormWidgetClass, parent, a, n);
}

// Handles the X events waiting now, but no timers or other input. Callbacks can run from inside
// this call, so a caller must expect button presses and destroyed widgets in the middle of its
// work.
void processPendingEvents() {
  XtAppContext app = getAppContext();
  if (!app) return;
  while (XtAppPending(app) & XtIMXEvent) XtAppProcessEvent(app, XtIMXEvent);
}

Widget createTextField(Widget parent, const char* name, bool scrolled, bool message_window, int rows, int columns,
                       node* string_field, node* number_field, ArgList args, Cardinal count) {
  forms_state& s = fs();
  // There is one message window at most; a second request reports that and returns the existing
  // one.
  if (message_window && getMessageWindow()) {
    appendMessage("Error: Window already exist.");
    return getMessageWindow();
  }
  node* field = string_field ? string_field : number_field;
  string_node* str = node_payload<string_node>(string_field);
  number_node* num = node_payload<number_node>(number_field);
  Widget holder = parent;
  // A field bound to a node gets a row of its own holding the "X" mark and the text. The caller's
  // arguments place that row, whereas without a node they go to the text widget itself.
  if (field) {
    std::vector<Arg> h(args, args + count);
    Arg arg;
    XtSetArg(arg, XmNorientation, XmHORIZONTAL);
    h.push_back(arg);
    XtSetArg(arg, XmNrowColumnType, XmWORK_AREA);
    h.push_back(arg);
    XtSetArg(arg, XmNmarginHeight, 0);
    h.push_back(arg);
    holder = XtCreateManagedWidget("", xmRowColumnWidgetClass, parent, h.data(), static_cast<Cardinal>(h.size()));
    XtVaCreateManagedWidget("X", xmLabelWidgetClass, holder, XmNforeground, getNormalBackground(), nullptr);
    // What is drawn is what the mark says: valid until checked below.
    if (str) str->reserved = 0;
    // Valid is 1 for a number but 0 for a string, so both kinds start out as valid.
    if (num) num->reserved = 1;
  }
  int max_length = 0;
  std::string value;
  if (str) {
    max_length = stringFieldLength(*str);
    // The first text that is not empty wins: the current value, then the saved one, then the
    // default.
    value = !str->current.empty() ? str->current : !str->saved.empty() ? str->saved : str->default_string;
    // A default of one blank means "no default": shown, it would be checked as the value and keep
    // Accept away until the user erased a blank they cannot see.
    if (value == " ") value.clear();
  } else if (num) {
    max_length = num->width;
    value = num->text;
  }
  const bool masked = isMaskedField(field);
  std::vector<Arg> a;
  Arg arg;
  if (!field) a.assign(args, args + count);
  XtSetArg(arg, XmNuserData, int_datum(field ? field->kind : 0));
  a.push_back(arg);
  if (max_length > 0) {
    XtSetArg(arg, XmNmaxLength, max_length);
    a.push_back(arg);
  }
  // The argument list keeps only the pointer from shown.c_str(), so shown has to stay alive until
  // the widget is created. A masked value is drawn as equally many echo characters.
  const std::string shown = masked ? std::string(value.size(), MASK_CHAR) : value;
  if (field) {
    XtSetArg(arg, XmNvalue, shown.c_str());
    a.push_back(arg);
  }
  if (rows > 1) {
    XtSetArg(arg, XmNrows, rows);
    a.push_back(arg);
  }
  const field_columns cols = fieldColumns(columns, max_length, scrolled);
  // The scrolled flag from fieldColumns counts here, so a field asked for as one plain row also
  // becomes multi-line with word wrap once it is wider than 25 columns.
  if (cols.scrolled || rows > 1) {
    XtSetArg(arg, XmNeditMode, XmMULTI_LINE_EDIT);
    a.push_back(arg);
    XtSetArg(arg, XmNwordWrap, True);
    a.push_back(arg);
  } else {
    XtSetArg(arg, XmNeditMode, XmSINGLE_LINE_EDIT);
    a.push_back(arg);
    XtSetArg(arg, XmNwordWrap, False);
    a.push_back(arg);
  }
  if (cols.columns > 0) {
    XtSetArg(arg, XmNcolumns, cols.columns);
    a.push_back(arg);
  }
  // Numbers can always be edited; a string whose valid_type is 0 is shown without a cursor and
  // gets neither the filter nor the check.
  const bool editable = num || (str && str->valid_type != 0);
  XtSetArg(arg, XmNautoShowCursorPosition, True);
  a.push_back(arg);
  XtSetArg(arg, XmNeditable, editable ? True : False);
  a.push_back(arg);
  XtSetArg(arg, XmNcursorPositionVisible, editable ? True : False);
  a.push_back(arg);
  Widget text = cols.scrolled ? XmCreateScrolledText(holder, const_cast<char*>(name), a.data(),
                                                     static_cast<Cardinal>(a.size()))
                              : XmCreateText(holder, const_cast<char*>(name), a.data(), static_cast<Cardinal>(a.size()));
  XtAddCallback(text, XmNdestroyCallback, text_destroyed, nullptr);
  // The starting value went in before the callbacks were attached, so verify_input never saw it.
  // It must be recorded before check_field runs below, or the echo would be stored as the value.
  if (masked) s.masked[text] = value;
  if (field && editable) {
    XtAddCallback(text, XmNmodifyVerifyCallback, verify_input, field);
    XtAddCallback(text, XmNlosingFocusCallback, check_field, field);
    s.fields.push_back(text);
    // The shown value is checked at once, so an invalid one withdraws Accept from the start.
    s.armed = true;
    // Needs armed set just above, as check_field returns at once otherwise.
    check_field(text, field, nullptr);
    XtAddEventHandler(text, ButtonPressMask, False, text_pressed, nullptr);
  }
  XtAddCallback(text, XmNlosePrimaryCallback, lose_primary, nullptr);
  XtAddCallback(text, XmNgainPrimaryCallback, gain_primary, nullptr);
  XtManageChild(text);
  return text;
}

// The choices point to the list node, which has to outlive the menu. Choosing one changes only
// list->current.
Widget createOptionMenu(Widget parent, sclist_node* list, ArgList args, Cardinal count) {
  Widget pulldown = XmCreatePulldownMenu(parent, const_cast<char*>("optionMenu"), nullptr, 0);
  std::vector<Arg> a(args, args + count);
  Arg arg;
  XmString blank = xm(" ");
  XtSetArg(arg, XmNlabelString, blank);
  a.push_back(arg);
  XtSetArg(arg, XmNsubMenuId, pulldown);
  a.push_back(arg);
  Widget option = XmCreateOptionMenu(parent, const_cast<char*>("optionMenu"), a.data(), static_cast<Cardinal>(a.size()));
  XmStringFree(blank);
  Widget history = nullptr;
  const int items = list ? list_count(list) : 0;
  for (int i = 0; i < items; ++i) {
    sclist_item& item = list->items[static_cast<size_t>(i)];
    XmString label = xm(resolved(item.label));
    Widget b = XtVaCreateManagedWidget("", xmPushButtonGadgetClass, pulldown, XmNlabelString, label, XmNuserData,
                                       int_datum(i), nullptr);
    // The button keeps its own copy of the compound string, so the label is freed inside the loop.
    XmStringFree(label);
    XtAddCallback(b, XmNactivateCallback, choice_selected, list);
    // A current value outside the list matches no button, and the menu's history is then not set.
    if (i == list->current) history = b;
  }
  if (history) XtVaSetValues(option, XmNmenuHistory, history, nullptr);
  XtManageChild(option);
  return option;
}

// Text goes in at the end with no newline added, so callers bring their own. Without a message
// window the text is dropped.
void appendMessage(const std::string& text) {
  Widget w = getMessageWindow();
  if (!w) return;
  const XmTextPosition end = XmTextGetLastPosition(w);
  XmTextInsert(w, end, const_cast<char*>(text.c_str()));
  const size_t nl = text.rfind('\n');
  const size_t last = nl == std::string::npos ? text.size() : text.size() - nl - 1;
  XtVaSetValues(w, XmNcursorPosition, static_cast<XmTextPosition>(end + static_cast<XmTextPosition>(last)), nullptr);
}

void clearMessageWindow() {
  if (Widget w = getMessageWindow()) XmTextSetString(w, const_cast<char*>(""));
}

// Returns at once; the answer comes later through question_ok or question_cancel. The subtype
// picks the Cancel label here and what Cancel does there.
void showQuestionBox(const std::string& text, int subtype) {
  Arg a[12];
  XmString message = nullptr;
  Cardinal n = dialog_args(a, text, &message);
  XmString ok = xm(nls_message(357));
  XmString cancel = xm(nls_message(subtype == MSG_TYPE_QUESTION ? 272 : 227));
  XtSetArg(a[n], XmNokLabelString, ok); ++n;
  XtSetArg(a[n], XmNcancelLabelString, cancel); ++n;
  XtSetArg(a[n], XmNmwmDecorations, 14); ++n;
  XtSetArg(a[n], XmNmwmFunctions, 6); ++n;
  Widget d = XmCreateQuestionDialog(dialog_parent(), const_cast<char*>("Question"), a, n);
  XmStringFree(message);
  XmStringFree(ok);
  XmStringFree(cancel);
  XtUnmanageChild(XmMessageBoxGetChild(d, XmDIALOG_HELP_BUTTON));
  XtAddCallback(d, XmNokCallback, question_ok, nullptr);
  XtAddCallback(d, XmNcancelCallback, question_cancel, int_datum(subtype));
  XtManageChild(d);
  XtPopup(XtParent(d), XtGrabNone);
}

void showErrorBox(const std::string& text) {
  forms_state& s = fs();
  // The management window shows one error at a time; what comes meanwhile is not shown.
  if (management() && s.error_shown) return;
  // Set in both programs, but only the management window looks at it.
  s.error_shown = true;
  Arg a[12];
  XmString message = nullptr;
  Cardinal n = dialog_args(a, text, &message);
  XmString ok = xm(nls_message(357));
  XtSetArg(a[n], XmNokLabelString, ok); ++n;
  XtSetArg(a[n], XmNmwmDecorations, 14); ++n;
  XtSetArg(a[n], XmNmwmFunctions, 6); ++n;
  Widget d = XmCreateErrorDialog(dialog_parent(), const_cast<char*>("ErrorD"), a, n);
  XmStringFree(message);
  XmStringFree(ok);
  XtUnmanageChild(XmMessageBoxGetChild(d, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(d, XmDIALOG_HELP_BUTTON));
  XtAddCallback(d, XmNokCallback, error_ok, nullptr);
  XtManageChild(d);
}

void showWorkingDialog() {
  forms_state& s = fs();
  if (s.working) return;
  Arg a[10];
  XmString message = nullptr;
  Cardinal n = dialog_args(a, nls_message(431), &message);
  s.working = XmCreateWorkingDialog(dialog_parent(), const_cast<char*>("WorkingD"), a, n);
  XmStringFree(message);
  // None of the three buttons is left, so the dialog goes away only through closeWorkingDialog or
  // with its parent.
  for (unsigned char child : {XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON, XmDIALOG_OK_BUTTON})
    XtUnmanageChild(XmMessageBoxGetChild(s.working, child));
  XtAddCallback(s.working, XmNdestroyCallback,
                [](Widget w, XtPointer, XtPointer) {
                  if (fs().working == w) fs().working = nullptr;
                },
                nullptr);
  XtManageChild(s.working);
  // The caller goes on working without returning to the event loop, so pending events are handled
  // here to give the dialog a chance to be drawn.
  processPendingEvents();
  processPendingEvents();
  XtPopup(XtParent(s.working), XtGrabNone);
}

void closeWorkingDialog() {
  forms_state& s = fs();
  if (!s.working) return;
  Widget w = s.working;
  // Cleared before the destruction, which Xt may delay, so getWorkingDialog gives null from here
  // on and a new dialog can be opened.
  s.working = nullptr;
  destroy_dialog(w);
}

Widget getWorkingDialog() { return fs().working; }

// ---- the menu actions ----------------------------------------------------------------------------
void menuButton(int code) {
  if (main_parts().menu_action)
    main_parts().menu_action(code, nullptr);
  else
    runMenuAction(nullptr, code);
}

Widget getSelectionOwner() { return fs().selection_owner; }

// ---- renderers ----------------------------------------------------------------------------------
int xShowMenu(node* n) {
  // Builds the rows from top to bottom, each hung below the one before. Buttons, choices and
  // fields keep pointers into menu->items, so that vector must not be resized while the screen is
  // up. Returns 0 for a node without a menu or when there is no work window.
  menu_node* menu = node_payload<menu_node>(n);
  if (!menu) return 0;
  forms_state& s = fs();
  // Must run before columnWidths() is read below, since it measures this menu.
  measureMenuColumns(menu);
  setListHeader(resolved(menu->label).c_str());
  const int count = menu_count(menu);
  const bool long_menu = count > 100;
  if (long_menu) {
    showWorkingDialog();
    sleep(2);
  }
  Widget form = newWorkArea(true, nullptr, 0);
  if (!form) return 0;
  const column_widths& w = columnWidths();
  // With a label width of 12, a prompt width of 20 and characters 8 pixels wide, the marker is 160
  // pixels wide; it is never less than 1.
  const int marker_width = std::max(1, getCharWidth() * std::max(w.label, w.prompt));
  // The marker is managed but not mapped: unseen, one pixel high, it holds the label column open
  // so that the inputs of all rows start at the same x.
  s.marker = XtVaCreateManagedWidget("", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                     XmNleftAttachment, XmATTACH_FORM, XtNheight, 1, XtNwidth, marker_width,
                                     XmNrecomputeSize, False, XmNmappedWhenManaged, False, nullptr);
  s.previous_row = s.marker;
  bool offering = false;
  Arg a[8];
  for (int i = 0; i < count; ++i) {
    node& item = menu->items[static_cast<size_t>(i)];
    Widget row = nullptr;
    switch (item.kind) {
      case NODE_MENU:
        if (menu_node* m = node_payload<menu_node>(&item)) row = button_row(form, resolved(m->prompt), &item);
        break;
      case NODE_ACTION:
        if (action_node* act = node_payload<action_node>(&item)) {
          // The traps action gets no button. Its row stays null, so the next item takes its place
          // without a gap.
          if (resolved(act->label) == TRAPS_LABEL) break;
          row = button_row(form, act->label, &item);
        }
        break;
      case NODE_SCLIST:
      case NODE_NAMELIST:
        if (sclist_node* l = node_payload<sclist_node>(&item)) {
          row_label(form, resolved(l->prompt));
          Cardinal c = right_of_marker(a, 10);
          row = createOptionMenu(form, l, a, c);
        }
        break;
      case NODE_STRING:
        if (string_node* str = node_payload<string_node>(&item)) {
          row_label(form, resolved(str->prompt));
          Cardinal c = right_of_marker(a, 10);
          Widget text = createTextField(form, "text", false, false, 1, 0, &item, nullptr, a, c);
          // A plain text sits directly in its row, a scrolled one in a scrolled window inside the
          // row. The next widget has to attach to a child of the form, hence the extra step up.
          row = XtParent(text);
          if (row && !XtIsSubclass(row, xmRowColumnWidgetClass)) row = XtParent(row);
        }
        break;
      case NODE_NUMBER:
        if (number_node* f = node_payload<number_node>(&item)) {
          row_label(form, number_prompt(f));
          Cardinal c = right_of_marker(a, 10);
          Widget text = createTextField(form, "text", false, false, 1, 0, nullptr, &item, a, c);
          row = XtParent(text);
          if (row && !XtIsSubclass(row, xmRowColumnWidgetClass)) row = XtParent(row);
        }
        break;
      case NODE_INFO:
        if (info_line* info = node_payload<info_line>(&item)) {
          row_label(form, resolved(info->label));
          Cardinal c = right_of_marker(a, 10);
          Widget blank = createLabel(form, " ", 0, XmALIGNMENT_BEGINNING, a, c);
          c = 0;
          XtSetArg(a[c], XmNtopAttachment, XmATTACH_WIDGET); ++c;
          XtSetArg(a[c], XmNtopWidget, s.previous_row); ++c;
          XtSetArg(a[c], XmNleftAttachment, XmATTACH_WIDGET); ++c;
          XtSetArg(a[c], XmNleftWidget, blank); ++c;
          XtSetArg(a[c], XmNleftOffset, 2); ++c;
          row = createLabel(form, resolved(info->value), 0, XmALIGNMENT_BEGINNING, a, c);
        }
        break;
      default: break;
    }
    // An item that drew nothing leaves previous_row alone, so the following row closes up.
    if (row) s.previous_row = row;
    const int k = item.kind;
    if (k == NODE_MENU || k == NODE_SCLIST || k == NODE_NAMELIST || k == NODE_STRING || k == NODE_NUMBER)
      offering = true;
    // Once one menu, list or field has been met, the buttons are offered again for every later
    // row. A menu of only actions and info lines offers none.
    if (offering) offer_menu_buttons();
    // Keeps the working dialog repainted while a long menu is built.
    if (long_menu) processPendingEvents();
  }
  if (long_menu) closeWorkingDialog();
  XtManageChild(form);
  return 1;
}

int xShowChoiceList(node* n) {
  sclist_node* list = node_payload<sclist_node>(n);
  if (!list) return 0;
  setListHeader(resolved(list->label).c_str());
  Arg a[4];
  Cardinal c = 0;
  XtSetArg(a[c], XtNorientation, XmHORIZONTAL); ++c;
  XtSetArg(a[c], XmNpacking, XmPACK_TIGHT); ++c;
  Widget area = newWorkArea(false, a, c);
  if (!area) return 0;
  const int count = list_count(list);
  Widget columns[3];
  // Three forms side by side share one fraction base, so the cells of a choice line up without
  // being attached to each other. The base is at least 1, because positions are divided by it.
  for (Widget& col : columns)
    col = XtVaCreateManagedWidget("", xmFormWidgetClass, area, XmNshadowThickness, 0, XmNhorizontalSpacing, 0,
                                  XmNverticalSpacing, 2, XmNfractionBase, std::max(count, 1), nullptr);
  const bool admin = is_administrator() != 0;
  for (int i = 0; i < count; ++i) {
    sclist_item& item = list->items[static_cast<size_t>(i)];
    // An entry without a label is skipped but keeps its position, leaving a gap, so indexes and
    // rows stay in step.
    if (item.label.empty()) continue;
    // A choice without a printer code is greyed out for everyone but an administrator.
    const bool on = !item.printer_code.empty() || admin;
    const std::string texts[3] = {" ", resolved(item.label), resolved(item.description)};
    for (int col = 0; col < 3; ++col) {
      XmString label = xm(texts[col].empty() ? " " : texts[col]);
      // Choice i fills positions i to i + 1: of 4 choices, number 1 spans 25 to 50 percent of the
      // height. The index is stored in all three cells, so a press on any of them selects the same
      // choice.
      Widget b = XtVaCreateManagedWidget(
          "", xmPushButtonWidgetClass, columns[col], XmNlabelString, label, XmNleftAttachment, XmATTACH_FORM,
          XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_POSITION, XmNtopPosition, i,
          XmNbottomAttachment, XmATTACH_POSITION, XmNbottomPosition, i + 1, XmNuserData, int_datum(i), nullptr);
      XmStringFree(label);
      if (col > 0) XtVaSetValues(b, XmNalignment, XmALIGNMENT_BEGINNING, XmNshadowThickness, 0, nullptr);
      // Xt runs callbacks in the order they were added. The selection must be stored before the
      // next one starts action 41.
      XtAddCallback(b, XmNactivateCallback, choice_selected, list);
      XtAddCallback(b, XmNactivateCallback, forward_pressed, nullptr);
      XtSetSensitive(b, on ? True : False);
    }
  }
  XtManageChild(area);
  return 1;
}

namespace {
// Exactly one of str and num must be set; the other is null. The same node n goes to
// createTextField as its string or number field accordingly.
int show_single_field(node* n, string_node* str, number_node* num) {
  std::string& label = str ? str->label : num->label;
  const std::string prompt = str ? resolved(str->prompt) : number_prompt(num);
  setListHeader(resolved(label).c_str());
  Widget form = newWorkArea(true, nullptr, 0);
  if (!form) return 0;
  // Label and field take the same top offset, which keeps them on one line.
  const int top = 5 * getTextBaseline();
  Arg a[8];
  Cardinal c = 0;
  XtSetArg(a[c], XmNleftAttachment, XmATTACH_FORM); ++c;
  XtSetArg(a[c], XmNtopAttachment, XmATTACH_FORM); ++c;
  XtSetArg(a[c], XmNtopOffset, top); ++c;
  Widget label_widget = createLabel(form, prompt, 0, XmALIGNMENT_BEGINNING, a, c);
  c = 0;
  XtSetArg(a[c], XmNleftAttachment, XmATTACH_WIDGET); ++c;
  XtSetArg(a[c], XmNleftWidget, label_widget); ++c;
  XtSetArg(a[c], XmNleftOffset, 5 * getCharWidth()); ++c;
  XtSetArg(a[c], XmNtopAttachment, XmATTACH_FORM); ++c;
  XtSetArg(a[c], XmNtopOffset, top); ++c;
  if (str)
    createTextField(form, "text", false, false, 1, stringFieldLength(*str), n, nullptr, a, c);
  else
    createTextField(form, "text", false, false, 1, 0, nullptr, n, a, c);
  XtManageChild(form);
  return 1;
}
}  // namespace

int xShowStringField(node* n) {
  string_node* str = node_payload<string_node>(n);
  return str ? show_single_field(n, str, nullptr) : 0;
}

int xShowNumberField(node* n) {
  number_node* num = node_payload<number_node>(n);
  return num ? show_single_field(n, nullptr, num) : 0;
}

// Returns 1 once the message is handed on, even when showErrorBox drops it because another error
// is showing, and 0 for an unknown type.
int xShowMessage(node* n) {
  message_node* m = node_payload<message_node>(n);
  if (!m) return 0;
  const std::string text = resolved(m->text);
  switch (m->type) {
    case MSG_TYPE_ERROR: showErrorBox(text); return 1;
    case MSG_TYPE_QUESTION:
    case MSG_TYPE_QUESTION_ACTION: showQuestionBox(text, m->type); return 1;
    case MSG_TYPE_INFO: appendMessage(text); return 1;
    default: return 0;
  }
}

int xShowInfoLine(node* n) {
  info_line* info = node_payload<info_line>(n);
  if (!info) return 0;
  const std::string label = resolved(info->label);
  const std::string value = resolved(info->value);
  Widget form = newWorkArea(true, nullptr, 0);
  if (!form) return 0;
  // Label and value form one text, five blanks apart, so there is no second widget to line up.
  const std::string text = value.empty() ? label : label + "     " + value;
  Arg a[6];
  Cardinal c = 0;
  XtSetArg(a[c], XmNtopAttachment, XmATTACH_FORM); ++c;
  XtSetArg(a[c], XmNbottomAttachment, XmATTACH_FORM); ++c;
  XtSetArg(a[c], XmNleftAttachment, XmATTACH_FORM); ++c;
  XtSetArg(a[c], XmNtopOffset, 5 * getCharHeight()); ++c;
  createLabel(form, text, 0, XmALIGNMENT_BEGINNING, a, c);
  setListHeader(" ");
  XtManageChild(form);
  return 1;
}

int xShowTextLines(node* n) {
  // The kind is checked before the payload is read as a string array; other nodes, and null, give
  // 0.
  if (!n || (n->kind != NODE_SRUN_ERROR && n->kind != NODE_HELP)) return 0;
  const string_array* lines = payload_as<string_array>(n);
  if (!lines) return 0;
  for (const std::string& l : lines->items) appendMessage(l);
  return 1;
}

// Until this has run, the front-end table holds none of these functions.
void bind_forms() {
  FrontEnd& f = x_front_end();
  f.show_menu = xShowMenu;
  f.show_choice_list = xShowChoiceList;
  f.show_string_field = xShowStringField;
  f.show_number_field = xShowNumberField;
  f.show_message = xShowMessage;
  f.show_info_line = xShowInfoLine;
  f.show_text_lines = xShowTextLines;
  f.show_accept = mapAcceptButton;
  f.hide_accept = unmapAcceptButton;
  f.show_cancel = mapCancelButton;
  f.hide_cancel = unmapCancelButton;
  f.show_done = mapDoneButton;
  f.hide_done = unmapDoneButton;
  f.show_apply = mapApplyButton;
  f.hide_apply = unmapApplyButton;
  f.hide_next_prev = unmapNextPrevButtons;
  f.disable_accept = disableAcceptButton;
  f.enable_accept = enableAcceptButton;
  f.hide_action_buttons = [] {
    unmapAcceptButton();
    unmapCancelButton();
    unmapNextPrevButtons();
    unmapDoneButton();
    unmapApplyButton();
  };
  // Installs the default only when no handler is present, so one set earlier stays in force.
  if (!main_parts().menu_action) main_parts().menu_action = [](int code, Widget w) { runMenuAction(w, code); };
}

namespace detail {
// Gives an empty string both for a field that is not masked and for a masked one with no text.
std::string masked_text(Widget text) {
  auto it = fs().masked.find(text);
  return it == fs().masked.end() ? std::string() : it->second;
}
}  // namespace detail

namespace {
const bool registered = [] {
  // Registered once at start-up. A reset only forgets the widgets and does not destroy them, and
  // it also drops the menu item lookup, which has to be installed again for the next session.
  detail::add_x_session_reset([] { fs() = forms_state{}; });
  return true;
}();
}  // namespace

}  // namespace kv
