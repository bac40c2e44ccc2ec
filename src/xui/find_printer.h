// The Find Printer dialog: a printer on show found by host name, nickname or address, and its
// panel window or graphical view opened.
#pragma once
#include "xui/xapp.h"

#include <optional>
#include <string>

namespace kv {

// Builds and pops up the dialog on parent.
void PrinterSearchCallback(Widget parent);
// The dotted text of a host's IPv4 address; nothing for a host that cannot be resolved.
std::optional<std::string> hostToDottedAddress(const char* name);

}  // namespace kv
