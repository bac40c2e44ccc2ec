// Tag files of virtual devices and queues: written from answered fields, read back.
#include "fields/tagfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "common/fileio.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "fields/fields.h"
#include "fields/options.h"

namespace kv {

namespace {

// A tag file is small; anything much bigger is not one.
constexpr size_t TAG_FILE_MAX = 1024 * 1024;

// Bytes from 128 up do not count as control characters, so UTF-8 text passes.
bool is_control(unsigned char c) { return c < 32 || c == 127; }

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

// The tag points into the tree, so the tree must outlive the answers. The value is a copy, since
// an SCLIST without a valid choice has no text to point to.
struct answer {
  const std::string* tag;
  std::string value;
};

// Depth first over MENU items; a MENU already on the path (a tree whose items share payloads can
// name itself) is not entered again.
void collect(const node* n, std::vector<const menu_node*>& path, std::vector<answer>& out) {
  if (const auto* m = node_payload<menu_node>(n)) {
    if (std::find(path.begin(), path.end(), m) != path.end()) return;
    path.push_back(m);
    const size_t count = std::min(m->items.size(), static_cast<size_t>(std::max(m->no_of_items, 0)));
    for (size_t i = 0; i < count; ++i) collect(&m->items[i], path, out);
    path.pop_back();
  } else if (const auto* l = node_payload<sclist_node>(n)) {
    if (l->tag.empty()) return;
    // An index out of range still gives an answer, with an empty value, so the tag gets its line
    // "tag=".
    const bool in_range = l->current >= 0 && static_cast<size_t>(l->current) < l->items.size();
    out.push_back({&l->tag, in_range ? l->items[static_cast<size_t>(l->current)].value : std::string()});
  } else if (const auto* s = node_payload<string_node>(n)) {
    if (!s->tag.empty()) out.push_back({&s->tag, s->current});
  } else if (const auto* num = node_payload<number_node>(n)) {
    if (!num->tag.empty()) out.push_back({&num->tag, num->text});
  }
}



}  // namespace

// A '/' or ".." could lead out of the spool directory, and a leading '-' would make a command read
// the name as an option.
int is_safe_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.front() == '-') return 0;
  for (char c : name)
    if (c == '/' || c == ' ' || is_control(static_cast<unsigned char>(c))) return 0;
  return 1;
}

int check_safe_name(std::string_view name) {
  if (is_safe_name(name)) return 1;
  nls_report(1516, MSG_TYPE_INFO, "IVN", "", std::string(name));
  return 0;
}

std::string spool_root() { return outside_path("/usr/spool/kestrovane"); }

std::optional<std::string> vir_device_path(std::string_view device) {
  if (!is_safe_name(device)) return std::nullopt;
  return spool_root() + "/vir_devices/" + std::string(device);
}

std::optional<std::string> vir_queue_dir(std::string_view queue) {
  if (!is_safe_name(queue)) return std::nullopt;
  return spool_root() + "/vir_queues/" + std::string(queue);
}

// vir_queue_dir has already refused unfit names, so the name is joined without a second check.
// Queue "lp1" ends in /vir_queues/lp1/.lp1.
std::optional<std::string> vir_queue_path(std::string_view queue) {
  std::optional<std::string> dir = vir_queue_dir(queue);
  if (!dir) return std::nullopt;
  return *dir + "/." + std::string(queue);
}

// Works in three stages: collect the answers, build the whole text in memory, then replace the
// file in one go.
int write_answers(const std::string& path, const node* menu) {
  if (!node_payload<menu_node>(menu)) {
    nls_report(487, MSG_TYPE_ERROR, "Q_D_I", "", menu ? menu->kind : 0);
    return -1;
  }
  std::vector<answer> answers;
  std::vector<const menu_node*> on_path;
  collect(menu, on_path, answers);

  // Everything is checked before the file is touched, so a refusal leaves it as it was.
  std::string text;
  std::set<std::string_view> written;
  bool secret = false;
  for (const answer& a : answers) {
    // The first field of a tag wins even if its value is empty; later ones are dropped before any
    // check, so they cannot cause a refusal.
    if (!written.insert(*a.tag).second) continue;
    // The reader splits at the first '=', so one inside a tag would shift the split, while a value
    // such as "a=b" comes back whole. A newline in either would start another line.
    if (a.tag->find('=') != std::string::npos || has_control(*a.tag) || has_control(a.value)) {
      nls_report(1517, MSG_TYPE_ERROR, "Q_D_I", "", *a.tag, path);
      return -1;
    }
    // The two ones stand for '=' and the newline. A tag of 10 characters thus leaves 1011 for the
    // value.
    if (a.tag->size() + 1 + a.value.size() + 1 > TAG_LINE_MAX) {
      nls_report(412, MSG_TYPE_ERROR, "Q_D_I", "", a.value, *a.tag);
      return -1;
    }
    if (*a.tag == WRITE_COMMUNITY_TAG) secret = true;
    text += *a.tag;
    text += '=';
    text += a.value;
    text += '\n';
  }

  // A file that is replaced keeps its owner (as root, this keeps a spool file the spooler's).
  replace_options o;
  o.mode = secret ? 0600 : umask_mode();
  o.keep_owner = true;
  o.temp_name = ".tagfile.XXXXXX";
  switch (replace_file(path, text, o)) {
    case replace_result::done:
      return 0;
    case replace_result::cannot_create:
      nls_report(243, MSG_TYPE_ERROR, "Q_D_I", "", path);
      return -1;
    case replace_result::cannot_write:
      break;
  }
  nls_report(361, MSG_TYPE_ERROR, "Q_D_I", "", path);
  return -1;
}

// On a bad line the lines before it stay in the vector; read_tag_file clears them.
int parse_tag_text(std::string_view text, std::vector<tag_line>& lines) {
  lines.clear();
  int number = 0;
  while (!text.empty()) {
    // Empty lines are counted too, so the number matches what an editor shows.
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline; then the rest of the text is taken.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    // The added one counts the newline, so this limit agrees with the one in write_answers.
    if (line.size() + 1 > TAG_LINE_MAX || eq == 0 || eq == std::string_view::npos ||
        line.find('\0') != std::string_view::npos)
      return number;
    lines.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))});
  }
  return 0;
}

int read_tag_file(const std::string& path, std::vector<tag_line>& lines) {
  lines.clear();
  // Non-blocking, so that opening a FIFO returns at once and the fstat below can refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    nls_report(243, MSG_TYPE_ERROR, "Show_V", "", path);
    return -1;
  }
  std::string text;
  char buffer[8192];
  bool failed = false;
  // Reading goes on until the limit is passed, not just reached, so a file of exactly 1 MiB is
  // still parsed.
  while (text.size() <= TAG_FILE_MAX) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed) {
    nls_report(243, MSG_TYPE_ERROR, "Show_V", "", path);
    return -1;
  }
  int bad = 0;
  // An oversized file is reported as malformed at the line in which the limit falls: the newlines
  // before it plus one.
  if (text.size() > TAG_FILE_MAX) {
    text.resize(TAG_FILE_MAX);
    bad = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  } else {
    bad = parse_tag_text(text, lines);
  }
  if (bad) {
    lines.clear();
    nls_report(279, MSG_TYPE_ERROR, "Show_V", "", path, bad);
    return -1;
  }
  return 0;
}

// The old options are dropped before the file is opened, so even an unreadable file leaves the
// list empty.
int load_tag_file(const std::string& path) {
  free_options();
  std::vector<tag_line> lines;
  if (read_tag_file(path, lines) != 0) return -1;
  // The administration program takes the first line of a tag, as read_tag_value does.
  std::set<std::string_view> seen;
  for (const tag_line& l : lines) {
    // Lookups find the newest entry, so adding both "a=1" and "a=2" would let the last line win.
    // The views in seen point into lines, which must not change during the loop.
    if (!seen.insert(l.tag).second) continue;
    if (!add_option(l.tag, l.value)) {
      // Drops the entries added so far, so a half-loaded list is never left behind.
      free_options();
      return -1;
    }
  }
  return 0;
}

}  // namespace kv
