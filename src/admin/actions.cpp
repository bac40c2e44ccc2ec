// The action registry and the actions of the screen tree: what runs when a screen names a step
// ending in "()". One file because every screen flow meets here.
#include "admin/actions.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "install/bootp.h"
#include "admin/display.h"
#include "admin/hooks_admin.h"
#include "install/installer.h"
#include "admin/navigation.h"
#include "install/spooler.h"
#include "admin/startup.h"
#include "common/desc.h"
#include "common/host.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "fields/fields.h"
#include "fields/options.h"
#include "nodes/node_file.h"
#include "fields/tagfile.h"

namespace kv {

namespace {

// The table is built on the first call, so it is there whenever it is first asked for.
// Registering, binding, finding and resetting all work on this one copy.
action_registry& registry() {
  static action_registry slots;
  return slots;
}

// The tool itself was started (mkvtrdev, rmvtrque, ...), not the screen administration.
bool tool_run() { return program_index() == get_active_mode_value(); }

// Ends a command-line tool whose work failed; the screen administration stays.
void fail_tool() {
  if (tool_run()) cleanup_and_exit(-1);
}

// Does not return for a user without rights, so callers need no check of their own. The entry
// points that make, change or remove something call it before they set the mode; the two listing
// ones do not.
void require_rights() {
  if (is_administrator()) return;
  nls_report(350, MSG_TYPE_ERROR, "NP", "", program_name());
  cleanup_and_exit(-1);
}

// Callers rely on this not returning: they use the table row or result afterwards without another
// test.
[[noreturn]] void bad_mode(int line) {
  nls_printf(270, "nextfunctions.c", line, get_mode());
  cleanup_and_exit(-1);
}

// The node found is held only for the length of the call, and push_node gets a plain pointer to
// it. A name the tree does not have pushes nothing and reports nothing.
void push_top(std::string_view name) {
  node_ptr n = find_child_node(get_top_tree(), name);
  if (n) push_node(n.get());
}

// A screen of the loaded definitions, else of the screen tree.
void push_top_from_desc(std::string_view name) {
  node_ptr n = have_desc_tree() ? find_child_node(get_desc_tree(), name) : nullptr;
  if (!n) n = find_child_node(get_top_tree(), name);
  if (n) push_node(n.get());
}

// Without this a new screen would be stacked over the message, and going back would show the
// message again. An empty stack is left alone.
void drop_message_on_top() {
  if (node* top = current_node(); top && top->kind == NODE_MESSAGE) pop_node();
}

node_ptr info_node(std::string_view name, std::string_view label, std::string_view value = {}) {
  return new_node(NODE_INFO, payload_ptr(new_info_line(label, "", value)), name);
}

void push_owned(node_ptr n) {
  if (n) push_node(n.get());
}

// An empty list first gets one blank line, so the menu has at least one item, and the count is
// taken after that. The result is null when no menu could be made, which push_owned ignores.
node_ptr menu_of(std::string_view name, std::string_view label, std::string_view help, std::string_view next,
                 std::vector<node_ptr>& items) {
  if (items.empty()) items.push_back(info_node("", ""));
  auto m = new_menu_node(label, "", "", help, next, static_cast<int32_t>(items.size()), &items);
  return m ? new_node(NODE_MENU, payload_ptr(m), name) : nullptr;
}

// A choice list of names, each item's label and value the name.
node_ptr name_list(std::string_view tag, const string_array& names, std::string_view title, std::string_view prompt,
                   std::string_view help, std::string_view next) {
  // The list is made with its full number of slots, which the loop then fills by index.
  auto l = new_sclist_node(title, prompt, tag, help, 0, static_cast<int32_t>(names.items.size()));
  if (!l) return nullptr;
  for (size_t i = 0; i < names.items.size(); ++i)
    set_list_item(l.get(), static_cast<int32_t>(i), names.items[i], names.items[i], names.items[i], "", next);
  return new_node(NODE_SCLIST, payload_ptr(l), tag);
}

// A missing tag and an empty value both come back as an empty string, so callers cannot tell them
// apart.
std::string stack_value(std::string_view tag) {
  const std::string* v = get_node_value(get_node_stack(), tag);
  return v ? *v : std::string();
}

// Every text field of the tree with that tag gets the value, whatever its edit checks say.
void force_value(node* n, std::string_view tag, std::string_view value) {
  // Menus are walked recursively. The declared number of items is not taken at its word: with 3
  // items present, a count of 5 visits 3 and a count of -1 visits none. Both the current and the
  // saved text are set, so neither keeps the old value.
  if (auto* m = node_payload<menu_node>(n)) {
    const size_t count = std::min(m->items.size(), static_cast<size_t>(std::max(m->no_of_items, 0)));
    for (size_t i = 0; i < count; ++i) force_value(&m->items[i], tag, value);
  } else if (auto* f = node_payload<string_node>(n); f && f->tag == tag) {
    f->current = f->saved = std::string(value);
  }
}

bool device_mode(int mode) { return mode == 5 || mode == 6 || mode == 7; }

// Information lines of one screen node and, for a MENU, of everything below it.
void info_lines(const node* n, std::vector<node_ptr>& out) {
  // A menu adds a blank line and its label as a heading before its items; the other kinds add one
  // line each, and a kind not tested for here adds nothing.
  if (const auto* m = node_payload<menu_node>(n)) {
    out.push_back(info_node("", ""));
    out.push_back(info_node(n->name, m->label));
    const size_t count = std::min(m->items.size(), static_cast<size_t>(std::max(m->no_of_items, 0)));
    for (size_t i = 0; i < count; ++i) info_lines(&m->items[i], out);
  } else if (const auto* l = node_payload<sclist_node>(n)) {
    // The sign is tested before the cast, because -1 as an unsigned index would be huge. A choice
    // outside the list is shown with an empty value.
    const bool in = l->saved >= 0 && static_cast<size_t>(l->saved) < l->items.size();
    out.push_back(info_node(n->name, l->label, in ? l->items[static_cast<size_t>(l->saved)].label : ""));
  } else if (const auto* s = node_payload<string_node>(n)) {
    // A listing never shows the write community in clear.
    out.push_back(info_node(n->name, s->label, is_secret_field(n) && !s->saved.empty() ? SECRET_MASK : s->saved));
  } else if (const auto* num = node_payload<number_node>(n)) {
    out.push_back(info_node(n->name, num->label, num->text));
  } else if (const auto* i = node_payload<info_line>(n)) {
    out.push_back(info_node(n->name, i->label, i->value));
  }
}

// An item that shares its payload with the extra stack's node.
void share_item(std::vector<node_ptr>& items, const node* n) {
  items.push_back(new_node(n->kind, n->payload, n->name));
}

// The items share their payloads with the extra stack, so what is edited on this menu is what
// change_dev_or_que later passes to the rewrite functions. The extra stack must therefore stay in
// place while the menu is open, unlike in build_info_screen.
void build_change_menu(bool device, const std::string& name) {
  node* extra = get_extra_stack();
  std::vector<node_ptr> items;
  if (device) {
    // The options node is preferred, bpp_device is the second choice, and with neither the menu
    // holds just a message.
    node* n = find_node_containing(extra, "options");
    if (!n) n = find_node_containing(extra, "bpp_device");
    if (n) share_item(items, n);
    else items.push_back(info_node("", nls_message(539)));
  } else {
    if (node* n = find_node_containing(extra, "printer_desc")) share_item(items, n);
    if (node* n = find_node_containing(extra, "device_name")) share_item(items, n);
    if (node* n = find_node_containing(extra, "options")) {
      share_item(items, n);
    } else {
      items.push_back(info_node("", ""));
      items.push_back(info_node("", nls_message(540)));
    }
  }
  push_owned(menu_of("CHQD", device ? nls_message(492, name) : nls_message(496),
                     device ? "CHDEVICE_HELP" : "CHQUEUE_HELP", "change_dev_or_que()", items));
}

void build_info_screen(bool device, const std::string& name) {
  const auto* extra = node_payload<menu_node>(get_extra_stack());
  std::vector<node_ptr> lines;
  // The depth is an inclusive index, so it is also checked against the number of items. A device
  // listing starts at entry 0, while a queue listing leaves that entry out and starts at 1.
  if (extra) {
    const int depth = extra_depth();
    for (int i = device ? 0 : 1; i <= depth && static_cast<size_t>(i) < extra->items.size(); ++i)
      info_lines(&extra->items[static_cast<size_t>(i)], lines);
  }
  node_ptr screen = menu_of("INFO", device ? nls_message(522, name) : nls_message(528, name),
                            device ? "Device_Info_Help" : "Queue_Info_Help", "", lines);
  // The lines already hold their own text, so the extra stack can go now; the pointer into it must
  // not be used after this.
  clear_extra_stack();
  push_owned(std::move(screen));
}

// Shared end of both installs. A tool run is switched to command-line display before anything is
// reported. After a failure a tool exits with -1, while the screen administration stays on its
// screen, because finish_action is reached only on success.
void report_install(bool ok, int good, const char* good_code, int bad, const char* bad_code,
                    const std::string& name) {
  if (tool_run()) {
    setDisplayKind(DISPLAY_CMDLINE);
    setStartDisplayKind(DISPLAY_CMDLINE);
  }
  if (!ok) {
    nls_report(bad, MSG_TYPE_INFO, bad_code, "", name);
    fail_tool();
    return;
  }
  nls_report(good, MSG_TYPE_INFO, good_code, "", name);
  finish_action();
}

// Fits a function without arguments to the three-number signature of an action. As the function is
// a template argument, each one gets its own plain function pointer that the table can hold.
template <void (*F)()>
void no_args(int, int, int) {
  F();
}

struct named {
  const char* name;
  action_fn fn;
};

}  // namespace

// ---- entering the tools ---------------------------------------------------------------------------

void mkvirdev() {
  require_rights();
  set_mode(4);
  push_top("device_name");
}

void chvirdev() {
  require_rights();
  // The mode has to be set before the list is built: get_device_list picks its prompt, help and
  // next step by it, and ends the program for a mode it has no row for.
  set_mode(5);
  get_device_list();
}

void lsvirdev() {
  set_mode(6);
  get_device_list();
}

void rmvirdev() {
  require_rights();
  set_mode(7);
  get_device_list();
}

void mkvtrprt() {
  require_rights();
  set_mode(8);
  mkvtrprt_add();
}

// Also registered as an action of its own, so a screen can lead back here without repeating the
// rights check and mode change of mkvtrprt.
void mkvtrprt_add() {
  drop_message_on_top();
  push_top("mkvtrprtTopNode");
}

void chvirprt() {
  require_rights();
  set_mode(9);
  get_queue_list();
}

void lsvirprt() {
  set_mode(10);
  get_queue_list();
}

void rmvtrprt() {
  require_rights();
  set_mode(11);
  get_queue_list();
}

void updvtrprts_start() {
  require_rights();
  set_mode(MODE_UPDATE_PRINTERS);
  push_top("updvtrprtTopNode");
}

void mkbootp() {
  require_rights();
  set_mode(12);
  // Here the name with parentheses is that of a node in the screen tree, not a call of the action
  // with the same name.
  push_top("mkbootp()");
}

// ---- lists ----------------------------------------------------------------------------------------

void get_device_list() {
  struct by_mode {
    int mode, prompt;
    const char *help, *next;
  };
  static const by_mode table[] = {
      {5, 523, "Change_Device_Help", "show_que_dev()"},       {6, 524, "View_Device_Help", "show_que_dev()"},
      {7, 526, "Remove_Device_Help", "remove_que_dev_quest()"}, {8, 525, "Choose_Device_Help", "get_print_list()"},
      // The download and format tools end with the choice itself: no step follows.
      {14, 525, "Download_Font_Macro_Help", ""},               {15, 525, "Format_Flash_Help", ""},
  };
  const by_mode* row = nullptr;
  for (const by_mode& r : table)
    if (r.mode == get_mode()) row = &r;
  // From here on the row is known to be set. Mode 7, for instance, gives prompt 526 and leads to
  // remove_que_dev_quest(), while mode 4 has no row and ends here.
  if (!row) bad_mode(__LINE__);
  string_array_ptr devices = list_devices();
  if (!devices || devices->items.empty()) {
    push_owned(info_node("device_name", nls_message(538)));
    return;
  }
  push_owned(name_list("device_name", *devices, nls_message(527), nls_message(row->prompt), row->help, row->next));
}

void get_queue_list() {
  drop_message_on_top();
  struct by_mode {
    int mode, prompt;
    const char *help, *next;
  };
  static const by_mode table[] = {
      {9, 529, "Change_Queue_Help", "show_que_dev()"},
      {10, 530, "View_Queue_Help", "show_que_dev()"},
      {11, 531, "Remove_Queue_Help", "remove_que_dev_quest()"},
  };
  const by_mode* row = nullptr;
  for (const by_mode& r : table)
    if (r.mode == get_mode()) row = &r;
  if (!row) bad_mode(__LINE__);
  string_array_ptr queues = list_queues();
  // No list at all and an empty list are treated alike: a notice is shown under the node name the
  // list would have had.
  if (!queues || queues->items.empty()) {
    push_owned(info_node("queue_name", nls_message(541)));
    return;
  }
  push_owned(name_list("queue_name", *queues, nls_message(532), nls_message(row->prompt), row->help, row->next));
}

void get_transports() {
  const std::string path = kv_etc("/ddd/bin/doz.b");
  node_ptr tree = read_nodes(path);
  if (!tree) {
    nls_report(217, MSG_TYPE_ERROR, "BD", "", path);
    return;
  }
  // The tree is handed over only after it was read, so a failed read leaves the earlier
  // definitions loaded. The lookup then goes through get_desc_tree, because the local pointer has
  // been moved from.
  set_desc_tree(std::move(tree));
  push_owned(find_child_node(get_desc_tree(), "transport_type"));
}

void get_print_list() {
  if (get_mode() != 8) bad_mode(__LINE__);
  string_array_ptr files = list_pdd_files();
  // Has to come before the loop, which takes each file's label from the descriptions; a file
  // without one is listed under its own name.
  read_desc_file();
  std::vector<sclist_item> items;
  if (files) {
    for (const std::string& f : files->items) {
      // Only names that end in their first ".b" (not x.b.old).
      if (f.find(".b") != f.size() - 2) continue;
      std::optional<std::string> label = take_desc_entry(f);
      items.push_back(new_list_item(label ? *label : f, f, f, "", "get_printer()"));
    }
  }
  if (items.empty()) {
    nls_report(243, MSG_TYPE_ERROR, "BP", "", kv_etc("/pdd/bin"));
    return;
  }
  const auto count = static_cast<int32_t>(items.size());
  auto l = new_sclist(nls_message(316), nls_message(315), "Choose_Printer_Help", 0, count, &items);
  if (!l) return;
  // get_printer asks the stack for the choice under this tag, so the two must match. new_sclist
  // takes no tag, so it is set by hand.
  l->tag = "pdd";
  push_owned(new_node(NODE_SCLIST, payload_ptr(l), "pdd"));
}

void get_printer() {
  const std::string pdd = stack_value("pdd");
  const std::string path = kv_etc("/pdd/bin/") + pdd;
  // The chosen name becomes part of a path, so a name that is_safe_name refuses is not opened at
  // all. It ends in the same error as a file that cannot be read.
  node_ptr tree = is_safe_name(pdd) ? read_nodes(path) : nullptr;
  if (!tree) {
    nls_report(486, MSG_TYPE_ERROR, "BP", "", path);
    return;
  }
  set_desc_tree(std::move(tree));
  push_owned(find_child_node(get_desc_tree(), "ds_list"));
}

// ---- installing, showing, changing, removing --------------------------------------------------

void install_device() {
  // Stays in scope to the end of the function, so the installation and its report both run under
  // it.
  signal_block blocked;
  // The two fields are overwritten in this very stack, which is why that has to happen before
  // create_virt_device is given it.
  node* stack = get_node_stack();
  // The tag file is world-readable: the real communities stay with the management server.
  force_value(stack, "read_net_host_comm", "vorneh");
  force_value(stack, "write_net_host_comm", "vorneh");
  const std::string name = stack_value("device_name");
  report_install(create_virt_device(stack) == 0, 513, "IDC", 514, "IDI", name);
}

void install_queue() {
  signal_block blocked;
  const std::string name = stack_value("queue_name");
  report_install(create_virt_queue(get_node_stack()) == 0, 515, "IQC", 516, "IQI", name);
}

// Loads the chosen device or queue into the extra stack, then shows it as an editable menu in
// modes 5 and 9 or as a listing in modes 6 and 10.
void show_que_dev() {
  const int mode = get_mode();
  const bool device = mode == 5 || mode == 6;
  if (!device && mode != 9 && mode != 10) bad_mode(__LINE__);
  const std::string name = stack_value(device ? "device_name" : "queue_name");
  // The nodes are built only if the load succeeded; either step failing leads to the error branch
  // below.
  const bool loaded = (device ? show_virt_device(name) : show_virt_queue(name)) == 0 && create_dev_que_node() == 0;
  // The screens were built in the tool's working mode; the list's mode decides what follows.
  set_mode(mode);
  if (!loaded) {
    // Whatever the failed load left in the extra stack is dropped, so that it is not taken for
    // part of the next one.
    clear_extra_stack();
    if (device) nls_report(498, MSG_TYPE_ERROR, "CQF", "", name);
    else nls_report(499, MSG_TYPE_ERROR, "CDF", "", name);
    fail_tool();
    return;
  }
  if (mode == 5 || mode == 9) {
    set_change_mode(1);
    showDoneButton();
    build_change_menu(device, name);
  } else {
    build_info_screen(device, name);
    hideAcceptButton();
  }
}

void change_dev_or_que() {
  signal_block blocked;
  const int mode = get_mode();
  bool ok;
  if (mode == 5) {
    // The edits are in the extra stack, whose payloads the change menu shares, and not in the
    // stack of screens.
    ok = rewrite_device_file(get_extra_stack()) == 0;
    nls_report(ok ? 490 : 491, MSG_TYPE_INFO, ok ? "CDC" : "CDI", "");
  } else if (mode == 9) {
    ok = rewrite_queue_file(get_extra_stack()) == 0;
    nls_report(ok ? 493 : 494, MSG_TYPE_INFO, ok ? "CQC" : "CQI", "");
  } else {
    bad_mode(__LINE__);
  }
  // The result has been reported by now. In the screen administration a failed change keeps the
  // menu open with its edits; go_back leaves it only after success.
  if (!ok) {
    fail_tool();
    return;
  }
  go_back();
}

// Removes nothing itself: the question carries the name of the action, remove_que_dev(), which
// reads the chosen name from the stack again and so needs the list still there.
void remove_que_dev_quest() {
  if (get_mode() == 7) nls_report(504, MSG_TYPE_QUESTION_ACTION, "RmQueueAndDev", "remove_que_dev()", stack_value("device_name"));
  else if (get_mode() == 11)
    nls_report(554, MSG_TYPE_QUESTION_ACTION, "RmQueueAndDev", "remove_que_dev()", stack_value("queue_name"));
  else bad_mode(__LINE__);
}

void remove_que_dev() {
  signal_block blocked;
  const int mode = get_mode();
  if (mode != 7 && mode != 11) bad_mode(__LINE__);
  const bool device = device_mode(mode);
  const std::string name = stack_value(device ? "device_name" : "queue_name");
  const bool ok = (device ? remove_virt_device(name) : remove_virt_queue(name)) == 0;
  if (device) nls_report(ok ? 506 : 505, MSG_TYPE_INFO, "iTS", "", name);
  else nls_report(ok ? 556 : 555, MSG_TYPE_INFO, "iTS", "", name);
  if (!ok && tool_run()) cleanup_and_exit(-1);
  const int kind = getDisplayKind();
  // The two steps back, over the question and the old list, and the building of the new list
  // happen without display. The kind in use is saved first and put back afterwards.
  setDisplayKind(DISPLAY_SILENT);
  go_back();
  go_back();
  // The names are read afresh, so a removed one is gone from the list; if it was the last, a
  // notice takes the list's place.
  if (device) get_device_list();
  else get_queue_list();
  setDisplayKind(kind);
  if (!at_stack_root()) showCancelButton();
}

// ---- other actions --------------------------------------------------------------------------------

void popErrorNodeStack() {
  if (program_index() > 2) finish_action();
}

void add_bootp_entry() {
  node* top = current_node();
  // Looks only under the screen on top, not through the whole stack. A field that is missing is
  // passed on as an empty string.
  auto value = [top](std::string_view tag) {
    const std::string* v = get_node_value(top, tag);
    return v ? *v : std::string();
  };
  const int r = write_bootp_entry(value("network_host"), value("bootp_nettype"), value("bootp_hwaddr"),
                                  value("bootp_gateway"), value("bootp_subnet"));
  if (r != 0) fail_tool();
  finish_action();
}

void lpc_status() {
  lp_result r = lp_status();
  if (!r.ok()) {
    nls_report(533, MSG_TYPE_ERROR, "LF", "", lp_program(LP_LPSTAT) + " -p");
    return;
  }
  std::vector<node_ptr> lines;
  for (std::string line : r.output->items) {
    // One line end is cut off, and a line that began with a tab gets a space instead and goes
    // through message 199. The loop works on copies, so the spooler's output stays as it was.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.front() == '\t') {
      line.front() = ' ';
      line = nls_message(199, line);
    }
    lines.push_back(info_node("", line));
  }
  if (lines.empty()) lines.push_back(info_node("queue_name", nls_message(541)));
  push_owned(menu_of("lpc_status", nls_message(534), "Queue_Status_Help", "", lines));
}

// ---- detecting a print server ---------------------------------------------------------------------

namespace {

// Runs the discovery tool on one host and gives the first number of its result file: the print
// server's adapter type, 0 when nothing was learnt. The wait is bounded; a tool still running then
// is stopped, so that a half-written result is never read.
int adapter_type_of(const std::string& host, const std::string& communities) {
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in the string itself and makes a
  // directory only this user can enter, so the result file's name cannot clash with another run's.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvadapterXXXXXX";
  if (!mkdtemp(dir.data())) return 0;
  const std::string file = dir + "/adapter";
  const std::string tool = kv_bin("/quorvel");
  // Pending output is written out before the fork, so it comes ahead of what the child prints and
  // the child holds no second copy of it.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    rmdir(dir.c_str());
    std::fputs("Cann't fork a child\n", stderr);
    // The device was not made: not a success.
    cleanup_and_exit(-1);
  }
  if (pid == 0) {
    // The arguments go straight to the program without a shell, so blanks or special characters in
    // the host or communities are not interpreted.
    const char* argv[] = {tool.c_str(), "-i", "-x", "-c", communities.c_str(), "-h", host.c_str(), file.c_str(),
                          nullptr};
    execv(tool.c_str(), const_cast<char* const*>(argv));
    // Reached only when execv fails. A direct write and _exit keep the child away from the
    // parent's stdio buffers and exit handlers.
    static const char msg[] = "Cann't exec quorvel\n";
    (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
    _exit(1);
  }
  using clock = std::chrono::steady_clock;
  // The steady clock keeps the 15 seconds right even if the system time is changed meanwhile.
  const auto deadline = clock::now() + std::chrono::seconds(15);
  bool ended = false;
  while (!ended) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // waitpid gives 0 while the tool still runs. An interrupted call is tried again; any other
    // error counts as ended, since there is nothing left to wait for.
    if (r == pid || (r < 0 && errno != EINTR)) {
      ended = true;
    } else if (clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // A blocking wait after the kill collects the child, so no zombie stays behind; a signal
      // arriving meanwhile only repeats it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      unlink(file.c_str());
      rmdir(dir.c_str());
      return 0;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The tool's exit status is not looked at: only a number at the start of the file counts, and a
  // missing or unreadable file leaves 0.
  int type = 0;
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    if (std::fscanf(f, "%d", &type) != 1) type = 0;
    std::fclose(f);
  } else if (access(file.c_str(), F_OK) == 0) {
    std::fputs("Cann't open the file for reading\n", stderr);
  }
  // The file has to go first, as rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(dir.c_str());
  return type;
}

bool multi_port(int type) {
  return type == 3 || type == 4 || type == 9 || type == 10 || type == 18 || type == 20;
}

}  // namespace

void process_ip() {
  const std::string transport = stack_value("transport_type");
  const char* const screen = transport == "network_ejn" ? "network_options_ejn" : "network_options";
  node* active = active_node();
  auto field = [active](std::string_view tag) {
    const std::string* v = active ? get_node_value(active, tag) : nullptr;
    return v ? *v : std::string();
  };
  const host_entry* checked = checked_host();
  // The host is looked for in the active screen, then in the whole stack, and last in the host
  // checked earlier.
  std::string host = field("network_host");
  if (host.empty()) host = stack_value("network_host");
  if (host.empty() && checked) host = checked->name;
  // A name that resolves to no address is refused here: no device is made for it.
  if (std::unique_ptr<host_entry> resolved = new_host_entry(host);
      !resolved || resolved->addr_list.empty() || resolved->addr_list[0] == std::array<uint8_t, 4>{255, 255, 255, 255}) {
    nls_report(308, MSG_TYPE_ERROR, "IPH", "", host);
    fail_tool();
    return;
  }
  const int type = adapter_type_of(host, field("read_net_host_comm") + "," + field("write_net_host_comm"));
  // A port given on the command line (or kept in a loaded device) is not dropped for want of an
  // answer from the print server.
  const bool port_given = !get_option("quenra_ports").empty();
  // Without a given port, types 0 and 11 to 14 lead to a question that names the next screen,
  // while another single-port type such as 5 goes straight to that screen. Type 3 goes on to the
  // port list.
  const bool unknown = type == 0 || (type >= 11 && type <= 14);
  if (!multi_port(type) && !port_given) {
    if (unknown) nls_report(565, MSG_TYPE_QUESTION, "UA", screen, host);
    else push_top_from_desc(screen);
    return;
  }
  node_ptr ports = have_desc_tree() ? find_child_node(get_desc_tree(), "quenra_ports") : nullptr;
  auto* list = ports ? node_payload<sclist_node>(ports.get()) : nullptr;
  if (!list) {
    push_top_from_desc(screen);
    return;
  }
  // The last port is dropped for these cases, but a list of one is kept. The default is put right
  // first because the other two fall back on it: with 3 items, default 0 and saved 2, the count
  // becomes 2 and saved becomes 0.
  if ((type == 3 || type == 9 || transport == "network_ejn") && list->no_of_items > 1) {
    list->items.pop_back();
    list->no_of_items = static_cast<int32_t>(list->items.size());
    if (list->defaultItem >= list->no_of_items) list->defaultItem = 0;
    if (list->current >= list->no_of_items) list->current = list->defaultItem;
    if (list->saved >= list->no_of_items) list->saved = list->defaultItem;
  }
  // The port choice leads on to the notice screen of this transport.
  for (sclist_item& item : list->items) item.next_ptr = screen;
  push_node(ports.get());
}

// ---- the registry ---------------------------------------------------------------------------------

void register_actions() {
  // A null entry makes the name known without giving it a function. bind_action can supply one;
  // until then the runner answers false for it.
  static const named table[ACTIONS_REGISTERED] = {
      {"mkvirdev()", no_args<mkvirdev>},
      {"chvirdev()", no_args<chvirdev>},
      {"lsvirdev()", no_args<lsvirdev>},
      {"rmvirdev()", no_args<rmvirdev>},
      {"mkvtrprt()", no_args<mkvtrprt>},
      {"chvirprt()", no_args<chvirprt>},
      {"lsvirprt()", no_args<lsvirprt>},
      {"rmvtrprt()", no_args<rmvtrprt>},
      {"get_transports()", no_args<get_transports>},
      {"get_printer()", no_args<get_printer>},
      {"get_print_list()", no_args<get_print_list>},
      {"get_queue_list()", no_args<get_queue_list>},
      {"get_device_list()", no_args<get_device_list>},
      {"install_device()", no_args<install_device>},
      {"install_queue()", no_args<install_queue>},
      {"process_ip()", no_args<process_ip>},
      {"popErrorNodeStack()", no_args<popErrorNodeStack>},
      {"remove_que_dev_quest()", no_args<remove_que_dev_quest>},
      {"remove_que_dev()", no_args<remove_que_dev>},
      {"show_que_dev()", no_args<show_que_dev>},
      {"change_dev_or_que()", no_args<change_dev_or_que>},
      {"mkbootp()", no_args<mkbootp>},
      {"add_bootp_entry()", no_args<add_bootp_entry>},
      {"lpc_status()", no_args<lpc_status>},
      {"run_old_prog()", nullptr},
      {"chvtrprt()", nullptr},
      {"lsvtrprt()", nullptr},
      {"make_printer_list()", nullptr},
      {"make_adapter_list()", nullptr},
      {"printer_area_0()", nullptr},
      {"adapter_area_0()", nullptr},
      {"build_information_araea()", nullptr},
      {"set_menu()", nullptr},
      {"updvtrprt()", nullptr},
      {"add_printer()", nullptr},
      {"mkvtrprt_add()", no_args<mkvtrprt_add>},
      {"reset_current_adapter()", nullptr},
      {"restart()", nullptr},
      {"run_new_prog()", nullptr},
      {"remove_errors()", nullptr},
      {"updvtrprt_multi()", nullptr},
      {"add_network_printer()", nullptr},
      {"remove_or_refresh()", nullptr},
      {"updvtrprts_start()", no_args<updvtrprts_start>},
  };
  action_registry& slots = registry();
  for (size_t i = 0; i < ACTIONS_REGISTERED; ++i) {
    // Registering again keeps the functions bound since the first time.
    action_fn bound = slots[i].name == table[i].name ? slots[i].function : nullptr;
    // A function in the table wins over a bound one, so a binding survives a second registration
    // only where the table has null: one for "restart()" stays, one for "mkbootp()" is replaced.
    slots[i] = {table[i].name, table[i].fn ? table[i].fn : bound};
  }
  // The queue-name checks ask the same spooler the installer drives.
  bind_queue_validator();
  // The three numbers are passed on in the order they arrive. False means that nothing was run,
  // whether the name is unknown or has no function.
  set_action_runner([](std::string_view name, int value2, int value1, int value3) {
    action_fn fn = find_action(name);
    if (!fn) return false;
    fn(value2, value1, value3);
    return true;
  });
}

const action_registry& get_action_registry() { return registry(); }

// Null stands both for an unknown name and for a known one without a function.
action_fn find_action(std::string_view name) {
  for (const action_entry& e : registry())
    if (e.name == name) return e.function;
  return nullptr;
}

// Returns 1 when the name was found and 0 otherwise. It fills existing slots and never adds a
// name, so register_actions has to run first.
int bind_action(std::string_view name, action_fn function) {
  for (action_entry& e : registry())
    if (e.name == name) {
      e.function = function;
      return 1;
    }
  return 0;
}

namespace detail {
void reset_actions_for_tests() { registry() = action_registry{}; }
}  // namespace detail

}  // namespace kv
