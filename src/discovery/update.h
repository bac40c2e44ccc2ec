// UPDATE mode: every printer of the table is added to the management server.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "client/transport.h"

namespace kv {

// 0 after every answer; -1 when no server is known, its name cannot be resolved or the
// connection fails.
int update_server(const std::optional<std::string>& server);
std::optional<std::string> read_default_server();
void add_printer_result(const kv_event* event, kv_user_data entry_index);
// The key (text before the first "=") and the value; none when the line has no "=".
std::optional<std::pair<std::string, std::string>> split_key_value(const std::string& line);

}  // namespace kv
