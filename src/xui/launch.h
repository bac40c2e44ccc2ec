// Starting the outside tools of the X front end (settings tools, resource and set-up tools, the
// browser): no shell, the real user, nothing of this program's descriptors but standard I/O.
#pragma once
#include <string>
#include <vector>

namespace kv {

// argv[0] is the program's path. A child that cannot run it writes failure_text to failure_fd
// and ends with failure_status; a failed fork writes "Could not fork a child process.\n" on
// standard error. The parent does not wait. Returns the child's id or -1.
int launch_tool(const std::string& path, const std::vector<std::string>& argv, const std::string& failure_text,
                int failure_fd, int failure_status);

// The path of a program of the installation's bin directory.
std::string tool_path(const std::string& name);
// 1 when the installation's bin directory holds the program.
bool tool_installed(const std::string& name);

}  // namespace kv
