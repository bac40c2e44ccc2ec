// The DISCOVER sweep: one probe per address, many outstanding at once, all driven by one event
// loop over the SNMP library's sockets and the NPA socket.
#pragma once
#include <sys/time.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kv {

struct sweep_state {
  int window = 0;
  int outstanding = 0;
  int more = 1;
  int last_failures = 0;
};
sweep_state& sweep_status();

// Raises the soft open-files limit to the hard one and sizes the window from the descriptors
// that can still be made (at most the current window), minus 4; never below 1.
void raise_descriptor_limit();
int count_descriptors(int limit);

void sweep();
void probe_done();
int refill_window();
int refill_times(int n);
void np_select(long seconds, long microseconds);
void probe_select(int seconds);

// One event source as the loop sees it after asking for its select information.
struct source_wait {
  int block = 1;
  long sec = 0;
  long usec = 0;
  long stamp = 0;  // seconds when it answered
};
// The merged wait of the sources and the caller's limit: block (no time-out) or the time-out.
// Returns false when a source's time is already up (the sources are to be asked again).
bool merge_source_waits(source_wait* sources, size_t count, long now, long caller_sec, long caller_usec, bool& block,
                        timeval& timeout);

namespace detail {
// Tests only: the probe starter and the seconds clock.
void sweep_set_starter(std::function<int(const std::string&)> starter);
void sweep_reset_for_tests();
}  // namespace detail

}  // namespace kv
