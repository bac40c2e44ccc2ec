// The formatter: a job or banner framed with the printer codes of its queue's definition.
#include "printpath/formatter.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/trace.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "nodes/node_file.h"
#include "fields/options.h"
#include "fields/tagfile.h"
#include "printpath/escapes.h"
#include "printpath/formatter_io.h"
#include "printpath/optfile.h"
#include "printpath/printcodes_lookup.h"

namespace kv {

namespace {

// Lengths the formatter's texts may have.
constexpr std::size_t OVERRIDE_TEXT_MAX = 255;  // a -p tag, a -p value, the key DS_TAG
constexpr std::size_t QUOTED_MAX = 1023;        // the quoted title and user
constexpr std::size_t FILE_PATH_MAX = 255;      // tag file, compiled and text definitions
constexpr std::size_t BANNER_PATH_MAX = 511;
constexpr std::size_t SEQUENCE_MAX = 4095;      // init mode, init and banner init sequences
constexpr std::size_t STRING_MAX = 511;         // end string, special string 1
// This is only the size of one read and does not limit the job; longer input takes several rounds
// of copy_to_stdout.
constexpr std::size_t COPY_PIECE = 8192;

// read_definition refuses a compiled definition whose root node is not a menu with exactly this
// name.
constexpr const char* TOP_MENU = "The Top Menu";

// Ends the run with this exit status; caught by run_formatter.
using stop = job_stop;

void trace(const char* format, auto... args) { job_trace(JOB_TRACE_PROGRAM, format, args...); }
// For a single argument the compiler prefers this plain overload to the template, so the text goes
// through "%s" and a '%' in it is not read as a conversion.
void trace(const char* text) { job_trace(JOB_TRACE_PROGRAM, "%s", text); }

template <class... A>
void msg(int n, const A&... a) {
  nls_report(n, 1, "FOR", nullptr, a...);
}

// State of one run, filled step by step by the functions below and handed on by reference. Do not
// copy it: the destructor closes the input, so a copy would close the same descriptor a second
// time.
struct run {
  std::string program;
  std::string queue;
  bool have_queue = false;
  int input = STDIN_FILENO;
  bool own_input = false;
  std::string input_name;
  std::optional<std::string> title, user, host;
  std::optional<std::string> overrides;
  bool banner = false;
  long mask = 0;
  bool mask_given = false;
  bool trace_open = false;

  std::string tag_path;
  // prepare_banner may switch this to the banner_type of the queue, and later option keys and
  // printer codes then follow the new value. job_ds keeps the stream chosen for the job.
  std::string ds;          // data stream in force
  std::string job_ds;      // data stream of the job (overrides are keyed by it)
  std::string pushback;    // bytes the sniffer read from an input that cannot seek back
  node_ptr tree;

  ~run() {
    // Only a file opened for -f is closed here; the standard input the run was started with stays
    // open.
    if (own_input && input >= 0) ::close(input);
  }

  void usage() const { msg(197, program); }

  // Throws instead of exiting, so that the destructors of run and banner_plan still close their
  // descriptors while the stack unwinds. Callers write their own message first, since this one
  // only leaves a line in the trace.
  [[noreturn]] void fail() const {
    trace("\nformatter: exit code = -1\n");
    throw stop{-1};
  }
};

// Builds the name under which an option of one data stream is stored: "ps" and "banner_page" give
// "ps_banner_page".
std::string key_of(const std::string& ds, std::string_view tag) {
  std::string key = ds;
  key += '_';
  key += tag;
  return key;
}

void write_or_fail(const run& r, std::string_view bytes) {
  if (!write_all(STDOUT_FILENO, bytes.data(), bytes.size())) {
    msg(192, r.queue);
    r.fail();
  }
}

// A code that is missing and one that is empty are both skipped, which is no error. The trace
// shows the text before its ${N} escapes are expanded; write_codes expands them and writes
// straight to descriptor 1, so the bytes keep their order with the unbuffered copies made by
// copy_to_stdout.
void write_code_or_fail(const run& r, const std::optional<std::string>& code) {
  if (!code || code->empty()) return;
  trace("code: %s\n", code->c_str());
  if (write_codes(*code) != 0) {
    msg(198);
    r.fail();
  }
}

// Copies a descriptor to standard output in pieces as they are read.
void copy_to_stdout(const run& r, int fd, const std::string& name) {
  std::vector<char> buf(COPY_PIECE);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      trace("read error on %s: errno %d\n", name.c_str(), errno);
      msg(192, r.queue);
      r.fail();
    }
    write_or_fail(r, std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
}

void copy_job(const run& r) {
  trace("Copying the job from %s\n", r.own_input ? r.input_name.c_str() : "standard input");
  // Bytes taken from a pipe while sniffing come first, otherwise the start of the job would be
  // lost. The string is empty when nothing had to be kept.
  write_or_fail(r, r.pushback);
  copy_to_stdout(r, r.input, r.own_input ? r.input_name : std::string("standard input"));
}

// The limit itself still passes: with FILE_PATH_MAX, 255 bytes are accepted and 256 end the run.
// The text and tag serve only for the message.
void check_length(const run& r, std::size_t size, std::size_t limit, const std::string& text, const std::string& tag) {
  if (size <= limit) return;
  msg(412, abbreviated(text), tag);
  r.fail();
}

// Step 1 and 2: the command line.
void read_command_line(run& r, int argc, char** argv) {
  r.program = argc > 0 && argv[0] ? argv[0] : "formatter";
  // Silences getopt's own messages; an unknown option or a missing argument comes back as '?' and
  // reaches the default case, which reports it through usage.
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "q:f:h:t:u:s:p:d:b")) != -1) {
    switch (c) {
      case 'q':
        r.queue = optarg;
        // An empty -q argument counts as no queue, and read_queue_file then refuses the run.
        r.have_queue = !r.queue.empty();
        break;
      case 'f': {
        if (r.own_input) ::close(r.input);
        // Cleared before the new open: if that fails, the destructor of run must not close the
        // descriptor of an earlier -f again.
        r.own_input = false;
        int fd = ::open(optarg, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          msg(177, r.program, optarg);
          trace("\n%s: Can't Open input file.\n\n", r.program.c_str());
          r.usage();
          r.fail();
        }
        r.input = fd;
        r.own_input = true;
        r.input_name = optarg;
        r.title = optarg;  // the last of -f and -s names the banner title
        break;
      }
      case 's': r.title = optarg; break;
      case 'u': r.user = optarg; break;
      case 'h': r.host = optarg; break;
      case 'p': r.overrides = optarg; break;
      case 'b': r.banner = true; break;
      case 'd':
        // A negative mask is refused, while 0 counts as not given, so "-d 0" neither demands a -t
        // file nor replaces the default mask.
        r.mask = parse_trace_mask(optarg);
        if (r.mask < 0) {
          r.usage();
          r.fail();
        }
        r.mask_given = r.mask != 0;
        break;
      case 't':
        // -t and -d may come in either order. If -t is first, the file is opened with
        // JOB_TRACE_PROGRAM, and the mask found later is put into debug_level after the loop.
        if (open_job_trace(optarg, static_cast<uint32_t>(r.mask_given ? r.mask : JOB_TRACE_PROGRAM)) != 0) {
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
  // Tested after the loop, since a -t may still follow the -d on the command line.
  if (r.mask_given && !r.trace_open) {
    say("\n\nERROR !! Specify a writable tracefile name\n");
    r.usage();
    r.fail();
  }
  if (r.trace_open) debug_level = static_cast<uint32_t>(r.mask_given ? r.mask : JOB_TRACE_PROGRAM);
}

// read_queue_file calls this on both of its paths before it reports a failure, so a refused run
// has the header in its trace too. Without a queue the definition file line is blank, because
// tag_path is not yet set.
void trace_header(const run& r) {
  trace("\n--------------------------- DEBUGGING OUTPUT ------------------------------\n\n");
  trace("Program                        : %s\n", r.program.c_str());
  trace("Printer Queue name             : %s\n", r.queue.c_str());
  trace("Virtual Queue Definition file  : %s\n", r.tag_path.c_str());
  trace("\n---------------------------------------------------------------------------\n\n");
}

// Steps 3 and 4: the queue's tag file into the option list.
void read_queue_file(run& r) {
  if (!r.have_queue) {
    trace_header(r);
    trace("No virtual queue given.\n");
    msg(186, r.program);
    r.usage();
    r.fail();
  }
  std::optional<std::string> path = vir_queue_path(r.queue);
  // When vir_queue_path gives nothing, this path is built only to be named in the trace and
  // messages. The file is not opened, f stays null, and the run ends in the same branch as a file
  // that cannot be opened.
  r.tag_path = path ? *path : spool_root() + "/vir_queues/" + r.queue + "/." + r.queue;
  trace_header(r);
  check_length(r, r.tag_path.size(), FILE_PATH_MAX, r.queue, "-q");
  std::FILE* f = path ? std::fopen(path->c_str(), "re") : nullptr;
  struct stat st{};
  // fopen for reading can succeed on a directory, so the type is checked on the open stream.
  // Setting f to null sends such a case into the error branch below.
  if (f && (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    std::fclose(f);
    f = nullptr;
  }
  if (!f) {
    trace("Can't open the virtual queue file %s\n", r.tag_path.c_str());
    msg(225, r.program, r.tag_path);
    r.usage();
    r.fail();
  }
  trace("Opened the virtual queue file %s\n", r.tag_path.c_str());
  // A damaged file is not printed with guessed settings.
  if (std::optional<std::string> problem = tag_file_problem(f, "queue_name", r.queue)) {
    std::fclose(f);
    trace("%s: %s\n", r.tag_path.c_str(), problem->c_str());
    msg(219, r.program);
    msg(192, r.queue);
    msg(193);
    say("\t" + r.tag_path + ": " + *problem + ".\n\n");
    r.fail();
  }
  if (read_option_file(f, r.tag_path) != 0) r.fail();
}

// Does not return, because fail throws. require_block counts on this: whoever calls it may go on
// as if the block exists.
void unknown_data_stream(const run& r) {
  msg(219, r.program);
  msg(193);
  msg(188);
  msg(196);
  msg(185, r.tag_path);
  msg(195);
  r.fail();
}

// Steps 5 to 7.
void choose_data_stream(run& r) {
  r.ds = get_option("ds_list");
  if (r.ds.empty()) {
    trace("No ds_list in %s\n", r.tag_path.c_str());
    msg(219, r.program);
    msg(193);
    msg(188);
    msg(327, "ds_list", r.tag_path);
    msg(196);
    msg(185, r.tag_path);
    msg(195);
    r.fail();
  }
  trace("Data stream: %s\n", r.ds.c_str());
  if (r.ds == "automatic") {
    // Remembers where the input stands before the sniffer reads from it. That need not be 0, since
    // standard input may come to the formatter already partly read; on a pipe lseek gives -1.
    off_t at = ::lseek(r.input, 0, SEEK_CUR);
    std::string read_bytes;
    int kind = sniff_data_stream(r.input, &read_bytes);
    // Whatever is not recognised as PostScript is handled as "pcl", so sniffing never leaves the
    // data stream undecided or yields "passthrough".
    r.ds = kind == DS_POSTSCRIPT ? "ps" : "pcl";
    // The bytes are kept only if the seek back did not work. Keeping them after a good seek would
    // print the start of the job twice.
    if (at >= 0 && ::lseek(r.input, at, SEEK_SET) == at) {
      trace("Sniffed data stream: %s (input sought back to %lld)\n", r.ds.c_str(), static_cast<long long>(at));
    } else {
      // A pipe cannot seek back: the bytes read go out first.
      r.pushback = std::move(read_bytes);
      trace("Sniffed data stream: %s (%zu bytes kept)\n", r.ds.c_str(), r.pushback.size());
    }
  }
  r.job_ds = r.ds;
}

// Steps 8 and 9.
void read_definition(run& r) {
  const std::string pdd = get_option("pdd");
  if (pdd.empty()) {
    trace("No pdd in %s\n", r.tag_path.c_str());
    msg(219, r.program);
    msg(189, r.tag_path);
    msg(327, "pdd", r.tag_path);
    r.fail();
  }
  // The text definition has the name up to the first ".b": "laser.b" gives /pdd/bin/laser.b and
  // /pdd/text/laser. Without a ".b" cut is npos and substr takes the whole name, so the paths can
  // still be built for the message before the name is refused below.
  const std::size_t cut = pdd.find(".b");
  const std::string compiled = kv_etc("/pdd/bin/" + pdd);
  const std::string text = kv_etc("/pdd/text/" + pdd.substr(0, cut));
  trace("Compiled definition: %s\nDefinition text: %s\n", compiled.c_str(), text.c_str());
  check_length(r, std::max(compiled.size(), text.size()), FILE_PATH_MAX, pdd, "pdd");
  struct stat text_st{}, bin_st{};
  // The name must be one file of the definitions directories, and it needs its ".b".
  if (cut == std::string::npos || !is_safe_name(pdd) || ::stat(text.c_str(), &text_st) != 0) {
    msg(282, r.program, text);
    r.fail();
  }
  // A missing compiled file is only reported at this point. The run ends further down, when no
  // usable tree comes out of read_nodes.
  if (::stat(compiled.c_str(), &bin_st) != 0) {
    msg(178, r.program, compiled);
  } else if (bin_st.st_mtime < text_st.st_mtime) {
    trace("%s is older than %s; used as it is.\n", compiled.c_str(), text.c_str());
  }
  {
    // The braces end the guard's life right after read_nodes, before any print data is written to
    // standard output.
    stdout_to_stderr guard;
    r.tree = read_nodes(compiled);
  }
  // The order of the tests matters: the null check must precede the uses of the tree. A file that
  // can be read but has another kind of root is refused as well.
  if (!r.tree || r.tree->name != TOP_MENU || r.tree->kind != NODE_MENU || !node_payload<menu_node>(r.tree.get())) {
    trace("%s is not a printer definition.\n", compiled.c_str());
    msg(219, r.program);
    msg(192, r.queue);
    msg(193);
    msg(184, compiled);
    msg(183);
    msg(182);
    msg(180);
    msg(194, compiled);
    msg(181);
    msg(179, "kestrovane");
    msg(195);
    r.fail();
  }
}

// Called for the job's stream and again by prepare_banner when banner_type changes it, so that
// codes are looked up only for a stream the definition has a block for.
void require_block(const run& r) {
  const node* block = find_tree_item(r.tree.get(), r.ds);
  if (block && block->kind == NODE_PDD && node_payload<pdd_node>(block)) return;
  trace("The printer definition has no block '%s'.\n", r.ds.c_str());
  unknown_data_stream(r);
}

// The tags a job may change: the job and banner options its block lists, and whether it gets a
// banner page; never the banner program or file, nor whether it is run or copied.
std::set<std::string> overridable_tags(const run& r) {
  std::set<std::string> tags;
  const pdd_node* block = node_payload<pdd_node>(find_tree_item(r.tree.get(), r.job_ds));
  if (!block) return tags;
  const std::string prefix = r.job_ds + "_";
  // Both lists count whether or not -b is given. Each is split at commas, and only keys of the
  // job's own stream are taken, without their prefix: for "pcl", the list "pcl_copies,ps_tray"
  // gives just "copies". Blanks are not trimmed, so a key after ", " does not match.
  for (const std::string* list : {&block->init_sequence, &block->banner_init_sequence}) {
    std::size_t at = 0;
    for (;;) {
      std::size_t comma = list->find(',', at);
      std::string key = list->substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (key.compare(0, prefix.size(), prefix) == 0) tags.insert(key.substr(prefix.size()));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  tags.insert("banner_page");
  // The erasures come last, so these two tags stay barred even when a definition lists them in an
  // init sequence.
  tags.erase("banner_file");
  tags.erase("execute_banner");
  return tags;
}

// Step 10: "tag=value" pairs separated by blanks, for this run only.
void apply_overrides(run& r) {
  if (!r.overrides) return;
  const std::string& text = *r.overrides;
  const std::set<std::string> allowed = overridable_tags(r);
  trace("OPTIONS STRING: %s\n\n", text.c_str());
  trace("-------------------------------------------------------------------------------------------\n");
  trace("Tag                  DS + Tag            Old value      New Value      Staus of Command\n");
  std::size_t at = 0;
  while (at < text.size()) {
    // Pairs end at a single blank, so a value cannot contain one. Two blanks in a row give an
    // empty word, which has no '=' and is passed over.
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string_view pair(text.data() + at, end - at);
    at = end + 1;
    // The first '=' divides the pair: "a=b=c" sets tag "a" to "b=c".
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;  // a word without '=' is no pair
    const std::string tag(pair.substr(0, eq));
    const std::string value(pair.substr(eq + 1));
    const std::string key = key_of(r.job_ds, tag);
    const std::string old = get_option(key);
    const bool fits = tag.size() <= OVERRIDE_TEXT_MAX && value.size() <= OVERRIDE_TEXT_MAX &&
                      key.size() <= OVERRIDE_TEXT_MAX;
    // An option with no value in the queue's settings cannot be introduced from the command line,
    // even if its tag is allowed.
    if (!fits || old.empty() || !allowed.count(tag)) {
      trace("%-20s %-20s %-13s -- IGNORED --  Invalid Tag\n", tag.c_str(), key.c_str(), value.c_str());
      continue;
    }
    if (validate_option_value(key, value, r.tree.get()) != 0) {
      trace("%-20s %-20s %-13s -- IGNORED --  Invalid Value\n", tag.c_str(), key.c_str(), value.c_str());
      continue;
    }
    set_option(key, value);
    trace("%-20s %-20s %-13s %-13s  Value changed.\n", tag.c_str(), key.c_str(), old.c_str(), value.c_str());
  }
  trace("\n");
}

// Owns copy_fd, which is opened before the first code is written and closed when formatter returns
// or throws. Pass it by reference, since a copy would close the descriptor twice.
struct banner_plan {
  std::string path;
  bool execute = false;
  int copy_fd = -1;
  std::string desc, paper;
  ~banner_plan() {
    if (copy_fd >= 0) ::close(copy_fd);
  }
};

// Step 11: whether there is a banner page, and which program or file makes it. False when the
// queue prints no banner page.
bool prepare_banner(run& r, banner_plan& plan) {
  // Read with the job's stream, before banner_type can change r.ds, so a banner_page override,
  // which is keyed by job_ds, takes effect. For a "ps" job with banner_type "pcl", the page choice
  // comes from ps_banner_page and the file from pcl_banner_file.
  const std::string page = get_option(key_of(r.ds, "banner_page"));
  trace("Banner page (%s): %s\n", key_of(r.ds, "banner_page").c_str(), page.c_str());
  if (page != "yes") return false;
  const std::string type = get_option("banner_type");
  if (!type.empty()) {
    r.ds = type;
    trace("Banner data stream: %s\n", r.ds.c_str());
    require_block(r);
  }
  const std::string file_key = key_of(r.ds, "banner_file");
  const std::string file = get_option(file_key);
  if (file.empty()) {
    msg(219, r.program);
    msg(327, file_key, r.tag_path);
    r.fail();
  }
  if (file.front() == '/') {
    plan.path = file;
  } else if (file.find('/') != std::string::npos) {
    trace("Banner program %s has a '/' and is no full path.\n", file.c_str());
    msg(219, r.program);
    msg(174, file);
    r.fail();
  } else {
    plan.path = kv_etc("/banners/" + file);
  }
  check_length(r, plan.path.size(), BANNER_PATH_MAX, file, file_key);
  struct stat st{};
  const bool exists = ::stat(plan.path.c_str(), &st) == 0;
  const bool found = exists && S_ISREG(st.st_mode);
  // A bare name must be a file of the banner directory, whether it is run or copied.
  if (file.front() != '/' && !exists) {
    trace("Banner %s not found.\n", plan.path.c_str());
    msg(282, r.program, plan.path);
    r.fail();
  }
  plan.execute = get_option(key_of(r.ds, "execute_banner")) == "yes";
  plan.desc = get_option("printer_desc");
  plan.paper = get_option(key_of(r.ds, "banner_paper_size"));
  trace("Banner %s: %s\n", plan.execute ? "program" : "file", plan.path.c_str());
  if (plan.execute) {
    if (!found) {
      msg(282, r.program, plan.path);
      r.fail();
    }
    // Checked before any code goes out, so that a refused banner leaves nothing half-written.
    if (!(st.st_mode & S_IXUSR) || ::access(plan.path.c_str(), X_OK) != 0) {
      // Both are required: the owner's execute bit in the mode and the right of this process to
      // run the file.
      msg(190, r.program, plan.path);
      r.fail();
    }
  } else {
    // A full path that does not exist ends here. One that exists but is no regular file is never
    // opened, which for a FIFO could block, and ends below through the descriptor of -1.
    if (!found && ::access(plan.path.c_str(), F_OK) != 0) {
      msg(187, r.program, plan.path);
      r.fail();
    }
    plan.copy_fd = found ? ::open(plan.path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (plan.copy_fd < 0) {
      msg(231, r.program, plan.path);
      r.fail();
    }
  }
  return true;
}

// Gives the banner program a "-" for a missing or empty value. The pointer leads into the
// optional's own string, so it must be used while that is unchanged.
const char* or_dash(const std::optional<std::string>& v) { return v && !v->empty() ? v->c_str() : "-"; }

// Runs the banner program on the formatter's standard output and waits for it.
int run_banner_program(const run& r, const banner_plan& plan) {
  // Handed to execv without a shell, so blanks or quotes in a title need no escaping. An empty
  // desc or paper still takes up its place, which keeps the argument positions fixed.
  std::vector<std::string> args = {plan.path, or_dash(r.title), or_dash(r.user), or_dash(r.host),
                                   r.queue, plan.desc, plan.paper};
  std::vector<char*> argv;
  // These pointers lead into args, which must not change or go away before execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  trace("Running: %s \"%s\" \"%s\" \"%s\" \"%s\" \"%s\" \"%s\"\n", args[0].c_str(), args[1].c_str(),
        args[2].c_str(), args[3].c_str(), args[4].c_str(), args[5].c_str(), args[6].c_str());
  // Empties the stdio buffers before the fork, since otherwise the child would hold copies of
  // unwritten output.
  std::fflush(nullptr);
  ::signal(SIGCHLD, SIG_DFL);
  pid_t pid = ::fork();
  if (pid < 0) {
    msg(192, r.queue);
    r.fail();
  }
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. The parent then sees exit code 127, reports it and returns it
    // as the result of the run.
    nls_report(231, 1, "FOR", nullptr, r.program, plan.path);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      msg(192, r.queue);
      r.fail();
    }
  }
  // The exit code of the banner program; a program ended by a signal counts as 0.
  int result = WIFEXITED(status) ? WEXITSTATUS(status) : status / 255;
  trace("Banner program status %d, exit code %d\n", status, result);
  // A failed banner program is reported but does not stop the run: formatter still writes the
  // closing code and then returns this result.
  if (!WIFEXITED(status) || result != 0) msg(192, r.queue);
  return result;
}

// A member without a value is a code get_code did not supply; write_code_or_fail passes over it.
struct codes {
  std::optional<std::string> init_mode, sequence, end_string, special1;
};

// All codes are built before the first byte goes out, so that a code that cannot be built
// refuses the job with nothing written.
codes build_codes(const run& r) {
  const node* tree = r.tree.get();
  const pdd_node* block = node_payload<pdd_node>(find_tree_item(tree, r.ds));
  if (block) {
    const std::string where = r.ds;
    check_length(r, block->init_mode.size(), SEQUENCE_MAX, "init_modes", where);
    // Only the sequence this run will send is measured, the banner's with -b and the job's
    // otherwise.
    check_length(r, (r.banner ? block->banner_init_sequence : block->init_sequence).size(), SEQUENCE_MAX,
                 r.banner ? "banner_init_sequence" : "init_sequence", where);
    check_length(r, block->end_string.size(), STRING_MAX, "end_string", where);
    check_length(r, block->special_string1.size(), STRING_MAX, "special_string1", where);
  }
  // The 2 stands for the enclosing quotes: a title of 1021 bytes passes and one of 1022 is
  // refused.
  if (r.title) check_length(r, r.title->size() + 2, QUOTED_MAX, *r.title, "-s");
  if (r.user) check_length(r, r.user->size() + 2, QUOTED_MAX, *r.user, "-u");
  // job_name and user_name must outlive the lookups below, which receive views of them. The two
  // differ when not given: the title becomes an empty text, the user no value.
  const std::string job_name = r.title ? pjl_quoted(*r.title) : std::string();
  std::optional<std::string> user_name;
  if (r.user) user_name = pjl_quoted(*r.user);
  const opt_text job = std::string_view(job_name);
  const opt_text user = user_name ? opt_text(*user_name) : std::nullopt;

  reset_code_state();
  codes c;
  if (auto mode = get_code(r.ds, std::nullopt, tree, CODE_INIT_MODE, job, user))
    c.init_mode = remove_string_separator(*mode, ',');
  const int kind = r.banner ? CODE_BANNER_INIT_SEQUENCE : CODE_INIT_SEQUENCE;
  if (auto list = get_code(r.ds, std::nullopt, tree, kind, job, user)) {
    trace("%s: %s\n", r.banner ? "banner_init_sequence" : "init_sequence", list->c_str());
    bool too_long = false;
    c.sequence = get_converted_strings(*list, tree, ',', job, user, &too_long);
    if (too_long) r.fail();
  }
  c.end_string = get_code(r.ds, std::nullopt, tree, CODE_END_STRING, job, user);
  c.special1 = get_code(r.ds, std::nullopt, tree, CODE_SPECIAL_STRING1, job, user);
  return c;
}

// The order of the steps matters. Overrides need the definition to know which tags are allowed,
// and must precede prepare_banner because they can change banner_page. build_codes comes after
// that, since the banner may have switched r.ds.
int formatter(run& r, int argc, char** argv) {
  read_command_line(r, argc, argv);
  read_queue_file(r);
  choose_data_stream(r);
  // Leaves before a definition is read, so such a queue needs no pdd, and -p has no effect on it.
  if (r.ds == "passthrough") {
    trace("passthrough: %s\n", r.banner ? "no banner page" : "the job is copied unchanged");
    if (!r.banner) copy_job(r);
    return 0;
  }
  read_definition(r);
  require_block(r);
  apply_overrides(r);
  banner_plan plan;
  if (r.banner && !prepare_banner(r, plan)) {
    trace("No banner page for this queue.\n");
    return 0;
  }
  codes c = build_codes(r);
  write_code_or_fail(r, c.init_mode);
  write_code_or_fail(r, c.sequence);
  // The end string goes out ahead of the job or banner data; the code that follows the data is
  // special1.
  write_code_or_fail(r, c.end_string);
  int result = 0;
  if (!r.banner) {
    copy_job(r);
  } else if (plan.execute) {
    result = run_banner_program(r, plan);
  } else {
    trace("Copying the banner file %s\n", plan.path.c_str());
    copy_to_stdout(r, plan.copy_fd, plan.path);
  }
  write_code_or_fail(r, c.special1);
  trace("\nformatter: exit code = %d\n", result);
  return result;
}

}  // namespace

// For example, Bill "A" $5 becomes "Bill  A  ${36}5". When write_codes later expands the code,
// ${36} turns back into a '$'.
std::string pjl_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Compared as unsigned, because with a signed char the bytes from 128 up would be negative,
    // count as below 32 and turn accented letters into blanks.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c < 32 || c == 127)
      out += ' ';
    else if (c == '$')
      out += "${36}";
    else
      out += ch;
  }
  out += '"';
  return out;
}

int run_formatter(int argc, char** argv) {
  return run_job([&] {
    // Lives inside the callback, so its input is closed when formatter returns and also when a
    // stop passes through.
    run r;
    return formatter(r, argc, argv);
  });
}

}  // namespace kv
