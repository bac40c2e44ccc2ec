// The administration program's side of the shared hooks: its message output through the display
// and the printer lists the hooks hand to the client library.
#include "admin/display.h"
#include "admin/hooks_admin.h"
#include "admin/navigation.h"
#include "admin/startup.h"

namespace kv {

namespace {
ptr_list* known_list = nullptr;
ptr_list* current_list = nullptr;
std::unique_ptr<host_entry> last_checked;
}  // namespace

void admin_show_message(const char* text, int type, const char* code, const char* detail) {
  const bool question = type == MSG_TYPE_QUESTION || type == MSG_TYPE_QUESTION_ACTION;
  node_ptr n = new_message_node(code ? code : "", type, text ? text : "", question && detail ? detail : "");
  if (!n) return;
  const bool stays = (question || (type == MSG_TYPE_ERROR && !getXRequested())) && memory_ready();
  if (!stays) {
    showNode(n.get());
    return;
  }
  if (queue_active()) {
    node* raw = n.get();
    queue_owned_node(std::move(n));
    showNode(raw);
    if (!question) drop_queued(raw);
    // A question on show waits for its answer: it is not a node still to be shown, which the
    // input loop would pass over with the last answer given.
    else set_queue_head_new(false);
    return;
  }
  if (push_node(n.get()) != 0) {
    showNode(n.get());
    return;
  }
  node* top = current_node();
  showNode(top);
  if (!question && current_node() == top) pop_node();
}

void bind_printer_lists(ptr_list* known, ptr_list* current) {
  known_list = known;
  current_list = current;
}
ptr_list* bound_printer_list() { return known_list; }
ptr_list* bound_current_printers() { return current_list; }

void keep_checked_host(const host_entry& host) { last_checked = std::make_unique<host_entry>(host); }
const host_entry* checked_host() { return last_checked.get(); }

}  // namespace kv
