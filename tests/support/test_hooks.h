// Hook versions for unit tests: messages are captured, the other hooks are settable fakes.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kv {
struct ptr_list;
struct printer_record;
}

namespace kvtest {

struct ShownMessage {
  std::string text;
  int type;
  std::string code;
  std::string detail;
};

struct HookState {
  std::vector<ShownMessage> messages;
  int program = 0;
  int active_mode = 0;
  int nocache = 0;
  const char* const* program_names = nullptr;
  kv::ptr_list* printers = nullptr;
  kv::ptr_list* current = nullptr;
  std::vector<std::pair<kv::printer_record*, int>> view_actions;
  // Run by doViewAction while the record is still alive (it may be freed right after).
  std::function<void(kv::printer_record*, int)> on_view_action;
  int checked_hosts = 0;
  bool echo = false;  // also write messages to stderr
  int restart_polls = 0;                    // calls of restartPolling
  std::function<void()> on_restart_polling;  // run by restartPolling when set
};

// The hooks' state; reset() before each test that looks at it.
HookState& hooks();
void reset_hooks();

}  // namespace kvtest
