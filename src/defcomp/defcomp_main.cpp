#include "defcomp/driver.h"

int main(int argc, char** argv) { return kv::defcomp_main(argc, argv); }
