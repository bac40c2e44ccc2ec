// Whole-file writes through a temporary file and a rename, so no reader sees half a file.
#include "common/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kv {

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    // An interrupted call wrote nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    // A zero return counts as failure too, since retrying it could loop forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

mode_t umask_mode(mode_t requested) {
  // The mask can only be read by setting it, so the second call puts it back. With mask 022, 0666
  // gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return requested & ~mask;
}

replace_result replace_file(const std::string& path, std::string_view text, const replace_options& o) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + (dir == "/" ? "" : "/") + (o.temp_name.empty() ? "." + name + ".XXXXXX" : o.temp_name);
  // mkstemp fills in the X's inside temp itself, so the later rename and unlink use the real name.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return replace_result::cannot_create;

  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  mode_t mode = o.keep_mode && replacing ? (old.st_mode & 07777) : o.mode;
  bool ok = ::fchmod(fd, mode) == 0;
  if (ok && o.keep_owner && replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
    (void)::fchown(fd, old.st_uid, old.st_gid);
  // The data is synced before the rename, so a crash cannot leave path naming a file whose
  // contents never reached the disk.
  ok = ok && write_all(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return replace_result::cannot_write;
  }
  return replace_result::done;
}

}  // namespace kv
