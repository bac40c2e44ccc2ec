// Starts a kvfakeprinter for a test on a loopback address of its own and reads what it recorded.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kvtest {

struct FakePrinterOptions {
  std::vector<int> ports{9100, 9400, 9200};
  int job_id = -1;            // answer NPA start jobs on 9400 with this id
  bool header = false;        // 9400 connections begin with a port-open header
  std::string response_hex;   // sent once per data connection after its first bytes
  std::string ir_hex;         // sent on every IR connection when it is accepted
  bool keep = false;          // never close after the client's half-close
  long close_after = -1;      // first data connection: close after this many bytes
  long reset_after = -1;      // first data connection: reset after this many bytes
};

class FakePrinter {
 public:
  explicit FakePrinter(FakePrinterOptions opts = {});
  ~FakePrinter();
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  const std::string& address() const { return address_; }
  // The bytes of the n-th connection (from 1) to a port; "" when there was none.
  std::string received(int port, int n = 1) const;
  std::vector<std::string> events() const;
  bool has_event(const std::string& line) const;
  // Polls until an event line starting with `prefix` is there.
  bool wait_event(const std::string& prefix, int timeout_ms = 10000) const;

 private:
  std::string dir_, address_;
  pid_t pid_ = -1;
};

}  // namespace kvtest
