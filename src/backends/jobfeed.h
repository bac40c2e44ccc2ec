// The NPA back end: delivers one job to a network print server as an NPA job.
#pragma once

namespace kv {

// The whole program; returns only by ending the process.
int jobfeed_main(int argc, char** argv);
// The community an added printer gets: etc/kv_default_community when present, else the print
// servers' factory default.
const char* default_community();

}  // namespace kv
