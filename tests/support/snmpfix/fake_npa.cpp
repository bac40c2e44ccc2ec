// A fake print server answering the discovery probe's NPA requests.
#include "fake_npa.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kvtest {
namespace {

// Answers UDP requests on port 9300 from a thread of its own and counts acknowledgements on port
// 9301. The constructor binds both sockets before it starts the thread, so a request sent right
// after construction waits in the socket until run() reads it. The counters and the stop flag are
// atomic because the test thread uses them while run() is working. The destructor joins the thread
// before closing the sockets it polls.
int bound_socket(const std::string& address, uint16_t port) {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("FakeNpa: socket failed");
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    ::close(s);
    throw std::runtime_error("FakeNpa: cannot bind " + address + ":" + std::to_string(port));
  }
  return s;
}

}  // namespace

FakeNpa::FakeNpa(const std::string& address, FakeNpaConfig config) : address_(address), config_(std::move(config)) {
  if (address.rfind("127.", 0) != 0) throw std::runtime_error("FakeNpa: not a loopback address");
  sock_ = bound_socket(address, 9300);
  // A throwing constructor skips the destructor, so the first socket must be closed here when the
  // second cannot be bound.
  try {
    ack_sock_ = bound_socket(address, 9301);
  } catch (...) {
    ::close(sock_);
    throw;
  }
  thread_ = std::thread([this] { run(); });
}

FakeNpa::~FakeNpa() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(sock_);
  ::close(ack_sock_);
}

void FakeNpa::run() {
  uint16_t ack_number = 0x100;
  while (!stop_) {
    pollfd p[2] = {{sock_, POLLIN, 0}, {ack_sock_, POLLIN, 0}};
    // The 50 ms limit lets the loop notice stop_ when no datagram comes.
    if (::poll(p, 2, 50) <= 0) continue;
    uint8_t buf[1500];
    if (p[1].revents & POLLIN) {
      // Only datagrams of exactly two bytes count; the number inside is not compared with the one
      // sent.
      if (::recv(ack_sock_, buf, sizeof buf, 0) == 2) ++acks_;
    }
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    // A variable request: INA length 5, port byte, packet id, A5, length, flags, E0 D7, data.
    if (n < 14 || buf[7] != 0xA5 || buf[11] != 0xE0 || buf[12] != 0xD7) continue;
    ++requests_;
    const uint8_t* d = buf + 13;
    const size_t dn = static_cast<size_t>(n) - 13;
    std::vector<uint8_t> reply = {0x00};
    // 0x15 is 21, so this is variable (6, 21). A model of 0x1234 gives 00 06 15 02 12 34.
    if (dn >= 3 && d[1] == 0x06 && d[2] == 0x15) {
      reply.insert(reply.end(), {0x06, 0x15});
      if (config_.has_model)
        reply.insert(reply.end(), {2, static_cast<uint8_t>(config_.model >> 8), static_cast<uint8_t>(config_.model)});
      else
        reply.push_back(4);
    } else if (dn >= 3 && d[1] == 0x06 && d[2] == 0x0C) {
      // The 16 bytes are eight pairs of a kind and a zero; kinds after the eighth are ignored.
      reply.insert(reply.end(), {0x06, 0x0C, 16});
      for (size_t i = 0; i < 8; ++i) {
        reply.push_back(i < config_.kinds.size() ? config_.kinds[i] : 0xFF);
        reply.push_back(0);
      }
    } else {
      // Other requests get the port list. Group 0x81, state 1 and model "AB" give 81 02 01 01,
      // then 81 01 02 41 42.
      for (const auto& port : config_.ports) {
        reply.insert(reply.end(), {port.group, 2, 1, port.state});
        reply.insert(reply.end(), {port.group, 1, static_cast<uint8_t>(port.model.size())});
        reply.insert(reply.end(), port.model.begin(), port.model.end());
      }
    }
    const uint16_t ack = config_.ask_ack ? ack_number++ : 0;
    // The 9 counts the bytes up to A5: two of ack number, two zeros, the port byte and the
    // four-byte packet id. The last five are copied from the request.
    std::vector<uint8_t> out = {0x00, 0x09, static_cast<uint8_t>(ack >> 8), static_cast<uint8_t>(ack), 0, 0, buf[2],
                                buf[3], buf[4], buf[5], buf[6], 0xA5};
    // The three extra bytes are 50 E0 D7, which follow the length field: a reply of 6 bytes gives
    // 9.
    const size_t len = reply.size() + 3;
    out.insert(out.end(), {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0x50, 0xE0, 0xD7});
    out.insert(out.end(), reply.begin(), reply.end());
    ::sendto(sock_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  }
}

}  // namespace kvtest
