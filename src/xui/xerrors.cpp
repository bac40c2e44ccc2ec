// The X and Xt error handlers.
#include "xui/xerrors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>

#include "admin/display.h"
#include "admin/startup.h"
#include "client/trace.h"
#include "nls/nls.h"

namespace kv {

namespace {

// X errors and toolkit warnings become texts in one shared queue, and a byte written to a pipe
// wakes the main loop, whose input callback empties the queue into the sink or standard error.
// That keeps sink work out of the X error handler. Toolkit errors bypass the queue and end the
// program.
struct error_queue {
  std::deque<std::string> texts;
  std::function<void(const std::string&)> sink;
  int wake[2] = {-1, -1};
  XtInputId input = 0;
};
error_queue& q() {
  static error_queue e;
  return e;
}

void close_wake() {
  error_queue& e = q();
  // The input goes before its descriptor is closed, so the toolkit never polls a closed one.
  if (e.input) XtRemoveInput(e.input);
  for (int& fd : e.wake)
    if (fd >= 0) ::close(fd), fd = -1;
  e.input = 0;
  e.texts.clear();
}
const bool registered = (detail::add_x_session_reset([] {
                           close_wake();
                           q().sink = nullptr;
                         }),
                         true);

void queue_text(std::string text) {
  error_queue& e = q();
  e.texts.push_back(std::move(text));
  // A full pipe may refuse the byte harmlessly: unread bytes already wake the loop.
  if (e.wake[1] >= 0) {
    char b = 1;
    (void)!::write(e.wake[1], &b, 1);
  }
}

void wake_input(XtPointer, int* fd, XtInputId*) {
  char buf[64];
  // Reads until the non-blocking pipe is empty; leftover bytes would trigger the input again.
  // Three queued texts may thus need just one flush.
  while (::read(*fd, buf, sizeof buf) > 0) {
  }
  flushXErrorQueue();
}

}  // namespace

void set_x_message_sink(std::function<void(const std::string&)> sink) { q().sink = std::move(sink); }

size_t queued_x_errors() { return q().texts.size(); }

void flushXErrorQueue() {
  error_queue& e = q();
  while (!e.texts.empty()) {
    // Taken off the queue before delivery, so a sink that queues or flushes again cannot get the
    // same text twice.
    std::string text = std::move(e.texts.front());
    e.texts.pop_front();
    if (e.sink)
      e.sink(text);
    else
      std::fputs(text.c_str(), stderr);
  }
}

int xErrorHandler(Display* dpy, XErrorEvent* event) {
  if (debug_level == 0 || !event) return 0;
  // Only local work here: no request may reach the server from inside this handler.
  char text[1024] = {};
  XGetErrorText(dpy, event->error_code, text, sizeof text);
  queue_text(nls_message(769, text));
  return 0;
}

void xtErrorHandler(String message) {
  std::string line = nls_message(770, message ? message : "");
  std::fputs(line.c_str(), stderr);
  // The toolkit cannot carry on after an error: end the program the one way it ends.
  setDisplayKind(DISPLAY_CMDLINE);
  cleanup_and_exit(-1);
}

void xtWarningHandler(String message) {
  if (debug_level == 0) return;
  queue_text(nls_message(771, message ? message : ""));
}

void installXErrorHandlers() {
  XtAppContext app = getAppContext();
  if (!app) return;
  error_queue& e = q();
  // An open pipe is kept on a repeated call; close_wake resets it to -1, so a new session gets its
  // own.
  if (e.wake[0] < 0 && ::pipe2(e.wake, O_CLOEXEC | O_NONBLOCK) == 0)
    e.input = XtAppAddInput(app, e.wake[0], reinterpret_cast<XtPointer>(XtInputReadMask), wake_input, nullptr);
  XSetErrorHandler(xErrorHandler);
  XtAppSetErrorHandler(app, xtErrorHandler);
  XtAppSetWarningHandler(app, xtWarningHandler);
}

}  // namespace kv
