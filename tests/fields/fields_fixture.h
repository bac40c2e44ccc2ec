// Small screen trees for the field tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "nodes/node.h"
#include "test_hooks.h"

namespace kvtest {

// Builds single fields and small menus from the node constructors, so that a test spells out only
// the values it is about. A builder makes a payload and passes it to field, which wraps it in a
// node of the matching kind, named after its tag. The *_of functions lead back from a node to its
// typed payload; they give plain pointers that are good only while the node lives.
inline kv::node_ptr field(int32_t kind, std::shared_ptr<void> payload, const std::string& name = "f") {
  return kv::new_node(kind, kv::payload_ptr(std::move(payload)), name);
}

inline kv::node_ptr text_field(const std::string& tag, int32_t max_length = 10, int32_t classes = 3,
                               const std::string& validator = "", const std::string& def = "",
                               const std::string& include = "", const std::string& exclude = "") {
  auto s = kv::new_string_node("label", "prompt", tag, "help", "next", def, classes, include, exclude,
                               max_length, validator, "");
  // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
  // test runs on.
  EXPECT_NE(s, nullptr);
  return field(kv::NODE_STRING, s, tag);
}

// min, max and def are scaled by decimals: with 2, a max of 10000 means 100.00. The constructor
// takes def ahead of decimals, the reverse of this order.
inline kv::node_ptr number_field(const std::string& tag, int32_t decimals, int32_t min, int32_t max,
                                 int32_t def = 0, const std::string& validator = "") {
  auto n = kv::new_number_node("label", "prompt", tag, "help", "next", def, decimals, min, max, validator, "", 0);
  EXPECT_NE(n, nullptr);
  return field(kv::NODE_NUMBER, n, tag);
}

inline kv::node_ptr choice_field(const std::string& tag, std::initializer_list<const char*> values,
                                 int32_t def = 0, const std::string& next = "next") {
  auto l = kv::new_sclist_node("label", "prompt", tag, "help", def, static_cast<int32_t>(values.size()));
  EXPECT_NE(l, nullptr);
  int32_t i = 0;
  // The list is created at its full size first and then filled by index from 0.
  for (const char* v : values) kv::set_list_item(l.get(), i++, v, "", v, "", next);
  return field(kv::NODE_SCLIST, l, tag);
}

inline kv::node_ptr info_field(const std::string& tag, const std::string& value) {
  return field(kv::NODE_INFO, kv::new_info_line("label", tag, value), tag);
}

inline kv::node_ptr menu(const std::string& name, std::vector<kv::node_ptr> items, const std::string& next = "") {
  auto m = kv::new_menu_node("label", "", "prompt", "help", next, static_cast<int32_t>(items.size()), &items);
  EXPECT_NE(m, nullptr);
  return field(kv::NODE_MENU, m, name);
}

// Pushes the arguments one by one in order, because a braced vector list would copy its elements
// where these must be moved.
template <class... N>
std::vector<kv::node_ptr> items(N... n) {
  std::vector<kv::node_ptr> v;
  (v.push_back(std::move(n)), ...);
  return v;
}

inline kv::sclist_node* sclist_of(const kv::node* n) { return kv::node_payload<kv::sclist_node>(n); }
inline kv::string_node* string_of(const kv::node* n) { return kv::node_payload<kv::string_node>(n); }
inline kv::number_node* number_of(const kv::node* n) { return kv::node_payload<kv::number_node>(n); }
inline kv::menu_node* menu_of(const kv::node* n) { return kv::node_payload<kv::menu_node>(n); }
// Neither the node's kind nor i is checked. The pointer leads into the menu's own items, so edits
// through it change the tree.
inline kv::node* item(const kv::node* m, size_t i) { return &menu_of(m)->items[i]; }

// The codes of the messages shown since the last reset.
inline std::vector<std::string> codes() {
  std::vector<std::string> c;
  for (const auto& m : hooks().messages) c.push_back(m.code);
  return c;
}
inline std::string last_text() { return hooks().messages.empty() ? "" : hooks().messages.back().text; }

}  // namespace kvtest
