// The graphical printer definition: parsing fullgui.def, the per-type cache, choosing the size
// variant and the pictures of a printer, and placing the pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls/nls.h"
#include "definitions/def_file.h"
#include "definitions/fullgui.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

// Exercises the printer layout from its text form to the pictures on screen. Tests write a
// fullgui.def for a printer type, and the library parses and caches it by type. A test_printer
// then supplies trays, outputs and print heads, from which a size variant and a list of pictures
// are chosen. Those pictures are finally placed relative to each other. The picture list points
// into a layout, so several tests change the file or turn the cache off to check that the layout
// stays alive.
const char* const kLayout = R"({ "400 600 1 1 1 1 0"
  "10 300 405 280 NO a b"
  "0 0 40 600 YES 2"
  "refresh() refresh refresh_a * 4 4 NO"
  "reset() reset 44 4 YES"
  "0 360 40 600 NO 2 Supplies and more"
  "TONER toner 0 0 4 4 30 4 fixed bold"
  "INK ink 1 2 3 4 *"
  "0 40 300 400 YES 0 0 300 400 4 2 5 10 10 20 280 20 200 main fixed"
  "BASE_PRINTER s1h200w300o0 p50 p100 base S2H220W320O0 P40 P100 base2"
  "T1 s1h40w300o1 p50 p0c+ tray s2h40w320o1 p40 p0c+ tray2"
  "T2 s1h40w300o1 p50 p0c+ tray s2h40w320o1 p40 p0c+ tray2"
  "O1 s1h40w300o1 p50 p0c- bin s2h40w320o1 p40 p0c- bin2" })";

// Sets up two printer types, 8 and 1005, of which only 8 has a layout at the start. The definition
// files and the status model are cached separately, so both are cleared before and after each
// test.
class FullGui : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_status_model_for_tests();
    root.write("/usr/kestrovane/etc/pixmap/printers.def", "{ \"2\" \"8 t8 a b c\" \"1005 t1005 a b c\" }");
    layout(kLayout);
  }
  void TearDown() override {
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_status_model_for_tests();
  }
  // Rewrites the file only. A layout that was already read stays cached, so a test that changes it
  // later needs the nocache hook or a reset to see the new text.
  void layout(const std::string& text, const char* dir = "t8") {
    root.write(std::string("/usr/kestrovane/etc/pixmap/") + dir + "/fullgui.def", text);
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> c;
    for (auto& m : kvtest::hooks().messages) c.push_back(m.code);
    return c;
  }
  // The loop includes last, which is the index of the final node and not a count.
  static std::vector<std::string> names(const kv::ptr_list& l) {
    std::vector<std::string> k;
    for (int32_t i = 0; i <= l.last; ++i) k.push_back(l.items[static_cast<size_t>(i)]->name);
    return k;
  }
  // Returns null when the group has no such key; several callers dereference the result directly
  // and so rely on the key being in their layout.
  static const kv::gui_picture* pic(const kv::ptr_list& group, const std::string& key) {
    for (int32_t i = 0; i <= group.last; ++i)
      if (group.items[static_cast<size_t>(i)]->name == key)
        return kv::node_payload<kv::gui_picture>(group.items[static_cast<size_t>(i)]);
    return nullptr;
  }
  kvtest::TestRoot root;
};

TEST_F(FullGui, ParsesEverySection) {
  auto def = kv::get_fullgui_def(8);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(kvtest::hooks().messages.empty());
  // The overall line gives height before width, then the numbers of panels, button bars, status
  // areas and items.
  EXPECT_EQ(def->height, 400);
  EXPECT_EQ(def->width, 600);
  ASSERT_EQ(def->panels->size(), 1u);
  const kv::gui_panel& pan = (*def->panels)[0];
  EXPECT_EQ((std::vector<int32_t>{pan.x, pan.y, pan.width, pan.height, pan.restricted}),
            (std::vector<int32_t>{10, 300, 405, 280, 0}));
  EXPECT_EQ(pan.word2, "b");

  ASSERT_EQ(def->buttonbars.size(), 1u);
  const kv::gui_buttonbar& bar = def->buttonbars[0];
  EXPECT_EQ(bar.scrolled, 1);
  ASSERT_EQ(bar.buttons.size(), 2u);
  EXPECT_EQ(bar.buttons[0].action, "refresh()");
  // The long button form has seven words, and a star in a picture's place means that there is
  // none.
  EXPECT_EQ(bar.buttons[0].armed_picture, std::optional<std::string>("refresh_a"));
  EXPECT_EQ(bar.buttons[0].insensitive_picture, std::nullopt);
  EXPECT_EQ(bar.buttons[0].restricted, 0);
  // The short form: no armed or insensitive picture.
  EXPECT_EQ(bar.buttons[1].picture, "reset");
  EXPECT_EQ(bar.buttons[1].armed_picture, std::nullopt);
  EXPECT_EQ((std::vector<int32_t>{bar.buttons[1].x, bar.buttons[1].y, bar.buttons[1].restricted}),
            (std::vector<int32_t>{44, 4, 1}));

  ASSERT_EQ(def->statuses.size(), 1u);
  // The title is the rest of the line after the item count, so it may contain spaces.
  EXPECT_EQ(def->statuses[0].title, "Supplies and more");
  ASSERT_EQ(def->statuses[0].items.size(), 2u);
  // The font is likewise the rest of the line and keeps both of its words.
  EXPECT_EQ(def->statuses[0].items[0].font, std::optional<std::string>("fixed bold"));
  EXPECT_EQ(def->statuses[0].items[0].has_text, 1);
  // INK has a star where TONER has a text position and font, which marks an item without text.
  EXPECT_EQ(def->statuses[0].items[1].has_text, 0);
  EXPECT_EQ(def->statuses[0].items[1].pic_y, 4);

  ASSERT_EQ(def->items.size(), 1u);
  const kv::gui_item& item = def->items[0];
  EXPECT_EQ((std::vector<int32_t>{item.scrolled, item.capacity, item.text_x, item.text_width}),
            (std::vector<int32_t>{1, 5, 20, 200}));
  EXPECT_EQ(item.font, "fixed");
  // Two groups, as last is an index. Each picture line holds one set of four words per size, and
  // parsing turns this round: every group receives one picture from each line.
  ASSERT_EQ(item.sizes.last, 1);
  EXPECT_EQ(item.sizes.items[0]->name, "SIZE#1");
  EXPECT_EQ(item.sizes.items[1]->name, "SIZE#2");
  const auto& small = *kv::payload_as<kv::ptr_list>(item.sizes.items[0]);
  const auto& large = *kv::payload_as<kv::ptr_list>(item.sizes.items[1]);
  EXPECT_EQ(names(small), (std::vector<std::string>{"BASE_PRINTER", "T1", "T2", "O1"}));
  // Size, x and y words are read in lower case; the file name is kept as written.
  const kv::gui_picture* base2 = pic(large, "BASE_PRINTER");
  ASSERT_NE(base2, nullptr);
  // S2H220W320O0 gives height 220 and width 320, and P40 and P100 give x and y.
  EXPECT_EQ((std::vector<int32_t>{base2->height, base2->width, base2->x, base2->y}),
            (std::vector<int32_t>{220, 320, 40, 100}));
  EXPECT_EQ(base2->file, "base2");
  // The sign after the c sets the anchor: c- gives -1, as used for bins, and c+ gives 1, as used
  // for trays.
  EXPECT_EQ(pic(small, "O1")->y_anchor, -1);
  EXPECT_EQ(pic(small, "T1")->y_anchor, 1);
}

TEST_F(FullGui, ReadsTheLettersOfEachWord) {
  layout(R"({ "10 10 0 0 0 1 0"
    "0 0 1 1 NO 0 0 1 1 6 1 0 0 0 0 0 0 0 n f"
    "A s2h120w80o3 p50 p7c- a"
    "B 3 120 p0c+o5f3s2 b"
    "C s0h9 p10o-4 c* c"
    "D h40 P12C+ P0 d"
    "E s4 p5o1o2 p5 e"
    "F s5 p1 p2 fff extra words" })");
  auto def = kv::get_fullgui_def(8);
  ASSERT_NE(def, nullptr);
  const kv::ptr_list& sizes = def->items[0].sizes;
  // Six pictures make five groups: C reads as size 0 and D has no size letter in h40, so both land
  // in SIZE#0.
  EXPECT_EQ(names(sizes), (std::vector<std::string>{"SIZE#0", "SIZE#2", "SIZE#3", "SIZE#4", "SIZE#5"}));
  // k is the index of the group and not its size number: in(1, ...) looks in SIZE#2.
  auto in = [&](int k, const char* key) { return pic(*kv::payload_as<kv::ptr_list>(sizes.items[k]), key); };
  const kv::gui_picture* a = in(1, "A");
  EXPECT_EQ((std::vector<int32_t>{a->height, a->width, a->layer, a->x, a->y, a->y_anchor}),
            (std::vector<int32_t>{120, 80, 3, 50, 7, -1}));
  const kv::gui_picture* b = in(2, "B");  // size word without s: the whole word
  // The y word p0c+o5f3s2 holds position 0, anchor 1, offset 5, fudge 3 and step 2. The x word 120
  // has no letters and is taken as the position.
  EXPECT_EQ((std::vector<int32_t>{b->x, b->y, b->y_anchor, b->y_offset, b->y_fudge, b->y_step}),
            (std::vector<int32_t>{120, 0, 1, 5, 3, 2}));
  const kv::gui_picture* c = in(0, "C");  // s0: the whole word, which reads as 0
  // An offset may be negative, as in o-4, and a star after the c means no anchor.
  EXPECT_EQ((std::vector<int32_t>{c->height, c->x, c->x_offset, c->y_anchor}), (std::vector<int32_t>{9, 10, -4, 0}));
  const kv::gui_picture* d = in(0, "D");
  EXPECT_EQ((std::vector<int32_t>{d->height, d->x, d->x_anchor}), (std::vector<int32_t>{40, 12, 1}));
  EXPECT_EQ(in(3, "E")->x_offset, 1);  // a letter counts at its first occurrence
  // The line asks for one variant of four words, so the words after the file name are ignored.
  EXPECT_EQ(in(4, "F")->file, "fff");
}

TEST_F(FullGui, KeepsSizeGroupsAscending) {
  layout(R"({ "10 10 0 0 0 1 0"
    "0 0 1 1 NO 0 0 1 1 2 3 0 0 0 0 0 0 0 n f"
    "X s3 p0 p0 x3 s1 p0 p0 x1 s2 p0 p0 x2"
    "T1 s1h40 p0 p0 t1 s2h60 p0 p0 t2 s3 p0 p0 t3" })");
  auto def = kv::get_fullgui_def(8);
  ASSERT_NE(def, nullptr);
  const kv::ptr_list& sizes = def->items[0].sizes;
  EXPECT_EQ(names(sizes), (std::vector<std::string>{"SIZE#1", "SIZE#2", "SIZE#3"}));
  EXPECT_EQ(pic(*kv::payload_as<kv::ptr_list>(sizes.items[0]), "T1")->height, 40);
  EXPECT_EQ(pic(*kv::payload_as<kv::ptr_list>(sizes.items[1]), "T1")->height, 60);
  EXPECT_EQ(pic(*kv::payload_as<kv::ptr_list>(sizes.items[2]), "X")->file, "x3");
}

TEST_F(FullGui, CorruptFilesGiveNoDefinition) {
  // Most rows announce more lines or words than they deliver. The overall line needs seven
  // numbers, and a picture line needs its key plus four words for each variant.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"overall line of six numbers", R"({ "400 600 1 0 0 0" "1 2 3 4 NO a b" })"},
      {"overall line with a word", R"({ "400 600 x 0 0 0 0" })"},
      {"negative count", R"({ "400 600 -1 0 0 0 0" })"},
      {"panel line short", R"({ "400 600 1 0 0 0 0" "1 2 3 4 NO a" })"},
      {"missing panel line", R"({ "400 600 2 0 0 0 0" "1 2 3 4 NO a b" })"},
      {"button line of four words", R"({ "1 1 0 1 0 0 0" "0 0 1 1 NO 1" "a() pic 4 4" })"},
      {"missing buttons", R"({ "1 1 0 1 0 0 0" "0 0 1 1 NO 3" "a() pic 4 4 NO" })"},
      {"button bar without count", R"({ "1 1 0 1 0 0 0" "0 0 1 1 NO" })"},
      {"status item of seven words not ending in a star", R"({ "1 1 0 0 1 0 0" "0 0 1 1 NO 1 T" "k p 1 2 3 4 x" })"},
      {"status item of eight words", R"({ "1 1 0 0 1 0 0" "0 0 1 1 NO 1 T" "k p 1 2 3 4 5 6" })"},
      {"status area without title", R"({ "1 1 0 0 1 0 0" "0 0 1 1 NO 0" })"},
      {"item line of nineteen fields", R"({ "1 1 0 0 0 1 0" "0 0 1 1 NO 0 0 1 1 0 1 0 0 0 0 0 0 0 n" })"},
      {"picture line with too few words", R"({ "1 1 0 0 0 1 0" "0 0 1 1 NO 0 0 1 1 1 2 0 0 0 0 0 0 0 n f" "K s1 p0 p0 a s2 p0" })"},
      {"picture line of the key alone", R"({ "1 1 0 0 0 1 0" "0 0 1 1 NO 0 0 1 1 1 1 0 0 0 0 0 0 0 n f" "K" })"},
      {"missing picture lines", R"({ "1 1 0 0 0 1 0" "0 0 1 1 NO 0 0 1 1 3 1 0 0 0 0 0 0 0 n f" "K s1 p0 p0 a" })"},
      {"huge counts", R"({ "1 1 2000000000 0 0 0 0" })"},
      {"no block", "\"400 600 0 0 0 0 0\""},
      {"empty block", "{ }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    layout(c.text);
    EXPECT_EQ(kv::get_fullgui_def(8), nullptr);
    // Checked before the accessors below are called, because a failed read is repeated at the next
    // use and could report again.
    ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
    const std::string path = root.at("/usr/kestrovane/etc/pixmap/t8/fullgui.def");
    const std::string& code = kvtest::hooks().messages[0].code;
    // Text without a usable block may be refused by the general reader before the layout parser
    // sees it, so either code is accepted.
    EXPECT_TRUE(code == "Corrupt FullGui" || code == "GenGui is corrupt") << code;
    if (code == "Corrupt FullGui") {
      EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(774, path));
    }
    EXPECT_EQ(kv::fullgui_item_count(8), 0);
    EXPECT_EQ(kv::fullgui_item(8, 0), nullptr);
  }
}

TEST_F(FullGui, UnknownTypesAndMissingFiles) {
  EXPECT_EQ(kv::get_fullgui_def(99), nullptr);
  ASSERT_EQ(codes(), std::vector<std::string>{"Unknown Printer"});
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(440, 99));
  // Clears the first message, so that the next comparison sees only what the missing file reports.
  kvtest::reset_hooks();
  EXPECT_EQ(kv::get_fullgui_def(1005), nullptr);  // the type has no fullgui.def
  EXPECT_EQ(codes(), std::vector<std::string>{"Can't open file"});
  // The accessors hide a missing layout behind neutral values, 0 for a size and null for an
  // element.
  EXPECT_EQ(kv::fullgui_height(1005), 0);
  EXPECT_EQ(kv::fullgui_panel(1005, 0), nullptr);
}

TEST_F(FullGui, CachesUnlessToldNotTo) {
  auto first = kv::get_fullgui_def(8);
  layout(R"({ "7 7 0 0 0 0 0" })");
  // Compares the pointers: the same object means that the file was not parsed a second time.
  EXPECT_EQ(kv::get_fullgui_def(8), first);  // cached: the file is not read again
  EXPECT_EQ(kv::fullgui_height(8), 400);

  kvtest::hooks().nocache = 1;
  auto fresh = kv::get_fullgui_def(8);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh->height, 7);
  // fresh is still held here, so a new object cannot happen to get the same address.
  EXPECT_NE(kv::get_fullgui_def(8), fresh);  // read anew at every use
  // An element handed out keeps its layout alive whatever the next call reads.
  layout(kLayout);
  auto item = kv::fullgui_item(8, 0);
  ASSERT_NE(item, nullptr);
  layout(R"({ "5 5 0 0 0 0 0" })");
  // This call reads the new file while item still refers to the old layout; the two checks after
  // it show that the old one is intact.
  EXPECT_EQ(kv::fullgui_height(8), 5);
  EXPECT_EQ(item->name, "main");
  EXPECT_EQ(item->sizes.items[0]->name, "SIZE#1");
}

TEST_F(FullGui, ALayoutOfSizeZeroIsReadAgainWithoutGrowing) {
  layout(R"({ "0 0 1 0 0 0 0" "1 2 3 4 NO a b" })");
  auto first = kv::get_fullgui_def(8);
  ASSERT_NE(first, nullptr);
  auto second = kv::get_fullgui_def(8);
  ASSERT_NE(second, nullptr);
  // Parsing into the object that was already there would have added a second panel; each read has
  // to start from an empty definition.
  EXPECT_EQ(second->panels->size(), 1u);
  EXPECT_EQ(first->panels->size(), 1u);  // the earlier one is left as it was
}

TEST_F(FullGui, AFailedParseIsTriedAgain) {
  layout(R"({ "1 2 3" })");
  EXPECT_EQ(kv::get_fullgui_def(8), nullptr);
  layout(kLayout);
  // The failure was not cached, so the corrected file is found without a reset.
  auto def = kv::get_fullgui_def(8);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->height, 400);
}

TEST_F(FullGui, AccessorsCheckTheirIndex) {
  EXPECT_EQ(kv::fullgui_panel_count(8), 1);
  EXPECT_EQ(kv::fullgui_buttonbar_count(8), 1);
  EXPECT_EQ(kv::fullgui_status_count(8), 1);
  EXPECT_EQ(kv::fullgui_item_count(8), 1);
  EXPECT_EQ(kv::fullgui_width(8), 600);
  EXPECT_NE(kv::fullgui_buttonbar(8, 0), nullptr);
  EXPECT_EQ(kv::fullgui_status(8, 0)->title, "Supplies and more");
  // There is one element of each kind, so 1 is the first index past the end; -1 and 1000 try both
  // directions.
  for (int32_t i : {1, -1, 1000}) {
    EXPECT_EQ(kv::fullgui_panel(8, i), nullptr);
    EXPECT_EQ(kv::fullgui_buttonbar(8, i), nullptr);
    EXPECT_EQ(kv::fullgui_status(8, i), nullptr);
    EXPECT_EQ(kv::fullgui_item(8, i), nullptr);
  }
}

// A printer with inputs, outputs and the "Full GUI" property built from them.
struct test_printer {
  std::shared_ptr<kv::printer_record> p;
  // The number identifies the printer: the layout that its pictures use is looked up by it. Tests
  // with several printers give each its own.
  explicit test_printer(uint16_t model, int32_t number = 1) : p(kv::new_printer_record()) {
    p->number = number;
    p->address.model = model;
  }
  // Returns the object itself so that calls can be chained. The position also serves as the
  // input's number, which is what a status identifier refers to.
  test_printer& input(uint8_t kind, uint8_t position, uint8_t media, uint16_t capacity) {
    kv::kv_input in;
    in.kind = kind;
    in.number = position;
    in.position = position;
    in.media = media;
    in.capacity = capacity;
    info().inputs.push_back(in);
    return *this;
  }
  test_printer& output(uint16_t capacity) {
    kv::kv_output out;
    out.capacity = capacity;
    info().outputs.push_back(out);
    return *this;
  }
  test_printer& head(uint8_t kind, uint8_t location) {
    info().print_heads.push_back({kind, location, ""});
    return *this;
  }
  test_printer& duplex() {
    info().duplex = 1;
    return *this;
  }
  // Creates the information at first use. A printer on which none of the adding calls was made
  // therefore has none at all, which is a case of its own in the tests.
  kv::kv_printer_info& info() {
    if (!p->address.info) p->address.info.emplace();
    return *p->address.info;
  }
  // Makes the property from the information given so far.
  kv::printer_record* done() {
    // Call this last and once: each call appends another property. The record belongs to the
    // test_printer, so the returned pointer is valid only as long as that object lives.
    kv::node_ptr fg = kv::new_fullgui_property(p->address.info ? &*p->address.info : nullptr, 0);
    kv::list_append(&p->properties, fg.release());
    return p.get();
  }
};

TEST_F(FullGui, ChoosesTheSizeVariantByTraysAndBins) {
  layout(R"({ "10 10 0 0 0 1 0"
    "0 0 1 1 NO 0 0 1 1 1 3 5 0 0 0 0 0 0 n f"
    "BASE_PRINTER s1 p0 p0 b1 s2 p0 p0 b2 s3 p0 p0 b3" })");
  // Turns the chosen variant into a short name: the file of its first picture, or none when no
  // variant was chosen.
  auto chosen = [&](kv::printer_record* p) {
    auto list = kv::select_size_variant(p, 0);
    return list ? list->items[0] ? kv::node_payload<kv::gui_picture>(list->items[0])->file : "?" : "none";
  };
  // capacity 5, two trays and one output: 5 - 3 = 2, group 2
  test_printer two_trays(8, 1);
  // The input of kind 5 does not count as a tray, so only two trays and one output are taken from
  // the capacity.
  two_trays.input(1, 1, 0, 250).input(1, 2, 0, 500).input(5, 1, 0, 100).output(250);
  EXPECT_EQ(chosen(two_trays.done()), "b2");
  // three trays and two outputs: 0, nothing fits: the smallest group
  test_printer many(8, 2);
  // Three trays and two outputs use up the whole capacity of 5, which leaves 0.
  many.input(1, 1, 0, 1).input(1, 2, 0, 1).input(1, 3, 0, 1).output(1).output(1);
  EXPECT_EQ(chosen(many.done()), "b1");
  // one tray and nothing else on the output side: no sizes can be chosen
  test_printer no_outputs(8, 3);
  no_outputs.input(1, 1, 0, 1);
  EXPECT_EQ(chosen(no_outputs.done()), "none");
  test_printer no_info(8, 4);
  EXPECT_EQ(chosen(no_info.done()), "none");
  test_printer few(8, 5);
  few.input(2, 1, 0, 1).output(1);  // a feeder is no tray: 5 - 1 = 4
  EXPECT_EQ(chosen(few.done()), "b3");
}

TEST_F(FullGui, OneSizeGroupIsAlwaysTaken) {
  test_printer bare(8);
  // Two groups and no printer information: no variant.
  EXPECT_EQ(kv::select_size_variant(bare.done(), 0), nullptr);
  layout(R"({ "10 10 0 0 0 1 0"
    "0 0 1 1 NO 0 0 1 1 1 1 5 0 0 0 0 0 0 n f"
    "BASE_PRINTER s4 p0 p0 only" })");
  // The first selection has cached the two-group layout of type 8, so the rewritten file is seen
  // only with the cache off.
  kvtest::hooks().nocache = 1;
  test_printer one(8, 2);
  // With a single group the printer's information is not needed, so even this bare printer gets a
  // variant.
  auto only = kv::select_size_variant(one.done(), 0);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(kv::node_payload<kv::gui_picture>(only->items[0])->file, "only");
  // The layout has one item, so index 1 gives no variant.
  EXPECT_EQ(kv::select_size_variant(one.p.get(), 1), nullptr);
}

// Fourteen pictures in one size group. The number after o in the size word is the layer, and the
// chosen pictures come out in ascending layers. The long names stand for a whole equipment:
// F1125020500DUP joins tray 1 with F1 and 250, tray 2 with F0 and 500, and the duplex unit.
const char* const kPictures = R"({ "10 10 0 0 0 1 0"
  "0 0 1 1 NO 0 0 1 1 14 1 5 0 0 0 0 0 0 n f"
  "BASE_PRINTER s1o0 p0 p100 base"
  "F1125020500DUP s1o5 p0 p0 full"
  "S12502500 s1o5 p0 p0 short"
  "TENV1 s1o6 p0 p0 envelope"
  "O250 s1o6 p0 p0 outputs"
  "DUPLEX s1o1 p0 p0 duplex"
  "T1F1C250 s1o2 p0 p0c+ tray1"
  "T2F0C500 s1o2 p0 p0c+ tray2"
  "MT1F0C100 s1o3 p0 p0 mp"
  "O1C250 s1o2 p0 p0c- bin"
  "PH7L1 s1o4 p0 p0 head"
  "SIDEVIEW s1o0 p0 p0 side"
  "EA8L1I1C8 s1o9 p0 p0 jam"
  "EA6L1IIT2C8#500 s1o8 p0 p0c+ empty2" })";

TEST_F(FullGui, ChoosesThePicturesOfAPrinter) {
  layout(kPictures);
  root.write("/usr/kestrovane/etc/pixmap/status.def",
             R"({ "R0 0 100 0 0" "Ready" "x" "EA8L1I1C8 0 100 1 1" "Jam" "x" "EA6L1IIT2C8 0 200 1 1" "Empty" "x" })");
  kv::read_status_defs();
  test_printer t(8);
  // The media value 7 of tray 1 leads to F1 in its picture name, while 0 in tray 2 leads to F0.
  t.input(1, 1, 7, 250).input(1, 2, 0, 500).input(5, 1, 0, 100).input(9, 1, 0, 1).output(250).head(7, 1).duplex();
  kv::printer_record* p = t.done();
  kv::new_status_property(p);
  // The list lies inside the property and is filled again at each selection, so this pointer also
  // serves for the second one.
  auto* shown = &kv::printer_fullgui(p)->pictures;

  kv::select_printer_pictures(p, 0);
  // The order follows the layers: base 0, duplex 1, trays and bin 2, multi-purpose tray 3, print
  // head 4, then the combined pictures at 5 and 6.
  EXPECT_EQ(names(*shown), (std::vector<std::string>{"BASE_PRINTER", "DUPLEX", "T1F1C250", "T2F0C500", "O1C250",
                                                     "MT1F0C100", "PH7L1", "F1125020500DUP", "S12502500", "TENV1",
                                                     "O250"}));

  // A status with a non-zero third number: the side view and the status pictures.
  kv::kv_status s;
  s.kind = 2;
  kv::kv_status_item jam, empty;
  jam.identifier = {8, 1, 1, 8};
  empty.identifier = {6, 1, 2, 8};
  s.items = {jam, empty};
  kv::new_printer_status(p, s);
  ASSERT_NE(kv::printer_status(p)->top, nullptr);
  kv::select_printer_pictures(p, 0);
  // With a side view the normal pictures are left out entirely. The jam is first in the status but
  // has layer 9, so it comes after the empty tray at layer 8.
  EXPECT_EQ(names(*shown), (std::vector<std::string>{"SIDEVIEW", "EA6L1IIT2C8#500", "EA8L1I1C8"}));

  // Printers of model codes above 1000 and printers without information show the base only.
  root.write("/usr/kestrovane/etc/pixmap/t1005/fullgui.def", kPictures);
  // This printer has a tray and an output and uses the same layout text as type 8, so only its
  // model code can account for the shorter list.
  test_printer big(1005, 2);
  big.input(1, 1, 7, 250).output(250);
  kv::printer_record* pb = big.done();
  kv::select_printer_pictures(pb, 0);
  EXPECT_EQ(names(kv::printer_fullgui(pb)->pictures), std::vector<std::string>{"BASE_PRINTER"});
  test_printer bare(8, 3);
  kv::printer_record* pn = bare.done();
  kv::select_printer_pictures(pn, 0);
  EXPECT_EQ(names(kv::printer_fullgui(pn)->pictures), std::vector<std::string>{"BASE_PRINTER"});
}

TEST_F(FullGui, StatusPicturesWithoutASideView) {
  std::string text = kPictures;
  // Renaming the key keeps the number of picture lines right while the lookup for a side view
  // finds nothing.
  text.replace(text.find("SIDEVIEW"), 8, "NOVIEW");
  layout(text);
  root.write("/usr/kestrovane/etc/pixmap/status.def", R"({ "EA6L1IIT2C8 0 200 1 1" "Empty" "x" })");
  kv::read_status_defs();
  test_printer t(8);
  t.input(1, 2, 0, 500).output(250);
  kv::printer_record* p = t.done();
  kv::new_status_property(p);
  kv::kv_status s;
  s.kind = 2;
  kv::kv_status_item empty;
  empty.identifier = {6, 1, 2, 8};
  s.items = {empty};
  kv::new_printer_status(p, s);
  kv::select_printer_pictures(p, 0);
  // The warning is added to the normal pictures instead of replacing them. The combined pictures
  // F1125020500DUP and S12502500 are absent because this printer has only tray 2.
  EXPECT_EQ(names(kv::printer_fullgui(p)->pictures),
            (std::vector<std::string>{"BASE_PRINTER", "T2F0C500", "O1C250", "O250", "EA6L1IIT2C8#500"}));
}

TEST_F(FullGui, ThePictureListKeepsItsLayout) {
  layout(kPictures);
  // With the cache off every access reads a new layout, so the cache cannot be what keeps the
  // pictures alive.
  kvtest::hooks().nocache = 1;
  test_printer t(8, 6);
  t.input(1, 1, 7, 250).output(250);
  kv::printer_record* p = t.done();
  kv::select_printer_pictures(p, 0);
  auto& shown = kv::printer_fullgui(p)->pictures;
  ASSERT_GE(shown.last, 0);
  // Other readers of the layout do not free what the list points at.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(kv::fullgui_item_count(8), 1);
  // Reads through the node after three other accesses have made and dropped their own layouts.
  EXPECT_EQ(shown.items[0]->name, "BASE_PRINTER");
  // The layout that the pictures point into is kept under the printer's number, here 6.
  EXPECT_NE(kv::printer_pictures_layout(6), nullptr);
  EXPECT_EQ(kv::picture_y(shown.items[0], &shown), 100);
}

TEST(PicturePlaces, StackTraysDownAndBinsUp) {
  // Owns the nodes for the length of the test; the list is only given plain pointers to them.
  std::vector<kv::node_ptr> owned;
  kv::ptr_list list;
  // Appends a picture to the list. The order of the calls matters, because a stacked picture is
  // placed after those of its kind that come before it.
  auto add = [&](const char* key, int32_t y, int32_t anchor, int32_t h, int32_t fudge, int32_t offset = 0) {
    auto g = std::make_shared<kv::gui_picture>();
    g->key = key;
    g->y = y;
    g->y_anchor = anchor;
    g->height = h;
    g->y_fudge = fudge;
    g->y_offset = offset;
    g->x = 50;
    g->x_offset = 3;
    owned.push_back(kv::new_node(kv::NODE_PICTURE, g, key));
    kv::list_append(&list, owned.back().get());
    return owned.back().get();
  };
  kv::node* base = add("BASE_PRINTER", 100, 0, 200, 0);
  kv::node* t1 = add("T1", 0, 1, 40, 0);
  kv::node* t2 = add("T2", 0, 1, 40, 0);
  kv::node* o1 = add("O1", 0, -1, 40, 0);
  kv::node* o2 = add("O2", 0, -1, 40, 0, 5);
  EXPECT_EQ(kv::picture_y(base, &list), 100);
  // The first tray starts at the bottom of the base, 100 + 200 = 300, and the second 40 lower at
  // 340.
  EXPECT_EQ(kv::picture_y(t1, &list), 300);
  EXPECT_EQ(kv::picture_y(t2, &list), 340);
  // Bins grow upwards from the top of the base: 100 - 40 = 60.
  EXPECT_EQ(kv::picture_y(o1, &list), 60);
  // The second bin would lie at 60 - 40 = 20, and its own offset of 5 moves it down to 25.
  EXPECT_EQ(kv::picture_y(o2, &list), 25);
  // x is not stacked here: position 50 plus offset 3.
  EXPECT_EQ(kv::picture_x(t2, &list), 53);

  // A duplex unit pushes the trays down; fudges overlap neighbours.
  add("DUPLEX", 300, 0, 30, 2);
  // 300 + 30 = 330, so the duplex unit's own fudge of 2 does not shift the tray.
  EXPECT_EQ(kv::picture_y(t1, &list), 330);
  kv::payload_as<kv::gui_picture>(t2)->y_fudge = 4;
  // The second tray follows the first at 330 + 40 = 370, and its fudge of 4 pulls it up to 366.
  EXPECT_EQ(kv::picture_y(t2, &list), 366);
  // Without a base the stacks start at 0.
  kv::ptr_list alone;
  // The same node may stand in a second list; its place is worked out from the list that is passed
  // in.
  kv::list_append(&alone, t1);
  EXPECT_EQ(kv::picture_y(t1, &alone), 0);
  EXPECT_EQ(kv::picture_y(nullptr, &alone), 0);
}

}  // namespace
