// Every path the programs name, built from one installation prefix.
#include "common/paths.h"

#include <sys/auxv.h>

#include <cstdlib>
#include <optional>

namespace kv {

namespace {
// Returned by reference, so install_root can fill the cache and reset_root_for_tests can empty it.
std::optional<std::string>& cached_root() {
  static std::optional<std::string> root;
  return root;
}

std::string compute_root() {
#ifdef KV_ALLOW_ROOT_OVERRIDE
  if (!running_secure()) {
    if (const char* r = std::getenv("KV_ROOT"); r && *r) {
      std::string s(r);
      while (s.size() > 1 && s.back() == '/') s.pop_back();
      // A root of "/" becomes empty because the paths appended to it bring their own slash;
      // otherwise they would start with two. "/opt/kv/" has already become "/opt/kv" here.
      if (s == "/") s.clear();
      return s;
    }
  }
#endif
  return {};
}
}  // namespace

bool running_secure() { return getauxval(AT_SECURE) != 0; }

const std::string& install_root() {
  auto& root = cached_root();
  if (!root) root = compute_root();
  return *root;
}

const std::string& nls_root_prefix() { return install_root(); }

// No separator is added, so rest must start with its own slash: with root "/t", "/etc/x" gives
// "/t/usr/kestrovane/etc/x".
std::string kv_path(std::string_view rest) {
  std::string p = install_root();
  p += "/usr/kestrovane";
  p += rest;
  return p;
}

std::string kv_etc(std::string_view rest) { return kv_path(std::string("/etc").append(rest)); }
std::string kv_bin(std::string_view rest) { return kv_path(std::string("/bin").append(rest)); }

std::string outside_path(std::string_view absolute) {
  std::string p = install_root();
  p += absolute;
  return p;
}

namespace detail {
void reset_root_for_tests() { cached_root().reset(); }
}  // namespace detail

}  // namespace kv
