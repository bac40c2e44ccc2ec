// The input loops of the character screens: a one-line editor in character mode that takes only
// what the screen can use, the command keys, and the dispatch of a finished line.
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

#include "admin/display.h"
#include "admin/navigation.h"
#include "printerlist/printerlist.h"
#include "admin/startup.h"
#include "charui/charui.h"
#include "admin/help.h"
#include "charui/output.h"
#include "client/transport.h"
#include "common/host.h"
#include "nls/nls.h"
#include "fields/charclass.h"
#include "fields/fields.h"

namespace kv {

namespace {

// Standard input has reached its end: the loop with server events goes on serving the server.
bool stdin_ended = false;

int& chosen_entry() {
  static int e = -1;
  return e;
}

size_t digits_of(int n) {
  size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::string field_text(const node* n) {
  if (const string_node* s = node_payload<string_node>(n)) return s->current;
  if (const number_node* f = node_payload<number_node>(n)) return f->text;
  return {};
}

// The node the loop reads for: the help text, the node on show, or (with server events) the
// panel or printer list through the shared empty node.
node* node_to_read(bool with_server) {
  if (node* h = getCharHelpNode()) return h;
  if (node* a = active_node()) return a;
  getEmptyNode()->kind = !with_server ? NODE_EMPTY : getPanelPrinter() ? NODE_PANEL : NODE_PRINTERS;
  return getEmptyNode();
}

void show_line(const std::string& line) { putText(line, true); }
// A secret field echoes one mask character per character typed.
void show_line_of(const node* n, const std::string& line) {
  show_line(is_secret_field(n) ? std::string(line.size(), '*') : line);
}

// Line output has no bell, so a refused character would change what was typed without a sign:
// there the whole line is refused at Enter and the user is told why.
struct refused_input {
  std::string typed;  // everything typed on the line, refused characters included
  int bad_char = -1;
  bool too_long = false;
  bool any() const { return bad_char >= 0 || too_long; }
  void clear() { *this = refused_input{}; }
};

void report_refused(const refused_input& r, const node* n) {
  std::string text;
  if (const string_node* s = node_payload<string_node>(n))
    text = r.bad_char >= 0 ? nls_message(216, static_cast<char>(r.bad_char), r.typed, s->tag) : nls_message(412, r.typed, s->tag);
  else if (const number_node* f = node_payload<number_node>(n); f && r.bad_char >= 0)
    text = nls_message(218, static_cast<char>(r.bad_char), r.typed, f->tag);
  else
    text = nls_message(2727);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  newLine();
  printLine(text, 2);
  newLine();
}

enum class wait_result { key, window, server, signal, failed };

// Waits for standard input, a window change or a handled signal; with_server also serves the
// management server's socket, with its next protocol deadline as the time-out.
wait_result wait_for_input(bool with_server, node* given) {
  // A signal noted while signals are held stays noted: the wait then stops watching for it
  // instead of waking again at once.
  bool watch_wake = true;
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    int nfds = 0;
    timeval tv{};
    bool no_deadline = true;
    if (with_server) kv_select_info(nfds, set, tv, no_deadline);
    auto add = [&](int fd) {
      if (fd < 0) return;
      FD_SET(fd, &set);
      nfds = std::max(nfds, fd + 1);
    };
    if (!stdin_ended) add(STDIN_FILENO);
    add(windowChangeFd());
    if (watch_wake) add(signal_wake_fd());
    fd_set client_set = set;
    int r = ::select(nfds, &set, nullptr, nullptr, no_deadline ? nullptr : &tv);
    if (r < 0) {
      if (errno == EINTR) {
        if (handleWindowChange(given)) return wait_result::window;
        poll_signals();
        continue;
      }
      return wait_result::failed;
    }
    if (watch_wake && signal_wake_fd() >= 0 && FD_ISSET(signal_wake_fd(), &set)) {
      poll_signals();
      watch_wake = false;
    }
    if (windowChangeFd() >= 0 && FD_ISSET(windowChangeFd(), &set) && handleWindowChange(given)) return wait_result::window;
    if (!stdin_ended && FD_ISSET(STDIN_FILENO, &set)) return wait_result::key;
    if (with_server) {
      // A datagram or a deadline: the protocol loop handles it without waiting.
      bool other = false;
      for (int fd = 0; fd < nfds; ++fd)
        if (FD_ISSET(fd, &client_set) && FD_ISSET(fd, &set) && fd != STDIN_FILENO && fd != windowChangeFd() &&
            fd != signal_wake_fd())
          other = true;
      if (other || r == 0) {
        kv_select(-1, 0, 1);
        return wait_result::server;
      }
    }
  }
}

// One run of the line editor for the node on show. Returns when a line finished the screen.
void edit_loop(bool with_server, node* given = nullptr) {
  node* n = given ? given : node_to_read(with_server);
  int erase = setCbreakMode();
  // Without character mode the terminal (or a pipe) gives whole lines that cannot erase what the
  // line starts with: the line then starts empty, and an empty line keeps the field's value.
  const bool whole_lines = erase == 0;
  auto start_line = [&] { return whole_lines ? std::string() : field_text(n); };
  std::string line = start_line();
  show_line_of(n, line);
  size_t limit = lineLimit(n, !with_server);
  const bool no_bell = getDisplayKind() != DISPLAY_SCREEN;
  refused_input refused;
  for (;;) {
    wait_result w = wait_for_input(with_server, given);
    if (w == wait_result::failed) break;
    if (w == wait_result::window) {
      show_line_of(n, line);
      continue;
    }
    if (w == wait_result::server) {
      // Replies and pushed updates redraw the printer list and open panels; what was typed so
      // far is shown again under the new screen, unchanged.
      int drawn = screenDrawCount();
      processServerEvents();
      if (node* a = active_node(); a && !getCharHelpNode() && !given) n = a;
      if (screenDrawCount() != drawn) show_line_of(n, line);
      continue;
    }
    unsigned char c = 0;
    ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // Input has ended (hang-up or end of file): nothing more can be typed. With server events
      // the program keeps serving the server without watching the keyboard; otherwise it ends.
      if (with_server) {
        stdin_ended = true;
        continue;
      }
      setCookedMode();
      cleanup_and_exit(-1);
    }
    if (c == '\n' || c == '\r') {
      if (no_bell && refused.any()) {
        report_refused(refused, n);
        refused.clear();
        line = start_line();
        redrawNode(n);
        show_line_of(n, line);
        continue;
      }
      refused.clear();
      if (whole_lines && line.empty()) line = field_text(n);
      if (applyTypedLine(line, n)) break;
      if (!with_server) newLine();
      redrawNode(n);
      if (!given) n = node_to_read(with_server);
      limit = lineLimit(n, !with_server);
      if (whole_lines) line = start_line();
      show_line_of(n, line);
    } else if (erase != 0 && c == erase) {
      if (!line.empty()) {
        eraseTypedChar();
        line.pop_back();
      } else {
        ringBell();
      }
    } else if (line.size() < limit && acceptTypedChar(n, c, line)) {
      line.push_back(static_cast<char>(c));
      refused.typed.push_back(static_cast<char>(c));
      putText(std::string(1, is_secret_field(n) ? '*' : static_cast<char>(c)), true);
    } else if (c != 127) {
      refused.typed.push_back(static_cast<char>(c));
      if (line.size() >= limit && acceptTypedChar(n, c, line))
        refused.too_long = true;
      else if (refused.bad_char < 0)
        refused.bad_char = c;
      ringBell();
    }
  }
  setQuietCookedMode();
  setHintBit(HINT_FORWARD, false);
  setHintBit(HINT_BACKWARD, false);
  if (n && n->kind == NODE_MESSAGE) resetHintBits();
  if (n == getEmptyNode()) getEmptyNode()->kind = NODE_EMPTY;
}

}  // namespace

namespace {

// A panel key's request for the panel printer; the bell when none can go out.
void panel_request(const std::function<int(const kv_adapter&, kv_event_fn, kv_user_data)>& send) {
  printer_record* p = getPanelPrinter();
  if (!p || !send || send(p->address.address, kvCallback, p->number) < 0) ringBell();
}

void printer_dialog(int key) {
  set_accept_flag(1);
  page_window window = pageWindow();
  int32_t keys = getHintBits();
  setHintBits(0x60018);
  setQuietCookedMode();
  if (!runPrinterMenu(key)) ringBell();
  ptr_list* current = getCurrentPrinters();
  int count = current ? current->size() : 0;
  // Printers may have gone: the window is kept inside the list.
  window.end = std::min(window.end, count);
  window.start = std::min(window.start, std::max(0, window.end - 1));
  window.size = window.end - window.start;
  pageWindow() = window;
  setHintBits(keys);
  static node_ptr list =
      new_node(NODE_PRINTERS, payload_ptr(std::shared_ptr<void>(current, [](void*) {})), "From setWhichAction");
  list->payload = payload_ptr(std::shared_ptr<void>(current, [](void*) {}));
  showNode(list.get());
  setCbreakMode();
}

// The keys of the printer list, offered when it is shown again.
void offer_list_keys() {
  if (is_administrator()) {
    for (int bit : {HINT_LOCK_PANEL, HINT_UNLOCK_PANEL, HINT_RESET_SERVER, HINT_RESET_PRINTER}) setHintBit(bit, false);
    setHintBit(HINT_REMOVE_PRINTER, true);
  }
  setHintBit(HINT_ADD_PRINTER, true);
  setHintBit(HINT_REFRESH_PRINTER, true);
}

// The keys of an open panel, from the printer's features.
void offer_panel_keys(const printer_record* p) {
  for (int bit : {HINT_ADD_PRINTER, HINT_REMOVE_PRINTER, HINT_REFRESH_PRINTER}) setHintBit(bit, false);
  if (!is_administrator()) return;
  const uint16_t f = p->address.features;
  setHintBit(HINT_LOCK_PANEL, (f & LOCK_PANEL) != 0);
  setHintBit(HINT_UNLOCK_PANEL, (f & LOCK_PANEL) != 0);
  setHintBit(HINT_RESET_PRINTER, (f & RESET_PRINTER) != 0);
  setHintBit(HINT_RESET_SERVER, (f & RESET_ADAPTER) != 0);
}

}  // namespace

void setSelectedPrinter(int entry) { chosen_entry() = entry; }
int getSelectedPrinter() { return chosen_entry(); }

size_t lineLimit(const node* n, bool keyboard_only) {
  if (!n) return 0;
  switch (n->kind) {
    case NODE_MENU:
    case NODE_SCLIST:
    case NODE_NAMELIST: {
      const std::vector<int32_t>& m = getLineNumberMap();
      return digits_of(m.empty() ? 0 : m[0]);
    }
    case NODE_STRING: {
      const string_node* s = node_payload<string_node>(n);
      return s && s->max_length > 0 ? static_cast<size_t>(s->max_length) : 255;
    }
    case NODE_NUMBER: {
      const number_node* f = node_payload<number_node>(n);
      return f && f->width > 0 ? static_cast<size_t>(f->width) : 11;
    }
    case NODE_PRINTERS: {
      // Printer numbers grow past three digits on large sites: room for the largest one shown.
      size_t limit = 3;
      for (int32_t v : getLineNumberMap()) limit = std::max(limit, digits_of(v));
      return limit;
    }
    case NODE_HELP:
    case NODE_MESSAGE:
    case NODE_INFO: return 3;
    default: return keyboard_only ? 0 : 3;
  }
}

int isValidFieldChar(const node* n, int c, size_t position) {
  if (!n) return 0;
  switch (n->kind) {
    case NODE_MENU:
    case NODE_SCLIST:
    case NODE_NAMELIST:
    case NODE_PANEL:
    case NODE_PRINTERS: return std::isdigit(c & 0xff) ? 1 : 0;
    case NODE_STRING: {
      const string_node* s = node_payload<string_node>(n);
      return s ? is_valid_char(c & 0xff, s->valid_type, s->includeCharSet, s->excludeCharSet) : 0;
    }
    case NODE_NUMBER: {
      const number_node* f = node_payload<number_node>(n);
      if (std::isdigit(c & 0xff)) return 1;
      if (!f) return 0;
      // A value with decimals needs its separator, a range below zero its sign.
      std::string sep = nls_message(246);
      if (f->decimal_place > 0 && !sep.empty() && c == static_cast<unsigned char>(sep[0])) return 1;
      if (f->min_range < 0 && c == '-' && position == 0) return 1;
      return 0;
    }
    case NODE_MESSAGE: {
      const message_node* m = node_payload<message_node>(n);
      if (!m) return 0;
      int lc = std::tolower(c & 0xff);
      if (m->type == MSG_TYPE_QUESTION_ACTION) return lc == 'y' || lc == 'n';
      if (m->type == MSG_TYPE_QUESTION) return lc == 'y';
      return 0;
    }
    default: return 0;
  }
}

int acceptTypedChar(const node* n, int c, const std::string& line) {
  if (line.empty()) return decodeHintKey(c) != 0 || isValidFieldChar(n, c, 0);
  if (line.size() == 1) {
    if (isValidFieldChar(n, static_cast<unsigned char>(line[0]), 0)) return isValidFieldChar(n, c, 1);
    return 0;
  }
  return isValidFieldChar(n, c, line.size());
}

int selectNumberedLine(const std::string& line, node* n) {
  if (line.empty() || !n) return 0;
  int v = std::atoi(line.c_str());
  if (v == 0) return 0;
  const std::vector<int32_t>& m = getLineNumberMap();
  int count = m.empty() ? 0 : m[0];
  for (int i = 0; i < count && i + 1 < static_cast<int>(m.size()); ++i) {
    if (m[static_cast<size_t>(i) + 1] != v) continue;
    switch (n->kind) {
      case NODE_MENU:
        if (menu_node* menu = node_payload<menu_node>(n); menu && i < static_cast<int>(menu->items.size())) {
          queue_node(&menu->items[static_cast<size_t>(i)]);
          return 1;
        }
        return 0;
      case NODE_SCLIST:
      case NODE_NAMELIST:
        if (sclist_node* l = node_payload<sclist_node>(n); l && i < static_cast<int>(l->items.size())) {
          l->current = i;
          return 1;
        }
        return 0;
      case NODE_PANEL: chosen_entry() = i + 1; return 1;
      case NODE_PRINTERS: chosen_entry() = i; return 1;
      default: return 0;
    }
  }
  return 0;
}

int setWhichAction(int c) {
  int bit = decodeHintKey(c);
  switch (bit) {
    case HINT_FORWARD: pageForward(); break;
    case HINT_BACKWARD: pageBackward(); break;
    case HINT_HELP:
      // The help of the screen on show; the printer list is drawn again after it.
      show_help();
      if (!active_node() && program_index() == 0) redrawPrinterList();
      break;
    case HINT_APPLY:
      // The settings menu's own next step, set_menu(), runs as the step forward, so that the
      // menu leaves the screen through the navigation engine and not under this loop.
      if (request_apply()) {
        set_accept_flag(1);
        set_field_retry(0);
      } else {
        ringBell();
      }
      break;
    case HINT_LOCK_PANEL: panel_request(panelRequests().lock); break;
    case HINT_UNLOCK_PANEL: panel_request(panelRequests().unlock); break;
    case HINT_RESET_SERVER: panel_request(panelRequests().reset_adapter); break;
    case HINT_RESET_PRINTER: panel_request(panelRequests().reset_printer); break;
    case HINT_ADD_PRINTER:
    case HINT_REMOVE_PRINTER:
    case HINT_REFRESH_PRINTER: printer_dialog(bit); break;
    case HINT_YES:
    case HINT_OK:
    case HINT_ACCEPT:
    case HINT_DONE:
      set_accept_flag(1);
      set_field_retry(0);
      break;
    case HINT_NO:
    case HINT_CANCEL: set_accept_flag(0); break;
    case HINT_EXIT:
      setCookedMode();
      cleanup_and_exit(0);
    default: break;
  }
  return bit;
}

int applyTypedLine(std::string& line, node* n) {
  if (line.size() == 1) {
    int r = setWhichAction(static_cast<unsigned char>(line[0]));
    if (r >= HINT_YES || r == HINT_APPLY) return 1;
    if (r >= 1) {
      line.clear();
      return 0;
    }
  }
  if (n) {
    switch (n->kind) {
      case NODE_MENU:
      case NODE_SCLIST:
      case NODE_NAMELIST:
      case NODE_PANEL:
      case NODE_PRINTERS:
        if (selectNumberedLine(line, n)) {
          set_accept_flag(1);
          set_field_retry(0);
          return 1;
        }
        break;
      case NODE_STRING:
      case NODE_NUMBER:
        if (set_number_text(n, line)) {
          if (run_validator(n)) {
            set_accept_flag(1);
            set_field_retry(0);
            return 1;
          }
        } else {
          line = field_text(n);
        }
        break;
      default: break;
    }
  }
  ringBell();
  return 0;
}

void readCharInput() {
  if (queue_head_new() && (!is_first_step() || get_field_retry())) return;
  edit_loop(false);
}

void readCharInputWithServer() {
  node* active = active_node();
  bool list_or_panel = !getCharHelpNode() && !active;
  const message_node* m = node_payload<message_node>(active);
  bool question = !getCharHelpNode() && m && m->type == MSG_TYPE_QUESTION && !in_dialog_loop();
  // What arrived before the loop (the first load) is drawn now.
  processServerEvents();
  edit_loop(true);
  if (question) {
    if (get_accept_flag())
      go_forward();
    else
      go_back();
    resetHintBits();
    return;
  }
  if (!list_or_panel) return;
  int entry = std::exchange(chosen_entry(), -1);
  if (entry == -1) {
    offer_list_keys();
    if (getPanelPrinter())
      closePanel();
    else
      charShowPrinterList(nullptr);
  } else if (printer_record* p = getPanelPrinter()) {
    const std::vector<int32_t>& codes = getButtonCodeMap();
    if (entry <= 0 || static_cast<size_t>(entry) >= codes.size() ||
        pressPanelButton(p, static_cast<uint16_t>(codes[static_cast<size_t>(entry)])) < 0)
      ringBell();
  } else {
    chosen_entry() = entry;
    if (openPanel()) {
      offer_panel_keys(getPanelPrinter());
      charShowPanel(nullptr);
    } else {
      ringBell();
    }
    chosen_entry() = -1;
  }
}

void readCharInputFor(node* n) { edit_loop(false, n); }

}  // namespace kv
