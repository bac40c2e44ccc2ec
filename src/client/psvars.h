// Print-server variables: the older way of reading and writing print-server settings, a fixed
// table of variables addressed by group and index and exchanged as a raw variable block in the
// request (5, 2).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire.h"

namespace kv {

// Value types of a variable.
constexpr uint8_t VAR_HEX = 1;      // `length` bytes
constexpr uint8_t VAR_BYTE = 2;     // one byte, a number
constexpr uint8_t VAR_STRING = 3;   // `length` bytes, NUL-terminated within them
constexpr uint8_t VAR_ENABLE = 4;   // one byte: 0 disable, 1 enable
constexpr uint8_t VAR_IP = 5;       // four bytes
constexpr uint8_t VAR_ENUM = 6;     // one byte, one of the named values
constexpr uint8_t VAR_WORD = 7;     // two bytes, big-endian

constexpr size_t VAR_MAX_BLOCK = 512;
constexpr size_t VAR_MAX_NAMES = 70;

struct adapter_var_name {
  uint8_t value;
  const char* text;
};

struct adapter_var {
  uint8_t group = 0;
  uint8_t index = 0;
  const char* display_name = "";
  uint8_t access = 1;  // 1 read-only, 2 read-write
  uint8_t type = 0;    // VAR_*
  uint8_t length = 0;  // value bytes
  const char* tag = "";
  std::vector<adapter_var_name> names;  // enumerations
};

// The table of print-server variables.
const std::vector<adapter_var>& adapter_vars();
// Table positions; -1 when absent.
int var_lookup_tag(std::string_view tag);
int var_lookup_id(uint8_t group, uint8_t index);

// One variable of a get or set list.
struct var_entry {
  int position = -1;           // in adapter_vars()
  std::vector<uint8_t> value;  // set: the encoded value
  bool dotted = false;         // get: hex bytes shown as dotted decimals
  bool found = false;          // get: the reply held the variable
  std::string text;            // get: its value as text
};
using var_list = std::vector<var_entry>;

// Appends the variable `tag` with `value` converted by its type. -1 for an unknown tag. A value
// text its type does not accept ends the program with exit status -1 after a message on
// standard output.
int var_add_set(var_list& set, std::string_view tag, std::string_view value);

// The variable blocks: get is 0 then {group, index} per variable; set is 1 then {group, index,
// length, value}. false when the block would exceed VAR_MAX_BLOCK bytes.
bool var_get_block(const var_list& get, kv_buffer& block);
bool var_set_block(const var_list& set, kv_buffer& block);
// The text of one value by its variable's type.
std::string var_value_text(const adapter_var& v, const uint8_t* value, size_t length, bool dotted);
// Fills the get list's texts from a reply: one leading byte, then {group, index, length, value}
// entries. An entry of a variable not in the table prints "Unknown var (g,i)" and is skipped.
// false when an entry does not fit the reply.
bool var_read_reply(const uint8_t* data, size_t size, var_list& get);

// Blocking: sends the block for the print server `a` and waits for the answer. var_set: 1 when
// the reply is not an error. var_get: 1 when the reply could be read, the list's texts filled.
int var_set(const kv_adapter& a, const var_list& set);
int var_get(const kv_adapter& a, var_list& get);

}  // namespace kv
