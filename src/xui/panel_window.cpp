// The operator-panel window.
#include "xui/panel_window.h"

namespace kv {

Widget createPanelWindow(printer_record*) { return nullptr; }
Widget buildPanelBoard(Widget, printer_record*, int, int, int) { return nullptr; }
int xShowPanel(printer_record*) { return 0; }
void reloadPanelWindow(printer_record*) {}
void setPanelSensitive(printer_record*, int) {}
void closePanelWindow(printer_record*) {}
void startBlinkTimer(printer_record*) {}
Widget findPanelWidget(Widget, const void*) { return nullptr; }
void bind_panel_window() {}

}  // namespace kv
