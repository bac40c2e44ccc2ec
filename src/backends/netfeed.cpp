// What jobfeed and sockfeed share: options, connections and their errors, the IR port, printer
// responses, signals and the way out.
#include "backends/netfeed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <getopt.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "nls/nls.h"
#include "backends/notices.h"
#include "printpath/transport_strcpy.h"

namespace kv {

namespace {
// The option buffers of the back ends and their lengths.
std::string cut(const char* s, size_t n) {
  // The buffer has room for n characters and a terminator. The resize then cuts it at the first
  // zero byte, since a std::string left at full length would carry the padding into comparisons
  // and into the joined notice texts.
  std::string buf(n + 1, '\0');
  bounded_strcpy(buf.data(), s, n + 1);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

[[noreturn]] void option_failure(int message) {
  // The message ends up as exit status 255, since backend_exit keeps the low eight bits of -1.
  nls_printf(message);
  std::fflush(stdout);
  backend_exit(-1);
}

// -p: a printer port 1..9, or i / l followed by a port number.
void parse_port_option(const char* arg, net_options& o) {
  std::string_view a(arg);
  char which = 0;
  if (!a.empty() && (a[0] == 'i' || a[0] == 'l')) {
    which = a[0];
    a.remove_prefix(1);
  }
  // Reading stops after six digits, so v stays at or below 999999 and cannot overflow. A seventh
  // digit leaves digits short of a.size() and the option fails. Example: "i9100" gives which = 'i'
  // and v = 9100, while "12" without a letter parses but falls outside 1..9.
  size_t digits = 0;
  long v = 0;
  while (digits < a.size() && a[digits] >= '0' && a[digits] <= '9' && digits < 6) v = v * 10 + (a[digits++] - '0');
  bool ok = digits > 0 && digits == a.size();
  if (ok && which == 0 && (v < 1 || v > 9)) ok = false;
  if (ok && which != 0 && (v < 1 || v > 65535)) ok = false;
  if (!ok) {
    // The second argument shows the part that could not be used: for "4x" it is "x". When the
    // digits are well formed but out of range, as in "12", nothing is left over and the whole
    // number is shown instead.
    nls_printf(22, std::string(arg), std::string(digits < a.size() ? a.substr(digits) : a));
    std::fflush(stdout);
    backend_exit(-1);
  }
  if (which == 'i') o.ir_port_option = static_cast<int>(v);
  else if (which == 'l') o.resp_port_option = static_cast<int>(v);
  else o.printer_port = static_cast<int>(v);
}

// A plain array rather than a std::string, because on_end_signal reads it at moments when a string
// could be half changed. An empty first byte means there is no link to remove.
char g_device_link[4096];

// Runs in signal context, so it keeps to fcntl, unlink and _exit: stdio buffers are not flushed
// and exit handlers do not run. SIGPIPE gives 255, which is what backend_exit(-1) gives as well.
extern "C" void on_end_signal(int sig) {
  int code = sig == SIGPIPE ? 255 : 0;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    // O_NONBLOCK belongs to the open file description, which other processes may share. Left set,
    // it would outlast this program and make their reads and writes fail with EAGAIN.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  if (g_device_link[0]) ::unlink(g_device_link);
  ::_exit(code);
}

void add_bit_lines(const char* title, int bits) {
  net_trace("%s", title);
  if (bits & NOTICE_IR_USER) net_trace("\tintervention to user\n");
  if (bits & NOTICE_IR_ADMIN) net_trace("\tintervention to administrator\n");
  if (bits & NOTICE_RESP_USER) net_trace("\tprinter responses to user\n");
  if (bits & NOTICE_RESP_ADMIN) net_trace("\tprinter responses to administrator\n");
}
}  // namespace

// Callers get a reference to the one instance, so a changed value counts from the next wait on, in
// every function here that reads it.
netfeed_timing& netfeed_times() {
  static netfeed_timing t;
  return t;
}

void sleep_ms(int ms) {
  if (ms <= 0) return;
  // Example: 2500 ms becomes 2 s and 500000000 ns. nanosleep writes the unslept time back into ts,
  // so after an interruption the loop waits for the remainder and does not start again from the
  // full time.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Has to run before open_notice_log, which reads the log file name and the mail and write bits
// from these settings to decide what to open and collect.
void apply_notice_options(const net_options& o) {
  auto& ns = notices().settings;
  ns.user = o.user;
  ns.admin = o.admin;
  ns.printer = o.printer;
  ns.mail = o.mail;
  ns.write = o.write;
  ns.log_file = o.log_file;
  ns.to_stderr = o.responses;
  set_backend_trace(o.trace);
}

net_options parse_net_options(int argc, char** argv, netfeed_kind kind) {
  net_options o;
  // The two strings differ in -c and -S, which only jobfeed takes, and in -d: there it is a plain
  // trace switch, while for sockfeed it needs a device argument.
  const char* optstring = kind == netfeed_kind::npa ? "h:u:M:a:c:n:j:s:p:m:w:l:rf:S:xdD" : "h:u:M:a:n:j:s:p:m:w:l:rf:xDd:";
  // Set by the presence of -h, not by its text. With -h the operands are not looked at; an empty
  // -h argument is caught by the later check on o.host.
  bool have_host = false;
  ::optind = 1;
  int c;
  while ((c = ::getopt(argc, argv, optstring)) != -1) {
    switch (c) {
      case 'h': o.host = cut(optarg, 127); have_host = true; break;
      case 'u': case 'M': o.user = cut(optarg, 254); break;
      case 'a': o.admin = cut(optarg, 254); break;
      case 'c': o.domain = cut(optarg, 1023); break;
      case 'n': o.printer = cut(optarg, 254); break;
      case 'j': o.job = cut(optarg, 254); break;
      case 's': o.source = cut(optarg, 254); break;
      case 'p': parse_port_option(optarg, o); break;
      case 'm':
      case 'w': {
        int& bits = c == 'm' ? o.mail : o.write;
        // The selectors are added to the bits already there, so a repeated option accumulates: "-m
        // iu -m la" asks for both interventions to the user and responses to the administrator.
        if (auto e = notice_selectors(optarg, bits)) {
          print_selector_error(*e, optarg);
          backend_exit(-1);
        }
        break;
      }
      case 'l': o.log_file = cut(optarg, 1023); break;
      case 'r': o.responses = true; break;
      case 'f': o.input_file = cut(optarg, 1023); break;
      case 'S': o.server = cut(optarg, 254); break;
      case 'x': case 'D': o.trace = true; break;
      case 'd':
        if (kind == netfeed_kind::npa) o.trace = true;
        else o.device = cut(optarg, 254);
        break;
      default:
        // getopt has said which option was wrong; this says what the right ones are.
        std::fputs(net_usage_text(kind), stdout);
        backend_exit(-1);
    }
  }
  int operands = argc - ::optind;
  if (!have_host) {
    // The count is tested first, so argv[optind] is read only when exactly one operand exists.
    if (operands != 1 || argv[::optind][0] == '\0') option_failure(53);
    o.host = cut(argv[::optind], 127);
  }
  if (o.host.empty()) option_failure(53);
  return o;
}

void set_device_link(const std::string& path) {
  bounded_strcpy(g_device_link, path.c_str(), sizeof g_device_link);
}

void backend_exit(int code) {
  // Blocking mode comes back before the flush below: on a non-blocking standard output a full pipe
  // would make that flush fail with EAGAIN and lose buffered text.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  if (g_device_link[0]) ::unlink(g_device_link);
  std::fflush(nullptr);
  std::exit(code & 0xFF);
}

void install_net_signals() {
  struct sigaction sa{};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  // The mask is filled completely before the first handler is installed. While one of these
  // signals is being handled the others stay blocked, so the cleanup is not entered a second time.
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGTSTP, SIGUSR1, SIGUSR2, SIGPIPE}) {
    sigaddset(&sa.sa_mask, s);
  }
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGTSTP, SIGUSR1, SIGUSR2, SIGPIPE}) {
    ::sigaction(s, &sa, nullptr);
  }
}

bool resolve_ipv4(const std::string& host, uint8_t ip[4]) {
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
    std::memcpy(ip, &a, 4);
    return true;
  }
  bool letter = false;
  for (char c : host)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
  if (!letter) return false;
  addrinfo hints{};
  // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid. The first address
  // of the result is used and the others are ignored.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
  std::memcpy(ip, &sin->sin_addr, 4);
  ::freeaddrinfo(res);
  return true;
}

std::string dotted(const uint8_t ip[4]) {
  char buf[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, ip, buf, sizeof buf);
  return buf;
}

// The order of the items matters: mail_notice takes the first one, the header, as the subject of
// the mail.
string_array condition_notice(const std::string& host, const std::string& what) {
  string_array lines;
  lines.items.push_back(notice_header());
  lines.items.push_back(nls_message(57) + host + "\n");
  lines.items.push_back(nls_message(56) + what);
  return lines;
}

void send_notice(const string_array& lines) { dispatch_notice(NOTICE_INTERVENTION, lines); }
void send_notice(std::initializer_list<std::string> l) {
  string_array lines;
  lines.items.assign(l.begin(), l.end());
  send_notice(lines);
}

void failure_notice(const string_array& lines) {
  send_notice(lines);
  if (notices().settings.to_stderr) return;  // -r has shown it there already
  std::string text;
  for (const auto& l : lines.items) text += safe_text(l);
  if (!text.empty() && text.back() != '\n') text += '\n';
  // The text goes out through write, past stdio, so anything stdio still holds for standard error
  // is pushed out first to keep the order.
  std::fflush(stderr);
  for (size_t off = 0; off < text.size();) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

void failure_notice(std::initializer_list<std::string> l) {
  string_array lines;
  lines.items.assign(l.begin(), l.end());
  failure_notice(lines);
}

void fail_with_notice(const string_array& lines, int code) {
  // close_notice_log delivers the printer responses collected so far and ends the log.
  // backend_exit does neither, so it has to come last.
  failure_notice(lines);
  close_notice_log();
  backend_exit(code);
}

void fail_with_notice(std::initializer_list<std::string> l, int code) {
  string_array lines;
  lines.items.assign(l.begin(), l.end());
  fail_with_notice(lines, code);
}

string_array connect_failure_notice(const std::string& host, int port, int err) {
  return condition_notice(host, nls_message(20) + std::to_string(err) + " (" + std::strerror(err) + ", port " +
                                    std::to_string(port) + ")\n");
}

const char* net_usage_text(netfeed_kind kind) {
  if (kind == netfeed_kind::npa)
    return "usage: jobfeed -u user [-a admin] [-c domain] [-n printer] [-j job] [-s source_host]\n"
           "               [-p n | -p iPORT | -p lPORT] [-m sel] [-w sel] [-l logfile] [-r] [-f file]\n"
           "               [-S server] [-x | -d | -D] {-h host | host}\n"
           "       sel: i, l, il or li followed by u, a, ua or au\n";
  return "usage: sockfeed [-u user] [-a admin] [-n printer] [-j job] [-s source_host]\n"
         "                [-p n | -p iPORT | -p lPORT] [-m sel] [-w sel] [-l logfile] [-r | -d device]\n"
         "                [-f file] [-x | -D] {-h host | host}\n"
         "       sel: i, l, il or li followed by u, a, ua or au\n";
}

void set_nonblocking(int fd, bool on) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return;
  ::fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
}

connect_result connect_printer(netfeed_kind kind, const std::string& host, int port, bool once, bool probe,
                               bool device_mode) {
  uint8_t ip[4];
  if (!resolve_ipv4(host, ip)) {
    // The job cannot reach a printer whose name means nothing: a failure, never "printed".
    auto lines = condition_notice(host, nls_message(49) + host + nls_message(15));
    // Forces a notice to the administrator even when no -w option asked for one. With no
    // administrator named, notify_user writes it to the console.
    notices().settings.write |= NOTICE_IR_ADMIN;
    fail_with_notice(lines, -1);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  std::memcpy(&sa.sin_addr, ip, 4);
  int timeouts = 0;
  // The name was resolved once, before the loop, so each retry goes to the same address. A new
  // socket is made per attempt, because the state of a socket after a failed connect is not
  // specified.
  for (;;) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {-1, errno};
    net_trace("Connecting to %s port %d\n", host.c_str(), port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      // With linger on, close waits up to linger_s seconds for data still queued, so the tail of a
      // job is not dropped when the descriptor is closed.
      linger lg{1, netfeed_times().linger_s};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      net_trace("Connected to port %d, socket %d\n", port, fd);
      return {fd, 0};
    }
    // Saved before close and the trace, since either may overwrite errno.
    int err = errno;
    ::close(fd);
    net_trace("connect to port %d failed: errno = %d\n", port, err);
    switch (err) {
      case EINTR:
        if (once) return {-1, err};
        continue;
      case ETIMEDOUT:
        if (once) return {-1, err};
        // Three time-outs are retried and the fourth gives up. This limit holds for raw outside
        // device mode; npa and device mode keep trying, with retry_ms between attempts.
        if (kind == netfeed_kind::raw && !device_mode && ++timeouts > 3) return {-1, err};
        sleep_ms(netfeed_times().retry_ms);
        continue;
      case ECONNREFUSED:
        if (once || probe) return {-1, err};
        sleep_ms(kind == netfeed_kind::raw ? netfeed_times().refused_retry_ms : netfeed_times().retry_ms);
        continue;
      case ENETUNREACH:
      case EHOSTUNREACH:
        // Unreachable hosts split three ways: npa gets EHOSTUNREACH back without a notice,
        // ENETUNREACH with one, and raw sends the notice for both and ends the program with status
        // 0.
        if (err == EHOSTUNREACH && kind == netfeed_kind::npa) return {-1, err};
        failure_notice(condition_notice(host, host + nls_message(72)));
        if (kind == netfeed_kind::raw) {
          close_notice_log();
          backend_exit(0);
        }
        return {-1, err};
      default:
        return {-1, err};
    }
  }
}

// The caller has to save errno straight after the failed call and pass it as err. An error outside
// the list, such as EPIPE, returns true without a notice and leaves the repair to the caller.
bool check_lost_connection(ssize_t result, int err, const std::string& host, bool device_mode) {
  if (result >= 0) return false;
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return false;
  switch (err) {
    case ENXIO: case ENETDOWN: case ENETRESET: case ECONNABORTED: case ECONNRESET: case ESHUTDOWN:
    case ETIMEDOUT: {
      auto lines = condition_notice(host, nls_message(13));
      if (device_mode) {
        send_notice(lines);
        net_trace("Connection was lost.  Continuing program.\n");
        return true;
      }
      notices().settings.write |= NOTICE_IR_ADMIN;
      fail_with_notice(lines, -1);
    }
    default:
      return true;
  }
}

int write_fully(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE result. Without it SIGPIPE would be raised,
    // and on_end_signal would end the program before the caller could react.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The poll has no time limit, so this call lasts as long as the peer accepts nothing. An
      // interrupted poll just leads to another send.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    return n < 0 ? errno : EPIPE;
  }
  return 0;
}

bool send_pending(int fd, byte_buffer& pending, size_t& written, const std::string& host, bool device_mode) {
  // One send per call, from the offset in written, so a relay loop is not held up. Example: of
  // 4096 pending bytes 1000 go out, written becomes 1000, and the next call offers the remaining
  // 3096. EAGAIN changes neither value and returns true.
  ssize_t n = ::send(fd, pending.data() + written, pending.size() - written, MSG_NOSIGNAL);
  int err = errno;
  if (n < 0) return !check_lost_connection(n, err, host, device_mode);
  net_trace("Wrote %zd bytes\n", n);
  written += static_cast<size_t>(n);
  if (written >= pending.size()) {
    pending.clear();
    written = 0;
  }
  return true;
}

bool handle_ir(int ir_fd, const std::string& host) {
  uint8_t buf[256];
  ssize_t n;
  // The first byte is the length of the whole message, itself included, so it is read alone. As it
  // is at most 255, the 256-byte buffer always suffices.
  do n = ::recv(ir_fd, buf, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    net_trace("IR connection closed by the print server\n");
    return false;
  }
  size_t want = buf[0];
  if (want < IR_MIN_LENGTH) {
    net_trace("Bad IR message length %zu\n", want);
    return false;
  }
  size_t have = 1;
  while (have < want) {
    pollfd p{ir_fd, POLLIN, 0};
    // The limit applies to each wait, not to the message as a whole: every piece that arrives
    // starts it afresh. Running out of time drops the connection, as the start of the next message
    // could no longer be found.
    int r = ::poll(&p, 1, netfeed_times().ir_rest_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t m = ::recv(ir_fd, buf + have, want - have, 0);
    if (m < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (m <= 0) return false;
    have += static_cast<size_t>(m);
  }
  ir_message msg;
  ir_parse(buf, have, msg);
  net_trace_bytes("IR message", msg.bytes.data(), msg.bytes.size());
  byte_buffer answer = ir_answer(msg);
  // The answer goes out before the notice, because sending a notice may wait for a mailer or a
  // terminal and the print server would wait with it. Condition 0 is answered but causes no
  // notice.
  if (write_fully(ir_fd, answer.data(), answer.size()) != 0) return false;
  if (msg.condition() != 0) {
    send_notice(condition_notice(host, std::string(ir_condition_name(msg.condition())) + "\n"));
  }
  return true;
}

void printer_response(const uint8_t* data, size_t size, bool to_stdout) {
  net_trace_bytes("Printer input", data, size);
  if (to_stdout) {
    size_t off = 0;
    while (off < size) {
      ssize_t n = ::write(STDOUT_FILENO, data + off, size - off);
      if (n < 0 && errno == EINTR) continue;
      // A failed write ends the copy to standard output but not the function: the response still
      // reaches the notices below.
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  string_array lines;
  lines.items.push_back(printable_response(data, size));
  dispatch_notice(NOTICE_RESPONSE, lines);
}

void net_trace(const char* format, ...) {
  std::FILE* f = backend_trace();
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  // Flushed per call, because on_end_signal leaves through _exit, which would discard buffered
  // trace lines.
  std::fflush(f);
}

void net_trace_bytes(const char* what, const uint8_t* data, size_t size) {
  std::FILE* f = backend_trace();
  if (!f) return;
  std::fprintf(f, "%s (%zu bytes) |", what, size);
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    std::fputc(c < 32 || c >= 127 ? '.' : c, f);
  }
  std::fputs("|\n", f);
  std::fflush(f);
}

void trace_settings(const net_options& o, int ir_port, int data_port) {
  // Spares the formatting when no trace is on. Without -p lN the response port shown is the data
  // port.
  if (!backend_trace()) return;
  net_trace("Host = %s\nIR port = %d\nResp port = %d\nlogfile = %s\n", o.host.c_str(), ir_port,
            o.resp_port_option.value_or(data_port), o.log_file.c_str());
  net_trace("user = %s\nadmin = %s\n", o.user.c_str(), o.admin.c_str());
  add_bit_lines("Write options :\n", o.write);
  add_bit_lines("Mail options :\n", o.mail);
}

}  // namespace kv
