// The final, sorted write of the printer database file.
#pragma once
#include <string>

namespace kv {

// Replaces the contents of the database file `name`, which the sweep has been writing through
// `fd`, with `text`. A symbolic link is written through to its target and stays a link. The new
// contents go to a temporary file beside the target that is renamed over it, so a reader sees
// either the old file or the new one; where that cannot be done (a directory the user may not
// write, a target that is no longer the file behind `fd`) the file behind `fd` is rewritten in
// place. 0, or -1 when the text could not be written (the file then still holds at least what
// the sweep wrote).
int rewrite_database(int fd, const std::string& name, const std::string& text);

// The file a path finally names once its symbolic links are followed (the path itself when it is
// no link or a link cannot be read); a relative link is taken from the link's directory.
std::string follow_links(const std::string& path);

}  // namespace kv
