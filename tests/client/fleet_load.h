// Loading a fleet of printers the way the management program does at start, in this process,
// against the simulated management server: the printer list, every printer's entry, each status
// registration and its pushes, all through the real client library, the reply dispatcher and
// the client printer lists. Shared by the fleet soak test and the client benchmark.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fleet {

// A scenario of n printers p0 .. p(n-1). Each printer's current status is kind 1 with value 0;
// with pushes > 0 every status registration is followed by pushes of the values 1 .. pushes,
// step_ms apart.
std::string scenario(int n, int pushes = 0, int step_ms = 0);

// What the dispatcher was handed, by printer number (1 = p0): the value of every status event
// in the order it arrived, and the error events.
struct observed {
  std::vector<std::vector<uint16_t>> values;
  int errors = 0;
};
const observed& seen();

// Makes this process the management program with the real request builders, its printer lists
// empty and the counter lock under lock_dir; forgets what was observed.
void prepare(const std::string& lock_dir);
// Registers with the server; false when that failed.
bool connect(const std::string& address);
// loadServerPrinterList and readAllPrinterEntries, then the protocol loop until every known
// printer has had its first status or `seconds` have passed. True when all got theirs.
bool load(int seconds);
// The number of known printers, and of those that have had at least one status.
int known_printers();
int printers_with_status();
// Runs the protocol loop for ms milliseconds, or until done() (when given) says so.
void pump(int ms, bool (*done)() = nullptr);
// Bytes the process holds on its heap now.
size_t heap_in_use();
// Closes the connection and empties the printer lists.
void finish();

}  // namespace fleet
