// The tag dictionary and the tag/value lists. Every read goes through a bounded cursor, and a
// tag's type is found by its tag index (never by using the index as a table position), so a
// short, inconsistent or unknown input is an error and never an out-of-bounds access.
#include "tdd/tdd.h"

#include <cstdio>

#include "client/trace.h"

namespace kv {

namespace {

bool tracing() { return debug_on(KV_TRACE_TAGS); }

// The range test leans on the numeric order of the tag constants: whatever is numbered from
// TAG_ENUM_BYTE to TAG_MASK_WORD is read as having a value list, so a new constant placed between
// them becomes a list type too. TAG_BYTE is tested on its own.
bool list_type(uint8_t type) { return type == TAG_BYTE || (type >= TAG_ENUM_BYTE && type <= TAG_MASK_WORD); }

// Bytes of one value of a list type's value list.
size_t list_value_size(uint8_t type) {
  switch (type) {
    case TAG_ENUM_LONG:
    case TAG_MASK_LONG: return 4;
    case TAG_ENUM_WORD:
    case TAG_MASK_WORD: return 2;
    default: return 1;
  }
}

// Widens a value of 1, 2 or 4 bytes to 32 bits. The size comes from list_value_size, so the
// default branch stands for 4. A failed read of 1 or 2 bytes leaves v as it was.
bool read_value(kv_reader& r, size_t size, uint32_t& v) {
  uint8_t b = 0;
  uint16_t w = 0;
  switch (size) {
    case 1:
      if (!kv_get_u8(r, b)) return false;
      v = b;
      return true;
    case 2:
      if (!kv_get_u16(r, w)) return false;
      v = w;
      return true;
    default:
      return kv_get_u32(r, v) != 0;
  }
}

// The limits inside a definition's counted block.
bool read_limits(tag_def& d, kv_reader& block) {
  uint16_t a = 0, b = 0;
  switch (d.type) {
    case TAG_INFORMATION:
      return kv_get_u8(block, d.info_area) != 0;
    case TAG_INFORMATION_PARAM:
      return kv_get_u8(block, d.info_area) && kv_get_u16(block, d.ref_index);
    case TAG_STRING:
      return kv_get_u8(block, d.min_length) && kv_get_u8(block, d.max_length);
    case TAG_INTEGER:
    case TAG_POSITIVE_INTEGER:
      // Both halves are read before either is stored, so a block that ends after the first limit
      // changes neither d.min nor d.max.
      if (!kv_get_u16(block, a) || !kv_get_u16(block, b)) return false;
      d.min = a;
      d.max = b;
      return true;
    case TAG_LONG:
    case TAG_POSITIVE_LONG:
      return kv_get_u32(block, d.min) && kv_get_u32(block, d.max);
    default:
      // Only the count sits inside the block; the entries follow it in the outer stream and are
      // read by read_definition. That caller's case labels keep unknown types from reaching this
      // branch.
      return kv_get_u16(block, d.list_count) != 0;  // list types
  }
}

// One definition; false when the stream does not hold it whole.
bool read_definition(kv_reader& r, tag_def& d) {
  // The short-circuit chain is the field order of the stream, and type has to be known before the
  // rest can be read. Moving a field here would shift every one after it.
  if (!kv_get_u16(r, d.command) || !kv_get_u16(r, d.subcommand) || !kv_get_u16(r, d.tag_index) ||
      !kv_get_string(r, d.name) || !kv_get_string(r, d.description) || !kv_get_u8(r, d.type) ||
      !kv_get_u8(r, d.access))
    return false;
  if (tracing()) std::fprintf(debug_file, "%s\n", tag_type_name(d.type));
  switch (d.type) {
    case TAG_INFORMATION:
    case TAG_INFORMATION_PARAM:
    case TAG_STRING:
    case TAG_INTEGER:
    case TAG_POSITIVE_INTEGER:
    case TAG_LONG:
    case TAG_POSITIVE_LONG:
    case TAG_BYTE:
    case TAG_ENUM_BYTE:
    case TAG_ENUM_LONG:
    case TAG_ENUM_WORD:
    case TAG_MASK_BYTE:
    case TAG_MASK_LONG:
    case TAG_MASK_WORD: {
      uint8_t len = 0, skipped = 0;
      std::string bytes;
      // The limits come as a block with its own length, followed by one byte that is read and
      // dropped. The block is taken from r whole, so bytes that read_limits does not use cannot
      // shift the next field: a TAG_STRING block of 4 bytes gives min_length and max_length from
      // the first two and ignores the others.
      if (!kv_get_u8(r, len) || !kv_get_bytes(r, len, bytes) || !kv_get_u8(r, skipped)) return false;
      kv_reader block(bytes);
      if (!read_limits(d, block)) return false;
      if (list_type(d.type)) {
        // Each entry takes at least its value and an empty counted string.
        size_t vsize = list_value_size(d.type);
        // Checks the count against the bytes left before reserve allocates for it. With 2-byte
        // values and 20 bytes left, 20 / (2 + 2) = 5 entries can fit, so a count of 6 is refused
        // at once.
        if (d.list_count > r.remaining() / (vsize + 2)) return false;
        d.values.reserve(d.list_count);
        for (uint16_t i = 0; i < d.list_count; ++i) {
          tag_value_name e;
          if (!read_value(r, vsize, e.value) || !kv_get_string(r, e.text)) return false;
          d.values.push_back(std::move(e));
        }
      }
      return true;
    }
    case TAG_IP_ADDRESS: {
      uint8_t skipped = 0;
      // An address definition has no counted block, just one byte that must be consumed to reach
      // the next definition.
      return kv_get_u8(r, skipped) != 0;
    }
    default:
      return true;  // 10, 17, 18 and unknown types carry nothing more
  }
}

// The value bytes of one tag/value entry by the tag's type.
bool get_value(kv_reader& r, uint8_t type, tag_var& v) {
  std::string_view empty;
  uint8_t b = 0;
  uint16_t w = 0;
  switch (type) {
    case TAG_INFORMATION:
    case TAG_INFORMATION_PARAM:
    case TAG_END_ARRAY:
      // These types have no value to keep, yet the stream carries a counted string for them. It
      // has to be read past, or the next entry's tag index would be taken from the wrong place.
      return kv_get_string_ref(r, empty) != 0;
    case TAG_STRING:
      return kv_get_string(r, v.text) != 0;
    case TAG_BYTE:
    case TAG_ENUM_BYTE:
    case TAG_MASK_BYTE:
    case TAG_INDEX_OF_ARRAY:
      if (!kv_get_u8(r, b)) return false;
      v.value = b;
      return true;
    case TAG_INTEGER:
    case TAG_POSITIVE_INTEGER:
    case TAG_ENUM_WORD:
    case TAG_MASK_WORD:
      if (!kv_get_u16(r, w)) return false;
      v.value = w;
      return true;
    case TAG_LONG:
    case TAG_POSITIVE_LONG:
    case TAG_ENUM_LONG:
    case TAG_MASK_LONG:
      return kv_get_u32(r, v.value) != 0;
    case TAG_IP_ADDRESS:
      return kv_get_ip(r, v.ip.data()) != 0;
    case TAG_FLOAT:
      // Nothing is read and v keeps its initial value; put_value likewise writes nothing for this
      // type, so the two stay in step.
      return true;
    default:
      return false;  // a type whose size is not known: the rest of the list cannot be found
  }
}

// The counterpart of get_value: each type must take the same form in both switches, or a list
// written here could not be read back. False means that kv_put_string refused the text or that the
// type is not one of those named.
bool put_value(kv_buffer& b, uint8_t type, const tag_var& v) {
  switch (type) {
    case TAG_INFORMATION:
    case TAG_INFORMATION_PARAM:
    case TAG_END_ARRAY:
      kv_put_string(b, "");
      return true;
    case TAG_STRING:
      return kv_put_string(b, v.text) >= 0;
    case TAG_BYTE:
    case TAG_ENUM_BYTE:
    case TAG_MASK_BYTE:
    case TAG_INDEX_OF_ARRAY:
      // Only the low 8 bits are written, so a value of 300 would go out as 44; the caller has to
      // keep the value within the type's width.
      kv_put_u8(b, static_cast<uint8_t>(v.value));
      return true;
    case TAG_INTEGER:
    case TAG_POSITIVE_INTEGER:
    case TAG_ENUM_WORD:
    case TAG_MASK_WORD:
      kv_put_u16(b, static_cast<uint16_t>(v.value));
      return true;
    case TAG_LONG:
    case TAG_POSITIVE_LONG:
    case TAG_ENUM_LONG:
    case TAG_MASK_LONG:
      kv_put_u32(b, v.value);
      return true;
    case TAG_IP_ADDRESS:
      kv_put_ip(b, v.ip.data());
      return true;
    case TAG_FLOAT:
      return true;
    default:
      return false;
  }
}

// The put flag only selects the wording. For a get, data and size describe the whole input buffer,
// including any bytes after the last entry.
void trace_result(bool put, size_t entries, const uint8_t* data, size_t size) {
  if (!tracing()) return;
  std::fputs(" -------------------- results -----------\n", debug_file);
  std::fprintf(debug_file, " Number of Tag entris = '%d'.\n", static_cast<int>(entries));
  std::fprintf(debug_file, " Buffer size of DS    = '%d'.\n", static_cast<int>(size));
  std::fputs(put ? " This is the response back to the client :\n" : " This is the response received by the client :\n",
             debug_file);
  std::fputs(put ? " -----------------  START OF PUT  --------------------\n"
                 : " ----------------  START OF GET  ------------------\n",
             debug_file);
  debug_hex_dump(data, size, 1);
  std::fputs(put ? " -----------  End of PUT    ------------------\n" : " ----------------  End of GET    ------------------\n",
             debug_file);
  std::fputs(put ? "----------------- End of put_tag_vars() ---------------------\n"
                 : "--------------- End of get_tag_vars() ---------------------\n",
             debug_file);
}

}  // namespace

// Built on the first call and shared from then on by the name and index lookups, and through them
// by put_tag_vars and get_tag_vars. Until definitions have been read into it, every index is
// unknown.
tag_dictionary& tag_table() {
  static tag_dictionary table;
  return table;
}

const char* tag_type_name(int type) {
  switch (type) {
    case TAG_INFORMATION: return "Information";
    case TAG_INFORMATION_PARAM: return "Information with parameter";
    case TAG_STRING: return "String";
    case TAG_BYTE: return "byte";
    case TAG_INTEGER: return "Integer";
    case TAG_POSITIVE_INTEGER: return "Positive Integer";
    case TAG_LONG: return "Long";
    case TAG_POSITIVE_LONG: return "Positive Long";
    case TAG_IP_ADDRESS: return "IP address";
    case TAG_FLOAT: return "Float";
    case TAG_ENUM_BYTE: return "enum_byte";
    case TAG_ENUM_LONG: return "enum_long";
    case TAG_ENUM_WORD: return "enum_word";
    case TAG_MASK_BYTE: return "mask byte";
    case TAG_MASK_LONG: return "mask long";
    case TAG_MASK_WORD: return "mask word";
    case TAG_INDEX_OF_ARRAY: return "Index of array";
    case TAG_END_ARRAY: return "End array";
    default: return "Unknown";
  }
}

// The old content goes first, so a reply without even a count leaves the dictionary empty. A
// definition that fails is never stored, not even in part.
int tag_read_definitions(tag_dictionary& dict, const uint8_t* data, size_t size) {
  dict.clear();
  kv_reader r(data, size);
  uint16_t count = 0;
  if (!kv_get_u16(r, count)) {
    std::fputs("Tag dictionary: the reply holds no definition count\n", stderr);
    return -1;
  }
  for (uint16_t i = 0; i < count; ++i) {
    tag_def d;
    if (!read_definition(r, d)) {
      std::fprintf(stderr, "Tag dictionary: definition %u of %u is incomplete or malformed; %u kept\n",
                   static_cast<unsigned>(i + 1), static_cast<unsigned>(count), static_cast<unsigned>(i));
      return -1;
    }
    // Must come before the push_back: defs.size() is then the position the new definition will
    // get, and d has not been moved from yet. For a repeated index emplace changes nothing, so the
    // later definition stays in defs but is not reached by index.
    dict.by_index.emplace(d.tag_index, dict.defs.size());
    dict.defs.push_back(std::move(d));
  }
  return 0;
}

int tag_read_definitions(const uint8_t* data, size_t size) { return tag_read_definitions(tag_table(), data, size); }

// Scans in stream order. A tag index has 16 bits, so -1 cannot be mistaken for one.
int tag_index_by_name(std::string_view name) {
  for (const tag_def& d : tag_table().defs)
    if (d.name == name) return d.tag_index;
  return -1;
}

// The pointer leads into the defs vector, so it must not be kept across another
// tag_read_definitions, which clears and refills that vector.
const tag_def* tag_def_by_index(uint16_t tag_index) {
  const tag_dictionary& t = tag_table();
  auto it = t.by_index.find(tag_index);
  return it == t.by_index.end() ? nullptr : &t.defs[it->second];
}

int put_tag_vars(const tag_var_list& list, kv_buffer& out, size_t& length) {
  if (tracing()) std::fputs("----------------- Start of put_tag_vars() ---------------------\n", debug_file);
  // The count field has 16 bits: 65535 entries still fit, while 65536 would be written as 0.
  if (list.size() > 0xFFFF) {
    std::fputs("put_tag_vars: too many tag entries\n", stderr);
    return -1;
  }
  // The stream is built in a local buffer and appended only once every entry has been coded; that
  // is what leaves out and length untouched on an error.
  kv_buffer b;
  kv_put_u16(b, static_cast<uint16_t>(list.size()));
  for (const tag_var& v : list) {
    // The stream carries the index but not the type, so the writer and the reader of a list need
    // matching definitions to agree on the size of each value.
    const tag_def* d = tag_def_by_index(v.tag_index);
    if (!d) {
      std::fprintf(stderr, "\nINCORRECT TAG INDEX : %u\nThis tag index does not exist.\n", v.tag_index);
      return -1;
    }
    if (tracing()) std::fprintf(debug_file, "Adding tag type: %s\n", tag_type_name(d->type));
    kv_put_u16(b, v.tag_index);
    if (!put_value(b, d->type, v)) {
      if (d->type == TAG_STRING)
        std::fprintf(stderr, "put_tag_vars: the value of tag %u is longer than 255 bytes\n", v.tag_index);
      else
        std::fprintf(stderr, "put_tag_vars: tag %u has the unknown type %u\n", v.tag_index, d->type);
      return -1;
    }
  }
  trace_result(true, list.size(), b.data(), b.size());
  // The length covers this list alone, not all of out: an empty list appended to 10 bytes already
  // there gives a length of 2 and leaves out with 12.
  length = b.size();
  out.insert(out.end(), b.begin(), b.end());
  return 0;
}

int get_tag_vars(tag_var_list& out, const uint8_t* data, size_t size) {
  if (tracing()) std::fputs("----------------- Start of get_tag_vars() ---------------------\n", debug_file);
  out.clear();
  kv_reader r(data, size);
  uint16_t count = 0;
  if (!kv_get_u16(r, count)) {
    std::fputs("get_tag_vars: the reply holds no entry count\n", stderr);
    return -1;
  }
  for (uint16_t i = 0; i < count; ++i) {
    tag_var v;
    if (!kv_get_u16(r, v.tag_index)) {
      std::fprintf(stderr, "get_tag_vars: the reply ends after %u of %u entries\n", static_cast<unsigned>(i),
                   static_cast<unsigned>(count));
      return -1;
    }
    const tag_def* d = tag_def_by_index(v.tag_index);
    if (!d) {
      std::fprintf(stderr, "\nINCORRECT TAG INDEX : %u\nThis tag index does not exist.\n", v.tag_index);
      return -1;
    }
    if (tracing()) std::fprintf(debug_file, "Getting tag type: %s\n", tag_type_name(d->type));
    // An entry has no overall length, so after a value that cannot be decoded the start of the
    // next one is unknown and reading has to stop. The failed entry is not added to out.
    if (!get_value(r, d->type, v)) {
      std::fprintf(stderr, "get_tag_vars: the value of tag %u (%s) is incomplete or of an unknown type\n",
                   v.tag_index, tag_type_name(d->type));
      return -1;
    }
    out.push_back(std::move(v));
  }
  trace_result(false, out.size(), data, size);
  return 0;
}

void tag_vars_free(tag_var_list& list) { list.clear(); }

}  // namespace kv
