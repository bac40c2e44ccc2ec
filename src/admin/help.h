// Help texts: a topic's section of the help file, shown as a help node.
#pragma once
#include <optional>
#include <string>

#include "common/lists.h"

namespace kv {

// root + /usr/kestrovane/etc/catalogs/<language>/<file>
std::string help_file_path(const std::string& file);
// Appends the lines of the topic's section to `lines`: 0, or -1 for an empty topic or a file
// that cannot be opened.
int read_help_topic(const std::string& path, const std::string& topic, string_array& lines);
// The help topic of the screen on show; none when it has none.
std::optional<std::string> current_help_topic();
// Shows the topic of the file (none: the defaults) as a help screen; 0.
int show_help(const std::optional<std::string>& file = std::nullopt,
              const std::optional<std::string>& topic = std::nullopt);

}  // namespace kv
