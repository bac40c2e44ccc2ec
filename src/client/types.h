// Data types of the management-server client library that the rest of the system shares: the
// server's description of a printer, its optional information block, the events handed to a
// request's callback, the tag dictionary's definitions and tag/value entries.
//
// Everything an event carries is owned by the event (plain values, strings and vectors), so a
// callback that keeps something copies it by ordinary assignment; nothing points into a reply.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/wire.h"

namespace kv {

// Feature bits of a printer entry.
constexpr uint16_t READ_OPPANEL = 0x0001;
constexpr uint16_t PRESS_BUTTONS = 0x0002;
constexpr uint16_t RESET_PRINTER = 0x0004;
constexpr uint16_t RESET_ADAPTER = 0x0008;
constexpr uint16_t PRINTER_OEM_VARS = 0x0010;
constexpr uint16_t REG_OPPANEL = 0x0020;
constexpr uint16_t GET_STATUS = 0x0040;
constexpr uint16_t REG_STATUS = 0x0080;
constexpr uint16_t LOCK_PANEL = 0x0100;
constexpr uint16_t EXTENDED_PRINTER_INFO = 0x0200;
constexpr uint16_t ADAPTER_NEEDS_FLASHING = 0x0400;
constexpr uint16_t VENDOR_READ_OPPANEL = 0x0800;
constexpr uint16_t VENDOR_STATUS = 0x1000;

// Print-head kinds the trace names.
constexpr uint8_t STANDARD_BLACK = 7;
constexpr uint8_t STANDARD_COLOR = 8;
constexpr uint8_t STANDARD_PHOTO = 13;
constexpr uint8_t HIGHCAP_BLACK = 55;
constexpr uint8_t HIGHCAP_PHOTO = 61;
constexpr uint8_t HIGHCAP_COLOR = 62;

// Capacities of the information block's lists; entries beyond them are dropped by the decoder.
constexpr size_t KV_MAX_INPUTS = 32;
constexpr size_t KV_MAX_OUTPUTS = 16;
constexpr size_t KV_MAX_OPTIONS = 16;
constexpr size_t KV_MAX_SUPPLIES = 32;
constexpr size_t KV_MAX_HEADS = 8;

// Input kinds.
constexpr uint8_t KV_INPUT_UNKNOWN = 0;
constexpr uint8_t KV_INPUT_TRAY = 1;
constexpr uint8_t KV_INPUT_FEEDER = 2;
constexpr uint8_t KV_INPUT_MANUAL_PAPER = 3;
constexpr uint8_t KV_INPUT_MANUAL_ENVELOPE = 4;
constexpr uint8_t KV_INPUT_MULTI_PURPOSE = 5;

struct kv_input {
  uint8_t kind = 0;      // KV_INPUT_*
  uint8_t number = 0;    // the input's number
  uint8_t position = 0;
  uint8_t media = 0;     // paper-size code
  uint16_t capacity = 0;
  std::string name;
  uint8_t extra = 0;     // the one further byte, passed on unchanged
  bool operator==(const kv_input&) const = default;
};

struct kv_output {
  uint8_t number = 0;
  uint16_t capacity = 0;
  std::string name;
  bool operator==(const kv_output&) const = default;
};

struct kv_supply {
  uint8_t number = 0;
  uint8_t second = 0;    // passed on unchanged
  std::string name;
  bool operator==(const kv_supply&) const = default;
};

struct kv_print_head {
  uint8_t kind = 0;      // STANDARD_BLACK ...
  uint8_t location = 0;
  std::string description;
  bool operator==(const kv_print_head&) const = default;
};

// The optional information block of a printer entry. A list the server left out (length 0) and
// a list with no entries are both an empty vector.
struct kv_printer_info {
  uint8_t color = 0;
  uint8_t duplex = 0;
  uint8_t further[2] = {0xFF, 0xFF};  // 0xFF, 0xFF when the block ends before them
  uint32_t memory = 0;
  std::string name;
  std::string npa_revision;
  std::string serial_number;
  std::vector<kv_input> inputs;          // at most KV_MAX_INPUTS
  std::vector<kv_output> outputs;        // at most KV_MAX_OUTPUTS
  std::vector<std::string> options;      // at most KV_MAX_OPTIONS
  std::vector<kv_supply> supplies;       // at most KV_MAX_SUPPLIES
  std::vector<kv_print_head> print_heads;  // at most KV_MAX_HEADS
  bool operator==(const kv_printer_info&) const = default;
};

// A printer as the server describes it.
struct kv_printer_entry {
  kv_adapter address;
  std::string name;
  std::string description;
  std::string read_community;
  std::string write_community;  // a secret: never traced or shown in clear
  uint16_t model = 0;           // printer model code
  uint16_t adapter_type = 0;    // adapter type code (0..22)
  uint16_t features = 0;        // READ_OPPANEL ...
  uint16_t reserved = 0;
  std::optional<kv_printer_info> info;
  bool operator==(const kv_printer_entry&) const = default;
};

// Event kinds.
constexpr uint16_t KV_EV_ACK = 1;
constexpr uint16_t KV_EV_PANEL = 16;
constexpr uint16_t KV_EV_OLD_STATUS = 17;
constexpr uint16_t KV_EV_ERROR = 18;
constexpr uint16_t KV_EV_PRINTER_ENTRY = 19;
constexpr uint16_t KV_EV_DATA = 20;
constexpr uint16_t KV_EV_OTHER = 22;
constexpr uint16_t KV_EV_TAG_VARS = 23;
constexpr uint16_t KV_EV_STATUS = 24;

// Panel lock states.
constexpr uint16_t KV_LOCK_UNSUPPORTED = 0;
constexpr uint16_t KV_LOCK_UNLOCKED = 3;
constexpr uint16_t KV_LOCK_LOCKED = 4;

// LED states of a text panel.
constexpr uint8_t KV_LED_OFF = 0;
constexpr uint8_t KV_LED_ON = 1;
constexpr uint8_t KV_LED_BLINKING = 2;
constexpr size_t KV_MAX_LEDS = 50;

struct kv_panel {
  uint16_t format = 0;       // 100: text panel
  uint16_t second = 0;       // passed on unchanged
  uint16_t rows = 0;
  uint16_t cols = 0;
  uint16_t lock_state = 0;   // KV_LOCK_*; 0 for formats other than 100
  // Format 100: rows x cols characters, lines padded with blanks. Other formats: the raw
  // rows x cols bytes. None for a screen size of 0.
  std::optional<std::string> screen;
  // Format 100: the LED count N followed by N states. Other formats: the bytes after the
  // marker byte. None when there are none.
  std::optional<std::vector<uint8_t>> attributes;
  bool operator==(const kv_panel&) const = default;
};

// One item of an NPA status list.
struct kv_status_item {
  std::array<uint8_t, 4> identifier{};  // as received
  uint8_t type = 0;                     // 0 no value, 1 byte, 2 u16, 3 u32, 4 text
  uint32_t value = 0;                   // types 1 to 3
  std::string text;                     // type 4
  bool operator==(const kv_status_item&) const = default;
};

// One node of an SNMP status: fields 1 to 7 and the text of field 8.
struct kv_snmp_status {
  std::array<uint32_t, 7> field{};  // field[0] is field 1; 3 alert group, 4 its index, 6 alert code
  std::optional<std::string> text;
  bool operator==(const kv_snmp_status&) const = default;
};

// Status kinds of a current-status reply.
constexpr uint8_t KV_STATUS_NPA_EXTENDED = 2;
constexpr uint8_t KV_STATUS_NPA_INFO = 3;
constexpr uint8_t KV_STATUS_SNMP = 4;

// Printer state bits of the status word.
constexpr uint16_t KV_STATE_CHANGED = 2048;
constexpr uint16_t KV_STATE_DOWN = 4096;

struct kv_status {
  uint8_t kind = 0;    // 1, 5, 6, 255: value; 2, 3: items; 4: snmp
  uint16_t state = 0;  // KV_STATE_*
  std::optional<uint16_t> value;
  std::vector<kv_status_item> items;   // delivery order: the last item read comes first
  std::vector<kv_snmp_status> snmp;    // the node made last comes first
  bool operator==(const kv_status&) const = default;
};

// One tag/value entry. The value's meaning follows the tag's dictionary type: a byte (4, 11,
// 14, 17), a 16-bit number (5, 6, 13, 16) or a 32-bit number (7, 8, 12, 15) in `value`, four
// address bytes in network order (9) in `ip`, a text (3) in `text`; types 1, 2, 10 and 18 carry
// nothing.
struct tag_var {
  uint16_t tag_index = 0;
  uint32_t value = 0;
  std::array<uint8_t, 4> ip{};
  std::string text;
  bool operator==(const tag_var&) const = default;
};
// A tag/value list in wire order; empty for none.
using tag_var_list = std::vector<tag_var>;

// The reserved error code of a reply whose body does not hold what its fields say. Never 0,
// which callers read as a time-out.
constexpr uint16_t KV_ERR_MALFORMED = 0xFFFF;

// What a request's callback receives. `kind` says which fields carry the payload.
struct kv_event {
  uint16_t kind = KV_EV_OTHER;
  uint16_t code = 0;                 // ACK: which request; ERROR: error code; DATA: code
  std::string text;                  // ERROR
  std::array<uint16_t, 2> old_status{};  // OLD_STATUS
  kv_printer_entry entry;            // PRINTER_ENTRY
  kv_panel panel;                    // PANEL
  std::vector<uint8_t> data;         // DATA
  tag_var_list tag_vars;             // TAG_VARS
  kv_status status;                  // STATUS
};

// Tag types of the dictionary.
constexpr uint8_t TAG_INFORMATION = 1;
constexpr uint8_t TAG_INFORMATION_PARAM = 2;
constexpr uint8_t TAG_STRING = 3;
constexpr uint8_t TAG_BYTE = 4;
constexpr uint8_t TAG_INTEGER = 5;
constexpr uint8_t TAG_POSITIVE_INTEGER = 6;
constexpr uint8_t TAG_LONG = 7;
constexpr uint8_t TAG_POSITIVE_LONG = 8;
constexpr uint8_t TAG_IP_ADDRESS = 9;
constexpr uint8_t TAG_FLOAT = 10;
constexpr uint8_t TAG_ENUM_BYTE = 11;
constexpr uint8_t TAG_ENUM_LONG = 12;
constexpr uint8_t TAG_ENUM_WORD = 13;
constexpr uint8_t TAG_MASK_BYTE = 14;
constexpr uint8_t TAG_MASK_LONG = 15;
constexpr uint8_t TAG_MASK_WORD = 16;
constexpr uint8_t TAG_INDEX_OF_ARRAY = 17;
constexpr uint8_t TAG_END_ARRAY = 18;

// Tag access.
constexpr uint8_t TAG_READ_ONLY = 1;
constexpr uint8_t TAG_READ_WRITE = 2;
constexpr uint8_t TAG_READ_WRITE_RESET = 3;
constexpr uint8_t TAG_READ_WRITE_WARN_RESET = 4;

// One named value of a list type (enum or mask).
struct tag_value_name {
  uint32_t value = 0;
  std::string text;
  bool operator==(const tag_value_name&) const = default;
};

// One tag of the server's dictionary.
struct tag_def {
  uint16_t command = 0;
  uint16_t subcommand = 0;
  uint16_t tag_index = 0;
  std::string name;
  std::string description;
  uint8_t type = 0;      // TAG_*
  uint8_t access = 0;    // TAG_READ_*
  // Limits by type.
  uint8_t info_area = 0;     // types 1, 2
  uint16_t ref_index = 0;    // type 2: the referenced tag index
  uint8_t min_length = 0;    // type 3
  uint8_t max_length = 0;    // type 3
  uint32_t min = 0;          // types 5 to 8
  uint32_t max = 0;          // types 5 to 8
  uint16_t list_count = 0;   // list types: the number of entries the server announced
  // The value list of the tag's own list type (4, 11 to 16), in stream order; empty otherwise.
  std::vector<tag_value_name> values;
  bool operator==(const tag_def&) const = default;
};

}  // namespace kv
