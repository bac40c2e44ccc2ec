// A small tree view: one row per visible item (folder button, picture, text) in a scrolled
// bulletin board; opening or closing an item rebuilds only the rows from that item down.
#pragma once
#ifndef _CONST_X_STRING
#define _CONST_X_STRING 1
#endif
#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

namespace kv {

struct TreeItem {
  int open = 0;           // 1 open, 0 closed
  std::string text;       // shown cut to kTreeTextMax characters
  std::string picture;    // picture name in the 20-pixel icon directory, at most kTreePictureMax
  int has_children = 0;
  std::vector<std::unique_ptr<TreeItem>> children;
};

constexpr std::size_t kTreeTextMax = 99;
constexpr std::size_t kTreePictureMax = 51;
constexpr std::size_t kTreeMaxRows = 200;
constexpr int kTreeFirstY = 10;
constexpr int kTreeRowPitch = 25;

struct TreeRow {
  Widget widgets[3] = {nullptr, nullptr, nullptr};  // folder button (when the item has children), picture, label
  int count = 0;
  int y = 0;
};

struct TreeView {
  std::vector<TreeRow> rows;        // at most kTreeMaxRows
  std::unique_ptr<TreeItem> root;   // open, not drawn; its children are the top rows
  TreeItem* current = nullptr;      // the item being drawn
  int first_y = 0;                  // rows above this y are kept when rebuilding
  Widget window = nullptr;          // the scrolled window "sw"
  Widget board = nullptr;           // the bulletin board "sw" inside it
};

// The tree's pictures: a name of the 20-pixel icon directory to its pixmap (None when missing).
// The front end sets it to its pixmap cache; without one the buttons show no picture.
using TreePictureSource = Pixmap (*)(Widget w, const std::string& name);
void setTreePictureSource(TreePictureSource source);

// A new view of the tree in parent, built at once. The view takes the tree; both are freed when
// the view's board is destroyed.
TreeView* createTreeView(Widget parent, std::unique_ptr<TreeItem> root);
// With first set, creates the scrolled window "sw" (10, 10, 400 x 260) and its board "sw" in
// parent; then adds the rows (into that board, or into parent when not first) from y 10.
void buildTreeView(Widget parent, TreeView* view, bool first);
// The rows of item's children, each followed by its own open subtree, at depth; returns the next y.
int addTreeRows(Widget parent, TreeItem* item, TreeView* view, int depth, int y);
// The row of view->current at (x, y); returns y + 25.
int addTreeRow(Widget parent, int x, int y, const std::string& text, TreeView* view);
// Activate callback of a folder button (client data: its item).
void toggleTreeItem(Widget w, XtPointer client_data, XtPointer call_data);

}  // namespace kv
