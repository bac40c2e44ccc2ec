// The browser-path dialog: path checks, the saved file, and the dialog in its own shell.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "xui/browser_path.h"
#include "xui_fixture.h"

namespace {

using kvtest::XSession;
namespace fs = std::filesystem;

// Tests the checks and the saving without a display. The home is pointed into the private root, so
// a save never touches the real one; /home itself is not created here, and a test that needs it
// makes it.
class BrowserFiles : public ::testing::Test {
 protected:
  void SetUp() override { kv::detail::set_browser_home_for_tests(root.at("/home")); }
  // The home setting outlives the fixture, whose root goes with the test, so it is reset here.
  void TearDown() override { kv::detail::set_browser_home_for_tests(""); }
  kvtest::TestRoot root;
};

TEST_F(BrowserFiles, PathMustBeAFileOrALink) {
  root.write("/bin/browser", "#!/bin/sh\n", 0755);
  fs::create_directories(root.at("/dir"));
  fs::create_symlink(root.at("/bin/browser"), root.at("/link"));
  // A link is judged by what it points to, so a link to a file passes. /dev/null exists but is a
  // device, so it is not_regular and not missing. An empty path counts as missing.
  const struct {
    std::string path;
    kv::browser_path_check expected;
  } cases[] = {
      {root.at("/bin/browser"), kv::browser_path_check::ok},
      {root.at("/link"), kv::browser_path_check::ok},
      {root.at("/dir"), kv::browser_path_check::not_regular},
      {"/dev/null", kv::browser_path_check::not_regular},
      {root.at("/nosuch"), kv::browser_path_check::missing},
      {"", kv::browser_path_check::missing},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::check_browser_path(c.path), c.expected) << c.path;
  EXPECT_EQ(kv::browser_path_error(kv::browser_path_check::missing, "/x/y"), "Sorry! File:  /x/y \ndoes not exist.");
  EXPECT_EQ(kv::browser_path_error(kv::browser_path_check::not_regular, "/tmp"),
            "Sorry! The file:  /tmp \nis not a regular file.");
}

TEST_F(BrowserFiles, MissingDirectoryIsCreatedPrivate) {
  // Only the home is made; the .kestrovane directory below it is left for the save to create.
  fs::create_directories(root.at("/home"));
  ASSERT_EQ(kv::save_browser_path("/usr/bin/firefox"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(root.at("/home/.kestrovane").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits and leaves the permissions, which must give group and others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(root.read("/home/.kestrovane/.browser"), "/usr/bin/firefox\n");
  // A second save replaces the whole content.
  ASSERT_EQ(kv::save_browser_path("/b"), 0);
  // The second path is shorter on purpose. Writing over the old bytes without truncating would
  // leave "/b\nr/bin/firefox\n".
  EXPECT_EQ(root.read("/home/.kestrovane/.browser"), "/b\n");
}

// Mode 0500 on the directory forbids making or renaming entries in it, though an existing file
// could still be opened by its own mode. The save must fail all the same and leave the old line
// whole.
TEST_F(BrowserFiles, UnwritablePlaceKeepsTheOldPathAndSaysWhere) {
  root.write("/home/.kestrovane/.browser", "/old\n");
  ::chmod(root.at("/home/.kestrovane").c_str(), 0500);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The result is kept and checked later, so that the captures are ended and the directory mode is
  // put back whatever the save returned.
  int rc = kv::save_browser_path("/new");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  ::chmod(root.at("/home/.kestrovane").c_str(), 0700);
  // Root is not held back by permission bits, so the failure cannot be produced. The skip comes
  // after the clean-up, because leaving earlier would keep the captures open.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "File: " + root.at("/home/.kestrovane/.browser") + "\n");
  // rfind with position 0 tests for a prefix; the rest of the text is left open.
  EXPECT_EQ(err.rfind("Can't open the file: ", 0), 0u) << err;
  EXPECT_EQ(root.read("/home/.kestrovane/.browser"), "/old\n");
}

TEST_F(BrowserFiles, DirectoryNameTakenByAFileFails) {
  // A plain file stands where the directory belongs, so the directory can neither be made nor
  // entered. The file must survive the failed save.
  root.write("/home/.kestrovane", "not a directory");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kv::save_browser_path("/new"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File: " + root.at("/home/.kestrovane/.browser") + "\n");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open the file"), std::string::npos);
  EXPECT_EQ(root.read("/home/.kestrovane"), "not a directory");
}

// The dialog runs its own loop; the steps are run from timers inside it.
class BrowserDialog : public XSession {
 protected:
  // The base SetUp comes first because root_ is used right after it. The home is set and created
  // before start().
  void SetUp() override {
    XSession::SetUp();
    kv::detail::set_browser_home_for_tests(root_->at("/home"));
    fs::create_directories(root_->at("/home"));
    start();
  }
  void TearDown() override {
    kv::detail::set_browser_home_for_tests("");
    XSession::TearDown();
  }
  // Runs each step in turn, 100 ms apart, inside whatever loop is running.
  void schedule(std::vector<std::function<void()>> steps) {
    // The steps are kept in the fixture because the timers fire after schedule has returned.
    steps_ = std::move(steps);
    next_ = 0;
    // The timer fires only once a loop runs, which in these tests is the one inside
    // askBrowserPath. The 200 ms give the dialog time to come up.
    XtAppAddTimeOut(app(), 200, tick, this);
  }
  // Xt takes a plain function and one pointer, so the fixture travels as the client data.
  static void tick(XtPointer self, XtIntervalId*) {
    auto* t = static_cast<BrowserDialog*>(self);
    // An Xt timeout fires once, so each tick sets the next, and the chain ends here when the steps
    // are used up. The next timer is added after the step returns, so steps do not overlap.
    if (t->next_ >= t->steps_.size()) return;
    t->steps_[t->next_++]();
    XtAppAddTimeOut(t->app(), 100, tick, t);
  }
  // Fills in the path and fires the OK callbacks directly, without pointer events. The text field
  // is found by its class among the form's children, not by its name.
  void type_and_ok(const std::string& path) {
    Widget shell = kv::browser_dialog_shell();
    ASSERT_NE(shell, nullptr);
    Widget form = kvtest::find_widget(shell, "form");
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(form, XtNchildren, &kids, XtNnumChildren, &n, nullptr);
    Widget text = nullptr;
    for (Cardinal i = 0; i < n; ++i)
      if (XmIsTextField(kids[i])) text = kids[i];
    ASSERT_NE(text, nullptr);
    XmTextFieldSetString(text, const_cast<char*>(path.c_str()));
    XtCallCallbacks(kvtest::find_widget(shell, "OK"), XmNactivateCallback, nullptr);
  }
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

TEST_F(BrowserDialog, RefusedPathsShowFileErrorsUntilAGoodOneIsSaved) {
  root_->write("/bin/browser", "#!/bin/sh\n", 0755);
  fs::create_directories(root_->at("/dir"));
  std::vector<std::string> errors;
  // Reads the error dialog's text and title, then fires its OK callbacks so that the next step
  // meets the path dialog again.
  auto last_error = [&] {
    Widget e = kvtest::find_widget(kv::browser_dialog_shell(), "fileError");
    ASSERT_NE(e, nullptr);
    errors.push_back(kvtest::message_text(e));
    XmString title = nullptr;
    XtVaGetValues(e, XmNdialogTitle, &title, nullptr);
    // Both the unparsed text and the title string are copies that belong to the caller, so both
    // are freed below.
    char* t = static_cast<char*>(XmStringUnparse(title, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(t, "File Error");
    XtFree(t);
    XmStringFree(title);
    XtCallCallbacks(e, XmNokCallback, nullptr);
  };
  // The last path has to be a good one, since that ends the dialog and lets askBrowserPath return.
  // The captures by reference hold because the steps run during that call.
  schedule({[&] { type_and_ok(root_->at("/nosuch")); }, last_error, [&] { type_and_ok(root_->at("/dir")); }, last_error,
            [&] { type_and_ok(root_->at("/bin/browser")); }});
  // Set to true first, so that the check after the call shows that the call cleared it.
  kv::set_browser_asked(true);
  kv::askBrowserPath(1);
  EXPECT_FALSE(kv::browser_asked());
  // Stops the test here if a step failed, since the lines below index both entries.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Sorry! File:  " + root_->at("/nosuch") + " \ndoes not exist.");
  EXPECT_EQ(errors[1], "Sorry! The file:  " + root_->at("/dir") + " \nis not a regular file.");
  EXPECT_EQ(root_->read("/home/.kestrovane/.browser"), root_->at("/bin/browser") + "\n");
  EXPECT_EQ(kv::browser_dialog_shell(), nullptr);
}

TEST_F(BrowserDialog, WindowManagerCloseIsIgnoreAndTheProgramLivesOn) {
  schedule({[&] {
    Widget shell = kv::browser_dialog_shell();
    ASSERT_NE(shell, nullptr);
    // Builds the message a window manager sends when the user closes a window: WM_PROTOCOLS in
    // format 32, with WM_DELETE_WINDOW first and a timestamp second.
    XClientMessageEvent ev{};
    ev.type = ClientMessage;
    ev.window = XtWindow(shell);
    ev.message_type = XInternAtom(dpy(), "WM_PROTOCOLS", False);
    ev.format = 32;
    ev.data.l[0] = static_cast<long>(XInternAtom(dpy(), "WM_DELETE_WINDOW", False));
    ev.data.l[1] = CurrentTime;
    // With an empty event mask, the server delivers the event to the client that created the
    // window, which is this program.
    XSendEvent(dpy(), XtWindow(shell), False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
  }});
  kv::askBrowserPath(0);
  EXPECT_FALSE(fs::exists(root_->at("/home/.kestrovane/.browser")));
  // The application shell is still there and realizable.
  EXPECT_TRUE(XtIsWidget(top()));
  XtRealizeWidget(top());
  // Waits until the server has handled the requests, so that an X error from realizing the shell
  // shows up here and not later.
  XSync(dpy(), False);
  EXPECT_EQ(kv::browser_dialog_shell(), nullptr);
}

TEST_F(BrowserDialog, IgnoreEndsWithoutSaving) {
  schedule({[&] { XtCallCallbacks(kvtest::find_widget(kv::browser_dialog_shell(), "Ignore"), XmNactivateCallback, nullptr); }});
  kv::askBrowserPath(0);
  // Not even the directory may appear, which is stricter than checking for the file.
  EXPECT_FALSE(fs::exists(root_->at("/home/.kestrovane")));
}

}  // namespace
