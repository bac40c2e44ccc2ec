// The icon-label widget under a real X server: size, layout, shape, drawing and set-values.
#include "xwidgets_fixture.h"  // first: it orders GoogleTest before the X headers

#include "xui/iconlabel.h"

#include <X11/extensions/shape.h>
#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <cstring>
#include <set>


namespace {

using kv::iconLabelWidgetClass;
using kv::detail::icon_label_layout;
using kv::detail::iconLabelLayout;

// Raw 0xRRGGBB pixel values, used for drawing and compared with what is read back from the screen
// without any colour allocation, so these tests need a TrueColor visual with eight bits per
// channel in that order.
constexpr unsigned long kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00, kWhite = 0xffffff, kBlack = 0;

// Gives each test a green board to put icon labels on and a font of known size. The labels are
// white with black text and their pictures red or blue, so a green pixel inside a label's box must
// come from the board showing through the shape.
class IconLabelTest : public kvtest::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be tested
    // here before the display is used.
    if (HasFatalFailure()) return;
    // The misc "fixed" font (6x13) gives known text metrics.
    font_ = XLoadQueryFont(dpy_, "fixed");
    ASSERT_NE(font_, nullptr);
    // The expected sizes below are worked out by hand from these metrics: 6 pixels a character, so
    // "Tray" is 4 x 6 = 24 wide, and 11 + 2 = 13 high. A different font under the same name stops
    // here instead of failing as a layout mismatch.
    ASSERT_EQ(font_->ascent, 11);
    ASSERT_EQ(font_->descent, 2);
    ASSERT_EQ(XTextWidth(font_, "Tray", 4), 24);
    Arg args[6];
    Cardinal n = 0;
    // XtSetArg is a macro that evaluates its first argument twice, so the increment must stay
    // outside it.
    XtSetArg(args[n], XmNmarginWidth, 0), ++n;
    XtSetArg(args[n], XmNmarginHeight, 0), ++n;
    // The board must not resize itself around its children, as the tests create, grow and destroy
    // labels on it.
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
    XtSetArg(args[n], XtNbackground, kGreen), ++n;
    board_ = XtCreateManagedWidget("board", xmBulletinBoardWidgetClass, shell_, args, n);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, so the font may be null. It is freed before the
    // base class tears down, since XFreeFont needs the open display.
    if (font_) XFreeFont(dpy_, font_);
    font_ = nullptr;
    XTest::TearDown();
  }

  // An icon label with white background and black foreground, plus the given arguments.
  Widget make(std::vector<Arg> extra) {
    std::vector<Arg> args(3);
    XtSetArg(args[0], XtNfont, font_);
    XtSetArg(args[1], XtNbackground, kWhite);
    XtSetArg(args[2], XtNforeground, kBlack);
    args.insert(args.end(), extra.begin(), extra.end());
    // Managing a child of a realized parent also realizes it, so a label made after the board is
    // on screen gets its window right here.
    return XtCreateManagedWidget("icon", iconLabelWidgetClass, board_, args.data(), args.size());
  }
  // Pointers must be cast to XtArgVal by the caller. The value is stored as it is, so a string
  // passed this way has to stay alive until the widget is created.
  static Arg arg(const char* name, XtArgVal value) {
    Arg a;
    XtSetArg(a, name, value);
    return a;
  }
  Dimension width(Widget w) {
    // XtVaGetValues writes exactly as many bytes as the resource has, so the variable must be a
    // Dimension; an int would be only partly filled.
    Dimension d = 0;
    XtVaGetValues(w, XtNwidth, &d, nullptr);
    return d;
  }
  Dimension height(Widget w) {
    Dimension d = 0;
    XtVaGetValues(w, XtNheight, &d, nullptr);
    return d;
  }
  // Which pixels of the widget's window its bounding shape covers.
  std::vector<bool> shape_coverage(Widget w) {
    int count = 0, ordering = 0;
    // The widget must be realized, as the request needs its window. A window without a shape still
    // reports one rectangle covering it, border included, which is why the loop below clips to the
    // widget's size.
    XRectangle* rects = XShapeGetRectangles(dpy_, XtWindow(w), ShapeBounding, &count, &ordering);
    int ww = width(w), hh = height(w);
    // One flag per pixel in row order, so pixel (x, y) is at y * width + x; the tests index the
    // result the same way with their own widths.
    std::vector<bool> covered(ww * hh, false);
    for (int i = 0; i < count; ++i)
      for (int y = rects[i].y; y < rects[i].y + rects[i].height; ++y)
        for (int x = rects[i].x; x < rects[i].x + rects[i].width; ++x)
          if (x >= 0 && y >= 0 && x < ww && y < hh) covered[y * ww + x] = true;
    if (rects) XFree(rects);
    return covered;
  }
  bool bounding_shaped(Widget w) {
    // The query fills in all the extents, but only the bounding flag matters: it tells a window
    // with a shape set from one with the default rectangle, which coverage alone could not do for
    // a shape as large as the window.
    Bool bounding = False, clip = False;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(dpy_, XtWindow(w), &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    return bounding;
  }

  XFontStruct* font_ = nullptr;
  Widget board_ = nullptr;
};

struct LayoutCase {
  const char* what;
  int pic_w, pic_h;  // 0: no picture
  const char* label;
  bool label_top;
  int given_w, given_h;  // 0: let the widget choose
  int pref_w, pref_h;
  int pic_x, pic_y, text_x, text_y;
  // Zero is a real setting here, used by the last case, so -1 marks the cases that leave the
  // widget's defaults in place.
  int internal = -1;  // internal width and height when set
};

// With default margins of 2 and 1, a 32x32 picture prefers 36x34. "Tray" adds a 14 pixel text row,
// giving 36x48, and its text box is 24 + 4 = 28 wide, so text_x is (36 - 28) / 2 = 4. In a 60x60
// box the text below sits at 60 - 14 = 46 and the picture is centred in what is left, at (60 - 32
// - 14) / 2 = 7.
TEST_F(IconLabelTest, PreferredSizeAndLayout) {
  const LayoutCase cases[] = {
      {"picture alone", 32, 32, nullptr, false, 0, 0, 36, 34, 2, 1, 0, 0},
      {"picture alone, larger box", 32, 32, nullptr, false, 50, 40, 36, 34, 9, 4, 0, 0},
      {"label below", 32, 32, "Tray", false, 0, 0, 36, 48, 2, 1, 4, 34},
      {"label on top", 32, 32, "Tray", true, 0, 0, 36, 48, 2, 15, 4, 0},
      {"label below, larger box", 32, 32, "Tray", false, 60, 60, 36, 48, 14, 7, 16, 46},
      {"label on top, larger box", 32, 32, "Tray", true, 60, 60, 36, 48, 14, 21, 16, 0},
      {"label wider than picture", 16, 16, "Printer tray", false, 0, 0, 76, 32, 30, 1, 0, 18},
      {"label alone", 0, 0, "Tray", false, 0, 0, 28, 15, 14, 1, 0, 1},
      {"nothing", 0, 0, nullptr, false, 0, 0, 4, 2, 2, 1, 0, 0},
      {"empty label counts as none", 32, 32, "", false, 0, 0, 36, 34, 2, 1, 0, 0},
      // The graphical view's pictures: sized to the picture, no margins.
      {"picture sized, margins 0", 20, 20, nullptr, false, 20, 20, 20, 20, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Arg> args;
    if (c.pic_w) args.push_back(arg(XtNpixmap, solid_pixmap(c.pic_w, c.pic_h, kRed)));
    // An empty string is still passed on, unlike a null one, so the widget itself has to treat it
    // as no label.
    if (c.label) args.push_back(arg(XtNlabel, reinterpret_cast<XtArgVal>(c.label)));
    args.push_back(arg(XtNlabelTop, c.label_top));
    if (c.given_w) args.push_back(arg(XtNwidth, c.given_w));
    if (c.given_h) args.push_back(arg(XtNheight, c.given_h));
    if (c.internal >= 0) {
      args.push_back(arg(XtNinternalWidth, c.internal));
      args.push_back(arg(XtNinternalHeight, c.internal));
    }
    Widget w = make(args);
    Dimension pw = 0, ph = 0;
    // The preferred size is computed from the content and must not change with the size given,
    // while the actual size follows the given one where there is one.
    kv::detail::iconLabelPreferredSize(w, &pw, &ph);
    EXPECT_EQ(pw, c.pref_w);
    EXPECT_EQ(ph, c.pref_h);
    EXPECT_EQ(width(w), c.given_w ? c.given_w : c.pref_w);
    EXPECT_EQ(height(w), c.given_h ? c.given_h : c.pref_h);
    icon_label_layout l = iconLabelLayout(w);
    EXPECT_EQ(l.picture_x, c.pic_x);
    EXPECT_EQ(l.picture_y, c.pic_y);
    // Without a label the text position has no meaning, so it is not compared.
    if (c.label && *c.label) {
      EXPECT_EQ(l.text_x, c.text_x);
      EXPECT_EQ(l.text_y, c.text_y);
      EXPECT_EQ(l.text_height, 14);
    }
    // Each case starts with an empty board; pump lets the destruction finish before the next label
    // is made.
    XtDestroyWidget(w);
    pump();
  }
}

// Yes needs both dimensions requested at exactly 36x34. Asking for the width alone, or for 40x40,
// gives Almost with the preferred size as counter-offer. When the widget already has its preferred
// size, the offer would change nothing, so the answer is No.
TEST_F(IconLabelTest, QueryGeometryProposesThePreferredSize) {
  Widget at_pref = make({arg(XtNpixmap, solid_pixmap(32, 32, kRed))});
  Widget other = make({arg(XtNpixmap, solid_pixmap(32, 32, kRed)), arg(XtNwidth, 50), arg(XtNheight, 50)});
  struct {
    Widget w;
    XtGeometryMask mode;
    Dimension width, height;
    XtGeometryResult expected;
  } cases[] = {
      {other, CWWidth | CWHeight, 36, 34, XtGeometryYes},
      {other, CWWidth, 36, 0, XtGeometryAlmost},
      {other, CWWidth | CWHeight, 40, 40, XtGeometryAlmost},
      {at_pref, CWWidth | CWHeight, 40, 40, XtGeometryNo},
      {at_pref, CWWidth | CWHeight, 36, 34, XtGeometryYes},
  };
  for (const auto& c : cases) {
    XtWidgetGeometry intended{}, preferred{};
    intended.request_mode = c.mode;
    intended.width = c.width;
    intended.height = c.height;
    EXPECT_EQ(XtQueryGeometry(c.w, &intended, &preferred), c.expected) << c.width << "x" << c.height;
    // The reply has to carry both dimensions even when the request named just one or the answer is
    // Yes.
    EXPECT_EQ(preferred.request_mode & (CWWidth | CWHeight), static_cast<XtGeometryMask>(CWWidth | CWHeight));
    EXPECT_EQ(preferred.width, 36);
    EXPECT_EQ(preferred.height, 34);
  }
}

TEST_F(IconLabelTest, ShapeIsMaskAtThePictureUnionText) {
  // A 20x20 picture whose mask keeps a diagonal triangle, with "Tray" below it, in a 40x50 box.
  auto in_mask = [](int x, int y) { return x <= y; };
  // The mask is a one-plane pixmap of the picture's size, in the picture's own coordinates, so the
  // widget has to shift it to where the layout puts the picture.
  Pixmap mask = bitmap(20, 20, in_mask);
  Widget w = make({arg(XtNpixmap, solid_pixmap(20, 20, kRed)), arg(XtNmask, mask), arg(XtNshape, True),
                   arg(XtNlabel, reinterpret_cast<XtArgVal>("Tray")), arg(XtNwidth, 40), arg(XtNheight, 50)});
  show(w);
  // The picture lands at (40 - 20) / 2 = 10 across and (50 - 20 - 14) / 2 = 8 down, with the text
  // row from 36. The two do not overlap, so each can be checked separately.
  icon_label_layout l = iconLabelLayout(w);
  ASSERT_TRUE(l.shaped);
  std::vector<bool> covered = shape_coverage(w);
  int mismatches = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 40; ++x) {
      // Window coordinates are turned into picture coordinates before the mask is asked; the range
      // test comes first because the lambda also answers true outside the 20x20 picture.
      int px = x - l.picture_x, py = y - l.picture_y;
      bool in_picture = px >= 0 && py >= 0 && px < 20 && py < 20 && in_mask(px, py);
      bool in_text = x >= l.text_x && x < l.text_x + l.text_width && y >= l.text_y && y < l.text_y + l.text_height;
      // Mismatches are counted rather than asserted one by one, so a wrong shape gives one failure
      // and not up to 2000.
      if (covered[y * 40 + x] != (in_picture || in_text)) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);

  // Without a mask the picture's rectangle is the shape.
  XtVaSetValues(w, XtNmask, None, nullptr);
  pump();
  covered = shape_coverage(w);
  EXPECT_TRUE(covered[(l.picture_y + 1) * 40 + l.picture_x + 18]);  // outside the old mask
  EXPECT_FALSE(covered[(l.picture_y + 1) * 40 + l.picture_x - 1]);

  // Shape off: the window is a plain rectangle again.
  XtVaSetValues(w, XtNshape, False, nullptr);
  pump();
  EXPECT_FALSE(bounding_shaped(w));
  EXPECT_FALSE(iconLabelLayout(w).shaped);

  // Shape on without a picture or label: nothing of the window is left.
  Widget empty = make({arg(XtNshape, True), arg(XtNx, 100)});
  pump();
  XtRealizeWidget(empty);
  pump();
  std::vector<bool> none = shape_coverage(empty);
  // The widget still has a size of its own, so the empty coverage comes from an empty shape and
  // not from an empty window.
  EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
  EXPECT_TRUE(kvtest::x_errors().empty());
}

// Covers both ways to ask for a shape: at creation and later through set-values. In both the
// resource must read back False, so a caller can see that the shape was refused.
TEST_F(IconLabelTest, ServerWithoutShapeGivesUnshapedWidgets) {
  kv::detail::set_shape_query_for_tests([](Display*) -> Bool { return False; });
  Widget w = make({arg(XtNpixmap, solid_pixmap(20, 20, kRed)), arg(XtNmask, bitmap(20, 20, [](int x, int) {
                     return x < 10;
                   })),
                   arg(XtNshape, True)});
  Widget later = make({arg(XtNpixmap, solid_pixmap(20, 20, kRed)), arg(XtNx, 100)});
  XtVaSetValues(later, XtNshape, True, nullptr);
  show(w);
  // The replaced query is not tied to one widget and would otherwise affect later tests in the
  // same process. Both requests have been handled by now.
  kv::detail::set_shape_query_for_tests(nullptr);
  for (Widget x : {w, later}) {
    Boolean shape = True;
    XtVaGetValues(x, XtNshape, &shape, nullptr);
    EXPECT_FALSE(shape);
    EXPECT_FALSE(bounding_shaped(x));
  }
}

TEST_F(IconLabelTest, DrawsPictureAndTextInsensitiveThroughTheGreyTile) {
  // Picture: red with a blue top-left quarter.
  Pixmap pic = solid_pixmap(20, 20, kRed);
  GC gc = XCreateGC(dpy_, pic, 0, nullptr);
  XSetForeground(dpy_, gc, kBlue);
  XFillRectangle(dpy_, pic, gc, 0, 0, 10, 10);
  XFreeGC(dpy_, gc);
  Widget w = make({arg(XtNpixmap, pic), arg(XtNlabel, reinterpret_cast<XtArgVal>("Tray"))});
  show(w);
  icon_label_layout l = iconLabelLayout(w);
  std::vector<unsigned long> p = pixels(XtWindow(w), l.picture_x, l.picture_y, 20, 20);
  ASSERT_EQ(p.size(), 400u);
  EXPECT_EQ(p[0], kBlue);
  // Row 9, column 9 is the last blue corner, while index 10 in the top row is the first red pixel,
  // so a picture shifted by one pixel fails.
  EXPECT_EQ(p[9 * 20 + 9], kBlue);
  EXPECT_EQ(p[10], kRed);
  EXPECT_EQ(p[19 * 20 + 19], kRed);

  // Counts glyph pixels in the text box and insists that the rest is pure background, which also
  // shows that the picture does not spill into the text.
  auto text_pixels = [&] {
    std::vector<unsigned long> t = pixels(XtWindow(w), l.text_x, l.text_y, l.text_width, l.text_height);
    int black = 0, other = 0;
    for (unsigned long v : t) {
      if (v == kBlack) ++black;
      else if (v != kWhite) ++other;
    }
    EXPECT_EQ(other, 0);
    return black;
  };
  int sensitive = text_pixels();
  EXPECT_GT(sensitive, 20);
  XtSetSensitive(w, False);
  pump();
  int insensitive = text_pixels();
  EXPECT_GT(insensitive, 0);
  // About half the glyph pixels should survive, but letters need not split evenly over the tile,
  // so the limit is three quarters.
  EXPECT_LT(insensitive, sensitive * 3 / 4);  // the tile leaves every other pixel background
  XtSetSensitive(w, True);
  pump();
  // The exact count must return, which fails if the redraw leaves the grey pattern in place.
  EXPECT_EQ(text_pixels(), sensitive);
}

// Set bits are drawn in the foreground and clear bits in the background when isBitmap is on. When
// it is off the picture's area stays white, though the layout still reserves its 8 pixels.
TEST_F(IconLabelTest, OnePlanePictureDrawnAsPlaneOnlyWhenItIsABitmap) {
  auto stripes = [](int x, int) { return x % 2 == 0; };
  struct {
    bool is_bitmap;
    unsigned long even, odd;  // colours of columns 0 and 1
  } cases[] = {{true, kBlack, kWhite}, {false, kWhite, kWhite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.is_bitmap ? "isBitmap" : "not isBitmap");
    // Errors are collected across cases, so the list is emptied to pin a failure on the right one.
    kvtest::x_errors().clear();
    Widget w = make({arg(XtNpixmap, bitmap(8, 8, stripes)), arg(XtNisBitmap, c.is_bitmap)});
    show(w);
    icon_label_layout l = iconLabelLayout(w);
    EXPECT_EQ(l.picture_width, 8);
    std::vector<unsigned long> p = pixels(XtWindow(w), l.picture_x, l.picture_y, 8, 8);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[3 * 8 + 2], c.even);
    EXPECT_EQ(p[3 * 8 + 3], c.odd);
    // A one-plane picture never reaches XCopyArea onto a deeper window (BadMatch).
    EXPECT_TRUE(kvtest::x_errors().empty()) << kvtest::x_errors().front();
    XtDestroyWidget(w);
    pump();
  }
}

TEST_F(IconLabelTest, SetValuesRemeasuresAndKeepsItsOwnLabel) {
  char text[] = "Tray";
  Widget w = make({arg(XtNpixmap, solid_pixmap(32, 32, kRed)), arg(XtNlabel, reinterpret_cast<XtArgVal>(text))});
  show(w);
  // Overwrites the caller's buffer with a string of the same length; the widget still reads "Tray"
  // only if it made its own copy.
  std::strcpy(text, "XXXX");
  String label = nullptr;
  XtVaGetValues(w, XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "Tray");

  // A longer label with resize on: the widget asks for its new preferred size.
  XtVaSetValues(w, XtNlabel, "Paper tray", nullptr);
  pump();
  EXPECT_EQ(width(w), 64);  // 10 x 6 + 4
  EXPECT_EQ(height(w), 48);
  XtVaGetValues(w, XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "Paper tray");

  // A new picture, with the width given in the same call: only the height follows.
  XtVaSetValues(w, XtNpixmap, solid_pixmap(16, 40, kBlue), XtNwidth, 90, nullptr);
  pump();
  EXPECT_EQ(width(w), 90);
  EXPECT_EQ(height(w), 56);  // 1 + 14 + 1 + 40
  icon_label_layout l = iconLabelLayout(w);
  // (90 - 16) / 2 = 37, centred in the given width and not in the preferred one.
  EXPECT_EQ(l.picture_x, 37);
  EXPECT_EQ(l.picture_height, 40);

  // Resize off: the size stays, the layout follows the new text.
  XtVaSetValues(w, XtNresize, False, nullptr);
  XtVaSetValues(w, XtNlabel, "Tray", nullptr);
  pump();
  EXPECT_EQ(width(w), 90);
  EXPECT_EQ(height(w), 56);
  EXPECT_EQ(iconLabelLayout(w).text_x, 31);  // (90 - 28) / 2

  // Moving the text to the top, then a new gap, each lays out again.
  XtVaSetValues(w, XtNlabelTop, True, nullptr);
  pump();
  EXPECT_EQ(iconLabelLayout(w).text_y, 0);
  EXPECT_EQ(iconLabelLayout(w).picture_y, 15);
  XtVaSetValues(w, XtNlabelGap, 5, nullptr);
  pump();
  // This comes to -4 / 2 + 19 = 17. The larger gap leaves no room in the fixed height of 56, so
  // the spare space is negative and the picture moves up into it.
  EXPECT_EQ(iconLabelLayout(w).picture_y, (56 - 40 - 1 - 19) / 2 + 14 + 5);

  // Taking the label away.
  XtVaSetValues(w, XtNlabel, nullptr, XtNresize, True, nullptr);
  pump();
  EXPECT_EQ(width(w), 20);
  EXPECT_EQ(height(w), 42);
  EXPECT_TRUE(kvtest::x_errors().empty());
}

TEST_F(IconLabelTest, InfoPointerIsSetAndRead) {
  int payload = 7;
  Widget w = make({});
  EXPECT_EQ(kv::getIconLabelInfo(w), nullptr);
  kv::setIconLabelInfo(w, &payload);
  // The same address comes back, so the widget holds the caller's pointer and payload must outlive
  // its use.
  EXPECT_EQ(kv::getIconLabelInfo(w), &payload);
}

TEST_F(IconLabelTest, MotifDialogWorksInAProgramWithTheWidget) {
  // Both libXm and libXaw7 define the vendor shell; with the wrong link order this dialog fails.
  Widget w = make({arg(XtNpixmap, solid_pixmap(16, 16, kRed))});
  show(w);
  Widget dialog = XmCreateErrorDialog(board_, const_cast<char*>("error"), nullptr, 0);
  XtManageChild(dialog);
  // The Motif convenience function returns the message box, not the shell it creates around it, so
  // the shell is found as the parent.
  Widget dialog_shell = XtParent(dialog);
  ASSERT_TRUE(XmIsDialogShell(dialog_shell));
  ASSERT_TRUE(pump_until([&] {
    XWindowAttributes a;
    // XtIsRealized has to be tested first, as there is no window to query before that.
    return XtIsRealized(dialog_shell) && XGetWindowAttributes(dpy_, XtWindow(dialog_shell), &a) &&
           a.map_state == IsViewable;
  }));
  XtUnmanageChild(dialog);
  pump();
  EXPECT_TRUE(kvtest::x_errors().empty()) << kvtest::x_errors().front();
}

TEST_F(IconLabelTest, ScreenshotShowsTheShapedWidgetAtTwoSizes) {
  // Red picture, mask a centred 12x12 square, label "Tray" below; the board's green shows
  // through wherever the shape leaves the window out.
  auto in_mask = [](int x, int y) { return x >= 4 && x < 16 && y >= 4 && y < 16; };
  struct {
    int x, width, height;  // 0: preferred
  } sizes[] = {{10, 0, 0}, {80, 60, 70}};
  std::vector<Widget> widgets;
  for (const auto& s : sizes) {
    std::vector<Arg> args = {arg(XtNpixmap, solid_pixmap(20, 20, kRed)), arg(XtNmask, bitmap(20, 20, in_mask)),
                             arg(XtNshape, True), arg(XtNlabel, reinterpret_cast<XtArgVal>("Tray")),
                             arg(XtNx, s.x), arg(XtNy, 10)};
    if (s.width) {
      args.push_back(arg(XtNwidth, s.width));
      args.push_back(arg(XtNheight, s.height));
    }
    widgets.push_back(make(args));
  }
  // Both labels share the board, so showing one brings up both. The first is 28 wide at x 10 and
  // the second starts at 80, so one screenshot serves both without overlap.
  show(widgets[1]);
  int sw = 0, sh = 0;
  std::vector<unsigned long> shot = screenshot(&sw, &sh);
  ASSERT_FALSE(shot.empty());
  for (Widget w : widgets) {
    SCOPED_TRACE(width(w));
    Position rx = 0, ry = 0;
    // The screenshot covers the whole screen, so widget coordinates are moved to root coordinates
    // and rows are stepped by the screen width sw.
    XtTranslateCoords(w, 0, 0, &rx, &ry);
    icon_label_layout l = iconLabelLayout(w);
    int wrong = 0, red = 0;
    for (int y = 0; y < height(w); ++y)
      for (int x = 0; x < width(w); ++x) {
        unsigned long v = shot[(ry + y) * sw + rx + x];
        int px = x - l.picture_x, py = y - l.picture_y;
        bool in_picture = px >= 0 && py >= 0 && px < 20 && py < 20;
        bool in_text = x >= l.text_x && x < l.text_x + l.text_width && y >= l.text_y && y < l.text_y + l.text_height;
        if (in_picture && in_mask(px, py)) {
          wrong += v != kRed;
          ++red;
        } else if (in_text) {
          wrong += v != kWhite && v != kBlack;
        } else {
          // This includes the picture's own pixels outside the mask, where a window that ignored
          // its mask would show red or white.
          wrong += v != kGreen;
        }
      }
    // 12 x 12 = 144 mask pixels, which proves that the whole square was inside the box and
    // compared.
    EXPECT_EQ(red, 144);
    EXPECT_EQ(wrong, 0);
  }
  // The text is there: the larger widget's text box holds black glyph pixels.
  Widget big = widgets[1];
  Position rx = 0, ry = 0;
  XtTranslateCoords(big, 0, 0, &rx, &ry);
  icon_label_layout l = iconLabelLayout(big);
  std::set<unsigned long> seen;
  for (int y = l.text_y; y < l.text_y + l.text_height; ++y)
    for (int x = l.text_x; x < l.text_x + l.text_width; ++x) seen.insert(shot[(ry + y) * sw + rx + x]);
  // The loop above accepts white or black in the text box, so a label without any text would pass
  // it.
  EXPECT_TRUE(seen.count(kBlack));
}

}  // namespace
