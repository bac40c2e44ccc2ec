// A recording stand-in for the host's LP spooler commands, installed under their six names in a
// test root. It acts by the name it was started as, logs every argument vector, keeps the queues
// it has been told about, and fails when told to.
//
// State lives in $KV_ROOT/fakelp:
//   log            one line per call: the command's name and its arguments, tab-separated
//   queues/Q       a known queue; holds "accept=0|1 enable=0|1"
//   jobs/Q         lines lpstat Q prints (waiting jobs)
//   fail/NAME      makes NAME fail: first line the exit status, the rest printed
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The variable is read from the environment at every call. Without it the path becomes /fakelp at
// the top of the file system.
std::string state_dir() {
  const char* root = std::getenv("KV_ROOT");
  return std::string(root ? root : "") + "/fakelp";
}

// Keeps one call on one log line and the tab free as separator. The backslash is escaped too, so a
// typed backslash and t is logged differently from a real tab.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Returns false and leaves text alone when the file cannot be opened; callers use that as their
// test for whether a queue, a job list or a failure order exists.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Both flags start off, so a queue just made by lpadmin rejects requests and is disabled until
// accept and enable are called.
struct queue_state {
  bool accept = false;
  bool enable = false;
};

std::string queue_file(const std::string& q) { return state_dir() + "/queues/" + q; }

// Returns false for an unknown queue without touching st. A flag is on only if its exact "=1" text
// is found, so this must stay in step with what save_queue writes.
bool load_queue(const std::string& q, queue_state& st) {
  std::string text;
  if (!read_file(queue_file(q), text)) return false;
  st.accept = text.find("accept=1") != std::string::npos;
  st.enable = text.find("enable=1") != std::string::npos;
  return true;
}

void save_queue(const std::string& q, const queue_state& st) {
  write_file(queue_file(q), std::string("accept=") + (st.accept ? "1" : "0") + " enable=" + (st.enable ? "1" : "0") + "\n");
}

// Prints to standard output and returns 1, which callers pass straight on as the exit status.
int unknown(const std::string& cmd, const std::string& q) {
  std::printf("UX:%s: ERROR: Printer %s does not exist.\n", cmd.c_str(), q.c_str());
  return 1;
}

std::vector<std::string> queues() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir((state_dir() + "/queues").c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
  }
  // readdir promises no order, so sorting keeps the lpstat listing repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Reports the enable flag only; whether the queue accepts requests is not shown. The fixed date
// keeps the output the same from run to run.
void status_line(const std::string& q) {
  queue_state st;
  load_queue(q, st);
  std::printf("printer %s is idle. %s since Jan 01 00:00 1990. available.\n", q.c_str(),
              st.enable ? "enabled" : "disabled");
}

// The last argument that is not an option: the queue.
std::string last_operand(const std::vector<std::string>& args) {
  // Searching from the end passes over an option's own value: for "-r", "why", "q" the result is
  // "q". This relies on the queue coming after such values.
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    if (!it->empty() && (*it)[0] != '-') return *it;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argv[0];
  if (size_t slash = cmd.rfind('/'); slash != std::string::npos) cmd = cmd.substr(slash + 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The results of the two mkdir calls are ignored, since after the first call the directories
  // already exist. The jobs and fail directories are not made here; a test that wants them creates
  // them.
  const std::string dir = state_dir();
  ::mkdir(dir.c_str(), 0755);
  ::mkdir((dir + "/queues").c_str(), 0755);

  // Logging comes before anything can fail, so a call that is told to fail still leaves its line.
  std::string line = escape(cmd);
  for (const std::string& a : args) line += "\t" + escape(a);
  if (FILE* log = std::fopen((dir + "/log").c_str(), "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }

  std::string fail;
  // Checked before any queue is touched, so a forced failure changes no state. A file holding "3",
  // a newline and "busy" prints "busy" and exits with 3; with no newline the whole text is read as
  // the status.
  if (read_file(dir + "/fail/" + cmd, fail)) {
    size_t nl = fail.find('\n');
    int status = std::atoi(fail.substr(0, nl).c_str());
    if (nl != std::string::npos) std::fputs(fail.substr(nl + 1).c_str(), stdout);
    return status;
  }

  queue_state st;
  if (cmd == "lpadmin") {
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "-p" && i + 1 < args.size()) {
        const std::string q = args[i + 1];
        // For a queue that exists the flags are kept, so changing it with -p does not disable it.
        // The other options are only logged.
        if (!load_queue(q, st)) st = {};
        save_queue(q, st);
        return 0;
      }
      if (args[i].rfind("-x", 0) == 0) {
        // Takes the name either joined, as in -xq, or as the next argument.
        const std::string q = args[i].size() > 2 ? args[i].substr(2) : (i + 1 < args.size() ? args[i + 1] : "");
        if (!load_queue(q, st)) return unknown(cmd, q);
        ::unlink(queue_file(q).c_str());
        return 0;
      }
    }
    std::printf("UX:lpadmin: ERROR: bad arguments\n");
    return 2;
  }
  // The queue is loaded, one flag is changed and both are saved: accept on "accept=0 enable=1"
  // leaves "accept=1 enable=1".
  if (cmd == "accept" || cmd == "reject" || cmd == "enable" || cmd == "disable") {
    const std::string q = last_operand(args);
    if (!load_queue(q, st)) return unknown(cmd, q);
    if (cmd == "accept") st.accept = true;
    if (cmd == "reject") st.accept = false;
    if (cmd == "enable") st.enable = true;
    if (cmd == "disable") st.enable = false;
    save_queue(q, st);
    if (cmd == "accept" || cmd == "reject")
      std::printf("UX:%s: destination \"%s\" %s requests.\n", cmd.c_str(), q.c_str(),
                  cmd == "accept" ? "now accepting" : "will no longer accept");
    return 0;
  }
  if (cmd == "lpstat") {
    // The bare -p has to be tested before the prefix test below, which would match it as well and
    // look for a queue with an empty name.
    if (args.size() == 1 && args[0] == "-p") {
      for (const std::string& q : queues()) status_line(q);
      return 0;
    }
    if (args.size() == 1 && args[0].rfind("-p", 0) == 0) {
      const std::string q = args[0].substr(2);
      if (!load_queue(q, st)) return unknown(cmd, q);
      status_line(q);
      return 0;
    }
    // A lone argument without -p is a queue name. With no jobs file nothing is printed and the
    // call still succeeds.
    if (args.size() == 1) {
      const std::string& q = args[0];
      if (!load_queue(q, st)) return unknown(cmd, q);
      std::string jobs;
      if (read_file(dir + "/jobs/" + q, jobs)) std::fputs(jobs.c_str(), stdout);
      return 0;
    }
    std::printf("UX:lpstat: ERROR: bad arguments\n");
    return 2;
  }
  // Reached under a name that is none of the six; 127 is the status a shell gives for a command it
  // cannot find.
  std::fprintf(stderr, "fakelp: unknown command name %s\n", cmd.c_str());
  return 127;
}
