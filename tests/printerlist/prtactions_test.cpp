// The printer dialog's actions and the settings menu's apply step, with the server's side replaced
// by recording seams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/hooks_admin.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "appcore_fixture.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "fields/fields.h"
#include "fields/flashfile.h"
#include "fields/validators.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtactions.h"
#include "common/paths.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

using namespace kv;

// Runs the printer dialog's actions against a navigation stack built by hand, and then the parts
// that start other programs. In the fixture tests, screens are pushed as nodes, the action reads
// its input from them, and the replaced request functions write to the log what would have gone to
// the server. The restart and update tests work in a temporary root with real child processes. The
// last test needs no fixture: it gives a child process its own pseudo-terminal and reports the
// result through the exit status.
std::vector<std::string>* g_log = nullptr;

// Writes the request and its port as one string, such as "add:2", so a test can compare kind, port
// and order together.
void note(const char* what, const kv_adapter& a) { g_log->push_back(std::string(what) + ":" + static_cast<char>(a.port)); }

// Each test starts with empty lists and an empty log. The helpers put printers in the lists and
// build the screens that the actions read.
class PrinterActions : public appcore::AppCore {
 protected:
  std::vector<std::string> log;
  void SetUp() override {
    appcore::AppCore::SetUp();
    detail::reset_printerlist_for_tests();
    g_log = &log;
    detail::set_host_resolver(host_resolver{
        [](std::string_view name) -> std::optional<resolved_host> {
          // Every name resolves and stays as typed, without a domain, so the tests can use any
          // host name.
          return resolved_host{std::string(name), {10, 0, 0, static_cast<uint8_t>(name.size())}};
        },
        [](const std::array<uint8_t, 4>&) -> std::optional<resolved_host> { return std::nullopt; }});
    request_builders().add_printer = [](const kv_adapter& a, const std::string&, const std::string& read,
                                            const std::string& write, kv_callback, kv_user_data) {
      note("add", a);
      // An add leaves two log lines, the request and then its two communities, so the strings
      // typed into the dialog can be checked as well.
      g_log->push_back(read + "," + write);
      return 0;
    };
    request_builders().register_status = [](const kv_adapter& a, kv_callback, kv_user_data) {
      note("register", a);
      return 0;
    };
    printer_io().remove_printer = [](const kv_adapter& a, kv_event_fn, kv_user_data) {
      note("remove", a);
      return 0;
    };
    init_printer_lists();
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    set_program(PROG_KESTROVANE);
    set_return_to_menu(1);
  }
  void TearDown() override {
    // The navigation is reset before the printer lists are freed, and the log pointer is cleared
    // before the base class finishes.
    detail::reset_navigation_for_tests();
    free_printer_lists();
    detail::reset_printerlist_for_tests();
    detail::set_host_resolver({});
    g_log = nullptr;
    appcore::AppCore::TearDown();
  }
  // The status property is left unregistered, which decides what a refresh sends for such a
  // printer.
  printer_record* known(const std::string& host, char port) {
    auto p = new_printer_from_host(new_host_entry(host), nextPrinterNumber(), port);
    printer_record* raw = p.get();
    node* n = new_printer_node(std::move(p));
    list_append(getPrinterList(), n);
    list_append(getCurrentPrinters(), n);
    new_status_property(raw);
    return raw;
  }
  static node_ptr field(const std::string& tag, const std::string& value) {
    auto f = new_string_node(tag, tag, tag, "", "", " ", 15, "", "", 80, "", "");
    // Current and saved value are equal, so a field made here counts as unchanged.
    f->current = f->saved = value;
    return new_node(NODE_STRING, payload_ptr(f), tag);
  }
  // The dialog's screen of fields, pushed over a root entry.
  void push_dialog(const std::vector<std::pair<std::string, std::string>>& values) {
    // A root entry lies under the dialog, so that closing the dialog has a place to return to.
    node_ptr root = new_node(NODE_INFO, payload_ptr(new_info_line("root", "", "")), "root");
    push_node(root.get());
    std::vector<node_ptr> items;
    // The tag is what the action looks a field up by, so the tags passed in must be the ones it
    // reads.
    for (const auto& [tag, value] : values) items.push_back(field(tag, value));
    auto m = new_menu_node("Add", "", "", "", "add_network_printer()", static_cast<int32_t>(items.size()), &items);
    node_ptr menu = new_node(NODE_MENU, payload_ptr(m), "network_options");
    push_node(menu.get());
  }
  void push_choice(const std::string& tag, int number) {
    node_ptr root = new_node(NODE_INFO, payload_ptr(new_info_line("root", "", "")), "root");
    push_node(root.get());
    auto l = new_sclist_node("Printers", "", tag, "", 0, 1);
    // The list's tag carries the operation and the item carries the printer's number as text; the
    // action needs both.
    set_list_item(l.get(), 0, "p", "", std::to_string(number), "", "remove_or_refresh()");
    node_ptr n = new_node(NODE_SCLIST, payload_ptr(l), "printers");
    push_node(n.get());
  }
};

TEST_F(PrinterActions, AddNetworkPrinterAddsHostAndPortOnce) {
  // The add must end the dialog as well as send the request: the loop flag goes back to 0 and the
  // stack back to its root.
  set_dialog_loop(1);
  push_dialog({{"network_host", "ps1"}, {"port_number", "2"}, {"read_net_host_comm", "r"}, {"write_net_host_comm", "w"}});
  add_network_printer();
  EXPECT_EQ(log, (std::vector<std::string>{"add:2", "r,w"}));
  EXPECT_EQ(in_dialog_loop(), 0);
  EXPECT_TRUE(at_stack_root() || stack_empty());

  // A printer the client has already is not added again.
  log.clear();
  known("ps2", '1');
  push_dialog({{"network_host", "ps2"}, {"port_number", "1"}, {"read_net_host_comm", "r"}, {"write_net_host_comm", "w"}});
  add_network_printer();
  EXPECT_TRUE(log.empty());
  ASSERT_FALSE(kvtest::hooks().messages.empty());
  EXPECT_EQ(kvtest::hooks().messages.back().code, "CAST");
}

// Both cases run the same action and differ only in the list's tag. The refresh shows up as a
// registration because the printer is not registered yet.
TEST_F(PrinterActions, ChoiceTagNamesTheOperation) {
  const struct {
    const char* tag;
    const char* sent;
  } cases[] = {{"REFRESH", "register:1"}, {"REMOVE", "remove:1"}};
  for (const auto& c : cases) {
    log.clear();
    printer_record* p = known(std::string("ps-") + c.tag, '1');
    push_choice(c.tag, p->number);
    remove_or_refresh();
    ASSERT_FALSE(log.empty()) << c.tag;
    EXPECT_EQ(log.front(), c.sent);
  }
  // The removed one has left the list, the refreshed one stays.
  EXPECT_EQ(getPrinterList()->size(), 1);
}

TEST_F(PrinterActions, SettingsMenuWithoutChangesSendsNothing) {
  printer_record* p = known("ps4", '1');
  // The chosen print server, then its settings on show.
  auto l = new_sclist_node("Servers", "", "adapter_host_list_tag", "", 0, 1);
  set_list_item(l.get(), 0, "ps4", "", std::to_string(p->number), "", "adapter_area_0()");
  node_ptr list = new_node(NODE_SCLIST, payload_ptr(l), "adapter_list");
  push_node(list.get());
  // Asked while the list is on top of the stack, since the chosen item holds the printer's number.
  EXPECT_EQ(chosen_printer(), p);
  std::vector<node_ptr> items;
  // The only field is unchanged, which is the condition for the NTS message below.
  items.push_back(field("adpt_contact_name", "Pat"));
  auto m = new_menu_node("ps4", "0", "", "", "set_menu()", 1, &items);
  queue_owned_node(new_node(NODE_MENU, payload_ptr(m), "area"));
  set_menu();
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kvtest::hooks().messages[0].code, "NTS");
  EXPECT_EQ(kvtest::hooks().messages[0].text, "No settings were changed. There is nothing to set.\n");
  // The menu stays for editing.
  EXPECT_EQ(active_node()->name, "area");
}

// Restarting starts the personality's program again, without a shell, with its fixed arguments.
TEST_F(PrinterActions, RestartStartsTheProgramAgain) {
  // The program to be started is replaced by a script in a temporary root, and the path root is
  // reset before and after so that other tests do not see it.
  kvtest::TestRoot root;
  kv::detail::reset_root_for_tests();
  // The script puts each argument in brackets, so an empty argument stays visible as [] and a
  // missing one does not.
  root.write("/usr/kestrovane/bin/mkvtrdev",
             "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$KV_ROOT/args\"\n", 0755);
  set_program(PROG_MKVTRDEV);
  appcore::Args a({"mkvtrdev", "-S", "127.0.0.1"});
  ASSERT_NE(get_server_host(&a.argc, a.argv()), nullptr);
  // Asked again without arguments to get the host already read. Its name is used below because it
  // may differ from the address given.
  const std::string server = get_server_host(&a.argc, nullptr)->name;
  setDisplayKind(DISPLAY_CMDLINE);
  int code = 0;
  try {
    // Ends in a program exit, which arrives here as an exception carrying the exit code.
    restart();
  } catch (const appcore::exit_called& e) {
    code = e.code;
  }
  EXPECT_EQ(code, -2);
  // Without X: -C, an empty argument in the place of -D, then the server.
  EXPECT_EQ(root.read("/args"), "[-C][][-S][" + server + "]");
  kv::detail::reset_root_for_tests();
}

// A whole flash image of kind 1, or the same with one data byte damaged.
std::string flash_image(bool damaged) {
  // The image has 64 data bytes after the header, and the pattern varies from byte to byte.
  const size_t start = flash_data_start(1);
  std::vector<uint8_t> f(start + 64, 0);
  for (size_t i = start; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 13 + 1);
  std::memcpy(f.data() + FLASH_SIGNATURE_AT, flash_signatures[0].data(), flash_signatures[0].size());
  const auto size = static_cast<uint32_t>(f.size());
  // Length and checksum are stored lowest byte first: a length of 0x0140 gives 40 01 00 00. The
  // length covers the whole file, the checksum only the data.
  for (size_t i = 0; i < 4; ++i) f[FLASH_LENGTH_AT + i] = static_cast<uint8_t>(size >> (8 * i));
  const uint16_t crc = crc16_ccitt(f.data() + start, f.size() - start);
  f[FLASH_CRC_AT] = static_cast<uint8_t>(crc);
  f[FLASH_CRC_AT + 1] = static_cast<uint8_t>(crc >> 8);
  // Done after the checksum is stored. One flipped bit is enough to break the match, while
  // signature and length stay right, so only the checksum can reject the file.
  if (damaged) f[start + 5] ^= 0x40;
  return std::string(f.begin(), f.end());
}

// The update of several printers starts only on good files, and names a start that failed.
TEST_F(PrinterActions, MultiUpdateChecksItsFilesFirst) {
  kvtest::TestRoot root;
  init_validators();
  root.write("/list", "ps1\n");
  root.write("/good.bin", flash_image(false));
  root.write("/bad.bin", flash_image(true));
  const char* path = std::getenv("PATH");
  // Copied, because changing the environment may invalidate the pointer from getenv.
  const std::string saved = path ? path : "";
  // No multiupdvtrprt anywhere on the path.
  setenv("PATH", root.at("/nothing").c_str(), 1);
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged);
    detail::reset_navigation_for_tests();
    push_dialog({{"printers_list", root.at("/list")}, {"printers_small", root.at(damaged ? "/bad.bin" : "/good.bin")}});
    ::testing::internal::CaptureStderr();
    updvtrprt_multi();
    int status = 0;
    // Waits for any child. With the damaged file there must be none, so the result is -1; with the
    // good file this also makes sure that the child has written its error before the output is
    // read.
    const pid_t child = ::waitpid(-1, &status, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (damaged) {
      EXPECT_EQ(child, -1) << "a child was started";
    } else {
      ASSERT_GT(child, 0);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      // Error 2 is ENOENT: the program is not on the path. The child reports it and still ends
      // with status 0.
      EXPECT_NE(err.find("Error (2) executing: multiupdvtrprt with the arguments:\n"), std::string::npos) << err;
      EXPECT_NE(err.find("Arg #3 : " + root.at("/list") + "\n"), std::string::npos) << err;
    }
  }
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace

namespace {

// Started programs and the terminal: a program sharing the terminal gets it with echo, and a
// start from the terminal's background (kestrovane run with "&") neither stops the program nor
// touches the terminal's modes.
TEST(StartedPrograms, ShareTheTerminalWithEchoAndAreNeverStoppedInTheBackground) {
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "foreground");
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program itself.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
      // A session of its own with the pty as controlling terminal, echo off as the screens leave it.
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      // The child leaves with _exit, so it runs no exit handlers of the test program and flushes
      // none of its buffers a second time. The number tells which step failed.
      if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(90);
      dup2(fd, STDIN_FILENO);
      termios t{};
      tcgetattr(STDIN_FILENO, &t);
      t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
      if (background) {
        // The start comes from a process group that is not the terminal's foreground.
        const pid_t worker = fork();
        // The session leader stays alive and passes on the worker's result; if it ended first, the
        // terminal would hang up.
        if (worker != 0) {
          int ws = 0;
          if (worker < 0 || waitpid(worker, &ws, 0) != worker) _exit(94);
          _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 95);
        }
        // With the default action, changing the terminal from the background stops the process. An
        // inherited "ignore" would hide the very fault tested here.
        signal(SIGTTOU, SIG_DFL);
        setpgid(0, 0);
      }
      const int child = kv::start_program_child("/bin/true", {"/bin/true"}, false, "failed\n");
      int status = 0;
      // WUNTRACED also reports a stopped child, which would otherwise leave this wait hanging.
      if (child < 0 || waitpid(child, &status, WUNTRACED) != child) _exit(91);
      if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        _exit(92);
      }
      termios after{};
      tcgetattr(STDIN_FILENO, &after);
      const bool echo = after.c_lflag & ECHO;
      // Echo must be on after a start from the foreground and still off after one from the
      // background.
      _exit(echo == !background ? 0 : 93);
    }
    // A stopped start stops its whole process group: the wait is bounded.
    int status = 0;
    bool ended = false;
    // At most 500 waits of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      // The child leads its own session, so its group has its number. The second kill covers a
      // child that had not got that far.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    // Closed only after the child has ended, since closing the master hangs up its terminal.
    close(master);
    ASSERT_TRUE(ended) << "the start was stopped by the terminal";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "92: the program was stopped; 93: the terminal's echo was wrong";
  }
}

}  // namespace
