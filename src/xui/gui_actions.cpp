/*
 * Binds action names such as "quick_setup()" to functions that act on one printer. fillGuiActions
 * must run before a lookup can succeed; findGuiAction then returns the function stored under a
 * name, to be called with a widget, a printer record and call data. Some operations send a request
 * to the printer's address and leave the outcome to a callback, others start a separate tool with
 * a command line built from the record, and the rest pass on to the view's own functions.
 */
#include "xui/gui_actions.h"

#include <X11/cursorfont.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "admin/display.h"
#include "admin/startup.h"
#include "client/requests.h"
#include "definitions/printer_addr.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"
#include "xui/fullgui.h"
#include "xui/launch.h"
#include "xui/mainwindow.h"
#include "xui/xwidgets.h"

namespace kv {

namespace {

// Shared by the three functions at the end. As a static it starts zeroed, so until it is filled no
// name is found.
gui_action table[GUI_ACTION_SLOTS];

// The extra msg_arg(0) keeps the array from having zero length when there are no arguments. The
// span leaves it out: two arguments make an array of three and a span of two.
template <class... A>
std::string format_text(const char* format, const A&... a) {
  const msg_arg args[] = {msg_arg(a)..., msg_arg(0)};
  return nls_format(format, std::span<const msg_arg>(args, sizeof...(A)));
}

// The callback is given the printer's number, not the record pointer. The refresh follows the
// request at once and does not wait for that callback.
void lock_oppanel(void*, printer_record* p, void*) {
  if (!p) return;
  kv_lock_panel(p->address.address, lockPanelCallback, p->number);
  if (p->address.model > 1000) refreshPrinter(p);
}

void unlock_oppanel(void*, printer_record* p, void*) {
  if (!p) return;
  kv_unlock_panel(p->address.address, lockPanelCallback, p->number);
  if (p->address.model > 1000) refreshPrinter(p);
}

void reset_print_server(void*, printer_record* p, void*) {
  if (p) kv_reset_adapter(p->address.address, resetAdapterCallback, p->number);
}

void reset_printer(void*, printer_record* p, void*) {
  if (p) kv_reset_printer(p->address.address, resetPrinterCallback, p->number);
}

// ---- tools ------------------------------------------------------------------------------------

std::string server_host() {
  int none = 0;
  const host_entry* h = get_server_host(&none, nullptr);
  return h ? h->name : std::string();
}

// A configured name wins over that of the open display; with neither, the result is empty.
std::string display_name() {
  const std::string& d = getDisplayName();
  if (!d.empty()) return d;
  Display* dpy = getXDisplay();
  return dpy ? DisplayString(dpy) : std::string();
}

// The port is a character, not a count: '3' gives "3", and a zero character, meaning no port,
// gives "1".
std::string port_text(const printer_record* p) {
  const char c = address_port(p->address.address);
  return std::string(1, c ? c : '1');
}

// The view's rights are read at each call, so the same action can start either tool. With call
// data 100 the option is "-a", with any other value "-p". A host "lab" without a port is passed as
// "lab:1".
void detailed_settings(void*, printer_record* p, void* call_data) {
  if (!p) return;
  const std::string tool = tool_path(detail::view_rights() ? "chvtrprt" : "lsvtrprt");
  const std::string failure = format_text("execl failed for program %s.\n", tool);
  // Only an X front end can show the settings tool's window.
  if (!getXRequested()) {
    std::fputs(failure.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  // The menus ask for the print server's settings with the code 100.
  const bool server = reinterpret_cast<intptr_t>(call_data) == 100;
  launch_tool(tool,
              {tool, "-display", display_name(), "-S", server_host(), "-D", server ? "-a" : "-p", "-h",
               printer_host_name(p) + ":" + port_text(p)},
              failure, STDOUT_FILENO, 1);
}

void quick_setup(void*, printer_record* p, void*) {
  if (!p) return;
  const std::string tool = tool_path("kv_qs");
  const std::string server = server_host(), display = display_name(), host = printer_host_name(p),
                    port = port_text(p);
  launch_tool(tool, {tool, "-S", server, "-display", display, "-h", host, "-p", port},
              format_text("%s -S %s -display %s -h %s -p %s was unable to execl.\n", tool, server, display,
                              host, port),
              STDOUT_FILENO, -1);
}

void resource_manager(void*, printer_record* p, void*) {
  if (!p) return;
  const std::string tool = tool_path("kv_res");
  const std::string server = server_host(), display = display_name(), host = printer_host_name(p),
                    port = port_text(p);
  launch_tool(tool, {tool, "-S", server, "-display", display, "-h", host, "-p", port},
              format_text("%s -display %s -h %s -p %s was unable to execl.\n", tool, display, host, port),
              STDOUT_FILENO, -1);
}

void start_vtrprt(void* w, printer_record* p, void*) {
  if (!p) return;
  Widget board = full_gui_board(p->number);
  // A cursor can only be set on a window, and a widget has none until it is realized. Events are
  // drained before the sleep, which blocks this thread for a second.
  if (board && XtIsRealized(board)) defineCursor(board, XC_watch);
  drainXEvents();
  if (main_parts().menu_action) main_parts().menu_action(48, static_cast<Widget>(w));
  ::sleep(1);
  // The menu action may have closed the view.
  board = full_gui_board(p->number);
  if (board && XtIsRealized(board)) undefineCursor(board);
}

// ---- the view's windows ---------------------------------------------------------------------------

void exit_view(void*, printer_record* p, void*) { exit_full_gui(p); }
// An operation is given no bar number, so each bar has its own function with the number, counted
// from 1, fixed in it.
void display_button_bar_one(void*, printer_record* p, void*) { display_button_bar(p, 1); }
void display_button_bar_two(void*, printer_record* p, void*) { display_button_bar(p, 2); }
void display_button_bar_three(void*, printer_record* p, void*) { display_button_bar(p, 3); }
void display_button_bar_four(void*, printer_record* p, void*) { display_button_bar(p, 4); }
void ext_status(void* w, printer_record* p, void* call_data) { create_ext_status(static_cast<Widget>(w), p, call_data); }

// Two null names match, and a null never matches text. The comparison is exact, so "exit" does not
// match "exit()".
bool same_name(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::string_view(a) == b;
}

}  // namespace

void refuse_gui_action(const char* name) { nls_report(351, MSG_TYPE_INFO, "NS", name ? name : ""); }

gui_action* fillGuiActions() {
  const gui_action filled[] = {
      {"lock_oppanel()", lock_oppanel},
      {"unlock_oppanel()", unlock_oppanel},
      {"detailed_settings()", detailed_settings},
      {"quick_setup()", quick_setup},
      {"resource_manager()", resource_manager},
      {"vtrprt()", start_vtrprt},
      {"exit()", exit_view},
      {"display_button_bar_one()", display_button_bar_one},
      {"display_button_bar_two()", display_button_bar_two},
      {"display_button_bar_three()", display_button_bar_three},
      {"display_button_bar_four()", display_button_bar_four},
      {"reset_adapter()", reset_print_server},
      {"reset_printer()", reset_printer},
      {"create_ext_status()", ext_status},
  };
  // Clearing first makes a repeated call harmless and leaves the slots past the last entry empty.
  // The copy below does not check bounds, so GUI_ACTION_SLOTS must be at least the number of
  // entries, now 14; raise it if needed when adding one.
  for (auto& slot : table) slot = gui_action{};
  int i = 0;
  for (const gui_action& a : filled) table[i++] = a;
  return table;
}

gui_action* getGuiActions() { return table; }

// An unknown name gives null, so test the result before calling it. A null name matches the first
// empty slot.
gui_operation findGuiAction(const char* name) {
  for (const gui_action& slot : table)
    if (same_name(slot.name, name)) return slot.action;
  return nullptr;
}

}  // namespace kv
