// The character renderers of nodes: menus, choice lists, text and number fields, information
// lines, messages, help texts and command output.
#include <algorithm>
#include <cstdio>

#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "common/hooks.h"
#include "charui/charui.h"
#include "charui/output.h"
#include "common/host.h"
#include "common/lists.h"
#include "nls/nls.h"
#include "fields/charclass.h"
#include "fields/fields.h"

namespace kv {

namespace {

// Points to the help text on show without owning it. While it is set, charShowPanel and
// charShowPrinterList refuse to draw.
node*& help_node() {
  static node* h = nullptr;
  return h;
}

// Resolves a "MSG#" reference in place so that it is measured and printed as the message text.
std::string& resolved(std::string& text) {
  if (nls_reference_number(text) > 0) text = nls_resolve_reference(text);
  return text;
}

int item_count(const menu_node* m) {
  return std::clamp(m->no_of_items, 0, static_cast<int32_t>(m->items.size()));
}

int list_count(const sclist_node* l) {
  return std::clamp(l->no_of_items, 0, static_cast<int32_t>(l->items.size()));
}

// Tells whether another line may go on the page: on a 24 line screen, as long as the line count is
// 18 or less.
bool fits() { return getLineCount() + 5 < getScreenLines(); }

// The end of a render of a list screen: page end, fill, page size, footer.
void finish_list(const node* n, bool end_fixed, int count) {
  page_window& w = pageWindow();
  if (!end_fixed) w.end = count;
  fillToBottom();
  w.size = w.end - w.start;
  showKeyHints(n);
}

// Returns a pointer into the node's payload, valid only while that payload lives, or null for any
// kind other than help and SRUN_ERROR.
const std::vector<std::string>* text_lines(const node* n) {
  if (!n || (n->kind != NODE_HELP && n->kind != NODE_SRUN_ERROR)) return nullptr;
  const string_array* a = payload_as<string_array>(n);
  return a ? &a->items : nullptr;
}

// Draws one page of a menu. A fresh draw starts at the first item with a new number map and checks
// the fields, while a redraw keeps the map and the page start and skips the check.
int show_menu(node* n, bool redraw) {
  menu_node* menu = node_payload<menu_node>(n);
  if (!menu) return 0;
  int count = item_count(menu);
  if (!redraw) newLineNumberMap(count);
  std::vector<int32_t>& map = getLineNumberMap();
  measureMenuColumns(menu);
  // Checked before anything is put on the screen. On failure validateMenuFields has already
  // arranged where to go next, so the menu is left undrawn.
  if (!redraw && !validateMenuFields(menu)) return 0;
  page_window& w = pageWindow();
  if (!redraw) w.start = 0;
  w.end = 0;
  showScreenTitle(resolved(menu->label), 0);
  setHintBit(HINT_NUMBERED_ITEM, false);
  int number = 1;
  bool numbered = false, editable = false, end_fixed = false;
  for (int i = 0; i < count; ++i) {
    node& item = menu->items[static_cast<size_t>(i)];
    int k = item.kind;
    bool takes_number = k == NODE_MENU || k == NODE_SCLIST || k == NODE_NAMELIST || k == NODE_STRING ||
                        k == NODE_NUMBER || k == NODE_ACTION;
    // Information lines take no number: a menu, an information line and a string field are mapped
    // to 1, 0 and 2.
    int shown = takes_number ? number++ : 0;
    if (static_cast<size_t>(i) + 1 < map.size()) map[static_cast<size_t>(i) + 1] = shown;
    if (takes_number) numbered = true;
    if (k == NODE_MENU || k == NODE_SCLIST || k == NODE_NAMELIST || k == NODE_STRING || k == NODE_NUMBER)
      editable = true;
    // Skips the printing only. The loop runs on to the end because the number map and the numbered
    // and editable flags must cover the whole menu, which also keeps an item's number the same on
    // every page.
    if (i < w.start || end_fixed) continue;
    if (!fits()) {
      w.end = i;
      end_fixed = true;
      continue;
    }
    printMenuItemLine(shown, item, columnWidths().label);
  }
  if (numbered) setHintBit(HINT_NUMBERED_ITEM, true);
  // One closing key is offered if the menu has something to edit: Apply in mode 2, otherwise
  // Accept outside change mode or with an active queue, and Done in the remaining case.
  if (editable) {
    if (get_mode() == 2)
      setHintBit(HINT_APPLY, true);
    else if (!in_change_mode() || queue_active())
      setHintBit(HINT_ACCEPT, true);
    else
      setHintBit(HINT_DONE, true);
  }
  finish_list(n, end_fixed, count);
  return 1;
}

int show_choice_list(node* n, bool redraw) {
  sclist_node* list = node_payload<sclist_node>(n);
  if (!list) return 0;
  int count = list_count(list);
  if (!redraw) newLineNumberMap(count);
  std::vector<int32_t>& map = getLineNumberMap();
  measureChoiceColumns(list);
  page_window& w = pageWindow();
  if (!redraw) w.start = 0;
  w.end = 0;
  showScreenTitle(resolved(list->prompt), 0);
  bool admin = is_administrator() != 0;
  int number = 1;
  bool end_fixed = false;
  for (int i = 0; i < count; ++i) {
    sclist_item& item = list->items[static_cast<size_t>(i)];
    resolved(item.label);
    resolved(item.description);
    int shown = 0;
    // An item without a label is a blank separator and uses no number. One without a printer code
    // uses up its number but shows it only to an administrator: if the second of three lacks a
    // code, others see 1, 0, 3 and an administrator 1, 2, 3, so the numbers mean the same for
    // both.
    if (!item.label.empty()) {
      shown = (!item.printer_code.empty() || admin) ? number : 0;
      ++number;
    }
    if (static_cast<size_t>(i) + 1 < map.size()) map[static_cast<size_t>(i) + 1] = shown;
    if (i < w.start || end_fixed) continue;
    if (!fits()) {
      w.end = i;
      end_fixed = true;
      continue;
    }
    if (item.label.empty())
      printItemLine(0, "", "");
    else
      printChoiceItemLine(shown, item.label, item.description, columnWidths().value);
  }
  setHintBit(HINT_NUMBERED_ITEM, true);
  finish_list(n, end_fixed, count);
  return 1;
}

// Draws only the empty screen with its title and key hints. The field's prompt and text are not
// put out here.
int show_field(node* n) {
  resetScreenState();
  showScreenTitle("", 0);
  skipToMiddle();
  showKeyHints(n);
  return 1;
}

int show_info(node* n) {
  info_line* info = node_payload<info_line>(n);
  if (!info) return 0;
  resetScreenState();
  showScreenTitle("", 0);
  skipToMiddle();
  printItemLine(0, resolved(info->label), resolved(info->value));
  fillToBottom();
  showKeyHints(n);
  return 1;
}

int show_text_list(const node* n, const std::vector<std::string>& lines, bool redraw) {
  int count = static_cast<int>(lines.size());
  if (!redraw) newLineNumberMap(count);
  page_window& w = pageWindow();
  if (!redraw) w.start = 0;
  w.end = 0;
  showScreenTitle("", 1);
  bool end_fixed = false;
  // Can start at the page's first line and stop at its end, as text lines have no entries to fill
  // in the number map.
  for (int i = w.start; i < count; ++i) {
    if (!fits()) {
      w.end = i;
      end_fixed = true;
      break;
    }
    printLine(lines[static_cast<size_t>(i)], 2);
    newLine();
  }
  finish_list(n, end_fixed, count);
  return 1;
}

std::string press_return_text() {
  // Trailing line ends are cut off so that the prompt does not move the cursor on by itself.
  std::string t = nls_message(378);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

}  // namespace

// Returns 1 if every string and number field passes, or if the menu is null or has none. The first
// failure ends the check with 0, after the next step has been set up, and the fields behind it are
// not looked at.
int validateMenuFields(menu_node* menu) {
  if (!menu) return 1;
  int count = item_count(menu);
  for (int i = 0; i < count; ++i) {
    node& item = menu->items[static_cast<size_t>(i)];
    if (item.kind != NODE_STRING && item.kind != NODE_NUMBER) continue;
    std::string text;
    if (const string_node* s = node_payload<string_node>(&item)) text = s->current;
    if (const number_node* f = node_payload<number_node>(&item)) text = f->text;
    if (set_number_text(&item, text) && run_validator(&item)) continue;
    // With the accept flag set, the failing field itself is queued and marked for another try.
    // Otherwise the navigation goes back, and the accept flag is set afterwards.
    if (get_accept_flag()) {
      queue_node(&item);
      set_accept_flag(1);
      set_field_retry(1);
    } else {
      go_back();
      set_accept_flag(1);
    }
    return 0;
  }
  return 1;
}

void resetScreenState() {
  newLineNumberMap(0);
  resetPageWindow();
  setHintBit(HINT_NUMBERED_ITEM, false);
}

int charShowMenu(node* n) { return show_menu(n, false); }
int charShowChoiceList(node* n) { return show_choice_list(n, false); }
int charShowStringField(node* n) { return show_field(n); }
int charShowNumberField(node* n) { return show_field(n); }
int charShowInfoLine(node* n) { return show_info(n); }

// How input is handled depends on the type: an error runs its own input loop and restores the
// state it found, a question returns at once with its keys offered, and an information message
// waits for one key. An unknown type gives 0.
int charShowMessage(node* n) {
  message_node* m = node_payload<message_node>(n);
  if (!m) return 0;
  switch (m->type) {
    case MSG_TYPE_ERROR: {
      std::vector<int32_t>& map = getLineNumberMap();
      int32_t saved_count = map.empty() ? 0 : map[0];
      int32_t saved_keys = getHintBits();
      page_window saved_window = pageWindow();
      // Entry 0 holds the count of the screen underneath. It is zero while the error is on show
      // and is put back afterwards with the keys and the page window.
      if (!map.empty()) map[0] = 0;
      clearHintBits();
      resetPageWindow();
      setHintBit(HINT_REDRAW, true);
      setHintBit(HINT_EXIT, true);
      setHintBit(HINT_OK, true);
      showScreenTitle("", 0);
      skipToMiddle();
      printText(m->text, 2);
      showKeyHints(n);
      readCharInputFor(n);
      setHintBits(saved_keys);
      pageWindow() = saved_window;
      // Asked for again and checked for empty once more, since drawing during the input loop could
      // have rebuilt the map.
      std::vector<int32_t>& after = getLineNumberMap();
      if (!after.empty()) after[0] = saved_count;
      return 1;
    }
    case MSG_TYPE_QUESTION:
    case MSG_TYPE_QUESTION_ACTION:
      clearHintBits();
      resetScreenState();
      setHintBit(HINT_REDRAW, true);
      setHintBit(HINT_EXIT, true);
      setHintBit(HINT_YES, true);
      // No is offered only for the action kind of question. The plain one has Yes as its only
      // answer key.
      if (m->type == MSG_TYPE_QUESTION_ACTION) setHintBit(HINT_NO, true);
      showScreenTitle("", 0);
      skipToMiddle();
      printText(m->text, 2);
      showKeyHints(n);
      return 1;
    case MSG_TYPE_INFO:
      printText(m->text, 2);
      newLine();
      printLine(press_return_text(), 1);
      waitForKey();
      // A report over the management program's own screens (a printer added, removed or
      // refreshed) is taken away again once read.
      if (program_index() == PROG_KESTROVANE && !active_node() && !getCharHelpNode()) {
        // The panel has to be tried first, because the printer list will not draw while a panel
        // printer is set.
        if (getPanelPrinter())
          charShowPanel(nullptr);
        else
          charShowPrinterList(nullptr);
      }
      return 1;
    default: return 0;
  }
}

// Takes its node for the key hints from help_node(), so charShowHelp sets that before calling.
int charShowTextList(const std::vector<std::string>& lines) { return show_text_list(help_node(), lines, false); }

// Prints all lines in one go, without pages, and then waits for a key. A node without text lines
// still gets the prompt.
int charShowTextLines(node* n) {
  if (const std::vector<std::string>* lines = text_lines(n))
    for (const std::string& l : *lines) {
      printLine(l, 2);
      newLine();
    }
  printLine(press_return_text(), 1);
  waitForKey();
  return 1;
}

// Shows the text, reads input until the user is done and then restores keys, page window and the
// screen below. Returns 0 without touching any of them if the node has no text.
int charShowHelp(node* n) {
  const std::vector<std::string>* lines = text_lines(n);
  if (!lines) return 0;
  int32_t saved_keys = getHintBits();
  page_window saved_window = pageWindow();
  // Static so that the node is still there after this function returns, as showNode is given a
  // plain pointer. The list inside is only borrowed, hence the empty deleter, and is set anew on
  // each call in case the current list has changed.
  static node_ptr from_help =
      new_node(NODE_PRINTERS, payload_ptr(std::shared_ptr<void>(getCurrentPrinters(), [](void*) {})), "From Help");
  from_help->payload = payload_ptr(std::shared_ptr<void>(getCurrentPrinters(), [](void*) {}));
  const bool management = program_index() == PROG_KESTROVANE;
  // Sets bits 3, 16 and 17 and no others, which are the keys with the letters r, o and e.
  setHintBits(0x30008);
  help_node() = n;
  charShowTextList(*lines);
  if (management)
    readCharInputWithServer();
  else
    readCharInputFor(n);
  // Cleared before the screen below is drawn again, or the panel and the printer list would refuse
  // to appear.
  help_node() = nullptr;
  setHintBits(saved_keys);
  pageWindow() = saved_window;
  // An active node comes back first. Without one, only the management program has a screen of its
  // own to restore, and other programs draw nothing.
  if (node* a = active_node(); a || !management) {
    if (a) showNode(a);
  } else if (getPanelPrinter()) {
    // Help asked for over an open panel: the panel comes back, not the list it hides.
    charShowPanel(nullptr);
  } else {
    showNode(from_help.get());
  }
  return 1;
}

void setCharHelpNode(node* n) { help_node() = n; }
node* getCharHelpNode() { return help_node(); }

// One shared node for the whole program run, which callers must not delete.
node* getEmptyNode() {
  static node empty{"", NODE_EMPTY, {}};
  return &empty;
}

// The redraw flag matters only for menus, lists and help texts. Fields and information lines are
// drawn whole each time, and the printer list always keeps its page here. Returns 0 for a null
// node or a kind without a renderer.
int renderCharNode(node* n, bool redraw) {
  if (!n) return 0;
  switch (n->kind) {
    case NODE_MENU: return show_menu(n, redraw);
    case NODE_SCLIST:
    case NODE_NAMELIST: return show_choice_list(n, redraw);
    case NODE_HELP:
      if (const std::vector<std::string>* lines = text_lines(n)) return show_text_list(n, *lines, redraw);
      return 0;
    case NODE_STRING:
    case NODE_NUMBER: return show_field(n);
    case NODE_INFO: return show_info(n);
    case NODE_PRINTERS: return redrawPrinterList();
    case NODE_PANEL: return charShowPanel(n);
    case NODE_MESSAGE: {
      // Redrawn without running the message's own input again.
      const message_node* m = node_payload<message_node>(n);
      if (!m) return 0;
      // Saved and put back around the drawing, so that a redraw leaves the offered keys as the
      // message set them.
      int32_t keys = getHintBits();
      showScreenTitle("", 0);
      skipToMiddle();
      printText(m->text, 2);
      showKeyHints(n);
      setHintBits(keys);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace kv
