// The raw TCP back end: a job as a plain byte stream to a network print server.
#pragma once

namespace kv {

// The whole program; returns only by ending the process.
int sockfeed_main(int argc, char** argv);

}  // namespace kv
