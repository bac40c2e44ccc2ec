// quorvel: printer discovery; the work is in sweep.cpp and its neighbours.
#include "discovery/options.h"

int main(int argc, char** argv) { return kv::quorvel_main(argc, argv); }
