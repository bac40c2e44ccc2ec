// The menus of the X front end: the menu bars of the management program and of the tools, the
// message window's and the printer rows' popups, and the actions behind every item.
#pragma once
#include "xui/xapp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct printer_record;

// Gives the main window and the forms their menus.
void bind_menus();

// ---- menu tables ------------------------------------------------------------------------------
constexpr int32_t MENU_PUSH = 0;
constexpr int32_t MENU_SEPARATOR = 1;
constexpr int32_t MENU_CASCADE = 2;
constexpr int32_t MENU_LABEL = 3;
constexpr int32_t MNEMONIC_NONE = 1;
// register value 0: the item's widget is kept in the widget table under its code.
constexpr int32_t MENU_REGISTERED = 0;

// One record of a menu table; a table ends with a record whose name is null.
struct MenuItem {
  const char* name;
  int32_t label;     // message number of the label
  int32_t mnemonic;  // message number whose text's first character is the mnemonic; 1 = none
  int32_t type;      // MENU_PUSH ... MENU_LABEL
  int32_t action;    // code for menuButtonCallback (0 for cascades, separators and labels)
  int32_t needsRights;
  int32_t registration;  // 0 = recorded in the widget table; 1..4 = not recorded
  const MenuItem* submenu;
};

const MenuItem* guiMenuBarTable();
const MenuItem* toolsMenuBarTable();
const MenuItem* messagePopupTable();
const MenuItem* printerPopupTable();

// ---- the widget table ---------------------------------------------------------------------------
constexpr int MENU_WIDGET_SLOTS = 69;
void clearMenuWidgets();
void setMenuWidget(int code, Widget w);
Widget getMenuWidget(int code);
void enableMenuItem(int code);
void disableMenuItem(int code);

// ---- builders -----------------------------------------------------------------------------------
Widget createMenuBar(Widget parent, const MenuItem* table);
Widget createPulldownMenu(Widget parent, const char* name, int32_t label, int32_t mnemonic, const MenuItem* items,
                          int32_t needsRights);
Widget createPopupMenu(Widget parent, const MenuItem* table);
// Whether a push button of a table is offered to this user (rights, the programs some need).
bool menuItemSensitive(const MenuItem& item);
// The push button of a popup made by createPopupMenu for an action code; null when none.
Widget popupMenuItem(Widget popup, int code);

// ---- actions ------------------------------------------------------------------------------------
// The activate callback of every push button: client data is the action code.
void menuButtonCallback(Widget w, XtPointer client, XtPointer call);
void runMenuAction(Widget w, int code);
void showPrinterSelection(int code);
void viewPrinterHomePage(int code);
void confirmMenuAction(int code, int printer_number);
void removeChosenPrinter(int printer_number);
void launchTool(int code);
void openBrowser(const std::string& host);

// The program and arguments a tool code starts (argv[0] is the path); none for other codes.
std::optional<std::vector<std::string>> toolCommand(int code, const std::string& server, const std::string& display);

// ---- the printer-selection dialogs without the toolkit ------------------------------------------
struct selection_spec {
  int title = 0;       // message number
  bool on_show = false;  // the printers on show, else the known ones
  unsigned char policy = 0;  // XmSINGLE_SELECT, XmEXTENDED_SELECT; 0 = none (Add Printer)
  const char* help = nullptr;
};
// The dialog of a selection code; none for codes without one.
std::optional<selection_spec> selectionSpec(int code);
// Whether a printer is offered in the dialog of a code.
bool selectionAccepts(int code, const printer_record* printer);
// The list text of a printer in the dialog of a code.
std::string selectionItemText(int code, const printer_record* printer);
// The dialog's items: one per distinct text, each with every printer that shows that text.
struct selection_item {
  std::string text;
  std::vector<int> printers;
};
std::vector<selection_item> selectionItems(int code, const std::vector<printer_record*>& printers);
// The chosen printers of selected item positions (1-based), each printer once.
std::vector<int> chosenPrinters(const std::vector<selection_item>& items, const std::vector<int>& positions);
// Codes that share a chosen set give the same key.
int chosenSetKey(int code);
// The chosen set of a code (its printer numbers).
const std::vector<int>& chosenSet(int code);
// Whether a text may be typed into the host:port and file-name fields.
bool selectionTextAllowed(char c);

// The open selection dialog of a code (a selection box), or null.
Widget selectionDialog(int code);

namespace detail {
// Tests: no 1-second pause after a menu action.
void set_menu_pause_for_tests(bool pause);
// Tests: the browser file's home directory and what a launch starts are recorded, not started.
void reset_menus_for_tests();
}  // namespace detail

// ---- the file-selection search procedures --------------------------------------------------------
// The regular files of a directory whose names match a mask (fnmatch), each "dir/name", sorted.
std::vector<std::string> matchingFiles(const std::string& dir, const std::string& mask);
// The sub-directories of the directory a search text names (cut at its first '*'), each
// "dir/name", sorted; "." and ".." included as a listing shows them.
std::vector<std::string> matchingDirectories(const std::string& dir_text);
// XmNfileSearchProc and XmNdirSearchProc of a file selection box.
void listFiles(Widget box, XtPointer search_data);
void listDirectories(Widget box, XtPointer search_data);

}  // namespace kv
