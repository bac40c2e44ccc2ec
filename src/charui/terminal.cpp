// Terminal control: the terminfo description, character and line modes, the window size and
// its changes. The only file that includes <term.h>, whose macros clash with C++ names.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "charui/charui.h"
#include "charui/output.h"
#include "nls/nls.h"

// Last: its macros would rename the declarations above.
#include <curses.h>
#include <term.h>

namespace kv {

namespace {

struct terminal_state {
  bool setup = false;  // terminfo description loaded
  bool caps = true;    // its capabilities are used
  int usable = 0;
  int waiting = 0;
  int cooked = 1;
  int rows = 0;
  int width = 0;
  std::optional<termios> saved;  // the modes found before the first change
  int winch_pipe[2] = {-1, -1};
};

terminal_state& ts() {
  static terminal_state s;
  return s;
}

volatile sig_atomic_t winch_noted = 0;

bool full_screen() { return getDisplayKind() == DISPLAY_SCREEN; }

// The descriptor whose modes are changed: standard output, or standard input when only that is
// a terminal.
int mode_fd() { return isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO; }

int put_char(int c) {
  output_buffer().push_back(static_cast<char>(c));
  return c;
}

void read_size() {
  terminal_state& s = ts();
  winsize ws{};
  if (ioctl(output_fd(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    s.width = ws.ws_col;
    s.rows = ws.ws_row;
    return;
  }
  int c = tigetnum(const_cast<char*>("cols"));
  int l = tigetnum(const_cast<char*>("lines"));
  s.width = c > 0 ? c : 0;
  s.rows = l > 0 ? l : 0;
}

}  // namespace

const char* terminalCapability(const char* name) {
  if (!ts().setup || !ts().caps || !full_screen()) return nullptr;
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0') return nullptr;
  return s;
}

int checkScreenSize() {
  terminal_state& s = ts();
  if (!s.setup) {
    int err = 0;
    // With an error pointer a missing entry is reported here instead of ending the program.
    if (setupterm(nullptr, STDOUT_FILENO, &err) == OK) s.setup = true;
  }
  if (!s.setup) {
    s.usable = 0;
    return -1;
  }
  read_size();
  if (s.width >= 80 && s.rows > 22) {
    setDisplayKind(DISPLAY_SCREEN);
    s.usable = 1;
    return 0;
  }
  s.usable = 0;
  return -1;
}

void initTerminal() {
  if (checkScreenSize() == 0)
    catchWindowChange();
  else
    setDisplayKind(DISPLAY_LINES);
}

void onWindowChange(int) {
  int saved = errno;
  winch_noted = 1;
  if (ts().winch_pipe[1] >= 0) (void)!::write(ts().winch_pipe[1], "w", 1);
  errno = saved;
}

void catchWindowChange() {
  terminal_state& s = ts();
  if (s.winch_pipe[0] < 0 && pipe2(s.winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) s.winch_pipe[0] = s.winch_pipe[1] = -1;
  if (signal(SIGWINCH, SIG_DFL) == SIG_ERR) std::fputs("unable to restore default to winch\n", stdout);
  struct sigaction sa{};
  sa.sa_handler = onWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for input returns and the loop acts on the change
  if (sigaction(SIGWINCH, &sa, nullptr) != 0) std::fputs("signal failed\n", stdout);
}

int windowChangeFd() { return ts().winch_pipe[0]; }

namespace {
// True when a change was noted. The flag is taken before the pipe is emptied, so that a change
// arriving in between is not lost.
bool take_winch() {
  bool noted = winch_noted != 0;
  winch_noted = 0;
  char buf[64];
  if (ts().winch_pipe[0] >= 0)
    while (::read(ts().winch_pipe[0], buf, sizeof buf) > 0) noted = true;
  return noted;
}

void redraw_on_show(node* shown) {
  if (shown) {
    redrawNode(shown);
  } else if (getCharHelpNode()) {
    redrawNode(getCharHelpNode());
  } else if (node* a = active_node()) {
    showNode(a);
  } else if (program_index() == PROG_KESTROVANE) {
    // The management program's own screens: the open operator panel, else the printer list.
    if (getPanelPrinter())
      charShowPanel(nullptr);
    else
      charShowPrinterList(nullptr);
  }
}
}  // namespace

int handleWindowChange(node* shown) {
  if (!take_winch()) return 0;
  if (checkScreenSize() != 0) {
    clearScreen();
    putText(nls_message(397), false);
    newLine();
    waitForBiggerScreen();
  }
  if (ts().usable) redraw_on_show(shown);
  return 1;
}

void waitForBiggerScreen() {
  terminal_state& s = ts();
  if (s.waiting) return;
  s.waiting = 1;
  bool was_cbreak = !s.cooked;
  setCookedMode();
  bool watch_wake = true;
  while (!s.usable) {
    // A blocking wait on the window-change pipe and the signal wake-up: no processor time.
    // A signal held back stays noted, so the wake-up is watched until it has fired once.
    pollfd fds[2] = {{s.winch_pipe[0], POLLIN, 0}, {watch_wake ? signal_wake_fd() : -1, POLLIN, 0}};
    if (s.winch_pipe[0] < 0) break;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      poll_signals();
      watch_wake = false;
    }
    if (take_winch()) checkScreenSize();
  }
  if (was_cbreak) setCbreakMode();
  s.waiting = 0;
}

int getScreenLines() {
  if (!full_screen()) return 30000;
  return ts().rows;
}

int getScreenColumns() {
  if (!full_screen()) return 78;
  return ts().width - 1;
}

int isUsable() { return ts().usable; }

int setCbreakMode() {
  terminal_state& s = ts();
  int fd = mode_fd();
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 0;
  if (!s.saved) s.saved = t;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_lflag |= ISIG;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &t) != 0) return 0;
  s.cooked = 0;
  int erase = t.c_cc[VERASE];
  return erase == _POSIX_VDISABLE ? 0 : erase;
}

int setCookedMode() {
  terminal_state& s = ts();
  int fd = mode_fd();
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    s.cooked = 1;
    return 0;
  }
  if (s.saved) {
    // The modes the terminal had, so that a user's own settings come back unchanged.
    t = *s.saved;
    t.c_lflag |= ICANON | ECHO;
  } else {
    t.c_lflag |= ICANON | ECHO;
  }
  int ok = tcsetattr(fd, TCSADRAIN, &t) == 0 ? 1 : 0;
  s.cooked = 1;
  return ok;
}

int setQuietCookedMode() {
  terminal_state& s = ts();
  int fd = mode_fd();
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    s.cooked = 1;
    return 0;
  }
  if (!s.saved) s.saved = t;
  t.c_lflag |= ICANON;
  t.c_lflag &= static_cast<tcflag_t>(~ECHO);
  int ok = tcsetattr(fd, TCSADRAIN, &t) == 0 ? 1 : 0;
  s.cooked = 1;
  return ok;
}

int isCookedMode() { return ts().cooked; }

void waitForKey() {
  bool switched = false;
  if (ts().cooked) {
    setCbreakMode();
    switched = true;
  }
  char c = 0;
  for (;;) {
    ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r >= 0 || errno != EINTR) break;
    poll_signals();
  }
  if (switched) setCookedMode();
}

void resetTerminal() {
  setCookedMode();
  output_buffer() += '\n';
  flushOutput();
}

void showNormalCursor() { putCapabilityFlush(terminalCapability("cnorm")); }

void putCapability(const char* text) {
  if (!text) return;
  tputs(text, 1, put_char);
}

void putCapabilityFlush(const char* text) {
  putCapability(text);
  flushOutput();
}

void ringBell() {
  if (!full_screen()) return;
  if (const char* b = terminalCapability("bel"))
    putCapabilityFlush(b);
  else if (const char* f = terminalCapability("flash"))
    putCapabilityFlush(f);
}

namespace {
int& draw_count() {
  static int n = 0;
  return n;
}
}  // namespace

int screenDrawCount() { return draw_count(); }

void clearScreen() {
  ++draw_count();
  if (const char* c = terminalCapability("clear")) {
    putCapabilityFlush(c);
  } else {
    output_buffer() += "\n---------------------------\n\n";
    flushOutput();
  }
  setCounters(0, 0);
}

void homeScreen() {
  if (const char* h = terminalCapability("home")) {
    ++draw_count();
    putCapabilityFlush(h);
    setCounters(0, 0);
  } else {
    clearScreen();
  }
}

void reverseOn() { putCapability(terminalCapability("rev")); }

void attributesOff() { putCapability(terminalCapability("sgr0")); }

void eraseTypedChar() {
  // kbs is what the backspace key sends, not a cursor motion: most entries have kbs=^?, which
  // would print garbage. The cursor moves back with cub1, or a plain backspace.
  const char* back = terminalCapability("cub1");
  const char* kbs = terminalCapability("kbs");
  if (!back && kbs && std::strcmp(kbs, "\b") == 0) back = kbs;
  if (!back) back = "\b";
  putCapability(back);
  output_buffer() += ' ';
  putCapability(back);
  flushOutput();
  int col = getColumnCount();
  setCounters(getLineCount(), col > 0 ? col - 1 : 0);
}

namespace detail {
void set_terminal_for_tests(int kind, int n_rows, int n_cols, int fd, bool use_terminfo) {
  terminal_state& s = ts();
  setDisplayKind(kind);
  set_output_fd(fd);
  // Set up once per process: a second set-up would leave the first description behind.
  if (use_terminfo && !s.setup) {
    int err = 0;
    if (setupterm(nullptr, fd, &err) == OK) s.setup = true;
  }
  s.caps = use_terminfo;
  s.rows = n_rows;
  s.width = n_cols;
  s.usable = kind == DISPLAY_SCREEN ? 1 : 0;
  s.cooked = 1;
  s.waiting = 0;
}
}  // namespace detail

}  // namespace kv
