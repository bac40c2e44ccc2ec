// Allocation that never fails: a failed request is retried every few seconds until memory is
// there again, so a long sweep stalls instead of losing what it has found.
#pragma once
#include <cstddef>

namespace kv {

constexpr int KV_ALLOC_WAIT_SECONDS = 5;
constexpr unsigned QV_TRACE_ALLOC = 0x20000;

void* kv_malloc(size_t size);
void* kv_realloc(void* block, size_t size);
void* kv_calloc(size_t count, size_t size);
// Makes operator new wait and retry the same way, for the containers the tool builds.
void install_retrying_new_handler();

namespace detail {
// Tests only: the allocator primitives and the wait between attempts.
struct alloc_seams {
  void* (*malloc_fn)(size_t);
  void* (*realloc_fn)(void*, size_t);
  void* (*calloc_fn)(size_t, size_t);
  void (*sleep_fn)(unsigned seconds);
};
void set_alloc_seams(const alloc_seams* seams);  // nullptr: the real ones
}  // namespace detail

}  // namespace kv
