// Hook versions for unit tests: captured messages, settable fakes.
#include "test_hooks.h"

#include <cstdio>

#include "common/hooks.h"

namespace kvtest {
// Stands in for the program's hook functions: each one records its call in, or answers from, one
// shared HookState that hooks() creates on first use. Tests fill in the fakes beforehand and read
// the lists and counters afterwards. The state outlives a test, so reset_hooks() has to run
// between tests that look at it.
HookState& hooks() {
  static HookState s;
  return s;
}
void reset_hooks() { hooks() = HookState{}; }
}  // namespace kvtest

namespace kv {
using kvtest::hooks;

void show_message(const char* text, int type, const char* code, const char* detail) {
  // A null text, code or detail is stored as "", because a std::string can't be built from null.
  hooks().messages.push_back({text ? text : "", type, code ? code : "", detail ? detail : ""});
  if (hooks().echo && text) std::fputs(text, stderr);
}
int restartPolling() {
  ++hooks().restart_polls;
  if (hooks().on_restart_polling) hooks().on_restart_polling();
  return 0;
}
int get_program() { return hooks().program; }
int get_active_mode() { return hooks().active_mode; }
const char* const* get_program_names() { return hooks().program_names; }
ptr_list* getPrinterList() { return hooks().printers; }
ptr_list* getCurrentPrinters() { return hooks().current; }
void doViewAction(printer_record* p, int action) {
  // Recorded before the callback runs, so the callback already finds this call in view_actions.
  hooks().view_actions.emplace_back(p, action);
  if (hooks().on_view_action) hooks().on_view_action(p, action);
}
int get_nocache() { return hooks().nocache; }
void setCheckedHost(const host_entry&) { ++hooks().checked_hosts; }
}  // namespace kv
