// Printer-code lookup and PJL lines from definition nodes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nodes/node.h"
#include "fields/options.h"
#include "printpath/formatter.h"
#include "printpath/printcodes_lookup.h"
#include "test_hooks.h"

namespace {

using kv::node_ptr;

// The value is what a tag file stores, the label is what a user reads, and the code goes to the
// printer; "none" as a code means that nothing is sent.
struct Item {
  std::string label, value, code;
};

// default_item is an index into items, so 0 makes the first choice the default. new_sclist takes
// no tag, which is why it is set on the list afterwards and passed to new_node as well.
node_ptr list(const std::string& tag, std::vector<Item> items, int32_t default_item = 0) {
  std::vector<kv::sclist_item> given;
  for (const Item& i : items) given.push_back(kv::new_list_item(i.label, "", i.value, i.code, ""));
  auto l = kv::new_sclist("label", "prompt", "help", default_item, static_cast<int32_t>(given.size()), &given);
  l->tag = tag;
  return kv::new_node(kv::NODE_SCLIST, l, tag);
}

// With type 0 the value enters the code as digits, with type 1 as a byte escape. The range of 1 to
// 99 is what the validation cases below test against.
node_ptr number(const std::string& tag, const std::string& code, int32_t type, int32_t min = 1, int32_t max = 99) {
  return kv::new_node(kv::NODE_NUMBER, kv::new_number_node("l", "p", tag, "h", "", min, 0, min, max, "none", code, type), tag);
}

node_ptr text(const std::string& tag, int32_t classes, const std::string& include, int32_t max_length) {
  return kv::new_node(kv::NODE_STRING,
                      kv::new_string_node("l", "p", tag, "h", "", "", classes, include, "", max_length, "none", "x"), tag);
}

// A small printer definition: two data-stream blocks, a device block and their options.
node_ptr fixture() {
  std::vector<node_ptr> nodes;
  // The arguments are positional: the option lists for a job and for a banner page, the start
  // codes, the end string and three special strings. DefinitionBlockFields checks this mapping one
  // by one.
  nodes.push_back(kv::new_node(kv::NODE_PDD,
                               kv::new_pdd_node("pcl", "pcl_jobname,pcl_username,pcl_copies", "pcl_paper",
                                                "${27}%-12345X,@PJL${10}", "${27}E", "${27}E${27}%-12345X",
                                                "two", "none", 0, 0, 0),
                               "pcl"));
  nodes.push_back(kv::new_node(kv::NODE_DDD, kv::new_ddd_node("/usr/kestrovane/bin/sockfeed"), "network"));
  nodes.push_back(list("pcl_jobname", {{"Yes", "yes", "@PJL SET JOBNAME = "}, {"No", "no", "none"}}));
  nodes.push_back(list("pcl_username", {{"Yes", "yes", "@PJL SET USERNAME = "}, {"No", "no", "none"}}));
  nodes.push_back(list("pcl_duplex", {{"Off", "off", "none"}, {"MSG#971", "on", "DUPLEX${10}"}}));
  // Labels that differ from the values the tag file stores.
  nodes.push_back(list("pcl_paper", {{"Letter paper", "letter", "LETTER"}, {"A4 paper", "a4", "A4"}}, 0));
  nodes.push_back(list("ps_fax_page", {{"Off", "off", "FAXOFF"}, {"On", "on", "FAXON"}}));
  nodes.push_back(text("ps_fax_no", 1, "-+", 20));
  // "$${...}" is an expression worked out during lookup, while "${27}" is a byte escape that
  // lookup leaves for later. The next node has the same code and differs in its type alone.
  nodes.push_back(number("pcl_copies", "${27}&l$${pcl_copies}X", 0));
  nodes.push_back(number("pcl_copies_byte", "${27}&l$${pcl_copies}X", 1));
  nodes.push_back(number("pcl_twice", "$${pcl_copies+1}-$${pcl_copies+1}", 0));
  // Holds two different expressions, where pcl_twice repeats one; ExpressionsInCodes relies on the
  // difference.
  nodes.push_back(number("pcl_two", "$${pcl_copies}/$${pcl_copies+1}", 0));
  nodes.push_back(number("pcl_broken", "[$${pcl_copies +}]", 0));
  nodes.push_back(number("pcl_big", "$${123456789}", 0));
  auto top = kv::new_menu_node("", "", "", "", "", static_cast<int32_t>(nodes.size()), &nodes);
  return kv::new_node(kv::NODE_MENU, top, "The Top Menu");
}

class FormatterCodes : public ::testing::Test {
 protected:
  // Options, code state and recorded messages are shared by the whole program, so leftovers of one
  // test would change the next.
  void SetUp() override {
    kv::free_options();
    kv::reset_code_state();
    kvtest::reset_hooks();
    tree = fixture();
  }
  void TearDown() override { kv::free_options(); }
  // Passes the plain pointer on, while the fixture keeps ownership of the tree for the length of
  // the test.
  std::optional<std::string> code(const std::string& tag, kv::opt_text value, int kind = kv::CODE_NONE,
                                  kv::opt_text job = std::nullopt, kv::opt_text user = std::nullopt) {
    return kv::get_code(tag, value, tree.get(), kind, job, user);
  }
  node_ptr tree;
};

// The stored value is tried first, then the label, then the default: "legal" matches neither and
// gives LETTER. A choice coded "none" gives no code at all, which is not the same as falling back
// to the default. Byte escapes come back unexpanded, as DUPLEX${10} shows.
TEST_F(FormatterCodes, ListChoiceByValueThenLabelThenDefault) {
  struct Case {
    const char* name;
    std::string tag;
    std::optional<std::string> value;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"stored value", "pcl_paper", "a4", "A4"},
      {"label", "pcl_paper", "A4 paper", "A4"},
      {"no match gives the default", "pcl_paper", "legal", "LETTER"},
      {"no value gives the default", "pcl_paper", std::nullopt, "LETTER"},
      {"a choice coded none", "pcl_duplex", "off", std::nullopt},
      {"value differs from message label", "pcl_duplex", "on", "DUPLEX${10}"},
      {"unknown tag", "pcl_nothing", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv::opt_text v = c.value ? kv::opt_text(*c.value) : std::nullopt;
    EXPECT_EQ(code(c.tag, v), c.code);
  }
}

TEST_F(FormatterCodes, PjlJobAndUserLines) {
  // The line ends in both "${10}" and a real line feed. Once the escape is expanded these are two
  // line feeds, the empty line seen behind names in the formatter's output.
  EXPECT_EQ(code("pcl_jobname", "yes", 0, "\"report\"", "\"ann\""), "@PJL SET JOBNAME = \"report\"${10}\n");
  EXPECT_EQ(code("pcl_username", "yes", 0, "\"report\"", "\"ann\""), "@PJL SET USERNAME = \"ann\"${10}\n");
  EXPECT_EQ(code("pcl_username", "yes"), "@PJL SET USERNAME = ${10}\n");
  // The choice "no" is coded "none", so a job name that is given does not matter.
  EXPECT_EQ(code("pcl_jobname", "no", 0, "\"report\""), std::nullopt);

  // A line longer than a PJL line may be is dropped with a message.
  const std::string huge = "\"" + std::string(1100, 'x') + "\"";
  EXPECT_EQ(code("pcl_jobname", "yes", 0, huge), std::nullopt);
  // Exactly one message also proves that the four lookups before it reported nothing.
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_NE(kvtest::hooks().messages[0].text.find("too long"), std::string::npos);
}

// Seeing ps_fax_page switched on is remembered and adds no text itself; the number that follows
// then makes the LFAX line. With the two swapped, the number comes too early and the result is
// empty.
TEST_F(FormatterCodes, FaxLineNeedsFaxPageFirst) {
  kv::add_option("ps_fax_page", "on");
  kv::add_option("ps_fax_no", "555-0100");
  EXPECT_EQ(kv::get_converted_strings("ps_fax_page,ps_fax_no", tree.get(), ',', "\"job\"", "\"ann\""),
            "@PJL LFAX PHONENUMBER = \"555-0100\" STATIONID = \"ann\"${10}\n");
  // Without the reset, the fax page noted by the first call would still hold and hide the effect
  // of the changed order.
  kv::reset_code_state();
  EXPECT_EQ(kv::get_converted_strings("ps_fax_no,ps_fax_page", tree.get(), ',', "\"job\"", "\"ann\""), "");
  kv::reset_code_state();
  kv::set_option("ps_fax_page", "off");
  EXPECT_EQ(kv::get_converted_strings("ps_fax_page,ps_fax_no", tree.get(), ',', "\"job\"", "\"ann\""), "");
}

TEST_F(FormatterCodes, ExpressionsInCodes) {
  kv::add_option("pcl_copies", "3");
  struct Case {
    const char* tag;
    std::string code;
  };
  // With pcl_copies at 3, pcl_twice replaces both copies of its expression by 4, while pcl_two
  // fills in the first of its two and keeps the second as text. For type 1 the 3 becomes "${3}", a
  // byte escape still to be expanded.
  const Case cases[] = {
      {"pcl_copies", "${27}&l3X"},
      {"pcl_copies_byte", "${27}&l${3}X"},
      {"pcl_twice", "4-4"},
      {"pcl_two", "3/$${pcl_copies+1}"},
      {"pcl_broken", "[]"},  // an expression that does not parse is left out
      {"pcl_big", "1.23457e+08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(code(c.tag, "3"), c.code);
  }
}

// The kind picks one field of the block. A field set to "none", and a kind that belongs to the
// other sort of block, both give no value.
TEST_F(FormatterCodes, DefinitionBlockFields) {
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_INIT_MODE), "${27}%-12345X,@PJL${10}");
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_INIT_SEQUENCE), "pcl_jobname,pcl_username,pcl_copies");
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_BANNER_INIT_SEQUENCE), "pcl_paper");
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_END_STRING), "${27}E");
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_SPECIAL_STRING1), "${27}E${27}%-12345X");
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_SPECIAL_STRING2), "two");
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_SPECIAL_STRING3), std::nullopt);
  EXPECT_EQ(code("pcl", std::nullopt, kv::CODE_TRANSPORT), std::nullopt);
  EXPECT_EQ(code("network", std::nullopt, kv::CODE_TRANSPORT), "/usr/kestrovane/bin/sockfeed");
  EXPECT_EQ(code("network", std::nullopt, kv::CODE_INIT_MODE), std::nullopt);
}

// An empty list of tags gives no value, but a list whose tags have no options gives an empty
// string. Callers can tell the two apart.
TEST_F(FormatterCodes, ConvertedStringsTakeOnlyTagsWithValues) {
  EXPECT_EQ(kv::get_converted_strings("", tree.get(), ',', "", std::nullopt), std::nullopt);
  // Nothing is set: no code even where the node has a default.
  EXPECT_EQ(kv::get_converted_strings("pcl_paper,pcl_copies", tree.get(), ',', "", std::nullopt), "");
  kv::add_option("pcl_copies", "2");
  kv::add_option("pcl_paper", "a4");
  kv::add_option("pcl_jobname", "yes");
  // The codes follow the order of the tags in the list, not the order in which options were added,
  // and the doubled comma adds nothing.
  EXPECT_EQ(kv::get_converted_strings("pcl_paper,,pcl_jobname,pcl_copies", tree.get(), ',', "\"t\"", std::nullopt),
            "A4@PJL SET JOBNAME = \"t\"${10}\n${27}&l2X");
  EXPECT_EQ(kv::remove_string_separator("A,B,,C", ','), "ABC");
}

// Refusals are silent except for a number outside its range, which reports one message. A sign or
// an escape makes a number malformed before its range is looked at, hence no message for "-5".
TEST_F(FormatterCodes, ValidatingJobValues) {
  struct Case {
    const char* name;
    std::string tag, value;
    int result;
    int messages;
  };
  const Case cases[] = {
      {"list value", "pcl_paper", "a4", 0, 0},
      {"list label", "pcl_paper", "A4 paper", 0, 0},
      {"not a choice", "pcl_paper", "legal", -1, 0},
      {"text of its classes", "ps_fax_no", "+49-555", 0, 0},
      {"text with a letter", "ps_fax_no", "555x", -1, 0},
      {"text too long", "ps_fax_no", std::string(21, '5'), -1, 0},
      {"number inside", "pcl_copies", "99", 0, 0},
      {"number below", "pcl_copies", "0", -1, 1},
      {"number above", "pcl_copies", "100", -1, 1},
      {"number with a sign", "pcl_copies", "-5", -1, 0},
      {"number with a code", "pcl_copies", "3${27}", -1, 0},
      {"empty number", "pcl_copies", "", -1, 0},
      {"no such option", "pcl_nothing", "1", -1, 0},
      {"a block is no option", "pcl", "1", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the messages of the case before, so the count below belongs to this value.
    kvtest::reset_hooks();
    EXPECT_EQ(kv::validate_option_value(c.tag, c.value, tree.get()), c.result);
    EXPECT_EQ(static_cast<int>(kvtest::hooks().messages.size()), c.messages);
  }
}

// Quotes and control characters become blanks. A dollar is written as "${36}", so expanding the
// codes later gives back a plain dollar and neither an expression nor an escape in a name takes
// effect.
TEST(FormatterPjlQuoting, NamesCannotLeaveTheirQuotes) {
  EXPECT_EQ(kv::pjl_quoted("report.txt"), "\"report.txt\"");
  EXPECT_EQ(kv::pjl_quoted(""), "\"\"");
  EXPECT_EQ(kv::pjl_quoted("a\"b\nc\x1b"), "\"a b c \"");
  EXPECT_EQ(kv::pjl_quoted("$${x}${27}"), "\"${36}${36}{x}${36}{27}\"");
}

}  // namespace
