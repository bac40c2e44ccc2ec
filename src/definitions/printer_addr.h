// Printer addresses and printer records: the bytes, port and text form of an address, the texts
// and property nodes of a printer record, the requests that re-read or add a printer, and the
// printer-view file that names a management server and a set of printers.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/transport.h"
#include "client/types.h"
#include "client/wire.h"
#include "nodes/node.h"

namespace kv {

// ---- addresses ------------------------------------------------------------------------------

// The four address bytes in network order and a NUL; zeros for types other than 1 and 3.
std::array<uint8_t, 5> address_ip_bytes(const kv_adapter& address);
// The port character of a type 1 address, else 0.
char address_port(const kv_adapter& address);
// "a.b.c.d:p" for a type 1 address, "a.b.c.d" for types 2 and 3.
std::string address_text(const kv_adapter& address);
// The port character of "host:port", the text cut at the ':'. No ':' gives '1'; nothing after it
// (message 376) or more than one character (message 307) give 0.
char split_port(std::string& text);

// ---- texts ----------------------------------------------------------------------------------

void blanks_to_underscores(std::string& text);
// The option text up to its first ';'.
std::string option_text(std::string_view option);
// The value of the size field: from the first '_' after the first "size" to the next ';'.
std::optional<std::string> option_size_value(std::string_view option);
// "%.1f MB" of the number in the text divided by 1024000.
std::string memory_text(std::string_view text);

// ---- printer records ------------------------------------------------------------------------

node* find_node(const ptr_list* list, std::string_view name);
void* find_node_payload(const ptr_list* list, std::string_view name);
// The record with that number among the printer nodes of a list.
printer_record* find_printer(int32_t number, const ptr_list* list);
// A printer node's record (null for anything else).
printer_record* printer_of(const node* n);

// Payloads of the property nodes "PANEL", "STATUS" and "Full GUI" (null when absent). The panel
// record belongs to the operator-panel model, so it is handed out untyped.
void* printer_panel(const printer_record* printer);
status_record* printer_status(const printer_record* printer);
fullgui_property* printer_fullgui(const printer_record* printer);

// The texts of a record; the empty text when a value (or the record) is absent.
const std::string& printer_host_name(const printer_record* printer);
const std::string& printer_nickname(const printer_record* printer);
const std::string& printer_read_community(const printer_record* printer);
const std::string& printer_write_community(const printer_record* printer);
// The nickname, else the host name.
const std::string& printer_display_name(const printer_record* printer);
// The description, else the text of message 424.
const std::string& printer_model_text(const printer_record* printer);
// 0 blank, 1 unidirectional, 2 bidirectional, 3 bidirectional with escapes.
int printer_port_kind(const printer_record* printer);

// ---- requests -------------------------------------------------------------------------------

// The client library's request builders that the printer utilities, the status model and the
// printer selection send through. The program binds them at start (the management program to
// the real builders, tests to recorders); an unbound builder sends nothing and gives -1.
struct printer_request_builders {
  int (*get_printer_entry)(const kv_adapter& address, kv_callback callback, kv_user_data data) = nullptr;
  int (*add_printer)(const kv_adapter& address, const std::string& name, const std::string& read_community,
                     const std::string& write_community, kv_callback callback, kv_user_data data) = nullptr;
  int (*register_status)(const kv_adapter& address, kv_callback callback, kv_user_data data) = nullptr;
  int (*unregister_status)(const kv_adapter& address, kv_callback callback, kv_user_data data) = nullptr;
  int (*unregister_panel)(const kv_adapter& address, kv_callback callback, kv_user_data data) = nullptr;
  // The reply dispatcher printer selection registers printers with (the program's kvCallback).
  kv_callback dispatcher;
};
printer_request_builders& request_builders();

// What the printer utilities need of a printer's operator-panel state (the "PANEL" payload,
// which belongs to the panel model). The panel model binds these; unbound, a panel reads as not
// registered and without window.
struct printer_panel_access {
  int (*registered)(const void* panel) = nullptr;
  void (*clear_registered)(void* panel) = nullptr;
  int (*window_open)(const void* panel) = nullptr;
};
printer_panel_access& panel_access();

// "Get printer entry" for the printer with its number as user data; a printer that was idle
// counts one pending reply; its state becomes "re-read pending". kv_send's result.
int reread_printer(printer_record* printer, kv_callback callback);
// "Add printer" with the printer's address, nickname and communities; an idle printer counts one
// pending reply; its state becomes "being added". Gives the printer.
printer_record* add_printer_request(printer_record* printer, kv_callback callback);
void pending_reply_add();
void pending_reply_done();
int32_t pending_replies();

// ---- printer-view files ---------------------------------------------------------------------

constexpr size_t VIEW_MAX_ADDRESSES = 1024;
constexpr size_t VIEW_MAX_ADDRESS_LENGTH = 255;
constexpr size_t VIEW_MAX_SERVER_LINE = 254;

// A view file being written. It is written under a temporary name beside its final path and
// put in place by commit(), which never replaces an existing file; dropped uncommitted, it
// leaves nothing behind.
struct view_file {
  std::FILE* file = nullptr;
  std::string path;       // where it goes
  std::string temp_path;  // where it is written
  view_file() = default;
  view_file(const view_file&) = delete;
  view_file& operator=(const view_file&) = delete;
  ~view_file();
  // Flushes, closes and links the file into place: true on success. On failure the temporary
  // file is removed and nothing appears under the path.
  bool commit();
};

// Lines 1 to 4: "KVprtView", "VER 1.00", "SERVER=" and the host's name, "NICKNAME=". 0.
int write_view_header(std::FILE* file, const host_entry* server);
// A bare name is the file of that name in ~/.kestrovane (created 0700 when missing); a name
// with '/' is used as it is. None (with the text on standard output) when the file exists or
// cannot be made.
std::unique_ptr<view_file> create_view_file(const std::string& name);
// The path a name stands for when reading: the ~/.kestrovane file when it exists, else the name.
std::string view_file_path(const std::string& name);
// None with message 243 when the file cannot be opened.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_view_file(const std::string& name);
// 1 for a valid file, else 0 (message 243 or 2380). The server name (after the first '=' of the
// third line) goes to `server` when given; unless server_only, the addresses (at most 1024, each
// at most 255 characters) replace `addresses` and `count` is their number.
int read_printer_view(const std::string& name, std::vector<std::string>* addresses, int* count,
                      std::string* server, int server_only);

namespace detail {
// Tests: the home directory used in place of the password entry's (empty: the real one).
void set_view_home_for_tests(const std::string& home);
// Tests: clear the pending-reply counter and unbind the request builders and panel access.
void reset_printer_addr_for_tests();
}  // namespace detail

}  // namespace kv
