// The clock and UDP socket under the transport, behind an interface so that tests can drive
// time and datagrams.
#include "client/io.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace kv {

namespace {

class real_io final : public kv_io {
 public:
  ~real_io() override { close(); }

  int64_t now_ms() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  long send_datagram(const uint8_t* data, size_t size, const sockaddr_in& to) override {
    if (fd_ < 0) {
      errno = EBADF;
      return -1;
    }
    ssize_t n;
    do {
      n = ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }

  long recv_datagram(uint8_t* buf, size_t cap, sockaddr_in& from) override {
    if (fd_ < 0) {
      errno = EBADF;
      return -1;
    }
    socklen_t len = sizeof from;
    // MSG_TRUNC reports the datagram's real size, so a cut datagram is recognised.
    ssize_t n = ::recvfrom(fd_, buf, cap, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    return static_cast<long>(n);
  }

  int wait(int caller_fd, std::optional<int64_t> timeout_us, bool& socket_ready, bool& caller_ready) override {
    socket_ready = caller_ready = false;
    fd_set set;
    FD_ZERO(&set);
    int nfds = 0;
    if (fd_ >= 0 && fd_ < FD_SETSIZE) {
      FD_SET(fd_, &set);
      nfds = fd_ + 1;
    }
    if (caller_fd >= 0 && caller_fd < FD_SETSIZE) {
      FD_SET(caller_fd, &set);
      if (caller_fd + 1 > nfds) nfds = caller_fd + 1;
    }
    timeval tv{};
    timeval* tvp = nullptr;
    if (timeout_us) {
      int64_t us = *timeout_us < 0 ? 0 : *timeout_us;
      tv.tv_sec = static_cast<time_t>(us / 1000000);
      tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
      tvp = &tv;
    }
    int r = ::select(nfds, &set, nullptr, nullptr, tvp);
    if (r < 0) return -1;
    if (r > 0) {
      socket_ready = fd_ >= 0 && FD_ISSET(fd_, &set);
      caller_ready = caller_fd >= 0 && FD_ISSET(caller_fd, &set);
    }
    return 0;
  }

  int socket_fd() const override { return fd_; }

  int open() {
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) std::perror("client: can't open datagram socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    size_buffers();
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
      std::perror("client: can't bind local address");
      close();
      return 0;
    }
    return 1;
  }

  // Room for the burst of a whole fleet: the replies, acknowledgements and first status pushes
  // of the requests in flight arrive faster than one select loop takes them. Beyond the system's
  // limit only a privileged process gets more; anything less still works, only sooner resent.
  void size_buffers() {
    if (fd_ < 0) return;
    int want = KV_SOCKET_BUFFER;
    for (int opt : {SO_RCVBUF, SO_SNDBUF}) {
      int have = 0;
      socklen_t len = sizeof have;
      if (::getsockopt(fd_, SOL_SOCKET, opt, &have, &len) == 0 && have >= want) continue;
      const int force = opt == SO_RCVBUF ? SO_RCVBUFFORCE : SO_SNDBUFFORCE;
      if (::setsockopt(fd_, SOL_SOCKET, force, &want, sizeof want) != 0)
        (void)::setsockopt(fd_, SOL_SOCKET, opt, &want, sizeof want);
    }
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

real_io& the_real_io() {
  static real_io io;
  return io;
}

kv_io* current = nullptr;

}  // namespace

kv_io& kv_get_io() { return current ? *current : the_real_io(); }
void kv_set_io(kv_io* io) { current = io; }

int kv_socket_open() { return the_real_io().open(); }
void kv_socket_close() { the_real_io().close(); }

}  // namespace kv
