// Field values by tag over trees, commit and discard, the list of tags.
#include <gtest/gtest.h>

#include "fields_fixture.h"
#include "fields/charclass.h"
#include "fields/fields.h"
#include "fields/validators.h"

namespace kv {
namespace {

using kvtest::choice_field;
using kvtest::codes;
using kvtest::hooks;
using kvtest::info_field;
using kvtest::item;
using kvtest::items;
using kvtest::menu;
using kvtest::number_field;
using kvtest::reset_hooks;
using kvtest::text_field;

// A device form: a nested menu with every field kind, two fields sharing "dup".
node_ptr device_form() {
  // Positions used by the tests: 0 transport_type, 1 the inner menu (dup, note, baud), 2 the outer
  // dup, 3 a field without a tag. The inner dup takes 4 characters, the outer one 10. baud has two
  // decimals, so 1200 stands for 12.00.
  return menu("top", items(choice_field("transport_type", {"serial", "network"}, 1),
                           menu("inner", items(text_field("dup", 4), info_field("note", "hello"),
                                               number_field("baud", 2, 0, 10000, 1200))),
                           text_field("dup", 10, CLASS_DIGIT | CLASS_ALPHA | CLASS_PUNCT),
                           text_field("", 10)));
}

TEST(FieldsGetValue, ByKindDepthFirst) {
  node_ptr tree = device_form();
  // The inner menu is searched before the fields that follow it, so "dup" means the inner field.
  // baud still gives "1200", the text it was built with; the fixed-point form "12.00" appears only
  // after a commit or discard.
  struct Case {
    const char* tag;
    const char* value;
  } cases[] = {
      {"transport_type", "network"},  // the item at saved
      {"note", "hello"},
      {"baud", "1200"},              // a NUMBER gives its text
      {"dup", ""},                   // the first field of the tag
  };
  for (const Case& c : cases) {
    const std::string* v = get_node_value(tree.get(), c.tag);
    ASSERT_NE(v, nullptr) << c.tag;
    EXPECT_EQ(*v, c.value) << c.tag;
  }
  EXPECT_EQ(get_node_value(tree.get(), "missing"), nullptr);
  // The form does contain a field with an empty tag, so a plain comparison would find it. An empty
  // tag must match nothing.
  EXPECT_EQ(get_node_value(tree.get(), ""), nullptr);  // an absent tag matches nothing
}

TEST(FieldsGetValue, SelfNamingMenuDoesNotLoop) {
  node_ptr tree = menu("top", items(text_field("a"), text_field("b")));
  // Make the MENU's second item share the MENU's own payload.
  menu_node* m = kvtest::menu_of(tree.get());
  // This replaces "b" with an item that leads back to the menu itself. Looking for "b" therefore
  // walks the whole tree and meets the cycle; that the calls return at all is what is being
  // tested.
  set_menu_item(m, 1, "top", NODE_MENU, tree->payload);
  EXPECT_EQ(get_node_value(tree.get(), "b"), nullptr);
  ASSERT_NE(get_node_value(tree.get(), "a"), nullptr);
  apply_node(tree.get());
  EXPECT_EQ(get_node_tags(tree.get())->items, (std::vector<std::string>{"a"}));
  set_menu_item(m, 1, "", NODE_EMPTY, nullptr);  // break the cycle so the tree can be freed
}

TEST(FieldsSetValue, SclistChoosesByValue) {
  reset_hooks();
  node_ptr tree = device_form();
  // A choice is set by its text, and the call commits at once: index 1 becomes 0 in both current
  // and saved. A text that is not in the list leaves both as they were.
  const std::string* v = set_node_value(tree.get(), "transport_type", "serial");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, "serial");
  auto* l = kvtest::sclist_of(item(tree.get(), 0));
  EXPECT_EQ(l->current, 0);
  EXPECT_EQ(l->saved, 0);

  EXPECT_EQ(set_node_value(tree.get(), "transport_type", "parallel"), nullptr);
  EXPECT_EQ(l->current, 0);
  EXPECT_EQ(l->saved, 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"NVC"}));
  EXPECT_EQ(hooks().messages[0].text, "The item parallel is not a valid choice for tag transport_type.\n");
  EXPECT_EQ(hooks().messages[0].type, 6);
}

TEST(FieldsSetValue, StringRules) {
  // The field accepts letters and digits, plus "-" and "_" from its extra list, and refuses "x"
  // although it is a letter, so the list of refused characters overrides the class. The length
  // limit is inclusive: ten characters pass, eleven do not.
  struct Case {
    const char* text;
    bool taken;
    const char* code;
    const char* message;
  } cases[] = {
      {"abcdefghij", true, nullptr, nullptr},  // exactly max_length
      {"abcdefghijk", false, "BC", "The string abcdefghijk is too long for the tag s.\n"},
      {"ab cd", false, "BC", "The character   in the string ab cd is not valid for the tag s.\n"},
      {"a-1_", true, nullptr, nullptr},
      {"x", false, "BC", "The character x in the string x is not valid for the tag s.\n"},
      {"", true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    reset_hooks();
    // Each row gets a new field holding "old", so a refusal can be seen to leave both current and
    // saved untouched.
    node_ptr f = text_field("s", 10, CLASS_DIGIT | CLASS_ALPHA, "", "old", "-_", "x");
    const std::string* v = set_node_value(f.get(), "s", c.text);
    EXPECT_EQ(v != nullptr, c.taken) << c.text;
    auto* s = kvtest::string_of(f.get());
    EXPECT_EQ(s->saved, c.taken ? c.text : "old") << c.text;
    EXPECT_EQ(s->current, c.taken ? c.text : "old") << c.text;
    if (c.code) {
      ASSERT_EQ(hooks().messages.size(), 1u) << c.text;
      EXPECT_EQ(hooks().messages[0].code, c.code);
      EXPECT_EQ(hooks().messages[0].text, c.message);
    } else {
      EXPECT_TRUE(hooks().messages.empty()) << c.text;
    }
  }
}

TEST(FieldsSetValue, StringValidatorRefusalKeepsTheCopy) {
  init_validators();
  reset_hooks();
  node_ptr f = text_field("ip", 20, CLASS_DIGIT | CLASS_PUNCT, "valid_ip()", "1.2.3.4");
  // Length and characters pass, so only the validator objects. A null result therefore does not
  // mean that the field kept its old value.
  EXPECT_EQ(set_node_value(f.get(), "ip", "1.2.3.999"), nullptr);
  EXPECT_EQ(codes(), (std::vector<std::string>{"IIPA"}));
  // The text was copied in before the validator refused it.
  EXPECT_EQ(kvtest::string_of(f.get())->saved, "1.2.3.999");
}

TEST(FieldsSetValue, NumberRules) {
  // Values are integers in units of the last decimal place: "12.5" becomes 1250 in a range of 100
  // to 10000. Extra decimals are cut before the range check, so "100.001" becomes 10000 and
  // passes, while "100.019" becomes 10001 and fails. 4294967396 times 100 would wrap to 10000 in
  // 32 bits, so the check must not rely on wrapped arithmetic.
  struct Case {
    const char* text;
    const char* given;  // null: refused
    int32_t value;
    const char* code;
    const char* message;
  } cases[] = {
      {"12.5", "12.5", 1250, nullptr, nullptr},
      {"100.00", "100.00", 10000, nullptr, nullptr},
      {"100.01", nullptr, 500, "NTB", "The number 100.01 is out of the range 1.00 to 100.00 for the tag n.\n"},
      {"0.5", nullptr, 500, "NTB", "The number 0.5 is out of the range 1.00 to 100.00 for the tag n.\n"},
      {"-5", nullptr, 500, "BC", "The character - in the number -5 is not valid for the tag n.\n"},
      {"1.2.3", nullptr, 500, "BC", "The character . in the number 1.2.3 is not valid for the tag n.\n"},
      {"4294967396", nullptr, 500, "NTB", nullptr},   // no wrap into range
      {"100.001", "100.00", 10000, nullptr, nullptr},  // cut to the field's places
      {"100.019", nullptr, 500, "NTB", nullptr},
  };
  for (const Case& c : cases) {
    reset_hooks();
    node_ptr f = number_field("n", 2, 100, 10000, 500);
    const std::string* v = set_node_value(f.get(), "n", c.text);
    auto* n = kvtest::number_of(f.get());
    if (c.given) {
      ASSERT_NE(v, nullptr) << c.text;
      EXPECT_EQ(*v, c.given);
    } else {
      EXPECT_EQ(v, nullptr) << c.text;
    }
    // Unlike a text refused by its validator, a refused number leaves the old 500 in both value
    // and saved.
    EXPECT_EQ(n->value, c.value) << c.text;
    EXPECT_EQ(n->saved, c.value) << c.text;
    if (c.code) {
      ASSERT_EQ(hooks().messages.size(), 1u) << c.text;
      EXPECT_EQ(hooks().messages[0].code, c.code) << c.text;
      // Rows without a message text check the code only.
      if (c.message) {
        EXPECT_EQ(hooks().messages[0].text, c.message);
      }
    } else {
      EXPECT_TRUE(hooks().messages.empty()) << c.text;
    }
  }
}

TEST(FieldsSetValue, NumberWithoutDecimalsRefusesTheSeparator) {
  reset_hooks();
  // With no decimal places the separator counts as a bad character, so the code is BC and not the
  // range code NTB.
  node_ptr f = number_field("n", 0, 0, 100, 5);
  EXPECT_EQ(set_node_value(f.get(), "n", "1.5"), nullptr);
  EXPECT_EQ(codes(), (std::vector<std::string>{"BC"}));
}

TEST(FieldsSetValue, RefusedByTheFirstFieldTriesTheNext) {
  reset_hooks();
  node_ptr tree = device_form();
  // The first "dup" takes at most 4 characters, the second 10.
  const std::string* v = set_node_value(tree.get(), "dup", "abcdef");
  // The call succeeds although a message was shown: the inner field refused six characters, then
  // the search went on to the outer one. Callers must judge by the result, not by the absence of
  // messages.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, "abcdef");
  EXPECT_EQ(kvtest::string_of(item(tree.get(), 2))->saved, "abcdef");
  EXPECT_EQ(codes(), (std::vector<std::string>{"BC"}));  // the first field's refusal

  EXPECT_EQ(set_node_value(tree.get(), "missing", "x"), nullptr);
  // Information lines can be set by tag too, although they are never listed among the tags.
  ASSERT_NE(set_node_value(tree.get(), "note", "changed"), nullptr);
  EXPECT_EQ(*get_node_value(tree.get(), "note"), "changed");
}

TEST(FieldsCommit, ApplyAndCancelEveryKind) {
  node_ptr tree = device_form();
  auto* list = kvtest::sclist_of(item(tree.get(), 0));
  node* inner = item(tree.get(), 1);
  auto* text = kvtest::string_of(item(inner, 0));
  auto* number = kvtest::number_of(item(inner, 2));

  // Edit without committing, then discard.
  list->current = 0;
  text->current = "ab";
  number->value = 333;
  // Value and text are both changed, so the discard has to restore the one from saved and rebuild
  // the other from it: 1200 gives "12.00".
  number->text = "3.33";
  cancel_node(tree.get());
  EXPECT_EQ(list->current, 1);
  EXPECT_EQ(text->current, "");
  EXPECT_EQ(number->value, 1200);
  EXPECT_EQ(number->text, "12.00");  // rewritten in fixed-point form

  // Edit and commit.
  list->current = 0;
  text->current = "cd";
  // Only the value changes here, and the text is left stale. The commit copies 7 to saved and
  // writes the text anew, padded to two places as "0.07".
  number->value = 7;
  apply_node(tree.get());
  EXPECT_EQ(list->saved, 0);
  EXPECT_EQ(text->saved, "cd");
  EXPECT_EQ(number->saved, 7);
  EXPECT_EQ(number->text, "0.07");
}

TEST(FieldsTags, EveryFieldWithATagInOrder) {
  node_ptr tree = device_form();
  string_array_ptr tags = get_node_tags(tree.get());
  ASSERT_NE(tags, nullptr);
  // Information lines and untagged fields are passed over; duplicates stay.
  EXPECT_EQ(tags->items, (std::vector<std::string>{"transport_type", "dup", "baud", "dup"}));

  node_ptr single = text_field("only");
  // A single field is accepted as the top node here, which write_answers refuses.
  EXPECT_EQ(get_node_tags(single.get())->items, (std::vector<std::string>{"only"}));
  node_ptr info = info_field("note", "x");
  // When there is nothing to list, the result is an empty array and not a null pointer.
  EXPECT_TRUE(get_node_tags(info.get())->items.empty());
}

TEST(FieldsAcceptFlag, StartsAcceptedAndKeepsTheLastValue) {
  // The flag is shared by the whole process, so this holds only while no earlier test has left it
  // at 0. The last line puts it back to 1 for the same reason.
  EXPECT_EQ(get_accept_flag(), 1);
  set_accept_flag(0);
  EXPECT_EQ(get_accept_flag(), 0);
  set_accept_flag(1);
}

}  // namespace
}  // namespace kv
