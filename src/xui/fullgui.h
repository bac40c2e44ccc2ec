// The graphical view of a printer: its pictures, button bar, panel, tabs and supply levels.
#pragma once
#include "xui/xapp.h"

namespace kv {

struct printer_record;

// The view shell, or null when the printer has no "Full GUI" property.
Widget openFullGui(printer_record* printer);
// Fills the extended-status lists of the printer (window or status tab) when they are shown.
void showExtStatus(printer_record* printer);

// Gives the main window and the display switch the view's operations.
void bind_full_gui();

}  // namespace kv
