// Prepares the SNMP library for the sweep without letting it read configuration or MIB files.
#pragma once

namespace kv {

// Suffix output mode and, with any trace level, the library's own error reports on the trace
// stream.
void snmp_setup();

}  // namespace kv
