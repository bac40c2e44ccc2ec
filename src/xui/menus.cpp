// The menu tables and the menu actions.
#include "xui/menus.h"

namespace kv {

void bind_menus() {}

}  // namespace kv
