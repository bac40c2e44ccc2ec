// The simulated server's own header and wire encodings, written apart from the client's.
#include "wire.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

namespace kvsim {

// Converts between raw datagram bytes and the structures the simulated server works with, and
// between those structures and the text forms used to enter and print them. Multi-byte integers go
// most significant byte first in both directions, through be16 on reading and Writer::u16 on
// writing. The text parsers and parse_header signal failure with an empty optional, while Reader
// keeps a sticky ok flag that can be tested after a run of reads. The functions share no mutable
// state, so they may be called in any order.
static uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Only the length is checked; magic and len come back as received, so a caller that cares must
// compare them.
std::optional<Header> parse_header(const uint8_t* p, size_t n) {
  if (n < kHeaderSize) return std::nullopt;
  Header h;
  h.magic = p[0];
  h.len = be16(p + 1);
  h.flags = be16(p + 3);
  h.seq = be16(p + 5);
  h.cli = be16(p + 7);
  h.srv = be16(p + 9);
  // Each byte is widened first, because shifting a promoted int left by 24 could reach its sign
  // bit.
  h.reserved = static_cast<uint32_t>(p[11]) << 24 | static_cast<uint32_t>(p[12]) << 16 |
               static_cast<uint32_t>(p[13]) << 8 | p[14];
  h.cmd = p[15];
  h.sub = p[16];
  return h;
}

// Appends to out rather than replacing it. The write order must mirror the offsets in
// parse_header.
void put_header(Bytes& out, const Header& h) {
  Writer w;
  w.u8(h.magic);
  w.u16(h.len);
  w.u16(h.flags);
  w.u16(h.seq);
  w.u16(h.cli);
  w.u16(h.srv);
  w.u32(h.reserved);
  w.u8(h.cmd);
  w.u8(h.sub);
  out.insert(out.end(), w.b.begin(), w.b.end());
}

Bytes control_from(const Bytes& dgram, uint16_t new_flags) {
  Bytes c(kControlSize, 0);
  // Everything but the flags is echoed, so the sequence and both ids still match the received
  // datagram. A 17-byte input leaves the last byte zero.
  for (size_t i = 0; i < kControlSize && i < dgram.size(); ++i) c[i] = dgram[i];
  c[3] = static_cast<uint8_t>(new_flags >> 8);
  c[4] = static_cast<uint8_t>(new_flags);
  return c;
}

// The order of the tests decides when several bits are set: 0x42 (FIN and DONE) is Fin. Flags
// outside these four do not matter, so 0x0C is Data.
Kind classify(uint16_t flags) {
  if (flags & F_PING) return Kind::Ping;
  if (flags & F_ACK) return Kind::Ack;
  if (flags & F_FIN) return Kind::Fin;
  if (flags & F_DONE) return Kind::Done;
  return Kind::Data;
}

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Data: return "data";
    case Kind::Ack: return "ack";
    case Kind::Fin: return "fin";
    case Kind::Done: return "done";
    case Kind::Ping: return "ping";
  }
  return "?";
}

std::optional<Kind> kind_from_name(std::string_view s) {
  // Comparing against kind_name keeps the two directions in step, but a new Kind must also be
  // added to this list.
  for (Kind k : {Kind::Data, Kind::Ack, Kind::Fin, Kind::Done, Kind::Ping})
    if (s == kind_name(k)) return k;
  return std::nullopt;
}

const char* pair_name(int cmd, int sub) {
  struct Row {
    int cmd, sub;
    const char* name;
  };
  static const Row rows[] = {
      {1, 1, "Get printer list"},   {1, 2, "Get printer entry"},  {1, 3, "Add printer"},
      {1, 4, "Remove printer"},     {1, 5, "Change printer"},     {1, 6, "Register printer"},
      {1, 7, "Unregister printer"}, {1, 8, "Printer entry"},      {1, 9, "List of printers"},
      {1, 10, "Refresh printer"},   {2, 1, "Get panel"},          {2, 2, "Lock panel"},
      {2, 3, "Unlock panel"},       {2, 4, "Register panel"},     {2, 5, "Unregister panel"},
      {2, 6, "Press button"},       {2, 7, "Current panel"},      {3, 1, "OLD - Current status"},
      {3, 2, "OLD - Register status"}, {3, 3, "OLD - Unregister status"},
      {3, 4, "Current status"},     {3, 5, "Register status"},    {3, 6, "Unregister status"},
      {4, 4, "Reset printer"},      {4, 240, "Get tag vars"},     {4, 241, "Set tag vars"},
      {4, 242, "Tag vars"},         {5, 1, "Reset adapter"},      {5, 240, "Get tag vars"},
      {5, 241, "Set tag vars"},     {5, 242, "Tag vars"},         {6, 1, "Register client"},
      {6, 2, "Unregister client"},  {6, 3, "Server version"},
      {6, 4, "Get printers and adapters"}, {6, 5, "Printers and adapters"},
      {6, 7, "Tag definitions"},    {6, 8, "Ping client"},
  };
  // A pair without a row, such as 6 and 6, gives "-", so the result is never null.
  for (const Row& r : rows)
    if (r.cmd == cmd && r.sub == sub) return r.name;
  return "-";
}

void Writer::u16(uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void Writer::u32(uint32_t v) {
  u16(static_cast<uint16_t>(v >> 16));
  u16(static_cast<uint16_t>(v));
}

void Writer::cstr(std::string_view s) {
  // Cut before the length byte is written: a size of 256 would be stored as 0 with 256 bytes
  // following.
  if (s.size() > 255) s = s.substr(0, 255);
  u8(static_cast<uint8_t>(s.size()));
  bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  u8(0);
}

bool Reader::need(size_t k) {
  // Comparing with left() avoids a pos + k sum that could wrap. Nothing is consumed here.
  if (!ok || left() < k) {
    ok = false;
    return false;
  }
  return true;
}

uint8_t Reader::u8() {
  if (!need(1)) return 0;
  return p[pos++];
}

uint16_t Reader::u16() {
  if (!need(2)) return 0;
  uint16_t v = be16(p + pos);
  pos += 2;
  return v;
}

uint32_t Reader::u32() {
  // Separate statements fix the read order, which the operands of a single | would not. If only
  // the low half is missing, the result is 0, not a partial value.
  uint32_t hi = u16();
  uint32_t lo = u16();
  return ok ? hi << 16 | lo : 0;
}

void write_adapter(Writer& w, const Adapter& a) {
  w.u8(a.type);
  w.bytes(a.ip.data(), a.ip.size());
  if (a.type == 1) w.u8(static_cast<uint8_t>(a.port));
  if (a.type == 2) w.u16(a.port);
}

bool read_adapter(Reader& r, Adapter& a) {
  // Clears any earlier port, which type 3 never sets and operator== would still compare.
  a = Adapter{};
  a.type = r.u8();
  if (!r.ok || a.type < 1 || a.type > 3) return false;
  if (!r.need(4)) return false;
  for (auto& b : a.ip) b = r.u8();
  if (a.type == 1) a.port = r.u8();
  if (a.type == 2) a.port = r.u16();
  return r.ok;
}

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view s) {
  // inet_pton needs a terminating NUL, which a view into a longer text lacks.
  std::string z(s);
  in_addr in{};
  if (inet_pton(AF_INET, z.c_str(), &in) != 1) return std::nullopt;
  std::array<uint8_t, 4> ip{};
  const auto* p = reinterpret_cast<const uint8_t*>(&in.s_addr);
  for (int i = 0; i < 4; ++i) ip[i] = p[i];
  return ip;
}

std::optional<Adapter> parse_adapter(std::string_view s) {
  if (s.size() < 3 || s[1] != ':') return std::nullopt;
  Adapter a;
  if (s[0] < '1' || s[0] > '3') return std::nullopt;
  a.type = static_cast<uint8_t>(s[0] - '0');
  std::string_view rest = s.substr(2);
  auto colon = rest.find(':');
  // Without a second colon, find returns npos and substr takes the whole rest.
  std::string_view addr = rest.substr(0, colon);
  auto ip = parse_ipv4(addr);
  if (!ip) return std::nullopt;
  a.ip = *ip;
  std::string_view port = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  bool has_port = colon != std::string_view::npos;
  switch (a.type) {
    case 1:
      // Any one character: a bad port character is something tests want to send.
      if (!has_port || port.size() != 1) return std::nullopt;
      // Stores the character code, so '1' becomes 0x31, not 1.
      a.port = static_cast<uint8_t>(port[0]);
      break;
    case 2: {
      unsigned v = 0;
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
      // The end check rejects "9100x", ec rejects an empty port, and the range check stops 70000
      // from being narrowed.
      if (!has_port || ec != std::errc() || end != port.data() + port.size() || v > 65535)
        return std::nullopt;
      a.port = static_cast<uint16_t>(v);
      break;
    }
    case 3:
      if (has_port) return std::nullopt;
      break;
  }
  return a;
}

std::string adapter_text(const Adapter& a) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%u:%u.%u.%u.%u", a.type, a.ip[0], a.ip[1], a.ip[2], a.ip[3]);
  std::string s(buf, static_cast<size_t>(n));
  if (a.type == 1) {
    s += ':';
    // Blanks and unprintable codes are escaped, so 0x20 prints as \x20; parse_adapter does not
    // accept that form back.
    if (a.port >= 0x21 && a.port < 0x7f)
      s += static_cast<char>(a.port);
    else {
      std::snprintf(buf, sizeof buf, "\\x%02x", a.port & 0xff);
      s += buf;
    }
  } else if (a.type == 2) {
    s += ':' + std::to_string(a.port);
  }
  return s;
}

std::string hex(const uint8_t* p, size_t n, size_t cap) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // cap counts input bytes, not digits: three bytes with a cap of 2 give four digits and "...".
  size_t k = n < cap ? n : cap;
  s.reserve(2 * k + 3);
  for (size_t i = 0; i < k; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  if (k < n) s += "...";
  return s;
}

std::optional<Bytes> parse_hex(std::string_view s) {
  Bytes out;
  // Holds the pending high digit, or -1 between bytes. For "a1", half becomes 10, then 10 << 4 | 1
  // yields 0xa1. Empty input succeeds with no bytes.
  int half = -1;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == ':' || c == '.' || c == '\t') {
      if (half >= 0) return std::nullopt;  // a byte is two digits together
      continue;
    } else
      return std::nullopt;
    if (half < 0)
      half = v;
    else {
      out.push_back(static_cast<uint8_t>(half << 4 | v));
      half = -1;
    }
  }
  if (half >= 0) return std::nullopt;
  return out;
}

PeerKey peer_key(const sockaddr_in& a) {
  return static_cast<PeerKey>(ntohl(a.sin_addr.s_addr)) << 16 | ntohs(a.sin_port);
}

std::string peer_text(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace kvsim
