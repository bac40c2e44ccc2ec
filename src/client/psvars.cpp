// Print-server variables: the table of settings addressed by group and index, read and written
// as one raw block.
#include "client/psvars.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "client/requests.h"
#include "client/transport.h"

namespace kv {

namespace {

// Holds the table of print-server variables, converts their values between text and bytes, and
// exchanges them with a print server. A list entry refers to its variable by position in the
// table, which is built once on first use. Setting runs from tag and text through the encoder into
// a block; getting sends group and index pairs and fills the same list from the reply. Both end in
// one blocking exchange, which finds its waiting caller again through a token in a shared map.
// Entries must therefore be made from this table's positions before a block is built.
const std::vector<adapter_var_name> kPortInfo = {
    {0, "Port does not exist"}, {64, "NPAP Active"}, {128, "Port exists"}, {192, "Port exists, NPAP active"}};

// Enumeration values are compared as whole bytes, not bit by bit, so a combination needs its own
// row: 192 is 64 and 128 together.
const std::vector<adapter_var_name> kPortModes = {
    {0, "None"}, {64, "Enhanced"}, {128, "Standard"}, {192, "Standard and Enahanced"}};

// The numbers have gaps. A status of 48, for instance, has no row and is shown as "UNKNOWN enum
// 30", in hex.
const std::vector<adapter_var_name> kPrinterStates = {
    {0, "OK"},
    {1, "Unknown printer error"},
    {2, "Service software"},
    {3, "Engine software error"},
    {4, "Service fontcard"},
    {5, "Service transfer roller"},
    {6, "Service fuser"},
    {7, "Fan stalled"},
    {8, "Service printhead"},
    {9, "Service base memory"},
    {10, "Service optional memory"},
    {11, "Service duplexer"},
    {12, "Service duplex card"},
    {13, "Service duplex motor"},
    {14, "Service duplex communication"},
    {15, "Short paper"},
    {16, "Paper Jam"},
    {17, "Change paper"},
    {18, "Output bin full"},
    {19, "Memory overrun"},
    {20, "Print overrun"},
    {21, "NVRAM error"},
    {22, "Font missing 41"},
    {23, "Font missing 42"},
    {24, "ROM defective"},
    {25, "Card defective"},
    {26, "Invalid DFID"},
    {27, "Invalid CHDR"},
    {28, "Flash full"},
    {29, "Flash defective"},
    {30, "Serial error"},
    {31, "Invalid outline"},
    {32, "Maintenance error"},
    {33, "Disk write failure"},
    {34, "Disk full"},
    {35, "Disk defective"},
    {36, "Disk unformatted"},
    {37, "Insufficient memory"},
    {38, "Duplex unattached"},
    {39, "Internal paper jam"},
    {40, "Input paper jam"},
    {41, "Exit paper jam"},
    {42, "Duplex paper jam"},
    {43, "Load paper"},
    {44, "Toner low"},
    {45, "Input error"},
    {46, "Cover open"},
    {47, "Offline"},
    {64, "Printer error"},
    {65, "Adapter error"},
    {112, "Busy"},
    {127, "Port time-out"},
};

// The rows spell out combinations of single bits: 200 is 128 + 64 + 8, hence supported, active and
// auto. A combination without a row is neither accepted as input nor named in output.
const std::vector<adapter_var_name> kNpapStates = {
    {0, "None"},
    {8, "NPA auto"},
    {16, "NPA on"},
    {32, "NPA off"},
    {64, "NPA active"},
    {72, "NPA auto, active"},
    {80, "NPA on, active"},
    {128, "NPA supported"},
    {136, "NPA supported, auto"},
    {144, "NPA supported, on"},
    {160, "NPA supported, off"},
    {192, "NPA supported, active"},
    {200, "NPA supported, auto, active"},
    {208, "NPA supported, on, active"},
    {255, "NPA state unknown"},
};

// Gives the eight variables of one parallel port. Both ports have the same layout and differ only
// in group number and tag prefix, so "par1" yields "par1_info", "par1_type" and so on.
std::vector<adapter_var> parallel_port(uint8_t group, const std::string& p) {
  // Tag names live for the program's run: the table is built once.
  static std::deque<std::string> names;
  // The table keeps bare pointers into these strings. A deque leaves its elements in place when it
  // grows at the end; a vector could move them and leave earlier tags dangling.
  auto tag = [&](const char* suffix) {
    names.push_back(p + suffix);
    return names.back().c_str();
  };
  return {
      {group, 1, "Port information", 1, VAR_ENUM, 1, tag("_info"), kPortInfo},
      {group, 2, "Printer type", 1, VAR_STRING, 37, tag("_type"), {}},
      {group, 3, "Printer status", 1, VAR_ENUM, 1, tag("_status"), kPrinterStates},
      {group, 4, "Maximum time-out", 1, VAR_WORD, 2, tag("_max_timeout"), {}},
      {group, 5, "Time-out", 2, VAR_WORD, 2, tag("_timeout"), {}},
      {group, 6, "Supported modes", 1, VAR_ENUM, 1, tag("_supported_modes"), kPortModes},
      {group, 7, "Mode", 2, VAR_ENUM, 1, tag("_mode"), kPortModes},
      {group, 8, "Job information", 1, VAR_HEX, 255, tag("_job_info"), {}},
  };
}

// The order of the rows fixes the positions stored in list entries: the 15 rows of group 6 take 0
// to 14, "par1" 15 to 22, "par2" 23 to 30, and the rest start at 31. The name lists are copied
// into the rows, so they must be initialised before the first call.
std::vector<adapter_var> build_table() {
  std::vector<adapter_var> t = {
      // The print server itself. Indexes count from 0 in this group, from 1 in the others.
      {6, 0, "Universally administered address", 1, VAR_HEX, 6, "UAA", {}},
      {6, 1, "Locally administered address", 2, VAR_HEX, 6, "LAA", {}},
      {6, 2, "Adapter type", 1, VAR_ENUM, 1, "adapter_type", {{1, "TokenRing"}, {2, "Ethernet"}}},
      {6, 3, "Network speed", 1, VAR_BYTE, 1, "net_speed", {}},
      {6, 4, "Job time-out", 2, VAR_WORD, 2, "job_timeout", {}},
      {6, 5, "Part number", 1, VAR_STRING, 16, "part_number", {}},
      {6, 6, "EC number", 1, VAR_STRING, 16, "ec_number", {}},
      {6, 7, "Revision level", 1, VAR_STRING, 16, "rev_level", {}},
      {6, 8, "Connect message", 2, VAR_STRING, 64, "connect_msg", {}},
      {6, 9, "Card status", 1, VAR_ENUM, 1, "card_status", {{0, "Init"}, {1, "OK"}}},
      {6, 10, "Contact name", 2, VAR_STRING, 64, "contact_name", {}},
      {6, 11, "Contact location", 2, VAR_STRING, 64, "contact_location", {}},
      {6, 12, "Number of ports", 1, VAR_BYTE, 1, "ports", {}},
      {6, 13, "Password", 2, VAR_HEX, 8, "password", {}},
      {6, 14, "Reset", 2, VAR_ENABLE, 1, "reset", {}},
  };
  for (auto& v : parallel_port(129, "par1")) t.push_back(v);
  for (auto& v : parallel_port(130, "par2")) t.push_back(v);
  std::vector<adapter_var> rest = {
      {7, 1, "VtrLink", 2, VAR_ENABLE, 1, "vtrlink", {}},
      {7, 2, "VtrLink level", 1, VAR_BYTE, 1, "vtr_level", {}},
      {7, 3, "Nickname", 2, VAR_STRING, 25, "nickname", {}},
      {8, 1, "IPX", 2, VAR_ENABLE, 1, "IPX", {}},
      {9, 1, "AppleTalk", 2, VAR_ENABLE, 1, "appletalk", {}},
      {10, 1, "TCP/IP", 2, VAR_ENABLE, 1, "TCPIP", {}},
      {10, 2, "IP address", 2, VAR_IP, 4, "address ", {}},
      {10, 3, "Netmask", 2, VAR_IP, 4, "netmask", {}},
      {10, 4, "Gateway", 2, VAR_IP, 4, "gateway", {}},
      {10, 5, "BOOTP", 2, VAR_ENABLE, 1, "bootp", {}},
      {10, 6, "BOOTP server", 1, VAR_IP, 4, "bootp_server", {}},
      {10, 7, "LPD time-out", 2, VAR_ENUM, 1, "lpd_timeout", {{10, "10 Seconds"}, {30, "30 Seconds"}}},
      {10, 8, "FTP", 2, VAR_ENABLE, 1, "ftp", {}},
      {10, 9, "SNMP", 2, VAR_ENABLE, 1, "snmp", {}},
      {144, 1, "Serial port information", 1, VAR_ENUM, 1, "ser1_info", {{0, "Port does not exist"}, {128, "Port exists"}}},
      {11, 1, "NPAP port 0", 2, VAR_ENUM, 1, "port0_npap", kNpapStates},
      {11, 2, "NPAP port 1", 2, VAR_ENUM, 1, "port1_npap", kNpapStates},
      {11, 3, "NPAP port 2", 2, VAR_ENUM, 1, "port2_npap", kNpapStates},
      {11, 4, "NPAP port 3", 2, VAR_ENUM, 1, "port3_npap", kNpapStates},
      {11, 5, "NPAP port 4", 2, VAR_ENUM, 1, "port4_npap", kNpapStates},
      {11, 6, "NPAP port 5", 2, VAR_ENUM, 1, "port5_npap", kNpapStates},
  };
  for (auto& v : rest) t.push_back(v);
  return t;
}

// A value text the variable's type does not take ends the program, as the tool that sets
// variables from its command line expects.
[[noreturn]] void refuse() {
  // Being marked as not returning, this lets the encoder's failing branches end without a value.
  std::fflush(stdout);
  std::exit(-1);
}

// Gives 0 to 15 for either letter case, and -1 for any other character, which callers test before
// combining digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes digits only: a sign, a blank or an empty text fails. Leading zeros count towards the ten
// characters allowed. `out` is written only on success.
bool decimal(std::string_view text, unsigned long max, unsigned long& out) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

// Converts a text to the bytes sent for the variable. It returns only for accepted text; each
// refusal prints its reason and ends the process, so callers have no error to handle.
std::vector<uint8_t> encode(const adapter_var& v, std::string_view text) {
  const std::string s(text);
  switch (v.type) {
    case VAR_HEX: {
      // Two digits per byte and no separators: a 6-byte address needs exactly 12 digits. The even
      // length this enforces also keeps the loop's text[i + 1] within the text.
      if (text.size() != 2u * v.length) {
        std::printf("Invalid hex number.\n");
        refuse();
      }
      std::vector<uint8_t> out;
      for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) {
          std::printf("Invalid hex digit %c in %s\n", hi < 0 ? text[i] : text[i + 1], s.c_str());
          refuse();
        }
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
      }
      return out;
    }
    case VAR_BYTE:
    case VAR_WORD: {
      unsigned long n = 0;
      if (!decimal(text, v.type == VAR_BYTE ? 0xFF : 0xFFFF, n)) {
        std::printf("Invalid number %s for tag %s\n", s.c_str(), v.tag);
        refuse();
      }
      if (v.type == VAR_BYTE) return {static_cast<uint8_t>(n)};
      // High byte first, so 300 is sent as 1, 44.
      return {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    }
    case VAR_STRING: {
      // Cut to length - 1 characters and NUL-terminated within the variable's length.
      std::vector<uint8_t> out(v.length, 0);
      // One byte is held back for the terminator: a nickname of length 25 keeps at most 24
      // characters. The zero-filled vector supplies the NUL and the padding, so the full length is
      // sent even for a short text.
      size_t n = v.length ? std::min<size_t>(text.size(), v.length - 1u) : 0;
      std::copy_n(text.begin(), n, out.begin());
      return out;
    }
    case VAR_ENABLE:
      // The words must match exactly, in lower case.
      if (text == "enable") return {1};
      if (text == "disable") return {0};
      std::printf("Tag %s is of type ENABLE.\n", v.tag);
      std::printf("Use enable or disable, to enable or disable the variable.\n");
      refuse();
    case VAR_IP: {
      in_addr a{};
      if (inet_pton(AF_INET, s.c_str(), &a) != 1) {
        std::printf("Invalid IP address.\n");
        refuse();
      }
      // inet_pton leaves the address in network order, so its bytes can be copied out in sequence
      // whatever the host's byte order.
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
      return {b[0], b[1], b[2], b[3]};
    }
    case VAR_ENUM: {
      // The text is read as one or two hex digits, not as decimal: "C0" is 192, "8" is 8, and the
      // 30-second LPD time-out is entered as "1E". The -1 marks a text that could not be read.
      int value = -1;
      if (!text.empty() && text.size() <= 2) {
        int hi = hex_digit(text[0]);
        int lo = text.size() == 2 ? hex_digit(text[1]) : 0;
        if (hi >= 0 && lo >= 0) value = text.size() == 2 ? (hi << 4 | lo) : hi;
      }
      for (const adapter_var_name& n : v.names)
        if (value >= 0 && n.value == value) return {n.value};
      // An unreadable text is reported as 00, since it has no number to show.
      std::printf("Unknown enum value %02X for tag %s\n", value < 0 ? 0 : value, v.tag);
      refuse();
    }
    default:
      std::printf("Tag %s has no value type.\n", v.tag);
      refuse();
  }
}

// What one blocked caller waits for. `done` ends its loop whatever the outcome, while `ok` tells
// success. `get` is null for a set request, whose reply needs no parsing.
struct wait_state {
  bool done = false;
  bool ok = false;
  var_list* get = nullptr;
};
// Maps tokens to wait states on their callers' stacks. The map owns nothing, so an entry has to be
// removed before its caller returns.
std::map<kv_user_data, wait_state*>& waits() {
  static std::map<kv_user_data, wait_state*> m;
  return m;
}
// Counts up for each exchange, so a late reply to an abandoned one does not match a newer wait.
kv_user_data next_token = 1;

// Transport callback. A token no longer in the map belongs to a caller that has given up, and its
// reply is dropped.
void vars_reply(const kv_active_entry* reply, kv_user_data token) {
  auto it = waits().find(token);
  if (it == waits().end()) return;
  wait_state& w = *it->second;
  // Set before the checks, so that a missing or error reply also releases the waiting caller, with
  // `ok` still false.
  w.done = true;
  if (!reply || (reply->flags & KV_ERROR)) return;
  w.ok = w.get ? var_read_reply(reply->data(), reply->size(), *w.get) : true;
}

// Sends the block and runs the transport's select loop until the callback reports. Gives 1 on
// success, and 0 when sending, waiting or the reply fails.
int exchange(const kv_adapter& a, const kv_buffer& block, var_list* get) {
  wait_state w;
  w.get = get;
  const kv_user_data token = next_token++;
  // Registered before sending, so the callback finds the entry however early it runs.
  waits()[token] = &w;
  int sent = kv_send_adapter_vars(a, block.data(), block.size(), vars_reply, token);
  if (sent >= 0) {
    while (!w.done) {
      // An interrupted wait is simply repeated; another failure abandons the exchange.
      if (kv_select(-1, 0, 0) < 0 && errno != EINTR) break;
    }
  }
  // Needed on each path out, because `w` is about to go out of scope and a later callback must not
  // reach it.
  waits().erase(token);
  return w.ok ? 1 : 0;
}

}  // namespace

// Built on the first call and constant from then on, so references and positions taken from it
// stay valid for the program's run.
const std::vector<adapter_var>& adapter_vars() {
  static const std::vector<adapter_var> table = build_table();
  return table;
}

// The comparison is exact, including letter case, and the position found is what list entries
// store.
int var_lookup_tag(std::string_view tag) {
  const auto& t = adapter_vars();
  for (size_t i = 0; i < t.size(); ++i)
    if (tag == t[i].tag) return static_cast<int>(i);
  return -1;
}

// Finds the table row for an entry in a reply, which carries numbers instead of a tag.
int var_lookup_id(uint8_t group, uint8_t index) {
  const auto& t = adapter_vars();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].group == group && t[i].index == index) return static_cast<int>(i);
  return -1;
}

// An unknown tag leaves the list unchanged. Duplicates are not merged: adding a tag twice puts
// both values into the block, in the order added.
int var_add_set(var_list& set, std::string_view tag, std::string_view value) {
  int pos = var_lookup_tag(tag);
  if (pos < 0) return -1;
  var_entry e;
  e.position = pos;
  e.value = encode(adapter_vars()[static_cast<size_t>(pos)], value);
  set.push_back(std::move(e));
  return 0;
}

// An empty list gives the single byte 0. At two bytes per variable after the lead byte, 255
// variables make 511 bytes and still fit, while 256 do not.
bool var_get_block(const var_list& get, kv_buffer& block) {
  kv_buffer b{0};
  for (const var_entry& e : get) {
    // The default position -1 is caught here, before it could be used as an index.
    if (e.position < 0 || static_cast<size_t>(e.position) >= adapter_vars().size()) return false;
    const adapter_var& v = adapter_vars()[static_cast<size_t>(e.position)];
    b.push_back(v.group);
    b.push_back(v.index);
  }
  if (b.size() > VAR_MAX_BLOCK) return false;
  // Assigned only at the end, so on failure the caller's block is left as it was.
  block = std::move(b);
  return true;
}

// A job time-out of 300 becomes 1, 6, 4, 2, 1, 44: the lead byte, group, index, length and the two
// value bytes. Values over 255 bytes are refused because their length has to fit one byte.
bool var_set_block(const var_list& set, kv_buffer& block) {
  kv_buffer b{1};
  for (const var_entry& e : set) {
    if (e.position < 0 || static_cast<size_t>(e.position) >= adapter_vars().size() || e.value.size() > 0xFF)
      return false;
    const adapter_var& v = adapter_vars()[static_cast<size_t>(e.position)];
    b.push_back(v.group);
    b.push_back(v.index);
    b.push_back(static_cast<uint8_t>(e.value.size()));
    b.insert(b.end(), e.value.begin(), e.value.end());
  }
  if (b.size() > VAR_MAX_BLOCK) return false;
  block = std::move(b);
  return true;
}

// The reverse of the encoder, but lenient: it works from the length received rather than the
// table's. A value too short for its type gives an empty text, except that an empty on/off value
// reads as "disable".
std::string var_value_text(const adapter_var& v, const uint8_t* value, size_t length, bool dotted) {
  // Sized for the longest outputs below: a full dotted address and "UNKNOWN enum FF" are 15
  // characters each, plus the NUL.
  char buf[16];
  std::string out;
  switch (v.type) {
    case VAR_HEX:
      for (size_t i = 0; i < length; ++i) {
        if (dotted)
          std::snprintf(buf, sizeof buf, i ? ".%d" : "%d", value[i]);
        else
          std::snprintf(buf, sizeof buf, "%02X", value[i]);
        out += buf;
      }
      return out;
    case VAR_BYTE:
      return length >= 1 ? std::to_string(value[0]) : std::string();
    case VAR_STRING: {
      // Stops at the first NUL or at the end of the value, so a string that arrives without a
      // terminator is not read past its end.
      size_t n = 0;
      while (n < length && value[n] != 0) ++n;
      return std::string(reinterpret_cast<const char*>(value), n);
    }
    case VAR_ENABLE:
      return length >= 1 && value[0] ? "enable" : "disable";
    case VAR_IP:
      if (length < 4) return {};
      std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", value[0], value[1], value[2], value[3]);
      return buf;
    case VAR_ENUM:
      if (length < 1) return {};
      for (const adapter_var_name& n : v.names)
        if (n.value == value[0]) return n.text;
      std::snprintf(buf, sizeof buf, "UNKNOWN enum %02X", value[0]);
      return buf;
    case VAR_WORD:
      return length >= 2 ? std::to_string((value[0] << 8) | value[1]) : std::string();
    default:
      return {};
  }
}

// The lead byte is read but not interpreted. Texts already filled in stay in the list when a later
// entry makes the whole reply fail, so callers should go by the result first.
bool var_read_reply(const uint8_t* data, size_t size, var_list& get) {
  kv_reader r(data, size);
  uint8_t lead = 0;
  if (!kv_get_u8(r, lead)) return false;
  while (r.remaining() > 0) {
    uint8_t group = 0, index = 0, length = 0;
    kv_get_u8(r, group);
    kv_get_u8(r, index);
    kv_get_u8(r, length);
    std::string value;
    if (!kv_get_bytes(r, length, value)) return false;
    int pos = var_lookup_id(group, index);
    if (pos < 0) {
      std::printf("Unknown var (%d,%d)\n", group, index);
      // The value has already been read at this point, so the reader stands at the next entry.
      continue;
    }
    const adapter_var& v = adapter_vars()[static_cast<size_t>(pos)];
    // The search goes on after a match, so a variable requested twice gets its text in both
    // places. If the reply repeats a variable, the last value stays.
    for (var_entry& e : get)
      if (e.position == pos) {
        e.text = var_value_text(v, reinterpret_cast<const uint8_t*>(value.data()), value.size(), e.dotted);
        e.found = true;
      }
  }
  return true;
}

// A block that cannot be built gives 0 without anything being sent, the same result as a failed
// exchange.
int var_set(const kv_adapter& a, const var_list& set) {
  kv_buffer block;
  if (!var_set_block(set, block)) return 0;
  return exchange(a, block, nullptr);
}

// A result of 1 means the reply was readable, not that it held each variable; `found` tells that
// per entry. It is never reset here, so a list used again keeps its earlier marks and texts.
int var_get(const kv_adapter& a, var_list& get) {
  kv_buffer block;
  if (!var_get_block(get, block)) return 0;
  return exchange(a, block, &get);
}

}  // namespace kv
