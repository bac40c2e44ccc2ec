// The view-action and protocol-timer hooks of the full build: both reach the X front end only.
#include "admin/display.h"
#include "common/hooks.h"

namespace kv {

void doViewAction(printer_record* printer, int action) {
  if (getDisplayKind() == DISPLAY_X && x_front_end().view_action) x_front_end().view_action(printer, action);
}

int restartPolling() {
  if (getDisplayKind() == DISPLAY_X && x_front_end().restart_polling) x_front_end().restart_polling();
  return 0;
}

}  // namespace kv
