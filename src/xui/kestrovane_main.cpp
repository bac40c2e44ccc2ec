// kestrovane: the administration program with the Motif front end.
#include "admin/actions.h"
#include "admin/startup.h"
#include "printerlist/prtengine.h"
#include "xui/forms.h"
#include "xui/fullgui.h"
#include "xui/mainwindow.h"
#include "xui/menus.h"
#include "xui/panel_window.h"
#include "xui/xapp.h"

// The binds come before start_program because they fill in the tables the front end is reached
// through; bind_main_window, for one, sets the entries that build the window and run its loop.
int main(int argc, char** argv) {
  kv::parts().register_actions = [] { kv::register_actions(); };
  kv::bind_printer_parts();
  kv::bind_x_parts();
  kv::bind_main_window();
  kv::bind_forms();
  kv::bind_menus();
  kv::bind_panel_window();
  kv::bind_full_gui();
  kv::start_program(argc, argv);
}
