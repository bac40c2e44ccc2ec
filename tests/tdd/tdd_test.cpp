// The tag dictionary stream and tag/value lists: every tag type, exact bytes, and truncations.
#include <gtest/gtest.h>

#include <cstring>

#include "tdd/tdd.h"

namespace kv {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Checks the reader of tag definition streams and the encoder and decoder of tag/value lists, byte
// for byte. Input is built by chained calls that append big-endian fields to a buffer, and
// full_dictionary() supplies one definition of each type for several tests. Loading fills a table
// shared by the whole process, which the fixture clears after each test. The value tests load that
// dictionary first, since a list on the wire carries only tag indexes and the type of each value
// comes from the table.
struct stream {
  kv_buffer b;
  stream& u8(int v) {
    kv_put_u8(b, static_cast<uint8_t>(v));
    return *this;
  }
  stream& u16(int v) {
    kv_put_u16(b, static_cast<uint16_t>(v));
    return *this;
  }
  stream& u32(uint32_t v) {
    kv_put_u32(b, v);
    return *this;
  }
  stream& str(const std::string& s) {
    kv_put_string(b, s);
    return *this;
  }
  stream& raw(std::initializer_list<int> v) {
    for (int x : v) u8(x);
    return *this;
  }
  // command, subcommand, index, name, description, type, access
  stream& head(int index, const std::string& name, int type) {
    // What follows the access byte depends on the type, and the caller appends it. Floats, array
    // indexes and array ends have nothing more; the other types in full_dictionary() do.
    return u16(4).u16(240).u16(index).str(name).str("about " + name).u8(type).u8(TAG_READ_WRITE);
  }
};

// One definition of every type, at the position equal to its index.
stream full_dictionary() {
  stream s;
  // Has to match the number of head() calls below, as the reader goes by this count.
  s.u16(18);
  s.head(0, "info", TAG_INFORMATION).raw({1, 7, 0});
  // The first byte is the length of the block behind it: 3 bytes, area 2 and reference 0x0102.
  s.head(1, "info_param", TAG_INFORMATION_PARAM).raw({3, 2, 0x01, 0x02, 0});
  s.head(2, "name", TAG_STRING).raw({2, 1, 32, 0});
  s.head(3, "flags", TAG_BYTE).raw({2, 0, 1, 0}).u8(9).str("nine");
  s.head(4, "port", TAG_INTEGER).raw({4, 0, 1, 0xFF, 0xFF, 0});
  // Length 4, then a two-byte minimum of 1 and a two-byte maximum of 0xFFFF. The long types below
  // use length 8 with four bytes for each limit.
  s.head(5, "count", TAG_POSITIVE_INTEGER).raw({4, 0, 0, 0, 100, 0});
  s.head(6, "size", TAG_LONG).raw({8, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF, 0});
  s.head(7, "total", TAG_POSITIVE_LONG).raw({8, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0});
  s.head(8, "gateway", TAG_IP_ADDRESS).raw({0});
  s.head(9, "ratio", TAG_FLOAT);
  s.head(10, "mode", TAG_ENUM_BYTE).raw({2, 0, 2, 0}).u8(1).str("on").u8(0).str("off");
  // For types with named values the block holds a count: 0, 2 announces two entries. Each entry is
  // a value followed by its name, and the value is as wide as the type: one byte here, four for
  // the long types, two for the word types.
  s.head(11, "speed", TAG_ENUM_LONG).raw({2, 0, 1, 0}).u32(100000).str("fast");
  s.head(12, "media", TAG_ENUM_WORD).raw({2, 0, 2, 0}).u16(300).str("A4").u16(301).str("Letter");
  s.head(13, "bits", TAG_MASK_BYTE).raw({2, 0, 1, 0}).u8(4).str("four");
  s.head(14, "lbits", TAG_MASK_LONG).raw({2, 0, 1, 0}).u32(0x10000).str("high");
  s.head(15, "wbits", TAG_MASK_WORD).raw({2, 0, 1, 0}).u16(0x100).str("mid");
  s.head(16, "slot", TAG_INDEX_OF_ARRAY);
  s.head(17, "slot_end", TAG_END_ARRAY);
  return s;
}

class TagDictionary : public testing::Test {
 protected:
  // The table outlives the test, so definitions left in it would show up in the next one.
  void TearDown() override { tag_table().clear(); }
  int load(const stream& s) { return tag_read_definitions(s.b.data(), s.b.size()); }
};

TEST_F(TagDictionary, ReadsEveryType) {
  stream s = full_dictionary();
  ASSERT_EQ(load(s), 0);
  const auto& d = tag_table().defs;
  ASSERT_EQ(d.size(), 18u);
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].tag_index, i);
    EXPECT_EQ(d[i].command, 4);
    EXPECT_EQ(d[i].subcommand, 240);
    EXPECT_EQ(d[i].access, TAG_READ_WRITE);
    EXPECT_EQ(d[i].description, "about " + d[i].name);
  }
  EXPECT_EQ(d[0].info_area, 7);
  EXPECT_EQ(d[1].info_area, 2);
  // The bytes 0x01, 0x02 are read high byte first.
  EXPECT_EQ(d[1].ref_index, 0x0102);
  EXPECT_EQ(d[2].min_length, 1);
  EXPECT_EQ(d[2].max_length, 32);
  EXPECT_EQ(d[3].values, (std::vector<tag_value_name>{{9, "nine"}}));
  EXPECT_EQ(d[4].min, 1u);
  EXPECT_EQ(d[4].max, 65535u);
  EXPECT_EQ(d[6].min, 1u);
  EXPECT_EQ(d[6].max, 0x7FFFFFFFu);
  EXPECT_EQ(d[7].max, 0xFFFFFFFFu);
  // The values keep their order in the stream; they aren't sorted by number.
  EXPECT_EQ(d[10].values, (std::vector<tag_value_name>{{1, "on"}, {0, "off"}}));
  EXPECT_EQ(d[11].values, (std::vector<tag_value_name>{{100000, "fast"}}));
  EXPECT_EQ(d[12].values, (std::vector<tag_value_name>{{300, "A4"}, {301, "Letter"}}));
  EXPECT_EQ(d[12].list_count, 2);
  EXPECT_EQ(d[14].values, (std::vector<tag_value_name>{{0x10000, "high"}}));
  EXPECT_EQ(d[15].values, (std::vector<tag_value_name>{{0x100, "mid"}}));
  EXPECT_EQ(tag_index_by_name("media"), 12);
  EXPECT_EQ(tag_def_by_index(16)->type, TAG_INDEX_OF_ARRAY);
  // Indexes run from 0 to 17, so 18 is the first unknown one, and the answer is null.
  EXPECT_EQ(tag_def_by_index(18), nullptr);
}

TEST_F(TagDictionary, EmptyAndDuplicateNames) {
  stream empty;
  empty.u16(0);
  ASSERT_EQ(load(empty), 0);
  EXPECT_TRUE(tag_table().defs.empty());
  EXPECT_EQ(tag_index_by_name("anything"), -1);

  stream dup;
  dup.u16(2);
  dup.head(0, "same", TAG_FLOAT);
  dup.head(1, "same", TAG_FLOAT);
  ASSERT_EQ(load(dup), 0);
  // Both definitions load, and the lookup by name gives the first.
  EXPECT_EQ(tag_index_by_name("same"), 0);
}

TEST_F(TagDictionary, IpAddressTypeIsFollowedByExactlyOneByte) {
  stream s;
  s.u16(2);
  // A non-zero byte shows that its value doesn't matter. If the reader took none or two bytes
  // here, the next definition would start at the wrong place and "after" would not be found.
  s.head(0, "gw", TAG_IP_ADDRESS).raw({0xEE});
  s.head(1, "after", TAG_FLOAT);
  ASSERT_EQ(load(s), 0);
  EXPECT_EQ(tag_table().defs.at(1).name, "after");
}

TEST_F(TagDictionary, TagsAreFoundByTheirIndexNotTheirPosition) {
  stream s;
  s.u16(2);
  // Index 40 is far beyond the two positions in the table, so finding it proves that lookup
  // compares indexes. In the same way index 0 must give null below although position 0 is filled.
  s.head(40, "far", TAG_INTEGER).raw({4, 0, 0, 0, 9, 0});
  s.head(3, "near", TAG_STRING).raw({2, 0, 9, 0});
  ASSERT_EQ(load(s), 0);
  ASSERT_NE(tag_def_by_index(40), nullptr);
  EXPECT_EQ(tag_def_by_index(40)->name, "far");
  EXPECT_EQ(tag_def_by_index(3)->name, "near");
  EXPECT_EQ(tag_def_by_index(0), nullptr);
}

// Every cut of a full stream is an error that keeps the definitions wholly read before it.
TEST_F(TagDictionary, TruncationAtEveryByte) {
  stream s = full_dictionary();
  // Stops short of the full size, so at least one byte is missing in each round; at 0 and 1 not
  // even the count is complete.
  for (size_t cut = 0; cut < s.b.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // A heap block as long as the cut lets a memory checker catch a read beyond it. The empty cut
    // gets one byte.
    std::unique_ptr<uint8_t[]> part(new uint8_t[cut ? cut : 1]);
    std::memcpy(part.get(), s.b.data(), cut);
    CaptureStderr();
    EXPECT_EQ(tag_read_definitions(part.get(), cut), -1);
    EXPECT_FALSE(GetCapturedStderr().empty());
    // The last definition is never complete, so fewer than 18 can have been read.
    EXPECT_LT(tag_table().defs.size(), 18u);
  }
}

TEST_F(TagDictionary, InconsistentDefinitions) {
  struct Case {
    const char* what;
    stream s;
  };
  // The first case offers 2 bytes of limits where a long needs 8. The second announces 0xFFFF
  // values and has none behind the count.
  Case cases[] = {
      {"limits block shorter than its type's fields", stream().u16(1).head(0, "x", TAG_LONG).raw({2, 0, 1, 0})},
      {"value list longer than the stream", stream().u16(1).head(0, "x", TAG_ENUM_WORD).raw({2, 0xFF, 0xFF, 0})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureStderr();
    EXPECT_EQ(load(c.s), -1);
    // Also ends the capture: only one can be active, so the next round could not start its own
    // without this.
    GetCapturedStderr();
  }
}

class TagValues : public TagDictionary {
 protected:
  void SetUp() override {
    stream s = full_dictionary();
    // The count is stored high byte first, so b[1] is its low byte, and 18 becomes 19 without
    // rebuilding the stream.
    s.b[1] = 19;  // one more definition: tag 18, a type whose size is not known
    // The definition itself loads without error; it is encoding or decoding a value of this type
    // that has to fail.
    s.head(18, "odd", 99);
    ASSERT_EQ(load(s), 0);
  }
  // Fields a type doesn't use stay at their defaults, which the comparison with the decoded list
  // relies on.
  tag_var var(int index, uint32_t value = 0, std::string text = {}, std::array<uint8_t, 4> ip = {}) {
    tag_var v;
    v.tag_index = static_cast<uint16_t>(index);
    v.value = value;
    v.text = std::move(text);
    v.ip = ip;
    return v;
  }
};

TEST_F(TagValues, EncodesEveryTypeExactly) {
  struct Case {
    const char* what;
    tag_var_list list;
    kv_buffer wire;
  };
  auto w = [](std::initializer_list<int> v) {
    kv_buffer b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
  };
  // Each wire image is a two-byte count, then for each entry a two-byte index and a value laid out
  // by type. Text "abc" for tag 2 becomes 0, 2, 3, the letters and a zero that the length 3
  // doesn't count. The word 301 is 1, 45 (256 + 45), and the long 100000 is 0, 1, 0x86, 0xA0.
  // Information, parameter and array-end tags carry two zero bytes, a float nothing after its
  // index.
  const Case cases[] = {
      {"empty list", {}, w({0, 0})},
      {"text", {var(2, 0, "abc")}, w({0, 1, 0, 2, 3, 'a', 'b', 'c', 0})},
      {"address", {var(8, 0, "", {10, 0, 0, 1})}, w({0, 1, 0, 8, 10, 0, 0, 1})},
      {"information and integer", {var(0), var(4, 300)}, w({0, 2, 0, 0, 0, 0, 0, 4, 0x01, 0x2C})},
      {"float", {var(9)}, w({0, 1, 0, 9})},
      {"byte types", {var(3, 9), var(10, 1), var(13, 4), var(16, 2)}, w({0, 4, 0, 3, 9, 0, 10, 1, 0, 13, 4, 0, 16, 2})},
      {"word types", {var(5, 100), var(12, 301), var(15, 0x100)}, w({0, 3, 0, 5, 0, 100, 0, 12, 1, 45, 0, 15, 1, 0})},
      {"long types", {var(6, 0x01020304), var(7, 0xFFFFFFFE), var(11, 100000), var(14, 0x10000)},
       w({0, 4, 0, 6, 1, 2, 3, 4, 0, 7, 0xFF, 0xFF, 0xFF, 0xFE, 0, 11, 0, 1, 0x86, 0xA0, 0, 14, 0, 1, 0, 0})},
      {"parameter and end of array", {var(1), var(17)}, w({0, 2, 0, 1, 0, 0, 0, 17, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kv_buffer out = w({0xAA});  // the list is appended after what the buffer holds
    size_t len = 0;
    ASSERT_EQ(put_tag_vars(c.list, out, len), 0);
    // len counts the bytes of this list only, not the 0xAA that was there before.
    EXPECT_EQ(len, c.wire.size());
    EXPECT_EQ(kv_buffer(out.begin() + 1, out.end()), c.wire);

    tag_var_list back;
    ASSERT_EQ(get_tag_vars(back, c.wire.data(), c.wire.size()), 0);
    EXPECT_EQ(back, c.list);
  }
}

TEST_F(TagValues, EncoderRefusals) {
  kv_buffer out;
  size_t len = 0;
  CaptureStderr();
  // The first entry is valid and the second has an unknown index. The check that out is empty at
  // the end shows that the good entry isn't left behind either.
  EXPECT_EQ(put_tag_vars({var(2, 0, "ok"), var(77)}, out, len), -1);
  EXPECT_NE(GetCapturedStderr().find("INCORRECT TAG INDEX : 77"), std::string::npos);
  CaptureStderr();
  // The length field is one byte, so 255 is the longest text and 256 is one too many.
  EXPECT_EQ(put_tag_vars({var(2, 0, std::string(256, 'x'))}, out, len), -1);
  EXPECT_EQ(put_tag_vars({var(18)}, out, len), -1);
  GetCapturedStderr();
  EXPECT_TRUE(out.empty());
}

TEST_F(TagValues, DecoderStopsAtWhatItCannotRead) {
  struct Case {
    const char* what;
    kv_buffer wire;
    size_t kept;
  };
  // Each case but the last starts with tag 3 and value 9, which has to be kept. In the third the
  // count says 3 but the bytes end after tag 4 with value 1, so two entries stay.
  const Case cases[] = {
      {"unknown tag index", {0, 2, 0, 3, 9, 0, 99, 1}, 1},
      {"type of unknown size", {0, 2, 0, 3, 9, 0, 18, 1}, 1},
      {"count larger than the entries", {0, 3, 0, 3, 9, 0, 4, 0, 1}, 2},
      {"no count", {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tag_var_list out;
    CaptureStderr();
    EXPECT_EQ(get_tag_vars(out, c.wire.data(), c.wire.size()), -1);
    EXPECT_FALSE(GetCapturedStderr().empty());
    EXPECT_EQ(out.size(), c.kept);
  }
}

TEST_F(TagValues, TruncationAtEveryByte) {
  // Mixes text, address, long, word, byte and information, so cuts fall inside values of different
  // widths.
  tag_var_list list = {var(2, 0, "text"), var(8, 0, "", {1, 2, 3, 4}), var(7, 5), var(12, 7), var(3, 1), var(0)};
  kv_buffer wire;
  size_t len = 0;
  ASSERT_EQ(put_tag_vars(list, wire, len), 0);
  for (size_t cut = 0; cut < wire.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::unique_ptr<uint8_t[]> part(new uint8_t[cut ? cut : 1]);
    std::memcpy(part.get(), wire.data(), cut);
    tag_var_list out;
    CaptureStderr();
    EXPECT_EQ(get_tag_vars(out, part.get(), cut), -1);
    GetCapturedStderr();
    // Entries read before the cut must be whole and equal to the originals; a half-read one may
    // not appear. The text entry ends at byte 10 and the address at 16, so a cut at 12 can leave
    // only the text.
    EXPECT_LT(out.size(), list.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], list[i]);
  }
}

}  // namespace
}  // namespace kv
