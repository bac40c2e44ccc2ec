/*
 * Passes the command line to kv::ttyfeed_main and exits with its result.
 */
#include "backends/portfeed.h"

int main(int argc, char** argv) { return kv::ttyfeed_main(argc, argv); }
