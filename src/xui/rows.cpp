/*
 * Works out what the printer list displays and drives its redraw. Pure functions give the header,
 * the status line pieces, the insensitive popup entries and the answer to a request for the
 * graphical view. Redraw requests gather in one shared record, and run_list_pass takes them from
 * there, drawing through the callbacks of a list_view. A second shared record remembers whether
 * the first build is done; that pass creates the rows, and later ones draw changed or requested
 * rows.
 */
#include "xui/rows.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "client/types.h"
#include "common/hooks.h"
#include "common/host.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"

namespace kv {

namespace {

// Output is cut at 255 characters. The arguments go through C varargs, so strings must be passed
// as c_str().
std::string fmt(const char* format, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// Three digits below 1000 printers, four from there on.
const char* num(int count) { return count < 1000 ? "%3d" : "%4d"; }

}  // namespace

std::string printerListHeader() {
  // Width and precision are equal in the first three columns, so short titles are padded and long
  // ones cut, and the columns stay aligned. The last title runs free.
  return fmt("%-21.21s    %-4.4s  %-22.22s %s", nls_message(381).c_str(), nls_message(690).c_str(),
             nls_message(693).c_str(), nls_message(411).c_str());
}

// Gives the name and text of each label for a phase; an unknown phase gives an empty list.
std::vector<status_label> status_line_labels(int n, int phase, int count) {
  std::vector<status_label> out;
  switch (phase) {
    case PHASE_NONE:
      out.push_back({"zeroLabel", fmt("%s %4d", nls_message(2593).c_str(), 0)});
      break;
    case PHASE_RECEIVING: {
      const std::string of = nls_message(2592), printers = nls_message(2598);
      out.push_back({"statusLab0", count < 1000 ? fmt("%s %3d %s", of.c_str(), count, printers.c_str())
                                                : fmt("%s %4d %s", of.c_str(), count, printers.c_str())});
      out.push_back({"statusLab1", fmt(num(count), n)});
      out.push_back({"statusLab2", nls_message(2597)});
      break;
    }
    case PHASE_DONE:
      out.push_back({"totalLabel", fmt("%s %4d", nls_message(2593).c_str(), count)});
      break;
    case PHASE_SORTING:
      out.push_back({"sorintgLabel", nls_message(2596)});
      break;
    case PHASE_ENUM_EACH:
    case PHASE_ENUM_THIN:
    case PHASE_ENUM_START: {
      // n counts from 0, so row 50 of 200 gives 51 * 100 / 200 = 25, rounded down. An empty list
      // counts as complete, which also avoids dividing by zero.
      const int percent = count == 0 ? 100 : (n + 1) * 100 / count;
      const std::string of = nls_message(2592);
      std::string rows;
      // Short lists show one row number, longer ones a span of 51 rows cut off at the end: n 153
      // of 200 reads "154", the joining word, "200".
      if (count < 175) {
        rows = fmt(num(count), std::min(n + 1, count));
      } else {
        const std::string to = nls_message(2591);
        rows = count < 1000 ? fmt("%3d %s %3d", n + 1, to.c_str(), std::min(n + 51, count))
                            : fmt("%4d %s %4d", n + 1, to.c_str(), std::min(n + 51, count));
      }
      // The pieces read from entryLab4 down to entryLab0, which is why the bracket opened in
      // entryLab2 closes here. The percent sign is passed as an argument because in the format it
      // would start a conversion.
      out.push_back({"entryLab0", fmt("%s %s%s", "%", nls_message(2595).c_str(), ")...")});
      out.push_back({"entryLab1", fmt("%3d", percent)});
      out.push_back({"entryLab2", count < 1000 ? fmt("%s %3d%s", of.c_str(), count, "(")
                                               : fmt("%s %4d%s", of.c_str(), count, "(")});
      out.push_back({"entryLab3", rows});
      out.push_back({"entryLab4", nls_message(2594)});
      break;
    }
    default:
      break;
  }
  return out;
}

std::optional<int> progress_phase(int i, int count) {
  if (count <= 175) return PHASE_ENUM_EACH;
  // True at 51, 102, 153 and so on up to 2499: row 102 gives 102 / 50 = 2 and 102 % 50 = 2. This
  // matches the 51-row span shown on the status line.
  if (i != 0 && i / 50 == i % 50) return PHASE_ENUM_THIN;
  return std::nullopt;
}

// ---- row popup ------------------------------------------------------------------------------------
std::set<int> row_popup_insensitive(int port_kind, uint16_t features, bool has_status) {
  // Each test adds its own entries independently of the others, so a printer can lose several
  // groups at once.
  std::set<int> out;
  if (port_kind == 0) out.insert({POPUP_GRAPHIC, POPUP_PANEL});
  if (!(features & 0x4)) out.insert(POPUP_RESET_PRINTER);
  if (!(features & RESET_ADAPTER)) out.insert(POPUP_RESET_SERVER);
  if (!(features & 0x100)) out.insert({POPUP_LOCK, POPUP_UNLOCK});
  if (!has_status)
    out.insert({POPUP_RESOURCES, POPUP_QUICK_SETUP, POPUP_PRINTER_SETTINGS, POPUP_SERVER_SETTINGS, POPUP_EXT_STATUS});
  return out;
}

std::set<int> row_popup_insensitive(const printer_record* printer) {
  // A null printer has no port kind, features or status, so every entry these tests can add
  // becomes insensitive.
  if (!printer) return row_popup_insensitive(0, 0, false);
  return row_popup_insensitive(printer_port_kind(printer), printer->address.features,
                               printer_status(printer) != nullptr);
}

// ---- the graphical view ---------------------------------------------------------------------------
view_answer view_request(bool view_open, bool type_known, int port_kind, int model, uint16_t features) {
  // The order decides the answer: an open view is raised even if the adapter needs flashing, and
  // flashing is reported before any port or model check.
  if (view_open) return view_answer::raise;
  if (type_known && (features & ADAPTER_NEEDS_FLASHING)) return view_answer::needs_flashing;
  // Models up to 1000 need only a port kind; higher ones also need the REG_OPPANEL bit. Model 1200
  // without it falls through to not_supported.
  if (port_kind != 0 && (model <= 1000 || (features & REG_OPPANEL))) return view_answer::build;
  if (port_kind != 0) return view_answer::not_supported;
  return view_answer::no_bidi;
}

void report_view_refusal(view_answer answer, const printer_record* printer) {
  const std::string& name = printer_display_name(printer);
  const char port = printer ? address_port(printer->address.address) : ' ';
  switch (answer) {
    case view_answer::needs_flashing: nls_report(207, MSG_TYPE_INFO, "ANF", "", name); break;
    case view_answer::not_supported: nls_report(2656, MSG_TYPE_INFO, "NOONS", "", name, port); break;
    case view_answer::no_bidi: nls_report(681, MSG_TYPE_INFO, "NOONS", "", name, port); break;
    // The answers raise and build are no refusals and report nothing.
    default: break;
  }
}

// ---- requests -------------------------------------------------------------------------------------
redraw_requests& list_requests() {
  static redraw_requests r;
  return r;
}

// Returns 1 and uses up the request if the printer was chosen, else 0. The flag falls with the
// last number.
int takeChosenPrinter(int number) {
  auto& r = list_requests();
  auto it = std::find(r.chosen.begin(), r.chosen.end(), number);
  if (it == r.chosen.end()) return 0;
  r.chosen.erase(it);
  if (r.chosen.empty()) r.chosen_flag = false;
  return 1;
}

void setChosenRefresh(const std::vector<int>& numbers) {
  auto& r = list_requests();
  // Numbers are added to those still pending. Skipping duplicates matters because
  // takeChosenPrinter erases just one occurrence.
  for (int n : numbers)
    if (n > 0 && std::find(r.chosen.begin(), r.chosen.end(), n) == r.chosen.end()) r.chosen.push_back(n);
  r.chosen_flag = !r.chosen.empty();
}

// Only one number is held, so a second call before the next pass replaces the first.
void setRecreateRow(int number) { list_requests().recreate = number; }

// ---- the pass -------------------------------------------------------------------------------------
list_pass_state& list_pass() {
  static list_pass_state s;
  return s;
}

int row_alert(const printer_record* printer) {
  const status_record* status = printer_status(printer);
  if (!status) return 0;
  // A printer that is down but has an escape text is shown without an alert.
  if (printer_status_text(status) == "Down" && !printer->escape_text.empty()) return 0;
  return status_alert_level(status);
}

namespace {

template <class F, class... A>
void call(const F& f, A&&... a) {
  // An unbound callback is skipped, so a view need not supply them all.
  if (f) f(std::forward<A>(a)...);
}

// Takes in what the printer list has asked for since the last pass.
void take_printer_list_requests() {
  auto& r = list_requests();
  // A number of 0 leaves an earlier request standing; a new number replaces it.
  if (getPrinterAdded())
    if (int n = takeAddedPrinterNumber()) r.added = n;
  if (int n = takeRefreshingPrinter()) r.single = n;
}

}  // namespace

// Makes one pass over the shown printers. A null list counts as empty and still completes the
// first build.
void run_list_pass(ptr_list* shown, list_view& view) {
  auto& s = list_pass();
  auto& req = list_requests();
  const bool mgmt = view.management && view.management();
  const long now = view.now_seconds ? view.now_seconds() : static_cast<long>(std::time(nullptr));
  const int full = get_full_redraw();
  if (!s.built) {
    // A callback of the first build may lead back here; that inner call must not start a second
    // build.
    if (s.building) return;
    s.building = true;
  }
  if (s.first_call) {
    s.first_call = false;
    s.last_refresh = now;
  }
  const int count = shown ? shown->size() : 0;
  // Must come before the throttle test, which looks at the pending requests.
  take_printer_list_requests();

  // A large list is redrawn at most every 30 seconds; the pass skipped here is made up later,
  // so the last changes of a burst are drawn.
  if (count > THROTTLE_ROWS && s.built && !req.any() && now - s.last_refresh < THROTTLE_SECONDS) {
    // Only the first skipped pass schedules a catch-up, for the rest of the window: with 10 of 30
    // seconds gone it is due in 20.
    if (!s.pass_scheduled && view.schedule_pass) {
      s.pass_scheduled = true;
      view.schedule_pass(THROTTLE_SECONDS - (now - s.last_refresh));
    }
    return;
  }
  // Lets a later skipped pass schedule its own catch-up.
  s.pass_scheduled = false;

  call(view.make_work_area);
  if (s.cursor_reset) {
    s.cursor_reset = false;
    call(view.cursor_off);
  }
  if (!s.built && count >= 700 && mgmt) call(view.status_line, 0, PHASE_SORTING);
  // Sorting comes before the loop, since these are the cases in which a row may need a new place.
  if (!s.built || req.added || req.recreate) call(view.sort);
  if (!s.built && mgmt) call(view.status_line, 0, PHASE_ENUM_START);

  for (int i = 0; i < count; ++i) {
    printer_record* r = printer_of(shown->at(i));
    if (!r) continue;
    // Clearing large_list makes this message appear only once.
    if (!s.built && count > THROTTLE_ROWS && s.large_list && mgmt) {
      s.large_list = false;
      call(view.status_line, 0, PHASE_ENUM_THIN);
    }
    status_record* status = printer_status(r);
    // Added and recreated rows are handled first because they are created even when the status is
    // missing or unchanged.
    if (req.added && r->number == req.added) {
      req.added = 0;
      setPrinterAdded(0);
      call(view.create_row, r, row_alert(r));
      call(view.status_line, 0, PHASE_DONE);
    } else if (req.recreate && r->number == req.recreate) {
      req.recreate = 0;
      call(view.create_row, r, row_alert(r));
      call(view.status_line, 0, PHASE_DONE);
    } else if (status && (status->changed || full)) {
      call(view.update_views, r);
      if (!s.built || (view.has_row && !view.has_row(r->number))) {
        // A printer that came in after the first build (or whose earlier line was empty) has
        // no row yet, whatever request the pass carries.
        call(view.create_row, r, row_alert(r));
        // Creating the row also fulfils any refresh request pending for this printer.
        if (req.single == r->number) req.single = 0;
        if (req.chosen_flag) takeChosenPrinter(r->number);
      } else {
        // Every changed row is drawn; a request is done once its own row is.
        call(view.update_row, r, row_alert(r));
        bool done = false;
        // Both kinds of request are checked, so a printer named in both is cleared from both by
        // one drawing.
        if (req.chosen_flag && takeChosenPrinter(r->number)) done = true;
        if (req.single && r->number == req.single) {
          req.single = 0;
          done = true;
        }
        if (done && mgmt) call(view.status_line, 0, PHASE_DONE);
      }
    }
    if (!s.built && mgmt)
      if (std::optional<int> phase = progress_phase(i, count)) call(view.status_line, i, *phase);
  }

  // The window is measured from the end of the pass: a long first build does not open it early.
  s.last_refresh = view.now_seconds ? view.now_seconds() : static_cast<long>(std::time(nullptr));
  if (!s.built) {
    // The work area is mapped only after the loop has created its rows. The built flag is set
    // last, because the tests above use it to recognise the first pass.
    call(view.map_work_area);
    if (mgmt) call(view.status_line, 0, PHASE_DONE);
    s.built = true;
    s.building = false;
  }
  s.shown = true;
}

namespace detail {
void reset_rows_for_tests() {
  list_pass() = list_pass_state{};
  list_requests() = redraw_requests{};
}
}  // namespace detail

}  // namespace kv
