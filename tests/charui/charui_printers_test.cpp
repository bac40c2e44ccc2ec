// The printer list on a terminal: printers in trouble first, marked and in reverse video; only
// printers with an operator panel take a number.
#include <string>

#include "printerlist/printerlist.h"
#include "charui_fixture.h"
#include "common/lists.h"
#include "definitions/status_model.h"
#include "test_hooks.h"

namespace {

using charuitest::Terminal;

struct Printers {
  std::unique_ptr<kv::ptr_list> list = kv::new_list(4);
  std::vector<kv::node_ptr> nodes;
  std::vector<std::unique_ptr<kv::status_entry>> entries;

  void add(const std::string& name, int number, int alert, bool panel) {
    auto rec = std::make_shared<kv::printer_record>();
    rec->number = number;
    rec->host = std::make_unique<kv::host_entry>();
    rec->host->name = name;
    rec->address.features = panel ? kv::REG_OPPANEL : 0;
    kv::node* st = kv::new_status_property(rec.get());
    auto entry = std::make_unique<kv::status_entry>();
    entry->alert = alert;
    entry->text1 = alert ? "Down" : "Ready";
    kv::payload_as<kv::status_record>(st)->top = entry.get();
    entries.push_back(std::move(entry));
    nodes.push_back(kv::new_node(kv::NODE_PRINTER, rec, name));
    kv::list_append(list.get(), nodes.back().get());
  }
};

TEST_F(Terminal, PrinterListShowsTroubleFirst) {
  use(kv::DISPLAY_SCREEN, 24, 80, true, "xterm");
  Printers p;
  p.add("alpha", 1, 0, true);
  p.add("bravo", 2, kv::ALERT_DOWN, true);
  p.add("charlie", 3, 0, false);
  kvtest::hooks().current = p.list.get();
  ASSERT_EQ(kv::charShowPrinterList(nullptr), 1);
  std::string o = out();
  size_t a = o.find("alpha"), b = o.find("bravo"), c = o.find("charlie");
  ASSERT_NE(b, std::string::npos) << o;
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(b, a);
  EXPECT_LT(a, c);
  // The error line: mark, number, reverse video around it.
  size_t line_start = o.rfind("\r\n", b) + 2;
  EXPECT_EQ(o.substr(line_start, 4), "\033[7m") << o.substr(line_start, 20);
  EXPECT_EQ(o.substr(line_start + 4, 6), "E  2) ");
  // A printer without a panel is listed without a number.
  size_t c_start = o.rfind("\r\n", c) + 2;
  EXPECT_EQ(o.substr(c_start, 6), "      ");
  const std::vector<int32_t>& map = kv::getLineNumberMap();
  ASSERT_EQ(map[0], 3);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 2);
  EXPECT_EQ(map[3], 0);
  EXPECT_EQ(kv::getPrinterIndexMap()[0], 1) << "display position 0 is bravo";
  EXPECT_TRUE(kv::hintOffered(kv::HINT_NUMBERED_ITEM));

  // Typing the number of a printer without a panel selects nothing.
  std::string line = "3";
  kv::setHintBits(kv::HINTS_DEFAULT);
  EXPECT_EQ(kv::applyTypedLine(line, kv::getEmptyNode()), 0);
  kvtest::hooks().current = nullptr;
}

TEST_F(Terminal, LargePrinterNumbersCanBeTyped) {
  Printers p;
  p.add("alpha", 7, 0, true);
  p.add("omega", 12345, 0, true);
  kvtest::hooks().current = p.list.get();
  ASSERT_EQ(kv::charShowPrinterList(nullptr), 1);
  out();
  kv::node* list = kv::getEmptyNode();
  list->kind = kv::NODE_PRINTERS;
  EXPECT_EQ(kv::lineLimit(list, false), 5u);
  std::string line = "12345";
  EXPECT_EQ(kv::applyTypedLine(line, list), 1);
  EXPECT_EQ(kv::getSelectedPrinter(), 1) << "the index of omega in the current list";
  kv::setSelectedPrinter(-1);
  list->kind = kv::NODE_EMPTY;
  kvtest::hooks().current = nullptr;
}

}  // namespace
