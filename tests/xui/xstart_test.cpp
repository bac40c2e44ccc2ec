// The X start under a private Xvfb: toolkit, splash, About box.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <Xm/MessageB.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "nls/nls.h"

#include "xui/xapp.h"
#include "xui_fixture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::XSession;

TEST_F(XSession, SplashIsShownByNameAndGoneAfterClose) {
  start();
  kv::showSplash();
  // A second connection looks at the server from outside the toolkit, so the check covers the real
  // window and not just the widget tree. It also serves to watch the window go after closeSplash.
  Display* probe = XOpenDisplay(server_->display_name().c_str());
  ASSERT_NE(probe, nullptr);
  EXPECT_NE(kvtest::find_window(probe, "Kestrovane"), static_cast<Window>(None));
  Widget label = kvtest::find_widget(top(), "pix_KV");
  ASSERT_NE(label, nullptr);
  unsigned char type = 0;
  // A pixmap label proves that the picture was loaded; without the picture the label holds text
  // instead.
  XtVaGetValues(label, XmNlabelType, &type, nullptr);
  EXPECT_EQ(type, XmPIXMAP);
  kv::closeSplash();
  EXPECT_TRUE(kvtest::wait_window_gone(probe, "Kestrovane", 2s));
  XCloseDisplay(probe);
}

// The box keeps its OK button only: cancel and help are unmanaged, not destroyed, so they can
// still be fetched and tested. A second call must return the same widget.
TEST_F(XSession, AboutBoxShowsTheAboutTextWithOnlyAnOkButton) {
  start();
  kv::aboutDialog(top(), 1);
  Widget box = kv::about_dialog_widget();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(box); }, 3s));
  EXPECT_EQ(kvtest::message_text(box), kv::get_about_text());
  EXPECT_EQ(kvtest::label_text(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON)), "OK");
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON)));
  // Created once and kept.
  kv::aboutDialog(top(), 1);
  EXPECT_EQ(kv::about_dialog_widget(), box);
}

}  // namespace

namespace {

using kvtest::XSession;
using namespace std::chrono_literals;

// Builds an argv with the closing null that C code expects. The pointers lead into the strings
// themselves, so the vector passed in must outlive the result and must not be resized meanwhile.
std::vector<char*> pointers(std::vector<std::string>& args) {
  std::vector<char*> p;
  for (auto& a : args) p.push_back(a.data());
  p.push_back(nullptr);
  return p;
}

// Starts the toolkit of kestrovane on a display expected to fail: the code the exit routine was
// called with, and what went to standard error.
std::pair<int, std::string> failed_start(const std::string& display) {
  std::vector<std::string> args = {"kestrovane", "-display", display};
  auto argv = pointers(args);
  // Counts the three arguments without the closing null.
  int argc = 3;
  kv::fill_program_names();
  kv::select_program(argv.data());
  testing::internal::CaptureStderr();
  int code = 0;
  // The fixture's exit function throws, which brings the code back here instead of ending the test
  // program. If the start returns normally, the code stays 0.
  try {
    kv::start_x_toolkit(&argc, argv.data());
  } catch (const XSession::exit_called& e) {
    code = e.code;
  }
  return {code, testing::internal::GetCapturedStderr()};
}

// Each tool gets its own name flag, -d for mkvtrdev and -q for mkvtrque, but no -c. The exit must
// come before the toolkit starts, so the message goes to standard error and no display is needed.
TEST_F(XSession, MissingCFlagEndsWithStatusOneBeforeAnyToolkit) {
  for (const char* program : {"mkvtrdev", "mkvtrque"}) {
    std::vector<std::string> args = {program, std::string(program) == "mkvtrdev" ? "-d" : "-q", "name1"};
    auto argv = pointers(args);
    int argc = 3;
    testing::internal::CaptureStderr();
    int code = 0;
    try {
      kv::startX(&argc, argv.data());
    } catch (const exit_called& e) {
      code = e.code;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR:  Flag -c not present. \n") << program;
    EXPECT_EQ(code, 1) << program;
    EXPECT_FALSE(kv::x_toolkit_started()) << program;
  }
}

// A result of 1 means that the command line was enough and no toolkit was started; the next test
// shows 0 for a start with the toolkit.
TEST_F(XSession, PureCommandLineLeavesTheToolkitAlone) {
  std::vector<std::string> args = {"rmvtrdev", "-d", "lp0"};
  auto argv = pointers(args);
  int argc = 3;
  EXPECT_EQ(kv::startX(&argc, argv.data()), 1);
  EXPECT_FALSE(kv::x_toolkit_started());
}

// Xt accepts shortened options, so "-d lp0" could be read as "-display lp0" and removed from argv.
// All five arguments must remain, and the connection must be to the private server rather than to
// "lp0".
TEST_F(XSession, ArgumentDSurvivesTheToolkitStartAndIsNotTakenForTheDisplay) {
  std::vector<std::string> args = {"chvtrdev", "-d", "lp0", "-t", "x"};
  auto argv = pointers(args);
  int argc = 5;
  ASSERT_EQ(kv::startX(&argc, argv.data()), 0);
  ASSERT_TRUE(kv::x_toolkit_started());
  EXPECT_EQ(argc, 5);
  EXPECT_STREQ(argv[1], "-d");
  EXPECT_STREQ(argv[2], "lp0");
  EXPECT_STREQ(argv[3], "-t");
  EXPECT_EQ(std::string(DisplayString(dpy())), server_->display_name());
  // A tool's shell says so.
  String title = nullptr;
  XtVaGetValues(top(), XmNtitle, &title, nullptr);
  EXPECT_STREQ(title, "Vtrprt");
}

TEST_F(XSession, ManagementShellIsTitledKestrovane) {
  start({"kestrovane"});
  String title = nullptr, icon = nullptr;
  XtVaGetValues(top(), XmNtitle, &title, XmNiconName, &icon, nullptr);
  EXPECT_STREQ(title, "Kestrovane");
  EXPECT_STREQ(icon, "Kestrovane");
  // The application class is the name under which X resources are looked up, so it is checked
  // apart from the visible title.
  String name = nullptr, cls = nullptr;
  XtGetApplicationNameAndClass(dpy(), &name, &cls);
  EXPECT_STREQ(cls, "Kestrovane");
}

// For ":1999" the second message argument is the text X display ":1999", quotes included. The exit
// code is -1 as passed to the exit routine, before any narrowing to a process status.
TEST_F(XSession, DisplayThatCannotBeOpenedGivesTheCatalogMessage) {
  auto [code, err] = failed_start(":1999");
  EXPECT_EQ(code, -1);
  EXPECT_EQ(err, kv::nls_message(231, "kestrovane", "X display \":1999\""));
  EXPECT_FALSE(kv::x_toolkit_started());
}

TEST_F(XSession, SplashWithoutItsPictureReportsItAndStillShows) {
  // Removed from the test's private root before the start, so the splash finds no file to load.
  std::filesystem::remove(root_->at("/usr/kestrovane/etc/pixmap/splash_screen.xpm"));
  start();
  testing::internal::CaptureStdout();
  kv::showSplash();
  std::string out = testing::internal::GetCapturedStdout();
  // The failure report goes to standard output with the full path inside the private root.
  EXPECT_EQ(out, "Xpm failure -1: XpmOpenFailed\n   For picture: " + root_->at("/usr/kestrovane/etc/pixmap/splash_screen.xpm") +
                     "\n");
  Widget label = kvtest::find_widget(top(), "pix_KV");
  ASSERT_NE(label, nullptr);
  // The label keeps its widget name but shows the program's name as text in place of the picture.
  EXPECT_EQ(kvtest::label_text(label), "Kestrovane");
  EXPECT_TRUE(kvtest::is_viewable(label));
  kv::closeSplash();
  // Closing destroys the widget and does not merely hide it, so a search by name finds nothing.
  EXPECT_EQ(kvtest::find_widget(top(), "pix_KV"), nullptr);
}

// A display whose socket is there but nobody listens on it: every connection is refused.
class RefusingDisplay : public XSession {
 protected:
  void SetUp() override {
    XSession::SetUp();
    // The starting number depends on the process id, so that tests running side by side seldom try
    // the same one: id 1234 gives 34 and starts at 1934. The search stops at the first successful
    // bind or after 1999.
    for (int n = 1900 + ::getpid() % 50; n < 2000 && display_.empty(); ++n) {
      std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      // An existing socket or lock file means that the number may belong to another X server, so
      // it is skipped.
      if (std::filesystem::exists(path) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      std::filesystem::create_directories("/tmp/.X11-unix");
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      // Binding creates the socket file, and listen is never called. The file outlives the close
      // below, so a later connect finds it and is refused.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socket_path_ = path;
        display_ = ":" + std::to_string(n);
      }
      ::close(fd);
    }
  }
  // Removes the socket file only if this fixture bound it, since closing the descriptor leaves the
  // file in place.
  void TearDown() override {
    if (!socket_path_.empty()) std::filesystem::remove(socket_path_);
    XSession::TearDown();
  }
  std::string display_, socket_path_;
};

TEST_F(RefusingDisplay, RefusedConnectionGivesTheCatalogMessage) {
  // The display is empty when no number could be bound; stopping here keeps a setup problem apart
  // from a wrong message.
  ASSERT_FALSE(display_.empty());
  auto [code, err] = failed_start(display_);
  EXPECT_EQ(code, -1);
  // A refused connection must give the same message and code as a display with no socket.
  EXPECT_EQ(err, kv::nls_message(231, "kestrovane", "X display \"" + display_ + "\""));
  EXPECT_FALSE(kv::x_toolkit_started());
}

}  // namespace
