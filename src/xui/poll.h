// The protocol timer of the management window: one toolkit timer that always stands at the
// client library's next protocol deadline. pollServer is both the timer's procedure (rearm 0)
// and what restartPolling runs before every send (rearm 1).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

struct poll_io {
  std::function<int()> program;                            // the running personality
  std::function<std::optional<int64_t>()> next_deadline;   // ms to the next deadline, none
  std::function<uintptr_t(unsigned long ms)> add_timer;    // a new one-shot timer's id (not 0)
  std::function<void(uintptr_t id)> remove_timer;
};
// Bound to the client library and the toolkit by the main window; tests replace it.
poll_io& poll_seams();

void pollServer(int rearm);

struct poll_state {
  int allowed = -1;  // decided at the first call: 1 only for the management program
  bool busy = false;
  long calls = 0;
  uintptr_t timer = 0;
};
const poll_state& poll_status();

namespace detail {
void reset_poll_for_tests();
}  // namespace detail

}  // namespace kv
