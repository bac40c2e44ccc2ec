// The operator-panel window of a printer and the panel board it shares with the graphical view:
// display lines as labels, lights as toggles, buttons that send their code to the printer.
#pragma once
#include "xui/xapp.h"

#include <Xm/Xm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct printer_record;

// The separate window's board (its parent is the window's shell), or null.
Widget createPanelWindow(printer_record* printer);
// A bulletin board "FrontPanel" under parent, in picture mode (grid_mode 0) or as a character
// grid; null when the printer's type has no panel definition.
Widget buildPanelBoard(Widget parent, printer_record* printer, int grid_mode, int x, int y);
// The renderer of a printer's "PANEL" node: both boards brought up to date.
int xShowPanel(printer_record* printer);
void reloadPanelWindow(printer_record* printer);
void setPanelSensitive(printer_record* printer, int flag);
void closePanelWindow(printer_record* printer);
void startBlinkTimer(printer_record* printer);
// The widget at or below w whose XmNuserData is element (sub-menus searched instead of
// children); null when none is.
Widget findPanelWidget(Widget w, const void* element);

// The window's shell icon brought up to date with the printer's alert level.
void updatePanelIcon(printer_record* printer);

// 1 when allocated; with no name the colour is allocated by its RGB value. A colour that cannot
// be allocated gives black.
int allocPanelColor(const char* name, XColor* colour);
Pixel panelColorPixel(const char* name);
// The colour a light of that display state is lit in.
Pixel panelLightPixel(int32_t state);

// A display line as font-tagged runs ("normal", "underline"), rows separated by newlines; the
// dark form has its blinking characters blanked.
struct panel_segment {
  std::string tag;
  std::string text;
  bool operator==(const panel_segment&) const = default;
};
std::vector<panel_segment> panelLineSegments(const std::string& text, const std::vector<int32_t>& states, int rows,
                                             int columns, bool dark);
bool panelLineBlinks(const std::string& text, const std::vector<int32_t>& states, int rows, int columns);
XmString panelSegmentsString(const std::vector<panel_segment>& segments);

// Blink timers running in all, and whether a printer's runs.
int panelTimersRunning();
bool panelBlinkTimerRunning(int number);

// Gives the display switch and the main window the panel window's operations.
void bind_panel_window();

}  // namespace kv
