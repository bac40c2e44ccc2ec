// The GUI test harness: a private Xvfb per test, windows found by name, widget state read in the
// test's own process, and screenshots for the checks where a picture is what counts.
#pragma once
#ifndef _CONST_X_STRING
#define _CONST_X_STRING 1
#endif
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// An Xvfb of the test's own: started by the constructor on a display number it picks for itself
// (-displayfd), -nolisten tcp, the font-alias directory on its font path so the Letter Gothic
// names map onto fixed-width misc fonts; stopped by the destructor. DISPLAY points at it while it
// lives.
class Xvfb {
 public:
  struct Options {
    int width = 1280;
    int height = 1024;
    int depth = 24;
    bool font_aliases = true;  // false: the Letter Gothic names are missing, as on most servers
  };
  Xvfb() : Xvfb(Options{}) {}
  explicit Xvfb(const Options& options);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return pid_ > 0 && !name_.empty(); }
  const std::string& display_name() const { return name_; }  // ":N"
  int number() const { return number_; }
  // Why it did not start (empty when it did).
  const std::string& error() const { return error_; }
  // Stops the server now (the destructor does nothing more).
  void stop();

 private:
  pid_t pid_ = -1;
  int number_ = -1;
  std::string name_;
  std::string error_;
  std::string old_display_;
  bool had_display_ = false;
};

// The font-alias directory of the harness.
std::string font_alias_dir();

// ---- windows, from a connection of the test's own ------------------------------------------------
// A window whose WM_NAME is name; viewable only when asked. None when there is none.
Window find_window(Display* dpy, const std::string& name, bool viewable_only = true);
// Waits up to timeout for such a window; None when it never came.
Window wait_for_window(Display* dpy, const std::string& name, std::chrono::milliseconds timeout,
                       bool viewable_only = true);
// Waits up to timeout until no such window is left; true when it went.
bool wait_window_gone(Display* dpy, const std::string& name, std::chrono::milliseconds timeout,
                      bool viewable_only = true);
// True while the window exists.
bool window_exists(Display* dpy, Window w);
// The same through a connection opened and closed for the call.
Window find_window_on(const std::string& display, const std::string& name, bool viewable_only = true);

// ---- in-process widget state ------------------------------------------------------------------
// Runs the toolkit's pending work (events, timers, inputs) for about the given time.
void pump(XtAppContext app, std::chrono::milliseconds duration);
// Runs until done() or the timeout; true when done() became true.
bool pump_until(XtAppContext app, const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs xdotool with args while the toolkit serves the events it makes (no app: the call only
// waits); display "" keeps DISPLAY. True when it ended with status 0 within 20 s.
bool xdotool(XtAppContext app, std::vector<std::string> args, const std::string& display = "");
// A click of button 1 in the middle of a widget or gadget, through xdotool.
bool click_widget(XtAppContext app, Widget w);
// The first widget named name below root (children and pop-up children, depth first).
Widget find_widget(Widget root, const std::string& name);
// XmNlabelString of a label or button as text; XmNmessageString of a message box.
std::string label_text(Widget w);
std::string message_text(Widget w);
// Geometry of a widget.
struct geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
geometry widget_geometry(Widget w);
// True when the widget's window is mapped and viewable.
bool is_viewable(Widget w);

// ---- screenshots --------------------------------------------------------------------------------
// xwd of one window, converted to PNG by /usr/bin/convert. True on success.
bool screenshot(const std::string& display, Window window, const std::string& png_path);
// The pixel at (x, y) of a window, read in process (XGetImage).
unsigned long pixel_at(Display* dpy, Drawable d, int x, int y);

}  // namespace kvtest
