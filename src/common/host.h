// Small host-side services: kinds of paths, tag lookups, the user-rights test and a few numeric
// and text utilities.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// 0 when the path's kind (lstat: a symbolic link is "link") has the given name, else -1 (also
// when the path does not exist). Names: "fifo", "character", "directory", "block", "regular",
// "link", "socket", and "unknown" for any other kind.
int is_file_type(const std::string& path, std::string_view type);

// 1 when /usr/bin/chvirprt is a symbolic link to a regular file (a relative target counts from
// the link's directory), else 0. Computed once.
int chvirprt_installed();

// The value of the first "tag=value" line of a file whose name is `tag` (lines are read up to 1023
// characters); none when no line has it or the file cannot be opened. An unopenable file is
// reported (message 243) only while the common initialisation has not yet run.
std::optional<std::string> read_tag_value(const std::string& path, std::string_view tag);

// The initialised flag of the common initialisation; read_tag_value leaves reporting to its
// callers once it is set.
void set_initialised(bool done);
bool get_initialised();

// 1 when the user may use the administrative functions: real user root, or a member (primary or
// supplementary group) of the group that owns the installed program of the running personality.
// The first call also fixes the user id: an allowed tool personality becomes root; otherwise a
// user other than root keeps only the real user id. Computed once.
int is_administrator();
// setuid(0): 0, or -1 when refused.
int make_root();

// The part of the path after the last '/', or the whole path when it has none.
std::string base_name(std::string_view path);
// a raised to n (1 for n <= 0). The product saturates instead of overflowing.
long long int_power(long long a, int n);
// The decimal separator: the text of message 246, fetched once.
const std::string& decimal_separator();

// Set while the printer list is rebuilt from scratch.
void set_full_redraw(int flag);
int get_full_redraw();

namespace detail {
// Tests only: forget every cached answer (rights, chvirprt, decimal separator, flags).
void reset_host_for_tests();
}  // namespace detail

}  // namespace kv
