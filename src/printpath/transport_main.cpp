#include "printpath/transport.h"

int main(int argc, char** argv) { return kv::run_transport(argc, argv); }
