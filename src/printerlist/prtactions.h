// The registered actions around the management server's printers and print servers: the lists
// of the settings screens, reading and writing a print server's settings, its reset, the add,
// remove and refresh dialog, the restart, and the programs started from the screens.
#pragma once
#include <string>
#include <vector>

#include "nodes/node.h"

namespace kv {

void lsvtrprt();
void chvtrprt();
void make_printer_list();
void make_adapter_list();
void printer_area_0();
void adapter_area_0();
void build_information_araea(int command, int area, int index);
void set_menu();
void reset_current_adapter();
void add_printer();
void add_network_printer();
void remove_or_refresh();
void remove_errors();
void restart();
void run_new_prog();
void run_old_prog();
void updvtrprt();
void updvtrprt_multi();

// The -D form of lsvtrprt and chvtrprt: chooses printers or print servers, and with -h the
// printer, on the screens. 0; ends the program with -1 for -h without a value.
int select_printer_or_adapter(int* argc, char** argv);

// The printer of the screens' "adapter_list" choice; null when none is chosen.
printer_record* chosen_printer();

// Gives the registry's printer, print-server and launch slots their functions.
void bind_printer_actions();

// ---- starting programs ------------------------------------------------------------------------
// argv[0] is the program; started without a shell, as the real user. With search the program is
// looked for along PATH. The caller's descriptors above standard error are not inherited. A
// child that cannot run the program writes `failure` to failure_fd (standard error unless told)
// and ends with failure_status. The child's id, or -1 when no child could be made.
int start_program_child(const std::string& program, const std::vector<std::string>& argv, bool search,
                        const std::string& failure, int failure_fd = 2, int failure_status = 0);
// Waits for the child (signals do not cut the wait short).
void wait_child(int pid);

}  // namespace kv
