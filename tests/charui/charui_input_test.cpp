// Command keys and the line editor's decisions: which key a letter means, which characters a
// screen takes, how long a line may be, and what a finished line does.
#include <string>

#include "charui_fixture.h"
#include "nls/nls.h"

namespace {

using charuitest::Terminal;

TEST_F(Terminal, LetterMeansTheFirstOfferedKeyInDecodingOrder) {
  struct Case {
    std::vector<int> offered;
    int typed;
    int expected;
  } cases[] = {
      {{kv::HINT_ACCEPT, kv::HINT_APPLY}, 'a', kv::HINT_ACCEPT},
      {{kv::HINT_ACCEPT, kv::HINT_APPLY}, 'A', kv::HINT_ACCEPT},
      {{kv::HINT_APPLY, kv::HINT_ADD_PRINTER}, 'a', kv::HINT_APPLY},
      {{kv::HINT_ADD_PRINTER}, 'a', kv::HINT_ADD_PRINTER},
      {{kv::HINT_RESET_SERVER, kv::HINT_ADD_PRINTER}, 'a', kv::HINT_RESET_SERVER},
      {{kv::HINT_EXIT}, 'e', kv::HINT_EXIT},
      {{kv::HINT_EXIT}, 'E', kv::HINT_EXIT},
      {{kv::HINT_HELP}, '?', kv::HINT_HELP},
      {{kv::HINT_CANCEL}, 'e', 0},
      {{kv::HINT_NUMBERED_ITEM}, '1', 0},
  };
  for (const Case& c : cases) {
    kv::clearHintBits();
    for (int bit : c.offered) kv::setHintBit(bit, true);
    EXPECT_EQ(kv::decodeHintKey(c.typed), c.expected) << static_cast<char>(c.typed);
  }
}

TEST_F(Terminal, LineLimitsAndAcceptedCharacters) {
  std::vector<kv::node> items;
  for (int i = 0; i < 12; ++i) items.push_back(charuitest::action("A"));
  auto m = charuitest::menu("Twelve", std::move(items));
  ASSERT_EQ(kv::charShowMenu(m.get()), 1);
  out();
  EXPECT_EQ(kv::lineLimit(m.get(), true), 2u);
  // A command key first takes nothing after it; a digit first takes digits only.
  EXPECT_TRUE(kv::acceptTypedChar(m.get(), 'e', ""));
  EXPECT_FALSE(kv::acceptTypedChar(m.get(), '1', "e"));
  EXPECT_TRUE(kv::acceptTypedChar(m.get(), '2', "1"));
  EXPECT_FALSE(kv::acceptTypedChar(m.get(), 'e', "1"));
  EXPECT_FALSE(kv::acceptTypedChar(m.get(), 'z', ""));

  // Number fields: digits, the separator when the value has decimals, a sign when the range
  // goes below zero.
  auto plain = charuitest::number_field(0, 100, 0, "5");
  auto fixed = charuitest::number_field(-50, 50, 2, "1");
  std::string sep = kv::nls_message(246);
  ASSERT_FALSE(sep.empty());
  EXPECT_TRUE(kv::isValidFieldChar(plain.get(), '7'));
  EXPECT_FALSE(kv::isValidFieldChar(plain.get(), sep[0]));
  EXPECT_FALSE(kv::isValidFieldChar(plain.get(), '-', 0));
  EXPECT_TRUE(kv::isValidFieldChar(fixed.get(), sep[0], 1));
  EXPECT_TRUE(kv::isValidFieldChar(fixed.get(), '-', 0));
  EXPECT_FALSE(kv::isValidFieldChar(fixed.get(), '-', 2));
  EXPECT_EQ(kv::lineLimit(fixed.get(), true), 6u);

  // Questions take their answers only.
  auto q = std::make_shared<kv::message_node>();
  q->type = kv::MSG_TYPE_QUESTION;
  auto question = kv::new_node(kv::NODE_MESSAGE, q, "Q");
  EXPECT_TRUE(kv::isValidFieldChar(question.get(), 'y'));
  EXPECT_FALSE(kv::isValidFieldChar(question.get(), 'n'));
  q->type = kv::MSG_TYPE_QUESTION_ACTION;
  EXPECT_TRUE(kv::isValidFieldChar(question.get(), 'N'));
}

TEST_F(Terminal, FinishedLineSelectsQueuesOrRings) {
  auto m = charuitest::menu("Two", {charuitest::info("Note", ""), charuitest::action("First"), charuitest::action("Second")});
  ASSERT_EQ(kv::charShowMenu(m.get()), 1);
  out();
  // Information lines take no number: 2 is the third item.
  std::string line = "2";
  EXPECT_EQ(kv::applyTypedLine(line, m.get()), 1);
  EXPECT_EQ(kv::get_accept_flag(), 1);
  ASSERT_TRUE(kv::queue_active());
  EXPECT_EQ(kv::active_node(), &kv::node_payload<kv::menu_node>(m.get())->items[2]);

  use(kv::DISPLAY_SCREEN, 24, 80, true, "xterm");
  for (std::string bad : {"0", "3", ""}) {
    line = bad;
    EXPECT_EQ(kv::applyTypedLine(line, m.get()), 0) << bad;
    EXPECT_EQ(out(), "\a") << bad;
  }
  // A command key is performed and the line emptied; a finishing key ends the screen.
  kv::setHintBit(kv::HINT_REDRAW, true);
  kv::setHintBit(kv::HINT_CANCEL, true);
  line = "r";
  EXPECT_EQ(kv::applyTypedLine(line, m.get()), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(out(), "") << "no bell for a performed key";
  line = "c";
  EXPECT_EQ(kv::applyTypedLine(line, m.get()), 1);
  EXPECT_EQ(kv::get_accept_flag(), 0);
}

TEST_F(Terminal, FieldLineIsTakenOrReplaced) {
  auto f = charuitest::number_field(1, 10, 0, "5");
  std::string line = "7";
  EXPECT_EQ(kv::applyTypedLine(line, f.get()), 1);
  EXPECT_EQ(kv::node_payload<kv::number_node>(f.get())->value, 7);
  // Out of range: the field keeps the nearer limit and the line shows it.
  line = "50";
  EXPECT_EQ(kv::applyTypedLine(line, f.get()), 0);
  EXPECT_EQ(line, "10");

  auto s = std::make_shared<kv::string_node>();
  s->max_length = 8;
  s->valid_type = 1 | 2;
  auto text = kv::new_node(kv::NODE_STRING, s, "name");
  line = "dev42";
  EXPECT_EQ(kv::applyTypedLine(line, text.get()), 1);
  EXPECT_EQ(s->current, "dev42");
  EXPECT_EQ(kv::lineLimit(text.get(), true), 8u);
}

}  // namespace
