// kestrovane as a whole program on a private Xvfb against the simulated server: its window comes
// up, every printer is registered for status, a pushed change reaches the screen, and a
// terminating signal ends it cleanly from inside the toolkit's loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "private_net.h"
#include "simserver_client.h"
#include "test_root.h"
#include "xharness.h"

#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

std::string fleet(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "printer p%02d adapter 1:10.40.0.%d:1 name p%02d desc \"Laser %d\" model 8 type 2 features 0x11ff\n", i,
                  i, i, i);
    s += line;
  }
  return s;
}

pid_t start_program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(kvtest::stage_bin("kestrovane").c_str(), argv.data());
  _exit(127);
}

// The exit status, or -1 when the program is still running after the time.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

TEST(KestrovaneWindow, ListsTheFleetRepaintsAPushAndEndsOnASignal) {
  kvtest::TestRoot root{true};
  // The X server stays outside (its file-system socket reaches in); the program looks printer
  // addresses up, so it and the simulated server run where only loopback exists.
  kvtest::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  std::string why;
  if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "no network namespace: " << why;
  kvtest::SimServerOptions so;
  so.scenario_text = fleet(10);
  kvtest::SimServer sim(so);
  const pid_t pid = start_program({"kestrovane", "-S", sim.address()},
                                  {"LANG=C", "KV_ROOT=" + root.path(), "DISPLAY=" + x.display_name()});
  ASSERT_GT(pid, 0);
  // Whatever happens below, the program does not outlive the test.
  struct reaper {
    pid_t pid;
    ~reaper() {
      if (kill(pid, 0) == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
  } guard{pid};
  // The splash is named like the main window: look once the splash is gone.
  ASSERT_TRUE(sim.wait_counter("req.3.5", 10, 20000));
  Display* probe = XOpenDisplay(x.display_name().c_str());
  ASSERT_NE(probe, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window w = kvtest::wait_for_window(probe, "Kestrovane", 20s);
  ASSERT_NE(w, 0u) << "no main window";
  // The list is drawn once every status is in; then a push changes what the window shows.
  auto pixels = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(probe, w, &a);
    XImage* img = XGetImage(probe, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    std::string out;
    if (img) {
      out.assign(img->data, static_cast<size_t>(img->bytes_per_line) * img->height);
      XDestroyImage(img);
    }
    return out;
  };
  // The push is compared with a window that has settled: on a loaded machine the first drawing
  // can still be going on after a fixed pause.
  std::string before = pixels();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(300ms);
    const std::string now = pixels();
    if (!now.empty() && now == before) break;
    before = now;
  }
  ASSERT_FALSE(before.empty());
  sim.ok("push status p03 kind 1 state 0 value 1");
  bool changed = false;
  for (int i = 0; i < 200 && !changed; ++i) {
    std::this_thread::sleep_for(100ms);
    changed = pixels() != before;
  }
  EXPECT_TRUE(changed) << "the window looks the same after the push";
  XCloseDisplay(probe);
  // The signal is acted on from the loop: the server is told goodbye and the program ends.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const int status = wait_exit(pid, 20s);
  EXPECT_EQ(status, SIGTERM) << "exit status";
  EXPECT_TRUE(sim.wait_counter("req.6.2", 1, 5000)) << "no unregister on the way out";
}

}  // namespace
