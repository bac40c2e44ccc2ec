// The display switch of the full build: X and character front ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "nls/nls.h"

namespace kv {

namespace {

// A program-name "-d" that is not "-display".
bool has_d_flag(int* argc, char** argv) {
  // Starts at 1 to pass over the program name, and a null entry reads as an empty string. "-d" and
  // "-dlaser" match, "-display" does not.
  for (int i = 1; i < *argc; ++i) {
    std::string_view a = argv[i] ? argv[i] : "";
    if (a.starts_with("-d") && !a.starts_with("-display")) return true;
  }
  return false;
}

// Writes straight to standard error because the full-screen front end is not up yet. Without a
// wait_key operation one byte is read from standard input, which on a terminal in its usual line
// mode returns after Enter.
void press_key_prompt() {
  std::string line = "\n" + nls_message(377) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  if (char_front_end().wait_key) {
    char_front_end().wait_key();
  } else {
    char c;
    (void)!::read(STDIN_FILENO, &c, 1);
  }
}

}  // namespace

bool display_supports_x() { return true; }

void chooseDisplayKind(int* argc, char** argv) {
  const bool lines = program_index() == PROG_MKVTRQUE && has_d_flag(argc, argv);
  const bool forced = find_option(argc, argv, "-C") >= 0 || lines;
  int kind;
  int d = find_option(argc, argv, "-display");
  const char* env = std::getenv("DISPLAY");
  // X needs a start result of 0 as well as a request for it, so a failed toolkit start falls to
  // the character side even with DISPLAY set. For PROG_MKVTRQUE a -d flag rules out X and also the
  // full screen, even when all three streams are terminals.
  if (!forced && x_start_result() == 0 && (getXRequested() || d >= 0 || env)) {
    if (d >= 0 && d + 1 < *argc && argv[d + 1])
      setDisplayName(argv[d + 1]);
    else if (env)
      setDisplayName(env);
    kind = DISPLAY_X;
    setXRequested(1);
  } else {
    kind = all_terminals() && !lines ? DISPLAY_SCREEN : DISPLAY_LINES;
    setXRequested(0);
  }
  setDisplayKind(kind);
  setStartDisplayKind(kind);
}

void startDisplay(int* argc, char** argv) {
  chooseDisplayKind(argc, argv);
  switch (getDisplayKind()) {
    case DISPLAY_X:
      if (x_front_end().start) x_front_end().start();
      break;
    case DISPLAY_SCREEN:
      // The prompt must come before start, because the full screen would cover the messages still
      // to be read.
      if (getPressKeyPending()) press_key_prompt();
      // The terminal start may fall back to line output.
      if (char_front_end().start) char_front_end().start();
      // Taken again after start: messages follow the start kind, and after a fallback they would
      // otherwise still go by the full-screen kind.
      setStartDisplayKind(getDisplayKind());
      break;
    default:
      break;
  }
  hideActionButtons();
}

void showNode(node* n) {
  if (!n) return;
  // Questions follow the current kind, other messages the start kind. With the current kind silent
  // and a start kind of full screen, an error still appears while a menu or a question does not.
  int kind = getDisplayKind();
  if (const message_node* m = node_payload<message_node>(n))
    if (m->type != MSG_TYPE_QUESTION && m->type != MSG_TYPE_QUESTION_ACTION) kind = getStartDisplayKind();
  switch (kind) {
    case DISPLAY_X: xShowNode(n); break;
    case DISPLAY_SCREEN:
    case DISPLAY_LINES: charShowNode(n); break;
    case DISPLAY_CMDLINE: printMessageNode(n); break;
    default: break;
  }
}

void displayMainLoop() {
  switch (getDisplayKind()) {
    case DISPLAY_X:
      if (x_front_end().main_loop) x_front_end().main_loop();
      break;
    case DISPLAY_SCREEN:
    case DISPLAY_LINES:
      // The node loop runs for every program; for PROG_KESTROVANE it begins only once the printer
      // loop has returned.
      if (program_index() == PROG_KESTROVANE) run_printer_loop();
      run_node_loop();
    default:
      break;
  }
}

void endDisplay() {
  switch (getDisplayKind()) {
    case DISPLAY_X:
      if (x_front_end().end) x_front_end().end();
      break;
    case DISPLAY_SCREEN:
    case DISPLAY_LINES:
      if (char_front_end().end) char_front_end().end();
      break;
    default:
      break;
  }
}

void flushDisplay() {
  // Tests the start kind, so X output is still flushed while the current kind is switched to
  // something else.
  if (getStartDisplayKind() == DISPLAY_X && x_front_end().flush) x_front_end().flush();
}

}  // namespace kv
