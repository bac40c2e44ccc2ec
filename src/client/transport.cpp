// The reliable transport: acknowledged fragments with resends, reassembly, FIN/DONE, sessions
// and the select loop every program waits in.
#include "client/transport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "client/io.h"
#include "client/trace.h"
#include "client/types.h"
#include "common/hooks.h"
#include "nls/nls.h"

namespace kv {

namespace {

// Bounds on what a server can make the client hold while receiving.
constexpr size_t KV_MAX_REPLY_BYTES = size_t{8} << 20;
// The per-reply limit is 8 MiB and this one 64 MiB, so eight replies of the largest size can be
// held at once. handle_data checks both before it stores a fragment.
constexpr size_t KV_MAX_HELD_BYTES = size_t{64} << 20;
// Completed replies are remembered this long, so that late duplicates are not taken for new ones.
constexpr size_t KV_MAX_RECENT = 65536;

// Completed replies, by (cli_ident, srv_ident), in the order they completed (which is also the
// order they expire in). The table has a fixed size, taken once, so a long run with a steady
// stream of pushes holds the same memory as a short one.
class recent_table {
 public:
  // Entries must come with expiries that never go down, because expire looks at the head alone.
  // remember_recent ensures this by adding the same period to the clock each time.
  void remember(uint32_t key, int64_t expiry, uint64_t stamp) {
    ensure();
    // A full ring gives up its oldest entry early, so a very fast stream shortens the memory
    // instead of enlarging the table.
    if (count_ == ring_.size()) drop_oldest();
    // The first free place after the newest entry, wrapping round: with head 65535 and one entry
    // held, the next goes to place 0.
    const size_t at = (head_ + count_) % ring_.size();
    ring_[at] = {key, expiry, stamp};
    ++count_;
    // If the key is already present, its slot is turned to the newer item. The older item stays in
    // the ring until its turn comes and is then dropped without touching the slot.
    size_t slot = find_slot(key);
    slots_[slot] = static_cast<int32_t>(at);
  }
  // The entry of key when it has not expired and was stamped after `after`.
  bool holds(uint32_t key, int64_t now, uint64_t after) const {
    // Before the first remember nothing has been allocated, and hashing into an empty vector would
    // read outside it.
    if (slots_.empty()) return false;
    int32_t at = slots_[find_slot(key)];
    if (at < 0) return false;
    const item& e = ring_[static_cast<size_t>(at)];
    // The stamp decides whether the entry belongs to the present use of the client identifier or
    // to an earlier one.
    return e.expiry > now && e.stamp > after;
  }
  void expire(int64_t now) {
    while (count_ && ring_[head_].expiry <= now) drop_oldest();
  }
  size_t size() const { return count_; }
  // Forgets every entry but keeps the memory.
  void clear() {
    while (count_) drop_oldest();
    head_ = 0;
  }

 private:
  struct item {
    uint32_t key = 0;
    int64_t expiry = 0;
    uint64_t stamp = 0;
  };
  // Being a power of two lets a mask do the wrap-around in find_slot and erase_slot.
  static constexpr size_t kSlots = KV_MAX_RECENT * 2;  // a power of two, never more than half full
  // Keeps the top 17 bits of a 32-bit hash, which gives an index from 0 to 131071. The assertion
  // below ties this shift to kSlots; change them together.
  static constexpr int kShift = 32 - 17;
  static_assert(kSlots == size_t{1} << 17);

  // Allocates on the first remember, so a program that completes no reply pays nothing for the
  // table.
  void ensure() {
    if (!ring_.empty()) return;
    ring_.assign(KV_MAX_RECENT, item{});
    slots_.assign(kSlots, -1);
  }
  // The top bits of a multiplicative hash: they depend on every bit of the key.
  static size_t hash(uint32_t key) { return static_cast<uint32_t>(key * 2654435761u) >> kShift; }
  // The slot holding key, else the empty slot where it would go.
  size_t find_slot(uint32_t key) const {
    // Linear probing from the home slot. The loop is sure to meet an empty slot, as at most half
    // of them are in use.
    size_t i = hash(key);
    while (slots_[i] >= 0 && ring_[static_cast<size_t>(slots_[i])].key != key) i = (i + 1) & (kSlots - 1);
    return i;
  }
  void drop_oldest() {
    const size_t at = head_;
    head_ = (head_ + 1) % ring_.size();
    --count_;
    // The ring item is already outside the counted range, but its key is still intact and is
    // needed here to find the slot. Nothing may overwrite it before this.
    size_t i = find_slot(ring_[at].key);
    // Only when the slot still names this item: a key remembered again points at its newer item.
    if (slots_[i] == static_cast<int32_t>(at)) erase_slot(i);
  }
  // Backward-shift deletion keeps every probe chain unbroken.
  void erase_slot(size_t i) {
    // An emptied slot would end the search for keys that had been pushed past it, so the rest of
    // the run is examined and moved back where needed.
    slots_[i] = -1;
    for (size_t j = (i + 1) & (kSlots - 1); slots_[j] >= 0; j = (j + 1) & (kSlots - 1)) {
      // With the gap at 5 and an item at 6, a home of 4 means the item moves to 5, since a search
      // from 4 would stop at the gap. A home of 6 means it stays. Across the wrap, with the gap at
      // 131071 and the item at 0, a home of 0 also stays.
      size_t home = hash(ring_[static_cast<size_t>(slots_[j])].key);
      // The item at j may move to i when its home does not lie cyclically within (i, j].
      bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      slots_[j] = -1;
      // The moved item leaves a new gap at its old place, and the scan goes on from there until it
      // meets an empty slot.
      i = j;
    }
  }

  std::vector<item> ring_;
  // Each slot holds an index into ring_, or -1 when empty.
  std::vector<int32_t> slots_;
  size_t head_ = 0, count_ = 0;
};

// The three tables are kept sorted for binary search: sentq and sessions by client identifier,
// active by server identifier. Entries sit behind unique_ptr, so inserting or removing one does
// not move the others, but a pointer dies with its own entry. Callbacks and the program's hook can
// change the tables, so look an entry up again after running either.
struct transport_state {
  std::vector<std::unique_ptr<kv_sentq_entry>> sentq;
  std::vector<std::unique_ptr<kv_active_entry>> active;
  std::vector<std::unique_ptr<kv_session>> sessions;
  uint16_t next_ident = 1;
  // The number of request bytes per datagram, not the size of the datagram itself.
  int fragment_size = KV_DEFAULT_PACKET_SIZE - 26;
  bool flow_control = false;
  // The number of sessions whose counted mark is set. Whoever clears a mark also lowers this, so a
  // request is given back once.
  int outstanding = 0;
  sockaddr_in server = [] {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(KV_SERVER_PORT);
    return a;
  }();
  // Above zero while the program's hook runs. protocol_timeout then skips both scans.
  int hook_depth = 0;
  // The sum of the bytes of the entries in active. Code that takes an entry out of the table must
  // subtract its bytes.
  size_t held_bytes = 0;
  recent_table recent;
  // Stamps order the recent table against identifier reuse: a reply remembered before its
  // cli_ident was handed out again belongs to the earlier request.
  uint64_t stamp = 0;
  std::vector<uint64_t> ident_stamp;  // by cli_ident, taken on first use
  uint64_t opened = 0;                // counts active entries opened, for their arrival order
};

transport_state& st() {
  static transport_state s;
  return s;
}

// Every deadline in this transport is read from this clock, in milliseconds, so they can be
// compared directly.
int64_t now_ms() { return kv_get_io().now_ms(); }

// The program's hook re-arms its protocol timer from kv_next_timeout; while it runs, the scans
// only compute deadlines, so nothing is delivered or resent from inside it.
void call_restart_polling() {
  // A counter rather than a flag, so that a nested call does not end the protection of the outer
  // one.
  ++st().hook_depth;
  restartPolling();
  --st().hook_depth;
}

// Client 0x0012 and server 0x0034 give 0x00120034, so two different pairs never share a key.
uint32_t pair_key(uint16_t cli, uint16_t srv) { return (static_cast<uint32_t>(cli) << 16) | srv; }

void remember_recent(uint16_t cli, uint16_t srv) {
  st().recent.remember(pair_key(cli, srv), now_ms() + KV_RECEIVE_LIMIT_MS, ++st().stamp);
}

void expire_recent(int64_t now) { st().recent.expire(now); }

bool is_recent(uint16_t cli, uint16_t srv) {
  auto& s = st();
  // No stamps exist before the first identifier is allocated; 0 then lets any remembered entry
  // count.
  const uint64_t after = s.ident_stamp.empty() ? 0 : s.ident_stamp[cli];
  return s.recent.holds(pair_key(cli, srv), now_ms(), after);
}

void forget_recent_client(uint16_t cli) {
  auto& s = st();
  if (s.ident_stamp.empty()) s.ident_stamp.assign(65536, 0);
  // Hides the old entries of this identifier without searching for them. A reply remembered with
  // stamp 7 no longer counts once the identifier is reissued with stamp 8, because holds asks for
  // a greater stamp.
  s.ident_stamp[cli] = ++s.stamp;
}

// ---- sorted tables -----------------------------------------------------------------------

template <class T>
uint16_t key_of(const T& e);
// Queue entries and sessions sort by the client's identifier, replies being received by the
// server's. A table's order and its searches must use the same key.
template <>
uint16_t key_of(const kv_sentq_entry& e) { return e.cli_ident; }
template <>
uint16_t key_of(const kv_session& e) { return e.cli_ident; }
template <>
uint16_t key_of(const kv_active_entry& e) { return e.srv_ident; }

// Binary search: 1 and the position when present, else 0 and the insertion position (-1 for an
// empty table).
template <class T>
int table_search(const std::vector<std::unique_ptr<T>>& table, uint16_t key, int& position, bool trace,
                 const char* entry_format) {
  if (trace && debug_on(KV_TRACE_TABLE)) {
    debug_printf("| Table: \n");
    for (size_t i = 0; i < table.size(); ++i) debug_printf(entry_format, static_cast<int>(i), key_of(*table[i]));
    debug_printf("------------\n");
  }
  if (table.empty()) {
    // table_insert turns the -1 into position 0.
    position = -1;
    return 0;
  }
  int lo = 0, hi = static_cast<int>(table.size()) - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    const T& e = *table[mid];
    if (trace && debug_on(KV_TRACE_TABLE))
      debug_printf("|Position %d\t--> (%02x,%02x)\n", mid, e.command, e.subcommand);
    uint16_t k = key_of(e);
    if (k == key) {
      position = mid;
      return 1;
    }
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  // The first position whose key is greater. For keys 3, 7, 9 and a search for 8, the loop ends
  // with lo at 2, so the new entry goes in front of 9.
  position = lo;
  return 0;
}

// A lookup that writes no trace lines. The pointer is good until the entry is removed.
template <class T>
T* table_find(const std::vector<std::unique_ptr<T>>& table, uint16_t key) {
  int pos;
  return table_search(table, key, pos, false, "") ? table[pos].get() : nullptr;
}

// A new zero-filled entry at the insertion position a search gave.
template <class T>
T* table_insert(std::vector<std::unique_ptr<T>>& table, int pos) {
  if (pos < 0) pos = 0;
  auto e = std::make_unique<T>();
  T* p = e.get();
  table.insert(table.begin() + pos, std::move(e));
  return p;
}

template <class T>
std::unique_ptr<T> table_take(std::vector<std::unique_ptr<T>>& table, uint16_t key) {
  int pos;
  if (!table_search(table, key, pos, false, "")) return nullptr;
  // Ownership passes to the caller before the slot is erased, so the entry outlives its place in
  // the table. The delivery code needs that while a callback runs.
  std::unique_ptr<T> e = std::move(table[pos]);
  table.erase(table.begin() + pos);
  return e;
}

constexpr const char* kIdentFormat = "|Position %d\t--> %04x\n";
constexpr const char* kActiveFormat = "|Position %d\t--> %d\n";

// ---- sending -----------------------------------------------------------------------------

std::string server_text() { return kv_address_text(st().server); }

// Byte ranges of the community texts (printer passwords) inside a request or reply body, so the
// packet trace never shows them. A body cut short masks everything from the field it ends in.
std::vector<std::pair<size_t, size_t>> community_ranges(uint8_t command, uint8_t subcommand, bool reply,
                                                         const uint8_t* data, size_t size) {
  // Pairs of offset and length, counted from the start of the body.
  std::vector<std::pair<size_t, size_t>> out;
  if (command != KV_PRINTER_LIST) return out;
  // Requests 3 and 5 hold address, name and two secret texts. Reply 8 holds address, two open
  // texts, a secret, six more bytes and a second secret.
  bool request_form = !reply && (subcommand == 3 || subcommand == 5);
  bool reply_form = reply && subcommand == 8;
  if (!request_form && !reply_form) return out;
  size_t pos = 0;
  auto rest = [&] { out.emplace_back(pos, size > pos ? size - pos : 0); };
  if (size < 1) return out;
  // The first byte is the address type, and the result is the size of the whole address including
  // that byte. An unknown type gives 0, and the body is then masked from its start because the
  // fields cannot be located.
  size_t adapter = data[0] == 1 ? 6 : data[0] == 2 ? 7 : data[0] == 3 ? 5 : 0;
  if (adapter == 0 || adapter > size) {
    rest();
    return out;
  }
  pos = adapter;
  // Steps over one text, made of a length byte, the characters and one more byte. With length 6 at
  // position 10, a secret masks 11 to 16 and the next field starts at 18. False means the body
  // ended too soon, and the caller must stop.
  auto skip_string = [&](bool secret) -> bool {
    if (pos >= size) {
      // Records an empty range at the very end. kv_recv_packet reads a range that reaches the end
      // as a sign that a secret may continue in the next fragment.
      if (secret) rest();
      return false;
    }
    size_t len = data[pos];
    if (pos + len + 2 > size) {
      if (secret) {
        rest();
      } else {
        out.emplace_back(pos, size - pos);  // a secret may follow in what is cut off
      }
      return false;
    }
    if (secret) out.emplace_back(pos + 1, len);
    pos += len + 2;
    return true;
  };
  if (request_form) {
    if (!skip_string(false) || !skip_string(true)) return out;
    skip_string(true);
    return out;
  }
  if (!skip_string(false) || !skip_string(false) || !skip_string(true)) return out;
  if (pos + 6 > size) {
    // Keeps the range from starting beyond the body when the six bytes are cut short.
    pos = std::min(pos, size);
    rest();
    return out;
  }
  pos += 6;
  skip_string(true);
  return out;
}

void trace_data(const uint8_t* data, size_t size, const std::vector<std::pair<size_t, size_t>>& mask) {
  if (mask.empty()) {
    debug_hex_dump(data, size, 1);
    return;
  }
  // The stars go into a copy, because the buffer passed in is the very datagram about to be sent
  // or processed.
  std::vector<uint8_t> copy(data, data + size);
  for (auto [off, len] : mask)
    for (size_t i = off; i < off + len && i < copy.size(); ++i) copy[i] = '*';
  debug_hex_dump(copy.data(), copy.size(), 1);
}

// Sends fragment i of a queued request; true when the whole datagram went out.
bool send_fragment(const kv_sentq_entry& e, uint16_t i, bool resend,
                   const std::vector<std::pair<size_t, size_t>>& mask) {
  const size_t fs = static_cast<size_t>(st().fragment_size);
  const size_t off = static_cast<size_t>(i) * fs;
  // With 1000 bytes per fragment, a request of 2500 gives parts of 1000, 1000 and 500. An empty
  // request yields 0 and goes out as a bare header.
  const size_t n = off < e.data.size() ? std::min(fs, e.data.size() - off) : 0;
  const bool more = i + 1 < e.fragments;
  kv_header h;
  // Carries the size of the whole request, the same in every fragment, not the size of this part.
  h.len = static_cast<uint16_t>(e.data.size() + KV_LEN_BIAS);
  // Built from the fragment's position and whether it is a repeat. The entry's own flags, such as
  // KV_PERSISTENT, are for the client side and are not sent.
  h.flags = static_cast<uint16_t>((more ? KV_CONTINUE : 0) | (resend ? KV_RETRANSMIT : 0));
  h.seq = i;
  h.cli_ident = e.cli_ident;
  h.srv_ident = 0;
  h.command = e.command;
  h.subcommand = e.subcommand;
  std::vector<uint8_t> datagram(KV_HEADER_SIZE + n);
  kv_header_encode(h, datagram.data());
  if (n) std::copy_n(e.data.begin() + static_cast<std::ptrdiff_t>(off), n, datagram.begin() + KV_HEADER_SIZE);
  if (debug_on(KV_TRACE_PACKET)) {
    debug_rule();
    debug_printf(resend ? "| KV_RESEND --> %s\n" : "| KV_SEND --> %s\n", server_text().c_str());
    debug_header_dump(datagram.data(), datagram.size());
    debug_printf("| KV_DATA:\n");
    std::vector<std::pair<size_t, size_t>> local;
    for (auto [mo, ml] : mask) {
      // Cuts the request's mask down to this fragment and shifts it. A range of 200 bytes at 900
      // seen from a fragment covering 1000 to 1999 becomes 100 bytes at 0.
      size_t a = std::max(mo, off), b = std::min(mo + ml, off + n);
      if (a < b) local.emplace_back(a - off, b - a);
    }
    trace_data(datagram.data() + KV_HEADER_SIZE, n, local);
  }
  long sent = kv_get_io().send_datagram(datagram.data(), datagram.size(), st().server);
  // A partial send counts as failure, just as an error does.
  return sent == static_cast<long>(datagram.size());
}

void send_control(const kv_control_packet& p, const sockaddr_in& to, const char* what) {
  if (debug_on(KV_TRACE_PACKET)) {
    debug_printf("| kv_recv_packet:SEND %s:  %s (%d)\n", what, kv_address_text(to).c_str(), ntohs(to.sin_port));
    debug_header_dump(p.data(), p.size());
  }
  // The result is not looked at. A FIN that gets lost is sent again by kv_active_timeouts until
  // the DONE arrives.
  kv_get_io().send_datagram(p.data(), p.size(), to);
}

std::optional<uint16_t> allocate_ident() {
  auto& s = st();
  // Enough tries to visit every 16-bit value once, so an empty result means that none is free.
  for (int tries = 0; tries < 65536; ++tries) {
    // Wraps from 65535 to 0, and 0 is passed over, so no request carries it. sent_ident counts on
    // next_ident being one past the identifier returned.
    uint16_t id = s.next_ident++;
    if (id == 0) continue;
    // A live session keeps its identifier: a registration may hold one for the whole run.
    if (table_find(s.sessions, id) || table_find(s.sentq, id)) continue;
    // Otherwise a reply to this new request could be taken for a late duplicate of one that an
    // earlier owner of the number had received.
    forget_recent_client(id);
    return id;
  }
  return std::nullopt;
}

void deliver_failure(const kv_callback& cb, uint8_t command, uint8_t subcommand, kv_user_data user) {
  // Raw requests learn of a failure through a null reply, the others through an error event.
  // Either callback may be absent, in which case nobody is told.
  if (kv_is_raw_request(command, subcommand)) {
    if (cb.raw) cb.raw(nullptr, user);
    return;
  }
  if (!cb.event) return;
  // Lives on the stack, so the callback must not keep the pointer.
  kv_event ev;
  ev.kind = KV_EV_ERROR;
  ev.code = 0;
  ev.text = "Transmit timeout";
  cb.event(&ev, user);
}

std::optional<int64_t> nearest(std::optional<int64_t> a, int64_t b) { return a ? std::min(*a, b) : b; }

std::optional<int64_t> sentq_nearest(int64_t now) {
  std::optional<int64_t> best;
  for (auto& e : st().sentq) {
    best = nearest(best, e->ack_deadline);
    best = nearest(best, e->command_deadline);
    if (e->response_deadline) best = nearest(best, *e->response_deadline);
  }
  // Gives the time left rather than the moment. A deadline of 5000 leaves 800 at 4200 and 0 at
  // 5200, never a negative wait.
  if (best) best = std::max<int64_t>(0, *best - now);
  return best;
}

std::optional<int64_t> active_nearest(int64_t now) {
  std::optional<int64_t> best;
  for (auto& e : st().active) {
    // Counts for complete replies as well: it bounds the wait for the DONE, or for an earlier push
    // to go first.
    best = nearest(best, e->receive_deadline);
    if (e->fin_deadline) best = nearest(best, *e->fin_deadline);
  }
  if (best) best = std::max<int64_t>(0, *best - now);
  return best;
}

std::optional<int64_t> min_opt(std::optional<int64_t> a, std::optional<int64_t> b) {
  // An empty value means that there is no deadline, which is not the same as 0, a deadline already
  // due.
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Runs both scans (unless called from inside the program's hook) and gives the time to the
// nearest deadline that remains, computed afresh since callbacks may have queued new requests.
std::optional<int64_t> protocol_timeout() {
  if (st().hook_depth == 0) {
    kv_sentq_timeouts();
    kv_active_timeouts();
  }
  // Read after the scans, because the callbacks they run may have taken time.
  int64_t now = now_ms();
  return min_opt(sentq_nearest(now), active_nearest(now));
}

}  // namespace

std::string kv_address_text(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}

void kv_set_server_address(const sockaddr_in& server) { st().server = server; }
const sockaddr_in& kv_server_address() { return st().server; }

int kv_set_packet_size(int size) {
  // A size out of range ends the program after the message, so the value below is within the
  // limits.
  if (size < KV_MIN_PACKET_SIZE || size > KV_MAX_PACKET_SIZE) {
    nls_printf(633, KV_MAX_PACKET_SIZE);
    std::fflush(stdout);
    std::exit(-1);
  }
  // Set the size before requests are queued: send_fragment cuts a queued request by the present
  // size, while its number of fragments was fixed when it was queued.
  st().fragment_size = size - 26;
  return st().fragment_size;
}

int kv_fragment_size() { return st().fragment_size; }

// Applies to requests sent afterwards; those already under way keep the counted mark they were
// given.
void kv_set_flow_control(bool on) { st().flow_control = on; }
bool kv_flow_control() { return st().flow_control; }

int kv_send(uint8_t command, uint8_t subcommand, uint16_t flags, const uint8_t* data, size_t length,
            kv_callback callback, kv_user_data user_data) {
  auto& s = st();
  // The caller's data are copied before anything can run a callback that reuses its buffer.
  std::vector<uint8_t> copy;
  if (data && length) copy.assign(data, data + length);
  else length = 0;

  bool counted = false;
  // A registration stays open after its replies, so it would hold a place in the count for good.
  if (s.flow_control && !(flags & KV_PERSISTENT)) {
    ++s.outstanding;
    counted = true;
    if (s.outstanding > KV_FLOW_LIMIT) {
      // Once over the limit it waits until half of the places are free, rather than stopping again
      // at the very next request. The request being sent is already in the count.
      while (s.outstanding > KV_FLOW_LIMIT / 2) {
        // This can run other callbacks, which may themselves send. An error ends the waiting, but
        // the request still goes out.
        if (kv_select(-1, 0, 0) < 0 && errno != EINTR) break;
      }
    }
  }

  // Taken after the wait, so requests sent by callbacks in the meantime have their numbers
  // already.
  std::optional<uint16_t> ident = allocate_ident();
  if (!ident) {
    std::fprintf(stderr, "kv_send: no free request identifier\n");
    if (counted) --s.outstanding;
    return 0;
  }
  const uint16_t id = *ident;

  // The session and the queue entry share the identifier but end separately. The queue entry goes
  // when the reply begins, while the session stays to receive it.
  kv_session* session = kv_session_add(id, flags, callback, user_data);
  session->command = command;
  session->subcommand = subcommand;
  session->counted = counted;

  kv_sentq_entry* e = kv_sentq_add(id);
  e->command = command;
  e->subcommand = subcommand;
  e->flags = flags;
  e->cli_ident = id;
  e->acked = 0;
  e->data = std::move(copy);
  e->response_deadline.reset();
  const size_t fs = static_cast<size_t>(s.fragment_size);
  // Rounds up: with 1000 bytes per fragment, 2500 bytes give 3499 / 1000 = 3 fragments. An empty
  // request still needs one, to carry the header.
  const size_t fragments = length == 0 ? 1 : (length + fs - 1) / fs;
  int64_t now = now_ms();
  // Set before the hook runs, because the hook asks for the nearest deadline and must find this
  // request among them.
  e->command_deadline = now + KV_COMMAND_LIMIT_MS;
  e->ack_deadline = now + KV_RESEND_MS;
  if (length > KV_MAX_REQUEST || fragments > KV_MAX_FRAGMENTS) {
    // Cannot be sent: its callback hears of it through the next scan, like any failed request.
    std::fprintf(stderr, "kv_send: request of %zu bytes is too large\n", length);
    // With no fragments a resend has nothing to send, and the deadline of now makes the next
    // kv_sentq_timeouts report the failure and remove both entries.
    e->fragments = 0;
    e->acked_flags.clear();
    e->command_deadline = now;
    call_restart_polling();
    return 0;
  }
  e->fragments = static_cast<uint16_t>(fragments);
  e->acked_flags.assign(fragments, false);

  call_restart_polling();

  // The hook is the program's code and may have removed or added requests, so the earlier pointer
  // is not used again.
  e = kv_sentq_find(id);
  if (!e) return 0;
  auto mask = debug_on(KV_TRACE_PACKET) ? community_ranges(command, subcommand, false, e->data.data(), e->data.size())
                                        : std::vector<std::pair<size_t, size_t>>{};
  for (uint16_t i = 0; i < e->fragments; ++i) {
    // The entry stays queued with its deadlines, so the fragments not acknowledged are tried again
    // by kv_sentq_timeouts. A result of 0 is therefore not yet a failure of the request.
    if (!send_fragment(*e, i, false, mask)) return 0;
  }
  now = now_ms();
  // Both periods start over once the last fragment is out, so the time spent sending does not
  // count against the server.
  e->command_deadline = now + KV_COMMAND_LIMIT_MS;
  e->ack_deadline = now + KV_RESEND_MS;
  return 1;
}

int kv_resend(kv_sentq_entry& entry) {
  // Copied because the hook below may remove the entry that the reference names.
  const uint16_t id = entry.cli_ident;
  // Moved before anything else, so the scan that called this finds the entry no longer due, even
  // if the sending fails.
  entry.ack_deadline = now_ms() + KV_RESEND_MS;
  // With everything acknowledged there is nothing to repeat. The entry stays queued until the
  // reply begins or its command or response deadline passes.
  if (entry.acked >= entry.fragments) return 1;
  call_restart_polling();
  kv_sentq_entry* e = table_find(st().sentq, id);
  if (!e) return 1;
  auto mask = debug_on(KV_TRACE_PACKET)
                  ? community_ranges(e->command, e->subcommand, false, e->data.data(), e->data.size())
                  : std::vector<std::pair<size_t, size_t>>{};
  for (uint16_t i = 0; i < e->fragments; ++i) {
    // Repeats the gaps alone: of three fragments with 0 and 2 acknowledged, only 1 goes out again.
    if (e->acked_flags[i]) continue;
    if (!send_fragment(*e, i, true, mask)) return 0;
  }
  return 1;
}

int kv_resend_fin(uint8_t command, uint8_t subcommand, uint16_t cli_ident, uint16_t srv_ident) {
  call_restart_polling();
  kv_control_packet p = kv_fin_packet(command, subcommand, cli_ident, srv_ident);
  if (debug_on(KV_TRACE_PACKET)) {
    debug_rule();
    debug_printf("| KV_RESEND_FIN --> %s\n", server_text().c_str());
    debug_header_dump(p.data(), p.size());
  }
  // Goes to the address that was set for the server, whereas the first FIN went back to the sender
  // of the last fragment.
  return kv_get_io().send_datagram(p.data(), p.size(), st().server) == static_cast<long>(p.size()) ? 1 : 0;
}

int kv_send_ping() {
  // An ordinary request with no callback. It has its own identifier, session and time-outs, and
  // its failure is reported to nobody.
  kv_send(KV_SERVER_INFO, 8, 0, nullptr, 0, nullptr, 0);
  return 1;
}

// Gives 0 just for the acknowledgement that completes the request, -1 for a number out of range
// and 1 otherwise. For three fragments, the sequence 0, 2, 2, 1 returns 1, 1, 1, 0; the repeat is
// not counted twice.
int kv_ack_fragment(kv_sentq_entry& entry, uint16_t seq) {
  if (seq >= entry.fragments || seq >= entry.acked_flags.size()) return -1;
  if (entry.acked_flags[seq]) return 1;
  entry.acked_flags[seq] = true;
  ++entry.acked;
  return entry.acked >= entry.fragments ? 0 : 1;
}

int kv_sentq_search(uint16_t cli_ident, int& position) {
  if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Looking for client sentq %d\n", cli_ident);
  return table_search(st().sentq, cli_ident, position, true, kIdentFormat);
}

kv_sentq_entry* kv_sentq_add(uint16_t cli_ident) {
  int pos;
  // An existing entry is returned as it stands, so the caller has to set every field it depends
  // on.
  if (kv_sentq_search(cli_ident, pos)) return st().sentq[pos].get();
  kv_sentq_entry* e = table_insert(st().sentq, pos);
  e->cli_ident = cli_ident;
  return e;
}

kv_sentq_entry* kv_sentq_find(uint16_t cli_ident) {
  if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Find sentq for %d\n", cli_ident);
  int pos;
  return kv_sentq_search(cli_ident, pos) ? st().sentq[pos].get() : nullptr;
}

int kv_sentq_remove(uint16_t cli_ident) {
  if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Remove client sentq %d.\n", cli_ident);
  return table_take(st().sentq, cli_ident) ? 1 : 0;
}

std::optional<int64_t> kv_sentq_timeouts() {
  auto& q = st().sentq;
  // One expired entry is handled per pass, and then the scan starts afresh with a new clock
  // reading. Callbacks and the hook can reshape the queue, so neither the index nor the reference
  // may be used after them.
  for (;;) {
    int64_t now = now_ms();
    bool acted = false;
    for (size_t i = 0; i < q.size(); ++i) {
      kv_sentq_entry& e = *q[i];
      if ((e.response_deadline && *e.response_deadline <= now) || e.command_deadline <= now) {
        if (debug_on(KV_TRACE_PACKET)) debug_printf("| Timeout of entire command. \n");
        const uint16_t id = e.cli_ident;
        // Out of the queue before the callback runs, so a callback that waits in kv_select cannot
        // make the same request expire a second time.
        std::unique_ptr<kv_sentq_entry> gone = std::move(q[i]);
        q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
        kv_transmit_timeout(id);
        // Forced, so a registration whose request timed out ends too. It comes after the callback,
        // which needs the session to be found.
        kv_session_remove(id, 1);
        acted = true;
        break;
      }
      if (e.ack_deadline <= now) {
        if (debug_on(KV_TRACE_PACKET)) debug_printf("| Timeout of ACKS resend. \n");
        kv_resend(e);
        acted = true;
        break;
      }
    }
    if (!acted) return sentq_nearest(now);
  }
}

// Reports the failure but removes nothing; the callers take the session away afterwards. Without a
// session there is nobody to tell.
void kv_transmit_timeout(uint16_t cli_ident) {
  auto& s = st();
  kv_session* session = kv_session_find(cli_ident);
  if (!session) return;
  if (debug_on(KV_TRACE_PACKET)) debug_printf("| Found session \n");
  if (debug_on(KV_TRACE_TIMEOUT)) {
    debug_printf("TRANSMIT TIMEOUT OF %s\n", debug_command_name(session->command, session->subcommand));
    std::fflush(debug_file);
  }
  if (session->counted) {
    // The mark is cleared before the callback, so the place is free for a request sent from within
    // it and cannot be given back twice.
    session->counted = false;
    --s.outstanding;
  }
  // Copies: the callback may remove the session.
  kv_callback cb = session->callback;
  kv_user_data user = session->user_data;
  deliver_failure(cb, session->command, session->subcommand, user);
}

// ---- receiving ---------------------------------------------------------------------------

int New_data_blk(kv_data_list& list, const uint8_t* data, size_t size, uint16_t seq) {
  // Blocks are stored in order of arrival, and duplicates are not checked here; handle_data does
  // that first.
  kv_data_blk b;
  b.size = static_cast<int32_t>(size);
  b.seq = seq;
  if (data && size) b.data.assign(data, data + size);
  list.push_back(std::move(b));
  return 1;
}

kv_data_blk* find_data_blk(kv_data_list& list, uint16_t seq) {
  for (auto& b : list)
    if (b.seq == seq) return &b;
  return nullptr;
}

size_t data_blks_size(const kv_data_list& list, size_t* count) {
  size_t total = 0;
  for (const auto& b : list) total += b.data.size();
  if (count) *count = list.size();
  return total;
}

// Accepts the blocks in any order but needs the numbers 0 to count - 1 without a gap. Blocks 2, 0,
// 1 are joined as 0, 1, 2, while 0 and 2 fail at 1. On failure the list is left as it was.
bool combine_data(kv_data_list& list) {
  size_t count = 0;
  size_t total = data_blks_size(list, &count);
  kv_data_blk joined;
  joined.seq = 0;
  joined.data.reserve(total);
  for (size_t i = 0; i < count; ++i) {
    // The range test keeps index 65536 from being cast to 0 and finding the first block again.
    kv_data_blk* b = i <= 0xFFFF ? find_data_blk(list, static_cast<uint16_t>(i)) : nullptr;
    if (!b) {
      std::printf("Missing packet from response\n");
      std::fflush(stdout);
      return false;
    }
    joined.data.insert(joined.data.end(), b->data.begin(), b->data.end());
  }
  joined.size = static_cast<int32_t>(joined.data.size());
  // Replaced by a single block numbered 0 that holds the whole reply.
  list.clear();
  list.push_back(std::move(joined));
  return true;
}

void free_data_blks(kv_data_list& list) { list.clear(); }

int kv_active_search(uint16_t srv_ident, int& position) {
  if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Looking for client active %d\n", srv_ident);
  return table_search(st().active, srv_ident, position, true, kActiveFormat);
}

kv_active_entry* kv_active_add(uint16_t srv_ident) {
  int pos;
  if (kv_active_search(srv_ident, pos)) return st().active[pos].get();
  kv_active_entry* e = table_insert(st().active, pos);
  e->srv_ident = srv_ident;
  return e;
}

kv_active_entry* kv_active_find(uint16_t srv_ident) {
  int pos;
  return kv_active_search(srv_ident, pos) ? st().active[pos].get() : nullptr;
}

int kv_active_remove(uint16_t srv_ident) {
  std::unique_ptr<kv_active_entry> e = table_take(st().active, srv_ident);
  if (!e) return 0;
  // Returns the reply's share of the common limit. The session is left in place, though a request
  // still queued under the same client identifier goes too.
  st().held_bytes -= e->bytes;
  kv_sentq_remove(e->cli_ident);
  return 1;
}

namespace {

void handle_ack(const kv_header& h) {
  if (debug_on(KV_TRACE_PACKET)) debug_printf("| Got an ACK\n");
  kv_sentq_entry* e = kv_sentq_find(h.cli_ident);
  // The request is gone once its reply has begun, so a late ACK finds nothing and is ignored.
  if (!e) return;
  // Any ACK for this request, even a repeated one, puts off the next resend by a full period.
  e->ack_deadline = now_ms() + KV_RESEND_MS;
  if (kv_ack_fragment(*e, h.seq) == 0 && debug_on(KV_TRACE_PACKET)) debug_printf("| Got the last ACK\n");
}

void handle_fin(const kv_header& h, const uint8_t* buf, size_t n, const sockaddr_in& from) {
  if (debug_on(KV_TRACE_PACKET)) debug_printf("| GOT FIN\n");
  // Answered even when the request is no longer known, so a server that repeats its FIN still gets
  // its DONE.
  send_control(kv_control_from(buf, n, 0, KV_DONE), from, "DONE");
  // The request is still queued, so no reply data have come yet. From here the reply must begin
  // within this limit, or kv_sentq_timeouts reports the request as failed.
  if (kv_sentq_entry* e = kv_sentq_find(h.cli_ident)) e->response_deadline = now_ms() + KV_RESPONSE_LIMIT_MS;
}

// The earliest-opened reply still held for this cli_ident, other than `except`.
kv_active_entry* earliest_open(uint16_t cli, const kv_active_entry* except) {
  // Compares the order of opening rather than the server's identifier, because the table is sorted
  // by the latter and says nothing about arrival.
  kv_active_entry* best = nullptr;
  for (auto& e : st().active)
    if (e.get() != except && e->cli_ident == cli && (!best || e->order < best->order)) best = e.get();
  return best;
}

bool persistent_ident(uint16_t cli) {
  kv_session* session = table_find(st().sessions, cli);
  return session && (session->flags & KV_PERSISTENT);
}

// Joins and decodes a complete reply that is already out of the table.
void deliver(std::unique_ptr<kv_active_entry> entry) {
  auto& s = st();
  // The caller has already taken the entry out of the table, so its bytes are given back here.
  s.held_bytes -= entry->bytes;
  // Done before the callback, so fragments repeated while it waits in kv_select are dropped
  // instead of opening the reply again.
  remember_recent(entry->cli_ident, entry->srv_ident);
  if (!combine_data(entry->blocks)) {
    // Cannot happen for a complete reply; the request must still hear of its end.
    kv_transmit_timeout(entry->cli_ident);
    kv_session_remove(entry->cli_ident, 0);
    return;
  }
  if (kv_session* session = table_find(s.sessions, entry->cli_ident)) {
    if (session->counted) {
      // The place is given back before the callback, which may well send the next request.
      session->counted = false;
      --s.outstanding;
    }
  }
  // The entry is destroyed when this function returns, so the reply's data last no longer than the
  // callback.
  process_response(*entry);
  // Not forced: an ordinary session ends here, while a registration stays for its next push.
  kv_session_remove(entry->cli_ident, 0);
}

// Pushes of one registration reach the callback in the order they began to arrive: a push
// whose DONE came while an earlier one was still open waits for it, and goes once it has gone.
void release_waiting(uint16_t cli) {
  for (;;) {
    // Searched anew each time, since the callback just run may have changed the table.
    kv_active_entry* next = earliest_open(cli, nullptr);
    // Stops at the first one without its DONE. If pushes 2 and 3 are ready and 1 has gone, both
    // follow; if 2 is still open, 3 keeps waiting behind it.
    if (!next || !next->done) return;
    deliver(table_take(st().active, next->srv_ident));
  }
}

void handle_done(const kv_header& h) {
  auto& s = st();
  if (debug_on(KV_TRACE_PACKET)) debug_printf("| Got a DONE\n");
  kv_active_entry* found = kv_active_find(h.srv_ident);
  // Only a complete reply of the same exchange is closed; anything else is a late or stray DONE.
  if (!found || found->cli_ident != h.cli_ident || !found->complete() || found->done) {
    if (debug_on(KV_TRACE_PACKET)) debug_printf("| No active session found.  Must have been alread processed\n");
    return;
  }
  if (persistent_ident(h.cli_ident)) {
    if (kv_active_entry* earlier = earliest_open(h.cli_ident, found); earlier && earlier->order < found->order) {
      if (debug_on(KV_TRACE_PACKET)) debug_printf("| Complete, waiting for an earlier update.\n");
      // The server has confirmed this reply, so the FIN is no longer repeated. It goes out through
      // release_waiting, or through kv_active_timeouts if its limit passes first.
      found->done = true;
      found->fin_deadline.reset();
      return;
    }
  }
  if (debug_on(KV_TRACE_PACKET)) debug_printf("| Complete command found.  Combine the data now.\n");
  // Out of the table before the callback runs: a callback that waits in kv_select and sees a
  // repeated DONE must not find the same reply again.
  const uint16_t cli = h.cli_ident;
  deliver(table_take(s.active, h.srv_ident));
  release_waiting(cli);
}

void handle_data(const kv_header& h, const uint8_t* buf, size_t n, const sockaddr_in& from) {
  auto& s = st();
  const uint8_t* data = buf + KV_HEADER_SIZE;
  const size_t size = n - KV_HEADER_SIZE;
  const bool trace = debug_on(KV_TRACE_PACKET);
  if (trace) debug_printf("| This is a data packet so ack it and process data.\n");
  // Every data fragment is acknowledged, also one that is then dropped, so the server stops
  // repeating it.
  send_control(kv_control_from(buf, n, KV_ACK, 0), from, "ACK");

  if (is_recent(h.cli_ident, h.srv_ident)) {
    if (trace) debug_printf("| Already received this packet.  Ingoring data.\n");
    // The fragment was acknowledged above, which is what makes the server stop, but it must not
    // open the reply a second time.
    return;
  }
  kv_active_entry* e = kv_active_find(h.srv_ident);
  if (e) {
    if (e->cli_ident != h.cli_ident) {
      if (trace) debug_printf("| No session wants this data\n");
      return;
    }
    // Each number is stored once, so the count of blocks can stand for the fragments received.
    if (find_data_blk(e->blocks, h.seq)) {
      if (trace) debug_printf("| Already received this packet.  Ingoring data.\n");
      return;
    }
    // A last value of 0xFFFF means that the final fragment has not been seen. After that, higher
    // numbers and a second final fragment are refused.
    if (e->last != 0xFFFF && (h.seq > e->last || !(h.flags & KV_CONTINUE))) {
      if (trace) debug_printf("| Fragment beyond the last one.  Ignoring data.\n");
      return;
    }
  } else {
    if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Find session for %d\n", h.cli_ident);
    kv_session* session = kv_session_find(h.cli_ident);
    if (!session) {
      if (trace) debug_printf("| No session wants this data\n");
      return;
    }
    if (trace) debug_printf("| Found session for data\n");
    // The reply has begun: from now on only the reply's own deadlines apply.
    kv_sentq_remove(h.cli_ident);
    e = kv_active_add(h.srv_ident);
    e->sender.type = 2;
    // Copied as four bytes in network order, so the first part of the dotted address comes first
    // on any machine.
    std::memcpy(e->sender.ip, &from.sin_addr.s_addr, 4);
    e->sender.port = ntohs(from.sin_port);
    e->command = h.command;
    e->subcommand = h.subcommand;
    e->flags = h.flags;
    e->cli_ident = h.cli_ident;
    e->srv_ident = h.srv_ident;
    e->received = 0;
    e->last = 0xFFFF;
    // The callback and user data are copied from the session, so the entry does not depend on it
    // while the reply is being collected.
    e->callback = session->callback;
    e->user_data = session->user_data;
    e->request_command = session->command;
    e->request_subcommand = session->subcommand;
    // Counted from the first fragment. Later fragments do not extend it; only completing the reply
    // does.
    e->receive_deadline = now_ms() + KV_RECEIVE_LIMIT_MS;
    e->fin_deadline.reset();
    e->order = ++s.opened;
    e->done = false;
  }
  // The refused fragment has already been acknowledged and will not be repeated, so the reply
  // stays incomplete and ends at its receive deadline as a failure.
  if (e->bytes + size > KV_MAX_REPLY_BYTES || s.held_bytes + size > KV_MAX_HELD_BYTES) {
    if (trace) debug_printf("| Reply too large.  Ignoring data.\n");
    return;
  }
  if (trace) debug_printf("| adding data to active session\n");
  New_data_blk(e->blocks, data, size, h.seq);
  e->bytes += size;
  s.held_bytes += size;
  if (!(h.flags & KV_CONTINUE)) {
    // The fragment without KV_CONTINUE is the final one, though it may arrive before others.
    e->last = h.seq;
    // Fragments numbered beyond the last one cannot belong to this reply.
    for (auto it = e->blocks.begin(); it != e->blocks.end();) {
      // If 5 came first and the final fragment proves to be 3, then 5 is dropped and its bytes go
      // back to both totals.
      if (it->seq > e->last) {
        e->bytes -= it->data.size();
        s.held_bytes -= it->data.size();
        it = e->blocks.erase(it);
      } else {
        ++it;
      }
    }
  }
  e->received = static_cast<uint16_t>(e->blocks.size());
  if (e->complete()) {
    int64_t now = now_ms();
    // A new limit for the second stage, the wait for the server's DONE.
    e->receive_deadline = now + KV_RECEIVE_LIMIT_MS;
    e->fin_deadline = now + KV_FIN_REPEAT_MS;
    if (trace) debug_printf("| Got all the data.  Send a FIN. \n");
    // Called after both deadlines are set, so the hook sees them. The entry is not used after this
    // point, because the hook may have changed the table.
    call_restart_polling();
    send_control(kv_control_from(buf, n, 0, KV_FIN), from, "FIN");
  }
}

}  // namespace

void kv_recv_packet() {
  auto& s = st();
  std::array<uint8_t, KV_RECV_BUFFER> buf;
  sockaddr_in from{};
  long n = kv_get_io().recv_datagram(buf.data(), buf.size(), from);
  if (n < 0) {
    if (debug_on(KV_TRACE_PACKET)) debug_printf("recv:error len = %d errno =%d\n", static_cast<int>(n), errno);
    return;
  }
  // A datagram larger than the buffer was cut: none of it can be trusted.
  if (static_cast<size_t>(n) > buf.size()) return;
  // Compares the address but not the port, so the server may answer from another port. Answers go
  // back to the sender's own.
  if (from.sin_family != AF_INET || from.sin_addr.s_addr != s.server.sin_addr.s_addr) return;
  const size_t size = static_cast<size_t>(n);
  kv_header h;
  if (!kv_header_decode(buf.data(), size, h)) return;

  if (debug_on(KV_TRACE_PACKET)) {
    debug_rule();
    debug_printf("| kv_recv_packet: from %s (%d)\n", kv_address_text(from).c_str(), ntohs(from.sin_port));
    debug_header_dump(buf.data(), size);
    debug_printf("| KV data:\n");
    const uint8_t* data = buf.data() + KV_HEADER_SIZE;
    const size_t dsize = size - KV_HEADER_SIZE;
    std::vector<std::pair<size_t, size_t>> mask;
    // Control and error datagrams do not have the fields of a printer reply, so there is nothing
    // to locate in them.
    if (!(h.flags & (KV_ACK | KV_FIN | KV_DONE | KV_PING | KV_ERROR))) {
      // Only the first fragment starts with the address, so only there can the fields be found by
      // walking the data. Later fragments are judged by what fragment 0 showed.
      if (h.seq == 0) {
        mask = community_ranges(h.command, h.subcommand, true, data, dsize);
      } else if (h.command == KV_PRINTER_LIST && h.subcommand == 8) {
        // Whether the secrets ended in fragment 0 is known only from fragment 0.
        kv_active_entry* e = table_find(s.active, h.srv_ident);
        kv_data_blk* first = e ? find_data_blk(e->blocks, 0) : nullptr;
        bool clear = false;
        if (first) {
          auto r = community_ranges(h.command, h.subcommand, true, first->data.data(), first->data.size());
          // A last range that ends before fragment 0 does shows that the secrets are complete in
          // it: 8 bytes at 120 in a fragment of 1000 end at 128. A range that reaches the end may
          // continue, so the later fragment is masked whole.
          clear = !r.empty() && r.back().first + r.back().second < first->data.size();
        }
        if (!clear) mask.emplace_back(0, dsize);
      }
    }
    trace_data(data, dsize, mask);
  }

  // The first flag that matches decides, in this order. A datagram with none of the four is data,
  // and so is one marked KV_ERROR, which reaches the callback like any other reply.
  if (h.flags & KV_PING) {
    kv_send_ping();
  } else if (h.flags & KV_ACK) {
    handle_ack(h);
  } else if (h.flags & KV_FIN) {
    handle_fin(h, buf.data(), size, from);
  } else if (h.flags & KV_DONE) {
    handle_done(h);
  } else {
    handle_data(h, buf.data(), size, from);
  }
}

std::optional<int64_t> kv_active_timeouts() {
  auto& s = st();
  // As in kv_sentq_timeouts, one entry is handled per pass and the scan restarts, because
  // callbacks may alter the table.
  for (;;) {
    int64_t now = now_ms();
    expire_recent(now);
    bool acted = false;
    for (size_t i = 0; i < s.active.size(); ++i) {
      kv_active_entry& e = *s.active[i];
      if (e.done && e.receive_deadline <= now) {
        // Waited its limit for an earlier update: it goes now.
        const uint16_t cli = e.cli_ident;
        // The reference dies with this call, which is why the client identifier was copied before
        // it.
        deliver(table_take(s.active, e.srv_ident));
        release_waiting(cli);
        acted = true;
        break;
      }
      if (e.receive_deadline <= now) {
        if (debug_on(KV_TRACE_PACKET)) debug_printf("| Timeout of entire command. \n");
        std::unique_ptr<kv_active_entry> gone = std::move(s.active[i]);
        s.active.erase(s.active.begin() + static_cast<std::ptrdiff_t>(i));
        s.held_bytes -= gone->bytes;
        // Fragments of the abandoned reply that still arrive are then acknowledged and dropped
        // instead of starting it anew.
        remember_recent(gone->cli_ident, gone->srv_ident);
        kv_transmit_timeout(gone->cli_ident);
        kv_sentq_remove(gone->cli_ident);
        // Not forced, so a registration survives the loss of one push; only an ordinary session
        // ends.
        kv_session_remove(gone->cli_ident, 0);
        // Later pushes may have been waiting for the one just given up.
        release_waiting(gone->cli_ident);
        acted = true;
        break;
      }
      if (e.fin_deadline && *e.fin_deadline <= now) {
        // Moved on before kv_resend_fin, whose hook asks for the nearest deadline.
        e.fin_deadline = now + KV_FIN_REPEAT_MS;
        kv_resend_fin(e.command, e.subcommand, e.cli_ident, e.srv_ident);
        acted = true;
        break;
      }
    }
    if (!acted) return active_nearest(now);
  }
}

// ---- sessions and the select loop --------------------------------------------------------

int kv_session_search(uint16_t cli_ident, int& position) {
  if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Looking for client session %d\n", cli_ident);
  return table_search(st().sessions, cli_ident, position, true, kIdentFormat);
}

kv_session* kv_session_add(uint16_t cli_ident, uint16_t flags, kv_callback callback, kv_user_data user_data) {
  int pos;
  // An existing session is overwritten. The command, subcommand and counted mark are not set here;
  // kv_send fills them in right after.
  kv_session* s = kv_session_search(cli_ident, pos) ? st().sessions[pos].get() : table_insert(st().sessions, pos);
  s->cli_ident = cli_ident;
  s->flags = flags;
  s->callback = callback;
  s->user_data = user_data;
  return s;
}

kv_session* kv_session_find(uint16_t cli_ident) {
  int pos;
  return kv_session_search(cli_ident, pos) ? st().sessions[pos].get() : nullptr;
}

int kv_session_remove(uint16_t cli_ident, int force) {
  if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Remove client session %d.  Force delete = %d\n", cli_ident, force);
  int pos;
  auto& t = st().sessions;
  if (!table_search(t, cli_ident, pos, false, "")) return 0;
  // The result is 1 although the session is kept, so it tells that a session was found, not that
  // it has gone.
  if ((t[pos]->flags & KV_PERSISTENT) && !force) return 1;
  t.erase(t.begin() + pos);
  return 1;
}

void kv_select_info(int& nfds, fd_set& readset, timeval& timeout, bool& no_deadline) {
  int fd = kv_get_io().socket_fd();
  // FD_SET has room for descriptors below FD_SETSIZE only; a larger one would write outside the
  // set.
  if (fd >= 0 && fd < FD_SETSIZE) {
    if (nfds < fd + 1) nfds = fd + 1;
    FD_SET(fd, &readset);
  }
  std::optional<int64_t> ms = protocol_timeout();
  // When there is no deadline the caller's timeout is left untouched, and this flag tells it so.
  no_deadline = !ms;
  if (ms) {
    // 1500 ms become 1 second and 500000 microseconds.
    timeout.tv_sec = static_cast<time_t>(*ms / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((*ms % 1000) * 1000);
  }
}

// Returns 1 after taking in a datagram, 2 when the caller's descriptor is ready, 0 after a
// time-out and -1 when the wait failed.
int kv_select(int fd, long seconds, long microseconds) {
  std::optional<int64_t> protocol_ms = protocol_timeout();
  std::optional<int64_t> caller_us;
  // Both values 0 mean no limit from the caller, not an immediate return.
  if (seconds || microseconds) caller_us = static_cast<int64_t>(seconds) * 1000000 + microseconds;
  std::optional<int64_t> wait_us;
  if (!protocol_ms) {
    wait_us = caller_us;
  } else {
    int64_t p = *protocol_ms * 1000;
    // The shorter wait wins: 5 s from the caller and 800 ms to the next protocol deadline give
    // 800000 microseconds. The function may thus return 0 well before the caller's own time is up.
    wait_us = caller_us && *caller_us < p ? *caller_us : p;
  }
  bool socket_ready = false, caller_ready = false;
  if (kv_get_io().wait(fd, wait_us, socket_ready, caller_ready) < 0) return -1;
  // The socket goes first. If both are ready the result is 1, and the caller's descriptor is
  // noticed by a later call.
  if (socket_ready) {
    kv_recv_packet();
    return 1;
  }
  if (caller_ready) return 2;
  // Runs whatever fell due during the wait, so its callbacks fire before the return.
  protocol_timeout();
  return 0;
}

int kv_next_timeout(std::optional<int64_t>& ms) {
  // Left empty when no deadline is pending. Outside the hook this also runs the scans, so
  // callbacks may fire from here.
  ms = protocol_timeout();
  return 1;
}

namespace detail {
void transport_reset_for_tests() {
  // The completed-reply table is taken once per process; a reset empties it. The stamps go on
  // counting, so identifier stamps of before the reset never hide a reply of after it.
  auto& s = st();
  recent_table recent = std::move(s.recent);
  std::vector<uint64_t> ident_stamp = std::move(s.ident_stamp);
  const uint64_t stamp = s.stamp;
  // The table and the stamps were moved out above, as this assignment would free them.
  s = transport_state{};
  recent.clear();
  s.recent = std::move(recent);
  s.ident_stamp = std::move(ident_stamp);
  s.stamp = stamp;
}
void set_next_ident(uint16_t ident) { st().next_ident = ident; }
uint16_t next_ident() { return st().next_ident; }
size_t sentq_count() { return st().sentq.size(); }
size_t active_count() { return st().active.size(); }
size_t session_count() { return st().sessions.size(); }
int outstanding_count() { return st().outstanding; }
}  // namespace detail

}  // namespace kv
