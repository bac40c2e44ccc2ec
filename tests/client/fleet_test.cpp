// Whole fleets loaded through the client library, the reply dispatcher and the printer lists
// from the simulated server: on a clean loopback nothing is repaired, sent twice or lost; on a
// link that loses, duplicates and reorders datagrams both ways every printer still ends with its
// status, every pushed change arrives once and in order, and memory stays flat.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fleet_load.h"
#include "simserver_client.h"

namespace {

using Clock = std::chrono::steady_clock;

class Fleet : public ::testing::Test {
 protected:
  void SetUp() override { fleet::prepare(::testing::TempDir()); }
  void TearDown() override { fleet::finish(); }

  std::unique_ptr<kvtest::SimServer> serve(int printers, int pushes, int step_ms) {
    kvtest::SimServerOptions o;
    o.scenario_text = fleet::scenario(printers, pushes, step_ms);
    auto sim = std::make_unique<kvtest::SimServer>(o);
    return sim;
  }

  // Printer numbers whose observed values are not exactly `want`.
  static std::vector<std::string> off_sequence(int printers, const std::vector<uint16_t>& want) {
    std::vector<std::string> bad;
    const auto& v = fleet::seen().values;
    for (int n = 1; n <= printers; ++n) {
      std::vector<uint16_t> got = static_cast<size_t>(n) < v.size() ? v[static_cast<size_t>(n)] : std::vector<uint16_t>{};
      if (got == want) continue;
      std::string s = "p" + std::to_string(n - 1) + ":";
      for (uint16_t x : got) s += " " + std::to_string(x);
      bad.push_back(s);
    }
    return bad;
  }
};

TEST_F(Fleet, CleanLoopbackLoadNeedsNoRepairAndSendsEachRequestOnce) {
  constexpr int n = 5000;
  auto sim = serve(n, 0, 0);
  ASSERT_TRUE(fleet::connect(sim->address()));
  ASSERT_TRUE(fleet::load(120)) << fleet::printers_with_status() << " of " << n << " printers have a status";
  EXPECT_EQ(fleet::known_printers(), n);
  EXPECT_EQ(off_sequence(n, {0}), std::vector<std::string>{});
  EXPECT_EQ(fleet::seen().errors, 0);
  // Each request went out as one datagram, once: register client, the list, and per printer
  // its entry and its status registration.
  EXPECT_EQ(sim->counter("rx.data"), 2u * n + 2);
  EXPECT_EQ(sim->counter("req.1.2"), static_cast<uint64_t>(n));
  EXPECT_EQ(sim->counter("req.3.5"), static_cast<uint64_t>(n));
  for (const char* repair : {"duplicates", "frag.dup", "retransmits", "fin.resent", "done.repeat", "fin.stray"})
    EXPECT_EQ(sim->counter(repair), 0u) << repair;
}

TEST_F(Fleet, SoakUnderLossDuplicationAndReorderingDeliversEveryUpdateOnceInOrder) {
  constexpr int n = 500, scripted = 3, controlled = 3;
  auto sim = serve(n, scripted, 1000);
  ASSERT_TRUE(fleet::connect(sim->address()));
  // From here on both directions lose 10%, duplicate 5% and reorder 5% of the datagrams.
  int seed = 11;
  for (const char* dir : {"rx", "tx"}) {
    sim->ok(std::string("fault ") + dir + " any drop prob 0.1 seed " + std::to_string(seed++));
    sim->ok(std::string("fault ") + dir + " any dup prob 0.05 seed " + std::to_string(seed++));
    sim->ok(std::string("fault ") + dir + " any reorder prob 0.05 seed " + std::to_string(seed++));
  }
  const auto start = Clock::now();
  ASSERT_TRUE(fleet::load(150)) << fleet::printers_with_status() << " of " << n << " printers have a status";

  // Every printer's scripted updates, then a quiet moment: the first measure of memory.
  static int want_count;
  want_count = 1 + scripted;
  auto all_have = [] {
    const auto& v = fleet::seen().values;
    for (int p = 1; p <= fleet::known_printers(); ++p)
      if (static_cast<size_t>(p) >= v.size() || v[static_cast<size_t>(p)].size() < static_cast<size_t>(want_count))
        return false;
    return true;
  };
  fleet::pump(120000, +all_have);
  fleet::pump(7000);
  std::vector<uint16_t> want;
  for (int k = 0; k <= scripted; ++k) want.push_back(static_cast<uint16_t>(k));
  ASSERT_EQ(off_sequence(n, want), std::vector<std::string>{});
  const size_t after_first = fleet::heap_in_use();

  // The same work again, pushed from outside: memory must come back to where it was.
  for (int k = 1; k <= controlled; ++k) {
    const uint16_t value = static_cast<uint16_t>(scripted + k);
    for (int p = 0; p < n; ++p)
      sim->ok("push status p" + std::to_string(p) + " kind 1 state 0 value " + std::to_string(value));
    want.push_back(value);
    want_count = static_cast<int>(want.size());
    fleet::pump(120000, +all_have);
  }
  fleet::pump(7000);
  EXPECT_EQ(off_sequence(n, want), std::vector<std::string>{});
  const size_t after_second = fleet::heap_in_use();
  EXPECT_LE(after_second, after_first + 64 * 1024)
      << "heap after the first round " << after_first << ", after the second " << after_second;
  EXPECT_EQ(fleet::seen().errors, 0);
  // The faults did fire, both ways.
  for (const char* c : {"drop.rx", "drop.tx", "dup.rx", "dup.tx", "reorder.rx", "reorder.tx"})
    EXPECT_GT(sim->counter(c), 0u) << c;
  std::printf("soak: %d printers, %d updates each, %.1f s; server resent %llu fragments and %llu FINs; "
              "heap %zu then %zu bytes\n",
              n, static_cast<int>(want.size()), std::chrono::duration<double>(Clock::now() - start).count(),
              static_cast<unsigned long long>(sim->counter("retransmits")),
              static_cast<unsigned long long>(sim->counter("fin.resent")), after_first, after_second);
}

}  // namespace
