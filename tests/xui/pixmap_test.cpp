// The pixmap cache over XPM files, read through libXpm on a private Xvfb.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <Xm/Form.h>

#include "admin/startup.h"
#include "xui/pixmap_cache.h"
#include "xui_fixture.h"

namespace {

using kvtest::XSession;

// An XPM of w x h pixels; colours maps one character to a colour text.
std::string xpm(int w, int h, const std::vector<std::pair<char, std::string>>& colours,
                const std::vector<std::string>& rows) {
  // Writes the XPM values line: width, height, number of colours, and one character per pixel. The
  // fixed 1 is why colour keys are single characters. xpm(2, 1, ...) with two colours gives "2 1 2
  // 1".
  std::string s = "/* XPM */\nstatic char *p[] = {\n\"" + std::to_string(w) + " " + std::to_string(h) + " " +
                  std::to_string(colours.size()) + " 1\",\n";
  // Each colour line is the key, the word c for colour displays, and the colour text, as in "x c
  // red".
  for (const auto& [c, v] : colours) s += "\"" + std::string(1, c) + " c " + v + "\",\n";
  // The rows are array strings, so each but the last is followed by a comma. Neither their number
  // nor their length is checked against h and w.
  for (size_t i = 0; i < rows.size(); ++i) s += "\"" + rows[i] + "\"" + (i + 1 < rows.size() ? ",\n" : "\n");
  return s + "};\n";
}

// One colour, with h rows of w times the key x: solid(4, 3, "red") has the values "4 3 1 1" and
// three rows "xxxx".
std::string solid(int w, int h, const std::string& colour) {
  return xpm(w, h, {{'x', colour}}, std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), 'x')));
}

// Gives each test a running X session, a form whose colours the pixmaps are made for, and a
// picture directory below the test root.
class Pictures : public XSession {
 protected:
  void SetUp() override {
    XSession::SetUp();
    // The session must be up before the form is made, because top() and bg() both need the
    // display.
    start();
    // The background is set to a known pixel, so the armed, insensitive and symbol tests can
    // compare against bg().
    form_ = XtVaCreateManagedWidget("form", xmFormWidgetClass, top(), XmNbackground, bg(), XmNwidth, 10, XmNheight, 10,
                                    nullptr);
    // The cache takes the full path, while root_->write() takes the path inside the root, so
    // "/pics/a.xpm" there is dir_ plus "a" here.
    dir_ = root_->at("/pics");
  }
  void TearDown() override {
    // The flag is set through a free function and would outlive the test that turns it on. It goes
    // back to 0 before the session ends.
    kv::set_nocache(0);
    XSession::TearDown();
  }
  unsigned long bg() { return WhitePixel(kv::getXDisplay(), DefaultScreen(kv::getXDisplay())); }
  unsigned long pixel(Pixmap p, int x, int y) { return kvtest::pixel_at(dpy(), p, x, y); }
  // Returns the pixel the server allocated for the colour. The exact database value goes to a
  // second structure and is not used, since a drawn pixmap can only hold allocated pixels.
  unsigned long named(const char* colour) {
    XColor c{}, exact{};
    XAllocNamedColor(dpy(), DefaultColormap(dpy(), DefaultScreen(dpy())), colour, &c, &exact);
    return c.pixel;
  }
  Widget form_ = nullptr;
  std::string dir_;
};

TEST_F(Pictures, ReadOnceUnlessNoCache) {
  root_->write("/pics/a.xpm", solid(4, 3, "red"));
  int h = 0, w = 0;
  // The sizes come back height first, the reverse of solid() and xpm(), which take the width
  // first.
  EXPECT_NE(kv::getPixmap(form_, dir_, "a", &h, &w), static_cast<Pixmap>(None));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  // The same path now holds a picture of another size, so the size returned tells which version of
  // the file was used.
  root_->write("/pics/a.xpm", solid(6, 5, "red"));
  kv::getPixmap(form_, dir_, "a", &h, &w);
  EXPECT_EQ(w, 4) << "the file must be read once";
  EXPECT_EQ(kv::detail::pixmap_cache_size(), 1u);
  kv::set_nocache(1);
  kv::getPixmap(form_, dir_, "a", &h, &w);
  EXPECT_EQ(w, 6) << "the no-cache flag reads it again";
  EXPECT_EQ(h, 5);
  // The second reading adds an entry and leaves the first in place, so the size goes from 1 to 2.
  EXPECT_EQ(kv::detail::pixmap_cache_size(), 2u);
}

TEST_F(Pictures, UnreadablePicturesAreReportedOnceAndGiveNoForm) {
  root_->write("/pics/garbage.xpm", "this is not a picture\n\x01\x02\x03");
  // The values promise four rows of four pixels, but the text stops inside the first row.
  root_->write("/pics/short.xpm", "/* XPM */\nstatic char *p[] = {\n\"4 4 1 1\",\n\"x c red\",\n\"xx");
  // An unknown colour name.
  root_->write("/pics/colour.xpm", solid(2, 2, "no-such-colour-name"));
  // Codes and names are those of libXpm. A missing file, a malformed one and an unusable colour
  // are told apart.
  const struct {
    const char* name;
    int code;
    const char* code_name;
  } cases[] = {
      {"missing", -1, "XpmOpenFailed"},
      {"garbage", -2, "XpmFileInvalid"},
      {"short", -2, "XpmFileInvalid"},
      {"colour", -4, "XpmColorFailed"},
  };
  for (const auto& c : cases) {
    // The capture spans all four requests for one name, so the output shows whether a later form
    // repeats the report of the first.
    testing::internal::CaptureStdout();
    int h = -1, w = -1;
    EXPECT_EQ(kv::getPixmap(form_, dir_, c.name, &h, &w), static_cast<Pixmap>(None)) << c.name;
    EXPECT_EQ(kv::getArmedPixmap(form_, dir_, c.name, &h, &w), static_cast<Pixmap>(None)) << c.name;
    EXPECT_EQ(kv::getInsensitivePixmap(form_, dir_, c.name, &h, &w), static_cast<Pixmap>(None)) << c.name;
    EXPECT_EQ(kv::getPixmapMask(form_, dir_, c.name, &h, &w), static_cast<Pixmap>(None)) << c.name;
    std::string out = testing::internal::GetCapturedStdout();
    // The whole output is compared, so a second report or any extra text fails the test.
    EXPECT_EQ(out, "Xpm failure " + std::to_string(c.code) + ": " + c.code_name + "\n   For picture: " + dir_ + "/" +
                       c.name + ".xpm\n")
        << c.name;
  }
}

TEST_F(Pictures, MaskFromTransparentPixels) {
  // The colour None marks a transparent pixel in XPM. The single row has one red pixel and one
  // transparent pixel.
  root_->write("/pics/m.xpm", xpm(2, 1, {{'x', "red"}, {' ', "None"}}, {"x "}));
  int h = 0, w = 0;
  Pixmap mask = kv::getPixmapMask(form_, dir_, "m", &h, &w);
  ASSERT_NE(mask, static_cast<Pixmap>(None));
  // In the mask a 1 marks a pixel that is drawn and a 0 one that lets the background through.
  EXPECT_EQ(pixel(mask, 0, 0), 1u);
  EXPECT_EQ(pixel(mask, 1, 0), 0u);
}

TEST_F(Pictures, ArmedFormIsShiftedTwoUpAndLeftOverBackground) {
  // 4 x 4 with a different colour in every pixel.
  const char* names[16] = {"#010101", "#020202", "#030303", "#040404", "#050505", "#060606", "#070707", "#080808",
                           "#090909", "#0a0a0a", "#0b0b0b", "#0c0c0c", "#0d0d0d", "#0e0e0e", "#0f0f0f", "#101010"};
  // Pixel i gets the letter 'a' + i in row i / 4, so i = 5 is 'f', the second pixel of the second
  // row. Distinct colours make a wrong offset visible.
  std::vector<std::pair<char, std::string>> colours;
  std::vector<std::string> rows(4);
  for (int i = 0; i < 16; ++i) {
    char c = static_cast<char>('a' + i);
    colours.emplace_back(c, names[i]);
    rows[static_cast<size_t>(i / 4)] += c;
  }
  root_->write("/pics/p4.xpm", xpm(4, 4, colours, rows));
  int h = 0, w = 0;
  Pixmap picture = kv::getPixmap(form_, dir_, "p4", &h, &w);
  Pixmap armed = kv::getArmedPixmap(form_, dir_, "p4", &h, &w);
  ASSERT_NE(armed, static_cast<Pixmap>(None));
  EXPECT_EQ(kv::getArmedPixmap(form_, dir_, "p4", &h, &w), armed) << "made once";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Armed (0, 0) must equal picture (2, 2), the pixel with colour "#0b0b0b". Only the top left
      // 2 x 2 block has a source inside the picture; the rest is background.
      if (x < 2 && y < 2)
        EXPECT_EQ(pixel(armed, x, y), pixel(picture, x + 2, y + 2)) << x << "," << y;
      else
        EXPECT_EQ(pixel(armed, x, y), bg()) << x << "," << y;
    }
}

TEST_F(Pictures, InsensitiveFormShowsBackgroundInEverySecondColumn) {
  root_->write("/pics/red.xpm", solid(8, 2, "red"));
  int h = 0, w = 0;
  // The insensitive form is asked for first, before any plain request for the same picture.
  Pixmap grey = kv::getInsensitivePixmap(form_, dir_, "red", &h, &w);
  ASSERT_NE(grey, static_cast<Pixmap>(None));
  const unsigned long red = named("red");
  // Even columns keep the red and odd columns take the form's background, in both rows alike.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(grey, x, y), x % 2 ? bg() : red) << x << "," << y;
  // The picture itself is untouched.
  EXPECT_EQ(pixel(kv::getPixmap(form_, dir_, "red", &h, &w), 1, 0), red);
}

TEST_F(Pictures, ColourSymbolsTakeTheWidgetsColours) {
  // The s entries name colour symbols. Red is given for both pixels, so a symbol that is not
  // replaced by a widget colour shows up as red.
  root_->write("/pics/sym.xpm", "/* XPM */\nstatic char *p[] = {\n\"2 1 2 1\",\n\"f s foreground c red\",\n"
                                "\"b s background c red\",\n\"fb\"\n};\n");
  Pixel fg = 0;
  // The foreground was not set when the form was made, so its value is read back from the widget.
  XtVaGetValues(form_, XmNforeground, &fg, nullptr);
  int h = 0, w = 0;
  Pixmap p = kv::getPixmap(form_, dir_, "sym", &h, &w);
  ASSERT_NE(p, static_cast<Pixmap>(None));
  EXPECT_EQ(pixel(p, 0, 0), fg);
  EXPECT_EQ(pixel(p, 1, 0), bg());
}

TEST_F(Pictures, LogoOfTheFontSizeClassIsPreloadedAsEntryOne) {
  EXPECT_EQ(kv::presetPixmap(1), static_cast<Pixmap>(None));
  // The height 13 lies between 11 and 15, which the size class table below both puts in class 15.
  kv::loadLogo(form_, 13);
  EXPECT_NE(kv::presetPixmap(1), static_cast<Pixmap>(None));
  EXPECT_GT(kv::presetWidth(1), 0);
  // Loading the logo must fill entry 1 alone, so its neighbours on both sides stay empty.
  EXPECT_EQ(kv::presetPixmap(2), static_cast<Pixmap>(None));
  EXPECT_EQ(kv::presetPixmap(0), static_cast<Pixmap>(None));
}

TEST(IconSizes, ClassByFontHeightAndItsDirectory) {
  // Pairs of font height and class, taken at the edges: 10 is still class 10 and 11 is already 15.
  // Heights above 25 stay at 30, even 200.
  const int cases[][2] = {{0, 10}, {9, 10}, {10, 10}, {11, 15}, {15, 15}, {16, 20}, {20, 20},
                          {21, 25}, {22, 25}, {25, 25}, {26, 30}, {200, 30}};
  for (const auto& c : cases) EXPECT_EQ(kv::iconSizeClass(c[0]), c[1]) << c[0];
  kvtest::TestRoot root;
  // The directory is the class number below the icon path, inside the test root.
  EXPECT_EQ(kv::iconSizeDir(20), root.path() + "/usr/kestrovane/etc/pixmap/icons/20");
}

}  // namespace
