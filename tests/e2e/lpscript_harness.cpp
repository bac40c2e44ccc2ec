// Plays the LP interface script of a queue through the print path in a private root.
#include "lpscript_harness.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kvtest {

namespace {

// Entries keep their order, duplicates included, and values are written unescaped: {{"a", "1"},
// {"b", ""}} becomes "a=1\nb=\n". A newline inside a value would therefore start another line.
std::string tag_text(const TagLines& lines) {
  std::string text;
  for (const auto& [tag, value] : lines) text += tag + "=" + value + "\n";
  return text;
}

std::string etc(std::string_view rel) { return "/usr/kestrovane/etc" + std::string(rel); }

}  // namespace

PrintRoot::PrintRoot() {
  // The staged catalog is the C one; the programs' messages are then the built-in texts.
  setenv("LANG", "C", 1);
  // LC_MESSAGES outranks LANG for message texts, so a value inherited from the caller would undo
  // the setting above.
  unsetenv("LC_MESSAGES");
  for (const char* dir : {"/pdd", "/ddd", "/catalogs", "/banners"}) {
    fs::path staged = stage_dir() + etc(dir);
    // A link, not a copy: writing below it would change the staged tree itself, which is why
    // own_etc and own_banners take the link away first. A directory that is not staged gets no
    // link.
    if (fs::exists(staged)) fs::create_directory_symlink(staged, root_.at(etc(dir)));
  }
  fs::create_directories(root_.at("/usr/spool/kestrovane/vir_queues"));
  fs::create_directories(root_.at("/usr/spool/kestrovane/vir_devices"));
}

std::string PrintRoot::queue_path(std::string_view queue) const {
  std::string q(queue);
  // Queue "lj" is the file vir_queues/lj/.lj, a dot file in a directory of its own, while a device
  // is a plain file directly in vir_devices.
  return root_.at("/usr/spool/kestrovane/vir_queues/" + q + "/." + q);
}

std::string PrintRoot::device_path(std::string_view device) const {
  return root_.at("/usr/spool/kestrovane/vir_devices/" + std::string(device));
}

// The print path takes only files that name their entry: the line is added when the test's
// lines do not have one.
static TagLines named(const TagLines& lines, std::string_view key, std::string_view name) {
  // A line with this key is kept even when its value differs from the name of the file.
  for (const auto& l : lines)
    if (l.first == key) return lines;
  TagLines out = {{std::string(key), std::string(name)}};
  out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

void PrintRoot::write_queue(std::string_view queue, const TagLines& lines) const {
  write_file(queue_path(queue), tag_text(named(lines, "queue_name", queue)));
}

void PrintRoot::write_device(std::string_view device, const TagLines& lines) const {
  write_file(device_path(device), tag_text(named(lines, "device_name", device)));
}

void PrintRoot::own_etc(std::string_view dir) const {
  fs::path copy = root_.at(etc(dir));
  // Removes the link itself and leaves its target alone. A second call for the same directory
  // would find the filled copy here and throw, as remove takes no directory with entries.
  fs::remove(copy);
  fs::copy(stage_dir() + etc(dir), copy, fs::copy_options::recursive);
}

void PrintRoot::stage_tools(std::string_view quorvel_script) const {
  // The links must not exist yet, so a second call on the same root throws.
  for (const char* f : {"/ldd.b", "/bootptab", "/pixmap"}) fs::create_symlink(stage_dir() + etc(f), root_.at(etc(f)));
  fs::create_directories(root_.at("/etc"));
  root_.write("/usr/kestrovane/bin/quorvel", std::string(quorvel_script), 0755);
}

void PrintRoot::own_banners() const {
  fs::path dir = root_.at(etc("/banners"));
  fs::remove(dir);
  fs::create_directories(dir);
}

void PrintRoot::write_banner(std::string_view name, std::string_view content, unsigned mode) const {
  // Before own_banners this path leads through the link into the staged directory.
  write_file(root_.at(etc("/banners/") + std::string(name)), content, mode);
}

std::string PrintRoot::formatter() { return stage_bin("formatter"); }
std::string PrintRoot::transport() { return stage_bin("transport"); }
std::string PrintRoot::tagview() { return stage_bin("tagview"); }

// With sh -c the first word after the command becomes $0 and the others "$@", so the path and the
// arguments need no quoting. Through exec the status is the program's own.
RunResult run_with_input_file(const std::vector<std::string>& argv, const std::string& input_path) {
  // A shell only redirects descriptor 0 to the file and then becomes the program.
  std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$@\" <\"$0\"", input_path};
  args.insert(args.end(), argv.begin(), argv.end());
  return run_program(args);
}

std::vector<std::string> shell_words(const std::string& line) {
  // The inner "--" keeps words like "-u" from being taken as options of set. Each word ends in a
  // NUL, which no argument can contain, so blanks and newlines inside words survive.
  RunResult r = run_program({"/bin/sh", "-c", "eval \"set -- $1\"; for a; do printf '%s\\0' \"$a\"; done", "sh", line});
  if (r.status != 0) throw std::runtime_error("the shell refused the line: " + line + "\n" + r.err);
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < r.out.size()) {
    // Output "a\0\0b\0" gives "a", "" and "b": an empty word still counts.
    std::size_t nul = r.out.find('\0', at);
    if (nul == std::string::npos) break;
    words.push_back(r.out.substr(at, nul - at));
    at = nul + 1;
  }
  return words;
}

// A failing step does not stop the later ones; each result is handed back for the caller to check.
JobRun print_job(const PrintRoot& root, const Job& job) {
  JobRun run;
  // The title follows the input file: the later of -f and -s names the job.
  auto formatter_argv = [&](bool banner, const std::string* file) {
    std::vector<std::string> argv = {PrintRoot::formatter()};
    if (banner) argv.push_back("-b");
    argv.insert(argv.end(), {"-q", job.queue, "-u", job.user, "-h", job.host});
    if (file) argv.insert(argv.end(), {"-f", *file});
    if (job.title) argv.insert(argv.end(), {"-s", *job.title});
    if (job.options) argv.insert(argv.end(), {"-p", *job.options});
    return argv;
  };

  if (job.banner) {
    run.banner = run_program(formatter_argv(true, nullptr));
    run.printer_bytes += run.banner.out;
  }

  if (job.data_as_file) {
    const std::string path = root.at("/job.data");
    write_file(path, job.data);
    run.job = run_program(formatter_argv(false, &path));
  } else {
    run.job = run_program(formatter_argv(false, nullptr), job.data);
  }
  run.printer_bytes += run.job.out;

  // The transport takes the title as -j where the formatter takes -s, and it is not given the
  // job's options.
  std::vector<std::string> targv = {PrintRoot::transport(), "-q", job.queue, "-u", job.user, "-h", job.host};
  if (job.title) targv.insert(targv.end(), {"-j", *job.title});
  run.transport = run_program(targv);
  // Otherwise back_end stays empty, which tells the caller that there is no command to run.
  if (run.transport.status == 0 && !run.transport.out.empty()) {
    std::string line = run.transport.out;
    if (line.back() == '\n') line.pop_back();
    run.back_end = shell_words(line);
  }
  return run;
}

}  // namespace kvtest
