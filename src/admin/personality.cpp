// Personalities, the option search and the tools' entry points.
#include "admin/personality.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "admin/display.h"
#include "install/installer.h"
#include "admin/navigation.h"
#include "admin/options.h"
#include "admin/startup.h"
#include "common/host.h"
#include "nls/nls.h"
#include "fields/fields.h"
#include "fields/options.h"

namespace kv {

namespace {

// Decides which tool the program acts as from the name it was started under, searches the command
// line, and runs each tool's command-line form. The device, queue and BOOTP tools work through the
// screens: they select an entry or fill fields, then step forward as a user would. The two printer
// tools hand over to an engine function instead. Argument handling shares one argc/argv pair that
// shrinks in place as options are taken out. An entry point that finds its key option missing
// returns, and the caller goes on to the interactive screens; a finished command-line job leaves
// through cleanup_and_exit.
const char* names_table[PROGRAM_SLOTS] = {};

// Ends the run of a tool without the right to it.
void require_rights() {
  if (!is_administrator()) {
    nls_report(350, MSG_TYPE_ERROR, "NP", "", program_name());
    cleanup_and_exit(-1);
  }
}

// The match is by prefix, so "-c" is also found in "-cfoo".
bool has_option(int* argc, char** argv, const char* flag) { return find_option(argc, argv, flag) >= 0; }

// Pushes the list screen of the list action and selects the named entry in it; false when the
// value is missing or the list refuses it.
bool select_in_list(const char* list_action, const char* tag, const std::optional<std::string>& value) {
  // The action has to run first, because current_node() is expected to be the list screen it
  // pushed.
  run_named_action(list_action);
  node* screen = current_node();
  if (!value || !screen || screen->kind != NODE_SCLIST) return false;
  return set_node_value(screen, tag, *value) != nullptr;
}

}  // namespace

// The position in the table is the personality number, so the order must agree with the PROG_
// constants: "mkvtrdev" at 4 is PROG_MKVTRDEV.
void fill_program_names() {
  static const char* const fixed[13] = {"kestrovane", "lsvtrprt", "chvtrprt", "vtrprt",   "mkvtrdev",
                                        "chvtrdev",   "lsvtrdev", "rmvtrdev", "mkvtrque", "chvtrque",
                                        "lsvtrque",   "rmvtrque", "mkbootp"};
  for (int i = 0; i < 13; ++i) names_table[i] = fixed[i];
  for (int i = 13; i < 16; ++i) names_table[i] = "";
  // Slot 16 lies outside the range program_by_name searches, so the version text can't be taken
  // for a tool name.
  names_table[16] = version_text();
}

const char* const* program_names() {
  // A null slot 0 is the sign that the table has not been filled yet.
  if (!names_table[0]) fill_program_names();
  return names_table;
}

int program_by_name(std::string_view name) {
  const char* const* t = program_names();
  if (name.empty()) return -1;
  for (int i = 0; i < 16; ++i)
    if (t[i] && *t[i] && name == t[i]) return i;
  return -1;
}

void select_program(char** argv) {
  std::string_view name = argv && argv[0] ? argv[0] : "";
  if (!name.empty() && name[0] == 'x') {
    // "xmkvtrdev" asks for X and is then looked up as "mkvtrdev". No name in the table starts with
    // 'x', so the prefix is unambiguous.
    setXRequested(1);
    name.remove_prefix(1);
  } else {
    setXRequested(0);
  }
  int index = program_by_name(name);
  if (index < 0) {
    // The message shows argv[0] as given, with any leading 'x' still on it.
    nls_report(384, MSG_TYPE_ERROR, "PU", "", argv && argv[0] ? argv[0] : "");
    cleanup_and_exit(-1);
  }
  set_program(index);
}

// ---- the option search --------------------------------------------------------------------------

int find_option(int* argc, char** argv, std::string_view flag) {
  // Each argument begins with the empty string, so an empty flag would match the first one.
  if (flag.empty()) return -1;
  for (int i = 1; i < *argc; ++i)
    if (argv[i] && std::string_view(argv[i]).starts_with(flag)) return i;
  return -1;
}

namespace {
// With flag "-d", the arguments "-d disk1" give "disk1" and count 2, and "-ddisk1" gives "disk1"
// and count 1. A bare "-d" at the end, or followed by something like "-q", gives no value and
// count 1. Peeking and taking share this code, so both see the same value.
std::optional<std::string> option_value(int* argc, char** argv, std::string_view flag, bool take) {
  int i = find_option(argc, argv, flag);
  if (i < 0) return std::nullopt;
  std::string_view arg = argv[i];
  std::optional<std::string> value;
  int count = 1;
  // A separate word that starts with '-' counts as the next option. A value of that kind can only
  // be given attached to the flag.
  if (arg == flag && i + 1 < *argc && argv[i + 1] && argv[i + 1][0] != '-') {
    value = argv[i + 1];
    count = 2;
  } else if (arg.size() > flag.size()) {
    value = std::string(arg.substr(flag.size()));
  }
  if (take) remove_arguments(argc, argv, i, count);
  return value;
}
}  // namespace

std::optional<std::string> take_option_value(int* argc, char** argv, std::string_view flag) {
  return option_value(argc, argv, flag, true);
}

std::optional<std::string> peek_option_value(int* argc, char** argv, std::string_view flag) {
  return option_value(argc, argv, flag, false);
}

void remove_arguments(int* argc, char** argv, int index, int count) {
  if (index < 0 || count <= 0 || index >= *argc) return;
  // A count that reaches past the end is cut to what is there, so argc can't become negative.
  if (index + count > *argc) count = *argc - index;
  // The loop also moves the closing null. With argc 4, index 1 and count 2, argv[3] goes to slot 1
  // and the null from slot 4 to slot 2, leaving argc at 2.
  for (int i = index; i + count <= *argc; ++i) argv[i] = argv[i + count];
  *argc -= count;
  argv[*argc] = nullptr;
}

// ---- tool entry points ----------------------------------------------------------------------------

namespace {

// The creating tools: with -c the options fill the screens and one step installs.
void make_tool(int* argc, char** argv, int mode, const option_table& table) {
  // The rights are tested before "-c", so the interactive form needs them as well.
  require_rights();
  // Returning here lets run_program open the tool's interactive screen.
  if (!has_option(argc, argv, "-c")) return;
  set_mode(mode);
  if (apply_option_table(argc, argv, table) != 0) cleanup_and_exit(-1);
  go_forward();
  // A successful installation ends the program itself; coming back means it failed.
  cleanup_and_exit(-1);
}

}  // namespace

void mkvtrdev_main(int* argc, char** argv) { make_tool(argc, argv, PROG_MKVTRDEV, mkvtrdev_options()); }
void mkvtrque_main(int* argc, char** argv) { make_tool(argc, argv, PROG_MKVTRQUE, mkvtrque_options()); }
void mkbootp_main(int* argc, char** argv) { make_tool(argc, argv, PROG_MKBOOTP, mkbootp_options()); }

// Removes a device named with "-d" by selecting it in the device list and stepping forward twice.
// Without "-d" it returns, and run_program starts the interactive form.
void rmvtrdev_main(int* argc, char** argv) {
  require_rights();
  if (!has_option(argc, argv, "-d")) return;
  set_mode(PROG_RMVTRDEV);
  std::optional<std::string> name = take_option_value(argc, argv, "-d");
  if (!select_in_list("get_device_list()", "device_name", name)) {
    nls_report(503, MSG_TYPE_ERROR, "NP", "");
    cleanup_and_exit(-1);
  }
  go_forward();
  go_forward();
  // The steps return nothing that is used here, so the outcome is judged by looking for the device
  // again. The name is present, since select_in_list refuses a missing one.
  cleanup_and_exit(device_exists(*name) ? -1 : 0);
}

void rmvtrque_main(int* argc, char** argv) {
  require_rights();
  if (!has_option(argc, argv, "-q")) return;
  set_mode(PROG_RMVTRQUE);
  std::optional<std::string> name = take_option_value(argc, argv, "-q");
  if (!select_in_list("get_queue_list()", "queue_name", name)) {
    nls_report(552, MSG_TYPE_ERROR, "NP", "");
    cleanup_and_exit(-1);
  }
  go_forward();
  go_forward();
  // The queues are listed afresh after the removal; a queue still among them means failure and
  // exit code -1.
  string_array_ptr left = list_queues();
  cleanup_and_exit(left && darray_contains(left.get(), *name) ? -1 : 0);
}

namespace {

// The changing and listing tools: the list screen, the named entry, one step.
void pick_tool(int* argc, char** argv, int mode, const char* key, const char* list_action, const char* tag,
               int invalid_message, const char* plain_action, bool listing) {
  // Listing changes nothing, so only the changing tools ask for the rights.
  if (!listing) require_rights();
  if (!has_option(argc, argv, key)) {
    // This opens the interactive form itself, which is why run_program runs no further action
    // after these tools.
    run_named_action(plain_action);
    return;
  }
  set_mode(mode);
  std::optional<std::string> name = take_option_value(argc, argv, key);
  bool lines = listing && has_option(argc, argv, "-c");
  if (!select_in_list(list_action, tag, name)) {
    nls_report(invalid_message, MSG_TYPE_ERROR, "NP", "");
    cleanup_and_exit(-1);
  }
  go_forward();
  // Without "-c" the function returns with the entry's screen in place, and the display starts on
  // it. With "-c" the screen is written as lines and the run ends.
  if (lines) {
    setDisplayKind(DISPLAY_LINES);
    setStartDisplayKind(DISPLAY_LINES);
    if (node* n = current_node()) showNode(n);
    cleanup_and_exit(0);
  }
}

}  // namespace

void chvtrdev_main(int* argc, char** argv) {
  pick_tool(argc, argv, PROG_CHVTRDEV, "-d", "get_device_list()", "device_name", 503, "chvirdev()", false);
}
void chvtrque_main(int* argc, char** argv) {
  pick_tool(argc, argv, PROG_CHVTRQUE, "-q", "get_queue_list()", "queue_name", 552, "chvirprt()", false);
}
void lsvtrdev_main(int* argc, char** argv) {
  pick_tool(argc, argv, PROG_LSVTRDEV, "-d", "get_device_list()", "device_name", 503, "lsvirdev()", true);
}
void lsvtrque_main(int* argc, char** argv) {
  pick_tool(argc, argv, PROG_LSVTRQUE, "-q", "get_queue_list()", "queue_name", 552, "lsvirprt()", true);
}

namespace {

// Runs a printer tool either interactively, when "-D" is given, or through its engine. The engine
// form does not return: each path ends in cleanup_and_exit, with -1 for a refused option, an
// absent engine or an engine failure.
void printer_tool(int* argc, char** argv, const char* action, const option_table& table,
                  const std::function<int(int*, char**)>& engine, bool lister) {
  run_named_action(action);
  int d = find_option(argc, argv, "-D");
  if (d >= 0) {
    remove_arguments(argc, argv, d, 1);
    // The interactive form runs on the screens from here.
    if (parts().select_printer_or_adapter) parts().select_printer_or_adapter(argc, argv);
    return;
  }
  // init_program loads the printer list for the management personality alone, so the printer tools
  // load it here before their options are interpreted.
  if (parts().load_printer_list) parts().load_printer_list();
  if (parts().get_printer_entries) parts().get_printer_entries();
  if (apply_option_table(argc, argv, table) != 0) cleanup_and_exit(-1);
  if (!engine) {
    nls_report(351, MSG_TYPE_ERROR, "NS", "");
    cleanup_and_exit(-1);
  }
  if (engine(argc, argv) != 0) cleanup_and_exit(-1);
  // The option list was filled by apply_option_table above. In the interactive case the output is
  // held until a byte, or the end of input, arrives.
  if (lister && get_option("interactive_tag") == "interactive") {
    nls_printf(378);
    // The prompt may have no newline, and read() does not flush stdout, so without this it could
    // stay in the buffer during the wait.
    std::fflush(stdout);
    char c;
    (void)!::read(STDIN_FILENO, &c, 1);
  }
  cleanup_and_exit(0);
}

}  // namespace

void chvtrprt_main(int* argc, char** argv) {
  printer_tool(argc, argv, "chvtrprt()", chvtrprt_options(), parts().chvtrprt_engine, false);
}
void lsvtrprt_main(int* argc, char** argv) {
  printer_tool(argc, argv, "lsvtrprt()", lsvtrprt_options(), parts().lsvtrprt_engine, true);
}

// ---- printer addresses -----------------------------------------------------------------------------

const char* default_community() { return "vorneh"; }

// For "prt1:9100:pub::a:b" the host is "prt1:9100", the read community "pub", the write community
// the default and the name "a:b". There is always at least one field, so even empty text yields a
// result, with an empty host.
printer_address parse_printer_address(std::string_view text) {
  printer_address a;
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  a.host = std::string(fields[0]);
  // An empty port field adds nothing: "prt1::pub" gives the host "prt1" without a colon.
  if (fields.size() > 1 && !fields[1].empty()) a.host += ":" + std::string(fields[1]);
  // Longer text is cut to COMMUNITY_MAX characters without a message; the name goes through the
  // same cut.
  auto cut = [](std::string_view s) { return std::string(s.substr(0, COMMUNITY_MAX)); };
  a.read_community = fields.size() > 2 && !fields[2].empty() ? cut(fields[2]) : default_community();
  a.write_community = fields.size() > 3 && !fields[3].empty() ? cut(fields[3]) : default_community();
  if (fields.size() > 4 && !fields[4].empty()) {
    // The name is the rest, colons and all.
    std::string_view rest = text;
    // More than four fields means at least four colons, so each find succeeds and the loop stops
    // right behind the fourth.
    for (int i = 0; i < 4; ++i) rest.remove_prefix(rest.find(':') + 1);
    a.name = cut(rest);
  }
  return a;
}

}  // namespace kv
