// vtrprt on a pseudo-terminal: the screen tree's top menu, a step into the device creation
// screens and back, the size test at start and after a window change, and the terminal modes
// the program leaves behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include <chrono>

#include "pty_session.h"
#include "simserver_client.h"
#include "test_root.h"

namespace {

using namespace std::chrono_literals;

class Vtrprt : public ::testing::Test {
 protected:
  kvtest::TestRoot root{true};

  kvtest::PtyOptions options(const std::string& term, int rows, int cols) {
    kvtest::PtyOptions o;
    o.program = kvtest::stage_bin("kvterm");
    o.argv = {"vtrprt", "-NS"};
    o.term = term;
    o.rows = rows;
    o.cols = cols;
    o.env = {"LANG=C", "KV_ROOT=" + root.path()};
    return o;
  }

  // Past the start-up messages (their press-key prompt) to the top menu.
  static bool reach_menu(kvtest::PtySession& s) {
    bool ok = s.wait_for([](const kvtest::ScreenModel& m) {
      std::string t = m.text();
      return t.find("Press Any Key") != std::string::npos || t.find("Choose a task") != std::string::npos;
    });
    if (!ok) return false;
    if (s.screen().text().find("Choose a task") == std::string::npos) s.send("x");
    return s.wait_for_text("Choice:");
  }
};

TEST_F(Vtrprt, WalksIntoDeviceCreationAndCancelsOnBothTerminals) {
  for (const char* term : {"xterm", "vt100"}) {
    SCOPED_TRACE(term);
    kvtest::PtySession s(options(term, 24, 80));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(reach_menu(s)) << s.screen().text();
    // While it waits for a key the terminal is in character mode without echo. The prompt can
    // reach the screen just before the modes change, so give the program a moment to set them.
    termios waiting = s.modes();
    for (int i = 0; i < 100 && (waiting.c_lflag & ICANON); ++i) {
      s.wait_for([](const kvtest::ScreenModel&) { return false; }, std::chrono::milliseconds(20));
      waiting = s.modes();
    }
    EXPECT_FALSE(waiting.c_lflag & ICANON);
    EXPECT_FALSE(waiting.c_lflag & ECHO);
    EXPECT_TRUE(waiting.c_lflag & ISIG);
    const kvtest::ScreenModel& m = s.screen();
    std::string menu = m.text();
    EXPECT_NE(menu.find("[ Choose a task ]"), std::string::npos) << menu;
    EXPECT_NE(menu.find("  1) Create a virtual device"), std::string::npos) << menu;
    EXPECT_NE(menu.find(" Numbered item, [r] Redraw Screen, [?] Help, [e] Exit"), std::string::npos) << menu;
    // No line is wider than the usable width of 79 columns.
    for (int r = 0; r < m.rows(); ++r) EXPECT_LE(m.row(r).size(), 79u) << m.row(r);

    s.send("1\r");
    ASSERT_TRUE(s.wait_for_text("Name of the new virtual device:")) << s.screen().text();
    EXPECT_NE(s.screen().text().find("[c] Cancel"), std::string::npos);
    s.send("dev1\r");
    ASSERT_TRUE(s.wait_for_text("  1) Network Connection")) << s.screen().text();
    EXPECT_NE(s.screen().text().find("[ How is the printer attached? ]"), std::string::npos);

    // Cancel goes back to the name, which keeps what was typed.
    s.send("c\r");
    ASSERT_TRUE(s.wait_for_text("Name of the new virtual device: dev1")) << s.screen().text();
    // Erasing leaves nothing behind on the screen.
    s.send("\x7f\x7f\x7f\x7f");
    ASSERT_TRUE(s.wait_for([](const kvtest::ScreenModel& sm) {
      for (int r = 0; r < sm.rows(); ++r)
        if (sm.row(r) == "Name of the new virtual device:") return true;
      return false;
    })) << s.screen().text();
    s.send("c\r");
    ASSERT_TRUE(s.wait_for_text("Choose a task")) << s.screen().text();
    s.send("e\r");
    EXPECT_EQ(s.wait_exit(), 0);
    termios t = s.modes();
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
  }
}

TEST_F(Vtrprt, RefusedInputRingsTheBell) {
  kvtest::PtySession s(options("xterm", 24, 80));
  ASSERT_TRUE(reach_menu(s)) << s.screen().text();
  auto rings = [&](const std::string& keys, std::chrono::milliseconds limit = 3s) {
    int before = s.screen().bells();
    s.send(keys);
    return s.wait_for([&](const kvtest::ScreenModel& m) { return m.bells() > before; }, limit);
  };
  // 0 is no item; the refused line stays for correcting.
  EXPECT_TRUE(rings("0\r"));
  EXPECT_TRUE(s.wait_for_text("Choice: 0")) << s.screen().text();
  // The erase key on the line, then on the empty line.
  EXPECT_FALSE(rings("\x7f", 400ms));
  EXPECT_TRUE(rings("\x7f"));
  // A letter that is no offered key; a menu of 11 items takes two digits only.
  EXPECT_TRUE(rings("z"));
  EXPECT_TRUE(rings("111"));
  s.send("\x7f\x7f");
  s.drain(200ms);
  s.send("e\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Vtrprt, SmallTerminalGetsLineOutput) {
  kvtest::PtySession s(options("xterm", 22, 80));
  ASSERT_TRUE(reach_menu(s)) << s.raw();
  // Line output: no cursor addressing, the dashed separator instead of a clear.
  EXPECT_EQ(s.raw().find("\033[H"), std::string::npos);
  EXPECT_NE(s.raw().find("---------------------------\r\n"), std::string::npos);
  s.send("e\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Vtrprt, ShrinkingShowsTheSizeMessageAndEnlargingRedraws) {
  kvtest::PtySession s(options("xterm", 24, 80));
  ASSERT_TRUE(reach_menu(s)) << s.screen().text();
  s.resize(24, 79);
  ASSERT_TRUE(s.wait_for_text("Screen Size Error, the screen must be 80X24 or larger")) << s.screen().text();
  // Keys typed while waiting do nothing.
  s.send("e\r");
  s.drain(300ms);
  EXPECT_EQ(s.screen().text().find("Choose a task"), std::string::npos);
  s.resize(30, 100);
  ASSERT_TRUE(s.wait_for_text("Choose a task")) << s.screen().text();
  ASSERT_TRUE(s.wait_for_text("Choice:"));
  s.send("e\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace

namespace {

// vtrprt with its input from a pipe and its output to a file: exit status and output.
std::pair<int, std::string> run_on_pipe(const std::string& root, const std::string& input) {
  char path[] = "/tmp/charui_lines.XXXXXX";
  int out = mkstemp(path);
  int in[2];
  if (out < 0 || pipe(in) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    close(in[1]);
    std::string k = "KV_ROOT=" + root;
    putenv(strdup(k.c_str()));
    putenv(strdup("LANG=C"));
    std::string prog = kvtest::stage_bin("kvterm");
    char* argv[] = {strdup("vtrprt"), strdup("-NS"), nullptr};
    execv(prog.c_str(), argv);
    _exit(127);
  }
  close(in[0]);
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  int st = 0;
  waitpid(pid, &st, 0);
  close(out);
  std::string text = kvtest::read_file(path);
  unlink(path);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), text};
}

// Without a terminal the same screens come as plain lines, and input is read line by line.
TEST(VtrprtLines, ReadsLinesFromAPipe) {
  kvtest::TestRoot root{true};
  struct Case {
    std::string input;
    int status;
    std::string shows;
  } cases[] = {
      {"x\ne\n", 0, "[ Choose a task ]"},
      {"x\n1\ndev1\ne\n", 0, "[ How is the printer attached? ]"},
      // Without a bell a refused character or an over-long name refuses the whole line, says
      // why and asks again; what was typed is never cut or changed.
      {"x\n1\nde/v1\ndev1\ne\n", 0, "The character / in the string de/v1 is not valid for the tag"},
      {"x\n1\nabcdefghijklmnopq\ndev1\ne\n", 0, "The string abcdefghijklmnopq is too long for the tag"},
      // The input ends before the dialog is done: nothing can be typed any more.
      {"x\n", 255, "Choice: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto [status, text] = run_on_pipe(root.path(), c.input);
    EXPECT_EQ(status, c.status) << text;
    EXPECT_NE(text.find(c.shows), std::string::npos) << text;
    EXPECT_EQ(text.find('\033'), std::string::npos) << "no terminal capabilities in line output";
    if (c.input.find("dev1") != std::string::npos) {
      EXPECT_NE(text.find("[ How is the printer attached? ]"), std::string::npos) << "dev1 taken as typed: " << text;
    }
    if (c.status == 0) {
      EXPECT_EQ(text.substr(text.size() - 10), "Choice: e\n") << "the terminal is left on a new line";
    }
  }
}

}  // namespace

namespace {

// The management program on a terminal: the server's printers listed, the list's keys offered,
// and a clean end that unregisters.
TEST(KestrovaneScreen, ListsTheServersPrintersAndExits) {
  kvtest::TestRoot root{true};
  kvtest::SimServerOptions so;
  so.scenario_file = kvtest::simserver_scenario("basic.scn");
  kvtest::SimServer sim(so);
  kvtest::PtyOptions o;
  o.program = kvtest::stage_bin("kvterm");
  o.argv = {"kestrovane", "-S", sim.address()};
  o.env = {"LANG=C", "KV_ROOT=" + root.path()};
  kvtest::PtySession s(o);
  ASSERT_TRUE(s.wait_for([&](const kvtest::ScreenModel& m) {
    std::string t = m.text();
    if (t.find("Press Any Key") != std::string::npos) s.send("x");
    return t.find("lab1") != std::string::npos && t.find("annex3") != std::string::npos &&
           t.find("Choice:") != std::string::npos;
  }, std::chrono::seconds(20))) << s.screen().text();
  std::string t = s.screen().text();
  EXPECT_NE(t.find("[a] Add printer"), std::string::npos) << t;
  EXPECT_NE(t.find("[h] Refresh Printer"), std::string::npos) << t;
  s.send("e\r");
  EXPECT_EQ(s.wait_exit(std::chrono::seconds(20)), 0) << s.screen().text();
  EXPECT_TRUE(sim.wait_counter("req.6.2", 1)) << "unregistered on the way out";
}

}  // namespace
