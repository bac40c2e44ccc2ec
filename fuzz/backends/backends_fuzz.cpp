// What a print server sends the network back ends: IR messages on the IR connection, the
// start-job response and printer responses on the data connection.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "backends/jobstream.h"
#include "backends/netfeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stream splitter: every message it gives is whole and its answer the same length.
  size_t off = 0;
  while (off < size) {
    kv::ir_message m;
    long n = kv::ir_parse(data + off, size - off, m);
    if (n <= 0) break;
    if (static_cast<size_t>(n) != m.bytes.size() || m.bytes.size() < kv::IR_MIN_LENGTH) std::abort();
    kv::byte_buffer a = kv::ir_answer(m);
    if (a.size() != m.bytes.size() || a[2] != 0xFF) std::abort();
    if (!kv::ir_condition_name(m.condition())) std::abort();
    off += static_cast<size_t>(n);
  }
  auto id = kv::npa_job_id(data, size);
  if (id.has_value() != (size >= kv::NPA_START_RESPONSE)) std::abort();
  std::string p = kv::printable_response(data, size);
  for (char c : p) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\n') || u == 127) std::abort();
  }

  // The IR reader on a real socket, with no wait for bytes that are not there.
  if (size > 4096) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  kv::netfeed_times().ir_rest_ms = 0;
  if (size) (void)!write(sv[1], data, size);
  shutdown(sv[1], SHUT_WR);
  // The print server reads its answers, or the answers to many short messages fill the socket
  // and the reader waits on its own write.
  uint8_t sink[4096];
  for (int i = 0; i < 4096 && kv::handle_ir(sv[0], "fuzz"); ++i) {
    while (recv(sv[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  close(sv[0]);
  close(sv[1]);
  return 0;
}
