// The administration program's versions of the program hooks. The logic lives in kv_admin so
// that it can be tested; the hook functions themselves are the object library kv_hooks_admin.
#pragma once
#include "common/lists.h"
#include "nodes/node.h"

namespace kv {

// The message display: builds a message node for the current front end and shows it; questions
// stay on the node queue or stack until answered, errors go again once shown.
void admin_show_message(const char* text, int type, const char* code, const char* detail);

// The printer lists the hooks hand out (the client printer list binds them).
void bind_printer_lists(ptr_list* known, ptr_list* current);
ptr_list* bound_printer_list();
ptr_list* bound_current_printers();

// The host the printer-host validator resolved last; null before one.
void keep_checked_host(const host_entry& host);
const host_entry* checked_host();

}  // namespace kv
