// Job notices of the network back ends (terminal write, mail, log file, standard error), apart
// from the back ends because both send them.
#include "backends/notices.h"

#include <fcntl.h>
#include <paths.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmpx.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/paths.h"
#include "nls/nls.h"

namespace kv {

namespace {
// The ids as they were when first saved. open_notice_log needs them to get back after its
// temporary switch, and the children take their final ids from here, so saving has to precede any
// change.
struct saved_ids {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  bool saved = false;
};
saved_ids& ids() {
  static saved_ids s;
  return s;
}
bool& trace_flag() {
  static bool on = false;
  return on;
}

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void send_all(int fd, std::string_view s) {
  while (!s.empty()) {
    // A mailer that has gone gives EPIPE here instead of a SIGPIPE that would end the back end.
    // When the send time limit of the socket runs out, send fails too and the rest of the text is
    // dropped.
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Returns the exit status, 0 to 255, or -1 when the child was ended by a signal, as the alarm in
// the terminal children does.
int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One line of a header: no line break may end the header early or add a field.
std::string header_text(std::string_view s) {
  // safe_text lets line breaks and tabs through, so they are handled here: trailing ones are cut
  // and inner ones become blanks. Example: "a\nb\n" gives "a b".
  std::string t = safe_text(s);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\t')) t.pop_back();
  for (char& c : t)
    if (c == '\n' || c == '\t') c = ' ';
  return t;
}

// A login line names a terminal below /dev: a relative path that cannot climb out of it.
bool line_ok(std::string_view line) {
  if (line.empty() || line.front() == '/') return false;
  // The four tests cover ".." as the whole text, at the start, at the end and in the middle.
  // "pts/3" passes, "../x" and "/dev/tty1" do not, and a name like "..x" is no climb and passes.
  if (line == ".." || line.starts_with("../") || line.ends_with("/..") ||
      line.find("/../") != std::string_view::npos)
    return false;
  for (char c : line)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return false;
  return true;
}

// A terminal that stops taking output must not hold the back end for ever.
constexpr unsigned kTerminalWriteLimit = 20;
}  // namespace

// The one state behind the notices: the settings are filled in first, open_notice_log then creates
// the log and the response collection from them, and close_notice_log ends both.
notice_state& notices() {
  static notice_state s;
  return s;
}

// Reads one or two of i and l, then one or two of u and a. Example: "ilu" sets ir, resp and user,
// and adds NOTICE_IR_USER and NOTICE_RESP_USER. The bits change only after the whole text has been
// accepted, so a bad selector leaves them as they were.
std::optional<selector_error> notice_selectors(std::string_view arg, int& bits) {
  size_t i = 0;
  bool ir = false, resp = false;
  auto kind = [&](char c) {
    if (c == 'i') ir = true;
    else if (c == 'l') resp = true;
    else return false;
    return true;
  };
  if (arg.empty() || !kind(arg[0])) return selector_error{69, arg.empty() ? '\0' : arg[0], {}};
  i = 1;
  // A second letter counts only when it differs from the first. In "iiu" the second i is therefore
  // read as the addressee and gives error 71.
  if (i < arg.size() && arg[i] != arg[0] && (arg[i] == 'i' || arg[i] == 'l')) {
    kind(arg[i]);
    ++i;
  }
  if (i >= arg.size()) return selector_error{52, 0, {}};
  bool user = false, admin = false;
  auto who = [&](char c) {
    if (c == 'u') user = true;
    else if (c == 'a') admin = true;
    else return false;
    return true;
  };
  if (!who(arg[i])) return selector_error{71, arg[i], {}};
  ++i;
  // The same rule for the addressee: "iua" is complete, while in "iuu" the second u is left over
  // and is reported as the rest with error 22.
  if (i < arg.size() && arg[i] != arg[i - 1] && (arg[i] == 'u' || arg[i] == 'a')) {
    who(arg[i]);
    ++i;
  }
  if (i < arg.size()) return selector_error{22, 0, std::string(arg.substr(i))};
  if (ir && user) bits |= NOTICE_IR_USER;
  if (ir && admin) bits |= NOTICE_IR_ADMIN;
  if (resp && user) bits |= NOTICE_RESP_USER;
  if (resp && admin) bits |= NOTICE_RESP_ADMIN;
  return std::nullopt;
}

void print_selector_error(const selector_error& e, std::string_view arg) {
  switch (e.message) {
    case 69: nls_printf(69, e.letter); break;
    case 71: nls_printf(71, e.letter); break;
    case 22: nls_printf(22, std::string(arg), e.rest); break;
    default: nls_printf(e.message); break;
  }
  std::fflush(stdout);
}

void save_ids() {
  auto& s = ids();
  ::getresuid(&s.ruid, &s.euid, &s.suid);
  ::getresgid(&s.rgid, &s.egid, &s.sgid);
  s.saved = true;
}

// Children only: they end soon after, so the switch is for good.
void use_real_ids() {
  auto& s = ids();
  if (!s.saved) save_ids();
  // The group goes first, because once the user id has given up its privilege the group could no
  // longer be changed. Setting real, effective and saved ids together leaves no way back. A child
  // that cannot switch ends at once rather than going on with the wrong rights.
  if (::setresgid(s.rgid, s.rgid, s.rgid) != 0 || ::setresuid(s.ruid, s.ruid, s.ruid) != 0) ::_exit(255);
}

// The counterpart for the terminal children: they keep the rights the program runs with, which
// opening another user's terminal may need, and the real ids are brought into line with them.
void use_effective_ids() {
  auto& s = ids();
  if (!s.saved) save_ids();
  if (::setresgid(s.egid, s.egid, s.egid) != 0 || ::setresuid(s.euid, s.euid, s.euid) != 0) ::_exit(255);
}

std::string notice_time() {
  std::time_t now = std::time(nullptr);
  char buf[64];
  if (!::ctime_r(&now, buf)) return {};
  std::string t(buf);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

std::string notice_header() {
  const auto& p = notices().settings.printer;
  if (p.empty()) return nls_message(37, notice_time());
  return nls_message(38, safe_text(p), notice_time());
}

// Control bytes become caret pairs, so text from a printer or the environment cannot steer a
// terminal: 27 gives "^[" because 27 + 64 is 91, and 127 gives "^?". Bytes from 128 up pass
// unchanged, which keeps multibyte text whole.
std::string safe_text(std::string_view s) {
  std::string t;
  t.reserve(s.size());
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\t' || (u >= 32 && u != 127)) {
      t += c;
    } else {
      t += '^';
      t += u == 127 ? '?' : static_cast<char>(u + 64);
    }
  }
  return t;
}

bool mail_address_ok(std::string_view a) {
  // A leading '-' could be taken for an option by a mailer. Blanks and control bytes are refused
  // below.
  if (a.empty() || a.size() > 1023 || a.front() == '-') return false;
  for (char c : a)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return false;
  return true;
}

std::FILE* backend_trace() {
  if (!trace_flag()) return nullptr;
  return notices().log ? notices().log : stderr;
}
void set_backend_trace(bool on) { trace_flag() = on; }

void open_notice_log() {
  auto& n = notices();
  int sel = n.settings.mail | n.settings.write;
  // The collection exists only if some selector asks for responses. It starts with exactly two
  // items, and close_notice_log relies on that number to see whether a response was ever added.
  if (sel & (NOTICE_RESP_USER | NOTICE_RESP_ADMIN)) {
    n.responses.emplace();
    n.responses->items.push_back(notice_header());
    n.responses->items.push_back(nls_message(59));
  }
  if (n.settings.log_file.empty()) return;
  // The log is opened with the real ids: a file the caller could not open himself is not used,
  // and no test-then-open gap is left between the check and the open.
  auto& s = ids();
  if (!s.saved) save_ids();
  bool swap = s.euid != s.ruid || s.egid != s.rgid;
  if (swap && (::setegid(s.rgid) != 0 || ::seteuid(s.ruid) != 0)) return;
  // O_NOFOLLOW refuses a log name that is itself a symbolic link, O_APPEND keeps earlier entries,
  // and O_CLOEXEC keeps the descriptor out of the mailer.
  int fd = ::open(n.settings.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (swap) {
    // The user id returns first, the reverse of the way in: setting the group back may need the
    // privilege that comes with it. If either fails, the log is given up.
    if (::seteuid(s.euid) != 0 || ::setegid(s.egid) != 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
  }
  if (fd < 0) return;
  n.log = ::fdopen(fd, "a");
  if (!n.log) {
    ::close(fd);
    return;
  }
  std::fprintf(n.log, "--- %s ---\n", notice_time().c_str());
  for (const char* name : {"printer", "user", "title", "request_id"}) {
    if (const char* v = std::getenv(name)) std::fprintf(n.log, "%-11s:%s\n", name, safe_text(v).c_str());
  }
  std::fflush(n.log);
}

void dispatch_notice(int kind, const string_array& lines) {
  auto& n = notices();
  // The log receives notices of both kinds as they occur. Standard error gets interventions alone,
  // and responses are merely collected for close_notice_log, so that a talkative printer does not
  // cause one mail per line.
  if (n.log) {
    std::fputs(nls_message(59).c_str(), n.log);
    for (const auto& l : lines.items) std::fputs(safe_text(l).c_str(), n.log);
    std::fputs("\n", n.log);
    std::fflush(n.log);
  }
  if (n.settings.to_stderr && kind == NOTICE_INTERVENTION) {
    for (const auto& l : lines.items) write_all(STDERR_FILENO, safe_text(l));
  }
  if (kind == NOTICE_RESPONSE) {
    if (n.responses)
      for (const auto& l : lines.items) n.responses->items.push_back(l);
    return;
  }
  if (kind != NOTICE_INTERVENTION) return;
  if (n.settings.write & NOTICE_IR_USER) notify_user(n.settings.user, lines);
  if (n.settings.write & NOTICE_IR_ADMIN) notify_user(n.settings.admin, lines);
  if (n.settings.mail & NOTICE_IR_USER) mail_notice(n.settings.user, lines);
  if (n.settings.mail & NOTICE_IR_ADMIN) mail_notice(n.settings.admin, lines);
}

void close_notice_log() {
  auto& n = notices();
  if (n.log) {
    std::fprintf(n.log, "--- %s ---\n", notice_time().c_str());
    std::fclose(n.log);
    // From here backend_trace falls back to standard error instead of using a closed stream.
    n.log = nullptr;
  }
  if (!n.responses) return;
  // The collection is taken out and reset before anything is sent, so a second call finds nothing
  // and sends nothing twice.
  string_array collected = std::move(*n.responses);
  n.responses.reset();
  if (collected.items.size() <= 2) return;
  if (n.settings.write & NOTICE_RESP_USER) notify_user(n.settings.user, collected);
  if (n.settings.write & NOTICE_RESP_ADMIN) notify_user(n.settings.admin, collected);
  if (n.settings.mail & NOTICE_RESP_USER) mail_notice(n.settings.user, collected);
  if (n.settings.mail & NOTICE_RESP_ADMIN) mail_notice(n.settings.admin, collected);
}

int notify_user(const std::string& address, const string_array& lines) {
  if (address.empty()) return write_to_console(lines);
  std::string name = address;
  // Example: on a machine whose node name is "alpha", "op@alpha" is looked up as the local user
  // "op", while "op@beta" goes by mail with the full address. The comparison is exact, so a longer
  // domain form of the same machine counts as foreign.
  if (auto at = address.find('@'); at != std::string::npos) {
    struct utsname u;
    if (::uname(&u) != 0 || address.substr(at + 1) != u.nodename) return mail_notice(address, lines);
    name = address.substr(0, at);
  }
  int r = write_to_user_tty(name, lines);
  // -1 covers a user without a usable login line, a failed fork and a child stopped by its alarm;
  // mail takes over in these cases.
  if (r == -1) return mail_notice(address, lines);
  return r + 1;
}

int mail_notice(const std::string& address, const string_array& lines) {
  if (address.empty()) return write_to_console(lines);
  if (!mail_address_ok(address)) return -1;
  const std::string mailer = outside_path("/usr/sbin/sendmail");
  // A socket rather than a pipe: a mailer that goes away early must not raise SIGPIPE here.
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(sv[0]);
    ::close(sv[1]);
    return -1;
  }
  // Both socket ends are close-on-exec, but the copy dup2 puts on standard input is not. If the
  // mailer inherited sv[0], it would hold the sending end open itself and never see the end of its
  // input.
  if (pid == 0) {
    ::dup2(sv[1], STDIN_FILENO);
    ::shutdown(STDIN_FILENO, SHUT_WR);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    use_real_ids();
    // "--" ends the options, so the address is taken as an address, and "-i" keeps a line with a
    // single dot from ending the message early. No shell is involved, so nothing in the address is
    // expanded.
    const char* argv[] = {"sendmail", "-i", "--", address.c_str(), nullptr};
    ::execv(mailer.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(sv[1]);
  // A mailer that stops reading must not hold the job for ever.
  timeval limit{60, 0};
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string msg = "subject: " + header_text(lines.items.empty() ? std::string() : lines.items[0]) + "\n";
  const auto& printer = notices().settings.printer;
  if (!printer.empty()) msg += "from: " + header_text(printer) + "\n";
  msg += "\n";
  for (const auto& l : lines.items) msg += safe_text(l);
  msg += "\n.\n";
  // The socket has to be closed between sending and waiting: the mailer reads until end of input,
  // so waiting first would leave both processes waiting for each other.
  send_all(sv[0], msg);
  ::close(sv[0]);
  return wait_child(pid);
}

// No value means the login records cannot be read; an empty string means they were read but hold
// no usable line for this user. write_to_user_tty treats both as -1.
std::optional<std::string> find_user_tty(const std::string& user) {
  const std::string path = outside_path(_PATH_UTMPX);
  if (::access(path.c_str(), R_OK) != 0) return std::nullopt;
  if (::utmpxname(path.c_str()) != 0) return std::nullopt;
  ::setutxent();
  std::optional<std::string> chosen;
  while (const utmpx* r = ::getutxent()) {
    if (r->ut_type != USER_PROCESS) continue;
    // The fields of a login record need not end in a zero byte when they are full, hence the
    // length limit.
    std::string name(r->ut_user, ::strnlen(r->ut_user, sizeof r->ut_user));
    if (name != user) continue;
    std::string line(r->ut_line, ::strnlen(r->ut_line, sizeof r->ut_line));
    if (!line_ok(line)) continue;
    if (!chosen) {
      chosen = line;
      continue;
    }
    // A first match other than the console is final. The console gives way only to a line that
    // sorts before it, so a later "pts/3" does not replace it.
    if (*chosen != "console") break;
    if (line == "console") break;
    if (line < "console") chosen = line;
  }
  ::endutxent();
  if (!chosen) return std::string();
  return "/dev/" + *chosen;
}

int write_to_user_tty(const std::string& user, const string_array& lines) {
  auto tty = find_user_tty(user);
  if (!tty || tty->empty()) return -1;
  const std::string path = outside_path(*tty);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    use_effective_ids();
    // The parent's handler would clean up after the parent: the child just ends.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(kTerminalWriteLimit);
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    // The isatty test keeps the text out of an ordinary file or another device that happens to
    // have this name.
    if (fd < 0 || !::isatty(fd)) ::_exit(255);
    std::string out = "\a\n";
    for (const auto& l : lines.items) out += safe_text(l);
    out += "\n<EOT>\n";
    write_all(fd, out);
    ::_exit(0);
  }
  return wait_child(pid);
}

int write_to_terminal(const std::string& path, const string_array& lines) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    use_effective_ids();
    // The parent's handler would clean up after the parent: the child just ends.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(kTerminalWriteLimit);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !::isatty(fd)) ::_exit(255);
    termios saved{}, t{};
    bool have = ::tcgetattr(fd, &saved) == 0;
    if (have) {
      t = saved;
      // ONLCR makes each line feed a carriage return and line feed; on a terminal left in raw mode
      // the lines would otherwise run off in steps.
      t.c_oflag |= OPOST | ONLCR;
      ::tcsetattr(fd, TCSANOW, &t);
    }
    std::string out = "\n\a";
    for (const auto& l : lines.items) out += safe_text(l);
    out += "\n";
    write_all(fd, out);
    // TCSADRAIN waits until the text has been sent before the old settings return, otherwise its
    // last part could go out under them.
    if (have) ::tcsetattr(fd, TCSADRAIN, &saved);
    ::_exit(0);
  }
  return wait_child(pid);
}

int write_to_console(const string_array& lines) { return write_to_terminal(outside_path("/dev/console"), lines); }

namespace detail {
void notices_reset_for_tests() {
  auto& n = notices();
  // The log is closed before the state is replaced, since the assignment would lose the pointer to
  // it. The saved ids are kept.
  if (n.log) std::fclose(n.log);
  n = notice_state{};
  trace_flag() = false;
}
}  // namespace detail

}  // namespace kv
