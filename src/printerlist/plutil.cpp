// Small helpers around the client's printer list: lookups, sorting, -G preselection.
#include "printerlist/plutil.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "admin/navigation.h"
#include "printerlist/printerlist.h"
#include "common/hooks.h"
#include "nls/nls.h"
#include "fields/fields.h"
#include "definitions/printer_addr.h"

namespace kv {

namespace {

// Answers questions about single entries of the printer lists and keeps two small static records
// between calls. Host texts are resolved and matched by name components and port, which is how
// addPrinter and the -G handling recognise a printer they already have. setPreselectedPrinter
// fills the -G record that isPreselectedPrinter and addPreselectedPorts read as entries arrive.
// The discovery record hands a printer to adapterCommCallback and an adapter type back.
// collectChangedValues stands apart: it turns an edited settings menu into a chain of values.
struct discovery_state {
  int adapter_type = -1;
  printer_record* printer = nullptr;  // not owned
};
discovery_state& disc() {
  static discovery_state s;
  return s;
}

struct preselected_state {
  std::optional<host_entry> host;
  char port = 0;
  std::string text;
  int done = 0;
};
preselected_state& pre() {
  static preselected_state s;
  return s;
}

// Compares the dot-separated components until either name runs out of dots.
bool hosts_match(const std::string& a, const std::string& b) {
  size_t pa = 0, pb = 0;
  for (;;) {
    const size_t ea = a.find('.', pa), eb = b.find('.', pb);
    if (a.compare(pa, ea == std::string::npos ? std::string::npos : ea - pa, b, pb,
                  eb == std::string::npos ? std::string::npos : eb - pb) != 0)
      return false;
    // Running out of dots on one side is a match, so a short name finds a full one: "lab1" matches
    // "lab1.site.net" after one component, while "lab1.site" and "lab1.other" differ at the
    // second.
    if (ea == std::string::npos || eb == std::string::npos) return true;
    pa = ea + 1;
    pb = eb + 1;
  }
}

char port_of(const printer_record* p) { return p ? address_port(p->address.address) : 0; }

int compare_printers(const printer_record* a, const printer_record* b, bool by_host) {
  const std::string& na = by_host ? printer_host_name(a) : printer_display_name(a);
  const std::string& nb = by_host ? printer_host_name(b) : printer_display_name(b);
  if (int c = na.compare(nb)) return c;
  return port_of(a) - port_of(b);
}

bool contains(const ptr_list* list, const node* n) {
  if (list)
    for (int32_t i = 0; i < list->size(); ++i)
      if (list->at(i) == n) return true;
  return false;
}

}  // namespace

node* findPrinterByHost(const std::string& text, char port, std::unique_ptr<host_entry>* out,
                        const ptr_list* list, bool match_port) {
  std::unique_ptr<host_entry> host = new_host_entry(text);
  if (!host) {
    nls_report(302, MSG_TYPE_INFO, "", "", text, port);
    return nullptr;
  }
  node* found = nullptr;
  if (list)
    for (int32_t i = 0; i < list->size() && !found; ++i) {
      const printer_record* p = printer_of(list->at(i));
      if (!p || (match_port && port_of(p) != port)) continue;
      if (hosts_match(host->name, printer_host_name(p))) found = list->at(i);
    }
  // Handed over even when no printer matched: addPrinter builds its new record from this host
  // instead of resolving the text again. An unresolvable text returns earlier and leaves `out`
  // untouched.
  if (out) *out = std::move(host);
  return found;
}

void sortPrinterList(ptr_list* list, bool by_host) {
  if (getSortingOff() || !list) return;
  // Passes repeat until one makes no swap: B, C, A becomes B, A, C, then A, B, C, and a third pass
  // ends it. Only a strictly greater neighbour is swapped, so equal printers keep their order and
  // cannot swap for ever.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = 0; i + 1 < list->size(); ++i) {
      auto& a = list->items[static_cast<size_t>(i)];
      auto& b = list->items[static_cast<size_t>(i + 1)];
      if (compare_printers(printer_of(a), printer_of(b), by_host) > 0) {
        std::swap(a, b);
        swapped = true;
      }
    }
  }
}

void setPreselectedPrinter(const host_entry* host, char port, const std::string& text) {
  auto& s = pre();
  s.host.reset();
  if (host) s.host = *host;
  s.port = port;
  s.text = text;
  s.done = 0;
}

int isPreselectedPrinter(const printer_record* printer, int with_port) {
  auto& s = pre();
  if (!s.host || !printer || s.host->addr_list.empty()) return 0;
  // The printer is recognised by its four address bytes against the host's first address, not by
  // name. The port counts only if one was given with the preselection.
  const auto bytes = address_ip_bytes(printer->address.address);
  for (int i = 0; i < 4; ++i)
    if (bytes[static_cast<size_t>(i)] != s.host->addr_list[0][static_cast<size_t>(i)]) return 0;
  if (with_port && s.port && port_of(printer) != s.port) return 0;
  return 1;
}

// Asks for the other ports of the preselected print server. The caller uses the result to mark the
// search done: 1 ends it, also when an explicit port leaves nothing to add, and 0 lets the next
// entry try again.
int addPreselectedPorts(printer_record* printer) {
  auto& s = pre();
  if (s.port) return 1;
  if (!s.host || !isPreselectedPrinter(printer, 0)) return 0;
  const uint16_t type = printer->address.adapter_type;
  // The adapter type decides which port characters are tried: type 3 or 9 gives "12", type 4 or 10
  // gives "129", and other types only "1".
  std::string candidates = "1";
  if (type == 3 || type == 4 || type == 9 || type == 10) candidates += '2';
  if (type == 4 || type == 10) candidates += '9';
  // Copies: addPrinter may be re-entered by replies that change the record.
  const std::string read = printer->address.read_community, write = printer->address.write_community,
                    nick = printer->address.name;
  for (char port : candidates) {
    if (findPrinterByHost(s.text, port, nullptr, getPendingPrinters(), true)) continue;
    if (node* known = findPrinterByHost(s.text, port, nullptr, getPrinterList(), true)) {
      if (!contains(getCurrentPrinters(), known)) list_append(getCurrentPrinters(), known);
      reread_printer(printer, kvCallback);
      continue;
    }
    // A newly requested printer comes back as null here; its entry reply puts it in the current
    // list later.
    node* added = addPrinter(s.text + ":" + port, read, write, nick);
    if (added && !contains(getCurrentPrinters(), added)) list_append(getCurrentPrinters(), added);
  }
  return 1;
}

int preselected_done() { return pre().done; }
void set_preselected_done(int done) { pre().done = done; }

namespace {
// The model changes only if the printer's information block lists an input of kind 1 with exactly
// this number and capacity; without a block the record stays as it is.
void fix_model(printer_record* printer, uint8_t number, uint16_t value, uint16_t model) {
  fullgui_property* g = printer_fullgui(printer);
  if (!g || !g->info) return;
  for (const kv_input& in : g->info->inputs)
    if (in.kind == 1 && in.number == number && in.capacity == value) {
      printer->address.model = model;
      return;
    }
}
}  // namespace

void fixModelCode250(printer_record* printer) { fix_model(printer, 2, 200, 250); }
void fixModelCode251(printer_record* printer) { fix_model(printer, 3, 2000, 251); }

void setDiscoveredAdapterType(int type) { disc().adapter_type = type; }
int getDiscoveredAdapterType() { return disc().adapter_type; }
// The record is borrowed: it must outlive the check under way, since adapterCommCallback reads its
// address and host name on error code 4.
void setDiscoveryPrinter(printer_record* printer) { disc().printer = printer; }
printer_record* getDiscoveryPrinter() { return disc().printer; }

void adapterCommCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  // Cleared first, so an error or a plain acknowledgement leaves no type from an earlier check
  // behind.
  disc().adapter_type = -1;
  if (event->kind == KV_EV_PRINTER_ENTRY) {
    disc().adapter_type = event->entry.adapter_type;
  } else if (event->kind == KV_EV_ERROR) {
    printer_record* p = disc().printer;
    if (event->code == 4 && p) {
      // The server does not know the print server yet: add it with the communities asked for.
      const std::string* read = get_node_value(get_node_stack(), "read_net_host_comm");
      const std::string* write = get_node_value(get_node_stack(), "write_net_host_comm");
      // The addition answers to this same callback, so the request is not marked done on this
      // path.
      if (request_builders().add_printer)
        request_builders().add_printer(p->address.address, printer_host_name(p).substr(0, 80), read ? *read : "",
                                       write ? *write : "", adapterCommCallback, nextPrinterNumber());
      return;
    }
    kvErrors(event, number);
  } else if (event->kind != KV_EV_ACK) {
    std::printf("Error in file %s line %d code %d.\n", "printers", 1959, static_cast<int>(event->kind));
    return;
  }
  setRequestDone(1);
}

void applyCallback(const kv_event* event, kv_user_data number) {
  if (!event) return;
  setRequestDone(1);
  if (event->kind == KV_EV_ACK) nls_report(263, MSG_TYPE_INFO, "ESO", "");
  else if (event->kind == KV_EV_ERROR) kvErrors(event, number);
  else kvCallback(event, number);
}

std::optional<tag_var_list> collectChangedValues(const menu_node* menu) {
  if (!menu) return std::nullopt;
  tag_var_list chain;
  bool changed = false;
  // Position of the last array index in the chain; an index that nothing followed is dropped.
  std::optional<size_t> open_index;
  auto drop_bare_index = [&] {
    if (open_index && *open_index + 1 == chain.size()) chain.pop_back();
    open_index.reset();
  };
  const size_t count = std::min(menu->items.size(), static_cast<size_t>(std::max(menu->no_of_items, 0)));
  for (size_t i = 0; i < count; ++i) {
    const node* item = &menu->items[i];
    if (const auto* list = node_payload<sclist_node>(item)) {
      // A selection outside the item list, such as -1, has no value to send and is skipped even if
      // it differs from the saved one.
      if (list->current != list->saved && list->current >= 0 &&
          static_cast<size_t>(list->current) < list->items.size()) {
        append_tag_value(new_tag_value(list->tag, list->items[static_cast<size_t>(list->current)].value.c_str()), chain);
        changed = true;
      }
    } else if (const auto* text = node_payload<string_node>(item)) {
      if (text->current != text->saved) {
        append_tag_value(new_tag_value(text->tag, text->current.c_str()), chain);
        changed = true;
      }
    } else if (const auto* num = node_payload<number_node>(item)) {
      if (num->value != num->saved) {
        append_tag_value(new_tag_value(num->tag, num->text.c_str()), chain);
        changed = true;
      }
    } else if (const auto* index = node_payload<array_index>(item)) {
      drop_bare_index();
      const size_t before = chain.size();
      append_tag_value(new_tag_index_value(index->tag, index->index), chain);
      // Only an index that really went into the chain can be dropped later. Example: index 1 with
      // no change, index 2 with a changed text and then the end tag leave index 2, the text and
      // the end.
      if (chain.size() > before) open_index = before;
    } else if (const auto* end = node_payload<array_end>(item)) {
      drop_bare_index();
      if (changed) append_tag_value(new_tag_value(end->tag, nullptr), chain);
    }
  }
  if (!changed) return std::nullopt;
  return chain;
}

void reset_plutil_for_tests() {
  pre() = preselected_state{};
  disc() = discovery_state{};
}

}  // namespace kv
