// The graphical printer view.
#include "xui/fullgui.h"

namespace kv {

void bind_full_gui() {}

}  // namespace kv
