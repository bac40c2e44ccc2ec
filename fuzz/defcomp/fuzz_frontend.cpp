// Scanner and grammar of the definition compiler over arbitrary text; nothing is written.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "defcomp/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kv::DefScanner scanner(text, sink, sink);
  kv::DefParser parser(scanner, "/nonexistent/fuzz", sink, sink);
  try {
    parser.parse_only();
  } catch (const kv::def_exit&) {
    // too many diagnostics or an over-long token: the program would end here
  }
  return 0;
}
