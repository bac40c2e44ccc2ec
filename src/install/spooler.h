// The host's LP spooler as the installer drives it: a table of its six commands and the argument
// lists the installer passes them, run without a shell with their exit status checked.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "common/lists.h"

namespace kv {

enum lp_command : int { LP_LPADMIN, LP_ACCEPT, LP_REJECT, LP_ENABLE, LP_DISABLE, LP_LPSTAT, LP_COMMAND_COUNT };

// Where each command lives on the host, as absolute paths; they are moved under the
// installation-root prefix of the outside paths when run.
using lp_table = std::array<std::string, LP_COMMAND_COUNT>;
// /usr/lib/lpadmin, /usr/lib/accept, /usr/lib/reject, /usr/bin/enable, /usr/bin/disable,
// /usr/bin/lpstat: the System V places.
const lp_table& lp_commands();
// The path a command is run from.
std::string lp_program(lp_command command);

// The interface script and device every installed queue gets.
inline constexpr std::string_view LP_MODEL = "caboril_model";
inline constexpr std::string_view LP_DEVICE = "/dev/null";

struct lp_result {
  bool started = false;  // false: the program could not be run
  int status = -1;       // its exit status
  string_array_ptr output;  // standard output and standard error, line by line
  bool ok() const { return started && status == 0; }
};

// Each runs one command and gives what it did; a name that could not be a queue's is never
// passed to a command (started false, nothing run).
lp_result lp_install(std::string_view queue);     // lpadmin -p Q -v /dev/null -I ... -m model -o nobanner
lp_result lp_accept(std::string_view queue);      // accept Q
lp_result lp_enable(std::string_view queue);      // enable Q
lp_result lp_reject(std::string_view queue);      // reject -r"printer Q is being removed." Q
lp_result lp_disable(std::string_view queue);     // disable -r"printer Q is being removed." Q
lp_result lp_jobs(std::string_view queue);        // lpstat Q
lp_result lp_uninstall(std::string_view queue);   // lpadmin -xQ
lp_result lp_printer_status(std::string_view queue);  // lpstat -pQ
lp_result lp_status();                            // lpstat -p

// 1 when the spooler knows a queue of that name: "lpstat -pQ" ran, succeeded, printed something
// and its first line holds no "ERROR".
int lp_queue_known(const std::string& queue);
// Makes the queue-name validators ask the spooler through lp_queue_known.
void bind_queue_validator();

// Shows the output of a spooler command that failed (an "srun error" node). The application
// binds its display here; by default the lines go to standard error.
using command_output_display = std::function<void(const string_array& lines)>;
void set_command_output_display(command_output_display display);
void show_command_output(const lp_result& result, lp_command command);

}  // namespace kv
