// The X and Xt error handlers. Xlib forbids requests from inside its error handler, so the X error
// handler only queues its text; the queue is emptied into the message window from the main loop.
// An Xt error must not return to the toolkit: it ends the program through the exit routine.
#pragma once
#include "xui/xapp.h"

#include <functional>
#include <string>

namespace kv {

// Installs the three handlers on the display and application context of the toolkit start (the
// toolkit start does; calling it again changes nothing).
void installXErrorHandlers();
// Where queued texts go (the message window); standard error until one is set.
void set_x_message_sink(std::function<void(const std::string&)> sink);
// Hands every queued text to the sink (the main loop does this on its own).
void flushXErrorQueue();
size_t queued_x_errors();

// The handlers themselves (installed by installXErrorHandlers).
int xErrorHandler(Display* dpy, XErrorEvent* event);
[[noreturn]] void xtErrorHandler(String message);
void xtWarningHandler(String message);

}  // namespace kv
