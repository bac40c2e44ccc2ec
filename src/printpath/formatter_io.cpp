// Output helpers of the per-job programs, whose standard output carries only print data.
#include "printpath/formatter_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "client/trace.h"
#include "nls/nls.h"
#include "fields/options.h"

namespace kv {

stdout_to_stderr::stdout_to_stderr() {
  // Text already waiting in stdout belongs to the real output, so it is flushed before descriptor
  // 1 changes its target.
  std::fflush(stdout);
  // The lower bound of 3 keeps the saved copy off the standard descriptors, and close-on-exec
  // keeps it out of programs started meanwhile.
  saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

stdout_to_stderr::~stdout_to_stderr() {
  // Text buffered while the guard was alive must leave while descriptor 1 still points at standard
  // error; flushed after the dup2 it would land in the print data.
  std::fflush(stdout);
  if (saved_ >= 0) {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
}

void say(std::string_view text) { write_all(STDERR_FILENO, text.data(), text.size()); }

int open_job_trace(const char* path, uint32_t mask) {
  int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  std::FILE* f = ::fdopen(fd, "w+");
  if (!f) {
    ::close(fd);
    return -1;
  }
  // The previous trace is closed only once the new stream exists, so a failed open leaves
  // debug_file and debug_level as they were.
  close_job_trace();
  debug_file = f;
  debug_level = mask;
  return 0;
}

void close_job_trace() {
  if (debug_file && debug_file != stdout && debug_file != stderr) std::fclose(debug_file);
  debug_file = nullptr;
  debug_level = 0;
}

void job_trace(uint32_t area, const char* format, ...) {
  if (!debug_on(area)) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(debug_file, format, ap);
  va_end(ap);
}

long parse_trace_mask(const char* text) {
  if (!text || !*text) return -1;
  // strtol reports overflow through errno alone, so errno must be zero beforehand.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > INT_MAX) return -1;
  return v;
}

int run_job(const std::function<int()>& body) {
  nls_open_catalog(1);
  int status;
  try {
    status = body();
  } catch (const job_stop& s) {
    status = s.status;
  }
  std::fflush(stdout);
  free_options();
  close_job_trace();
  return status;
}

}  // namespace kv
