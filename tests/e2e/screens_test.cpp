// The creation screens of vtrprt on a pseudo-terminal against the recording spooler: a device, a
// queue and a BOOTP entry made by walking the screens give the same tag files, spooler commands
// and bootptab line as the command-line tools given the same answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakelp.h"
#include "lpscript_harness.h"
#include "private_net.h"
#include "pty_session.h"
#include "test_root.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The discovery tool stand-in: a print server with three ports.
const char kQuorvel[] = "#!/bin/sh\nfor last; do :; done\necho 4 > \"$last\"\n";

// One installation with its recording spooler.
struct Site {
  kvtest::PrintRoot pr;
  kvtest::FakeLp lp{pr.root()};
  Site() {
    pr.stage_tools(kQuorvel);
  }
  std::string root() const { return pr.root().path(); }
  static std::string text(const std::string& path) { return fs::exists(path) ? kvtest::read_file(path) : ""; }

  // A command-line tool run to its end; its status.
  int tool(const std::string& name, std::vector<std::string> args) const {
    args.insert(args.begin(), {name, "-NS"});
    const std::string program = kvtest::stage_bin("kvterm");
    const std::string root_env = "KV_ROOT=" + root();
    const pid_t pid = fork();
    if (pid == 0) {
      putenv(strdup(root_env.c_str()));
      putenv(strdup("LANG=C"));
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    for (int i = 0; i < 1500; ++i) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  std::unique_ptr<kvtest::PtySession> screens() const {
    kvtest::PtyOptions o;
    o.program = kvtest::stage_bin("kvterm");
    o.argv = {"vtrprt", "-NS"};
    o.env = {"LANG=C", "KV_ROOT=" + root()};
    return std::make_unique<kvtest::PtySession>(o);
  }
};

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the spool directories are given to the user lp: needs root";
    // The print server's address is looked up: no lookup may leave the machine.
    std::string why;
    if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "no private network namespace: " << why;
  }

  // The number in front of the first line that shows the text.
  static std::string number_of(const kvtest::ScreenModel& m, const std::string& text) {
    for (int r = 0; r < m.rows(); ++r) {
      std::string row = m.row(r);
      if (row.find(text) == std::string::npos) continue;
      size_t close = row.find(')');
      if (close == std::string::npos) continue;
      size_t start = row.find_first_not_of(' ');
      return row.substr(start, close - start);
    }
    return "";
  }

  // Waits for a screen that shows `text` and the prompt, then chooses the item that shows `item`.
  static void choose(kvtest::PtySession& s, const std::string& text, const std::string& item) {
    ASSERT_TRUE(s.wait_for([&](const kvtest::ScreenModel& m) {
      std::string t = m.text();
      return t.find(text) != std::string::npos && t.find("Choice:") != std::string::npos &&
             !number_of(m, item).empty();
    })) << s.screen().text();
    s.send(number_of(s.screen(), item) + "\r");
  }
  // Waits for a field's prompt and types its answer, erasing what the field held.
  static void answer(kvtest::PtySession& s, const std::string& prompt, const std::string& value, size_t erase = 0) {
    ASSERT_TRUE(s.wait_for_text(prompt)) << s.screen().text();
    s.send(std::string(erase, '\x7f') + value + "\r");
  }
  static void accept(kvtest::PtySession& s, const std::string& heading) {
    ASSERT_TRUE(s.wait_for([&](const kvtest::ScreenModel& m) {
      std::string t = m.text();
      return t.find(heading) != std::string::npos && t.find("[a] Accept") != std::string::npos &&
             t.find("Choice:") != std::string::npos;
    })) << s.screen().text();
    s.send("a\r");
  }
  // Past the messages of the install (each waits for Return) back to the top menu, then Exit.
  static void leave(kvtest::PtySession& s) {
    auto at_top = [](const kvtest::ScreenModel& m) {
      std::string t = m.text();
      return t.find("Choose a task") != std::string::npos && t.find("Choice:") != std::string::npos &&
             t.find("Press Return") == std::string::npos;
    };
    for (int i = 0; i < 6 && !at_top(s.screen()); ++i) {
      s.wait_for([&](const kvtest::ScreenModel& m) { return at_top(m) || m.text().find("Press Return") != std::string::npos; });
      if (at_top(s.screen())) break;
      s.send("\r");
      s.drain(300ms);
    }
    ASSERT_TRUE(at_top(s.screen())) << s.screen().text();
    s.send("e\r");
    EXPECT_EQ(s.wait_exit(20s), 0) << s.screen().text();
  }
};

TEST_F(Screens, BootpEntryAsTheToolMakesIt) {
  Site tool, screen;
  ASSERT_EQ(tool.tool("mkbootp", {"-c", "-a", "0800091a2b3c", "-g", "127.0.0.1", "-m", "255.0.0.0", "-h", "127.0.0.1",
                                  "-t", "6"}),
            0);
  auto s = screen.screens();
  choose(*s, "Choose a task", "Add a BOOTP entry");
  // Every field without a usable value is asked for in turn, before anything is written.
  answer(*s, "Host name or address of the print server:", "127.0.0.1");
  answer(*s, "The print server's hardware address, 12 hex digits:", "0800091a2b3c");
  EXPECT_EQ(Site::text(screen.pr.at("/etc/bootptab")), "") << "nothing written yet";
  answer(*s, "Address of the gateway the print server uses:", "127.0.0.1");
  // Then the whole entry for review: hardware type and mask are changed there.
  choose(*s, "Add a BOOTP Entry", "Hardware Type");
  choose(*s, "Network hardware of the print server", "IEEE 802");
  choose(*s, "Add a BOOTP Entry", "Subnet Mask");
  answer(*s, "Subnet mask of the print server's network:", "255.0.0.0", 13);
  EXPECT_EQ(Site::text(screen.pr.at("/etc/bootptab")), "");
  accept(*s, "Add a BOOTP Entry");
  leave(*s);
  const std::string made = Site::text(tool.pr.at("/etc/bootptab"));
  ASSERT_NE(made.find("127.0.0.1:ht=6:ha=0800091a2b3c:ip=127.0.0.1:sm=255.0.0.0:gw=127.0.0.1:"), std::string::npos) << made;
  EXPECT_EQ(Site::text(screen.pr.at("/etc/bootptab")), made);
}

TEST_F(Screens, NetworkDeviceAsTheToolMakesIt) {
  Site tool, screen;
  ASSERT_EQ(tool.tool("mkvtrdev", {"-c", "-d", "net2", "-net", "-h", "127.0.0.1", "-p", "2", "-o", "ir_user=mail"}), 0);
  auto s = screen.screens();
  choose(*s, "Choose a task", "Create a virtual device");
  answer(*s, "Name of the new virtual device:", "net2", 1);
  choose(*s, "How is the printer attached?", "Network Connection ");
  answer(*s, "Enter the printer host name or IP address:", "127.0.0.1", 1);
  accept(*s, "Network Host");
  choose(*s, "Available Caboril Ports", "Printer port 2");
  // The options are walked and changed on their menu; choosing one makes nothing yet.
  choose(*s, "Network Options", "Intervention Notices");
  choose(*s, "Notify the user of interventions", "Notify by Mail");
  ASSERT_TRUE(s->wait_for_text("Network Options")) << s->screen().text();
  EXPECT_FALSE(fs::exists(screen.pr.device_path("net2"))) << "made before the options were accepted";
  accept(*s, "Network Options");
  leave(*s);
  const std::string made = Site::text(tool.pr.device_path("net2"));
  ASSERT_NE(made.find("ir_user=mail\n"), std::string::npos) << made;
  EXPECT_EQ(Site::text(screen.pr.device_path("net2")), made);
}

TEST_F(Screens, QueueAsTheToolMakesIt) {
  Site tool, screen;
  for (const Site* site : {&tool, &screen}) {
    ASSERT_EQ(site->tool("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"}), 0);
    site->lp.clear_log();
  }
  ASSERT_EQ(tool.tool("mkvtrque", {"-c", "-q", "lj", "-b", "Laser", "-d", "par1", "-p", "laser5.b", "-s", "pcl", "-o",
                                   "pcl_copies=2"}),
            0);
  auto s = screen.screens();
  choose(*s, "Choose a task", "Create a virtual queue");
  answer(*s, "Name of the new virtual queue:", "lj", 1);
  // The queue's first screen shows the name and the description; the description is asked for
  // there before the device.
  choose(*s, "Create a Virtual Queue", "Printer Description");
  answer(*s, "A few words that name the printer:", "Laser", 1);
  accept(*s, "Create a Virtual Queue");
  choose(*s, "Choose a virtual device", "par1");
  choose(*s, "Choose a printer definition", "PCL 5 laser printer, 600 dpi");
  choose(*s, "Data stream of the queue", "PCL 5 Language");
  choose(*s, "PCL Options", "Copies");
  answer(*s, "Number of copies (1 - 999):", "2", 1);
  ASSERT_TRUE(s->wait_for_text("PCL Options")) << s->screen().text();
  EXPECT_FALSE(fs::exists(screen.pr.queue_path("lj"))) << "installed before the options were accepted";
  for (const auto& call : screen.lp.calls()) EXPECT_EQ(call.front(), "lpstat") << "only questions so far";
  accept(*s, "PCL Options");
  leave(*s);
  const std::string made = Site::text(tool.pr.queue_path("lj"));
  ASSERT_EQ(made.rfind("queue_name=lj\nprinter_desc=Laser\ndevice_name=par1\npdd=laser5.b\nds_list=pcl\n", 0), 0u) << made;
  EXPECT_EQ(Site::text(screen.pr.queue_path("lj")), made);
  // The same commands change the spooler; the screens ask whether the name is taken each time
  // their first menu is drawn.
  auto changes = [](const Site& site) {
    std::vector<std::vector<std::string>> c;
    for (const auto& call : site.lp.calls())
      if (call.front() != "lpstat") c.push_back(call);
    return c;
  };
  EXPECT_EQ(changes(screen), changes(tool));
  EXPECT_FALSE(changes(tool).empty());
  EXPECT_TRUE(screen.lp.has_queue("lj"));
}

}  // namespace
