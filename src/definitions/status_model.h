// The printer status model: status definitions read from status.def files, raw status reports
// turned into ordered status entries, the entry on show, a printer's alert level and status text,
// supply names and levels, and the status registration with the server.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/transport.h"
#include "client/types.h"
#include "nodes/node.h"

namespace kv {

// Kind 26; the node's name is the key.
struct status_entry {
  std::string key;
  std::string text1;  // short text: status column and status line
  std::string text2;  // long text: extended status window
  int32_t alert = 0;  // 0 no alert; 255 is the down level of the front ends
  int32_t third_number = 0;  // non-zero: the graphical view shows the status pictures
  int32_t priority = 0;      // lower values come first
  int32_t first_number = 0;
  static constexpr bool of_kind(int32_t k) { return k == NODE_STATUS_ENTRY; }
};

constexpr int32_t ALERT_DOWN = 255;
constexpr int SUPPLY_ROWS = 10;
constexpr int SUPPLY_FIELDS = 4;
constexpr size_t SUPPLY_FIELD_MAX = 19;

// Rows of supply levels of one printer: row r holds the levels of supply index r + 1.
using supply_row = std::array<std::string, SUPPLY_FIELDS>;
using supply_table = std::array<supply_row, SUPPLY_ROWS>;

// Reads "status.def" of the pixmap directory into section "NORMAL" and the one of every type
// directory that has one into "Printer#<type>". Replaces what an earlier call read.
void read_status_defs();
// The section list (kind 25 nodes whose payload is a ptr_list of kind 26 nodes).
ptr_list* status_def_list();
// A section by name, or null.
ptr_list* status_section(std::string_view name);
// An entry node from a key line "name first priority third alert" and its two texts (message
// references resolved); null when the key line does not hold a name and four numbers. The
// caller owns it until it is filed with add_status_def.
node_ptr new_status_entry(std::string_view key_line, std::string_view text1, std::string_view text2);
// Files an entry in a section (created when missing); the section list owns it from then on.
node* add_status_def(std::string_view section, node_ptr entry);
// The entry named key in section "Printer#<type>" (type 251 uses type 7's), else in "NORMAL".
node* find_status_def(std::string_view key, long type);

// Applies one status report (the data of a current-status event) to the printer. 0.
int new_printer_status(printer_record* printer, const kv_status& report);
void sort_statuses(ptr_list* list);
status_entry* top_status(status_record* status);
int status_alert_level(const status_record* status);
const std::string& printer_status_text(const status_record* status);
// 0 plain, 1 input, 2 output, 3 supply, from the item's identifier bytes.
int ext_status_class(const kv_status_item& item);

// The colour name of a supply of the printer's information block, or none.
std::optional<std::string> supply_name_text(uint8_t supply_id, const fullgui_property* property);
// Parses "KEY=value:KEY=value..." into the printer's supply row for the index (1 to 10).
void update_supply_levels(std::string_view text, int supply_index, const printer_record* printer);
// The printer's supply rows, or null when none was ever stored.
const supply_table* printer_supplies(int32_t printer_number);

// Registers the printer for status updates (persistent) unless it has no STATUS property or is
// registered already; the status shows "Retrieving..." until the first report. kv_send's result,
// or 0 when nothing was sent.
int register_status(printer_record* printer, kv_callback callback);
int unregister_status(printer_record* printer, kv_callback callback);

namespace detail {
// Tests: forget the definitions, the generated entries, their counters and the supply tables.
void reset_status_model_for_tests();
}  // namespace detail

}  // namespace kv
