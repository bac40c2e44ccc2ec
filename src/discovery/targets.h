// The search list of the DISCOVER sweep: hosts, networks and ranges in address order, without
// overlaps, handed out one address at a time.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

using ipv4_octets = std::array<uint8_t, 4>;  // network order

constexpr uint8_t TARGET_HOST = 1;
constexpr uint8_t TARGET_NETWORK = 2;
constexpr uint8_t TARGET_RANGE = 3;

struct search_target {
  uint8_t type = TARGET_HOST;
  ipv4_octets start{};
  ipv4_octets end{};  // equals start for a host
};

// Octet by octet, unsigned: <0, 0, >0.
int address_compare(const ipv4_octets& a, const ipv4_octets& b);
// -1 a wholly before b, 0 overlap, 1 a wholly after b.
int target_compare(const search_target& a, const search_target& b);

// 0, or -1 when the target overlaps one already in the list (the list is then unchanged).
int add_host_target(const ipv4_octets& address);
int add_network_target(const ipv4_octets& address);
int add_range_target(const ipv4_octets& first, const ipv4_octets& last);

// 0 with the next address as dotted text, -1 when none is left.
int next_search_address(std::string& out);
// Undoes the last next_search_address.
void search_list_step_back();
// "Search List:" and one line per target on standard output.
void search_list_dump();

const std::vector<search_target>& search_list();

namespace detail {
void search_list_reset_for_tests();
}  // namespace detail

}  // namespace kv
