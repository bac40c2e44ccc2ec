// The printer list of the management program on a terminal: printers in trouble first and
// marked, the ones with an operator panel numbered for choosing.
#include <cstdio>

#include "admin/navigation.h"
#include "printerlist/printerlist.h"
#include "charui/charui.h"
#include "common/hooks.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"

namespace kv {

namespace {

// Maps a printer's position on the screen list to its index in the current printer list.
std::vector<int32_t>& index_map() {
  static std::vector<int32_t> m;
  return m;
}

struct list_pass {
  bool end_fixed = false;
  int position = 0;
};

// A printer without a status record counts as level 0 and is listed among those without trouble.
int alert_of(const printer_record* p) {
  const status_record* s = printer_status(p);
  return s ? status_alert_level(s) : 0;
}

// Goes through the list twice, first for printers with an alert and then for the rest, with
// positions running on. If only the second of three has an alert, the positions 0, 1, 2 map to
// indexes 1, 0, 2. A redraw keeps the page start and the number map.
int draw_printers(bool redraw) {
  ptr_list* list = getCurrentPrinters();
  int count = list ? list->size() : 0;
  if (!redraw) {
    newLineNumberMap(count);
    resetPageWindow();
  }
  index_map().assign(static_cast<size_t>(count) + 2, 0);
  page_window& w = pageWindow();
  w.end = 0;
  setHintBit(HINT_NUMBERED_ITEM, false);
  setHintBit(HINT_CANCEL, false);
  showScreenTitle("", 0);
  list_pass pass;
  for (int error = 1; error >= 0; --error)
    for (int i = 0; i < count; ++i) {
      printer_record* p = printer_of(static_cast<const node*>(list->at(i)));
      if (!p || (alert_of(p) != 0) != (error == 1)) continue;
      int position = pass.position;
      // Called for printers off the page too, since it also fills the number map and tells whether
      // the printer counts as a position.
      if (printPrinterLine(p, i, position, error == 1, position >= w.start && !pass.end_fixed)) {
        if (static_cast<size_t>(position) < index_map().size()) index_map()[static_cast<size_t>(position)] = i;
        ++pass.position;
        // With 24 lines the page is closed once the line count reaches 19. Later printers are
        // counted but not printed.
        if (position >= w.start && !pass.end_fixed && getLineCount() + 5 >= getScreenLines()) {
          pass.end_fixed = true;
          w.end = position + 1;
        }
      }
    }
  if (!pass.end_fixed) w.end = pass.position;
  fillToBottom();
  w.size = w.end - w.start;
  showKeyHints(nullptr);
  return 1;
}

}  // namespace

int printPrinterLine(printer_record* printer, int index, int position, bool error, bool shown) {
  (void)position;
  std::string text = printerListLine(printer);
  if (text.empty()) return 0;
  // The mark, number and separator take 6 columns, so on 80 columns the text gets 73 and the line
  // is 79 long, leaving the last column free.
  int width = getScreenColumns() - 7;
  if (width < 0) width = 0;
  std::vector<int32_t>& map = getLineNumberMap();
  char line[512];
  if (printer->address.features & REG_OPPANEL) {
    std::snprintf(line, sizeof line, "%c%3d) %-*.*s", error ? 'E' : ' ', printer->number, width, width, text.c_str());
    // The slot goes by index in the printer list plus one, not by screen position. A 0 there means
    // the printer has no panel to choose.
    if (static_cast<size_t>(index) + 1 < map.size()) map[static_cast<size_t>(index) + 1] = printer->number;
    setHintBit(HINT_NUMBERED_ITEM, true);
  } else {
    std::snprintf(line, sizeof line, "%c%3c  %-*.*s", error ? 'E' : ' ', ' ', width, width, text.c_str());
    if (static_cast<size_t>(index) + 1 < map.size()) map[static_cast<size_t>(index) + 1] = 0;
  }
  if (!shown) return 1;
  if (error) reverseOn();
  putText(line, false);
  if (error) attributesOff();
  newLine();
  return 1;
}

const std::vector<int32_t>& getPrinterIndexMap() { return index_map(); }

int charShowPrinterList(node*) {
  // The list must not draw over an open panel, a help text or a dialog.
  if (getPanelPrinter() || getCharHelpNode() || active_node()) return 0;
  return draw_printers(false);
}

int redrawPrinterList() { return draw_printers(true); }

}  // namespace kv
