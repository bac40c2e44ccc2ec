// Readable dumps of replies into the protocol trace: printer entries (area 0x2), operator panels
// (0x8000), status blocks (0x80000) and tag/value replies (0x80). They never change what the
// library does, and never show a community: those are printers' passwords.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/types.h"

namespace kv {

// Fixed names for the trace: printer models, print-server (adapter) types, feature bits and
// print-head kinds.
std::string kv_printer_model_name(uint16_t model);
const char* kv_adapter_type_name(uint16_t type);
// The names of the set bits, each after a blank, in the trace's order.
std::string kv_feature_names(uint16_t features);
const char* kv_print_head_name(uint8_t kind);

// A network text made safe for the trace: control characters become '.'.
std::string kv_trace_text(std::string_view text);

// The printer entry of a (1, 8) reply; `data` is the reply, hex-dumped with its communities
// masked when the entry has an information block.
void dump_printer_entry(const kv_printer_entry& entry, const uint8_t* data, size_t size);
// `attr_index`: where the LED values (text panels) or the attribute bytes begin in the reply.
void dump_panel(const kv_panel& panel, const uint8_t* data, size_t size, size_t attr_index);
// A (3, 4) status block: the raw block when `raw` is set (for the NPA and SNMP kinds), then its
// text. Reads the block itself; a malformed block gives one line saying so.
void dump_status_reply(const uint8_t* data, size_t length, int raw);
// The text dump_status_reply writes for a decoded status (without the surrounding lines).
std::string kv_status_text(const kv_status& status);
void dump_tag_vars_reply(uint8_t command, const uint8_t* data, size_t size);

}  // namespace kv
