// The navigation engine. The two stacks are MENU nodes whose items hold the screens entered; an
// entry shares its payload with the node it was pushed from, so a copy pushed from the tree is
// owned by the stack alone.
#include "admin/navigation.h"

#include <cstdio>
#include <set>

#include "admin/display.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "client/transport.h"
#include "common/host.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "fields/fields.h"
#include "nodes/node_file.h"

namespace kv {

namespace {

struct nav_state {
  node_ptr top;
  node_ptr desc;
  node_ptr stack;
  node_ptr extra;
  int depth = -1;
  int extra_depth = -1;
  std::unique_ptr<ptr_list> queue;
  std::set<node*> owned_queued;
  bool head_new = false;
  // The queue head was queued by the step that showed it: the screen is on show, and the next
  // step forward acts on it (not on the screen below).
  bool head_shown = false;
  int mode = 0;
  bool mode_set = false;
  int active_mode = 0;
  int change_mode = 0;
  int return_to_menu = 0;
  int busy = 0;
  int field_retry = 0;
  int first_step = 0;
  int dialog_loop = 0;
  // Apply was pressed: the next step forward sends the settings menu on show.
  bool apply_requested = false;
  action_runner runner;
  std::function<void()> pump;
};

nav_state& st() {
  static nav_state s;
  return s;
}

node_ptr new_stack_node(const char* name) {
  auto menu = std::make_shared<menu_node>();
  menu->label = name;
  menu->items.resize(10);
  return new_node(NODE_MENU, menu, name);
}

menu_node* stack_menu(node* n) { return node_payload<menu_node>(n); }

void ensure_stacks() {
  nav_state& s = st();
  if (!s.stack) s.stack = new_stack_node("Current");
  if (!s.extra) s.extra = new_stack_node("Extra");
  if (!s.queue) s.queue = new_list(10);
}

node* entry_at(node* stack, int depth) {
  menu_node* m = stack_menu(stack);
  if (!m || depth < 0 || depth >= static_cast<int>(m->items.size())) return nullptr;
  return &m->items[static_cast<size_t>(depth)];
}

bool is_message(const node* n) { return n && n->kind == NODE_MESSAGE; }

// Whether item is one of the menu's own items (or shares its payload).
bool is_item_of(const node* n, const node* item) {
  const menu_node* m = node_payload<menu_node>(n);
  if (!m || !item) return false;
  for (const node& i : m->items)
    if (&i == item || (i.payload && i.payload == item->payload)) return true;
  return false;
}

// Drops the most recently queued node; a node queued as owned is freed.
void drop_queue_head() {
  nav_state& s = st();
  node* n = list_pop(s.queue.get());
  if (n && s.owned_queued.erase(n)) delete n;
}

void show_active() {
  node* a = active_node();
  if (a) showNode(a);
}

bool contains(const std::string& text, char c) { return text.find(c) != std::string::npos; }

void empty_item(sclist_item& item) { item = sclist_item{}; }

void kv_select_wait(int fd) { kv_select(fd, 0, 0); }

}  // namespace

// ---- trees ------------------------------------------------------------------------------------------

void set_top_tree(node_ptr tree) { st().top = std::move(tree); }
node* get_top_tree() { return st().top.get(); }
void set_desc_tree(node_ptr tree) { st().desc = std::move(tree); }
node* get_desc_tree() { return st().desc.get(); }
bool have_desc_tree() { return st().desc != nullptr; }

node_ptr find_child_node(const node* menu, std::string_view name) {
  const menu_node* m = node_payload<menu_node>(menu);
  if (!m) return nullptr;
  for (int32_t i = 0; i < m->no_of_items && i < static_cast<int32_t>(m->items.size()); ++i) {
    const node& item = m->items[static_cast<size_t>(i)];
    if (item.name == name) return copy_node(&item);
  }
  return nullptr;
}

node* find_node_containing(node* n, std::string_view text) {
  if (!n) return nullptr;
  if (n->name.find(text) != std::string::npos) return n;
  if (menu_node* m = node_payload<menu_node>(n)) {
    for (int32_t i = 0; i < m->no_of_items && i < static_cast<int32_t>(m->items.size()); ++i)
      if (node* f = find_node_containing(&m->items[static_cast<size_t>(i)], text)) return f;
  }
  return nullptr;
}

int load_screen_tree() {
  nav_state& s = st();
  s.desc.reset();
  ensure_stacks();
  node_ptr tree = read_nodes(kv_etc("/ldd.b"));
  if (!tree) return -1;
  s.top = std::move(tree);
  menu_node* top = node_payload<menu_node>(s.top.get());
  node* main_item = nullptr;
  if (top) {
    for (int32_t i = 0; i < top->no_of_items && i < static_cast<int32_t>(top->items.size()); ++i)
      if (top->items[static_cast<size_t>(i)].name == "vtrprtTopNode") {
        main_item = &top->items[static_cast<size_t>(i)];
        break;
      }
  }
  sclist_node* list = node_payload<sclist_node>(main_item);
  if (!list) {
    std::fputs("Main memory item not found!\n", stdout);
    std::fflush(stdout);
    return -1;
  }
  list->tag.clear();
  if (!chvirprt_installed() && list->no_of_items >= 4) {
    list->no_of_items -= 4;
    list->items.resize(static_cast<size_t>(list->no_of_items));
  }
  if (!have_server()) {
    list->help += "_NS";
    std::vector<sclist_item> kept;
    for (auto& item : list->items)
      if (!contains(item.printer_code, 'S')) kept.push_back(item);
    list->items = std::move(kept);
    list->no_of_items = static_cast<int32_t>(list->items.size());
  }
  for (auto& item : list->items) {
    if (item.label == "remove_this_entry")
      empty_item(item);
    else if (contains(item.printer_code, 'Y'))
      item.printer_code.clear();
  }
  if (have_server() && list->items.size() >= 2) {
    if (!is_administrator()) list->items[0] = list->items[1];
    empty_item(list->items[1]);
  }
  if (list->no_of_items > 0) {
    if (list->defaultItem >= list->no_of_items) list->defaultItem = 0;
    if (list->current >= list->no_of_items) list->current = list->defaultItem;
    if (list->saved >= list->no_of_items) list->saved = list->defaultItem;
  }
  return 0;
}

void free_screen_tree() {
  nav_state& s = st();
  s.desc.reset();
  set_return_to_menu(1);
  if (s.stack) finish_action();
  while (s.queue && !s.queue->empty()) drop_queue_head();
  s.queue.reset();
  s.stack.reset();
  s.extra.reset();
  s.depth = -1;
  s.extra_depth = -1;
  s.top.reset();
}

// ---- stack and queue ----------------------------------------------------------------------------------

int push_node(const node* n) {
  ensure_stacks();
  nav_state& s = st();
  if (!n || menu_put_item(stack_menu(s.stack.get()), s.depth, n) != 0) return -1;
  ++s.depth;
  stack_menu(s.stack.get())->no_of_items = s.depth + 1;
  return 0;
}

node* pop_node() {
  nav_state& s = st();
  node* top = entry_at(s.stack.get(), s.depth);
  if (!top) return nullptr;
  // In change mode the payload stays with the extra stack; either way only this reference goes.
  *top = node{};
  --s.depth;
  stack_menu(s.stack.get())->no_of_items = s.depth + 1;
  return current_node();
}

node* current_node() { return entry_at(st().stack.get(), st().depth); }

node* active_node() {
  if (queue_active()) return st().queue->at(st().queue->last);
  return current_node();
}

bool at_stack_root() { return st().depth == 0; }
bool stack_empty() { return st().depth < 0; }

void queue_node(node* n) {
  ensure_stacks();
  if (!n || list_append(st().queue.get(), n) != 0) return;
  st().head_new = true;
  st().head_shown = false;
}

void queue_owned_node(node_ptr n) {
  node* raw = n.get();
  ensure_stacks();
  if (!raw || list_append(st().queue.get(), raw) != 0) return;
  st().owned_queued.insert(n.release());
  st().head_new = true;
  st().head_shown = false;
}

bool queue_active() { return st().queue && !st().queue->empty(); }
void set_queue_head_new(bool flag) { st().head_new = flag; }
bool queue_head_new() { return st().head_new; }

node* dequeue_node() {
  nav_state& s = st();
  if (!queue_active()) return nullptr;
  node* n = list_pop(s.queue.get());
  s.owned_queued.erase(n);
  return n;
}

void drop_queued(node* n) {
  nav_state& s = st();
  if (!s.queue) return;
  for (int32_t i = s.queue->last; i >= 0; --i)
    if (s.queue->at(i) == n) {
      list_take_at(s.queue.get(), i);
      if (s.owned_queued.erase(n)) delete n;
      return;
    }
}

ptr_list* node_queue() { return st().queue.get(); }
node* get_node_stack() { return st().stack.get(); }
node* get_extra_stack() { return st().extra.get(); }
int stack_depth() { return st().depth; }
void set_stack_depth(int depth) { st().depth = depth; }
int extra_depth() { return st().extra_depth; }
void set_extra_depth(int depth) { st().extra_depth = depth; }

int push_extra_node(const node* n) {
  ensure_stacks();
  nav_state& s = st();
  if (!n || menu_put_item(stack_menu(s.extra.get()), s.extra_depth, n) != 0) return -1;
  ++s.extra_depth;
  stack_menu(s.extra.get())->no_of_items = s.extra_depth + 1;
  return 0;
}

void clear_extra_stack() {
  nav_state& s = st();
  while (s.extra_depth >= 0) {
    if (node* e = entry_at(s.extra.get(), s.extra_depth)) *e = node{};
    --s.extra_depth;
  }
  if (menu_node* m = stack_menu(s.extra.get())) m->no_of_items = 0;
  s.change_mode = 0;
}

void swap_stacks() {
  ensure_stacks();
  nav_state& s = st();
  std::swap(s.stack, s.extra);
  std::swap(s.depth, s.extra_depth);
  // Each stack keeps its own name.
  std::swap(s.stack->name, s.extra->name);
  std::swap(stack_menu(s.stack.get())->label, stack_menu(s.extra.get())->label);
}

// ---- steps ------------------------------------------------------------------------------------------

std::string node_next_step(const node* n) {
  if (!n) return {};
  switch (n->kind) {
    case NODE_MENU:
      if (auto* m = node_payload<menu_node>(n)) return m->next_ptr;
      break;
    case NODE_SCLIST:
    case NODE_NAMELIST:
      if (auto* l = node_payload<sclist_node>(n))
        if (l->saved >= 0 && l->saved < static_cast<int32_t>(l->items.size()))
          return l->items[static_cast<size_t>(l->saved)].next_ptr;
      break;
    case NODE_STRING:
      if (auto* f = node_payload<string_node>(n)) return f->next_ptr;
      break;
    case NODE_NUMBER:
      if (auto* f = node_payload<number_node>(n)) return f->next_ptr;
      break;
    case NODE_MESSAGE:
      if (auto* m = node_payload<message_node>(n)) return m->detail;
      break;
    default:
      break;
  }
  return {};
}

namespace {

// A settings menu built from a server's reply: its changes go out together when Apply is pressed.
bool waits_for_apply(const node* n) {
  const menu_node* m = node_payload<menu_node>(n);
  return m && m->next_ptr == "set_menu()";
}

// Follows the node's next step: an action runs, a screen name is entered.
void follow_next_step(node* n) {
  // A settings menu is committed by set_menu() once the server has taken its values: committed
  // here, it would have nothing left to send.
  const menu_node* m = node_payload<menu_node>(n);
  if (!m || m->next_ptr != "set_menu()") apply_node(n);
  std::string next = node_next_step(n);
  if (next.empty()) return;
  if (next.size() >= 2 && next.compare(next.size() - 2, 2, "()") == 0) {
    run_named_action(next);
    return;
  }
  node_ptr found;
  if (have_desc_tree()) found = find_child_node(get_desc_tree(), next);
  if (!found) found = find_child_node(get_top_tree(), next);
  if (found) push_node(found.get());
}

}  // namespace

int go_forward() {
  nav_state& s = st();
  if (s.busy > 0) return 1;
  hideDoneButton();
  hideAcceptButton();
  hideApplyButton();
  set_last_show_result(0);
  node* head_before = queue_active() ? active_node() : nullptr;
  if (s.apply_requested) {
    // The settings menu on show runs its own next step, set_menu(), which sends the changes.
    s.apply_requested = false;
    if (node* m = active_node(); m && waits_for_apply(m)) follow_next_step(m);
  } else if (queue_active() && !is_message(active_node())) {
    bool dropped = false;
    // A loaded device or queue is edited in place: its screens keep the edit and lead back to
    // the change menu, for their own next steps belong to making a new one.
    const bool editing = in_change_mode() != 0;
    if (s.head_new || s.head_shown) {
      s.head_new = false;
      s.head_shown = false;
    } else {
      if (editing) apply_node(active_node());
      drop_queue_head();
      dropped = true;
    }
    node* target = active_node();
    if (target && target->kind == NODE_ACTION) {
      const action_node* a = node_payload<action_node>(target);
      std::string name = a ? a->action : target->name;
      int v1 = a ? a->value1 : 0, v2 = a ? a->value2 : 0, v3 = a ? a->value3 : 0;
      // The action may be the head just taken or the node that became active.
      if (!dropped || queue_active()) drop_queued(target);
      run_named_action(name, v2, v1, v3);
    } else if (target && !editing &&
               !(dropped && is_item_of(target, head_before) && (!queue_active() || waits_for_apply(target)))) {
      // An item chosen on a screen's menu leads back to that menu once entered: the menu's own
      // next step (making the device, queue or entry) waits for its Accept, and a settings menu
      // from a reply sends its changes on Apply.
      follow_next_step(target);
    }
  } else {
    if (node* a = active_node()) follow_next_step(a);
  }
  node* now = active_node();
  if (!at_stack_root() && !stack_empty() && !is_message(now)) showCancelButton();
  if (now && !is_message(now)) showNode(now);
  // A screen this step queued (a settings menu from a reply) is on show now and waits for input.
  if (s.head_new && queue_active() && now == active_node() && now != head_before && !is_message(now)) {
    s.head_new = false;
    s.head_shown = true;
  }
  return last_show_result();
}

bool request_apply() {
  if (!waits_for_apply(active_node())) return false;
  st().apply_requested = true;
  return true;
}

void go_back() {
  nav_state& s = st();
  s.apply_requested = false;
  reset_busy();
  hideDoneButton();
  hideAcceptButton();
  hideApplyButton();
  s.head_new = false;
  s.head_shown = false;
  if (queue_active()) {
    cancel_node(active_node());
    do {
      drop_queue_head();
    } while (queue_active() && is_message(active_node()));
  } else if (stack_empty()) {
    return;
  } else {
    node* top = nullptr;
    do {
      top = pop_node();
    } while (top && is_message(top));
    if (s.depth <= 0)
      hideCancelButton();
    else
      showCancelButton();
    if (s.change_mode) clear_extra_stack();
  }
  show_active();
}

void finish_action() {
  if (returns_to_menu()) {
    int kind = getDisplayKind();
    setDisplayKind(DISPLAY_SILENT);
    while (!at_stack_root() && !stack_empty()) go_back();
    setDisplayKind(kind);
    set_mode(program_index());
    hideCancelButton();
  } else {
    cleanup_and_exit(0);
  }
}

void run_node_loop() {
  if (!char_front_end().read_input) {
    nls_report(270, MSG_TYPE_ERROR, "IE", "", "navigation.cpp", __LINE__, get_mode());
    cleanup_and_exit(-1);
  }
  show_active();
  set_first_step(1);
  for (;;) {
    readInput();
    poll_signals();
    if (get_accept_flag() == 1)
      go_forward();
    else
      go_back();
    set_first_step(0);
  }
}

void run_printer_loop() {
  if (is_administrator()) showRemovePrinterKey();
  showAddPrinterKey();
  showRefreshPrinterKey();
  for (;;) {
    if (char_front_end().read_input_with_server)
      readInputWithServer();
    else
      // No terminal input pass: wait on the server socket and the signal wake-up alone.
      kv_select_wait(signal_wake_fd());
    poll_signals();
    if (st().pump) st().pump();
  }
}

// ---- actions ------------------------------------------------------------------------------------------

void set_action_runner(action_runner runner) { st().runner = std::move(runner); }

bool run_named_action(std::string_view name, int value2, int value1, int value3) {
  if (!st().runner) return false;
  return st().runner(name, value2, value1, value3);
}

// ---- modes and flags -------------------------------------------------------------------------------

void set_mode(int mode) {
  st().mode = mode;
  st().mode_set = true;
  st().active_mode = mode;
}
int get_mode() { return st().mode_set ? st().mode : program_index(); }
void set_active_mode(int mode) {
  st().mode_set = true;
  st().active_mode = mode;
}
int get_active_mode_value() { return st().mode_set ? st().active_mode : program_index(); }
void set_change_mode(int flag) { st().change_mode = flag ? 1 : 0; }
int in_change_mode() { return st().change_mode; }
void set_return_to_menu(int flag) { st().return_to_menu = flag ? 1 : 0; }
int returns_to_menu() { return st().return_to_menu; }
void begin_busy() {
  ++st().busy;
  disableAccept();
}
void end_busy() {
  if (st().busy > 0 && --st().busy == 0) enableAccept();
}
void reset_busy() {
  st().busy = 0;
  enableAccept();
}
int busy_depth() { return st().busy; }
void set_field_retry(int flag) { st().field_retry = flag; }
int get_field_retry() { return st().field_retry; }
void set_first_step(int flag) { st().first_step = flag; }
int is_first_step() { return st().first_step; }
void set_dialog_loop(int flag) { st().dialog_loop = flag; }
int in_dialog_loop() { return st().dialog_loop; }

void register_dev_que_core() {
  dev_que_core core;
  core.display_kind = [] { return getDisplayKind(); };
  core.set_display_kind = [](int k) { setDisplayKind(k); };
  core.mode = [] { return get_mode(); };
  core.set_mode = [](int m) { set_mode(m); };
  core.set_active_mode = [](int m) { set_active_mode(m); };
  core.swap_stacks = [] { swap_stacks(); };
  core.push_top_node = [](std::string_view name) {
    node_ptr n = find_child_node(get_top_tree(), name);
    return n && push_node(n.get()) == 0;
  };
  core.current_node = [] { return current_node(); };
  core.next_step = [](const node* n) { return node_next_step(n); };
  core.go_forward = [] { go_forward(); };
  core.program_name = [] { return std::string(program_name()); };
  set_dev_que_core(std::move(core));
}

void set_printer_loop_pump(std::function<void()> pump) { st().pump = std::move(pump); }

namespace detail {
void reset_navigation_for_tests() {
  nav_state& s = st();
  while (s.queue && !s.queue->empty()) drop_queue_head();
  s = nav_state{};
}
}  // namespace detail

}  // namespace kv
