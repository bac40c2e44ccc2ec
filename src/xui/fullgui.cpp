// The graphical printer view.
#include "xui/fullgui.h"

namespace kv {

Widget openFullGui(printer_record*) { return nullptr; }
void showExtStatus(printer_record*) {}
void bind_full_gui() {}

}  // namespace kv
