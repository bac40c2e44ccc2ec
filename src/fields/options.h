// The option list: the program-wide {name, value} pairs that hold the command-line options of
// the tools and, in the print path, the lines of a tag file. Newest entry first; a lookup finds
// the newest entry of a name.
#pragma once
#include <deque>
#include <string>
#include <string_view>

namespace kv {

struct option_entry {
  std::string name;
  std::string value;
};

// Puts a new entry in front: 1, or 0 (list unchanged) when memory is short.
int add_option(std::string_view name, std::string_view value);
// The value of the newest entry of that name, or a shared empty text.
const std::string& get_option(std::string_view name);
// Replaces the value of the newest entry of that name, or adds an entry: 1, or 0.
int set_option(std::string_view name, std::string_view value);
// The value of the newest entry of that name, which is taken off the list; "" when none.
std::string take_option(std::string_view name);
// Empties the list.
void free_options();
// The entries, newest first.
const std::deque<option_entry>& option_list();

}  // namespace kv
