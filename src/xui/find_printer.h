// The Find Printer dialog: a printer on show found by host name, nickname or address, and its
// panel window or graphical view opened.
#pragma once
#include "xui/xapp.h"

#include <functional>
#include <optional>
#include <string>

namespace kv {

// Builds and pops up the dialog on parent.
void PrinterSearchCallback(Widget parent);
// The dotted text of a host's IPv4 address; nothing for a host that cannot be resolved.
std::optional<std::string> hostToDottedAddress(const char* name);

namespace detail {
// Tests: the dialog state's allocation made to fail; names resolved by a table of the test's
// (literal addresses never reach it); the dialog built last, its message dialog and its port.
void set_search_alloc_fails(std::function<bool()> fails);
void set_search_resolver(std::function<std::optional<std::string>(const std::string&)> resolver);
Widget last_search_dialog();
Widget search_message_dialog();
char search_port();
}  // namespace detail

}  // namespace kv
