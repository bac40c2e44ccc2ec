// The menus of the X front end: the menu bars of the management program and of the tools, the
// message window's and the printer rows' popups, and the actions behind every item.
#pragma once
#include "xui/xapp.h"

namespace kv {

// Gives the main window and the forms their menus.
void bind_menus();

}  // namespace kv
