// Without X there are no view actions and no protocol timer to re-arm.
#include "common/hooks.h"

namespace kv {

void doViewAction(printer_record*, int) {}
int restartPolling() { return 0; }

}  // namespace kv
