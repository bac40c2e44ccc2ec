// SNMP library set-up for the sweep, with no configuration or MIB files read.
#include "discovery/snmp_setup.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "client/trace.h"
#include "discovery/cmib.h"

namespace kv {
namespace {

int log_to_trace(int, int, void* server_arg, void*) {
  auto* msg = static_cast<snmp_log_message*>(server_arg);
  if (msg && msg->msg && debug_file) debug_printf("%s", msg->msg);
  return 1;
}

}  // namespace

void snmp_setup() {
  // The library's full initialisation would read snmp.conf and create state directories; the
  // tool reads no configuration but the compiled MIB, so only sessions are set up.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  if (mib_suffix_mode())
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT, NETSNMP_OID_OUTPUT_SUFFIX);
  snmp_disable_log();
  if (debug_level != 0) {
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, log_to_trace, nullptr);
    snmp_enable_calllog();
  }
}

}  // namespace kv
