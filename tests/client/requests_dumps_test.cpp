// The readable dumps of replies in the protocol trace: printer entries without their communities,
// panels, status blocks of every kind, and the decoder writing them as replies arrive.
#include <cstdio>
#include <cstdlib>

#include "client/dumps.h"
#include "client/trace.h"
#include "requests_body.h"
#include "requests_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

// The trace stream in memory.
class TraceCapture {
 public:
  // open_memstream keeps the addresses of text_ and len_, so the object must not be copied or
  // moved. The trace goes through the globals debug_level and debug_file, so only one capture can
  // be open at a time.
  explicit TraceCapture(uint32_t level) {
    debug_level = level;
    debug_file = open_memstream(&text_, &len_);
  }
  // The stream must be closed before the free, since fclose still writes to the buffer, which
  // belongs to the caller afterwards. The globals are reset so that later tests do not write to a
  // closed stream.
  ~TraceCapture() {
    if (debug_file) std::fclose(debug_file);
    debug_file = nullptr;
    debug_level = 0;
    std::free(text_);
  }
  // text_ and len_ are only up to date after a flush. The result is a copy and outlives the
  // capture.
  std::string text() {
    std::fflush(debug_file);
    return std::string(text_, len_);
  }

 private:
  char* text_ = nullptr;
  size_t len_ = 0;
};

std::string hex_of(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

TEST(Dumps, PrinterEntryShowsEverythingButTheCommunities) {
  body b = full_entry();
  kv_printer_entry e;
  ASSERT_TRUE(kv_decode_printer_entry(b.b.data(), b.size(), e));
  TraceCapture t(KV_TRACE_LOOKUP);
  dump_printer_entry(e, b.b.data(), b.size());
  std::string out = t.text();
  EXPECT_NE(out.find("|PRINTER ENTRY: (data)\n|\n| "), std::string::npos);
  for (const char* line :
       {"|PRINTER ENTRY:\n|\n| name: lab1\n| desc: Laser\n| community: \n| community_write: \n",
        "| Features: 0201\n| Features:  READ_OPPANEL EXTENDED_PRINTER_INFO\n", "+--- General Information ---\n",
        "| Color         : 1\n", "| Memory        : 8388608\n", "| Serial number : SN1\n",
        "| Inputs :\n|     1: Tray 1 (capacity=250)\n", "| Outputs :\n|     1: Top bin (capacity=150)\n",
        "| Options :\n|     Duplex unit\n", "| Supplies :\n|     1: TONER:BLACK\n",
        "| Print Heads :\n|   ID    Location (Desc)   Type\n|   0:     2       Black cartridge     STANDARD_BLACK\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // Neither community, in text or in hex.
  for (const std::string secret : {"public", "secret"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    // The trace also holds the raw body as hex. Three bytes are enough, such as "70 75 62 " for
    // "pub", and a longer run could be split by the end of a dump line and escape the search.
    EXPECT_EQ(out.find(hex_of(secret.substr(0, 3))), std::string::npos) << secret;
  }
}

TEST(Dumps, PrinterEntryTextsLoseTheirControlCharacters) {
  kv_printer_entry e;
  e.name = "evil\x1b[2Jname";
  // 0x1400 is 0x1000 plus 0x0400, two bits and so two feature names.
  e.features = 0x1400;
  TraceCapture t(KV_TRACE_LOOKUP);
  dump_printer_entry(e, nullptr, 0);
  std::string out = t.text();
  EXPECT_NE(out.find("| name: evil.[2Jname\n"), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("| Features:  VENDOR_STATUS ADAPTER_NEEDS_FLASHING\n"), std::string::npos);
  EXPECT_EQ(out.find("General Information"), std::string::npos);
}

TEST(Dumps, OtherAreasWriteNothing) {
  kv_printer_entry e;
  TraceCapture t(KV_TRACE_PACKET);
  dump_printer_entry(e, nullptr, 0);
  dump_panel(kv_panel{}, nullptr, 0, 0);
  dump_status_reply(nullptr, 0, 1);
  // Each of these dumps belongs to another area than the packet area, so with this level not even
  // a heading may appear.
  EXPECT_EQ(t.text(), "");
}

TEST(Dumps, TextPanelWithLeds) {
  body b = body().u16(100).u16(0).u16(1).u16(5).u16(1).str("READY").u16(4).u16(3);
  b.u32(0).u32(0).u32(1).u32(0).u32(1).u32(1);
  kv_panel p;
  size_t index = 0;
  ASSERT_TRUE(kv_decode_panel(b.b.data(), b.size(), p, &index));
  TraceCapture t(KV_TRACE_PANEL);
  // The decoder hands out the offset of the attribute data in the body, and the dump prints it as
  // index. The data shown is the decoded form, a count byte and three states, hence len=4.
  dump_panel(p, b.b.data(), b.size(), index);
  std::string out = t.text();
  for (const char* line :
       {"| CURRENT PANEL: (KVAPI: process_response)\n| Data\n", "| Panel Info \n|   format=100  rows=1   cols=5\n",
        "| screen data\n| 52 45 41 44 59 ", "| Number of LED's : 3\n| Panel is currently locked\n",
        "| attribute data   len=4    index=21\n", "| LED information:            Number of LED's : 3\n",
        "|     LED #        State:\n|     0             Off\n|     1             On\n|     2             Blinking\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST(Dumps, PanelWithoutScreen) {
  // No rows or columns, so no screen bytes: the marker 0 sits right after the four words, at
  // offset 8, and the two attribute bytes start at 9.
  body b = body().u16(3).u16(0).u16(0).u16(0).u8(0).raw({1, 2});
  kv_panel p;
  size_t index = 0;
  ASSERT_TRUE(kv_decode_panel(b.b.data(), b.size(), p, &index));
  TraceCapture t(KV_TRACE_PANEL);
  dump_panel(p, b.b.data(), b.size(), index);
  std::string out = t.text();
  EXPECT_NE(out.find("|  No Oppanel data.\n"), std::string::npos);
  EXPECT_NE(out.find("| attribute data   len=2    index=9\n| 01 02 "), std::string::npos);
}

std::string status_dump(const body& b) {
  TraceCapture t(KV_TRACE_STATUS);
  dump_status_reply(b.b.data(), b.size(), 1);
  return t.text();
}

TEST(Dumps, StatusOfEveryKind) {
  // In kind 6 the value is a set of bits: 0x0108 is 0x0100, Service Request, plus 0x0008, Paper
  // Jam. In kind 5 it is a code number, 39 for a jam. In the SNMP escape case three groups set
  // fields 3, 4 and 6 of two nodes: the first gets 8, 1 and 8, printed as jam, Input #1; the
  // second gets 6, 2 and 77, and 77 has no name, so the number is shown in brackets.
  const struct {
    const char* what;
    body b;
    std::vector<std::string> lines;
  } cases[] = {
      {"SNMP bits", body().u8(6).u16(0).u16(0x0108),
       {"| SNMP Status:\n|        Service Request\n|        Paper Jam\n\n", "| Raw SNMP status packet : \n"}},
      {"SNMP bits ready", body().u8(6).u16(0).u16(0), {"| SNMP Status:\n|        Ready\n"}},
      {"SNMP code", body().u8(5).u16(0).u16(39), {"| SNMP Status:\n|        Paper jam \n"}},
      {"SNMP unknown code", body().u8(5).u16(0).u16(200), {"|        Unknown status \n"}},
      {"printer down", body().u8(5).u16(4096).u16(39), {"| Printer Down\n|\n"}},
      {"printer changed", body().u8(1).u16(2048).u16(0), {"| Printer Changed\n"}},
      {"NPA extended",
       body().u8(2).u16(0).u16(4).raw({6, 0, 2, 0}).u8(0).raw({2, 0, 3, 0}).u8(0).raw({5, 0, 4, 0}).u8(0).raw(
           {77, 1, 2, 3}).u8(2).u16(500),
       {"| Raw NPA extended status packet : \n", "| NPA Extended Status: \n|         ",
        "\n|        UNKNOWN (area:77, location:1, Id:2, alert code:3, value: 500 )",
        "\n|        Input Jam (ID: 4) ", "\n|        Output BIN # 3 is 100%", "\n|        Inp src 2 is Missing\n"}},
      {"NPA informational",
       body().u8(3).u16(0).u16(3).raw({1, 0, 2, 4}).u8(0).raw({4, 0, 3, 1}).u8(0).raw({99, 0, 1, 1}).u8(1).u8(7),
       {"| Raw NPA informational status packet : \n", "|   NPA Informational Status: \n|         ",
        "\n|        UNKNOWN (area:99, location:0, Id:1, Alert Code:1)", "\n|        Toner: Magenta (Low)",
        "\n|        Input ID 2 is 100%"}},
      {"SNMP escape",
       body().u8(4).u16(0).u16(3).u16(2).u16(3).u16(2).u32(8).u32(6).u16(4).u16(2).u32(1).u32(2).u16(6).u16(2).u32(
           8).u32(77),
       {"| SNMP (ESCAPE) Status: \n|         \n|        jam :Input #1\n|        (77) :Cover #2\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = status_dump(c.b);
    // rfind from position 0 can match only at the start, so this checks that the heading is the
    // first thing written.
    EXPECT_EQ(out.rfind("| process_response: CURRENT STATUS received:\n", 0), 0u) << out;
    EXPECT_NE(out.find("|\n----"), std::string::npos) << out;
    for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  }
}

using DumpsDelivery = RequestsTest;

TEST_F(DumpsDelivery, RepliesAreDumpedAsTheyArrive) {
  const kv_adapter a3{3, {10, 1, 0, 7}, 0};
  {
    TraceCapture t(KV_TRACE_STATUS);
    kv_register_status(a3, keep_event, 0);
    // The client number is read from the datagram just sent, since the reply must carry it to find
    // its request.
    uint16_t reg = parse(io.sent.back()).h.cli_ident;
    answer(reg, 1, 3, 4, body().u8(6).u16(0).u16(0x0100).b);
    EXPECT_NE(t.text().find("| SNMP Status:\n|        Service Request\n"), std::string::npos);
  }
  {
    // An empty NPA status is reported whatever the area.
    TraceCapture t(KV_TRACE_TIMEOUT);
    kv_register_status(a3, keep_event, 0);
    uint16_t reg = parse(io.sent.back()).h.cli_ident;
    answer(reg, 2, 3, 4, body().u8(2).u16(0).u16(0).b);
    EXPECT_NE(t.text().find("CURRENT STATUS with an item count of 0"), std::string::npos);
  }
  {
    TraceCapture t(KV_TRACE_TAGS);
    kv_get_tag_vars(5, a3, 0, nullptr, keep_event, 0);
    uint16_t id = parse(io.sent.back()).h.cli_ident;
    // A zero count is a valid list, and its two bytes are the whole hex dump.
    answer(id, 3, 5, 242, body().u16(0).b);
    EXPECT_NE(t.text().find("| process_response:\n| command=ADAPTER      sub-command=TAG_VARS\n| 00 00 "),
              std::string::npos);
  }
  {
    TraceCapture t(KV_TRACE_LOOKUP);
    kv_get_printer_entry(a3, keep_event, 0);
    uint16_t id = parse(io.sent.back()).h.cli_ident;
    answer(id, 4, 1, 8, full_entry().b);
    std::string out = t.text();
    EXPECT_NE(out.find("| name: lab1\n"), std::string::npos);
    EXPECT_EQ(out.find("secret"), std::string::npos);
  }
  {
    TraceCapture t(KV_TRACE_PANEL);
    kv_register_panel(a3, keep_event, 0);
    uint16_t reg = parse(io.sent.back()).h.cli_ident;
    // The fifth word is the lock word, and 0 gives this message, where 4 in the text panel test
    // gave a locked panel.
    answer(reg, 5, 2, 7, body().u16(100).u16(0).u16(0).u16(0).u16(0).u16(0).b);
    EXPECT_NE(t.text().find("| Panel locking not supported\n"), std::string::npos);
  }
  // One event per reply, the empty status included, so tracing does not take the place of
  // delivery.
  EXPECT_EQ(events().size(), 5u);
}

}  // namespace
}  // namespace kvtest
