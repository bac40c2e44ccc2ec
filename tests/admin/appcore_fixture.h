// Shared set-up of the application-core tests: a clean start-up, display and navigation state,
// cleanup_and_exit turned into an exception, and argv built from a list of words.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/startup.h"
#include "common/host.h"
#include "fields/options.h"
#include "test_hooks.h"

namespace appcore {

struct exit_called {
  int code;
};

// argv of modifiable copies, null-terminated.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  int argc = 0;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    argc = static_cast<int>(words.size());
  }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.emplace_back(ptrs[static_cast<size_t>(i)]);
    return out;
  }
};

inline void reset_all() {
  kv::detail::reset_startup_for_tests();
  kv::detail::reset_display_for_tests();
  kv::detail::reset_navigation_for_tests();
  kv::detail::set_exit_function([](int code) { throw exit_called{code}; });
  kv::free_options();
  kvtest::reset_hooks();
}

inline std::vector<int> message_numbers_of(const std::vector<kvtest::ShownMessage>& shown,
                                           const std::vector<std::pair<int, std::string>>& table) {
  std::vector<int> out;
  for (const auto& m : shown)
    for (const auto& [n, text] : table)
      if (m.text == text) out.push_back(n);
  return out;
}

class AppCore : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
};

}  // namespace appcore
