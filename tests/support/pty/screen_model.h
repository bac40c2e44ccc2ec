// A small model of an ANSI/VT100-like terminal screen: enough of the control sequences that
// the xterm and vt100 terminfo entries use to tell what a user would see.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

class ScreenModel {
 public:
  ScreenModel(int rows, int cols);
  void feed(std::string_view bytes);
  void resize(int rows, int cols);

  // Row r without trailing blanks.
  std::string row(int r) const;
  // Every row, joined with '\n', trailing empty rows dropped.
  std::string text() const;
  // Whether the cell was written in reverse video.
  bool reverse_at(int r, int c) const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int bells() const { return bells_; }
  int clears() const { return clears_; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }

 private:
  void put(char c);
  void line_feed();
  void csi(char final, const std::string& params);

  int rows_, cols_;
  std::vector<std::string> cells_;
  std::vector<std::vector<bool>> reverse_;
  int row_ = 0, col_ = 0;
  bool pending_wrap_ = false;
  bool rev_ = false;
  int bells_ = 0, clears_ = 0;
  // Parser state.
  enum class St { normal, esc, csi, skip_one } st_ = St::normal;
  std::string params_;
};

}  // namespace kvtest
