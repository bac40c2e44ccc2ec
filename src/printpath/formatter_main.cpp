// formatter: the per-job print filter; the work is in formatter.cpp.
#include "printpath/formatter.h"

int main(int argc, char** argv) { return kv::run_formatter(argc, argv); }
