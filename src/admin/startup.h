// The administration program's spine: start-up order, global options, the choice of and the
// connection to the management server, the common initialisation, signals and the one exit.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nodes/node.h"

namespace kv {

// ---- the run ---------------------------------------------------------------------------------------
[[noreturn]] void start_program(int argc, char** argv);
void init_program(int* argc, char** argv);
void run_program(int* argc, char** argv);
// The only way the program ends: 0, -1, -2 or a signal number.
[[noreturn]] void cleanup_and_exit(int code);

// What the start-up calls in the parts that the program links in, bound before start_program.
// Each may be left empty; an empty one does nothing (an empty tool engine fails).
struct app_parts {
  std::function<void()> register_actions;
  // The client's printer lists (created with room for 10, freed at exit).
  std::function<void()> init_printer_lists;
  std::function<void()> free_printer_lists;
  // Personality 0 and the printer tools: load the server's printer list; fetch every entry.
  std::function<void()> load_printer_list;
  std::function<void()> get_printer_entries;
  // The printer tools' engines: 0 or -1.
  std::function<int(int* argc, char** argv)> lsvtrprt_engine;
  std::function<int(int* argc, char** argv)> chvtrprt_engine;
  // The X start (splash, toolkit): 0 for a graphical session, 1 otherwise.
  std::function<int(int* argc, char** argv)> start_x;
  std::function<void()> show_splash;
  std::function<void()> close_splash;
  // Printer options of the management and printer personalities.
  std::function<int(int* argc, char** argv)> apply_printer_options;
  // The -D form of lsvtrprt and chvtrprt: printers or print servers chosen on the screens.
  std::function<int(int* argc, char** argv)> select_printer_or_adapter;
};
app_parts& parts();

// ---- global options ---------------------------------------------------------------------------------
struct global_options {
  bool skip_printer_list = false;  // -G or -h
  bool debug = false;
  long trace_level = 0;            // -1: every area
  std::string trace_file;          // "-": standard output
  bool nocache = false;
  bool packet = false;
  int packet_size = 0;
};
// Reads -G/-h, -debug, -nocache and -packet, taking out all but -G/-h.
global_options take_global_options(int* argc, char** argv);

// The argument list as saved after the global options: at most 100 arguments of at most 1023
// characters. restore writes it back into argv (whose slots must hold the saved count).
void save_arguments(int argc, char** argv);
const std::vector<std::string>& saved_arguments();
int restore_arguments(char** argv);

// ---- server ---------------------------------------------------------------------------------------
// root + /usr/kestrovane/etc/kv_server_hostname
std::string server_host_file();
// The kv_server_host value of the file; "localhost" for a missing file, key or value.
std::string read_server_host_name(const std::string& path);
// Decided once: the first call with a non-empty argv decides (may end the program with -2).
const host_entry* get_server_host(int* argc, char** argv);
bool have_server();
void connect_server(int* argc, char** argv);
void split_server_version(const std::string& reply);
const std::string& get_server_version();
const std::string& get_internal_version();
bool session_open();

// ---- versions -------------------------------------------------------------------------------------
const char* version_text();
const std::string& revision_text();
void init_version_text(int* argc, char** argv);
const std::string& get_about_text();
// What -Version prints.
std::string version_banner();

// ---- signals ----------------------------------------------------------------------------------------
void installSignals();
void blockSignals();
void unblockSignals();
[[noreturn]] void exitOnSignal(int sig);
// A handled signal is acted on outside the handler: the handler notes it and wakes this
// descriptor; loops that wait select on it and call poll_signals.
int signal_wake_fd();
// Ends the program when a handled signal has arrived.
void poll_signals();
// The exit line of a signal.
std::string signal_exit_line(int sig);

// Holds the handled signals blocked while it lives.
struct signal_block {
  signal_block() { blockSignals(); }
  ~signal_block() { unblockSignals(); }
  signal_block(const signal_block&) = delete;
  signal_block& operator=(const signal_block&) = delete;
};

// ---- flags ------------------------------------------------------------------------------------------
void set_program(int index);
int program_index();
void set_shutting_down();
bool is_shutting_down();
void set_nocache(int flag);
int nocache_flag();
void set_skip_printer_list(bool flag);
bool skip_printer_list();
long trace_level();
void set_memory_ready(bool flag);
bool memory_ready();
int x_start_result();
// The program name of the running personality.
const char* program_name();

// Raises the effective user to root for its lifetime when the process may (a set-user-ID start
// kept root as its saved user id) and puts the previous one back; nothing otherwise. For the
// spool, spooler and BOOTP table work only.
struct root_guard {
  root_guard();
  ~root_guard();
  root_guard(const root_guard&) = delete;
  root_guard& operator=(const root_guard&) = delete;
  bool raised = false;
  unsigned previous = 0;
};

// Set-user-ID start: drops to the real user and cleans LANG, LC_MESSAGES and PATH.
void secure_start();
// A language value is kept only when made of letters, digits, '_', '.', '@' and '-'.
bool safe_language_value(const std::string& value);

namespace detail {
// Tests: every start-up state back to its initial value.
void reset_startup_for_tests();
// Tests: what cleanup_and_exit does last (exit by default).
void set_exit_function(std::function<void(int)> fn);
}  // namespace detail

}  // namespace kv
