// Definition files (printers.def, status.def, fullgui.def, oppanel.def): the generic reader that
// turns a file into the quoted strings of its brace block, and the printer-type table that maps a
// model code to its picture directory, its status icons and its cached layouts.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The quoted strings of a definition file's block in file order, without their quotes, followed
// by one empty string as end marker. An empty quoted string cannot be told from the marker.
using def_array = std::vector<std::string>;

constexpr size_t DEF_FILE_MAX = 100000;          // a bigger file is refused
constexpr size_t PRINTER_TYPE_WORD_MAX = 1023;   // longest word of a printers.def line

// Parses a definition text: none when it has no complete brace block or a string is not closed.
// The text ends at its first NUL byte, if any.
std::optional<def_array> parse_def_text(std::string_view text);

// Reads and parses a definition file; every failure is reported (messages 775, 776, 777) and
// gives none. The caller owns the result, so any number of definition files may be open at once.
std::optional<def_array> read_def_file(const std::string& path);

// <root>/usr/kestrovane/etc/pixmap and its icons directory.
const std::string& pixmap_dir();
const std::string& icons_dir();
// <pixmap>/printers.def
std::string printer_types_path();

struct panel_def;    // operator-panel layout, parsed by the panel model
struct fullgui_def;  // graphical layout, see fullgui.h

struct printer_type {
  uint16_t type = 0;   // model code
  std::string dir;     // full path of the type directory
  std::string icon0;   // status icon for state 0
  std::string icon1;   // state 1
  std::string icon2;   // any other state
  // Parsed layouts, cached here for the run unless the no-cache flag is set. Shared so that a
  // caller holding one keeps it alive whatever the cache does.
  std::shared_ptr<kv::panel_def> oppanel_def;
  std::shared_ptr<kv::fullgui_def> fullgui_def;
};

struct printer_type_table {
  int32_t count = 0;
  std::vector<printer_type> entries;
};

// The run's table, loaded from printers.def whenever it is empty (so a missing or corrupt file is
// read, and reported, again at the next use).
printer_type_table& printer_types();
// Fills the table from printers.def; on any fault (message 780) the table is left empty.
void read_printer_types(printer_type_table& table);
// Index of the first entry whose model code is the low 16 bits of `type`, or -1.
int printer_type_index(const printer_type_table& table, long type);
int printer_type_known(long type);
// The entry of a model code, or null (the table is loaded if needed).
printer_type* find_printer_type(long type);
// The type directory, or null for an unknown type.
const char* printer_type_dir(long type);
// icon0 for state 0, icon1 for state 1, icon2 otherwise; null for an unknown type.
const char* printer_type_icon(long type, int state);
// "blank", "unidi", "bidi", "bidi_esc" for port kinds 0..3, else null. Icons of the icons dir.
const char* port_kind_icon(int kind);

namespace detail {
// Tests only: forget the cached directories and empty the printer-type table.
void reset_def_files_for_tests();
}  // namespace detail

}  // namespace kv
