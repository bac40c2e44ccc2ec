// The graphical view of a printer: its pictures, button bar, panel, tabs and supply levels.
#pragma once
#include "xui/xapp.h"

namespace kv {

struct printer_record;

// Gives the main window and the display switch the view's operations.
void bind_full_gui();

}  // namespace kv
