// The grammar, node building and block checks: exact node file bytes and every diagnostic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "nodes/node_file.h"

namespace {

using namespace deftest;

// An encoder of node file records written from the format, independent of the writer.
struct Bytes {
  std::string b;
  void i32(int32_t v) {
    // Least significant byte first, so 39 becomes 27 00 00 00. The cast to unsigned keeps the
    // shift well defined for negative values.
    for (int k = 0; k < 4; ++k) b += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff);
  }
  // A group of strings starts with its size in bytes and its number of strings. The size includes
  // the three-character terminator of each string: "serial" and the 27-character transport path
  // give 9 + 30 = 39.
  void texts(const std::vector<std::string>& t) {
    int32_t total = 0;
    for (const auto& s : t) total += static_cast<int32_t>(s.size() + 3);
    i32(total);
    i32(static_cast<int32_t>(t.size()));
    for (const auto& s : t) b += s + "$$$";
  }
  // The integers follow the strings, without a count of their own; the type alone settles how many
  // there are.
  void rec(int32_t type, const std::vector<std::string>& t, const std::vector<int32_t>& ints) {
    i32(type);
    texts(t);
    for (int32_t v : ints) i32(v);
  }
};

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  // Going through unsigned char matters for bytes above 127, which as a signed char would give a
  // negative index into the digits.
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

TEST(DefCompile, MinimalDeviceDefinitionBytes) {
  kvtest::TestRoot root;
  auto r = compile(kMinimalDdd, root.path());
  ASSERT_EQ(r.result, kv::PARSE_OK) << r.err;
  // Spelled out by hand so that the test does not lean on the Bytes encoder either. There are
  // three records: type 6 for the device block, type 2 for the list with default index 0 and one
  // item, and type 5 for that item. The item's string size is 0x24, from 9 + 4 + 9 + 7 + 7, the
  // last two being "none" for the absent code and next step.
  const std::string want =
      "0600000027000000020000007365726961" "6c2424242f7573722f6b657374726f"
      "76616e652f62696e2f747479666565642424240200000" "01d000000040000005424242474"
      "72616e73706f72745f7479706524242450242424482424240000000001000000050000002400"
      "0000050000007365726961" "6c24242453242424736572" "69616c2424246e6f6e652424246e6f6e65242424";
  EXPECT_EQ(hex(kvtest::read_file(root.path() + "/def.b")), want);
}

TEST(DefCompile, PrinterDefinitionBytes) {
  const std::string text =
      "# DESCRIPTION: a small printer\n"
      "pdd_file\n" +
      pdd_block("pcl", "pcl_copies, pcl_name", "pcl_name") +
      list_block("ds_list", item("pcl", "next_ptr \"pcl_menu\"\n") + "default_item\n" +
                                item("passthrough", "p_code \"x\"\n")) +
      string_block("pcl_name",
                   "valid_type 1 2 8\ndefault_string \"ab\"\nexclude_chars_set \" \"\n"
                   "include_chars_set \"_\"\nmax_length 10\nvalidation_function \"valid_not_null()\"\n"
                   "p_code \"@N\"\n") +
      number_block("pcl_copies", 2, 1, 99, "p_code \"${27}&l$${pcl_copies}X\"\n") +
      menu_block("pcl_menu", "sub_string \"pcl_name\"\nsub_number \"pcl_copies\"\n",
                 "next_ptr \"install_queue()\"\n");
  kvtest::TestRoot root;
  auto r = compile(text, root.path());
  ASSERT_EQ(r.result, kv::PARSE_OK) << r.err;

  // The records are expected in the order of the blocks in the text, and a list's items come
  // directly after the list.
  Bytes w;
  // Blanks leave the sequences; the special characters follow the texts.
  w.rec(7, {"pcl", "pcl_copies,pcl_name", "pcl_name", "${27}%-12345X,@PJL${10}", "${27}E", "${27}E", "none", "none"},
        {4, 0, 0});
  // The later default_item wins; absent codes and next steps are "none".
  w.rec(2, {"L", "ds_list", "P", "H"}, {1, 2});
  // An item's strings are label, description, value, code and next step, whatever subset of them
  // the text gives.
  w.rec(5, {"pcl", "D", "pcl", "none", "pcl_menu"}, {});
  w.rec(5, {"passthrough", "D", "passthrough", "x", "none"}, {});
  // valid_type 1 2 8 is 11; exclude before include.
  w.rec(1, {"L", "pcl_name", "P", "H", "none", "ab", " ", "_", "valid_not_null()", "@N"}, {11, 10});
  // The code before the validation function.
  w.rec(3, {"L", "pcl_copies", "P", "H", "none", "${27}&l$${pcl_copies}X", "none"}, {2, 0, 1, 99, 0});
  // The integer is the number of entries. Their names follow as a bare group of strings with no
  // type in front, in the order of the menu's lines.
  w.rec(4, {"L", "pcl_menu", "P", "H", "install_queue()"}, {2});
  w.texts({"pcl_name", "pcl_copies"});
  EXPECT_EQ(hex(kvtest::read_file(root.path() + "/def.b")), hex(w.b));
}

TEST(DefCompile, ReadsBackWhatItBuilt) {
  // Four blocks of different kinds, so the top node must have four items in the same order.
  const std::string text = "pdd_file\n" + pdd_block("pcl", "pcl_copies") +
                           list_block("ds_list", item("pcl") + item("passthrough")) +
                           number_block("pcl_copies", 1, 1, 9) + menu_block("pcl_menu", "sub_number \"pcl_copies\"\n");
  kvtest::TestRoot root;
  auto r = compile(text, root.path());
  ASSERT_EQ(r.result, kv::PARSE_OK) << r.err;
  kv::node_ptr top = kv::read_nodes(root.path() + "/def.b");
  ASSERT_TRUE(top);
  // node_payload is tested for null each time before use, so that a node of an unexpected kind
  // fails the test and does not crash it.
  auto* menu = kv::node_payload<kv::menu_node>(top.get());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->no_of_items, 4);
  EXPECT_EQ(menu->items[0].name, "pcl");
  EXPECT_EQ(menu->items[0].kind, kv::NODE_PDD);
  auto* list = kv::node_payload<kv::sclist_node>(&menu->items[1]);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->defaultItem, 0);  // no default_item
  EXPECT_EQ(list->items[1].value, "passthrough");
  auto* num = kv::node_payload<kv::number_node>(&menu->items[2]);
  ASSERT_TRUE(num);
  EXPECT_EQ(num->max_range, 9);
  auto* m = kv::node_payload<kv::menu_node>(&menu->items[3]);
  ASSERT_TRUE(m);
  // A menu's entries are stored by name only, so this one has to be resolved to the block read
  // earlier.
  ASSERT_EQ(m->no_of_items, 1);
  // The menu's item shares the field read before it.
  EXPECT_EQ(m->items[0].payload.get(), menu->items[2].payload.get());
}

// Everything a text can get wrong, with the diagnostic it gets.
struct Bad {
  const char* name;
  std::string text;
  // The value is 1 when the text cannot be read as tokens or does not fit the grammar, and -1 when
  // it is well formed but its values or block references do not hold together.
  int result;
  std::string err;  // expected within the error stream
  // Unlike err, this is compared with the whole output stream, so a row that expects output there
  // has to give it in full.
  std::string out = "";
};

// " \nLINE: TEXT at 'TOKEN'\n\n"
std::string diag(int line, const std::string& text, const std::string& token) {
  // The leading blank with its newline and the trailing empty line are part of the message.
  return " \n" + std::to_string(line) + ": " + text + " at '" + token + "'\n\n";
}
// Counts the newlines before the first occurrence of needle, which is a line number starting at 0,
// as the diagnostics use. The needle must occur in the text, and its first occurrence must be the
// one meant.
int lines_before(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}
// For a text that ends in a newline this is the number of the line after the last, where an error
// at the end of the text is reported. One less is the last line itself.
int lines_in(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Builds the table of faulty texts. The line numbers are computed from each text, so the fixture's
// blocks can change their length without breaking the expectations.
std::vector<Bad> bad_texts() {
  const std::string ddd = kMinimalDdd;
  const std::string head = "ddd_file\nddd_block \"serial\" {\ntransport \"t\"\n}\n";  // 4 lines
  // A valid first list, put in front so that the fault under test is the only one.
  const std::string first = list_block("transport_type", item("serial"));
  const std::string pdd_head = "pdd_file\n";
  std::vector<Bad> v;

  {
    std::string t = ddd + string_block("s", string_spec());
    // The grammar still waits for a menu when the text stops, so the error lies at its end.
    v.push_back({"list and string groups need a menu group", t, 1, diag(lines_in(t), "Syntax error", "")});
  }
  {
    std::string t = ddd + number_block("n", 1, 1, 2) + string_block("s", string_spec());
    // Strings come before numbers in the grammar, so the keyword that opens the late block is the
    // unexpected token.
    v.push_back({"groups out of order", t, 1, diag(lines_before(t, "string \"s\""), "Syntax error", "string")});
  }
  // These four words do not start any block, and each is reported itself, on the second line,
  // which is number 1.
  for (const char* word : {"tag", "option", "item", "default"}) {
    std::string t = "ddd_file\n" + std::string(word) + "\n";
    v.push_back({word, t, 1, diag(1, "Syntax error", word)});
  }
  {
    // Menu entries are resolved as they are read, so m2 is unknown at this point although it
    // follows directly.
    std::string t = head + first + menu_block("m1", "sub_menu \"m2\"\n") + menu_block("m2", "sub_list \"transport_type\"\n");
    v.push_back({"menu entry naming a later menu", t, -1,
                 "Failed.\n\n" + diag(lines_before(t, "\"m2\""), "Missing predefined MENU block ", "\"m2\"")});
  }
  struct Entry {
    const char* keyword;
    const char* message;
  } entries[] = {{"sub_list", "Missing predefined LIST block "},
                 {"sub_string", "Missing predefined STRING block "},
                 {"sub_number", "Missing predefined NUMBER block "}};
  // One text for each kind of entry, naming a block that is not defined anywhere; the message has
  // to name the kind looked for.
  for (const auto& e : entries) {
    std::string t = head + first + menu_block("m", std::string(e.keyword) + " \"nothing\"\n");
    v.push_back({e.keyword, t, -1, diag(lines_before(t, "\"nothing\""), e.message, "\"nothing\"")});
  }
  {
    // The name exists here, but belongs to a list. A warning about the type comes first, then the
    // same failure as for a missing block.
    std::string t = head + first + menu_block("m", "sub_string \"transport_type\"\n");
    v.push_back({"menu entry of the wrong kind", t, -1,
                 "\n\n Warning: block 'transport_type' seems to have incorrect TYPE,\n I think it should be: "
                 "STRING\nFailed.\n\n" +
                     diag(lines_before(t, "sub_string") , "Missing predefined STRING block ", "\"transport_type\"")});
  }
  {
    // The check runs once the item is complete, on the token after it.
    std::string t = head + list_block("transport_type", item("serial") + item("parallel"));
    // The first closing brace after "parallel" ends the item list, and it is the token read once
    // that item is complete.
    size_t close = t.find('}', t.find("\"parallel\""));
    int line = static_cast<int>(std::count(t.begin(), t.begin() + static_cast<long>(close), '\n'));
    v.push_back({"first list value naming no definition block", t, -1,
                 "Failed.\n\n" + diag(line, "Missing predefined Initialization Block ", "}")});
  }
  {
    // A next step is checked after the whole text has been read, since it may name a later block.
    // The names not found go to the output stream, while the progress line goes to the error
    // stream.
    std::string t = head + list_block("transport_type", item("serial", "next_ptr \"nowhere\"\n"));
    v.push_back({"next step naming no block", t, -1, "Checking for required and parsed blocks ....Failed.\n\n",
                 "\n\nERROR: Unrefrenced blocks\nThe following blocks are reference by the next_ptr but not "
                 "found:\n\n\tnowhere \n"});
  }
  struct Init {
    const char* name;
    const char* init;
    const char* banner;
    const char* part;
    const char* field;
  } inits[] = {
      {"init sequence naming no block", "pcl_a, pcl_x", "none", "pcl_x", "init_sequence"},
      {"empty part of an init sequence", "pcl_a,,pcl_a", "none", "", "init_sequence"},
      {"init sequence ending in a comma", "pcl_a,", "none", "", "init_sequence"},
      {"banner init sequence naming no block", "none", "pcl_b", "pcl_b", "banner_init_sequence"},
  };
  for (const auto& c : inits) {
    // pcl_a is defined, so only the part given in the table can be missing. A doubled or trailing
    // comma is a failure too: it leaves a part that matches no block.
    std::string t = pdd_head + pdd_block("pcl", c.init, c.banner) +
                    list_block("ds_list", item("pcl")) + list_block("pcl_a", item("x"));
    v.push_back({c.name, t, -1,
                 "Checking for initialization blocks .........Failed.\n\nERROR !! Block '" + std::string(c.part) +
                     "' is refrenced in '" + c.field +
                     "' field.\nThis block is not found in this file.\n\nFailed.\n\n"});
  }
  {
    // After a complete text only the complaint about the blank string is expected.
    std::string t = ddd + "\"\"\n";
    v.push_back({"blank string after a complete text", t, 1,
                 diag(lines_before(t, "\"\"\n"), "Blank strings not allowed", "\"\"")});
  }
  {
    std::string t = head + "list \"\" {\n";
    int line = lines_before(t, "\"\"");
    // Inside a block the same token causes two messages, since the grammar also finds no usable
    // string where it needs one.
    v.push_back({"blank string inside a block", t, 1,
                 diag(line, "Blank strings not allowed", "\"\"") + diag(line, "Syntax error", "\"\"")});
  }
  // The default has six characters and max_length is 3. The menu is there because a string group
  // after a list needs one; without it the text would fail on grammar instead.
  v.push_back({"default longer than max_length", ddd + string_block("s", string_spec("abcdef", 3)) +
                                                     menu_block("m", "sub_string \"s\"\n"),
               -1, ""});
  // The character '-' is in both sets.
  v.push_back({"include and exclude sets overlap", ddd + string_block("s", string_spec(" ", 5, "_-", "-")) +
                                                       menu_block("m", "sub_string \"s\"\n"),
               -1, ""});
  // Here min is 5 and max is 2; in the next row the default 9 lies outside 1 to 5.
  v.push_back({"min above max", ddd + number_block("n", 1, 5, 2), -1, ""});
  v.push_back({"default out of range", ddd + number_block("n", 9, 1, 5), -1, ""});
  {
    std::string t = ddd + "number \"n\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\noption_type number {\n"
                          "default_value 1\ndecimal 0\nmin -1\n";
    // Numbers have no sign in the grammar, so the minus is an unexpected token of its own and the
    // digit is not part of the message.
    v.push_back({"negative number", t, 1, diag(lines_before(t, "-1"), "Syntax error", "-")});
  }
  {
    std::string t = "ddd_file\r\nddd_block";
    // A carriage return is not skipped as blank space between tokens, though the accepted texts
    // show that it may stand inside a string.
    v.push_back({"carriage return line ends", t, 1, diag(0, "Syntax error", "\r")});
  }
  // Strings are stored with "$$$" behind them. "a$$$b" would be read back as two strings, and
  // "ab$" would be stored as "ab$$$$", where the terminator is found one character too early.
  for (const char* s : {"a$$$b", "ab$"}) {
    std::string t = head + list_block("transport_type", item("serial", "p_code \"" + std::string(s) + "\"\n"));
    v.push_back({s, t, 1,
                 diag(lines_before(t, s), "A string may not hold \"$$$\" or end in '$'", "\"" + std::string(s) + "\"")});
  }
  {
    std::string t = ddd + "string \"s\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\noption_type list {\n";
    // The text ends at the faulty line, so that line's number is the line count less one; several
    // of the following rows use this.
    v.push_back({"string block with a list spec", t, 1, diag(lines_in(t) - 1, "Syntax error", "list")});
  }
  {
    std::string t = ddd + "number \"s\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\noption_type menus {\n";
    v.push_back({"block with the menus spec", t, 1, diag(lines_in(t) - 1, "Syntax error", "menus")});
  }
  {
    std::string t = head + "list \"l\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\nnext_ptr \"x\"\n";
    // A next_ptr directly in the block is for strings, numbers and menus; in a list it belongs to
    // the single items.
    v.push_back({"list block with a next step", t, 1, diag(lines_in(t) - 1, "Syntax error", "next_ptr")});
  }
  {
    std::string t = head + "list \"l\" {\nlable \"L\"\n";
    // The error names the string after the misspelt word, not the word itself.
    v.push_back({"misspelt keyword", t, 1, diag(lines_in(t) - 1, "Syntax error", "\"L\"")});
  }
  {
    std::string t = pdd_head + "ddd_block \"x\" {\n";
    // The first line settles which kind of definition block may follow.
    v.push_back({"device block in a printer definition", t, 1, diag(1, "Syntax error", "ddd_block")});
  }
  {
    std::string t = head;
    v.push_back({"no option blocks", t, 1, diag(lines_in(t), "Syntax error", "")});
  }
  {
    std::string t = "list \"l\" {\n";
    v.push_back({"no definition kind", t, 1, diag(0, "Syntax error", "list")});
  }
  {
    std::string t = ddd + "}\n";
    v.push_back({"text after the last block", t, 1, diag(lines_in(t) - 1, "Syntax error", "}")});
  }
  {
    std::string t = ddd;
    // The length is given explicitly because a literal "\0" would be taken as a string that ends
    // at once. The error must be reported at the inserted byte, so the compiler may not treat it
    // as the end of the text.
    t.insert(t.find("desc"), std::string(1, '\0'));
    v.push_back({"NUL byte", t, 1, diag(lines_before(t, "desc"), "Syntax error", "")});
  }
  {
    std::string t = ddd + "number \"n\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\noption_type number {\n"
                          "default_value 99999999999\n";
    // Eleven digits do not fit in 32 bits, and the message replaces the usual syntax error.
    v.push_back({"number too large", t, 1, diag(lines_in(t) - 1, "Number too large", "99999999999")});
  }
  {
    std::string t = head + "list \"transport_type\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\noption_type list {\n}\n}\n";
    // The unexpected brace is the inner one, which stands on the last line but one.
    v.push_back({"list without items", t, 1, diag(lines_in(t) - 2, "Syntax error", "}")});
  }
  {
    std::string t = head + first + "menus \"m\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\n}\n";
    v.push_back({"menu without entries", t, 1, diag(lines_in(t) - 1, "Syntax error", "}")});
  }
  return v;
}

TEST(DefCompile, Diagnostics) {
  kvtest::TestRoot root;
  for (const Bad& c : bad_texts()) {
    auto r = compile(c.text, root.path());
    EXPECT_EQ(r.result, c.result) << c.name << "\n" << r.err;
    // Only the expected part has to occur, since progress messages may surround it.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\nwant: " << c.err << "\ngot:  " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    // One directory serves the whole table because compile removes the old file each time.
    EXPECT_FALSE(r.file_written) << c.name;
  }
}

TEST(DefCompile, AcceptedTexts) {
  const std::string head = "ddd_file\nddd_block \"serial\" {\ntransport \"t\"\n}\n";
  // The neighbours of the faulty texts. Values such as "automatic" and "done()" pass in the first
  // list without a definition block, and "nonesuch" passes as a next step though no block has that
  // name. The string block names itself as its next step, and a menu may name an earlier menu.
  struct Good {
    const char* name;
    std::string text;
  } cases[] = {
      {"first list values that need no block",
       head + list_block("transport_type",
                         item("serial") + item("automatic") + item("passthrough") + item("done()"))},
      {"later lists take any value", head + list_block("transport_type", item("serial")) +
                                         list_block("other", item("anything"))},
      {"next steps that need no block",
       head + list_block("transport_type", item("serial", "next_ptr \"install_device()\"\n") +
                                               item("serial", "next_ptr \"none\"\n") +
                                               item("serial", "next_ptr \"nonesuch\"\n"))},
      {"a next step naming a later block",
       head + list_block("transport_type", item("serial", "next_ptr \"m\"\n")) +
           menu_block("m", "sub_list \"transport_type\"\n")},
      {"strings alone", head + string_block("s", string_spec(), "next_ptr \"s\"\n")},
      {"numbers alone", head + number_block("n", 5, 1, 9)},
      {"every group", head + list_block("transport_type", item("serial")) + string_block("s", string_spec()) +
                          number_block("n", 1, 1, 1) + menu_block("m0", "sub_list \"transport_type\"\n") +
                          menu_block("m", "sub_menu \"m0\"\nsub_string \"s\"\nsub_number \"n\"\n")},
      {"a menu entry naming an earlier menu",
       head + number_block("n", 1, 1, 1) + menu_block("a", "sub_number \"n\"\n") +
           menu_block("b", "sub_menu \"a\"\n")},
      {"comments and CR inside strings", head + "# \"quoted\"\n" +
                                             list_block("transport_type", item("serial", "p_code \"a\rb\"\n"))},
  };
  kvtest::TestRoot root;
  for (const auto& c : cases) {
    auto r = compile(c.text, root.path());
    EXPECT_EQ(r.result, kv::PARSE_OK) << c.name << "\n" << r.err << r.out;
    EXPECT_TRUE(r.file_written) << c.name;
  }
}

// Beyond every table size a fixed-size compiler or reader would have.
TEST(DefCompile, LargeTextReadsBackWhole) {
  std::string items;
  for (int i = 0; i < 60; ++i) items += item("v" + std::to_string(i));
  std::string text = "ddd_file\nddd_block \"serial\" {\ntransport \"t\"\n}\n" +
                     list_block("transport_type", item("serial")) + list_block("big", items);
  std::string entries;
  for (int i = 0; i < 250; ++i) {
    const std::string name = "s" + std::to_string(i);
    // Each string names itself as its next step, which gives 250 references to resolve without
    // needing further blocks.
    text += string_block(name, string_spec(), "next_ptr \"" + name + "\"\n");
    entries += "sub_string \"" + name + "\"\n";
  }
  text += menu_block("all", entries);
  kvtest::TestRoot root;
  auto r = compile(text, root.path());
  ASSERT_EQ(r.result, kv::PARSE_OK) << r.err << r.out;
  kv::node_ptr top = kv::read_nodes(root.path() + "/def.b");
  auto* menu = kv::node_payload<kv::menu_node>(top.get());
  ASSERT_TRUE(menu);
  // One device block, two lists, 250 strings and the menu make 254 items.
  ASSERT_EQ(menu->no_of_items, 1 + 2 + 250 + 1);
  // Index 2 is the list "big", after the device block and the first list. The strings take 3 to
  // 252, which leaves 253 for the menu.
  EXPECT_EQ(kv::node_payload<kv::sclist_node>(&menu->items[2])->no_of_items, 60);
  EXPECT_EQ(kv::node_payload<kv::menu_node>(&menu->items[253])->no_of_items, 250);
}

TEST(DefCompile, OverlongTokenEndsTheCompile) {
  kvtest::TestRoot root;
  Capture err, out;
  // The name has 700 letters, and its quotes bring the token to 702 characters. The text in front
  // of it is complete by itself.
  const std::string t = std::string(kMinimalDdd) + "list \"" + std::string(700, 'n') + "\"\n";
  // An overlong token ends the compile with an exception, not with a return value, so coming back
  // normally is the failure here.
  try {
    kv::compile_definition(t, root.path() + "/def", err.file(), out.file());
    ADD_FAILURE() << "no end";
  } catch (const kv::def_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  // This message goes to the output stream, where the syntax errors do not appear.
  EXPECT_EQ(out.text(), "Input string too long, limit 700\n");
  EXPECT_FALSE(root.exists("/def.b"));
}

TEST(DefCompile, GoodCompileMessages) {
  kvtest::TestRoot root;
  auto r = compile(kMinimalDdd, root.path());
  ASSERT_EQ(r.result, kv::PARSE_OK);
  // The stages report in this order: the grammar, the next steps, then the init sequences. All
  // progress goes to the error stream, even when everything succeeds.
  EXPECT_EQ(r.err,
            ".........................Successful.\n"
            "Checking for required and parsed blocks ....Successful.\n"
            "Checking for initialization blocks .........Successful.\n"
            " \nParsing of Device Definition Database is complete.\n\n\n"
            "Successful.\n");
}

}  // namespace
