// kvfakeprinter: a network print server for the back ends' tests. TCP listeners on one loopback
// address that record what they receive and answer as print servers do. See README.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves several TCP ports from one poll loop in a single thread, records what arrives per
// connection, and can send canned replies or cut a connection after a given number of bytes. main
// parses the arguments into the global options, opens the event log, binds the listeners and only
// then announces itself on stdout. Each round accepts new connections, reads at most one chunk
// from each older one, and rebuilds the connection list without the dropped ones. A signal or the
// time limit ends the loop. Progress goes to the event log line by line, so that another process
// can follow it.
struct options {
  std::string address = "127.0.0.1";
  std::string dir = ".";
  std::vector<int> ports{9100, 9400, 9200};
  int job_id = -1;           // answer NPA start jobs on 9400
  bool header = false;       // 9400 connections begin with a port-open header
  std::vector<uint8_t> response;  // sent once per data connection after its first bytes
  std::vector<uint8_t> ir;        // sent on every IR connection right after it is accepted
  bool keep = false;         // never close after the client's half-close
  long close_after = -1;     // first data connection: close after this many bytes
  long reset_after = -1;     // first data connection: reset after this many bytes
  bool quiet = false;        // count bytes only
  int max_seconds = 600;
};

// Copied by value from one round's list to the next, so it has no destructor: fd and record are
// closed by hand, where a connection is dropped or at the end of main.
struct conn {
  int fd = -1;
  int port = 0;
  int index = 0;
  FILE* record = nullptr;
  long bytes = 0;
  bool responded = false;
  bool started = false;      // start job answered
  bool header_done = false;
  std::vector<uint8_t> npa;  // the NPA stream not yet looked at
  bool eof = false;
  bool draining = false;     // closed for writing by us: what still comes is thrown away
};

options opt;
FILE* events = nullptr;
volatile sig_atomic_t stop = 0;
std::map<int, int> accepted;  // port -> connections so far
bool first_data_seen = false;

void on_signal(int) { stop = 1; }

void event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Flushes after each line, because the tests poll the file while the server is still running.
void event(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(events, fmt, ap);
  va_end(ap);
  std::fputc('\n', events);
  std::fflush(events);
}

// Characters that are not hex digits are skipped, so "1b 45" and "1b45" give the same two bytes. A
// last digit without a partner adds no byte.
std::vector<uint8_t> from_hex(const char* s) {
  std::vector<uint8_t> out;
  int hi = -1;
  for (; *s; ++s) {
    int v;
    if (*s >= '0' && *s <= '9') v = *s - '0';
    else if (*s >= 'a' && *s <= 'f') v = *s - 'a' + 10;
    else if (*s >= 'A' && *s <= 'F') v = *s - 'A' + 10;
    else continue;
    if (hi < 0) hi = v;
    else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

std::string to_hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error return, on which the rest is given up silently.
void send_all(int fd, const std::vector<uint8_t>& v) {
  size_t off = 0;
  while (off < v.size()) {
    ssize_t n = ::send(fd, v.data() + off, v.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

bool is_ir(int port) { return port >= 9200 && port < 9300; }

// Answers the start job of an NPA stream; everything else of the stream is only recorded.
void npa_feed(conn& c, const uint8_t* p, size_t n) {
  // Bytes are collected in c.npa over several calls, since TCP may deliver a message in pieces.
  // Once started is set, nothing more of the connection is examined.
  if (opt.job_id < 0 || c.port != 9400 || c.started) return;
  c.npa.insert(c.npa.end(), p, p + n);
  if (opt.header && !c.header_done) {
    if (c.npa.size() < 2) return;
    // The first two bytes are a big-endian length to which four is added: 00 10 gives 16 + 4 = 20
    // bytes to remove before the stream proper.
    size_t total = ((c.npa[0] << 8) | c.npa[1]) + 4;
    if (c.npa.size() < total) return;
    c.npa.erase(c.npa.begin(), c.npa.begin() + static_cast<long>(total));
    c.header_done = true;
  }
  if (c.npa.size() < 9) return;
  if (c.npa[0] == 0xA5 && c.npa[3] == 0x50 && c.npa[4] == 0x05) {
    // The job id fills the last two bytes, high byte first: 300 is sent as 01 2C.
    std::vector<uint8_t> r{0xA5, 0x00, 0x06, 0xD0, 0x05, 0x00, 0x00, static_cast<uint8_t>(opt.job_id >> 8),
                           static_cast<uint8_t>(opt.job_id & 0xFF)};
    // A response goes in the same segment, so that it is there before the job goes on.
    if (!opt.response.empty() && !c.responded) {
      r.insert(r.end(), opt.response.begin(), opt.response.end());
      c.responded = true;
    }
    send_all(c.fd, r);
    event("startjob %d %d", c.port, c.index);
  }
  // Set even when the first nine bytes were no start job. Only the head of the stream is tested,
  // and from here on main no longer holds the canned response back.
  c.started = true;
  c.npa.clear();
}

int listen_on(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_REUSEADDR lets a port be bound again while old connections on it are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, opt.address.c_str(), &sa.sin_addr) != 1) {
    std::fprintf(stderr, "kvfakeprinter: bad address %s\n", opt.address.c_str());
    std::exit(1);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // Saved at once, because the fprintf below may change errno before the exit status is chosen.
    int err = errno;
    std::fprintf(stderr, "kvfakeprinter: bind %s:%d: %s\n", opt.address.c_str(), port, std::strerror(err));
    // Status 2 is reserved for an address in use: FakePrinter tries another address on 2 and gives
    // up on anything else.
    std::exit(err == EADDRINUSE ? 2 : 1);
  }
  ::listen(fd, 16);
  return fd;
}

void usage() {
  std::fprintf(stderr,
               "usage: kvfakeprinter -a 127.x.y.z -d DIR [-P ports] [-j jobid] [-H] [-R hex] [-I hex] [-k]\n"
               "                     [-c bytes] [-x bytes] [-q] [-t seconds]\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int c;
  while ((c = ::getopt(argc, argv, "a:d:P:j:HR:I:kc:x:qt:")) != -1) {
    switch (c) {
      case 'a': opt.address = optarg; break;
      case 'd': opt.dir = optarg; break;
      case 'P': {
        opt.ports.clear();
        std::string s = optarg;
        size_t i = 0;
        while (i < s.size()) {
          size_t j = s.find(',', i);
          if (j == std::string::npos) j = s.size();
          opt.ports.push_back(std::atoi(s.substr(i, j - i).c_str()));
          i = j + 1;
        }
        break;
      }
      case 'j': opt.job_id = std::atoi(optarg); break;
      case 'H': opt.header = true; break;
      case 'R': opt.response = from_hex(optarg); break;
      case 'I': opt.ir = from_hex(optarg); break;
      case 'k': opt.keep = true; break;
      case 'c': opt.close_after = std::atol(optarg); break;
      case 'x': opt.reset_after = std::atol(optarg); break;
      case 'q': opt.quiet = true; break;
      case 't': opt.max_seconds = std::atoi(optarg); break;
      default: usage();
    }
  }
  if (opt.address.rfind("127.", 0) != 0) {
    std::fprintf(stderr, "kvfakeprinter: only loopback addresses\n");
    return 1;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  events = std::fopen((opt.dir + "/events").c_str(), "w");
  if (!events) {
    std::perror("kvfakeprinter: events");
    return 1;
  }
  std::vector<std::pair<int, int>> listeners;  // fd, port
  for (int p : opt.ports) listeners.push_back({listen_on(p), p});
  // Printed only when every port is listening, since the starter takes it as leave to connect. The
  // flush is needed because stdout is fully buffered when it is a pipe.
  std::printf("ready %s\n", opt.address.c_str());
  std::fflush(stdout);

  std::vector<conn> conns;
  std::vector<uint8_t> buf(1 << 16);
  time_t end = std::time(nullptr) + opt.max_seconds;
  while (!stop && std::time(nullptr) < end) {
    std::vector<pollfd> pf;
    for (auto& l : listeners) pf.push_back({l.first, POLLIN, 0});
    // A connection kept after end of file asks for no events. Its socket stays readable, so POLLIN
    // would make poll return at once in each round.
    for (auto& k : conns) pf.push_back({k.fd, static_cast<short>(k.eof ? 0 : POLLIN), 0});
    // The timeout makes the loop look at stop and the time limit at least about five times a
    // second, even with no traffic.
    int r = ::poll(pf.data(), pf.size(), 200);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::vector<conn> fresh;  // polled from the next round on
    for (size_t i = 0; i < listeners.size(); ++i) {
      if (!(pf[i].revents & POLLIN)) continue;
      int fd = ::accept4(listeners[i].first, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      conn k;
      k.fd = fd;
      k.port = listeners[i].second;
      // Numbers start at 1 for each port: the second connection to 9100 is recorded in 9100-2.bin,
      // the name that received(9100, 2) opens.
      k.index = ++accepted[k.port];
      if (!opt.quiet) {
        std::string name = opt.dir + "/" + std::to_string(k.port) + "-" + std::to_string(k.index) + ".bin";
        k.record = std::fopen(name.c_str(), "w");
      }
      event("accept %d %d", k.port, k.index);
      if (is_ir(k.port) && !opt.ir.empty()) {
        send_all(fd, opt.ir);
        event("sent %d %d %s", k.port, k.index, to_hex(opt.ir.data(), opt.ir.size()).c_str());
      }
      fresh.push_back(k);
    }
    std::vector<conn> next;
    for (size_t i = 0; i < conns.size(); ++i) {
      conn& k = conns[i];
      // Connections follow the listeners in pf, in the order of conns. That is why newly accepted
      // ones wait in fresh: adding them to conns earlier would break this pairing.
      short rev = pf[listeners.size() + i].revents;
      bool drop = false;
      if (!k.eof && (rev & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(k.fd, buf.data(), buf.size(), 0);
        if (n > 0 && k.draining) {
          // thrown away
        } else if (n > 0) {
          if (k.record) {
            std::fwrite(buf.data(), 1, static_cast<size_t>(n), k.record);
            std::fflush(k.record);
          }
          k.bytes += n;
          // IR connections are recorded and counted, but they neither get the response nor are
          // ever cut.
          if (!is_ir(k.port)) {
            npa_feed(k, buf.data(), static_cast<size_t>(n));
            // On an NPA data port the answer to the start job comes first.
            bool npa_pending = opt.job_id >= 0 && k.port == 9400 && !k.started;
            if (!opt.response.empty() && !k.responded && !npa_pending) {
              send_all(k.fd, opt.response);
              k.responded = true;
            }
            // The flag is set when a reset or close fires, not when data arrives, so at most one
            // connection in a run is cut. The limit is tested after each read: with a limit of
            // 1000 and a first read of 1460 bytes, the event reports 1460.
            bool first = !first_data_seen;
            if (opt.reset_after >= 0 && first && k.bytes >= opt.reset_after) {
              first_data_seen = true;
              // Lingering with a zero timeout makes the close below send a reset instead of a FIN.
              linger lg{1, 0};
              ::setsockopt(k.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
              event("reset %d %d %ld", k.port, k.index, k.bytes);
              drop = true;
            } else if (opt.close_after >= 0 && first && k.bytes >= opt.close_after) {
              // A clean close: FIN now, and the rest read and dropped so that no reset follows.
              first_data_seen = true;
              event("close %d %d %ld", k.port, k.index, k.bytes);
              ::shutdown(k.fd, SHUT_WR);
              // From now on bytes are neither recorded nor counted, so the later eof event repeats
              // the count of the close event.
              k.draining = true;
              if (k.record) std::fclose(k.record);
              k.record = nullptr;
            }
          }
        } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          // Read errors such as a reset by the client are logged as eof too. Only EINTR and EAGAIN
          // leave the connection as it is.
          event("eof %d %d %ld", k.port, k.index, k.bytes);
          k.eof = true;
          if (!opt.keep) drop = true;
        }
      }
      if (drop) {
        if (k.record) std::fclose(k.record);
        ::close(k.fd);
      } else {
        next.push_back(k);
      }
    }
    next.insert(next.end(), fresh.begin(), fresh.end());
    conns.swap(next);
  }
  for (auto& k : conns) {
    if (k.record) std::fclose(k.record);
    ::close(k.fd);
  }
  // Written after all recordings are closed, so it is the last line of a run that ended by signal
  // or time limit.
  event("stop");
  return 0;
}
