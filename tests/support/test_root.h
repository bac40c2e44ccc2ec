// A private installation root per test: a temporary directory that KV_ROOT points at.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

class TestRoot {
 public:
  // Creates the directory (and usr/kestrovane/{bin,etc}); points KV_ROOT at it for this process
  // and its children. With populate, copies the build's staged installation into it first.
  explicit TestRoot(bool populate = false);
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  const std::string& path() const { return root_; }
  // root + rel (rel starts with '/').
  std::string at(std::string_view rel) const;
  // Writes a file below the root, creating its directories.
  void write(std::string_view rel, std::string_view content, unsigned mode = 0644) const;
  std::string read(std::string_view rel) const;
  bool exists(std::string_view rel) const;

 private:
  std::string root_;
  std::string old_root_;
  bool had_old_ = false;
};

// The build's staged installation, its test-program directory and the source tree.
std::string stage_dir();
std::string test_bin(std::string_view program);
std::string stage_bin(std::string_view program);
std::string source_dir();

// Runs a program without a shell; collects exit status, stdout and stderr.
struct RunResult {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};
RunResult run_program(const std::vector<std::string>& argv, std::string_view input = {},
                      const std::vector<std::string>& extra_env = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content, unsigned mode = 0644);

}  // namespace kvtest
