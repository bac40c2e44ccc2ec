// BOOTP entries: one line per print server appended to the host's BOOTP table, so that the print
// server can take its IPv4 address from the host.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The entry as written, an empty line first: "\n%s:ht=%s:ha=%s:ip=%s:sm=%s:gw=%s:\n" of host,
// hardware type, hardware address, address, subnet mask, gateway. None when it would not fit in
// 1024 bytes.
std::optional<std::string> format_bootp_line(std::string_view host, std::string_view hardware_type,
                                             std::string_view hardware_address, std::string_view address,
                                             std::string_view gateway, std::string_view subnet);

// 1 when a table entry (not a comment, not a continuation line) is named `host`.
int bootp_has_host(std::string_view table, std::string_view host);

// Appends the entry for `host` to /etc/bootptab (made from the installation's template when it
// does not exist yet). The values are checked first and the table is replaced as a whole, so it
// holds either its old text or the old text and the complete entry. 0, or -1 after a message.
int write_bootp_entry(std::string_view host, std::string_view hardware_type, std::string_view hardware_address,
                      std::string_view gateway, std::string_view subnet);

}  // namespace kv
