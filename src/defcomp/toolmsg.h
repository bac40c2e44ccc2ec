// Message output the command-line tools share besides the show_message hook of kv_hooks_tool:
// the errno texts that the tools print after a failed system call.
#pragma once
#include <cstdio>

namespace kv {

// The text printed for an errno value: " text \n" for the values the tools know, else
// " unknown error\n".
const char* sys_err_text(int errnum);
// Writes "\nerrno = N:\t" and the text (standard output unless told otherwise).
void sys_err_msg(int errnum, std::FILE* out = stdout);

}  // namespace kv
