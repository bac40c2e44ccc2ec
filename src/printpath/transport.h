// The transport program: names the back end that delivers a job of a virtual queue, with its
// options, as one command line on standard output.
#pragma once
#include <string>
#include <string_view>

namespace kv {

// The whole run; the result is the program's exit status (0 or -1).
int run_transport(int argc, char** argv);

// A value as one word of a shell command line: unchanged when it is made only of letters,
// digits and "@%+=:,./_-", else between single quotes. Control characters become blanks, so the
// command stays on one line.
std::string shell_word(std::string_view value);
// The text for the inside of double quotes: '\', '"', '$' and '`' get a backslash, control
// characters become blanks.
std::string shell_double_quoted(std::string_view text);

}  // namespace kv
