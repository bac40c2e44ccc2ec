// The part the two network back ends share: options, connections to the print server and their
// errors, the IR connection, printer responses, signals and the way out.
#pragma once
#include <sys/select.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/lists.h"
#include "backends/jobstream.h"

namespace kv {

enum class netfeed_kind { npa, raw };

struct net_options {
  std::string host;           // the print server
  std::string user, admin, domain, printer;
  std::string job = " ";
  std::string source = " ";
  int printer_port = 0;       // -p n; 0 when not given
  std::optional<int> ir_port_option;    // -p iN
  std::optional<int> resp_port_option;  // -p lN (shown in the trace only)
  int mail = 0, write = 0;
  std::string log_file;
  bool responses = false;     // -r
  std::string input_file;
  std::string server;         // -S
  bool trace = false;
  std::string device;         // sockfeed -d
};

// Reads the command line of jobfeed (npa) or sockfeed (raw). Option errors print their message on
// standard output and end the program with -1.
net_options parse_net_options(int argc, char** argv, netfeed_kind kind);
// Hands the notice options of the command line to the notices and sets the trace.
void apply_notice_options(const net_options& o);

// Waits the Parts give in seconds; tests shorten them.
struct netfeed_timing {
  int start_wait_ms = 2000;       // before the relay loop (jobfeed)
  int end_wait_ms = 5000;         // after the end of job (jobfeed)
  int retry_ms = 5000;            // between connection attempts
  int refused_retry_ms = 15000;   // sockfeed after a refusal
  int start_response_ms = 80000;  // each wait for the start-job response
  int pty_link_wait_ms = 5000;    // sockfeed device mode, before the link appears
  int tail_alarm_s = 120;         // sockfeed, after the end of input
  int ir_rest_ms = 5000;          // the rest of an IR message after its length byte
  int linger_s = 30;              // SO_LINGER: unsent data still goes out on close
};
netfeed_timing& netfeed_times();
void sleep_ms(int ms);

// Ends the program: standard input and output back to blocking, the device link removed.
[[noreturn]] void backend_exit(int code);
// sockfeed device mode: the link that backend_exit and the signals remove.
void set_device_link(const std::string& path);
// HUP, INT, QUIT, TERM, ALRM, TSTP, USR1, USR2 end with 0, PIPE with -1.
void install_net_signals();

// A dotted IPv4 address, or a name (a text holding a letter) looked up as IPv4.
bool resolve_ipv4(const std::string& host, uint8_t ip[4]);
std::string dotted(const uint8_t ip[4]);

// Notices the back ends send: the header, "Intervention required on ... HOST" and
// "Printer condition: " + what, as an intervention notice.
string_array condition_notice(const std::string& host, const std::string& what);
void send_notice(const string_array& lines);
void send_notice(std::initializer_list<std::string> lines);
// A notice about a failure: sent as any notice, and on standard error as well (unless -r puts it
// there already), so that whoever runs the back end sees what failed.
void failure_notice(const string_array& lines);
void failure_notice(std::initializer_list<std::string> lines);
// failure_notice, the notice collection closed, the program ended with `code`.
[[noreturn]] void fail_with_notice(const string_array& lines, int code);
[[noreturn]] void fail_with_notice(std::initializer_list<std::string> lines, int code);
// The notice of a connection to the print server that could not be made.
string_array connect_failure_notice(const std::string& host, int port, int err);

// The command-line summary of jobfeed or sockfeed.
const char* net_usage_text(netfeed_kind kind);

struct connect_result {
  int fd = -1;
  int error = 0;   // errno of the last attempt when fd < 0
};
// One connection to host:port by the rules of the back end. `once`: no retries. `probe`
// (sockfeed's first try of 9400): a refusal fails at once. `device_mode`: time-outs retry without
// limit. A name that cannot be resolved and an unreachable network end the program as the Parts say.
connect_result connect_printer(netfeed_kind kind, const std::string& host, int port, bool once,
                               bool probe = false, bool device_mode = false);
// Switches a socket to non-blocking.
void set_nonblocking(int fd, bool on);

// For a negative read or write result: false when it is no loss (EAGAIN, EINTR). The errors that
// mean the printer is gone end the program (-1, or in device mode a notice and true). true: a loss
// the caller repairs.
bool check_lost_connection(ssize_t result, int err, const std::string& host, bool device_mode = false);

// Reads one IR message from the IR connection and answers it. False when the IR connection is
// to be dropped (closed by the print server, or a broken message).
bool handle_ir(int ir_fd, const std::string& host);

// A printer response: -r to standard output, the printable copy as a response notice.
void printer_response(const uint8_t* data, size_t size, bool to_stdout);

// The descriptor sets of one pass of a relay loop; negative descriptors are left out.
struct select_sets {
  fd_set rd, wr;
  int nfds = 0;
  select_sets() {
    FD_ZERO(&rd);
    FD_ZERO(&wr);
  }
  void add_read(int fd) { add(fd, rd); }
  void add_write(int fd) { add(fd, wr); }

 private:
  void add(int fd, fd_set& s) {
    if (fd < 0) return;
    FD_SET(fd, &s);
    if (fd + 1 > nfds) nfds = fd + 1;
  }
};

// Full write on a socket that may be non-blocking: waits for it to become writable.
// 0, or the errno of the failure.
int write_fully(int fd, const uint8_t* data, size_t size);

// Sends more of the packet in flight on a writable socket; the packet is cleared once it is all
// out. false when the connection was lost and must be repaired (a lost connection outside
// device mode ends the program, as check_lost_connection does).
bool send_pending(int fd, byte_buffer& pending, size_t& written, const std::string& host, bool device_mode = false);

// Trace lines of the back ends (to the log file when open, else standard error).
void net_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A byte dump in the trace: control bytes as '.'.
void net_trace_bytes(const char* what, const uint8_t* data, size_t size);
void trace_settings(const net_options& o, int ir_port, int data_port);

}  // namespace kv
