// The per-host probe: SNMP questions first, then, for the maker's print servers that answer
// with a card identifier of their own, three NPA variable requests. Every probe ends exactly
// once, through probe_done.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// 0 when the first request is on its way; -1 when no session could be opened or it could not
// be sent (nothing is outstanding then and probe_done is not called).
int start_probe(const std::string& address_text);

// Runs the SNMP library's time-out handling and closes the sessions whose work is done; the
// event loop calls these around the library's read and time-out passes.
void snmp_close_finished_sessions();

// Pure parts of the probe, exposed for tests.
struct npa_port_plan {
  bool ok = true;                // false: an unknown port kind ends the probe
  std::vector<uint8_t> request;  // request C: the read operation and (group, index) pairs
  int kinds[3] = {0, 0, 0};
};
uint16_t npa_model_from_reply(uint8_t status, const std::vector<uint8_t>& d);
npa_port_plan npa_plan_ports(const std::vector<uint8_t>& d);  // the reply to request B
int npa_adapter_type(int ports, uint16_t model, int kind1_ports);
struct npa_found_port {
  int digit;
  std::string model;
};
std::vector<npa_found_port> npa_ports_from_reply(const std::vector<uint8_t>& d, bool ignore_states);
// The model a JetDirect status identifier names.
std::string jetdirect_model(const std::string& status_id);
// Classification of a system description: the adapter type and model, or type -1 when the
// description is not a printer the probe knows; type 5 asks for the JetDirect status next.
struct description_class {
  int type = -1;
  std::string model;
};
description_class classify_description(const std::string& descr);

}  // namespace kv
