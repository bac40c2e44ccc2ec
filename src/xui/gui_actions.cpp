#include "xui/gui_actions.h"

#include <string_view>

#include "client/requests.h"
#include "definitions/printer_addr.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"

namespace kv {

namespace {

gui_action table[GUI_ACTION_SLOTS];

void lock_oppanel(void*, printer_record* p, void*) {
  if (!p) return;
  kv_lock_panel(p->address.address, lockPanelCallback, p->number);
  if (p->address.model > 1000) refreshPrinter(p);
}

void unlock_oppanel(void*, printer_record* p, void*) {
  if (!p) return;
  kv_unlock_panel(p->address.address, lockPanelCallback, p->number);
  if (p->address.model > 1000) refreshPrinter(p);
}

void reset_print_server(void*, printer_record* p, void*) {
  if (p) kv_reset_adapter(p->address.address, resetAdapterCallback, p->number);
}

void reset_printer(void*, printer_record* p, void*) {
  if (p) kv_reset_printer(p->address.address, resetPrinterCallback, p->number);
}

// The view's windows and the tools it starts come with the graphical view.
#define KV_NOT_YET(fn, action_name) \
  void fn(void*, printer_record*, void*) { refuse_gui_action(action_name); }
KV_NOT_YET(detailed_settings, "detailed_settings()")
KV_NOT_YET(quick_setup, "quick_setup()")
KV_NOT_YET(resource_manager, "resource_manager()")
KV_NOT_YET(start_vtrprt, "vtrprt()")
KV_NOT_YET(exit_full_gui, "exit()")
KV_NOT_YET(display_button_bar_one, "display_button_bar_one()")
KV_NOT_YET(display_button_bar_two, "display_button_bar_two()")
KV_NOT_YET(display_button_bar_three, "display_button_bar_three()")
KV_NOT_YET(display_button_bar_four, "display_button_bar_four()")
KV_NOT_YET(create_ext_status, "create_ext_status()")
#undef KV_NOT_YET

bool same_name(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::string_view(a) == b;
}

}  // namespace

void refuse_gui_action(const char* name) { nls_report(351, MSG_TYPE_INFO, "NS", name ? name : ""); }

gui_action* fillGuiActions() {
  const gui_action filled[] = {
      {"lock_oppanel()", lock_oppanel},
      {"unlock_oppanel()", unlock_oppanel},
      {"detailed_settings()", detailed_settings},
      {"quick_setup()", quick_setup},
      {"resource_manager()", resource_manager},
      {"vtrprt()", start_vtrprt},
      {"exit()", exit_full_gui},
      {"display_button_bar_one()", display_button_bar_one},
      {"display_button_bar_two()", display_button_bar_two},
      {"display_button_bar_three()", display_button_bar_three},
      {"display_button_bar_four()", display_button_bar_four},
      {"reset_adapter()", reset_print_server},
      {"reset_printer()", reset_printer},
      {"create_ext_status()", create_ext_status},
  };
  for (auto& slot : table) slot = gui_action{};
  int i = 0;
  for (const gui_action& a : filled) table[i++] = a;
  return table;
}

gui_action* getGuiActions() { return table; }

gui_operation findGuiAction(const char* name) {
  for (const gui_action& slot : table)
    if (same_name(slot.name, name)) return slot.action;
  return nullptr;
}

}  // namespace kv
