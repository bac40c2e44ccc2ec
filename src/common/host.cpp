// Small host services: path kinds, tag lookups, the user-rights test, numeric and text helpers.
#include "common/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/hooks.h"
#include "common/paths.h"
#include "nls/nls.h"

namespace kv {

namespace {

constexpr size_t kMaxTagLine = 1023;

struct host_state {
  std::optional<int> rights;
  std::optional<int> chvirprt;
  std::optional<std::string> separator;
  bool initialised = false;
  int full_redraw = 0;
};

host_state& state() {
  static host_state s;
  return s;
}

const char* kind_name(mode_t mode) {
  if (S_ISFIFO(mode)) return "fifo";
  if (S_ISCHR(mode)) return "character";
  if (S_ISDIR(mode)) return "directory";
  if (S_ISBLK(mode)) return "block";
  if (S_ISREG(mode)) return "regular";
  if (S_ISLNK(mode)) return "link";
  if (S_ISSOCK(mode)) return "socket";
  return "unknown";
}

// The user's groups: the supplementary list, sized at run time, and the primary group. The real
// group id stands for the primary group, so that a set-group-ID install grants nothing by itself.
std::optional<std::vector<gid_t>> user_groups() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int n = ::getgroups(0, nullptr);
    if (n < 0) return std::nullopt;
    std::vector<gid_t> groups(static_cast<size_t>(n) + 1);
    int got = ::getgroups(n, groups.data());
    if (got < 0) continue;  // the list grew in between
    groups.resize(static_cast<size_t>(got));
    groups.push_back(::getgid());
    return groups;
  }
  return std::nullopt;
}

int compute_rights() {
  if (::getuid() == 0) return 1;

  auto groups = user_groups();
  if (!groups) {
    nls_report(418, 6, "TMGS", nullptr);
    return 0;
  }

  const char* const* names = get_program_names();
  int program = get_program();
  const char* name = names && program >= 0 && program <= 12 ? names[program] : nullptr;
  std::string path = kv_bin("/") + (name ? name : "");
  struct stat st;
  if (!name || !*name || ::stat(path.c_str(), &st) != 0) {
    nls_report(226, 6, "CNS", nullptr, path);
    return 0;
  }
  return std::find(groups->begin(), groups->end(), st.st_gid) != groups->end() ? 1 : 0;
}

}  // namespace

int is_file_type(const std::string& path, std::string_view type) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return type == kind_name(st.st_mode) ? 0 : -1;
}

int chvirprt_installed() {
  auto& cached = state().chvirprt;
  if (!cached) {
    std::string link = outside_path("/usr/bin/chvirprt");
    char target[1024];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    struct stat st;
    // The system resolves the target as a use of the link would, relative ones included.
    cached = n > 0 && static_cast<size_t>(n) < sizeof target && ::stat(link.c_str(), &st) == 0 &&
                     S_ISREG(st.st_mode)
                 ? 1
                 : 0;
  }
  return *cached;
}

std::optional<std::string> read_tag_value(const std::string& path, std::string_view tag) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (!state().initialised) nls_report(243, 1, "G_T_V", nullptr, path);
    return std::nullopt;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxTagLine) line.resize(kMaxTagLine);
    size_t eq = line.find('=');
    if (eq == 0 || eq == std::string::npos) continue;
    if (std::string_view(line).substr(0, eq) == tag) return line.substr(eq + 1);
  }
  return std::nullopt;
}

void set_initialised(bool done) { state().initialised = done; }
bool get_initialised() { return state().initialised; }

int make_root() { return ::setuid(0) == 0 ? 0 : -1; }

int is_administrator() {
  auto& cached = state().rights;
  if (cached) return *cached;
  cached = compute_rights();
  if (*cached && get_program() != 0) {
    make_root();
  } else if (::getuid() != 0) {
    // The management personality, and a user without the right, never keep more than the
    // user's own rights: the saved user id goes too, so root cannot be taken back later.
    uid_t uid = ::getuid();
    if (::setresuid(uid, uid, uid) != 0 && ::geteuid() != uid) {
      std::fputs("cannot give up privileges\n", stderr);
      std::_Exit(255);
    }
  }
  return *cached;
}

std::string base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

long long int_power(long long a, int n) {
  long long r = 1;
  for (int i = 0; i < n; ++i) {
    if (__builtin_mul_overflow(r, a, &r)) return (a < 0 && (n % 2) != 0) ? LLONG_MIN : LLONG_MAX;
  }
  return r;
}

const std::string& decimal_separator() {
  auto& cached = state().separator;
  if (!cached) cached = nls_message(246);
  return *cached;
}

void set_full_redraw(int flag) { state().full_redraw = flag; }
int get_full_redraw() { return state().full_redraw; }

namespace detail {
void reset_host_for_tests() { state() = host_state{}; }
}  // namespace detail

}  // namespace kv
