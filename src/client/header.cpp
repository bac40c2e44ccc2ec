// The datagram header, flags, command numbers and control packets of the management-server
// protocol.
#include "client/header.h"

#include <cstring>

namespace kv {

namespace {

// Turns the 17-byte protocol header into bytes and back, makes the 18-byte control packets from it
// and gives command numbers their trace names. Multi-byte fields go through a pair of big-endian
// helpers, so the host's byte order and alignment don't matter. Control packets come about in two
// ways: by copying the start of a received datagram and changing its flags word, or by encoding a
// fresh header. The functions keep no state between calls.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// The bytes are promoted to int before the shift, so the high one is not lost: 0x01, 0x0B gives
// 267.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct sub_name {
  uint8_t command;
  uint8_t subcommand;
  const char* name;
};

// Both numbers form the key, since a sub-command means something else under another command. Pairs
// such as (5, 2) and (6, 6) have no row and so no name.
constexpr sub_name kSubNames[] = {
    {1, 1, "Get printer list"},
    {1, 2, "Get printer entry"},
    {1, 3, "Add printer"},
    {1, 4, "Remove printer"},
    {1, 5, "Change printer"},
    {1, 6, "Register printer"},
    {1, 7, "Unregister printer"},
    {1, 8, "Printer entry"},
    {1, 9, "List of printers"},
    {1, 10, "Refresh printer"},
    {2, 1, "Get panel"},
    {2, 2, "Lock panel"},
    {2, 3, "Unlock panel"},
    {2, 4, "Register panel"},
    {2, 5, "Unregister panel"},
    {2, 6, "Press button"},
    {2, 7, "Current panel"},
    {3, 1, "OLD - Current status"},
    {3, 2, "OLD - Register status"},
    {3, 3, "OLD - Unregister status"},
    {3, 4, "Current status"},
    {3, 5, "Register status"},
    {3, 6, "Unregister status"},
    {4, 4, "Reset printer"},
    {4, 240, "Get tag vars"},
    {4, 241, "Set tag vars"},
    {4, 242, "Tag vars"},
    {5, 1, "Reset adapter"},
    {5, 240, "Get tag vars"},
    {5, 241, "Set tag vars"},
    {5, 242, "Tag vars"},
    {6, 1, "Register client"},
    {6, 2, "Unregister client"},
    {6, 3, "Server version"},
    {6, 4, "Get printers and adapters"},
    {6, 5, "Printers and adapters"},
    {6, 7, "Tag definitions"},
    {6, 8, "Ping client"},
};

}  // namespace

// Writes exactly KV_HEADER_SIZE bytes without a size check, so `out` must have room for them.
void kv_header_encode(const kv_header& h, uint8_t* out) {
  out[0] = h.magic;
  put16(out + 1, h.len);
  put16(out + 3, h.flags);
  put16(out + 5, h.seq);
  put16(out + 7, h.cli_ident);
  put16(out + 9, h.srv_ident);
  // The 32-bit field goes out as two words, high half first: 0x00010002 becomes 00 01 at offset 11
  // and 00 02 at offset 13.
  put16(out + 11, static_cast<uint16_t>(h.reserved >> 16));
  put16(out + 13, static_cast<uint16_t>(h.reserved));
  out[15] = h.command;
  out[16] = h.subcommand;
}

// Checks only the size: magic and `len` are handed over as received, for the caller to judge. On
// failure `h` keeps its old contents.
bool kv_header_decode(const uint8_t* data, size_t size, kv_header& h) {
  if (!data || size < KV_HEADER_SIZE) return false;
  h.magic = data[0];
  h.len = get16(data + 1);
  h.flags = get16(data + 3);
  h.seq = get16(data + 5);
  h.cli_ident = get16(data + 7);
  h.srv_ident = get16(data + 9);
  // Widened before the shift, because a word of 0x8000 or more would not fit a signed int when
  // moved up 16 bits.
  h.reserved = (static_cast<uint32_t>(get16(data + 11)) << 16) | get16(data + 13);
  h.command = data[15];
  h.subcommand = data[16];
  return true;
}

kv_control_packet kv_control_from(const uint8_t* datagram, size_t size, uint16_t add, uint16_t replace) {
  kv_control_packet p{};
  std::memcpy(p.data(), datagram, size < p.size() ? size : p.size());
  // Zero means that no replacement was given, so the flags cannot be cleared to 0 this way. With
  // received flags 0x08, `add` 0x01 gives 0x09, while `replace` 0x02 gives 0x02 and drops the
  // rest.
  if (replace) {
    put16(p.data() + 3, replace);
  } else {
    put16(p.data() + 3, static_cast<uint16_t>(get16(p.data() + 3) | add));
  }
  return p;
}

// Magic, sequence number and reserved word keep the header's defaults. The length is the bare
// bias, meaning no data, and the 18th byte stays 0 from the array's initialisation.
kv_control_packet kv_fin_packet(uint8_t command, uint8_t subcommand, uint16_t cli_ident, uint16_t srv_ident) {
  kv_header h;
  h.len = KV_LEN_BIAS;
  h.flags = KV_FIN;
  h.cli_ident = cli_ident;
  h.srv_ident = srv_ident;
  h.command = command;
  h.subcommand = subcommand;
  kv_control_packet p{};
  kv_header_encode(h, p.data());
  return p;
}

const char* kv_command_name(uint8_t command) {
  switch (command) {
    case KV_PRINTER_LIST: return "Printer list";
    case KV_OP_PANEL: return "Op panel";
    case KV_PRINTER_STATUS: return "Printer status";
    case KV_PRINTER: return "Printer";
    case KV_ADAPTER: return "Adapter";
    case KV_SERVER_INFO: return "Server info";
    default: return nullptr;
  }
}

const char* kv_subcommand_name(uint8_t command, uint8_t subcommand) {
  for (const auto& s : kSubNames)
    if (s.command == command && s.subcommand == subcommand) return s.name;
  return nullptr;
}

// The pair (5, 2) carries the print-server variable blocks, which is why their callback parses the
// reply record itself.
bool kv_is_raw_request(uint8_t command, uint8_t subcommand) {
  return (command == 1 && subcommand == 1) || (command == 5 && subcommand == 2) ||
         (command == 6 && subcommand == 1) || (command == 6 && subcommand == 6);
}

}  // namespace kv
