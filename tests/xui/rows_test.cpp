// The printer list of the management window without a display: status-line texts, the progress
// rows, popup sensitivity, the view refusals, the list pass with its requests and throttle, the
// protocol timer and the GUI action table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "admin/hooks_admin.h"
#include "admin/personality.h"
#include "appcore_fixture.h"
#include "common/host.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "printerlist/printerlist.h"
#include "xui/poll.h"
#include "xui/rows.h"

namespace {

using namespace kv;

// Keys the labels by name, so texts can be compared without regard to order. The order is checked
// separately.
std::map<std::string, std::string> labels_of(int n, int phase, int count) {
  std::map<std::string, std::string> out;
  for (const status_label& l : status_line_labels(n, phase, count)) out[l.name] = l.text;
  return out;
}

TEST(StatusLine, TextsOfEveryPhase) {
  using M = std::map<std::string, std::string>;
  // n counts from 0, so in the enumeration phases the row shown is n + 1 and the percentage is (n
  // + 1) * 100 / count, rounded down: n = 51 of 176 gives 52 * 100 / 176 = 29. A range ends at n +
  // 51 but never past the count, so n = 2990 of 3001 ends at 3001.
  const struct {
    int n, phase, count;
    M want;
  } cases[] = {
      {0, 10, 0, M{{"zeroLabel", "Total printers:    0"}}},
      {3, 4, 10, M{{"statusLab0", "of  10 printers..."}, {"statusLab1", "  3"}, {"statusLab2", "Receiving status of"}}},
      {12, 4, 3001, M{{"statusLab0", "of 3001 printers..."}, {"statusLab1", "  12"}, {"statusLab2", "Receiving status of"}}},
      {0, 3, 10, M{{"totalLabel", "Total printers:   10"}}},
      {0, 5, 900, M{{"sorintgLabel", "Sorting..."}}},
      {0, 0, 10, M{{"entryLab0", "% done)..."}, {"entryLab1", " 10"}, {"entryLab2", "of  10("}, {"entryLab3", "  1"},
                   {"entryLab4", "Enumerating"}}},
      {9, 0, 10, M{{"entryLab0", "% done)..."}, {"entryLab1", "100"}, {"entryLab2", "of  10("}, {"entryLab3", " 10"},
                   {"entryLab4", "Enumerating"}}},
      // From 175 rows on the row part is a range of 51.
      {0, 0, 175, M{{"entryLab0", "% done)..."}, {"entryLab1", "  0"}, {"entryLab2", "of 175("}, {"entryLab3", "  1 to  51"},
                    {"entryLab4", "Enumerating"}}},
      {51, 1, 176, M{{"entryLab0", "% done)..."}, {"entryLab1", " 29"}, {"entryLab2", "of 176("},
                     {"entryLab3", " 52 to 102"}, {"entryLab4", "Enumerating"}}},
      {2499, 1, 3001, M{{"entryLab0", "% done)..."}, {"entryLab1", " 83"}, {"entryLab2", "of 3001("},
                        {"entryLab3", "2500 to 2550"}, {"entryLab4", "Enumerating"}}},
      {2990, 1, 3001, M{{"entryLab0", "% done)..."}, {"entryLab1", " 99"}, {"entryLab2", "of 3001("},
                        {"entryLab3", "2991 to 3001"}, {"entryLab4", "Enumerating"}}},
      // An empty list is complete.
      {0, 2, 0, M{{"entryLab0", "% done)..."}, {"entryLab1", "100"}, {"entryLab2", "of   0("}, {"entryLab3", "  0"},
                  {"entryLab4", "Enumerating"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " phase=" << c.phase << " count=" << c.count);
    EXPECT_EQ(labels_of(c.n, c.phase, c.count), c.want);
  }
  // Labels run right to left: the first stands at the right edge.
  const auto enumeration = status_line_labels(0, 0, 10);
  ASSERT_EQ(enumeration.size(), 5u);
  EXPECT_EQ(enumeration.front().name, "entryLab0");
  EXPECT_EQ(enumeration.back().name, "entryLab4");
  // A phase without texts gives no labels at all.
  EXPECT_TRUE(status_line_labels(0, 7, 10).empty());
}

TEST(StatusLine, ProgressRows) {
  // Small lists show every row; large ones rows 51, 102, ... 2499 and none after.
  for (int i = 0; i < 175; ++i) EXPECT_EQ(progress_phase(i, 175), PHASE_ENUM_EACH) << i;
  // Collects the rows at which a large list reports progress.
  std::vector<int> shown;
  for (int i = 0; i < 3001; ++i)
    if (progress_phase(i, 3001)) shown.push_back(i);
  // The rows shown are multiples of 51, and 49 * 51 = 2499. The next multiple, 2550, would still
  // fit in 3001 rows but is not reported.
  ASSERT_EQ(shown.size(), 49u);
  EXPECT_EQ(shown.front(), 51);
  EXPECT_EQ(shown[1], 102);
  EXPECT_EQ(shown.back(), 2499);
  for (int i : shown) EXPECT_EQ(progress_phase(i, 3001), PHASE_ENUM_THIN);
  // With 176 rows the list is already thinned, and row 0 is not among the rows shown.
  EXPECT_FALSE(progress_phase(0, 176));
}

TEST(StatusLine, ListHeaderColumns) {
  EXPECT_EQ(printerListHeader(), "Printer name             Port  Printer description    Status");
}

TEST(RowPopup, ItemsGreyedByFeatureBits) {
  using S = std::set<int>;
  // The items that need a status. They are greyed together when the printer has none.
  const S no_status{49, 51, 22, 21, 25};
  // Each case removes one condition from the fully enabled first one. Port kind 0 greys 27 and 29,
  // a missing 0x4 greys 34, a missing 0x8 greys 32, and a missing 0x100 greys 36 and 38. The last
  // case removes everything and expects the union.
  const struct {
    int port_kind;
    uint16_t features;
    bool status;
    S want;
  } cases[] = {
      {2, 0x4 | 0x8 | 0x100, true, S{}},
      {0, 0x4 | 0x8 | 0x100, true, S{27, 29}},
      {2, 0x8 | 0x100, true, S{34}},
      {2, 0x4 | 0x100, true, S{32}},
      {2, 0x4 | 0x8, true, S{36, 38}},
      {1, 0x4 | 0x8 | 0x100, false, no_status},
      {0, 0, false, S{27, 29, 34, 32, 36, 38, 49, 51, 22, 21, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind=" << c.port_kind << " features=" << c.features << " status=" << c.status);
    EXPECT_EQ(row_popup_insensitive(c.port_kind, c.features, c.status), c.want);
  }
}

TEST(PrinterView, OpenOrRefuse) {
  // The cases fix which answer wins. An open view is raised even with the feature bit that
  // otherwise asks for flashing. Model 1000 is built with no feature bits, while 1001 needs 0x20.
  // Port kind 0 is refused even though 0x20 is set.
  const struct {
    bool open, known;
    int kind, model;
    uint16_t features;
    view_answer want;
  } cases[] = {
      {true, true, 2, 8, 0x400, view_answer::raise},
      {false, true, 2, 8, 0x400, view_answer::needs_flashing},
      {false, false, 2, 8, 0x400, view_answer::build},  // flashing is only asked of known types
      {false, true, 2, 1000, 0, view_answer::build},
      {false, true, 2, 1001, 0x20, view_answer::build},
      {false, true, 2, 1001, 0, view_answer::not_supported},
      {false, true, 0, 8, 0x20, view_answer::no_bidi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << c.known << " kind=" << c.kind << " model=" << c.model);
    EXPECT_EQ(view_request(c.open, c.known, c.kind, c.model, c.features), c.want);
  }
}

// ---- the list pass --------------------------------------------------------------------------------

class ListPass : public appcore::AppCore {
 protected:
  // Log of the view callbacks in call order, which most tests compare or count.
  std::vector<std::string> calls;
  // Numbers of the printers that have a row; has_row answers from this set.
  std::set<int> rows;
  // The clock of the pass in seconds. It moves only when a test moves it.
  long now = 1000;
  list_view view;
  // Runs inside the status line callback, which lets a test act in the middle of a pass.
  std::function<void()> during_status;

  void SetUp() override {
    appcore::AppCore::SetUp();
    // Lists, status model and row state outlive a single test, so they are cleared before the
    // lists are set up again.
    detail::reset_printerlist_for_tests();
    detail::reset_status_model_for_tests();
    detail::reset_rows_for_tests();
    init_printer_lists();
    // The hooks get the lists bound by the set-up above, so code that goes through the hooks works
    // on the same printers as the test.
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    set_program(PROG_KESTROVANE);
    // With full redraw on, unchanged rows would be drawn too and the counts of updates would be
    // wrong.
    set_full_redraw(0);
    view.management = [] { return true; };
    view.now_seconds = [this] { return now; };
    view.sort = [this] { calls.push_back("sort"); };
    // Remembers the row as well as logging it, so later passes update this printer and do not
    // create it again.
    view.create_row = [this](printer_record* p, int) {
      calls.push_back("create " + std::to_string(p->number));
      printerListLine(p);
      rows.insert(p->number);
    };
    view.update_row = [this](printer_record* p, int) {
      calls.push_back("update " + std::to_string(p->number));
      printerListLine(p);
    };
    view.has_row = [this](int n) { return rows.count(n) != 0; };
    // The call is logged before the hook runs, so an action in the hook comes after its own status
    // line.
    view.status_line = [this](int n, int phase) {
      calls.push_back("status " + std::to_string(n) + "," + std::to_string(phase));
      if (during_status) during_status();
    };
    view.map_work_area = [this] { calls.push_back("map"); };
    // Only the delay is logged. No timer runs here; a test moves the clock and calls pass()
    // itself.
    view.schedule_pass = [this](long s) { calls.push_back("schedule " + std::to_string(s)); };
  }
  void TearDown() override {
    detail::reset_rows_for_tests();
    detail::reset_printerlist_for_tests();
  }

  // Appends count printers to both lists and returns the last. Their numbers continue from those
  // already there, so after the reset the first is 1.
  printer_record* add(int count = 1, bool with_status = true) {
    printer_record* last = nullptr;
    for (int i = 0; i < count; ++i) {
      const int number = nextPrinterNumber();
      // The last byte runs from 1 to 250 and the third counts the blocks of 250, so addresses stay
      // distinct: printer 3001 gets 10.0.12.2.
      const uint8_t addr[4] = {10, 0, static_cast<uint8_t>(number / 250), static_cast<uint8_t>(number % 250 + 1)};
      auto p = new_printer_from_host(new_host_entry_raw("p" + std::to_string(number), addr), number, '1');
      // The pointer is taken before the move, because p is empty once the node owns the record.
      last = p.get();
      node* n = new_printer_node(std::move(p));
      list_append(getPrinterList(), n);
      list_append(getCurrentPrinters(), n);
      if (with_status) {
        new_status_property(last);
        // A new status counts as changed, as if the printer had just replied.
        printer_status(last)->changed = 1;
      }
    }
    return last;
  }
  printer_record* number(int n) { return find_printer(n, getPrinterList()); }
  // Marks a row as due for drawing. The printer must be in the list and have a status, because the
  // result is used directly.
  void change(int n) { printer_status(number(n))->changed = 1; }
  // Clears the log first, so the checks after a pass see that pass alone.
  void pass() {
    calls.clear();
    run_list_pass(getCurrentPrinters(), view);
  }
  // Counts by prefix, so "update 7" also matches "update 70". A test that expects an exact number
  // therefore also fails on stray rows with the same leading digits.
  int count_of(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
};

TEST_F(ListPass, FirstBuildMakesARowPerPrinterWithStatusAndShowsProgress) {
  add(2);
  add(1, false);  // no STATUS yet: no row
  pass();
  // The index in the status line counts list positions from 0. The third printer moves the
  // progress to "status 2,0" though it gets no row. The work area is mapped after the rows, and
  // the total comes last.
  EXPECT_EQ(calls, (std::vector<std::string>{"sort", "status 0,2", "create 1", "status 0,0", "create 2", "status 1,0",
                                             "status 2,0", "map", "status 0,3"}));
  EXPECT_TRUE(list_pass().built);
  EXPECT_TRUE(list_pass().shown);
  // Nothing changed: the next pass draws nothing.
  pass();
  // The changed marks were used up by the first pass, so neither a new row nor an update appears.
  EXPECT_EQ(count_of("create") + count_of("update"), 0);
}

TEST_F(ListPass, ABigFirstBuildSortsFirstAndThinsTheProgress) {
  add(3001);
  pass();
  // Phase 5 is the "Sorting..." text. For a list this long it must show before the sort begins.
  EXPECT_EQ(calls.front(), "status 0,5");
  EXPECT_EQ(count_of("create"), 3001);
  EXPECT_EQ(count_of("status 0,1"), 1);  // the one enumeration line at the start
  EXPECT_EQ(count_of("status 51,1") + count_of("status 2499,1"), 2);
  // The last progress line is at 2499, although 3001 rows are created.
  EXPECT_EQ(count_of("status 2550"), 0);
}

TEST_F(ListPass, ANestedPassDuringTheFirstBuildDoesNothing) {
  add(3);
  int nested = 0;
  // Starts a second pass from the first status line only. The counter keeps the hook from nesting
  // further if it is called again.
  during_status = [&] {
    if (nested++ == 0) {
      std::vector<std::string> outer;
      // The outer log is set aside, so that whatever the nested pass calls stands alone, and is
      // swapped back before the outer pass goes on.
      std::swap(outer, calls);
      run_list_pass(getCurrentPrinters(), view);
      EXPECT_TRUE(calls.empty());
      std::swap(outer, calls);
    }
  };
  pass();
  // One row per printer; a nested pass that did its own building would have doubled some.
  EXPECT_EQ(count_of("create"), 3);
}

TEST_F(ListPass, OneRefreshDrawsEveryChangedRowAndEndsWithTheRequestedOne) {
  add(4);
  pass();
  // Printer 3 was asked for; printers 2 and 4 changed too.
  list_requests().single = 3;
  change(2);
  change(4);
  pass();
  EXPECT_EQ(count_of("update 2") + count_of("update 4"), 2) << "rows after or before the first change stay stale";
  EXPECT_EQ(list_requests().single, 3) << "cleared before its row was drawn";
  change(3);
  pass();
  EXPECT_EQ(count_of("update 3"), 1);
  EXPECT_EQ(list_requests().single, 0);
  // The total line returns in the pass that draws the requested row, and marks the end of the
  // refresh.
  EXPECT_EQ(count_of("status 0,3"), 1);
}

TEST_F(ListPass, TheChosenSetEmptiesAsItsRowsAreDrawn) {
  add(3);
  pass();
  setChosenRefresh({1, 3});
  // Only one of the two chosen printers has changed, so the set shrinks to the other one and the
  // flag stays up.
  change(1);
  pass();
  EXPECT_EQ(count_of("update 1"), 1);
  EXPECT_TRUE(list_requests().chosen_flag);
  EXPECT_EQ(list_requests().chosen, (std::vector<int>{3}));
  // Printer 2 was never chosen, so taking it gives 0.
  EXPECT_EQ(takeChosenPrinter(2), 0);
  change(3);
  change(2);
  pass();
  // Printer 2 is outside the set, yet its change is drawn in the same pass as that of 3.
  EXPECT_EQ(count_of("update 2") + count_of("update 3"), 2);
  EXPECT_FALSE(list_requests().chosen_flag);
  EXPECT_TRUE(list_requests().chosen.empty());
}

TEST_F(ListPass, AThrottledPassIsMadeUpLater) {
  // The throttle is tested on a long list; the short lists in the other tests are passed again at
  // once.
  add(3001);
  pass();
  now += 5;
  change(7);
  pass();
  // The window is 30 seconds from the last full pass, and 5 have gone by, so 25 remain. Nothing is
  // drawn, and the change to printer 7 stays marked.
  EXPECT_EQ(calls, (std::vector<std::string>{"schedule 25"}));
  // A second skip within the window asks for no second pass.
  now += 1;
  change(8);
  pass();
  EXPECT_TRUE(calls.empty());
  // The pass the timer runs draws what the skipped ones left.
  now += 24;
  pass();
  EXPECT_EQ(count_of("update 7") + count_of("update 8"), 2);
  EXPECT_EQ(count_of("schedule"), 0);
  // A request is never throttled.
  now += 1;
  list_requests().single = 9;
  change(9);
  pass();
  EXPECT_EQ(count_of("update 9"), 1);
}

TEST_F(ListPass, AnAddedPrinterGetsItsRowAndTheRequestEnds) {
  add(2);
  pass();
  printer_record* p = add();
  // The flag and the number in the request are set together, and the pass must clear both once the
  // new row exists.
  setPrinterAdded(1);
  list_requests().added = p->number;
  pass();
  // A new printer changes the order, so the list is sorted before the row is made.
  EXPECT_EQ(calls.front(), "sort");
  EXPECT_EQ(count_of("create 3"), 1);
  EXPECT_EQ(getPrinterAdded(), 0);
  EXPECT_EQ(list_requests().added, 0);
}

TEST_F(ListPass, APrinterWithoutARowGetsOneWhateverTheRequestSays) {
  add(2);
  pass();
  // The printer-added request names another printer (the last reply was someone else's).
  add();
  setPrinterAdded(1);
  // Printer 1 already has a row, while the new printer 3 has none and is not named.
  list_requests().added = 1;
  change(2);
  pass();
  // The printer named in the request goes through create_row even though it has a row. Printer 3
  // is created because has_row finds none, and the change to 2 is still drawn.
  EXPECT_EQ(count_of("create 1"), 1);
  EXPECT_EQ(count_of("create 3"), 1);
  EXPECT_EQ(count_of("update 2"), 1);
}

TEST_F(ListPass, FullRedrawDrawsUnchangedRows) {
  add(3);
  pass();
  // The flag is set only around this pass. No printer has changed, so the three updates come from
  // the flag alone.
  set_full_redraw(1);
  pass();
  set_full_redraw(0);
  EXPECT_EQ(count_of("update"), 3);
}

// ---- the protocol timer ---------------------------------------------------------------------------

class Polling : public appcore::AppCore {
 protected:
  // The delay in milliseconds until the next deadline; empty means that nothing is due.
  std::optional<int64_t> deadline;
  std::vector<std::string> log;
  // Timer numbers start at 1, because 0 in poll_status() means that no timer is set.
  uintptr_t next_id = 1;
  // Timers added and neither removed nor fired; correct code never has more than one.
  std::set<uintptr_t> live;
  int program = PROG_KESTROVANE;
  // Called during the deadline scan, to test calls that come from inside it.
  std::function<void()> inside;

  void SetUp() override {
    appcore::AppCore::SetUp();
    detail::reset_poll_for_tests();
    poll_io& io = poll_seams();
    // The callbacks read the fixture's members when called, so a test can change program or
    // deadline between polls.
    io.program = [this] { return program; };
    io.next_deadline = [this] {
      if (inside) inside();
      return deadline;
    };
    io.add_timer = [this](unsigned long ms) {
      log.push_back("add " + std::to_string(ms));
      live.insert(next_id);
      return next_id++;
    };
    io.remove_timer = [this](uintptr_t id) {
      log.push_back("remove " + std::to_string(id));
      live.erase(id);
    };
  }
  // The callbacks hold a pointer to this fixture, so they must be dropped before it is destroyed.
  void TearDown() override { detail::reset_poll_for_tests(); }
  // The toolkit forgets a timer once it has fired.
  void fire() {
    // The timer leaves the live set without a "remove" in the log, so a later attempt to remove a
    // fired timer is visible. The 0 passed next marks an expiry; the tests pass 1 for the other
    // calls.
    live.erase(poll_status().timer);
    pollServer(0);
  }
};

TEST_F(Polling, OneTimerAlwaysAtTheNextDeadline) {
  deadline = 3000;
  pollServer(1);
  deadline = 250;
  pollServer(1);
  pollServer(1);
  // Each poll takes away the old timer before it sets the new one, even when the deadline is the
  // same, as in the third call.
  EXPECT_EQ(log, (std::vector<std::string>{"add 3000", "remove 1", "add 250", "remove 2", "add 250"}));
  EXPECT_EQ(live.size(), 1u);
  // Its expiry arms the next one without removing the fired one.
  deadline = 3000;
  log.clear();
  fire();
  EXPECT_EQ(log, (std::vector<std::string>{"add 3000"}));
  EXPECT_EQ(live.size(), 1u);
  // No deadline: no timer.
  deadline.reset();
  pollServer(1);
  EXPECT_TRUE(live.empty());
  EXPECT_EQ(poll_status().timer, 0u);
  // A deadline due now still gets a timer that fires at once.
  deadline = 0;
  log.clear();
  pollServer(1);
  // A delay of 0 is raised to 1 ms, which keeps it distinct from having no deadline.
  EXPECT_EQ(log, (std::vector<std::string>{"add 1"}));
}

TEST_F(Polling, ASendFromInsideTheDeadlineScanIsNotReentered) {
  deadline = 100;
  int inner = 0;
  // The first scan calls pollServer() again. The counter stops the recursion here, so a failure
  // shows as extra log entries and not as an endless loop.
  inside = [&] {
    if (inner++ == 0) pollServer(1);
  };
  pollServer(1);
  // The outer call alone sets the timer, so there is a single entry and nothing to remove.
  EXPECT_EQ(log, (std::vector<std::string>{"add 100"}));
  EXPECT_EQ(live.size(), 1u);
}

TEST_F(Polling, ToolPersonalitiesNeverArmTheTimer) {
  program = PROG_VTRPRT;
  // A deadline is present, so only the personality can be the reason that no timer is set.
  deadline = 3000;
  for (int i = 0; i < 3; ++i) pollServer(1);
  // An expiry must not arm the timer either.
  fire();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(poll_status().allowed, 0);
}

}  // namespace
