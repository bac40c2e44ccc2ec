// The graphical view of a printer: its pictures, button bar, panel, tabs and supply levels.
#pragma once
#include "xui/xapp.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct printer_record;
struct gui_buttonbar;
struct gui_item;
struct gui_status;
struct TreeItem;

// The view shell, or null when the printer has no "Full GUI" property.
Widget openFullGui(printer_record* printer);
// Fills the extended-status lists of the printer (window or status tab) when they are shown.
void showExtStatus(printer_record* printer);

// (Re)builds the view's board in its shell.
void buildFullGuiBoard(printer_record* printer, Widget shell, int printer_number);
void buildButtonBar(printer_record* printer, const gui_buttonbar& bar, int bar_index, bool show);
void buildPictureItem(printer_record* printer, const gui_item& item, int item_index);
// (Re)draws the pictures of one item.
void showPictures(printer_record* printer, int item_index);
void showOptionsTree(Widget parent, printer_record* printer, const gui_status& area);
// The options tree of the printer (root: its print-server type), without widgets.
std::unique_ptr<TreeItem> buildOptionsTree(const printer_record* printer);
// Opens or raises the extended-status window (or shows the view's status tab).
void create_ext_status(Widget parent, printer_record* printer, void* call_data);
// The operator-panel board inside the view; only the first call of a view builds it.
void buildViewPanel(Widget parent, printer_record* printer, int placement);

// ---- what the view's actions do to its windows ----------------------------------------------------
// Closes the view.
void exit_full_gui(printer_record* printer);
// Shows button bar n (1 to 4) in place of the one on show; nothing when the view has no bar n.
void display_button_bar(printer_record* printer, int n);
// flag 1: sensitive again and rebuilt (a printer with a port); else insensitive.
void set_full_gui_sensitive(printer_record* printer, int flag);
void busy_full_gui(printer_record* printer);
void destroy_ext_status(printer_record* printer);
// The view shell's destroy callback (client data: the printer number).
void view_destroyed(Widget shell, XtPointer client_data, XtPointer call_data);
// Redraws an open view from the printer's state: status lists, pictures and icon.
void updateFullGui(printer_record* printer);
void raiseFullGui(printer_record* printer);
bool full_gui_open(const printer_record* printer);
// The view shell and board of a printer number, or null.
Widget full_gui_shell(int printer_number);
Widget full_gui_board(int printer_number);
// The button bar of index (0 based) as built, or null; the index of the bar on show.
Widget full_gui_button_bar(int printer_number, int bar_index);
int full_gui_current_bar(int printer_number);
// The picture area of item i, or null.
Widget full_gui_picture_area(int printer_number, int item_index);
// The separate extended-status window's shell, or null.
Widget ext_status_shell(int printer_number);

// The status record's front-end handles the extended-status window uses.
enum { EXT_MODEL_LABEL = 1, EXT_SHELL = 2, EXT_ICON = 3, EXT_LIST = 4, EXT_INFO_LIST = 5 };

// Gives the main window and the display switch the view's operations.
void bind_full_gui();

namespace detail {
// Tests: the rights the view's buttons and tools are chosen by (none: the real rights test).
void set_view_rights_for_tests(std::optional<bool> admin);
bool view_rights();
// Tests: forget every view (their widgets went with the display).
void reset_full_gui_for_tests();
size_t full_gui_view_count();
}  // namespace detail

}  // namespace kv
