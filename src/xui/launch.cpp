// Tool launches of the X front end.
#include "xui/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/paths.h"
#include "printerlist/prtactions.h"

namespace kv {

int launch_tool(const std::string& path, const std::vector<std::string>& argv, const std::string& failure_text,
                int failure_fd, int failure_status) {
  // A failed fork gives a negative id, which is reported here and passed on to the caller.
  const int pid = start_program_child(path, argv, false, failure_text, failure_fd, failure_status);
  if (pid < 0) std::fputs("Could not fork a child process.\n", stderr);
  return pid;
}

std::string tool_path(const std::string& name) { return kv_bin("/" + name); }

// Tells that something exists at the path, not that it can be executed; a failed stat counts as
// not installed.
bool tool_installed(const std::string& name) {
  struct stat st {};
  return ::stat(tool_path(name).c_str(), &st) == 0;
}

}  // namespace kv
