// Feeds arbitrary datagrams to the client's receive path. The input is a list of steps, each an
// opcode byte, a big-endian u16 length and that many bytes:
//   0 datagram from the server, 1 datagram from another host, 2 clock step (u16 x 100 ms),
//   3 request (command, sub-command, flags byte: bit 0 persistent, bit 1 raw callback, data...),
//   4 one pass of the select loop with a short time-out.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <arpa/inet.h>

#include "client/io.h"
#include "client/transport.h"
#include "client/types.h"
#include "fuzz_io.h"

namespace {

using FuzzIo = kvfuzz::FuzzIo;

volatile uint8_t sink;

// Reads everything a callback is given, so an out-of-bounds record shows up.
void touch_raw(const kv::kv_active_entry* reply, kv::kv_user_data) {
  if (!reply) return;
  const uint8_t* p = reply->data();
  for (size_t i = 0; p && i < reply->size(); ++i) sink = p[i];
}
void touch_event(const kv::kv_event* ev, kv::kv_user_data) {
  for (char c : ev->text) sink = static_cast<uint8_t>(c);
}

sockaddr_in addr(const char* ip) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(9199);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzIo io;
  io = FuzzIo{};
  kv::detail::transport_reset_for_tests();
  kv::kv_set_io(&io);
  const sockaddr_in server = addr("127.0.0.1");
  kv::kv_set_server_address(server);
  size_t pos = 0;
  int steps = 0;
  while (pos + 3 <= size && steps++ < 2000) {
    uint8_t op = data[pos];
    size_t len = (static_cast<size_t>(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    if (len > size - pos) len = size - pos;
    const uint8_t* body = data + pos;
    pos += len;
    switch (op % 5) {
      case 0:
      case 1:
        io.inbox.push_back({std::vector<uint8_t>(body, body + len), op % 5 == 0 ? server : addr("127.0.0.2")});
        kv::kv_recv_packet();
        break;
      case 2:
        io.now += len >= 2 ? ((body[0] << 8) | body[1]) * 100 : 100;
        kv::kv_sentq_timeouts();
        kv::kv_active_timeouts();
        break;
      case 3: {
        if (len < 3) break;
        kv::kv_callback cb;
        if (body[2] & 2)
          cb.raw = touch_raw;
        else
          cb.event = touch_event;
        kv::kv_send(body[0], body[1], body[2] & 1, body + 3, len - 3, cb, 0);
        break;
      }
      default:
        kv::kv_select(-1, 0, 1000);
        break;
    }
  }
  // Let every deadline run out, so each open request ends through its callback.
  io.now += 400000;
  std::optional<int64_t> ms;
  kv::kv_next_timeout(ms);
  io.now += 400000;
  kv::kv_next_timeout(ms);
  // Nothing may be left waiting once every limit has passed: not a reply held back behind an
  // earlier one, not a request.
  if (kv::detail::active_count() != 0 || kv::detail::sentq_count() != 0) __builtin_trap();
  kv::kv_set_io(nullptr);
  kv::detail::transport_reset_for_tests();
  return 0;
}
