// Tag files: a virtual device or queue stored as "tag=value" lines, one per answered field of its
// screens, in the order the screens were answered. Each tag stands on one line only.
//
// A device D is <spool>/vir_devices/D; a queue Q is <spool>/vir_queues/Q/.Q; the spool root is
// /usr/spool/kestrovane, under the installation-root prefix of the outside paths.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/node.h"

namespace kv {

// The longest line a reader takes, newline included.
constexpr size_t TAG_LINE_MAX = 1023;

// 1 when a name may become a path component or a command argument: not empty, no '/', no blank
// or control character, not "." or "..", not beginning with '-'.
int is_safe_name(std::string_view name);
// Reports a name that is not safe (message 1516 with the name) and gives 0; else 1, silently.
int check_safe_name(std::string_view name);

std::string spool_root();
// None for a name that is not safe.
std::optional<std::string> vir_device_path(std::string_view device);
std::optional<std::string> vir_queue_dir(std::string_view queue);
std::optional<std::string> vir_queue_path(std::string_view queue);

// Writes the answers of the MENU tree to the file at `path`: for every tagged field, depth first,
// "tag=value\n" with an SCLIST's value at current, a STRING's current, a NUMBER's text; a tag
// already written is not written again. The file is written beside the path and renamed over it,
// so the path holds either its old content or the complete new one. A file that holds a write
// community is created mode 0600. 0, or -1 with a message: not a MENU (487), a tag or value that
// cannot stand on one line (1517) or is too long for a reader (412), a file that cannot be made
// (243) or written (361).
int write_answers(const std::string& path, const node* menu);

struct tag_line {
  std::string tag;
  std::string value;
};

// Splits tag-file text into its lines, in file order. Empty lines are passed over. 0, or the
// number (from 1) of the first line that is not "tag=value" with a non-empty tag, holds a NUL, or
// is longer than TAG_LINE_MAX.
int parse_tag_text(std::string_view text, std::vector<tag_line>& lines);
// Reads a tag file: 0, or -1 with message 243 (cannot be read) or 279 (malformed, with the line).
int read_tag_file(const std::string& path, std::vector<tag_line>& lines);
// Reads a tag file into the option list, which is emptied first (the first line of a tag wins). 0,
// or -1 with the reader's message; the list is then left empty.
int load_tag_file(const std::string& path);

}  // namespace kv
