// The DISCOVER sweep: many probes at once in one event loop.
#include "discovery/sweep.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "client/trace.h"
#include "discovery/npa.h"
#include "discovery/probe.h"
#include "discovery/settings.h"
#include "discovery/targets.h"

namespace kv {
namespace {

// Keeps up to a window of probes in flight and waits for SNMP and NPA traffic in a single loop.
// sweep sets the counters in state, fits the window to the descriptors it can get and starts
// probes through refill_window. np_select then waits, reads replies and runs time-outs; a probe
// that ends in there calls probe_done, which frees its slot and starts the next address. The sweep
// is over when the targets have run out and nothing is outstanding.
sweep_state state;
std::function<int(const std::string&)> starter = start_probe;
// Starts that failed, per address: an address that can never be started is given up after a
// few tries so that the sweep still ends.
std::map<std::string, int> start_failures;
// With 3, the list is stepped back after an address's first and second failed start; the third
// leaves it behind.
constexpr int kMaxStartFailures = 3;

long now_seconds() { return static_cast<long>(std::time(nullptr)); }

void run_snmp_timeouts() {
  snmp_timeout();
  snmp_close_finished_sessions();
}

// Asks the library for its descriptors and next deadline. A wait of zero means a request is due,
// so time-outs run and the question is put again; the round limit keeps this from looping forever.
void snmp_source_select_info(int& nfds, netsnmp_large_fd_set* set, timeval& tv, int& block) {
  for (int rounds = 0; rounds < 1000; ++rounds) {
    block = 1;
    tv = timeval{};
    int n = nfds;
    snmp_select_info2(&n, set, &tv, &block);
    if (n > nfds) nfds = n;
    if (block || tv.tv_sec != 0 || tv.tv_usec != 0) return;
    run_snmp_timeouts();  // something is due now: resend or time out before the wait
  }
}

void npa_source_select_info(int& nfds, netsnmp_large_fd_set* set, timeval& tv, int& block) {
  int fd = npa_socket();
  if (fd >= 0) {
    NETSNMP_LARGE_FD_SET(fd, set);
    // select needs the highest descriptor plus one, and nfds may already be larger from the SNMP
    // sessions, so it is raised but not lowered.
    if (fd + 1 > nfds) nfds = fd + 1;
  }
  npa_select_info(nfds, nullptr, tv, block);
}

}  // namespace

sweep_state& sweep_status() { return state; }

// Measures by trial how many descriptors can be opened, up to limit, and closes them again. With a
// limit of 240 and room for 200 it returns 200.
int count_descriptors(int limit) {
  // Duplicate a descriptor that is surely open, not standard output, which a caller may close.
  int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (base < 0) return 0;
  std::vector<int> made;
  made.push_back(base);
  while (static_cast<int>(made.size()) < limit) {
    int d = ::dup(base);
    if (d < 0) break;
    made.push_back(d);
  }
  int count = static_cast<int>(made.size());
  for (int d : made) ::close(d);
  return count;
}

void raise_descriptor_limit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &rl) == 0) {
      if (debug_on(QV_TRACE_SWEEP)) debug_printf("setrlimit was successfull\n");
    } else if (debug_on(QV_TRACE_SWEEP)) {
      debug_printf("setrlimit failed:%d\n", errno);
    }
  }
  // Counted after the limit was raised, so the gain shows. Four descriptors are held back, so 240
  // becomes 236, and the window is kept at 1 or more so that probes can start.
  state.window = count_descriptors(state.window) - 4;
  if (state.window < 1) state.window = 1;
}

int refill_window() {
  if (state.outstanding >= state.window || state.more == 0) return 1;
  int failures = 0;
  // One new start plus one for each failure left from the previous call, so two earlier failures
  // allow three attempts.
  for (int i = 0; i < state.last_failures + 1; ++i) {
    std::string address;
    if (next_search_address(address) == 0) {
      if (debug_on(QV_TRACE_SWEEP)) debug_printf("Send to %s, outstanding connections = %d\n", address.c_str(), state.outstanding);
      if (starter(address) == -1) {
        ++failures;
        if (++start_failures[address] < kMaxStartFailures) search_list_step_back();
      } else {
        start_failures.erase(address);
        ++state.outstanding;
      }
    } else if (state.last_failures == 0 && failures == 0) {
      state.more = 0;
      return 0;
    } else {
      break;
    }
  }
  // Failed starts shrink a large window: 100 with 3 failures becomes 97 and the failures are
  // settled. At 43 the result would be 40, so the window stays and the 3 carry over to the next
  // call.
  if (failures > 0 && state.window - failures > 40) {
    state.window -= failures;
    failures = 0;
  }
  state.last_failures = failures;
  return 1;
}

int refill_times(int n) {
  for (int i = 0; i < n; ++i)
    if (refill_window() == 0) return 0;
  return 1;
}

// Must run once for each probe that start_probe accepted. It is also reached from inside SNMP
// callbacks, so a new session may be opened there.
void probe_done() {
  --state.outstanding;
  refill_window();
}

bool merge_source_waits(source_wait* src, size_t count, long now, long caller_sec, long caller_usec, bool& block,
                        timeval& timeout) {
  block = true;
  timeout = timeval{};
  for (size_t i = 0; i < count; ++i) {
    if (src[i].block) continue;
    // Takes off the seconds that have passed since the source was asked: 3 seconds stamped at 100
    // are 2 at 101. A wait already used up returns false, and np_select asks the sources again.
    long sec = src[i].sec - (now - src[i].stamp);
    long usec = src[i].usec;
    if (sec < 0 || (sec == 0 && usec == 0)) return false;
    if (block || sec < timeout.tv_sec || (sec == timeout.tv_sec && usec < timeout.tv_usec)) {
      timeout.tv_sec = sec;
      timeout.tv_usec = usec;
    }
    block = false;
  }
  // Zero for both caller values means no limit from the caller. Otherwise the shortest wait wins:
  // sources at 2.0 and 1.5 seconds with a caller limit of 1.0 give 1.0.
  if (caller_sec != 0 || caller_usec != 0) {
    if (block || caller_sec < timeout.tv_sec || (caller_sec == timeout.tv_sec && caller_usec < timeout.tv_usec)) {
      timeout.tv_sec = caller_sec;
      timeout.tv_usec = caller_usec;
    }
    block = false;
  }
  return true;
}

void np_select(long seconds, long microseconds) {
  const bool tr = debug_on(QV_TRACE_SELECT);
  if (tr) debug_printf("| In kestro_select\n");
  static const char* const names[2] = {"SNMP", "NPA"};
  netsnmp_large_fd_set set;
  netsnmp_large_fd_set_init(&set, FD_SETSIZE);
  int nfds = 0;
  source_wait src[2];
  bool block = true;
  timeval tv{};
  for (int round = 0; round < 1000; ++round) {
    NETSNMP_LARGE_FD_ZERO(&set);
    nfds = 0;
    for (int i = 0; i < 2; ++i) {
      timeval t{};
      int b = 1;
      if (i == 0)
        snmp_source_select_info(nfds, &set, t, b);
      else
        npa_source_select_info(nfds, &set, t, b);
      // A negative wait becomes one microsecond, not zero, because merge_source_waits would take
      // zero as expired and force another round.
      if (t.tv_sec < 0 || t.tv_usec < 0) t = timeval{0, 1};
      src[i] = source_wait{b, static_cast<long>(t.tv_sec), static_cast<long>(t.tv_usec), now_seconds()};
    }
    if (tr) {
      debug_printf("+------------------------------------------\n");
      debug_printf("| Select table: size = %d\n", 2);
      debug_printf("| Entry\t\tBlocking\tsecs\tusecs\n");
      for (int i = 0; i < 2; ++i)
        debug_printf("| %-20s%d\t\t%d\t%d\n", names[i], src[i].block, static_cast<int>(src[i].sec),
                     static_cast<int>(src[i].usec));
    }
    if (merge_source_waits(src, 2, src[1].stamp, seconds, microseconds, block, tv)) break;
  }
  if (tr) {
    if (block)
      debug_printf("| KESTROVANE select block until data\n");
    else
      debug_printf("| KESTROVANE select ( %d, %d) \n", static_cast<int>(tv.tv_sec), static_cast<int>(tv.tv_usec));
  }
  int n = netsnmp_large_fd_set_select(nfds, &set, nullptr, nullptr, block ? nullptr : &tv);
  if (n > 0) {
    snmp_read2(&set);
    snmp_close_finished_sessions();
    int fd = npa_socket();
    if (fd >= 0 && NETSNMP_LARGE_FD_ISSET(fd, &set)) read_npa_packet();
  } else {
    // Reached when the wait ran out or select failed. The limit may have been the caller's, so the
    // handlers must decide for themselves what is due; sources without a deadline are skipped.
    if (!src[0].block) run_snmp_timeouts();
    if (!src[1].block) npa_timeout_scan();
  }
  netsnmp_large_fd_set_cleanup(&set);
}

void probe_select(int seconds) {
  const bool tr = debug_on(QV_TRACE_SWEEP);
  if (tr) debug_printf("IN probe select\n");
  const long end = now_seconds() + seconds;
  long left = seconds;
  do {
    if (tr) debug_printf("probe_select call np_select(%d,5)\n", static_cast<int>(left));
    // The 5 microseconds keep the limit above zero even when called with 0 seconds, since 0 and 0
    // would let np_select block until data.
    np_select(left, 5);
    left = end - now_seconds();
    if (left < 0) left = 0;
    if (tr) debug_printf("probel_select time remaining %d (%d)\n", static_cast<int>(left), state.outstanding);
    if (state.outstanding == 0) break;
  } while (left > 0);
  if (tr) debug_printf("OUT probe select\n");
}

void sweep() {
  state.window = qv_settings().max_connections;
  state.outstanding = 0;
  state.more = 1;
  state.last_failures = 0;
  raise_descriptor_limit();
  if (debug_on(QV_TRACE_SWEEP)) debug_printf("Max_connections = %d\n", state.window);
  if (state.window < 60) {
    refill_times(state.window);
  } else {
    // Spreads the first window over five steps of up to a second: a window of 236 starts at most
    // 47 refills in each.
    for (int burst = 0; burst < 5; ++burst) {
      int r = refill_times(state.window / 5);
      probe_select(1);
      if (r == 0 && state.outstanding == 0) break;
      // refill_times returns 0 just in the call that finds the end of the targets and 1 in later
      // ones, so more is tested as well.
      if (state.more == 0 && state.outstanding == 0) break;
    }
  }
  while (state.more == 1 || state.outstanding > 0) {
    if (state.outstanding == 0) {
      // Nothing in flight to wake the loop: start what can be started, and wait a moment
      // before trying again when every start failed.
      refill_window();
      if (state.outstanding == 0 && state.more == 1) np_select(1, 0);
      continue;
    }
    // Waiting is enough here, because probe_done refills the window as probes end.
    np_select(0, 0);
  }
}

namespace detail {
// An empty function puts start_probe back.
void sweep_set_starter(std::function<int(const std::string&)> s) { starter = s ? std::move(s) : start_probe; }
void sweep_reset_for_tests() {
  state = sweep_state{};
  start_failures.clear();
}
}  // namespace detail

}  // namespace kv
