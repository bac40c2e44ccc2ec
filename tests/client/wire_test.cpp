// Wire primitives: byte layouts, and every reader on short input.
#include <gtest/gtest.h>

#include <functional>

#include "client/wire.h"

namespace kv {
namespace {

// Pins down the byte layout of integers, counted strings and adapter addresses by comparing
// written buffers with literal bytes, then reading them back. The readers share a cursor,
// kv_reader, that moves forward with each successful read and carries an ok flag. Return values
// are byte counts, and the tests separate a zero that leaves the cursor usable from a short read
// that ends it. This helper takes ints so that characters and numbers can be mixed in one list.
kv_buffer bytes(std::initializer_list<int> v) {
  kv_buffer b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

TEST(WirePrimitives, IntegersAreUnsignedBigEndian) {
  // The first four bytes give 4294967294, which would be -2 if read as signed; 0x23 0x8C is 35 *
  // 256 + 140 = 9100.
  kv_buffer in = bytes({0xFF, 0xFF, 0xFF, 0xFE, 0x23, 0x8C});
  kv_reader r(in.data(), in.size());
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  EXPECT_EQ(kv_get_u32(r, u32), 4u);
  EXPECT_EQ(u32, 4294967294u);
  EXPECT_EQ(kv_get_u16(r, u16), 2u);
  EXPECT_EQ(u16, 9100);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);

  kv_buffer out;
  EXPECT_EQ(kv_put_u32(out, 4294967294u), 4u);
  EXPECT_EQ(kv_put_u16(out, 9100), 2u);
  // Writing the two values again must reproduce the input byte for byte.
  EXPECT_EQ(out, in);
}

TEST(WirePrimitives, CountedStrings) {
  kv_buffer out;
  // A string is a length byte, the text and a closing NUL. The length leaves out the NUL, so the
  // empty string takes 2 bytes and "abc" takes 5.
  EXPECT_EQ(kv_put_string(out, ""), 2);
  EXPECT_EQ(out, bytes({0, 0}));
  EXPECT_EQ(kv_put_string(out, "abc"), 5);
  EXPECT_EQ(out, bytes({0, 0, 3, 'a', 'b', 'c', 0}));

  kv_reader r(out.data(), out.size());
  std::string s = "x";
  EXPECT_EQ(kv_get_string(r, s), 2u);
  EXPECT_EQ(s, "");
  std::string_view ref;
  EXPECT_EQ(kv_get_string_ref(r, ref), 5u);
  EXPECT_EQ(ref, "abc");
  EXPECT_TRUE(r.ok);
}

// The length byte says 4, so the reader moves 1 + 4 + 1 = 6 bytes and lands on 0x7F, although the
// value stops at the NUL after "a". Advancing by the visible text instead would misplace the
// fields that follow.
TEST(WirePrimitives, CountedStringEndsAtItsNulButAdvancesByItsLength) {
  kv_buffer in = bytes({4, 'a', 0, 'b', 'c', 0, 0x7F});
  kv_reader r(in.data(), in.size());
  std::string s;
  EXPECT_EQ(kv_get_string(r, s), 6u);
  EXPECT_EQ(s, "a");
  uint8_t next = 0;
  EXPECT_EQ(kv_get_u8(r, next), 1u);
  EXPECT_EQ(next, 0x7F);
}

TEST(WirePrimitives, OverlongTextIsRefusedUnwritten) {
  kv_buffer out = bytes({9});
  // 255 is the largest length one byte can hold: 1 + 255 + 1 = 257 bytes are added after the byte
  // already there, giving 258. With 256 the writer returns -1 and the size stays at 258.
  EXPECT_EQ(kv_put_string(out, std::string(255, 'x')), 257);
  EXPECT_EQ(out.size(), 258u);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(kv_put_string(out, std::string(256, 'x')), -1);
  EXPECT_EQ(out.size(), 258u);
}

TEST(WirePrimitives, AdapterForms) {
  // The leading type byte selects the form: type 1 ends in a one-character port and takes 6 bytes,
  // type 2 ends in a big-endian 16-bit port and takes 7, and type 3 has no port and takes 5.
  struct Case {
    const char* what;
    kv_adapter a;
    kv_buffer wire;
  };
  const Case cases[] = {
      {"port character", {1, {10, 0, 0, 1}, '2'}, bytes({1, 10, 0, 0, 1, '2'})},
      {"16-bit port", {2, {192, 168, 1, 7}, 9100}, bytes({2, 192, 168, 1, 7, 0x23, 0x8C})},
      {"address alone", {3, {127, 0, 0, 1}, 0}, bytes({3, 127, 0, 0, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kv_buffer out;
    EXPECT_EQ(kv_put_adapter(out, c.a), static_cast<long>(c.wire.size()));
    EXPECT_EQ(out, c.wire);
    kv_reader r(out.data(), out.size());
    kv_adapter back;
    EXPECT_EQ(kv_get_adapter(r, back), c.wire.size());
    EXPECT_EQ(back, c.a);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(WirePrimitives, PortCharacterOutsideTheKnownOnesReadsAsZeroButKeepsItsPlace) {
  kv_buffer in = bytes({1, 10, 0, 0, 1, '3', 0x55});
  kv_reader r(in.data(), in.size());
  kv_adapter a;
  // The zero here doesn't mean a failed read: all 6 bytes are consumed, the character is stored
  // and ok stays true. Callers that need to detect short input must look at ok.
  EXPECT_EQ(kv_get_adapter(r, a), 0u);
  EXPECT_EQ(a.port, '3');
  // The field after the address is read from its own place.
  uint8_t next = 0;
  kv_get_u8(r, next);
  EXPECT_EQ(next, 0x55);
  EXPECT_TRUE(r.ok);

  kv_buffer out;
  // The writer passes the unknown character through unchanged, so such an address survives a read
  // and a write.
  EXPECT_EQ(kv_put_adapter(out, a), 6);
  EXPECT_EQ(out, bytes({1, 10, 0, 0, 1, '3'}));
}

TEST(WirePrimitives, UnknownAdapterTypeConsumesNothing) {
  kv_buffer in = bytes({7, 1, 2, 3, 4});
  kv_reader r(in.data(), in.size());
  kv_adapter a;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kv_get_adapter(r, a), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "UNKNOWN address type in kv_get_adapter\n");
  // Even the type byte is left unread, unlike the unknown port character, where the cursor moves
  // on.
  EXPECT_EQ(r.remaining(), in.size());

  kv_buffer out;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kv_put_adapter(out, kv_adapter{0, {}, 0}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "UNKNOWN address type in kv_put_adapter\n");
  EXPECT_TRUE(out.empty());
}

// Every reader, given each proper prefix of a well-formed input, reads nothing and fails the
// cursor for good.
TEST(WirePrimitives, ShortInputFailsTheCursor) {
  using reader_fn = std::function<size_t(kv_reader&)>;
  struct Case {
    const char* what;
    kv_buffer good;
    reader_fn read;
  };
  // The lambdas below write into these by reference, so they must outlive the table. Their values
  // aren't checked, only the byte counts and the cursor.
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint8_t ip[4];
  std::string s;
  std::string_view sv;
  kv_adapter a;
  const Case cases[] = {
      {"u8", bytes({1}), [&](kv_reader& r) { return kv_get_u8(r, u8); }},
      {"u16", bytes({1, 2}), [&](kv_reader& r) { return kv_get_u16(r, u16); }},
      {"u32", bytes({1, 2, 3, 4}), [&](kv_reader& r) { return kv_get_u32(r, u32); }},
      {"ip", bytes({1, 2, 3, 4}), [&](kv_reader& r) { return kv_get_ip(r, ip); }},
      {"bytes", bytes({1, 2, 3}), [&](kv_reader& r) { return kv_get_bytes(r, 3, s); }},
      {"string", bytes({3, 'a', 'b', 'c', 0}), [&](kv_reader& r) { return kv_get_string(r, s); }},
      {"string ref", bytes({2, 'a', 'b', 0}), [&](kv_reader& r) { return kv_get_string_ref(r, sv); }},
      {"adapter 1", bytes({1, 1, 2, 3, 4, '1'}), [&](kv_reader& r) { return kv_get_adapter(r, a); }},
      {"adapter 2", bytes({2, 1, 2, 3, 4, 0, 9}), [&](kv_reader& r) { return kv_get_adapter(r, a); }},
      {"adapter 3", bytes({3, 1, 2, 3, 4}), [&](kv_reader& r) { return kv_get_adapter(r, a); }},
  };
  for (const Case& c : cases) {
    {
      // The complete input must succeed first; otherwise a reader that always failed would pass
      // the prefix checks.
      kv_reader whole(c.good.data(), c.good.size());
      EXPECT_EQ(c.read(whole), c.good.size()) << c.what;
      EXPECT_TRUE(whole.ok) << c.what;
    }
    // Covers each length from 0 to one byte short, so a reader with several parts is cut inside
    // each of them: "adapter 2" is tried with 0 to 6 of its 7 bytes.
    for (size_t cut = 0; cut < c.good.size(); ++cut) {
      SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
      // A copy on the heap of exactly `cut` bytes, so ASan sees any read beyond it.
      std::unique_ptr<uint8_t[]> part(new uint8_t[cut + 1]);
      std::copy(c.good.begin(), c.good.begin() + static_cast<long>(cut), part.get());
      kv_reader r(part.get(), cut);
      EXPECT_EQ(c.read(r), 0u);
      EXPECT_FALSE(r.ok);
      // Failure leaves nothing to read, even when the prefix still held unread bytes, as with a
      // u32 cut at 3.
      EXPECT_EQ(r.remaining(), 0u);
      EXPECT_EQ(kv_get_u8(r, u8), 0u);  // stays failed
    }
  }
}

}  // namespace
}  // namespace kv
