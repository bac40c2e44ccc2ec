// jobfeed: one job to a network print server as an NPA job, with the job tracked by the
// management server for its end-of-job notice.
#include "backends/jobfeed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "client/io.h"
#include "client/requests.h"
#include "client/types.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "backends/netfeed.h"
#include "backends/notices.h"

namespace kv {

namespace {

// The descriptors are -1 while closed. `pending` holds at most one framed packet and `written`
// counts how much of it has gone out, so an empty `pending` means relay may read more input.
// `closed` records that the printer hung up between packets, and the next packet then reconnects
// first.
struct job_state {
  net_options o;
  uint8_t server_ip[4] = {127, 0, 0, 1};
  bool server = false;  // registered with the management server
  kv_adapter adapter;
  int data = -1;
  int ir = -1;
  int ir_port = IR_BASE_PORT;
  uint16_t job_id = 0;
  byte_buffer pending;
  size_t written = 0;
  bool closed = false;
  bool first_pass = true;
};

// Ends the process without a notice of its own, for failures already reported elsewhere. The
// notice log is closed first because nothing runs after backend_exit.
[[noreturn]] void fail(int code) {
  close_notice_log();
  backend_exit(code);
}

// The server-host file: its first 15 characters must be "kv_server_host=", the host follows up
// to the first white space. No file means the local host.
std::string server_from_file() {
  const std::string path = kv_etc("/kv_server_hostname");
  std::ifstream in(path, std::ios::binary);
  if (!in) return "127.0.0.1";
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  const std::string key = "kv_server_host=";
  std::string host;
  // The key must stand at the very start of the file. "kv_server_host=alpha" followed by a newline
  // gives "alpha", while a leading blank or comment line leaves host empty and ends the program
  // below.
  if (text.compare(0, key.size(), key) == 0) {
    size_t i = key.size();
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && host.size() < 254) host += text[i++];
  }
  if (host.empty()) fail_with_notice({nls_message(27), nls_message(25)}, -1);
  return host;
}

// Carries the outcome of a callback back to the code that waits for it. The object lives on the
// caller's stack and its address travels as the user data, so the caller must stay in wait_for
// until `done` is set.
struct lookup_state {
  bool done = false;
  bool add = false;
};

void on_printer_entry_reply(const kv_event* ev, kv_user_data ud) {
  auto* st = reinterpret_cast<lookup_state*>(ud);
  // Set before the event is looked at, so that a null event also ends the wait.
  st->done = true;
  if (!ev) return;
  if (ev->kind == KV_EV_ERROR) {
    // The one error that is not fatal: `add` makes jobfeed_main register the printer itself. The
    // match is on the exact text, so a change of wording would turn this case into the fatal one
    // below.
    if (ev->text == "Printer not found") {
      send_notice({nls_message(5), nls_message(18) + safe_text(ev->text), nls_message(63)});
      st->add = true;
      return;
    }
    fail_with_notice({nls_message(60) + "\n", nls_message(18) + safe_text(ev->text) + "\n"}, -1);
  }
  if (ev->kind == KV_EV_PRINTER_ENTRY && ev->entry.features == 0)
    fail_with_notice({nls_message(60) + "\n", nls_message(58)}, -1);
}

// Ends the program on an error, so a return from wait_for means that no error event came back for
// the added printer.
void on_add_printer_reply(const kv_event* ev, kv_user_data ud) {
  auto* st = reinterpret_cast<lookup_state*>(ud);
  st->done = true;
  if (ev && ev->kind == KV_EV_ERROR)
    fail_with_notice({nls_message(23), nls_message(18) + safe_text(ev->text), nls_message(64)}, -1);
}

// The job goes on whether or not tracking was accepted, so the reply is ignored.
void on_track_reply(const kv_event*, kv_user_data) {}

void wait_for(const lookup_state& st) {
  while (!st.done) kv_select(-1, 5, 0);
}

// Connects to the data port (retrying as the connection rules say) and opens the printer port.
// The descriptor, or -1 with the errno of the failure in err.
int open_data_connection(job_state& j, int& err) {
  // The port-open header must be the first thing on the connection and is written whole before the
  // descriptor is made non-blocking for relay. Without a printer port no header is sent.
  auto r = connect_printer(netfeed_kind::npa, j.o.host, NPA_DATA_PORT, false);
  err = r.error;
  if (r.fd < 0) return -1;
  if (j.o.printer_port > 0) {
    byte_buffer h = port_open_header(port_open_kind::npa, j.o.printer_port, j.o.source, j.o.job, j.o.user,
                                     j.o.printer, j.server_ip);
    if (int e = write_fully(r.fd, h.data(), h.size()); e != 0) {
      ::close(r.fd);
      err = e;
      return -1;
    }
  }
  set_nonblocking(r.fd, true);
  return r.fd;
}

// Returns only with an open data connection, so callers need no check of their own. Clearing
// `closed` keeps relay from reconnecting a second time for the next packet.
void open_data_or_exit(job_state& j) {
  int err = 0;
  j.data = open_data_connection(j, err);
  if (j.data < 0) {
    if (err == ENETUNREACH) fail(1);  // its notice has been sent
    fail_with_notice(connect_failure_notice(j.o.host, NPA_DATA_PORT, err), 1);
  }
  j.closed = false;
}

// A failure is not fatal here: `ir` stays negative and relay skips its intervention step, while
// the job itself continues.
void open_ir(job_state& j) {
  auto r = connect_printer(netfeed_kind::npa, j.o.host, j.ir_port, true);
  j.ir = r.fd;
  net_trace("IR socket = %d\n", j.ir);
}

// Takes the descriptor by reference and resets it to -1, so a repeated call does nothing and
// cannot close a number that has since been reused.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A connection that broke: both connections anew, and the packet in flight again from its start.
void repair(job_state& j) {
  net_trace("Detected a lost connection.  Trying to resend packet.\n");
  close_fd(j.data);
  close_fd(j.ir);
  open_ir(j);
  open_data_or_exit(j);
  // The new connection has seen none of the packet. If 400 of 1024 bytes had gone out, all 1024
  // are sent again.
  j.written = 0;
}

// Waits without a time limit until the socket takes data, since the descriptor is already
// non-blocking at this point. Signals only restart the wait.
void send_start_job(job_state& j) {
  pollfd p{j.data, POLLOUT, 0};
  int r;
  do r = ::poll(&p, 1, -1);
  while (r < 0 && errno == EINTR);
  if (r < 0) fail_with_notice({nls_message(19)}, -1);
  byte_buffer b = npa_start_job();
  if (int err = write_fully(j.data, b.data(), b.size()); err != 0)
    fail_with_notice({nls_message(20) + std::to_string(err) + "\n"}, -1);
  net_trace("Sent start job\n");
}

[[noreturn]] void no_response(job_state& j) {
  fail_with_notice({nls_message(39, safe_text(j.o.printer)), nls_message(46) + " " + j.o.host + nls_message(4)}, -1);
}

// Collects the 9 response bytes over as many reads as it takes, for instance 4 and then 5. A
// timeout, a closed connection or a read error other than a retryable one ends the program through
// no_response.
uint16_t read_start_job_response(job_state& j) {
  uint8_t buf[NPA_START_RESPONSE];
  size_t have = 0;
  for (int reads = 0; have < sizeof buf; ++reads) {
    // At most 99 rounds are made, and interrupted or empty ones count too, so a stream of signals
    // cannot keep the loop going forever.
    if (reads >= 99) no_response(j);
    pollfd p{j.data, POLLIN, 0};
    int r = ::poll(&p, 1, netfeed_times().start_response_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) no_response(j);
    ssize_t n = ::recv(j.data, buf + have, sizeof buf - have, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) no_response(j);
    have += static_cast<size_t>(n);
  }
  // The loop ends only with all 9 bytes present, so npa_job_id returns a value and the dereference
  // needs no test.
  uint16_t id = *npa_job_id(buf, have);
  net_trace("Job Identification is %d\n", id);
  return id;
}

// The order is fixed by the job id: the printer assigns it in its answer to the start packet, and
// both the name packet and the tracking request carry it.
void first_pass(job_state& j) {
  send_start_job(j);
  j.job_id = read_start_job_response(j);
  byte_buffer name = npa_name_job(j.job_id, dotted(j.server_ip), j.o.user, j.o.job, j.o.printer);
  if (int err = write_fully(j.data, name.data(), name.size()); err != 0)
    fail_with_notice({nls_message(20) + std::to_string(err) + "\n"}, -1);
  if (j.server) kv_track_job(j.adapter, j.job_id, j.o.user, j.o.job, j.o.printer, on_track_reply, 0);
}

// Reached from relay when the input is used up. The connection may be closed by then, if the
// printer hung up after the last packet, and is opened again for the two closing packets. The
// pause comes before the descriptors are closed.
[[noreturn]] void end_of_job(job_state& j) {
  byte_buffer eod = npa_end_of_data();
  byte_buffer eoj = npa_end_of_job(j.job_id);
  if (j.data < 0) open_data_or_exit(j);
  // The end of the job must reach the printer whole, however full the socket is.
  if (write_fully(j.data, eod.data(), eod.size()) == 0) write_fully(j.data, eoj.data(), eoj.size());
  net_trace("Sent end of job\n");
  if (j.server) kv_close_server();
  close_notice_log();
  sleep_ms(netfeed_times().end_wait_ms);
  close_fd(j.data);
  close_fd(j.ir);
  backend_exit(0);
}

// Moves the job one packet at a time: input is read only while `pending` is empty, so a slow
// printer holds back the reading instead of filling memory. The loop has no normal exit; the
// process ends in end_of_job or in a failure.
void relay(job_state& j, int input) {
  uint8_t buf[NPA_MAX_PACKET];
  int reads = 0;
  for (;;) {
    select_sets sets;
    sets.add_read(j.ir);
    if (j.data >= 0) sets.add_read(j.data);
    // Only one of the two is watched. Watching a writable socket with nothing to send would make
    // select return at once, over and over.
    if (j.pending.empty()) sets.add_read(input);
    else sets.add_write(j.data);
    timeval tv{};
    bool no_deadline = true;
    // Lets the client library add its own needs to the same select. With no deadline the null
    // timeout waits until a descriptor is ready.
    if (j.server) kv_select_info(sets.nfds, sets.rd, tv, no_deadline);
    int r = ::select(sets.nfds, &sets.rd, &sets.wr, nullptr, no_deadline ? nullptr : &tv);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_with_notice({nls_message(19)}, -1);
    }
    if (j.server) {
      int cfd = kv_get_io().socket_fd();
      if (cfd >= 0 && FD_ISSET(cfd, &sets.rd)) kv_recv_packet();
      std::optional<int64_t> ms;
      kv_next_timeout(ms);
    }
    // 1. Interventions.
    if (j.ir >= 0 && FD_ISSET(j.ir, &sets.rd)) {
      if (!handle_ir(j.ir, j.o.host)) close_fd(j.ir);
    }
    // 2. The job is started and named once.
    if (j.first_pass && j.data >= 0) {
      // Runs before the input step of the same round, so the start and name packets go out ahead
      // of the first data.
      first_pass(j);
      j.first_pass = false;
    }
    // 3. What the printer says.
    if (j.data >= 0 && FD_ISSET(j.data, &sets.rd)) {
      ssize_t n = ::recv(j.data, buf, sizeof buf, 0);
      // Saved at once, because later calls may change errno.
      int err = errno;
      if (n < 0) {
        if (check_lost_connection(n, err, j.o.host)) {
          repair(j);
          // The sets still describe the old descriptors, and a new socket may have received the
          // same number, so a fresh select is needed.
          continue;
        }
      } else if (n == 0) {
        net_trace("Printer closed the connection\n");
        close_fd(j.data);
        j.closed = true;
        // A packet in flight cannot wait for more input: reconnect for it now.
        if (!j.pending.empty()) {
          open_data_or_exit(j);
          j.written = 0;
        }
        continue;
      } else {
        printer_response(buf, static_cast<size_t>(n), j.o.responses);
      }
    }
    // 4. More of the job.
    if (j.pending.empty() && FD_ISSET(input, &sets.rd)) {
      ssize_t n;
      // 1019 data bytes plus the 5 header bytes of npa_data_packet make exactly the 1024 of
      // NPA_MAX_PACKET.
      do n = ::read(input, buf, NPA_MAX_DATA);
      while (n < 0 && errno == EINTR);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) end_of_job(j);
      ++reads;
      net_trace_bytes((std::string("Read #") + std::to_string(reads) + " from user").c_str(), buf,
                      static_cast<size_t>(n));
      j.pending = npa_data_packet(buf, static_cast<size_t>(n));
      j.written = 0;
      if (j.closed) open_data_or_exit(j);
      // Most packets go out at once; what does not waits for the socket to be writable.
      if (!send_pending(j.data, j.pending, j.written, j.o.host)) repair(j);
      continue;
    }
    // 5. The packet in flight.
    if (!j.pending.empty() && j.data >= 0 && FD_ISSET(j.data, &sets.wr)) {
      if (!send_pending(j.data, j.pending, j.written, j.o.host)) repair(j);
    }
  }
}

}  // namespace

int jobfeed_main(int argc, char** argv) {
  save_ids();
  nls_open_catalog(0);
  job_state j;
  j.o = parse_net_options(argc, argv, netfeed_kind::npa);
  if (j.o.user.empty()) {
    nls_printf(73);
    backend_exit(-1);
  }
  apply_notice_options(j.o);

  std::string server = j.o.server.empty() ? server_from_file() : j.o.server;
  if (!resolve_ipv4(server, j.server_ip)) fail_with_notice({nls_message(68), nls_message(9)}, -1);
  std::string version;
  // Tracking is optional: without a session the notice is sent and the job is still printed. An
  // unresolvable server name, in contrast, has already ended the program above.
  j.server = kv_open_server(dotted(j.server_ip).c_str(), 0, &version) == 1;
  if (!j.server) failure_notice({nls_message(8), server + "\n", nls_message(55)});

  install_net_signals();
  open_notice_log();

  j.ir_port = ir_port_for(j.o.printer_port);
  trace_settings(j.o, j.ir_port, NPA_DATA_PORT);

  uint8_t ip[4];
  if (!resolve_ipv4(j.o.host, ip)) fail_with_notice({nls_message(42), nls_message(48) + j.o.host + "\n"}, -1);
  j.adapter.type = 1;
  std::memcpy(j.adapter.ip, ip, 4);
  // The port is stored as an ASCII digit: printer port 2 becomes '2', which is 50, and no port
  // counts as port 1, '1'.
  j.adapter.port = static_cast<uint16_t>('0' + (j.o.printer_port > 0 ? j.o.printer_port : 1));

  if (j.server) {
    lookup_state st;
    // Waits only when the request was accepted; after a negative result no reply could be counted
    // on to end the loop.
    if (kv_get_printer_entry(j.adapter, on_printer_entry_reply, reinterpret_cast<kv_user_data>(&st)) >= 0)
      wait_for(st);
    if (st.add) {
      lookup_state add;
      if (kv_add_printer(j.adapter, j.o.host, default_community(), default_community(), on_add_printer_reply,
                         reinterpret_cast<kv_user_data>(&add)) >= 0)
        wait_for(add);
    }
  }

  if (!j.o.domain.empty()) {
    // Replaces any domain the name already has: "ana@x" with domain "org" becomes "ana@org". It
    // must precede open_data_or_exit, since the port-open header carries the user.
    j.o.user = j.o.user.substr(0, j.o.user.find('@')) + "@" + j.o.domain;
    notices().settings.user = j.o.user;
  }

  int input = STDIN_FILENO;
  if (!j.o.input_file.empty()) {
    input = ::open(j.o.input_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      std::perror(j.o.input_file.c_str());
      fail(1);
    }
  }

  open_data_or_exit(j);
  net_trace("Data socket = %d\n", j.data);
  open_ir(j);
  sleep_ms(netfeed_times().start_wait_ms);
  relay(j, input);
  return 0;
}

// The file is read once, on the first call, and the static string keeps the returned pointer valid
// afterwards. An empty first line or one over 255 characters falls back to the built-in value.
const char* default_community() {
  static const std::string c = [] {
    std::ifstream in(kv_etc("/kv_default_community"));
    std::string line;
    if (in && std::getline(in, line) && !line.empty() && line.size() <= 255) return line;
    return std::string("vorneh");
  }();
  return c.c_str();
}

}  // namespace kv
