// The byte streams between the network back ends and a print server, and the tracking request.
#include <gtest/gtest.h>

#include <string>

#include "backends/jobstream.h"

namespace {

using kv::byte_buffer;

// Compares the packets, headers and request bodies built by the kv stream functions with the exact
// bytes expected, so one changed byte in a layout fails a test. Results mostly pass through hex,
// which writes a byte as two lowercase digits, high half first, so 0xA5 reads a5 and expected
// strings can be split at field borders. Length fields are also checked against the size of the
// buffer that was built. The tests share no state and can run in any order.
std::string hex(const byte_buffer& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// A view made from a literal ends at its first zero byte, so input with an embedded zero would be
// cut short here.
byte_buffer bytes(std::string_view s) { return byte_buffer(s.begin(), s.end()); }

TEST(BackendStream, FixedPackets) {
  // The two bytes after a5 count what follows them: nine bytes in all give 6, and the five-byte
  // end-of-data packet gives 2.
  EXPECT_EQ(hex(kv::npa_start_job()), "a50006500500008000");
  EXPECT_EQ(hex(kv::npa_end_of_data()), "a500020000");
  EXPECT_EQ(hex(kv::npa_end_of_job(0x1234)), "a50006400501001234");
}

TEST(BackendStream, JobIdFromStartResponse) {
  // The job number is the last two bytes, high byte first. With 8 bytes its low half is missing,
  // so there is no value instead of a partial one.
  const uint8_t r[9] = {0xA5, 0, 6, 0xD0, 5, 0, 0, 0x01, 0x02};
  EXPECT_EQ(kv::npa_job_id(r, 9), 0x0102);
  EXPECT_FALSE(kv::npa_job_id(r, 8));
}

TEST(BackendStream, NameJobCarriesTheFourParts) {
  byte_buffer b = kv::npa_name_job(7, "10.0.0.5", "bob", "report", "lp1");
  std::string text = "HT:10.0.0.5;UR:bob;JN:report;QU:lp1;";
  ASSERT_EQ(b.size(), 9 + text.size());
  EXPECT_EQ(b[0], 0xA5);
  // The text here is 36 bytes, so the length is 42: the text plus bytes 3 to 8. The whole packet
  // has 45.
  EXPECT_EQ((b[1] << 8) | b[2], static_cast<int>(text.size() + 6));
  EXPECT_EQ(hex(byte_buffer(b.begin() + 3, b.begin() + 8)), "50e0020007");
  EXPECT_EQ(b[8], text.size());
  EXPECT_EQ(std::string(b.begin() + 9, b.end()), text);
}

TEST(BackendStream, NameJobValuesCannotAddFieldsOrOverflowTheLengthByte) {
  // A semicolon ends a field, so one inside a value must become a blank; otherwise this user name
  // would add a second QU field.
  EXPECT_EQ(kv::npa_name_text("h", "u;QU:x", "a\nb", "q"), "HT:h;UR:u QU:x;JN:a b;QU:q;");
  std::string longuser(254, 'u'), longjob(254, 'j');
  // One byte holds the text length, so the long values are cut until the text is 255 bytes, giving
  // a length of 261 and a packet of 264.
  byte_buffer b = kv::npa_name_job(1, "10.0.0.5", longuser + "@" + std::string(300, 'd'), longjob, "q");
  ASSERT_EQ(b[8], 255);
  EXPECT_EQ(b.size(), 9u + 255u);
  EXPECT_EQ((b[1] << 8) | b[2], 255 + 6);
}

TEST(BackendStream, DataPacketsHoldAtMost1019Bytes) {
  std::string data(1500, 'x');
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  // Five header bytes and 1019 of data fill 1024. The length 0x03fd is 1021, the data plus two
  // header bytes. Given 1500 bytes, one call packs the first 1019, and the caller must send the
  // other 481 separately.
  byte_buffer full = kv::npa_data_packet(p, 1019);
  ASSERT_EQ(full.size(), 1024u);
  EXPECT_EQ(hex(byte_buffer(full.begin(), full.begin() + 5)), "a503fd2000");
  EXPECT_EQ(kv::npa_data_packet(p, 1500).size(), 1024u);
  EXPECT_EQ(hex(kv::npa_data_packet(p, 1)), "a500032000" "78");
}

TEST(BackendStream, PortOpenHeaders) {
  const uint8_t server[4] = {10, 1, 2, 3};
  struct Case {
    kv::port_open_kind kind;
    int port;
    const char *host, *job, *user, *printer;
    std::string want;
  } cases[] = {
      {kv::port_open_kind::npa, 2, "src", "job", "ann", "lp", "001a" "0008" "32" "00" "11" "00" "73726300" "6a6f6200" "616e6e00" "6c7000" "0a010203" "23" "8a" "00"},
      // Empty texts go as a single blank; the raw back end has no server address.
      {kv::port_open_kind::raw, 1, "", "", "", "", "0013" "0008" "31" "00" "01" "00" "2000" "2000" "2000" "2000" "ffffffff" "ff" "ff" "00"},
  };
  for (const auto& c : cases) {
    // Both cases pass the same server address, so the ffffffff of the raw case shows that it is
    // ignored there. The leading length leaves out the first four bytes: 30 bytes give 0x1a, which
    // is 26.
    byte_buffer h = kv::port_open_header(c.kind, c.port, c.host, c.job, c.user, c.printer, server);
    EXPECT_EQ(hex(h), c.want);
    EXPECT_EQ((h[0] << 8) | h[1], static_cast<int>(h.size() - 4));
  }
}

TEST(BackendStream, IrMessagesAreAnsweredWithByteTwoSet) {
  const uint8_t m[] = {0x04, 0x2B, 0x00, 0x00, 0x05};
  kv::ir_message msg;
  // The result is the number of bytes used, so the fifth byte stays for the next message. Zero
  // asks for more bytes, while -1 refuses a wrong first byte, for which waiting would not help.
  EXPECT_EQ(kv::ir_parse(m, sizeof m, msg), 4);
  EXPECT_EQ(hex(kv::ir_answer(msg)), "042bff00");
  EXPECT_STREQ(kv::ir_condition_name(msg.condition()), "Load Paper");
  EXPECT_EQ(kv::ir_parse(m, 3, msg), 0) << "incomplete";
  const uint8_t bad[] = {0x02, 0x2B};
  EXPECT_EQ(kv::ir_parse(bad, 2, msg), -1);
  const uint8_t zero[] = {0x00};
  EXPECT_EQ(kv::ir_parse(zero, 1, msg), -1);
}

TEST(BackendStream, ConditionNames) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, "Clear"},        {1, "Service Printer"}, {32, "Service Printer"}, {15, "Job Error"},
               {37, "Job Error"},   {16, "Paper Jam"},      {42, "Paper Jam"},       {17, "Change Paper"},
               {18, "Output Full"}, {65, "Printer Error"},  {36, "Disk Failure"},    {44, "Toner Low"},
               {46, "Cover Open"},  {47, "Off line"},       {112, "Busy"},           {127, "Port Timeout"},
               {48, "Unknown Problem"}, {255, "Unknown Problem"}};
  // Codes without a name of their own, such as 48 and 255, give a text and not null.
  for (const auto& c : cases) EXPECT_STREQ(kv::ir_condition_name(c.code), c.name) << c.code;
}

TEST(BackendStream, PrintableResponse) {
  byte_buffer in = bytes("ok\n\x01\x1b[2J\x7f\xc3\xa9");
  // A control byte is shown as a caret and the byte with bit 0x40 flipped: 0x1b becomes ^[ and
  // 0x7f becomes ^?. Newline and bytes above 0x7f pass unchanged, which keeps UTF-8 text whole.
  EXPECT_EQ(kv::printable_response(in.data(), in.size()), "ok\n^A^[[2J^?\xc3\xa9");
}

TEST(BackendStream, TrackingRequestBody) {
  kv::kv_adapter a;
  a.type = 1;
  a.ip[0] = 10;
  a.ip[3] = 9;
  a.port = '2';
  auto body = kv::track_job_body(a, 0x0102, "bob", "", std::string(300, 'p'));
  ASSERT_TRUE(body);
  std::string h = hex(*body);
  // These 30 digits are 15 bytes: six for the adapter, two for the job number, then counted
  // strings that also end in a zero byte. An empty string still takes two bytes.
  EXPECT_EQ(h.substr(0, 30), "010a00000932" "0102" "03626f6200" "0000");
  // The printer name is cut to what a counted string can hold.
  EXPECT_EQ(body->size(), 6u + 2 + (1 + 3 + 1) + (1 + 0 + 1) + (1 + 255 + 1));
  a.type = 9;
  EXPECT_FALSE(kv::track_job_body(a, 1, "u", "j", "p"));
  EXPECT_EQ(kv::kv_track_job(a, 1, "u", "j", "p", nullptr, 0), -1);
}

}  // namespace
