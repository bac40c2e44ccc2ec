// A small terminal screen model: what a user would see.
#include "screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace kvtest {

// Interprets a terminal's output byte by byte and keeps the resulting grid of characters, with a
// parallel grid of reverse-video flags. feed is a state machine: plain bytes go to put, and escape
// sequences are collected and handed to csi. The state and the collected parameters live in
// members, so a sequence split between two feed calls is still understood. Rows and columns count
// from 0 here, whereas the sequences count from 1.
ScreenModel::ScreenModel(int rows, int cols) : rows_(rows), cols_(cols) { resize(rows, cols); }

// Keeps the top left part of the grid, cuts rows and columns at the bottom and right, and fills
// new cells with blanks. A cursor on row 23 moves to row 9 when 10 rows remain.
void ScreenModel::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  cells_.resize(static_cast<size_t>(rows));
  reverse_.resize(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    cells_[static_cast<size_t>(r)].resize(static_cast<size_t>(cols), ' ');
    reverse_[static_cast<size_t>(r)].resize(static_cast<size_t>(cols), false);
  }
  row_ = std::min(row_, rows - 1);
  col_ = std::min(col_, cols - 1);
}

// On the bottom row the cursor stays and the content scrolls: the top row is lost and a blank one
// is added. Both grids must shift together, and the column does not change.
void ScreenModel::line_feed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.push_back(std::string(static_cast<size_t>(cols_), ' '));
  reverse_.erase(reverse_.begin());
  reverse_.push_back(std::vector<bool>(static_cast<size_t>(cols_), false));
}

// Wrapping is delayed. With 80 columns the 80th character leaves the cursor in column 79 with the
// wrap pending, and only a further character moves to the next row. A full line followed by CR LF
// therefore leaves no blank row.
void ScreenModel::put(char c) {
  if (pending_wrap_) {
    col_ = 0;
    line_feed();
    pending_wrap_ = false;
  }
  cells_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = c;
  reverse_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = rev_;
  if (col_ + 1 < cols_)
    ++col_;
  else
    pending_wrap_ = true;
}

// Missing parameters are stored as 0, so "5;10" gives 5 and 10, ";7" gives 0 and 7, and an empty
// string gives a single 0. Sequences that begin with a question mark are parsed but have no
// effect.
void ScreenModel::csi(char final, const std::string& params) {
  std::vector<int> p;
  std::string digits;
  bool priv = !params.empty() && params[0] == '?';
  for (char c : priv ? params.substr(1) : params) {
    if (c == ';') {
      p.push_back(digits.empty() ? 0 : std::atoi(digits.c_str()));
      digits.clear();
    } else {
      digits += c;
    }
  }
  p.push_back(digits.empty() ? 0 : std::atoi(digits.c_str()));
  if (priv) return;
  // A 0 or absent parameter takes the default, so a bare H goes to the top left corner.
  auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
  pending_wrap_ = false;
  switch (final) {
    case 'H':
    case 'f':
      // "5;10H" puts the cursor on row 4, column 9. Positions outside the grid are clamped to its
      // edge.
      row_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
      col_ = std::clamp(arg(1, 1) - 1, 0, cols_ - 1);
      break;
    case 'A': row_ = std::max(0, row_ - arg(0, 1)); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + arg(0, 1)); break;
    case 'C': col_ = std::min(cols_ - 1, col_ + arg(0, 1)); break;
    case 'D': col_ = std::max(0, col_ - arg(0, 1)); break;
    case 'J': {
      int mode = p.empty() ? 0 : p[0];
      for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) {
          bool after = r > row_ || (r == row_ && c >= col_);
          if (mode == 2 || (mode == 0 && after) || (mode == 1 && !after)) {
            cells_[static_cast<size_t>(r)][static_cast<size_t>(c)] = ' ';
            reverse_[static_cast<size_t>(r)][static_cast<size_t>(c)] = false;
          }
        }
      ++clears_;
      break;
    }
    case 'K':
      for (int c = col_; c < cols_; ++c) cells_[static_cast<size_t>(row_)][static_cast<size_t>(c)] = ' ';
      break;
    case 'm':
      // Values apply from left to right, so "0;7" ends with reverse on. A bare m arrives as a
      // single 0 and switches it off.
      for (int v : p) {
        if (v == 0 || v == 27) rev_ = false;
        if (v == 7) rev_ = true;
      }
      break;
    default: break;
  }
}

void ScreenModel::feed(std::string_view bytes) {
  for (char ch : bytes) {
    unsigned char u = static_cast<unsigned char>(ch);
    switch (st_) {
      // Swallows the byte after ESC ( or ESC ), so that the B of ESC ( B does not show up as text.
      case St::skip_one: st_ = St::normal; continue;
      case St::esc:
        if (ch == '[') {
          st_ = St::csi;
          params_.clear();
        } else if (ch == '(' || ch == ')') {
          st_ = St::skip_one;
        } else {
          st_ = St::normal;
        }
        continue;
      case St::csi:
        if ((u >= '0' && u <= '9') || ch == ';' || ch == '?') {
          params_ += ch;
        } else {
          csi(ch, params_);
          st_ = St::normal;
        }
        continue;
      case St::normal: break;
    }
    switch (ch) {
      case '\033': st_ = St::esc; break;
      case '\r': col_ = 0; pending_wrap_ = false; break;
      // Moves down without returning to column 0; that takes a separate carriage return.
      case '\n': line_feed(); pending_wrap_ = false; break;
      case '\b':
        if (col_ > 0) --col_;
        pending_wrap_ = false;
        break;
      case '\a': ++bells_; break;
      default:
        if (u >= 0x20 && u != 0x7f) put(ch);
        break;
    }
  }
}

std::string ScreenModel::row(int r) const {
  if (r < 0 || r >= rows_) return {};
  std::string s = cells_[static_cast<size_t>(r)];
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Blank rows at the end are dropped but those in between stay: rows "a", "", "b", "" give "a", an
// empty line and "b".
std::string ScreenModel::text() const {
  std::vector<std::string> lines;
  for (int r = 0; r < rows_; ++r) lines.push_back(row(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

bool ScreenModel::reverse_at(int r, int c) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return false;
  return reverse_[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

}  // namespace kvtest
