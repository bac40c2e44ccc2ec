// The option list: program-wide name/value pairs for tool options and tag-file lines.
#include "fields/options.h"

#include <algorithm>
#include <new>

namespace kv {

namespace {
// Created at first use, so it is ready even for calls made during static initialization.
std::deque<option_entry>& entries() {
  static std::deque<option_entry> list;
  return list;
}

// New entries go in front, so the first match is the newest.
std::deque<option_entry>::iterator newest(std::string_view name) {
  auto& list = entries();
  return std::find_if(list.begin(), list.end(), [&](const option_entry& e) { return e.name == name; });
}
}  // namespace

int add_option(std::string_view name, std::string_view value) {
  try {
    option_entry e{std::string(name), std::string(value)};
    entries().push_front(std::move(e));
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// The reference points into the list: taking or freeing entries can end its life.
const std::string& get_option(std::string_view name) {
  static const std::string empty;
  auto it = newest(name);
  return it == entries().end() ? empty : it->value;
}

int set_option(std::string_view name, std::string_view value) {
  auto it = newest(name);
  if (it == entries().end()) return add_option(name, value);
  try {
    it->value = std::string(value);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Uncovers an older entry of the same name: after adding a=1 and then a=2, successive calls give
// "2", "1" and "".
std::string take_option(std::string_view name) {
  auto it = newest(name);
  if (it == entries().end()) return std::string();
  // The value must be moved out before erase destroys the entry.
  std::string value = std::move(it->value);
  entries().erase(it);
  return value;
}

void free_options() { entries().clear(); }

const std::deque<option_entry>& option_list() { return entries(); }

}  // namespace kv
