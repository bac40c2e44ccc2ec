// The tree view under a real X server: row geometry, opening and closing, the row cap.
#include "xwidgets_fixture.h"  // first: it orders GoogleTest before the X headers

#include "xui/treeview.h"

#include <Xm/BulletinB.h>
#include <Xm/DrawnB.h>
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <map>


namespace {

using kv::TreeItem;
using kv::TreeView;

// Every picture name the view asked for gets a pixmap of its own, so the tests can tell them apart.
std::map<std::string, Pixmap>& pictures() {
  // One map is shared by test_picture, which fills it, and picture_name, which searches it
  // backwards; SetUp empties it for the next test.
  static std::map<std::string, Pixmap> p;
  return p;
}
Display* picture_display = nullptr;
// The view calls this through setTreePictureSource. A repeated name gets the pixmap it had before,
// so one pixmap stands for one name and picture_name can turn it back.
Pixmap test_picture(Widget, const std::string& name) {
  auto it = pictures().find(name);
  if (it != pictures().end()) return it->second;
  Pixmap p = XCreatePixmap(picture_display, DefaultRootWindow(picture_display), 20, 20,
                           DefaultDepth(picture_display, DefaultScreen(picture_display)));
  pictures()[name] = p;
  return p;
}
std::string picture_name(Pixmap p) {
  for (const auto& [name, pixmap] : pictures())
    if (pixmap == p) return name;
  return "<none>";
}

std::unique_ptr<TreeItem> item(const std::string& text, const std::string& picture,
                               std::vector<std::unique_ptr<TreeItem>> children = {}) {
  auto i = std::make_unique<TreeItem>();
  i->text = text;
  i->picture = picture;
  // Must be read before the move below, which leaves children emptied.
  i->has_children = children.empty() ? 0 : 1;
  i->children = std::move(children);
  return i;
}

class TreeViewTest : public kvtest::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the lines below would run on a display and shell that may not be there.
    if (HasFatalFailure()) return;
    // Names from an earlier test must go, or a check that some name was never asked for could see
    // them.
    pictures().clear();
    picture_display = dpy_;
    // Installed before any view exists, because rows ask for their pictures while they are being
    // built.
    kv::setTreePictureSource(test_picture);
    form_ = XtCreateManagedWidget("view", xmBulletinBoardWidgetClass, shell_, nullptr, 0);
  }
  void TearDown() override {
    // Unhooked before the base class tears down, so nothing can reach test_picture with a stale
    // picture_display.
    kv::setTreePictureSource(nullptr);
    XTest::TearDown();
  }

  // What a row shows: {x, y, name, picture} of each widget, the label's text instead of a picture.
  struct Shown {
    int x, y;
    std::string name, what;
    bool operator==(const Shown&) const = default;
  };
  // Reads the values back from the live widgets rather than from the TreeItem, so the tests
  // compare what Xt really holds.
  static std::vector<Shown> row(const kv::TreeRow& r) {
    std::vector<Shown> out;
    for (int i = 0; i < r.count; ++i) {
      Widget w = r.widgets[i];
      // XtVaGetValues writes through these pointers at the resource's own size, so the types must
      // be exactly Position; an int would be only partly filled.
      Position x = 0, y = 0;
      XtVaGetValues(w, XmNx, &x, XmNy, &y, nullptr);
      std::string what;
      // XmDrawnButton is a subclass of XmLabel, so XmIsLabel alone would also accept the picture
      // widgets.
      if (XmIsLabel(w) && !XmIsDrawnButton(w)) {
        XmString s = nullptr;
        // Motif hands back a copy of the label string, and XmStringUnparse allocates the text, so
        // both are freed below once what has its own copy.
        XtVaGetValues(w, XmNlabelString, &s, nullptr);
        char* text = s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
                                                             XmOUTPUT_ALL))
                       : nullptr;
        if (text) what = text;
        XtFree(text);
        XmStringFree(s);
      } else {
        Pixmap p = None;
        XtVaGetValues(w, XmNlabelPixmap, &p, nullptr);
        what = picture_name(p);
      }
      out.push_back({x, y, XtName(w), what});
    }
    return out;
  }
  int board_children(TreeView* view) {
    Cardinal n = 0;
    XtVaGetValues(view->board, XmNnumChildren, &n, nullptr);
    return static_cast<int>(n);
  }
  // One open row's widgets are still on the board, the destroyed ones are gone.
  void expect_board_matches_rows(TreeView* view) {
    // Xt can put off the final part of a destroy until event dispatch ends; until then a dying
    // widget still counts as a child of the board.
    pump();
    int in_rows = 0;
    for (const auto& r : view->rows) in_rows += r.count;
    EXPECT_EQ(board_children(view), in_rows);
  }

  Widget form_ = nullptr;
};

TEST_F(TreeViewTest, OpenAndCloseRebuildFromTheItemDown) {
  std::vector<std::unique_ptr<TreeItem>> inputs;
  inputs.push_back(item("Tray 1", "tray_tree_icon"));
  inputs.push_back(item("Manual feed", "manual_tree_icon"));
  std::vector<std::unique_ptr<TreeItem>> top;
  top.push_back(item("Inputs", "in_tree_icon", std::move(inputs)));
  top.push_back(item("Duplex", "duplex_tree_icon"));
  top.push_back(item("Serial number", "serial_tree_icon"));
  // The tree is handed over to the view. The root item gets no row of its own: "Print server"
  // appears in none of the expected rows.
  TreeView* view = kv::createTreeView(form_, item("Print server", "file_open", std::move(top)));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(XtName(view->window), "sw");
  EXPECT_STREQ(XtName(view->board), "sw");
  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  XtVaGetValues(view->window, XmNx, &x, XmNy, &y, XmNwidth, &w, XmNheight, &h, nullptr);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 260);

  using S = std::vector<Shown>;
  // Rows are 25 apart, starting at y 10. An item without children has no folder widget, so its
  // picture comes first, at index 0 instead of 1.
  const std::vector<S> closed = {
      {{20, 10, "C", "folder"}, {42, 10, "C", "in_tree_icon"}, {65, 10, "text", "Inputs"}},
      {{42, 35, "C", "duplex_tree_icon"}, {65, 35, "text", "Duplex"}},
      {{42, 60, "C", "serial_tree_icon"}, {65, 60, "text", "Serial number"}},
  };
  // Walks view->rows afresh on each call, since a toggle replaces entries there.
  auto rows = [&] {
    std::vector<S> out;
    for (const auto& r : view->rows) out.push_back(row(r));
    return out;
  };
  EXPECT_EQ(rows(), closed);

  // Open "Inputs" with a real click on its folder.
  show(view->rows[0].widgets[0]);
  click(view->rows[0].widgets[0]);
  // A real click travels through the X server, so the new rows appear some time later and have to
  // be waited for.
  ASSERT_TRUE(pump_until([&] { return view->rows.size() == 5; }));
  // Children sit 40 further right (42 to 82), and the two new rows push Duplex down by 50, from 35
  // to 85.
  const std::vector<S> open = {
      {{20, 10, "O", "folder_open"}, {42, 10, "C", "in_tree_icon"}, {65, 10, "text", "Inputs"}},
      {{82, 35, "C", "tray_tree_icon"}, {105, 35, "text", "Tray 1"}},
      {{82, 60, "C", "manual_tree_icon"}, {105, 60, "text", "Manual feed"}},
      {{42, 85, "C", "duplex_tree_icon"}, {65, 85, "text", "Duplex"}},
      {{42, 110, "C", "serial_tree_icon"}, {65, 110, "text", "Serial number"}},
  };
  EXPECT_EQ(rows(), open);
  EXPECT_EQ(view->root->children[0]->open, 1);
  expect_board_matches_rows(view);

  // Close it again: three rows as at the start, no widget of the open rows left over.
  click(view->rows[0].widgets[0]);
  // The folder was fetched from view->rows again for this click. A widget's name is fixed at
  // creation, so the change from "C" to "O" means the first one was replaced.
  ASSERT_TRUE(pump_until([&] { return view->rows.size() == 3; }));
  EXPECT_EQ(rows(), closed);
  expect_board_matches_rows(view);
  EXPECT_TRUE(kvtest::x_errors().empty());
}

TEST_F(TreeViewTest, RowsBelowTheToggledItemAreRebuiltAndThoseAboveKept) {
  std::vector<std::unique_ptr<TreeItem>> bins;
  bins.push_back(item("Bin 1", "bin_tree_icon"));
  std::vector<std::unique_ptr<TreeItem>> top;
  top.push_back(item("Colour", "color_tree_icon"));
  top.push_back(item("Outputs", "out_tree_icon", std::move(bins)));
  TreeView* view = kv::createTreeView(form_, item("root", "file_open", std::move(top)));
  Widget kept = view->rows[0].widgets[0];
  Widget toggled = view->rows[1].widgets[0];
  // Runs the callback directly, without a pointer event or a visible window.
  XtCallCallbacks(toggled, XmNactivateCallback, nullptr);
  pump();
  ASSERT_EQ(view->rows.size(), 3u);
  EXPECT_EQ(view->rows[0].widgets[0], kept);
  // The rebuild started at the toggled row: 10 + 1 * 25 = 35.
  EXPECT_EQ(view->first_y, 35);
  EXPECT_EQ(row(view->rows[2]), (std::vector<Shown>{{82, 60, "C", "bin_tree_icon"}, {105, 60, "text", "Bin 1"}}));
  expect_board_matches_rows(view);
}

TEST_F(TreeViewTest, AtMostTwoHundredRowsAndTextsCut) {
  std::vector<std::unique_ptr<TreeItem>> leaves;
  // One leaf more than the cap, so the last one must get no row.
  for (int i = 0; i < 201; ++i) leaves.push_back(item("Option " + std::to_string(i), "options_tree_icon"));
  leaves[0]->text = std::string(150, 'x');
  leaves[1]->picture = std::string(52, 'p');
  TreeView* view = kv::createTreeView(form_, item("root", "file_open", std::move(leaves)));
  ASSERT_EQ(view->rows.size(), kv::kTreeMaxRows);
  EXPECT_EQ(view->rows.back().y, 10 + 199 * 25);
  expect_board_matches_rows(view);
  // These are leaves, so index 0 is the picture and index 1 the text. Of 150 characters, 99
  // remain.
  EXPECT_EQ(row(view->rows[0])[1].what, std::string(99, 'x'));
  EXPECT_EQ(row(view->rows[1])[0].what, "<none>");  // a name too long for a picture names none
  // test_picture records whatever name it is asked for, so a zero count proves the full
  // 52-character name never reached it.
  EXPECT_EQ(pictures().count(std::string(52, 'p')), 0u);
}

TEST_F(TreeViewTest, OpeningPastTheCapAddsOnlyUpToTwoHundredRows) {
  std::vector<std::unique_ptr<TreeItem>> many;
  for (int i = 0; i < 250; ++i) many.push_back(item("Flash " + std::to_string(i), "flash_tree_icon"));
  std::vector<std::unique_ptr<TreeItem>> top;
  top.push_back(item("Options", "options_tree_icon", std::move(many)));
  top.push_back(item("Supplies", "ink_tree_icon"));
  TreeView* view = kv::createTreeView(form_, item("root", "file_open", std::move(top)));
  ASSERT_EQ(view->rows.size(), 2u);
  XtCallCallbacks(view->rows[0].widgets[0], XmNactivateCallback, nullptr);
  pump();
  // Options and its 250 children would make 251 rows; the cap leaves Options and 199 children, and
  // no room for Supplies.
  EXPECT_EQ(view->rows.size(), kv::kTreeMaxRows);
  expect_board_matches_rows(view);
  // Closing it brings the sibling back.
  XtCallCallbacks(view->rows[0].widgets[0], XmNactivateCallback, nullptr);
  pump();
  ASSERT_EQ(view->rows.size(), 2u);
  EXPECT_EQ(row(view->rows[1])[1].what, "Supplies");
  expect_board_matches_rows(view);
}

TEST_F(TreeViewTest, ViewGoesWithItsBoard) {
  // Each view and its tree are freed with the widgets (else the leak checker reports them).
  std::vector<std::unique_ptr<TreeItem>> one;
  one.push_back(item("Colour", "color_tree_icon"));
  TreeView* with_window = kv::createTreeView(form_, item("root", "file_open", std::move(one)));
  TreeView* empty = kv::createTreeView(form_, item("root", "file_open"));
  EXPECT_EQ(with_window->rows.size(), 1u);
  EXPECT_TRUE(empty->rows.empty());
  // Saved now, because the view must not be read once its board is destroyed.
  Widget kept_window = empty->window;
  XtDestroyWidget(with_window->window);
  XtDestroyWidget(empty->board);
  pump();
  WidgetList children = nullptr;
  Cardinal n = 0;
  // The child list belongs to the form widget and must not be freed here.
  XtVaGetValues(form_, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(children[0], kept_window);  // only the board was destroyed
}

}  // namespace
