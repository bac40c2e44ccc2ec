// Pointer lists, string arrays and name/value pairs: the growable containers every program uses.
#include "common/lists.h"

#include <algorithm>
#include <new>

#include "nls/nls.h"

namespace kv {

namespace {
constexpr int32_t kListMin = 10;
constexpr int32_t kListStep = 10;
constexpr size_t kArrayStep = 500;

// The source name and line are the ones the message has always carried for lists.
void report_list_full() { nls_report(301, 1, "IME", nullptr, "pnpmem.c", 137); }
}  // namespace

std::unique_ptr<ptr_list> new_list(int32_t n) {
  try {
    auto list = std::make_unique<ptr_list>();
    // Any n below 10, zero and negatives included, gives room for 10.
    list->capacity = std::max(n, kListMin);
    list->items.assign(static_cast<size_t>(list->capacity), nullptr);
    return list;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int list_append(ptr_list* list, node* item) {
  if (!list) return -1;
  // last + 1 is the number of items in use. With last 9 and capacity 10 the room grows to 20 and
  // the item goes into slot 10.
  if (list->last + 1 >= list->capacity) {
    if (list->capacity > INT32_MAX - kListStep) {
      report_list_full();
      return -1;
    }
    try {
      // The slots are added before capacity is raised, so a failed resize leaves both as they
      // were.
      list->items.resize(static_cast<size_t>(list->capacity + kListStep), nullptr);
    } catch (const std::bad_alloc&) {
      report_list_full();
      return -1;
    }
    list->capacity += kListStep;
  } else if (list->items.size() < static_cast<size_t>(list->capacity)) {
    // A list made without new_list: give it the room its capacity promises.
    try {
      list->items.resize(static_cast<size_t>(list->capacity), nullptr);
    } catch (const std::bad_alloc&) {
      report_list_full();
      return -1;
    }
  }
  list->items[static_cast<size_t>(++list->last)] = item;
  return 0;
}

node* list_pop(ptr_list* list) {
  if (!list || list->last < 0) return nullptr;
  // A reference to the slot, so the slot itself can be cleared once the item is copied out.
  node*& slot = list->items[static_cast<size_t>(list->last)];
  node* item = slot;
  slot = nullptr;
  --list->last;
  return item;
}

node* list_take_at(ptr_list* list, int32_t i) {
  if (!list || i < 0 || i > list->last) return nullptr;
  auto first = list->items.begin() + i;
  node* item = *first;
  // Moves the items after i, up to last, one slot down. With last 3 and i 1, slots 2 and 3 move to
  // 1 and 2, and slot 3, still holding its old pointer, is cleared next.
  std::move(first + 1, list->items.begin() + list->last + 1, first);
  list->items[static_cast<size_t>(list->last)] = nullptr;
  --list->last;
  return item;
}

int darray_new(string_array_ptr& var) {
  try {
    auto a = std::make_unique<string_array>();
    // The room is reserved before var is assigned, so when memory is short var keeps whatever
    // array it held.
    a->items.reserve(kArrayStep);
    var = std::move(a);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int darray_add(string_array* array, std::string_view text) {
  if (!array) return 0;
  try {
    // The copy comes first because text may view a string inside this same array, and growing the
    // array would move that string away.
    std::string copy(text);
    // Growing by hand keeps the step at 500; push_back alone would choose its own growth.
    if (array->items.size() == array->items.capacity())
      array->items.reserve(array->items.capacity() + kArrayStep);
    array->items.push_back(std::move(copy));
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
}

int darray_remove(string_array* array, std::string_view text) {
  if (!array) return 0;
  auto it = std::find(array->items.begin(), array->items.end(), text);
  if (it == array->items.end()) return 0;
  array->items.erase(it);
  return 1;
}

int darray_contains(const string_array* array, std::string_view text) {
  if (!array) return 0;
  return std::find(array->items.begin(), array->items.end(), text) != array->items.end() ? 1 : 0;
}

void darray_sort(string_array* array) {
  // std::string compares its characters as unsigned, as strcmp does.
  if (array) std::sort(array->items.begin(), array->items.end());
}

int darray_append_all(string_array* array, const string_array* other) {
  if (!array) return 0;
  // A null other counts as an empty array, so there is nothing to add and the call succeeds.
  if (!other) return 1;
  // Index loop: `other` may be `array` itself.
  const size_t n = other->items.size();
  // n was taken before the loop, so appending an array to itself doubles it once instead of
  // chasing its own growing end.
  for (size_t i = 0; i < n; ++i)
    if (!darray_add(array, std::string(other->items[i]))) return 0;
  return 1;
}

int darray_append_all_free(string_array* array, string_array_ptr& other) {
  int r = darray_append_all(array, other.get());
  other.reset();
  return r;
}

void darray_free(string_array_ptr& var) { var.reset(); }

}  // namespace kv
