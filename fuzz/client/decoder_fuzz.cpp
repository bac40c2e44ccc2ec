// Feeds arbitrary reply bodies to the reply decoder through the session path: a request is sent,
// the body comes back as its reply in fragments, and the callback reads everything it is given.
// Afterwards an ordinary exchange must still work. Input:
//   request command, request sub-command, reply command, reply sub-command, flags byte (ERROR,
//   UNSOLICITED and the like), fragment size (0 = one fragment), then the body.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "client/decode.h"
#include "client/header.h"
#include "client/io.h"
#include "client/requests.h"
#include "client/transport.h"
#include "client/types.h"
#include "tdd/tdd.h"
#include "fuzz_io.h"

namespace {

using FuzzIo = kvfuzz::FuzzIo;

volatile uint8_t sink;
int delivered = 0;

void touch(const std::string& s) {
  for (char c : s) sink = static_cast<uint8_t>(c);
}

void touch_raw(const kv::kv_active_entry* reply, kv::kv_user_data) {
  ++delivered;
  if (!reply) return;
  const uint8_t* p = reply->data();
  for (size_t i = 0; p && i < reply->size(); ++i) sink = p[i];
}

// Reads everything an event carries.
void touch_event(const kv::kv_event* ev, kv::kv_user_data) {
  ++delivered;
  touch(ev->text);
  const kv::kv_printer_entry& e = ev->entry;
  touch(e.name);
  touch(e.description);
  touch(e.read_community);
  touch(e.write_community);
  if (e.info) {
    touch(e.info->name);
    for (const auto& x : e.info->inputs) touch(x.name);
    for (const auto& x : e.info->outputs) touch(x.name);
    for (const auto& x : e.info->options) touch(x);
    for (const auto& x : e.info->supplies) touch(x.name);
    for (const auto& x : e.info->print_heads) touch(x.description);
  }
  if (ev->panel.screen) touch(*ev->panel.screen);
  if (ev->panel.attributes)
    for (uint8_t b : *ev->panel.attributes) sink = b;
  for (uint8_t b : ev->data) sink = b;
  for (const auto& v : ev->tag_vars) touch(v.text);
  for (const auto& it : ev->status.items) touch(it.text);
  for (const auto& n : ev->status.snmp)
    if (n.text) touch(*n.text);
}

std::vector<uint8_t> datagram(uint16_t flags, uint16_t seq, uint16_t cli, uint16_t srv, uint8_t cmd, uint8_t sub,
                              const uint8_t* data, size_t n) {
  kv::kv_header h;
  h.len = static_cast<uint16_t>(n + kv::KV_LEN_BIAS);
  h.flags = flags;
  h.seq = seq;
  h.cli_ident = cli;
  h.srv_ident = srv;
  h.command = cmd;
  h.subcommand = sub;
  std::vector<uint8_t> d(kv::KV_HEADER_SIZE);
  kv::kv_header_encode(h, d.data());
  d.insert(d.end(), data, data + n);
  return d;
}

// A dictionary with one tag of every type, at positions 0 to 17.
void load_dictionary() {
  std::vector<uint8_t> d{0, 18};
  for (uint8_t type = 1; type <= 18; ++type) {
    const uint8_t head[] = {0, 5, 0, 0, 0, static_cast<uint8_t>(type - 1), 1, 't', 0, 0, 0, type, 2};
    d.insert(d.end(), head, head + sizeof head);
    switch (type) {
      case 1: d.insert(d.end(), {1, 0, 0}); break;
      case 2: d.insert(d.end(), {3, 0, 0, 1, 0}); break;
      case 3: d.insert(d.end(), {2, 0, 32, 0}); break;
      case 5:
      case 6: d.insert(d.end(), {4, 0, 0, 0, 9, 0}); break;
      case 7:
      case 8: d.insert(d.end(), {8, 0, 0, 0, 0, 0, 0, 0, 9, 0}); break;
      case 9: d.push_back(0); break;
      case 4:
      case 11:
      case 14: d.insert(d.end(), {2, 0, 1, 0, 1, 1, 'a', 0}); break;
      case 12:
      case 15: d.insert(d.end(), {2, 0, 1, 0, 0, 0, 0, 1, 1, 'a', 0}); break;
      case 13:
      case 16: d.insert(d.end(), {2, 0, 1, 0, 0, 1, 1, 'a', 0}); break;
      default: break;
    }
  }
  kv::tag_read_definitions(d.data(), d.size());
}

sockaddr_in server_address() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kv::KV_SERVER_PORT);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  return a;
}

uint16_t last_ident(const FuzzIo& io) {
  kv::kv_header h;
  kv::kv_header_decode(io.sent.back().data(), io.sent.back().size(), h);
  return h.cli_ident;
}

// Sends the reply in fragments and closes it; then runs every deadline out.
void answer(FuzzIo& io, uint16_t cli, uint16_t srv, uint8_t cmd, uint8_t sub, uint16_t flags, const uint8_t* body,
            size_t size, size_t fragment) {
  const sockaddr_in from = server_address();
  if (fragment == 0 || fragment > kv::KV_MAX_FRAGMENT_IN) fragment = kv::KV_MAX_FRAGMENT_IN;
  // Fragment numbers are 16 bits: a long body goes in fewer, larger fragments.
  if (size / fragment > 4096) fragment = size / 4096 + 1;
  size_t count = size == 0 ? 1 : (size + fragment - 1) / fragment;
  for (size_t i = 0; i < count; ++i) {
    size_t off = i * fragment, n = size - off < fragment ? size - off : fragment;
    uint16_t f = static_cast<uint16_t>(flags | (i + 1 < count ? kv::KV_CONTINUE : 0));
    io.inbox.push_back({datagram(f, static_cast<uint16_t>(i), cli, srv, cmd, sub, body + off, n), from});
    kv::kv_recv_packet();
  }
  io.inbox.push_back({datagram(kv::KV_DONE, 0, cli, srv, cmd, sub, nullptr, 0), from});
  kv::kv_recv_packet();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzIo io;
  static bool dictionary = false;
  if (!dictionary) {
    load_dictionary();
    dictionary = true;
  }
  if (size < 6) return 0;
  io = FuzzIo{};
  kv::detail::transport_reset_for_tests();
  kv::detail::requests_reset_for_tests();
  kv::kv_set_io(&io);
  kv::kv_set_server_address(server_address());

  const uint8_t req_cmd = data[0], req_sub = data[1], rep_cmd = data[2], rep_sub = data[3];
  // Only the bits a reply may carry; the control bits would make it something else.
  const uint16_t flags = data[4] & (kv::KV_ERROR | kv::KV_UNSOLICITED | kv::KV_RETRANSMIT);
  const size_t fragment = data[5];
  const uint8_t* body = data + 6;
  const size_t body_size = size - 6;

  const uint8_t adapter[] = {3, 10, 1, 0, 7};
  const bool persistent = (req_cmd == 2 && req_sub == 4) || (req_cmd == 3 && req_sub == 5);
  const bool raw = kv::kv_is_raw_request(req_cmd, req_sub);
  kv::kv_callback cb = raw ? kv::kv_callback(touch_raw) : kv::kv_callback(touch_event);
  delivered = 0;
  kv::kv_send(req_cmd, req_sub, persistent ? kv::KV_PERSISTENT : 0, adapter, sizeof adapter, cb, 0);
  answer(io, last_ident(io), 100, rep_cmd, rep_sub, flags, body, body_size, fragment);
  if (delivered != 1) std::abort();

  // The client goes on: an ordinary exchange after it is decoded as ever.
  delivered = 0;
  kv::kv_remove_printer(kv::kv_adapter{3, {10, 1, 0, 7}, 0}, touch_event, 0);
  answer(io, last_ident(io), 101, 1, 4, 0, nullptr, 0, 0);
  if (delivered != 1) std::abort();

  io.now += 400000;
  std::optional<int64_t> ms;
  kv::kv_next_timeout(ms);
  kv::kv_set_io(nullptr);
  return 0;
}
