// Datagram header, primitive encodings and a bounds-checked reader for the simulated server.
// Written from the protocol description alone, so that it can catch a client that gets it wrong.
#pragma once
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvsim {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kMagic = 0xBA;
constexpr size_t kHeaderSize = 17;
constexpr size_t kControlSize = 18;  // control packets: a header and one ignored byte
constexpr size_t kMaxClientData = 8193;

enum : uint16_t {
  F_ACK = 0x01,
  F_FIN = 0x02,
  F_RETRANSMIT = 0x04,
  F_CONTINUE = 0x08,
  F_ERROR = 0x10,
  F_UNSOLICITED = 0x20,
  F_DONE = 0x40,
  F_PING = 0x80,
};

struct Header {
  uint8_t magic = kMagic;
  uint16_t len = 11;
  uint16_t flags = 0;
  uint16_t seq = 0;
  uint16_t cli = 0;
  uint16_t srv = 0;
  uint32_t reserved = 0;
  uint8_t cmd = 0;
  uint8_t sub = 0;
};

std::optional<Header> parse_header(const uint8_t* p, size_t n);
void put_header(Bytes& out, const Header& h);
// A control packet made from the first 18 bytes of a received datagram (padded when it had 17).
Bytes control_from(const Bytes& dgram, uint16_t new_flags);

// What a datagram is, by the receiver's precedence: PING, ACK, FIN, DONE, else a data fragment.
enum class Kind { Data, Ack, Fin, Done, Ping };
Kind classify(uint16_t flags);
const char* kind_name(Kind k);
std::optional<Kind> kind_from_name(std::string_view s);

// Trace names of the command pairs, for the log.
const char* pair_name(int cmd, int sub);

struct Writer {
  Bytes b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
  void bytes(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); }
  // Counted string: length byte, text, NUL. Texts are limited to 255 bytes by the format.
  void cstr(std::string_view s);
};

// Reads past the end fail: the reader then stays failed and yields zeros.
struct Reader {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;
  bool ok = true;
  Reader(const uint8_t* data, size_t size) : p(data), n(size) {}
  explicit Reader(const Bytes& v) : p(v.data()), n(v.size()) {}
  size_t left() const { return pos <= n ? n - pos : 0; }
  bool need(size_t k);
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
};

struct Adapter {
  uint8_t type = 3;
  std::array<uint8_t, 4> ip{};
  uint16_t port = 0;  // type 1: the port character; type 2: the port number
  bool operator==(const Adapter&) const = default;
};

// Wire form: type byte, address, then a port character (type 1) or a big-endian u16 (type 2).
void write_adapter(Writer& w, const Adapter& a);
// Types 1 to 3 only; anything else or a short buffer fails.
bool read_adapter(Reader& r, Adapter& a);
// Text forms "1:10.0.0.5:1", "2:10.0.0.5:9100", "3:10.0.0.5".
std::optional<Adapter> parse_adapter(std::string_view s);
std::string adapter_text(const Adapter& a);

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view s);
std::string hex(const uint8_t* p, size_t n, size_t cap = SIZE_MAX);
inline std::string hex(const Bytes& v, size_t cap = SIZE_MAX) { return hex(v.data(), v.size(), cap); }
// Hex digits, blanks, ':' and '.' between bytes allowed; fails on anything else or an odd count.
std::optional<Bytes> parse_hex(std::string_view s);

// A peer address as one comparable key.
using PeerKey = uint64_t;
PeerKey peer_key(const sockaddr_in& a);
std::string peer_text(const sockaddr_in& a);

}  // namespace kvsim
