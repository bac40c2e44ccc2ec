// Growable containers every program uses: pointer lists (items not owned), string arrays
// (owned copies) and the name/value pairs of the description file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct node;  // the node header, defined by the node model

// An array of node pointers that the list does not own. `items` has `capacity` slots; slots after
// `last` are null. `last` is -1 when the list is empty. A list made in place has room for 10.
struct ptr_list {
  int32_t last = -1;
  int32_t capacity = 10;
  std::vector<node*> items = std::vector<node*>(10);

  int32_t size() const { return last + 1; }
  bool empty() const { return last < 0; }
  node* at(int32_t i) const { return i >= 0 && i <= last ? items[static_cast<size_t>(i)] : nullptr; }
};

// A list with room for the larger of n and 10 items; null when memory is short.
std::unique_ptr<ptr_list> new_list(int32_t n);
// Appends an item, growing the room by 10 when full. 0, or -1 (message 301) when it cannot grow;
// the list is then unchanged.
int list_append(ptr_list* list, node* item);
// Takes the last item off the list (its slot cleared); null when the list is empty.
node* list_pop(ptr_list* list);
// Takes item i out of the list: later items move down by one, the freed last slot is cleared.
// Returns the item, or null for an index outside the list.
node* list_take_at(ptr_list* list, int32_t i);

// Removes the first node whose payload is `record` (later items move down, the last slot is
// cleared) and returns it, or null when none has it. N is the node type; it is a template
// parameter only so that this header does not need the node model's definitions.
template <class N = node>
node* list_remove_payload(ptr_list* list, const void* record) {
  if (!list) return nullptr;
  for (int32_t i = 0; i <= list->last; ++i) {
    const N* n = list->items[static_cast<size_t>(i)];
    if (n && static_cast<const void*>(n->payload) == record) return list_take_at(list, i);
  }
  return nullptr;
}

// An array of owned texts: created with room for 500, grows by 500.
struct string_array {
  std::vector<std::string> items;

  uint32_t count() const { return static_cast<uint32_t>(items.size()); }
  uint32_t capacity() const { return static_cast<uint32_t>(items.capacity()); }
};
using string_array_ptr = std::unique_ptr<string_array>;

// Creates an empty array in `var`: 1, or 0 when memory is short.
int darray_new(string_array_ptr& var);
// Appends a copy of the text: 1, or 0 (array unchanged) when it cannot grow.
int darray_add(string_array* array, std::string_view text);
// Removes the first text equal to `text` (later texts move down): 1 when one was removed.
int darray_remove(string_array* array, std::string_view text);
// 1 when an equal text is present.
int darray_contains(const string_array* array, std::string_view text);
// Ascending by strcmp; equal texts keep no particular order.
void darray_sort(string_array* array);
// Appends copies of every text of `other`: 1, or 0 at the first text that cannot be added.
int darray_append_all(string_array* array, const string_array* other);
// As darray_append_all, then frees `other` (whatever the result).
int darray_append_all_free(string_array* array, string_array_ptr& other);
// Frees the array and clears the variable; nothing for an empty variable.
void darray_free(string_array_ptr& var);

// One pair of a name/value chain (the description file's key=value lines, in file order).
struct name_value {
  std::string name;
  std::string value;
};
using name_value_chain = std::vector<name_value>;

}  // namespace kv
