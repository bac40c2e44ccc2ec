// A program on a pseudo-terminal, its output played into a screen model.
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvtest {

// Runs a program as session leader on its own pseudo-terminal and plays what it prints into a
// screen model. Output is read only inside pump, which the waiting methods call, so the screen and
// the raw text stand still between those calls. If the terminal cannot be set up, the constructor
// returns without forking and started() stays false. Once the child has been waited for, reaped_
// keeps its pid from being used again.
PtySession::PtySession(const PtyOptions& o) : screen_(o.rows, o.cols) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* slave_name = ptsname(master_);
  if (!slave_name) return;
  // ptsname returns a static buffer that a later call may overwrite, hence the copy.
  std::string slave = slave_name;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(o.rows);
  ws.ws_col = static_cast<unsigned short>(o.cols);
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can take one, so this must come before
    // TIOCSCTTY.
    setsid();
    int s = open(slave.c_str(), O_RDWR);
    if (s < 0) _exit(126);
    ioctl(s, TIOCSCTTY, 0);
    ioctl(s, TIOCSWINSZ, &ws);
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    if (s > 2) close(s);
    // Curses programs may prefer these variables to the real window size.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    unsetenv("DISPLAY");
    setenv("TERM", o.term.c_str(), 1);
    // putenv keeps the pointer it is given, so each entry needs a copy that stays allocated until
    // exec.
    for (const std::string& e : o.env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : o.argv) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execv(o.program.c_str(), argv.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::send(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t w = write(master_, keys.data() + done, keys.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// False means that nothing was read: the time ran out, or the read failed, as it does on Linux
// with EIO once the terminal's other side is closed.
bool PtySession::pump(std::chrono::milliseconds limit) {
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(limit.count()));
  if (r <= 0) return false;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  raw_.append(buf, static_cast<size_t>(n));
  screen_.feed(std::string_view(buf, static_cast<size_t>(n)));
  return true;
}

bool PtySession::wait_for(const std::function<bool(const ScreenModel&)>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done(screen_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waits in slices of at most 100 ms. After wait_exit has reaped the child, the first empty
    // pump settles the answer.
    if (!pump(std::min(left, std::chrono::milliseconds(100))) && reaped_) return done(screen_);
  }
  return true;
}

bool PtySession::wait_for_text(const std::string& text, std::chrono::milliseconds limit) {
  return wait_for([&](const ScreenModel& s) { return s.text().find(text) != std::string::npos; }, limit);
}

void PtySession::drain(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pump(left);
  }
}

// Model and terminal both change before the next pump, so the program's redraw lands in a grid of
// the new size.
void PtySession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  screen_.resize(rows, cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

int PtySession::wait_exit(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      reaped_ = true;
      // Exit status 3 gives 3, and death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      return -1;
    }
    // Reading goes on while waiting, because a program blocked on a full terminal buffer would
    // never exit.
    pump(std::chrono::milliseconds(20));
  }
  // What was written before the end.
  while (pump(std::chrono::milliseconds(0))) {
  }
  return status_;
}

// On Linux the master side reports the settings that the program made on its own side.
termios PtySession::modes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

}  // namespace kvtest
