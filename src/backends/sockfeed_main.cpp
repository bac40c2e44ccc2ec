// sockfeed: the raw TCP back end; the work is in sockfeed.cpp.
#include "backends/sockfeed.h"

int main(int argc, char** argv) { return kv::sockfeed_main(argc, argv); }
