// jobfeed: the NPA back end with end-of-job tracking; the work is in jobfeed.cpp.
#include "backends/jobfeed.h"

int main(int argc, char** argv) { return kv::jobfeed_main(argc, argv); }
