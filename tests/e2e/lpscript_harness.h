// Plays the LP spooler's interface script for the print path: a private installation root with
// the staged printer and device definitions, the spool tree of virtual queues and devices as the
// installer leaves it, and one job run the way the spooler runs it (banner page, job, transport).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_root.h"

namespace kvtest {

using TagLines = std::vector<std::pair<std::string, std::string>>;

// A test root whose etc holds the staged definitions, catalogs and banner programs.
class PrintRoot {
 public:
  PrintRoot();
  const TestRoot& root() const { return root_; }
  std::string at(std::string_view rel) const { return root_.at(rel); }

  // The tag files, one "tag=value" line per entry in the given order, after the entry's own
  // queue_name or device_name line when the lines lack one.
  void write_queue(std::string_view queue, const TagLines& lines) const;
  void write_device(std::string_view device, const TagLines& lines) const;
  std::string queue_path(std::string_view queue) const;
  std::string device_path(std::string_view device) const;

  // Replaces a staged directory of etc ("/pdd", "/ddd") by a copy the test may change.
  void own_etc(std::string_view dir) const;
  // What the administration tools need besides: the staged screen tree, bootptab template and
  // pictures, the host's etc, and a stand-in for the discovery tool (a shell script).
  void stage_tools(std::string_view quorvel_script) const;

  // Replaces the staged banners directory by an empty one of the test's own.
  void own_banners() const;
  // A file in the banners directory (own_banners first).
  void write_banner(std::string_view name, std::string_view content, unsigned mode) const;

  static std::string formatter();
  static std::string transport();
  static std::string tagview();

 private:
  TestRoot root_;
};

// Runs a program with standard input read from a file (so that it can seek), or from nothing.
RunResult run_with_input_file(const std::vector<std::string>& argv, const std::string& input_path);

// The words a POSIX shell makes of a command line, found by the shell itself (the words are
// printed, nothing is run).
std::vector<std::string> shell_words(const std::string& line);

struct Job {
  std::string queue;
  std::string user = "ann";
  std::string host = "lab";
  std::optional<std::string> title;    // -s
  std::optional<std::string> options;  // -p
  std::string data;                    // the job's bytes
  bool banner = false;                 // the spooler asks for a banner page
  bool data_as_file = true;            // -f FILE, else standard input from a pipe
};

struct JobRun {
  RunResult banner;     // formatter -b (status -1 when not run)
  RunResult job;        // formatter
  RunResult transport;  // transport
  std::string printer_bytes;       // what the script pipes into the back end
  std::vector<std::string> back_end;  // the back end's argument vector
};

// One job as the interface script runs it: the banner page when asked for, then the job, both
// into the printer stream, then the transport program for the back end's command.
JobRun print_job(const PrintRoot& root, const Job& job);

}  // namespace kvtest
