// The display switch of the character-only build: only the character renderers, whatever the
// command line or the environment say about X.
#include <unistd.h>

#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "nls/nls.h"

namespace kv {

bool display_supports_x() { return false; }

// Both arguments are ignored: the kind depends on all_terminals() alone, and the current and start
// kinds begin equal.
void chooseDisplayKind(int*, char**) {
  int kind = all_terminals() ? DISPLAY_SCREEN : DISPLAY_LINES;
  setXRequested(0);
  setDisplayKind(kind);
  setStartDisplayKind(kind);
}

void startDisplay(int* argc, char** argv) {
  chooseDisplayKind(argc, argv);
  if (getDisplayKind() == DISPLAY_SCREEN) {
    // The wait comes before the start hook, so text already on the terminal can be read before
    // that hook runs.
    if (getPressKeyPending()) {
      std::string line = "\n" + nls_message(377) + "\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
      if (char_front_end().wait_key) {
        char_front_end().wait_key();
      } else {
        char c;
        (void)!::read(STDIN_FILENO, &c, 1);
      }
    }
    if (char_front_end().start) char_front_end().start();
    // Read again so that a kind changed during the start hook also becomes the start kind, which
    // showNode() uses for notices.
    setStartDisplayKind(getDisplayKind());
  }
  hideActionButtons();
}

void showNode(node* n) {
  if (!n) return;
  int kind = getDisplayKind();
  // With start kind DISPLAY_CMDLINE and current kind DISPLAY_SCREEN, a notice goes to
  // printMessageNode() but a question to charShowNode().
  if (const message_node* m = node_payload<message_node>(n))
    if (m->type != MSG_TYPE_QUESTION && m->type != MSG_TYPE_QUESTION_ACTION) kind = getStartDisplayKind();
  switch (kind) {
    case DISPLAY_SCREEN:
    case DISPLAY_LINES: charShowNode(n); break;
    case DISPLAY_CMDLINE: printMessageNode(n); break;
    default: break;
  }
}

void displayMainLoop() {
  int kind = getDisplayKind();
  if (kind != DISPLAY_SCREEN && kind != DISPLAY_LINES) return;
  // For this program the node loop begins only once the printer loop has returned.
  if (program_index() == PROG_KESTROVANE) run_printer_loop();
  run_node_loop();
}

void endDisplay() {
  int kind = getDisplayKind();
  if ((kind == DISPLAY_SCREEN || kind == DISPLAY_LINES) && char_front_end().end) char_front_end().end();
}

void flushDisplay() {}

}  // namespace kv
