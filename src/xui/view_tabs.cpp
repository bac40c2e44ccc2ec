// The tabs of the graphical view.
#include "xui/view_tabs.h"

namespace kv {

std::array<Widget, 4> buildTabs(Widget, int, int, int, int, int, int, int) { return {}; }
void switchTabTo(int, int) {}
bool view_tabs_built(int) { return false; }
void set_view_tabs_built(int, bool) {}
bool status_tab_shown(int) { return false; }
void clear_status_tab(int) {}
void buildStatusTab(Widget, printer_record*) {}
void buildInkTab(Widget, printer_record*) {}
bool has_supply_levels(const printer_record*) { return false; }
void buildCartridgeButton(Widget, int, printer_record*) {}
lock_buttons* find_lock_buttons(int) { return nullptr; }
lock_buttons& new_lock_buttons(int, Widget) {
  static lock_buttons none;
  return none;
}
void remove_lock_buttons(int) {}
void addBubbleHelp(Widget, const std::string&) {}
void removeBubbleHelp() {}
void showTree(Widget, TreeItem*) {}

}  // namespace kv
