// Settings menus built from tag/value replies: one item per pair by the tag's type and access.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/hooks_admin.h"
#include "admin/navigation.h"
#include "appcore_fixture.h"
#include "printerlist/plutil.h"
#include "printerlist/printerlist.h"
#include "printerlist/tagmenu.h"
#include "tdd/tdd.h"
#include "test_hooks.h"

namespace {

using namespace kv;

// Feeds tag/value replies to tagMenuCallback() and inspects the node it leaves active. A test
// first adds its definitions to the global tag_table(), then reply() wraps the pairs in an event,
// and item() picks single entries out of the resulting menu. The 7 given to the callback is the
// number of the printer that SetUp puts in the list. Mode 3, set there too, gives fields that can
// be edited, and mode 1 gives plain lines. Table, printer lists and navigation are shared between
// tests, so the fixture clears them.
tag_def def(uint16_t index, const char* name, uint8_t type, uint8_t access, std::vector<tag_value_name> values = {}) {
  tag_def d;
  d.command = 5;
  d.subcommand = 0;
  d.tag_index = index;
  d.name = name;
  d.description = std::string("Label of ") + name;
  d.type = type;
  d.access = access;
  d.values = std::move(values);
  return d;
}

class TagMenu : public appcore::AppCore {
 protected:
  void SetUp() override {
    appcore::AppCore::SetUp();
    detail::reset_printerlist_for_tests();
    detail::reset_tagmenu_for_tests();
    init_printer_lists();
    auto p = new_printer_from_address(kv_adapter{}, 7);
    p->host = std::make_unique<host_entry>();
    // This name comes back as the label of the settings menu.
    p->host->name = "lab1";
    kvtest::hooks().printers = bound_printer_list();
    list_append(getPrinterList(), new_printer_node(std::move(p)));
    set_mode(3);
    tag_table().clear();
  }
  void TearDown() override {
    tag_table().clear();
    detail::reset_navigation_for_tests();
    free_printer_lists();
    detail::reset_printerlist_for_tests();
    appcore::AppCore::TearDown();
  }
  void add(tag_def d) {
    // The size is taken before the push, so it is the position the new definition is about to get.
    // Definitions therefore stand in the order they were added, and the tests rely on that when
    // they change one by position.
    tag_table().by_index[d.tag_index] = tag_table().defs.size();
    tag_table().defs.push_back(std::move(d));
  }
  // The node the reply queued.
  node* reply(const tag_var_list& vars) {
    kv_event e;
    e.kind = KV_EV_TAG_VARS;
    e.tag_vars = vars;
    // Cleared first, so that the 1 expected below can only come from this callback.
    setRequestDone(0);
    tagMenuCallback(&e, 7);
    EXPECT_EQ(getRequestDone(), 1);
    return active_node();
  }
  // Null means either that the node is no menu or that the menu has too few items.
  static const node* item(node* menu, int i) {
    const auto* m = node_payload<menu_node>(menu);
    return m && i < m->no_of_items ? &m->items[static_cast<size_t>(i)] : nullptr;
  }
};

// Numbers travel in value and strings in text; an address goes in ip, which the caller sets
// afterwards.
tag_var var(uint16_t index, uint32_t value, std::string text = {}) {
  tag_var v;
  v.tag_index = index;
  v.value = value;
  v.text = std::move(text);
  return v;
}

TEST_F(TagMenu, EveryTypeGivesItsItem) {
  add(def(1, "area_more", TAG_INFORMATION, 1));
  add(def(2, "contact", TAG_STRING, 2));
  add(def(3, "timeout", TAG_BYTE, 3));
  add(def(4, "offset", TAG_INTEGER, 2));
  add(def(5, "gateway", TAG_IP_ADDRESS, 2));
  add(def(6, "speed", TAG_FLOAT, 2));
  add(def(7, "protocol", TAG_ENUM_BYTE, 2, {{1, "TCP"}, {2, "IPX"}, {3, "Apple"}}));
  add(def(8, "flags", TAG_MASK_BYTE, 2, {{1, "one"}, {2, "two"}, {3, "three"}}));
  add(def(9, "location", TAG_STRING, 1));
  add(def(10, "hidden", TAG_STRING, 9));
  // Positions start at 0 and the tag indexes above at 1, so defs[2] is timeout, defs[3] is offset
  // and defs[1] is contact.
  tag_table().defs[2].min = 0;
  // The bound is stored unsigned: -100 becomes 4294967196 and has to be read back as signed to
  // give the -100 expected in min_range.
  tag_table().defs[3].min = static_cast<uint32_t>(-100);
  tag_table().defs[3].max = 100;
  tag_table().defs[1].max_length = 8;
  tag_var gw = var(5, 0);
  gw.ip = {10, 1, 2, 3};
  // offset arrives as 16 bits: 0xfff6 is 65526, and 65526 - 65536 gives the -10 expected in the
  // field.
  node* menu = reply({var(1, 0), var(2, 0, "alice"), var(3, 30), var(4, 0xfff6), gw, var(6, 1), var(7, 2), var(8, 5),
                      var(9, 0, "hall"), var(10, 0, "x")});
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->kind, NODE_MENU);
  const auto* m = node_payload<menu_node>(menu);
  EXPECT_EQ(m->label, "lab1");
  EXPECT_EQ(m->tag, "0");
  // The 5 and the 0 are the command and subcommand that def() puts in each definition.
  EXPECT_EQ(m->help, "Help_Menu_5.0");
  EXPECT_EQ(m->next_ptr, "set_menu()");
  // A pair that cannot be shown still takes a slot as NODE_EMPTY, so slot numbers keep matching
  // the order of the reply.
  ASSERT_EQ(m->no_of_items, 10);

  // The values of a mask are bit numbers counted from 1: 5 is binary 101, so bits 1 and 3 give
  // "one | three", shown as a line even with access 2. location is a string like contact, but its
  // access 1 makes it a line instead of a field, and access 9 leaves hidden empty.
  const struct {
    int slot;
    int32_t kind;
    std::string shown;  // info value, field text or chosen label
  } cases[] = {
      {0, NODE_ACTION, ""},      {1, NODE_STRING, "alice"}, {2, NODE_NUMBER, "30"}, {3, NODE_NUMBER, "-10"},
      {4, NODE_STRING, "10.1.2.3"}, {5, NODE_EMPTY, ""},     {6, NODE_SCLIST, "IPX"}, {7, NODE_INFO, "one | three"},
      {8, NODE_INFO, "hall"},    {9, NODE_EMPTY, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    const node* n = item(menu, c.slot);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, c.kind);
    EXPECT_EQ(n->name, "");
    // Each payload check applies only to nodes of its own kind; for action and empty nodes the
    // kind and the empty name are all that is compared.
    if (const auto* s = node_payload<string_node>(n)) {
      EXPECT_EQ(s->current, c.shown);
    }
    if (const auto* num = node_payload<number_node>(n)) {
      EXPECT_EQ(num->text, c.shown);
    }
    if (const auto* i = node_payload<info_line>(n)) {
      EXPECT_EQ(i->value, c.shown);
    }
    if (const auto* l = node_payload<sclist_node>(n)) {
      EXPECT_EQ(l->items[static_cast<size_t>(l->current)].label, c.shown);
    }
  }
  const auto* a = node_payload<action_node>(item(menu, 0));
  EXPECT_EQ(a->action, "build_information_araea()");
  // -1 stands for no array element; the array test below expects the element's index here.
  EXPECT_EQ(a->value3, -1);
  const auto* text = node_payload<string_node>(item(menu, 1));
  EXPECT_EQ(text->tag, "contact");
  EXPECT_EQ(text->help, "Help_contact");
  EXPECT_EQ(text->max_length, 8);
  EXPECT_EQ(node_payload<string_node>(item(menu, 4))->validation_function, "valid_ip()");
  const auto* offset = node_payload<number_node>(item(menu, 3));
  EXPECT_EQ(offset->min_range, -100);
  EXPECT_EQ(offset->max_range, 100);
  const auto* proto = node_payload<sclist_node>(item(menu, 6));
  ASSERT_EQ(proto->no_of_items, 3);
  // value holds the enum number as text, while label holds the name shown.
  EXPECT_EQ(proto->items[2].value, "3");
}

TEST_F(TagMenu, ListerShowsEveryFieldAsALine) {
  add(def(2, "contact", TAG_STRING, 2));
  add(def(3, "timeout", TAG_BYTE, 3));
  add(def(7, "protocol", TAG_ENUM_BYTE, 2, {{1, "TCP"}, {2, "IPX"}}));
  // Replaces the fixture's mode 3, so that even tags with access 2 and 3, fields in the test
  // above, become lines.
  set_mode(1);
  node* menu = reply({var(2, 0, "alice"), var(3, 30), var(7, 1)});
  const std::vector<std::string> values = {"alice", "30", "TCP"};
  for (int i = 0; i < 3; ++i) {
    const auto* line = node_payload<info_line>(item(menu, i));
    ASSERT_NE(line, nullptr) << i;
    EXPECT_EQ(line->value, values[static_cast<size_t>(i)]);
  }
}

TEST_F(TagMenu, WarrantyYearsAndArrays) {
  add(def(1, "printer_warranty_2", TAG_BYTE, 2));
  add(def(2, "printer_warranty_1", TAG_BYTE, 2));
  add(def(3, "entry", TAG_INDEX_OF_ARRAY, 1));
  add(def(4, "entry_more", TAG_INFORMATION_PARAM, 1));
  add(def(5, "entry_end", TAG_END_ARRAY, 1));
  // printer_warranty_2 is sent as years after 1996: 5 is shown as 2001, and the largest byte, 255,
  // gives the upper limit 1996 + 255 = 2251. printer_warranty_1 is a byte as well but is limited
  // to 12. The pair with value 4 opens an array element, and the action after it takes over that
  // 4.
  node* menu = reply({var(1, 5), var(2, 3), var(3, 4), var(4, 0), var(5, 0)});
  const auto* year = node_payload<number_node>(item(menu, 0));
  ASSERT_NE(year, nullptr);
  EXPECT_EQ(year->text, "2001");
  EXPECT_EQ(year->min_range, 1996);
  EXPECT_EQ(year->max_range, 2251);
  EXPECT_EQ(node_payload<number_node>(item(menu, 1))->max_range, 12);
  EXPECT_EQ(node_payload<array_index>(item(menu, 2))->index, 4);
  // The information area of an array element asks for that element.
  EXPECT_EQ(node_payload<action_node>(item(menu, 3))->value3, 4);
  EXPECT_EQ(item(menu, 4)->kind, NODE_ARRAY_END);

  // An edited year goes back as the years after 1996.
  auto* edited = node_payload<number_node>(item(menu, 0));
  // Number and text are changed together, so that they agree whichever of them is read.
  edited->value = 2003;
  edited->text = "2003";
  std::optional<tag_var_list> chain = collectChangedValues(node_payload<menu_node>(menu));
  ASSERT_TRUE(chain);
  // Found by tag index, so the test does not depend on how many pairs are sent or in what order.
  // 2003 - 1996 gives the 7 expected.
  const auto sent = std::find_if(chain->begin(), chain->end(), [](const tag_var& v) { return v.tag_index == 1; });
  ASSERT_NE(sent, chain->end());
  EXPECT_EQ(sent->value, 7u);
}

TEST_F(TagMenu, ErrorTextIsReportedAndLeavesNoGap) {
  add(def(1, "tag_error", TAG_STRING, 1));
  add(def(2, "contact", TAG_STRING, 1));
  node* menu = reply({var(1, 0, "area not supported"), var(2, 0, "bob")});
  // The error pair becomes a message and takes no slot, unlike an empty item, so contact moves up
  // to slot 0.
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kvtest::hooks().messages[0].text, "area not supported");
  EXPECT_EQ(kvtest::hooks().messages[0].code, "HSPS");
  EXPECT_EQ(node_payload<info_line>(item(menu, 0))->value, "bob");
}

TEST_F(TagMenu, RepliesWithoutUsablePairsSayNoInformation) {
  add(def(3, "entry", TAG_INDEX_OF_ARRAY, 1));
  add(def(2, "contact", TAG_STRING, 1));
  // An empty reply, an array index alone, and an index followed by a string with no end-of-array
  // pair. The last gives the same single line, although it does hold a value.
  for (const tag_var_list& vars : {tag_var_list{}, tag_var_list{var(3, 1)}, tag_var_list{var(3, 1), var(2, 0, "x")}}) {
    // Without this, active_node() could return the node of the reply before.
    detail::reset_navigation_for_tests();
    node* n = reply(vars);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, NODE_INFO);
    EXPECT_EQ(n->name, "area");
    EXPECT_EQ(node_payload<info_line>(n)->label, "No information available.");
  }
}

TEST_F(TagMenu, OtherRepliesGoToTheDispatcher) {
  kv_event e;
  e.kind = KV_EV_ACK;
  // The acknowledgement must still set the done flag, but no node may be queued for it.
  setRequestDone(0);
  tagMenuCallback(&e, 7);
  EXPECT_EQ(getRequestDone(), 1);
  EXPECT_EQ(active_node(), nullptr);
}

}  // namespace
