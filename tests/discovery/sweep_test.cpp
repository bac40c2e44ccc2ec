// The sweep's waiting, window and refill.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "discovery/alloc.h"
#include "discovery/settings.h"
#include "discovery/sweep.h"
#include "discovery/table.h"
#include "discovery/targets.h"

namespace {

// Tests the sweep's parts without probing a network: how the waits of several sources become one
// select() time-out, how the window of running probes is refilled and shrinks, how descriptors
// limit it, and how the allocator retries. refill_window() takes addresses from the search list
// and passes them to a starter that the tests replace; probe_done() then frees a place in the
// window. List, sweep state and starter are global, so RefillTest resets them around each test.
TEST(SweepSelect, EarliestSourceDeadlineAndTheCallersLimit) {
  // The last member is the time the source last answered and the two in the middle are its
  // time-out. With the clock at 100 the deadlines are 103 and 101, so the wait is 1 second.
  kv::source_wait src[2] = {{0, 3, 0, 100}, {0, 1, 0, 100}};
  bool block = false;
  timeval tv{};
  ASSERT_TRUE(kv::merge_source_waits(src, 2, 100, 0, 0, block, tv));
  EXPECT_FALSE(block);
  EXPECT_EQ(tv.tv_sec, 1);
  // The caller's limit of half a second is shorter than the 1 second left and wins; 0 and 0 in the
  // call above meant no limit.
  ASSERT_TRUE(kv::merge_source_waits(src, 2, 100, 0, 500000, block, tv));
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_EQ(tv.tv_usec, 500000);
  kv::source_wait idle[2] = {{1, 0, 0, 100}, {1, 0, 0, 100}};
  ASSERT_TRUE(kv::merge_source_waits(idle, 2, 100, 0, 0, block, tv));
  EXPECT_TRUE(block);
  ASSERT_TRUE(kv::merge_source_waits(idle, 2, 100, 2, 0, block, tv));
  EXPECT_FALSE(block);
  EXPECT_EQ(tv.tv_sec, 2);
  // A source that answered a second ago with a one-second time-out is due: ask again.
  kv::source_wait late[2] = {{0, 1, 0, 99}, {1, 0, 0, 100}};
  // 99 + 1 is 100, the current time, so nothing is left to wait for and the call returns false.
  EXPECT_FALSE(kv::merge_source_waits(late, 2, 100, 0, 0, block, tv));
}

struct RefillTest : ::testing::Test {
  void SetUp() override {
    kv::detail::search_list_reset_for_tests();
    kv::detail::sweep_reset_for_tests();
  }
  void TearDown() override {
    // The starters capture local variables of their test by reference, so none may stay installed
    // once the test has returned.
    kv::detail::sweep_set_starter(nullptr);
    kv::detail::search_list_reset_for_tests();
    kv::detail::sweep_reset_for_tests();
  }
  static kv::ipv4_octets ip(const char* s) {
    kv::ipv4_octets a{};
    kv::parse_dotted(s, a.data());
    return a;
  }
};

TEST_F(RefillTest, FailedStartsShrinkTheWindowDownToFortyOne) {
  ASSERT_EQ(kv::add_network_target(ip("10.9.0.0")), 0);
  kv::detail::sweep_set_starter([](const std::string&) { return -1; });
  struct Case {
    int window, last_failures, after;
  } cases[] = {{236, 9, 226}, {45, 9, 45}};
  // When every start fails, a refill takes 10 off the window, from 236 to 226. Taking 10 from 45
  // would give 35, below the 41 in the test's name, and the window stays as it is.
  for (const auto& c : cases) {
    kv::sweep_state& s = kv::sweep_status();
    s = kv::sweep_state{};
    s.window = c.window;
    s.last_failures = c.last_failures;
    EXPECT_EQ(kv::refill_window(), 1);
    EXPECT_EQ(s.window, c.after);
    EXPECT_EQ(s.outstanding, 0);
  }
}

TEST_F(RefillTest, AddressesThatFailToStartAreRetriedAndTheSweepStillEnds) {
  ASSERT_EQ(kv::add_range_target(ip("10.9.0.1"), ip("10.9.0.3")), 0);
  std::vector<std::string> started;
  int calls = 0;
  // 10.9.0.2 fails once, then starts; every start ends at once.
  kv::detail::sweep_set_starter([&](const std::string& a) {
    ++calls;
    if (a == "10.9.0.2" && calls == 2) return -1;
    started.push_back(a);
    return 0;
  });
  kv::sweep_state& s = kv::sweep_status();
  s.window = 1;
  // The bound of 20 rounds turns a sweep that never finishes into a failed check instead of a
  // hang.
  for (int i = 0; i < 20 && (s.more || s.outstanding); ++i) {
    kv::refill_window();
    if (s.outstanding) kv::probe_done();
  }
  EXPECT_EQ(started, (std::vector<std::string>{"10.9.0.1", "10.9.0.2", "10.9.0.3"}));
  EXPECT_EQ(s.more, 0);

  // An address that never starts is given up after a few tries.
  kv::detail::search_list_reset_for_tests();
  kv::detail::sweep_reset_for_tests();
  ASSERT_EQ(kv::add_host_target(ip("10.9.0.7")), 0);
  calls = 0;
  kv::detail::sweep_set_starter([&](const std::string&) {
    ++calls;
    return -1;
  });
  s.window = 5;
  for (int i = 0; i < 20 && s.more; ++i) kv::refill_window();
  EXPECT_EQ(s.more, 0);
  EXPECT_EQ(calls, 3);
}

TEST(SweepWindow, DescriptorsBoundTheWindow) {
  // raise_descriptor_limit() can change the limit of the whole test process, so the old one is
  // saved here and put back at the end.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(kv::count_descriptors(50), 50);
  kv::sweep_state& s = kv::sweep_status();
  s.window = 50;
  // Four descriptors are kept out of the window: 50 becomes 46, and 240 becomes 236.
  kv::raise_descriptor_limit();
  EXPECT_EQ(s.window, 46);
  s.window = 240;
  kv::raise_descriptor_limit();
  EXPECT_EQ(s.window, 236);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  kv::detail::sweep_reset_for_tests();
}

// ---- the never-failing allocator -----------------------------------------------------------

int failures_left = 0;
std::vector<unsigned> sleeps;
// The three fakes share one counter, and the successful call lowers it too, leaving it at -1; set
// it again before each use.
void* flaky_malloc(size_t n) { return failures_left-- > 0 ? nullptr : std::malloc(n); }
void* flaky_realloc(void* p, size_t n) { return failures_left-- > 0 ? nullptr : std::realloc(p, n); }
void* flaky_calloc(size_t c, size_t n) { return failures_left-- > 0 ? nullptr : std::calloc(c, n); }
void record_sleep(unsigned s) { sleeps.push_back(s); }

TEST(RetryingAllocator, WaitsFiveSecondsBetweenAttempts) {
  const kv::detail::alloc_seams seams{flaky_malloc, flaky_realloc, flaky_calloc, record_sleep};
  kv::detail::set_alloc_seams(&seams);
  failures_left = 3;  // the first try and two retries fail
  void* p = kv::kv_malloc(64);
  EXPECT_NE(p, nullptr);
  // Three failures but two sleeps: the first retry comes at once, and the wait starts with the
  // second. This is also why the single failure of the realloc below adds no sleep.
  EXPECT_EQ(sleeps, (std::vector<unsigned>{5, 5}));
  failures_left = 1;
  p = kv::kv_realloc(p, 128);
  EXPECT_NE(p, nullptr);
  std::free(p);
  failures_left = 0;
  p = kv::kv_calloc(4, 4);
  ASSERT_NE(p, nullptr);
  // Byte 15 is the last of the 4 * 4 requested, so the product of both arguments must have been
  // allocated and zeroed.
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0);
  std::free(p);
  EXPECT_EQ(sleeps.size(), 2u);
  // The seams are a local variable, so they are taken out before the test returns.
  kv::detail::set_alloc_seams(nullptr);
}

}  // namespace
