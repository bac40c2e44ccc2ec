// The display switch: every screen, message and action key of the administration program goes
// through here to the front end of the current display kind.
//
// The state and the command-line printer live in kv_admin. The switch operations that differ
// between the builds (startDisplay, displayMainLoop, endDisplay, showNode, chooseDisplayKind,
// flushDisplay, doViewAction, restartPolling) are defined by the switch the program links:
// kv_admin_switch (X and character) or kv_charonly (character only).
#pragma once
#include <functional>
#include <string>

#include "nodes/node.h"

namespace kv {

constexpr int DISPLAY_X = 0;
constexpr int DISPLAY_SCREEN = 2;   // full-screen terminal
constexpr int DISPLAY_LINES = 3;    // plain line output
constexpr int DISPLAY_CMDLINE = 4;  // messages on standard error only
constexpr int DISPLAY_SILENT = 6;

// ---- state ------------------------------------------------------------------------------------
void setDisplayKind(int kind);
int getDisplayKind();
void setStartDisplayKind(int kind);
int getStartDisplayKind();
void setXRequested(int flag);
int getXRequested();
void setDisplayName(const std::string& name);
const std::string& getDisplayName();
void setPressKeyPending(int flag);
int getPressKeyPending();
// Messages printed by the command-line kind without setting the press-key flag.
int getCommandLineCount();

// 1 when standard error, standard input and standard output are all terminals.
int all_terminals();

// ---- choice -------------------------------------------------------------------------------------
// The first choice at start: 1 X, 0 a character front end.
int choose_ui(int* argc, char** argv);
// The final choice when the front end is brought up (defined by the linked switch).
void chooseDisplayKind(int* argc, char** argv);

// True when the linked switch can start the X front end.
bool display_supports_x();

// ---- lifecycle (defined by the linked switch) ---------------------------------------------------
void startDisplay(int* argc, char** argv);
void displayMainLoop();
void endDisplay();
void flushDisplay();

// ---- showing ------------------------------------------------------------------------------------
// Routes by display kind (defined by the linked switch).
void showNode(node* n);
// Dispatch by node kind to the character renderers.
void charShowNode(node* n);
// Dispatch by node kind to the X renderers.
void xShowNode(node* n);
// The command-line kind: errors, warnings and information on standard error.
void printMessageNode(const node* n);

// ---- action keys ------------------------------------------------------------------------------
void showAcceptButton();
void hideAcceptButton();
void showCancelButton();
void hideCancelButton();
void showDoneButton();
void hideDoneButton();
void showApplyButton();
void hideApplyButton();
void hideNextPrevButtons();
void showAddPrinterKey();
void showRemovePrinterKey();
void showRefreshPrinterKey();
void disableAccept();
void enableAccept();
void hideActionButtons();

// ---- input ------------------------------------------------------------------------------------
// One input pass without server events; one that also serves the server socket; normal cursor.
void readInput();
void readInputWithServer();
void restoreCursor();

// ---- front ends -------------------------------------------------------------------------------
// The operations a front end supplies. An operation left empty does nothing (or, for a
// renderer, shows nothing). The character and Motif front ends fill their table at start.
struct FrontEnd {
  // Renderers by node kind; each returns what the renderer returned (1 shown).
  std::function<int(node*)> show_menu, show_help, show_choice_list, show_string_field,
      show_number_field, show_message, show_info_line, show_panel, show_printer_list,
      show_text_lines;
  // Action keys.
  std::function<void()> show_accept, hide_accept, show_cancel, hide_cancel, show_done, hide_done,
      show_apply, hide_apply, hide_next_prev, show_add_printer, show_remove_printer,
      show_refresh_printer, disable_accept, enable_accept, hide_action_buttons;
  // Lifecycle: bring up (may change the display kind), main loop, end, flush.
  std::function<void()> start, main_loop, end, flush;
  // Input passes (character front end).
  std::function<void()> read_input, read_input_with_server, restore_cursor;
  // Waits for one key (the press-key prompt before a full-screen start).
  std::function<void()> wait_key;
  // X only: view actions, the protocol timer, whether the X printer list exists yet.
  std::function<void(printer_record*, int)> view_action;
  std::function<void()> restart_polling;
  std::function<bool()> printer_list_ready;
};
// The character front end (kinds 2 and 3) and the X front end (kind 0).
FrontEnd& char_front_end();
FrontEnd& x_front_end();

// The last value the renderer dispatch returned (what go_forward hands back).
int last_show_result();
void set_last_show_result(int value);

namespace detail {
// Tests: state back to the start values, front-end tables emptied.
void reset_display_for_tests();
}  // namespace detail

}  // namespace kv
