// The bounded copy of the per-job programs' option buffers.
#pragma once
#include <cstddef>

namespace kv {

// Copies at most n - 1 characters of source into destination and always ends the copy with a
// NUL (nothing is written when n is 0; an absent source copies as the empty text). Gives
// destination.
char* bounded_strcpy(char* destination, const char* source, std::size_t n);

}  // namespace kv
