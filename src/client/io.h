// The clock and the datagram socket the transport runs on. The process normally uses the real
// ones (a monotonic clock and one UDP socket); tests install their own to drive time and
// datagrams directly.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kv {

struct kv_io {
  virtual ~kv_io() = default;
  // Milliseconds of a clock that never goes backwards.
  virtual int64_t now_ms() = 0;
  // Sends one datagram; bytes sent or -1.
  virtual long send_datagram(const uint8_t* data, size_t size, const sockaddr_in& to) = 0;
  // Receives one datagram into buf; its full size (larger than cap when it was cut) or -1.
  virtual long recv_datagram(uint8_t* buf, size_t cap, sockaddr_in& from) = 0;
  // Waits until the socket or the caller's descriptor (when >= 0) is readable, or the time-out
  // (microseconds; none = no limit) has passed. 0 and the two ready flags, or -1 when the wait
  // itself failed.
  virtual int wait(int caller_fd, std::optional<int64_t> timeout_us, bool& socket_ready, bool& caller_ready) = 0;
  // The socket's descriptor for callers that build their own read sets; -1 when there is none.
  virtual int socket_fd() const = 0;
};

// Receive and send buffer of the client socket, in bytes.
constexpr int KV_SOCKET_BUFFER = 4 << 20;

// The io in use; set_io(nullptr) goes back to the real one.
kv_io& kv_get_io();
void kv_set_io(kv_io* io);

// Creates the client's UDP socket, bound to any local address and port. On failure it prints
// the system's error text for the step that failed and gives 0; 1 when the socket is ready.
int kv_socket_open();
void kv_socket_close();

}  // namespace kv
