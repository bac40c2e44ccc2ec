// Tag dictionary stream on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "tdd/tdd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::tag_dictionary dict;
  kv::tag_read_definitions(dict, data, size);
  return 0;
}
