// Wire primitives of the management-server protocol: big-endian integers, raw IPv4 addresses,
// counted strings and adapter addresses. Readers work on a bounded cursor: a read past the end
// fails the cursor instead of reading out of bounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The address of a print server or of one port of a multi-port print server.
struct kv_adapter {
  uint8_t type = 0;                 // 1 port character, 2 16-bit port, 3 address alone
  uint8_t ip[4] = {0, 0, 0, 0};     // network order, as on the wire
  uint16_t port = 0;                // type 1: the port character ('1', '2', '9'); type 2: number
  bool operator==(const kv_adapter&) const = default;
};

// A bounded read position in a received body.
struct kv_reader {
  const uint8_t* p = nullptr;
  size_t left = 0;
  bool ok = true;  // false once any read ran past the end; every later read fails too

  kv_reader() = default;
  kv_reader(const uint8_t* data, size_t size) : p(data), left(size) {}
  explicit kv_reader(std::string_view s) : p(reinterpret_cast<const uint8_t*>(s.data())), left(s.size()) {}
  size_t remaining() const { return ok ? left : 0; }
};

// Readers: return bytes consumed (0 and ok=false when the input is short).
size_t kv_get_u8(kv_reader& r, uint8_t& v);
size_t kv_get_u16(kv_reader& r, uint16_t& v);
size_t kv_get_u32(kv_reader& r, uint32_t& v);
size_t kv_get_ip(kv_reader& r, uint8_t ip[4]);
size_t kv_get_bytes(kv_reader& r, size_t n, std::string& out);
// A counted string: length byte L, L bytes, NUL. The text is taken up to its first NUL and the
// cursor advances by L + 2.
size_t kv_get_string(kv_reader& r, std::string& out);
size_t kv_get_string_ref(kv_reader& r, std::string_view& out);
// 6, 7 or 5 by type; 0 when it cannot be read (unknown type: nothing consumed; short input: the
// cursor fails) and for a type 1 port character other than '1', '2' or '9' (the record and the
// cursor still take the whole address, so the fields after it are read from their own place).
size_t kv_get_adapter(kv_reader& r, kv_adapter& a);

// Writers append to a byte buffer and return bytes written.
using kv_buffer = std::vector<uint8_t>;
size_t kv_put_u8(kv_buffer& b, uint8_t v);
size_t kv_put_u16(kv_buffer& b, uint16_t v);
size_t kv_put_u32(kv_buffer& b, uint32_t v);
size_t kv_put_ip(kv_buffer& b, const uint8_t ip[4]);
// Texts longer than 255 bytes cannot be sent; the writer returns -1 and writes nothing.
long kv_put_string(kv_buffer& b, std::string_view s);
// -1 for an unknown type (nothing written).
long kv_put_adapter(kv_buffer& b, const kv_adapter& a);

}  // namespace kv
