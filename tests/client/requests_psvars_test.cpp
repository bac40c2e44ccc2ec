// Print-server variables: the table's addresses, the get and set blocks, value texts both ways,
// bad value texts, and the blocking exchange with a scripted server.
#include <unistd.h>

#include "client/psvars.h"
#include "requests_body.h"
#include "requests_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

// An unknown tag would leave position at -1, so the tests must pass tags the table holds.
var_entry get_entry(const char* tag, bool dotted = false) {
  var_entry e;
  e.position = var_lookup_tag(tag);
  e.dotted = dotted;
  return e;
}

// Converts one text by adding it to a fresh set list and handing back the bytes that var_add_set
// stored. If the add fails, the expectation reports the tag and an empty vector is returned
// instead of indexing an empty list.
std::vector<uint8_t> value_of(const char* tag, const char* text) {
  var_list set;
  EXPECT_EQ(var_add_set(set, tag, text), 0) << tag;
  return set.empty() ? std::vector<uint8_t>{} : set[0].value;
}

TEST(PsVars, TableAddressesAndLookups) {
  const auto& t = adapter_vars();
  EXPECT_EQ(t.size(), 52u);
  const struct {
    const char* tag;
    int group, index;
  } fixed[] = {{"UAA", 6, 0}, {"LAA", 6, 1}, {"net_speed", 6, 3}, {"bootp", 10, 5}};
  // Each fixed address is checked both ways: the tag must lead to the group and index, and these
  // must lead back to the same position.
  for (const auto& f : fixed) {
    int pos = var_lookup_tag(f.tag);
    ASSERT_GE(pos, 0) << f.tag;
    EXPECT_EQ(t[pos].group, f.group) << f.tag;
    EXPECT_EQ(t[pos].index, f.index) << f.tag;
    EXPECT_EQ(var_lookup_id(static_cast<uint8_t>(f.group), static_cast<uint8_t>(f.index)), pos);
  }
  EXPECT_EQ(var_lookup_tag("nonesuch"), -1);
  EXPECT_EQ(var_lookup_id(6, 200), -1);
  // The blank at the end belongs to the tag, so lookups have to include it.
  EXPECT_EQ(t[var_lookup_tag("address ")].type, VAR_IP);
  // A lookup gives one position, so two entries sharing a tag, or a group and index, would make
  // one of them come back with the other's position and fail here.
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(var_lookup_tag(t[i].tag), static_cast<int>(i)) << t[i].tag;  // tags are unique
    EXPECT_EQ(var_lookup_id(t[i].group, t[i].index), static_cast<int>(i)) << t[i].tag;
    EXPECT_LE(t[i].names.size(), VAR_MAX_NAMES);
  }
}

TEST(PsVars, GetAndSetBlocks) {
  var_list get{get_entry("UAA"), get_entry("net_speed")};
  kv_buffer block;
  ASSERT_TRUE(var_get_block(get, block));
  // A get block is a 0 byte followed by a group and index pair for each variable: (6,0) for UAA,
  // then (6,3) for net_speed.
  EXPECT_EQ(block, (kv_buffer{0x00, 0x06, 0x00, 0x06, 0x03}));

  var_list set;
  ASSERT_EQ(var_add_set(set, "bootp", "enable"), 0);
  ASSERT_TRUE(var_set_block(set, block));
  // A set block starts with 1, and each variable adds a length and its value: group 10, index 5,
  // one byte, and 1 for enable.
  EXPECT_EQ(block, (kv_buffer{0x01, 0x0A, 0x05, 0x01, 0x01}));

  // A block never exceeds 512 bytes.
  var_list big(300, get_entry("UAA"));
  // 300 entries of two bytes and the leading byte would need 601 bytes, so the block is refused.
  EXPECT_FALSE(var_get_block(big, block));
}

TEST(PsVars, ValueTextsAreConvertedByType) {
  EXPECT_EQ(value_of("LAA", "0a0B0c0D0e0F"), (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(value_of("net_speed", "16"), std::vector<uint8_t>{16});
  // Two-byte numbers are stored high byte first: 300 is 1 * 256 + 44, thus 01 2C.
  EXPECT_EQ(value_of("job_timeout", "300"), (std::vector<uint8_t>{0x01, 0x2C}));
  EXPECT_EQ(value_of("bootp", "disable"), std::vector<uint8_t>{0});
  EXPECT_EQ(value_of("netmask", "255.255.0.0"), (std::vector<uint8_t>{255, 255, 0, 0}));
  // This text is read as hex, 1E being 30, whereas the 16 given for net_speed above is decimal.
  EXPECT_EQ(value_of("lpd_timeout", "1E"), std::vector<uint8_t>{30});
  std::vector<uint8_t> nick = value_of("nickname", "abc");
  ASSERT_EQ(nick.size(), 25u);
  // The explicit length of 4 keeps the closing zero in the expected string; without it the string
  // would stop after abc.
  EXPECT_EQ(std::string(nick.begin(), nick.begin() + 4), std::string("abc\0", 4));
  nick = value_of("nickname", std::string(40, 'n').c_str());
  EXPECT_EQ(std::string(nick.begin(), nick.end()), std::string(24, 'n') + '\0');  // cut to length - 1
  var_list set;
  // An unknown tag is reported to the caller and adds nothing, whereas a bad value for a known tag
  // ends the program.
  EXPECT_EQ(var_add_set(set, "nonesuch", "1"), -1);
  EXPECT_TRUE(set.empty());
}

// Each case runs in a child process, so the exit does not stop the test run. The net_speed case
// fails by range: the value is stored in one byte, and 300 does not fit.
TEST(PsVarsDeathTest, BadValueTextEndsTheProgram) {
  const struct {
    const char* tag;
    const char* text;
    const char* message;
  } cases[] = {
      {"LAA", "0A0B", "Invalid hex number"},
      {"LAA", "0A0B0C0D0E0G", "Invalid hex digit G in 0A0B0C0D0E0G"},
      {"reset", "on", "Tag reset is of type ENABLE"},
      {"gateway", "10.0.0", "Invalid IP address"},
      {"card_status", "07", "Unknown enum value 07 for tag card_status"},
      {"net_speed", "300", "Invalid number 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // The message goes to standard output; here it is sent where the death test looks.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          var_list set;
          var_add_set(set, c.tag, c.text);
        },
        testing::ExitedWithCode(255), c.message);
  }
}

TEST(PsVars, ValuesBecomeTexts) {
  const auto& t = adapter_vars();
  const auto& laa = t[var_lookup_tag("LAA")];
  const uint8_t mac[6] = {0x0A, 0x00, 0x2B, 0x01, 0xFF, 0x10};
  EXPECT_EQ(var_value_text(laa, mac, 6, false), "0A002B01FF10");
  // The dotted form writes each byte in decimal: 2B becomes 43 and FF becomes 255.
  EXPECT_EQ(var_value_text(laa, mac, 6, true), "10.0.43.1.255.16");
  const uint8_t one = 1, five = 5, word[2] = {0x01, 0x2C}, ip[4] = {10, 0, 0, 1};
  EXPECT_EQ(var_value_text(t[var_lookup_tag("bootp")], &one, 1, false), "enable");
  EXPECT_EQ(var_value_text(t[var_lookup_tag("adapter_type")], &one, 1, false), "TokenRing");
  // When reading, an enum value without a name still gives a text, so an odd reply does not end
  // the program as a bad set text does.
  EXPECT_EQ(var_value_text(t[var_lookup_tag("adapter_type")], &five, 1, false), "UNKNOWN enum 05");
  EXPECT_EQ(var_value_text(t[var_lookup_tag("job_timeout")], word, 2, false), "300");
  EXPECT_EQ(var_value_text(t[var_lookup_tag("gateway")], ip, 4, false), "10.0.0.1");
  // The text stops at the first zero byte, so the two x bytes behind it must not show.
  const uint8_t text[5] = {'l', 'p', 0, 'x', 'x'};
  EXPECT_EQ(var_value_text(t[var_lookup_tag("nickname")], text, 5, false), "lp");
}

TEST(PsVars, ReplyFillsTheListAndSkipsUnknownVariables) {
  var_list get{get_entry("LAA", true), get_entry("ports"), get_entry("ftp")};
  // After the leading 0, each record is group, index, length and value. The record (99,1) matches
  // no table entry and must be stepped over by its length of 2, or the ports record behind it
  // would be misread.
  body reply = body().u8(0).raw({6, 1, 6, 1, 2, 3, 4, 5, 6}).raw({99, 1, 2, 7, 7}).raw({6, 12, 1, 2});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(var_read_reply(reply.b.data(), reply.b.size(), get));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown var (99,1)\n");
  EXPECT_TRUE(get[0].found);
  EXPECT_EQ(get[0].text, "1.2.3.4.5.6");
  EXPECT_EQ(get[1].text, "2");
  // The reply holds no record for ftp, so its entry stays unfound while the call as a whole
  // succeeds.
  EXPECT_FALSE(get[2].found);

  // The record announces six value bytes but only two follow, so the reply is refused.
  body cut = body().u8(0).raw({6, 1, 6, 1, 2});
  EXPECT_FALSE(var_read_reply(cut.b.data(), cut.b.size(), get));
}

class PsVarsExchange : public RequestsTest {
 protected:
  ScriptedIo server;
  void SetUp() override {
    RequestsTest::SetUp();
    // Installed after the base set-up, so that the scripted server is the one in effect when the
    // test body runs.
    kv_set_io(&server);
  }
};

TEST_F(PsVarsExchange, GetAndSetThroughTheServer) {
  const kv_adapter ps{3, {10, 1, 0, 7}, 0};
  server.handler = [](uint8_t c, uint8_t s, const Bytes& data) -> std::optional<ServerReply> {
    if (c != 5 || s != 2) return std::nullopt;
    // The first five bytes name the adapter, so byte 5 is the first byte of the variable block: 1
    // for a set, 0 for a get.
    if (data.size() > 5 && data[5] == 1) return ServerReply{5, 2, 0, {}};
    return ServerReply{5, 3, 0, body().u8(0).raw({10, 5, 1, 1}).raw({10, 2, 4, 192, 168, 0, 9}).b};
  };
  var_list get{get_entry("bootp"), get_entry("address ")};
  ASSERT_EQ(var_get(ps, get), 1);
  // The request is the adapter's five bytes followed by the get block for (10,5) and (10,2).
  EXPECT_EQ(server.requests.back().data, (Bytes{3, 10, 1, 0, 7, 0, 10, 5, 10, 2}));
  EXPECT_EQ(get[0].text, "enable");
  EXPECT_EQ(get[1].text, "192.168.0.9");

  var_list set;
  var_add_set(set, "bootp", "disable");
  EXPECT_EQ(var_set(ps, set), 1);
  EXPECT_EQ(server.requests.back().data, (Bytes{3, 10, 1, 0, 7, 1, 10, 5, 1, 0}));

  // From here every request is answered with the error flag. Both calls must then return 0 to the
  // caller, where the exchanges above returned 1.
  server.handler = [](uint8_t, uint8_t, const Bytes&) -> std::optional<ServerReply> {
    return ServerReply{5, 3, KV_ERROR, body().u16(20).str("no").b};
  };
  EXPECT_EQ(var_set(ps, set), 0);
  EXPECT_EQ(var_get(ps, get), 0);
}

}  // namespace
}  // namespace kvtest
