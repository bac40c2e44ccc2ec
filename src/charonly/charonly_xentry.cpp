// The X entry points of the shared application code, empty in the character-only build.
#include "admin/display_xentry.h"

namespace kv {

int startX(int*, char**) { return 1; }
void showSplash() {}
void closeSplash() {}
void showContactingDialog() {}
void closeContactingDialog() {}
void updateStatusLine(int, int) {}
void setBusyCursor(int, void*) {}
void show_panel_lock_state(int, printer_record*) {}

}  // namespace kv
