// Screen-tree nodes as Motif forms: menus as rows of labels, buttons, option menus and text
// fields, choice lists as button tables, single fields, messages as dialogs or message-window
// lines, information and text lines; the labelled text field with its character checks, the
// message window's append and clear, and the map and unmap operations of the action buttons.
#pragma once
#include "xui/xapp.h"

#include <Xm/Xm.h>

#include <functional>
#include <string>

#include "nodes/node.h"

namespace kv {

// ---- renderers (the display switch calls them by node kind) ---------------------------------------
int xShowMenu(node* n);
int xShowChoiceList(node* n);
int xShowStringField(node* n);
int xShowNumberField(node* n);
int xShowMessage(node* n);
int xShowInfoLine(node* n);
int xShowTextLines(node* n);

// ---- action buttons ------------------------------------------------------------------------------
void mapAcceptButton();
void unmapAcceptButton();
void enableAcceptButton();
void disableAcceptButton();
void mapApplyButton();
void unmapApplyButton();
void mapDoneButton();
void unmapDoneButton();
void mapCancelButton();
void unmapCancelButton();
void mapNextPrevButtons();
void unmapNextPrevButtons();

// The menu item registered under an action code (the menu tables fill this in); unset, no menu
// item follows the action bar.
void set_menu_item_lookup(std::function<Widget(int code)> lookup);

// ---- shared operations ---------------------------------------------------------------------------
// Destroys the current work area and makes a new, unmanaged one ("workArea") in the work window.
Widget newWorkArea(bool as_form, ArgList args, Cardinal count);
Widget getFormWorkArea();
Widget newRowForm(Widget parent, XtPointer record);
// X events only, while pending; no timers or inputs.
void processPendingEvents();
// The labelled text field of a STRING or NUMBER node (the other null), or the message window.
Widget createTextField(Widget parent, const char* name, bool scrolled, bool message_window, int rows, int columns,
                       node* string_field, node* number_field, ArgList args, Cardinal count);
Widget createOptionMenu(Widget parent, sclist_node* list, ArgList args, Cardinal count);
void appendMessage(const std::string& text);
void clearMessageWindow();
// subtype 3 (Cancel says "Exit " and ends the program) or 4.
void showQuestionBox(const std::string& text, int subtype);
void showErrorBox(const std::string& text);
void showWorkingDialog();
void closeWorkingDialog();
Widget getWorkingDialog();

// Runs the menu action of a code (the menus' callback, or what a test put in its place).
void menuButton(int code);
// The text field that holds the primary selection; null when none does.
Widget getSelectionOwner();

// ---- the text-field rules (no toolkit needed) ---------------------------------------------------------
// The most characters a STRING field takes: 63 and more shown as 19, three prompts raised to
// 255, never more than the node holds; 0 for no limit.
int stringFieldLength(const string_node& s);
// The columns a field gets and whether it scrolls: the caller's count, else the length, at most
// 25 (then scrolled).
struct field_columns {
  int columns = 0;
  bool scrolled = false;
};
field_columns fieldColumns(int requested, int max_length, bool scrolled);
// What an insertion into a field leaves: the characters kept, the refused ones, whether it was
// cut to the room. `current` is the field's length now, `replaced` the characters it replaces.
struct insertion {
  std::string kept;
  std::string refused;
  bool cut = false;
  bool refused_whole = false;
};
insertion filterInsertion(const node* field, const std::string& text, int current, int replaced, bool programmatic);
// A write community is never shown: its field echoes this character.
constexpr char MASK_CHAR = '*';
bool isMaskedField(const node* field);

// Fills the display switch's X table with these operations.
void bind_forms();

namespace detail {
// Tests: the real text behind a masked field.
std::string masked_text(Widget text);
}  // namespace detail

}  // namespace kv
