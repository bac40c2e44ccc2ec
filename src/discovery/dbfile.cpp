#include "discovery/dbfile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kv {
namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all_at(int fd, const std::string& text, off_t at) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::pwrite(fd, text.data() + off, text.size() - off, at + static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool same_file(const std::string& path, int fd) {
  struct stat a {}, b {};
  return ::stat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Temporary file beside the target, renamed over it.
bool replace_whole(const std::string& target, const std::string& text) {
  std::string tmpl = directory_of(target) + "/.quorvelXXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return false;
  bool ok = write_all_at(fd, text, 0);
  if (::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(buf.data(), target.c_str()) != 0) {
    ::unlink(buf.data());
    return false;
  }
  return true;
}

}  // namespace

std::string follow_links(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) return p;
    std::string link(buf, static_cast<size_t>(n));
    p = !link.empty() && link[0] == '/' ? link : directory_of(p) + "/" + link;
  }
  return p;
}

int rewrite_database(int fd, const std::string& name, const std::string& text) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    // A device or a pipe (/dev/stdout, say) is written to, never replaced.
    for (size_t off = 0; off < text.size();) {
      ssize_t n = ::write(fd, text.data() + off, text.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      off += static_cast<size_t>(n);
    }
    return 0;
  }
  const std::string target = follow_links(name);
  if (same_file(target, fd) && replace_whole(target, text)) return 0;
  // In place: the new text over the old, then cut to its length. The sorted text is never
  // longer than what the sweep wrote (without -x), so a full disk does not cut it.
  if (!write_all_at(fd, text, 0)) return -1;
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) return -1;
  if (::fsync(fd) != 0) return -1;
  return 0;
}

}  // namespace kv
