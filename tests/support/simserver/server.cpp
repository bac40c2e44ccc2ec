// The server side of the transport in the simulated management server.
#include "server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvsim {

namespace {

// Bounds on what one client can make the server hold for a request in progress.
constexpr size_t kMaxFragments = 4096;
// 4u << 20 is 4194304 bytes, counted over fragment payloads without their headers. on_data() drops
// the whole request once storing a fragment would pass this or the fragment bound.
constexpr size_t kMaxRequestBytes = 4u << 20;
// Lines held in memory for Log::at(); later ones still go to the log file and into the total.
constexpr size_t kLogKept = 200000;

// Uses the monotonic clock, so setting the system time neither fires nor stalls the resend and
// give-up timers.
int64_t mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Builds the one-line log form of a datagram. The header is parsed again here because a truncate
// fault may have cut the bytes since arrival; what no longer parses is logged as "short" with its
// size.
std::string describe(const char* dir, const Bytes& d, const sockaddr_in& peer) {
  char buf[256];
  auto h = parse_header(d.data(), d.size());
  if (!h) {
    std::snprintf(buf, sizeof buf, "%s short size=%zu peer=%s", dir, d.size(), peer_text(peer).c_str());
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%s %s flags=0x%04x seq=%u cli=%u srv=%u cmd=%u,%u len=%u size=%zu peer=%s", dir,
                kind_name(classify(h->flags)), h->flags, h->seq, h->cli, h->srv, h->cmd, h->sub, h->len, d.size(),
                peer_text(peer).c_str());
  return buf;
}

}  // namespace

// The body of an error reply is the 16-bit code followed by the text, and F_ERROR in the flags
// marks it as such. handle() uses it for request pairs that have neither a canned answer nor a
// handler.
Reply error_reply(uint8_t cmd, uint8_t sub, uint16_t code, const std::string& text) {
  Reply r;
  r.cmd = cmd;
  r.sub = sub;
  r.flags = F_ERROR;
  Writer w;
  w.u16(code);
  w.cstr(text);
  r.body = std::move(w.b);
  return r;
}

Log::~Log() {
  if (f_) std::fclose(f_);
}

// An existing log is emptied. O_NOFOLLOW makes the open fail if the last part of the path is a
// symbolic link.
bool Log::open(const std::string& path, std::string& err) {
  // The log holds request data (communities among them): private to the user.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // fdopen takes over the descriptor when it succeeds, so the destructor's fclose closes it. When
  // it fails the descriptor is still ours and is closed below, after errno has been read, since
  // close may change errno.
  if (fd < 0 || !(f_ = fdopen(fd, "w"))) {
    err = "cannot write log " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  return true;
}

// The time is written as seconds and milliseconds, so 12345 becomes "12.345 ". File output stays
// in the stdio buffer until flush(), which tick() calls on each pass.
void Log::line(int64_t ms, const std::string& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  std::string l = stamp + text;
  ++total_;
  // The oldest lines are the ones kept, so a line's number for at() never shifts as the log grows.
  if (kept_.size() < kLogKept) kept_.push_back(l);
  if (f_) {
    std::fputs(l.c_str(), f_);
    std::fputc('\n', f_);
    dirty_ = true;
  }
}

void Log::flush() {
  if (f_ && dirty_) std::fflush(f_);
  dirty_ = false;
}

// Line numbers start at 1; zero and numbers past the kept lines give nullopt.
std::optional<std::string> Log::at(size_t n) const {
  if (n == 0 || n > kept_.size()) return std::nullopt;
  return kept_[n - 1];
}

// next_srv_ reads from sc because s has been moved from by then. Members are initialised in
// declaration order, so sc has to be declared before next_srv_.
Server::Server(Scenario s) : sc(std::move(s)), t0_(mono_ms()), next_srv_(sc.settings.srv_ident_start) {}

// Milliseconds since the server was built. All deadlines here and the times in Pending and Timed
// entries are on this scale.
int64_t Server::now() const { return mono_ms() - t0_; }

// Drains the socket, at most 64 datagrams a call so that steady traffic cannot keep the caller
// from running its timers. Each datagram is logged and matched against the fault rules, then
// handled at once, delayed or held.
void Server::on_readable() {
  Bytes buf(65536);
  for (int batch = 0; batch < 64; ++batch) {
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    // With MSG_TRUNC the call returns the real length of the datagram even when it did not fit the
    // buffer, which is what the oversize test below relies on.
    ssize_t n = recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      // An empty socket or an interrupted call is a normal end of the batch and is not counted as
      // an error.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        count("rx.error");
        note(std::string("rx error: ") + std::strerror(errno));
      }
      return;
    }
    if (static_cast<size_t>(n) > buf.size()) {
      count("rx.oversize");
      note("rx oversize datagram of " + std::to_string(n) + " bytes dropped");
      continue;
    }
    Bytes d(buf.begin(), buf.begin() + n);
    last_peer = from;
    auto h = parse_header(d.data(), d.size());
    if (!h) {
      count("rx.short");
      note(describe("rx", d, from) + " dropped: shorter than the header");
      continue;
    }
    Kind k = classify(h->flags);
    count(std::string("rx.") + kind_name(k));
    // The verdict is taken once per arriving datagram. Copies, and datagrams that come back from
    // the delay or hold lists, are not matched against the rules again.
    Verdict v = apply_faults(sc.faults, Dir::Rx, *h, k);
    std::string fault = v.any() ? " fault=" + v.describe() : "";
    note(describe("rx", d, from) + fault);
    if (v.drop) {
      count("drop.rx");
      continue;
    }
    // Cutting comes after the log line, which therefore shows the size as received, and before the
    // copies, which all carry the cut bytes.
    if (v.truncate) {
      count("truncate.rx");
      if (d.size() > *v.truncate) d.resize(*v.truncate);
    }
    if (v.copies) count("dup.rx", v.copies);
    // Pass 0 is the datagram itself, so copies = 2 gives three passes. A delay wins over a hold
    // when a verdict has both.
    for (uint32_t c = 0; c <= v.copies; ++c) {
      if (v.delay_ms) {
        count("delay.rx");
        delayed_rx_.push_back({now() + v.delay_ms, from, d, fault});
        arm(delayed_rx_.back().at);
      } else if (v.hold) {
        count("reorder.rx");
        held_rx_.push_back({now(), from, d, fault});
        arm(held_rx_.back().at + sc.settings.hold_ms);
      } else {
        received(from, d, c ? " (copy)" : "");
      }
    }
  }
}

// Common entry for datagrams handled now and those whose delay has run out. Held datagrams follow
// directly after this one, which is how a reorder fault swaps the order: if A is held and B
// arrives, B is processed first, then A.
void Server::received(const sockaddr_in& from, const Bytes& d, const std::string& why) {
  if (!why.empty()) note("handling " + describe("rx", d, from) + why);
  process(from, d);
  if (!in_release_) release_held_rx();
}

void Server::release_held_rx() {
  if (held_rx_.empty()) return;
  in_release_ = true;
  std::vector<Pending> held;
  // The list is emptied before the loop, so the entries being handled cannot be released a second
  // time.
  held.swap(held_rx_);
  for (const Pending& p : held) {
    note("handling held " + describe("rx", p.bytes, p.peer));
    process(p.peer, p.bytes);
  }
  in_release_ = false;
}

// Routes a datagram by its kind. The handlers below take the parsed header and rely on the
// datagram being at least a header long.
void Server::process(const sockaddr_in& from, const Bytes& d) {
  auto h = parse_header(d.data(), d.size());
  if (!h) {
    // Only a truncate fault gets here; the datagram was counted by its kind on arrival.
    note("  dropped: shorter than the header");
    return;
  }
  switch (classify(h->flags)) {
    case Kind::Ping:
      note("  ignored: ping from a client");
      return;
    case Kind::Ack: on_ack(from, *h); return;
    case Kind::Fin: on_fin(from, d, *h); return;
    case Kind::Done: on_done(from, *h); return;
    case Kind::Data: on_data(from, d, *h); return;
  }
}

// Marks one fragment of a reply as received so that tick() stops repeating it. The reply itself
// stays until the client's FIN or the give-up time, even when all fragments are acknowledged.
void Server::on_ack(const sockaddr_in& from, const Header& h) {
  auto it = out_.find(h.srv);
  // The srv identifier alone is not enough: a reply is touched only by the peer it was sent to.
  if (it == out_.end() || it->second.peer != peer_key(from)) {
    count("ack.stray");
    return;
  }
  OutReply& o = it->second;
  if (h.seq >= o.nfrags) {
    count("ack.stray");
    note("  ACK for fragment " + std::to_string(h.seq) + " of a reply of " + std::to_string(o.nfrags));
    return;
  }
  // A repeated ACK must not raise nacked again, because tick() compares nacked with nfrags to
  // decide whether something is left to resend.
  if (!o.acked[h.seq]) {
    o.acked[h.seq] = true;
    ++o.nacked;
  }
}

void Server::on_fin(const sockaddr_in& from, const Bytes& d, const Header& h) {
  auto it = out_.find(h.srv);
  bool known = it != out_.end() && it->second.peer == peer_key(from);
  if (!known) {
    count("fin.stray");
    if (sc.settings.ignore_unknown_fin) {
      note("  FIN for no reply in progress: not answered");
      return;
    }
  }
  // Every FIN gets its DONE, also a repeated one: the client repeats FIN until it sees one.
  send(from, control_from(d, F_DONE));
  if (known) {
    count("replies.done");
    note("  reply srv=" + std::to_string(h.srv) + " complete at the client");
    const PeerKey peer = it->second.peer;
    const uint16_t cli = it->second.cli;
    // A push travels on the cli of the registering request, so finishing one says nothing about
    // that request's own reply. Only a real reply sets answered, which on_data() uses to recognise
    // a new client on an old port.
    if (!it->second.push) {
      auto in = in_.find({peer, cli});
      if (in != in_.end()) in->second.answered = true;
    }
    // The entry goes first, so that the finished reply no longer counts as busy when reply_ended()
    // starts the next one. peer and cli were copied above because the iterator is invalid after
    // this.
    out_.erase(it);
    reply_ended(peer, cli);
  }
}

// Tells whether a started reply to this peer and cli is still in progress, apart from the one
// named by except. Replies that are queued or deferred have not started and do not block.
bool Server::busy(PeerKey peer, uint16_t cli, uint16_t except) const {
  for (const auto& [srv, o] : out_)
    if (srv != except && o.peer == peer && o.cli == cli && o.started) return true;
  return false;
}

// Starts the next waiting reply after one on the same peer and cli was finished or given up. It
// starts a single reply, which keeps replies on one cli strictly one after another. An emptied
// queue is removed on the next call.
void Server::reply_ended(PeerKey peer, uint16_t cli) {
  auto q = queued_.find({peer, cli});
  if (q == queued_.end()) return;
  while (!q->second.empty()) {
    const uint16_t srv = q->second.front();
    q->second.erase(q->second.begin());
    auto o = out_.find(srv);
    // The waiting reply may have been erased in the meantime; its identifier is skipped and the
    // next one tried.
    if (o == out_.end()) continue;
    note("  reply srv=" + std::to_string(srv) + " goes out now");
    begin(o->second);
    return;
  }
  queued_.erase(q);
}

// Clears all state kept under this address and port. Replies and their queues have to go along
// with the requests, or the new process would receive resends meant for the old one.
void Server::new_history(const sockaddr_in& from) {
  const PeerKey pk = peer_key(from);
  count("clients.new");
  note("  a new client at " + peer_text(from) + ": its earlier requests, replies and registrations are forgotten");
  std::erase_if(in_, [&](const auto& e) { return e.first.first == pk; });
  std::erase_if(out_, [&](const auto& e) { return e.second.peer == pk; });
  std::erase_if(queued_, [&](const auto& e) { return e.first.first == pk; });
  remove_registrations(from);
  clients.erase(pk);
}

// The client's DONE ends our FIN repetition for a request. The request stays remembered until
// forget_at, so late repeats of its fragments are still recognised as duplicates.
void Server::on_done(const sockaddr_in& from, const Header& h) {
  auto it = in_.find({peer_key(from), h.cli});
  if (it == in_.end() || !it->second.complete) {
    count("done.stray");
    return;
  }
  InRequest& r = it->second;
  if (r.done) {
    count("done.repeat");
    return;
  }
  count("done.received");
  r.done = true;
  arm(r.forget_at);
  // Replies held back by reply_after_done start now. An identifier whose reply was dropped in the
  // meantime is passed over.
  for (uint16_t srv : r.deferred) {
    auto o = out_.find(srv);
    if (o != out_.end()) begin(o->second);
  }
  r.deferred.clear();
}

// Collects the fragments of a request, which may arrive in any order and more than once, and hands
// the joined data to handle() exactly when the set is complete. Requests are told apart by peer
// and cli.
void Server::on_data(const sockaddr_in& from, const Bytes& d, const Header& h) {
  // Every data fragment is acknowledged, repeats and dropped ones too.
  send(from, control_from(d, static_cast<uint16_t>(h.flags | F_ACK)));
  auto key = std::make_pair(peer_key(from), h.cli);
  auto it = in_.find(key);
  if (it != in_.end() && it->second.complete && it->second.answered && h.cmd == 6 && h.sub == 1 &&
      it->second.cmd == 6 && it->second.sub == 1) {
    // The earlier "Register client" was answered to the end, so its sender will not repeat it:
    // this is another process that got the same port.
    new_history(from);
    it = in_.end();
  }
  if (it != in_.end() && it->second.complete) {
    // The same pair on a completed cli is taken as a retransmission. Handling it again would
    // produce a second reply and repeat side effects such as registering.
    if (it->second.cmd == h.cmd && it->second.sub == h.sub) {
      count("duplicates");
      note("  repeat of handled request cli=" + std::to_string(h.cli) + ": not handled again");
      return;
    }
    // Another pair on a remembered identifier can only be a new request (the client wrapped).
    note("  new request on cli=" + std::to_string(h.cli) + " replaces a handled one");
    in_.erase(it);
    it = in_.end();
  }
  if (it == in_.end()) {
    InRequest r;
    r.addr = from;
    r.cmd = h.cmd;
    r.sub = h.sub;
    r.started = now();
    arm(r.started + sc.settings.limit_ms);
    it = in_.emplace(key, std::move(r)).first;
  }
  InRequest& r = it->second;
  // The first copy of a fragment wins; a repeat is acknowledged but its bytes are not compared or
  // stored.
  if (r.frags.count(h.seq)) {
    count("frag.dup");
    return;
  }
  if (r.last >= 0 && h.seq > r.last) {
    count("frag.beyond");
    note("  fragment " + std::to_string(h.seq) + " beyond the last (" + std::to_string(r.last) + "): dropped");
    return;
  }
  // A fragment without F_CONTINUE is the last one and fixes the request's length. It can arrive
  // before earlier ones, and last stays negative until then.
  if (!(h.flags & F_CONTINUE)) {
    if (r.last >= 0) {
      count("frag.lastagain");
      note("  second last fragment " + std::to_string(h.seq) + " (last is " + std::to_string(r.last) + "): dropped");
      return;
    }
    r.last = h.seq;
    // Fragments stored before the end was known may lie past it. With 0 and 3 stored and 2
    // arriving as the last, 3 is removed here; otherwise the count would reach 3 with fragment 1
    // still absent, and the request would pass as complete.
    for (auto f = r.frags.upper_bound(h.seq); f != r.frags.end();) {
      count("frag.beyond");
      note("  fragment " + std::to_string(f->first) + " lies beyond the last: dropped");
      r.bytes -= f->second.size();
      f = r.frags.erase(f);
    }
  }
  // Cannot go below zero: process() has already turned away datagrams too short for a header.
  size_t len = d.size() - kHeaderSize;
  if (r.frags.size() >= kMaxFragments || r.bytes + len > kMaxRequestBytes) {
    count("frag.toomany");
    note("  request cli=" + std::to_string(h.cli) + " too large: dropped");
    in_.erase(it);
    return;
  }
  r.frags.emplace(h.seq, Bytes(d.begin() + kHeaderSize, d.end()));
  r.bytes += len;
  // Keys are distinct and none exceeds last, so the count alone proves completeness. For 0, 2
  // (last), 1 the sizes are 1, 2 and 3, and only the third equals last + 1.
  if (r.last < 0 || r.frags.size() != static_cast<size_t>(r.last) + 1) return;

  // Complete: fragments 0 to last are all here (none above last is kept).
  r.complete = true;
  // The FIN is kept with the request because tick() sends the same bytes again until DONE arrives.
  // The first one goes out before the request is handled, so it precedes the reply.
  r.fin = control_from(d, F_FIN);
  int64_t t = now();
  r.next_fin = t + sc.settings.fin_ms;
  r.fin_until = t + sc.settings.limit_ms;
  r.forget_at = t + sc.settings.memory_ms;
  arm(r.next_fin);
  count("fin.sent");
  send(from, r.fin);
  Bytes all;
  all.reserve(r.bytes);
  // The map is ordered by sequence number, so this joins the data correctly whatever the order of
  // arrival. The pieces are then freed; a remembered request needs just its pair, its FIN and its
  // deadlines.
  for (const auto& [s, f] : r.frags) all.insert(all.end(), f.begin(), f.end());
  r.frags.clear();
  handle(from, h.cli, r, all);
}

// Picks the answer: the first canned answer for the pair, else the built-in handler, else the
// unknown-request error. An empty result, from a canned None or from a handler, means the client
// gets its ACK and FIN but no reply.
void Server::handle(const sockaddr_in& from, uint16_t cli, InRequest& r, const Bytes& data) {
  count("requests");
  count("req." + std::to_string(r.cmd) + "." + std::to_string(r.sub));
  note("req from " + peer_text(from) + " cli=" + std::to_string(cli) + " cmd=" + std::to_string(r.cmd) + "," +
       std::to_string(r.sub) + " \"" + pair_name(r.cmd, r.sub) + "\" size=" + std::to_string(data.size()) +
       " data=" + hex(data, 256));
  std::optional<Reply> rep;
  auto ov = std::find_if(sc.responds.begin(), sc.responds.end(),
                         [&](const Respond& x) { return x.cmd == r.cmd && x.sub == r.sub; });
  if (ov != sc.responds.end()) {
    if (ov->what != Respond::None) {
      Reply x;
      // Without an explicit reply pair the canned answer goes out under the request's own pair.
      x.cmd = ov->reply ? ov->reply->first : r.cmd;
      x.sub = ov->reply ? ov->reply->second : r.sub;
      x.flags = static_cast<uint16_t>(ov->flags | (ov->what == Respond::Error ? F_ERROR : 0));
      x.body = ov->body;
      rep = std::move(x);
    }
  } else {
    const auto& table = handler_table();
    auto hnd = table.find({r.cmd, r.sub});
    if (hnd != table.end()) {
      Request q{from, cli, r.cmd, r.sub, data};
      rep = hnd->second(*this, q);
    } else {
      rep = error_reply(r.cmd, r.sub, sc.settings.unknown_code, sc.settings.unknown_text);
    }
  }
  if (!rep) {
    note("  no reply");
    return;
  }
  start_reply(from, cli, *rep, false);
}

// Hands out the next identifier not used by a reply in progress. Zero is skipped because it is the
// failure value: after 65535 the counter wraps to 0 and is set to 1.
uint16_t Server::alloc_srv() {
  for (int tries = 0; tries < 65536; ++tries) {
    uint16_t s = next_srv_++;
    if (next_srv_ == 0) next_srv_ = 1;
    if (s != 0 && !out_.count(s)) return s;
  }
  return 0;
}

// Registers a reply or push and starts it, unless it has to wait for an earlier one on the same
// cli or for the client's DONE. Returns its srv identifier, or 0 if none is free; a non-zero
// result does not mean that something was sent yet.
uint16_t Server::start_reply(const sockaddr_in& to, uint16_t cli, const Reply& r, bool push) {
  uint16_t srv = alloc_srv();
  if (!srv) {
    note("  no free srv_ident: reply dropped");
    return 0;
  }
  OutReply o;
  o.peer = peer_key(to);
  o.addr = to;
  o.cli = cli;
  o.srv = srv;
  o.cmd = r.cmd;
  o.sub = r.sub;
  o.flags = r.flags;
  o.body = r.body;
  // Copied from the settings so that a later change cannot shift the fragment borders of a reply
  // that is being resent.
  o.frag_size = sc.settings.fragment_size;
  // Rounds up: 3000 bytes at 1474 give (3000 + 1473) / 1474 = 3 fragments. An empty body still
  // needs one, as the header carries the answer.
  o.nfrags = std::max<size_t>(1, (o.body.size() + o.frag_size - 1) / o.frag_size);
  o.acked.assign(o.nfrags, false);
  count(push ? "pushes" : "replies");
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s to %s cli=%u srv=%u cmd=%u,%u \"%s\" flags=0x%04x size=%zu frags=%zu",
                push ? "push" : "reply", peer_text(to).c_str(), cli, srv, r.cmd, r.sub, pair_name(r.cmd, r.sub),
                r.flags, o.body.size(), o.nfrags);
  note(buf);
  o.push = push;
  OutReply& ref = out_.emplace(srv, std::move(o)).first->second;
  // The new entry is already in out_, so its own identifier is passed as the exception.
  if (busy(ref.peer, cli, srv)) {
    queued_[{ref.peer, cli}].push_back(srv);
    note("  waits for the reply before it on cli=" + std::to_string(cli));
    return srv;
  }
  // A reply to a request whose FIN the client has not answered waits when the setting says so.
  bool defer = false;
  if (!push && sc.settings.reply_after_done) {
    auto in = in_.find({ref.peer, cli});
    // Once DONE was received or given up, the request no longer drains its deferred list, so a
    // reply added then would wait for nothing; it starts directly instead.
    if (in != in_.end() && in->second.complete && !in->second.done) {
      in->second.deferred.push_back(srv);
      defer = true;
      note("  held until the client's DONE");
    }
  }
  if (!defer) begin(ref);
  return srv;
}

// Sends all fragments in one go and starts the clocks. Time spent queued or deferred therefore
// does not count towards the resend and give-up limits.
void Server::begin(OutReply& o) {
  o.started = true;
  for (size_t i = 0; i < o.nfrags; ++i) send_fragment(o, i, false);
  int64_t t = now();
  o.next_resend = t + sc.settings.resend_ms;
  o.give_up = t + sc.settings.limit_ms;
  arm(o.next_resend);
  arm(o.give_up);
}

// Builds one fragment from the stored body. len covers the whole body, not this piece, and is the
// same in each fragment.
void Server::send_fragment(OutReply& o, size_t i, bool retransmit) {
  Header h;
  h.len = static_cast<uint16_t>(o.body.size() + 11);  // wraps for bodies above 65524; nobody reads it
  h.flags = static_cast<uint16_t>(o.flags | (i + 1 < o.nfrags ? F_CONTINUE : 0) | (retransmit ? F_RETRANSMIT : 0));
  h.seq = static_cast<uint16_t>(i);
  h.cli = o.cli;
  h.srv = o.srv;
  h.cmd = o.cmd;
  h.sub = o.sub;
  Bytes d;
  put_header(d, h);
  size_t from = i * o.frag_size;
  size_t to = std::min(o.body.size(), from + o.frag_size);
  // For a 3000-byte body at 1474, fragment 2 covers bytes 2948 to 3000, 52 in all. With an empty
  // body nothing is appended and the header goes alone.
  if (from < to) d.insert(d.end(), o.body.begin() + static_cast<long>(from), o.body.begin() + static_cast<long>(to));
  send(o.addr, std::move(d));
}

// The way out for protocol datagrams, where the Tx fault rules apply. Resends pass through here
// too, so a rule can hit a retransmission as well as the first attempt.
void Server::send(const sockaddr_in& to, Bytes d) {
  auto h = parse_header(d.data(), d.size());
  if (!h) {
    // Rules are matched on header fields, so bytes without a readable header bypass them.
    send_raw(to, d);
    return;
  }
  Kind k = classify(h->flags);
  Verdict v = apply_faults(sc.faults, Dir::Tx, *h, k);
  if (!v.any()) {
    wire_send(to, d, "", true);
    return;
  }
  std::string fault = " fault=" + v.describe();
  if (v.drop) {
    count("drop.tx");
    note(describe("tx", d, to) + fault + " (not sent)");
    return;
  }
  if (v.truncate) {
    count("truncate.tx");
    if (d.size() > *v.truncate) d.resize(*v.truncate);
  }
  if (v.copies) count("dup.tx", v.copies);
  for (uint32_t c = 0; c <= v.copies; ++c) {
    if (v.delay_ms) {
      count("delay.tx");
      delayed_tx_.push_back({now() + v.delay_ms, to, d, fault});
      arm(delayed_tx_.back().at);
    } else if (v.hold) {
      count("reorder.tx");
      note(describe("tx", d, to) + fault + " (held)");
      held_tx_.push_back({now(), to, d, fault});
      arm(held_tx_.back().at + sc.settings.hold_ms);
    } else {
      wire_send(to, d, fault, true);
    }
  }
}

// Puts the bytes on the wire and logs the outcome. Fault rules are not consulted, so delayed and
// held datagrams pass through without being matched twice.
void Server::wire_send(const sockaddr_in& to, const Bytes& d, const std::string& why, bool release) {
  ssize_t n = sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n != static_cast<ssize_t>(d.size())) {
    count("tx.error");
    note(describe("tx", d, to) + why + " send failed: " + (n < 0 ? std::strerror(errno) : "short"));
  } else {
    auto h = parse_header(d.data(), d.size());
    // A truncate fault can leave less than a header; such datagrams are counted as tx.short.
    count(h ? std::string("tx.") + kind_name(classify(h->flags)) : std::string("tx.short"));
    note(describe("tx", d, to) + why);
  }
  if (release && !held_tx_.empty()) {
    // A held datagram goes out right after the next one.
    std::vector<Pending> held;
    held.swap(held_tx_);
    // The false stops the nested calls from releasing again, and the swap has already emptied the
    // list, so each held datagram is sent once.
    for (const Pending& p : held) wire_send(p.peer, p.bytes, p.note + " (released)", false);
  }
}

void Server::send_raw(const sockaddr_in& to, const Bytes& d) {
  ssize_t n = sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  count(n == static_cast<ssize_t>(d.size()) ? "tx.raw" : "tx.error");
  note("tx raw size=" + std::to_string(d.size()) + " peer=" + peer_text(to) + " data=" + hex(d, 64));
}

// Registering again for the same printer and kind replaces the earlier entry under a new id, so
// script steps still pending for the old id lapse. The returned reference points into regs and is
// good only until that list changes.
Registration& Server::add_registration(const sockaddr_in& from, uint16_t cli, const Printer& p, PushKind k) {
  PeerKey pk = peer_key(from);
  std::erase_if(regs, [&](const Registration& r) { return r.peer == pk && r.label == p.label && r.kind == k; });
  Registration r;
  r.id = next_reg_++;
  r.peer = pk;
  r.addr = from;
  r.cli = cli;
  r.label = p.label;
  r.kind = k;
  regs.push_back(r);
  schedule_script(r, p);
  return regs.back();
}

// Returns a copy of the removed entry, taken before the erase, or nullopt if the peer had no such
// registration.
std::optional<Registration> Server::remove_registration(const sockaddr_in& from, const std::string& label,
                                                        PushKind k) {
  PeerKey pk = peer_key(from);
  for (auto it = regs.begin(); it != regs.end(); ++it) {
    if (it->peer == pk && it->label == label && it->kind == k) {
      Registration r = *it;
      regs.erase(it);
      return r;
    }
  }
  return std::nullopt;
}

void Server::remove_registrations(const sockaddr_in& from) {
  PeerKey pk = peer_key(from);
  std::erase_if(regs, [&](const Registration& r) { return r.peer == pk; });
}

void Server::schedule_script(const Registration& r, const Printer& p) {
  for (const ScriptStep& s : p.script)
    if (s.kind == r.kind) {
      // Each delay counts from the registration, not from the step before: steps of 1000 and 3000
      // fire 1 and 3 seconds after registering. The id is stored instead of a pointer, since
      // entries in regs move and vanish.
      timed_.push_back({now() + s.after_ms, r.id, s.kind, s.body});
      arm(timed_.back().at);
    }
}

// Makes the body the printer's current state, even with nobody registered, and sends it to the
// matching registrations. The result counts pushes accepted by start_reply(), including those that
// still have to wait; an unknown label gives 0.
int Server::push(const std::string& label, PushKind k, const Bytes& body) {
  Printer* p = sc.find_printer(label);
  if (!p) return 0;
  (k == PushKind::Status ? p->status : p->panel) = body;
  int n = 0;
  // Copy: a push never changes the registrations, but keep the loop independent of that.
  std::vector<Registration> targets = regs;
  for (const Registration& r : targets) {
    if (r.label != label || r.kind != k) continue;
    Reply rep;
    rep.cmd = k == PushKind::Status ? 3 : 2;
    rep.sub = k == PushKind::Status ? 4 : 7;
    rep.body = body;
    if (start_reply(r.addr, r.cli, rep, true)) ++n;
  }
  return n;
}

// Runs what has fallen due: delayed and held datagrams, FIN and reply repetition, give-ups and
// script steps. Before the earliest deadline it does no more than flush the log.
void Server::tick() {
  int64_t t = now();
  if (t < earliest_) {
    log.flush();
    return;
  }
  // Everything still waiting arms itself again below.
  earliest_ = INT64_MAX;
  // Moves the due entries out and arms the rest. The due ones are handled from a separate list
  // because handling them can append to the same vector.
  auto take_due = [&](std::vector<Pending>& v) {
    std::vector<Pending> due;
    for (auto it = v.begin(); it != v.end();) {
      if (it->at <= t) {
        due.push_back(std::move(*it));
        it = v.erase(it);
      } else {
        arm(it->at);
        ++it;
      }
    }
    return due;
  };
  for (const Pending& p : take_due(delayed_tx_)) wire_send(p.peer, p.bytes, p.note + " (delayed)", true);
  for (const Pending& p : take_due(delayed_rx_)) received(p.peer, p.bytes, p.note + " (delayed)");
  // Entries are appended in time order, so the front is the oldest. When its wait is over the
  // whole list goes, younger entries included.
  if (!held_tx_.empty() && held_tx_.front().at + sc.settings.hold_ms <= t) {
    std::vector<Pending> held;
    held.swap(held_tx_);
    for (const Pending& p : held) wire_send(p.peer, p.bytes, p.note + " (released: nothing followed)", false);
  }
  if (!held_rx_.empty() && held_rx_.front().at + sc.settings.hold_ms <= t) release_held_rx();
  if (!held_tx_.empty()) arm(held_tx_.front().at + sc.settings.hold_ms);
  if (!held_rx_.empty()) arm(held_rx_.front().at + sc.settings.hold_ms);

  for (auto it = in_.begin(); it != in_.end();) {
    InRequest& r = it->second;
    if (!r.complete) {
      if (r.started + sc.settings.limit_ms <= t) {
        count("requests.partial");
        note("partial request cli=" + std::to_string(it->first.second) + " from " + peer_text(r.addr) +
             " given up");
        it = in_.erase(it);
        continue;
      }
    } else if (!r.done) {
      // With the defaults the FIN is repeated each 3 seconds and given up after 180. The request
      // then counts as done, and the replies still waiting for that DONE are discarded.
      if (r.fin_until <= t) {
        r.done = true;
        count("fin.giveup");
        note("no DONE for the FIN of cli=" + std::to_string(it->first.second) + " from " + peer_text(r.addr) +
             ": given up");
        for (uint16_t srv : r.deferred) out_.erase(srv);
        r.deferred.clear();
      } else if (r.next_fin <= t) {
        count("fin.resent");
        r.next_fin = t + sc.settings.fin_ms;
        send(r.addr, r.fin);
      }
    }
    // Both conditions are needed: with memory_ms shorter than limit_ms, a request past forget_at
    // still stays while its FIN is being repeated.
    if (r.complete && r.done && r.forget_at <= t) {
      it = in_.erase(it);
      continue;
    }
    if (!r.complete)
      arm(r.started + sc.settings.limit_ms);
    else if (!r.done)
      arm(std::min(r.next_fin, r.fin_until));
    else
      arm(r.forget_at);
    ++it;
  }

  for (auto it = out_.begin(); it != out_.end();) {
    OutReply& o = it->second;
    // Queued and deferred replies have no deadlines yet; begin() sets them.
    if (!o.started) {
      ++it;
      continue;
    }
    // Also ends replies that were fully acknowledged but never got the client's FIN. The next one
    // waiting on that cli then gets its turn.
    if (o.give_up <= t) {
      count("replies.giveup");
      note("reply srv=" + std::to_string(o.srv) + " to " + peer_text(o.addr) + " given up");
      const PeerKey peer = o.peer;
      const uint16_t cli = o.cli;
      it = out_.erase(it);
      reply_ended(peer, cli);
      continue;
    }
    if (o.nacked < o.nfrags && o.next_resend <= t) {
      // Just the fragments without an ACK are repeated, marked F_RETRANSMIT by the last argument.
      for (size_t i = 0; i < o.nfrags; ++i) {
        if (o.acked[i]) continue;
        count("retransmits");
        send_fragment(o, i, true);
      }
      o.next_resend = t + sc.settings.resend_ms;
    }
    arm(o.give_up);
    if (o.nacked < o.nfrags) arm(o.next_resend);
    ++it;
  }

  std::vector<Timed> due;
  for (auto it = timed_.begin(); it != timed_.end();) {
    if (it->at <= t) {
      due.push_back(std::move(*it));
      it = timed_.erase(it);
    } else {
      arm(it->at);
      ++it;
    }
  }
  for (const Timed& e : due) {
    auto r = std::find_if(regs.begin(), regs.end(), [&](const Registration& x) { return x.id == e.reg; });
    if (r == regs.end()) continue;  // unregistered meanwhile
    Registration target = *r;
    // The step becomes the printer's current state as well, as in push(), but goes to the one
    // registration that scheduled it.
    if (Printer* p = sc.find_printer(target.label)) (e.kind == PushKind::Status ? p->status : p->panel) = e.body;
    Reply rep;
    rep.cmd = e.kind == PushKind::Status ? 3 : 2;
    rep.sub = e.kind == PushKind::Status ? 4 : 7;
    rep.body = e.body;
    start_reply(target.addr, target.cli, rep, true);
  }
  log.flush();
}

// Milliseconds until tick() has work: -1 when nothing is scheduled, 0 when a deadline has already
// passed.
int64_t Server::next_timer() const {
  if (earliest_ == INT64_MAX) return -1;
  return std::max<int64_t>(0, earliest_ - now());
}

}  // namespace kvsim
