#include "backends/sockfeed.h"

int main(int argc, char** argv) { return kv::sockfeed_main(argc, argv); }
