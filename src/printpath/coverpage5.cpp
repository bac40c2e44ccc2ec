// coverpage5 file user host queue message paper: one banner page in PCL 5 on standard output.
#include "printpath/banner_common.h"

int main(int argc, char** argv) {
  auto args = kv::banner::read_args(argc, argv, "coverpage5");
  if (!args) return 0;
  return kv::banner::emit("coverpage5", kv::banner::pcl_page(*args, 5, kv::banner::time_text()));
}
