// The character grid of an operator panel: cells with their display attributes, drawn in a
// frame centred on the screen.
#include <algorithm>

#include "charui/charui.h"

namespace kv {

panel_grid newPanelGrid(int rows, int columns) {
  panel_grid g;
  g.rows = std::max(0, rows);
  g.columns = std::max(0, columns);
  g.cells.assign(static_cast<size_t>(g.rows), std::string(static_cast<size_t>(g.columns), ' '));
  g.attributes.assign(static_cast<size_t>(g.rows), std::vector<int>(static_cast<size_t>(g.columns), 0));
  return g;
}

void putPanelCell(panel_grid& grid, int row, int column, char c, int attribute) {
  if (row < 0 || row >= grid.rows || column < 0 || column >= grid.columns) return;
  char& cell = grid.cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
  // The first text written keeps the cell.
  if (cell != ' ') return;
  cell = c;
  grid.attributes[static_cast<size_t>(row)][static_cast<size_t>(column)] = attribute;
}

void drawPanelGrid(const panel_grid& grid) {
  int c = getScreenColumns();
  // The frame takes two columns: a wider grid is cut so that no line wraps.
  int room = std::max(2, c - 2);
  int width = grid.columns;
  bool cut = width > room;
  if (cut) width = room;
  std::string margin(static_cast<size_t>(std::max(0, (c - width - 2) / 2)), ' ');
  std::string frame = "+" + std::string(static_cast<size_t>(width), '-') + "+";
  auto frame_line = [&] {
    setTextAttributes(1);
    putText(margin + frame, false);
    newLine();
  };
  frame_line();
  for (int r = 0; r < grid.rows; ++r) {
    std::string row = grid.cells[static_cast<size_t>(r)].substr(0, static_cast<size_t>(width));
    if (cut && width >= 2) row.replace(row.size() - 2, 2, " >");
    setTextAttributes(1);
    putText(margin + "|", false);
    for (int col = 0; col < width; ++col) {
      int a = grid.attributes[static_cast<size_t>(r)][static_cast<size_t>(col)];
      setTextAttributes(a == 0 ? 1 : a);
      putText(std::string(1, row[static_cast<size_t>(col)]), false);
    }
    setTextAttributes(1);
    putText("|", false);
    newLine();
  }
  frame_line();
}

}  // namespace kv
