// Field values by tag and the edit state of fields.
//
// Every SCLIST, STRING and NUMBER field holds an editing value (current; a NUMBER's text and
// value) and a committed one (saved). Trees are searched depth first through MENU items in order.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/lists.h"
#include "nodes/node.h"

namespace kv {

// The value text of the first field with that tag (an SCLIST's value at saved, a STRING's saved,
// a NUMBER's text, an information line's value), not a copy; null when no field has the tag.
const std::string* get_node_value(const node* n, std::string_view tag);

// Sets the first field with that tag that takes the text: its new value text, or null when no
// field has the tag or every one refused it (each refusal with its message).
const std::string* set_node_value(node* n, std::string_view tag, std::string_view text);

// Commits the editing values of every field of the tree; cancel_node puts the committed values
// back. Both rewrite the NUMBER texts in fixed-point form.
void apply_node(node* n);
void cancel_node(node* n);

// The tags of every SCLIST, STRING and NUMBER field of the tree, depth first; null (message 301)
// when the array cannot be made.
string_array_ptr get_node_tags(const node* n);

// The accept flag of the character front end: 1 the last form was accepted, 0 cancelled.
void set_accept_flag(int value);
int get_accept_flag();

// A field whose value is a secret (a print server's SNMP write community): the front ends never
// show its value in clear.
bool is_secret_field(const node* n);
// The tag of that field, in screens and in device tag files.
inline constexpr const char* WRITE_COMMUNITY_TAG = "write_net_host_comm";
// What a front end shows for a secret value: the same mask for every value, so that not even its
// length shows.
inline constexpr const char* SECRET_MASK = "********";

// What the non-interactive device and queue creation needs from the application core.
struct dev_que_core {
  std::function<int()> display_kind;
  std::function<void(int)> set_display_kind;
  std::function<int()> mode;
  std::function<void(int)> set_mode;
  std::function<void(int)> set_active_mode;
  // Exchanges the navigation stack and the "Extra" stack.
  std::function<void()> swap_stacks;
  // Pushes a copy of the top tree's node of that name: false when there is none.
  std::function<bool(std::string_view name)> push_top_node;
  // The navigation stack's top.
  std::function<node*()> current_node;
  // The name of the node's next step (an action name ends in "()").
  std::function<std::string(const node*)> next_step;
  std::function<void()> go_forward;
  // The name of the program as started.
  std::function<std::string()> program_name;
};
// The core the application registers once; create_dev_que_node() uses it.
void set_dev_que_core(dev_que_core core);

// Steps through the device screens (modes 4 to 6), the queue screens (8 to 10) or the BOOTP
// screen (12) setting every field for which the option list holds a value, until the next step is
// the install action. 0, or -1: a value refused, the screens or the options ended before the
// install action (message 330), or no core registered. The install action itself is the caller's.
int create_dev_que_node(const dev_que_core& core);
int create_dev_que_node();

}  // namespace kv
