// The client's picture of the server's printers: the known, pending, current and removed lists,
// adding, removing and refreshing a printer, the start-up load, and kvCallback, the reply
// dispatcher every printer request names.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "client/transport.h"
#include "client/types.h"
#include "common/hooks.h"
#include "common/lists.h"
#include "nodes/node.h"

namespace kv {

// ---- lists ----------------------------------------------------------------------------------------
void setPrinterList(ptr_list* list);
void setPendingPrinters(ptr_list* list);
void setCurrentPrinters(ptr_list* list);
void setRemovedPrinters(ptr_list* list);
ptr_list* getPendingPrinters();
ptr_list* getRemovedPrinters();
// getPrinterList and getCurrentPrinters are program hooks (common/hooks.h).

// Creates the four lists (room for 10) and binds them; frees them and their nodes at exit.
void init_printer_lists();
void free_printer_lists();

int nextPrinterNumber();

// A new printer node (kind 14, named by the host name) holding the record; the lists hold it
// until free_printer_node.
node* new_printer_node(std::shared_ptr<printer_record> record);
void free_printer_node(node* n);

node* addPrinter(const std::string& address, const std::string& read_community,
                 const std::string& write_community, const std::string& nickname);
void removePrinter(printer_record* printer);
void refreshPrinter(printer_record* printer);
void loadServerPrinterList();
void readAllPrinterEntries();

// ---- reply handlers -------------------------------------------------------------------------------
void kvCallback(const kv_event* event, kv_user_data number);
void kvErrors(const kv_event* event, kv_user_data number);
void checkSuccessCallback(const kv_event* event, kv_user_data number);
void lockPanelCallback(const kv_event* event, kv_user_data number);
void resetPrinterCallback(const kv_event* event, kv_user_data number);
void resetAdapterCallback(const kv_event* event, kv_user_data number);

void applyPanelReply(printer_record* printer, const kv_panel& panel);
void printerChanged(printer_record* printer, const kv_status& status);
std::string printerListLine(printer_record* printer);
void processServerEvents();
int printerListChanged(const ptr_list* list);
int pressPanelButton(printer_record* printer, uint16_t button);
void pumpServerEvents(int n);
int lockPrinterCounter();
int unlockPrinterCounter();

// ---- flags ----------------------------------------------------------------------------------------
void setReplyArrived(int v);
int getReplyArrived();
void setRequestDone(int v);
int getRequestDone();
void setListChanged(int v);
int getListChanged();
void setSortingOff(int v);
int getSortingOff();
void setPrinterAdded(int v);
int getPrinterAdded();
// Read and cleared by the Motif list.
int takeAddedPrinterNumber();
int takeRefreshingPrinter();
int getPrintersLoaded();
// Markers of the command line: -h (a list of printer addresses) and -v (a printer-view file).
void setHostListGiven(int v);
int getHostListGiven();
void setViewFileGiven(int v);
int getViewFileGiven();

// The first-load time-out in seconds from KV_CLIENT_TIMEOUT (360 to 1800, 360 without it).
int load_timeout_seconds(const char* value);

// ---- what the printer code sends and waits through ------------------------------------------------
// Bound to the client library by default; tests replace them.
struct printerlist_io {
  std::function<int(const kv_adapter&, kv_event_fn, kv_user_data)> remove_printer;
  std::function<int(const kv_adapter&, kv_event_fn, kv_user_data)> refresh_printer;
  std::function<int(const kv_adapter&, kv_event_fn, kv_user_data)> register_panel;
  std::function<int(const kv_adapter&, uint16_t, kv_event_fn, kv_user_data)> press_button;
  std::function<int(std::vector<kv_adapter>&)> get_printer_list;
  // One pass of the protocol loop; a negative time-out waits without one.
  std::function<int(long microseconds)> select;
  std::function<long()> now_seconds;
  // The panel model's part: creates the PANEL property when missing and applies the update.
  std::function<void(printer_record*, const kv_panel&)> apply_panel;
  // The directory the counter lock is made in.
  std::string lock_dir;
  // The X status line (printer n, phase); the X front end binds it.
  std::function<void(int n, int phase)> status_line;
};
printerlist_io& printer_io();

namespace detail {
// Tests: every list, flag, counter and seam back to its initial value.
void reset_printerlist_for_tests();
const std::string& counter_lock_path();
}  // namespace detail

}  // namespace kv
