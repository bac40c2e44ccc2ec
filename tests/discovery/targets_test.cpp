// Search targets: parsing, ordering, overlaps, iteration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/table.h"
#include "discovery/targets.h"

namespace {

using kv::ipv4_octets;

// Tests the list of search targets: which hosts, ranges and networks it accepts, and the order in
// which next_search_address() hands out their addresses. The list and its position are global, so
// the fixture resets them around each test, and a test that starts over with new targets resets
// them itself. ip() turns text into octets and fails the test on text that does not parse;
// all_addresses() runs the list to its end, which uses it up.
ipv4_octets ip(const char* s) {
  ipv4_octets a{};
  EXPECT_EQ(kv::parse_dotted(s, a.data()), 1) << s;
  return a;
}

// The cap stops an iteration that would never end. It has to stay above the largest target used
// here, 254 * 254 = 64516 addresses.
std::vector<std::string> all_addresses(size_t cap = 100000) {
  std::vector<std::string> out;
  std::string a;
  while (out.size() < cap && kv::next_search_address(a) == 0) out.push_back(a);
  return out;
}

struct TargetsTest : ::testing::Test {
  void SetUp() override { kv::detail::search_list_reset_for_tests(); }
  void TearDown() override { kv::detail::search_list_reset_for_tests(); }
};

TEST_F(TargetsTest, RangesSkipOctetsZeroAndFullAfterTheirStart) {
  struct Case {
    const char* first;
    const char* last;
    std::vector<std::string> want;
  } cases[] = {
      {"10.0.0.250", "10.0.1.3",
       {"10.0.0.250", "10.0.0.251", "10.0.0.252", "10.0.0.253", "10.0.0.254", "10.0.1.1", "10.0.1.2", "10.0.1.3"}},
      {"10.0.0.0", "10.0.0.2", {"10.0.0.0", "10.0.0.1", "10.0.0.2"}},
      {"254.254.254.252", "254.254.254.253", {"254.254.254.252", "254.254.254.253"}},
      // The carry out of the first octet ends the target instead of wrapping to 1.1.1.1.
      {"254.254.254.254", "255.255.255.254", {"254.254.254.254"}},
  };
  for (const auto& c : cases) {
    kv::detail::search_list_reset_for_tests();
    ASSERT_EQ(kv::add_range_target(ip(c.first), ip(c.last)), 0);
    EXPECT_EQ(all_addresses(), c.want) << c.first << "-" << c.last;
  }
}

TEST_F(TargetsTest, NetworkCoversEveryHostAddressOfItsZeroOctets) {
  ASSERT_EQ(kv::add_network_target(ip("10.1.0.0")), 0);
  auto v = all_addresses();
  ASSERT_EQ(v.size(), 254u * 254u);
  EXPECT_EQ(v.front(), "10.1.1.1");
  EXPECT_EQ(v.back(), "10.1.254.254");
  kv::detail::search_list_reset_for_tests();
  // With no zero octet there is nothing to vary, and the network is a single address.
  ASSERT_EQ(kv::add_network_target(ip("192.168.5.7")), 0);
  EXPECT_EQ(all_addresses(), std::vector<std::string>{"192.168.5.7"});
}

TEST_F(TargetsTest, OverlapsAreRefusedAndTargetsKeptInAddressOrder) {
  ASSERT_EQ(kv::add_host_target(ip("10.0.0.9")), 0);
  ASSERT_EQ(kv::add_host_target(ip("10.0.0.2")), 0);
  EXPECT_EQ(kv::add_host_target(ip("10.0.0.2")), -1);
  // The range contains both hosts and is refused as a whole; the list stays as it was.
  EXPECT_EQ(kv::add_range_target(ip("10.0.0.1"), ip("10.0.0.9")), -1);
  EXPECT_EQ(kv::add_network_target(ip("10.0.0.9")), -1);  // a network of that one address
  EXPECT_EQ(kv::add_range_target(ip("10.0.0.3"), ip("10.0.0.8")), 0);
  EXPECT_EQ(kv::search_list().size(), 3u);
  auto v = all_addresses();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v.front(), "10.0.0.2");
  EXPECT_EQ(v[1], "10.0.0.3");
  EXPECT_EQ(v.back(), "10.0.0.9");
}

TEST_F(TargetsTest, StepBackHandsOutTheSameAddressAgain) {
  std::string a;
  EXPECT_EQ(kv::next_search_address(a), -1);  // empty list
  ASSERT_EQ(kv::add_range_target(ip("10.0.0.1"), ip("10.0.0.2")), 0);
  ASSERT_EQ(kv::next_search_address(a), 0);
  ASSERT_EQ(kv::next_search_address(a), 0);
  EXPECT_EQ(a, "10.0.0.2");
  kv::search_list_step_back();
  ASSERT_EQ(kv::next_search_address(a), 0);
  EXPECT_EQ(a, "10.0.0.2");
  EXPECT_EQ(kv::next_search_address(a), -1);
}

}  // namespace
