// Wire primitives. Every reader checks the bytes left before it touches them; a short read fails
// the cursor for good, so a decoder can read a whole body and test `ok` once at the end.
#include "client/wire.h"

#include <cstdio>
#include <cstring>

namespace kv {

namespace {

// Claims n bytes of the cursor: their start, or null (cursor failed) when fewer are left.
const uint8_t* take(kv_reader& r, size_t n) {
  if (!r.ok || r.left < n) {
    r.ok = false;
    r.left = 0;
    return nullptr;
  }
  const uint8_t* at = r.p;
  r.p += n;
  r.left -= n;
  return at;
}

}  // namespace

size_t kv_get_u8(kv_reader& r, uint8_t& v) {
  const uint8_t* b = take(r, 1);
  if (!b) return 0;
  v = b[0];
  return 1;
}

size_t kv_get_u16(kv_reader& r, uint16_t& v) {
  const uint8_t* b = take(r, 2);
  if (!b) return 0;
  v = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return 2;
}

size_t kv_get_u32(kv_reader& r, uint32_t& v) {
  const uint8_t* b = take(r, 4);
  if (!b) return 0;
  v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
  return 4;
}

size_t kv_get_ip(kv_reader& r, uint8_t ip[4]) {
  const uint8_t* b = take(r, 4);
  if (!b) return 0;
  std::memcpy(ip, b, 4);
  return 4;
}

size_t kv_get_bytes(kv_reader& r, size_t n, std::string& out) {
  const uint8_t* b = take(r, n);
  if (!b) return 0;
  out.assign(reinterpret_cast<const char*>(b), n);
  return n;
}

size_t kv_get_string_ref(kv_reader& r, std::string_view& out) {
  if (!r.ok || r.left < 1) {
    take(r, 1);
    return 0;
  }
  size_t len = r.p[0];
  const uint8_t* b = take(r, len + 2);
  if (!b) return 0;
  const char* text = reinterpret_cast<const char*>(b + 1);
  // The text ends at its first NUL; the length byte alone says how far the cursor moves.
  const void* nul = std::memchr(text, 0, len);
  out = std::string_view(text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : len);
  return len + 2;
}

size_t kv_get_string(kv_reader& r, std::string& out) {
  std::string_view ref;
  size_t n = kv_get_string_ref(r, ref);
  if (n) out.assign(ref);
  return n;
}

size_t kv_get_adapter(kv_reader& r, kv_adapter& a) {
  if (!r.ok || r.left < 1) {
    take(r, 1);
    return 0;
  }
  uint8_t type = r.p[0];
  switch (type) {
    case 1: {
      const uint8_t* b = take(r, 6);
      if (!b) return 0;
      a.type = type;
      std::memcpy(a.ip, b + 1, 4);
      a.port = b[5];
      // The record keeps what was read and the cursor moves past the whole address, so the
      // fields after it are read from their own place; 0 tells the caller the port is not one
      // the server knows.
      return (b[5] == '1' || b[5] == '2' || b[5] == '9') ? 6 : 0;
    }
    case 2: {
      const uint8_t* b = take(r, 7);
      if (!b) return 0;
      a.type = type;
      std::memcpy(a.ip, b + 1, 4);
      a.port = static_cast<uint16_t>((b[5] << 8) | b[6]);
      return 7;
    }
    case 3: {
      const uint8_t* b = take(r, 5);
      if (!b) return 0;
      a.type = type;
      std::memcpy(a.ip, b + 1, 4);
      return 5;
    }
    default:
      a.type = type;
      std::fputs("UNKNOWN address type in kv_get_adapter\n", stdout);
      return 0;
  }
}

size_t kv_put_u8(kv_buffer& b, uint8_t v) {
  b.push_back(v);
  return 1;
}

size_t kv_put_u16(kv_buffer& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
  return 2;
}

size_t kv_put_u32(kv_buffer& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 24));
  b.push_back(static_cast<uint8_t>(v >> 16));
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
  return 4;
}

size_t kv_put_ip(kv_buffer& b, const uint8_t ip[4]) {
  b.insert(b.end(), ip, ip + 4);
  return 4;
}

long kv_put_string(kv_buffer& b, std::string_view s) {
  if (s.size() > 255) return -1;
  b.push_back(static_cast<uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return static_cast<long>(s.size() + 2);
}

long kv_put_adapter(kv_buffer& b, const kv_adapter& a) {
  switch (a.type) {
    case 1:
      kv_put_u8(b, 1);
      kv_put_ip(b, a.ip);
      kv_put_u8(b, static_cast<uint8_t>(a.port));
      return 6;
    case 2:
      kv_put_u8(b, 2);
      kv_put_ip(b, a.ip);
      kv_put_u16(b, a.port);
      return 7;
    case 3:
      kv_put_u8(b, 3);
      kv_put_ip(b, a.ip);
      return 5;
    default:
      std::fputs("UNKNOWN address type in kv_put_adapter\n", stdout);
      return -1;
  }
}

}  // namespace kv
