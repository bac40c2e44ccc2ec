// kestrovane as a whole program under a private Xvfb against the simulated server: its menus
// picked with the mouse and the keyboard as a user does.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "simserver_client.h"
#include "test_root.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;

class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    char dir[] = "/tmp/kv_menus_e2e.XXXXXX";
    dir_ = ::mkdtemp(dir);
    err_ = dir_ + "/err";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(e, 1);
      ::dup2(e, 2);
      std::vector<std::string> words{"kestrovane"};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      for (const auto& kv : env) ::putenv(::strdup(kv.c_str()));
      const std::string path = kvtest::stage_bin("kestrovane");
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  // Exit status, 128 + signal, or -1 when still running after the time.
  int wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }
  std::string err() const { return kvtest::read_file(err_); }

 private:
  std::string dir_, err_;
  pid_t pid_ = -1;
  bool done_ = false;
};

bool xdotool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("xdotool", argv.data());
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

class MenusProgram : public ::testing::Test {
 protected:
  kvtest::TestRoot root{true};
  kvtest::Xvfb x;
  std::unique_ptr<kvtest::SimServer> sim;
  Display* probe = nullptr;
  Window main_window = 0;

  void TearDown() override {
    if (probe) XCloseDisplay(probe);
  }
  // kestrovane against three printers, its window up with every status in.
  std::unique_ptr<Program> start() {
    EXPECT_TRUE(x.ok()) << x.error();
    kvtest::SimServerOptions o;
    o.scenario_file = kvtest::simserver_scenario("site.scn");
    sim = std::make_unique<kvtest::SimServer>(o);
    auto p = std::make_unique<Program>(std::vector<std::string>{"-S", sim->address()},
                                       std::vector<std::string>{"LANG=C", "KV_ROOT=" + root.path(),
                                                                "DISPLAY=" + x.display_name()});
    probe = XOpenDisplay(x.display_name().c_str());
    EXPECT_NE(probe, nullptr);
    EXPECT_TRUE(sim->wait_counter("req.3.5", 4, 30000)) << p->err();
    main_window = kvtest::wait_for_window(probe, "Kestrovane", 20s);
    EXPECT_NE(main_window, 0u) << p->err();
    // The splash has the same title: wait for the window with the menu bar (the larger one).
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      main_window = kvtest::find_window(probe, "Kestrovane");
      XWindowAttributes a{};
      if (main_window && XGetWindowAttributes(probe, main_window, &a) && a.width > 500) break;
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1500ms);
    return p;
  }
  // Clicks at a point of the main window.
  bool click_at(int dx, int dy) {
    int x0 = 0, y0 = 0;
    Window child = 0;
    XTranslateCoordinates(probe, main_window, DefaultRootWindow(probe), dx, dy, &x0, &y0, &child);
    return xdotool(x.display_name(), {"mousemove", std::to_string(x0), std::to_string(y0), "click", "1"});
  }
  bool keys(const std::vector<std::string>& k) {
    std::vector<std::string> args{"key", "--delay", "150"};
    args.insert(args.end(), k.begin(), k.end());
    return xdotool(x.display_name(), args);
  }
};

TEST_F(MenusProgram, FileExitEndsTheProgramWithStatusZero) {
  std::unique_ptr<Program> p = start();
  ASSERT_NE(main_window, 0u);
  // The File cascade stands first in the bar; its Exit item answers to "x".
  ASSERT_TRUE(click_at(15, 12));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(keys({"x"}));
  EXPECT_EQ(p->wait(30s), 0) << p->err();
  // The session was closed on the way out.
  EXPECT_GE(sim->counter("req.6.2"), 1u);
  EXPECT_EQ(p->err().find("Sanitizer"), std::string::npos) << p->err();
}

TEST_F(MenusProgram, EditRefreshPrintersRefreshesTheChosenPrinters) {
  std::unique_ptr<Program> p = start();
  ASSERT_NE(main_window, 0u);
  const uint64_t before = sim->counter("req.1.10") + sim->counter("req.3.5");
  // The Edit cascade stands after File; Refresh Printers is its second item.
  ASSERT_TRUE(click_at(67, 12));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(click_at(100, 62));
  const Window dialog = kvtest::wait_for_window(probe, "Refresh Printer", 10s);
  ASSERT_NE(dialog, 0u) << p->err();
  // The pointer into the dialog (the keyboard follows it), every printer of the list, then OK.
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(probe, dialog, &a));
  int dx = 0, dy = 0;
  Window child = 0;
  XTranslateCoordinates(probe, dialog, DefaultRootWindow(probe), a.width / 2, a.height / 3, &dx, &dy, &child);
  ASSERT_TRUE(xdotool(x.display_name(), {"mousemove", std::to_string(dx), std::to_string(dy), "click", "1"}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(keys({"ctrl+slash", "Return"}));
  EXPECT_TRUE(kvtest::wait_window_gone(probe, "Refresh Printer", 10s));
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (sim->counter("req.1.10") + sim->counter("req.3.5") < before + 4 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(100ms);
  EXPECT_GE(sim->counter("req.1.10") + sim->counter("req.3.5"), before + 4) << p->err();
  // File > Exit still ends it cleanly.
  ASSERT_TRUE(click_at(15, 12));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(keys({"x"}));
  EXPECT_EQ(p->wait(30s), 0) << p->err();
}

}  // namespace
