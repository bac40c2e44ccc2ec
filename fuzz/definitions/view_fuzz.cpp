// Printer-view files from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_root.h"
#include "definitions/printer_addr.h"

// Writes the input as a view file and traps if a successful read gives a count, list size or
// address length outside the reader's limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzroot::write("/view", data, size);
  std::vector<std::string> addresses;
  int count = 0;
  std::string server;
  if (kv::read_printer_view(fuzzroot::root() + "/view", &addresses, &count, &server, 0) == 1) {
    if (addresses.size() > kv::VIEW_MAX_ADDRESSES || count != static_cast<int>(addresses.size())) __builtin_trap();
    for (const auto& a : addresses)
      if (a.empty() || a.size() > kv::VIEW_MAX_ADDRESS_LENGTH) __builtin_trap();
  }
  // Null list and count pointers exercise a read that asks for the server alone.
  kv::read_printer_view(fuzzroot::root() + "/view", nullptr, nullptr, &server, 1);
  return 0;
}
