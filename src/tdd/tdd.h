// The tag dictionary (the server's description of every setting) and the tag/value lists coded
// by it. One dictionary per program, fetched once after registering with the server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/types.h"
#include "client/wire.h"

namespace kv {

struct tag_dictionary {
  std::vector<tag_def> defs;  // in stream order
  // tag_index -> position in defs; the first definition of an index wins.
  std::unordered_map<uint16_t, size_t> by_index;
  void clear() {
    defs.clear();
    by_index.clear();
  }
};

// The program's dictionary.
tag_dictionary& tag_table();

// Replaces the dictionary with the definitions of a (6, 7) reply. 0; -1 when the stream ends
// early or holds an inconsistent definition (message on standard error): the definitions read
// before the fault stay.
int tag_read_definitions(const uint8_t* data, size_t size);
int tag_read_definitions(tag_dictionary& dict, const uint8_t* data, size_t size);
// The tag_index of the first definition with that name, -1 when there is none.
int tag_index_by_name(std::string_view name);
// The definition of a tag index, null when the dictionary holds none.
const tag_def* tag_def_by_index(uint16_t tag_index);
// The trace word of a tag type ("String", "Integer", ...; "Unknown" for others).
const char* tag_type_name(int type);

// Appends the tag/value stream of the list to `out` (count first) and stores its length.
// 0; -1 (out unchanged) for an entry whose tag the dictionary does not hold or whose text is
// longer than 255 bytes.
int put_tag_vars(const tag_var_list& list, kv_buffer& out, size_t& length);
// Decodes a tag/value stream. 0; -1 when the stream ends early or names a tag the dictionary
// does not hold (message on standard error): `out` then holds the entries read before the fault.
int get_tag_vars(tag_var_list& out, const uint8_t* data, size_t size);
void tag_vars_free(tag_var_list& list);

}  // namespace kv
