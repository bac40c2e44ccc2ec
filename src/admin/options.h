// The table-driven option interpreter of the command-line tools and its tables.
#pragma once
#include <string_view>
#include <vector>

namespace kv {

enum flag_type : int {
  FLAG_NOT_ENOUGH = 0,      // reached only when nothing before it matched
  FLAG_OPT_LAST = 1,        // optional flag; present: default value, rest of table skipped
  FLAG_OPT = 2,             // optional flag
  FLAG_REQ = 3,             // required flag
  FLAG_OPT_OPTVAL = 4,      // optional option, optional value
  FLAG_OPT_REQVAL = 5,      // optional option, required value
  FLAG_REQ_OPTVAL = 6,      // required option, optional value
  FLAG_REQ_REQVAL = 7,      // required option, required value
  FLAG_IGNORED_8 = 8,
  FLAG_IGNORED_9 = 9,
  FLAG_OPT_PAIRS = 10,      // optional: tag=value pairs to the end
  FLAG_REQ_PAIRS = 11,
  FLAG_PRINTER_12 = 12,     // the printer options
  FLAG_PRINTER_13 = 13,
  FLAG_OPT_BRANCH = 14,     // optional branch into the sub-table
  FLAG_REQ_BRANCH = 15,
  FLAG_DEFAULT_BRANCH = 16, // sub-table whether present or not
};

struct flag_spec {
  const char* option;
  const char* tag;            // null: nothing recorded
  const char* default_value;  // null: none
  int type;
  const std::vector<flag_spec>* sub_table;
};
using option_table = std::vector<flag_spec>;

const option_table& mkvtrdev_options();
const option_table& mkvtrque_options();
const option_table& mkbootp_options();
const option_table& lsvtrprt_options();
const option_table& chvtrprt_options();

// Empties the option list and interprets the arguments by the table, taking out what it uses.
// 0, or -1 after its messages. For the device, queue and BOOTP tools (mode above 3) the device or
// queue screens are then filled from the option list.
int apply_option_table(int* argc, char** argv, const option_table& table);

// Before the server is contacted: for a tool that will read its arguments through a table
// (mkvtrdev, mkvtrque and mkbootp with -c; lsvtrprt and chvtrprt without -D), an argument that
// begins like none of the table's flags is reported as the table would report it (messages 423
// and 332); -1 then, else 0. Nothing is taken out.
int check_unknown_flags(int argc, char** argv, int program);

}  // namespace kv
