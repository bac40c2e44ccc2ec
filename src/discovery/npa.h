// NPA requests to print servers over UDP: one command in flight per adapter and port byte,
// resends every 5 s up to four sends, acknowledgements to port 9301, multi-packet replies joined.
#pragma once
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kv {

constexpr uint16_t NPA_PORT = 9300;
constexpr uint16_t NPA_ACK_PORT = 9301;
constexpr uint8_t NPA_TIMEOUT = 1;
constexpr uint8_t NPA_CONNECT_TIMEOUT = 2;
constexpr int NPA_RESEND_SECONDS = 5;
constexpr int NPA_MAX_SENDS = 4;
constexpr int NPA_REPLY_SECONDS = 30;

// Session type bits.
constexpr uint8_t NPA_PERSISTENT = 0x80;
constexpr uint8_t NPA_ANY_SUBCOMMAND = 0x40;
constexpr uint8_t NPA_SEPARATE_PACKETS = 0x20;
constexpr uint8_t NPA_NO_WAIT = 0x08;
constexpr uint8_t NPA_PORT_ZERO = 0x04;

struct npa_data_blk {
  uint16_t sequence = 0;
  std::vector<uint8_t> data;
};

struct npa_send_host;
struct npa_session;
using npa_callback = void (*)(npa_session& session);

struct npa_session {
  sockaddr_in host{};
  uint8_t port = 0;
  uint8_t type = 0;
  uint8_t command = 0;
  uint8_t subcommand = 0;
  uint16_t received = 0;
  uint32_t expected = 0;  // 0 until the last packet is known
  std::vector<npa_data_blk> blocks;  // newest first until joined; then one block
  npa_callback callback = nullptr;
  void* context = nullptr;
  uint8_t status = 0;
  uint8_t reply_wanted = 0;
  uint32_t packet_id = 0;
  uint16_t stream = 0;
  uint16_t last_stream = 0;
  npa_send_host* send_host = nullptr;
  // A one-shot session whose reply timed out part-way: it stays where it is (its adapter's queue
  // sends nothing more), but its callback has run and its context is gone, so a late packet
  // finds no session.
  bool ended = false;

  // The joined reply data (empty when there is none).
  const std::vector<uint8_t>& data() const;
};

// One received datagram, decoded; false when it is too short or inconsistent.
struct npa_packet {
  uint16_t ina_length = 0;
  uint16_t ack = 0;
  uint16_t sequence = 0;
  uint8_t port = 0;
  uint32_t packet_id = 0;
  uint8_t start = 0;
  uint16_t npa_length = 0;
  uint8_t flags = 0;
  uint8_t command = 0;
  uint8_t subcommand = 0;  // only in a packet with sequence number 0
  const uint8_t* data = nullptr;
  size_t data_length = 0;
};
bool npa_parse_packet(const uint8_t* datagram, size_t size, npa_packet& out);
// The 13 + n byte datagram of a request.
std::vector<uint8_t> npa_build_datagram(uint8_t port, uint32_t packet_id, bool reply_wanted, uint8_t command,
                                        uint8_t subcommand, const uint8_t* data, size_t length);

int npa_init();
int npa_init_fixed_port();
int npa_socket();
int npa_send(const sockaddr_in& host, uint8_t port, uint8_t type, uint8_t command, uint8_t subcommand,
             const uint8_t* data, size_t length, uint8_t reply_wanted, npa_callback callback, void* context);
void read_npa_packet();
int npa_timeout_scan();
void npa_select_info(int& nfds, fd_set* readset, timeval& timeout, int& block);
int npa_register_session(const sockaddr_in& host, uint8_t port, uint8_t type, uint8_t command, uint8_t subcommand,
                         uint8_t reply_wanted, npa_callback callback, void* context);
int npa_unregister(const sockaddr_in& host, uint8_t port, uint8_t command, uint8_t subcommand, uint8_t reply_wanted,
                   void** context);
int npa_select(int fd, timeval* timeout);
void npa_cleanup();

// Trace decoder and the standard-output twin of its hex dump.
void npa_trace_packet(const uint8_t* datagram, size_t size, bool sent, const sockaddr_in& peer);
void var_hex_dump(const uint8_t* data, size_t length, int with_text);
const char* npa_command_name(uint8_t command);
const char* npa_subcommand_name(uint8_t command, uint8_t subcommand);

namespace detail {
// Tests only: the seconds clock, and a fresh transport (socket closed, lists emptied).
void npa_set_clock(std::function<long()> clock);
void npa_reset_for_tests();
size_t npa_session_count();
size_t npa_connection_count();
}  // namespace detail

}  // namespace kv
