// The GUI action table: the action names of a printer type's graphical layout bound to the
// operations of the printer's view.
#pragma once

namespace kv {

struct printer_record;

// (widget, printer, call data); the widget is the toolkit's, opaque here.
using gui_operation = void (*)(void* widget, printer_record* printer, void* call_data);

struct gui_action {
  const char* name = nullptr;
  gui_operation action = nullptr;
};

constexpr int GUI_ACTION_SLOTS = 50;

// Fills slots 0 to 13 and returns the table.
gui_action* fillGuiActions();
gui_action* getGuiActions();
// The operation of the first slot whose name equals `name` (a null name equals only a null
// name); null when there is none.
gui_operation findGuiAction(const char* name);

// An operation whose window or tool this build does not have yet: reports message 351 with the
// action's name as detail and does nothing else.
void refuse_gui_action(const char* name);

}  // namespace kv
