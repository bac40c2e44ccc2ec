// The tree view: rows of drawn buttons and labels in a scrolled bulletin board.
#include "xui/treeview.h"

#include <Xm/BulletinB.h>
#include <Xm/DrawnB.h>
#include <Xm/Label.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>

namespace kv {
namespace {

// Null until setTreePictureSource is called, and shared by every tree. While it is null,
// tree_picture gives None and the buttons are made without a picture.
TreePictureSource picture_source = nullptr;

Pixmap tree_picture(Widget w, const std::string& name) {
  // A name longer than the picture field holds names no picture.
  if (!picture_source || name.empty() || name.size() > kTreePictureMax) return None;
  return picture_source(w, name);
}

Widget drawn_button(Widget parent, const char* name, int x, int y, Pixmap picture) {
  Arg args[6];
  Cardinal n = 0;
  XtSetArg(args[n], XmNx, x), ++n;
  XtSetArg(args[n], XmNy, y), ++n;
  XtSetArg(args[n], XmNhighlightThickness, 0), ++n;
  XtSetArg(args[n], XmNshadowThickness, 0), ++n;
  XtSetArg(args[n], XmNlabelType, XmPIXMAP), ++n;
  XtSetArg(args[n], XmNlabelPixmap, picture != None ? picture : XmUNSPECIFIED_PIXMAP), ++n;
  return XtCreateManagedWidget(name, xmDrawnButtonWidgetClass, parent, args, n);
}

// Deleting the view also frees the items through its root. The folder buttons hold raw pointers to
// both, so this may run only when the board that carries them goes.
void view_destroyed(Widget, XtPointer client_data, XtPointer) { delete static_cast<TreeView*>(client_data); }

}  // namespace

void setTreePictureSource(TreePictureSource source) { picture_source = source; }

int addTreeRow(Widget parent, int x, int y, const std::string& text, TreeView* view) {
  // Only y moves on for a kept row. With first_y 60, the rows at 10 and 35 are passed over and
  // drawing resumes at 60; a new view has first_y 0, so nothing is skipped.
  if (y < view->first_y) return y + kTreeRowPitch;  // the row is still there
  if (view->rows.size() >= kTreeMaxRows) return y + kTreeRowPitch;
  TreeItem* item = view->current;
  TreeRow row;
  row.y = y;
  if (item->has_children) {
    Widget folder = drawn_button(parent, item->open ? "O" : "C", x, y,
                                 tree_picture(parent, item->open ? "folder_open" : "folder"));
    // The callback's client data is already taken by the item, so the view travels in the button's
    // user data, where toggleTreeItem reads it back.
    XtVaSetValues(folder, XmNuserData, static_cast<XtPointer>(view), nullptr);
    XtAddCallback(folder, XmNactivateCallback, toggleTreeItem, item);
    row.widgets[row.count++] = folder;
  }
  // The picture stands at x + 22 with or without a folder button, so pictures and texts of one
  // depth line up.
  row.widgets[row.count++] = drawn_button(parent, "C", x + 22, y, tree_picture(parent, item->picture));
  std::string shown = text.substr(0, kTreeTextMax);
  XmString label = XmStringCreateLocalized(const_cast<char*>(shown.c_str()));
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XmNx, x + 45), ++n;
  XtSetArg(args[n], XmNy, y), ++n;
  XtSetArg(args[n], XmNlabelString, label), ++n;
  row.widgets[row.count++] = XtCreateManagedWidget("text", xmLabelWidgetClass, parent, args, n);
  XmStringFree(label);
  view->rows.push_back(row);
  return y + kTreeRowPitch;
}

int addTreeRows(Widget parent, TreeItem* item, TreeView* view, int depth, int y) {
  if (!item->open) return y;
  for (auto& child : item->children) {
    // The test on y lets the walk go on through kept rows, whose heights must still be counted.
    if (view->rows.size() >= kTreeMaxRows && y >= view->first_y) break;  // nothing more can be shown
    // addTreeRow takes the item from here and not as an argument, so this must be set before each
    // call.
    view->current = child.get();
    y = addTreeRow(parent, depth * 40 + 20, y, child->text, view);
    y = addTreeRows(parent, child.get(), view, depth + 1, y);
  }
  return y;
}

void buildTreeView(Widget parent, TreeView* view, bool first) {
  Widget target = parent;
  if (first) {
    Arg args[5];
    Cardinal n = 0;
    XtSetArg(args[n], XmNx, 10), ++n;
    XtSetArg(args[n], XmNy, 10), ++n;
    XtSetArg(args[n], XmNwidth, 400), ++n;
    XtSetArg(args[n], XmNheight, 260), ++n;
    XtSetArg(args[n], XmNscrollingPolicy, XmAUTOMATIC), ++n;
    view->window = XtCreateManagedWidget("sw", xmScrolledWindowWidgetClass, parent, args, n);
    view->board = XtCreateManagedWidget("sw", xmBulletinBoardWidgetClass, view->window, nullptr, 0);
    // The board goes with its window, so this covers destroying either.
    XtAddCallback(view->board, XmNdestroyCallback, view_destroyed, view);
    target = view->board;
  }
  // A rebuild also walks from the top: each row gets the same y as before down to the toggled one,
  // and addTreeRow skips by that y.
  addTreeRows(target, view->root.get(), view, 0, kTreeFirstY);
}

TreeView* createTreeView(Widget parent, std::unique_ptr<TreeItem> root) {
  auto* view = new TreeView;
  view->root = std::move(root);
  if (!view->root) view->root = std::make_unique<TreeItem>();
  // The root has no row of its own to open it with, and addTreeRows shows nothing below a closed
  // item.
  view->root->open = 1;
  buildTreeView(parent, view, true);
  return view;
}

void toggleTreeItem(Widget w, XtPointer client_data, XtPointer) {
  auto* item = static_cast<TreeItem*>(client_data);
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  auto* view = static_cast<TreeView*>(data);
  if (!item || !view) return;
  auto row = std::find_if(view->rows.begin(), view->rows.end(), [w](const TreeRow& r) {
    return std::find(r.widgets, r.widgets + r.count, w) != r.widgets + r.count;
  });
  if (row == view->rows.end()) return;
  item->open = !item->open;
  // The toggled row itself falls in the rebuilt part, since its folder button changes name and
  // picture. The y is copied here because the erase below invalidates the iterator.
  view->first_y = row->y;
  auto keep = std::remove_if(view->rows.begin(), view->rows.end(), [view](const TreeRow& r) {
    if (r.y < view->first_y) return false;
    // This also destroys w, the button whose callback is running. Xt puts off the real freeing
    // until the event's dispatch has ended, so the callback can finish.
    for (int i = 0; i < r.count; ++i) XtDestroyWidget(r.widgets[i]);
    return true;
  });
  view->rows.erase(keep, view->rows.end());
  buildTreeView(view->board, view, false);
}

}  // namespace kv
