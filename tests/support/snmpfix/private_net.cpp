// Moves a test process into a network namespace with only loopback.
#include "private_net.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvtest {

// Detaches the process from the host's network with unshare, then brings up lo, which is down in a
// new namespace. The static flag is set only after both steps succeed, and later calls then return
// at once.
bool enter_private_network(std::string* why) {
  static bool inside = false;
  if (inside) return true;
  if (::unshare(CLONE_NEWNET) != 0) {
    if (why) *why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    return false;
  }
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  if (up) {
    // Adds IFF_UP to the flags just read, so the others stay as they are.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  }
  if (s >= 0) ::close(s);
  if (!up) {
    if (why) *why = std::string("bringing up lo: ") + std::strerror(errno);
    return false;
  }
  inside = true;
  return true;
}

}  // namespace kvtest
