// The printer status model: definitions, raw status reports to status entries, the entry on
// show, alert levels and texts, supplies and the status registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls/nls.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

using kv::kv_snmp_status;
using kv::kv_status;
using kv::kv_status_item;

// An entry is a key line, made of a name and four numbers, followed by two texts. The quoted words
// inside the leading comment must not be taken for an entry, BADLINE is two numbers short, and
// LAST ends the reading, so R32 stays undefined.
const char* const kNormal = R"(/* NORMAL "not an entry" */ {
  "R0 0 100 0 0"              "Ready"      "The printer is ready."
  "R16 0 300 0 1"             "Paper out"  "Load paper."
  "R8 0 800 0 0"              "Low"        "x"
  "H0 0 100 0 0"              "Online"     "MSG#2013"
  "H1 0 500 0 1"              "Offline"    "x"
  "H16384 0 500 0 1"          "Cover open" "x"
  "EA5L2I3C1 0 500 0 1"       "Tray 3 open" "Close tray 3."
  "EA6L1IIT2C8 0 200 1 1"     "Tray 2 empty" "x"
  "EA6L1IIC8 0 210 0 1"       "An input is empty" "x"
  "EA6L1IC8 0 220 0 1"        "Input empty" "x"
  "EA5L1IIT4C1 0 100 1 1"     "Jam at tray 4" "x"
  "EA7L8IS1C1 0 500 0 0"      "Toner low"  "x"
  "EA224L1I2C0 0 900 0 0"     "Levels"     "x"
  "IA2L1IO4C7T2N3 0 700 0 0"  "Bin 4 full" "Empty output bin 4."
  "IA2L1IO4C7T2N8 0 700 0 0"  "Bin 4 over" "x"
  "IA2L1IO4C7T2N5 0 700 0 0"  "Bin 4 five" "x"
  "ESCS3G1I2C3 6 200 1 1"     "Jam"        "Paper jam in area 3."
  "BADLINE 1 2"               "x"          "y"
  "LAST"
  "R32 0 1 0 0"               "after the end" "x"
})";

class StatusModel : public ::testing::Test {
 protected:
  // The state is emptied and the files are written before read_status_defs runs, since that call
  // fills the model from them. printers.def names types 7 and 8, but only t7 has a status.def, so
  // type 8 has to fall back on the general definitions.
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_status_model_for_tests();
    kv::detail::reset_printer_addr_for_tests();
    root.write("/usr/kestrovane/etc/pixmap/printers.def", "{ \"2\" \"7 t7 a b c\" \"8 t8 a b c\" }");
    root.write("/usr/kestrovane/etc/pixmap/status.def", kNormal);
    root.write("/usr/kestrovane/etc/pixmap/t7/status.def", "{ \"R0 0 100 0 0\" \"Ready (type 7)\" \"x\" }");
    kv::read_status_defs();
  }
  void TearDown() override {
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_status_model_for_tests();
    kv::detail::reset_printer_addr_for_tests();
  }

  std::shared_ptr<kv::printer_record> printer(uint16_t model, int32_t number = 1, bool with_status = true) {
    auto p = kv::new_printer_record();
    p->number = number;
    p->address.model = model;
    p->address.address.type = 1;
    p->address.address.ip[0] = 10;
    p->address.address.port = '1';
    if (with_status) kv::new_status_property(p.get());
    return p;
  }
  // Reads node names in list order, so comparing the result checks the sorting as well as the
  // contents.
  static std::vector<std::string> keys(const kv::ptr_list& l) {
    std::vector<std::string> k;
    for (int32_t i = 0; i <= l.last; ++i) k.push_back(l.items[static_cast<size_t>(i)]->name);
    return k;
  }
  static kv_status basic(uint8_t kind, uint16_t flags) {
    kv_status s;
    s.kind = kind;
    s.value = flags;
    return s;
  }
  // The arguments follow the order of the identifier, which is also the order in a key: item(5, 2,
  // 3, 1) in an extended report gives EA5L2I3C1.
  static kv_status_item item(uint8_t group, uint8_t l, uint8_t index, uint8_t c, uint32_t value = 0) {
    kv_status_item it;
    it.identifier = {group, l, index, c};
    it.type = 2;
    it.value = value;
    return it;
  }
  // Only four of the seven fields carry a value; class 3 with 1, 2 and 3 gives the key
  // ESCS3G1I2C3. The text is optional because a missing text is treated differently from a present
  // one.
  static kv_snmp_status escape(uint32_t cls, uint32_t g, uint32_t i, uint32_t c, std::optional<std::string> text) {
    kv_snmp_status s;
    s.field = {cls, 0, g, i, 0, c, 0};
    s.text = std::move(text);
    return s;
  }
  kvtest::TestRoot root;
};

TEST_F(StatusModel, ReadsTheDefinitionFiles) {
  kv::ptr_list* normal = kv::status_section("NORMAL");
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(kv::find_status_def("BADLINE", 8), nullptr);  // malformed key line
  EXPECT_EQ(kv::find_status_def("R32", 8), nullptr);      // after LAST
  auto* h0 = kv::node_payload<kv::status_entry>(kv::find_status_def("H0", 8));
  ASSERT_NE(h0, nullptr);
  EXPECT_EQ(h0->text2, kv::nls_resolve_reference("MSG#2013"));
  auto* jam = kv::node_payload<kv::status_entry>(kv::find_status_def("ESCS3G1I2C3", 8));
  ASSERT_NE(jam, nullptr);
  EXPECT_EQ((std::vector<int32_t>{jam->first_number, jam->priority, jam->third_number, jam->alert}),
            (std::vector<int32_t>{6, 200, 1, 1}));
  // A type's own section comes first; type 251 uses type 7's.
  auto text_of = [](long type) { return kv::node_payload<kv::status_entry>(kv::find_status_def("R0", type))->text1; };
  EXPECT_EQ(text_of(7), "Ready (type 7)");
  EXPECT_EQ(text_of(251), "Ready (type 7)");
  EXPECT_EQ(text_of(8), "Ready");
  // printers.def lists type 8, yet without its file no section is made, which is why R0 for type 8
  // above came from NORMAL.
  EXPECT_EQ(kv::status_section("Printer#8"), nullptr);  // no file, no section
}

// Blanks and tabs may surround the name, numbers may have a sign, and whatever follows the fourth
// number is ignored, so "4x" reads as 4. A number has to fit 32 signed bits: 2147483647 and
// -2147483648 pass, 99999999999 fails.
TEST_F(StatusModel, KeyLinesNeedANameAndFourNumbers) {
  const std::pair<const char*, bool> lines[] = {
      {"K 1 2 3 4", true},        {"  K\t-1 +2 3 4 trailing", true}, {"K 1 2 3", false},
      {"", false},                {"K a 2 3 4", false},              {"K 1 2 3 99999999999", false},
      {"K 1 2 3 2147483647", true}, {"K 1 2 3 -2147483648", true},   {"K 1 2 3 4x", true},
  };
  for (auto [line, ok] : lines) EXPECT_EQ(kv::new_status_entry(line, "a", "b") != nullptr, ok) << line;
}

// Models 2500 and 2001 use H keys, 500 and 3001 use R keys. For an H model set bits give separate
// keys: 0x4001 is 16384 + 1, so H1 and H16384. The value 0xFFFF gives no key, although H1 and
// H16384 are defined.
TEST_F(StatusModel, BasicFlagsBecomeKeys) {
  const struct {
    uint16_t model;
    uint16_t flags;
    std::vector<std::string> keys;
  } cases[] = {
      {2500, 0, {"H0"}},
      {2500, 0x4001, {"H1", "H16384"}},
      {2500, 0xFFFF, {}},
      {500, 16, {"R16"}},
      {500, 0, {"R0"}},
      {3001, 0, {"R0"}},
      {2001, 0, {"H0"}},  // handled as model 3000
      {500, 3, {}},       // no such entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.flags);
    auto p = printer(c.model);
    // Report types 1, 5 and 6 give the same result. The same printer takes all three in turn, so a
    // report that added to the list instead of replacing it would show doubled keys.
    for (uint8_t kind : {1, 5, 6}) {
      kv::new_printer_status(p.get(), basic(kind, c.flags));
      EXPECT_EQ(keys(kv::printer_status(p.get())->general), c.keys) << int(kind);
    }
  }
  auto p = printer(2001);
  kv::new_printer_status(p.get(), basic(1, 0));
  // The replacement is stored in the record itself, so later lookups by model see 3000 instead of
  // 2001.
  EXPECT_EQ(p->address.model, 3000);
}

TEST_F(StatusModel, ExtendedAndInformationalItemsBecomeKeys) {
  // The printer lists one input, tray 2. Index 2 therefore gives IIT2, index 9 matches nothing and
  // gives a bare II, and a printer without information gives a bare I.
  auto with_inputs = [&](uint16_t model) {
    auto p = printer(model);
    kv::kv_printer_info info;
    kv::kv_input tray;
    tray.kind = kv::KV_INPUT_TRAY;
    tray.number = 2;
    info.inputs.push_back(tray);
    p->address.info = info;
    return p;
  };
  const struct {
    const char* name;
    std::shared_ptr<kv::printer_record> p;
    uint8_t kind;
    kv_status_item item;
    std::vector<std::string> general, info;
  } cases[] = {
      {"plain class", printer(8), 2, item(5, 2, 3, 1), {"EA5L2I3C1"}, {}},
      {"output class with level", printer(8), 3, item(2, 1, 4, 7, 3), {}, {"IA2L1IO4C7T2N3"}},
      {"level bit of value 8", printer(8), 3, item(2, 1, 4, 7, 9), {}, {"IA2L1IO4C7T2N8"}},
      {"level of the low four bits", printer(8), 3, item(2, 1, 4, 7, 0x105), {}, {"IA2L1IO4C7T2N5"}},
      {"input named by the printer's inputs", with_inputs(8), 2, item(6, 1, 2, 8), {"EA6L1IIT2C8"}, {}},
      {"input the printer does not list", with_inputs(8), 2, item(6, 1, 9, 8), {"EA6L1IIC8"}, {}},
      {"input without printer information", printer(8), 2, item(6, 1, 2, 8), {"EA6L1IC8"}, {}},
      {"jam at a tray of models 8 to 249", printer(249), 2, item(5, 1, 4, 1), {"EA5L1IIT4C1"}, {}},
      {"jam at a tray of model 250", printer(250), 2, item(5, 1, 4, 1), {"EA5L1IC1"}, {}},
      {"supply class", printer(8), 2, item(7, 8, 1, 1), {"EA7L8IS1C1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv_status s;
    s.kind = c.kind;
    s.items = {c.item};
    kv::new_printer_status(c.p.get(), s);
    auto* st = kv::printer_status(c.p.get());
    // Keys that are not defined are left out; EA5L1IC1 is not, so compare against found keys.
    std::vector<std::string> want_general;
    for (auto& k : c.general)
      if (kv::find_status_def(k, c.p->address.model)) want_general.push_back(k);
    EXPECT_EQ(keys(st->general), want_general);
    // The info keys are compared unfiltered, because those named in the table are defined in
    // kNormal.
    EXPECT_EQ(keys(st->info), c.info);
  }
}

// The class decides the letters before the index in a key: 1 leads to II, 2 to IO, 3 to IS and 0
// to a plain I. Groups 1 to 4 have a fixed class in these cases, while in groups 5, 6, 7, 9 and 10
// the other identifier bytes can matter: 5/1/1/1 is class 1, but 5/1/255/1 is class 0.
TEST_F(StatusModel, ClassesFollowTheGroupTable) {
  const struct {
    uint8_t group, l, index, c;
    int cls;
  } cases[] = {
      {1, 0, 0, 0, 1},   {3, 9, 9, 9, 1},     {2, 0, 0, 0, 2},    {4, 1, 1, 1, 2},    {5, 1, 1, 1, 1},
      {5, 1, 255, 1, 0}, {5, 2, 1, 255, 2},   {5, 2, 1, 1, 0},    {6, 1, 0, 253, 1},  {6, 1, 0, 2, 0},
      {6, 2, 0, 11, 2},  {7, 1, 0, 11, 1},    {7, 2, 0, 4, 2},    {7, 8, 1, 1, 3},    {7, 8, 255, 1, 0},
      {7, 7, 255, 255, 3}, {9, 1, 0, 10, 1},  {9, 2, 0, 255, 2},  {10, 8, 0, 6, 3},   {10, 7, 0, 5, 3},
      {10, 7, 0, 4, 0},  {8, 1, 1, 1, 0},     {224, 1, 1, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kv::ext_status_class(item(c.group, c.l, c.index, c.c)), c.cls)
        << int(c.group) << "/" << int(c.l) << "/" << int(c.index) << "/" << int(c.c);
}

TEST_F(StatusModel, EscapeStatusesAndTheirText) {
  auto p = printer(8);
  kv_status s;
  s.kind = 4;
  s.snmp = {escape(3, 1, 2, 3, "Paper\njam\nnow\x1b")};
  kv::new_printer_status(p.get(), s);
  auto* st = kv::printer_status(p.get());
  EXPECT_EQ(keys(st->general), std::vector<std::string>{"ESCS3G1I2C3"});
  // The two line feeds and the escape character each become a space, which explains the trailing
  // one.
  EXPECT_EQ(p->escape_text, "Paper jam\nnow ");
  EXPECT_EQ(st->escape_text_seen, 1);
  // The text on show comes from the definition of the key; the printer's own text is kept beside
  // it in escape_text.
  EXPECT_EQ(kv::printer_status_text(st), "Jam");

  s.snmp = {escape(3, 1, 2, 3, std::nullopt)};
  kv::new_printer_status(p.get(), s);
  // A report without text empties the stored text but leaves escape_text_seen set, so the flag
  // records that a text came at some time, not that there is one now.
  EXPECT_EQ(p->escape_text, "");
  EXPECT_EQ(st->escape_text_seen, 1);
}

// An escape status without a definition gets an entry made from its own text, added to NORMAL
// under a name chosen by class and numbered from 0: class 3 gives CRI, 4 WRN, 1 OTH, and 9 DEFULT.
// Numbers run separately for each name, so two critical ones and an odd one end in 0, 1 and 0.
TEST_F(StatusModel, UnknownEscapeStatusesGetOneEntryEach) {
  auto p = printer(8);
  kv::ptr_list* normal = kv::status_section("NORMAL");
  const int32_t before = normal->last;
  kv_status s;
  s.kind = 4;
  s.snmp = {escape(3, 9, 1, 77, "Fuser fault"), escape(3, 9, 2, 78, "Laser fault"), escape(9, 1, 1, 1, "odd")};
  kv::new_printer_status(p.get(), s);
  auto* st = kv::printer_status(p.get());
  EXPECT_EQ(keys(st->general), (std::vector<std::string>{"UNKNOWN_CRI0", "UNKNOWN_CRI1", "UNKNOWN_DEFULT0"}));
  auto* e = kv::node_payload<kv::status_entry>(kv::find_status_def("UNKNOWN_CRI1", 8));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text1, "Laser fault");
  EXPECT_EQ(e->text2, "Laser fault");
  EXPECT_EQ(normal->last, before + 3);

  // The printer keeps reporting the same statuses: no new entries, the same keys.
  for (int k = 0; k < 50; ++k) kv::new_printer_status(p.get(), s);
  // Entries are reused for known texts; otherwise the fifty repeats would have added 150 entries
  // to NORMAL.
  EXPECT_EQ(normal->last, before + 3);
  EXPECT_EQ(keys(st->general), (std::vector<std::string>{"UNKNOWN_CRI0", "UNKNOWN_CRI1", "UNKNOWN_DEFULT0"}));

  // A new text is a new status; one without text is left out.
  s.snmp = {escape(3, 9, 1, 77, "Fuser fault again"), escape(4, 1, 1, 1, std::nullopt), escape(1, 1, 1, 1, "x"),
            escape(4, 2, 2, 2, "w")};
  kv::new_printer_status(p.get(), s);
  // The identifier of "Fuser fault again" is the same as before, but its new text earns the next
  // number, CRI2. The class 4 status without text uses up no number, so "w" becomes WRN0. The list
  // is sorted, so WRN0 stands before OTH0 although it was reported after it.
  EXPECT_EQ(keys(st->general), (std::vector<std::string>{"UNKNOWN_CRI2", "UNKNOWN_WRN0", "UNKNOWN_OTH0"}));
}

// Steps one record through the report types in turn, so each step starts from the state the
// previous one left; changed and pending are set by hand where an untouched or cleared value has
// to be visible.
TEST_F(StatusModel, ReportTypesSetTheRecordState) {
  auto p = printer(8);
  auto* st = kv::printer_status(p.get());
  kv::new_printer_status(p.get(), basic(1, 16));
  EXPECT_EQ(st->down, 0);
  EXPECT_EQ(st->changed, 1);
  st->changed = 0;

  // Informational reports leave pending and down alone.
  st->pending = 1;
  kv_status info;
  info.kind = 3;
  info.items = {item(2, 1, 4, 7, 3)};
  kv::new_printer_status(p.get(), info);
  // A type 3 report replaces the info list alone; R16 from the earlier basic report stays in the
  // general list.
  EXPECT_EQ(st->pending, 1);
  EXPECT_EQ(keys(st->general), std::vector<std::string>{"R16"});
  EXPECT_EQ(keys(st->info), std::vector<std::string>{"IA2L1IO4C7T2N3"});

  // An unknown report type changes nothing and says so.
  st->changed = 0;
  testing::internal::CaptureStdout();
  kv::new_printer_status(p.get(), basic(7, 0));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unknown Status Type: 7"), std::string::npos);
  EXPECT_EQ(st->changed, 0);
  EXPECT_EQ(keys(st->general), std::vector<std::string>{"R16"});

  // Type 0: down.
  kv::new_printer_status(p.get(), basic(0, 0));
  EXPECT_EQ(st->down, 1);
  EXPECT_EQ(st->pending, 0);
  EXPECT_TRUE(keys(st->general).empty());
  EXPECT_TRUE(keys(st->info).empty());

  // "Printer changed": lists emptied, neither pending nor down.
  kv::new_printer_status(p.get(), basic(1, 16));
  st->pending = 2;
  kv_status changed = basic(1, 0);
  // The state outranks the flags: without it a value of 0 would have put R0 into the general list.
  changed.state = kv::KV_STATE_CHANGED;
  kv::new_printer_status(p.get(), changed);
  EXPECT_TRUE(keys(st->general).empty());
  EXPECT_EQ(st->pending, 0);
  EXPECT_EQ(st->down, 0);
}

// A report for a printer without a STATUS property returns 0, and a null record shows the same
// text, 2013, as a record that has had no report.
TEST_F(StatusModel, APrinterWithoutStatusIsDown) {
  auto p = printer(8, 1, false);
  EXPECT_EQ(kv::new_printer_status(p.get(), basic(1, 0)), 0);
  EXPECT_EQ(kv::status_alert_level(kv::printer_status(p.get())), kv::ALERT_DOWN);
  EXPECT_EQ(kv::printer_status_text(nullptr), kv::nls_message(2013));
}

TEST_F(StatusModel, TheEntryOnShowAndItsLevel) {
  auto p = printer(8);
  auto* st = kv::printer_status(p.get());
  // No report yet: down.
  EXPECT_EQ(kv::status_alert_level(st), kv::ALERT_DOWN);
  EXPECT_EQ(kv::printer_status_text(st), kv::nls_message(2013));
  st->pending = 1;
  // The waiting text 2023 takes the place of the down text 2013 while a reply is pending.
  EXPECT_EQ(kv::printer_status_text(st), kv::nls_message(2023));
  st->pending = 0;

  // General top without alert, info top with an alert: the info entry is on show.
  kv::new_printer_status(p.get(), basic(1, 0));  // R0, priority 100, no alert
  kv_status info;
  info.kind = 3;
  info.items = {item(2, 1, 4, 7, 3)};  // priority 700, no alert
  kv::new_printer_status(p.get(), info);
  // R0 has priority 100 and the informational entry 700, and the lower number wins.
  EXPECT_EQ(st->top->key, "R0");  // both without alert: the lower priority
  kv::new_printer_status(p.get(), basic(1, 8));  // R8: priority 800, no alert
  // The general report replaced R0 by R8 with priority 800, so the informational entry with 700,
  // still in its own list, comes out on top.
  EXPECT_EQ(st->top->key, "IA2L1IO4C7T2N3");
  // This changes the shared definition, which the info list refers to. The next general report
  // picks the top entry anew from both lists, and an alert now beats the lower priority of R0.
  kv::node_payload<kv::status_entry>(kv::find_status_def("IA2L1IO4C7T2N3", 8))->alert = 1;
  kv::new_printer_status(p.get(), basic(1, 0));
  EXPECT_EQ(st->top->key, "IA2L1IO4C7T2N3");
  EXPECT_EQ(kv::status_alert_level(st), 1);
  EXPECT_EQ(kv::printer_status_text(st), "Bin 4 full");

  // Nothing on show after an escape text: not down.
  kv::new_printer_status(p.get(), basic(1, 3));
  kv_status none;
  none.kind = 3;
  kv::new_printer_status(p.get(), none);
  // Flags 3 have no definition and the informational report is empty, so both lists are empty. The
  // basic report cleared down, yet having no entry on show still counts as down until an escape
  // text has been seen.
  EXPECT_EQ(st->top, nullptr);
  EXPECT_EQ(kv::status_alert_level(st), kv::ALERT_DOWN);
  st->escape_text_seen = 1;
  EXPECT_EQ(kv::status_alert_level(st), 0);
}

// Entries with a nonzero alert come first, and within both groups the lower priority leads: f with
// 10 before b and e with 800, then d with 50 before a and c with 100. The size of the alert does
// not matter, as e with 3 stays behind b with 1, and equal priorities keep their given order.
TEST_F(StatusModel, AlertsStandBeforeOtherEntries) {
  auto add = [](const char* line) { return kv::add_status_def("NORMAL", kv::new_status_entry(line, line, "")); };
  kv::ptr_list list;
  for (const char* line : {"a 0 100 0 0", "b 0 800 0 1", "c 0 100 0 0", "d 0 50 0 0", "e 0 800 0 3", "f 0 10 0 1"})
    kv::list_append(&list, add(line));
  kv::sort_statuses(&list);
  EXPECT_EQ(keys(list), (std::vector<std::string>{"f", "b", "e", "d", "a", "c"}));
}

struct sent {
  kv::kv_adapter address;
  kv::kv_user_data data;
};
// The recorders are plain functions, so their calls are kept outside the fixture. SetUp does not
// touch these lists; a test that uses them has to clear them first.
std::vector<sent> registered_calls, unregistered_calls;
int fake_register(const kv::kv_adapter& a, kv::kv_callback, kv::kv_user_data d) {
  registered_calls.push_back({a, d});
  return 1;
}
int fake_unregister(const kv::kv_adapter& a, kv::kv_callback, kv::kv_user_data d) {
  unregistered_calls.push_back({a, d});
  return 1;
}

// Follows one printer from a failed registration through a successful one, a repeated one and two
// unregistrations, checking the flags after the steps that may change them.
TEST_F(StatusModel, RegistersForStatusOnce) {
  registered_calls.clear();
  unregistered_calls.clear();
  auto p = printer(8, 4);
  auto* st = kv::printer_status(p.get());
  // Without a bound builder nothing is sent and nothing waits for a reply.
  EXPECT_LT(kv::register_status(p.get(), nullptr), 0);
  EXPECT_EQ(st->registered, 0);
  EXPECT_EQ(st->pending, 0);

  kv::request_builders().register_status = fake_register;
  kv::request_builders().unregister_status = fake_unregister;
  // Puts R16 on show first, so that the emptied list and the missing top entry after registering
  // prove the old status was dropped.
  kv::new_printer_status(p.get(), basic(1, 16));
  EXPECT_EQ(kv::register_status(p.get(), nullptr), 1);
  ASSERT_EQ(registered_calls.size(), 1u);
  EXPECT_EQ(registered_calls[0].data, 4);
  EXPECT_EQ(registered_calls[0].address, p->address.address);
  EXPECT_EQ(st->registered, 1);
  EXPECT_EQ(st->down, 1);
  // A fresh registration counts as down and pending until a report arrives; pending decides the
  // text, so 2023 is shown and not 2013.
  EXPECT_EQ(st->pending, 1);
  EXPECT_EQ(st->top, nullptr);
  EXPECT_TRUE(keys(st->general).empty());
  EXPECT_EQ(kv::printer_status_text(st), kv::nls_message(2023));

  EXPECT_EQ(kv::register_status(p.get(), nullptr), 0);  // already registered
  EXPECT_EQ(registered_calls.size(), 1u);
  kv::unregister_status(p.get(), nullptr);
  EXPECT_EQ(unregistered_calls.size(), 1u);
  EXPECT_EQ(st->registered, 0);
  EXPECT_EQ(st->pending, 0);
  kv::unregister_status(p.get(), nullptr);  // not registered: nothing sent
  EXPECT_EQ(unregistered_calls.size(), 1u);

  auto bare = printer(8, 5, false);
  // With no status record to hold the registration, the call returns 0 and sends nothing.
  EXPECT_EQ(kv::register_status(bare.get(), nullptr), 0);
  EXPECT_EQ(registered_calls.size(), 1u);
}

// A name is read as a kind, a colon and a colour. "Black TONER:black" shows that words may stand
// before the kind. DRUM is not a kind with a text, and "paper" has no colon, so both give nothing.
TEST_F(StatusModel, SupplyNamesByKindAndColour) {
  kv::node_ptr fg;
  kv::kv_printer_info info;
  auto supply = [&](uint8_t n, const char* name) {
    kv::kv_supply s;
    s.number = n;
    s.name = name;
    info.supplies.push_back(s);
  };
  supply(1, "Black TONER:black");
  supply(2, "INK:photocyan");
  supply(3, "DRUM:yellow");
  supply(4, "paper");
  supply(5, "INK:DRUM:magenta");
  supply(1, "INK:cyan");  // a later supply with the same number is not looked at
  fg = kv::new_fullgui_property(&info, 0);
  auto* prop = kv::node_payload<kv::fullgui_property>(fg.get());
  // Number 1 is listed twice; the first match, the black toner, decides, and the later "INK:cyan"
  // has no effect.
  EXPECT_EQ(kv::supply_name_text(1, prop), kv::nls_message(2572));
  EXPECT_EQ(kv::supply_name_text(2, prop), kv::nls_message(2570));
  EXPECT_EQ(kv::supply_name_text(3, prop), std::nullopt);
  EXPECT_EQ(kv::supply_name_text(4, prop), std::nullopt);
  EXPECT_EQ(kv::supply_name_text(5, prop), std::nullopt);  // ":DRUM:magenta" is no colour
  EXPECT_EQ(kv::supply_name_text(9, prop), std::nullopt);
  EXPECT_EQ(kv::supply_name_text(1, nullptr), std::nullopt);
}

// For models 8, 15 and 21 the columns are TOTAL_LEVELS, CUR_LEVEL, TONER_CAPACITY and
// PAGES_PRINTED, with "Not Available" for a missing one. Model 13 fills the first two from its dot
// counts and leaves the others empty, ignoring TOTAL_LEVELS. Values are cut to 19 characters, as
// the 24-digit level shows. Supplies 0 and 11, and model 30, store nothing.
TEST_F(StatusModel, SupplyLevelsByModel) {
  using row = kv::supply_row;
  const std::string na = "Not Available";
  const struct {
    uint16_t model;
    int index;
    const char* text;
    std::optional<row> want;
  } cases[] = {
      {8, 1, "TOTAL_LEVELS=10:CUR_LEVEL=8:PAGES_PRINTED=1200", row{"10", "8", na, "1200"}},
      {21, 2, "TONER_CAPACITY=6000:X=1", row{na, na, "6000", na}},
      {9, 5, "TOTAL_LEVELS=10", std::nullopt},   // supply 5 of these models is not a toner
      {15, 5, "TOTAL_LEVELS=10", row{"10", na, na, na}},
      {13, 3, "MAX_DOT_COUNT=99:CURR_DOT_COUNT=12:TOTAL_LEVELS=5", row{"99", "12", "", ""}},
      {8, 1, "CUR_LEVEL=123456789012345678901234", row{na, "1234567890123456789", na, na}},
      {8, 1, "", row{na, na, na, na}},
      {8, 0, "TOTAL_LEVELS=10", std::nullopt},
      {8, 11, "TOTAL_LEVELS=10", std::nullopt},
      {30, 1, "TOTAL_LEVELS=10", std::nullopt},
  };
  int32_t number = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.index << " " << c.text);
    // Supply tables are found by printer number, so a new number for each case, from 101 up, keeps
    // rows of earlier cases out of the comparison.
    auto p = printer(c.model, ++number);
    kv::update_supply_levels(c.text, c.index, p.get());
    const kv::supply_table* t = kv::printer_supplies(number);
    if (!c.want) {
      // A refused update may leave no table or an untouched row. The clamp keeps the lookup inside
      // the ten rows: index 0 checks the first row and 11 the last.
      EXPECT_TRUE(!t || (*t)[static_cast<size_t>(std::clamp(c.index, 1, 10) - 1)] == row{});
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((*t)[static_cast<size_t>(c.index - 1)], *c.want);
  }
}

// The item's index names the supply, so index 2 fills row 1, and CUR_LEVEL goes to column 1. The
// same item also becomes an ordinary key in the general list.
TEST_F(StatusModel, SupplyLevelTextsInExtendedReports) {
  auto p = printer(8, 7);
  kv_status s;
  s.kind = 2;
  kv_status_item levels = item(224, 1, 2, 0);
  levels.type = 4;
  levels.text = "TOTAL_LEVELS=10:CUR_LEVEL=3";
  s.items = {levels};
  kv::new_printer_status(p.get(), s);
  const kv::supply_table* t = kv::printer_supplies(7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ((*t)[1][1], "3");
  EXPECT_EQ(keys(kv::printer_status(p.get())->general), std::vector<std::string>{"EA224L1I2C0"});
}

TEST_F(StatusModel, MissingDefinitionFilesLeaveEveryKeyUnknown) {
  kvtest::TestRoot empty;
  // SetUp has already read definitions, so they are dropped before reading again from a root that
  // has no files.
  kv::detail::reset_def_files_for_tests();
  kv::detail::reset_status_model_for_tests();
  kv::read_status_defs();
  ASSERT_NE(kv::status_section("NORMAL"), nullptr);
  // NORMAL exists even without a file, just empty. The key R0 is then not found, nothing goes on
  // show, and the printer reads as down.
  EXPECT_EQ(kv::status_section("NORMAL")->last, -1);
  auto p = printer(8);
  kv::new_printer_status(p.get(), basic(1, 0));
  EXPECT_EQ(kv::printer_status_text(kv::printer_status(p.get())), kv::nls_message(2013));
}

}  // namespace
