// The client's printer lists, the start-up load and kvCallback, the reply dispatcher.
#include "printerlist/printerlist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "admin/display.h"
#include "admin/hooks_admin.h"
#include "admin/personality.h"
#include "printerlist/plutil.h"
#include "admin/startup.h"
#include "client/decode.h"
#include "client/requests.h"
#include "common/hooks.h"
#include "nls/nls.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/selection.h"
#include "definitions/status_model.h"

namespace kv {

namespace {

// Keeps the client's printers and carries each one from request to reply to display. addPrinter
// and loadServerPrinterList make numbered nodes; the number travels with the requests as user
// data, and the callbacks find the record by it. A printer being added waits in the pending list
// until printer_entry moves its node to the known and current lists, and removePrinter moves it to
// the removed list until checkSuccessCallback frees it. The state is one static record, so
// init_printer_lists has to run before printers are added.
constexpr int LOAD_TIMEOUT_MIN = 360;
constexpr int LOAD_TIMEOUT_MAX = 5 * 360;
constexpr size_t NAME_MAX_LENGTH = 80;

struct list_state {
  std::unique_ptr<ptr_list> known, pending, current, removed;  // made by init_printer_lists
  ptr_list* known_p = nullptr;
  ptr_list* pending_p = nullptr;
  ptr_list* current_p = nullptr;
  ptr_list* removed_p = nullptr;
  int next_number = 0;
  int reply_arrived = 0;
  int request_done = 0;
  int list_changed = 1;
  // Sorting starts switched off and sortPrinterList does nothing while this is set;
  // readAllPrinterEntries clears it once its replies have been pumped.
  int sorting_off = 1;
  int printer_added = 0;
  int added_printer_number = 0;
  int refreshing_printer = 0;
  int printers_loaded = 0;
  int host_list_given = 0;
  int view_file_given = 0;
  // first load
  bool load_initialised = false;
  long load_start = -1;
  int load_timeout = LOAD_TIMEOUT_MIN;
  std::set<int> counted;
  int loaded_count = 0;
  int server_count = 0;
  // removals waiting for their unregistrations, by printer number
  std::map<int, std::pair<bool, bool>> unregistering;  // status, panel
  std::map<int, int> resent;  // time-outs answered by sending again, by printer number
  std::unordered_map<const ptr_list*, std::unordered_map<int, int32_t>> positions;  // see printer_in
  std::string lock_path;
  node_ptr printers_node, panel_node;
};

// Never destroyed: the nodes stay reachable to the end, whatever exits the process.
list_state& st() {
  static list_state& s = *new list_state;
  return s;
}

long real_now() { return static_cast<long>(std::time(nullptr)); }

printerlist_io default_io() {
  printerlist_io io;
  io.remove_printer = [](const kv_adapter& a, kv_event_fn f, kv_user_data d) { return kv_remove_printer(a, f, d); };
  io.refresh_printer = [](const kv_adapter& a, kv_event_fn f, kv_user_data d) { return kv_refresh_printer(a, f, d); };
  io.register_panel = [](const kv_adapter& a, kv_event_fn f, kv_user_data d) { return kv_register_panel(a, f, d); };
  io.press_button = [](const kv_adapter& a, uint16_t b, kv_event_fn f, kv_user_data d) {
    return kv_press_button(a, b, f, d);
  };
  io.get_printer_list = [](std::vector<kv_adapter>& out) { return kv_get_printer_list(out); };
  io.select = [](long us) { return us < 0 ? kv_select(-1, 0, 0) : kv_select(-1, 0, us); };
  io.now_seconds = real_now;
  bind_panel_access();
  // The panel property is made on the first panel reply, and releasing the node hands it to the
  // record's property list. The state is looked up again because it may exist only since then.
  io.apply_panel = [](printer_record* p, const kv_panel& panel) {
    if (!printer_panel_state(p)) list_append(&p->properties, newPanelNode(p->address.model).release());
    if (panel_state* state = printer_panel_state(p)) applyPanelUpdate(*state, panel, p);
  };
  return io;
}

// The two sorts of program wait differently. The management program pumps a bounded number of
// rounds, counts its load and resends after time-outs without a limit; the others wait for their
// pending replies and give up an addition or reread at its second time-out.
bool management_program() { return program_index() == PROG_KESTROVANE; }

char port_of(const printer_record* p) { return p ? address_port(p->address.address) : 0; }

int panel_registered(const printer_record* p) {
  void* panel = printer_panel(p);
  return panel && panel_access().registered ? panel_access().registered(panel) : 0;
}
void clear_panel_registered(printer_record* p) {
  void* panel = printer_panel(p);
  if (panel && panel_access().clear_registered) panel_access().clear_registered(panel);
}
int panel_window_open(const printer_record* p) {
  void* panel = printer_panel(p);
  return panel && panel_access().window_open ? panel_access().window_open(panel) : 0;
}
bool view_open(const printer_record* p) {
  fullgui_property* g = printer_fullgui(p);
  return g && g->frontend[0];
}

void view_action(printer_record* p, int action) { doViewAction(p, action); }

int register_panel(printer_record* p) {
  if (!printer_io().register_panel) return -1;
  // Marked before the request goes out, so that an entry handled in the meantime does not register
  // the panel a second time.
  if (panel_state* state = printer_panel_state(p)) state->registered = 1;
  return printer_io().register_panel(p->address.address, kvCallback, p->number);
}

// The printer of a number in a list. A fleet's replies name their printers thousands of times
// during the load, so the position each number was last seen at is remembered; the list is
// searched again only when that position no longer holds the printer.
printer_record* printer_in(int number, const ptr_list* list) {
  if (!list) return nullptr;
  auto& where = st().positions[list];
  auto at = where.find(number);
  // A remembered position is only a hint, as sorting and removals move nodes without updating it.
  // Printer 4 may have swapped places with printer 7, so the number found there is compared before
  // the record is used.
  if (at != where.end() && at->second < list->size()) {
    printer_record* p = printer_of(list->at(at->second));
    if (p && p->number == number) return p;
  }
  printer_record* p = find_printer(number, list);
  if (!p) return nullptr;
  where.clear();
  // One miss renews the positions of the whole list, so other printers that moved are found
  // directly again. If a number stood twice, emplace would keep its first position.
  for (int32_t i = 0; i < list->size(); ++i)
    if (printer_record* q = printer_of(list->at(i))) where.emplace(q->number, i);
  return p;
}
printer_record* known_printer(int number) { return printer_in(number, st().known_p); }

// The node of the pending list whose record has this number, taken off the list.
node* take_pending(int number) { return list_remove_printer_number(st().pending_p, number); }

void pending_cleanup(int number) {
  // With nothing pending, neither the reply count nor the list changes. Otherwise the node is
  // freed, and its record may go with it, so callers must finish reading the printer before they
  // call this.
  if (!st().pending_p || st().pending_p->empty()) return;
  pending_reply_done();
  if (node* n = take_pending(number)) free_printer_node(n);
}

void count_load(const kv_event* event, int number, bool status_reply);

}  // namespace

printerlist_io& printer_io() {
  static printerlist_io io = default_io();
  return io;
}

// ---- lists ----------------------------------------------------------------------------------------
void setPrinterList(ptr_list* list) {
  st().known_p = list;
  bind_printer_lists(st().known_p, st().current_p);
}
void setPendingPrinters(ptr_list* list) { st().pending_p = list; }
void setCurrentPrinters(ptr_list* list) {
  st().current_p = list;
  bind_printer_lists(st().known_p, st().current_p);
}
void setRemovedPrinters(ptr_list* list) { st().removed_p = list; }
ptr_list* getPendingPrinters() { return st().pending_p; }
ptr_list* getRemovedPrinters() { return st().removed_p; }

void init_printer_lists() {
  auto& s = st();
  s.known = new_list(10);
  s.pending = new_list(10);
  s.current = new_list(10);
  s.removed = new_list(10);
  setPrinterList(s.known.get());
  setPendingPrinters(s.pending.get());
  setCurrentPrinters(s.current.get());
  setRemovedPrinters(s.removed.get());
}

void free_printer_lists() {
  auto& s = st();
  // A node may stand in several lists: free each once.
  std::set<node*> nodes;
  for (ptr_list* l : {s.known_p, s.pending_p, s.current_p, s.removed_p})
    if (l)
      for (int32_t i = 0; i < l->size(); ++i)
        if (l->at(i)) nodes.insert(l->at(i));
  // The lists are emptied before the nodes are freed, so no list is left pointing at freed nodes;
  // the list objects stay, and the pointers to them remain usable.
  for (ptr_list* l : {s.known_p, s.pending_p, s.current_p, s.removed_p})
    if (l) *l = ptr_list{};
  for (node* n : nodes) free_printer_node(n);
  s.printers_node.reset();
  s.panel_node.reset();
}

// Numbers start at 1, which leaves 0 free to mean no printer, as in takeAddedPrinterNumber.
int nextPrinterNumber() { return ++st().next_number; }

node* new_printer_node(std::shared_ptr<printer_record> record) {
  if (!record) return nullptr;
  // Read before the record is moved into the payload, which leaves the local pointer empty. The
  // returned node belongs to the caller until a list takes it.
  std::string name = record->host ? record->host->name : std::string();
  node_ptr n = new_node(NODE_PRINTER, payload_ptr(std::move(record)), name);
  return n.release();
}

void free_printer_node(node* n) {
  if (n) free_node(n, 0);
}

// ---- flags ----------------------------------------------------------------------------------------
void setReplyArrived(int v) { st().reply_arrived = v; }
int getReplyArrived() { return st().reply_arrived; }
void setRequestDone(int v) { st().request_done = v; }
int getRequestDone() { return st().request_done; }
void setListChanged(int v) { st().list_changed = v; }
int getListChanged() { return st().list_changed; }
void setSortingOff(int v) { st().sorting_off = v; }
int getSortingOff() { return st().sorting_off; }
void setPrinterAdded(int v) { st().printer_added = v; }
int getPrinterAdded() { return st().printer_added; }
int takeAddedPrinterNumber() { return std::exchange(st().added_printer_number, 0); }
int takeRefreshingPrinter() { return std::exchange(st().refreshing_printer, 0); }
int getPrintersLoaded() { return st().printers_loaded; }
void setHostListGiven(int v) { st().host_list_given = v; }
int getHostListGiven() { return st().host_list_given; }
void setViewFileGiven(int v) { st().view_file_given = v; }
int getViewFileGiven() { return st().view_file_given; }

int load_timeout_seconds(const char* value) {
  if (!value) return LOAD_TIMEOUT_MIN;
  // Text without leading digits reads as 0 and so gives the minimum: "abc" and "100" both give
  // 360, "600" stays 600 and "9999" is cut to 1800.
  int v = std::atoi(value);
  if (v < LOAD_TIMEOUT_MIN) return LOAD_TIMEOUT_MIN;
  if (v > LOAD_TIMEOUT_MAX) return LOAD_TIMEOUT_MAX;
  return v;
}

// ---- add, remove, refresh -------------------------------------------------------------------------
node* addPrinter(const std::string& address, const std::string& read_community,
                 const std::string& write_community, const std::string& nickname) {
  // Only a printer that is already known is returned. For a new one the result is null even on
  // success: its node waits in the pending list, and printer_entry moves it to the known and
  // current lists when the server answers.
  std::string text = address;
  const char port = split_port(text);
  if (!port) return nullptr;
  std::unique_ptr<host_entry> host;
  // This search serves two ends: it refuses a printer whose addition is still under way, and it
  // resolves the host needed for the new record. If the text does not resolve, the message has
  // been reported already and `host` stays null.
  if (findPrinterByHost(text, port, &host, st().pending_p, true)) {
    nls_report(230, MSG_TYPE_INFO, "CAST", "", text, port);
    return nullptr;
  }
  if (!host) return nullptr;
  if (node* known = findPrinterByHost(text, port, nullptr, st().known_p, true)) return known;

  const std::string host_name = host->name;
  auto record = new_printer_from_host(std::move(host), nextPrinterNumber(), port);
  if (!record) return nullptr;
  record->address.name = (nickname.empty() ? host_name : nickname).substr(0, NAME_MAX_LENGTH);
  record->address.read_community = read_community;
  record->address.write_community = write_community;
  printer_record* raw = record.get();
  node* n = new_printer_node(std::move(record));
  if (!n) return nullptr;
  add_printer_request(raw, kvCallback);
  // While this is set, count_load ignores status replies, and kvCallback notes the number of each
  // reply unless a host list was given.
  st().printer_added = 1;
  if (list_append(st().pending_p, n) != 0) free_printer_node(n);
  return nullptr;
}

void removePrinter(printer_record* printer) {
  if (!printer) return;
  auto& s = st();
  // This runs twice for a registered printer. The first call moves the node from known to removed
  // and asks for the unregistrations; checkSuccessCallback calls again once they are acknowledged,
  // and the second call finds nothing left to unregister and sends the removal itself.
  const int number = printer->number;
  if (node* n = list_remove_printer_number(s.known_p, number)) {
    list_append(s.removed_p, n);
    remove_printer_from_lists(printer);
    list_remove_payload(s.current_p, printer);
    if (get_current_printer() == number) set_current_printer(0);
    // The printer's graphical view and extended-status window go now, while the record lives
    // (closing the view lets go of the panel the view held).
    if (view_open(printer)) view_action(printer, 8);
    if (status_record* st = printer_status(printer); st && st->handles[2]) view_action(printer, 7);
  }
  status_record* status = printer_status(printer);
  // Example with both registered: (true, true) after the first call, (true, false) after the
  // panel's acknowledgement and (false, false) after the status one; then the removal goes out.
  auto& waits = s.unregistering[number];
  if (status && status->registered) {
    waits.first = true;
    unregister_status(printer, checkSuccessCallback);
  }
  if (panel_registered(printer) && request_builders().unregister_panel) {
    waits.second = true;
    request_builders().unregister_panel(printer->address.address, checkSuccessCallback, number);
  }
  if (waits.first || waits.second) return;
  s.unregistering.erase(number);
  if (printer_io().remove_printer) printer_io().remove_printer(printer->address.address, checkSuccessCallback, number);
  view_action(printer, 10);
}

void checkSuccessCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  auto& s = st();
  const int num = static_cast<int>(number);
  printer_record* printer = find_printer(num, s.removed_p);
  // An error at any step ends the removal, and the record must not be used after this. kvErrors
  // searches only the known and pending lists, so it finds no record for the number and reports
  // the error without a printer name.
  if (event->kind == KV_EV_ERROR) {
    s.unregistering.erase(num);
    if (printer) free_printer_node(list_remove_printer_number(s.removed_p, num));
    kvErrors(event, number);
    return;
  }
  if (event->kind != KV_EV_ACK || !printer) return;
  auto waits = s.unregistering.find(num);
  // Both unregistrations must be answered before the printer itself goes.
  auto done = [&](bool status_side) {
    if (waits == s.unregistering.end()) return;
    (status_side ? waits->second.first : waits->second.second) = false;
    if (!waits->second.first && !waits->second.second) {
      // Erased before removePrinter runs again, because that call makes a fresh entry and would
      // otherwise work on this one.
      s.unregistering.erase(waits);
      removePrinter(printer);
    }
  };
  switch (event->code) {
    case 5:
      // The mark has to go before done() runs: removePrinter tests it and would ask for another
      // unregistration if it were still set.
      clear_panel_registered(printer);
      done(false);
      break;
    case 12:
      if (status_record* status = printer_status(printer)) status->registered = 0;
      done(true);
      break;
    case 1:
      nls_report(738, MSG_TYPE_INFO, "RM", "", printer_display_name(printer), port_of(printer));
      free_printer_node(list_remove_printer_number(s.removed_p, num));
      break;
    default:
      break;
  }
}

void refreshPrinter(printer_record* printer) {
  if (!printer) return;
  status_record* status = printer_status(printer);
  // A refresh request needs a registration with nothing pending; otherwise the printer is
  // registered anew. The flag set in both cases makes the next status report confirm the refresh,
  // and it leads a time-out back to this method.
  if (status && status->registered && status->pending == 0) {
    status->refresh_requested = 1;
    st().refreshing_printer = printer->number;
    if (printer_io().refresh_printer) printer_io().refresh_printer(printer->address.address, kvCallback, printer->number);
    return;
  }
  if (status) {
    status->refresh_requested = 1;
    status->registered = 0;
  }
  register_status(printer, kvCallback);
}

// ---- loading --------------------------------------------------------------------------------------
void loadServerPrinterList() {
  if (skip_printer_list()) {
    if (trace_level()) std::fputs("Ignoring the printerlist\n", stdout);
    return;
  }
  std::vector<kv_adapter> addresses;
  // A negative result means the list could not be read: one message goes out and the known list
  // stays unchanged. The nodes made below start from the bare addresses; readAllPrinterEntries
  // asks for their entries.
  if (!printer_io().get_printer_list || printer_io().get_printer_list(addresses) < 0) {
    nls_report(400, MSG_TYPE_INFO, "TT", "");
    return;
  }
  for (const kv_adapter& a : addresses) {
    node* n = new_printer_node(new_printer_from_address(a, nextPrinterNumber()));
    if (n && list_append(st().known_p, n) != 0) free_printer_node(n);
  }
}

void readAllPrinterEntries() {
  auto& s = st();
  s.sorting_off = 1;
  // A fleet's entries go out a window at a time: with all of them sent at once the replies,
  // acknowledgements and first status pushes overflow the socket buffers on both sides, and
  // only the retransmission after seconds recovers them.
  const bool flow = kv_flow_control();
  kv_set_flow_control(true);
  if (s.known_p)
    for (int32_t i = 0; i < s.known_p->size(); ++i)
      if (printer_record* p = printer_of(s.known_p->at(i))) reread_printer(p, kvCallback);
  kv_set_flow_control(flow);
  // The management program pumps only a few rounds here and leaves the remaining replies to later
  // pumps. A tool stays until no reply is pending, select fails or a shutdown begins.
  if (management_program()) {
    pumpServerEvents(0);
  } else {
    // Bounded by the client library: every request ends in a reply, an error or a time-out.
    while (pending_replies() > 0 && printer_io().select && !is_shutting_down())
      if (printer_io().select(-1) < 0) break;
  }
  pumpServerEvents(500);
  s.sorting_off = 0;
  if (s.known_p && s.known_p->size() <= 1) {
    s.printers_loaded = 1;
    if (getXRequested() && management_program() && printer_io().status_line) printer_io().status_line(0, 10);
  }
}

// ---- dispatcher -----------------------------------------------------------------------------------
namespace {

void first_call() {
  auto& s = st();
  if (s.load_initialised) return;
  s.load_initialised = true;
  // The server's total matters only where the client may know a different number of printers. A
  // failed query leaves server_count at 0.
  if (s.host_list_given || s.view_file_given) {
    std::vector<kv_adapter> addresses;
    if (printer_io().get_printer_list && printer_io().get_printer_list(addresses) >= 0)
      s.server_count = static_cast<int>(addresses.size());
  }
  s.counted.clear();
  s.load_timeout = load_timeout_seconds(std::getenv("KV_CLIENT_TIMEOUT"));
}

void count_load(const kv_event* event, int number, bool status_reply) {
  auto& s = st();
  if (s.printers_loaded) return;
  if (!management_program()) {
    s.printers_loaded = 1;
    return;
  }
  const int known = s.known_p ? s.known_p->size() : 0;
  if (known <= 1 && !s.host_list_given) {
    s.printers_loaded = 1;
    return;
  }
  // With -h naming only some of the server's printers, the server's count is never reached.
  const int target = s.host_list_given ? std::min(s.server_count, known) : known;
  const long now = printer_io().now_seconds ? printer_io().now_seconds() : real_now();
  // The clock starts at the first status reply, so the time before it does not count against the
  // limit.
  if (status_reply && s.load_start < 0) s.load_start = now;
  // The scan of the known printers, in one step: the time-out is tested at its first printer,
  // and it counts the reply's printer when it finds it uncounted.
  if (known == 0 || (status_reply && s.printer_added)) return;
  // Tested only when a status reply arrives. With the limit at 360, a reply 360 seconds after the
  // first one still counts, and one at 361 ends the program.
  if (status_reply && now - s.load_start > s.load_timeout) {
    std::fputs("(Timeout) Loading printers failed, please try again\n or check if the server is running! \n", stderr);
    cleanup_and_exit(-1);
  }
  {
    if (!known_printer(number) || s.counted.count(number)) return;
    s.counted.insert(number);
    if (!lockPrinterCounter()) {
      std::fputs("Loading printers failed, please try again\n or check if the server is running! \n", stderr);
      cleanup_and_exit(-1);
    }
    ++s.loaded_count;
    unlockPrinterCounter();
    if (getXRequested() && printer_io().status_line) printer_io().status_line(s.loaded_count, 4);
    // One known printer answering with an error ends the load at once, whatever the count.
    if (event->kind == KV_EV_ERROR) s.printers_loaded = 1;
    // Example with a host list: 5 known printers and 200 on the server give a target of 5; with 3
    // on the server it is 3.
    if ((!s.host_list_given && !s.view_file_given && s.loaded_count >= known) ||
        ((s.host_list_given || s.view_file_given) && s.loaded_count >= std::min(target, known)))
      s.printers_loaded = 1;
  }
}

bool enhanced_adapter(uint16_t type) { return type == 3 || type == 4 || type == 8 || type == 9 || type == 10; }

void printer_entry(const kv_event* event, int number) {
  auto& s = st();
  printer_record* printer = known_printer(number);
  // An unknown number may belong to an addition: its node moves from pending to both known and
  // current, so the two lists share one node. A number that is not pending either is ignored.
  if (!printer) {
    node* n = take_pending(number);
    if (!n) return;
    list_append(s.known_p, n);
    list_append(s.current_p, n);
    printer = printer_of(n);
    // Only a real addition is announced; kvErrors sets PRINTER_REREAD when the server had the
    // printer already. The state must be tested before it turns idle below.
    if (printer && printer->state == PRINTER_ADDING) {
      const std::string& name = event->entry.name.empty() ? printer_host_name(printer) : event->entry.name;
      nls_report(736, MSG_TYPE_INFO, "ADD", "", name, port_of(printer));
    }
  }
  if (!printer) return;
  printer->state = PRINTER_IDLE;
  copy_address_record(printer->address, event->entry);
  const int ena = enhanced_adapter(printer->address.adapter_type) ? 1 : 0;
  // The entry's own information block: the record's copy of the entry leaves its block alone.
  const kv_printer_info* info = event->entry.info ? &*event->entry.info : nullptr;
  if (fullgui_property* g = printer_fullgui(printer)) {
    refresh_fullgui_property(info, g, ena);
  } else if (node_ptr gn = new_fullgui_property(info, ena)) {
    list_append(&printer->properties, gn.release());
  }
  // This has to follow the copy of the entry and the renewal of the information block: the
  // correction searches that block's inputs, and a later copy could overwrite the corrected model.
  if (printer->address.model == 2) fixModelCode250(printer);
  else if (printer->address.model == 7) fixModelCode251(printer);
  const uint16_t features = printer->address.features;
  if (features & ADAPTER_NEEDS_FLASHING)
    nls_report(207, MSG_TYPE_INFO, "ANF", "", printer_display_name(printer));
  // Until the search is done, each arriving entry is tried: one from the preselected host brings
  // in its other ports, and a printer that matches with its port gets action 11.
  if (!preselected_done()) {
    if (addPreselectedPorts(printer)) set_preselected_done(1);
    if (isPreselectedPrinter(printer, 1)) view_action(printer, 11);
  }
  status_record* status = printer_status(printer);
  if (!status) {
    pending_reply_done();
    if (new_status_property(printer)) status = printer_status(printer);
  }
  if (status) status->changed = 1;

  // The entry is stored for each known printer, but status registration and window updates are
  // kept to those on the current list.
  if (!printer_in(number, s.current_p)) return;
  register_status(printer, kvCallback);
  if (view_open(printer)) {
    if (printer->address.model > 1000 || (features & EXTENDED_PRINTER_INFO)) {
      // printerChanged clears the registered mark when a printer changes or goes down, so the
      // entry that follows is where an open view gets its panel registered again.
      if (printer_panel(printer) && !panel_registered(printer)) register_panel(printer);
      view_action(printer, 5);
      view_action(printer, 0);
    } else {
      view_action(printer, 2);
    }
  }
  if (panel_window_open(printer)) {
    if (features & REG_OPPANEL) {
      if (!panel_registered(printer)) register_panel(printer);
      view_action(printer, 4);
      view_action(printer, 0);
    } else {
      view_action(printer, 1);
    }
  }
}

}  // namespace

void kvCallback(const kv_event* event, kv_user_data user_data) {
  if (!event || is_shutting_down()) return;
  first_call();
  auto& s = st();
  const int number = static_cast<int>(user_data);
  // Null for a printer still being added, since that one is only in the pending list;
  // printer_entry looks there itself, while panel and status reports for it are not applied.
  printer_record* printer = known_printer(number);
  s.reply_arrived = 1;
  if (s.printer_added && !s.host_list_given) s.added_printer_number = number;
  switch (event->kind) {
    case KV_EV_PANEL:
      if (printer) applyPanelReply(printer, event->panel);
      break;
    case KV_EV_ERROR:
      count_load(event, number, false);
      kvErrors(event, user_data);
      break;
    case KV_EV_PRINTER_ENTRY:
      printer_entry(event, number);
      break;
    case KV_EV_STATUS:
      count_load(event, number, true);
      if (printer) printerChanged(printer, event->status);
      break;
    default:
      break;
  }
}

void kvErrors(const kv_event* event, kv_user_data user_data) {
  if (!event || is_shutting_down()) return;
  auto& s = st();
  const int number = static_cast<int>(user_data);
  printer_record* printer = find_printer(number, s.known_p);
  if (!printer) printer = find_printer(number, s.pending_p);
  int code = event->code;
  // Errors for a number found in neither list become -1 and are reported without a printer. Codes
  // 0 and 2 keep their meaning, as their branches either test for a printer or do not use one.
  // Cases 7 and 12 and host_internal can therefore rely on having one.
  if (!printer && code != 0 && code != 2) code = -1;
  status_record* status = printer_status(printer);
  const bool reg_pending = status && status->pending >= 1 && status->pending <= 9999;
  auto internal = [&] {
    nls_report(405, MSG_TYPE_INFO, "SIE", "", static_cast<int>(event->code), event->text);
    pending_cleanup(number);
  };
  auto host_internal = [&] {
    // Reported before the clean-up, which may free the printer whose name and port are read here.
    nls_report(404, MSG_TYPE_INFO, "SHIE", "", static_cast<int>(event->code), printer_display_name(printer),
               port_of(printer), event->text);
    pending_cleanup(number);
  };
  // A printer that answers with no status items is no fault of the server: name the printer.
  if (printer && event->code == KV_ERR_EMPTY_STATUS) {
    const char port = port_of(printer);
    std::string name = printer_host_name(printer);
    if (port > ' ') name += std::string(":") + port;
    nls_report(226, MSG_TYPE_INFO, "SIE", "", name);
    pending_cleanup(number);
    return;
  }
  switch (code) {
    // A time-out repeats what the record shows to be outstanding, in this order: refresh,
    // registration, addition, entry. For tools, `resent` counts the last two per printer: at the
    // first time-out the old count is 0 and the request is sent again, at the second it is 1 and
    // the wait ends. The management program's time-outs are not counted.
    case 0:
      if (status && status->refresh_requested) {
        refreshPrinter(printer);
      } else if (reg_pending) {
        status->registered = 0;
        register_status(printer, kvCallback);
      } else if (printer && (printer->state == PRINTER_ADDING || printer->state == PRINTER_REREAD) &&
                 !management_program() && s.resent[number]++ >= 1) {
        // A tool waits for this answer without a limit of its own: a second time-out ends the wait.
        nls_report(400, MSG_TYPE_INFO, "TT", "");
        // A pending addition is thrown away with its node. A known printer stays in its list, so
        // only its state and the pending reply are settled.
        if (printer->state == PRINTER_ADDING) {
          pending_cleanup(number);
        } else {
          printer->state = PRINTER_IDLE;
          pending_reply_done();
        }
      } else if (printer && printer->state == PRINTER_ADDING) {
        if (request_builders().add_printer)
          request_builders().add_printer(printer->address.address, printer->address.name,
                                         printer->address.read_community, printer->address.write_community,
                                         kvCallback, number);
      } else if (printer && printer->state == PRINTER_REREAD) {
        if (request_builders().get_printer_entry)
          request_builders().get_printer_entry(printer->address.address, kvCallback, number);
      } else {
        nls_report(400, MSG_TYPE_INFO, "TT", "");
      }
      break;
    case 2:
      nls_report(399, MSG_TYPE_QUESTION, "NR", "restart()");
      break;
    case 7:
      // The server had the printer already: its entry is read, and no addition is reported.
      if (printer && printer->state == PRINTER_ADDING) printer->state = PRINTER_REREAD;
      // The printer is not null here, since an unknown number was turned into -1 above. If this
      // request times out after an addition, the new state makes case 0 ask for the entry again.
      if (request_builders().get_printer_entry)
        request_builders().get_printer_entry(printer->address.address, kvCallback, number);
      break;
    case 12:
      if (reg_pending) {
        status->registered = 0;
        register_status(printer, kvCallback);
      } else {
        host_internal();
      }
      break;
    default:
      // Codes below 0, code 20 and codes above 24 are reported without a printer name; the
      // remaining ones name the printer and its port.
      if (code < 0 || code == 20 || code > 24) internal();
      else host_internal();
      break;
  }
}

// The small callbacks name the printer by its host name and port character.
static void report_printer(int message, const char* code, kv_user_data number) {
  printer_record* p = find_printer(static_cast<int>(number), st().known_p);
  const char port = p && p->address.address.type == 1 ? static_cast<char>(p->address.address.port) : ' ';
  nls_report(message, MSG_TYPE_INFO, code, "", printer_host_name(p), port);
}

void lockPanelCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  if (event->kind == KV_EV_ACK) {
    if (event->code == 2) report_printer(739, "LOCK", number);
    else if (event->code == 3) report_printer(740, "UNLOCK", number);
  } else if (event->kind == KV_EV_ERROR) {
    report_printer(656, "SIE", number);
  }
}

void resetPrinterCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  if (event->kind == KV_EV_ACK)
    report_printer(414, "ResetPrinter", number);
  else if (event->kind == KV_EV_ERROR)
    report_printer(267, "ErrorResetPrinter", number);
}

void resetAdapterCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  st().reply_arrived = 1;
  printer_record* p = find_printer(static_cast<int>(number), st().known_p);
  if (event->kind == KV_EV_ACK)
    nls_report(413, MSG_TYPE_INFO, "ResetAdapter", "", printer_host_name(p));
  else if (event->kind == KV_EV_ERROR)
    report_printer(266, "ErrorResetAdapter", number);
}

void applyPanelReply(printer_record* printer, const kv_panel& panel) {
  if (printer && printer_io().apply_panel) printer_io().apply_panel(printer, panel);
}

void printerChanged(printer_record* printer, const kv_status& report) {
  if (!printer) return;
  status_record* status = printer_status(printer);
  if (report.state == KV_STATE_CHANGED) {
    reread_printer(printer, kvCallback);
    if (view_open(printer)) view_action(printer, 6);
    // Clearing the mark lets printer_entry register the panel again when the reread entry arrives
    // and a window is open.
    if (panel_registered(printer)) clear_panel_registered(printer);
  } else if (report.state == KV_STATE_DOWN) {
    if (status) status->down = 1;
    // Only these two feature bits can survive; the others stay off until a new entry is copied
    // into the record.
    printer->address.features &= (REG_STATUS | RESET_ADAPTER);
    if (view_open(printer)) view_action(printer, 2);
    if (panel_window_open(printer)) view_action(printer, 1);
    if (panel_registered(printer)) clear_panel_registered(printer);
  }
  if (!status) return;
  new_printer_status(printer, report);
  if (status->refresh_requested) {
    // Cleared so that one refresh is confirmed once and later status reports stay silent.
    status->refresh_requested = 0;
    nls_report(737, MSG_TYPE_INFO, "RefreshSuccssful", "", printer_display_name(printer), port_of(printer));
  }
}

std::string printerListLine(printer_record* printer) {
  status_record* status = printer_status(printer);
  if (!status) return {};
  std::string state = printer_status_text(status);
  if (state == "Down" && !printer->escape_text.empty())
    state = printer->escape_text.substr(0, printer->escape_text.find('\n'));
  // An address without a port character (types 2 and 3) shows a blank, not the end of the line.
  const char port = port_of(printer) ? port_of(printer) : ' ';
  // The fixed columns take 54 characters (21 + 6 + 1 + 3 + 22 + 1), which leaves 201 for the state
  // before snprintf cuts the line.
  char line[256];
  std::snprintf(line, sizeof line, "%-21.21s      %c   %-22.22s %s", printer_display_name(printer).c_str(),
                port, printer_model_text(printer).c_str(), state.c_str());
  // Making the line counts as showing it: printerListChanged passes over this printer until its
  // mark is set again.
  status->changed = 0;
  return line;
}

int printerListChanged(const ptr_list* list) {
  // The list's own mark is used up by asking, while the printers' marks stay until printerListLine
  // clears them.
  int changed = std::exchange(st().list_changed, 0);
  if (list)
    for (int32_t i = 0; i < list->size(); ++i)
      if (status_record* status = printer_status(printer_of(list->at(i))))
        if (status->changed) changed = 1;
  return changed ? 1 : 0;
}

void pumpServerEvents(int n) {
  // In the management program 0 becomes 5, 3 stays 3, 6 to 50 become 5, and 51 or more become 50.
  // Other programs get the rounds they ask for, so 500 means 500, and only 0 is replaced.
  if (n == 0) n = 5;
  if (management_program()) {
    if (n > 50) n = 50;
    else if (n >= 6) n = 5;
  }
  if (!printer_io().select) return;
  for (int i = 0; i < n; ++i) printer_io().select(100);
}

void processServerEvents() {
  auto& s = st();
  pumpServerEvents(s.known_p ? s.known_p->size() : 0);
  if (!s.reply_arrived) return;
  // The empty deleter matters: the node only borrows the current list, which is owned elsewhere,
  // so dropping the node must not free it.
  if (!s.printers_node)
    s.printers_node = new_node(NODE_PRINTERS, payload_ptr(std::shared_ptr<void>(s.current_p, [](void*) {})), "PRINTERS");
  if (!s.panel_node) s.panel_node = new_node(NODE_PANEL, payload_ptr(), "CURRENT PANEL");
  if (s.current_p)
    for (int32_t i = 0; i < s.current_p->size(); ++i) {
      node* n = s.current_p->at(i);
      printer_record* p = printer_of(n);
      panel_state* panel = printer_panel_state(p);
      if (!p || !panel || !panel_window_open(p) || !panel->changed || !s.panel_node) continue;
      // One panel node serves the printers in turn: it takes over each changed printer's payload
      // and is shown before the next one replaces it.
      s.panel_node->payload = n->payload;
      showNode(s.panel_node.get());
    }
  if (s.printers_node && printerListChanged(s.current_p)) showNode(s.printers_node.get());
  s.reply_arrived = 0;
}

int pressPanelButton(printer_record* printer, uint16_t button) {
  if (!printer || !printer_io().press_button) return -1;
  return printer_io().press_button(printer->address.address, button, kvCallback, printer->number);
}

// ---- counter lock ---------------------------------------------------------------------------------
namespace {
// A name nobody can guess: made once from a unique temporary file, which is then removed.
const std::string& lock_name() {
  auto& s = st();
  // Kept after the first call, because lock and unlock must name the same file.
  if (!s.lock_path.empty()) return s.lock_path;
  std::string dir = printer_io().lock_dir;
  if (dir.empty()) {
    const char* t = std::getenv("TMPDIR");
    dir = t && *t ? t : "/tmp";
  }
  std::string pattern = dir + "/kvcounterXXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    ::close(fd);
    ::unlink(pattern.c_str());
    s.lock_path = pattern + ".LOCK";
  } else {
    // If no temporary file can be made, a fixed name in the same directory serves instead.
    s.lock_path = dir + "/.printerCounterLOCK";
  }
  return s.lock_path;
}
}  // namespace

int lockPrinterCounter() {
  const std::string& path = lock_name();
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The file's existence is the lock: O_EXCL makes open fail while it exists, and the descriptor
    // is not needed afterwards. Eight tries with a one-second sleep between them wait about seven
    // seconds before giving up.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return 1;
    }
    if (attempt + 1 < 8) ::sleep(1);
  }
  return 0;
}

int unlockPrinterCounter() { return ::unlink(lock_name().c_str()) == 0 ? 1 : 0; }

namespace detail {
void reset_printerlist_for_tests() {
  // The nodes go first, while the state still points at them. Assigning a new state then destroys
  // the owned list objects, so the bound pointers are set to null as well.
  free_printer_lists();
  st() = list_state{};
  printer_io() = default_io();
  bind_printer_lists(nullptr, nullptr);
  reset_plutil_for_tests();
}
const std::string& counter_lock_path() { return lock_name(); }
}  // namespace detail

}  // namespace kv
