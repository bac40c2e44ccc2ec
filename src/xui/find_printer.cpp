// The Find Printer dialog.
#include "xui/find_printer.h"

#include "xui/gui_actions.h"

namespace kv {

void PrinterSearchCallback(Widget) { refuse_gui_action("Find Printer"); }
std::optional<std::string> hostToDottedAddress(const char*) { return std::nullopt; }

}  // namespace kv
