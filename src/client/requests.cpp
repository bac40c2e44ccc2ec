// The server connection and one builder per request; the blocking forms wait in kv_select.
#include "client/requests.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "client/header.h"
#include "client/io.h"
#include "client/trace.h"
#include "tdd/tdd.h"

namespace kv {

namespace {

// ---- blocking calls ------------------------------------------------------------------------

// What one blocking call is waiting for. Its callback finds it by the token passed as user data,
// so a call that had to give up early is never written to after it returned.
struct call_state {
  // Set by the call's callback on success and on failure alike; it is the one field that ends
  // wait_for, so a callback that returned without setting it would leave the caller waiting.
  bool done = false;
  // Says whether the answer was usable. It stays false when the wait ends early, so a call that
  // gave up reads as failed.
  bool ok = false;
  std::vector<kv_adapter> printers;
  std::string version;
  bool ack = false;
};

// Maps tokens to call_state objects that live on the stack of the blocked callers. Several can be
// open at once, because a callback run inside kv_select may start a blocking call of its own.
struct call_book {
  std::map<kv_user_data, call_state*> open;
  kv_user_data next = 1;
};

call_book& calls() {
  static call_book b;
  return b;
}

// Keeps a call_state listed in the book for as long as the blocking function runs. The book holds
// the address of the state member, so a copy or a move would leave it pointing at the wrong
// object; hence the deleted copies.
struct call_scope {
  call_state state;
  kv_user_data token;
  call_scope() : token(calls().next++) { calls().open[token] = &state; }
  ~call_scope() { calls().open.erase(token); }
  call_scope(const call_scope&) = delete;
  call_scope& operator=(const call_scope&) = delete;
};

// Gives null once the blocking function has returned, so each callback has to test the result
// before it writes to the state.
call_state* call_of(kv_user_data token) {
  auto it = calls().open.find(token);
  return it == calls().open.end() ? nullptr : it->second;
}

// Waits in the select loop until the call's callback has fired. The callback always fires, at
// the latest with the request's transmit time-out; only a wait that fails for good ends early.
void wait_for(const call_state& c, long seconds) {
  // One kv_select call handles at most one datagram or one round of time-outs, so many rounds may
  // pass before the callback fires. A seconds value of 0 sets no limit of its own and leaves the
  // wait to the transport's deadlines; an interrupted wait is simply repeated.
  while (!c.done) {
    if (kv_select(-1, seconds, 0) < 0 && errno != EINTR) {
      std::perror("kv_select");
      return;
    }
  }
}

// Starts at 1, is 0 while kv_open_server waits and after an acknowledged unregister, and is -1
// after a failed one. A failed open puts it back to 1.
int connection = 1;
std::string server_version;

// ---- registrations -------------------------------------------------------------------------

// The printer each registration and each unregister request names, so that the end of a
// registration can be matched whichever identifier the server answers on.
struct request_note {
  // An identifier is handed out again after its session ends, so it identifies a request only
  // together with command and subcommand.
  uint16_t id = 0;
  uint8_t command = 0, subcommand = 0;
  kv_adapter printer;
  // Grows with each note taken, which lets take_unregister pick the oldest match.
  uint64_t order = 0;
};

struct note_book {
  std::vector<request_note> notes;
  uint64_t order = 0;
  // The number of notes at which note_request first sweeps out the dead ones.
  size_t prune_at = 32;
};

note_book& book() {
  static note_book b;
  return b;
}

// Nothing tells the notes when a session ends, so this asks the session table. Comparing command
// and subcommand keeps a note from matching another request that was later given the same
// identifier.
bool alive(const request_note& n) {
  kv_session* s = kv_session_find(n.id);
  return s && s->command == n.command && s->subcommand == n.subcommand;
}

void prune() {
  auto& b = book();
  std::erase_if(b.notes, [](const request_note& n) { return !alive(n); });
  // The limit moves with the survivors, so sweeps stay rare however many registrations live: 40
  // left gives 2 * 40 + 32 = 112 notes before the next one.
  b.prune_at = 2 * b.notes.size() + 32;
}

// The identifier kv_send gave the request it has just queued; none when it queued nothing.
std::optional<uint16_t> sent_ident(uint8_t command, uint8_t subcommand, kv_event_fn callback, kv_user_data user) {
  // allocate_ident leaves next_ident one past the value it returned. The cast makes this hold
  // across the wrap as well: when next_ident is 0, the result is 65535.
  const uint16_t id = static_cast<uint16_t>(detail::next_ident() - 1);
  kv_session* s = kv_session_find(id);
  // The hook that kv_send runs may have sent a request in between, or kv_send may have found no
  // identifier. Comparing all four values keeps the note from being tied to some other request's
  // session.
  if (!s || s->command != command || s->subcommand != subcommand || s->callback.event != callback ||
      s->user_data != user)
    return std::nullopt;
  return id;
}

void note_request(uint16_t id, uint8_t command, uint8_t subcommand, const kv_adapter& printer) {
  auto& b = book();
  // Sweeping before the new note is added keeps the book bounded by the live requests rather than
  // by the number ever sent.
  if (b.notes.size() >= b.prune_at) prune();
  // An identifier belongs to one live session at a time, so an earlier note with this number is
  // out of date and is replaced.
  std::erase_if(b.notes, [id](const request_note& n) { return n.id == id; });
  b.notes.push_back({id, command, subcommand, printer, ++b.order});
}

// ---- encoding ------------------------------------------------------------------------------

int send(uint8_t command, uint8_t subcommand, uint16_t flags, const kv_buffer& b, kv_callback callback,
         kv_user_data user) {
  return kv_send(command, subcommand, flags, b.data(), b.size(), callback, user);
}

int adapter_request(uint8_t command, uint8_t subcommand, const kv_adapter& a, kv_event_fn callback,
                    kv_user_data user, uint16_t flags = 0) {
  kv_buffer b;
  if (kv_put_adapter(b, a) < 0) return -1;
  return send(command, subcommand, flags, b, callback, user);
}

// Registrations and unregister requests are noted with the printer they name.
int noted_request(uint8_t command, uint8_t subcommand, const kv_adapter& a, kv_event_fn callback,
                  kv_user_data user, uint16_t flags) {
  int r = adapter_request(command, subcommand, a, callback, user, flags);
  // Only a request that could not be encoded stops here. A result of 0 goes on to be noted, since
  // a fragment that failed to go out leaves the request queued for a resend and its session open.
  if (r < 0) return r;
  if (std::optional<uint16_t> id = sent_ident(command, subcommand, callback, user))
    note_request(*id, command, subcommand, a);
  return r;
}

// Shared by subcommands 3 and 5, whose data have the same layout: address, name, read text, write
// text. The transport's community_ranges relies on this order to mask the last two in the trace.
int printer_request(uint8_t subcommand, const kv_adapter& a, std::string_view name, std::string_view read,
                    std::string_view write, kv_event_fn callback, kv_user_data user) {
  kv_buffer b;
  if (kv_put_adapter(b, a) < 0) return -1;
  if (kv_put_string(b, name) < 0 || kv_put_string(b, read) < 0 || kv_put_string(b, write) < 0) {
    std::fputs("kv_add_printer: a name or community is longer than 255 characters\n", stderr);
    return -1;
  }
  return send(KV_PRINTER_LIST, subcommand, 0, b, callback, user);
}

// Writes the part that get and set requests share: the address, the area byte, a byte that is 1 or
// 0 for whether an index follows, and then the 16-bit index in the first case. On false the buffer
// may be partly filled and must not be sent.
bool tag_request_head(kv_buffer& b, uint8_t command, const kv_adapter& a, uint8_t area, const uint16_t* index) {
  if (command != KV_PRINTER && command != KV_ADAPTER) {
    std::fprintf(stderr, "tag variables: command %d has none\n", command);
    return false;
  }
  if (kv_put_adapter(b, a) < 0) return false;
  kv_put_u8(b, area);
  kv_put_u8(b, index ? 1 : 0);
  if (index) kv_put_u16(b, *index);
  return true;
}

// ---- callbacks of the blocking calls -------------------------------------------------------

void register_reply(const kv_active_entry* reply, kv_user_data token) {
  // May be null when the caller has gone; connection and server_version are updated all the same.
  call_state* c = call_of(token);
  if (!reply || (reply->flags & KV_ERROR)) {
    connection = -1;
  } else {
    // The reply is the version text; its terminating NUL is not trusted to be there.
    const char* text = reinterpret_cast<const char*>(reply->data());
    // Without data the length is taken as 0, so the loop below never reads through a null pointer.
    size_t n = text ? reply->size() : 0;
    size_t len = 0;
    while (len < n && text[len] != '\0') ++len;
    // The text ends at the first NUL or at the end of the data, whichever comes first: four bytes
    // "2.1" plus NUL give three characters, and three bytes without a NUL give the same.
    server_version.assign(text ? text : "", len);
    connection = 1;
  }
  if (c) {
    c->ok = connection == 1;
    c->done = true;
  }
}

void unregister_reply(const kv_event* ev, kv_user_data token) {
  // A transmit time-out arrives here as a KV_EV_ERROR event and so counts as a failed unregister,
  // as does a null event.
  connection = ev && ev->kind == KV_EV_ACK ? 0 : -1;
  if (call_state* c = call_of(token)) {
    c->ok = connection == 0;
    c->done = true;
  }
}

void dictionary_reply(const kv_active_entry* reply, kv_user_data token) {
  call_state* c = call_of(token);
  bool ok = false;
  // A null reply is how the transport reports a time-out to a raw callback. The definitions are
  // read even when no call is waiting any more.
  if (reply && !(reply->flags & KV_ERROR)) ok = tag_read_definitions(reply->data(), reply->size()) == 0;
  if (c) {
    c->ok = ok;
    c->done = true;
  }
}

void printer_list_reply(const kv_active_entry* reply, kv_user_data token) {
  call_state* c = call_of(token);
  if (!c) return;
  // Set before the parsing, so that each early return below ends the wait with ok still false.
  c->done = true;
  c->printers.clear();
  if (!reply || (reply->flags & KV_ERROR)) return;
  kv_reader r(reply->data(), reply->size());
  uint16_t count = 0;
  if (!kv_get_u16(r, count)) return;
  c->printers.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    kv_adapter a;
    size_t n = kv_get_adapter(r, a);
    // A length of 0 is accepted for type 1 only. Any other unreadable address drops the whole
    // list, so the caller never gets a partial one.
    if (!r.ok || (n == 0 && a.type != 1)) {
      c->printers.clear();
      return;
    }
    c->printers.push_back(a);
  }
  // Reached with a count of 0 too, which makes an empty list a success.
  c->ok = true;
}

void counts_reply(const kv_event* ev, kv_user_data token) {
  if (call_state* c = call_of(token)) {
    // Success means that something other than an error event came back; the event's contents are
    // not read.
    c->ok = ev && ev->kind != KV_EV_ERROR;
    c->done = true;
  }
}

}  // namespace

// ---- connection ----------------------------------------------------------------------------

int kv_open_server(const char* address, int client_kind, std::string* version) {
  // Marks the registration as pending. The failure paths below set it back to 1.
  connection = 0;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(KV_SERVER_PORT);
  if (!address || inet_pton(AF_INET, address, &server.sin_addr) != 1) {
    std::fprintf(stderr, "client: %s is not an IPv4 address\n", address ? address : "(none)");
    connection = 1;
    return 0;
  }
  if (!kv_socket_open()) {
    connection = 1;
    return 0;
  }
  // Must come before kv_send: the transport sends to this address and drops datagrams that come
  // from any other.
  kv_set_server_address(server);
  call_scope call;
  // Keeps the low byte, so 257 would be sent as 1.
  const uint8_t kind = static_cast<uint8_t>(client_kind);
  kv_send(KV_SERVER_INFO, 1, 0, &kind, 1, kv_callback(register_reply), call.token);
  // The 5 s limit one round of waiting, not the whole call, which lasts until the callback reports
  // a reply or a time-out.
  wait_for(call.state, 5);
  if (call.state.ok) {
    if (version) *version = server_version;
    return 1;
  }
  // A later kv_close_server still waits for its own answer.
  connection = 1;
  return 0;
}

const std::string& kv_server_version() { return server_version; }

// The result does not tell whether the server agreed; that is left in connection by
// unregister_reply.
int kv_close_server() {
  call_scope call;
  kv_send(KV_SERVER_INFO, 2, 0, nullptr, 0, kv_callback(unregister_reply), call.token);
  wait_for(call.state, 0);
  return 1;
}

int kv_get_tag_definitions() {
  call_scope call;
  kv_send(KV_SERVER_INFO, 6, 0, nullptr, 0, kv_callback(dictionary_reply), call.token);
  wait_for(call.state, 0);
  return call.state.ok ? 1 : 0;
}

int kv_get_printer_list(std::vector<kv_adapter>& printers) {
  call_scope call;
  kv_send(KV_PRINTER_LIST, 1, 0, nullptr, 0, kv_callback(printer_list_reply), call.token);
  wait_for(call.state, 0);
  if (!call.state.ok) return 0;
  // Moved out on success only, so after a failure the caller's vector still holds what it held
  // before.
  printers = std::move(call.state.printers);
  return 1;
}

int kv_get_printers_and_adapters(uint16_t& printers, uint16_t& adapters) {
  call_scope call;
  kv_send(KV_SERVER_INFO, 4, 0, nullptr, 0, kv_callback(counts_reply), call.token);
  wait_for(call.state, 0);
  printers = adapters = 0;
  return call.state.ok ? 1 : 0;
}

// ---- builders ------------------------------------------------------------------------------

int kv_get_printer_entry(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_PRINTER_LIST, 2, a, cb, user);
}

int kv_add_printer(const kv_adapter& a, std::string_view name, std::string_view read, std::string_view write,
                   kv_event_fn cb, kv_user_data user) {
  return printer_request(3, a, name, read, write, cb, user);
}

int kv_remove_printer(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_PRINTER_LIST, 4, a, cb, user);
}

int kv_change_printer(const kv_adapter& a, std::string_view name, std::string_view read, std::string_view write,
                      kv_event_fn cb, kv_user_data user) {
  return printer_request(5, a, name, read, write, cb, user);
}

int kv_register_printer(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_PRINTER_LIST, 6, a, cb, user);
}

int kv_unregister_printer(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_PRINTER_LIST, 7, a, cb, user);
}

int kv_refresh_printer(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_PRINTER_LIST, 10, a, cb, user);
}

int kv_get_panel(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_OP_PANEL, 1, a, cb, user);
}

int kv_lock_panel(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_OP_PANEL, 2, a, cb, user);
}

int kv_unlock_panel(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_OP_PANEL, 3, a, cb, user);
}

int kv_register_panel(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  // KV_PERSISTENT keeps the session after a reply, so further pushes find the same callback, and
  // exempts the request from the flow-control count. The note lets end_registrations find the
  // session by printer.
  return noted_request(KV_OP_PANEL, 4, a, cb, user, KV_PERSISTENT);
}

int kv_unregister_panel(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  // Not persistent, but noted as well, so that take_unregister can later match it to the printer.
  return noted_request(KV_OP_PANEL, 5, a, cb, user, 0);
}

int kv_press_button(const kv_adapter& a, uint16_t button, kv_event_fn cb, kv_user_data user) {
  kv_buffer b;
  if (kv_put_adapter(b, a) < 0) return -1;
  kv_put_u16(b, button);
  if (debug_on(KV_TRACE_LOOKUP)) debug_printf("| Got %d, Press button %d\n", button, button);
  return send(KV_OP_PANEL, 6, 0, b, cb, user);
}

int kv_register_status(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return noted_request(KV_PRINTER_STATUS, 5, a, cb, user, KV_PERSISTENT);
}

int kv_unregister_status(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return noted_request(KV_PRINTER_STATUS, 6, a, cb, user, 0);
}

int kv_reset_printer(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_PRINTER, 4, a, cb, user);
}

int kv_reset_adapter(const kv_adapter& a, kv_event_fn cb, kv_user_data user) {
  return adapter_request(KV_ADAPTER, 1, a, cb, user);
}

int kv_get_tag_vars(uint8_t command, const kv_adapter& a, uint8_t area, const uint16_t* index, kv_event_fn cb,
                    kv_user_data user) {
  kv_buffer b;
  if (!tag_request_head(b, command, a, area, index)) return -1;
  return send(command, 240, 0, b, cb, user);
}

int kv_set_tag_vars(uint8_t command, const kv_adapter& a, uint8_t area, const uint16_t* index,
                    const tag_var_list& vars, kv_event_fn cb, kv_user_data user) {
  kv_buffer b;
  if (!tag_request_head(b, command, a, area, index)) return -1;
  size_t length = 0;
  // The variables are encoded in full before anything is queued, so a failure here leaves no
  // session behind and the callback is not called.
  if (put_tag_vars(vars, b, length) != 0) return -1;
  return send(command, 241, 0, b, cb, user);
}

int kv_send_adapter_vars(const kv_adapter& a, const uint8_t* block, size_t length, kv_raw_fn cb, kv_user_data user) {
  // The block may be empty, and null is accepted only then. Its length is not written into the
  // request.
  if (length > 0xFFFF || (length && !block)) return -1;
  kv_buffer b;
  if (kv_put_adapter(b, a) < 0) return -1;
  if (length) b.insert(b.end(), block, block + length);
  return send(KV_ADAPTER, 2, 0, b, kv_callback(cb), user);
}

int kv_printer_command(const uint8_t (&bytes)[12], kv_event_fn cb, kv_user_data user) {
  kv_buffer b(bytes, bytes + 12);
  return send(KV_PRINTER, 1, 0, b, cb, user);
}

int kv_printer_data(const uint8_t (&bytes)[12], const uint8_t* data, size_t length, kv_event_fn cb,
                    kv_user_data user) {
  // The length travels in 16 bits: 65535 is the most that fits, and 65536 would be encoded as 0.
  if (length > 0xFFFF || (length && !data)) return -1;
  kv_buffer b(bytes, bytes + 12);
  kv_put_u16(b, static_cast<uint16_t>(length));
  if (length) b.insert(b.end(), data, data + length);
  return send(KV_PRINTER, 2, 0, b, cb, user);
}

// ---- the books of registrations ------------------------------------------------------------

namespace detail {

std::optional<kv_adapter> request_adapter(uint16_t cli_ident, uint8_t command, uint8_t subcommand) {
  for (const request_note& n : book().notes)
    if (n.id == cli_ident && n.command == command && n.subcommand == subcommand && alive(n)) return n.printer;
  return std::nullopt;
}

// Removes the note but leaves the session alone; the caller gets the identifier. With two requests
// waiting for one printer, the first call gives the older and the next call the newer.
std::optional<uint16_t> take_unregister(uint8_t command, const kv_adapter& printer) {
  const uint8_t sub = command == KV_OP_PANEL ? 5 : 6;
  auto& notes = book().notes;
  auto best = notes.end();
  for (auto it = notes.begin(); it != notes.end(); ++it)
    if (it->command == command && it->subcommand == sub && it->printer == printer && alive(*it) &&
        (best == notes.end() || it->order < best->order))
      best = it;
  if (best == notes.end()) return std::nullopt;
  uint16_t id = best->id;
  notes.erase(best);
  return id;
}

// Clears the note, the queued request and the session. The session removal has to be forced,
// because a registration is persistent and would otherwise be kept.
void end_registration(uint16_t cli_ident) {
  forget_request(cli_ident);
  kv_sentq_remove(cli_ident);
  kv_session_remove(cli_ident, 1);
}

void end_registrations(uint8_t command, const kv_adapter& printer) {
  const uint8_t sub = command == KV_OP_PANEL ? 4 : 5;
  // The identifiers are collected first, since end_registration erases from the very vector this
  // loop walks.
  std::vector<uint16_t> ids;
  for (const request_note& n : book().notes)
    if (n.command == command && n.subcommand == sub && n.printer == printer && alive(n)) ids.push_back(n.id);
  for (uint16_t id : ids) end_registration(id);
}

void forget_request(uint16_t cli_ident) {
  std::erase_if(book().notes, [cli_ident](const request_note& n) { return n.id == cli_ident; });
}

int connection_state() { return connection; }

void requests_reset_for_tests() {
  book() = note_book{};
  connection = 1;
  server_version.clear();
}

}  // namespace detail

}  // namespace kv
