// Character screen output: header, item lines, footer with the page line and key hints, the
// line and column counters, the line-number map and the page window.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "admin/display.h"
#include "admin/startup.h"
#include "charui/charui.h"
#include "charui/output.h"
#include "fields/fields.h"
#include "nls/nls.h"

namespace kv {

namespace {

// Builds the character screen in one shared buffer and writes that buffer to a descriptor when a
// line ends or a caller asks for a flush. The line printers pass their text through putText, which
// cleans it and counts columns, and end lines through newLine, which writes the buffer and counts
// lines. Those counters drive the padding, hint wrapping and vertical filling, so a screen must
// start with a clear that sets them to zero. The page hints and paging functions compare the page
// window with the entry count kept at the front of the line-number map.
struct screen_state {
  int lines = 0;
  int columns = 0;
  std::vector<int32_t> map{0};
  page_window window;
  // No real attribute set equals -1, so the first setTextAttributes call on a screen is sent to
  // the terminal.
  int last_attributes = -1;
  std::string out;
  int fd = STDOUT_FILENO;
};

screen_state& ss() {
  static screen_state s;
  return s;
}

// Widths come from subtractions that go negative on a narrow screen; cast to size_t, a negative
// one would become a huge length.
int clamp0(int v) { return v < 0 ? 0 : v; }

std::string fmt(const char* format, int a, int b, std::string_view s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b);
  return std::string(buf) + std::string(s);
}

// The text cut to n characters (none for n <= 0).
std::string cut(std::string_view text, int n) { return std::string(text.substr(0, static_cast<size_t>(clamp0(n)))); }

// Only adds blanks: a text longer than width comes back whole, so callers that need a fixed column
// cut it first.
std::string pad_right(std::string_view text, int width) {
  std::string s(text);
  if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width - static_cast<int>(s.size())), ' ');
  return s;
}

// A value shown in room characters: as it is when it fits, else "< " and its tail.
std::string tail_value(std::string_view value, int room) {
  room = clamp0(room);
  if (static_cast<int>(value.size()) <= room) return std::string(value);
  // The mark takes two of the characters: "abcdefgh" in a room of 6 keeps 4 and gives "< efgh".
  int keep = clamp0(room - 2);
  return "< " + std::string(value.substr(value.size() - static_cast<size_t>(keep)));
}

}  // namespace

// Gives the live buffer. Terminal control sequences are appended here directly, because putText
// would replace their escape characters and count them as columns.
std::string& output_buffer() { return ss().out; }
int output_fd() { return ss().fd; }
void set_output_fd(int fd) { ss().fd = fd; }

void flushOutput() {
  std::string& out = ss().out;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t w = ::write(ss().fd, out.data() + done, out.size() - done);
    // The window-change handler is installed without SA_RESTART, so a resize can interrupt this
    // write; what is left is then tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // Also drops what could not be written, so a failed descriptor does not make the buffer grow.
  out.clear();
}

int getLineCount() { return ss().lines; }
int getColumnCount() { return ss().columns; }
void setCounters(int lines, int columns) {
  ss().lines = lines;
  ss().columns = columns;
}
page_window& pageWindow() { return ss().window; }
void resetPageWindow() { ss().window = page_window{}; }

// Makes text harmless to the screen layout: a tab becomes a blank and other control characters
// become '?'. A newline is one of them, so multi-line text must be split first, as printText does.
std::string printableText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    // A whole UTF-8 sequence passes unless it encodes a C1 control.
    size_t n = u >= 0xc2 && u <= 0xdf ? 2 : u >= 0xe0 && u <= 0xef ? 3 : u >= 0xf0 && u <= 0xf4 ? 4 : 0;
    // A sequence cut off by the end of the text is not read past it; its bytes are handled singly
    // below.
    if (n && i + n <= text.size()) {
      bool ok = true;
      for (size_t k = 1; k < n; ++k) ok &= (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      // The bytes c2 80 to c2 9f encode the C1 controls, which a terminal may obey; c2 9b, for
      // example, can start a control sequence, while c2 a9 is a printable sign.
      bool c1 = u == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
      if (ok && !c1) {
        s.append(text.substr(i, n));
        i += n;
        continue;
      }
      if (ok) {
        s += '?';
        i += n;
        continue;
      }
    }
    if (u == '\t')
      s += ' ';
    else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
      s += '?';
    else
      s += static_cast<char>(u);
    ++i;
  }
  return s;
}

void putText(std::string_view text, bool flush) {
  ss().out += printableText(text);
  // Counts bytes of the text given, the same unit as the size() values used for padding and
  // cutting.
  ss().columns += static_cast<int>(text.size());
  if (flush) flushOutput();
}

void newLine() {
  ss().out += "\r\n";
  flushOutput();
  ss().lines += 1;
  ss().columns = 0;
}

void printText(std::string_view text, int mode) {
  size_t pos = 0;
  for (;;) {
    size_t nl = text.find('\n', pos);
    printLine(std::string(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos)), mode);
    if (nl == std::string_view::npos) break;
    // In mode 2 this ends the line printLine leaves open; in the other modes printLine has already
    // ended it, and this adds a blank line.
    newLine();
    pos = nl + 1;
  }
}

// Mode 1 sets the text in brackets on a dashed rule, mode 2 puts it at the left of a fresh line
// and leaves that line open, and other modes centre it between blanks.
void printLine(std::string text, int mode) {
  int c = getScreenColumns();
  // The brackets and their blanks take 6 characters. With c at 79, a longer title is cut to 73 and
  // ends in " >".
  int limit = mode == 1 ? c - 6 : c;
  if (static_cast<int>(text.size()) > c || (mode == 1 && static_cast<int>(text.size()) > limit)) {
    text = cut(text, limit);
    if (text.size() >= 2) text.replace(text.size() - 2, 2, " >");
  }
  int len = static_cast<int>(text.size());
  if (mode == 2) {
    if (getColumnCount() != 0) newLine();
    putText(text, false);
    return;
  }
  if (mode == 1 && text.empty()) {
    putText(std::string(static_cast<size_t>(clamp0(c)), '-'), false);
    newLine();
    return;
  }
  const char* pad = mode == 1 ? "-" : " ";
  // The opening bracket takes 3 of the left margin: for c 79 and a title of 9, 32 dashes, 15
  // framed characters, then dashes up to column 79.
  int before = (c - len) / 2 - (mode == 1 ? 3 : 0);
  for (int i = 0; i < before; ++i) putText(pad, false);
  if (mode == 1)
    putText(" [ " + text + " ] ", false);
  else
    putText(text, false);
  while (getColumnCount() < c) putText(pad, false);
  newLine();
}

void showScreenTitle(std::string_view title, int full) {
  clearScreen();
  const std::string& about = get_about_text();
  size_t pos = 0;
  int shown = 0;
  while (pos < about.size()) {
    size_t nl = about.find('\n', pos);
    // Only lines closed by a newline are shown; a last piece without one is left out.
    if (nl == std::string::npos) break;
    if (!full && shown == 2) break;
    printLine(about.substr(pos, nl - pos), 0);
    ++shown;
    pos = nl + 1;
  }
  if (!full) newLine();
  printLine(std::string(title), 1);
  if (!full) newLine();
}

void printItemLine(int number, std::string_view left, std::string_view right) {
  // Number 0 means an unnumbered line; five blanks match the width of "%3d) " for numbers up to
  // 999, so the labels stay aligned.
  std::string line = number != 0 ? fmt("%3d) ", number, 0, "") : std::string("     ");
  line += std::string(left) + "  " + std::string(right);
  // A line wider than the screen would wrap and put the line counter out of step.
  int c = getScreenColumns();
  if (static_cast<int>(line.size()) > c) line = cut(line, c);
  putText(line, false);
  newLine();
}

void printMenuItemLine(int number, const node& item, int width) {
  const column_widths& w = columnWidths();
  (void)w;
  switch (item.kind) {
    case NODE_MENU:
      if (const menu_node* m = node_payload<menu_node>(&item)) printItemLine(number, m->label, "");
      break;
    case NODE_ACTION:
      if (const action_node* a = node_payload<action_node>(&item)) printItemLine(number, a->label, "");
      break;
    case NODE_SCLIST:
    case NODE_NAMELIST:
      if (const sclist_node* l = node_payload<sclist_node>(&item)) {
        std::string value;
        // An index outside the list leaves the value blank instead of reading past the items.
        if (l->current >= 0 && l->current < static_cast<int32_t>(l->items.size()))
          value = l->items[static_cast<size_t>(l->current)].label;
        printChoiceItemLine(number, l->label, value, width);
      }
      break;
    case NODE_STRING:
      // A secret value is replaced by the mask, but an empty one stays blank, so the user can see
      // that nothing is set.
      if (const string_node* s = node_payload<string_node>(&item))
        printStringItemLine(number, s->label, is_secret_field(&item) && !s->current.empty() ? SECRET_MASK : s->current,
                            width);
      break;
    case NODE_NUMBER:
      if (const number_node* s = node_payload<number_node>(&item)) printNumberItemLine(number, s->label, s->text, width);
      break;
    case NODE_INFO:
      if (const info_line* i = node_payload<info_line>(&item)) printInfoItemLine(*i, width, columnWidths().info_only != 0);
      break;
    default: break;
  }
}

void printChoiceItemLine(int number, std::string_view label, std::string_view value, int width) {
  int c = getScreenColumns();
  int w = width;
  if (c < w) w = c - 20;
  std::string left;
  if (static_cast<int>(label.size()) > c - 10) {
    left = pad_right(cut(label, c - 22), c - 22) + " >";
    w = c - 22;
  } else {
    left = pad_right(label, w);
    // Both branches leave w two less than the label column. With c 79 and width 40, the value gets
    // 79 - 38 - 10 = 31 characters and the line is 5 + 40 + 2 + 31 = 78 long.
    w = w - 2;
  }
  printItemLine(number, left, cut(value, c - w - 10));
}

void printStringItemLine(int number, std::string_view label, std::string_view value, int width) {
  int c = getScreenColumns();
  // A long string keeps its tail here, whereas a number keeps its first characters.
  printItemLine(number, pad_right(label, width), tail_value(value, c - width - 10));
}

void printNumberItemLine(int number, std::string_view label, std::string_view value, int width) {
  int c = getScreenColumns();
  printItemLine(number, pad_right(label, width), cut(value, c - width - 10));
}

void printInfoItemLine(const info_line& info, int width, bool info_only) {
  int c = getScreenColumns();
  if (info.value.empty() && info.label.empty()) {
    newLine();
    return;
  }
  if (info.value.empty() && !info_only) {
    printLine(info.label, 0);
    return;
  }
  int w = width;
  if (c < w) w = info_only ? (info.value.empty() ? c - 1 : c - 10) : c / 2;
  w = clamp0(w);
  std::string label = pad_right(cut(info.label, w), w);
  std::string value = info.value.empty() ? std::string() : tail_value(info.value, c - w - 10);
  if (info_only) {
    std::string line = value.empty() ? cut(info.label, w) : label + "  " + value;
    printLine(line, 2);
    // Mode 2 left the line open, so it is ended here.
    newLine();
  } else {
    printItemLine(0, label, value);
  }
}

std::string fieldPrompt(const node* n) {
  if (const string_node* s = node_payload<string_node>(n)) return nls_resolve_reference(s->prompt);
  if (const number_node* f = node_payload<number_node>(n)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " (%d - %d)", f->min_range, f->max_range);
    return nls_resolve_reference(f->prompt) + buf;
  }
  return {};
}

void showPageHints() {
  setHintBit(HINT_FORWARD, false);
  setHintBit(HINT_BACKWARD, false);
  int c = getScreenColumns();
  std::string back = hintLabel(HINT_BACKWARD), fwd = hintLabel(HINT_FORWARD);
  const page_window& w = ss().window;
  int count = ss().map.empty() ? 0 : ss().map[0];
  if (w.start > 0) {
    putText(std::string("[") + hintLetter(HINT_BACKWARD) + "] " + back + " -", false);
    setHintBit(HINT_BACKWARD, true);
  } else {
    // Dashes take the place of "[x] " and " -", 6 characters beside the label, so the line keeps
    // its layout when a hint is absent.
    putText(std::string(back.size() + 6, '-'), false);
  }
  if (w.end < count) {
    putText(std::string("- [") + hintLetter(HINT_FORWARD) + "] " + fwd, false);
    setHintBit(HINT_FORWARD, true);
  } else {
    putText(std::string(fwd.size() + 6, '-'), false);
  }
  // With c 79 and labels of 8 and 7, the hints take 27 columns, (79 - 27) / 2 is 26, and dashes
  // run on to column 53.
  int target = c - (c - static_cast<int>(back.size() + fwd.size() + 12)) / 2;
  while (getColumnCount() < target) putText("-", false);
}

void showKeyHints(const node* n) {
  int c = getScreenColumns();
  int kind = n ? n->kind : NODE_EMPTY;
  bool field = kind == NODE_STRING || kind == NODE_NUMBER;
  if (kind == NODE_MESSAGE) {
    setHintBit(HINT_FORWARD, false);
    setHintBit(HINT_BACKWARD, false);
    newLine();
  } else {
    int count = ss().map.empty() ? 0 : ss().map[0];
    // Equal numbers mean that one window holds all entries, so paging is not offered.
    if (count != ss().window.size) {
      showPageHints();
      newLine();
    } else {
      setHintBit(HINT_FORWARD, false);
      setHintBit(HINT_BACKWARD, false);
      if (!field) {
        putText(std::string(static_cast<size_t>(clamp0(c)), '-'), false);
        newLine();
      }
    }
  }
  static const int order[] = {13, 10, 11, 12, 19, 5, 20, 18, 14, 15, 16, 6, 7, 8, 9, 3, 4, 17};
  for (int bit : order) {
    if (!hintOffered(bit)) continue;
    std::string hint;
    if (bit == HINT_NUMBERED_ITEM)
      hint = " " + hintLabel(bit) + ", ";
    else if (bit == HINT_EXIT)
      hint = std::string("[") + hintLetter(bit) + "] " + hintLabel(bit);
    else
      hint = std::string("[") + hintLetter(bit) + "] " + hintLabel(bit) + ", ";
    // At column 60 a hint of 18 gives 80, more than 79, so it moves whole to an indented new line.
    if (getColumnCount() + static_cast<int>(hint.size()) + 2 > c) {
      newLine();
      putText(" ", false);
    }
    putText(hint, false);
  }
  newLine();
  if (field) {
    newLine();
    // Flushed at once because no newline follows before the user types.
    putText(fieldPrompt(n) + ": ", true);
  } else {
    putText(nls_message(232), true);
  }
}

void fillToBottom() {
  // Outside screen mode getScreenLines gives 30000, so the loop below would print thousands of
  // blank lines.
  if (getDisplayKind() != DISPLAY_SCREEN) {
    newLine();
    return;
  }
  while (getLineCount() + 5 < getScreenLines()) newLine();
}

void skipToMiddle() {
  if (getDisplayKind() != DISPLAY_SCREEN) {
    newLine();
    newLine();
    return;
  }
  while (getLineCount() < getScreenLines() / 2) newLine();
}

void pageForward() {
  page_window& w = ss().window;
  int count = ss().map.empty() ? 0 : ss().map[0];
  // With a size of 1 or less the step of size - 1 would not move forward.
  if (w.size <= 1 || w.end >= count) return;
  // Pages overlap by one entry: with size 10 and 25 entries, the window goes from 0-10 to 9-19 to
  // 18-25, its end being exclusive.
  w.start = w.start + w.size - 1;
  w.end = std::min(w.start + w.size, count);
}

void pageBackward() {
  page_window& w = ss().window;
  int count = ss().map.empty() ? 0 : ss().map[0];
  if (w.start <= 0) return;
  // Undoes one forward step, 18 to 9, and stops at 0.
  w.start = std::max(0, w.start + 1 - w.size);
  w.end = std::min(w.start + w.size, count);
}

void redrawNode(node* n) {
  if (!n) return;
  renderCharNode(n, true);
}

// Replaces the previous map: slot 0 holds the count and slots 1 to count start at zero for the
// caller to fill. A negative count acts as 0.
std::vector<int32_t>& newLineNumberMap(int count) {
  std::vector<int32_t>& m = ss().map;
  m.assign(static_cast<size_t>(clamp0(count) + 1), 0);
  m[0] = clamp0(count);
  return m;
}

std::vector<int32_t>& getLineNumberMap() { return ss().map; }

void setTextAttributes(int bits) {
  if (getDisplayKind() != DISPLAY_SCREEN || bits == ss().last_attributes) return;
  ss().last_attributes = bits;
  // Everything is switched off first, so earlier attributes do not mix with the new ones; a
  // capability the terminal lacks is null and is skipped.
  putCapability(terminalCapability("rmul"));
  putCapability(terminalCapability("sgr0"));
  if (bits == 1) return;
  // Stands in for a missing underline or blink, so marked text still differs from plain text if
  // the terminal has reverse or bold.
  auto reverse_fallback = [] {
    if (const char* r = terminalCapability("rev"))
      putCapability(r);
    else if (const char* b = terminalCapability("bold"))
      putCapability(b);
  };
  if (bits & 4) {
    if (const char* u = terminalCapability("smul")) putCapability(u); else reverse_fallback();
  }
  if (bits & 2) {
    if (const char* b = terminalCapability("blink")) putCapability(b); else reverse_fallback();
  }
  if (bits & 8) reverse_fallback();
}

namespace detail {
// Leaves the output descriptor as it was set.
void reset_screen_for_tests() {
  screen_state& s = ss();
  s.lines = s.columns = 0;
  s.map.assign(1, 0);
  s.window = page_window{};
  s.last_attributes = -1;
  s.out.clear();
}
}  // namespace detail

}  // namespace kv
