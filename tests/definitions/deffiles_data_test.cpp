// The installed printer-type data: every definition file reads cleanly, every picture it names
// is there with the size the layout gives it, and the pictures of a printer fit its view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "definitions/def_file.h"
#include "definitions/fullgui.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "test_hooks.h"
#include "test_root.h"

namespace fs = std::filesystem;

namespace {

// Checks the staged definition data as a whole, from the type table down to the pixels of each
// picture. read_xpm parses a picture from disk and reports its size or the first error. The first
// tests compare tables, status definitions and layouts with the picture files they name. The last
// two build a laser and an inkjet record, let the library select their pictures, and check names,
// drawing order and places. Status definitions have to be read before a printer's status is set,
// because the warning pictures depend on them.
struct xpm_info {
  bool ok = false;
  int width = 0, height = 0;
  std::string error;
};

// Checks the structure of an XPM 3 file: header, colour table and pixel rows.
xpm_info read_xpm(const std::string& path) {
  // The ok flag stays false until the last check has passed, so each early return only has to set
  // the error text.
  xpm_info r;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> strings;
  // The first line must match exactly; even a trailing space or carriage return makes the file
  // invalid.
  if (!std::getline(in, line) || line != "/* XPM */") {
    r.error = "no XPM comment";
    return r;
  }
  while (std::getline(in, line)) {
    // Takes what lies between the first and last quote of a line, so one string per line is
    // expected. Lines with no quote or a single one, such as the array declaration and the closing
    // brace, are skipped.
    size_t a = line.find('"'), b = line.rfind('"');
    if (a != std::string::npos && b > a) strings.push_back(line.substr(a + 1, b - a - 1));
  }
  if (strings.empty()) {
    r.error = "no strings";
    return r;
  }
  std::istringstream head(strings[0]);
  int colours = 0, cpp = 0;
  // The header holds width, height, colours and characters per pixel; further fields are ignored.
  // A cpp below 1 has to be refused here because the pixel loop steps by it and would not advance.
  if (!(head >> r.width >> r.height >> colours >> cpp) || r.width <= 0 || r.height <= 0 || cpp < 1) {
    r.error = "bad header";
    return r;
  }
  // A header of 24 24 3 1 needs 1 + 3 + 24 = 28 strings. The indexes of the colour lines and rows
  // below rely on this count.
  if (strings.size() != static_cast<size_t>(1 + colours + r.height)) {
    r.error = "wrong number of lines";
    return r;
  }
  std::set<std::string> codes;
  for (int i = 0; i < colours; ++i) {
    const std::string& c = strings[static_cast<size_t>(1 + i)];
    // The shortest colour line is the code, the three characters of " c " and one character of
    // colour, hence cpp + 4.
    if (c.size() < static_cast<size_t>(cpp) + 4 || c.find(" c ") == std::string::npos) {
      r.error = "bad colour line";
      return r;
    }
    codes.insert(c.substr(0, static_cast<size_t>(cpp)));
  }
  for (int y = 0; y < r.height; ++y) {
    const std::string& row = strings[static_cast<size_t>(1 + colours + y)];
    // The length counts characters, not pixels: 24 pixels at two characters each make a row of 48.
    if (row.size() != static_cast<size_t>(r.width * cpp)) {
      r.error = "row of wrong length";
      return r;
    }
    // Stepping by cpp keeps each substring on a whole code, and the length check above ensures
    // that the last one is complete.
    for (size_t x = 0; x < row.size(); x += static_cast<size_t>(cpp))
      if (!codes.count(row.substr(x, static_cast<size_t>(cpp)))) {
        r.error = "unknown colour code";
        return r;
      }
  }
  r.ok = true;
  return r;
}

// Gives each test the staged data and empty caches. Both caches are cleared before and after a
// test, so nothing read under this root reaches another test and nothing older hides the files.
class InstalledData : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_status_model_for_tests();
    // Skipping in SetUp keeps the test body from running, so a tree without staged data is
    // reported as skipped and not as failed.
    if (!fs::exists(kv::pixmap_dir() + "/printers.def")) GTEST_SKIP() << "the build has not staged the data";
  }
  void TearDown() override {
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_status_model_for_tests();
  }
  // A member is constructed before SetUp runs, so the root is already in place when pixmap_dir()
  // is first asked for.
  kvtest::TestRoot root{true};
};

TEST_F(InstalledData, PrinterTypesAndTheirIcons) {
  const kv::printer_type_table& t = kv::printer_types();
  std::vector<uint16_t> models;
  for (const auto& e : t.entries) models.push_back(e.type);
  // The order is that of the entries in printers.def, so reordering the file breaks this check as
  // well as adding a type does.
  EXPECT_EQ(models, (std::vector<uint16_t>{8, 20, 13, 15}));
  for (const auto& e : t.entries) {
    SCOPED_TRACE(e.dir);
    EXPECT_TRUE(fs::is_directory(e.dir));
    // The three states select the three icons of an entry; each must be 24 by 24 pixels.
    for (int state : {0, 1, 2}) {
      xpm_info x = read_xpm(e.dir + "/" + kv::printer_type_icon(e.type, state) + ".xpm");
      EXPECT_TRUE(x.ok) << x.error;
      EXPECT_EQ(x.width, 24);
      EXPECT_EQ(x.height, 24);
    }
  }
  // Port icons are shared by the printer types and therefore lie in the icons directory, not in
  // that of a type.
  for (int kind = 0; kind < 4; ++kind) {
    xpm_info x = read_xpm(kv::icons_dir() + "/" + kv::port_kind_icon(kind) + ".xpm");
    EXPECT_TRUE(x.ok) << kv::port_kind_icon(kind) << ": " << x.error;
  }
  EXPECT_TRUE(kvtest::hooks().messages.empty());
}

TEST_F(InstalledData, EveryPictureIsAValidXpm) {
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(kv::pixmap_dir())) {
    if (e.path().extension() != ".xpm") continue;
    ++count;
    xpm_info x = read_xpm(e.path().string());
    EXPECT_TRUE(x.ok) << e.path() << ": " << x.error;
  }
  // Without a lower bound the loop would also pass on a directory that holds no pictures at all.
  EXPECT_GT(count, 100);
  // The pictures the front end picks by size class have that height.
  for (int size : {10, 15, 20, 25, 30}) {
    // The directory name is the height in pixels, so 25/logo.xpm must be 25 high; the width is
    // left open.
    xpm_info logo = read_xpm(kv::icons_dir() + "/" + std::to_string(size) + "/logo.xpm");
    EXPECT_TRUE(logo.ok) << size;
    EXPECT_EQ(logo.height, size);
  }
  for (const char* name : {"folder", "folder_open", "paper_tree_icon", "file_open", "noinfo"}) {
    xpm_info x = read_xpm(kv::icons_dir() + "/20/" + name + ".xpm");
    EXPECT_TRUE(x.ok) << name;
    EXPECT_EQ(x.height, 20) << name;
  }
}

TEST_F(InstalledData, StatusDefinitionsReadCleanly) {
  kvtest::hooks().nocache = 1;  // malformed entries are traced
  // Traces go to standard output, so capturing must begin before the definitions are read.
  testing::internal::CaptureStdout();
  kv::read_status_defs();
  std::string traces = testing::internal::GetCapturedStdout();
  EXPECT_EQ(traces, "");
  EXPECT_TRUE(kvtest::hooks().messages.empty());
  ASSERT_NE(kv::status_section("NORMAL"), nullptr);
  // last is the index of the last entry and not a count, so this asks for at least 52 entries.
  EXPECT_GT(kv::status_section("NORMAL")->last, 50);
  for (const char* section : {"NORMAL", "Printer#8", "Printer#20", "Printer#13", "Printer#15"}) {
    kv::ptr_list* s = kv::status_section(section);
    ASSERT_NE(s, nullptr) << section;
    // The set is made anew for each section: a key must be unique within its section but may come
    // back in another one.
    std::set<std::string> keys;
    for (int32_t i = 0; i <= s->last; ++i) {
      auto* e = kv::node_payload<kv::status_entry>(s->items[static_cast<size_t>(i)]);
      EXPECT_TRUE(keys.insert(e->key).second) << section << ": " << e->key << " twice";
      EXPECT_EQ(e->text1.find("MSG#"), std::string::npos) << e->key;
      EXPECT_EQ(e->text1.find("%%"), std::string::npos) << e->key;  // references are formatted
      EXPECT_FALSE(e->text1.empty()) << e->key;
      EXPECT_TRUE(e->alert == 0 || e->alert == 1) << e->key;
    }
  }
}

TEST_F(InstalledData, LayoutsAndTheirPictures) {
  // The lookups of status keys further down need the definitions to be loaded first.
  kv::read_status_defs();
  for (const auto& t : kv::printer_types().entries) {
    SCOPED_TRACE(t.dir);
    auto def = kv::get_fullgui_def(t.type);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(kvtest::hooks().messages.empty());
    EXPECT_GT(def->width, 0);
    // An assertion, because the loop below takes element 0 without a further check.
    ASSERT_EQ(def->buttonbars.size(), 1u);
    for (const auto& b : def->buttonbars[0].buttons) {
      xpm_info x = read_xpm(kv::icons_dir() + "/" + b.picture + ".xpm");
      EXPECT_TRUE(x.ok) << b.picture << ": " << x.error;
    }
    for (const auto& item : def->items) {
      // The sizes form a list of lists: each outer node is a size group whose payload is the list
      // of that group's pictures.
      for (int32_t g = 0; g <= item.sizes.last; ++g) {
        const auto* group = kv::payload_as<kv::ptr_list>(item.sizes.items[static_cast<size_t>(g)]);
        for (int32_t i = 0; i <= group->last; ++i) {
          const kv::node* n = group->items[static_cast<size_t>(i)];
          const auto* p = kv::node_payload<kv::gui_picture>(n);
          xpm_info x = read_xpm(t.dir + "/" + p->file + ".xpm");
          // Ends the test at the first unreadable picture, since its width and height would mean
          // nothing in the comparisons below.
          ASSERT_TRUE(x.ok) << p->file << ": " << x.error;
          EXPECT_EQ(x.height, p->height) << n->name;
          EXPECT_EQ(x.width, p->width) << n->name;
          // A status picture stands for a defined status that asks for its pictures.
          const std::string key = n->name.substr(0, n->name.find('#'));
          // The part from # on is cut off first: EA6L1IIT2C8#500 is looked up as EA6L1IIT2C8. An R
          // counts only with a digit after it, so other names that start with R are not taken for
          // status keys.
          if (key.rfind("EA", 0) == 0 || key.rfind("IA", 0) == 0 || key.rfind("ESCS", 0) == 0 ||
              (key[0] == 'R' && key.size() > 1 && isdigit(static_cast<unsigned char>(key[1])))) {
            const auto* e = kv::node_payload<kv::status_entry>(kv::find_status_def(key, t.type));
            ASSERT_NE(e, nullptr) << key;
            EXPECT_NE(e->third_number, 0) << key;
          }
        }
      }
    }
  }
}

TEST_F(InstalledData, AFullyEquippedLaserFitsItsView) {
  kv::read_status_defs();
  auto p = kv::new_printer_record();
  p->number = 1;
  p->address.model = 8;
  kv::kv_printer_info info;
  auto tray = [&](uint8_t pos, uint16_t cap) {
    kv::kv_input in;
    in.kind = kv::KV_INPUT_TRAY;
    in.number = in.position = pos;
    in.capacity = cap;
    info.inputs.push_back(in);
  };
  tray(1, 250);
  tray(2, 500);
  tray(3, 500);
  kv::kv_input mp;
  mp.kind = kv::KV_INPUT_MULTI_PURPOSE;
  mp.number = mp.position = 1;
  mp.capacity = 100;
  info.inputs.push_back(mp);
  info.outputs.push_back({1, 250, "top"});
  info.outputs.push_back({2, 500, "stacker"});
  info.duplex = 1;
  p->address.info = info;
  // release() gives up the smart pointer's ownership, so the node is reached through the property
  // list from here on.
  kv::list_append(&p->properties, kv::new_fullgui_property(&info, 0).release());
  kv::new_status_property(p.get());
  kv::select_printer_pictures(p.get(), 0);
  // A reference into the printer's property, so it also shows the result of the second selection
  // further down.
  const kv::ptr_list& shown = kv::printer_fullgui(p.get())->pictures;
  std::vector<std::string> names;
  for (int32_t i = 0; i <= shown.last; ++i) names.push_back(shown.items[static_cast<size_t>(i)]->name);
  // Names carry position and capacity: tray 2 with 500 sheets is T2F0C500. The list is in drawing
  // order and not in the order of adding, so O1C250 comes before the multi-purpose tray and O2C500
  // after it.
  EXPECT_EQ(names, (std::vector<std::string>{"BASE_PRINTER", "DUPLEX", "T1F0C250", "T2F0C500", "T3F0C500",
                                             "O1C250", "MT1F0C100", "O2C500"}));
  auto item = kv::fullgui_item(8, 0);
  ASSERT_NE(item, nullptr);
  // Starting at -1 lets the first tray lie at any y from 0 on.
  int32_t previous_bottom = -1;
  for (int32_t i = 0; i <= shown.last; ++i) {
    const kv::node* n = shown.items[static_cast<size_t>(i)];
    const auto* pic = kv::node_payload<kv::gui_picture>(n);
    const int32_t x = kv::picture_x(n, &shown), y = kv::picture_y(n, &shown);
    SCOPED_TRACE(n->name);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    // The right and bottom edges may touch the border of the area but not cross it.
    EXPECT_LE(x + pic->width, item->area_width);
    EXPECT_LE(y + pic->height, item->area_height);
    // Trays hang one under the other.
    if (n->name[0] == 'T') {
      // A tray may start exactly where the one before it ends. MT1F0C100 is not compared, as its
      // name starts with M.
      EXPECT_GE(y, previous_bottom);
      previous_bottom = y + pic->height;
    }
  }

  // Tray 2 runs empty: its warning sits on tray 2.
  kv::kv_status s;
  s.kind = 2;
  kv::kv_status_item empty;
  // The numbers come back in the picture's name: 6, 1, 2 and 8 give EA6L1IIT2C8, and #500 matches
  // the capacity of tray 2.
  empty.identifier = {6, 1, 2, 8};
  s.items = {empty};
  kv::new_printer_status(p.get(), s);
  kv::select_printer_pictures(p.get(), 0);
  const kv::node* tray2 = nullptr;
  const kv::node* warning = nullptr;
  for (int32_t i = 0; i <= shown.last; ++i) {
    const kv::node* n = shown.items[static_cast<size_t>(i)];
    if (n->name == "T2F0C500") tray2 = n;
    if (n->name == "EA6L1IIT2C8#500") warning = n;
  }
  // Both nodes must have been found before their places are compared; a null node would give y 0
  // and blur the result.
  ASSERT_NE(tray2, nullptr);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(kv::picture_y(warning, &shown), kv::picture_y(tray2, &shown));
  EXPECT_EQ(shown.items[static_cast<size_t>(shown.last)], warning);  // drawn over the tray
}

// The inkjet: its sheet feeder stands behind the body, the envelope slot and the cartridges are
// drawn over it, and the warnings of an empty feeder and an empty cartridge sit on what they name.
TEST_F(InstalledData, AnEquippedInkjetShowsItsInputsAndCartridges) {
  kv::read_status_defs();
  auto p = kv::new_printer_record();
  p->number = 1;
  p->address.model = 15;
  kv::kv_printer_info info;
  kv::kv_input feeder;
  feeder.kind = kv::KV_INPUT_FEEDER;
  feeder.number = feeder.position = 1;
  feeder.capacity = 100;
  kv::kv_input envelopes;
  envelopes.kind = kv::KV_INPUT_MANUAL_ENVELOPE;
  // The envelope slot takes position 2 because the feeder holds position 1; the status identifiers
  // below tell them apart by that number.
  envelopes.number = envelopes.position = 2;
  envelopes.capacity = 10;
  info.inputs = {feeder, envelopes};
  info.outputs.push_back({1, 50, "front"});
  // Kind and location make up the picture name, so this head is looked for as PH7L1 and the next
  // as PH8L2.
  info.print_heads.push_back({7, 1, "black"});
  info.print_heads.push_back({8, 2, "colour"});
  p->address.info = info;
  kv::list_append(&p->properties, kv::new_fullgui_property(&info, 0).release());
  kv::new_status_property(p.get());

  const kv::ptr_list& shown = kv::printer_fullgui(p.get())->pictures;
  // Reads the list anew at each call, so the same helper serves before and after the status
  // arrives.
  auto names = [&] {
    std::vector<std::string> v;
    for (int32_t i = 0; i <= shown.last; ++i) v.push_back(shown.items[static_cast<size_t>(i)]->name);
    return v;
  };
  // Returns the first picture of that name, or null when the list has none.
  auto find = [&](const std::string& name) -> const kv::node* {
    for (int32_t i = 0; i <= shown.last; ++i)
      if (shown.items[static_cast<size_t>(i)]->name == name) return shown.items[static_cast<size_t>(i)];
    return nullptr;
  };
  struct box {
    int32_t x, y, w, h;
  };
  // The place depends on the whole list, since stacked pictures are positioned by the others. The
  // node is dereferenced and must not be null.
  auto place = [&](const kv::node* n) {
    const auto* pic = kv::node_payload<kv::gui_picture>(n);
    return box{kv::picture_x(n, &shown), kv::picture_y(n, &shown), pic->width, pic->height};
  };

  kv::select_printer_pictures(p.get(), 0);
  // The feeder comes before BASE_PRINTER, so it is drawn first and the body covers part of it.
  EXPECT_EQ(names(),
            (std::vector<std::string>{"F1F0C100", "BASE_PRINTER", "ME2F0C10", "O1C50", "PH7L1", "PH8L2"}));
  auto item = kv::fullgui_item(15, 0);
  ASSERT_NE(item, nullptr);
  for (int32_t i = 0; i <= shown.last; ++i) {
    SCOPED_TRACE(shown.items[static_cast<size_t>(i)]->name);
    const box b = place(shown.items[static_cast<size_t>(i)]);
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.x + b.w, item->area_width);
    EXPECT_LE(b.y + b.h, item->area_height);
  }
  // The cartridges lie inside the body, side by side; the feeder rises above it.
  const box body = place(find("BASE_PRINTER")), black = place(find("PH7L1")), colour = place(find("PH8L2"));
  for (const box& c : {black, colour}) {
    EXPECT_GE(c.x, body.x);
    EXPECT_GE(c.y, body.y);
    EXPECT_LE(c.x + c.w, body.x + body.w);
    EXPECT_LE(c.y + c.h, body.y + body.h);
  }
  // The black cartridge may touch the colour one but not overlap it.
  EXPECT_LE(black.x + black.w, colour.x);
  // y grows downwards, so a smaller value means that the feeder starts higher than the body.
  EXPECT_LT(place(find("F1F0C100")).y, body.y);

  // The feeder and the envelope slot run empty and the black cartridge runs dry.
  kv::kv_status s;
  s.kind = 2;
  kv::kv_status_item empty, no_envelope, dry;
  empty.identifier = {6, 1, 1, 8};
  // The same identifier gave a T2 key on the laser. Here input 2 is the envelope slot, so the key
  // has ME2 in that place.
  no_envelope.identifier = {6, 1, 2, 8};
  dry.identifier = {7, 7, 1, 255};
  s.items = {empty, no_envelope, dry};
  kv::new_printer_status(p.get(), s);
  kv::select_printer_pictures(p.get(), 0);
  const kv::node* feeder_warning = find("EA6L1IIF1C8#100");
  const kv::node* envelope_warning = find("EA6L1IIME2C8#10");
  const kv::node* ink_warning = find("EA7L7IS1C255");
  ASSERT_NE(feeder_warning, nullptr);
  ASSERT_NE(envelope_warning, nullptr);
  ASSERT_NE(ink_warning, nullptr);
  const box fw = place(feeder_warning), iw = place(ink_warning), fb = place(find("F1F0C100"));
  const box ew = place(envelope_warning), eb = place(find("ME2F0C10"));
  EXPECT_EQ(std::make_pair(fw.x, fw.y), std::make_pair(fb.x, fb.y));
  EXPECT_EQ(std::make_pair(ew.x, ew.y), std::make_pair(eb.x, eb.y));
  // black was measured before the status arrived, so this also requires that the cartridge has not
  // moved.
  EXPECT_EQ(std::make_pair(iw.x, iw.y), std::make_pair(black.x, black.y));
  // Drawn over what they mark: the feeder's warning also goes behind the body.
  std::vector<std::string> order = names();
  // Gives the index in drawing order; a name that is not in the list gives the list's size.
  auto at = [&](const std::string& n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  EXPECT_GT(at("EA6L1IIF1C8#100"), at("F1F0C100"));
  EXPECT_LT(at("EA6L1IIF1C8#100"), at("BASE_PRINTER"));
  EXPECT_GT(at("EA6L1IIME2C8#10"), at("ME2F0C10"));
  EXPECT_GT(at("EA7L7IS1C255"), at("PH7L1"));
}

}  // namespace
