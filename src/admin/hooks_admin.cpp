// The administration program's hooks (kestrovane and kvterm alike); restartPolling and
// doViewAction come with the display switch the program links.
#include "admin/hooks_admin.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "common/hooks.h"

namespace kv {

void show_message(const char* text, int type, const char* code, const char* detail) {
  admin_show_message(text, type, code, detail);
}
int get_program() { return program_index(); }
int get_active_mode() { return get_active_mode_value(); }
const char* const* get_program_names() { return program_names(); }
ptr_list* getPrinterList() { return bound_printer_list(); }
ptr_list* getCurrentPrinters() { return bound_current_printers(); }
int get_nocache() { return nocache_flag(); }
void setCheckedHost(const host_entry& host) { keep_checked_host(host); }

}  // namespace kv
