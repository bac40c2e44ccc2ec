// Deep copies of nodes and printer data, and the node dumps.
#include <gtest/gtest.h>

#include "nodes/node.h"

namespace kv {
namespace {

// A MENU holding a choice list, a text field, a number field and an information line.
node_ptr sample_menu() {
  // The last two numbers are the default item, 1, and the number of items, 2. Items are then
  // filled by index, with the description given before the value.
  auto list = new_sclist_node("Choice", "Pick", "choice", "h", 1, 2);
  set_list_item(list.get(), 0, "One", "first", "1", "\\e1", "none");
  set_list_item(list.get(), 1, "Two", "second", "2", "\\e2", "none");
  // The default "abc" is followed by the valid type 1, the included and excluded characters, and
  // the maximum length 8. The included set comes first here, the other way round from the node
  // file.
  auto text = new_string_node("Name", "Enter", "name", "h", "none", "abc", 1, "", "", 8, "", "");
  // After the next pointer come the default 5, the decimal places 0 and the range 0 to 99. The
  // validation function precedes the printer code.
  auto number = new_number_node("Count", "Enter", "count", "h", "none", 5, 0, 0, 99, "", "", 0);
  std::vector<node_ptr> items;
  items.push_back(new_node(NODE_SCLIST, list, "choice"));
  items.push_back(new_node(NODE_STRING, text, "name"));
  items.push_back(new_node(NODE_NUMBER, number, "count"));
  items.push_back(new_node(NODE_INFO, new_info_line("Info", "", "v"), "info"));
  // The count of 4 has to agree with the vector, as the tests index the items from 0 to 3.
  auto menu = new_menu_node("Menu", "menu", "Prompt", "help", "next", 4, &items);
  return new_node(NODE_MENU, menu, "menu");
}

TEST(NodeCopy, CopyIsIndependentOfItsSource) {
  node_ptr src = sample_menu();
  node_ptr copy = copy_node(src.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, "menu");
  menu_node* cm = node_payload<menu_node>(copy.get());
  menu_node* sm = node_payload<menu_node>(src.get());
  // If both pointers were the same record, the edits below would change source and copy together,
  // so the test stops here.
  ASSERT_NE(cm, sm);
  ASSERT_EQ(cm->no_of_items, 4);

  // Change everything a screen edits in the copy.
  cm->label = "changed";
  auto* cl = node_payload<sclist_node>(&cm->items[0]);
  // The source started on its default item 1, so 0 is a visible change.
  cl->current = 0;
  cl->items[0].label = "changed";
  node_payload<string_node>(&cm->items[1])->current = "xyz";
  node_payload<number_node>(&cm->items[2])->value = 42;
  // The name belongs to the menu's item and not to the record behind it, so its independence is
  // checked separately.
  cm->items[0].name = "changed";

  EXPECT_EQ(sm->label, "Menu");
  const auto* sl = node_payload<sclist_node>(&sm->items[0]);
  EXPECT_EQ(sl->current, 1);
  EXPECT_EQ(sl->items[0].label, "One");
  EXPECT_EQ(node_payload<string_node>(&sm->items[1])->current, "abc");
  EXPECT_EQ(node_payload<number_node>(&sm->items[2])->value, 5);
  EXPECT_EQ(sm->items[0].name, "choice");
  // Kinds that are never edited share their record.
  EXPECT_EQ(cm->items[3].payload.get(), sm->items[3].payload.get());
}

TEST(NodeCopy, CopiesStartAfreshFromTheDefinition) {
  // The default is item 1 of three. current and saved are moved to 2 and 0, so a copy that took
  // over either one would not show 1.
  auto list = new_sclist_node("L", "P", "t", "h", 1, 3);
  list->current = 2;
  list->saved = 0;
  auto lc = copy_sclist(list.get());
  EXPECT_EQ(lc->current, 1);
  EXPECT_EQ(lc->saved, 1);

  // A default of one blank stands for no text: the copy starts with an empty current and saved,
  // and what was typed is not carried over.
  auto blank = new_string_node("L", "P", "t", "h", "n", " ", 0, "", "", 4, "", "");
  blank->current = "typed";
  auto bc = copy_string_node(blank.get());
  EXPECT_EQ(bc->current, "");
  EXPECT_EQ(bc->saved, "");

  // Both the value and its text are edited to 9. The copy goes back to the default 7 and makes its
  // text from that, which is "7" even with one decimal place.
  auto num = new_number_node("L", "P", "t", "h", "n", 7, 1, 0, 100, "", "", 1);
  num->value = 9;
  num->text = "9";
  auto nc = copy_number_node(num.get());
  EXPECT_EQ(nc->value, 7);
  EXPECT_EQ(nc->saved, 7);
  EXPECT_EQ(nc->text, "7");
  EXPECT_EQ(nc->number_type, 1);
}

TEST(NodeCopy, Addresses) {
  struct Case {
    kv_adapter source;
    kv_adapter expected;
  };
  // Each part differs from those of the sources below, so the result shows which parts were copied
  // and which were kept.
  const kv_adapter before{9, {1, 1, 1, 1}, 77};
  // Type 1 copies everything. Type 3 copies the type and the address but keeps the 77 of the
  // target.
  const Case cases[] = {
      {{1, {10, 0, 0, 1}, '2'}, {1, {10, 0, 0, 1}, '2'}},
      {{2, {10, 0, 0, 1}, 9100}, {2, {1, 1, 1, 1}, 77}},  // type 2: the type alone
      {{3, {10, 0, 0, 1}, 5}, {3, {10, 0, 0, 1}, 77}},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh target, so nothing left by one case can satisfy the next.
    kv_adapter d = before;
    copy_address(d, c.source);
    EXPECT_EQ(d, c.expected) << int(c.source.type);
  }
}

TEST(NodeCopy, PrinterEntryDescriptions) {
  struct Case {
    const char* description;
    const char* expected;
  };
  // The stock description "Unknown Printer" and an empty one both become "Unknown printer", with a
  // small p; other text is kept as it is.
  const Case cases[] = {{"Unknown Printer", "Unknown printer"}, {"", "Unknown printer"}, {"Laser 5", "Laser 5"}};
  for (const Case& c : cases) {
    kv_printer_entry src;
    src.address = {1, {10, 0, 0, 2}, '1'};
    src.name = "lp";
    src.description = c.description;
    src.read_community = "public";
    src.write_community = "secret";
    src.model = 7;
    src.adapter_type = 4;
    src.features = READ_OPPANEL | GET_STATUS;
    kv_printer_entry dst;
    // These two are set in the target alone. If the source's info were copied over it, the last
    // check would fail.
    dst.reserved = 5;
    dst.info = kv_printer_info{};
    copy_address_record(dst, src);
    EXPECT_EQ(dst.description, c.expected);
    EXPECT_EQ(dst.name, "lp");
    EXPECT_EQ(dst.write_community, "secret");
    EXPECT_EQ(dst.features, src.features);
    EXPECT_EQ(dst.address, src.address);
    EXPECT_EQ(dst.reserved, 5);  // left as it was
    EXPECT_TRUE(dst.info.has_value());
  }
}

TEST(NodeCopy, HostEntryKeepsTheFirstAddress) {
  // The source has two addresses, but the copy's list ends after the first.
  host_entry src{"h", 2, 4, {{1, 2, 3, 4}, {5, 6, 7, 8}}};
  host_entry dst;
  EXPECT_EQ(copy_host_entry(dst, src), 0);
  EXPECT_EQ(dst.name, "h");
  EXPECT_EQ(dst.addr_list, (std::vector<std::array<uint8_t, 4>>{{1, 2, 3, 4}}));
}

// googletest allows one capture of stdout at a time, so each dump has to finish its own before the
// next one starts.
std::string dump(const node* n, int names_only) {
  testing::internal::CaptureStdout();
  print_node_ptr(n, names_only);
  return testing::internal::GetCapturedStdout();
}

TEST(NodeDump, FormatsByKind) {
  auto l = new_sclist_node("L", "P", "t", "h", 0, 1);
  // One letter per argument shows where each lands: b is printed as the description, c as the
  // value, d as the printer code and e as the next pointer.
  set_list_item(l.get(), 0, "a", "b", "c", "d", "e");
  auto s = new_string_node("L", "P", "t", "h", "n", "d", 3, "i", "x", 5, "v()", "pc");
  // The next pointer is empty, and the expected dump then has no "Next Node Ptr" line, unlike the
  // string node above, whose next pointer is "n".
  auto num = new_number_node("L", "P", "t", "h", "", 1, 2, 0, 9, "v()", "pc", 1);
  // The special characters are printed twice, as a character and as a number: A and 65, B and 66,
  // C and 67. The banner sequence "binit" does not appear in the dump.
  auto pdd = new_pdd_node("t", "init", "binit", "mode", "end", "s1", "s2", "s3", 'A', 'B', 'C');
  // The constructor takes the transport alone, so the tag has to be set afterwards.
  auto ddd = new_ddd_node("serial");
  ddd->tag = "t";
  struct Case {
    const char* what;
    node_ptr n;
    std::string expected;
  };
  // The comparison is byte for byte, so tabs and the blank before each line end count. An
  // information line prints nothing in a full dump.
  Case cases[] = {
      {"sclist", new_node(NODE_SCLIST, l, "t"),
       "Printing -------  SCLIST NODE ---------------\nlabel\t\t\t:L \ntag\t\t\t:t \ndescription\t\t:P \n"
       "help\t\t\t:h \ndefaultItem\t\t:0 \nno_of_items\t\t:1 \n"
       "\tPrinting -------  SCLIST STRUCTURE ---------------\n\tlabel\t\t\t:a \n\tvalue\t\t\t:c \n"
       "\tprinter_code\t\t:d \n\tdescription\t\t:b \n\tnext_ptr\t\t:e \n"},
      {"string", new_node(NODE_STRING, s, "t"),
       "Printing -------  STRING NODE ---------------\ntitle\t\t\t:L \ntag\t\t\t:t \ndescription\t\t:P \n"
       "help\t\t\t:h \nprompt\t\t\t:P \nvalid Type\t\t:3 \ndefault string\t\t:d \nexcludeCharSet\t\t:x \n"
       "includeCharSet\t\t:i \nMaximum Length\t\t:5 \nvalidation Function\t:v() \np_code \t\t\t:pc \n"
       "Next Node Ptr\t\t:n \n"},
      {"number without next", new_node(NODE_NUMBER, num, "t"),
       "Printing -------  NUMBER NODE ---------------\ntitle\t\t\t:L \ntag\t\t\t:t \ndescription\t\t:P \n"
       "help\t\t\t:h \nDefault Number\t\t:1 \ndecimal Place\t\t:2 \nMim Range\t\t:0 \nMax Range\t\t:9 \n"
       "Number Type\t\t:1 \nValidation Function\t:v() \nPrinter Code\t\t:pc \n"},
      {"pdd", new_node(NODE_PDD, pdd, "t"),
       "Printing -------  PDD NODE ---------------\ntag\t\t\t:t \nInitializaiton Sequence :init \n"
       "Initializaiton Mode \t:mode \nEnd String              :end \nstring1                 :s1 \n"
       "string2                 :s2 \nstring3                 :s3 \n"
       "special char1   :A     special char1 (int) 65\nspecial char2   :B     special char2 (int) 66\n"
       "special char3   :C     special char3 (int) 67\n"},
      {"ddd", new_node(NODE_DDD, ddd, "t"),
       "Printing -------  DDD NODE ---------------\ntag\t\t\t:t \nTransport \t\t:serial \n"},
      {"info line", new_node(NODE_INFO, new_info_line("a", "b", "c"), "i"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.n.get(), 0), c.expected) << c.what;
}

TEST(NodeDump, MenuWithNamesOnly) {
  // With names only, each item gives a number and its kind with its name. The information line has
  // no kind name in this list and appears as "Unknown".
  node_ptr m = sample_menu();
  EXPECT_EQ(dump(m.get(), 1),
            "Printing -------  MENU NODE ---------------\nlabel\t\t\t:Menu \ntag\t\t\t:menu \nprompt\t\t\t:Prompt \n"
            "help\t\t\t:help \nno_of_items\t\t:4 \nNext Ptr\t\t:next \n"
            "value is = 3\n\tSCLIST\tchoice\nvalue is = 5\n\tSTRING\tname\nvalue is = 6\n\tNUMBER\tcount\n"
            "value is = 10\n\tUnknown\tinfo\n");
  // Without names only, each item is dumped in full.
  std::string full = dump(m.get(), 0);
  // FormatsByKind already checks the exact layout of the items, so finding their headings is
  // enough here.
  EXPECT_NE(full.find("Printing -------  SCLIST NODE"), std::string::npos);
  EXPECT_NE(full.find("Printing -------  NUMBER NODE"), std::string::npos);
}

TEST(NodeDump, ParsedBlocks) {
  // The null entry ends the list and is not printed; no count is passed along.
  const char* names[] = {"first", "second", nullptr};
  testing::internal::CaptureStdout();
  print_parsed_blocks(names);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parsed Node Block # 0 = first\nParsed Node Block # 1 = second\n");
}

}  // namespace
}  // namespace kv
