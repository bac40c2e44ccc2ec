// kvterm: the administration program without X.
#include <cstring>
#include <string>

#include "admin/actions.h"
#include "printerlist/prtengine.h"
#include "admin/startup.h"

int main(int argc, char** argv) {
  // Started by its own name, kvterm is the management program on the terminal.
  static std::string renamed;
  if (argc > 0 && argv[0]) {
    const char* slash = std::strrchr(argv[0], '/');
    const char* base = slash ? slash + 1 : argv[0];
    if (std::strcmp(base, "kvterm") == 0) {
      renamed = std::string(argv[0], static_cast<std::size_t>(base - argv[0])) + "kestrovane";
      argv[0] = renamed.data();
    }
  }
  kv::parts().register_actions = [] { kv::register_actions(); };
  kv::bind_printer_parts();
  kv::start_program(argc, argv);
}
