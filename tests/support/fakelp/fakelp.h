// The recording LP spooler stand-in, installed into a test root under the six command names.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "test_root.h"

namespace kvtest {

class FakeLp {
 public:
  // Links the fake under /usr/lib/{lpadmin,accept,reject} and /usr/bin/{enable,disable,lpstat}
  // of the root.
  explicit FakeLp(const TestRoot& root);

  // Every call so far, one vector per call: the command's name, then its arguments.
  std::vector<std::vector<std::string>> calls() const;
  void clear_log() const;
  // Makes a command fail with the exit status, printing the text.
  void fail(std::string_view command, int status, std::string_view text = {}) const;
  void heal(std::string_view command) const;
  // Takes a command away, so that it cannot be run at all.
  void remove(std::string_view command) const;
  // Known queues and their state.
  void add_queue(std::string_view queue) const;
  bool has_queue(std::string_view queue) const;
  std::string queue_state(std::string_view queue) const;
  // Lines lpstat Q prints for waiting jobs.
  void add_jobs(std::string_view queue, std::string_view lines) const;

 private:
  const TestRoot& root_;
  std::string dir_;
};

}  // namespace kvtest
