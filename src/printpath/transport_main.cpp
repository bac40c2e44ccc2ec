// transport: names a queue's back end; the work is in transport.cpp.
#include "printpath/transport.h"

int main(int argc, char** argv) { return kv::run_transport(argc, argv); }
