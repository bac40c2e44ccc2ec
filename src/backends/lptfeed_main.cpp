#include "backends/portfeed.h"

int main(int argc, char** argv) { return kv::lptfeed_main(argc, argv); }
