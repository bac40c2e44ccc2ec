// kvterm: the administration program without X.
#include "admin/actions.h"
#include "admin/startup.h"

int main(int argc, char** argv) {
  kv::parts().register_actions = [] { kv::register_actions(); };
  kv::start_program(argc, argv);
}
