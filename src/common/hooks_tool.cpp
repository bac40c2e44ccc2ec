// Hooks of the command-line programs: messages go to standard error as data, the rest is empty.
// restartPolling comes separately, since jobfeed answers it differently.
#include <unistd.h>

#include <cstring>

#include "common/hooks.h"

namespace kv {

void show_message(const char* text, int, const char*, const char*) {
  if (!text) return;
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) break;
    text += n;
    left -= static_cast<size_t>(n);
  }
}
int get_program() { return 0; }
int get_active_mode() { return 0; }
const char* const* get_program_names() { return nullptr; }
ptr_list* getPrinterList() { return nullptr; }
ptr_list* getCurrentPrinters() { return nullptr; }
void doViewAction(printer_record*, int) {}
int get_nocache() { return 0; }
void setCheckedHost(const host_entry&) {}

}  // namespace kv
