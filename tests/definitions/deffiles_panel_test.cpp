// The operator-panel model: reading oppanel.def, the per-type cache, panel updates, the panel
// character set, the states of lights and display characters, and the installed panels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "nls/nls.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

// Two display lines (the second with attribute pairs and fonts that hold a blank), two lights,
// two buttons and one sound.
const char* const kPanel = R"({ "10 44 2 2 2 1"
  "2 20 2 1 30 40 40 0 0 0 0 fixed"
  "1 16 2 5 30 90 16 40 16 20 2 normal font,under"
  "1 4"
  "2 8"
  "30 1 80 300 250 40 7 9 0 1 2 2 32 1 Ready light"
  "1 64"
  "2 34"
  "30 2 80 300 250 60 0 0 1 1 45 0 32 2 *"
  "3 17 4 8 100 300 20 150 24 56 7 8 On line"
  "0 18 20 8 100 300 90 150 24 56 23 8 *"
  "2 46 1"
  "5 9"
  "trailing entries are ignored" })";

// Gives each test its own directory tree in which type 8 has the panel above and type 9 is listed
// but has no panel file. Definitions are cached in process-wide state, so new text written during
// a test is only seen after the cache is reset, under the no-cache flag, or when the previous read
// failed.
class PanelModel : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    // The leading 2 is the number of types that follow. Each entry starts with the type number and
    // the directory that holds its oppanel.def, so type 8 leads to the file written next.
    root.write("/usr/kestrovane/etc/pixmap/printers.def", "{ \"2\" \"8 t8 a b c\" \"9 t9 a b c\" }");
    panel(kPanel);
  }
  void TearDown() override {
    kv::detail::reset_def_files_for_tests();
    kvtest::reset_hooks();
  }
  // Replaces the file on disk only. A definition that was already read stays in the cache, which
  // the caching test depends on.
  void panel(const std::string& text) { root.write("/usr/kestrovane/etc/pixmap/t8/oppanel.def", text); }
  // Keeps the order in which messages were shown, so comparing with a one-element list also proves
  // that nothing else was reported.
  std::vector<std::string> codes() const {
    std::vector<std::string> c;
    for (auto& m : kvtest::hooks().messages) c.push_back(m.code);
    return c;
  }
  kvtest::TestRoot root;
};

// The header is rows and columns, then the counts of lines, lights, buttons and sounds, and the
// entries follow in that order. Pair entries come directly after the element whose pair count asks
// for them, so one wrong count shifts everything read later. Strings after the last counted entry
// are skipped without a message.
TEST_F(PanelModel, ParsesEveryElement) {
  auto def = kv::panelDefForType(8);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(kvtest::hooks().messages.empty());
  EXPECT_EQ(def->grid_rows, 10);
  EXPECT_EQ(def->grid_columns, 44);
  ASSERT_EQ(kv::panelLineCount(8), 2);
  ASSERT_EQ(kv::panelLedCount(8), 2);
  ASSERT_EQ(kv::panelButtonCount(8), 2);
  ASSERT_EQ(kv::panelSoundCount(8), 1);

  auto l0 = kv::panelLine(8, 0);
  EXPECT_EQ((std::vector<int32_t>{l0->rows, l0->columns, l0->grid_x, l0->grid_y, l0->pic_x, l0->pic_y}),
            (std::vector<int32_t>{2, 20, 2, 1, 30, 40}));
  EXPECT_EQ(l0->text.count, 40);
  EXPECT_EQ(l0->text.offset, 0);
  auto l1 = kv::panelLine(8, 1);
  // The length comes before the offset.
  EXPECT_EQ(l1->text.count, 16);
  EXPECT_EQ(l1->text.offset, 40);
  EXPECT_EQ(l1->attributes.count, 16);
  EXPECT_EQ(l1->attributes.offset, 20);
  // The 2 before the font names is the pair count, so the entries 1 4 and 2 8 belong to this line
  // as value and state. If they were not consumed here, the first light would be read from 1 4.
  ASSERT_EQ(l1->attributes.pairs.size(), 2u);
  EXPECT_EQ(l1->attributes.pairs[1].value, 2);
  EXPECT_EQ(l1->attributes.pairs[1].state, 8);
  EXPECT_EQ(l1->normal_font, "normal font");
  EXPECT_EQ(l1->underline_font, "under");

  auto d0 = kv::panelLed(8, 0);
  // In the first light, 0 1 2 2 32 1 is shape 0, one attribute byte at offset 2, two pairs, and a
  // label at x 32, y 1. The label is the rest of the entry and may hold blanks.
  EXPECT_EQ((std::vector<int32_t>{d0->grid_x, d0->grid_y, d0->size, d0->label_width, d0->pic_x, d0->pic_y,
                                  d0->further1, d0->further2, d0->shape, d0->label_x, d0->label_y}),
            (std::vector<int32_t>{30, 1, 80, 300, 250, 40, 7, 9, 0, 32, 1}));
  EXPECT_EQ(d0->label, "Ready light");
  EXPECT_EQ(d0->attributes.offset, 2);
  ASSERT_EQ(d0->attributes.pairs.size(), 2u);
  auto d1 = kv::panelLed(8, 1);
  EXPECT_EQ(d1->shape, 1);
  EXPECT_EQ(d1->label, "*");
  EXPECT_TRUE(d1->attributes.pairs.empty());

  auto b0 = kv::panelButton(8, 0);
  // Sizes are stored height first (100 by 300, 24 by 56) while positions are stored x first, so
  // neighbouring numbers are easily swapped when the reader is changed.
  EXPECT_EQ((std::vector<int32_t>{b0->spare, b0->code, b0->grid_x, b0->grid_y, b0->height, b0->width, b0->pic_x,
                                  b0->pic_y, b0->pic_height, b0->pic_width, b0->label_x, b0->label_y}),
            (std::vector<int32_t>{3, 17, 4, 8, 100, 300, 20, 150, 24, 56, 7, 8}));
  EXPECT_EQ(b0->label, "On line");
  EXPECT_EQ(kv::panelButton(8, 1)->code, 18);

  auto s0 = kv::panelSound(8, 0);
  EXPECT_EQ(s0->count, 2);
  EXPECT_EQ(s0->offset, 46);
  ASSERT_EQ(s0->pairs.size(), 1u);
  EXPECT_EQ(s0->pairs[0].state, 9);

  // Text: the farthest line end (40 + 16); attributes: lines and lights (the second light's 45 + 1).
  EXPECT_EQ(kv::panelTextSize(8), 56);
  // The second line ends at 20 + 16 = 36 and the lights at 2 + 1 = 3 and 45 + 1 = 46. The sound
  // would reach 46 + 2 = 48, so the result also shows that sounds do not enlarge the attributes.
  EXPECT_EQ(kv::panelAttrSize(8), 46);
  // Past the end there is nothing, not someone else's memory.
  EXPECT_EQ(kv::panelLine(8, 2), nullptr);
  EXPECT_EQ(kv::panelButton(8, -1), nullptr);
}

// The fonts are whatever follows the eleven numbers of a line entry. A missing or empty second
// name falls back to the first, so underlined text still has a font, and a further comma stays
// part of the second name.
TEST_F(PanelModel, FontsSplitAtTheirFirstComma) {
  struct Case {
    const char* fonts;
    const char* normal;
    const char* underline;
  } cases[] = {
      {"fixed", "fixed", "fixed"},
      {"fixed,bold", "fixed", "bold"},
      {"fixed,", "fixed", "fixed"},
      {"a b,c,d", "a b", "c,d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fonts);
    // A successful read is cached, so without this reset the second case would still see the fonts
    // of the first.
    kv::detail::reset_def_files_for_tests();
    panel(std::string("{ \"4 30 1 0 0 0\" \"1 10 1 1 0 0 10 0 0 0 0 ") + c.fonts + "\" }");
    auto l = kv::panelLine(8, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->normal_font, c.normal);
    EXPECT_EQ(l->underline_font, c.underline);
  }
}

// A definition is taken whole or not at all: each text here breaks at a different kind of element,
// and none leaves a partly filled panel behind.
TEST_F(PanelModel, CorruptFilesGiveNoDefinitionAndAreReadAgain) {
  const std::string corrupt[] = {
      // five numbers in the header
      R"({ "10 44 0 0 0" })",
      // a pair entry with one number
      R"({ "10 44 1 0 0 0" "1 16 2 5 30 90 16 0 16 0 1 fixed" "1" })",
      // the counts ask for more entries than there are
      R"({ "10 44 1 1 0 0" "1 16 2 5 30 90 16 0 0 0 0 fixed" })",
      // a light without its label
      R"({ "10 44 0 1 0 0" "30 1 80 300 250 40 0 0 0 1 2 0 32 1" })",
      // a button short of a number
      R"({ "10 44 0 0 1 0" "0 17 4 8 100 300 20 150 24 56 7" })",
      // a sound whose pairs are missing
      R"({ "10 44 0 0 0 1" "2 46 3" "1 2" })",
      // a negative count
      R"({ "10 44 -1 0 0 0" })",
  };
  for (const std::string& text : corrupt) {
    SCOPED_TRACE(text);
    kvtest::reset_hooks();
    // The previous round ended with the repaired panel in the cache. It must go, or the corrupt
    // text would not be read.
    kv::detail::reset_def_files_for_tests();
    panel(text);
    EXPECT_EQ(kv::panelDefForType(8), nullptr);
    // Checked before the accessors below run, because a failed read is not remembered and they may
    // report it again.
    EXPECT_EQ(codes(), std::vector<std::string>{"Corrupt OpPanel"});
    EXPECT_NE(kvtest::hooks().messages[0].text.find("t8/oppanel.def is corrupt"), std::string::npos);
    EXPECT_EQ(kv::panelLineCount(8), 0);
    EXPECT_EQ(kv::panelLine(8, 0), nullptr);
    EXPECT_EQ(kv::panelTextSize(8), 0);
    // The failure is not cached: the repaired file is read at the next call.
    panel(kPanel);
    EXPECT_NE(kv::panelDefForType(8), nullptr);
  }
}

// Two different failures: 77 is not in printers.def, so the message names the number, while 9 is
// in the table but its directory holds no file. The hooks are reset in between so that the second
// check cannot pass on the first message.
TEST_F(PanelModel, UnknownTypeAndMissingFile) {
  EXPECT_EQ(kv::panelDefForType(77), nullptr);
  EXPECT_EQ(codes(), std::vector<std::string>{"Unknown Printer"});
  EXPECT_NE(kvtest::hooks().messages[0].text.find("77"), std::string::npos);
  kvtest::reset_hooks();
  // Type 9 has no oppanel.def: the reader reports it and there is no panel.
  EXPECT_EQ(kv::panelDefForType(9), nullptr);
  EXPECT_FALSE(kvtest::hooks().messages.empty());
  EXPECT_EQ(kv::panelButtonCount(9), 0);
}

TEST_F(PanelModel, CachedUnlessTheNoCacheFlagIsSet) {
  auto first = kv::panelDefForType(8);
  ASSERT_NE(first, nullptr);
  panel(R"({ "3 30 0 0 0 0" })");
  // The file now describes an empty panel, yet the same definition object comes back with its two
  // lines.
  EXPECT_EQ(kv::panelDefForType(8), first);
  EXPECT_EQ(kv::panelLineCount(8), 2);
  kvtest::hooks().nocache = 1;
  EXPECT_EQ(kv::panelLineCount(8), 0) << "every call reads the file anew";
  panel(kPanel);
  EXPECT_EQ(kv::panelLineCount(8), 2);
  kvtest::hooks().nocache = 0;
}

// The node takes its buffer sizes from the definition (56 and 46) but has no text or attributes
// until an update arrives. It starts as changed so that a first drawing takes place even without
// one.
TEST_F(PanelModel, NewPanelNodeStartsChangedWithTheTypeSizes) {
  kv::node_ptr n = kv::newPanelNode(8);
  EXPECT_EQ(n->name, "PANEL");
  EXPECT_EQ(n->kind, kv::NODE_PANEL);
  auto* s = kv::node_payload<kv::panel_state>(n.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->changed, 1);
  EXPECT_EQ(s->registered, 0);
  EXPECT_EQ(s->printer_type, 8);
  EXPECT_EQ(s->text_size, 56);
  EXPECT_EQ(s->attr_size, 46);
  EXPECT_FALSE(s->text);
  EXPECT_FALSE(s->attributes);
  EXPECT_EQ(s->panel_board, nullptr);
}

// Builds a locked screen whose characters run through ten values from the fill character, such as
// 0123456789 over and over. A copy that starts at the wrong place therefore shows up in a
// comparison, which a uniform fill would hide. Attributes are left unset.
kv::kv_panel screen(int rows, int cols, char fill) {
  kv::kv_panel p;
  p.format = 100;
  p.rows = static_cast<uint16_t>(rows);
  p.cols = static_cast<uint16_t>(cols);
  p.lock_state = kv::KV_LOCK_LOCKED;
  std::string s;
  for (int i = 0; i < rows * cols; ++i) s += static_cast<char>(fill + i % 10);
  p.screen = s;
  return p;
}

// The stored text has the length kept in the state, here 60, whatever the screen measures: 4 by 20
// is cut from 80, 2 by 20 gets 20 blanks after its 40 characters, and an empty screen gives 60
// blanks.
TEST_F(PanelModel, UpdatesFillTheTextToTheTypeSize) {
  kv::panel_state s;
  s.printer_type = 8;
  s.text_size = 60;
  s.attr_size = 4;
  s.changed = 0;
  struct Case {
    int rows, cols;
    size_t copied;
  } cases[] = {{4, 20, 60}, {2, 20, 40}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    kv::kv_panel p = screen(c.rows, c.cols, '0');
    p.attributes = std::vector<uint8_t>{2, 1};
    s.changed = 0;
    EXPECT_EQ(kv::applyPanelUpdate(s, p, nullptr), 0);
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(s.columns, c.cols);
    EXPECT_EQ(s.lock_state, kv::KV_LOCK_LOCKED);
    ASSERT_TRUE(s.text);
    ASSERT_EQ(s.text->size(), 60u);
    EXPECT_EQ(s.text->substr(0, c.copied), p.screen->substr(0, c.copied));
    EXPECT_EQ(s.text->substr(c.copied), std::string(60 - c.copied, ' '));
    // Attribute bytes the update does not carry count as 0.
    EXPECT_EQ(*s.attributes, (std::vector<uint8_t>{2, 1, 0, 0}));
  }
  // Without a screen and attributes, the old ones are gone.
  kv::kv_panel empty;
  // An absent screen differs from an empty one: the last case above gave blanks, while here the
  // text itself is dropped and the waiting message takes its place, cut to the five characters of
  // the range.
  kv::applyPanelUpdate(s, empty, nullptr);
  EXPECT_FALSE(s.text);
  EXPECT_FALSE(s.attributes);
  EXPECT_EQ(kv::panelLineText(s.text, kv::panel_range{0, 5, 0, {}}), "Pleas");
}

// With no printer type set, the update is ignored as a whole. Even the lock state, which the
// screen sets to locked, is not taken over.
TEST_F(PanelModel, UpdateWithoutTypeChangesNothing) {
  kv::panel_state s;
  s.changed = 0;
  s.text_size = 10;
  EXPECT_EQ(kv::applyPanelUpdate(s, screen(1, 10, 'a'), nullptr), 0);
  EXPECT_EQ(s.changed, 0);
  EXPECT_FALSE(s.text);
  EXPECT_EQ(s.lock_state, 0);
}

TEST_F(PanelModel, UpdateShowsTheLockStateThroughTheView) {
  kv::panel_state s;
  s.printer_type = 8;
  int32_t seen = -1;
  // The view hooks in here, and its result becomes the result of applyPanelUpdate, which is 0 in
  // the tests that set no indicator.
  kv::panel_lock_indicator() = [&](kv::printer_record*, int32_t lock) {
    seen = lock;
    return 7;
  };
  EXPECT_EQ(kv::applyPanelUpdate(s, screen(1, 1, 'a'), nullptr), 7);
  EXPECT_EQ(seen, kv::KV_LOCK_LOCKED);
  // The lambda holds a reference to a local variable, so it must be removed before this function
  // returns. A later update would otherwise write to a dead stack slot.
  kv::panel_lock_indicator() = nullptr;
}

// Bytes above 0x7F go through the panel's own character set, control characters become blanks, and
// printable ASCII stays. The first 0x82 is mapped and the one behind the NUL is not, so mapping
// stops at the NUL although the string goes on.
TEST_F(PanelModel, PanelCharactersAreMapped) {
  struct Case {
    unsigned char in;
    unsigned char out;
  } cases[] = {{0x82, 0xE9}, {0x9F, 0x88}, {0x80, 0xC7}, {0xFF, 0x7F}, {0xE4, 0xB5},
               {0x07, ' '},  {0x1F, ' '},  {'A', 'A'},   {0x7E, 0x7E}};
  kv::panel_state s;
  std::string text;
  for (const Case& c : cases) text += static_cast<char>(c.in);
  text += '\0';
  text += static_cast<char>(0x82);  // after the NUL: left alone
  s.text = text;
  kv::mapPanelText(s);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(static_cast<unsigned char>((*s.text)[i]), cases[i].out) << std::hex << int(cases[i].in);
  EXPECT_EQ(static_cast<unsigned char>(s.text->back()), 0x82);
}

// Under ja the high bytes are left alone, since they may be parts of multi-byte characters, but
// control characters still become blanks.
TEST_F(PanelModel, JapaneseKeepsHighBytes) {
  const char* old = getenv("LANG");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("LANG", "ja", 1);
  // The language is remembered once determined, so it is reset after the variable changes, and
  // again at the end for the tests that follow.
  kv::detail::nls_reset_for_tests();
  kv::panel_state s;
  s.text = std::string("\x82\x07", 2);
  kv::mapPanelText(s);
  EXPECT_EQ(*s.text, std::string("\x82 ", 2));
  if (old)
    setenv("LANG", saved.c_str(), 1);
  else
    unsetenv("LANG");
  kv::detail::nls_reset_for_tests();
}

TEST_F(PanelModel, StatesOfLightsAndCharacters) {
  // The range is offset 3, count 1 and two pairs of value and state. A value without a pair gives
  // state 1, as the cases 3 and 0 show.
  kv::panel_range light{3, 1, 2, {{1, 0x40}, {2, 0x22}}};
  struct Case {
    int32_t value, state;
  } cases[] = {{1, 0x40}, {2, 0x22}, {3, 1}, {0, 1}};
  for (const Case& c : cases) EXPECT_EQ(kv::ledStateFor(light, c.value), c.state) << c.value;
  EXPECT_EQ(kv::ledStateFor(kv::panel_range{}, 1), 1) << "no pairs";

  std::optional<std::vector<uint8_t>> attrs = std::vector<uint8_t>{9, 9, 9, 2, 1};
  EXPECT_EQ(kv::panelLedStates(attrs, light, 1), std::vector<int32_t>{0x22});
  // A display line asks for one state per character; the range gives min(count, n).
  kv::panel_range chars{2, 3, 2, {{1, 4}, {2, 8}}};
  // Bytes 2 to 4 are 9, 2 and 1: 9 has no pair and gives 1, 2 gives 8, and 1 gives 4. The range
  // ends after three, so the last two of the five requested states are the default 1.
  EXPECT_EQ(kv::panelLedStates(attrs, chars, 5), (std::vector<int32_t>{1, 8, 4, 1, 1}));
  EXPECT_EQ(kv::panelLedStates(std::nullopt, chars, 3), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(kv::panelLedStates(attrs, kv::panel_range{0, 0, 0, {}}, 2), (std::vector<int32_t>{1, 1}));
  // A range beyond the bytes reads 0.
  EXPECT_EQ(kv::panelLedStates(attrs, kv::panel_range{4, 3, 2, {{1, 4}, {0, 8}}}, 3), (std::vector<int32_t>{4, 1, 1}));
}

TEST_F(PanelModel, LineTextTakesItsRange) {
  std::optional<std::string> text = std::string("READY           Tray 1 LETTER   ");
  EXPECT_EQ(kv::panelLineText(text, kv::panel_range{16, 16, 0, {}}), "Tray 1 LETTER   ");
  EXPECT_EQ(kv::panelLineText(text, kv::panel_range{0, 5, 0, {}}), "READY");
  // Past the end of the text: blanks.
  EXPECT_EQ(kv::panelLineText(text, kv::panel_range{30, 4, 0, {}}), "    ");
  // Missing text is not blank text: the 14 characters of the message are padded to the 20 of the
  // range.
  EXPECT_EQ(kv::panelLineText(std::nullopt, kv::panel_range{0, 20, 0, {}}), "Please Wait...      ");
}

TEST_F(PanelModel, AccessForThePrinterUtilities) {
  kv::bind_panel_access();
  auto p = kv::new_printer_record();
  p->address.model = 8;
  EXPECT_EQ(kv::printer_panel_state(p.get()), nullptr);
  // The release hands the node over to the property list, from which the lookup below finds it.
  // Before this the record has no panel state.
  kv::list_append(&p->properties, kv::newPanelNode(8).release());
  kv::panel_state* s = kv::printer_panel_state(p.get());
  ASSERT_NE(s, nullptr);
  void* raw = kv::printer_panel(p.get());
  EXPECT_EQ(kv::panel_access().registered(raw), 0);
  EXPECT_EQ(kv::panel_access().window_open(raw), 0);
  s->registered = 1;
  int board = 0;
  // Only the fact that the pointer is set matters, so the address of any local object will do to
  // make the window count as open.
  s->panel_board = &board;
  EXPECT_EQ(kv::panel_access().registered(raw), 1);
  EXPECT_EQ(kv::panel_access().window_open(raw), 1);
  kv::panel_access().clear_registered(raw);
  EXPECT_EQ(s->registered, 0);
}

// The panels installed with the printer types: each reads cleanly, its sizes cover what the
// lines and lights use, and everything it places lies inside its grid.
class InstalledPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    // A skip in SetUp also keeps the test body from running, so a build without staged data does
    // not fail here.
    if (!std::filesystem::exists(kv::pixmap_dir() + "/printers.def")) GTEST_SKIP() << "the build has not staged the data";
  }
  void TearDown() override { kv::detail::reset_def_files_for_tests(); }
  kvtest::TestRoot root{true};
};

TEST_F(InstalledPanels, EveryTypeHasAPanelThatFitsItsGrid) {
  const kv::printer_type_table& t = kv::printer_types();
  ASSERT_FALSE(t.entries.empty());
  for (const auto& e : t.entries) {
    SCOPED_TRACE(e.dir);
    auto def = kv::panelDefForType(e.type);
    ASSERT_NE(def, nullptr);
    // Messages add up over the loop, so one report also fails the types after it. The first
    // failing trace names the culprit.
    EXPECT_TRUE(kvtest::hooks().messages.empty());
    auto inside = [&](int row, int col) { return row >= 0 && row < def->grid_rows && col >= 0 && col < def->grid_columns; };
    EXPECT_LE(def->grid_columns, 79) << "fits an 80-column terminal with its frame";
    ASSERT_GE(def->lines->size(), 1u);
    for (const kv::panel_line& l : *def->lines) {
      EXPECT_EQ(l.text.count, l.rows * l.columns);
      // The frame takes one cell around the text. A 2 by 20 line at x 2, y 1 needs rows 0 to 3 and
      // columns 1 to 22.
      EXPECT_TRUE(inside(l.grid_y - 1, l.grid_x - 1));
      EXPECT_TRUE(inside(l.grid_y + l.rows, l.grid_x + l.columns));
    }
    for (const kv::panel_led& d : *def->leds) {
      EXPECT_TRUE(inside(d.grid_y, d.grid_x));
      // The last character sits at x plus length minus 1: Ready light, 11 characters from column
      // 32, ends in column 42.
      EXPECT_TRUE(inside(d.label_y, d.label_x + static_cast<int>(d.label.size()) - 1)) << d.label;
      // The light's state byte follows the count byte of a text panel.
      EXPECT_GE(d.attributes.offset, 1);
      // State 1 is also the answer for a value without a pair, so a light must define a state for
      // 1 that has some other bit set.
      EXPECT_NE(kv::ledStateFor(d.attributes, 1) & ~1, 0) << "lit when on";
    }
    std::vector<int32_t> seen;
    for (const kv::panel_button& b : *def->buttons) {
      EXPECT_TRUE(inside(b.grid_y, b.grid_x - 1));
      EXPECT_TRUE(inside(b.label_y, b.label_x + static_cast<int>(b.label.size()) - 1)) << b.label;
      EXPECT_EQ(std::count(seen.begin(), seen.end(), b.code), 0) << "codes differ";
      seen.push_back(b.code);
    }
    // The text size is the farthest line end. For it to equal the first line's count, that line
    // must start at offset 0 and no other line may reach beyond it.
    EXPECT_EQ(kv::panelTextSize(e.type), def->lines->front().text.count);
  }
}

}  // namespace
