// kvterm: the administration program without X.
#include "admin/actions.h"
#include "printerlist/prtengine.h"
#include "admin/startup.h"

int main(int argc, char** argv) {
  kv::parts().register_actions = [] { kv::register_actions(); };
  kv::bind_printer_parts();
  kv::start_program(argc, argv);
}
