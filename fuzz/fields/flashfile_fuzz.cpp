// Arbitrary bytes as a firmware flash image: the check gives a kind only for an image whose
// signature, length and CRC agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fields/flashfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int kind = kv::check_flash_image(data, size, "fuzz");
  if (kind < 0 || kind > kv::FLASH_KINDS) std::abort();
  if (kind == 0) return 0;
  if (size < kv::FLASH_MIN_SIZE) std::abort();
  const size_t start = kv::flash_data_start(kind);
  const uint16_t crc = start < size ? kv::crc16_ccitt(data + start, size - start) : 0xFFFF;
  const uint8_t* c = data + kv::FLASH_CRC_AT;
  const uint16_t stored = kv::flash_big_endian(kind) ? static_cast<uint16_t>(c[0] << 8 | c[1])
                                                     : static_cast<uint16_t>(c[1] << 8 | c[0]);
  if (crc != stored) std::abort();
  return 0;
}
