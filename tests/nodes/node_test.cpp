// Node model: allocation, constructors and their refusals, item arrays, printer records, hosts
// and tag values from texts.
#include <gtest/gtest.h>

#include "nodes/node.h"
#include "tdd/tdd.h"
#include "test_hooks.h"

namespace kv {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Runs the node constructors and helpers directly and checks both what they build and how they
// refuse. Three process-wide things are replaced along the way: the allocation seams, the host
// resolver and the tag table; tests that replace one put it back at their end, because the next
// test shares it. Allocation trouble is read from the hooks' message list, constructor refusals
// from captured stdout, and unknown tags from captured stderr. Several helpers hand back shared
// payloads, so pointer comparisons tell sharing from copying.
TEST(NodeAllocMem, RetriesElevenTimesWithGrowingSleepsThenReports) {
  kvtest::reset_hooks();
  std::vector<unsigned> sleeps;
  // The first seam returns true to make an attempt fail. The second receives each sleep length and
  // records it, so the waits of 110 in total (5 up to 15) show up as numbers.
  detail::set_alloc_seams([](size_t) { return true; }, [&](unsigned s) { sleeps.push_back(s); });
  auto block = alloc_mem(64);
  // The seams go back before any expectation runs: an ASSERT that fails leaves the test at once,
  // and the sleep seam holds a reference to the local sleeps vector.
  detail::set_alloc_seams(nullptr, nullptr);

  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(sleeps, (std::vector<unsigned>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  const auto& m = kvtest::hooks().messages;
  // Eleven warnings plus one final report make 12. This is an ASSERT because the lines below index
  // up to m[11].
  ASSERT_EQ(m.size(), 12u);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(m[i].code, "MAF");
    EXPECT_EQ(m[i].text, "WARNING: unable to allocate memory; trying again.\n");
  }
  EXPECT_EQ(m[11].code, "IME");
  EXPECT_EQ(m[11].type, 1);
  // The report names the file that called alloc_mem, not the one that implements it. The line
  // number itself is not compared, so code in this test can move freely.
  EXPECT_NE(m[11].text.find("INTERNAL ERROR: Memory allocation error in file node_test.cpp at line "),
            std::string::npos)
      << m[11].text;
}

TEST(NodeAllocMem, SucceedsAfterARetryZeroFilled) {
  kvtest::reset_hooks();
  int attempts = 0;
  std::vector<unsigned> sleeps;
  // Attempts 1 and 2 fail because the counter is still below 3, and the third succeeds. That
  // leaves two sleeps, 5 and 6, and two warnings with no final error report.
  detail::set_alloc_seams([&](size_t) { return ++attempts < 3; }, [&](unsigned s) { sleeps.push_back(s); });
  auto block = alloc_mem(16);
  detail::set_alloc_seams(nullptr, nullptr);
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(sleeps, (std::vector<unsigned>{5, 6}));
  EXPECT_EQ(kvtest::hooks().messages.size(), 2u);
}

// A null block is therefore not proof of a failed allocation: size zero gives the same result
// without a retry or a message.
TEST(NodeAllocMem, SizeZeroGivesNothingSilently) {
  kvtest::reset_hooks();
  EXPECT_EQ(alloc_mem(0), nullptr);
  EXPECT_TRUE(kvtest::hooks().messages.empty());
}

TEST(NodeTexts, NullHelpers) {
  // A null sorts after a text: 1 when it stands on the left, -1 on the right, and two nulls are
  // equal.
  EXPECT_EQ(null_strcmp(nullptr, "a"), 1);
  EXPECT_EQ(null_strcmp("a", nullptr), -1);
  EXPECT_EQ(null_strcmp(nullptr, nullptr), 0);
  EXPECT_LT(null_strcmp("a", "b"), 0);
  EXPECT_EQ(null_strlen(nullptr), 0u);
  // Duplicating null gives an absent value rather than an empty text, so the difference survives
  // the copy; new_string below turns null into an empty text instead.
  EXPECT_EQ(null_strdup(nullptr), std::nullopt);
  EXPECT_EQ(new_string(3, "abcdef"), "abc");
  EXPECT_EQ(new_string(3, nullptr), "");
  EXPECT_EQ(copy_bytes("abc", 0), std::nullopt);
  // The length has to be passed on both sides, since a text read up to its first zero byte would
  // end after the a.
  EXPECT_EQ(copy_bytes(std::string("a\0b", 3).c_str(), 3), std::string("a\0b", 3));
  // The first word holds the size less one, so 3 gives 2, and the remaining words start at zero.
  EXPECT_EQ(new_word_array(3), (std::vector<int32_t>{2, 0, 0}));
}

TEST(StringNode, Refusals) {
  struct Case {
    const char* what;
    const char* def;
    const char* include;
    const char* exclude;
    int max;
    const char* message;
  };
  // The first case has a six-character default against a maximum of 5. In the second, the dash
  // stands in both character sets, and one shared character is enough for a refusal.
  const Case cases[] = {
      {"default too long", "abcdef", "", "", 5,
       "Error: Maximum length of this field is less than the length of the default string.\n"},
      {"overlapping sets", "", "ab-", "x-", 10, "Overlapping include and exclude characters\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own capture, opened before the constructor runs, so the comparison covers
    // the whole output of that one refusal.
    CaptureStdout();
    auto f = new_string_node("L", "P", "t", "h", "n", c.def, 0, c.include, c.exclude, c.max, "", "");
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(GetCapturedStdout(), c.message);
  }
}

TEST(StringNode, DefaultFillsBuffersExceptOneBlank) {
  // Three characters against a maximum of 3 is the boundary: a default that exactly fills the
  // field is accepted, and it goes into both current and saved.
  auto f = new_string_node("L", "P", "t", "h", "n", "abc", 1, "", "", 3, "valid_ip()", "pc");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->current, "abc");
  EXPECT_EQ(f->saved, "abc");

  // A single blank is a way to ask for an empty field: both buffers start empty while
  // default_string still keeps the blank.
  auto blank = new_string_node("L", "P", "t", "h", "n", " ", 1, "", "", 3, "", "");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->current, "");
  EXPECT_EQ(blank->saved, "");
  EXPECT_EQ(blank->default_string, " ");
}

TEST(NumberNode, WidthTextAndRefusals) {
  // The width follows from the range and not from the default: the maximum 1000 has four digits
  // and the width comes out as 5, though 250 needs only three.
  auto f = new_number_node("L", "P", "t", "h", "n", 250, 2, 0, 1000, "", "", 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 5);
  EXPECT_EQ(f->text, "250");
  EXPECT_EQ(f->value, 250);
  EXPECT_EQ(f->saved, 250);

  // A negative default shows as itself and fits the width.
  auto neg = new_number_node("L", "P", "t", "h", "n", -5, 0, -100, 10, "", "", 0);
  ASSERT_NE(neg, nullptr);
  EXPECT_EQ(neg->text, "-5");
  // The lower bound -100 takes four characters with its sign, so the width must count the minimum
  // as well as the maximum.
  EXPECT_GE(neg->width, 4);

  CaptureStdout();
  // The default 0 lies outside 5 to 1 too, so the expected message also fixes the order of the
  // checks: the range itself is judged before the default.
  EXPECT_EQ(new_number_node("L", "P", "t", "h", "n", 0, 0, 5, 1, "", "", 0), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Error: Minimum Range is greater than maximum range.\n");
  CaptureStdout();
  EXPECT_EQ(new_number_node("L", "P", "t", "h", "n", 11, 0, 0, 10, "", "", 0), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Error: Default value is out of range.\n");
}

TEST(ListNodes, SclistConstruction) {
  // The 2 is a zero-based index into three items, so it selects the last one, and it is copied to
  // saved as well.
  auto l = new_sclist_node("L", "P", "t", "h", 2, 3);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->current, 2);
  EXPECT_EQ(l->saved, 2);
  EXPECT_EQ(l->items.size(), 3u);
  set_list_item(l.get(), 1, "a", "b", "c", "d", "e");
  set_list_item(l.get(), 3, "x", "x", "x", "x", "x");  // beyond the items: ignored
  EXPECT_EQ(l->items[1], (sclist_item{"a", "b", "c", "d", "e"}));

  EXPECT_EQ(new_sclist_node("L", "P", "t", "h", 0, 0), nullptr);
  // Index 3 of three items is one past the end and is refused; the line before refuses a list with
  // no items at all.
  EXPECT_EQ(new_sclist_node("L", "P", "t", "h", 3, 3), nullptr);

  std::vector<sclist_item> given{new_list_item("1", "", "v1", "", ""), new_list_item("2", "", "v2", "", "")};
  // The item contents come from the given vector. The 1 passed here leaves current at 0, whereas
  // new_sclist_node above kept its 2 as given.
  auto g = new_sclist("L", "P", "h", 1, 2, &given);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->items[1].value, "v2");
  EXPECT_EQ(g->current, 0);
}

TEST(ListNodes, MenuTakesOverGivenHeaders) {
  std::vector<node_ptr> given;
  auto info = new_info_line("l", "tag", "v");
  given.push_back(new_node(NODE_INFO, info, "i1"));
  given.push_back(new_node(NODE_ACTION, new_action("a", "go()", 1, 2, 3), "a1"));
  // The headers are moved out of the vector, which keeps its size but holds null pointers
  // afterwards. A caller must not use the given nodes again.
  auto m = new_menu_node("L", "T", "P", "H", "N", 2, &given);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->items[0].name, "i1");
  // Equal addresses show that the payload is shared with info, not copied, so a change through one
  // is seen through the other.
  EXPECT_EQ(m->items[0].payload.get(), info.get());
  EXPECT_EQ(m->items[1].kind, NODE_ACTION);
  EXPECT_EQ(given[0], nullptr);
  EXPECT_EQ(new_menu_node("L", "T", "P", "H", "N", 0, nullptr), nullptr);

  set_menu_item(m.get(), 2, "x", NODE_INFO, info);  // beyond the count: ignored
  EXPECT_EQ(m->items.size(), 2u);
}

TEST(ItemArrays, TakeAndPutItems) {
  auto m = new_menu_node("Current", "", "", "", "", 10, nullptr);
  ASSERT_NE(m, nullptr);
  auto n = new_message_node("IME", MSG_TYPE_ERROR, "text", "");
  // The item lands in the slot after the given index: -1 fills slot 0, and 9 further down fills
  // slot 10. The payload stays shared with n.
  EXPECT_EQ(menu_put_item(m.get(), -1, n.get()), 0);
  EXPECT_EQ(m->items[0].name, "IME");
  EXPECT_EQ(m->items[0].payload.get(), n->payload.get());

  // Index + 1 reaching the room grows it by 10; the count stays.
  EXPECT_EQ(menu_put_item(m.get(), 9, n.get()), 0);
  EXPECT_EQ(m->items.size(), 20u);
  // Room and count are separate: items.size() is now 20 while no_of_items still says 10, so code
  // that walks the menu by its count does not reach slot 10.
  EXPECT_EQ(m->no_of_items, 10);
  EXPECT_EQ(m->items[10].kind, NODE_MESSAGE);

  // Taking moves the name and payload into a new node and leaves an empty slot behind. The slots
  // after it do not move up.
  node_ptr taken = menu_take_item(m.get(), 0);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->name, "IME");
  EXPECT_EQ(taken->payload.get(), n->payload.get());
  EXPECT_EQ(m->items[0].kind, NODE_EMPTY);
  EXPECT_EQ(m->items[0].payload, nullptr);
  EXPECT_TRUE(m->items[0].name.empty());
  EXPECT_EQ(menu_take_item(m.get(), -1), nullptr);
  // The room is 20 by now, so index 20 is the first one outside it; both ends give null instead of
  // reading past the array.
  EXPECT_EQ(menu_take_item(m.get(), 20), nullptr);
}

// Keeps nodes and list apart: owned holds the nodes, while the list stores plain pointers to them.
// A node taken off the list thus stays valid until this object goes, and the record pointer that
// add returns lives as long as its node.
struct PrinterList {
  std::vector<node_ptr> owned;
  std::unique_ptr<ptr_list> list = new_list(10);
  printer_record* add(int32_t number) {
    auto p = new_printer_record();
    p->number = number;
    owned.push_back(new_node(NODE_PRINTER, p, "printer"));
    list_append(list.get(), owned.back().get());
    return p.get();
  }
};

TEST(ItemArrays, RemovePrinterByNumber) {
  PrinterList pl;
  pl.add(1);
  pl.add(2);
  pl.add(3);
  // The node is unlinked and handed back, not deleted. Later items move down one place, so printer
  // 3 goes from index 2 to 1, the freed slot becomes null, and last, the index of the final item,
  // drops from 2 to 1.
  node* two = list_remove_printer_number(pl.list.get(), 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(node_payload<printer_record>(two)->number, 2);
  EXPECT_EQ(pl.list->last, 1);
  EXPECT_EQ(node_payload<printer_record>(pl.list->items[1])->number, 3);
  EXPECT_EQ(pl.list->items[2], nullptr);

  EXPECT_EQ(list_remove_printer_number(pl.list.get(), 7), nullptr);
  EXPECT_EQ(pl.list->last, 1);
}

TEST(ItemArrays, RemovePrinterFromKnownAndCurrentLists) {
  PrinterList known;
  printer_record* a = known.add(1);
  known.add(2);
  auto current = new_list(10);
  list_append(current.get(), known.owned[0].get());
  kvtest::reset_hooks();
  // The removal is given only the record and finds both lists through the hooks, so they must be
  // set before the call.
  kvtest::hooks().printers = known.list.get();
  kvtest::hooks().current = current.get();
  remove_printer_from_lists(a);
  // The hooks hold plain pointers to lists local to this test, so they are cleared before those
  // lists go out of scope.
  kvtest::reset_hooks();
  EXPECT_EQ(known.list->last, 0);
  EXPECT_EQ(node_payload<printer_record>(known.list->items[0])->number, 2);
  // A last of -1 means an empty list.
  EXPECT_EQ(current->last, -1);
}

TEST(NodePrinters, RecordOwnsItsProperties) {
  auto p = new_printer_record();
  EXPECT_EQ(p->properties.capacity, 10);
  // The new node is attached to the record by this call, and the returned pointer is only a view
  // of it. That is why adding one more property below brings last to 1.
  node* status = new_status_property(p.get());
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->name, "STATUS");
  const status_record* s = node_payload<status_record>(status);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->down, 1);
  EXPECT_EQ(s->general.capacity, 10);
  EXPECT_EQ(s->info.last, -1);
  node_ptr gui = new_fullgui_property(nullptr, 0);
  // The release hands the node to the property list; keeping the unique_ptr as owner too would
  // delete it twice.
  list_append(&p->properties, gui.release());
  EXPECT_EQ(p->properties.last, 1);
  // Dropping the record deletes both property nodes (the sanitizer's leak check sees it).
  p.reset();
}

TEST(NodePrinters, FromAddressAndFromHost) {
  // The resolver is a pair: name to host first, address to host second. Only the second answers
  // here, so the host name of the first printer must come from its address.
  detail::set_host_resolver({[](std::string_view) { return std::nullopt; },
                             [](const std::array<uint8_t, 4>&) -> std::optional<resolved_host> {
                               return resolved_host{"printer.example", {10, 1, 2, 3}};
                             }});
  auto p = new_printer_from_address(kv_adapter{2, {10, 1, 2, 3}, 9100}, 4);
  EXPECT_EQ(p->number, 4);
  EXPECT_EQ(p->state, PRINTER_IDLE);
  EXPECT_EQ(p->address.address, (kv_adapter{2, {10, 1, 2, 3}, 9100}));
  ASSERT_NE(p->host, nullptr);
  EXPECT_EQ(p->host->name, "printer.example");

  const uint8_t addr[4] = {192, 168, 0, 9};
  // The '2' is stored as the character's own value, not converted to the number 2. The name and
  // address are taken from the host entry as they are.
  auto q = new_printer_from_host(new_host_entry_raw("lp9", addr), 5, '2');
  EXPECT_EQ(q->address.address, (kv_adapter{1, {192, 168, 0, 9}, '2'}));
  EXPECT_EQ(q->host->name, "lp9");
  detail::set_host_resolver({});
}

TEST(NodeHosts, ResolverFallbacks) {
  detail::set_host_resolver({[](std::string_view name) -> std::optional<resolved_host> {
                               if (name == "known") return resolved_host{"known.example", {10, 0, 0, 5}};
                               return std::nullopt;
                             },
                             [](const std::array<uint8_t, 4>&) { return std::nullopt; }});
  struct Case {
    const char* text;
    bool made;
    const char* name;
    std::array<uint8_t, 4> address;
  };
  // A name that resolves is replaced by the resolver's name. When the lookup fails, a text
  // starting with a digit or a dot still makes an entry, with all bytes 255 if it is no dotted
  // address; a text like nowhere makes none.
  const Case cases[] = {
      {"known", true, "known.example", {10, 0, 0, 5}},
      {"10.9.8.7", true, "10.9.8.7", {10, 9, 8, 7}},        // unresolvable address: kept as is
      {"1abc", true, "1abc", {255, 255, 255, 255}},         // looks like an address
      {".lp", true, ".lp", {255, 255, 255, 255}},
      {"nowhere", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto h = new_host_entry(c.text);
    ASSERT_EQ(h != nullptr, c.made);
    // A refused text has no entry to look into, so the checks below would dereference null.
    if (!h) continue;
    EXPECT_EQ(h->name, c.name);
    ASSERT_EQ(h->addr_list.size(), 1u);
    EXPECT_EQ(h->addr_list[0], c.address);
    EXPECT_EQ(h->addrtype, 2);
    EXPECT_EQ(h->length, 4);
  }
  // SystemResolverOnLoopback depends on this: with the replacement still in place, localhost would
  // find no host and give null.
  detail::set_host_resolver({});
}

TEST(NodeHosts, SystemResolverOnLoopback) {
  auto h = new_host_entry("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->addr_list.at(0), (std::array<uint8_t, 4>{127, 0, 0, 1}));
  auto a = new_host_entry("127.0.0.1");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->addr_list.at(0), (std::array<uint8_t, 4>{127, 0, 0, 1}));
}

// A small dictionary: one tag of each type the converter treats apart.
struct Dictionary {
  Dictionary() {
    auto& t = tag_table();
    t.clear();
    const std::pair<const char*, uint8_t> tags[] = {
        {"name", TAG_STRING},         {"count", TAG_BYTE},    {"printer_warranty_2", TAG_ENUM_BYTE},
        {"port", TAG_INTEGER},        {"size", TAG_LONG},     {"gateway", TAG_IP_ADDRESS},
        {"slot", TAG_INDEX_OF_ARRAY}, {"mask", TAG_MASK_WORD}, {"info", TAG_INFORMATION},
    };
    for (const auto& [name, type] : tags) {
      tag_def d;
      // The index is the position plus 10, so name is 10 and info, the ninth tag, is 18. The
      // expected indexes in the tests below rest on this order.
      d.tag_index = static_cast<uint16_t>(t.defs.size() + 10);
      d.name = name;
      d.type = type;
      // The map entry is made before the push because the size at this moment is the position the
      // tag is about to take.
      t.by_index.emplace(d.tag_index, t.defs.size());
      t.defs.push_back(d);
    }
  }
  ~Dictionary() { tag_table().clear(); }
};

TEST(NodeTagValues, FromTextByType) {
  Dictionary dict;
  // Both lookups fail, so a gateway address can come only from parsing the dotted text.
  detail::set_host_resolver({[](std::string_view) { return std::nullopt; },
                             [](const std::array<uint8_t, 4>&) { return std::nullopt; }});
  struct Case {
    const char* tag;
    const char* text;
    uint16_t index;
    uint32_t value;
    std::string str;
    std::array<uint8_t, 4> ip;
  };
  // Numbers too large for their type are cut, not refused: 300 becomes 44 in a byte and 70000
  // becomes 4464 in a word. The enum text 1999 is translated to its code 3. An address that cannot
  // be resolved, or no text at all, still gives a value, filled with zeros.
  const Case cases[] = {
      {"name", "abc", 10, 0, "abc", {}},
      {"count", "300", 11, 300 & 0xFF, "", {}},
      {"printer_warranty_2", "1999", 12, 3, "", {}},
      {"port", "70000", 13, 70000 & 0xFFFF, "", {}},
      {"size", "123456789", 14, 123456789, "", {}},
      {"gateway", "10.0.0.1", 15, 0, "", {10, 0, 0, 1}},
      {"gateway", "unresolvable", 15, 0, "", {0, 0, 0, 0}},
      {"slot", "4", 16, 4, "", {}},
      {"mask", "7", 17, 0, "", {}},  // mask types take no value from a text
      {"count", nullptr, 11, 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + (c.text ? c.text : "(none)"));
    auto v = new_tag_value(c.tag, c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->tag_index, c.index);
    EXPECT_EQ(v->value, c.value);
    EXPECT_EQ(v->text, c.str);
    EXPECT_EQ(v->ip, c.ip);
  }
  detail::set_host_resolver({});
}

TEST(NodeTagValues, ChainsAndUnknownTags) {
  Dictionary dict;
  tag_var_list chain;
  testing::internal::CaptureStderr();
  EXPECT_EQ(new_tag_value("no_such_tag", "1"), std::nullopt);
  // This overload reports through its result, -1 for an unknown tag and 0 for success, and leaves
  // the chain alone on failure.
  EXPECT_EQ(new_tag_value("no_such_tag", "1", chain), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no_such_tag"), std::string::npos);
  EXPECT_TRUE(chain.empty());

  EXPECT_EQ(new_tag_value("count", "1", chain), 0);
  EXPECT_EQ(new_tag_value("count", "2", chain), 0);
  EXPECT_EQ(chain.front().value, 2u);  // linked in front
  append_tag_value(new_tag_index_value("slot", 3), chain);
  // An absent value is skipped, so a failed conversion can be passed straight in. The chain is now
  // count 2, count 1, slot 3.
  append_tag_value(std::nullopt, chain);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain.back().tag_index, 16);
  EXPECT_EQ(chain.back().value, 3u);
  free_tag_values(chain);
  EXPECT_TRUE(chain.empty());
}

TEST(NodeFullGui, CopiesTheInformationAndExtendsTheOptions) {
  kv_printer_info info;
  info.color = 1;
  info.duplex = 1;
  info.memory = 2;
  info.name = "Model";
  info.inputs.push_back(kv_input{1, 2, 0, 4, 200, "Tray 2", 0});
  for (int i = 0; i < 16; ++i) info.options.push_back("opt" + std::to_string(i));
  // The second argument adds the ENA: text. The others come from the information: memory 2 gives
  // the size 128000, and duplex and color add one text each, so 16 options become 20.
  node_ptr n = new_fullgui_property(&info, 1);
  EXPECT_EQ(n->name, "Full GUI");
  const fullgui_property* f = node_payload<fullgui_property>(n.get());
  ASSERT_TRUE(f->info.has_value());
  EXPECT_EQ(f->info->inputs, info.inputs);
  // Sixteen options from the server and every extra text: nothing is dropped.
  ASSERT_EQ(f->info->options.size(), 20u);
  EXPECT_EQ(f->info->options[16], "MEMORY: size: 128000");
  EXPECT_EQ(f->info->options[17], "ENA:");
  EXPECT_EQ(f->info->options[18], "DUPLEX:");
  EXPECT_EQ(f->info->options[19], "COLOR");
  EXPECT_EQ(f->pictures.last, -1);

  kv_printer_info plain;
  node_ptr p = new_fullgui_property(&plain, 0);
  EXPECT_EQ(node_payload<fullgui_property>(p.get())->info->options, (std::vector<std::string>{"MEMORY: size: 0"}));
  // Without information the property is still made but holds none, even with the second argument
  // set. The temporary node lives until the end of the statement, long enough for this check.
  EXPECT_FALSE(node_payload<fullgui_property>(new_fullgui_property(nullptr, 1).get())->info.has_value());

  // The refresh replaces the old information, including its single memory text: 16 options plus
  // memory, duplex and color make 19, with no ENA: because the last argument is 0.
  refresh_fullgui_property(&info, node_payload<fullgui_property>(p.get()), 0);
  EXPECT_EQ(node_payload<fullgui_property>(p.get())->info->options.size(), 19u);
}

TEST(NodeNameValues, Chains) {
  name_value_chain c;
  set_name_value("a", "1", c);
  ASSERT_EQ(c.size(), 1u);
  append_name_value("b", "2", c);
  append_name_value("a", "3", c);
  // Setting changes the first match and adds a pair only when there is none, while appending
  // accepts duplicates. The chain is now a=4, b=2, a=3.
  set_name_value("a", "4", c);
  EXPECT_EQ(*get_name_value("a", c), "4");
  EXPECT_EQ(c[2].value, "3");
  EXPECT_EQ(get_name_value("z", c), nullptr);
  name_value_chain copy = copy_name_values(c);
  // Each take removes one pair, the first match, so a repeated name needs repeated calls. The copy
  // made before keeps its three pairs.
  EXPECT_EQ(take_name_value("a", c), "4");
  EXPECT_EQ(take_name_value("a", c), "3");
  EXPECT_EQ(take_name_value("a", c), std::nullopt);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_EQ(copy.size(), 3u);
}

}  // namespace
}  // namespace kv
