// The main window of the X front end: the shell, the message window, the menu bar, the list
// header, the action bar and the scrolled work window; the printer rows of the management
// program, its status line, the protocol timer and the server socket as input source, and the
// "Contacting" dialog.
#pragma once
#include "xui/xapp.h"

#include <Xm/Xm.h>

#include <functional>
#include <string>
#include <vector>

#include "nodes/node.h"

namespace kv {

// ---- the window -----------------------------------------------------------------------------------
void buildMainWindow(int argc, char** argv);
[[noreturn]] void xMainLoop();
void endMainWindow();
// Fills the display switch's X table with the main window's operations.
void bind_main_window();

// The renderer of a "PRINTERS" node (the list on show).
int xShowPrinterList(ptr_list* list);
// View action 10.
void removePrinterRow(printer_record* printer);
// View action 11 and a double click: the graphical view, or the refusal that says why not.
void openPrinterView(printer_record* printer);
void openPrinterViewLater(printer_record* printer);
// The state button's activate callback: the printer's operator-panel window opened or closed.
void openPanelWindow(Widget button, printer_record* printer, XmPushButtonCallbackStruct* reason);
// Makes the printer the current one and its row the selected row.
void selectPrinterRow(printer_record* printer);

void startPolling();

// A compound string of a text (line breaks kept); null gives the empty text. The caller frees it.
XmString makeXmString(const char* text);
void setListHeader(const char* text);
void saveListScrollPosition();
void restoreListScrollPosition();
// Appends a text to the message window and shows its end.
void append_message_window(const std::string& text);

// ---- getters --------------------------------------------------------------------------------------
Widget getMainShell();
Widget getWorkWindow();
Widget getActionBar();
Widget getListHeader();
Widget getMessageWindow();
Widget getMenuBar();
Widget getWorkArea();
Widget getActionButton(const char* name);  // "Accept", "SetEntries", "Done", "Cancel", "NEXT", "PREV"
void clearActionButtons();
int getCharWidth();
int getCharHeight();
int getLabelBaseline();
int getTextBaseline();
int getPanelCellWidth();
int getPanelCellHeight();
Pixel getNormalForeground();
Pixel getNormalBackground();
Pixel getErrorForeground();
int getTextPanelFlag();
int getListShown();

// ---- rows -----------------------------------------------------------------------------------------
struct row_entry {
  int number = 0;
  Widget container = nullptr;
  Widget state_button = nullptr;
  Widget port_label = nullptr;
  Widget text_button = nullptr;
  Widget popup = nullptr;
};
// The row of a printer number, or null.
const row_entry* find_printer_row(int number);
// Printer numbers of the rows in the order the work area shows them.
std::vector<int> row_numbers_in_order();
int status_font_loaded();

// What later windows of the front end plug in: the graphical view, the operator-panel window and
// the menu actions. Unset, each is refused by name.
struct main_window_parts {
  std::function<void(printer_record*)> build_view;
  std::function<void(printer_record*)> raise_view;
  std::function<bool(printer_record*)> view_open;
  std::function<void(printer_record*)> update_view;
  std::function<void(int code, Widget w)> menu_action;
  // View actions of the display switch: 0, 1, 4 and 9 go to the panel window, 2 and 5 to 8 to
  // the graphical view.
  std::function<void(printer_record*, int action)> panel_action;
  std::function<void(printer_record*, int action)> view_action;
};
main_window_parts& main_parts();

namespace detail {
// Tests: forget the window (its widgets were destroyed with their display) and every list state.
void reset_main_window_for_tests();
}  // namespace detail

}  // namespace kv
