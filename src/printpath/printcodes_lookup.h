// Printer codes from a compiled definition: the code of an option and its value, the codes of a
// list of option tags, the fields of a printer or device definition block, the PJL job, user and
// fax lines, and the check of a value that a job brings in.
//
// The tree is the "The Top Menu" node that read_nodes gives; its items are the file's nodes, each
// named by its tag (an option block such as "pcl_copies", a definition block such as "pcl").
// Option values come from the option list (nodes/options.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nodes/node.h"

namespace kv {

// Which field of a definition block a lookup wants.
constexpr int CODE_NONE = 0;  // option nodes
constexpr int CODE_INIT_MODE = 1;
constexpr int CODE_INIT_SEQUENCE = 2;
constexpr int CODE_BANNER_INIT_SEQUENCE = 3;
constexpr int CODE_TRANSPORT = 4;
constexpr int CODE_END_STRING = 5;
constexpr int CODE_SPECIAL_STRING1 = 6;
constexpr int CODE_SPECIAL_STRING2 = 7;
constexpr int CODE_SPECIAL_STRING3 = 8;

// Longest PJL line built here, and longest concatenation of a list's codes.
constexpr std::size_t PJL_CODE_MAX = 1023;
constexpr std::size_t CONVERTED_CODES_MAX = 8191;

// The PJL lines whose value the formatter fills in.
constexpr std::string_view PJL_JOBNAME = "@PJL SET JOBNAME = ";
constexpr std::string_view PJL_USERNAME = "@PJL SET USERNAME = ";

using opt_text = std::optional<std::string_view>;

struct code_info {
  bool is_number = false;
  int32_t number_type = 0;  // 1: a computed value goes out as one byte
};

// The code of the first node named `tag`, before any expression in it is evaluated; none when
// there is no node, no code for the value, or the code is "none".
//  - list: the code of the item whose value equals `value`, else of the item whose label does,
//    else of the default item. The PJL job and user lines get the job or user name and "${10}\n".
//    "ps_fax_page" has no code; its value "on" turns the fax line on for this run.
//  - text field: only "ps_fax_no" while the fax line is on: the PJL fax line.
//  - number: its code; `info` says so and gives the number type.
//  - printer definition block: the field `kind` names; device definition block: kind 4.
// A PJL line longer than PJL_CODE_MAX is no code (with message 412).
std::optional<std::string> find_code(std::string_view tag, opt_text value, const node* tree, int kind,
                                     opt_text job_name, opt_text user_name, code_info* info = nullptr);

// find_code, then the first "$${expression}" of the code is evaluated over the option values and
// every occurrence of that same expression text is replaced by the result (wrapped as "${...}"
// for a number of type 1, so that it goes out as one byte). An expression that cannot be
// evaluated is replaced by nothing. A second, different expression stays as it is.
std::optional<std::string> get_code(std::string_view tag, opt_text value, const node* tree, int kind,
                                    opt_text job_name, opt_text user_name);

// The codes of every tag of a `separator`-delimited list whose option value is not empty, in
// list order, concatenated. None for an empty list. With `too_long`: set (and message 412 shown,
// no result) when the concatenation would exceed CONVERTED_CODES_MAX.
std::optional<std::string> get_converted_strings(std::string_view list, const node* tree, char separator,
                                                 opt_text job_name, opt_text user_name,
                                                 bool* too_long = nullptr);

// The text with every separator character removed.
std::string remove_string_separator(std::string_view text, char separator);

// 0 when `value` is acceptable for the node named `name`, -1 otherwise:
//  - list: an item's value or label equals it;
//  - text field: at most max_length characters, each of the field's character classes; it then
//    becomes the field's current text;
//  - number: digits (and the decimal separator when the field has decimals) inside the range; a
//    value outside is refused after the clamping message (136 or 137) on standard error.
// No named validator runs in the print path. Anything else is refused.
int validate_option_value(std::string_view name, std::string_view value, node* tree);

// The node named `name` among the tree's items, or null.
node* find_tree_item(const node* tree, std::string_view name);

// Starts a run: the fax line is off.
void reset_code_state();

}  // namespace kv
