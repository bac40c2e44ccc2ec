// A private Xvfb for each test program, an Xt application on it, and small helpers to look at
// what the server shows.
#pragma once
// GoogleTest before the X headers: Xlib's None and Bool macros clash with its names.
#include <gtest/gtest.h>

#ifndef _CONST_X_STRING
#define _CONST_X_STRING 1
#endif
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_root.h"

namespace kvtest {

// Xvfb on a display number of its own (-displayfd), no TCP.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset",
                                     "-screen", "0", "640x480x24"};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes when the test program goes, however it ends; it keeps none of its output.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 20000) == 1) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& name() const { return name_; }  // ":N", empty when it did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// X errors the server sent this program, as "request code/error code".
inline std::vector<std::string>& x_errors() {
  static std::vector<std::string> errors;
  return errors;
}
inline int record_x_error(Display*, XErrorEvent* e) {
  x_errors().push_back(std::to_string(e->request_code) + "/" + std::to_string(e->error_code));
  return 0;
}

// One Xvfb per test program; each test gets a fresh application context and a shell on it.
class XTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!server_) server_ = new Xvfb;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start";
    x_errors().clear();
    XtToolkitInitialize();
    app_ = XtCreateApplicationContext();
    int argc = 1;
    char arg0[] = "xwidgets_test";
    char* argv[] = {arg0, nullptr};
    dpy_ = XtOpenDisplay(app_, server_->name().c_str(), "xwidgets_test", "XWidgetsTest", nullptr, 0, &argc, argv);
    ASSERT_NE(dpy_, nullptr);
    XSetErrorHandler(record_x_error);
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XtNx, 0), ++n;
    XtSetArg(args[n], XtNy, 0), ++n;
    XtSetArg(args[n], XtNwidth, 420), ++n;
    XtSetArg(args[n], XtNheight, 300), ++n;
    shell_ = XtAppCreateShell("xwidgets_test", "XWidgetsTest", applicationShellWidgetClass, dpy_, args, n);
  }
  void TearDown() override {
    // Destroying the widgets first lets the leak checker see what a widget failed to free.
    if (shell_) {
      XtDestroyWidget(shell_);
      pump();
    }
    shell_ = nullptr;
    if (app_) XtDestroyApplicationContext(app_);
    app_ = nullptr;
  }

  // Handles everything the server has sent, after a round trip.
  void pump() {
    for (int i = 0; i < 3; ++i) {
      XSync(dpy_, False);
      while (XtAppPending(app_)) XtAppProcessEvent(app_, XtIMAll);
    }
  }
  // Pumps until cond holds, at most a few seconds.
  bool pump_until(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      pump();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
  }
  // Realizes the shell and waits until w is on the screen.
  void show(Widget w) {
    XtRealizeWidget(shell_);
    ASSERT_TRUE(pump_until([&] {
      XWindowAttributes a;
      return XtIsRealized(w) && XGetWindowAttributes(dpy_, XtWindow(w), &a) && a.map_state == IsViewable;
    }));
    pump();
  }

  // A pixmap of the screen's depth filled with pixel.
  Pixmap solid_pixmap(int width, int height, unsigned long pixel) {
    Window root = DefaultRootWindow(dpy_);
    Pixmap p = XCreatePixmap(dpy_, root, width, height, DefaultDepth(dpy_, DefaultScreen(dpy_)));
    GC gc = XCreateGC(dpy_, p, 0, nullptr);
    XSetForeground(dpy_, gc, pixel);
    XFillRectangle(dpy_, p, gc, 0, 0, width, height);
    XFreeGC(dpy_, gc);
    pixmaps_.push_back(p);
    return p;
  }
  // A one-plane pixmap whose bit (x, y) is set(x, y).
  Pixmap bitmap(int width, int height, const std::function<bool(int, int)>& set) {
    Pixmap p = XCreatePixmap(dpy_, DefaultRootWindow(dpy_), width, height, 1);
    GC gc = XCreateGC(dpy_, p, 0, nullptr);
    XSetForeground(dpy_, gc, 0);
    XFillRectangle(dpy_, p, gc, 0, 0, width, height);
    XSetForeground(dpy_, gc, 1);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (set(x, y)) XDrawPoint(dpy_, p, gc, x, y);
    XFreeGC(dpy_, gc);
    pixmaps_.push_back(p);
    return p;
  }

  // The pixels of a window's area, row by row (24-bit TrueColor: 0xRRGGBB).
  std::vector<unsigned long> pixels(Window win, int x, int y, int width, int height) {
    XSync(dpy_, False);
    XImage* img = XGetImage(dpy_, win, x, y, width, height, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (!img) return out;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) out.push_back(XGetPixel(img, i, j) & 0xffffff);
    XDestroyImage(img);
    return out;
  }

  // The whole screen as the server shows it, through xwd and ImageMagick: width x height pixels.
  std::vector<unsigned long> screenshot(int* width, int* height) {
    XSync(dpy_, False);
    TestRoot dir;
    std::string xwd = dir.at("/shot.xwd"), ppm = dir.at("/shot.ppm");
    RunResult r = run_program({"/usr/bin/xwd", "-root", "-silent", "-display", server_->name(), "-out", xwd});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_program({"/usr/bin/convert", "xwd:" + xwd, "ppm:" + ppm});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string data = read_file(ppm);
    // P6 header: magic, width, height, maximum, each may be preceded by "#" comment lines.
    std::size_t at = 0;
    auto token = [&] {
      for (;;) {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        if (at < data.size() && data[at] == '#') {
          while (at < data.size() && data[at] != '\n') ++at;
          continue;
        }
        break;
      }
      std::size_t start = at;
      while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      return data.substr(start, at - start);
    };
    std::vector<unsigned long> out;
    if (token() != "P6") return out;
    int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
    if (token() != "255" || w <= 0 || h <= 0) return out;
    ++at;  // the one blank after the maximum
    if (data.size() < at + static_cast<std::size_t>(w) * h * 3) return out;
    for (int i = 0; i < w * h; ++i, at += 3)
      out.push_back((static_cast<unsigned char>(data[at]) << 16) | (static_cast<unsigned char>(data[at + 1]) << 8) |
                    static_cast<unsigned char>(data[at + 2]));
    *width = w;
    *height = h;
    return out;
  }

  // Runs xdotool against the test's display.
  RunResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {}, {"DISPLAY=" + server_->name()});
  }
  // Clicks button 1 in the middle of w.
  void click(Widget w) {
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XtNwidth, &width, XtNheight, &height, nullptr);
    Position rx = 0, ry = 0;
    XtTranslateCoords(w, static_cast<Position>(width / 2), static_cast<Position>(height / 2), &rx, &ry);
    RunResult r = xdotool({"mousemove", std::to_string(rx), std::to_string(ry), "click", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  static inline Xvfb* server_ = nullptr;
  XtAppContext app_ = nullptr;
  Display* dpy_ = nullptr;
  Widget shell_ = nullptr;
  std::vector<Pixmap> pixmaps_;
};

}  // namespace kvtest
