// The bounded copy the per-job programs use for their option buffers.
#include "printpath/transport_strcpy.h"

#include <cstring>

namespace kv {

char* bounded_strcpy(char* destination, const char* source, std::size_t n) {
  if (!destination || n == 0) return destination;
  std::size_t len = source ? ::strnlen(source, n - 1) : 0;
  if (len > 0) std::memcpy(destination, source, len);
  destination[len] = '\0';
  return destination;
}

}  // namespace kv
