// The simulated server's datagram fault rules.
#include "faults.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace kvsim {

// Turns the words of a fault rule into a FaultRule and decides what the rules do to a datagram.
// parse_fault checks the words and fills the rule, using parse_uint for the numbers. apply_faults
// then runs a datagram's header through the whole list and merges the rules that fire into one
// Verdict, which describe turns into text. The rules carry their own counters and random
// generator, so the outcome depends on the datagrams that came before.
bool parse_uint(const std::string& s, uint64_t max, uint64_t& out) {
  if (s.empty()) return false;
  int base = 10;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // A bare "0x" is too short for this branch; it is read as decimal and refused at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    b += 2;
  }
  uint64_t v = 0;
  // from_chars accepts no sign or leading blank for an unsigned type, and end != e refuses
  // trailing characters. "0x1F" gives 31, "12a" fails, and a failure leaves out unchanged.
  auto [end, ec] = std::from_chars(b, e, v, base);
  if (ec != std::errc() || end != e || v > max) return false;
  out = v;
  return true;
}

std::string Verdict::describe() const {
  std::string s;
  auto add = [&](const std::string& w) { s += s.empty() ? w : "," + w; };
  if (drop) add("drop");
  if (copies) add("dup" + std::to_string(copies));
  if (delay_ms) add("delay" + std::to_string(delay_ms));
  if (hold) add("reorder");
  // Tests whether a length is set, not its value, so cutting to nothing still shows as
  // "truncate0".
  if (truncate) add("truncate" + std::to_string(*truncate));
  return s;
}

std::optional<FaultRule> parse_fault(const std::vector<std::string>& w, std::string& err) {
  FaultRule r;
  size_t i = 0;
  auto next = [&]() -> const std::string* { return i < w.size() ? &w[i++] : nullptr; };
  auto number = [&](const char* what, uint64_t max, uint64_t& v) {
    const std::string* s = next();
    if (!s || !parse_uint(*s, max, v)) {
      err = std::string("fault: ") + what + " needs a number up to " + std::to_string(max);
      return false;
    }
    return true;
  };
  const std::string* d = next();
  if (!d || (*d != "rx" && *d != "tx")) {
    err = "fault: direction must be rx or tx";
    return std::nullopt;
  }
  r.dir = *d == "rx" ? Dir::Rx : Dir::Tx;
  const std::string* k = next();
  if (!k) {
    err = "fault: kind missing (data, ack, fin, done, ping or any)";
    return std::nullopt;
  }
  if (*k != "any") {
    r.kind = kind_from_name(*k);
    if (!r.kind) {
      err = "fault: unknown kind '" + *k + "'";
      return std::nullopt;
    }
  }
  const std::string* a = next();
  uint64_t v = 0;
  if (!a) {
    err = "fault: action missing (drop, dup, delay, reorder, truncate)";
    return std::nullopt;
  }
  if (*a == "drop") {
    r.action = Action::Drop;
  } else if (*a == "dup") {
    r.action = Action::Dup;
    r.arg = 1;
    // The count is optional, so the word is looked at before it is consumed. In "dup skip 1" the
    // word skip is left for the option loop, and so is a number above 100, which that loop then
    // refuses.
    if (i < w.size() && parse_uint(w[i], 100, v)) {
      if (v == 0) {
        err = "fault: dup needs at least one copy";
        return std::nullopt;
      }
      r.arg = static_cast<uint32_t>(v);
      ++i;
    }
  } else if (*a == "delay") {
    r.action = Action::Delay;
    if (!number("delay", 600000, v)) return std::nullopt;
    r.arg = static_cast<uint32_t>(v);
  } else if (*a == "reorder") {
    r.action = Action::Reorder;
  } else if (*a == "truncate") {
    r.action = Action::Truncate;
    if (!number("truncate", 65535, v)) return std::nullopt;
    r.arg = static_cast<uint32_t>(v);
  } else {
    err = "fault: unknown action '" + *a + "'";
    return std::nullopt;
  }
  while (i < w.size()) {
    const std::string& key = w[i++];
    if (key == "skip") {
      if (!number("skip", UINT32_MAX, v)) return std::nullopt;
      r.skip = static_cast<uint32_t>(v);
    } else if (key == "first") {
      if (!number("first", UINT32_MAX, v)) return std::nullopt;
      r.first = static_cast<uint32_t>(v);
    } else if (key == "every") {
      if (!number("every", UINT32_MAX, v)) return std::nullopt;
      r.every = static_cast<uint32_t>(v);
    } else if (key == "prob") {
      const std::string* s = next();
      char* end = nullptr;
      double p = s ? std::strtod(s->c_str(), &end) : -1;
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!s || end != s->c_str() + s->size() || !(p >= 0.0 && p <= 1.0)) {
        err = "fault: prob needs a number from 0 to 1";
        return std::nullopt;
      }
      r.prob = p;
    } else if (key == "seed") {
      if (!number("seed", UINT32_MAX, v)) return std::nullopt;
      r.seed = static_cast<uint32_t>(v);
    } else if (key == "seq") {
      if (!number("seq", 65535, v)) return std::nullopt;
      r.seq = static_cast<uint16_t>(v);
    } else if (key == "cli") {
      if (!number("cli", 65535, v)) return std::nullopt;
      r.cli = static_cast<uint16_t>(v);
    } else if (key == "cmd") {
      uint64_t c = 0, s = 0;
      if (!number("cmd", 255, c) || !number("cmd", 255, s)) return std::nullopt;
      r.pair = std::make_pair(static_cast<uint8_t>(c), static_cast<uint8_t>(s));
    } else {
      err = "fault: unknown word '" + key + "'";
      return std::nullopt;
    }
  }
  // Seeded after the option loop because the seed word may stand anywhere among the options.
  r.rng.seed(r.seed);
  for (const auto& s : w) r.text += (r.text.empty() ? "" : " ") + s;
  return r;
}

Verdict apply_faults(std::vector<FaultRule>& rules, Dir dir, const Header& h, Kind kind) {
  Verdict v;
  for (FaultRule& r : rules) {
    if (r.dir != dir || (r.kind && *r.kind != kind)) continue;
    if (r.seq && *r.seq != h.seq) continue;
    if (r.cli && *r.cli != h.cli) continue;
    if (r.pair && (r.pair->first != h.cmd || r.pair->second != h.sub)) continue;
    // Counted before skip, first, every and prob, so these limits work on fitting datagrams and
    // not on all traffic.
    uint64_t m = ++r.matched;
    if (m <= r.skip) continue;
    // k numbers the matches after the skipped ones, starting at 1. With skip 2 and every 3,
    // matches 3, 4 and 5 get k = 1, 2 and 3, so the rule fires on match 5, then on 8 and 11.
    // Adding first 4 ends it after match 6, leaving only match 5.
    uint64_t k = m - r.skip;
    if (r.first && k > r.first) continue;
    if (r.every && k % r.every != 0) continue;
    if (r.prob < 1.0) {
      // Drawn only for datagrams that got this far, so the sequence depends on the seed alone.
      std::uniform_real_distribution<double> u(0.0, 1.0);
      if (u(r.rng) >= r.prob) continue;
    }
    ++r.fired;
    v.rules.push_back(r.id);
    switch (r.action) {
      case Action::Drop: v.drop = true; break;
      // Several rules can fire on one datagram: copies and delays add up, while the shortest
      // truncation wins.
      case Action::Dup: v.copies += r.arg; break;
      case Action::Delay: v.delay_ms += r.arg; break;
      case Action::Reorder: v.hold = true; break;
      case Action::Truncate:
        v.truncate = v.truncate ? std::min<size_t>(*v.truncate, r.arg) : r.arg;
        break;
    }
  }
  return v;
}

}  // namespace kvsim
