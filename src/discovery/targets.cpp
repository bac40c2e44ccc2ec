// The sweep's search list: hosts, networks and ranges handed out one address at a time.
#include "discovery/targets.h"

#include <cstdio>

namespace kv {
namespace {

struct iterator_state {
  size_t current = 0;  // index of the current target
  bool started = false;
  int more = 1;
  ipv4_octets address{};
};

std::vector<search_target> targets;
iterator_state it, saved;
char text[16];

bool inside(const ipv4_octets& a, const search_target& t) {
  return address_compare(a, t.start) >= 0 && address_compare(a, t.end) <= 0;
}

// The next address, skipping octets 0 and 255; false when the carry runs out of the first
// octet, which ends the target instead of wrapping round to the bottom of the address space.
bool advance(ipv4_octets& a) {
  for (int i = 3; i >= 0; --i) {
    int v = a[static_cast<size_t>(i)] + 1;
    if (v < 255) {
      a[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
      return true;
    }
    a[static_cast<size_t>(i)] = 1;
  }
  return false;
}

int insert(const search_target& t) {
  size_t pos = targets.size();
  for (size_t i = 0; i < targets.size(); ++i) {
    int c = target_compare(t, targets[i]);
    if (c == 0) return -1;
    if (c < 0) {
      pos = i;
      break;
    }
  }
  targets.insert(targets.begin() + static_cast<long>(pos), t);
  return 0;
}

}  // namespace

int address_compare(const ipv4_octets& a, const ipv4_octets& b) {
  for (size_t i = 0; i < 4; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int target_compare(const search_target& a, const search_target& b) {
  // A host is the one-address interval, so every pairing reduces to intervals.
  if (address_compare(a.end, b.start) < 0) return -1;
  if (address_compare(a.start, b.end) > 0) return 1;
  return 0;
}

int add_host_target(const ipv4_octets& address) {
  return insert(search_target{TARGET_HOST, address, address});
}

int add_network_target(const ipv4_octets& address) {
  search_target t{TARGET_NETWORK, address, address};
  for (int i = 3; i >= 0 && address[static_cast<size_t>(i)] == 0; --i) {
    t.start[static_cast<size_t>(i)] = 1;
    t.end[static_cast<size_t>(i)] = 254;
  }
  return insert(t);
}

int add_range_target(const ipv4_octets& first, const ipv4_octets& last) {
  return insert(search_target{TARGET_RANGE, first, last});
}

int next_search_address(std::string& out) {
  saved = it;
  if (targets.empty() || it.more == 0) return -1;
  if (!it.started) {
    it.started = true;
    it.current = 0;
    it.address = targets[0].start;
  } else {
    ipv4_octets a = it.address;
    if (advance(a) && inside(a, targets[it.current])) {
      it.address = a;
    } else if (++it.current < targets.size()) {
      it.address = targets[it.current].start;
    } else {
      it.more = 0;
      return -1;
    }
  }
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", it.address[0], it.address[1], it.address[2], it.address[3]);
  out = text;
  return 0;
}

void search_list_step_back() { it = saved; }

void search_list_dump() {
  std::printf("Search List:\n");
  for (const auto& t : targets) {
    const auto& s = t.start;
    const auto& e = t.end;
    if (t.type == TARGET_HOST)
      std::printf("host    : %d.%d.%d.%d\n", s[0], s[1], s[2], s[3]);
    else
      std::printf("%s : %d.%d.%d.%d - %d.%d.%d.%d\n", t.type == TARGET_NETWORK ? "network" : "range  ", s[0], s[1],
                  s[2], s[3], e[0], e[1], e[2], e[3]);
  }
}

const std::vector<search_target>& search_list() { return targets; }

namespace detail {
void search_list_reset_for_tests() {
  targets.clear();
  it = saved = iterator_state{};
}
}  // namespace detail

}  // namespace kv
