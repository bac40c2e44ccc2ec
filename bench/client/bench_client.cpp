// The client library against the simulated management server on loopback, side by side with a
// plain UDP echo round trip on the same loopback:
//   - one request/reply exchange (a printer entry) against one echo round trip;
//   - loading N printers as the management program does at start: the printer list, every
//     printer's entry (all requests out at once), every status registration and its first push.
// Prints times, their ratios to the echo round trip and the datagrams per exchange, counted by
// the server.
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

std::string scenario(int printers) {
  std::string s;
  for (int i = 0; i < printers; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "printer p%d adapter 3:10.%d.%d.%d name \"p%d\" desc \"Bench printer\" features 0x80\n",
                  i, 10 + i / 65536, (i / 256) % 256, i % 256, i);
    s += line;
  }
  return s;
}

std::unique_ptr<kvtest::SimServer> start(int printers) {
  kvtest::SimServerOptions o;
  o.scenario_text = scenario(printers);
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

  for (int n : {10, 100, 1000}) {
    auto sim = start(n);
    errors = 0;
    auto t0 = Clock::now();
    std::vector<kv_adapter> list;
    if (kv_get_printer_list(list) != 1 || list.size() != static_cast<size_t>(n)) {
      std::fprintf(stderr, "bench: printer list failed\n");
      return 1;
    }
    pending = n;
    for (const kv_adapter& a : list) kv_get_printer_entry(a, count_reply, 0);
    bool ok = wait_all(600);
    // The answer to a status registration is its first push.
    pending = n;
    for (const kv_adapter& a : list) kv_register_status(a, count_reply, 0);
    ok = wait_all(600) && ok;
    const double total_us = micros(Clock::now() - t0);
    const double exchanges = 1.0 + 2.0 * n;
    const double per = static_cast<double>(datagrams(*sim)) / exchanges;
    char label[64];
    std::snprintf(label, sizeof label, "load %d printers (list, entries, status)", n);
    // Repairs of lost datagrams: requests the client sent again, replies the server sent again.
    const uint64_t client_resent = sim->counter("duplicates") + sim->counter("frag.dup");
    const uint64_t server_resent = sim->counter("retransmits") + sim->counter("fin.resent");
    std::printf("%-44s %10.1f ms   %6.1fx echo per exchange   %4.1f datagrams per exchange"
                "   resent: client %llu, server %llu%s%s\n",
                label, total_us / 1000.0, echo_us > 0 ? total_us / exchanges / echo_us : 0, per,
                static_cast<unsigned long long>(client_resent), static_cast<unsigned long long>(server_resent),
                ok ? "" : "   INCOMPLETE", errors ? "   (errors)" : "");
    kv_socket_close();
  }
  return 0;
}
