// coverpage3 file user host queue message paper: one banner page in PCL for PCL 3 printers on standard output.
#include "printpath/banner_common.h"

int main(int argc, char** argv) {
  auto args = kv::banner::read_args(argc, argv, "coverpage3");
  if (!args) return 0;
  return kv::banner::emit("coverpage3", kv::banner::pcl_page(*args, 3, kv::banner::time_text()));
}
