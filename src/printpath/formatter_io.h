// Output helpers of the per-job programs (formatter, transport, option lister): their standard
// output carries print data or the one result line, so everything else is kept off it.
#pragma once
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string_view>

#include "common/fileio.h"

namespace kv {

// Trace areas of the per-job programs' -d mask.
constexpr uint32_t JOB_TRACE_PROGRAM = 0x2;
constexpr uint32_t JOB_TRACE_DEFINITIONS = 0x4;

// While alive, whatever is written to standard output (descriptor 1 or stdout) goes to standard
// error: the node reader's constructors report on standard output.
class stdout_to_stderr {
 public:
  stdout_to_stderr();
  ~stdout_to_stderr();
  stdout_to_stderr(const stdout_to_stderr&) = delete;
  stdout_to_stderr& operator=(const stdout_to_stderr&) = delete;

 private:
  int saved_ = -1;
};

// Writes the text to standard error as it is.
void say(std::string_view text);

// Opens the trace file (created or truncated, mode 0600, never through a symbolic link) as the
// shared trace stream with this mask. 0, or -1 when it cannot be opened.
int open_job_trace(const char* path, uint32_t mask);
void close_job_trace();

// Ends a per-job program's run with this exit status; caught by run_job.
struct job_stop {
  int status;
};
// Opens the message catalog, runs the program's body, and whatever way it ends (its result or a
// job_stop) flushes standard output and releases the option list and the trace.
int run_job(const std::function<int()>& body);
// Writes to the trace stream when `area` is traced.
void job_trace(uint32_t area, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A decimal trace mask: the value, or -1 when the text is not one.
long parse_trace_mask(const char* text);

}  // namespace kv
