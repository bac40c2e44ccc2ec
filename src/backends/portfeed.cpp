// The serial and parallel back ends: a job copied to a local port held under a lock for the
// whole job.
#include "backends/portfeed.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nls/nls.h"
#include "printpath/transport_strcpy.h"

namespace kv {

namespace {

// What the signal handler needs, ready before any signal can come: it only writes and unlocks.
struct port_job {
  // Set to -1 while there is no port to give back: before open_device stores the descriptor and
  // again once finish has unlocked it. The handler touches the port only when this is 0 or more.
  int device = -1;
  std::string hangup, ctrlc, quit, term;  // message 29, the signal's name, message 12
  std::string unlock_failed, close_failed, done;
};
// File-wide because a signal handler is given nothing but the signal number.
port_job g_job;

// Goes on after a short write and gives up silently on a real error. The handler calls it too, so
// it must stay with plain write() and allocate nothing.
void write_text(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void say(const std::string& s) { write_text(STDERR_FILENO, s); }

// The whole device, whatever the file position: what lockf(F_LOCK, 0) covers at the start.
int lock_whole(int fd, short type, bool wait) {
  // Start 0 with length 0 means from the first byte to the end, however far that is.
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  int r;
  // F_SETLKW sleeps until the holder lets go, F_SETLK answers at once. A wait broken by a signal
  // that returns is taken up again.
  do r = ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
  while (r < 0 && errno == EINTR);
  return r;
}

// Runs at any point of the job, so it only reads the prepared strings and leaves by _exit, which
// runs no exit handlers and flushes no stdio buffers that the interrupted code may have been
// changing.
extern "C" void on_port_signal(int sig) {
  const std::string* name = &g_job.term;
  if (sig == SIGHUP) name = &g_job.hangup;
  else if (sig == SIGINT) name = &g_job.ctrlc;
  else if (sig == SIGQUIT) name = &g_job.quit;
  write_text(STDERR_FILENO, *name);
  if (g_job.device >= 0) {
    if (lock_whole(g_job.device, F_UNLCK, false) != 0) {
      write_text(STDERR_FILENO, g_job.unlock_failed);
      ::_exit(255);
    }
    if (::close(g_job.device) != 0) {
      write_text(STDERR_FILENO, g_job.close_failed);
      ::_exit(255);
    }
  }
  write_text(STDERR_FILENO, g_job.done);
  ::_exit(255);
}

// Must run before open_device, whose wait for the lock can be long. The strings are complete
// before the first sigaction call, so the handler never meets a half-built one; SIGINT, for
// example, gets messages 29, 14 and 12 joined.
void prepare_signals(const char* program) {
  auto sig = [](int name) { return nls_message(29) + nls_message(name) + nls_message(12); };
  g_job.hangup = sig(24);
  g_job.ctrlc = sig(14);
  g_job.quit = sig(61);
  g_job.term = sig(67);
  g_job.unlock_failed = nls_message(45, program);
  g_job.close_failed = nls_message(7, program);
  g_job.done = nls_message(17);
  struct sigaction sa{};
  sa.sa_handler = on_port_signal;
  sigemptyset(&sa.sa_mask);
  // Each of the four signals is held back while the handler runs, so a second one cannot break
  // into the unlocking and closing.
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&sa.sa_mask, s);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::sigaction(s, &sa, nullptr);
}

// Keeps at most n characters. The buffer has one byte more for the terminator, and the final
// resize drops the unused zeros, so that empty() and comparisons see the text alone.
std::string cut(const char* s, size_t n) {
  std::string buf(n + 1, '\0');
  bounded_strcpy(buf.data(), s, n + 1);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// -f: the file must be there; it is opened read-only.
int open_input(const char* program, const std::string& file, int usage) {
  struct stat st;
  // A missing file is answered with the usage text as well, whose message number differs by
  // program (11 or 54); a file that exists but cannot be opened gets message 10 alone.
  if (::stat(file.c_str(), &st) != 0) {
    say(nls_message(41, program, file));
    say(nls_message(usage, program));
    std::exit(255);
  }
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say(nls_message(10, program, file));
    std::exit(255);
  }
  return fd;
}

// Opens and locks the device; a second job on the same port waits here for the first.
int open_device(const char* program, const std::string& device, bool serial) {
  // Without O_NONBLOCK a serial port could hold the open until its carrier comes up.
  int fd = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (serial ? O_NONBLOCK : 0));
  if (fd < 0) {
    say(nls_message(10, program, device));
    std::exit(255);
  }
  if (serial) {
    // O_NONBLOCK was wanted for the open only. Left on, a full output queue would make write fail
    // with EAGAIN, which write_piece does not retry.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  // Stored before the lock is asked for, so a signal during the wait still closes the port;
  // unlocking a range that is not held succeeds.
  g_job.device = fd;
  if (lock_whole(fd, F_WRLCK, true) != 0) {
    say(nls_message(21, program, device));
    std::exit(255);
  }
  return fd;
}

// Ends the process in every case. The descriptor is withdrawn from the handler between unlock and
// close, so a late signal cannot close the same number twice.
void finish(const char* program, const std::string& device, int fd, int input) {
  if (lock_whole(fd, F_UNLCK, false) != 0) {
    say(nls_message(44, program, device));
    std::exit(255);
  }
  g_job.device = -1;
  if (::close(fd) != 0) {
    say(nls_message(6, program, device));
    std::exit(255);
  }
  if (input != STDIN_FILENO) ::close(input);
  std::exit(0);
}

ssize_t read_piece(int fd, uint8_t* buf, size_t n) {
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t write_piece(int fd, const uint8_t* buf, size_t n) {
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

// The B constants are the system's own codes and need not equal the rate, hence a table and no
// arithmetic.
std::optional<speed_t> baud_code(long rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return std::nullopt;
  }
}

// Exact, case-sensitive match: "Even" is refused. No word gives keep, which is what stays in force
// when -p is absent.
std::optional<parity_kind> parity_from(std::string_view w) {
  if (w == "none") return parity_kind::none;
  if (w == "even") return parity_kind::even;
  if (w == "odd") return parity_kind::odd;
  if (w == "ignore") return parity_kind::ignore;
  return std::nullopt;
}

// Works on a copy of the present settings, so control flags not named here keep the port's values.
termios make_termios(const termios& current, int data_bits, parity_kind parity, std::string_view protocol,
                     speed_t speed) {
  termios t = current;
  // CS8 holds CS7's bits: the size is cleared before the new one is set.
  t.c_cflag = (t.c_cflag & ~CSIZE) | (data_bits == 7 ? CS7 : CS8);
  switch (parity) {
    // PARODD can stay as it is, since it has no effect without PARENB.
    case parity_kind::none: t.c_cflag &= ~PARENB; break;
    case parity_kind::even: t.c_cflag = (t.c_cflag | PARENB) & ~PARODD; break;
    case parity_kind::odd: t.c_cflag |= PARENB | PARODD; break;
    // Parity is still generated on output, odd or even as the port had it, but not checked on
    // input.
    case parity_kind::ignore:
      t.c_cflag |= PARENB;
      t.c_iflag &= ~INPCK;
      break;
    case parity_kind::keep: break;
  }
  // Without output processing a newline byte goes out as it is, with no carriage return added;
  // without local flags there is no echo, line editing or signal character.
  t.c_oflag = 0;
  t.c_lflag = 0;
  // "xon_xoff" replaces the whole input flag word, "dtr" clears just the two flow control bits,
  // and any other word leaves the flags alone.
  if (protocol == "xon_xoff") t.c_iflag = IXON | IXOFF;
  else if (protocol == "dtr") t.c_iflag &= ~(IXON | IXOFF);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return t;
}

int ttyfeed_main(int argc, char** argv) {
  nls_open_catalog(0);
  const char* program = argc > 0 ? argv[0] : "ttyfeed";
  std::string device, file, protocol;
  std::optional<long> baud;
  std::optional<int> bits;
  parity_kind parity = parity_kind::keep;
  auto usage_exit = [&](int code) {
    say(nls_message(11, program));
    std::exit(code);
  };
  ::optind = 1;
  int c;
  while ((c = ::getopt(argc, argv, "d:b:p:c:s:f:")) != -1) {
    switch (c) {
      case 'd': device = cut(optarg, 254); break;
      case 'b': {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(optarg, &end, 10);
        // An unusable number becomes 0 and still counts as given: "96x" stops at the x, passes the
        // missing-option test below and is refused later by baud_code with message 30.
        if (end == optarg || *end != '\0' || errno != 0 || v < 0 || v > 100000000) v = 0;
        baud = v;
        break;
      }
      case 'p': {
        auto p = parity_from(cut(optarg, 127));
        if (!p) {
          say(nls_message(28, program));
          usage_exit(255);
        }
        parity = *p;
        break;
      }
      case 'c':
        if (std::strcmp(optarg, "7") != 0 && std::strcmp(optarg, "8") != 0) {
          say(nls_message(26, program));
          usage_exit(255);
        }
        // The check above leaves only "7" or "8", so the digit's distance from '0' is the size.
        bits = optarg[0] - '0';
        break;
      case 's': protocol = cut(optarg, 127); break;
      case 'f': file = cut(optarg, 254); break;
      default: usage_exit(1);
    }
  }
  int input = file.empty() ? STDIN_FILENO : open_input(program, file, 11);
  if (!baud) {
    say(nls_message(33, program));
    usage_exit(255);
  }
  if (!bits) {
    say(nls_message(34, program));
    usage_exit(255);
  }
  if (device.empty()) {
    say(nls_message(40));
    usage_exit(255);
  }
  prepare_signals(program);
  int fd = open_device(program, device, true);
  // Exits from here on need no unlocking of their own: the system drops the lock when the process
  // ends.
  if (!::isatty(fd)) {
    say(nls_message(50, program, device));
    std::exit(255);
  }
  termios cur{};
  if (::tcgetattr(fd, &cur) != 0) {
    say(nls_message(65, program));
    cur = termios{};
  }
  auto speed = baud_code(*baud);
  if (!speed) {
    say(nls_message(30, program, *baud));
    std::exit(255);
  }
  termios t = make_termios(cur, *bits, parity, protocol, *speed);
  // A refusal is reported, but the job goes out all the same.
  if (::tcsetattr(fd, TCSANOW, &t) != 0) say(nls_message(66, program));

  std::vector<uint8_t> buf(8192);
  for (;;) {
    ssize_t n = read_piece(input, buf.data(), buf.size());
    if (n <= 0) break;
    size_t off = 0;
    while (off < static_cast<size_t>(n)) {
      // A port may take less than offered: of 8192 bytes with 5000 accepted, the next call offers
      // the remaining 3192 from offset 5000.
      ssize_t w = write_piece(fd, buf.data() + off, static_cast<size_t>(n) - off);
      if (w <= 0) {
        say(nls_message(74, program, device));
        break;
      }
      off += static_cast<size_t>(w);
    }
  }
  // Does not return; the return below only satisfies the signature.
  finish(program, device, fd, input);
  return 0;
}

// Same course as ttyfeed_main, but with no line settings to make and no test that the device is a
// terminal.
int lptfeed_main(int argc, char** argv) {
  nls_open_catalog(0);
  const char* program = argc > 0 ? argv[0] : "lptfeed";
  std::string device, file;
  ::optind = 1;
  int c;
  while ((c = ::getopt(argc, argv, "d:q:f:o")) != -1) {
    switch (c) {
      case 'd': device = cut(optarg, 254); break;
      case 'f': file = cut(optarg, 254); break;
      // Accepted and ignored; -q still consumes its value.
      case 'q':
      case 'o': break;
      default:
        say(nls_message(54, program));
        std::exit(1);
    }
  }
  int input = file.empty() ? STDIN_FILENO : open_input(program, file, 54);
  if (device.empty()) {
    say(nls_message(40));
    say(nls_message(54, program));
    std::exit(255);
  }
  prepare_signals(program);
  int fd = open_device(program, device, false);
  std::vector<uint8_t> buf(32768);
  for (;;) {
    ssize_t n = read_piece(input, buf.data(), buf.size());
    if (n <= 0) break;
    ssize_t w = write_piece(fd, buf.data(), static_cast<size_t>(n));
    if (w < n) say(nls_message(74, program, device));
  }
  finish(program, device, fd, input);
  return 0;
}

}  // namespace kv
