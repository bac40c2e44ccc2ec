// The firmware flash-file check, its CRC and the flash-file validators.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "fields_fixture.h"
#include "nls/nls.h"
#include "fields/flashfile.h"
#include "fields/validators.h"
#include "test_root.h"

namespace kv {
namespace {

using kvtest::codes;
using kvtest::reset_hooks;

// A flash image of a kind, with its faults made to order.
struct flash_recipe {
  // Counts from 1, so the kind's signature is found at kind - 1.
  int kind = 1;
  size_t data = 300;                  // bytes after the data start
  std::optional<size_t> total{};        // the file's size, when not start + data
  int length_delta = 0;               // the stored length less the size
  std::optional<bool> big_endian{};     // the byte order, when not the kind's
  int flip_at = -1;                   // a data byte changed after the CRC was taken
  std::string signature{};            // when not the kind's
  bool signature_nul = true;
};

// Zero-fills the file, then writes data, signature, length and CRC, and flips a byte last. The
// flip has to come after the CRC, otherwise the stored CRC would match the changed data.
std::vector<uint8_t> make_flash(const flash_recipe& s) {
  const size_t start = flash_data_start(s.kind);
  const size_t size = s.total.value_or(start + s.data);
  std::vector<uint8_t> f(size, 0);
  // Runs from the data start only; when total ends the file before that point, no data is written.
  for (size_t i = start; i < size; ++i) f[i] = static_cast<uint8_t>(i * 31 + 7);
  std::string sig = s.signature.empty() ? std::string(flash_signatures[static_cast<size_t>(s.kind - 1)]) : s.signature;
  // Filling the whole room with 'A' leaves no terminator; otherwise the zero fill supplies it, as
  // only the signature's own characters are copied.
  if (!s.signature_nul) sig.resize(FLASH_SIGNATURE_ROOM, 'A');
  // Bounded by the file's end. The subtraction is unsigned, so size must be at least
  // FLASH_SIGNATURE_AT.
  std::memcpy(f.data() + FLASH_SIGNATURE_AT, sig.data(), std::min(sig.size(), size - FLASH_SIGNATURE_AT));
  const bool big = s.big_endian.value_or(flash_big_endian(s.kind));
  // Stores the low n bytes of v in the chosen byte order and drops those past the end: 0x0102 in
  // two bytes becomes 01 02 big-endian and 02 01 little-endian.
  auto put = [&](size_t at, uint32_t v, size_t n) {
    for (size_t i = 0; i < n && at + i < size; ++i) {
      const size_t shift = 8 * (big ? n - 1 - i : i);
      f[at + i] = static_cast<uint8_t>(v >> shift);
    }
  };
  // Added in 64-bit signed arithmetic so that a negative delta works: a size of 300 with -1 is
  // stored as 299.
  put(FLASH_LENGTH_AT, static_cast<uint32_t>(static_cast<int64_t>(size) + s.length_delta), 4);
  // Without data the CRC keeps its start value 0xFFFF; the test also keeps size - start from
  // wrapping round.
  put(FLASH_CRC_AT, start < size ? crc16_ccitt(f.data() + start, size - start) : 0xFFFF, 2);
  if (s.flip_at >= 0) f[start + static_cast<size_t>(s.flip_at)] ^= 0x40;
  return f;
}

class FieldsFlashFile : public testing::Test {
 protected:
  void SetUp() override {
    init_validators();
    reset_hooks();
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The length is passed along because the image contains zero bytes, at which a C string would
    // end.
    root.write("/flash/" + name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return root.at("/flash/" + name);
  }
  kvtest::TestRoot root;
};

// The CRC of the first four bytes serves as the start value for the other five and must give the
// same result as one pass; no bytes at all return the start value 0xFFFF.
TEST(FieldsCrc16, CheckValueAndPieces) {
  const char* text = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  EXPECT_EQ(crc16_ccitt(p, 9), 0x29B1);
  EXPECT_EQ(crc16_ccitt(p + 4, 5, crc16_ccitt(p, 4)), 0x29B1);
  EXPECT_EQ(crc16_ccitt(p, 0), 0xFFFF);
}

TEST_F(FieldsFlashFile, EveryKindIsRecognised) {
  for (int kind = 1; kind <= FLASH_KINDS; ++kind) {
    reset_hooks();
    flash_recipe s;
    s.kind = kind;
    EXPECT_EQ(valid_flash_file(write("k" + std::to_string(kind), make_flash(s))), kind);
    EXPECT_TRUE(codes().empty()) << kind;
  }
}

// Each fault must give exactly one message. A wrong byte order affects the stored CRC as well as
// the length, yet IFFS is expected, so the length is judged first.
TEST_F(FieldsFlashFile, DamagedFilesAreRefusedWithTheirMessage) {
  struct Case {
    const char* name;
    flash_recipe recipe;
    const char* code;
  } cases[] = {
      {"length one short", {.kind = 2, .length_delta = -1}, "IFFS"},
      {"length one long", {.kind = 5, .length_delta = 1}, "IFFS"},
      {"kind 4 length little-endian", {.kind = 4, .big_endian = false}, "IFFS"},
      {"kind 1 length big-endian", {.kind = 1, .big_endian = true}, "IFFS"},
      {"flipped data byte", {.kind = 6, .flip_at = 17}, "IFFC"},
      {"flipped last byte", {.kind = 3, .flip_at = 299}, "IFFC"},
      {"214 bytes", {.kind = 1, .total = 214}, "IFFS"},
      {"no NUL in the signature", {.kind = 1, .signature_nul = false}, "IFF"},
      {"unknown signature", {.kind = 5, .signature = "~|Vantrel~| Caboril Other Flash ROM Preprocessor File"}, "IFF"},
      {"signature cut short", {.kind = 1, .signature = "~|Vantrel~| Flash ROM Preprocessor File"}, "IFF"},
      {"signature with more after it", {.kind = 2, .signature = std::string(flash_signatures[1]) + "!"}, "IFF"},
  };
  for (const Case& c : cases) {
    reset_hooks();
    const std::vector<uint8_t> bytes = make_flash(c.recipe);
    const std::string path = write("bad", bytes);
    EXPECT_EQ(valid_flash_file(path), 0) << c.name;
    EXPECT_EQ(codes(), (std::vector<std::string>{c.code})) << c.name;
    // Cleared again so that the in-memory check of the same bytes is seen to report its own single
    // code.
    reset_hooks();
    EXPECT_EQ(check_flash_image(bytes.data(), bytes.size(), path), 0) << c.name;
    EXPECT_EQ(codes(), (std::vector<std::string>{c.code})) << c.name << " (in memory)";
  }
}

TEST_F(FieldsFlashFile, ShortKindFourFileHasNoData) {
  // 215 to 255 bytes: the data would start past the end, so its CRC is that of nothing.
  flash_recipe s{.kind = 4, .total = 230};
  EXPECT_EQ(valid_flash_file(write("short4", make_flash(s))), 4);
  std::vector<uint8_t> wrong = make_flash(s);
  // The stored CRC is 0xFFFF here, so clearing one of its bytes spoils it in either byte order.
  wrong[FLASH_CRC_AT] = 0;
  EXPECT_EQ(valid_flash_file(write("short4bad", wrong)), 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"IFFC"}));
}

TEST_F(FieldsFlashFile, LargeImageIsReadInPieces) {
  flash_recipe s{.kind = 8, .data = 300000};
  std::vector<uint8_t> bytes = make_flash(s);
  EXPECT_EQ(valid_flash_file(write("big", bytes)), 8);
  // One changed bit deep inside the data, which only a CRC carried on over the whole file can
  // notice.
  bytes[200000] ^= 1;
  EXPECT_EQ(valid_flash_file(write("big", bytes)), 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"IFFC"}));
}

TEST_F(FieldsFlashFile, PathsThatAreNoRegularFile) {
  ::mkdir(root.at("/flash").c_str(), 0755);
  EXPECT_EQ(valid_flash_file(root.at("/flash")), 0);
  EXPECT_EQ(valid_flash_file(root.at("/flash/missing")), 0);
  EXPECT_EQ(valid_flash_file(""), 0);
  // Three refusals but two codes: the directory and the missing file are reported, the empty path
  // is not.
  EXPECT_EQ(codes(), (std::vector<std::string>{"FNRF", "FDNE"}));
}

TEST_F(FieldsFlashFile, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  // The image itself is intact, so the refusal can only come from its permissions.
  const std::string path = write("locked", make_flash({}));
  ::chmod(path.c_str(), 0);
  EXPECT_EQ(valid_flash_file(path), 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"COFF"}));
}

// A validator for one family first needs an intact file and then a kind that fits. An empty path
// passes the family validators listed here but not the general one.
TEST_F(FieldsFlashFile, KindValidators) {
  const std::string kind1 = write("k1", make_flash({.kind = 1}));
  const std::string kind3 = write("k3", make_flash({.kind = 3}));
  const std::string kind7 = write("k7", make_flash({.kind = 7}));
  // Kind 3 is one that the Talby validator takes, so its refusal below is due to the damage alone.
  const std::string damaged = write("bad3", make_flash({.kind = 3, .flip_at = 0}));
  struct Case {
    const char* validator;
    std::string path;
    int accepted;
    std::vector<std::string> codes;
    // Number of the message expected for a kind that does not fit, or 0 when there is no text to
    // compare.
    int kind_message = 0;
  } cases[] = {
      {"valid_flash_file()", kind7, 1, {}},
      {"valid_flash_file()", damaged, 0, {"IFFC"}},
      {"valid_flash_file()", "", 0, {}},
      {"valid_Talby_flash_file()", "", 1, {}},
      {"valid_Talby_flash_file()", kind3, 1, {}},
      {"valid_Talby_flash_file()", kind1, 0, {"IHA"}, 519},
      {"valid_Talby_flash_file()", damaged, 0, {"IFFC"}},  // the general message only
      {"valid_Pallow_flash_file()", kind1, 1, {}},
      {"valid_Pallow_flash_file()", kind3, 0, {"IHA"}, 521},
      {"valid_Quenna_flash_file()", kind1, 0, {"IHA"}, 520},
      {"valid_Irrig_flash_file()", kind7, 1, {}},
      {"valid_Jopa_flash_file()", kind7, 0, {"IHA"}, 519},
      {"valid_Kesh_flash_file()", "", 1, {}},
  };
  for (const Case& c : cases) {
    reset_hooks();
    // The found validator is called at once, so its name must already be registered, which SetUp
    // does.
    EXPECT_EQ(find_validator(c.validator)(c.path), c.accepted) << c.validator << " " << c.path;
    EXPECT_EQ(codes(), c.codes) << c.validator << " " << c.path;
    if (c.kind_message) {
      // Every misfit shares the code IHA; only the text tells messages 519, 520 and 521 apart.
      EXPECT_EQ(kvtest::last_text(), nls_message(c.kind_message, c.path)) << c.validator;
    }
  }
}

}  // namespace
}  // namespace kv
