// Start-up, server choice, connection, common initialisation, signals and the one exit.
#include "admin/startup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/options.h"
#include "admin/personality.h"
#include "client/requests.h"
#include "client/trace.h"
#include "client/transport.h"
#include "common/host.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "fields/validators.h"

namespace kv {

namespace {

// Carries a run from its first privilege change to its end. start_program lowers the rights, takes
// the global options, picks the interface and personality, connects, initialises, runs the tool
// and enters the display loop. cleanup_and_exit is the common way out, for failures, finished
// tools and signals alike. Most of what these steps share sits in one state object reached through
// st(), while the signal data stays in plain globals. A first signal is only noted by the handler;
// poll_signals later turns it into an orderly exit. Optional features are reached through the
// hooks in parts().
struct startup_state {
  int program = 0;
  // 0 means X came up. With any other value the character screens are used, and start_program then
  // requires a usable standard input.
  int x_start = 1;
  bool memory_ready = false;
  bool shutting_down = false;
  int nocache = 0;
  bool skip_list = false;
  long trace = 0;
  // A null server can mean "not chosen yet" or "none wanted"; this flag tells the two apart.
  bool server_decided = false;
  std::unique_ptr<host_entry> server;
  std::string server_version;
  std::string internal_version;
  // True while a connection is open that cleanup_and_exit has to close.
  bool session = false;
  // Owns the text argv points into after restore_arguments, so it must stay unchanged while those
  // arguments are in use.
  std::vector<std::string> saved;
  std::string about;
  std::string argv0;  // the base name argv[0] points at
  // Set on entry to cleanup_and_exit, so that a second call from inside the exit work ends at
  // once.
  bool exiting = false;
  std::function<void(int)> exit_fn;
};

// The state is built on first use, so it doesn't depend on the order in which static objects are
// initialised.
startup_state& st() {
  static startup_state s;
  return s;
}

// Signal state is plain so that the handler touches nothing else.
volatile sig_atomic_t pending_signal = 0;
// The handler writes to [1], and a waiting loop can watch [0]. Both stay -1 when no pipe could be
// made, and both ends are tested before use.
int wake_pipe[2] = {-1, -1};
// Holds a meaningful mask only while block_depth is above zero.
sigset_t previous_mask;
int block_depth = 0;

// One list serves for installing the handler, for its mask and for blocking; a signal added here
// is covered in all three.
const int handled_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGALRM, SIGTERM, SIGPOLL, SIGVTALRM, SIGPROF};

// write(2) may accept only part of the text, so the rest is offered again. On an error the
// remainder is dropped. It uses no stdio because the signal handler calls it.
void write_fd(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// The handler only notes the signal: the exit routine sends and waits on the network and must run
// outside it. Should the program not reach a point that acts on it within five seconds (a long
// wait inside the client library), a second signal or that alarm ends the program at once.
void on_signal(int sig) {
  if (pending_signal != 0) {
    // Negative: the exit routine for that signal is already running and wrote its line.
    int first = pending_signal < 0 ? -pending_signal : pending_signal;
    // A positive value means poll_signals never picked the signal up, so the exit line is still
    // owed. SIGINT and SIGQUIT end without a line, as they do in poll_signals.
    if (pending_signal > 0 && first != SIGINT && first != SIGQUIT) {
      // Only write(2) here: the line is put together by hand.
      const char* name = program_name();
      write_fd(STDERR_FILENO, name, std::strlen(name));
      const char mid[] = " has exited due to a signal ";
      write_fd(STDERR_FILENO, mid, sizeof mid - 1);
      char digits[12];
      int n = 0;
      // The digits come out lowest first, so 15 is stored as '5', '1' and then written from the
      // back.
      for (int v = first; v > 0 && n < 11; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
      while (n > 0) write_fd(STDERR_FILENO, &digits[--n], 1);
      const char tail[] = " being received.\n";
      write_fd(STDERR_FILENO, tail, sizeof tail - 1);
    }
    // _exit runs no exit handlers and flushes no stdio, neither of which is allowed inside a
    // signal handler. The status is that of the first signal: SIGTERM followed by the alarm gives
    // 15, not 14.
    _exit(first & 0xff);
  }
  pending_signal = sig;
  // The pipe is non-blocking, so a full one can't hold up the handler.
  if (wake_pipe[1] >= 0) {
    char b = 1;
    (void)!::write(wake_pipe[1], &b, 1);
  }
  // poll_signals does not cancel this alarm, so the five seconds also cover the exit routine it
  // starts.
  alarm(5);
}

// Gives the first address as IPv4 text, or an empty string when the host has none. Four bytes are
// copied from the entry, which must already be in network byte order.
std::string dotted(const host_entry& h) {
  if (h.addr_list.empty()) return {};
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  std::memcpy(&a, h.addr_list[0].data(), 4);
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

void character_start(char** argv) {
  fill_program_names();
  // Static because argv[0] keeps pointing into it after the return.
  static std::string base;
  base = base_name(argv[0] ? argv[0] : "");
  argv[0] = base.data();
  select_program(argv);
}

void free_memory() {
  bool tracing = st().trace != 0;
  if (tracing) std::fputs("Cleaning up kestrovane memory!\n", stdout);
  if (parts().free_printer_lists) parts().free_printer_lists();
  if (tracing) std::fputs("Done cleaning up kestrovane memory!\n", stdout);
  if (tracing) std::fputs("Cleaning up vtrprt memory!\n", stdout);
  free_screen_tree();
  if (tracing) std::fputs("Done cleaning up vtrprt memory!\n", stdout);
}

}  // namespace

app_parts& parts() {
  static app_parts p;
  return p;
}

// ---- global options ---------------------------------------------------------------------------------

global_options take_global_options(int* argc, char** argv) {
  // Takes the options common to all personalities out of the arguments. "-G" and "-h" are only
  // noted and stay in place for later readers.
  global_options g;
  if (find_option(argc, argv, "-G") >= 0 || find_option(argc, argv, "-h") >= 0) g.skip_printer_list = true;
  // "-debug" also begins with "-d", so it has to be gone before the device tools search for their
  // "-d".
  if (find_option(argc, argv, "-debug") >= 0) {
    std::optional<std::string> value = take_option_value(argc, argv, "-debug");
    g.debug = true;
    // Without a level all bits are set: start_program converts -1 to an unsigned 32-bit value,
    // which is 0xFFFFFFFF.
    g.trace_level = -1;
    std::string file = value ? *value : "";
    // "-debug /tmp/t:3" gives the file "/tmp/t" and level 3; "-debug:3" gives the file "-" and
    // level 3. The first colon separates the two, so the file name itself can't contain one.
    size_t colon = file.find(':');
    if (colon != std::string::npos) {
      std::string level = file.substr(colon + 1);
      file.resize(colon);
      if (!level.empty()) g.trace_level = std::strtol(level.c_str(), nullptr, 10);
    }
    g.trace_file = file.empty() ? "-" : file;
  }
  if (int i = find_option(argc, argv, "-nocache"); i >= 0) {
    remove_arguments(argc, argv, i, 1);
    g.nocache = true;
  }
  if (find_option(argc, argv, "-packet") >= 0) {
    std::optional<std::string> value = take_option_value(argc, argv, "-packet");
    g.packet = true;
    // A missing or non-numeric size becomes 0.
    g.packet_size = value ? std::atoi(value->c_str()) : 0;
  }
  return g;
}

void save_arguments(int argc, char** argv) {
  st().saved.clear();
  for (int i = 0; i < argc; ++i) st().saved.emplace_back(argv[i] ? argv[i] : "");
}

const std::vector<std::string>& saved_arguments() { return st().saved; }

// Points argv back at the saved copies, undoing what the interface start-up did to it. The array
// needs room for the saved count plus the closing null, which holds for the argv that was saved.
int restore_arguments(char** argv) {
  std::vector<std::string>& s = st().saved;
  for (size_t i = 0; i < s.size(); ++i) argv[i] = s[i].data();
  argv[s.size()] = nullptr;
  return static_cast<int>(s.size());
}

// ---- server ----------------------------------------------------------------------------------------

std::string server_host_file() { return kv_etc("/kv_server_hostname"); }

// Falls back to "localhost" when the tag is not found or its value is empty.
std::string read_server_host_name(const std::string& path) {
  std::optional<std::string> v = read_tag_value(path, "kv_server_host");
  if (!v || v->empty()) return "localhost";
  return *v;
}

// Decides the server once; later calls return the same answer, null included. The order is the
// view file given with "-v" (management personality only), then "-S", then the host file. The
// state owns the returned entry.
const host_entry* get_server_host(int* argc, char** argv) {
  startup_state& s = st();
  if (s.server_decided || *argc <= 0) return s.server.get();
  s.server_decided = true;
  if (s.program != PROG_KESTROVANE) {
    // The flag is for the tools only: the run then goes on with no server and no session.
    if (int i = find_option(argc, argv, "-NS"); i >= 0) {
      remove_arguments(argc, argv, i, 1);
      return nullptr;
    }
  }
  std::optional<std::string> name;
  if (s.program == PROG_KESTROVANE && find_option(argc, argv, "-v") >= 0) {
    // Only peeked, so that "-v" is still there for the code that later applies the view.
    std::optional<std::string> file = peek_option_value(argc, argv, "-v");
    if (!file) {
      nls_report(2446, MSG_TYPE_ERROR, "VF", "");
    } else {
      std::string server;
      if (read_printer_view(*file, nullptr, nullptr, &server, 1) == 1 && !server.empty()) name = server;
    }
  }
  if (!name && find_option(argc, argv, "-S") >= 0) {
    name = take_option_value(argc, argv, "-S");
    if (!name) {
      nls_report(395, MSG_TYPE_ERROR, "SFA", "");
      // Code -2 makes cleanup_and_exit leave out the session closing and the steps beside it; it
      // is used here where no server could be settled on.
      cleanup_and_exit(-2);
    }
  }
  if (!name) name = read_server_host_name(server_host_file());
  s.server = new_host_entry(*name);
  if (!s.server) {
    nls_report(406, MSG_TYPE_ERROR, "SU", "");
    cleanup_and_exit(-2);
  }
  return s.server.get();
}

bool have_server() { return st().server != nullptr; }
bool session_open() { return st().session; }

void connect_server(int* argc, char** argv) {
  startup_state& s = st();
  const host_entry* server = get_server_host(argc, argv);
  // No server was wanted, so the run goes on with the session flag still false.
  if (!server) return;
  nls_report(239, MSG_TYPE_INFO, "C", "", program_name(), server->name);
  bool splash = s.x_start == 0 && parts().show_splash;
  if (splash) parts().show_splash();
  std::string reply;
  std::string address = dotted(*server);
  if (kv_open_server(address.c_str(), 0, &reply) != 1) {
    nls_report(348, MSG_TYPE_ERROR, "NC", "", server->name);
    cleanup_and_exit(-2);
  }
  // From here on, an exit with any code but -2 closes the connection.
  s.session = true;
  if (kv_get_tag_definitions() != 1) {
    nls_report(348, MSG_TYPE_ERROR, "NC", "", server->name);
    cleanup_and_exit(-2);
  }
  split_server_version(reply);
  if (splash && parts().close_splash) parts().close_splash();
  nls_report(238, MSG_TYPE_INFO, "C", "");
}

// Only the first newline separates: "4.6\nbuild 7" gives the versions "4.6" and "build 7", and
// further lines stay in the second. Without a newline the whole reply is the server version.
void split_server_version(const std::string& reply) {
  size_t nl = reply.find('\n');
  if (nl == std::string::npos) {
    st().server_version = reply;
    st().internal_version = "No Internal Version Available.";
  } else {
    st().server_version = reply.substr(0, nl);
    st().internal_version = reply.substr(nl + 1);
  }
}

const std::string& get_server_version() { return st().server_version; }
const std::string& get_internal_version() { return st().internal_version; }

// ---- versions ----------------------------------------------------------------------------------------

const char* version_text() { return "4.6"; }

const std::string& revision_text() {
  static const std::string text = [] {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s", "Branch: main ", "460.4");
    return std::string(buf);
  }();
  return text;
}

std::string version_banner() {
  std::string rule(49, '=');
  return rule + "\nInternal version numbers:\nClient: " + revision_text() + "\n" + rule + "\n";
}

void init_version_text(int* argc, char** argv) {
  // The text comes from the message catalog, which start_program opens well before this.
  st().about = nls_message(2791, version_text(), "1996-1998", "    ");
  fill_program_names();
  if (find_option(argc, argv, "-Version") >= 0) {
    std::fputs(version_banner().c_str(), stdout);
    std::fflush(stdout);
    // Taken out so that later option searches don't meet it; the run itself goes on after the
    // banner.
    take_option_value(argc, argv, "-Version");
  }
}

const std::string& get_about_text() { return st().about; }

// ---- the run ------------------------------------------------------------------------------------------

namespace {

// Accepts a terminal, pipe, regular file or socket. /dev/null is a character device and is
// refused, and a closed standard input fails the fstat. The local st hides the state accessor
// inside this function.
bool screen_input_usable() {
  if (::isatty(STDIN_FILENO)) return true;
  struct stat st{};
  if (::fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

}  // namespace

void start_program(int argc, char** argv) {
  secure_start();
  startup_state& s = st();
  // The global options are taken out before the arguments are saved, so restoring them doesn't
  // bring these back.
  global_options g = take_global_options(&argc, argv);
  s.skip_list = g.skip_printer_list;
  s.nocache = g.nocache ? 1 : 0;
  if (g.debug) {
    s.trace = g.trace_level;
    debug_level = static_cast<uint32_t>(g.trace_level);
    debug_open(g.trace_file.c_str());
  }
  if (g.packet) kv_set_packet_size(g.packet_size);
  save_arguments(argc, argv);
  nls_open_catalog(1);
  // choose_ui and start_x get the addresses of argc and argv and may change both, and
  // character_start replaces argv[0]. The saved copy is put back afterwards for this reason.
  if (display_supports_x() && choose_ui(&argc, argv) == 1 && parts().start_x) {
    s.x_start = parts().start_x(&argc, argv);
  } else {
    character_start(argv);
    s.x_start = 1;
  }
  argc = restore_arguments(argv);
  // A mistyped flag is reported before the server is contacted.
  if (check_unknown_flags(argc, argv, s.program) != 0) cleanup_and_exit(-1);
  connect_server(&argc, argv);
  init_program(&argc, argv);
  // A tool whose options describe the whole job usually ends inside this call. What follows serves
  // the interactive forms.
  run_program(&argc, argv);
  // The character screens read a terminal, or lines from a pipe or file; from anything else
  // (/dev/null, no standard input at all) they could only draw and quit.
  if (s.x_start != 0 && !screen_input_usable()) {
    std::fprintf(stderr, "%s: standard input is not a terminal; the screens of this program need one.\n",
                 s.argv0.c_str());
    cleanup_and_exit(-1);
  }
  startDisplay(&argc, argv);
  if (s.program == PROG_KESTROVANE) {
    if (parts().get_printer_entries) parts().get_printer_entries();
  } else {
    if (node* a = active_node()) showNode(a);
    if (!at_stack_root() && !stack_empty()) showCancelButton();
  }
  displayMainLoop();
  cleanup_and_exit(0);
}

void init_program(int* argc, char** argv) {
  startup_state& s = st();
  ::umask(022);
  // The locale comes from the environment, which secure_start has already filtered for a
  // privileged run.
  std::setlocale(LC_ALL, "");
  setDisplayKind(DISPLAY_CMDLINE);
  if (*argc > 0 && argv[0]) {
    s.argv0 = base_name(argv[0]);
    argv[0] = s.argv0.data();
  }
  set_initialised(true);
  is_administrator();
  init_validators();
  if (parts().register_actions) parts().register_actions();
  // The printer lists, the server's list for the management personality, the screen tree.
  if (parts().init_printer_lists) parts().init_printer_lists();
  // "-G" and "-h" set skip_list, so the list isn't fetched for them. The printer tools load theirs
  // in printer_tool.
  if (s.program == PROG_KESTROVANE && !s.skip_list && parts().load_printer_list) parts().load_printer_list();
  if (load_screen_tree() != 0) {
    // The printer tools do without screens; everyone else cannot work without them.
    if (s.program != PROG_LSVTRPRT && s.program != PROG_CHVTRPRT) cleanup_and_exit(-1);
  }
  register_dev_que_core();
  s.memory_ready = true;
  reset_busy();
  init_version_text(argc, argv);
  read_status_defs();
  // Installed last: until this point, connecting included, the signals keep the disposition the
  // program inherited.
  installSignals();
}

// Starts the chosen personality. The mode is set here for the first four; the device, queue and
// BOOTP tools set it themselves once they find their key option.
void run_program(int* argc, char** argv) {
  setDisplayKind(DISPLAY_CMDLINE);
  switch (st().program) {
    case PROG_KESTROVANE:
      set_mode(0);
      if (parts().apply_printer_options) parts().apply_printer_options(argc, argv);
      break;
    case PROG_LSVTRPRT:
      set_mode(1);
      lsvtrprt_main(argc, argv);
      break;
    case PROG_CHVTRPRT:
      set_mode(2);
      chvtrprt_main(argc, argv);
      break;
    case PROG_VTRPRT: {
      set_mode(3);
      set_return_to_menu(1);
      node_ptr top = find_child_node(get_top_tree(), "vtrprtTopNode");
      if (top) push_node(top.get());
      break;
    }
    case PROG_MKVTRDEV:
      set_return_to_menu(0);
      mkvtrdev_main(argc, argv);
      // Reached only when mkvtrdev_main returned because "-c" was absent; this opens the
      // interactive form. The removing tools, mkvtrque and mkbootp follow the same pattern.
      run_named_action("mkvirdev()");
      break;
    case PROG_CHVTRDEV:
      set_return_to_menu(0);
      chvtrdev_main(argc, argv);
      break;
    case PROG_LSVTRDEV:
      set_return_to_menu(0);
      lsvtrdev_main(argc, argv);
      break;
    case PROG_RMVTRDEV:
      set_return_to_menu(0);
      rmvtrdev_main(argc, argv);
      run_named_action("rmvirdev()");
      break;
    case PROG_MKVTRQUE:
      set_return_to_menu(0);
      mkvtrque_main(argc, argv);
      run_named_action("mkvtrprt()");
      break;
    case PROG_CHVTRQUE:
      set_return_to_menu(0);
      chvtrque_main(argc, argv);
      break;
    case PROG_LSVTRQUE:
      set_return_to_menu(0);
      lsvtrque_main(argc, argv);
      break;
    case PROG_RMVTRQUE:
      set_return_to_menu(0);
      rmvtrque_main(argc, argv);
      run_named_action("rmvtrprt()");
      break;
    case PROG_MKBOOTP:
      set_return_to_menu(0);
      mkbootp_main(argc, argv);
      run_named_action("mkbootp()");
      break;
    // Numbers outside 0 to 12 belong to no tool and end here.
    default:
      if (st().trace != 0) std::printf("Mode %d not ready yet.\n", st().program);
      cleanup_and_exit(-1);
  }
}

// Ends the display, closes the session, frees memory when tracing, and exits. Callers rely on it
// not returning. The system keeps the low 8 bits of the code, so -1 shows as 255 and -2 as 254.
void cleanup_and_exit(int code) {
  startup_state& s = st();
  if (s.exiting) {
    // An exit routine that fails part way must still end the program.
    std::fflush(nullptr);
    _exit(code & 0xff);
  }
  s.exiting = true;
  endDisplay();
  if (code != -2) {
    if (s.program == PROG_KESTROVANE) restoreCursor();
    set_shutting_down();
    if (s.session) {
      kv_close_server();
      s.session = false;
    }
  }
  // Memory is freed only in a traced run; otherwise the system reclaims it when the process ends.
  if (s.trace != 0 && s.memory_ready) {
    std::fputs("Cleaning up memory!\n", stdout);
    free_memory();
    std::fputs("Done cleaning up memory!\n", stdout);
    s.memory_ready = false;
  }
  std::fflush(nullptr);
  if (s.exit_fn) {
    // The guard is lowered first, so that a replacement function which leaves by an exception
    // doesn't turn the next call into an immediate _exit. If the function returns, std::exit still
    // follows.
    s.exiting = false;
    s.exit_fn(code);
  }
  std::exit(code);
}

// ---- signals -------------------------------------------------------------------------------------------

void installSignals() {
  // Repeated calls keep the first pipe. If it can't be made, signals are still noted but nothing
  // wakes a waiting loop.
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  // No SA_RESTART is set, so a blocking call that a signal interrupts can return with EINTR and
  // give its caller a chance to poll.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // With each handled signal masked while the handler runs, a second one waits until the first has
  // been recorded.
  for (int sig : handled_signals) sigaddset(&sa.sa_mask, sig);
  for (int sig : handled_signals) sigaction(sig, &sa, nullptr);
  struct sigaction chld {};
  // Ignoring SIGCHLD lets the system reap the management personality's children. The tools keep
  // the default, under which a child's exit status can still be collected.
  chld.sa_handler = st().program == PROG_KESTROVANE ? SIG_IGN : SIG_DFL;
  sigemptyset(&chld.sa_mask);
  sigaction(SIGCHLD, &chld, nullptr);
}

// Calls nest: only the outermost one changes the mask, and each needs its own unblockSignals. At
// depth 2 the first unblock only lowers the count to 1, and the second restores the mask.
void blockSignals() {
  if (block_depth++ > 0) return;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : handled_signals) sigaddset(&set, sig);
  if (sigprocmask(SIG_BLOCK, &set, &previous_mask) != 0) std::fputs("ERROR: SIG_BLOCK\n", stderr);
}

void unblockSignals() {
  if (block_depth == 0 || --block_depth > 0) return;
  if (sigprocmask(SIG_SETMASK, &previous_mask, nullptr) != 0) std::fputs("ERROR: SIG_SETMASK\n", stderr);
  // Signals held back during the block reach the handler when the mask is restored; this acts on
  // what it noted without waiting for the next poll.
  poll_signals();
}

std::string signal_exit_line(int sig) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s has exited due to a signal %d being received.\n", program_name(), sig);
  return buf;
}

// The signal number becomes the exit code, so SIGTERM ends with 15.
void exitOnSignal(int sig) {
  std::string line = signal_exit_line(sig);
  write_fd(STDERR_FILENO, line.data(), line.size());
  cleanup_and_exit(sig);
}

int signal_wake_fd() { return wake_pipe[0]; }

// Acts on a noted signal outside the handler, where network and stdio work is allowed. Zero means
// none, a negative value means one is already being handled, and a blocked section puts it off
// until unblockSignals.
void poll_signals() {
  int sig = pending_signal;
  if (sig <= 0 || block_depth > 0) return;
  // The negative value tells the handler that the exit has begun, so another signal ends the
  // program without writing the line again.
  pending_signal = -sig;
  if (wake_pipe[0] >= 0) {
    char buf[16];
    // The pipe is non-blocking, so the loop stops once it is empty.
    while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
  }
  if (sig == SIGINT || sig == SIGQUIT)
    cleanup_and_exit(sig);
  else
    exitOnSignal(sig);
}

// ---- flags ----------------------------------------------------------------------------------------------

void set_program(int index) { st().program = index; }
int program_index() { return st().program; }
void set_shutting_down() { st().shutting_down = true; }
bool is_shutting_down() { return st().shutting_down; }
void set_nocache(int flag) { st().nocache = flag ? 1 : 0; }
int nocache_flag() { return st().nocache; }
void set_skip_printer_list(bool flag) { st().skip_list = flag; }
bool skip_printer_list() { return st().skip_list; }
long trace_level() { return st().trace; }
void set_memory_ready(bool flag) { st().memory_ready = flag; }
bool memory_ready() { return st().memory_ready; }
int x_start_result() { return st().x_start; }

const char* program_name() {
  const char* const* t = program_names();
  int i = st().program;
  return i >= 0 && i < PROGRAM_SLOTS && t[i] ? t[i] : "";
}

// Accepts names such as "en_US.UTF-8" or "de_DE@euro". A slash or percent sign is refused, and so
// is an empty value.
bool safe_language_value(const std::string& value) {
  if (value.empty()) return false;
  for (unsigned char c : value)
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '@' && c != '-') return false;
  return true;
}

// Has to come before anything reads the environment or opens files. Only the effective ids change
// here; the saved user id stays, and root_guard depends on it to get root back.
void secure_start() {
  if (!running_secure()) return;
  // Work as the real user; the rights test takes root back for the tools that may have it.
  if (::setegid(::getgid()) != 0 || ::seteuid(::getuid()) != 0) {
    std::fputs("cannot give up privileges\n", stderr);
    std::_Exit(255);
  }
  for (const char* var : {"LANG", "LC_MESSAGES", "LC_ALL"}) {
    // A refused value is removed altogether, so the locale falls back to the remaining variables
    // or the default.
    const char* v = std::getenv(var);
    if (v && !safe_language_value(v)) ::unsetenv(var);
  }
  ::setenv("PATH", "/usr/bin:/bin", 1);
}

// Raises the effective user to root for the life of the object. It does nothing when that is
// already root or when the saved id isn't root, and the destructor then has nothing to undo.
root_guard::root_guard() {
  uid_t ruid, euid, suid;
  if (::getresuid(&ruid, &euid, &suid) != 0 || euid == 0 || suid != 0) return;
  previous = euid;
  raised = ::seteuid(0) == 0;
}

root_guard::~root_guard() {
  if (raised && ::seteuid(static_cast<uid_t>(previous)) != 0) {
    // Going on with root's rights is not an option, so failing to return to the former user ends
    // the process at once.
    std::fputs("cannot give up privileges\n", stderr);
    std::_Exit(255);
  }
}

namespace detail {
// Puts the state, the pending signal and the hooks back to their start values but keeps the exit
// function. The saved argument strings are destroyed, so an argv from restore_arguments must not
// be used afterwards. The wake pipe and installed handlers stay.
void reset_startup_for_tests() {
  startup_state& s = st();
  auto fn = std::move(s.exit_fn);
  s = startup_state{};
  s.exit_fn = std::move(fn);
  pending_signal = 0;
  block_depth = 0;
  parts() = app_parts{};
}
void set_exit_function(std::function<void(int)> fn) { st().exit_fn = std::move(fn); }
}  // namespace detail

}  // namespace kv
