// A hand-made SNMP responder for replies a real agent never gives.
#include "fake_snmp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kvtest {
namespace {

// The position after a BER tag and length at p, and the content length; false when malformed.
bool ber_header(const std::vector<uint8_t>& d, size_t p, size_t& content, size_t& length) {
  if (p + 2 > d.size()) return false;
  size_t n = d[p + 1];
  size_t at = p + 2;
  // A set high bit means that the low seven bits count the length bytes that follow: 82 01 04 is a
  // length of 260. The indefinite form (80) and more than two length bytes are refused.
  if (n & 0x80) {
    size_t k = n & 0x7f;
    if (k == 0 || k > 2 || at + k > d.size()) return false;
    n = 0;
    for (size_t i = 0; i < k; ++i) n = n << 8 | d[at + i];
    at += k;
  }
  // The content must end inside the datagram, since the caller steps over it and indexes into it.
  if (at + n > d.size()) return false;
  content = at;
  length = n;
  return true;
}

// Turns a v1 GetRequest into a GetResponse with the error status set (same lengths).
bool make_error_response(std::vector<uint8_t>& d, int status) {
  size_t c = 0, n = 0;
  if (!ber_header(d, 0, c, n) || d[0] != 0x30) return false;
  // Taking c steps into an element, while c + n steps over it to the next one.
  size_t p = c;  // version
  if (!ber_header(d, p, c, n)) return false;
  p = c + n;  // community
  if (!ber_header(d, p, c, n)) return false;
  p = c + n;  // the PDU
  // The community may end exactly at the end of the data, so p is checked before d[p] is read.
  if (p >= d.size() || d[p] != 0xA0 || !ber_header(d, p, c, n)) return false;
  // A0 is the tag of a GetRequest and A2 that of a GetResponse.
  d[p] = 0xA2;
  p = c;  // request id
  if (!ber_header(d, p, c, n)) return false;
  p = c + n;  // error status
  // The status is overwritten in place, so it must be one byte long; the enclosing lengths then
  // stay right.
  if (!ber_header(d, p, c, n) || n != 1) return false;
  d[c] = static_cast<uint8_t>(status);
  return true;
}

}  // namespace

FakeSnmp::FakeSnmp(const std::string& address, Mode mode, int error_status) : mode_(mode), status_(error_status) {
  if (address.rfind("127.", 0) != 0) throw std::runtime_error("FakeSnmp: not a loopback address");
  sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(161);
  if (sock_ < 0 || inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    // The destructor does not run after the throw, so the socket is closed here.
    if (sock_ >= 0) ::close(sock_);
    throw std::runtime_error("FakeSnmp: cannot bind " + address + ":161");
  }
  thread_ = std::thread([this] { run(); });
}

FakeSnmp::~FakeSnmp() {
  // The thread sees this within about 50 ms, the poll limit in run(), and must end before its
  // socket is closed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(sock_);
}

void FakeSnmp::run() {
  while (!stop_) {
    pollfd p{sock_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n <= 0) continue;
    // Counted before the reply is chosen, so a request that gets no answer counts too.
    ++requests_;
    std::vector<uint8_t> d(buf, buf + n);
    switch (mode_) {
      case Mode::junk:
        // The outer header claims 65535 bytes but only 6 follow, and the inner string claims 127
        // with one there.
        d = {0x30, 0x82, 0xff, 0xff, 0x02, 0x01, 0x00, 0x04, 0x7f, 'x'};
        break;
      case Mode::error_status:
        // A request that cannot be parsed is dropped: continue goes on to the next poll and skips
        // the send.
        if (!make_error_response(d, status_)) continue;
        break;
      case Mode::echo_request:
        break;
    }
    ::sendto(sock_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  }
}

}  // namespace kvtest
