// The registry of named actions: screens, choice items and question messages name their next
// step, and a name ending in "()" is run from here. Also the actions that create, list, show,
// change and remove virtual devices and queues, choose printer definitions and data streams, add
// BOOTP entries and show the LP queue status.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace kv {

// An action gets an action node's integers (command, area, index); only the settings actions use
// them.
using action_fn = void (*)(int, int, int);

struct action_entry {
  std::string name;  // ends in "()"
  action_fn function = nullptr;
};

constexpr size_t ACTION_SLOTS = 50;
constexpr size_t ACTIONS_REGISTERED = 44;
using action_registry = std::array<action_entry, ACTION_SLOTS>;

// Fills the first 44 slots in their fixed order, makes the navigation engine run actions from
// here and the queue-name checks ask the spooler. The printer, print-server and tool-launch actions are defined with the printer list; their
// slots get their functions through bind_action.
void register_actions();
const action_registry& get_action_registry();
// The function of the first slot whose name equals `name` exactly; none when no slot has it or
// its function is not bound yet.
action_fn find_action(std::string_view name);
// Gives the registered name its function: 1, or 0 when no slot has that name.
int bind_action(std::string_view name, action_fn function);

// The device and queue actions.
void mkvirdev();
void chvirdev();
void lsvirdev();
void rmvirdev();
void mkvtrprt();
void mkvtrprt_add();
void chvirprt();
void lsvirprt();
void rmvtrprt();
void updvtrprts_start();
void mkbootp();
void get_device_list();
void get_queue_list();
void get_transports();
void get_print_list();
void get_printer();
void install_device();
void install_queue();
void show_que_dev();
void change_dev_or_que();
void remove_que_dev_quest();
void remove_que_dev();
void popErrorNodeStack();
void add_bootp_entry();
void lpc_status();
// After the print server's host of a new network device: asks the discovery tool what kind of
// print server it is and pushes the port choice or the notice screen.
void process_ip();

namespace detail {
// Tests: every slot empty again.
void reset_actions_for_tests();
}  // namespace detail

}  // namespace kv
