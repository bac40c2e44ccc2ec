// tagview: the job and banner options of a printer definition, with their choices, defaults and
// limits, for a virtual queue's definition (-P) or one named directly (-f).
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "common/paths.h"
#include "nls/nls.h"
#include "nodes/node_file.h"
#include "fields/options.h"
#include "fields/tagfile.h"
#include "printpath/formatter_io.h"
#include "printpath/optfile.h"
#include "printpath/printcodes_lookup.h"

namespace kv {

namespace {

constexpr int DEFAULT_WIDTH = 79;
// 25 columns of padded name and one blank; continuation lines are indented by the same amount so
// that the choices line up.
constexpr int NAME_COLUMNS = 26;  // "%-25s " before the choices
constexpr std::size_t DESCRIPTION_MAX = 511;
constexpr const char* TOP_MENU = "The Top Menu";

using stop = job_stop;

template <class... A>
void msg(int n, const A&... a) {
  nls_report(n, 1, "DSP", nullptr, a...);
}

// The state of one run: read_command_line fills in the options, tagview() stores the tree, and the
// printing functions only read both. fail() leaves by exception, so no caller has to pass an error
// back.
struct run {
  std::string program;
  std::optional<std::string> queue, name;
  bool jobs = false, banners = false, long_format = false;
  int width = DEFAULT_WIDTH;
  node_ptr tree;

  void usage() const { msg(173, program); }
  [[noreturn]] void fail() const { throw stop{-1}; }
};

void read_command_line(run& r, int argc, char** argv) {
  r.program = argc > 0 && argv[0] ? argv[0] : "tagview";
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "f:P:w:jbl")) != -1) {
    switch (c) {
      case 'f': r.name = optarg; break;
      case 'P': r.queue = optarg; break;
      case 'j': r.jobs = true; break;
      case 'b': r.banners = true; break;
      case 'l': r.long_format = true; break;
      case 'w': {
        errno = 0;
        char* end = nullptr;
        long w = std::strtol(optarg, &end, 10);
        // errno is cleared beforehand because strtol reports an out-of-range number through it.
        // "80x" is refused since end stops at the x, and an empty argument since it converts to 0.
        if (errno != 0 || *end != '\0' || w <= 0 || w > INT_MAX) {
          r.usage();
          r.fail();
        }
        r.width = static_cast<int>(w);
        break;
      }
      default:
        r.usage();
        r.fail();
    }
  }
  if (!r.jobs && !r.banners) r.jobs = true;
  // Exactly one of -P and -f must be given; definition_paths relies on this when it dereferences
  // r.name in its else branch.
  if (!r.queue && !r.name) {
    msg(170);
    r.usage();
    r.fail();
  }
  if (r.queue && r.name) {
    msg(171);
    r.usage();
    r.fail();
  }
}

// The compiled definition and its text: from the queue's pdd, or from the name given.
void definition_paths(const run& r, std::string& compiled, std::string& text) {
  std::string pdd;
  if (r.queue) {
    std::optional<std::string> path = vir_queue_path(*r.queue);
    const std::string shown = path ? *path : spool_root() + "/vir_queues/" + *r.queue + "/." + *r.queue;
    std::FILE* f = path ? std::fopen(path->c_str(), "re") : nullptr;
    struct stat st{};
    // The check is made on the open stream, so it concerns the very file that will be read. It is
    // needed because opening a directory for reading can succeed.
    if (f && (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
      std::fclose(f);
      f = nullptr;
    }
    if (!f) {
      msg(225, r.program, shown);
      r.usage();
      r.fail();
    }
    if (read_option_file(f, shown) != 0) r.fail();
    pdd = get_option("pdd");
    if (pdd.empty()) {
      msg(219, r.program);
      msg(327, "pdd", shown);
      r.fail();
    }
    compiled = kv_etc("/pdd/bin/" + pdd);
    // The queue's pdd value already names the compiled file, so the text name is cut at the first
    // ".b": "laser.b" gives "laser", and a value without ".b" is used whole. A name given with -f
    // works the other way round and has ".b" added for the compiled file.
    text = kv_etc("/pdd/text/" + pdd.substr(0, pdd.find(".b")));
  } else {
    pdd = *r.name;
    compiled = kv_etc("/pdd/bin/" + pdd + ".b");
    text = kv_etc("/pdd/text/" + pdd);
  }
  struct stat st{};
  // The name must be one file of the definitions directory.
  if (!is_safe_name(pdd) || ::stat(compiled.c_str(), &st) != 0) {
    msg(282, r.program, compiled);
    r.fail();
  }
}

// The first line of the definition text that names its DESCRIPTION.
void print_description(const std::string& text) {
  struct stat st{};
  std::ifstream in;
  if (::stat(text.c_str(), &st) == 0) in.open(text, std::ios::binary);
  // An unreadable text costs only the description; the options come from the compiled tree, so the
  // run goes on.
  if (!in.is_open() || !in) {
    msg(161, text);
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("DESCRIPTION") == std::string::npos) continue;
    if (line.size() > DESCRIPTION_MAX) line.resize(DESCRIPTION_MAX);
    std::printf("\n%s\n", line.c_str());
    return;
  }
}

// Gives the message number through n and the title as the result. Other names give 0 and null,
// which makes list_stream_options pass over the block.
const char* block_title(int& n, const std::string& name) {
  n = name == "ps" ? 368 : name == "pcl" ? 366 : name == "ppds" ? 367 : name == "gl" ? 289 : 0;
  return n ? nls_text(n) : nullptr;
}

// At the default width of 79, usable is 53. A plain value of 8 characters needs 10 columns, so
// five fill 50 and the sixth starts a new line, as 60 >= 53. The default choice is counted with 10
// more for its mark. A width below 26 makes usable negative, and each value after the first then
// gets its own line.
void show_list_tag(const run& r, const sclist_node* list) {
  const int usable = r.width - NAME_COLUMNS;
  const std::string mark = nls_message(162);
  int used = 0;
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    const bool is_default = static_cast<int32_t>(i) == list->defaultItem;
    const std::string& value = list->items[i].value;
    const int need = static_cast<int>(value.size()) + 2 + (is_default ? 10 : 0);
    // A line that holds nothing yet gains no room from a new one.
    if (r.long_format || (used > 0 && used + need >= usable)) {
      std::printf("\n%*s", NAME_COLUMNS, "");
      used = 0;
    }
    std::fputs(value.c_str(), stdout);
    if (is_default) std::fputs(mark.c_str(), stdout);
    if (i + 1 < list->items.size() && !r.long_format) std::fputs(", ", stdout);
    used += need;
  }
}

void show_tag(const run& r, std::string_view tag) {
  const menu_node* top = node_payload<menu_node>(r.tree.get());
  // The stored count is not relied on alone: a negative one becomes 0 and one beyond the vector is
  // cut to its size.
  const std::size_t count = std::min(top->items.size(), static_cast<std::size_t>(std::max(top->no_of_items, 0)));
  const std::size_t underscore = tag.find('_');
  // Only the printed name loses its prefix, "ps_banner_page" becoming "banner_page"; the search
  // below compares the full tag.
  const std::string shown(underscore == std::string_view::npos ? tag : tag.substr(underscore + 1));
  for (std::size_t i = 0; i < count; ++i) {
    const node& n = top->items[i];
    // The loop does not stop at a match, so every item with this name is printed. A tag that
    // matches nothing leaves just the two newlines at the end.
    if (n.name != tag) continue;
    if (const auto* list = node_payload<sclist_node>(&n); list && n.kind == NODE_SCLIST) {
      std::printf("%-25s ", shown.c_str());
      show_list_tag(r, list);
    } else if (const auto* s = node_payload<string_node>(&n)) {
      std::printf("%-25s ", shown.c_str());
      nls_printf(163, s->default_string, s->max_length);
    } else if (const auto* num = node_payload<number_node>(&n)) {
      std::printf("%-25s ", shown.c_str());
      nls_printf(167, num->min_range, num->max_range, num->default_number);
    }
  }
  std::fputs("\n\n", stdout);
}

// Splits at commas without trimming blanks. An empty list still makes one call, with an empty tag.
void show_tags(const run& r, const std::string& list) {
  std::size_t at = 0;
  for (;;) {
    std::size_t comma = list.find(',', at);
    show_tag(r, std::string_view(list).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

void list_stream_options(const run& r) {
  const menu_node* top = node_payload<menu_node>(r.tree.get());
  const std::size_t count = std::min(top->items.size(), static_cast<std::size_t>(std::max(top->no_of_items, 0)));
  const std::string rule(59, '-');
  for (std::size_t i = 0; i < count; ++i) {
    const node& n = top->items[i];
    const auto* block = node_payload<pdd_node>(&n);
    int number = 0;
    const char* title = block ? block_title(number, n.name) : nullptr;
    if (!title) continue;
    std::printf("%s\n>>>>>>>>>>          %s          <<<<<<<<<<\n%s\n", rule.c_str(), title, rule.c_str());
    if (r.jobs) {
      // The word "none" stands for an absent sequence and is answered with a message instead of
      // being looked up as a tag.
      if (block->init_sequence == "none") {
        nls_printf(169);
      } else {
        std::fputs("\n--------------------------\n", stdout);
        nls_printf(166);
        std::fputs("--------------------------\n", stdout);
        show_tags(r, block->init_sequence);
      }
    }
    if (r.banners) {
      if (block->banner_init_sequence == "none") {
        nls_printf(168);
      } else {
        std::fputs("--------------------------\n", stdout);
        nls_printf(158);
        std::fputs("--------------------------\n", stdout);
        // These three are looked up for every titled block under its own prefix, such as
        // "ps_banner_file", whatever the banner sequence lists. The joined string lives until
        // show_tag returns, which is as long as its view is used.
        for (const char* tag : {"banner_page", "banner_file", "execute_banner"}) show_tag(r, n.name + "_" + tag);
        show_tags(r, block->banner_init_sequence);
      }
    }
  }
}

int tagview(run& r, int argc, char** argv) {
  read_command_line(r, argc, argv);
  std::string compiled, text;
  definition_paths(r, compiled, text);
  {
    // The guard's scope ends right after read_nodes, before the description and the options are
    // printed.
    stdout_to_stderr guard;
    r.tree = read_nodes(compiled);
  }
  // The null test has to come first. show_tag and list_stream_options use the menu payload of the
  // root without testing it again, so this check must stay ahead of them.
  if (!r.tree || r.tree->name != TOP_MENU || r.tree->kind != NODE_MENU || !node_payload<menu_node>(r.tree.get())) {
    msg(219, r.program);
    msg(172, compiled);
    msg(159, compiled, "kestrovane");
    r.fail();
  }
  print_description(text);
  list_stream_options(r);
  return 0;
}

}  // namespace

}  // namespace kv

int main(int argc, char** argv) {
  // The run object lives inside the callable, so its tree is released when the callable ends,
  // whether by return or by the exception from fail().
  return kv::run_job([&] {
    kv::run r;
    return kv::tagview(r, argc, argv);
  });
}
