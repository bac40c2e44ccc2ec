// kvcmibwrite PATH: writes the compiled test MIB that the discovery probe resolves its names in.
#include <cstdio>
#include <exception>

#include "cmib_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvcmibwrite path\n");
    return 1;
  }
  try {
    kvtest::write_probe_mib(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvcmibwrite: %s\n", e.what());
    return 1;
  }
  return 0;
}
