// The X entry points that the shared application code calls directly. The Motif front end
// defines them; the character-only build links empty versions.
#pragma once

namespace kv {

struct printer_record;

// The X start: 1 for a pure command line (toolkit not started), 0 when the toolkit was started.
int startX(int* argc, char** argv);
void showSplash();
void closeSplash();
void showContactingDialog();
void closeContactingDialog();
// Status line of the management window: n printers, phase 0..5 or 10.
void updateStatusLine(int n, int phase);
// widget: the toolkit's widget, opaque here.
void setBusyCursor(int on, void* widget);
void show_panel_lock_state(int lock_state, printer_record* printer);

}  // namespace kv
