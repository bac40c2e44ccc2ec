// The per-job print filter of a virtual queue: frames a job (or, with -b, a banner page) with the
// printer codes of the queue's printer definition and writes the result to standard output.
#pragma once
#include <string>
#include <string_view>

namespace kv {

// The whole run; the result is the program's exit status (0, -1, or the banner program's code).
int run_formatter(int argc, char** argv);

// A title or user name as it goes into a PJL line: between double quotes, with quotes and control
// characters turned into blanks and '$' written as its byte escape, so that the text can neither
// end the PJL value nor be taken for a printer-code escape or expression.
std::string pjl_quoted(std::string_view text);

}  // namespace kv
