// The command-line programs arm no protocol timer.
#include "common/hooks.h"

namespace kv {
int restartPolling() { return 0; }
}  // namespace kv
