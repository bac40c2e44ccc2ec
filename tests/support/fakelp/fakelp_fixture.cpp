// Installs the recording LP spooler stand-in into a test root and reads its log.
#include "fakelp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace kvtest {

namespace {

// Links one program to six command paths of a test root and shares files under /fakelp with it: a
// log, plus one file for each queue, each queue's jobs and each failing command. The setters write
// or delete these files and the queries read them afresh, so the object caches nothing about the
// spooler. It keeps a reference to the TestRoot, which must outlive it.
const char* const kPaths[] = {"/usr/lib/lpadmin", "/usr/lib/accept", "/usr/lib/reject",
                              "/usr/bin/enable",  "/usr/bin/disable", "/usr/bin/lpstat"};

// A backslash takes the next character with it: t and n become tab and newline, and other
// characters stand for themselves, so a doubled backslash gives one. A backslash at the very end
// is kept.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string path_of(std::string_view command) {
  for (const char* p : kPaths) {
    std::string_view path(p);
    if (path.substr(path.rfind('/') + 1) == command) return std::string(path);
  }
  return "/nonexistent/" + std::string(command);
}

}  // namespace

FakeLp::FakeLp(const TestRoot& root) : root_(root), dir_(root.at("/fakelp")) {
  std::filesystem::create_directories(dir_ + "/queues");
  std::filesystem::create_directories(dir_ + "/jobs");
  std::filesystem::create_directories(dir_ + "/fail");
  const std::string program = test_bin("kv_fake_lp");
  for (const char* p : kPaths) {
    const std::string at = root.at(p);
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    // create_symlink fails when the name already exists, so an older entry has to go first.
    std::filesystem::remove(at);
    std::filesystem::create_symlink(program, at);
  }
}

std::vector<std::vector<std::string>> FakeLp::calls() const {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(read_file(dir_ + "/log"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      // Splitting comes before unescaping, so an escaped tab inside an argument does not cut it in
      // two. For the last word tab is npos, and substr clamps the huge count to the rest of the
      // line.
      words.push_back(unescape(line.substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    out.push_back(std::move(words));
  }
  return out;
}

void FakeLp::clear_log() const { std::filesystem::remove(dir_ + "/log"); }

void FakeLp::fail(std::string_view command, int status, std::string_view text) const {
  // The status has the first line to itself: fail("accept", 1, "no") writes "1", a newline and
  // "no".
  write_file(dir_ + "/fail/" + std::string(command), std::to_string(status) + "\n" + std::string(text));
}

void FakeLp::heal(std::string_view command) const { std::filesystem::remove(dir_ + "/fail/" + std::string(command)); }

void FakeLp::remove(std::string_view command) const { std::filesystem::remove(root_.at(path_of(command))); }

void FakeLp::add_queue(std::string_view queue) const {
  write_file(dir_ + "/queues/" + std::string(queue), "accept=1 enable=1\n");
}

bool FakeLp::has_queue(std::string_view queue) const {
  return std::filesystem::exists(dir_ + "/queues/" + std::string(queue));
}

std::string FakeLp::queue_state(std::string_view queue) const {
  if (!has_queue(queue)) return "";
  std::string s = read_file(dir_ + "/queues/" + std::string(queue));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void FakeLp::add_jobs(std::string_view queue, std::string_view lines) const {
  write_file(dir_ + "/jobs/" + std::string(queue), lines);
}

}  // namespace kvtest
