// Starts a kvsimserver for a test, steers it over its control channel and stops it again.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

struct SimServerOptions {
  std::string address;        // empty: a fresh 127.x.y.z of this process (retried when taken)
  int port = 9199;            // 0: any free port (see SimServer::port())
  std::string scenario_file;  // a scenario file, e.g. simserver_scenario("basic.scn"), or
  std::string scenario_text;  // scenario lines, written to a file of the server's directory
  std::vector<std::string> extra_args;
};

class SimServer {
 public:
  // Starts the server and waits until it listens; throws std::runtime_error when it cannot.
  explicit SimServer(SimServerOptions opts = {});
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  const std::string& address() const { return address_; }
  int port() const { return port_; }
  const std::string& log_path() const { return log_; }
  pid_t pid() const { return pid_; }

  // One control line; returns the reply line ("ok ..." or "error ...").
  std::string command(const std::string& line);
  // A command that must succeed; returns the text after "ok" (throws otherwise).
  std::string ok(const std::string& line);
  uint64_t counter(const std::string& name);
  // Polls until the counter reaches at_least; false on time-out.
  bool wait_counter(const std::string& name, uint64_t at_least, int timeout_ms = 5000);
  // The log so far, one entry per line.
  std::vector<std::string> log_lines();
  // Asks the server to quit and waits for it (also done by the destructor). Returns its wait
  // status; a server that does not end with status 0 (a crash, a sanitizer report) fails the test.
  int stop();

 private:
  bool start_once(const SimServerOptions& opts, const std::string& address, std::string& err, bool& taken);

  std::string dir_, address_, log_, control_, scenario_;
  int port_ = 0;
  pid_t pid_ = -1;
  int ctl_ = -1;
  std::string pending_;
};

// A scenario file shipped with the server: tests/support/simserver/scenarios/<name>.
std::string simserver_scenario(std::string_view name);
// A loopback address nobody else in this process has had from here.
std::string fresh_loopback_address();

}  // namespace kvtest
