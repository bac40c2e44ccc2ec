// In-process fixture for the requests and the decoder: the transport's fake clock and socket,
// with a scripted server that answers each complete request through a handler, and a recorder
// that keeps whole events.
#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "client/decode.h"
#include "client/requests.h"
#include "tdd/tdd.h"
#include "transport_fixture.h"

namespace kvtest {

struct ServerReply {
  uint8_t cmd = 0, sub = 0;
  uint16_t flags = 0;
  Bytes body;
};

// Answers like a server that never loses anything: ACK and FIN for every request, one reply
// datagram when the handler gives one, DONE for every FIN of the client.
class ScriptedIo : public FakeIo {
 public:
  std::function<std::optional<ServerReply>(uint8_t cmd, uint8_t sub, const Bytes& data)> handler;
  bool silent = false;  // no answer at all
  uint16_t next_srv = 100;
  std::vector<Parsed> requests;

  long send_datagram(const uint8_t* data, size_t size, const sockaddr_in& to) override {
    long r = FakeIo::send_datagram(data, size, to);
    if (silent || r != static_cast<long>(size)) return r;
    Parsed p = parse(sent.back());
    const uint16_t f = p.h.flags;
    if (f & kv::KV_ACK) return r;
    if (f & kv::KV_FIN) {
      Bytes done = sent.back().bytes;
      done.resize(kv::KV_CONTROL_SIZE);
      done[3] = 0, done[4] = kv::KV_DONE;
      inbox.push_back({done, to});
      return r;
    }
    if (f & kv::KV_DONE) return r;
    Bytes ack = sent.back().bytes;
    ack.resize(kv::KV_CONTROL_SIZE);
    ack[4] = static_cast<uint8_t>(ack[4] | kv::KV_ACK);
    inbox.push_back({ack, to});
    if (f & kv::KV_CONTINUE) return r;
    requests.push_back(p);
    Bytes fin = ack;
    fin[3] = 0, fin[4] = kv::KV_FIN;
    inbox.push_back({fin, to});
    if (!handler) return r;
    if (std::optional<ServerReply> rep = handler(p.h.command, p.h.subcommand, p.data))
      inbox.push_back({datagram(rep->flags, 0, p.h.cli_ident, next_srv++, rep->cmd, rep->sub, rep->body), to});
    return r;
  }
};

inline std::vector<kv::kv_event>& events() {
  static std::vector<kv::kv_event> e;
  return e;
}
inline std::vector<kv::kv_user_data>& event_users() {
  static std::vector<kv::kv_user_data> u;
  return u;
}
inline void keep_event(const kv::kv_event* ev, kv::kv_user_data user) {
  events().push_back(*ev);
  event_users().push_back(user);
}

class RequestsTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    kv::detail::requests_reset_for_tests();
    kv::tag_table().clear();
    events().clear();
    event_users().clear();
  }
  void TearDown() override {
    kv::detail::requests_reset_for_tests();
    kv::tag_table().clear();
    events().clear();
    event_users().clear();
    TransportTest::TearDown();
  }
  // Index of the first datagram each builder call sends.
  size_t mark() const { return io.sent.size(); }
  // A one-fragment reply and the server's DONE for it.
  void answer(uint16_t cli, uint16_t srv, uint8_t cmd, uint8_t sub, const Bytes& body = {}, uint16_t flags = 0) {
    reply(cli, srv, cmd, sub, body, flags);
    done(cli, srv, cmd, sub);
  }
};

}  // namespace kvtest
