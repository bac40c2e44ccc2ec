// Entry points of the main window not built yet: the status line and the Contacting dialog.
// The main window's own files replace this one.
#include "admin/display_xentry.h"

namespace kv {

void updateStatusLine(int, int) {}
void showContactingDialog() {}
void closeContactingDialog() {}

}  // namespace kv
