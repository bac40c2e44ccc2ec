/*
 * Keeps a single one-shot timer in step with the next deadline. A pass drops the old timer id,
 * asks the bound functions for the deadline and sets a new timer, or leaves none when there is no
 * deadline. The functions must be bound before the first call, because that call settles for the
 * whole run whether polling is allowed.
 */
#include "xui/poll.h"

#include "admin/personality.h"
#include "admin/startup.h"
#include "client/trace.h"

namespace kv {

namespace {

poll_state& ps() {
  static poll_state s;
  return s;
}

bool tracing() { return trace_level() != 0; }

}  // namespace

poll_io& poll_seams() {
  static poll_io io;
  return io;
}

const poll_state& poll_status() { return ps(); }

void pollServer(int rearm) {
  poll_state& s = ps();
  poll_io& io = poll_seams();
  if (s.allowed < 0) {
    // An unbound program function counts as not allowed.
    s.allowed = io.program && io.program() == PROG_KESTROVANE ? 1 : 0;
    if (tracing())
      debug_printf(s.allowed ? "The program is kestrovane allow polling\n"
                             : "The program is not kestrovane don't allow polling\n");
    // The tool personalities never poll: they stay busy for good.
    if (!s.allowed) s.busy = true;
  }
  // Also stops a call made from inside one of the bound functions while a pass is running.
  if (s.busy) {
    if (tracing()) debug_printf("Time %d: In pollServer already. Proc %d Data %d\n", 0, 0, rearm);
    return;
  }
  s.busy = true;
  ++s.calls;
  if (tracing()) debug_printf("%ld,1:Time Check. Proc %d Data %d\n", s.calls, 0, rearm);
  // With rearm 0 the one-shot timer has already fired, so its id is only forgotten; with rearm 1
  // it may still be pending and must be removed.
  if (s.timer && rearm) {
    {
      signal_block block;
      if (io.remove_timer) io.remove_timer(s.timer);
    }
    if (tracing()) debug_printf("%ld: Time out removed. Proc: %d Data: %d\n", s.calls, 0, rearm);
  }
  s.timer = 0;
  std::optional<int64_t> ms = io.next_deadline ? io.next_deadline() : std::nullopt;
  if (ms) {
    // A deadline that is due now still gets a timer: the next turn of the loop acts on it.
    const unsigned long wait = *ms > 0 ? static_cast<unsigned long>(*ms) : 1;
    {
      signal_block block;
      if (io.add_timer) s.timer = io.add_timer(wait);
    }
    if (tracing()) {
      debug_printf("%ld,1:Time out changed to: %lu Proc: %d\n", s.calls, wait, 0);
      debug_printf("%ld,2:Time out changed to: %lu Proc: %d\n", s.calls, wait, 0);
    }
  } else if (tracing()) {
    debug_printf("%ld:Time out turned off\n", s.calls);
  }
  if (tracing()) debug_printf("%ld,2:Time Check. Proc %d Data %d\n", s.calls, 0, rearm);
  s.busy = false;
}

namespace detail {
void reset_poll_for_tests() {
  ps() = poll_state{};
  poll_seams() = poll_io{};
}
}  // namespace detail

}  // namespace kv
