// The Motif front end's toolkit state and its X start: what every window of the front end
// builds on.
#pragma once
#ifndef _CONST_X_STRING
#define _CONST_X_STRING 1
#endif
#include <X11/Intrinsic.h>

#include <functional>
#include <string>

#include "admin/display_xentry.h"

namespace kv {

// What the toolkit start made. All null until startX started the toolkit.
struct x_app_state {
  XtAppContext app = nullptr;
  Widget toplevel = nullptr;  // the application shell; never shown
  Display* display = nullptr;
  bool tools = false;  // a screen-tree tool: its fallback resources are loaded too
};
const x_app_state& x_app();
XtAppContext getAppContext();
Widget getTopLevel();
Display* getXDisplay();
bool x_toolkit_started();

// ---- the X start ------------------------------------------------------------------------------
// What the command line asks of the X start, decided from the program and its arguments alone.
enum class x_start_choice {
  toolkit,         // start the toolkit
  command_line,    // a pure command line: no window
  missing_c_flag,  // mkvtrdev -d / mkvtrque -q without -c: the program ends with status 1
};
x_start_choice classify_x_start(int program, int argc, char** argv);

// The front-end choice again once the personality is known.
void chooseXDisplay(int* argc, char** argv);

// Opens the display and makes the application shell with the class "Kestrovane" and the
// personality's title, then loads the resources. A display that cannot be opened ends the
// program with a message. argv is left as it was.
void start_x_toolkit(int* argc, char** argv);

// Run before the toolkit start: other windows clear their widget tables here.
void add_x_start_reset(std::function<void()> reset);

// Processes X events while any are pending (no timers, no inputs).
void drainXEvents();

// The About box under parent; show 1 pops it up modeless, 0 only creates it.
void aboutDialog(Widget parent, int show);
Widget about_dialog_widget();

// Asks for the web browser's path until a good one is saved or the user chooses Ignore.
void askBrowserPath(int flag);

// Binds the X start and the splash into the start-up's parts.
void bind_x_parts();

namespace detail {
// Tests: the toolkit state of a session the test opened itself, and back to nothing: the
// session's widgets forgotten (each module registers how), the application context destroyed.
void set_x_app_for_tests(XtAppContext app, Widget toplevel, Display* display, bool tools);
void add_x_session_reset(std::function<void()> forget);
void reset_x_app_for_tests();
}  // namespace detail

}  // namespace kv
