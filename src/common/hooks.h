// Functions the shared libraries call and each program supplies in its own version,
// bound when the program is linked. Command-line programs link kv_hooks_tool; the
// administration program and the tests bring their own.
#pragma once

namespace kv {

struct ptr_list;
struct printer_record;
struct host_entry;

// Shows one formatted message (called by nls_report). type: 1 error, 3/4 question, 6 info.
void show_message(const char* text, int type, const char* code, const char* detail);
// Re-arms the caller's protocol timer before every datagram the client library sends.
int restartPolling();
// Program index 0..12 of the running personality.
int get_program();
// The active mode (equals the program index until a mode is set).
int get_active_mode();
// The program-name table: 17 slots indexed by program index (slot 16: the version).
const char* const* get_program_names();
// Known printers and printers on show.
ptr_list* getPrinterList();
ptr_list* getCurrentPrinters();
// Runs view action 0..11 for a printer.
void doViewAction(printer_record* printer, int action);
// 1 when definition files are to be read at every use.
int get_nocache();
// Keeps the host entry the printer-host validator has just resolved (the hook copies it).
void setCheckedHost(const host_entry& host);

}  // namespace kv
