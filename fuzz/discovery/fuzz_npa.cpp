// Arbitrary bytes as a received NPA datagram, and its data as each of the probe's three replies.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "discovery/npa.h"
#include "discovery/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::npa_packet p;
  std::vector<uint8_t> d(data, data + size);
  if (kv::npa_parse_packet(data, size, p)) d.assign(p.data, p.data + p.data_length);
  kv::npa_model_from_reply(size ? data[0] : 0, d);
  kv::npa_plan_ports(d);
  kv::npa_ports_from_reply(d, size && (data[size - 1] & 1));
  return 0;
}
