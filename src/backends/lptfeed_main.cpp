// lptfeed: the parallel-port back end; the work is in portfeed.cpp.
#include "backends/portfeed.h"

int main(int argc, char** argv) { return kv::lptfeed_main(argc, argv); }
