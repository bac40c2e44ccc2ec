// The lock indicator of the graphical printer view, built with the view; until then there is no
// view whose indicator could change.
#include "admin/display_xentry.h"

namespace kv {

void show_panel_lock_state(int, printer_record*) {}

}  // namespace kv
