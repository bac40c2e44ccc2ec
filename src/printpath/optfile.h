// The print-path programs' view of tag files: every line of a virtual queue's or device's tag
// file goes into the option list (nodes/options.h), and the formatter tells PostScript from PCL
// by the first bytes of a job.
#pragma once
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// A line is read in pieces of at most this many characters; a key and a value must fit the
// limits below.
constexpr std::size_t OPTION_PIECE_MAX = 1023;
constexpr std::size_t OPTION_KEY_MAX = 35;
constexpr std::size_t OPTION_VALUE_MAX = 79;

// Data-stream kinds of the sniffer.
constexpr int DS_POSTSCRIPT = 3;
constexpr int DS_PCL = 4;

// Empties the option list and adds every line of the file in front of it: the key runs to the
// first '=', the value from there to the end of the line, so a later line with the same key wins.
// A line without '=' becomes a key (its line end included) with an empty value; a line that
// begins with '=' an empty key and value. Closes the file. 0, or -1 after message 412 when a key
// or a value is longer than its limit (`source` names the file in that message); the list is
// then empty.
int read_option_file(std::FILE* file, std::string_view source = {});

// What is wrong with a virtual queue's or device's tag file, or nothing when it reads as one the
// installer writes: a regular file of 1 to 4999 bytes of "tag=value" lines, each ended by a line
// end, without control characters, within the reader's limits, whose first `identity_key` line
// names the entry itself. Reads the open file and seeks it back to its start. The reason never
// quotes the file's bytes beyond a tag name.
std::optional<std::string> tag_file_problem(std::FILE* file, std::string_view identity_key, std::string_view name);

// A text short enough for a message line: longer ones are cut and end in "...".
std::string abbreviated(std::string_view text);

// Debugging dump of the option list on standard output, newest entry first.
void print_option_list();

// Reads the first bytes of a job: Ctrl-D, tab, line feed, carriage return and blanks are passed
// over, then DS_POSTSCRIPT when the next four bytes begin with "%!", else DS_PCL (also for a job
// that ends before four such bytes). The bytes read are consumed; with `consumed` they are
// appended there, so that a caller that cannot seek back can send them first.
int sniff_data_stream(int fd, std::string* consumed = nullptr);

}  // namespace kv
