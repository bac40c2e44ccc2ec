// The transport program: the back-end command line for a queue's device.
#include "printpath/transport.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "client/trace.h"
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

// Longest option values.
constexpr std::size_t NAME_MAX_ = 254;
constexpr std::size_t JOB_INFO_MAX = 1023;

constexpr const char* TOP_MENU = "The Top Menu";
// A transport text with this prefix gets install_root() put in front of it: with the root /opt/r,
// /usr/kestrovane/lib/x becomes /opt/r/usr/kestrovane/lib/x.
constexpr std::string_view INSTALLED = "/usr/kestrovane/";

using stop = job_stop;

void trace(const char* format, auto... args) { job_trace(JOB_TRACE_PROGRAM, format, args...); }
// A call with a lone text picks this overload over the template, and "%s" keeps a percent sign in
// the text from being read as a conversion.
void trace(const char* text) { job_trace(JOB_TRACE_PROGRAM, "%s", text); }

template <class... A>
void msg(int n, const A&... a) {
  nls_report(n, 1, "TRAN", nullptr, a...);
}

// A value made up of these characters alone needs no shell quoting, so shell_word returns it as it
// is.
bool is_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./_-").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_control(unsigned char c) { return c < 32 || c == 127; }

// The state of one run. read_command_line fills it, read_device adds the device name and path, and
// the setup functions then only read it. The optionals keep an option that was not given apart
// from one given with an empty value.
struct run {
  std::string program;
  std::optional<std::string> queue, device, user, host, job;
  long mask = 0;
  bool mask_given = false;
  bool trace_open = false;
  std::string device_path;

  void usage() const { msg(2353, program); }
  // Leaving by exception instead of exit lets run_job flush the output, free the option list and
  // close the trace.
  [[noreturn]] void fail() const { throw stop{-1}; }
  [[noreturn]] void aborted() const {
    say("\n" + program + ": transport failed. Program aborted.\n\n");
    fail();
  }
};

// Stores a copy of an option's argument. A length equal to the limit is accepted, and an option
// given twice keeps its last value.
void take(run& r, std::optional<std::string>& into, const char* value, char option, std::size_t limit) {
  std::string v(value);
  if (v.size() > limit) {
    msg(412, abbreviated(v), std::string("-") + option);
    r.fail();
  }
  into = std::move(v);
}

void read_command_line(run& r, int argc, char** argv) {
  r.program = argc > 0 && argv[0] ? argv[0] : "transport";
  // This silences getopt's own messages, so a bad option is reported through usage alone; setting
  // optind to 1 starts the scan at the first argument.
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "q:h:u:v:d:t:j:")) != -1) {
    switch (c) {
      case 'q': take(r, r.queue, optarg, 'q', NAME_MAX_); break;
      case 'v': take(r, r.device, optarg, 'v', NAME_MAX_); break;
      case 'u': take(r, r.user, optarg, 'u', NAME_MAX_); break;
      case 'h': take(r, r.host, optarg, 'h', NAME_MAX_); break;
      case 'j': take(r, r.job, optarg, 'j', JOB_INFO_MAX); break;
      case 'd':
        r.mask = parse_trace_mask(optarg);
        if (r.mask < 0) {
          r.usage();
          r.fail();
        }
        // A mask of 0 counts as not given: it needs no trace file, and together with -t it leaves
        // the default mask in force.
        r.mask_given = r.mask != 0;
        break;
      case 't':
        // The file is opened with the program's own bit for the time being, because a -d may still
        // follow.
        if (open_job_trace(optarg, JOB_TRACE_PROGRAM) != 0) {
          say("\n" + r.program + ": Can't Open debug file '" + optarg + "' for writing.\n\n");
          r.fail();
        }
        r.trace_open = true;
        break;
      default:
        r.usage();
        r.fail();
    }
  }
  if (argc <= 1) {
    r.usage();
    r.fail();
  }
  if (r.mask_given && !r.trace_open) {
    say("\n\nSpecify a writable tracefile name\n");
    r.usage();
    r.fail();
  }
  // The options -d and -t may come in either order, so the mask is settled after the loop: "-t f
  // -d 6" traces with 6, while "-t f", alone or with "-d 0", traces with 2.
  if (r.trace_open) debug_level = static_cast<uint32_t>(r.mask_given ? r.mask : JOB_TRACE_PROGRAM);
}

void trace_header(const run& r) {
  trace("\n-------------------- DEBUGGING OUTPUT ------------------------\n");
  trace("Program        : %s\n", r.program.c_str());
  if (r.queue) trace("Queue name     : %s\n", r.queue->c_str());
  if (r.device) trace("Virtual Device : %s\n", r.device->c_str());
  if (r.host) trace("Hostname       : %s\n", r.host->c_str());
  if (r.user) trace("Username       : %s\n", r.user->c_str());
  trace("--------------------------------------------------------------\n");
}

// A tag file opened for reading, or null (also for a path that is no regular file).
std::FILE* open_tag_file(const std::optional<std::string>& path) {
  if (!path) return nullptr;
  std::FILE* f = std::fopen(path->c_str(), "re");
  struct stat st{};
  // The test is made on the open stream and not on the path, so it describes the very file that
  // will be read.
  if (f && (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    std::fclose(f);
    f = nullptr;
  }
  return f;
}

// A damaged tag file ends the run before anything is printed.
void refuse_damaged(const run& r, std::FILE* f, const std::string& path, std::string_view key, std::string_view name) {
  std::optional<std::string> problem = tag_file_problem(f, key, name);
  // A file without a problem stays open and rewound; the caller hands it to read_option_file,
  // which closes it.
  if (!problem) return;
  // The stream is a plain pointer that no destructor closes, so it must be closed before fail
  // throws.
  std::fclose(f);
  trace("%s: %s\n", path.c_str(), problem->c_str());
  msg(219, r.program);
  msg(2347, path);
  say("\t" + *problem + ".\n\n");
  r.fail();
}

// Steps 3 to 6: the device's tag file in the option list.
void read_device(run& r) {
  // A queue already names its device in its tag file, so -q and -v exclude each other.
  if (r.queue && r.device) {
    msg(219, r.program);
    msg(2351);
    msg(2352);
    r.usage();
    r.fail();
  }
  if (!r.device) {
    // With neither -q nor -v the path stays empty and open_tag_file gives null, so the run ends in
    // the branch below. That is why r.queue can be dereferenced after it.
    std::optional<std::string> path;
    std::string shown;
    if (r.queue) {
      path = vir_queue_path(*r.queue);
      // When no path can be formed, this spelled-out one serves only for the message; the open is
      // tried with path and not with shown.
      shown = path ? *path : spool_root() + "/vir_queues/" + *r.queue + "/." + *r.queue;
    }
    std::FILE* f = open_tag_file(path);
    if (!f) {
      say("\n");
      msg(231, r.program, shown);
      r.usage();
      r.fail();
    }
    trace("Reading the queue file %s\n", shown.c_str());
    refuse_damaged(r, f, shown, "queue_name", *r.queue);
    if (read_option_file(f, shown) != 0) r.fail();
    // The name is copied out now because reading the device file empties the option list. From
    // then on get_option answers from the device's tag file, and the queue's other options are
    // gone.
    r.device = get_option("device_name");
  }
  std::optional<std::string> path = vir_device_path(*r.device);
  r.device_path = path ? *path : spool_root() + "/vir_devices/" + *r.device;
  std::FILE* f = open_tag_file(path);
  if (!f) {
    msg(2345, r.program, r.device_path);
    r.usage();
    r.fail();
  }
  trace("Reading the device file %s\n", r.device_path.c_str());
  refuse_damaged(r, f, r.device_path, "device_name", *r.device);
  if (read_option_file(f, r.device_path) != 0) r.fail();
  if (get_option("transport_type").empty()) {
    msg(219, r.program);
    msg(2346, "transport_type", r.device_path);
    msg(327, "transport_type", r.device_path);
    r.fail();
  }
}

// The back end's command: the transport text of the device definitions' block of this type. False
// after the messages when there is none.
bool back_end_command(const run& r, const std::string& type, std::string& command) {
  const std::string defs = kv_etc("/ddd/bin/doz.b");
  node_ptr tree;
  {
    // The inner block ends the redirection as soon as the nodes are read, well before transport
    // writes the command to descriptor 1.
    stdout_to_stderr guard;
    tree = read_nodes(defs);
  }
  if (!tree || tree->name != TOP_MENU || tree->kind != NODE_MENU || !node_payload<menu_node>(tree.get())) {
    msg(219, defs);
    msg(2347, defs);
    return false;
  }
  // The transport type serves as the tag of the block. Value, job and user are left out because a
  // device definition block does not use them, but a "$${...}" in its transport text is still
  // evaluated over the device's options.
  std::optional<std::string> text = get_code(type, std::nullopt, tree.get(), CODE_TRANSPORT, std::nullopt, std::nullopt);
  if (!text) {
    msg(219, r.program);
    msg(2348, defs);
    return false;
  }
  // An installed back end lies under the installation root like every installed file.
  if (text->compare(0, INSTALLED.size(), INSTALLED) == 0) text = install_root() + *text;
  // The text goes in without shell_word, so it may hold a program together with arguments of its
  // own.
  command = *text;
  trace("command_line\t= %s\n", command.c_str());
  return true;
}

// Appends the option exactly as given, so a caller that includes a value must have quoted it
// already.
void add(std::string& command, std::string_view option) {
  command += ' ';
  command += option;
  trace("command_line\t= %s\n", command.c_str());
}

// Here the value passes through shell_word, so it reaches the back end as a single argument
// whatever blanks or quotes it holds.
void add(std::string& command, std::string_view option, std::string_view value) {
  command += ' ';
  command += option;
  command += ' ';
  command += shell_word(value);
  trace("command_line\t= %s\n", command.c_str());
}

// For options where a stored word such as "none" means the same as no value at all.
bool set_and_not(const std::string& v, std::string_view skip) { return !v.empty() && v != skip; }

// Any value other than "mail" or "write" adds nothing to the command.
void notice(std::string& command, const char* key, const char* mail, const char* write) {
  const std::string& v = get_option(key);
  if (v == "mail") add(command, mail);
  else if (v == "write") add(command, write);
}

bool setup_network_device(const run& r, const std::string& type, std::string& command) {
  if (!back_end_command(r, type, command)) return false;
  // Both names are needed for the user@host argument of -u, so an empty one is refused like a
  // missing one.
  if (!r.user || r.user->empty() || !r.host || r.host->empty()) {
    say("\n\n");
    msg(2349);
    r.usage();
    return false;
  }
  add(command, "-u", *r.user + "@" + *r.host);
  if (r.queue && !r.queue->empty()) add(command, "-n", *r.queue);
  add(command, "-r");
  if (set_and_not(get_option("logfile"), "none")) add(command, "-l", get_option("logfile"));
  if (set_and_not(get_option("kv_server_hostname"), "none")) add(command, "-S", get_option("kv_server_hostname"));
  if (set_and_not(get_option("administrator"), "none")) add(command, "-a", get_option("administrator"));
  notice(command, "ir_user", "-miu", "-wiu");
  notice(command, "pr_user", "-mlu", "-wlu");
  notice(command, "ir_admin", "-mia", "-wia");
  notice(command, "ir_admin", "-mla", "-wla");
  if (!get_option("alt_mail_hostname").empty()) add(command, "-c", get_option("alt_mail_hostname"));
  if (!get_option("alt_kv_server_hostname").empty()) add(command, "-S", get_option("alt_kv_server_hostname"));
  // This option is passed even without job information, then as -j "". The text is already escaped
  // for its double quotes, so it takes the overload that does not quote again.
  add(command, "-j \"" + shell_double_quoted(r.job ? *r.job : std::string()) + "\"");
  if (!get_option("quenra_ports").empty()) add(command, "-p", get_option("quenra_ports"));
  // The print server is the back end's operand: without it the job would go nowhere.
  if (get_option("network_host").empty()) {
    msg(219, r.program);
    msg(2346, "network_host", r.device_path);
    msg(327, "network_host", r.device_path);
    return false;
  }
  {
    // The host has no option letter in front of it, so it is appended by hand instead of through
    // add, after all the options.
    command += ' ';
    command += shell_word(get_option("network_host"));
    trace("command_line\t= %s\n", command.c_str());
  }
  return true;
}

// The port device: the list's choice, or the path given for "other".
bool port_device(const run& r, const char* key, const char* other_key, std::string& device) {
  device = get_option(key);
  // With serial_device set to "other" and other_serial_device to /dev/tty9, the result is
  // /dev/tty9. An empty first choice is treated like "other".
  if (device.empty() || device == "other") {
    device = get_option(other_key);
    if (device.empty() || device == "none") {
      msg(219, r.program);
      msg(2346, other_key, r.device_path);
      return false;
    }
  }
  return true;
}

bool setup_serial_device(const run& r, std::string& command) {
  if (!back_end_command(r, "serial", command)) return false;
  std::string device;
  if (!port_device(r, "serial_device", "other_serial_device", device)) return false;
  add(command, "-d", device);
  if (set_and_not(get_option("baud_rate"), "none")) add(command, "-b", get_option("baud_rate"));
  if (set_and_not(get_option("data_bits"), "none")) add(command, "-c", get_option("data_bits"));
  // Only emptiness is tested here, so a parity of "none" is passed on as a real setting.
  if (!get_option("parity").empty()) add(command, "-p", get_option("parity"));
  if (set_and_not(get_option("serial_protocol"), "none")) add(command, "-s", get_option("serial_protocol"));
  return true;
}

bool setup_parallel_device(const run& r, std::string& command) {
  if (!back_end_command(r, "parallel", command)) return false;
  std::string device;
  if (!port_device(r, "parallel_device", "other_parallel_device", device)) return false;
  add(command, "-d", device);
  if (get_option("bpp_device") == "yes") add(command, "-o");
  return true;
}

// The order matters: the trace must be open before the header is written, and the device's tag
// file must be in the option list before its transport type is asked for.
int transport(run& r, int argc, char** argv) {
  read_command_line(r, argc, argv);
  trace_header(r);
  read_device(r);
  const std::string type = get_option("transport_type");
  trace("Transport type: %s\n", type.c_str());
  std::string command;
  bool built = false;
  if (type == "network" || type == "network_ejn") built = setup_network_device(r, type, command);
  else if (type == "serial") built = setup_serial_device(r, command);
  else if (type == "parallel") built = setup_parallel_device(r, command);
  // A type that matches no branch leaves built false and ends here as well, just like a setup
  // function that failed after its own message.
  if (!built) r.aborted();
  trace("command_line\t= %s\n", command.c_str());
  command += '\n';
  // The command goes out only once it is complete, with its newline, since every earlier failure
  // has left by exception. It bypasses the stdout buffer, so a failed write is noticed here and
  // still changes the exit status.
  if (!write_all(STDOUT_FILENO, command.data(), command.size())) r.aborted();
  return 0;
}

}  // namespace

std::string shell_word(std::string_view value) {
  // An empty value starts out as not plain and becomes '', so it still counts as an argument
  // instead of vanishing from the command.
  bool plain = !value.empty();
  for (char c : value)
    if (!is_plain(static_cast<unsigned char>(c))) plain = false;
  if (plain) return std::string(value);
  std::string out = "'";
  for (char c : value) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote is added and the quoting reopened: it's becomes 'it'\''s'. Control characters turn
    // into blanks, which keeps a newline from splitting the one-line result.
    if (c == '\'') out += "'\\''";
    else if (is_control(static_cast<unsigned char>(c))) out += ' ';
    else out += c;
  }
  out += '\'';
  return out;
}

std::string shell_double_quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    // These four keep a special meaning between double quotes and get a backslash: a"b$c becomes
    // a\"b\$c. The surrounding quotes are left to the caller.
    if (c == '\\' || c == '"' || c == '$' || c == '`') {
      out += '\\';
      out += c;
    } else if (is_control(static_cast<unsigned char>(c))) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

int run_transport(int argc, char** argv) {
  // A job_stop thrown anywhere in transport passes through this body to run_job, which turns it
  // into the returned status.
  return run_job([&] {
    run r;
    return transport(r, argc, argv);
  });
}

}  // namespace kv
