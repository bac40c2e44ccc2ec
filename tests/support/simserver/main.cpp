// kvsimserver: the simulated management server of the test tree. Usage in README.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server.h"

namespace {

// Runs a single-threaded loop around one kvsim::Server, fed by a UDP socket and, with -c, by a
// Unix stream socket that takes one command per line. Options, scenario, log and both sockets are
// set up first, and only then does the "ready ADDRESS PORT" line go to stdout, so its reader can
// connect at once. Each round polls, hands waiting datagrams to the server, runs the complete
// control lines through control_command and ends with server.tick(). A signal, a quit command, the
// lifetime, a vanished parent or a failed poll ends the loop; the sockets are then closed and the
// control path removed.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// 1 MiB, held against what is left after the complete lines were taken out, so it bounds a line
// still waiting for its newline.
constexpr size_t kMaxControlLine = 1u << 20;

// An fd of -1 marks a closed client. The entry stays in the vector until the round's loop is over,
// because clients[i] belongs to fds[ci + i] and an earlier removal would shift that pairing.
struct ControlClient {
  int fd;
  std::string in;
};

int usage() {
  std::fputs(
      "usage: kvsimserver [-a 127.x.y.z] [-p port] [-s scenario] [-l log] [-c control-socket]\n"
      "                   [-P parent-pid] [-t max-seconds]\n",
      stderr);
  return 1;
}

// Client sockets are non-blocking, so a full send buffer shows up as EAGAIN; the call then waits
// up to a second for room and gives up with false. The whole server stands still during that wait.
// MSG_NOSIGNAL turns a closed peer into an error return.
bool write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        continue;
      }
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string addr = "127.0.0.1", scenario, log_path, control_path;
  long port = 9199, parent = -1, lifetime = 3600;
  int opt;
  while ((opt = getopt(argc, argv, "a:p:s:l:c:P:t:h")) != -1) {
    char* end = nullptr;
    switch (opt) {
      case 'a': addr = optarg; break;
      case 'p':
        port = std::strtol(optarg, &end, 10);
        // *end is non-zero when characters follow the number, so "80x" is refused. Port 0 is
        // allowed and lets the kernel choose one.
        if (*end || port < 0 || port > 65535) return usage();
        break;
      case 's': scenario = optarg; break;
      case 'l': log_path = optarg; break;
      case 'c': control_path = optarg; break;
      case 'P':
        parent = std::strtol(optarg, &end, 10);
        if (*end || parent <= 0) return usage();
        break;
      case 't':
        lifetime = std::strtol(optarg, &end, 10);
        if (*end || lifetime < 0) return usage();
        break;
      default: return usage();
    }
  }
  if (optind != argc) return usage();

  // Stop with the test that started us, even when it dies without a word.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that died before the prctl call took effect sends no signal any more; a parent id
  // other than the one given with -P reveals that case.
  if (parent > 0 && getppid() != parent) return 0;

  in_addr ia{};
  if (inet_pton(AF_INET, addr.c_str(), &ia) != 1 || (ntohl(ia.s_addr) >> 24) != 127) {
    std::fprintf(stderr, "kvsimserver: %s is not a loopback address (127.0.0.0/8)\n", addr.c_str());
    return 1;
  }

  kvsim::Scenario sc;
  std::string err;
  if (!scenario.empty() && !kvsim::load_scenario(scenario, sc, err)) {
    std::fprintf(stderr, "kvsimserver: %s\n", err.c_str());
    return 1;
  }
  kvsim::Server server(std::move(sc));
  if (!log_path.empty() && !server.log.open(log_path, err)) {
    std::fprintf(stderr, "kvsimserver: %s\n", err.c_str());
    return 1;
  }

  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udp < 0) {
    std::perror("kvsimserver: socket");
    return 1;
  }
  // Room for the bursts a client sends when it loads many printers at once.
  // Past the system's limit only a privileged process gets the size it asks for.
  int big = 4 << 20;
  if (setsockopt(udp, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  if (setsockopt(udp, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big) != 0)
    setsockopt(udp, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = ia;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(udp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // Saved because fprintf may change errno before the exit code is chosen. Exit code 2 tells a
    // caller that the port is taken, 1 stands for other failures.
    int e = errno;
    std::fprintf(stderr, "kvsimserver: cannot bind %s:%ld: %s\n", addr.c_str(), port, std::strerror(e));
    return e == EADDRINUSE ? 2 : 1;
  }
  socklen_t sl = sizeof sa;
  // Reads the bound address back, so that with port 0 the ready line carries the port the kernel
  // picked.
  getsockname(udp, reinterpret_cast<sockaddr*>(&sa), &sl);
  server.attach(udp);

  int ctl = -1;
  if (!control_path.empty()) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL too, which the memcpy below copies along; hence
    // >= and not >.
    if (control_path.size() >= sizeof un.sun_path) {
      std::fprintf(stderr, "kvsimserver: control socket path too long: %s\n", control_path.c_str());
      return 1;
    }
    std::memcpy(un.sun_path, control_path.c_str(), control_path.size() + 1);
    struct stat st{};
    // A socket file left by an earlier run would make bind fail, so it is removed, but a file of
    // another kind is kept. lstat looks at a symbolic link itself, not at its target.
    if (lstat(control_path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        std::fprintf(stderr, "kvsimserver: %s exists and is not a socket\n", control_path.c_str());
        return 1;
      }
      unlink(control_path.c_str());
    }
    ctl = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Only our user may steer the fixture.
    mode_t old = umask(077);
    int rc = ctl < 0 ? -1 : bind(ctl, reinterpret_cast<sockaddr*>(&un), sizeof un);
    umask(old);
    if (rc != 0 || listen(ctl, 16) != 0) {
      std::fprintf(stderr, "kvsimserver: control socket %s: %s\n", control_path.c_str(), std::strerror(errno));
      return 1;
    }
  }

  struct sigaction act{};
  act.sa_handler = on_signal;
  // Until here these signals end the process at once; from now on they set g_stop and interrupt
  // poll, so that the cleanup after the loop runs.
  sigaction(SIGTERM, &act, nullptr);
  sigaction(SIGINT, &act, nullptr);
  sigaction(SIGHUP, &act, nullptr);
  signal(SIGPIPE, SIG_IGN);

  char self[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &sa.sin_addr, self, sizeof self);
  server.note(std::string("listening on ") + self + ":" + std::to_string(ntohs(sa.sin_port)));
  server.log.flush();
  std::printf("ready %s %u\n", self, ntohs(sa.sin_port));
  // On a pipe stdout is buffered in full, and without the flush the waiting reader would not see
  // the line while the loop runs.
  std::fflush(stdout);

  std::vector<ControlClient> clients;
  bool quit = false;
  int64_t end_ms = lifetime > 0 ? server.now() + lifetime * 1000 : -1;
  while (!quit && !g_stop) {
    if (parent > 0 && getppid() != parent) break;
    if (end_ms >= 0 && server.now() >= end_ms) {
      server.note("lifetime over");
      break;
    }
    std::vector<pollfd> fds;
    fds.push_back({udp, POLLIN, 0});
    if (ctl >= 0) fds.push_back({ctl, POLLIN, 0});
    for (const ControlClient& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // Wake at least once a second to notice a vanished parent.
    int64_t wait = server.next_timer();
    // A negative value counts as no timer: -1 and 5000 both become 1000, while 40 stays 40.
    if (wait < 0 || wait > 1000) wait = 1000;
    int n = poll(fds.data(), fds.size(), static_cast<int>(wait));
    // An interrupted poll falls through: fds is not looked at, tick still runs, and the loop
    // condition then sees g_stop.
    if (n < 0 && errno != EINTR) {
      std::perror("kvsimserver: poll");
      break;
    }
    if (n > 0) {
      // An error condition is read off too, or poll would keep reporting it.
      if (fds[0].revents & (POLLIN | POLLERR)) server.on_readable();
      size_t ci = 1;
      if (ctl >= 0) {
        if (fds[1].revents & POLLIN) {
          int c = accept4(ctl, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (c >= 0) clients.push_back({c, {}});
        }
        ci = 2;
      }
      // Only the clients that were polled; one accepted just now waits for the next round.
      size_t polled = fds.size() - ci;
      for (size_t i = 0; i < polled && i < clients.size(); ++i) {
        ControlClient& cc = clients[i];
        if (!(fds[ci + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t r = read(cc.fd, buf, sizeof buf);
        if (r <= 0) {
          if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
          close(cc.fd);
          cc.fd = -1;
          continue;
        }
        cc.in.append(buf, static_cast<size_t>(r));
        size_t nl;
        // One read may bring several lines or part of one: "a\nb\nc" runs a and b and keeps c for
        // the next read. Lines after a quit command are not run.
        while (!quit && (nl = cc.in.find('\n')) != std::string::npos) {
          std::string line = cc.in.substr(0, nl);
          cc.in.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          server.note("control: " + line);
          std::string reply = kvsim::control_command(server, line, quit);
          if (!write_all(cc.fd, reply + "\n")) break;
        }
        if (cc.in.size() > kMaxControlLine) {
          write_all(cc.fd, "error line too long\n");
          close(cc.fd);
          cc.fd = -1;
        }
      }
      std::erase_if(clients, [](const ControlClient& c) { return c.fd < 0; });
    }
    server.tick();
  }
  server.note(g_stop ? "stopped by a signal" : "exit");
  server.log.flush();
  for (const ControlClient& c : clients) close(c.fd);
  if (ctl >= 0) {
    close(ctl);
    unlink(control_path.c_str());
  }
  close(udp);
  return 0;
}
