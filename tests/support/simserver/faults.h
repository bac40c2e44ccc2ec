// Datagram fault rules: which datagrams (direction, kind, header filters) and what happens to them.
#pragma once
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wire.h"

namespace kvsim {

enum class Dir { Rx, Tx };
enum class Action { Drop, Dup, Delay, Reorder, Truncate };

struct FaultRule {
  int id = 0;
  Dir dir = Dir::Rx;
  std::optional<Kind> kind;  // none: any kind
  Action action = Action::Drop;
  uint32_t arg = 0;  // dup: extra copies; delay: ms; truncate: bytes kept
  // Selection among the matching datagrams, counted from 1 after `skip` of them.
  uint32_t skip = 0;
  uint32_t first = 0;  // 0: no limit
  uint32_t every = 0;  // 0: each one
  double prob = 1.0;
  uint32_t seed = 1;
  std::optional<uint16_t> seq, cli;
  std::optional<std::pair<uint8_t, uint8_t>> pair;
  uint64_t matched = 0, fired = 0;
  std::mt19937 rng{1};
  std::string text;  // as given, for listings
};

// What the rules decided for one datagram.
struct Verdict {
  bool drop = false;
  uint32_t copies = 0;     // extra copies
  uint32_t delay_ms = 0;
  bool hold = false;       // reorder: goes after the next datagram of the same direction
  std::optional<size_t> truncate;
  std::vector<int> rules;  // ids of the rules that fired
  bool any() const { return !rules.empty(); }
  std::string describe() const;
};

// Parses "DIR KIND ACTION [ARG] [skip N] [first N] [every N] [prob P] [seed S] [seq N] [cmd C S] [cli N]".
// On failure returns nullopt and sets err.
std::optional<FaultRule> parse_fault(const std::vector<std::string>& words, std::string& err);

Verdict apply_faults(std::vector<FaultRule>& rules, Dir dir, const Header& h, Kind kind);

// Number parsing shared by the scenario and the control channel: decimal or 0x hex, range-checked.
bool parse_uint(const std::string& s, uint64_t max, uint64_t& out);

}  // namespace kvsim
