// Printer selection: narrowing the printers on show to a chosen set (keeping status and panel
// registrations and open windows in step), the current printer, and saving a selection as a
// printer-view file.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "nodes/node.h"

namespace kv {

// A selection is {count, number, number, ...}: element 0 is the count of printer numbers that
// follow (a count beyond the array is cut to it).
using printer_selection = std::span<const int32_t>;

// The Motif printer list sets this once it has been built; until then selections are ignored.
void set_printer_list_built(int built);
int printer_list_built();

// Makes the selected printers (that have their printer entry) the current list; deselected ones
// lose their status and panel registrations and their windows; the list is then refreshed.
void apply_selection(printer_selection selection);
void set_current_printer(int32_t number);
int32_t get_current_printer();
// Writes the selected printers (in the order of the known list) to a printer-view file; nothing
// for a missing name or an empty selection. Messages 2379 (written) and 2787 (not written).
void save_selection(printer_selection selection, const std::string& name, const host_entry* server);

}  // namespace kv
