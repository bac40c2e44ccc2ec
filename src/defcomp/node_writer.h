// The node file writer: turns a list of definition nodes into the binary records that
// read_nodes reads back. Records are little-endian 32-bit words and texts each followed by
// "$$$"; see node_file.h for the layout.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/node.h"

namespace kv {

// Writes base_name + ".b" from the nodes in order (nodes of kinds the format does not hold are
// left out). The file is written to a temporary file in the same directory and renamed over the
// target only when every record was written, so a failed compile never leaves a partial file
// and keeps the old one. The new file has mode 0755. 0, or -1 after a message on standard error.
int write_compiled_file(const std::vector<const node*>& nodes, const std::string& base_name);
// The same for a null-ended array.
int write_compiled_file(const node* const* nodes, const std::string& base_name);

// One node by its kind, at the descriptor's current position: 0 or -1. Kinds the format does
// not hold write nothing and succeed.
int write_node_ptr(int fd, const node* n);
// The text and "$$$"; adds length + 3 to total and 1 to count. -1 for a text the format cannot
// hold ("$$$" inside, or a trailing '$') and for a failed write.
int write_string(int fd, std::string_view text, int32_t& total, int32_t& count);
// The 4 bytes of value, little-endian.
int write_int(int fd, int32_t value);

// True when the text can be stored in a node file.
bool node_text_storable(std::string_view text);

}  // namespace kv
