// The definition compiler's command line: defcomp -f source [-o output_base].
#pragma once

namespace kv {

// Runs one compile; the result is the exit status (0, 1, or -1 for a failed compile).
int defcomp_main(int argc, char** argv);

}  // namespace kv
