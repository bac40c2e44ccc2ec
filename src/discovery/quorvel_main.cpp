#include "discovery/options.h"

int main(int argc, char** argv) { return kv::quorvel_main(argc, argv); }
