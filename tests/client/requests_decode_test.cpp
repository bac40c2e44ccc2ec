// The reply decoder on bodies built byte by byte: every reply kind, the malformed ones, and every
// truncation of the bodies whose fields are all required.
#include <gtest/gtest.h>

#include <string>

#include "client/decode.h"
#include "client/header.h"
#include "requests_body.h"
#include "tdd/tdd.h"

namespace kvtest {
namespace {

using namespace kv;

// Runs kv_decode_reply on a hand-built body and returns the event by value, so it outlives a
// temporary body. The flags come after the body, unlike in kv_decode_reply, so that calls without
// flags can leave them out.
kv_event decode(uint8_t cmd, uint8_t sub, const body& b, uint16_t flags = 0, int* result = nullptr) {
  kv_event ev;
  int r = kv_decode_reply(cmd, sub, flags, b.b.data(), b.b.size(), ev);
  if (result) *result = r;
  return ev;
}

void expect_malformed(const kv_event& ev) {
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, KV_ERR_MALFORMED);
  EXPECT_EQ(ev.text, "Malformed reply");
}

TEST(DecodeError, CodeAndTextOfAnErrorReply) {
  kv_event ev = decode(1, 8, body().u16(5).str("Printer not found"), KV_ERROR);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, 5);
  EXPECT_EQ(ev.text, "Printer not found");
  // The error flag wins over the pair's own body.
  ev = decode(2, 7, body().u16(2).str("restart"), KV_ERROR | KV_CONTINUE);
  // Without KV_ERROR the word 2 would be read as the format of a panel, not as a code.
  EXPECT_EQ(ev.code, 2);
  // A code without its text keeps the code.
  ev = decode(1, 2, body().u16(7), KV_ERROR);
  EXPECT_EQ(ev.kind, KV_EV_ERROR);
  EXPECT_EQ(ev.code, 7);
  EXPECT_EQ(ev.text, "");
  // Zero bytes and one byte are both too short for the two-byte code. Unlike a missing text, a
  // missing code makes the reply malformed, and the decoder returns -1.
  for (const body& b : {body(), body().u8(0)}) {
    int r = 0;
    expect_malformed(decode(1, 2, b, KV_ERROR, &r));
    EXPECT_EQ(r, -1);
  }
}

TEST(DecodeAck, EveryAcknowledgementPairGivesItsCode) {
  // The expected codes run from 1 to 15 with no number used twice, so two pairs swapped in the
  // decoder would fail here. A new pair needs a number of its own to keep that.
  const struct {
    uint8_t cmd, sub;
    uint16_t code;
  } cases[] = {{1, 4, 1},   {2, 2, 2},  {2, 3, 3},  {2, 6, 4},  {2, 5, 5},   {4, 241, 6}, {4, 2, 7}, {4, 4, 8},
               {5, 241, 9}, {5, 1, 10}, {6, 2, 11}, {3, 6, 12}, {1, 10, 13}, {7, 1, 14},  {8, 1, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.cmd) << "," << int(c.sub));
    kv_event ev = decode(c.cmd, c.sub, body());
    EXPECT_EQ(ev.kind, KV_EV_ACK);
    EXPECT_EQ(ev.code, c.code);
    // Data after an acknowledgement is not looked at.
    EXPECT_EQ(decode(c.cmd, c.sub, body().raw({1, 2, 3})).code, c.code);
  }
}

TEST(DecodeOther, PairsWithoutAnEventAreOther) {
  for (auto [cmd, sub] : {std::pair{6, 5}, {1, 6}, {9, 9}, {1, 9}, {6, 7}, {1, 1}}) {
    kv_event ev = decode(static_cast<uint8_t>(cmd), static_cast<uint8_t>(sub), body().raw({0, 1}));
    EXPECT_EQ(ev.kind, KV_EV_OTHER) << cmd << "," << sub;
  }
}

TEST(DecodePrinterEntry, WithoutInformationBlockEvenWhenBytesFollow) {
  // The zero word is the length of the information block. It ends the entry, so neither the three
  // nines nor the five lists are looked for after it.
  body b = entry_head().u16(0).raw({9, 9, 9});
  kv_event ev = decode(1, 8, b);
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  const kv_printer_entry& e = ev.entry;
  EXPECT_EQ(e.address.type, 3);
  EXPECT_EQ(e.address.ip[3], 7);
  EXPECT_EQ(e.name, "lab1");
  EXPECT_EQ(e.description, "Laser");
  EXPECT_EQ(e.read_community, "public");
  EXPECT_EQ(e.write_community, "secret");
  EXPECT_EQ(e.model, 4);
  EXPECT_EQ(e.adapter_type, 2);
  EXPECT_EQ(e.features, 0x0201);
  EXPECT_FALSE(e.info.has_value());
}

TEST(DecodePrinterEntry, InformationBlockAndEveryList) {
  kv_event ev = decode(1, 8, full_entry());
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  ASSERT_TRUE(ev.entry.info);
  const kv_printer_info& i = *ev.entry.info;
  EXPECT_EQ(i.color, 1);
  EXPECT_EQ(i.duplex, 1);
  EXPECT_EQ(i.memory, 8388608u);
  EXPECT_EQ(i.name, "Sim");
  EXPECT_EQ(i.npa_revision, "1.2");
  EXPECT_EQ(i.serial_number, "SN1");
  EXPECT_EQ(i.further[0], 0x11);
  EXPECT_EQ(i.further[1], 0x22);
  ASSERT_EQ(i.inputs.size(), 1u);
  EXPECT_EQ(i.inputs[0], (kv_input{1, 1, 0, 2, 250, "Tray 1", 7}));
  ASSERT_EQ(i.outputs.size(), 1u);
  EXPECT_EQ(i.outputs[0], (kv_output{1, 150, "Top bin"}));
  EXPECT_EQ(i.options, std::vector<std::string>{"Duplex unit"});
  ASSERT_EQ(i.supplies.size(), 1u);
  EXPECT_EQ(i.supplies[0], (kv_supply{1, 0, "TONER:BLACK"}));
  ASSERT_EQ(i.print_heads.size(), 1u);
  EXPECT_EQ(i.print_heads[0], (kv_print_head{7, 2, "Black cartridge"}));
}

TEST(DecodePrinterEntry, BlockEndingAtTheSerialGivesFurtherBytesFF) {
  body info = body().u8(0).u8(0).u32(0).str("n").str("r").str("s");
  // The ten zero bytes are five list lengths of two bytes each, so all five lists are present but
  // empty. The block stops before the two further bytes, and they must come out as 0xFF rather
  // than be taken from the list lengths.
  kv_event ev = decode(1, 8, entry_head().sized(info).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(ev.entry.info->further[0], 0xFF);
  EXPECT_EQ(ev.entry.info->further[1], 0xFF);
  EXPECT_TRUE(ev.entry.info->inputs.empty());
}

TEST(DecodePrinterEntry, ReadingGoesOnAtTheStatedLengths) {
  // An information block, list and entry longer than their known fields: the rest is skipped.
  body info = body().u8(0).u8(0).u32(0).str("n").str("r").str("s").raw({1, 2, 3, 4, 5});
  // Two bytes beyond the fields of an input, inside the entry's stated length; the 0xDD on the
  // next line lies after the last entry but inside the list's length. Each level must be left by
  // its length, not where its last known field ended.
  body input = input_entry().raw({0xEE, 0xEE});
  body inputs = list_of(1, input).raw({0xDD});
  // The lists come as inputs, outputs, options, supplies and print heads, and a zero word stands
  // for an empty one. The option list is the proof: had an extra byte been left over, the lengths
  // after it would be read from the wrong place.
  body b = entry_head().sized(info).sized(inputs).u16(0).sized(list_of(1, option_entry())).u16(0).u16(0);
  kv_event ev = decode(1, 8, b);
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(ev.entry.info->further[0], 1);
  ASSERT_EQ(ev.entry.info->inputs.size(), 1u);
  EXPECT_EQ(ev.entry.info->inputs[0].name, "Tray 1");
  EXPECT_EQ(ev.entry.info->options, std::vector<std::string>{"Duplex unit"});
}

TEST(DecodePrinterEntry, OddPortCharacterIsKeptAndTheFieldsStayInPlace) {
  kv_event ev = decode(1, 8, entry_head(adapter1('3')).u16(0));
  ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
  EXPECT_EQ(ev.entry.address.port, '3');
  EXPECT_EQ(ev.entry.name, "lab1");
}

TEST(DecodePrinterEntry, ListsAtCapacityFitAndOneMoreIsMalformed) {
  const struct {
    int list;  // position among the five lists
    int capacity;
    body entry;
  } lists[] = {{0, 32, input_entry()},
               {1, 16, output_entry()},
               {2, 16, option_entry()},
               {3, 32, supply_entry()},
               {4, 8, head_entry()}};
  body info = body().u8(0).u8(0).u32(0).str("n").str("r").str("s");
  for (const auto& l : lists) {
    // The first pass fills the list to its capacity and the second adds one entry: 32 inputs are
    // accepted, while 33 make the whole reply malformed instead of being cut to 32.
    for (int extra : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "list " << l.list << " count " << l.capacity + extra);
      body b = entry_head().sized(info);
      for (int i = 0; i < 5; ++i) {
        if (i == l.list)
          b.sized(list_of(l.capacity + extra, l.entry));
        else
          b.u16(0);
      }
      kv_event ev = decode(1, 8, b);
      if (extra) {
        expect_malformed(ev);
      } else {
        ASSERT_EQ(ev.kind, KV_EV_PRINTER_ENTRY);
        const kv_printer_info& i = *ev.entry.info;
        size_t sizes[] = {i.inputs.size(), i.outputs.size(), i.options.size(), i.supplies.size(),
                          i.print_heads.size()};
        EXPECT_EQ(sizes[l.list], static_cast<size_t>(l.capacity));
      }
    }
  }
}

TEST(DecodePrinterEntry, LengthsBeyondWhatHoldsThemAreMalformed) {
  body info = body().u8(0).u8(0).u32(0).str("n").str("r").str("s");
  body one_as_two = list_of(1, input_entry());
  // The first byte of a list is its entry count. Raising it to 2 after the list was built leaves
  // bytes for one entry only, while the list's own length stays correct.
  one_as_two.b[0] = 2;
  const struct {
    const char* what;
    body b;
  } cases[] = {
      {"information length beyond the body", entry_head().u16(200).add(info)},
      {"information block shorter than its fields", entry_head().sized(body().u8(0).u8(0).u32(0).str("n"))},
      {"list length beyond the body", entry_head().sized(info).u16(300).add(list_of(1, input_entry()))},
      {"entry length beyond its list",
       entry_head().sized(info).sized(body().u8(1).u16(40).add(input_entry())).u16(0).u16(0).u16(0).u16(0)},
      {"entry shorter than its fields",
       entry_head().sized(info).sized(body().u8(1).u16(3).raw({1, 1, 0})).u16(0).u16(0).u16(0).u16(0)},
      {"count above the entries of its list", entry_head().sized(info).sized(one_as_two).u16(0).u16(0).u16(0).u16(0)},
      {"text length beyond the body", body().add(adapter3()).u8(50).raw({'a', 'b'})},
      {"unknown adapter type",
       body().raw({4, 10, 1, 0, 7}).str("x").str("").str("").u16(0).u16(0).u16(0).str("").u16(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_malformed(decode(1, 8, c.b));
  }
}

TEST(DecodePanel, TextPanelLinesArePaddedToTheScreen) {
  body b = body().u16(100).u16(9).u16(2).u16(16).u16(2).str("READY").str("").u16(3).u16(0);
  kv_event ev = decode(2, 7, b);
  ASSERT_EQ(ev.kind, KV_EV_PANEL);
  const kv_panel& p = ev.panel;
  EXPECT_EQ(p.format, 100);
  EXPECT_EQ(p.second, 9);
  EXPECT_EQ(p.rows, 2);
  EXPECT_EQ(p.cols, 16);
  ASSERT_TRUE(p.screen);
  // Two rows of 16 make 32 characters. READY is padded with 11 blanks and the empty line with 16,
  // which gives the 27.
  EXPECT_EQ(*p.screen, "READY" + std::string(27, ' '));
  EXPECT_EQ(p.lock_state, KV_LOCK_UNLOCKED);
  ASSERT_TRUE(p.attributes);
  EXPECT_EQ(*p.attributes, std::vector<uint8_t>{0});
}

TEST(DecodePanel, LedStatesFromTheirTwoWords) {
  // A then B per LED: B 0 off, B set and A 0 on, both set blinking.
  body b = body().u16(100).u16(0).u16(1).u16(4).u16(1).str("OK").u16(4).u16(3);
  // Both 5 and 1 count as set: a word is tested against zero, not against 1.
  b.u32(0).u32(0).u32(5).u32(0).u32(1).u32(5);
  kv_event ev = decode(2, 7, b);
  ASSERT_EQ(ev.kind, KV_EV_PANEL);
  EXPECT_EQ(ev.panel.lock_state, KV_LOCK_LOCKED);
  EXPECT_EQ(*ev.panel.screen, "OK  ");
  EXPECT_EQ(*ev.panel.attributes, (std::vector<uint8_t>{3, KV_LED_OFF, KV_LED_ON, KV_LED_BLINKING}));
}

TEST(DecodePanel, MoreThanFiftyLedsCountAsNone) {
  // With rows and cols 0 the fifth word is already the lock word and the sixth is the LED count.
  // 51 LEDs would need 408 bytes and only three follow, so the count must be dropped before the
  // LED words are read, or the reply would be malformed.
  body b = body().u16(100).u16(0).u16(0).u16(0).u16(0).u16(51).raw({1, 2, 3});
  kv_event ev = decode(2, 7, b);
  ASSERT_EQ(ev.kind, KV_EV_PANEL);
  EXPECT_FALSE(ev.panel.screen);  // a screen of size 0 has no line count either
  EXPECT_EQ(*ev.panel.attributes, std::vector<uint8_t>{0});
}

TEST(DecodePanel, OtherFormatsCarryRawScreenAndAttributes) {
  kv_event ev = decode(2, 7, body().u16(7).u16(0).u16(2).u16(3).raw({'a', 'b', 'c', 1, 2, 3}).u8(1));
  ASSERT_EQ(ev.kind, KV_EV_PANEL);
  // Two rows of three give six raw bytes, control characters included, taken over unchanged. The
  // byte after them is 1, which means that no attributes follow.
  EXPECT_EQ(*ev.panel.screen, std::string("abc\x01\x02\x03", 6));
  EXPECT_FALSE(ev.panel.attributes);
  EXPECT_EQ(ev.panel.lock_state, 0);

  // A marker of 0 means that attributes follow; they have no length of their own and run to the
  // end of the body.
  ev = decode(2, 7, body().u16(7).u16(0).u16(1).u16(2).raw({'x', 'y'}).u8(0).raw({8, 9}));
  ASSERT_TRUE(ev.panel.attributes);
  EXPECT_EQ(*ev.panel.attributes, (std::vector<uint8_t>{8, 9}));
}

TEST(DecodePanel, TextLargerThanTheScreenIsMalformed) {
  // The sizes that clash are 2 lines for 1 row, 7 characters for 4 columns, 80 screen bytes
  // against 1, and 16 bytes of LED words against 4. The bogus size is 65535 times 65535, or
  // 4294836225, more than a signed 32-bit int can hold, and it is refused even though no lines are
  // announced.
  const struct {
    const char* what;
    body b;
  } cases[] = {
      {"more lines than rows", body().u16(100).u16(0).u16(1).u16(8).u16(2).str("ONE").str("TWO").u16(0).u16(0)},
      {"line longer than cols", body().u16(100).u16(0).u16(2).u16(4).u16(1).str("TOOLONG").u16(0).u16(0)},
      {"screen beyond the body", body().u16(7).u16(0).u16(4).u16(20).raw({'a'})},
      {"bogus screen size", body().u16(100).u16(0).u16(0xFFFF).u16(0xFFFF).u16(0).u16(0).u16(0)},
      {"LED words beyond the body", body().u16(100).u16(0).u16(0).u16(0).u16(0).u16(2).u32(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_malformed(decode(2, 7, c.b));
  }
}

TEST(DecodeStatus, OldStatusIsTwoWords) {
  kv_event ev = decode(3, 1, body().u16(0x1234).u16(0x00FF));
  ASSERT_EQ(ev.kind, KV_EV_OLD_STATUS);
  EXPECT_EQ(ev.old_status[0], 0x1234);
  EXPECT_EQ(ev.old_status[1], 0x00FF);
}

TEST(DecodeStatus, KindsWithOneValue) {
  for (int kind : {1, 5, 6, 255}) {
    kv_event ev = decode(3, 4, body().u8(kind).u16(4096).u16(0x0108));
    ASSERT_EQ(ev.kind, KV_EV_STATUS) << kind;
    EXPECT_EQ(ev.status.kind, kind);
    EXPECT_EQ(ev.status.state, KV_STATE_DOWN);
    EXPECT_EQ(ev.status.value, 0x0108);
  }
  // Any other kind carries nothing more.
  kv_event ev = decode(3, 4, body().u8(0).u16(2048));
  ASSERT_EQ(ev.kind, KV_EV_STATUS);
  EXPECT_EQ(ev.status.state, KV_STATE_CHANGED);
  EXPECT_FALSE(ev.status.value);
}

TEST(DecodeStatus, NpaItemsOfEveryTypeInReverseOrder) {
  // Kind byte, state word and item count. Each item is four bytes, a type byte and a value whose
  // size depends on the type: none for 0, a byte for 1, a word for 2, four bytes for 3, a text for
  // 4. 70000 does not fit a word, so type 3 must be read at full width.
  body b = body().u8(KV_STATUS_NPA_EXTENDED).u16(0).u16(5);
  b.raw({1, 0, 0, 0}).u8(0);
  b.raw({2, 0, 0, 0}).u8(1).u8(200);
  b.raw({3, 0, 0, 0}).u8(2).u16(300);
  b.raw({4, 0, 0, 0}).u8(3).u32(70000);
  b.raw({5, 6, 7, 8}).u8(4).str("Paper low");
  kv_event ev = decode(3, 4, b);
  ASSERT_EQ(ev.kind, KV_EV_STATUS);
  const auto& items = ev.status.items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0], (kv_status_item{{5, 6, 7, 8}, 4, 0, "Paper low"}));
  EXPECT_EQ(items[1], (kv_status_item{{4, 0, 0, 0}, 3, 70000, ""}));
  EXPECT_EQ(items[2], (kv_status_item{{3, 0, 0, 0}, 2, 300, ""}));
  EXPECT_EQ(items[3], (kv_status_item{{2, 0, 0, 0}, 1, 200, ""}));
  EXPECT_EQ(items[4], (kv_status_item{{1, 0, 0, 0}, 0, 0, ""}));
}

TEST(DecodeStatus, NpaCountZeroIsTheEmptyStatusError) {
  for (int kind : {2, 3}) {
    // Starts at -1 so that the 0 below must come from the decoder. An empty status is a
    // well-formed reply that yields an error event, unlike a malformed one.
    int r = -1;
    kv_event ev = decode(3, 4, body().u8(kind).u16(0).u16(0), 0, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ev.kind, KV_EV_ERROR);
    EXPECT_EQ(ev.code, KV_ERR_EMPTY_STATUS);
    EXPECT_EQ(ev.text, "Empty status");
  }
}

TEST(DecodeStatus, SnmpGroupsFillTheNodesInChainOrder) {
  // After the state word come the number of groups and then the number of nodes, both 3 here. A
  // group is a field number counted from 1, a count of values and the values, one per node from
  // the first node on.
  body b = body().u8(KV_STATUS_SNMP).u16(0).u16(3).u16(3);
  b.u16(3).u16(2).u32(8).u32(13);  // field 3 of the first two nodes
  b.u16(6).u16(3).u32(8).u32(3).u32(1003);
  b.u16(8).u16(3).str("jam").u16(0).str("never read");  // an empty text stops the group
  kv_event ev = decode(3, 4, b);
  ASSERT_EQ(ev.kind, KV_EV_STATUS);
  const auto& n = ev.status.snmp;
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].field[2], 8u);
  EXPECT_EQ(n[1].field[2], 13u);
  // The group for field 3 gave two values for three nodes, so the last node keeps 0. Too few
  // values are allowed, too many are malformed.
  EXPECT_EQ(n[2].field[2], 0u);
  EXPECT_EQ(n[2].field[5], 1003u);
  EXPECT_EQ(n[0].text, "jam");
  EXPECT_FALSE(n[1].text);
  EXPECT_FALSE(n[2].text);
}

TEST(DecodeStatus, MalformedStatusBlocks) {
  const struct {
    const char* what;
    body b;
  } cases[] = {
      {"NPA item of unknown type", body().u8(2).u16(0).u16(2).raw({1, 2, 3, 4}).u8(5).raw({1, 2, 3, 4}).u8(0)},
      {"NPA count beyond the items", body().u8(3).u16(0).u16(3).raw({1, 2, 3, 4}).u8(0)},
      {"SNMP values for more nodes than there are", body().u8(4).u16(0).u16(1).u16(1).u16(1).u16(2).u32(1).u32(2)},
      {"SNMP texts for more nodes than there are", body().u8(4).u16(0).u16(1).u16(1).u16(8).u16(2).str("a").str("b")},
      {"SNMP field 0", body().u8(4).u16(0).u16(1).u16(1).u16(0).u16(1).u32(1)},
      {"SNMP field 9", body().u8(4).u16(0).u16(1).u16(1).u16(9).u16(1).u32(1)},
      {"SNMP groups beyond the body", body().u8(4).u16(0).u16(3).u16(1).u16(1).u16(1).u32(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_malformed(decode(3, 4, c.b));
  }
}

TEST(DecodeData, PrinterDataAndWholeAdapterReply) {
  kv_event ev = decode(4, 3, body().u16(0x0102).raw({7, 8, 9}));
  ASSERT_EQ(ev.kind, KV_EV_DATA);
  EXPECT_EQ(ev.code, 0x0102);
  EXPECT_EQ(ev.data, (std::vector<uint8_t>{7, 8, 9}));
  expect_malformed(decode(4, 3, body().u8(1)));

  ev = decode(5, 3, body().raw({0, 6, 1, 6, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(ev.kind, KV_EV_DATA);
  // The reply of this pair is kept whole: its first two bytes, 0 and 6, are not taken off as a
  // code, as they are for pair 4,3.
  EXPECT_EQ(ev.code, 10);
  EXPECT_EQ(ev.data.size(), 10u);
}

class DecodeTagVars : public testing::Test {
 protected:
  // The wire gives a variable's tag number but not its type, so the decoder must look it up in the
  // shared dictionary filled here. If the ASSERT fails, googletest skips the test body.
  void SetUp() override {
    // Tag 0 a string, tag 1 a word.
    body d = body().u16(2);
    d.u16(4).u16(0).u16(0).str("name").str("").u8(TAG_STRING).u8(2).raw({2, 0, 32, 0});
    d.u16(4).u16(0).u16(1).str("port").str("").u8(TAG_INTEGER).u8(2).raw({4, 0, 0, 0xFF, 0xFF, 0});
    ASSERT_EQ(tag_read_definitions(d.b.data(), d.b.size()), 0);
  }
  void TearDown() override { tag_table().clear(); }
};

TEST_F(DecodeTagVars, ListOfThePrinterAndOfThePrintServer) {
  for (uint8_t cmd : {4, 5}) {
    kv_event ev = decode(cmd, 242, body().u16(2).u16(0).str("abc").u16(1).u16(300));
    ASSERT_EQ(ev.kind, KV_EV_TAG_VARS);
    ASSERT_EQ(ev.tag_vars.size(), 2u);
    EXPECT_EQ(ev.tag_vars[0].text, "abc");
    EXPECT_EQ(ev.tag_vars[1].value, 300u);
  }
  kv_event ev = decode(4, 242, body().u16(0));
  EXPECT_EQ(ev.kind, KV_EV_TAG_VARS);
  EXPECT_TRUE(ev.tag_vars.empty());
}

TEST_F(DecodeTagVars, TagOutsideTheDictionaryIsMalformed) {
  testing::internal::CaptureStderr();
  expect_malformed(decode(4, 242, body().u16(1).u16(9).u16(1)));
  testing::internal::GetCapturedStderr();
}

// Every prefix of a body whose fields are all required is malformed.
using DecodeTruncation = DecodeTagVars;
TEST_F(DecodeTruncation, EveryPrefixOfABodyIsMalformed) {
  // The bodies stop where their required part stops. The other panel uses marker 1 and the printer
  // data ends after its code, since data that runs to the end of the body would still be valid
  // when cut.
  const struct {
    const char* what;
    uint8_t cmd, sub;
    body b;
  } cases[] = {
      {"printer entry without information", 1, 8, entry_head().u16(0)},
      {"printer entry with every list", 1, 8, full_entry()},
      {"text panel with LEDs", 2, 7, body().u16(100).u16(0).u16(2).u16(8).u16(2).str("READY").str("GO").u16(4).u16(2).u32(0).u32(1).u32(1).u32(1)},
      {"other panel up to its marker", 2, 7, body().u16(3).u16(0).u16(1).u16(3).raw({'a', 'b', 'c'}).u8(1)},
      {"old status", 3, 1, body().u16(1).u16(2)},
      {"value status", 3, 4, body().u8(5).u16(0).u16(44)},
      {"NPA status", 3, 4, body().u8(2).u16(0).u16(2).raw({0, 0, 0, 0}).u8(2).u16(7).raw({6, 0, 1, 0}).u8(4).str("x")},
      {"SNMP status", 3, 4, body().u8(4).u16(0).u16(2).u16(2).u16(6).u16(2).u32(8).u32(3).u16(8).u16(2).str("a").str("b")},
      {"printer data", 4, 3, body().u16(1)},
      {"tag variables", 4, 242, body().u16(2).u16(0).str("abc").u16(1).u16(300)},
      {"error reply code", 1, 2, body().u16(5)},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    const uint16_t flags = std::string(c.what) == "error reply code" ? KV_ERROR : 0;
    kv_event whole = decode(c.cmd, c.sub, c.b, flags);
    // The uncut body must decode, or the prefixes could fail for another reason. Both parts are
    // tested because the error reply gives KV_EV_ERROR too, but with code 5.
    EXPECT_FALSE(whole.kind == KV_EV_ERROR && whole.code == KV_ERR_MALFORMED) << c.what;
    for (size_t n = 0; n < c.b.size(); ++n) {
      body cut;
      // Copies the n bytes to a vector of their own, so that the bytes behind the cut are not
      // there for the decoder to find. The cuts run from the empty body to one byte short.
      cut.b.assign(c.b.b.begin(), c.b.b.begin() + static_cast<long>(n));
      kv_event ev = decode(c.cmd, c.sub, cut, flags);
      EXPECT_EQ(ev.kind, KV_EV_ERROR) << c.what << " cut to " << n;
      EXPECT_EQ(ev.code, KV_ERR_MALFORMED) << c.what << " cut to " << n;
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace kvtest
