// The description file of the printer definitions: "name.b=description" lines, loaded into one
// process-wide chain.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/lists.h"

namespace kv {

// <root>/usr/kestrovane/etc/pdd/bin/desc.file
std::string desc_file_path();

// Loads the file: each line, newline removed, split at its first '='; lines without '=' are
// ignored. A file that opens replaces the loaded chain (reading twice never doubles it); a missing
// file leaves the chain as it was and gives -1.
int read_desc_file();
// Rewrites the whole file from the chain, one "%s=%s\n" line per pair, through a temporary file
// renamed over it. 0, or -1 when it cannot be written (the old file is then untouched).
int write_desc_file();
// Reads the file, gives `key` the value (replacing the first pair of that name or adding one) and
// writes the file. A key holding '=' or a line break, or a value holding a line break, would not
// read back: refused with -1, nothing changed.
int update_desc_file(std::string_view key, std::string_view value);
// The value of the first pair named `key`, taken out of the loaded chain; none when absent.
std::optional<std::string> take_desc_entry(std::string_view key);
// The loaded chain.
const name_value_chain& desc_entries();

// Records the description of a definition text under base_name(output_name) + ".b": of the text's
// lines that contain "DESCRIPTION", the last one decides; when it holds "DESCRIPTION:", its text
// after the first ':' and the blanks that follow, up to the end of the line, is the description.
// 1 when recorded, 0 when there is nothing to record (or the text cannot be read), -1 when the
// description file could not be written.
int record_description(const std::string& text_file, std::string_view output_name);

namespace detail {
// Tests only: empty the loaded chain.
void reset_desc_for_tests();
}  // namespace detail

}  // namespace kv
