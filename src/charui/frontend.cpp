// The character front end's entry in the display switch: renderers, action keys, start and
// end of the terminal, and the input passes.
#include "admin/display.h"
#include "charui/charui.h"
#include "charui/output.h"

namespace kv {

namespace {
auto key(int bit, bool on) {
  return [bit, on] { setHintBit(bit, on); };
}
}  // namespace

void install_char_front_end() {
  FrontEnd& f = char_front_end();
  f.show_menu = charShowMenu;
  f.show_help = charShowHelp;
  f.show_choice_list = charShowChoiceList;
  f.show_string_field = charShowStringField;
  f.show_number_field = charShowNumberField;
  f.show_message = charShowMessage;
  f.show_info_line = charShowInfoLine;
  f.show_text_lines = charShowTextLines;
  f.show_printer_list = charShowPrinterList;
  f.show_panel = charShowPanel;
  f.show_accept = key(HINT_ACCEPT, true);
  f.hide_accept = key(HINT_ACCEPT, false);
  f.show_cancel = key(HINT_CANCEL, true);
  f.hide_cancel = key(HINT_CANCEL, false);
  f.show_done = key(HINT_DONE, true);
  f.hide_done = key(HINT_DONE, false);
  f.show_apply = key(HINT_APPLY, true);
  f.hide_apply = key(HINT_APPLY, false);
  f.hide_next_prev = [] {
    setHintBit(HINT_FORWARD, false);
    setHintBit(HINT_BACKWARD, false);
  };
  f.show_add_printer = key(HINT_ADD_PRINTER, true);
  f.show_remove_printer = key(HINT_REMOVE_PRINTER, true);
  f.show_refresh_printer = key(HINT_REFRESH_PRINTER, true);
  f.hide_action_buttons = [] {
    for (int bit : {HINT_APPLY, HINT_CANCEL, HINT_ACCEPT, HINT_DONE}) setHintBit(bit, false);
  };
  f.start = initTerminal;
  f.end = resetTerminal;
  f.flush = flushOutput;
  f.read_input = readCharInput;
  f.read_input_with_server = readCharInputWithServer;
  f.restore_cursor = showNormalCursor;
  f.wait_key = waitForKey;
}

namespace {
// The library is linked as objects, so the table is filled before main in every program that
// carries the character front end.
const bool installed = (install_char_front_end(), true);
}  // namespace

namespace detail {
void reset_charui_for_tests() {
  reset_screen_for_tests();
  resetHintBits();
  setSelectedPrinter(-1);
  setPanelPrinter(nullptr);
  setCharHelpNode(nullptr);
  getEmptyNode()->kind = NODE_EMPTY;
}
}  // namespace detail

}  // namespace kv
