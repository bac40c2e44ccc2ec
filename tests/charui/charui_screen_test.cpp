// Screen output: line cutting and centring, item lines, the footer, paging, line output and
// the capability fallbacks, and the renderers' screens.
#include <string>

#include "charui_fixture.h"
#include "nls/nls.h"

namespace {

using charuitest::Terminal;

TEST_F(Terminal, PrintLineCutsCentresAndFrames) {
  // C = 79 on an 80-column terminal.
  struct Case {
    std::string text;
    int mode;
    std::string expected;
  } cases[] = {
      {"abc", 0, std::string(38, ' ') + "abc" + std::string(38, ' ')},
      {"T", 1, std::string(36, '-') + " [ T ] " + std::string(36, '-')},
      {"", 1, std::string(79, '-')},
      {std::string(100, 'x'), 1, " [ " + std::string(71, 'x') + " > ] "},
      {std::string(80, 'y'), 0, std::string(77, 'y') + " >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    kv::setCounters(0, 0);
    kv::printLine(c.text, c.mode);
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], c.expected);
    EXPECT_EQ(kv::getColumnCount(), 0);
  }
}

TEST_F(Terminal, LeftLineStartsOnAFreshLine) {
  kv::putText("abc", false);
  kv::printLine("next", 2);
  kv::putText("", true);
  EXPECT_EQ(out(), "abc\r\nnext");
  EXPECT_EQ(kv::getLineCount(), 1);
}

TEST_F(Terminal, ItemLinesAndValueCuts) {
  kv::printItemLine(7, "Label", "Value");
  kv::printItemLine(0, "Info", "");
  // A value too long for the text column shows its tail after "< ".
  std::string value(81, 'v');
  value.back() = 'Z';
  kv::printStringItemLine(1, "Name", value, 10);
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "  7) Label  Value");
  EXPECT_EQ(l[1], "     Info  ");
  EXPECT_EQ(l[2].substr(0, 19), "  1) Name        < ");
  EXPECT_EQ(l[2].back(), 'Z');
  EXPECT_LE(l[2].size(), 79u);
}

TEST_F(Terminal, NetworkTextCannotReachTheTerminalAsCommands) {
  kv::printItemLine(1, "printer\033[2J", "st\x07" "atus\x9b" "1m");
  std::string o = out();
  EXPECT_EQ(o.find('\033'), std::string::npos);
  EXPECT_EQ(o.find('\x07'), std::string::npos);
  EXPECT_EQ(o.find('\x9b'), std::string::npos);
  EXPECT_NE(o.find("printer?[2J  st?atus?1m"), std::string::npos) << o;
  // Letters in UTF-8 pass whole; a C1 control in UTF-8 is replaced too.
  EXPECT_EQ(kv::printableText("Dr\xc3\xbc" "cker \xc2\x9b" "5m\ttab"), "Dr\xc3\xbc" "cker ?5m tab");
}

TEST_F(Terminal, HintsFollowTheirOrderAndWrap) {
  kv::setHintBits(0);
  for (int bit : {kv::HINT_EXIT, kv::HINT_HELP, kv::HINT_REDRAW, kv::HINT_CANCEL, kv::HINT_ACCEPT,
                  kv::HINT_NUMBERED_ITEM, kv::HINT_ADD_PRINTER, kv::HINT_REMOVE_PRINTER, kv::HINT_REFRESH_PRINTER,
                  kv::HINT_LOCK_PANEL, kv::HINT_UNLOCK_PANEL})
    kv::setHintBit(bit, true);
  kv::newLineNumberMap(0);
  kv::resetPageWindow();
  kv::showKeyHints(nullptr);
  auto l = lines();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0], std::string(79, '-'));
  EXPECT_EQ(l[1].substr(0, 45), " Numbered item, [a] Add printer, [v] Remove P");
  EXPECT_EQ(l[2][0], ' ') << "a continued line starts with one blank";
  for (const std::string& s : l) EXPECT_LE(s.size(), 79u) << s;
  std::string all = l[1] + l[2];
  EXPECT_LT(all.find("[a] Accept"), all.find("[c] Cancel"));
  EXPECT_LT(all.find("[l] Lock Panel"), all.find("[r] Redraw Screen"));
  EXPECT_NE(l[l.size() - 2].find("[e] Exit"), std::string::npos) << l[l.size() - 2];
  EXPECT_EQ(l.back(), "Choice: ");
}

TEST_F(Terminal, LongMenuPagesWithOneLineOverlap) {
  std::vector<kv::node> items;
  for (int i = 1; i <= 40; ++i) items.push_back(charuitest::action("Action " + std::to_string(i)));
  auto m = charuitest::menu("Many", std::move(items));
  ASSERT_EQ(kv::charShowMenu(m.get()), 1);
  auto first = lines();
  // Items are printed while line counter + 5 stays below 24; without About text the header
  // takes 3 lines.
  kv::page_window w = kv::pageWindow();
  EXPECT_EQ(w.start, 0);
  EXPECT_EQ(w.end, 16);
  EXPECT_EQ(w.size, 16);
  EXPECT_TRUE(kv::hintOffered(kv::HINT_FORWARD));
  EXPECT_FALSE(kv::hintOffered(kv::HINT_BACKWARD));
  bool has_page_line = false;
  for (const std::string& s : first) has_page_line |= s.find("- [f] Forward") != std::string::npos;
  EXPECT_TRUE(has_page_line);

  kv::pageForward();
  kv::redrawNode(m.get());
  auto second = lines();
  w = kv::pageWindow();
  EXPECT_EQ(w.start, 15);
  EXPECT_TRUE(kv::hintOffered(kv::HINT_BACKWARD));
  bool shows_16 = false, shows_15 = false;
  for (const std::string& s : second) {
    shows_16 |= s.find(" 16) Action 16") != std::string::npos;
    shows_15 |= s.find(" 15) Action 15") != std::string::npos;
  }
  EXPECT_TRUE(shows_16) << "the last line of the previous page comes first";
  EXPECT_FALSE(shows_15);
  // A typed number maps to the item whatever the page.
  EXPECT_EQ(kv::getLineNumberMap()[0], 40);
  EXPECT_EQ(kv::getLineNumberMap()[40], 40);
  kv::pageBackward();
  EXPECT_EQ(kv::pageWindow().start, 0);
}

TEST_F(Terminal, MenuOfInformationOnlyOffersNoSelection) {
  auto m = charuitest::menu("About", {charuitest::info("Host", "alpha"), charuitest::info("Port", "9199")});
  ASSERT_EQ(kv::charShowMenu(m.get()), 1);
  EXPECT_FALSE(kv::hintOffered(kv::HINT_NUMBERED_ITEM));
  EXPECT_FALSE(kv::hintOffered(kv::HINT_ACCEPT));
  EXPECT_FALSE(kv::hintOffered(kv::HINT_FORWARD));
  std::string o = out();
  EXPECT_NE(o.find("Host  alpha"), std::string::npos) << o;
}

TEST_F(Terminal, MenuWithAFieldOutOfRangeQueuesItOnAccept) {
  auto f = charuitest::number_field(1, 10, 0, "50");
  std::vector<kv::node> items{charuitest::action("Go"), *f};
  auto m = charuitest::menu("Settings", std::move(items));
  kv::set_accept_flag(1);
  EXPECT_EQ(kv::charShowMenu(m.get()), 0);
  EXPECT_EQ(out().find("Settings"), std::string::npos) << "nothing is drawn";
  EXPECT_TRUE(kv::queue_head_new());
  EXPECT_EQ(kv::get_field_retry(), 1);
  EXPECT_EQ(kv::get_accept_flag(), 1);
}

TEST_F(Terminal, QuestionsOfferTheirAnswers) {
  struct Case {
    int type;
    bool no;
  } cases[] = {{kv::MSG_TYPE_QUESTION, false}, {kv::MSG_TYPE_QUESTION_ACTION, true}};
  for (const Case& c : cases) {
    auto m = std::make_shared<kv::message_node>();
    m->type = c.type;
    m->text = "Remove it?";
    auto n = kv::new_node(kv::NODE_MESSAGE, m, "Q");
    EXPECT_EQ(kv::charShowMessage(n.get()), 1);
    EXPECT_TRUE(kv::hintOffered(kv::HINT_YES));
    EXPECT_EQ(kv::hintOffered(kv::HINT_NO), c.no);
    EXPECT_TRUE(kv::hintOffered(kv::HINT_EXIT));
    EXPECT_FALSE(kv::hintOffered(kv::HINT_HELP));
    EXPECT_NE(out().find("Remove it?"), std::string::npos);
  }
}

TEST_F(Terminal, LineOutputHasFixedSizeAndNoCapabilities) {
  use(kv::DISPLAY_LINES, 0, 0, true);
  EXPECT_EQ(kv::getScreenColumns(), 78);
  EXPECT_EQ(kv::getScreenLines(), 30000);
  kv::clearScreen();
  kv::ringBell();
  kv::setTextAttributes(8);
  EXPECT_EQ(out(), "\n---------------------------\n\n");
}

TEST_F(Terminal, CapabilitiesAndTheirFallbacks) {
  use(kv::DISPLAY_SCREEN, 24, 80, true, "xterm");
  kv::clearScreen();
  EXPECT_EQ(out(), "\033[H\033[2J");
  kv::ringBell();
  EXPECT_EQ(out(), "\a");
  // Reverse: underline and attributes off first; a repeat sends nothing.
  kv::setTextAttributes(8);
  kv::putText("", true);
  std::string rev = out();
  EXPECT_NE(rev.find("\033[24m"), std::string::npos) << rev;
  EXPECT_EQ(rev.substr(rev.size() - 4), "\033[7m");
  kv::setTextAttributes(8);
  kv::putText("", true);
  EXPECT_EQ(out(), "");
  // xterm's kbs is DEL, which is no cursor motion: erasing moves back with cub1.
  kv::setCounters(0, 5);
  kv::eraseTypedChar();
  EXPECT_EQ(out(), "\b \b");
  EXPECT_EQ(kv::getColumnCount(), 4);

  // Without any capabilities: the dashed separator, no bell, a plain backspace.
  use(kv::DISPLAY_SCREEN, 24, 80, false);
  kv::homeScreen();
  EXPECT_EQ(out(), "\n---------------------------\n\n");
  kv::ringBell();
  kv::eraseTypedChar();
  EXPECT_EQ(out(), "\b \b");
}

}  // namespace

namespace {

TEST_F(Terminal, PanelGridKeepsTheFirstWriterAndFitsTheScreen) {
  kv::panel_grid g = kv::newPanelGrid(2, 90);
  for (int i = 0; i < 5; ++i) kv::putPanelCell(g, 0, i, "READY"[i], 1);
  // An overlapping label and writes outside the grid change nothing.
  for (int i = 0; i < 5; ++i) kv::putPanelCell(g, 0, 3 + i, "LIGHT"[i], 8);
  kv::putPanelCell(g, 2, 0, 'X', 1);
  kv::putPanelCell(g, 0, -1, 'X', 1);
  kv::putPanelCell(g, 1, 89, '*', 2);
  EXPECT_EQ(g.cells[0].substr(0, 8), "READYGHT");
  EXPECT_EQ(g.attributes[0][3], 1);
  EXPECT_EQ(g.attributes[0][5], 8);

  kv::drawPanelGrid(g);
  auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  for (const std::string& s : l) EXPECT_LE(s.size(), 79u) << s;
  EXPECT_EQ(l[0], "+" + std::string(77, '-') + "+");
  EXPECT_EQ(l[1].substr(0, 9), "|READYGHT");
  EXPECT_EQ(l[1].substr(l[1].size() - 3), " >|") << "a row wider than the screen is cut";

  // A narrow grid is centred.
  kv::panel_grid small = kv::newPanelGrid(1, 9);
  kv::drawPanelGrid(small);
  l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], std::string(34, ' ') + "+---------+");
}

}  // namespace
