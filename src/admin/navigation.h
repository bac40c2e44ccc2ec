// The menu-node navigation engine: the screen tree, the stack of screens entered, the extra stack
// of a device or queue being shown or changed, the queue of nodes shown before the stack top, and
// the steps forward and back between them.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/lists.h"
#include "nodes/node.h"

namespace kv {

// Modes beyond the program indices.
constexpr int MODE_UPDATE_PRINTERS = 13;
constexpr int MODE_DOWNLOAD = 14;
constexpr int MODE_FORMAT_FLASH = 15;

// ---- trees --------------------------------------------------------------------------------------
void set_top_tree(node_ptr tree);
node* get_top_tree();
// Replaces the description tree (null: none); the previous one is freed.
void set_desc_tree(node_ptr tree);
node* get_desc_tree();
bool have_desc_tree();
// Reads ldd.b, edits vtrprtTopNode and creates the stacks and queue. 0, or -1 when the tree is
// missing or has no vtrprtTopNode (the caller ends the program).
int load_screen_tree();
void free_screen_tree();
// A deep copy of the menu's first item named exactly `name`; null when none.
node_ptr find_child_node(const node* menu, std::string_view name);
// The first node, depth first through MENU items, whose name contains the text; null when none.
node* find_node_containing(node* n, std::string_view text);

// ---- stack and queue ------------------------------------------------------------------------------
// Stores a header sharing the node's payload at depth + 1. 0, or -1 (message 301).
int push_node(const node* n);
// Removes and frees the top entry (in change mode only its header); the new top or null.
node* pop_node();
node* current_node();
node* active_node();
bool at_stack_root();
bool stack_empty();
void queue_node(node* n);
bool queue_active();
void set_queue_head_new(bool flag);
bool queue_head_new();
// Queues a node that the queue owns: it is freed when it is dropped from the queue.
void queue_owned_node(node_ptr n);
// Takes the most recently queued node off the queue (the caller owns what it queued).
node* dequeue_node();
// Takes that node off the queue wherever it stands (freed when the queue owned it).
void drop_queued(node* n);
ptr_list* node_queue();
node* get_node_stack();
node* get_extra_stack();
int stack_depth();
void set_stack_depth(int depth);
int extra_depth();
void set_extra_depth(int depth);
// Pushes onto the extra stack a header sharing the node's payload. 0 or -1.
int push_extra_node(const node* n);
void clear_extra_stack();
// Exchanges the node stack and the extra stack with their depths.
void swap_stacks();

// ---- steps ------------------------------------------------------------------------------------------
// The name of the node's next step ("" when none).
std::string node_next_step(const node* n);
// What the shown node's renderer returned; 1 when the busy counter made it a no-op.
int go_forward();
// Apply on a settings menu: the next go_forward sends its changes through its own next step.
// false when no settings menu is on show.
bool request_apply();
void go_back();
void finish_action();
[[noreturn]] void run_node_loop();
[[noreturn]] void run_printer_loop();

// ---- actions --------------------------------------------------------------------------------------
// Runs the registered action of that name with an action node's integers: true when one ran.
// The action registry binds the runner at start; unbound, no action runs.
using action_runner = std::function<bool(std::string_view name, int value2, int value1, int value3)>;
void set_action_runner(action_runner runner);
bool run_named_action(std::string_view name, int value2 = 0, int value1 = 0, int value3 = 0);

// ---- modes and flags ---------------------------------------------------------------------------------
void set_mode(int mode);
int get_mode();
void set_active_mode(int mode);
int get_active_mode_value();
void set_change_mode(int flag);
int in_change_mode();
void set_return_to_menu(int flag);
int returns_to_menu();
void begin_busy();
void end_busy();
void reset_busy();
int busy_depth();
void set_field_retry(int flag);
int get_field_retry();
void set_first_step(int flag);
int is_first_step();
void set_dialog_loop(int flag);
int in_dialog_loop();

// Registers the navigation engine as the core of the non-interactive device and queue creation.
void register_dev_que_core();

// Serves the server's replies once after an input pass of the printer loop (the printer list
// binds it).
void set_printer_loop_pump(std::function<void()> pump);

namespace detail {
// Tests: trees, stacks, queue, modes and flags back to the start state.
void reset_navigation_for_tests();
}  // namespace detail

}  // namespace kv
