// The reliable request/response transport of the management-server protocol: sending in
// acknowledged fragments with retransmission, receiving and reassembling replies, sessions, and
// the select loop through which every program waits for the server.
//
// Time is a monotonic millisecond clock (see io.h). A deadline acts once it is reached; "no
// deadline" is std::nullopt, never 0.
#pragma once
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/header.h"
#include "client/wire.h"

namespace kv {

struct kv_event;
struct kv_active_entry;

using kv_user_data = std::intptr_t;
// Event form: every request but the raw ones.
using kv_event_fn = void (*)(const kv_event* event, kv_user_data user_data);
// Raw form, for the requests (1, 1), (5, 2), (6, 1) and (6, 6): the reply record, or null when
// the request failed or timed out. The record and its data belong to the library.
using kv_raw_fn = void (*)(const kv_active_entry* reply, kv_user_data user_data);

// The one callback of a request. Which form is called is decided by the request's own command
// pair (kv_is_raw_request), whatever the reply looks like.
struct kv_callback {
  kv_event_fn event = nullptr;
  kv_raw_fn raw = nullptr;
  kv_callback() = default;
  kv_callback(std::nullptr_t) {}
  kv_callback(kv_event_fn f) : event(f) {}
  kv_callback(kv_raw_fn f) : raw(f) {}
  explicit operator bool() const { return event || raw; }
};

constexpr uint16_t KV_PERSISTENT = 0x0001;

// Protocol timing.
constexpr int64_t KV_RESEND_MS = 3000;       // acknowledgement wait before fragments are resent
constexpr int64_t KV_COMMAND_LIMIT_MS = 180000;
constexpr int64_t KV_RESPONSE_LIMIT_MS = 180000;
constexpr int64_t KV_FIN_REPEAT_MS = 3000;
constexpr int64_t KV_RECEIVE_LIMIT_MS = 180000;

constexpr int KV_MAX_FRAGMENTS = 200;        // acknowledgement flags per request
constexpr size_t KV_MAX_REQUEST = 65535 - KV_LEN_BIAS;  // `len` is 16 bits
constexpr int KV_DEFAULT_PACKET_SIZE = 1500;
constexpr int KV_MIN_PACKET_SIZE = 64;
constexpr int KV_MAX_PACKET_SIZE = 8192;
constexpr int KV_FLOW_LIMIT = 100;

// ---- sent queue --------------------------------------------------------------------------

struct kv_sentq_entry {
  uint8_t command = 0;
  uint8_t subcommand = 0;
  uint16_t flags = 0;
  uint16_t cli_ident = 0;
  uint16_t acked = 0;                        // distinct fragments acknowledged
  std::vector<uint8_t> data;                 // owned copy of the request data
  uint16_t fragments = 0;
  int64_t command_deadline = 0;
  int64_t ack_deadline = 0;
  std::optional<int64_t> response_deadline;  // armed by the server's FIN
  std::vector<bool> acked_flags;             // one per fragment
};

int kv_send(uint8_t command, uint8_t subcommand, uint16_t flags, const uint8_t* data, size_t length,
            kv_callback callback, kv_user_data user_data);
int kv_resend(kv_sentq_entry& entry);
int kv_resend_fin(uint8_t command, uint8_t subcommand, uint16_t cli_ident, uint16_t srv_ident);
// Sends (6, 8) "Ping client" without data and without callback; 1.
int kv_send_ping();
// 64..8192; anything else shows message 633 and ends the program with exit status -1.
int kv_set_packet_size(int size);
int kv_fragment_size();
// -1 for a number not below the fragment count, 1 already acknowledged or others still open,
// 0 when this acknowledgement completed the set.
int kv_ack_fragment(kv_sentq_entry& entry, uint16_t seq);
kv_sentq_entry* kv_sentq_add(uint16_t cli_ident);
kv_sentq_entry* kv_sentq_find(uint16_t cli_ident);
int kv_sentq_remove(uint16_t cli_ident);
int kv_sentq_search(uint16_t cli_ident, int& position);
// Runs the deadline scan; milliseconds to the nearest remaining deadline, none when empty.
std::optional<int64_t> kv_sentq_timeouts();
void kv_transmit_timeout(uint16_t cli_ident);
// Flow control: off unless switched on (nothing in the system does).
void kv_set_flow_control(bool on);
bool kv_flow_control();

// ---- receiving ---------------------------------------------------------------------------

struct kv_data_blk {
  int32_t size = 0;
  uint16_t seq = 0;
  std::vector<uint8_t> data;  // empty for an empty fragment
};
using kv_data_list = std::vector<kv_data_blk>;

int New_data_blk(kv_data_list& list, const uint8_t* data, size_t size, uint16_t seq);
kv_data_blk* find_data_blk(kv_data_list& list, uint16_t seq);
// Total bytes and number of blocks.
size_t data_blks_size(const kv_data_list& list, size_t* count);
// Replaces the list by one block (number 0) holding the fragments 0, 1, ... in order; false
// (with "Missing packet from response") when a number is missing.
bool combine_data(kv_data_list& list);
void free_data_blks(kv_data_list& list);

// One reply being received. For a raw callback, the reply data are data() / size() and the
// ERROR bit is in flags.
struct kv_active_entry {
  kv_adapter sender;                         // type 2: address and port of the first fragment
  uint8_t command = 0;                       // of the reply
  uint8_t subcommand = 0;
  uint16_t flags = 0;                        // of the fragment that opened the entry
  uint16_t cli_ident = 0;
  uint16_t srv_ident = 0;
  uint16_t received = 0;
  uint16_t last = 0xFFFF;
  kv_data_list blocks;
  kv_callback callback;
  kv_user_data user_data = 0;
  uint8_t request_command = 0;               // of the request, which decides the callback form
  uint8_t request_subcommand = 0;
  int64_t receive_deadline = 0;
  std::optional<int64_t> fin_deadline;
  size_t bytes = 0;
  uint64_t order = 0;                        // arrival order of the first fragment
  bool done = false;                         // the server's DONE came while an earlier push was open

  const uint8_t* data() const { return blocks.empty() || blocks[0].data.empty() ? nullptr : blocks[0].data.data(); }
  size_t size() const { return blocks.empty() ? 0 : blocks[0].data.size(); }
  bool complete() const { return last != 0xFFFF && received == static_cast<uint32_t>(last) + 1; }
};

void kv_recv_packet();
kv_active_entry* kv_active_add(uint16_t srv_ident);
kv_active_entry* kv_active_find(uint16_t srv_ident);
int kv_active_remove(uint16_t srv_ident);
int kv_active_search(uint16_t srv_ident, int& position);
std::optional<int64_t> kv_active_timeouts();

// The reply decoder: called with every complete reply after the server's DONE.
void process_response(kv_active_entry& reply);

// ---- sessions and the select loop --------------------------------------------------------

struct kv_session {
  uint8_t command = 0;
  uint8_t subcommand = 0;
  uint16_t flags = 0;
  uint16_t cli_ident = 0;
  uint16_t srv_ident = 0;
  kv_callback callback;
  kv_user_data user_data = 0;
  bool counted = false;  // counted by flow control
};

kv_session* kv_session_add(uint16_t cli_ident, uint16_t flags, kv_callback callback, kv_user_data user_data);
kv_session* kv_session_find(uint16_t cli_ident);
int kv_session_remove(uint16_t cli_ident, int force);
int kv_session_search(uint16_t cli_ident, int& position);

// 1 a datagram was processed, 2 the caller's descriptor is readable, 0 neither, -1 the wait failed.
// seconds and microseconds both 0: no caller time-out.
int kv_select(int fd, long seconds, long microseconds);
// Adds the client socket to the caller's read set and runs the deadline scans; timeout gets the
// protocol time-out, or no_deadline is set.
void kv_select_info(int& nfds, fd_set& readset, timeval& timeout, bool& no_deadline);
// Runs the deadline scans; ms = milliseconds to the nearest protocol deadline (0 when one is due
// now), none when there is none. 1.
int kv_next_timeout(std::optional<int64_t>& ms);

// Where requests and re-sent FINs go; replies are taken only from this address (any port).
void kv_set_server_address(const sockaddr_in& server);
const sockaddr_in& kv_server_address();

// Printable sender of a datagram, "a.b.c.d".
std::string kv_address_text(const sockaddr_in& a);

namespace detail {
// Tests only: empty tables, default settings, identifier counter back to 1.
void transport_reset_for_tests();
// Tests only: the next identifier kv_send hands out.
void set_next_ident(uint16_t ident);
uint16_t next_ident();
size_t sentq_count();
size_t active_count();
size_t session_count();
int outstanding_count();
}  // namespace detail

}  // namespace kv
