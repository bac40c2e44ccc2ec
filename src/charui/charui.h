// The character-terminal front end: terminal control, screen output, the input loops with their
// command keys, and the renderers of nodes on a terminal (full screen or plain lines).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.h"
#include "client/transport.h"
#include "nodes/node.h"

namespace kv {

// ---- terminal control -------------------------------------------------------------------------
void initTerminal();
// 0 passed (display kind 2, usable), -1 failed.
int checkScreenSize();
void catchWindowChange();
// The SIGWINCH handler: notes the change; the input loops act on it.
void onWindowChange(int sig);
// Acts on a noted window change: size test, then the size message or a redraw (of `shown` when
// given, else of what is on show). 1 when one was noted.
int handleWindowChange(node* shown = nullptr);
// Readable while a window change waits to be acted on (-1 when there is no handler).
int windowChangeFd();
void waitForBiggerScreen();
int getScreenLines();
int getScreenColumns();
int isUsable();
// The erase character, or 0 when character mode could not be set.
int setCbreakMode();
int setCookedMode();
// Line mode without echo: between screens, so that keys typed ahead (a secret among them) are not
// echoed by the terminal in clear before the next screen reads them.
int setQuietCookedMode();
int isCookedMode();
void waitForKey();
void resetTerminal();
void showNormalCursor();
void putCapability(const char* text);
void putCapabilityFlush(const char* text);
// A string capability by terminfo name; null when the terminal lacks it or in line output.
const char* terminalCapability(const char* name);
void ringBell();
void clearScreen();
void homeScreen();
// Grows by one whenever a screen is drawn from the top (clear or home).
int screenDrawCount();
void reverseOn();
void attributesOff();
void eraseTypedChar();

// ---- screen output ----------------------------------------------------------------------------
struct page_window {
  int start = 0;
  int end = 0;
  int size = 0;
};
int getLineCount();
int getColumnCount();
void setCounters(int lines, int columns);
page_window& pageWindow();
void resetPageWindow();
// Text bytes that would move the cursor or reach the terminal as commands are replaced.
std::string printableText(std::string_view text);
void putText(std::string_view text, bool flush);
void newLine();
void printText(std::string_view text, int mode);
void printLine(std::string text, int mode);
void showScreenTitle(std::string_view title, int full);
void printItemLine(int number, std::string_view left, std::string_view right);
void printMenuItemLine(int number, const node& item, int width);
void printChoiceItemLine(int number, std::string_view label, std::string_view value, int width);
void printStringItemLine(int number, std::string_view label, std::string_view value, int width);
void printNumberItemLine(int number, std::string_view label, std::string_view value, int width);
void printInfoItemLine(const info_line& info, int width, bool info_only);
void showKeyHints(const node* n);
void showPageHints();
void fillToBottom();
void skipToMiddle();
void pageForward();
void pageBackward();
void redrawNode(node* n);
std::vector<int32_t>& newLineNumberMap(int count);
std::vector<int32_t>& getLineNumberMap();
void setTextAttributes(int bits);
// The prompt of a text or number field as the footer prints it.
std::string fieldPrompt(const node* n);

// ---- command keys -----------------------------------------------------------------------------
constexpr int HINT_FORWARD = 1;
constexpr int HINT_BACKWARD = 2;
constexpr int HINT_REDRAW = 3;
constexpr int HINT_HELP = 4;
constexpr int HINT_APPLY = 5;
constexpr int HINT_LOCK_PANEL = 6;
constexpr int HINT_UNLOCK_PANEL = 7;
constexpr int HINT_RESET_SERVER = 8;
constexpr int HINT_RESET_PRINTER = 9;
constexpr int HINT_ADD_PRINTER = 10;
constexpr int HINT_REMOVE_PRINTER = 11;
constexpr int HINT_REFRESH_PRINTER = 12;
constexpr int HINT_NUMBERED_ITEM = 13;
constexpr int HINT_YES = 14;
constexpr int HINT_NO = 15;
constexpr int HINT_OK = 16;
constexpr int HINT_EXIT = 17;
constexpr int HINT_CANCEL = 18;
constexpr int HINT_ACCEPT = 19;
constexpr int HINT_DONE = 20;
constexpr int32_t HINTS_DEFAULT = 0x20018;

int setHintBit(int bit, bool on);
int32_t getHintBits();
void setHintBits(int32_t bits);
void clearHintBits();
void resetHintBits();
bool hintOffered(int bit);
// The letter of a key (0 for the numbered item) and its label.
char hintLetter(int bit);
std::string hintLabel(int bit);
int decodeHintKey(int c);

// ---- input ------------------------------------------------------------------------------------
void readCharInput();
void readCharInputWithServer();
// 1 the screen is done, 0 go on (the line may have been changed).
int applyTypedLine(std::string& line, node* n);
int acceptTypedChar(const node* n, int c, const std::string& line);
int isValidFieldChar(const node* n, int c, size_t position = 0);
int setWhichAction(int c);
int selectNumberedLine(const std::string& line, node* n);
// The most characters a line may hold on this node's screen.
size_t lineLimit(const node* n, bool keyboard_only);
void setSelectedPrinter(int entry);
int getSelectedPrinter();

// ---- renderers --------------------------------------------------------------------------------
struct column_widths {
  int label = 0;
  int prompt = 0;
  int value = 0;
  int description = 0;
  int info_only = 0;
};
const column_widths& columnWidths();
void measureMenuColumns(menu_node* menu);
void measureChoiceColumns(sclist_node* list);
int validateMenuFields(menu_node* menu);
void resetScreenState();
int charShowMenu(node* n);
int charShowChoiceList(node* n);
int charShowStringField(node* n);
int charShowNumberField(node* n);
int charShowMessage(node* n);
int charShowInfoLine(node* n);
int charShowTextList(const std::vector<std::string>& lines);
int charShowTextLines(node* n);
int charShowHelp(node* n);
void setCharHelpNode(node* n);
node* getCharHelpNode();
// The shared empty node (kind 0 with an empty name, borrowed by the input loops).
node* getEmptyNode();

// ---- printer list -----------------------------------------------------------------------------
// The current printers, error printers first. Nothing while help or a node is on show.
int charShowPrinterList(node* list);
int redrawPrinterList();
// One printer line at a display position; written when `shown`. 0 when the printer has no line.
int printPrinterLine(printer_record* printer, int index, int position, bool error, bool shown);
// Display position -> index of the printer in the current list.
const std::vector<int32_t>& getPrinterIndexMap();

// ---- operator-panel grid ----------------------------------------------------------------------
// Characters and their display attributes (0 none, 1 normal, 2 blink, 4 underline, 8 reverse).
struct panel_grid {
  int rows = 0;
  int columns = 0;
  std::vector<std::string> cells;
  std::vector<std::vector<int>> attributes;
};
panel_grid newPanelGrid(int rows, int columns);
void putPanelCell(panel_grid& grid, int row, int column, char c, int attribute);
void drawPanelGrid(const panel_grid& grid);

// ---- operator panel and printer dialogs -------------------------------------------------------
// The panel of the panel printer. Nothing while help or a node is on show.
int charShowPanel(node* n);
// Lays out the printer's panel and draws it; 0 without panel state or definition.
int buildPanelGrid(printer_record* printer);
// Opens the panel of the printer at the chosen index of the current list; registers it.
int openPanel();
// Unregisters the open panel and shows the printer list again.
void closePanel();
void setPanelPrinter(printer_record* printer);
printer_record* getPanelPrinter();
// Button number -> the code the printer is sent for it.
std::vector<int32_t>& newButtonCodeMap(int buttons);
const std::vector<int32_t>& getButtonCodeMap();
// The printer dialogs of the keys Add printer, Remove Printer and Refresh Printer.
int runPrinterMenu(int key);
node_ptr buildRemoveRefreshList(int key);

// What the panel keys send; bound to the client library, tests replace them. Each gives the
// client library's result (negative when nothing went out).
struct panel_requests {
  std::function<int(const kv_adapter&, kv_event_fn, kv_user_data)> lock, unlock, reset_adapter, reset_printer,
      unregister;
};
panel_requests& panelRequests();

// Fills the display switch's table of character operations.
void install_char_front_end();

namespace detail {
// Tests: terminal and screen state as if the front end started in this kind with this size,
// writing to `fd`; capabilities from TERM when `use_terminfo`.
void set_terminal_for_tests(int kind, int lines, int columns, int fd, bool use_terminfo);
void reset_charui_for_tests();
}  // namespace detail

}  // namespace kv
