/*
 * Carries out the menu actions of the printer tools: it fills the printer and adapter lists, shows
 * and changes settings, adds, removes and refreshes printers, and starts other programs.
 * bind_printer_actions ties action names to functions, and a chosen list row leads back to its
 * record through the printer number stored as the row's value. A server request clears the
 * request-done flag, sends, and then serves the socket until its reply handler sets the flag, so
 * requests run one at a time. Programs start in a forked child under the real user, inside an
 * xterm in X where they need a terminal.
 */
#include "printerlist/prtactions.h"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "admin/actions.h"
#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "client/requests.h"
#include "common/host.h"
#include "common/paths.h"
#include "definitions/printer_addr.h"
#include "fields/fields.h"
#include "fields/tagfile.h"
#include "fields/validators.h"
#include "nls/nls.h"
#include "printerlist/plutil.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "printerlist/tagmenu.h"
#include "tdd/tdd.h"

namespace kv {

namespace {

// The extra msg_arg(0) keeps the array from having zero length when no arguments are given. The
// span leaves it out: one argument makes an array of two and a span of one.
template <class... A>
std::string nls_format_text(const char* format, const A&... a) {
  const msg_arg args[] = {msg_arg(a)..., msg_arg(0)};
  return nls_format(format, std::span<const msg_arg>(args, sizeof...(A)));
}

// Ends the program for a user without the right to change settings.
void require_rights() {
  if (is_administrator()) return;
  nls_report(350, MSG_TYPE_ERROR, "NP", "", program_name());
  cleanup_and_exit(-1);
}

// Serves the server socket until the reply handler has marked the request done.
void serve_until_done() {
  // The wait also ends on shutdown or when kv_select fails, so returning from here does not prove
  // that a reply came. A caller that needs the outcome must look at what its handler stored.
  while (!getRequestDone() && !is_shutting_down()) {
    if (kv_select(-1, 0, 250) < 0) break;
    poll_signals();
  }
}

// Gives an empty string when no server host is set.
std::string server_name() {
  int none = 0;
  const host_entry* h = get_server_host(&none, nullptr);
  return h ? h->name : std::string();
}

bool in_x() { return getDisplayKind() == DISPLAY_X; }

// Rows and callbacks carry the number rather than a pointer, because reloading the list frees the
// nodes. The result is null when no known printer has the number any more, so callers must test
// it.
printer_record* known_by_number(int32_t number) {
  if (ptr_list* known = getPrinterList())
    for (int32_t i = 0; i < known->size(); ++i)
      if (printer_record* p = printer_of(known->at(i)); p && p->number == number) return p;
  return nullptr;
}

// The stack entry with that name, searched from the top.
node* stack_entry(std::string_view name) {
  const auto* m = node_payload<menu_node>(get_node_stack());
  if (!m) return nullptr;
  // The smaller of the stack depth and the item count bounds the search, so a depth larger than
  // the array cannot index past its end. When a name occurs twice, the entry nearer the top wins.
  for (int i = std::min(stack_depth(), static_cast<int>(m->items.size()) - 1); i >= 0; --i)
    if (m->items[static_cast<size_t>(i)].name == name) return const_cast<node*>(&m->items[static_cast<size_t>(i)]);
  return nullptr;
}

// A missing node, a missing tag and an empty value all give an empty string, so callers cannot
// tell them apart.
std::string active_value(std::string_view tag) {
  node* a = active_node();
  const std::string* v = a ? get_node_value(a, tag) : nullptr;
  return v ? *v : std::string();
}

// The item chosen on the choice list on show.
std::optional<std::string> chosen_item_value() {
  const auto* l = node_payload<sclist_node>(active_node());
  // A negative saved index means no row is chosen. It is tested before the cast to size_t, which
  // would turn it into a huge number.
  if (!l || l->saved < 0 || static_cast<size_t>(l->saved) >= l->items.size()) return std::nullopt;
  return l->items[static_cast<size_t>(l->saved)].value;
}

// Frees the known printers; they are read again from the server.
void empty_known_list() {
  ptr_list* known = getPrinterList();
  ptr_list* current = getCurrentPrinters();
  if (!known) return;
  // The nodes are collected first and both lists emptied before anything is freed, so neither list
  // ever holds a freed node. Node pointers taken from the lists earlier must not be used after
  // this.
  std::vector<node*> nodes;
  for (int32_t i = 0; i < known->size(); ++i) nodes.push_back(known->at(i));
  *known = ptr_list{};
  if (current) *current = ptr_list{};
  for (node* n : nodes) free_printer_node(n);
}

void load_known_list(bool by_host) {
  empty_known_list();
  // Sorting stays off while the entries are read, and the finished list is sorted once at the end.
  setSortingOff(1);
  // The screens list every printer of the server, also when -h named one on the command line.
  const bool skip = skip_printer_list();
  set_skip_printer_list(false);
  loadServerPrinterList();
  set_skip_printer_list(skip);
  readAllPrinterEntries();
  setSortingOff(0);
  sortPrinterList(getPrinterList(), by_host);
}

// An empty pointer pushes nothing, which leaves the screen stack as it was.
void push_owned(node_ptr n) {
  if (n) push_node(n.get());
}

// Stands in for a list without rows. The node is not named "adapter_list", so chosen_printer does
// not take it for a list.
void push_empty_info(int message) {
  push_owned(new_node(NODE_INFO, payload_ptr(new_info_line(nls_message(message), "", "")), "printer_host_list"));
}

// Nodes without a record are left out. The pointers are borrowed from the known list and hold only
// until it is next emptied.
std::vector<printer_record*> known_printers() {
  std::vector<printer_record*> out;
  if (ptr_list* known = getPrinterList())
    for (int32_t i = 0; i < known->size(); ++i)
      if (printer_record* p = printer_of(known->at(i))) out.push_back(p);
  return out;
}

// A blank stands for a missing printer or an address without a port, so the formatted row has a
// character in that place either way.
char port_char(const printer_record* p) {
  const char c = p ? address_port(p->address.address) : 0;
  return c ? c : ' ';
}

// The changed values of the settings menu on show; none when nothing changed.
std::optional<tag_var_list> changed_values(menu_node** menu_out) {
  // The menu is handed out even when nothing changed, and it is null when the active node is not a
  // menu. That is why callers test both the result and the menu.
  node* a = active_node();
  auto* menu = node_payload<menu_node>(a);
  if (menu_out) *menu_out = menu;
  return collectChangedValues(menu);
}

struct set_reply {
  bool acknowledged = false;
};
// One record shared by send_changes and setMenuCallback. It can be shared because a second change
// is not sent before the first wait has ended.
set_reply& last_set() {
  static set_reply r;
  return r;
}

// Only an acknowledgement counts as success; a null event or one of another kind leaves the change
// refused. The done flag is set last, after the answer is stored and applyCallback has run.
void setMenuCallback(const kv_event* event, kv_user_data number) {
  last_set().acknowledged = event && event->kind == KV_EV_ACK;
  applyCallback(event, number);
  setRequestDone(1);
}

// Sends the menu's changed values: true when the server took them.
bool send_changes(printer_record* p, menu_node* menu, const tag_var_list& chain) {
  // The command comes from the first tag that is neither an array index nor an array end. In a
  // chain of index, value, end it is the value's command. A chain of markers alone falls back to
  // its first tag, and one without a known definition to 5.
  const tag_def* first = chain.empty() ? nullptr : tag_def_by_index(chain.front().tag_index);
  for (const tag_var& v : chain)
    if (const tag_def* d = tag_def_by_index(v.tag_index); d && d->type != TAG_INDEX_OF_ARRAY && d->type != TAG_END_ARRAY) {
      first = d;
      break;
    }
  const auto command = static_cast<uint8_t>(first ? first->command : 5);
  // The menu carries its own address on the server: tag holds the area number and prompt the
  // index, both as text. Tag "3" with prompt "2" sends area 3, index 2; an empty prompt sends no
  // index at all.
  const auto area = static_cast<uint8_t>(std::atoi(menu->tag.c_str()));
  std::optional<uint16_t> index;
  if (!menu->prompt.empty()) index = static_cast<uint16_t>(std::atoi(menu->prompt.c_str()));
  // Both marks are cleared before sending. A done flag left from an earlier request would end the
  // wait at once, and an old acknowledgement would pass for this one's.
  setRequestDone(0);
  last_set() = {};
  if (kv_set_tag_vars(command, p->address.address, area, index ? &*index : nullptr, chain, setMenuCallback,
                      p->number) < 0)
    return false;
  serve_until_done();
  return last_set().acknowledged;
}

// The flag is set whatever the event says, so a failed reset ends the wait too.
void resetDoneCallback(const kv_event* event, kv_user_data number) {
  resetAdapterCallback(event, number);
  setRequestDone(1);
}

bool safe_program_name(const std::string& name) { return is_safe_name(name) != 0; }

// The group is changed before the user, because a process that has given up its user rights may no
// longer change its group. Setting the real, effective and saved ids together keeps the started
// program from switching back. If either change fails, the child ends without running anything.
void real_user() {
  const gid_t g = getgid();
  const uid_t u = getuid();
  if (getegid() != g && setresgid(g, g, g) != 0) _exit(0);
  if (geteuid() != u && setresuid(u, u, u) != 0) _exit(0);
}

std::string xterm_path() { return outside_path("/usr/bin/X11/xterm"); }

// In X the program runs in a terminal window of its own.
std::vector<std::string> in_xterm(const std::string& path, const std::vector<std::string>& argv) {
  // xterm takes everything after -e as the command to run, so -e must be the last of its own
  // options. The first word of argv is replaced by the path and the rest follow, so argv must not
  // be empty.
  std::vector<std::string> words{xterm_path(), "-title", path, "-display", getDisplayName(), "-e"};
  words.push_back(path);
  words.insert(words.end(), argv.begin() + 1, argv.end());
  return words;
}

}  // namespace

// ---- starting programs ---------------------------------------------------------------------------

int start_program_child(const std::string& program, const std::vector<std::string>& argv, bool search,
                        const std::string& failure, int failure_fd, int failure_status) {
  // Output buffered so far is written before the child can write its own, which keeps the two in
  // order on a shared terminal.
  std::fflush(nullptr);
  const pid_t pid = fork();
  // Only the parent returns from this function, with the child's pid or -1. The child goes on
  // below and either becomes the program or exits.
  if (pid != 0) return pid < 0 ? -1 : pid;
  real_user();
  // A program that shares the terminal gets it in line mode with echo, whatever mode the
  // screens left it in. Only from the terminal's foreground: a background program (started
  // with "&") would be stopped by the change.
  termios t{};
  if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() && tcgetattr(STDIN_FILENO, &t) == 0) {
    t.c_lflag |= ICANON | ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  // The client socket, the X connection and open files stay with this program.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (search) execvp(program.c_str(), words.data());
  else execv(program.c_str(), words.data());
  std::string text = failure;
  // Offset 7 is the length of "Error (", so the two characters "%d" give way to the number: errno
  // 2 turns the start into "Error (2)". A text that begins otherwise is written unchanged.
  if (text.rfind("Error (%d)", 0) == 0) text.replace(7, 2, std::to_string(errno));
  (void)!::write(failure_fd, text.data(), text.size());
  // _exit skips the exit handlers and stream buffers inherited from the parent; running them here
  // would do the parent's clean-up a second time.
  _exit(failure_status);
}

void wait_child(int pid) {
  // waitpid reads -1 as any child and 0 as any child of the process group, so a failed start must
  // not reach it. The loop below repeats the wait when a signal interrupts it.
  if (pid <= 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Looks down the stack instead of at the active node, so it still finds the printer when a
// settings menu or a question lies on top of the list. Both the printer list and the adapter list
// are pushed under the name "adapter_list" for this reason.
printer_record* chosen_printer() {
  node* list = stack_entry("adapter_list");
  const auto* l = node_payload<sclist_node>(list);
  if (!l || l->saved < 0 || static_cast<size_t>(l->saved) >= l->items.size()) return nullptr;
  return known_by_number(std::atoi(l->items[static_cast<size_t>(l->saved)].value.c_str()));
}

// ---- the printer tools' screens -------------------------------------------------------------------

void lsvtrprt() {
  set_mode(PROG_LSVTRPRT);
  if (node_ptr n = find_child_node(get_top_tree(), "adpt_or_pri_tag")) push_node(n.get());
}

void chvtrprt() {
  // The check comes before the mode is set or a screen pushed, since it ends the program for a
  // user without the right.
  require_rights();
  set_mode(PROG_CHVTRPRT);
  if (node_ptr n = find_child_node(get_top_tree(), "adpt_or_pri_tag")) push_node(n.get());
}

void make_printer_list() {
  load_known_list(false);
  std::vector<printer_record*> printers = known_printers();
  if (printers.empty()) {
    push_empty_info(343);
    return;
  }
  auto l = new_sclist_node(nls_message(213), nls_message(233), "printer_host_list_tag", "printer_host_list_help", 0,
                           static_cast<int32_t>(printers.size()));
  if (!l) return;
  for (size_t i = 0; i < printers.size(); ++i) {
    printer_record* p = printers[i];
    // The row's value is the printer number, which chosen_printer turns back into a record. The
    // last argument names the action, and must match an entry in bind_printer_actions.
    set_list_item(l.get(), static_cast<int32_t>(i), nls_message(375, port_char(p), printer_display_name(p)),
                  printer_model_text(p), std::to_string(p->number), "", "printer_area_0()");
  }
  push_owned(new_node(NODE_SCLIST, payload_ptr(l), "adapter_list"));
}

void make_adapter_list() {
  load_known_list(true);
  std::vector<sclist_item> items;
  for (printer_record* p : known_printers()) {
    const std::string label = nls_message(208, printer_host_name(p));
    // Printers on the same host give the same label, so an adapter with printers on ports 1 and 2
    // gets one row. The row carries the number of the first of them in host order, and that
    // printer's address is used for the requests.
    if (std::any_of(items.begin(), items.end(), [&](const sclist_item& i) { return i.label == label; })) continue;
    items.push_back(new_list_item(label, adapter_model_name(p->address.adapter_type), std::to_string(p->number), "",
                                  "adapter_area_0()"));
  }
  if (items.empty()) {
    push_empty_info(335);
    return;
  }
  const auto count = static_cast<int32_t>(items.size());
  auto l = new_sclist(nls_message(212), nls_message(234), "adapter_host_list_help", 0, count, &items);
  if (!l) return;
  l->tag = "adapter_host_list_tag";
  push_owned(new_node(NODE_SCLIST, payload_ptr(l), "adapter_list"));
}

// Index -1 means the area has no index. Command 4 asks for the printer's values here, and command
// 5 below for the adapter's.
void printer_area_0() { build_information_araea(4, 0, -1); }
void adapter_area_0() { build_information_araea(5, 0, -1); }

void build_information_araea(int command, int area, int index) {
  printer_record* p = chosen_printer();
  if (!p) return;
  setRequestDone(0);
  // The area and index are noted before the request goes out, so that tagMenuCallback can build
  // the menu for them when the reply comes.
  set_tag_menu_request(area, index);
  const uint16_t wire_index = static_cast<uint16_t>(index);
  if (kv_get_tag_vars(static_cast<uint8_t>(command), p->address.address, static_cast<uint8_t>(area),
                      index >= 0 ? &wire_index : nullptr, tagMenuCallback, p->number) < 0)
    return;
  serve_until_done();
}

void set_menu() {
  printer_record* p = chosen_printer();
  if (!p) return;
  menu_node* menu = nullptr;
  std::optional<tag_var_list> chain = changed_values(&menu);
  if (!chain || !menu) {
    nls_report(353, MSG_TYPE_INFO, "NTS", "");
    return;
  }
  int reset_access = 0;
  for (const tag_var& v : *chain)
    if (const tag_def* d = tag_def_by_index(v.tag_index)) {
      // The stronger warning wins in either order: 4 replaces 3, while 3 is set only when nothing
      // was found before. One warn-reset tag among several plain reset tags therefore asks
      // question 559.
      if (d->access == TAG_READ_WRITE_RESET && reset_access == 0) reset_access = 3;
      if (d->access == TAG_READ_WRITE_WARN_RESET) reset_access = 4;
    }
  if (reset_access) {
    // Nothing has been sent yet. A yes runs reset_current_adapter, which sends the same changes
    // and then resets; otherwise the edits stay in the menu.
    nls_report(reset_access == 3 ? 558 : 559, MSG_TYPE_QUESTION_ACTION, "RA", "reset_current_adapter()");
    return;
  }
  // A refused change stays on show, edited, for another try.
  if (!send_changes(p, menu, *chain)) return;
  // The edits are taken over into the menu only after the server has acknowledged them.
  apply_node(active_node());
  go_back();
}

void reset_current_adapter() {
  // Apply pressed on the settings menu itself (the X action bar) and not yes to the reset
  // question: stepping back first would drop the edits and reset the print server for nothing.
  // The menu's own step sends them and asks about a reset only when a tag needs one.
  if (request_apply()) {
    go_forward();
    return;
  }
  printer_record* p = chosen_printer();
  if (!p) return;
  // Steps back from the question to the settings menu, because changed_values reads the node on
  // show.
  go_back();
  menu_node* menu = nullptr;
  std::optional<tag_var_list> chain = changed_values(&menu);
  if (chain && menu) {
    // The print server is not reset for values it did not take.
    if (!send_changes(p, menu, *chain)) return;
    apply_node(active_node());
  }
  // Reached also when the menu holds no changes, in which case only the reset is sent. A request
  // that could not be sent is not waited for.
  setRequestDone(0);
  if (kv_reset_adapter(p->address.address, resetDoneCallback, p->number) >= 0) serve_until_done();
  go_back();
}

// ---- the add, remove and refresh dialog -----------------------------------------------------------

void add_printer() {
  const std::string* transport = get_node_value(get_node_stack(), "transport_type");
  const char* name = transport && *transport == "network_ejn" ? "network_options_ejn" : "network_options";
  // The description tree is searched first when there is one, and the top tree is used when it
  // lacks the screen.
  node_ptr n = have_desc_tree() ? find_child_node(get_desc_tree(), name) : nullptr;
  if (!n) n = find_child_node(get_top_tree(), name);
  if (n) push_node(n.get());
}

namespace {
// Both dialog actions end here even when they did nothing, so the dialog also closes on a
// duplicate printer or an unknown choice.
void end_dialog() {
  set_return_to_menu(1);
  finish_action();
  pop_node();
  set_dialog_loop(0);
}
}  // namespace

void add_network_printer() {
  std::string host = active_value("network_host");
  const std::string port = active_value("port_number");
  // Host "lp" with port "2" gives "lp:2"; with the port field empty the host text is used as it
  // stands. The split works on a copy, because addPrinter gets the whole address.
  std::string address = port.empty() ? host : host + ":" + port;
  std::string text = address;
  const char port_c = split_port(text);
  ptr_list* known = getPrinterList();
  const bool already = port_c && known && findPrinterByHost(text, port_c, nullptr, known, true);
  // Port 0 means the address could not be split, and then nothing is added or reported.
  if (already) nls_report(230, MSG_TYPE_INFO, "CAST", "", text, port_c);
  else if (port_c) addPrinter(address, active_value("read_net_host_comm"), active_value("write_net_host_comm"), "");
  end_dialog();
}

void remove_or_refresh() {
  auto* l = node_payload<sclist_node>(active_node());
  if (l && l->saved >= 0 && static_cast<size_t>(l->saved) < l->items.size()) {
    printer_record* p = known_by_number(std::atoi(l->items[static_cast<size_t>(l->saved)].value.c_str()));
    // One function serves both dialogs; the tag of the list on show decides between removing and
    // refreshing.
    if (p && l->tag == "REMOVE") removePrinter(p);
    else if (p && l->tag == "REFRESH") refreshPrinter(p);
  }
  end_dialog();
}

void remove_errors() { go_back(); }

// ---- restarting and starting programs -------------------------------------------------------------

void restart() {
  const std::string name = program_name();
  const std::string path = kv_bin("/" + name);
  const int prog = program_index();
  // The two printer tools are started again with -D, their direct form.
  const std::string d = prog == PROG_LSVTRPRT || prog == PROG_CHVTRPRT ? "-D" : "";
  std::vector<std::string> argv{path};
  if (in_x()) argv.insert(argv.end(), {d, "-S", server_name(), "-display", getDisplayName()});
  else argv.insert(argv.end(), {"-C", d, "-S", server_name()});
  const bool x = in_x();
  // The screen is given back before the new program starts, since both use the same terminal. This
  // one then waits for it to end; in X it exits without waiting.
  if (!x) endDisplay();
  const int pid = start_program_child(path, argv, false, nls_format_text("%s was unable to execl.\n", path));
  if (!x) wait_child(pid);
  cleanup_and_exit(-2);
}

void run_new_prog() {
  std::optional<std::string> name = chosen_item_value();
  // The name is checked before it is joined to the program directory, so a rejected one never
  // becomes a path.
  if (!name || !safe_program_name(*name)) {
    nls_report(337, MSG_TYPE_ERROR, "NE", "", name.value_or(""));
    return;
  }
  const std::string path = kv_bin("/" + *name);
  std::vector<std::string> argv{path, "-S", server_name()};
  if (in_x()) argv.insert(argv.end(), {"-display", getDisplayName()});
  const int pid = start_program_child(path, argv, false, nls_message(337, path));
  if (!in_x()) wait_child(pid);
}

void run_old_prog() {
  std::optional<std::string> path = chosen_item_value();
  // The path must be absolute, because it is run as given, without a search through PATH.
  if (!path || path->empty() || (*path)[0] != '/') {
    nls_report(337, MSG_TYPE_ERROR, "NE", "", path.value_or(""));
    return;
  }
  int pid;
  if (in_x()) {
    const std::string xterm = xterm_path();
    pid = start_program_child(xterm, in_xterm(*path, {*path}), false,
                              nls_format_text("%s was unable to execl so as execute %s.\n", xterm, *path));
  } else {
    pid = start_program_child(*path, {*path}, false, nls_message(337, *path));
  }
  if (!in_x()) wait_child(pid);
}

void updvtrprt() {
  const std::string file = active_value("updvtrprt_filename_tag");
  const std::string host = active_value("network_host");
  // The flash file is checked again here: the update never starts on a damaged file.
  validator_fn flash = find_validator("valid_flash_file()");
  // A validator that is not bound counts as a failed check, so the update does not start without
  // it.
  if (!flash || !flash(file)) return;
  validator_fn valid_host = find_validator("valid_printer_host()");
  if (!valid_host || !valid_host(host)) return;
  const std::string path = kv_bin("/updvtrprt");
  std::vector<std::string> argv{path, "-s", "-f", file, "-h", host};
  int pid;
  if (in_x()) {
    const std::string xterm = xterm_path();
    pid = start_program_child(xterm, in_xterm(path, argv), false,
                              nls_format_text("%s was unable to execl so as execute %s.\n", xterm, path));
  } else {
    pid = start_program_child(path, argv, false, nls_format_text("%s was unable to execl.\n", path));
  }
  if (pid < 0) std::fputs("Could not fork a child process.\n", stderr);
}

void updvtrprt_multi() {
  static const struct {
    const char* flag;
    const char* tag;
  } fields[] = {{"-f", "printers_list"},   {"-o", "printers_log"},  {"-s", "printers_small"},
                {"-l", "printers_large"},  {"-e", "printers_Talby"}, {"-n", "printers_Kesh"},
                {"-p", "printers_Dunlo"}};
  // Flash files are checked before anything starts: a damaged one is never sent to a printer.
  static const struct {
    const char* tag;
    const char* check;
  } checks[] = {{"printers_list", "valid_reg_file()"},        {"printers_small", "valid_flash_file()"},
                {"printers_large", "valid_flash_file()"},     {"printers_Talby", "valid_Talby_flash_file()"},
                {"printers_Kesh", "valid_Kesh_flash_file()"}, {"printers_Dunlo", "valid_DUNLO_flash_file()"}};
  for (const auto& c : checks) {
    const std::string v = active_value(c.tag);
    validator_fn check = find_validator(c.check);
    // An empty field is optional and passes. A filled one must have a validator and pass it, and
    // the first failure stops the whole run before a child is started.
    if (!v.empty() && (!check || !check(v))) return;
  }
  const std::string program = "multiupdvtrprt";
  std::vector<std::string> argv{program, "-i"};
  for (const auto& f : fields) {
    const std::string v = active_value(f.tag);
    // A flag is added only together with its value. With just a list file "a.reg" the command is
    // "multiupdvtrprt -i -f a.reg".
    if (v.empty()) continue;
    argv.push_back(f.flag);
    argv.push_back(v);
  }
  // The error number is the exec's, known in the child only: "%d" is filled in there.
  std::string failure = "Error (%d) executing: " + program + " with the arguments:\n";
  for (size_t i = 0; i < argv.size(); ++i) failure += nls_format_text("Arg #%d : %s\n", static_cast<int>(i), argv[i]);
  failure += "Gone...\n";
  int pid;
  if (in_x()) {
    std::vector<std::string> words{xterm_path(), "-title", program, "-display", getDisplayName(), "-e"};
    words.insert(words.end(), argv.begin(), argv.end());
    pid = start_program_child(xterm_path(), words, false, failure);
  } else {
    // The program is named without a directory, so this start searches PATH, unlike the others.
    pid = start_program_child(program, argv, true, failure);
  }
  if (pid < 0) std::fputs("Could not fork a child process.\n", stderr);
}

// ---- the -D form of the printer tools -------------------------------------------------------------

namespace {

// Chooses the kind on the screen on show and steps on to its list.
void choose_kind(const char* kind) {
  // The kind is stored as the value of the screen's own tag, as if the user had picked it, before
  // stepping forward.
  if (node* n = current_node()) set_node_value(n, "adpt_or_pri_tag", kind);
  go_forward();
}

printer_record* find_known(const std::string& text, char port) {
  ptr_list* known = getPrinterList();
  node* n = known ? findPrinterByHost(text, port, nullptr, known, true) : nullptr;
  return printer_of(n);
}

// An added printer stays on the pending list until its reply is handled, so an empty list means
// the known list can be searched again. Shutdown or a socket error ends the wait early.
void wait_pending() {
  while (getPendingPrinters() && !getPendingPrinters()->empty() && !is_shutting_down()) {
    if (kv_select(-1, 0, 250000) < 0) break;
    poll_signals();
  }
}

}  // namespace

int select_printer_or_adapter(int* argc, char** argv) {
  const bool printers = find_option(argc, argv, "-p") >= 0;
  const char* kind = printers ? "printer" : "adapter";
  choose_kind(kind);
  const int h = find_option(argc, argv, "-h");
  if (h < 0) return 0;
  // A -h without an address, or followed by another option, ends the program.
  if (h + 1 >= *argc || !argv[h + 1] || argv[h + 1][0] == '-') cleanup_and_exit(-1);
  printer_address a = parse_printer_address(argv[h + 1]);
  std::string text = a.host;
  // Whether a port was given is noted before split_port works on the text, since the port it
  // returns does not tell a given one from a default.
  const bool port_given = text.find(':') != std::string::npos;
  const char port = split_port(text);
  if (!port) return 0;
  // An adapter can be known through any of its ports, so without a given port 1, 2 and 9 are tried
  // in turn. For "host:2", or with -p, only the one port is looked up.
  const std::vector<char> ports = printers || port_given ? std::vector<char>{port} : std::vector<char>{'1', '2', '9'};
  auto lookup = [&]() -> printer_record* {
    for (char c : ports)
      if (printer_record* p = find_known(text, c)) return p;
    return nullptr;
  };
  printer_record* p = lookup();
  if (!p) {
    // The full host text is passed, port included. Once the reply is in, stepping back and
    // choosing the kind again rebuilds the list on show, so that it has a row for the new printer.
    addPrinter(a.host, a.read_community, a.write_community, a.name.value_or(""));
    wait_pending();
    go_back();
    choose_kind(kind);
    p = lookup();
  }
  if (!p) return 0;
  // Choosing by number matches the row values set by the list builders, so stepping forward acts
  // on this printer.
  if (node* n = current_node()) set_node_value(n, printers ? "printer_host_list_tag" : "adapter_host_list_tag",
                                              std::to_string(p->number));
  go_forward();
  return 0;
}

// ---- binding --------------------------------------------------------------------------------------

namespace {
// Actions are called with three integers. This wrapper drops them, so plain functions fit the
// table; build_information_araea uses all three and is bound directly.
template <void (*F)()>
void no_args(int, int, int) {
  F();
}
}  // namespace

void bind_printer_actions() {
  // The names are matched as text with those in list rows and questions, such as
  // "printer_area_0()", so the brackets and odd spellings must stay the same on both sides.
  static const struct {
    const char* name;
    action_fn fn;
  } table[] = {
      {"run_old_prog()", no_args<run_old_prog>},
      {"chvtrprt()", no_args<chvtrprt>},
      {"lsvtrprt()", no_args<lsvtrprt>},
      {"make_printer_list()", no_args<make_printer_list>},
      {"make_adapter_list()", no_args<make_adapter_list>},
      {"printer_area_0()", no_args<printer_area_0>},
      {"adapter_area_0()", no_args<adapter_area_0>},
      {"build_information_araea()", build_information_araea},
      {"set_menu()", no_args<set_menu>},
      {"updvtrprt()", no_args<updvtrprt>},
      {"add_printer()", no_args<add_printer>},
      {"reset_current_adapter()", no_args<reset_current_adapter>},
      {"restart()", no_args<restart>},
      {"run_new_prog()", no_args<run_new_prog>},
      {"remove_errors()", no_args<remove_errors>},
      {"updvtrprt_multi()", no_args<updvtrprt_multi>},
      {"add_network_printer()", no_args<add_network_printer>},
      {"remove_or_refresh()", no_args<remove_or_refresh>},
  };
  for (const auto& e : table) bind_action(e.name, e.fn);
}

}  // namespace kv
