// Starts a simulated management server for a test and steers it.
#include "simserver_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "test_root.h"

namespace kvtest {

namespace {

// Runs kvsimserver as a child process for a test and talks to it line by line. The constructor
// makes a temporary directory for the log, the control socket and an optional scenario, then calls
// start_once until one start succeeds. start_once waits for a "ready" line on the child's stdout
// before it connects the control socket. After that, command() carries each request and its reply,
// and pending_ keeps bytes read past a reply for the next one. stop() must end the child before
// the destructor removes the directory. Time limits are measured on the monotonic clock.
int64_t mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads one line from fd, keeping what follows it in pending; false on time-out or EOF.
bool read_line(int fd, std::string& pending, std::string& line, int timeout_ms) {
  int64_t end = mono_ms() + timeout_ms;
  for (;;) {
    // Looks at the buffered text first, so a line that arrived with an earlier read is returned
    // without touching fd.
    auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    // The deadline is fixed at entry, so interrupted polls and partial lines do not extend the
    // wait.
    int64_t left = end - mono_ms();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[4096];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    pending.append(buf, static_cast<size_t>(r));
  }
}

// Waits for the child; kills it when it does not end in time.
int reap(pid_t pid, int timeout_ms) {
  int64_t end = mono_ms() + timeout_ms;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    // WNOHANG gives 0 while the child runs; a negative result means there is nothing to wait for.
    if (r < 0) return -1;
    if (mono_ms() >= end) {
      kill(pid, SIGKILL);
      // This wait may block because SIGKILL cannot be ignored; it collects the child so that no
      // zombie stays behind.
      waitpid(pid, &status, 0);
      return status;
    }
    usleep(10000);
  }
}

}  // namespace

std::string simserver_scenario(std::string_view name) {
  return std::string(KV_SIMSERVER_SCENARIOS) + "/" + std::string(name);
}

std::string fresh_loopback_address() {
  // 127.64.0.0 and up, spread by process id, so that parallel tests rarely meet; the server
  // reports a taken address and the caller tries the next one.
  static std::atomic<unsigned> counter{0};
  unsigned pid = static_cast<unsigned>(getpid());
  unsigned n = counter++;
  unsigned a = 64 + (pid % 128);
  unsigned b = (pid / 128) % 256;
  unsigned c = 1 + (n % 254);
  return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

SimServer::SimServer(SimServerOptions opts) {
  namespace fs = std::filesystem;
  std::string base = fs::temp_directory_path().string();
  // A Unix socket path must stay short.
  if (base.size() > 60) base = "/tmp";
  // With a base of at most 60 characters, the control path has at most 60 + 13 + 8 = 81, which
  // fits the 108 bytes of sun_path on Linux.
  std::string tmpl = base + "/kvsim.XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("simserver: mkdtemp failed");
  dir_ = tmpl;
  log_ = dir_ + "/server.log";
  control_ = dir_ + "/control";
  // Scenario text wins over a scenario file when both are given; with neither, start_once passes
  // no -s.
  if (!opts.scenario_text.empty()) {
    scenario_ = dir_ + "/scenario.scn";
    write_file(scenario_, opts.scenario_text);
  } else {
    scenario_ = opts.scenario_file;
  }
  std::string err;
  bool automatic = opts.address.empty();
  // Only an automatic address that was taken is tried again with a new one; a fixed address or
  // another failure ends the loop at once.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string a = automatic ? fresh_loopback_address() : opts.address;
    bool taken = false;
    if (start_once(opts, a, err, taken)) return;
    if (!automatic || !taken) break;
  }
  // The destructor does not run when a constructor throws, so the directory has to be removed
  // here.
  std::error_code ec;
  fs::remove_all(dir_, ec);
  throw std::runtime_error("simserver: " + err);
}

// On failure the child has been reaped, pid_ and ctl_ are -1 and err holds the reason, so the
// constructor can call this again.
bool SimServer::start_once(const SimServerOptions& opts, const std::string& address, std::string& err,
                           bool& taken) {
  std::vector<std::string> args = {test_bin("kvsimserver"), "-a", address, "-p", std::to_string(opts.port),
                                   "-l", log_, "-c", control_, "-P", std::to_string(getpid())};
  if (!scenario_.empty()) {
    args.push_back("-s");
    args.push_back(scenario_);
  }
  args.insert(args.end(), opts.extra_args.begin(), opts.extra_args.end());
  // The pointers refer to the strings in args, which must not change from here on. Building the
  // list before fork leaves the child only dup2 and execv to do.
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out[2];
  // Both ends close on exec, but the copy that dup2 puts on descriptor 1 does not, so the server
  // keeps just its stdout.
  if (pipe2(out, O_CLOEXEC) != 0) {
    err = "pipe failed";
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    err = "fork failed";
    return false;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this end open, a server that died early would give no EOF and the read
  // would last the full 15 seconds.
  close(out[1]);
  std::string pending, line;
  bool ready = read_line(out[0], pending, line, 15000);
  close(out[0]);
  if (!ready || line.rfind("ready ", 0) != 0) {
    kill(pid, SIGTERM);
    int st = reap(pid, 2000);
    // Exit status 2 is read as "address taken". A child ended by the SIGTERM above has no exit
    // status and does not lead to another try.
    taken = WIFEXITED(st) && WEXITSTATUS(st) == 2;
    err = "kvsimserver did not start on " + address + " (exit status " + std::to_string(st) + ")";
    return false;
  }
  pid_ = pid;
  // "ready ADDRESS PORT"
  auto sp = line.rfind(' ');
  address_ = line.substr(6, sp - 6);
  port_ = std::atoi(line.c_str() + sp + 1);

  ctl_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::strncpy(un.sun_path, control_.c_str(), sizeof un.sun_path - 1);
  if (ctl_ < 0 || connect(ctl_, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0) {
    err = "cannot connect to the control socket " + control_;
    if (ctl_ >= 0) close(ctl_);
    ctl_ = -1;
    kill(pid_, SIGTERM);
    reap(pid_, 2000);
    pid_ = -1;
    return false;
  }
  return true;
}

SimServer::~SimServer() {
  stop();
  std::error_code ec;
  if (!std::getenv("KV_SIMSERVER_KEEP")) std::filesystem::remove_all(dir_, ec);
}

std::string SimServer::command(const std::string& line) {
  if (ctl_ < 0) throw std::runtime_error("simserver: not running");
  std::string msg = line + "\n";
  size_t off = 0;
  while (off < msg.size()) {
    // MSG_NOSIGNAL turns a write to a dead server into an error instead of a SIGPIPE that would
    // end the test process.
    ssize_t n = send(ctl_, msg.data() + off, msg.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("simserver: control channel closed");
    off += static_cast<size_t>(n);
  }
  std::string reply;
  if (!read_line(ctl_, pending_, reply, 10000)) throw std::runtime_error("simserver: no reply to: " + line);
  return reply;
}

std::string SimServer::ok(const std::string& line) {
  std::string r = command(line);
  // A bare "ok" gives an empty string and "ok 42" gives "42"; other replies throw.
  if (r == "ok") return "";
  if (r.rfind("ok ", 0) != 0) throw std::runtime_error("simserver: '" + line + "' answered: " + r);
  return r.substr(3);
}

uint64_t SimServer::counter(const std::string& name) { return std::stoull(ok("counter " + name)); }

bool SimServer::wait_counter(const std::string& name, uint64_t at_least, int timeout_ms) {
  int64_t end = mono_ms() + timeout_ms;
  for (;;) {
    // The counter is read before the clock, so even a time-out of 0 gets one look. A failed
    // command throws instead of returning false.
    if (counter(name) >= at_least) return true;
    if (mono_ms() >= end) return false;
    usleep(5000);
  }
}

std::vector<std::string> SimServer::log_lines() {
  if (ctl_ >= 0) ok("log");  // flushes the file
  std::vector<std::string> lines;
  std::string text = read_file(log_);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without a newline still counts, and blank lines are kept: "a\n\nb" gives "a", ""
    // and "b".
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

int SimServer::stop() {
  // Makes a second call harmless, as when the destructor follows an explicit stop(); it returns 0,
  // not the earlier status.
  if (pid_ < 0) return 0;
  if (ctl_ >= 0) {
    // A crashed server cannot answer, and the destructor must not throw; the wait status below
    // tells how it ended.
    try {
      command("quit");
    } catch (const std::exception&) {
    }
    close(ctl_);
    ctl_ = -1;
  }
  int st = reap(pid_, 3000);
  pid_ = -1;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
    ADD_FAILURE() << "kvsimserver ended badly (wait status " << st << "); its log: " << log_
                  << " (keep it with KV_SIMSERVER_KEEP=1)";
  return st;
}

}  // namespace kvtest
