// The application layer of the simulated server: what it answers to each request, and the state
// behind the answers (printers added and removed, panels, tag values, print-server variables, a
// restart that forgets every client).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server.h"

namespace kvsim {

// Adds the application's rows to the handler table and makes every row answer with the restart
// error while the server has been restarted and does not know the client.
void app_extend(std::map<std::pair<int, int>, Handler>& table);

// Control commands of the application layer; none when the command is not one of them.
std::optional<std::string> app_control(Server& s, const std::vector<std::string>& words);

// Error codes the simulated server answers with (besides the scenario's not_found_code and
// unknown_code).
constexpr uint16_t kErrNotRegistered = 2;   // the client is not known since a restart
constexpr uint16_t kErrExists = 7;          // add: the printer is already there
constexpr uint16_t kErrBadRequest = 21;     // a request body that cannot be read
constexpr uint16_t kErrUnknownTag = 22;     // set tag vars: a tag the dictionary does not hold
constexpr uint16_t kErrReadOnly = 23;       // set tag vars: a read-only tag

}  // namespace kvsim
