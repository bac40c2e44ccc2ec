// The 17-byte datagram header of the management-server protocol, its flags, the command numbers
// and the 18-byte control packets.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kv {

constexpr size_t KV_HEADER_SIZE = 17;
constexpr size_t KV_CONTROL_SIZE = 18;      // header plus one byte the receiver ignores
constexpr size_t KV_RECV_BUFFER = 8210;     // largest datagram the client takes
constexpr size_t KV_MAX_FRAGMENT_IN = KV_RECV_BUFFER - KV_HEADER_SIZE;
constexpr uint8_t KV_MAGIC = 0xBA;
constexpr uint16_t KV_LEN_BIAS = 11;        // `len` = request data bytes + 11
constexpr uint16_t KV_SERVER_PORT = 9199;

// Flag bits.
constexpr uint16_t KV_ACK = 0x01;
constexpr uint16_t KV_FIN = 0x02;
constexpr uint16_t KV_RETRANSMIT = 0x04;
constexpr uint16_t KV_CONTINUE = 0x08;
constexpr uint16_t KV_ERROR = 0x10;
constexpr uint16_t KV_UNSOLICITED = 0x20;
constexpr uint16_t KV_DONE = 0x40;
constexpr uint16_t KV_PING = 0x80;

// Commands.
constexpr uint8_t KV_PRINTER_LIST = 1;
constexpr uint8_t KV_OP_PANEL = 2;
constexpr uint8_t KV_PRINTER_STATUS = 3;
constexpr uint8_t KV_PRINTER = 4;
constexpr uint8_t KV_ADAPTER = 5;
constexpr uint8_t KV_SERVER_INFO = 6;

struct kv_header {
  uint8_t magic = KV_MAGIC;
  uint16_t len = KV_LEN_BIAS;
  uint16_t flags = 0;
  uint16_t seq = 0;
  uint16_t cli_ident = 0;
  uint16_t srv_ident = 0;
  uint32_t reserved = 0;
  uint8_t command = 0;
  uint8_t subcommand = 0;
};

// Big-endian encoding into / decoding from the first 17 bytes. Decoding fails on a shorter input.
void kv_header_encode(const kv_header& h, uint8_t* out);
bool kv_header_decode(const uint8_t* data, size_t size, kv_header& h);

using kv_control_packet = std::array<uint8_t, KV_CONTROL_SIZE>;

// The first 18 bytes of a received datagram (a 17-byte one is padded with 0), with the flags
// word changed: `add` ORed in, or replaced by `replace` when it is non-zero.
kv_control_packet kv_control_from(const uint8_t* datagram, size_t size, uint16_t add, uint16_t replace);
// The fresh FIN the client repeats for a complete reply.
kv_control_packet kv_fin_packet(uint8_t command, uint8_t subcommand, uint16_t cli_ident, uint16_t srv_ident);

// Trace names; nullptr when the command or sub-command has none.
const char* kv_command_name(uint8_t command);
const char* kv_subcommand_name(uint8_t command, uint8_t subcommand);

// Requests whose callback takes the raw reply record instead of an event.
bool kv_is_raw_request(uint8_t command, uint8_t subcommand);

}  // namespace kv
