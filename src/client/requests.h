// The connection to the management server and a builder for every request: each encodes the
// request's data and hands it to kv_send with the caller's callback and user data. The blocking
// ones wait in kv_select until their callback has fired.
//
// Asynchronous builders return kv_send's result (1 every fragment went out, 0 not; the callback
// hears of the outcome either way), or -1 when the request cannot be encoded (an adapter address
// of unknown type, a text longer than 255 bytes, a tag the dictionary does not hold): nothing is
// sent then and the callback is never called.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/transport.h"
#include "client/types.h"
#include "client/wire.h"

namespace kv {

// ---- connection ----------------------------------------------------------------------------

// Opens the client socket and registers with the server at `address` (dotted IPv4 text; callers
// resolve host names first), port 9199, sending the low byte of `client_kind`. Waits for the
// answer in steps of 5 s. 1 connected (the server's version text in *version when given), 0 failed.
int kv_open_server(const char* address, int client_kind, std::string* version);
// The version text of the last successful registration ("" before one).
const std::string& kv_server_version();
// Sends "Unregister client" and waits for its answer or time-out; 1.
int kv_close_server();
// Fetches the tag dictionary into tag_table(); 1 on success, 0 on failure.
int kv_get_tag_definitions();
// Fetches the server's printer list; 1 with the addresses (none is success too), 0 on failure.
int kv_get_printer_list(std::vector<kv_adapter>& printers);
// Sends (6, 4) and waits; 1 with both counts 0, 0 on failure.
int kv_get_printers_and_adapters(uint16_t& printers, uint16_t& adapters);

// ---- printers ------------------------------------------------------------------------------

int kv_get_printer_entry(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_add_printer(const kv_adapter& a, std::string_view name, std::string_view read_community,
                   std::string_view write_community, kv_event_fn callback, kv_user_data user_data);
int kv_remove_printer(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_change_printer(const kv_adapter& a, std::string_view name, std::string_view read_community,
                      std::string_view write_community, kv_event_fn callback, kv_user_data user_data);
int kv_register_printer(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_unregister_printer(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_refresh_printer(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);

// ---- operator panel ------------------------------------------------------------------------

int kv_get_panel(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_lock_panel(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_unlock_panel(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
// A registration: the server pushes the panel to it until it is unregistered.
int kv_register_panel(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_unregister_panel(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_press_button(const kv_adapter& a, uint16_t button, kv_event_fn callback, kv_user_data user_data);

// ---- status --------------------------------------------------------------------------------

// A registration: the server pushes the printer's status to it until it is unregistered.
int kv_register_status(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_unregister_status(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);

// ---- printer and print-server commands -----------------------------------------------------

int kv_reset_printer(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
int kv_reset_adapter(const kv_adapter& a, kv_event_fn callback, kv_user_data user_data);
// Tag variables of a printer (command 4) or print server (command 5). `area` is the information
// area of the tags asked for (the byte after the address); `index`, when given, the array index.
int kv_get_tag_vars(uint8_t command, const kv_adapter& a, uint8_t area, const uint16_t* index,
                    kv_event_fn callback, kv_user_data user_data);
int kv_set_tag_vars(uint8_t command, const kv_adapter& a, uint8_t area, const uint16_t* index,
                    const tag_var_list& vars, kv_event_fn callback, kv_user_data user_data);
// (5, 2): a print-server variable block. Its callback takes the raw reply record.
int kv_send_adapter_vars(const kv_adapter& a, const uint8_t* block, size_t length, kv_raw_fn callback,
                         kv_user_data user_data);
// (4, 1): twelve bytes passed as they are; (4, 2): twelve bytes, a 16-bit length and the data.
int kv_printer_command(const uint8_t (&bytes)[12], kv_event_fn callback, kv_user_data user_data);
int kv_printer_data(const uint8_t (&bytes)[12], const uint8_t* data, size_t length, kv_event_fn callback,
                    kv_user_data user_data);

namespace detail {
// What the reply decoder needs to end registrations: the printer each registration and each
// unregister request names, by identifier. Only requests whose session is still alive count.
std::optional<kv_adapter> request_adapter(uint16_t cli_ident, uint8_t command, uint8_t subcommand);
// The oldest unregister request of that kind (command 2 or 3) for the printer, taken off the
// books; none when none is waiting.
std::optional<uint16_t> take_unregister(uint8_t command, const kv_adapter& printer);
// Ends every registration of that kind for the printer, and one registration by identifier.
void end_registrations(uint8_t command, const kv_adapter& printer);
void end_registration(uint16_t cli_ident);
void forget_request(uint16_t cli_ident);
// Tests only: connection state (0 pending, 1 open or ended, -1 a failed unregister) and an
// empty set of books.
int connection_state();
void requests_reset_for_tests();
}  // namespace detail

}  // namespace kv
