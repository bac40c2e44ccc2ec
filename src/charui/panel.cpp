// The operator panel on a terminal: the character grid of its display lines, lights and buttons,
// drawn in a frame centred on the screen and redrawn on every push; opening and closing it with
// the server, and the printer dialogs reached from the printer list.
#include <algorithm>

#include "admin/display.h"
#include "admin/navigation.h"
#include "charui/charui.h"
#include "client/requests.h"
#include "common/hooks.h"
#include "common/paths.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "fields/fields.h"
#include "nls/nls.h"
#include "nodes/node_file.h"
#include "printerlist/printerlist.h"

namespace kv {

// A blank cell counts as free and attribute 0 as not set, which drawPanelGrid draws as 1. Negative
// sizes become 0 and give an empty grid.
panel_grid newPanelGrid(int rows, int columns) {
  panel_grid g;
  g.rows = std::max(0, rows);
  g.columns = std::max(0, columns);
  g.cells.assign(static_cast<size_t>(g.rows), std::string(static_cast<size_t>(g.columns), ' '));
  g.attributes.assign(static_cast<size_t>(g.rows), std::vector<int>(static_cast<size_t>(g.columns), 0));
  return g;
}

// Positions outside the grid are dropped without notice, and buildPanelGrid relies on this for
// borders that fall off the edge. Writing a blank sets the attribute but leaves the cell free, so
// later text can still take it.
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
  // On an 80 column screen a grid of 40 gets a margin of (80 - 40 - 2) / 2 = 19. A grid of 100 is
  // cut to 78 and has no margin.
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
    // The last two characters of each row give way to " >" to show that the grid goes on to the
    // right.
    if (cut && width >= 2) row.replace(row.size() - 2, 2, " >");
    setTextAttributes(1);
    putText(margin + "|", false);
    // Cells are put out one at a time because each can have its own attribute.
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

// ---- the operator panel of the panel printer --------------------------------------------------

namespace {

printer_record*& panel_printer() {
  static printer_record* p = nullptr;
  return p;
}

// The open panel's definition, looked up once when it opens: a type without one is reported
// then, not again at every push.
std::shared_ptr<panel_def>& open_def() {
  static std::shared_ptr<panel_def> d;
  return d;
}

// For the printer whose panel is open the stored definition is the answer even when it is null.
// Only other printers cause a lookup by type.
std::shared_ptr<panel_def> def_for(printer_record* printer, const panel_state* state) {
  if (printer && printer == panel_printer()) return open_def();
  return state ? getPanelDef(state->printer_type) : nullptr;
}

std::vector<int32_t>& button_codes() {
  static std::vector<int32_t> m;
  return m;
}

// Marks the panel state as shown by the terminal (the field the panel window uses).
int terminal_panel_mark;

// What is left beside the grid after 6 lines are set aside: 24 screen lines and 10 grid rows leave
// 8. The result can be negative for a tall grid.
int spare_lines_for(int grid_rows) { return getScreenLines() - grid_rows - 6; }

}  // namespace

// The table is handed out by reference, so its entries can be replaced. closePanel checks its
// entry for null before calling it.
panel_requests& panelRequests() {
  static panel_requests r{kv_lock_panel, kv_unlock_panel, kv_reset_adapter, kv_reset_printer, kv_unregister_panel};
  return r;
}

// Printer and definition have to change together, because def_for returns the stored definition
// for whichever printer is set here. A printer without panel state gets a null definition.
void setPanelPrinter(printer_record* printer) {
  panel_printer() = printer;
  panel_state* state = printer_panel_state(printer);
  open_def() = state ? getPanelDef(state->printer_type) : nullptr;
}
printer_record* getPanelPrinter() { return panel_printer(); }

// Slot b holds the code of button b, counted from 1, so there is one slot more than buttons and
// slot 0 stays 0. Each call wipes the former codes.
std::vector<int32_t>& newButtonCodeMap(int buttons) {
  button_codes().assign(static_cast<size_t>(std::max(0, buttons)) + 1, 0);
  return button_codes();
}
const std::vector<int32_t>& getButtonCodeMap() { return button_codes(); }

// Builds the grid in order of precedence: for each display line its text and then its border,
// after that the lights, and the buttons last. Since putPanelCell keeps the first character
// written, whatever is placed earlier wins where parts overlap. Returns 0 and draws nothing when
// the state, the definition or its display lines are missing.
int buildPanelGrid(printer_record* printer) {
  panel_state* state = printer_panel_state(printer);
  if (!state) return 0;
  std::shared_ptr<panel_def> def = def_for(printer, state);
  if (!def || !def->lines) return 0;
  // Cleared only once there is something to draw, so a panel without a definition keeps its
  // changed mark.
  state->changed = 0;
  panel_grid grid = newPanelGrid(def->grid_rows, def->grid_columns);
  for (const panel_line& l : *def->lines) {
    std::string text = panelLineText(state->text, l.text);
    std::vector<int32_t> states = panelLedStates(state->attributes, l.attributes, l.text.count);
    for (int r = 0; r < l.rows; ++r)
      for (int c = 0; c < l.columns; ++c) {
        size_t at = static_cast<size_t>(r) * static_cast<size_t>(std::max(0, l.columns)) + static_cast<size_t>(c);
        if (at >= text.size()) break;
        putPanelCell(grid, l.grid_y + r, l.grid_x + c, text[at], at < states.size() ? states[at] : 1);
      }
    // The border lies one cell outside the text. A line at grid_x 0 has its left border at column
    // -1, which putPanelCell drops.
    int top = l.grid_y - 1, bottom = l.grid_y + l.rows, left = l.grid_x - 1, right = l.grid_x + l.columns;
    for (int c = l.grid_x; c < right; ++c) {
      putPanelCell(grid, top, c, '-', 1);
      putPanelCell(grid, bottom, c, '-', 1);
    }
    for (int r = l.grid_y; r < bottom; ++r) {
      putPanelCell(grid, r, left, '|', 1);
      putPanelCell(grid, r, right, '|', 1);
    }
    for (int r : {top, bottom})
      for (int c : {left, right}) putPanelCell(grid, r, c, '+', 1);
  }
  // A label of just "*" stands for no label.
  auto label = [&](const std::string& text, int row, int column) {
    if (text == "*") return;
    for (size_t k = 0; k < text.size(); ++k) putPanelCell(grid, row, column + static_cast<int>(k), text[k], 1);
  };
  if (def->leds)
    for (const panel_led& d : *def->leds) {
      int32_t s = panelLedStates(state->attributes, d.attributes, 1)[0];
      // A state with the off bit is off whatever its colour.
      char mark = (s & LED_OFF) ? '_' : (d.shape ? '#' : '*');
      putPanelCell(grid, d.grid_y, d.grid_x, mark, s);
      label(d.label, d.label_y, d.label_x);
    }
  int buttons = def->buttons ? static_cast<int>(def->buttons->size()) : 0;
  // Both maps are rebuilt with the grid and share the button number as index: one holds the number
  // itself, the other the button's code.
  std::vector<int32_t>& numbers = newLineNumberMap(buttons);
  std::vector<int32_t>& codes = newButtonCodeMap(buttons);
  for (int b = 1; b <= buttons; ++b) {
    const panel_button& k = (*def->buttons)[static_cast<size_t>(b) - 1];
    if (static_cast<size_t>(b) < numbers.size()) numbers[static_cast<size_t>(b)] = b;
    codes[static_cast<size_t>(b)] = k.code;
    // Starts one column to the left so that the first digit, not the bracket, stands at the
    // button's grid_x.
    label("[" + std::to_string(b) + "]", k.grid_y, k.grid_x - 1);
    label(k.label, k.label_y, k.label_x);
  }
  // The buttons form a single page from 0 to their count, so the panel is not divided into pages.
  page_window& w = pageWindow();
  w.start = 0;
  w.end = w.size = buttons;
  drawPanelGrid(grid);
  return 1;
}

int charShowPanel(node*) {
  // Help or an open dialog keeps the screen. The state's changed mark is then left alone, as
  // buildPanelGrid is not reached.
  if (getCharHelpNode() || active_node()) return 0;
  printer_record* p = panel_printer();
  if (!p) return 0;
  std::shared_ptr<panel_def> def = def_for(p, printer_panel_state(p));
  const std::string& host = printer_host_name(p);
  // The heading shrinks with the room. On 24 lines a grid of 8 rows leaves 10 and gets title and
  // blank line, 10 rows leave 8 and get the title only, and 13 rows leave 5 and get just the host
  // name.
  int spare = spare_lines_for(def ? def->grid_rows : 0);
  if (spare < 6) {
    clearScreen();
    printLine(host, 1);
  } else if (spare >= 10) {
    showScreenTitle(host, 1);
    newLine();
  } else {
    showScreenTitle(host, 0);
  }
  buildPanelGrid(p);
  fillToBottom();
  setHintBit(HINT_CANCEL, true);
  showKeyHints(nullptr);
  return 1;
}

// Opens the panel of the printer selected in the list and makes its panel state on first use.
// Nothing is drawn here: changed is set to 1 to mark the panel as due for drawing. Returns 0 if
// there is no valid selection or no state could be had.
int openPanel() {
  ptr_list* list = getCurrentPrinters();
  int index = getSelectedPrinter();
  if (!list || index < 0 || index >= list->size()) return 0;
  printer_record* p = printer_of(list->at(index));
  if (!p) return 0;
  const bool made = !printer_panel_state(p);
  // The new node is released into the printer's property list. closePanel leaves it there, so a
  // second opening finds the state and made is false.
  if (made) list_append(&p->properties, newPanelNode(p->address.model).release());
  panel_state* state = printer_panel_state(p);
  if (!state) return 0;
  // A panel just made has looked its definition up (and reported what was wrong) already: the
  // cache has what it found.
  printer_type* t = made && !get_nocache() ? find_printer_type(state->printer_type) : nullptr;
  open_def() = made && !get_nocache() ? (t ? t->oppanel_def : nullptr) : getPanelDef(state->printer_type);
  state->registered = 1;
  if (printer_io().register_panel) printer_io().register_panel(p->address.address, kvCallback, p->number);
  // Only the address of the mark matters, its value is not used here. closePanel sets the pointer
  // back to null.
  state->panel_board = &terminal_panel_mark;
  // Drawn now ("Please Wait..." until the server's first push), and again on every push.
  state->changed = 1;
  panel_printer() = p;
  return 1;
}

void closePanel() {
  printer_record* p = panel_printer();
  if (!p) return;
  if (panelRequests().unregister) panelRequests().unregister(p->address.address, kvCallback, p->number);
  if (panel_state* state = printer_panel_state(p)) {
    state->panel_board = nullptr;
    state->registered = 0;
  }
  // Must be cleared before the list is shown, because charShowPrinterList returns 0 as long as a
  // panel printer is set.
  panel_printer() = nullptr;
  open_def().reset();
  ptr_list* list = getCurrentPrinters();
  // The node only borrows the printer list: the empty deleter keeps the list alive when this
  // temporary node goes at the end of the function.
  node_ptr printers = new_node(NODE_PRINTERS, payload_ptr(std::shared_ptr<void>(list, [](void*) {})), "PRINTERS");
  showNode(printers.get());
}

// ---- printer dialogs --------------------------------------------------------------------------

node_ptr buildRemoveRefreshList(int key) {
  // Any key other than the remove key builds the refresh list.
  const bool remove = key == HINT_REMOVE_PRINTER;
  std::string heading = nls_message(remove ? 728 : 727);
  ptr_list* known = getPrinterList();
  if (!known || known->empty())
    return new_node(NODE_INFO, payload_ptr(new_info_line(nls_message(343), "", "")), "REFRESH_OR_REMOVE");
  std::vector<sclist_item> items;
  for (int32_t i = 0; i < known->size(); ++i) {
    printer_record* p = printer_of(known->at(i));
    if (!p) continue;
    // A print server without ports has no port character: a blank stands in its place.
    char port = address_port(p->address.address);
    items.push_back(new_list_item(nls_message(375, port ? port : ' ', printer_display_name(p)),
                                  printer_model_text(p), std::to_string(p->number), "", "remove_or_refresh()"));
  }
  auto list = new_sclist(heading, heading, remove ? "Help_Char_Remove" : "Help_Char_Refresh", 0,
                         static_cast<int32_t>(items.size()), &items);
  if (!list) return nullptr;
  list->tag = remove ? "REMOVE" : "REFRESH";
  return new_node(NODE_SCLIST, list, "RR");
}

int runPrinterMenu(int key) {
  // Another tool may have left a printer definition loaded: the dialog needs the devices'.
  const bool add = key == HINT_ADD_PRINTER;
  // The tree is read again if none is loaded, or if the add dialog is wanted and the loaded tree
  // lacks it. The remove and refresh lists are built in code and accept whatever tree is there.
  if (!have_desc_tree() || (add && !find_child_node(get_desc_tree(), "add_printer_menu"))) {
    const std::string path = kv_etc("/ddd/bin/doz.b");
    node_ptr tree = read_nodes(path);
    if (!tree) {
      nls_report(217, MSG_TYPE_ERROR, "BD", "", path);
      return 0;
    }
    set_desc_tree(std::move(tree));
  }
  node_ptr dialog = add ? find_child_node(get_desc_tree(), "add_printer_menu") : buildRemoveRefreshList(key);
  // The queue gets a plain pointer, so the local dialog has to hold the node until the loop below
  // has ended.
  if (!dialog || push_node(dialog.get()) != 0) return 0;
  showNode(active_node());
  if (queue_head_new()) {
    showNode(active_node());
    set_queue_head_new(false);
  }
  set_dialog_loop(1);
  // Each round reads input and then moves on or back by the accept flag. The loop ends when the
  // dialog flag is cleared or no node is active any more.
  while (in_dialog_loop() && active_node()) {
    readCharInputWithServer();
    if (get_accept_flag())
      go_forward();
    else
      go_back();
  }
  set_dialog_loop(0);
  set_queue_head_new(false);
  return 1;
}

}  // namespace kv
