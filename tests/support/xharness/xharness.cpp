// The GUI test harness.
#include "xharness.h"

#include <X11/IntrinsicP.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "test_root.h"

namespace kvtest {

namespace {

// Runs GUI tests against a private X server and lets a test drive and inspect its own widgets.
// Xvfb forks the server, reads back the display number it reports and points DISPLAY at it, so it
// must be constructed before the test opens a display through that variable. Window lookups walk
// the server's window tree afresh on each try, and the waiting functions repeat them until a
// deadline. Clicks go through an external xdotool process while pump_until keeps this process's
// event loop turning, as the widgets under test can't react otherwise.
bool wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended too.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Windows may go while the tree is walked: their errors are expected and ignored.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Swallows X errors for the requests made during its lifetime. Errors arrive asynchronously, so
// each end syncs first: errors of earlier requests still reach the old handler, and those of
// requests in the scope arrive before it is restored. The handler belongs to the whole process,
// not to one display.
struct error_scope {
  explicit error_scope(Display* d) : dpy(d) {
    XSync(dpy, False);
    previous = XSetErrorHandler(ignore_errors);
  }
  ~error_scope() {
    XSync(dpy, False);
    XSetErrorHandler(previous);
  }
  Display* dpy;
  XErrorHandler previous;
};

// Depth first, testing w itself before its children. A window with the right name that fails the
// viewable test doesn't end the search; its children are still tried.
Window search(Display* dpy, Window w, const std::string& name, bool viewable_only) {
  char* wm_name = nullptr;
  if (XFetchName(dpy, w, &wm_name) && wm_name) {
    bool match = name == wm_name;
    XFree(wm_name);
    if (match) {
      XWindowAttributes a{};
      if (!viewable_only || (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable)) return w;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  // Fails when the window has gone since its parent listed it; just this branch ends, and the
  // caller goes on with the next sibling.
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
  Window found = None;
  for (unsigned i = 0; i < n && found == None; ++i) found = search(dpy, children[i], name, viewable_only);
  if (children) XFree(children);
  return found;
}

}  // namespace

std::string font_alias_dir() { return KV_XHARNESS_FONTS; }

Xvfb::Xvfb(const Options& o) {
  int fds[2];
  // A plain pipe without close-on-exec, because the write end must survive execvp: the server gets
  // its number as the -displayfd argument and writes the display number there.
  if (::pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  // Width, height and depth in the form the -screen option takes, 1280x1024x24 by default.
  std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x" + std::to_string(o.depth);
  std::string fp = "/usr/share/fonts/X11/misc";
  if (o.font_aliases) fp += "," + font_alias_dir();
  std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb",  "-displayfd", fd_text, "-nolisten", "tcp", "-screen", "0", screen,
                                   "-fp",   fp,           "-noreset"};

  pid_ = ::fork();
  if (pid_ == 0) {
    // The server ends with the test program, also when a sanitizer ends it without destructors.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("Xvfb", argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    error_ = "fork failed";
    return;
  }
  std::string digits;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The limit of 20 seconds covers the whole reply; each poll waits at most 100 ms, so the
  // deadline is looked at regularly.
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t r = ::read(fds[0], &c, 1);
    // End of file before any digit means the server process ended, for instance with 127 because
    // Xvfb isn't installed. It is noticed here without waiting for the deadline.
    if (r <= 0) break;
    if (c == '\n') break;
    digits += c;
  }
  ::close(fds[0]);
  if (digits.empty()) {
    error_ = "Xvfb did not report a display (is the xvfb package installed?)";
    // name_ is still empty, so this ends and reaps the child but leaves DISPLAY untouched.
    stop();
    return;
  }
  number_ = std::atoi(digits.c_str());
  // A reply of "99" gives number_ 99 and name_ ":99".
  name_ = ":" + digits;
  if (const char* d = std::getenv("DISPLAY")) {
    had_display_ = true;
    old_display_ = d;
  }
  ::setenv("DISPLAY", name_.c_str(), 1);
}

void Xvfb::stop() {
  // pid_ is -1 when there is no server, and kill with -1 would signal every process this user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // SIGTERM gets five seconds to work before SIGKILL follows; wait_exit also reaps the child, so
    // no zombie stays behind.
    if (!wait_exit(pid_, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      wait_exit(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
  }
  // A non-empty name_ means the constructor got as far as changing DISPLAY. A variable that was
  // unset before is removed again, not left empty.
  if (!name_.empty()) {
    if (had_display_)
      ::setenv("DISPLAY", old_display_.c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }
}

Xvfb::~Xvfb() { stop(); }

Window find_window(Display* dpy, const std::string& name, bool viewable_only) {
  // Covers the whole walk, since windows may be destroyed between being listed and being queried.
  error_scope guard(dpy);
  return search(dpy, DefaultRootWindow(dpy), name, viewable_only);
}

Window wait_for_window(Display* dpy, const std::string& name, std::chrono::milliseconds timeout,
                       bool viewable_only) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    // None is 0, so a real window ends the wait. The loop tests its deadline last and so looks at
    // least once, even with a zero timeout.
    if (Window w = find_window(dpy, name, viewable_only)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return None;
}

bool wait_window_gone(Display* dpy, const std::string& name, std::chrono::milliseconds timeout,
                      bool viewable_only) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    // With viewable_only, a window that is merely unmapped counts as gone.
    if (find_window(dpy, name, viewable_only) == None) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool window_exists(Display* dpy, Window w) {
  error_scope guard(dpy);
  XWindowAttributes a{};
  // For a destroyed window the BadWindow error is swallowed by the guard and the zero status
  // becomes the answer.
  return XGetWindowAttributes(dpy, w, &a) != 0;
}

Window find_window_on(const std::string& display, const std::string& name, bool viewable_only) {
  Display* dpy = XOpenDisplay(display.c_str());
  // A display that can't be opened gives None, the same as no matching window.
  if (!dpy) return None;
  Window w = find_window(dpy, name, viewable_only);
  XCloseDisplay(dpy);
  return w;
}

void pump(XtAppContext app, std::chrono::milliseconds duration) {
  // The condition never holds, so pump_until runs for the full duration.
  pump_until(app, [] { return false; }, duration);
}

bool pump_until(XtAppContext app, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // Pending work is drained first, then done() is asked, then the clock is read. So done() is
  // asked at least once, after the events already waiting, and a condition met just at the
  // deadline still counts.
  for (;;) {
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool xdotool(XtAppContext app, std::vector<std::string> args, const std::string& display) {
  args.insert(args.begin(), "xdotool");
  const pid_t pid = fork();
  if (pid == 0) {
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("xdotool", argv.data());
    _exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  // Must not be called again once it has returned true: the child is reaped by then and waitpid
  // would fail. Both loops below stop at the first true.
  auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
  bool done = false;
  if (app) {
    done = pump_until(app, ended, std::chrono::seconds(20));
  } else {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(done = ended()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!done) {
    // SIGKILL can't be ignored, so the blocking waitpid that follows returns and reaps the child.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // The events xdotool caused may arrive after it has ended; this gives the widgets time to handle
  // them before the caller checks the result.
  if (app) pump(app, std::chrono::milliseconds(150));
  return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool click_widget(XtAppContext app, Widget w) {
  if (!w) return false;
  // Lets outstanding layout and mapping settle first, because the position is read just once.
  pump(app, std::chrono::milliseconds(150));
  Position x = 0, y = 0;
  // Turns the widget's origin into root coordinates, which mousemove expects. With x 100 and width
  // 60 the click lands at 130.
  XtTranslateCoords(w, 0, 0, &x, &y);
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  return xdotool(app, {"mousemove", std::to_string(x + width / 2), std::to_string(y + height / 2), "click", "1"});
}

Widget find_widget(Widget root, const std::string& name) {
  if (!root) return nullptr;
  if (name == XtName(root)) return root;
  // Gadgets and other objects have no children and no pop-ups.
  if (!XtIsWidget(root)) return nullptr;
  if (XtIsComposite(root)) {
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(root, XtNchildren, &kids, XtNnumChildren, &n, nullptr);
    for (Cardinal i = 0; i < n; ++i)
      if (Widget w = find_widget(kids[i], name)) return w;
  }
  // Pop-up shells aren't among a composite's children but in a list of their own, so menus and
  // dialogs need this second pass.
  for (Cardinal i = 0; i < root->core.num_popups; ++i)
    if (Widget w = find_widget(root->core.popup_list[i], name)) return w;
  return nullptr;
}

namespace {
std::string xmstring_text(XmString s) {
  if (!s) return {};
  // Segment by segment, so that separators come out as newlines.
  std::string out;
  XmStringContext ctx = nullptr;
  if (!XmStringInitContext(&ctx, s)) return out;
  char* text = nullptr;
  XmStringCharSet tag = nullptr;
  XmStringDirection dir;
  Boolean separator = False;
  // Each segment's text and tag are allocated for the caller, so both are freed on every round.
  // "Save", a separator and "file" come out as "Save\nfile".
  while (XmStringGetNextSegment(ctx, &text, &tag, &dir, &separator)) {
    if (text) out += text;
    if (separator) out += "\n";
    XtFree(text);
    XtFree(tag);
    text = nullptr;
    tag = nullptr;
  }
  XmStringFreeContext(ctx);
  return out;
}
std::string string_resource(Widget w, const char* resource) {
  if (!w) return {};
  // Stays null when the widget doesn't supply the resource, and the result is then an empty
  // string.
  XmString s = nullptr;
  XtVaGetValues(w, resource, &s, nullptr);
  std::string out = xmstring_text(s);
  // Motif hands out a copy of compound-string resources.
  if (s) XmStringFree(s);
  return out;
}
}  // namespace

std::string label_text(Widget w) { return string_resource(w, XmNlabelString); }
std::string message_text(Widget w) { return string_resource(w, XmNmessageString); }

geometry widget_geometry(Widget w) {
  // Xt writes exactly a Position or a Dimension through these pointers, so they can't be int. The
  // position is relative to the parent, not to the root window as in click_widget.
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, nullptr);
  return {x, y, width, height};
}

bool is_viewable(Widget w) {
  // An unrealized widget has no window to ask about.
  if (!w || !XtIsRealized(w)) return false;
  error_scope guard(XtDisplay(w));
  XWindowAttributes a{};
  return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
}

bool screenshot(const std::string& display, Window window, const std::string& png_path) {
  std::string xwd = png_path + ".xwd";
  // Full paths, because run_program makes no PATH search.
  RunResult r = run_program({"/usr/bin/xwd", "-display", display, "-id", std::to_string(window), "-silent", "-out", xwd});
  if (r.status != 0) return false;
  RunResult c = run_program({"/usr/bin/convert", "xwd:" + xwd, "png:" + png_path});
  // The intermediate dump is removed whether or not the conversion worked.
  std::filesystem::remove(xwd);
  return c.status == 0 && std::filesystem::exists(png_path);
}

unsigned long pixel_at(Display* dpy, Drawable d, int x, int y) {
  // Runs without an error_scope: the point must lie inside the drawable, and a window must be
  // viewable, or the server answers with an X error that goes to the handler in force.
  XImage* img = XGetImage(dpy, d, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return p;
}

}  // namespace kvtest
