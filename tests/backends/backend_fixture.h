// Runs a back end's main in a child of the test, so that its exits and its short test timings stay
// there: standard input from a file, standard output and error collected.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backends/netfeed.h"
#include "backends/notices.h"
#include "test_root.h"

namespace kvtest {

using backend_main = int (*)(int, char**);

// Timings short enough for tests; the code paths are the same.
inline void quick_timings() {
  auto& t = kv::netfeed_times();
  t.start_wait_ms = 0;
  t.end_wait_ms = 0;
  t.retry_ms = 50;
  t.refused_retry_ms = 50;
  t.start_response_ms = 2000;
  t.pty_link_wait_ms = 50;
  t.tail_alarm_s = 1;
  t.ir_rest_ms = 500;
}

struct Child {
  pid_t pid = -1;
  std::string out_path, err_path;
  // Waits at most `limit_ms`; a child still running then is killed and reported as 128 + 9.
  RunResult wait(int limit_ms = 30000) {
    RunResult r;
    int st = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      pid_t w = waitpid(pid, &st, WNOHANG);
      if (w == pid) break;
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return r;
  }
};

// Starts main(args) in a child. `input` is its standard input (a file, so it ends).
inline Child start_main(backend_main fn, std::vector<std::string> args, const std::string& input = {},
                        std::function<void()> setup = {}) {
  Child c;
  std::string base = std::filesystem::temp_directory_path().string() + "/kvbackend.XXXXXX";
  std::string in_tmpl = base;
  int in = mkstemp(in_tmpl.data());
  write_file(in_tmpl, input);
  c.out_path = base;
  int out = mkstemp(c.out_path.data());
  c.err_path = base;
  int err = mkstemp(c.err_path.data());
  fflush(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    int fd = open(in_tmpl.c_str(), O_RDONLY);
    unlink(in_tmpl.c_str());
    dup2(fd, 0);
    dup2(out, 1);
    dup2(err, 2);
    quick_timings();
    if (setup) setup();
    std::vector<char*> av;
    for (auto& s : args) av.push_back(s.data());
    av.push_back(nullptr);
    int rc = fn(static_cast<int>(args.size()), av.data());
    fflush(nullptr);
    _exit(rc & 0xFF);
  }
  close(in);
  close(out);
  close(err);
  return c;
}

inline RunResult run_main(backend_main fn, std::vector<std::string> args, const std::string& input = {},
                          std::function<void()> setup = {}, int limit_ms = 30000) {
  return start_main(fn, std::move(args), input, std::move(setup)).wait(limit_ms);
}

}  // namespace kvtest
