// sockfeed: a job as a plain byte stream to a network print server, from a pipe or, in device
// mode, from a pseudo-terminal that any program can print to.
#include "backends/sockfeed.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/paths.h"
#include "nls/nls.h"
#include "backends/netfeed.h"
#include "backends/notices.h"

namespace kv {

namespace {

// How much of the job one read takes. The printer sees a byte stream, so the piece size is ours
// to choose; large pieces keep the system calls per megabyte few. A piece that fails to go out
// is still sent again whole after a reconnect.
constexpr size_t kPieceSize = 64 * 1024;

// The piece read last and not yet all sent; filled by read() directly, without a copy.
struct piece_buffer {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kPieceSize]};
  size_t size = 0;
  bool empty() const { return size == 0; }
};

struct feed_state {
  net_options o;
  bool device_mode = false;
  bool know_9400 = false;
  int data = -1;
  int ir = -1;
  int ir_port = IR_BASE_PORT;
  int input = STDIN_FILENO;
  int slave = -1;  // our own slave descriptor: the master never sees a hang-up while we hold it
  piece_buffer pending;
  size_t written = 0;
  bool input_done = false;
};

[[noreturn]] void fail(int code) {
  close_notice_log();
  backend_exit(code);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void send_header(feed_state& f, int fd, int port) {
  byte_buffer h = port_open_header(port_open_kind::raw, port, f.o.source, f.o.job, f.o.user, f.o.printer, nullptr);
  write_fully(fd, h.data(), h.size());
}

void open_printer_connection(feed_state& f) {
  connect_result r;
  if (!f.know_9400 && f.o.printer_port == 0) {
    r = connect_printer(netfeed_kind::raw, f.o.host, NPA_DATA_PORT, true, true, f.device_mode);
    if (r.fd >= 0) {
      f.know_9400 = true;
      send_header(f, r.fd, 1);
    } else {
      r = connect_printer(netfeed_kind::raw, f.o.host, RAW_DATA_PORT, false, false, f.device_mode);
    }
  } else {
    r = connect_printer(netfeed_kind::raw, f.o.host, NPA_DATA_PORT, false, false, f.device_mode);
    if (r.fd >= 0) send_header(f, r.fd, f.o.printer_port > 0 ? f.o.printer_port : 1);
  }
  if (r.fd < 0) {
    const int port = f.know_9400 || f.o.printer_port > 0 ? NPA_DATA_PORT : RAW_DATA_PORT;
    fail_with_notice(connect_failure_notice(f.o.host, port, r.error), 1);
  }
  set_nonblocking(r.fd, true);
  f.data = r.fd;
  net_trace("Data socket = %d\n", f.data);
}

void open_ir(feed_state& f) {
  f.ir = connect_printer(netfeed_kind::raw, f.o.host, f.ir_port, true, false, f.device_mode).fd;
  net_trace("IR socket = %d\n", f.ir);
}

void repair(feed_state& f) {
  net_trace("Detected a lost connection.  Trying to resend packet.\n");
  close_fd(f.data);
  close_fd(f.ir);
  open_ir(f);
  if (!f.pending.empty()) open_printer_connection(f);
  f.written = 0;
}

// The device name is one component below /dev, nothing that climbs out of it.
bool device_name_ok(const std::string& n) {
  if (n.empty() || n == "." || n == ".." || n.front() == '-') return false;
  for (char c : n)
    if (c == '/' || static_cast<unsigned char>(c) <= 32 || c == 127) return false;
  return true;
}

// Creates the device path with the caller's own rights: 0, or the errno that stopped it.
int create_device_path(const std::string& path) {
  pid_t pid = ::fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    use_real_ids();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) ::_exit(errno == EACCES || errno == EPERM ? 1 : 2);
    ::close(fd);
    ::_exit(0);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(st)) return EIO;
  switch (WEXITSTATUS(st)) {
    case 0: return 0;
    case 1: return EACCES;
    default: return EEXIST;
  }
}

// The link is made with the rights the path was created with.
struct real_ids_guard {
  uid_t euid = ::geteuid();
  gid_t egid = ::getegid();
  bool swapped = false;
  real_ids_guard() {
    if (euid != ::getuid() || egid != ::getgid()) {
      swapped = ::setegid(::getgid()) == 0 && ::seteuid(::getuid()) == 0;
    }
  }
  ~real_ids_guard() {
    if (swapped) {
      if (::seteuid(euid) != 0 || ::setegid(egid) != 0) ::_exit(255);
    }
  }
};

[[noreturn]] void no_pty() {
  net_trace("Could not open pty exiting\n");
  if (!backend_trace()) std::fputs("Could not open pty exiting\n", stderr);
  fail(-1);
}

void open_pty_device(feed_state& f, const std::string& path) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) no_pty();
  char name[256];
  if (::ptsname_r(master, name, sizeof name) != 0) no_pty();
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) no_pty();
  // Job data are bytes, not lines: no echo back into the job, no newline mapping.
  termios t{};
  if (::tcgetattr(slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ::fchmod(slave, 0622);
  {
    real_ids_guard g;
    ::unlink(path.c_str());
  }
  sleep_ms(netfeed_times().pty_link_wait_ms);
  {
    real_ids_guard g;
    if (::symlink(name, path.c_str()) != 0) no_pty();
  }
  net_trace("Device %s -> %s\n", path.c_str(), name);
  f.input = master;
  f.slave = slave;
}

void start_device_mode(feed_state& f) {
  if (!device_name_ok(f.o.device)) {
    nls_fprintf(stderr, 47, f.o.device);
    backend_exit(-1);
  }
  std::string path = outside_path("/dev/") + f.o.device;
  if (int err = create_device_path(path); err != 0) {
    nls_fprintf(stderr, 47, path);
    nls_fprintf(stderr, err == EACCES ? 43 : 16);
    backend_exit(-1);
  }
  set_device_link(path);
  if (!f.o.trace) {
    int null = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (null >= 0) ::dup2(null, fd);
      else ::close(fd);
    }
    if (null > STDERR_FILENO) ::close(null);
    pid_t pid = ::fork();
    if (pid < 0) fail(-1);
    if (pid > 0) {
      // The daemon owns the link now.
      std::fflush(nullptr);
      ::_exit(0);
    }
    ::setsid();
  }
  open_pty_device(f, path);
}

// Sends more of the piece on the non-blocking data socket. false: the connection was lost and is
// to be repaired (the piece then goes again, whole).
bool send_piece(feed_state& f) {
  ssize_t n = ::send(f.data, f.pending.bytes.get() + f.written, f.pending.size - f.written, MSG_NOSIGNAL);
  int err = errno;
  if (n < 0) return !check_lost_connection(n, err, f.o.host, f.device_mode);
  net_trace("Wrote %zd bytes\n", n);
  f.written += static_cast<size_t>(n);
  if (f.written >= f.pending.size) {
    f.pending.size = 0;
    f.written = 0;
  }
  return true;
}

void write_master(feed_state& f, const uint8_t* data, size_t size) {
  net_trace("Writing to slave pty\n");
  while (size > 0) {
    ssize_t n = ::write(f.input, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

[[noreturn]] void end_of_input(feed_state& f) {
  (void)f;
  close_notice_log();
  close_fd(f.data);
  close_fd(f.ir);
  backend_exit(0);
}

void relay(feed_state& f) {
  uint8_t buf[NPA_MAX_PACKET];  // printer responses
  int reads = 0;
  for (;;) {
    select_sets sets;
    sets.add_read(f.ir);
    sets.add_read(f.data);
    if (f.pending.empty()) {
      if (!f.input_done) sets.add_read(f.input);
    } else {
      sets.add_write(f.data);
    }
    if (sets.nfds == 0) end_of_input(f);
    int r = ::select(sets.nfds, &sets.rd, &sets.wr, nullptr, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_with_notice({nls_message(19)}, -1);
    }
    if (f.ir >= 0 && FD_ISSET(f.ir, &sets.rd)) {
      if (!handle_ir(f.ir, f.o.host)) close_fd(f.ir);
    }
    if (f.data >= 0 && FD_ISSET(f.data, &sets.rd)) {
      ssize_t n = ::recv(f.data, buf, sizeof buf, 0);
      int err = errno;
      if (n < 0) {
        if (check_lost_connection(n, err, f.o.host, f.device_mode)) {
          repair(f);
          continue;
        }
      } else if (n == 0) {
        net_trace("Printer closed the connection\n");
        close_fd(f.data);
        if (f.input_done) end_of_input(f);
        if (!f.pending.empty()) {
          open_printer_connection(f);
          f.written = 0;
        }
        continue;
      } else {
        if (f.device_mode) write_master(f, buf, static_cast<size_t>(n));
        printer_response(buf, static_cast<size_t>(n), f.o.responses);
      }
    }
    if (f.pending.empty() && !f.input_done && FD_ISSET(f.input, &sets.rd)) {
      ssize_t n;
      do n = ::read(f.input, f.pending.bytes.get(), kPieceSize);
      while (n < 0 && errno == EINTR);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (f.device_mode && n <= 0) {
        // We hold the slave open, so this is a passing hang-up of a writer.
        sleep_ms(50);
        continue;
      }
      if (n <= 0) {
        close_notice_log();
        if (f.data < 0) end_of_input(f);
        // The printer may still answer: keep reading until it closes or the alarm ends us.
        ::alarm(static_cast<unsigned>(netfeed_times().tail_alarm_s));
        int s = ::shutdown(f.data, SHUT_WR);
        net_trace("shutdown returned : %d\n", s);
        f.input_done = true;
        continue;
      }
      ++reads;
      f.pending.size = static_cast<size_t>(n);
      if (backend_trace())
        net_trace_bytes((std::string("Read #") + std::to_string(reads) + " from user").c_str(), f.pending.bytes.get(),
                        f.pending.size);
      f.written = 0;
      if (f.data < 0) open_printer_connection(f);
      // Most pieces go out at once; what does not waits for the socket to be writable.
      if (!send_piece(f)) repair(f);
      continue;
    }
    if (!f.pending.empty() && f.data >= 0 && FD_ISSET(f.data, &sets.wr)) {
      if (!send_piece(f)) repair(f);
    }
  }
}

}  // namespace

int sockfeed_main(int argc, char** argv) {
  save_ids();
  nls_open_catalog(0);
  feed_state f;
  f.o = parse_net_options(argc, argv, netfeed_kind::raw);
  f.device_mode = !f.o.device.empty();
  if (f.o.responses && f.device_mode) {
    nls_printf(51);
    backend_exit(-1);
  }
  apply_notice_options(f.o);
  auto& ns = notices().settings;

  install_net_signals();
  open_notice_log();

  constexpr int resp = NOTICE_RESP_USER | NOTICE_RESP_ADMIN;
  if (f.device_mode && ((ns.mail | ns.write) & resp)) {
    nls_printf(62);
    nls_printf(31);
    ns.mail &= ~resp;
    ns.write &= ~resp;
    notices().responses.reset();
  }
  if (((ns.mail | ns.write) & (NOTICE_IR_USER | NOTICE_RESP_USER)) && ns.user.empty()) {
    nls_printf(73);
    fail(-1);
  }
  if (f.o.printer_port > 0) f.ir_port = ir_port_for(f.o.printer_port);
  else f.ir_port = f.o.ir_port_option.value_or(IR_BASE_PORT);
  trace_settings(f.o, f.ir_port, f.o.printer_port > 0 ? NPA_DATA_PORT : RAW_DATA_PORT);

  if (!f.o.input_file.empty() && !f.device_mode) {
    f.input = ::open(f.o.input_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.input < 0) {
      std::perror(f.o.input_file.c_str());
      fail(1);
    }
  }
  if (f.device_mode) start_device_mode(f);
  else open_printer_connection(f);
  open_ir(f);
  relay(f);
  return 0;
}

}  // namespace kv
