// Printer selection: the set of printers on show, the current printer, saved selections.
#include "definitions/selection.h"

#include <algorithm>
#include <cstdio>

#include "common/hooks.h"
#include "nls/nls.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"

namespace kv {

namespace {

constexpr int MSG_FILE_CREATED = 2379;      // GENFileCreated
constexpr int MSG_FILE_NOT_CREATED = 2787;  // GENFileNotCreated

// View actions of the front end.
constexpr int VIEW_REFRESH_LIST = 3;
constexpr int VIEW_CLOSE_EXT_STATUS = 7;
constexpr int VIEW_CLOSE_VIEW = 8;
constexpr int VIEW_CLOSE_PANEL = 9;
constexpr int VIEW_REMOVE_ROW = 10;

// The flag sits in a function-local static, as current_printer below does, so it starts at 0 and
// apply_selection does nothing until set_printer_list_built is called.
int& list_built() {
  static int b = 0;
  return b;
}
int32_t& current_printer() {
  static int32_t n = 0;
  return n;
}

// Both ends of the count are clamped before the search: a negative count becomes 0, and {5, 12,
// 14} is searched as two numbers because only two follow.
bool selected(printer_selection sel, int32_t number) {
  if (sel.empty()) return false;
  size_t count = static_cast<size_t>(std::max<int32_t>(sel[0], 0));
  count = std::min(count, sel.size() - 1);
  auto numbers = sel.subspan(1, count);
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// The STATUS property appears with the printer's first printer entry.
bool has_entry(const printer_record* p) { return printer_status(p) != nullptr; }

// Runs for each known printer that is not kept, including ones that were not on show, so every
// message and view action depends on the state that makes it necessary. The printer also stops
// being the current one, which leaves 0 as the current number.
void drop_printer(printer_record* p) {
  if (current_printer() == p->number) current_printer() = 0;
  const kv_callback dispatcher = request_builders().dispatcher;
  void* panel = printer_panel(p);
  const printer_panel_access& pa = panel_access();
  if (panel && pa.registered && pa.registered(panel)) {
    // The panel's flag is cleared whether or not an unregister builder is bound; the request's
    // result is not looked at.
    if (pa.clear_registered) pa.clear_registered(panel);
    if (auto* send = request_builders().unregister_panel) send(p->address.address, dispatcher, p->number);
  }
  const fullgui_property* fg = printer_fullgui(p);
  if (fg && fg->frontend[0]) doViewAction(p, VIEW_CLOSE_VIEW);
  if (panel && pa.window_open && pa.window_open(panel)) doViewAction(p, VIEW_CLOSE_PANEL);
  if (status_record* st = printer_status(p)) {
    if (st->registered) unregister_status(p, dispatcher);
    if (st->handles[0]) doViewAction(p, VIEW_REMOVE_ROW);
    if (st->handles[2]) doViewAction(p, VIEW_CLOSE_EXT_STATUS);
  }
}

}  // namespace

void set_printer_list_built(int built) { list_built() = built; }
int printer_list_built() { return list_built(); }

// Rebuilds the current list from the known list, so the order is that of the known printers and
// not of the selection. The nodes are shared: both lists point at the same ones.
void apply_selection(printer_selection selection) {
  if (!list_built()) return;
  ptr_list* known = getPrinterList();
  ptr_list* current = getCurrentPrinters();
  if (!known || !current) return;
  // Emptying means both nulling the slots and setting last to -1, the index of the last used slot.
  for (auto& slot : current->items) slot = nullptr;
  current->last = -1;
  for (int32_t i = 0; i <= known->last; ++i) {
    node* n = known->items[static_cast<size_t>(i)];
    printer_record* p = printer_of(n);
    if (!p) continue;
    // A selected printer without a STATUS property is handled like a deselected one, which also
    // ensures that st below is not null.
    if (selected(selection, p->number) && has_entry(p)) {
      list_append(current, n);
      status_record* st = printer_status(p);
      st->changed = 1;
      if (!st->registered) register_status(p, request_builders().dispatcher);
    } else {
      drop_printer(p);
    }
  }
  doViewAction(nullptr, VIEW_REFRESH_LIST);
}

void set_current_printer(int32_t number) { current_printer() = number; }
int32_t get_current_printer() { return current_printer(); }

// If none of the selected printers has its entry, the file is still written, with its header lines
// alone.
void save_selection(printer_selection selection, const std::string& name, const host_entry* server) {
  if (name.empty() || selection.empty() || selection[0] <= 0) return;
  std::unique_ptr<view_file> vf = create_view_file(name);
  if (!vf) {
    nls_report(MSG_FILE_NOT_CREATED, 6, "ANF", nullptr, name);
    return;
  }
  write_view_header(vf->file, server);
  if (const ptr_list* known = getPrinterList()) {
    for (int32_t i = 0; i <= known->last; ++i) {
      const printer_record* p = printer_of(known->items[static_cast<size_t>(i)]);
      if (p && selected(selection, p->number) && has_entry(p))
        std::fprintf(vf->file, "%s\n", address_text(p->address.address).c_str());
    }
  }
  // An address reaches the final path only here. On failure commit removes the temporary file, so
  // the user sees the same message as when the file could not be created.
  if (!vf->commit()) {
    nls_report(MSG_FILE_NOT_CREATED, 6, "ANF", nullptr, name);
    return;
  }
  nls_report(MSG_FILE_CREATED, 6, "ANF", nullptr, name);
}

}  // namespace kv
