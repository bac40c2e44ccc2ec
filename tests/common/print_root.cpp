// Prints the installation-root prefix the program sees.
#include <cstdio>

#include "common/paths.h"

int main() {
  std::printf("%s\n", kv::install_root().c_str());
  return 0;
}
