// The printer list of the management window without the toolkit: the texts of the list header
// and the status line, which row popup items a printer allows, how a view request is answered,
// and the list pass that decides which rows are made, updated or dropped. The Motif side
// (mainwindow.cpp) supplies the drawing through list_view.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/lists.h"
#include "nodes/node.h"

namespace kv {

// ---- texts ----------------------------------------------------------------------------------------
std::string printerListHeader();

// Status-line phases.
constexpr int PHASE_ENUM_EACH = 0;   // enumeration, every row
constexpr int PHASE_ENUM_THIN = 1;   // enumeration, thinned
constexpr int PHASE_ENUM_START = 2;  // enumeration starts
constexpr int PHASE_DONE = 3;
constexpr int PHASE_RECEIVING = 4;
constexpr int PHASE_SORTING = 5;
constexpr int PHASE_NONE = 10;

// One label of the status line: its widget name and text. Labels are listed right to left, the
// first at the form's right edge.
struct status_label {
  std::string name;
  std::string text;
};
// The labels a phase shows for row index n (phases 0-2), printer n (phase 4) with `count` known
// printers.
std::vector<status_label> status_line_labels(int n, int phase, int count);
// Whether the enumeration line is redrawn after row i of a first build of `count` rows, and in
// which phase; none when it is not.
std::optional<int> progress_phase(int i, int count);

// ---- row popup ------------------------------------------------------------------------------------
// Printer popup item codes.
constexpr int POPUP_PRINTER_SETTINGS = 22;
constexpr int POPUP_SERVER_SETTINGS = 21;
constexpr int POPUP_EXT_STATUS = 25;
constexpr int POPUP_GRAPHIC = 27;
constexpr int POPUP_PANEL = 29;
constexpr int POPUP_RESET_SERVER = 32;
constexpr int POPUP_RESET_PRINTER = 34;
constexpr int POPUP_LOCK = 36;
constexpr int POPUP_UNLOCK = 38;
constexpr int POPUP_RESOURCES = 49;
constexpr int POPUP_QUICK_SETUP = 51;
// The item codes to grey for a printer.
std::set<int> row_popup_insensitive(int port_kind, uint16_t features, bool has_status);
std::set<int> row_popup_insensitive(const printer_record* printer);

// ---- the graphical view ---------------------------------------------------------------------------
enum class view_answer { raise, build, needs_flashing, not_supported, no_bidi };
// What a request to open a printer's view gives: raise an open one, build one, or a refusal.
view_answer view_request(bool view_open, bool type_known, int port_kind, int model, uint16_t features);
// The refusal's message (type 6) for the printer; nothing for raise and build.
void report_view_refusal(view_answer answer, const printer_record* printer);

// ---- redraw requests ------------------------------------------------------------------------------
// What other parts of the program ask of the next pass. A request is cleared when its row has
// been drawn, never earlier.
struct redraw_requests {
  int added = 0;     // printer added: its row is made anew
  int recreate = 0;  // printer renamed: its row is made anew
  int single = 0;    // one printer refreshed
  std::vector<int> chosen;  // the chosen-refresh set (printers still to be redrawn)
  bool chosen_flag = false;
  bool any() const { return added || recreate || single || chosen_flag; }
};
redraw_requests& list_requests();
// Takes a number out of the chosen-refresh set: 1 when it was there; the flag clears with the
// last one.
int takeChosenPrinter(int number);
// Puts printers into the chosen-refresh set and raises its flag.
void setChosenRefresh(const std::vector<int>& numbers);
void setRecreateRow(int number);

// ---- the list pass --------------------------------------------------------------------------------
// The drawing side of the pass. Unset members do nothing.
struct list_view {
  std::function<bool()> management;     // the management GUI (status line, progress)
  std::function<long()> now_seconds;
  std::function<void()> make_work_area;  // once, before the first rows
  std::function<void()> cursor_off;      // the main shell's watch cursor, at the first pass
  std::function<void()> sort;            // the known list and the list on show
  std::function<void(printer_record*, int alert)> create_row;  // drops any old row first
  std::function<void(printer_record*, int alert)> update_row;
  std::function<void(int number)> drop_row;
  std::function<bool(int number)> has_row;
  std::function<void(printer_record*)> update_views;  // open view and panel icons
  std::function<void(int n, int phase)> status_line;
  std::function<void()> map_work_area;
  // A throttled pass asks for a later one, `seconds` from now.
  std::function<void(long seconds)> schedule_pass;
};

struct list_pass_state {
  bool built = false;
  bool building = false;
  bool first_call = true;
  bool cursor_reset = true;
  bool large_list = true;
  long last_refresh = 0;
  bool shown = false;
  bool pass_scheduled = false;
};
list_pass_state& list_pass();

constexpr int THROTTLE_ROWS = 3000;
constexpr long THROTTLE_SECONDS = 30;

// One pass over the printers on show (the node's list). The requests of the printer list
// (added printer, refreshed printer) are taken in at its start.
void run_list_pass(ptr_list* shown, list_view& view);
// The alert level the row of a printer is drawn with ("Down" with an escape text: none).
int row_alert(const printer_record* printer);

namespace detail {
void reset_rows_for_tests();
}  // namespace detail

}  // namespace kv
