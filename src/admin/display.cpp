// Display state, the command-line printer, the renderer dispatch by node kind and the action
// keys; shared by both switches.
#include "admin/display.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "admin/personality.h"
#include "admin/startup.h"

namespace kv {

namespace {

struct display_state {
  // The start values send messages to standard error until a front end is chosen. kind is the
  // front end in use now, while start_kind is the one the program came up with. They are kept
  // apart because the full build's showNode sends messages other than questions to start_kind.
  int kind = DISPLAY_CMDLINE;
  int start_kind = DISPLAY_CMDLINE;
  int x_requested = 0;
  std::string display_name;
  int press_key_pending = 0;
  int cmdline_count = 0;
  int last_show = 0;
};

display_state& state() {
  // Built on the first call, so the state already exists when another file's static initialiser
  // sets or reads it.
  static display_state s;
  return s;
}

FrontEnd& char_table() {
  static FrontEnd f;
  return f;
}
FrontEnd& x_table() {
  static FrontEnd f;
  return f;
}

// The table of the current display kind for the action keys; null for the kinds without keys.
FrontEnd* key_table() {
  switch (state().kind) {
    case DISPLAY_X:
      return &x_table();
    case DISPLAY_SCREEN:
    case DISPLAY_LINES:
      return &char_table();
    default:
      return nullptr;
  }
}

// Takes the operation as a pointer to member, so one function serves both tables: the current kind
// picks the table and op picks the entry. A kind without keys or an entry left empty does nothing.
void key(std::function<void()> FrontEnd::*op) {
  FrontEnd* f = key_table();
  if (f && f->*op) (f->*op)();
}

// The X-only operations reach the X front end only.
void x_key(std::function<void()> FrontEnd::*op) {
  if (state().kind == DISPLAY_X && x_table().*op) (x_table().*op)();
}

// A missing renderer counts as 0 and still overwrites the last result, so last_show_result() does
// not report an earlier screen's value after a dispatch that came through here.
int render(const std::function<int(node*)>& fn, node* n) {
  int r = fn ? fn(n) : 0;
  state().last_show = r;
  return r;
}

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // A short write goes on from the first unsent byte. A result of 0 or less ends the loop and
    // drops the rest of the text, which also keeps a closed descriptor from looping for ever.
    ssize_t w = ::write(fd, p, left);
    if (w <= 0) break;
    p += w;
    left -= static_cast<size_t>(w);
  }
}

}  // namespace

void setDisplayKind(int kind) { state().kind = kind; }
int getDisplayKind() { return state().kind; }
void setStartDisplayKind(int kind) { state().start_kind = kind; }
int getStartDisplayKind() { return state().start_kind; }
void setXRequested(int flag) { state().x_requested = flag ? 1 : 0; }
int getXRequested() { return state().x_requested; }
void setDisplayName(const std::string& name) { state().display_name = name; }
const std::string& getDisplayName() { return state().display_name; }
void setPressKeyPending(int flag) { state().press_key_pending = flag ? 1 : 0; }
int getPressKeyPending() { return state().press_key_pending; }
int getCommandLineCount() { return state().cmdline_count; }

int all_terminals() { return isatty(STDERR_FILENO) && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? 1 : 0; }

// -C wins over everything else. After it, an earlier X request, -display or a DISPLAY variable
// each suffice for X. Only the current kind is set here; the start kind stays as it was until
// chooseDisplayKind decides again.
int choose_ui(int* argc, char** argv) {
  auto has = [&](const char* flag) { return find_option(argc, argv, flag); };
  auto character = [] {
    setDisplayKind(all_terminals() ? DISPLAY_SCREEN : DISPLAY_LINES);
    setXRequested(0);
    return 0;
  };
  if (has("-C") >= 0) return character();
  int d = has("-display");
  const char* env = std::getenv("DISPLAY");
  if (getXRequested() || d >= 0 || env) {
    // The name after -display goes before the environment. With -display as the last argument and
    // DISPLAY=:0 the name becomes ":0"; with no DISPLAY either, X is still chosen and the stored
    // name stays unchanged.
    if (d >= 0 && d + 1 < *argc && argv[d + 1])
      setDisplayName(argv[d + 1]);
    else if (env)
      setDisplayName(env);
    setDisplayKind(DISPLAY_X);
    setXRequested(1);
    return 1;
  }
  return character();
}

void printMessageNode(const node* n) {
  const message_node* m = node_payload<message_node>(n);
  if (!m) return;
  // Other message types leave no trace: they are neither printed nor counted, and they don't set
  // the press-key flag.
  if (m->type != 1 && m->type != 2 && m->type != 5 && m->type != 6) return;
  // With a server, two printed messages raise the count from 0 to 2 and leave the flag alone, and
  // the third sets it. Without a server the first one sets it. The full build's startDisplay reads
  // the flag to hold the text on the terminal before the full screen starts.
  display_state& s = state();
  // With a server, the connecting and connected messages are the two that need no key.
  if (have_server() && s.cmdline_count < 2)
    ++s.cmdline_count;
  else
    s.press_key_pending = 1;
  write_all(STDERR_FILENO, m->text);
}

// Uses the character table whatever the current kind is, so the caller must have chosen the route.
// A node kind not listed shows nothing and leaves the last show result as it was.
void charShowNode(node* n) {
  if (!n) return;
  FrontEnd& f = char_table();
  switch (n->kind) {
    case NODE_MENU: render(f.show_menu, n); break;
    case NODE_HELP: render(f.show_help, n); break;
    case NODE_SCLIST:
    case NODE_NAMELIST: render(f.show_choice_list, n); break;
    case NODE_STRING: render(f.show_string_field, n); break;
    case NODE_NUMBER: render(f.show_number_field, n); break;
    case NODE_MESSAGE: render(f.show_message, n); break;
    case NODE_INFO: render(f.show_info_line, n); break;
    case NODE_PANEL: render(f.show_panel, n); break;
    case NODE_PRINTERS: render(f.show_printer_list, n); break;
    case NODE_SRUN_ERROR: render(f.show_text_lines, n); break;
    default: break;
  }
}

void xShowNode(node* n) {
  if (!n) return;
  FrontEnd& f = x_table();
  switch (n->kind) {
    case NODE_MENU: render(f.show_menu, n); break;
    case NODE_HELP: render(f.show_help, n); break;
    case NODE_SCLIST:
    case NODE_NAMELIST: render(f.show_choice_list, n); break;
    case NODE_STRING:
      // The accept key goes up before the field is drawn, so the renderer has the last word and
      // can still hide or disable it.
      showAcceptButton();
      render(f.show_string_field, n);
      break;
    case NODE_NUMBER:
      showAcceptButton();
      render(f.show_number_field, n);
      break;
    case NODE_MESSAGE: render(f.show_message, n); break;
    case NODE_INFO: render(f.show_info_line, n); break;
    case NODE_PANEL: render(f.show_panel, n); break;
    case NODE_PRINTERS:
      // Until the X side reports that its printer list exists, the node is skipped without a call
      // to render(), and the last show result keeps its earlier value. An empty printer_list_ready
      // counts as not ready.
      if (f.printer_list_ready && f.printer_list_ready()) render(f.show_printer_list, n);
      break;
    case NODE_SRUN_ERROR: render(f.show_text_lines, n); break;
    default: break;
  }
}

void showAcceptButton() { key(&FrontEnd::show_accept); }
void hideAcceptButton() { key(&FrontEnd::hide_accept); }
void showCancelButton() { key(&FrontEnd::show_cancel); }
void hideCancelButton() { key(&FrontEnd::hide_cancel); }
void showDoneButton() { key(&FrontEnd::show_done); }
void hideDoneButton() { key(&FrontEnd::hide_done); }
void showApplyButton() { key(&FrontEnd::show_apply); }
void hideApplyButton() { key(&FrontEnd::hide_apply); }
void hideNextPrevButtons() { x_key(&FrontEnd::hide_next_prev); }
void disableAccept() { x_key(&FrontEnd::disable_accept); }
void enableAccept() { x_key(&FrontEnd::enable_accept); }
void hideActionButtons() { key(&FrontEnd::hide_action_buttons); }

// The printer-list keys exist on the terminal only.
void showAddPrinterKey() {
  // The test is needed because key() alone would go to the X table when the current kind is X.
  if (state().kind == DISPLAY_SCREEN || state().kind == DISPLAY_LINES) key(&FrontEnd::show_add_printer);
}
void showRemovePrinterKey() {
  if (state().kind == DISPLAY_SCREEN || state().kind == DISPLAY_LINES) key(&FrontEnd::show_remove_printer);
}
void showRefreshPrinterKey() {
  if (state().kind == DISPLAY_SCREEN || state().kind == DISPLAY_LINES) key(&FrontEnd::show_refresh_printer);
}

// The input calls use the character table without looking at the current kind, and do nothing
// until that front end has filled it in.
void readInput() {
  if (char_table().read_input) char_table().read_input();
}
void readInputWithServer() {
  if (char_table().read_input_with_server) char_table().read_input_with_server();
}
void restoreCursor() {
  if (char_table().restore_cursor) char_table().restore_cursor();
}

FrontEnd& char_front_end() { return char_table(); }
FrontEnd& x_front_end() { return x_table(); }

int last_show_result() { return state().last_show; }
// Lets a caller replace the stored result without showing a node; the next render() overwrites it.
void set_last_show_result(int value) { state().last_show = value; }

namespace detail {
void reset_display_for_tests() {
  // The objects are assigned over, not replaced, so references handed out earlier by
  // char_front_end() and x_front_end() stay valid and see the emptied tables.
  state() = display_state{};
  char_table() = FrontEnd{};
  x_table() = FrontEnd{};
}
}  // namespace detail

}  // namespace kv
