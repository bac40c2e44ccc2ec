// jobfeed's hooks are those of the command-line programs, except that the client library's send
// hook reports 1.
#include "common/hooks.h"

namespace kv {
int restartPolling() { return 1; }
}  // namespace kv
