// defcomp: the definition compiler; the work is in driver.cpp.
#include "defcomp/driver.h"

int main(int argc, char** argv) { return kv::defcomp_main(argc, argv); }
