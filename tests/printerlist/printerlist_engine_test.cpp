// The change engine of chvtrprt: value checks by tag type and the pairs taken from a read reply.
#include <gtest/gtest.h>

#include "printerlist/plutil.h"
#include "printerlist/prtengine.h"
#include "tdd/tdd.h"

namespace {

using namespace kv;

// Drives the change engine with a hand-made tag table and reply, without a printer. A typed text
// is checked against the wanted tag's type, range and access and stored in a change chain; a read
// reply is cut down to the pairs for the wanted tag; and an edited menu is turned into a chain of
// its changed fields. The wanted tag, the kept chain and the reset flag are shared by the engine's
// functions, so the tag must be set before a check or a reply, and the fixture clears the state
// around each test.
tag_def def(uint16_t index, const char* name, uint8_t type, uint8_t access) {
  tag_def d;
  d.command = 5;
  d.tag_index = index;
  d.name = name;
  d.type = type;
  d.access = access;
  return d;
}

class ChangeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::reset_prtengine_for_tests();
    auto& t = tag_table();
    t.clear();
    tag_def text = def(1, "contact", TAG_STRING, TAG_READ_WRITE);
    text.min_length = 2;
    text.max_length = 4;
    tag_def small = def(3, "offset", TAG_INTEGER, TAG_READ_WRITE);
    // The limit is stored unsigned, so -5 becomes 65531. Compared that way the range would be
    // empty; the cases below need it read as a signed 16-bit number, from -5 to 5.
    small.min = static_cast<uint16_t>(-5);
    small.max = 5;
    tag_def big = def(7, "pages", TAG_POSITIVE_LONG, TAG_READ_WRITE);
    big.min = 0;
    // This maximum does not fit a signed 32-bit number, so the pages cases also show that the
    // comparison is unsigned.
    big.max = 4000000000u;
    tag_def choice = def(4, "mode", TAG_ENUM_WORD, TAG_READ_WRITE);
    choice.values = {{1, "on"}, {2, "off"}};
    for (const tag_def& d : {text, def(2, "timeout", TAG_BYTE, TAG_READ_WRITE_RESET), small, choice,
                             def(5, "location", TAG_STRING, TAG_READ_ONLY), def(6, "alerts", TAG_MASK_BYTE, TAG_READ_WRITE),
                             big, def(10, "port", TAG_INDEX_OF_ARRAY, TAG_READ_ONLY),
                             def(11, "port_end", TAG_END_ARRAY, TAG_READ_ONLY)}) {
      t.by_index.emplace(d.tag_index, t.defs.size());
      t.defs.push_back(d);
    }
  }
  void TearDown() override {
    tag_table().clear();
    detail::reset_prtengine_for_tests();
  }
};

TEST_F(ChangeEngine, ValuesAreCheckedByType) {
  // The cases sit on both sides of each limit: contact takes two to four characters, timeout ends
  // at 255, and 7x fails for its trailing letter. Read-only and mask tags refuse whatever is
  // typed. Only timeout, whose access includes a reset, raises the reset flag, and only once its
  // value is accepted.
  const struct {
    uint16_t tag;
    const char* text;
    int accepted;
    uint32_t value;
    int reset;
  } cases[] = {
      {1, "a", 0, 0, 0},       {1, "abcd", 1, 0, 0},     {1, "abcde", 0, 0, 0},  {2, "300", 0, 0, 0},
      {2, "-1", 0, 0, 0},      {2, "7x", 0, 0, 0},       {2, "255", 1, 255, 1},   {3, "-6", 0, 0, 0},
      {3, "-5", 1, static_cast<uint32_t>(-5), 0},        {3, "6", 0, 0, 0},       {4, "off", 1, 2, 0},
      {4, "maybe", 0, 0, 0},   {5, "x", 0, 0, 0},        {6, "1", 0, 0, 0},       {7, "4000000000", 1, 4000000000u, 0},
      {7, "4000000001", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + c.text);
    detail::reset_prtengine_for_tests();
    detail::set_wanted_tag(c.tag);
    tag_var_list change{tag_var{c.tag, 0, {}, ""}};
    ::testing::internal::CaptureStdout();
    const int accepted = check_tag_value(change, c.text, "ps1");
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(accepted, c.accepted);
    // A refusal must explain itself on stdout, and an accepted value must print nothing.
    EXPECT_EQ(said.empty(), c.accepted == 1) << said;
    EXPECT_EQ(detail::needs_reset(), c.reset);
    if (c.accepted && c.tag == 1) {
      EXPECT_EQ(change[0].text, c.text);
    } else if (c.accepted) {
      EXPECT_EQ(change[0].value, c.value);
    }
  }
}

TEST_F(ChangeEngine, ReadReplyKeepsTheEnclosingArrayElement) {
  kv_event e;
  e.kind = KV_EV_TAG_VARS;
  // The reply holds contact on its own, then port 1 around offset, then port 2 around timeout,
  // each array element closed by tag 11.
  e.tag_vars = {{1, 0, {}, "x"}, {10, 1, {}, ""}, {3, 0, {}, ""}, {11, 0, {}, ""},
                {10, 2, {}, ""}, {2, 9, {}, ""}, {11, 0, {}, ""}};
  detail::set_wanted_tag(2);
  readTagCallback(&e, 1);
  ASSERT_TRUE(detail::change_chain());
  const tag_var_list& in_array = *detail::change_chain();
  // Timeout sits in the second element, so its opening and closing pairs are kept with it; without
  // them the port it belongs to would be lost. The closed first element is dropped.
  ASSERT_EQ(in_array.size(), 3u);
  EXPECT_EQ(in_array[0].tag_index, 10);
  EXPECT_EQ(in_array[0].value, 2u);
  EXPECT_EQ(in_array[1].tag_index, 2);
  EXPECT_EQ(in_array[2].tag_index, 11);

  detail::set_wanted_tag(1);
  readTagCallback(&e, 1);
  ASSERT_TRUE(detail::change_chain());
  EXPECT_EQ(detail::change_chain()->size(), 1u);

  // A tag missing from the reply also removes the chain left by the previous read, so old pairs
  // cannot be taken for an answer.
  detail::set_wanted_tag(4);  // not in the reply
  readTagCallback(&e, 1);
  EXPECT_FALSE(detail::change_chain());
}

node field(std::string tag, std::string saved, std::string current) {
  auto f = std::make_shared<string_node>();
  f->tag = std::move(tag);
  f->saved = std::move(saved);
  f->current = std::move(current);
  return node{"f", NODE_STRING, payload_ptr(f)};
}
node index_item(int32_t i) {
  return node{"i", NODE_ARRAY_INDEX, payload_ptr(new_array_index("Port", "port", i))};
}
node end_item() { return node{"e", NODE_ARRAY_END, payload_ptr(new_array_end("", "port_end"))}; }

TEST_F(ChangeEngine, ChangedValuesKeepOnlyTheArraysThatChanged) {
  menu_node menu;
  menu.items = {index_item(1), field("contact", "ab", "ab"), end_item(),
                index_item(2), field("contact", "ab", "cd"), end_item()};
  // The count is held apart from the vector, which is filled directly here, so it has to be
  // brought in line by hand.
  menu.no_of_items = static_cast<int32_t>(menu.items.size());
  // A field counts as changed when current differs from saved. Port 1 has ab twice and vanishes
  // with its markers; port 2 went from ab to cd and keeps both of its own.
  auto chain = collectChangedValues(&menu);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), 3u);
  EXPECT_EQ((*chain)[0].tag_index, 10);
  EXPECT_EQ((*chain)[0].value, 2u);
  EXPECT_EQ((*chain)[1].tag_index, 1);
  EXPECT_EQ((*chain)[1].text, "cd");
  EXPECT_EQ((*chain)[2].tag_index, 11);

  // Item 4 is the contact of port 2. With it unchanged too, there is no chain at all, not one of
  // empty elements.
  menu.items[4] = field("contact", "ab", "ab");
  EXPECT_FALSE(collectChangedValues(&menu));
}

}  // namespace
