// coverpagehg file user host queue message paper: one banner page in HP-GL/2 on standard output.
#include "printpath/banner_common.h"

int main(int argc, char** argv) {
  auto args = kv::banner::read_args(argc, argv, "coverpagehg");
  if (!args) return 0;
  return kv::banner::emit("coverpagehg", kv::banner::hpgl_page(*args, kv::banner::time_text()));
}
