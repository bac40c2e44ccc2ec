// The client's clock and socket for fuzzing: datagrams come from an inbox, sent ones are kept,
// and waiting moves the clock to the next deadline at once.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "client/io.h"

namespace kvfuzz {

struct FuzzIo : kv::kv_io {
  int64_t now = 1000000;
  struct dgram {
    std::vector<uint8_t> bytes;
    sockaddr_in from;
  };
  std::deque<dgram> inbox;
  std::vector<std::vector<uint8_t>> sent;
  int64_t now_ms() override { return now; }
  long send_datagram(const uint8_t* data, size_t size, const sockaddr_in&) override {
    sent.emplace_back(data, data + size);
    return static_cast<long>(size);
  }
  long recv_datagram(uint8_t* buf, size_t cap, sockaddr_in& from) override {
    if (inbox.empty()) return -1;
    dgram d = std::move(inbox.front());
    inbox.pop_front();
    size_t n = d.bytes.size() < cap ? d.bytes.size() : cap;
    for (size_t i = 0; i < n; ++i) buf[i] = d.bytes[i];
    from = d.from;
    return static_cast<long>(d.bytes.size());
  }
  int wait(int, std::optional<int64_t> timeout_us, bool& socket_ready, bool& caller_ready) override {
    caller_ready = false;
    socket_ready = !inbox.empty();
    if (!socket_ready && timeout_us) now += *timeout_us / 1000 + 1;
    return 0;
  }
  int socket_fd() const override { return -1; }
};

}  // namespace kvfuzz
