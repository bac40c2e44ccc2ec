// The tabs of a printer's graphical view (operator panel, options, status lists, supply levels),
// the panel-lock indicator, the cartridge-tool button and the bubble help of the view.
#pragma once
#include "xui/xapp.h"

#include <Xm/Xm.h>

#include <array>
#include <optional>
#include <string>

namespace kv {

struct printer_record;
struct TreeItem;

enum { TAB_PANEL = 0, TAB_OPTIONS = 1, TAB_STATUS = 2, TAB_INK = 3 };

// Builds count tabs (3 or 4) at x, y; the four content forms (null past count).
std::array<Widget, 4> buildTabs(Widget parent, int x, int y, int width, int height, int count, int printer_number,
                                int model);
// Shows tab `tab` of the printer's view; nothing when the view has no such tab.
void switchTabTo(int printer_number, int tab);
// Button-press handler of a tab label (client data: printer number << 8 | tab index).
void switchTab(Widget w, XtPointer client_data, XEvent* event, Boolean* go_on);
// The tab on show (-1 without a record) and a tab's label (null when it has none).
int current_tab(int printer_number);
Widget tab_label(int printer_number, int tab);
// The view of the printer has a built tab record / a status tab showing the lists.
bool view_tabs_built(int printer_number);
void set_view_tabs_built(int printer_number, bool built);
bool status_tab_shown(int printer_number);
// Forgets the status tab of a closed view (a later extended-status request opens a window).
void clear_status_tab(int printer_number);

void buildStatusTab(Widget status_form, printer_record* printer);
void buildInkTab(Widget ink_form, printer_record* printer);
// The tab count rule's supply check: a supply row of the model holds a level above 0.
bool has_supply_levels(const printer_record* printer);

// Model codes 13 and 14: the button that starts the cartridge tool.
void buildCartridgeButton(Widget parent, int model, printer_record* printer);
// Its activate callback (client data: the printer number).
void runCartridgeTool(Widget w, XtPointer client_data, XtPointer call_data);
// The tool's model identifier of model code 13 or 14: the resource
// "Kestrovane.cartridgeTool.model13" (or ...model14), else the built-in value.
std::string cartridge_model_id(Widget w, int model);

// The lock and unlock buttons of a view of a printer with a model code above 1000.
struct lock_buttons {
  Widget panel_board = nullptr;
  Widget lock = nullptr;
  Widget unlock = nullptr;
  Widget indicator = nullptr;  // made once, then only its picture and text change
};
lock_buttons* find_lock_buttons(int printer_number);
// Replaces the printer's record (at most one per printer).
lock_buttons& new_lock_buttons(int printer_number, Widget panel_board);
void remove_lock_buttons(int printer_number);

// Bubble help: shown on enter, removed on leave and press. The text is copied and lives with
// the widget.
void addBubbleHelp(Widget w, const std::string& text);
// Removes any bubble on show.
void removeBubbleHelp();

// Hands an options tree to the tree view in parent; the view takes the tree.
void showTree(Widget parent, TreeItem* tree);

namespace detail {
// Tests: the rights the lock indicator is shown by (none: the real rights test).
void set_tab_rights_for_tests(std::optional<bool> admin);
// The bubble on show, or null; the bubble text a widget has (none: it has no bubble help).
Widget bubble_help_shell();
std::optional<std::string> bubble_help_text(Widget w);
size_t tab_record_count();
}  // namespace detail

}  // namespace kv
