// Catalog texts are outside bytes used as formats: whatever they hold, formatting stays bounded
// and reads only the arguments that were passed.
#include <cstdint>
#include <string>
#include <vector>

#include "nls/nls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte picks the argument shapes; the rest is the format.
  if (size == 0) return 0;
  const uint8_t shape = data[0];
  std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text_arg = "text-%s-%n";
  std::vector<kv::msg_arg> args;
  for (int i = 0; i < (shape & 7); ++i) {
    switch (((shape >> 3) + i) & 3) {
      case 0: args.emplace_back(-12345); break;
      case 1: args.emplace_back(3.25); break;
      case 2: args.emplace_back(text_arg); break;
      default: args.emplace_back('x'); break;
    }
  }
  std::string out = kv::nls_format(format.c_str(), args);
  if (out.size() > kv::NLS_MAX_TEXT) __builtin_trap();
  (void)kv::nls_conversions(format.c_str());
  (void)kv::nls_resolve_reference(format);
  return 0;
}
