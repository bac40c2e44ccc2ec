// The client library against the simulated management server on loopback, side by side with a
// plain UDP echo round trip on the same loopback:
//   - one request/reply exchange (a printer entry) against one echo round trip;
//   - loading N printers as the management program does at start, through the reply dispatcher
//     and the printer lists: the printer list, every printer's entry, every status registration
//     and its first push.
// Prints per N the time per printer as a ratio to the echo round trip, the datagrams per printer
// and the repairs on each side, all counted by the server; then the per-printer cost of the
// largest fleet against that of 100 printers.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/io.h"
#include "client/requests.h"
#include "client/transport.h"
#include "client/types.h"
#include "fleet_load.h"
#include "simserver_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kv;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// ---- the echo peer ---------------------------------------------------------------------------

class Echo {
 public:
  Echo() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
    socklen_t len = sizeof addr_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr_), &len);
    thread_ = std::thread([this] { run(); });
  }
  ~Echo() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  const sockaddr_in& address() const { return addr_; }

 private:
  void run() {
    uint8_t buf[2048];
    pollfd p{fd_, POLLIN, 0};
    while (!stop_) {
      if (poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd_ = -1;
  sockaddr_in addr_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One round trip of a datagram of `size` bytes through the echo peer, in microseconds.
struct EchoClient {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::vector<uint8_t> out, in = std::vector<uint8_t>(2048);
  explicit EchoClient(size_t size) : out(size, 0xBA) {}
  ~EchoClient() { close(fd); }
  double round_trip(const Echo& echo) {
    auto t0 = Clock::now();
    sendto(fd, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&echo.address()), sizeof(sockaddr_in));
    recv(fd, in.data(), in.size(), 0);
    return micros(Clock::now() - t0);
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- the client side -------------------------------------------------------------------------

int pending = 0;
int errors = 0;
void count_reply(const kv_event* ev, kv_user_data) {
  --pending;
  if (ev->kind == KV_EV_ERROR) ++errors;
}

bool wait_all(int seconds) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (pending > 0 && Clock::now() < end) kv_select(-1, 0, 100000);
  return pending <= 0;
}

uint64_t datagrams(kvtest::SimServer& sim) {
  uint64_t n = 0;
  for (const char* k : {"rx.data", "rx.ack", "rx.fin", "rx.done", "tx.data", "tx.ack", "tx.fin", "tx.done"})
    n += sim.counter(k);
  return n;
}

std::unique_ptr<kvtest::SimServer> start(int printers) {
  kvtest::SimServerOptions o;
  o.scenario_text = fleet::scenario(printers);
  auto sim = std::make_unique<kvtest::SimServer>(o);
  detail::transport_reset_for_tests();
  detail::requests_reset_for_tests();
  if (kv_open_server(sim->address().c_str(), 0, nullptr) != 1) {
    std::fprintf(stderr, "bench: cannot register with the simulated server\n");
    std::exit(1);
  }
  sim->ok("clear counters");
  return sim;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  Echo echo;
  // A printer-entry request is the header and a 5-byte address. The echo and the exchange take
  // turns, so that both run under the same conditions.
  EchoClient client(22);
  std::vector<double> echo_t, exchange_t;
  uint64_t exchange_datagrams = 0;
  {
    auto sim = start(1);
    const kv_adapter a{3, {10, 10, 0, 0}, 0};
    for (int i = 0; i < rounds; ++i) {
      echo_t.push_back(client.round_trip(echo));
      pending = 1;
      auto t0 = Clock::now();
      kv_get_printer_entry(a, count_reply, 0);
      if (!wait_all(30)) break;
      exchange_t.push_back(micros(Clock::now() - t0));
    }
    exchange_datagrams = datagrams(*sim);
    kv_socket_close();
  }
  const double echo_us = median(echo_t), ex_us = median(exchange_t);
  std::printf("%-44s %10.1f us\n", "UDP echo round trip (22 bytes), median", echo_us);
  std::printf("%-44s %10.1f us   %6.1fx echo   %4.1f datagrams per exchange%s\n",
              "request/reply exchange (printer entry), median", ex_us, echo_us > 0 ? ex_us / echo_us : 0,
              exchange_t.empty() ? 0 : static_cast<double>(exchange_datagrams) / static_cast<double>(exchange_t.size()),
              errors ? "   (errors)" : "");

  const char* tmp = std::getenv("TMPDIR");
  const std::string lock_dir = tmp && *tmp ? tmp : "/tmp";
  std::printf("%-10s %12s %16s %22s %14s %14s\n", "printers", "load ms", "per printer", "datagrams per printer",
              "client resent", "server resent");
  double per_100 = 0, per_last = 0;
  int last_n = 0;
  bool clean = true;
  for (int n : {10, 100, 1000, 5000}) {
    kvtest::SimServerOptions o;
    o.scenario_text = fleet::scenario(n);
    kvtest::SimServer sim(o);
    fleet::prepare(lock_dir);
    if (!fleet::connect(sim.address())) {
      std::fprintf(stderr, "bench: cannot register with the simulated server\n");
      return 1;
    }
    sim.ok("clear counters");
    auto t0 = Clock::now();
    const bool ok = fleet::load(600);
    const double total_us = micros(Clock::now() - t0);
    const double per_printer = total_us / n;
    // Repairs: request fragments and FINs the client sent again, reply fragments and FINs the
    // server sent again.
    const uint64_t client_resent = sim.counter("duplicates") + sim.counter("frag.dup") + sim.counter("fin.stray");
    const uint64_t server_resent = sim.counter("retransmits") + sim.counter("fin.resent");
    const double per = static_cast<double>(datagrams(sim)) / n;
    std::printf("%-10d %12.1f %9.2fx echo %22.2f %14llu %14llu%s%s\n", n, total_us / 1000.0,
                echo_us > 0 ? per_printer / echo_us : 0, per, static_cast<unsigned long long>(client_resent),
                static_cast<unsigned long long>(server_resent), ok ? "" : "   INCOMPLETE",
                fleet::seen().errors ? "   (errors)" : "");
    if (n == 100) per_100 = per_printer;
    per_last = per_printer;
    last_n = n;
    if (!ok || client_resent || server_resent) clean = false;
    fleet::finish();
  }
  std::printf("per-printer cost of %d printers against 100: %.2fx%s\n", last_n, per_100 > 0 ? per_last / per_100 : 0,
              clean ? "" : "   (with repairs or incomplete)");
  return 0;
}
