// The command line of quorvel.
#pragma once

namespace kv {

// Reads the options into qv_settings() and adds the targets in command-line order. 0 when the
// program may go on; otherwise the message (usage text or the target's) has been printed and
// the exit status is -1.
int parse_options(int argc, char** argv);

// The whole program: parse, then DISCOVER or UPDATE; the exit status.
int quorvel_main(int argc, char** argv);

}  // namespace kv
