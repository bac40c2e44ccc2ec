#include "backends/jobfeed.h"

int main(int argc, char** argv) { return kv::jobfeed_main(argc, argv); }
