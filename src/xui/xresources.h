// The X resource set-up: the built-in fallback tables of every class, of the management program
// and of the screen-tree tools, and the site file of the message language.
#pragma once
#include "xui/xapp.h"

#include <span>
#include <string>

namespace kv {

struct x_resource {
  const char* resource;  // without the class prefix
  const char* value;
};
std::span<const x_resource> every_class_resources();
std::span<const x_resource> kestrovane_resources();
std::span<const x_resource> tool_resources();

// The site resource file: /usr/kestrovane/etc/catalogs/<language>/<class> under the installation
// root, the language checked first (an unsafe one reads as "C").
std::string resource_file_path(const std::string& language, const std::string& app_class);

// Builds the database of the fallback tables and the site file and merges it over the display's,
// so these values take precedence.
void loadXResources(Widget shell, const char* app_class);

}  // namespace kv
