// Allocation for the sweep that waits and retries instead of failing.
#include "discovery/alloc.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "client/trace.h"

namespace kv {
namespace {

// Each request is tried once in silence; when that fails, a shared loop tries again without limit
// and sleeps between attempts, so callers never get a null result. The three entry points differ
// only in the primitive they hand to the loop and in their trace texts. The handler for operator
// new waits in the same way. Primitives and sleep are reached through one table pointer, which can
// be swapped to drive the loop without real waits.
void real_sleep(unsigned s) { ::sleep(s); }
const detail::alloc_seams real_seams{std::malloc, std::realloc, std::calloc, real_sleep};
const detail::alloc_seams* seams = &real_seams;

// The retry loop shared by the three entry points; `attempt` returns the block or null.
template <class F>
void* retry(const char* head, const char* failed, const char* succeeded, size_t size, F attempt) {
  void* p = attempt();
  if (p) return p;
  const bool tr = debug_on(QV_TRACE_ALLOC);
  if (tr) {
    debug_printf("+----------------------------------------------------------------------------+\n");
    debug_printf(head, KV_ALLOC_WAIT_SECONDS, static_cast<int>(size));
    debug_printf("|\n");
  }
  int tries = 0;
  // The second attempt follows the first at once; the sleep comes only when that fails too.
  // Counting starts here, so success on the second attempt overall is reported as try 1.
  for (;;) {
    ++tries;
    p = attempt();
    if (p) break;
    if (tr) debug_printf(failed, tries, KV_ALLOC_WAIT_SECONDS);
    seams->sleep_fn(KV_ALLOC_WAIT_SECONDS);
  }
  if (tr) {
    debug_printf(succeeded, tries);
    debug_printf("|\n");
  }
  return p;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void* kv_malloc(size_t size) {
  return retry("| KV_MALLOC: Sleep for:(%d)       Allocating:( %d ) bytes \n",
               "|    malloc failed .. try #%d:Sleeping for %d seconds\n", "|    malloc succeeded in try # %d:\n", size,
               [&] { return seams->malloc_fn(size); });
}

void* kv_realloc(void* block, size_t size) {
  // A failed realloc leaves the old block intact, so each retry can pass the same pointer.
  return retry("| KV_REALLOC: Sleep for:(%d)       Allocating:( %d ) bytes \n",
               "|    realloc failed .. try #%d:Sleeping for %d seconds\n", "|     realloc succeeded in try # %d:\n",
               size, [&] { return seams->realloc_fn(block, size); });
}

void* kv_calloc(size_t count, size_t size) {
  return retry("| KV_CALLOC: Sleep for:(%d)       Allocating:( %d ) bytes \n",
               "|    calloc failed .. try #%d:Sleeping for %d seconds\n", "|    calloc succeeded in try # %d:\n",
               count * size, [&] { return seams->calloc_fn(count, size); });
}
#pragma GCC diagnostic pop

namespace {
int new_tries = 0;
// operator new calls its handler after each failed attempt and then tries again, so returning from
// here means one more attempt.
void new_handler_wait() {
  ++new_tries;
  if (debug_on(QV_TRACE_ALLOC))
    debug_printf("|    malloc failed .. try #%d:Sleeping for %d seconds\n", new_tries, KV_ALLOC_WAIT_SECONDS);
  seams->sleep_fn(KV_ALLOC_WAIT_SECONDS);
}
}  // namespace

void install_retrying_new_handler() { std::set_new_handler(new_handler_wait); }

namespace detail {
void set_alloc_seams(const alloc_seams* s) { seams = s ? s : &real_seams; }
}  // namespace detail

}  // namespace kv
