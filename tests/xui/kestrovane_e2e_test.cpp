// kestrovane as a whole program under a private Xvfb, against the simulated server.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <thread>

#include "nls/nls.h"
#include "simserver_client.h"
#include "test_root.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;

// One run of a staged program under its personality name, output to files.
class Started {
 public:
  Started(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // mkdtemp writes the final name into this array, so it must be writable and not a literal.
    char dir[] = "/tmp/kestrovane_e2e.XXXXXX";
    dir_ = ::mkdtemp(dir);
    out_ = dir_ + "/out";
    err_ = dir_ + "/err";
    pid_ = ::fork();
    if (pid_ == 0) {
      int in = ::open("/dev/null", O_RDONLY);
      int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      // The first word is the personality name while the file executed below is the same for each
      // one, so the program sees the name as argv[0]. The argv pointers refer into words, which
      // must not change after they are taken.
      std::vector<std::string> words{name};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      for (const auto& kv : env) {
        // An entry without an equals sign removes that variable from the inherited environment.
        // putenv keeps the pointer it is given, so each setting is handed over as its own copy.
        if (kv.find('=') == std::string::npos)
          ::unsetenv(kv.c_str());
        else
          ::putenv(::strdup(kv.c_str()));
      }
      std::string path = kvtest::stage_bin("kestrovane");
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Started() {
    // A child already collected by wait is left alone, since its process number may belong to
    // another process by now.
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  // Exit status, 128 + signal, or -1 when still running after the time.
  int wait(std::chrono::milliseconds timeout = 20s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // The body runs before the time is checked, so a timeout of zero still polls once, which
    // running() relies on. A child killed by signal 9 gives 128 + 9 = 137.
    do {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        done_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }
  bool running() { return !done_ && wait(0ms) == -1; }
  void signal(int sig) { ::kill(pid_, sig); }
  std::string out() const { return kvtest::read_file(out_); }
  std::string err() const { return kvtest::read_file(err_); }

 private:
  std::string dir_, out_, err_;
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
};

class Kestrovane : public ::testing::Test {
 protected:
  // Must stay declared before env, whose initializer uses the root's path.
  kvtest::TestRoot root{true};
  std::vector<std::string> env{"LANG=C", "KV_ROOT=" + root.path()};
};

TEST_F(Kestrovane, SplashIsUpWhileTheServerIsContactedAndGoneAfter) {
  kvtest::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  kvtest::SimServerOptions o;
  o.scenario_file = kvtest::simserver_scenario("basic.scn");
  kvtest::SimServer sim(o);
  // The tag definitions come late, so the splash stays up long enough to be seen.
  sim.ok("fault tx data delay 2500 cmd 6 7");
  std::vector<std::string> e = env;
  e.push_back("DISPLAY=" + x.display_name());
  Started r("kestrovane", {"-S", sim.address()}, e);
  // The test looks through its own connection to the private display, so it sees the window as any
  // other client would.
  Display* probe = XOpenDisplay(x.display_name().c_str());
  ASSERT_NE(probe, nullptr);
  Window splash = kvtest::wait_for_window(probe, "Kestrovane", 15s);
  ASSERT_NE(splash, static_cast<Window>(None)) << r.err();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(probe, splash, &a));
  // Sized to the picture.
  EXPECT_EQ(a.width, 400);
  EXPECT_EQ(a.height, 240);
  // Request 6.2 has not been made while the splash is up, and 6.6 must have been by the time it is
  // gone; together they place the splash in the contact phase.
  EXPECT_EQ(sim.counter("req.6.2"), 0u);
  const std::string png = root.at("/splash.png");
  EXPECT_TRUE(kvtest::screenshot(x.display_name(), splash, png));
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  // Gone once the tag definitions are in.
  auto end = std::chrono::steady_clock::now() + 20s;
  while (kvtest::window_exists(probe, splash) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(kvtest::window_exists(probe, splash)) << r.err();
  EXPECT_GE(sim.counter("req.6.6"), 1u);
  XCloseDisplay(probe);
  if (r.running()) r.signal(SIGTERM);
  int status = r.wait();
  // Death from an unhandled SIGTERM would read 128 + 15 = 143 and fail, so the program has to end
  // by itself with status 0 or 15.
  EXPECT_TRUE(status == 0 || status == 15) << status << "\n" << r.err();
  EXPECT_EQ(r.err().find("Sanitizer"), std::string::npos) << r.err();
  EXPECT_EQ(r.err().find("Xt ERROR"), std::string::npos) << r.err();
}

TEST_F(Kestrovane, DisplayThatCannotBeOpenedEndsWithTheCatalogMessage) {
  kvtest::SimServer sim;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string display;
  };
  // The display is named by option in two cases and by environment in one, and the message must
  // quote whichever was used. The empty word after -S is a slot for the server's address, known
  // only at run time.
  const Case cases[] = {
      {"kestrovane", {"-S", "", "-display", ":1999"}, {}, ":1999"},
      {"kestrovane", {"-S", ""}, {"DISPLAY=:1998"}, ":1998"},
      {"chvtrdev", {"-S", "", "-display", ":1997"}, {}, ":1997"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args[1] = sim.address();
    std::vector<std::string> e = env;
    e.insert(e.end(), c.env.begin(), c.env.end());
    // A case that names its display by option has DISPLAY removed, so a value inherited from the
    // test's own environment cannot take its place.
    if (c.env.empty()) e.push_back("DISPLAY");
    Started r(c.name, args, e);
    EXPECT_EQ(r.wait(), 255) << c.name << " " << r.err();
    // The expected text is built from the same catalog entry with the personality name filled in,
    // so a reworded catalog does not break the test.
    EXPECT_NE(r.err().find(kv::nls_message(231, c.name, "X display \"" + c.display + "\"")), std::string::npos)
        << r.err();
    // Not the toolkit's own bare exit.
    EXPECT_EQ(r.err().find("Error: Can't open display"), std::string::npos) << r.err();
  }
  // Nothing reached the server: the display is checked first.
  EXPECT_EQ(sim.counter("req.6.1"), 0u);
}

// A working display is supplied so that the missing flag is the one thing wrong. Standard error is
// compared whole, including the space before the newline, so any additional toolkit warning fails
// the test too.
TEST_F(Kestrovane, MissingCFlagUnderXEndsWithStatusOne) {
  kvtest::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  std::vector<std::string> e = env;
  e.push_back("DISPLAY=" + x.display_name());
  Started dev("mkvtrdev", {"-d", "lp0"}, e);
  EXPECT_EQ(dev.wait(), 1) << dev.err();
  EXPECT_EQ(dev.err(), "ERROR:  Flag -c not present. \n");
  Started que("mkvtrque", {"-q", "q1"}, e);
  EXPECT_EQ(que.wait(), 1) << que.err();
  EXPECT_EQ(que.err(), "ERROR:  Flag -c not present. \n");
}

}  // namespace
