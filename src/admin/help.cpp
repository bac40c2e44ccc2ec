/*
 * Cuts one topic's section out of a marked-up text file and shows it as a help node. show_help
 * settles the path and the topic, asking current_help_topic for the active screen's topic when the
 * caller gives none, and read_help_topic collects the lines between the markers. When no lines
 * come back, three catalogue messages take their place, so there is always something to show.
 */
#include "admin/help.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "admin/display.h"
#include "admin/navigation.h"
#include "admin/startup.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "nodes/node.h"

namespace kv {

namespace {
constexpr const char* BEGIN = "))Begin: ";
constexpr const char* END = "))End: ";
// A longer line arrives in pieces, each its own item: 100 characters become lines of 80 and 20.
constexpr size_t LINE_MAX_CHARS = 80;

// Only the start is compared, so the line end still on the marker line does not matter.
bool begins(const std::string& line, const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; }
}  // namespace

std::string help_file_path(const std::string& file) {
  return kv_etc("/catalogs/") + nls_language() + "/" + file;
}

int read_help_topic(const std::string& path, const std::string& topic, string_array& lines) {
  // An empty topic would make the begin marker a prefix of every topic's marker and match the
  // first section.
  if (topic.empty()) return -1;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "r"), std::fclose);
  if (!f) return -1;
  const std::string begin = BEGIN + topic, end = END + topic;
  bool inside = false;
  char buf[LINE_MAX_CHARS + 1];
  while (std::fgets(buf, sizeof buf, f.get())) {
    std::string line(buf);
    if (!inside) {
      inside = begins(line, begin);
      continue;
    }
    if (begins(line, end)) break;
    // Markers of other topics inside the section are dropped but their text is kept, so sections
    // may nest or overlap.
    if (begins(line, BEGIN) || begins(line, END)) continue;
    // A file written with CR LF line ends shows no carriage return either.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.items.push_back(std::move(line));
  }
  // A topic that is not in the file also gives 0, with nothing added; show_help therefore tests
  // for empty lines too.
  return 0;
}

std::optional<std::string> current_help_topic() {
  node* n = active_node();
  if (!n) {
    if (program_index() == 0) return getXRequested() ? "kestrovane_help_X_tag" : "kestrovane_help_char_tag";
    return std::nullopt;
  }
  std::string help;
  if (const auto* m = node_payload<menu_node>(n)) help = m->help;
  else if (const auto* num = node_payload<number_node>(n)) help = num->help;
  else if (const auto* l = node_payload<sclist_node>(n)) help = l->help;
  else if (const auto* s = node_payload<string_node>(n)) help = s->help;
  else return std::nullopt;
  return help;
}

int show_help(const std::optional<std::string>& file, const std::optional<std::string>& topic) {
  const std::string path = help_file_path(file.value_or("kestrovane.help"));
  std::optional<std::string> wanted = topic ? topic : current_help_topic();
  // A screen without a topic and one with an empty topic both end up here as "Not_Available",
  // which is looked up like any other topic.
  const std::string name = wanted && !wanted->empty() ? *wanted : "Not_Available";
  auto lines = std::make_shared<string_array>();
  if (read_help_topic(path, name, *lines) != 0 || lines->items.empty()) {
    lines->items = {nls_message(2457), nls_message(2458, name), nls_message(2459, path)};
  }
  node_ptr help = new_node(NODE_HELP, payload_ptr(lines), "");
  showNode(help.get());
  return 0;
}

}  // namespace kv
