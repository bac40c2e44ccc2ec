// Every path the programs name is built here, so one prefix moves the whole installation.
#pragma once
#include <string>
#include <string_view>

namespace kv {

// The installation-root prefix: "" in a packaging build. A development build honours the
// environment variable KV_ROOT, read once per process and never when running set-user-ID.
const std::string& install_root();
// The message module's name for the same prefix.
const std::string& nls_root_prefix();

// root + "/usr/kestrovane" + rest, e.g. kv_path("/etc/ldd.b").
std::string kv_path(std::string_view rest);
// root + "/usr/kestrovane/etc" + rest, root + "/usr/kestrovane/bin" + rest.
std::string kv_etc(std::string_view rest);
std::string kv_bin(std::string_view rest);
// A path outside the installation (spool tree, /etc/bootptab, spooler commands, mailer, ...),
// moved under the same prefix.
std::string outside_path(std::string_view absolute);

// True when the process runs with changed privileges (set-user-ID or set-group-ID).
bool running_secure();

namespace detail {
// Tests only: forget the cached prefix so the next call reads KV_ROOT again.
void reset_root_for_tests();
}  // namespace detail

}  // namespace kv
