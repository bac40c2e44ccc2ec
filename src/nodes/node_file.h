// The node file reader. A node file is a sequence of records with no header:
//   record type (int32), total_len (int32), count (int32), count texts each followed by "$$$"
//   (total_len bytes in all), then the record's int32 fields; all little-endian.
// Types: 1 STRING, 2 SCLIST (followed by one type 5 record per item), 3 NUMBER, 4 MENU (followed
// by its item-name block: total_len, count, names), 5 list item, 6 DDD, 7 PDD.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/node.h"

namespace kv {

// Record type numbers (not the node kinds).
constexpr int32_t REC_STRING = 1;
constexpr int32_t REC_SCLIST = 2;
constexpr int32_t REC_NUMBER = 3;
constexpr int32_t REC_MENU = 4;
constexpr int32_t REC_LIST_ITEM = 5;
constexpr int32_t REC_DDD = 6;
constexpr int32_t REC_PDD = 7;

// Texts per record. The number of records is bounded only by the file's size.
constexpr int MAX_RECORD_TEXTS = 100;
// A file bigger than this is refused.
constexpr size_t MAX_NODE_FILE = 16u * 1024u * 1024u;

// Reads a node file: "The Top Menu" (kind 1) holding every node of the file in file order, or
// null when the file cannot be read or holds no node. A damaged record ends the read with a
// message on standard error; the nodes before it are returned.
node_ptr read_nodes(const std::string& path);
// The same over bytes in memory.
node_ptr read_nodes_buffer(const uint8_t* data, size_t size);

// Ends a text at its first "$$$".
std::string_view cut_at_separator(std::string_view text);

}  // namespace kv
