// The tool personalities of kestrovane as whole programs under a private Xvfb: the staged binary
// walks its screens as Motif forms, typed into and clicked through xdotool, and leaves the same
// device and queue files, spooler commands and server changes as the command-line form of the
// same tool. A preloaded widget spy tells the test where the program's buttons and fields are.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakelp.h"
#include "lpscript_harness.h"
#include "nls/nls.h"
#include "private_net.h"
#include "simserver_client.h"
#include "test_root.h"
#include "xharness.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::vector<std::string>>;

// One widget of the program as the spy last wrote it.
struct XWidget {
  std::string path, cls;
  int x = 0, y = 0, width = 0, height = 0;
  bool shown = false, sensitive = false;
  std::string label, text;
  std::string name() const { return path.substr(path.rfind('/') + 1); }
  bool button() const { return cls == "XmPushButton" || cls == "XmPushButtonGadget"; }
  int middle() const { return y + height / 2; }
};
using Widgets = std::vector<XWidget>;

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A catalog text without its closing newline, as a label or the message window shows it.
std::string trimmed_message(int number, const std::string& arg = {}) {
  std::string m = arg.empty() ? kv::nls_message(number) : kv::nls_message(number, arg);
  while (!m.empty() && m.back() == '\n') m.pop_back();
  return m;
}

// The sanitizer runtime of this build: it must come first among the preloaded libraries.
std::string sanitizer_runtime() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t at = line.find('/');
    if (at != std::string::npos && has(line, "/libasan.so")) return line.substr(at);
  }
  return "";
}

// The display the test's programs and xdotool use.
std::string& test_display() {
  static std::string d;
  return d;
}

bool xdotool(std::vector<std::string> args) { return kvtest::xdotool(nullptr, std::move(args), test_display()); }

// An X server of the test's own on a display number well away from the low ones that other X
// servers of the machine pick first: the test's programs reach it through the file-system socket
// (the test leaves the network namespace the server listens in), and a second server that took
// the same low number would answer in its place.
class OwnXvfb {
 public:
  OwnXvfb() {
    const int first = 200 + static_cast<int>(::getpid() % 500);
    for (int n = first; n < first + 40 && name_.empty(); ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      const std::string display = ":" + std::to_string(n);
      pid_ = ::fork();
      if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fp = "/usr/share/fonts/X11/misc," + kvtest::font_alias_dir();
        ::execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24", "-fp",
                 fp.c_str(), "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        if (Display* d = XOpenDisplay(display.c_str())) {
          XCloseDisplay(d);
          name_ = display;
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
      if (name_.empty()) stop();
    }
    if (!name_.empty()) ::setenv("DISPLAY", name_.c_str(), 1);
  }
  ~OwnXvfb() { stop(); }
  OwnXvfb(const OwnXvfb&) = delete;
  OwnXvfb& operator=(const OwnXvfb&) = delete;
  bool ok() const { return !name_.empty(); }
  const std::string& display_name() const { return name_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) std::this_thread::sleep_for(50ms);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, WNOHANG);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string name_;
};

// A run of the staged program under a personality's name; output to files so that nothing blocks.
class Program {
 public:
  Program(const std::string& root, const std::string& name, const std::vector<std::string>& args,
      const std::optional<std::string>& display) {
    char dir[] = "/tmp/kv_tools_x.XXXXXX";
    dir_ = ::mkdtemp(dir);
    spy_ = dir_ + "/widgets";
    std::vector<std::string> env = {"LANG=C", "KV_ROOT=" + root};
    if (display) {
      env.push_back("DISPLAY=" + *display);
      env.push_back("KV_WIDGET_SPY=" + spy_);
      const std::string runtime = sanitizer_runtime();
      env.push_back("LD_PRELOAD=" + (runtime.empty() ? "" : runtime + " ") + KV_WIDGET_SPY_LIB);
    }
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    pid_ = fork();
    if (pid_ == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("LC_MESSAGES");
      for (const auto& e : env) ::putenv(::strdup(e.c_str()));
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<std::string> words{name};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      const std::string program = kvtest::stage_bin("kestrovane");
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Exit status, 128 + signal, or -1 while still running after the time.
  int wait(std::chrono::milliseconds timeout = 30s) {
    if (status_ >= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }
  bool running() { return wait(0ms) < 0; }
  std::string out() const { return text(dir_ + "/out"); }
  std::string err() const { return text(dir_ + "/err"); }

  Widgets widgets() const {
    Widgets all;
    std::istringstream in(text(spy_));
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      size_t start = 0;
      for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        f.push_back(line.substr(start, tab - start));
      f.push_back(line.substr(start));
      if (f.size() < 10) continue;
      XWidget w;
      w.path = unescape(f[0]);
      w.cls = f[1];
      w.x = std::stoi(f[2]);
      w.y = std::stoi(f[3]);
      w.width = std::stoi(f[4]);
      w.height = std::stoi(f[5]);
      w.shown = f[6] == "1";
      w.sensitive = f[7] == "1";
      w.label = unescape(f[8]);
      w.text = unescape(f[9]);
      if (w.shown) all.push_back(w);
    }
    return all;
  }
  // Everything on show, for the failure messages.
  std::string shown() const {
    std::string s;
    for (const XWidget& w : widgets())
      if (!w.label.empty() || !w.text.empty())
        s += w.cls + " [" + w.label + "] [" + w.text + "]" + (w.sensitive ? "" : " (insensitive)") + "\n";
    return s + "--- stderr:\n" + err();
  }

  // Waits until the widgets on show satisfy the test; the last ones seen.
  std::optional<XWidget> wait_for(const std::function<bool(const XWidget&)>& match,
                                  std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      for (const XWidget& w : widgets())
        if (match(w)) return w;
      if (!running()) break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    for (const XWidget& w : widgets())
      if (match(w)) return w;
    return std::nullopt;
  }
  // Waits until nothing on show matches any more; false when something still does.
  bool gone(const std::function<bool(const XWidget&)>& match, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      const Widgets now = widgets();
      if (std::none_of(now.begin(), now.end(), match)) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // The screen's heading (the list header).
  bool screen(const std::string& heading, std::chrono::milliseconds timeout = 15s) {
    return wait_for([&](const XWidget& w) {
             return w.cls == "XmLabel" && has(w.path, "/formPane/") && w.name().empty() &&
                    w.path.find("/ScrolledWindow/") == std::string::npos && w.label == heading;
           }, timeout)
        .has_value();
  }
  std::optional<XWidget> button(const std::string& label) {
    return wait_for([&](const XWidget& w) { return w.button() && trimmed(w.label) == label && w.sensitive; });
  }
  // An action-bar button by name: Accept, SetEntries (Apply), Done, Cancel.
  std::optional<XWidget> action(const std::string& name, std::chrono::milliseconds timeout = 15s) {
    return wait_for([&](const XWidget& w) { return has(w.path, "/actionBar/" + name) && w.name() == name; }, timeout);
  }
  // The widget of a form row: the text field or option menu right of the row's label.
  std::optional<XWidget> row(const std::string& prompt, const std::string& cls) {
    auto label = wait_for([&](const XWidget& w) { return w.cls == "XmLabel" && trimmed(w.label) == prompt; });
    if (!label) return std::nullopt;
    // The row's widgets right of its label; a label of blanks only keeps the columns apart.
    for (const XWidget& w : widgets())
      if (w.cls == cls && w.x > label->x + label->width - 5 && std::abs(w.middle() - label->middle()) < 14 &&
          (cls != "XmLabel" || !trimmed(w.label).empty()))
        return w;
    return std::nullopt;
  }
  std::string messages() {
    for (const XWidget& w : widgets())
      if (w.name() == "ErrorWindow") return w.text;
    return "";
  }

 private:
  static std::string text(const std::string& path) { return fs::exists(path) ? kvtest::read_file(path) : ""; }
  std::string dir_, spy_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// Clicks the middle of a widget.
void click(const XWidget& w) {
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w.x + w.width / 2), std::to_string(w.y + w.height / 2), "click",
                       "1"}));
}

// A fresh program on a fresh screen: the spy's next pass, so that a click lands on what is shown.
void settle() { std::this_thread::sleep_for(250ms); }

// Replaces a field's text by typing, then leaves the field so that it is checked.
void type_into(Program& r, const std::string& prompt, const std::string& value) {
  auto field = r.row(prompt, "XmText");
  ASSERT_TRUE(field) << prompt << "\n" << r.shown();
  click(*field);
  // Everything before and after the cursor goes: in a wrapped field End stops at the end of a
  // line, not of the text.
  std::vector<std::string> keys{"key", "End"};
  for (size_t i = 0; i < field->text.size() + 1; ++i) {
    keys.push_back("BackSpace");
    keys.push_back("Delete");
  }
  ASSERT_TRUE(xdotool(keys));
  if (!value.empty()) {
    ASSERT_TRUE(xdotool({"type", "--delay", "10", "--", value}));
  }
  ASSERT_TRUE(xdotool({"key", "ctrl+Tab"}));
  settle();
}

// Chooses an item of the option menu on a form row.
void choose(Program& r, const std::string& prompt, const std::string& item) {
  auto option = r.row(prompt, "XmCascadeButtonGadget");
  ASSERT_TRUE(option) << prompt << "\n" << r.shown();
  click(*option);
  auto entry = r.wait_for([&](const XWidget& w) {
    return w.cls == "XmPushButtonGadget" && has(w.path, "/popup_optionMenu/") && trimmed(w.label) == item;
  });
  ASSERT_TRUE(entry) << item << "\n" << r.shown();
  settle();
  click(*entry);
  // Every row's option button has the same name: this row's is the one at the same place.
  ASSERT_TRUE(r.wait_for([&](const XWidget& w) {
    return w.path == option->path && w.y == option->y && trimmed(w.label) == item;
  })) << r.shown();
}

// Clicks the button that shows the label (a choice list's item, a dialog's OK).
void press(Program& r, const std::string& label) {
  auto b = r.button(label);
  ASSERT_TRUE(b) << label << "\n" << r.shown();
  settle();
  click(*b);
}

// Clicks an action-bar button once it can be pressed.
void act(Program& r, const std::string& name) {
  auto b = r.wait_for([&](const XWidget& w) { return w.name() == name && has(w.path, "/actionBar/") && w.sensitive; });
  ASSERT_TRUE(b) << name << "\n" << r.shown();
  click(*b);
}

// Picks an item of a menu of the menu bar: File, Edit or Help (MBHelp).
void pick(Program& r, const std::string& cascade, const std::string& item) {
  auto c = r.wait_for([&](const XWidget& w) { return has(w.path, "/menuBar/") && w.name() == cascade; });
  ASSERT_TRUE(c) << cascade << "\n" << r.shown();
  settle();
  click(*c);
  auto entry = r.wait_for([&](const XWidget& w) {
    return has(w.path, "/menuBar/popup_pulldown/") && w.name() == item && w.sensitive;
  });
  ASSERT_TRUE(entry) << item << "\n" << r.shown();
  settle();
  click(*entry);
}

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
  std::string device(const std::string& name) const { return text(pr.device_path(name)); }
  std::string queue(const std::string& name) const { return text(pr.queue_path(name)); }
  static std::string text(const std::string& path) { return fs::exists(path) ? kvtest::read_file(path) : ""; }
  // What changed the spooler (lpstat only asks).
  Calls changes() const {
    Calls c;
    for (const auto& call : lp.calls())
      if (call.front() != "lpstat") c.push_back(call);
    return c;
  }
  // The command-line form of a tool, run to its end: its status.
  int tool(const std::string& name, std::vector<std::string> args) const {
    args.insert(args.begin(), "-NS");
    Program r(root(), name, args, std::nullopt);
    const int status = r.wait();
    EXPECT_EQ(status, 0) << name << ": " << r.err();
    return status;
  }
};

class ToolsX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the spool directories are given to the user lp: needs root";
    // The X server stays outside (its file-system socket reaches in); the programs look printer
    // addresses up, so they run where only loopback exists.
    x_ = std::make_unique<OwnXvfb>();
    ASSERT_TRUE(x_->ok()) << "no X server could be started";
    test_display() = x_->display_name();
    std::string why;
    if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "no private network namespace: " << why;
  }
  std::unique_ptr<Program> start(const Site& site, const std::string& name, std::vector<std::string> args = {}) {
    args.insert(args.begin(), "-NS");
    return std::make_unique<Program>(site.root(), name, args, x_->display_name());
  }
  std::unique_ptr<Program> start_on(const std::string& root, const std::string& name,
                                    const std::vector<std::string>& args) {
    return std::make_unique<Program>(root, name, args, x_->display_name());
  }
  // A program that ended by itself: status 0, and neither the toolkit nor a sanitizer complained.
  static void ended_cleanly(Program& r, int expected = 0) {
    EXPECT_EQ(r.wait(), expected) << r.shown();
    for (const char* bad : {"Sanitizer", "runtime error", "X Error", "Xt ERROR", "Warning:"})
      EXPECT_FALSE(has(r.err(), bad)) << r.err();
  }

  // The device walk of mkvtrdev: a network device on port 2 that tells the user of interventions
  // by mail.
  static void make_network_device(Program& r) {
    ASSERT_TRUE(r.screen("Device Name")) << r.shown();
    type_into(r, "Name of the new virtual device", "net2");
    act(r, "Accept");
    ASSERT_TRUE(r.screen("Transport Options")) << r.shown();
    press(r, "Network Connection");
    ASSERT_TRUE(r.screen("Network Host")) << r.shown();
    type_into(r, "Enter the printer host name or IP address", "127.0.0.1");
    act(r, "Accept");
    ASSERT_TRUE(r.screen("Choose Caboril Port")) << r.shown();
    press(r, "Printer port 2");
    ASSERT_TRUE(r.screen("Network Options")) << r.shown();
    choose(r, "Notify the user of interventions", "Notify by Mail");
    act(r, "Accept");
  }

  // File > Exit: the tool ends with status 0 wherever it is.
  static void leave(Program& r) {
    pick(r, "File", "Exit");
    ended_cleanly(r);
  }

  std::unique_ptr<OwnXvfb> x_;
};

// The same device from the administration menus of vtrprt, which go back to their first screen.
TEST_F(ToolsX, DeviceThroughTheAdministrationMenusAsTheCommandLineMakesIt) {
  Site cli, forms;
  cli.tool("mkvtrdev", {"-c", "-d", "net2", "-net", "-h", "127.0.0.1", "-p", "2", "-o", "ir_user=mail"});
  auto r = start(forms, "vtrprt");
  ASSERT_TRUE(r->screen("Printer and Queue Administration")) << r->shown();
  press(*r, "Create a virtual device");
  make_network_device(*r);
  ASSERT_TRUE(r->screen("Printer and Queue Administration")) << r->shown();
  const std::string made = trimmed_message(513);
  EXPECT_TRUE(r->wait_for([&](const XWidget& w) { return w.name() == "ErrorWindow" && has(w.text, made); }))
      << r->shown();
  EXPECT_EQ(forms.device("net2"), cli.device("net2"));
  EXPECT_FALSE(cli.device("net2").empty());
  leave(*r);
}

TEST_F(ToolsX, DeviceAndQueueThroughTheFormsAsTheCommandLineMakesThem) {
  Site cli, forms;
  cli.tool("mkvtrdev", {"-c", "-d", "net2", "-net", "-h", "127.0.0.1", "-p", "2", "-o", "ir_user=mail"});
  cli.tool("mkvtrque", {"-c", "-q", "lj", "-b", "Laser", "-d", "net2", "-p", "laser5.b", "-s", "pcl", "-o",
                        "pcl_copies=2"});

  auto dev = start(forms, "mkvtrdev");
  make_network_device(*dev);
  // Made, said so, and the tool ends.
  ended_cleanly(*dev);
  const std::string device = cli.device("net2");
  ASSERT_TRUE(has(device, "\nquenra_ports=2\n") && has(device, "\nir_user=mail\n")) << device;
  EXPECT_EQ(forms.device("net2"), device);

  auto que = start(forms, "mkvtrque");
  ASSERT_TRUE(que->screen("Create a Virtual Queue")) << que->shown();
  type_into(*que, "Name of the new virtual queue", "lj");
  type_into(*que, "A few words that name the printer", "Laser");
  act(*que, "Accept");
  ASSERT_TRUE(que->screen("Virtual Devices")) << que->shown();
  press(*que, "net2");
  ASSERT_TRUE(que->screen("Printer Definitions")) << que->shown();
  press(*que, "laser5.b");
  ASSERT_TRUE(que->screen("Data Stream")) << que->shown();
  press(*que, "PCL 5 Language");
  ASSERT_TRUE(que->screen("PCL Options")) << que->shown();
  type_into(*que, "Number of copies (1 - 999)", "2");
  EXPECT_EQ(forms.queue("lj"), "") << "installed before the options were accepted";
  act(*que, "Accept");
  ended_cleanly(*que);
  const std::string queue = cli.queue("lj");
  ASSERT_EQ(queue.rfind("queue_name=lj\nprinter_desc=Laser\ndevice_name=net2\npdd=laser5.b\nds_list=pcl\n", 0), 0u)
      << queue;
  EXPECT_EQ(forms.queue("lj"), queue);
  EXPECT_FALSE(cli.changes().empty());
  EXPECT_EQ(forms.changes(), cli.changes());
  EXPECT_TRUE(forms.lp.has_queue("lj"));
}

// A value the field's validator refuses: its message in the message window, Accept withdrawn, and
// nothing made however often Accept is clicked.
TEST_F(ToolsX, RefusedValueShowsTheValidatorsMessageAndChangesNothing) {
  const auto device_name = [](Program& r) {
    type_into(r, "Name of the new virtual device", "net2");
    act(r, "Accept");
    press(r, "Network Connection");
  };
  // Every other field of the entry holds a good value: only the one refused keeps Accept away.
  const auto other_bootp_fields = [](Program& r) {
    type_into(r, "Host name or address of the print server", "127.0.0.1");
    type_into(r, "Address of the gateway the print server uses", "127.0.0.1");
    type_into(r, "Subnet mask of the print server's network", "255.0.0.0");
  };
  struct Case {
    const char* what;
    const char* tool;
    std::function<void(Program&)> before;  // the steps from the first screen to the field's
    std::string heading, prompt, value, message, good;
  };
  const Case cases[] = {
      {"a device name with a leading '-'", "mkvtrdev", nullptr, "Device Name", "Name of the new virtual device",
       "-net", kv::nls_message(1516, "-net"), "net2"},
      {"a host name the resolver is never asked about", "mkvtrdev", device_name, "Network Host",
       "Enter the printer host name or IP address", "-h", kv::nls_message(308, "-h"), "127.0.0.1"},
      {"a hardware address of five digits", "mkbootp", other_bootp_fields, "Add a BOOTP Entry",
       "The print server's hardware address, 12 hex digits", "12345", kv::nls_message(304, "12345"),
       "0800091a2b3c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    auto r = start(site, c.tool);
    if (c.before) c.before(*r);
    ASSERT_TRUE(r->screen(c.heading)) << r->shown();
    type_into(*r, c.prompt, c.value);
    std::string expected = c.message;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    ASSERT_TRUE(r->wait_for([&](const XWidget& w) { return w.name() == "ErrorWindow" && has(w.text, expected); }))
        << expected << "\n" << r->shown();
    auto accept = r->action("Accept");
    ASSERT_TRUE(accept) << r->shown();
    EXPECT_FALSE(accept->sensitive);
    click(*accept);
    settle();
    EXPECT_TRUE(r->screen(c.heading, 1s)) << r->shown();
    EXPECT_TRUE(r->running());
    EXPECT_EQ(site.device("net2"), "");
    EXPECT_EQ(site.device(c.value), "");
    EXPECT_FALSE(fs::exists(site.pr.at("/etc/bootptab")));
    EXPECT_TRUE(site.changes().empty());
    // The refusal was the field's: a good value gives Accept back.
    type_into(*r, c.prompt, c.good);
    EXPECT_TRUE(r->wait_for([](const XWidget& w) { return w.name() == "Accept" && w.sensitive; })) << r->shown();
    leave(*r);
  }
}

// Help > Help opens the help window with the topic of the form on show.
TEST_F(ToolsX, HelpOnAFormShowsItsTopic) {
  Site site;
  struct Case {
    const char* tool;
    std::string heading, line;  // the form, and a line of its topic in the help file
  } cases[] = {
      {"mkvtrdev", "Device Name", "The name of the new virtual device"},
      {"mkbootp", "Add a BOOTP Entry", "Adds an entry to the BOOTP table of this host so that the print server"},
      {"mkvtrque", "Create a Virtual Queue", ""},
  };
  const std::string file = kvtest::read_file(kvtest::stage_dir() + "/usr/kestrovane/etc/catalogs/C/kestrovane.help");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    auto r = start(site, c.tool);
    ASSERT_TRUE(r->screen(c.heading)) << r->shown();
    pick(*r, "MBHelp", "HELP");
    auto help = r->wait_for([](const XWidget& w) { return w.cls == "XmText" && has(w.path, "Kestrovane_Help"); });
    ASSERT_TRUE(help) << r->shown();
    EXPECT_FALSE(has(help->text, trimmed_message(2457))) << help->text;
    if (!c.line.empty()) {
      EXPECT_TRUE(has(help->text, c.line)) << help->text;
      EXPECT_TRUE(has(file, c.line));
    } else {
      // Whatever the topic says, it is the help file's text.
      ASSERT_GT(help->text.size(), 20u);
      EXPECT_TRUE(has(file, help->text.substr(0, 20))) << help->text;
    }
    // The form stays behind the help window, and is back once it is closed.
    EXPECT_TRUE(r->screen(c.heading, 1s)) << r->shown();
    auto ok = r->wait_for([](const XWidget& w) { return w.button() && has(w.path, "Kestrovane_Help"); });
    ASSERT_TRUE(ok) << r->shown();
    settle();
    click(*ok);
    EXPECT_TRUE(r->gone([](const XWidget& w) { return has(w.path, "Kestrovane_Help"); })) << r->shown();
    leave(*r);
  }
}

// A print server that does not answer: the question offers "Exit ", which ends the tool with
// status 0 and makes nothing.
TEST_F(ToolsX, ExitOnTheQuestionEndsTheTool) {
  Site site;
  // The discovery tool finds nothing.
  site.pr.root().write("/usr/kestrovane/bin/quorvel", "#!/bin/sh\nexit 0\n", 0755);
  auto r = start(site, "mkvtrdev");
  ASSERT_TRUE(r->screen("Device Name")) << r->shown();
  type_into(*r, "Name of the new virtual device", "net2");
  act(*r, "Accept");
  press(*r, "Network Connection");
  ASSERT_TRUE(r->screen("Network Host")) << r->shown();
  type_into(*r, "Enter the printer host name or IP address", "127.0.0.1");
  act(*r, "Accept");
  auto question = r->wait_for([](const XWidget& w) { return w.name() == "Message" && has(w.path, "/Question"); });
  ASSERT_TRUE(question) << r->shown();
  EXPECT_TRUE(has(question->label, "127.0.0.1")) << question->label;
  auto exit = r->wait_for([](const XWidget& w) { return w.name() == "Cancel" && has(w.path, "/Question"); });
  ASSERT_TRUE(exit) << r->shown();
  EXPECT_EQ(exit->label, kv::nls_message(272));
  settle();
  click(*exit);
  ended_cleanly(*r);
  EXPECT_EQ(site.device("net2"), "");
}

TEST_F(ToolsX, RemoversTakeAwayWhatWasMade) {
  Site cli, forms;
  for (const Site* s : {&cli, &forms}) {
    s->tool("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"});
    s->tool("mkvtrque", {"-c", "-q", "lj", "-b", "Laser", "-d", "par1", "-p", "laser5.b", "-s", "pcl"});
    s->lp.clear_log();
  }
  cli.tool("rmvtrque", {"-q", "lj"});
  cli.tool("rmvtrdev", {"-d", "par1"});

  struct Case {
    const char* tool;
    std::string name, question, done;
    std::function<bool()> gone;
  } cases[] = {
      {"rmvtrque", "lj", trimmed_message(554, "lj"), kv::nls_message(556, "lj"),
       [&] { return !fs::exists(forms.pr.at("/usr/spool/kestrovane/vir_queues/lj")); }},
      {"rmvtrdev", "par1", trimmed_message(504, "par1"), kv::nls_message(506, "par1"),
       [&] { return !fs::exists(forms.pr.device_path("par1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    auto r = start(forms, c.tool);
    press(*r, c.name);
    auto question = r->wait_for([&](const XWidget& w) { return w.name() == "Message" && has(w.path, "/Question"); });
    ASSERT_TRUE(question) << r->shown();
    EXPECT_EQ(question->label, c.question);
    EXPECT_FALSE(c.gone()) << "removed before the question was answered";
    press(*r, "OK");
    std::string done = c.done;
    done.pop_back();
    ASSERT_TRUE(r->wait_for([&](const XWidget& w) { return w.name() == "ErrorWindow" && has(w.text, done); }))
        << r->shown();
    EXPECT_TRUE(c.gone());
    // The list is shown again without it.
    EXPECT_TRUE(r->gone([&](const XWidget& w) { return w.button() && w.label == c.name; })) << r->shown();
    leave(*r);
  }
  EXPECT_FALSE(cli.changes().empty());
  EXPECT_EQ(forms.changes(), cli.changes());
  EXPECT_FALSE(forms.lp.has_queue("lj"));
}

TEST_F(ToolsX, BootpEntryThroughTheFormAsTheCommandLineMakesIt) {
  Site cli, forms;
  cli.tool("mkbootp", {"-c", "-a", "0800091a2b3c", "-g", "127.0.0.1", "-m", "255.0.0.0", "-h", "127.0.0.1", "-t", "6"});
  auto r = start(forms, "mkbootp");
  // Every field of the entry on one form; Accept waits until all of them hold a good value.
  ASSERT_TRUE(r->screen("Add a BOOTP Entry")) << r->shown();
  auto accept = r->action("Accept");
  ASSERT_TRUE(accept);
  EXPECT_FALSE(accept->sensitive);
  type_into(*r, "Host name or address of the print server", "127.0.0.1");
  type_into(*r, "The print server's hardware address, 12 hex digits", "0800091a2b3c");
  type_into(*r, "Address of the gateway the print server uses", "127.0.0.1");
  type_into(*r, "Subnet mask of the print server's network", "255.0.0.0");
  choose(*r, "Network hardware of the print server", "IEEE 802");
  EXPECT_EQ(Site::text(forms.pr.at("/etc/bootptab")), "") << "written before Accept";
  act(*r, "Accept");
  ASSERT_TRUE(r->wait_for([&](const XWidget&) { return !Site::text(forms.pr.at("/etc/bootptab")).empty(); }))
      << r->shown();
  const std::string made = Site::text(cli.pr.at("/etc/bootptab"));
  ASSERT_TRUE(has(made, "127.0.0.1:ht=6:ha=0800091a2b3c:ip=127.0.0.1:sm=255.0.0.0:gw=127.0.0.1:")) << made;
  EXPECT_EQ(Site::text(forms.pr.at("/etc/bootptab")), made);
  // Added, and the tool ends.
  ended_cleanly(*r);
}

// The listing screens show a device or queue as lines, nothing to edit; Cancel goes back to the
// list they were chosen from.
TEST_F(ToolsX, ListersShowTheirScreens) {
  Site site;
  site.tool("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"});
  site.tool("mkvtrque", {"-c", "-q", "lj", "-b", "Laser", "-d", "par1", "-p", "laser5.b", "-s", "pcl"});
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string list, item, heading;
    std::vector<std::pair<std::string, std::string>> lines;  // a line's label and the value right of it
  } cases[] = {
      {"lsvtrdev", {}, "Virtual Devices", "par1", "Virtual Device par1",
       {{"Device Name", "par1"}, {"Transport Options", "Parallel Connection"}, {"BPP Device", "no"}}},
      {"lsvtrdev", {"-d", "par1"}, "", "", "Virtual Device par1", {{"Transport Options", "Parallel Connection"}}},
      {"lsvtrque", {}, "Virtual Queues", "lj", "Virtual Queue lj",
       {{"Virtual Devices", "par1"}, {"Data Stream", "PCL 5 Language"}}},
      {"lsvtrque", {"-q", "lj"}, "", "", "Virtual Queue lj", {{"Virtual Devices", "par1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + std::string(c.args.empty() ? "" : " " + c.args[0]));
    auto r = start(site, c.tool, c.args);
    if (!c.list.empty()) {
      ASSERT_TRUE(r->screen(c.list)) << r->shown();
      press(*r, c.item);
    }
    ASSERT_TRUE(r->screen(c.heading)) << r->shown();
    for (const auto& [label, value] : c.lines) {
      auto shown = r->row(label, "XmLabel");
      ASSERT_TRUE(shown) << label << "\n" << r->shown();
      EXPECT_EQ(shown->label, value) << label;
    }
    for (const XWidget& w : r->widgets())
      EXPECT_FALSE(w.cls == "XmText" && has(w.path, "/workArea/")) << "an editable field on a listing: " << w.path;
    if (!c.list.empty()) {
      act(*r, "Cancel");
      EXPECT_TRUE(r->screen(c.list)) << r->shown();
    }
    leave(*r);
  }
}

// The change screens edit the loaded device in place; Done writes it, leaving without Done
// changes nothing.
TEST_F(ToolsX, ChangeScreensEditTheLoadedDevice) {
  Site site;
  site.tool("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"});
  const std::string before = site.device("par1");
  {
    auto r = start(site, "chvtrdev", {"-d", "par1"});
    ASSERT_TRUE(r->screen("Change Virtual Device par1")) << r->shown();
    choose(*r, "Is this a BPP device?", "yes");
    act(*r, "Cancel");
    leave(*r);
    EXPECT_EQ(site.device("par1"), before);
  }
  auto r = start(site, "chvtrdev");
  ASSERT_TRUE(r->screen("Virtual Devices")) << r->shown();
  press(*r, "par1");
  ASSERT_TRUE(r->screen("Change Virtual Device par1")) << r->shown();
  choose(*r, "Is this a BPP device?", "yes");
  act(*r, "Done");
  const std::string changed = trimmed_message(490);
  EXPECT_TRUE(r->wait_for([&](const XWidget& w) { return w.name() == "ErrorWindow" && has(w.text, changed); }))
      << r->shown();
  EXPECT_FALSE(has(r->messages(), "already exists")) << r->messages();
  EXPECT_EQ(site.device("par1"),
            "device_name=par1\ntransport_type=parallel\nparallel_device=/dev/lp0\nbpp_device=yes\n");
  // Back on the list for the next change.
  EXPECT_TRUE(r->screen("Virtual Devices")) << r->shown();
  leave(*r);
}

TEST_F(ToolsX, ChangeScreensEditTheLoadedQueue) {
  Site site;
  site.tool("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"});
  site.tool("mkvtrque", {"-c", "-q", "lj", "-b", "Laser", "-d", "par1", "-p", "laser5.b", "-s", "pcl"});
  site.lp.clear_log();
  std::string expected = site.queue("lj");
  const size_t at = expected.find("printer_desc=Laser\n");
  ASSERT_NE(at, std::string::npos) << expected;
  expected.replace(at, std::strlen("printer_desc=Laser\n"), "printer_desc=Office\n");
  auto r = start(site, "chvtrque");
  ASSERT_TRUE(r->screen("Virtual Queues")) << r->shown();
  press(*r, "lj");
  ASSERT_TRUE(r->screen("Change Virtual Queue")) << r->shown();
  type_into(*r, "A few words that name the printer", "Office");
  EXPECT_EQ(site.queue("lj").find("Office"), std::string::npos) << "written before Done";
  act(*r, "Done");
  const std::string changed = trimmed_message(493);
  EXPECT_TRUE(r->wait_for([&](const XWidget& w) { return w.name() == "ErrorWindow" && has(w.text, changed); }))
      << r->shown();
  // Back on the list; only the description changed, and the spooler was only asked.
  EXPECT_TRUE(r->screen("Virtual Queues")) << r->shown();
  EXPECT_EQ(site.queue("lj"), expected);
  EXPECT_TRUE(site.changes().empty());
  leave(*r);
}

// The screen-driven personalities step into a screen and back out with Cancel.
TEST_F(ToolsX, EveryOtherPersonalityWalksInAndOut) {
  Site site;
  site.tool("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"});
  site.tool("mkvtrque", {"-c", "-q", "lj", "-b", "Laser", "-d", "par1", "-p", "laser5.b", "-s", "pcl"});
  site.lp.clear_log();
  const std::string device = site.device("par1"), queue = site.queue("lj");
  struct Case {
    const char* tool;
    std::string first, item, field, value, second;
  } cases[] = {
      {"vtrprt", "Printer and Queue Administration", "Create a virtual device", "", "", "Device Name"},
      {"vtrprt", "Printer and Queue Administration", "List the virtual devices", "", "", "Virtual Devices"},
      {"chvtrque", "Virtual Queues", "lj", "", "", "Change Virtual Queue"},
      {"chvtrdev", "Virtual Devices", "par1", "", "", "Change Virtual Device par1"},
      {"mkvtrdev", "Device Name", "", "Name of the new virtual device", "par2", "Transport Options"},
      {"mkvtrque", "Create a Virtual Queue", "", "Name of the new virtual queue", "q2", "Virtual Devices"},
      {"rmvtrdev", "Virtual Devices", "", "", "", ""},
      {"rmvtrque", "Virtual Queues", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + (" " + c.second));
    auto r = start(site, c.tool);
    ASSERT_TRUE(r->screen(c.first)) << r->shown();
    // At the first screen there is nothing to go back to.
    EXPECT_FALSE(r->action("Cancel", 300ms)) << r->shown();
    if (!c.item.empty()) press(*r, c.item);
    if (!c.field.empty()) {
      type_into(*r, c.field, c.value);
      act(*r, "Accept");
    }
    if (!c.second.empty()) {
      ASSERT_TRUE(r->screen(c.second)) << r->shown();
      act(*r, "Cancel");
      EXPECT_TRUE(r->screen(c.first)) << r->shown();
    }
    EXPECT_TRUE(r->running()) << r->shown();
    leave(*r);
  }
  // Nothing was made, changed or removed.
  EXPECT_EQ(site.device("par1"), device);
  EXPECT_EQ(site.queue("lj"), queue);
  EXPECT_FALSE(fs::exists(site.pr.device_path("par2")));
  EXPECT_FALSE(fs::exists(site.pr.at("/usr/spool/kestrovane/vir_queues/q2")));
  EXPECT_TRUE(site.changes().empty());
}

// The print-server tools against the simulated management server.
const char* const kPrintServers = R"(set version "SIM 1.0\nkvsimserver 1.0"
printer lab1 adapter 1:10.1.0.5:1 name "lab1" desc "Laser" read public write "lab-secret" model 4 type 2 features 0x01ff
status lab1 kind 1 state 0 value 0
tag command 5 area 0 name "adpt_contact_name" desc "Contact" type 3 access 2 min 0 max 8
tag command 5 area 0 name "adpt_job_timeout" desc "Job time-out" type 4 access 3
tag command 5 area 0 name "adpt_contact_loc" desc "Location" type 3 access 1 min 0 max 8
)";

TEST_F(ToolsX, PrintServerSettingReachesTheServer) {
  Site site;
  kvtest::SimServerOptions o;
  o.scenario_text = kPrintServers;
  kvtest::SimServer sim(o);
  const std::vector<std::string> args{"-S", sim.address(), "-D", "-a", "-h", "10.1.0.5"};
  struct Case {
    const char* what;
    std::string prompt, value;
    int question;  // the reset question the change asks first, 0 for none
    uint64_t resets;
    bool pinged;  // the server pings the client while it waits on the screen
  } cases[] = {
      {"a plain setting", "Contact", "Pat", 0, 0, false},
      {"a setting that takes effect after a reset", "Job time-out (0 - 255)", "30", 558, 1, false},
      // A tool reads nothing from the server while it waits for the user: the ping is still
      // there when Apply sends.
      {"a ping left unread while the form was on show", "Contact", "Lee", 0, 0, true},
  };
  uint64_t sets = 0, resets = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = start_on(site.root(), "chvtrprt", args);
    ASSERT_TRUE(r->screen("10.1.0.5")) << r->shown();
    ASSERT_TRUE(r->action("SetEntries")) << "the change tool offers Apply\n" << r->shown();
    EXPECT_FALSE(r->action("Accept", 300ms)) << r->shown();
    type_into(*r, c.prompt, c.value);
    EXPECT_EQ(sim.counter("req.5.241"), sets) << "sent before Apply";
    if (c.pinged) {
      sim.ok("ping-client");
      std::this_thread::sleep_for(500ms);
    }
    act(*r, "SetEntries");
    if (c.question) {
      auto q = r->wait_for([&](const XWidget& w) { return w.name() == "Message" && has(w.path, "/Question"); });
      ASSERT_TRUE(q) << r->shown();
      // The spy writes a label's lines without their line breaks.
      std::string question = trimmed_message(c.question);
      question.erase(std::remove(question.begin(), question.end(), '\n'), question.end());
      EXPECT_EQ(q->label, question);
      EXPECT_EQ(sim.counter("req.5.241"), sets) << "sent before the question was answered";
      press(*r, "OK");
    }
    ASSERT_TRUE(sim.wait_counter("req.5.241", sets + 1)) << r->shown();
    ++sets;
    resets += c.resets;
    const std::string done = trimmed_message(263);
    EXPECT_TRUE(r->wait_for([&](const XWidget& w) { return w.name() == "ErrorWindow" && has(w.text, done); }))
        << r->shown();
    EXPECT_EQ(sim.counter("req.5.1"), resets);
    leave(*r);
    // The server now holds the value: a new run reads it back into the field.
    auto again = start_on(site.root(), "chvtrprt", args);
    ASSERT_TRUE(again->screen("10.1.0.5")) << again->shown();
    auto field = again->row(c.prompt, "XmText");
    ASSERT_TRUE(field) << again->shown();
    EXPECT_EQ(field->text, c.value);
    leave(*again);
  }
}

// Apply with nothing changed sends nothing and resets nothing; the settings stay on show.
TEST_F(ToolsX, ApplyWithoutAChangeSendsNothing) {
  Site site;
  kvtest::SimServerOptions o;
  o.scenario_text = kPrintServers;
  kvtest::SimServer sim(o);
  auto r = start_on(site.root(), "chvtrprt", {"-S", sim.address(), "-D", "-a", "-h", "10.1.0.5"});
  ASSERT_TRUE(r->screen("10.1.0.5")) << r->shown();
  act(*r, "SetEntries");
  const std::string nothing = trimmed_message(353);
  EXPECT_TRUE(r->wait_for([&](const XWidget& w) { return w.name() == "ErrorWindow" && has(w.text, nothing); }))
      << r->shown();
  EXPECT_TRUE(r->screen("10.1.0.5", 1s)) << r->shown();
  EXPECT_EQ(sim.counter("req.5.241"), 0u);
  EXPECT_EQ(sim.counter("req.5.1"), 0u);
  leave(*r);
}

TEST_F(ToolsX, PrintServerListerShowsTheSettings) {
  Site site;
  kvtest::SimServerOptions o;
  o.scenario_text = kPrintServers;
  kvtest::SimServer sim(o);
  auto r = start_on(site.root(), "lsvtrprt", {"-S", sim.address(), "-D", "-a", "-h", "10.1.0.5"});
  ASSERT_TRUE(r->screen("10.1.0.5")) << r->shown();
  for (const char* label : {"Contact", "Job time-out", "Location"})
    EXPECT_TRUE(r->wait_for([&](const XWidget& w) { return has(w.label, label); })) << label << "\n" << r->shown();
  // The lister shows the settings, it offers none for editing and nothing to apply.
  for (const XWidget& w : r->widgets())
    EXPECT_FALSE(w.cls == "XmText" && has(w.path, "/workArea/")) << "an editable field on a listing: " << w.path;
  EXPECT_FALSE(r->action("SetEntries", 300ms)) << r->shown();
  leave(*r);
  EXPECT_EQ(sim.counter("req.5.241"), 0u);
}

}  // namespace
