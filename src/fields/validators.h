// Named field validators: a STRING or NUMBER field names its check in validation_function (such
// as "valid_ip()"); the setters and the front ends run it before they take a value.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kv {

// A validator takes the field's text: 1 to accept, 0 to refuse (with its message, if any).
using validator_fn = int (*)(const std::string& text);

struct validator_entry {
  std::string name;  // such as "valid_ip()"
  validator_fn fn = nullptr;
};

constexpr size_t VALIDATOR_SLOTS = 30;
using validator_table = std::array<validator_entry, VALIDATOR_SLOTS>;

// Fills the first 22 slots (once; later calls change nothing) and gives the table.
const validator_table& init_validators();
// The function of the slot whose name equals `name` exactly; none for an unknown name, an empty
// slot, or before init_validators.
validator_fn find_validator(std::string_view name);

// The "valid_reg_file()" rule, which the flash-file check starts with: an existing regular file.
// Empty: 0 without a message; missing: message 278; not regular: message 283.
int valid_reg_file(const std::string& path);

// 1 when the print system knows no queue of that name. A name that could not be a queue's (see
// is_safe_name) is never asked about and counts as free.
int queue_name_free(std::string_view name);

// How queue_name_free asks the print system: 1 when a queue of that name exists, else 0.
using queue_known_fn = std::function<int(const std::string& name)>;
// Replaces the question (the spooler module or a test fake); an empty function restores the
// default, which runs the spooler's "lpstat -p<name>": the queue exists unless the command cannot
// be run, prints nothing, or its first line contains "ERROR".
void set_queue_known(queue_known_fn known);
int lpstat_queue_known(const std::string& name);

}  // namespace kv
