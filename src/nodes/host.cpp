// Host entries: a printer's host name and its one IPv4 address.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>

#include "nodes/node.h"

namespace kv {

namespace {

std::optional<resolved_host> system_by_name(std::string_view name) {
  addrinfo hints{};
  // Asking for IPv4 alone is what makes the sockaddr_in cast and the four-byte copy below valid.
  // Naming one socket type keeps the same address from being listed once per type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  // getaddrinfo needs a terminated string, which a string_view does not promise.
  std::string n(name);
  if (getaddrinfo(n.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  resolved_host h;
  h.name = res->ai_canonname ? res->ai_canonname : n;
  const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  std::memcpy(h.address.data(), &sin->sin_addr, 4);
  freeaddrinfo(res);
  return h;
}

std::optional<resolved_host> system_by_address(const std::array<uint8_t, 4>& address) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  std::memcpy(&sin.sin_addr, address.data(), 4);
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail; otherwise the call would succeed with the
  // dotted digits as the name.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return std::nullopt;
  return resolved_host{host, address};
}

// Holds the replaceable lookups. While a member is empty, new_host_entry uses the system call
// instead.
host_resolver& resolver() {
  static host_resolver r;
  return r;
}

std::unique_ptr<host_entry> entry_of(std::string name, const std::array<uint8_t, 4>& address) {
  auto h = std::make_unique<host_entry>();
  h->name = std::move(name);
  h->addrtype = AF_INET;
  h->length = 4;
  h->addr_list.push_back(address);
  return h;
}

}  // namespace

namespace detail {
void set_host_resolver(host_resolver r) { resolver() = std::move(r); }
}  // namespace detail

std::unique_ptr<host_entry> new_host_entry_raw(std::string_view name, const uint8_t address[4]) {
  std::array<uint8_t, 4> a{};
  std::memcpy(a.data(), address, 4);
  return entry_of(std::string(name), a);
}

// Text that inet_aton accepts is looked up by address, anything else by name. inet_aton also takes
// short forms: 10.1 means 10.0.0.1.
std::unique_ptr<host_entry> new_host_entry(std::string_view name) {
  std::string text(name);
  in_addr parsed{};
  bool is_address = inet_aton(text.c_str(), &parsed) != 0;
  std::optional<resolved_host> found;
  if (is_address) {
    std::array<uint8_t, 4> a{};
    std::memcpy(a.data(), &parsed, 4);
    found = resolver().by_address ? resolver().by_address(a) : system_by_address(a);
    // An address without a name is still usable, so its own text becomes the name.
    if (!found) return entry_of(text, a);
  } else {
    found = resolver().by_name ? resolver().by_name(text) : system_by_name(text);
    if (!found) {
      if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        // Looks like an address but is none: the broadcast address stands for "unknown".
        const uint8_t none[4] = {255, 255, 255, 255};
        return new_host_entry_raw(text, none);
      }
      return nullptr;
    }
  }
  return entry_of(found->name, found->address);
}

}  // namespace kv
