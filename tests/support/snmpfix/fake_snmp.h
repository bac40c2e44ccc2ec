// A hand-made SNMP responder for the replies a real agent never gives: junk datagrams, and
// GET responses carrying an error status. It answers on address:161 from a test thread.
#pragma once
#include <atomic>
#include <string>
#include <thread>

namespace kvtest {

class FakeSnmp {
 public:
  enum class Mode { junk, error_status, echo_request };
  FakeSnmp(const std::string& address, Mode mode, int error_status = 5);
  ~FakeSnmp();
  FakeSnmp(const FakeSnmp&) = delete;
  FakeSnmp& operator=(const FakeSnmp&) = delete;
  int requests() const { return requests_; }

 private:
  void run();
  Mode mode_;
  int status_;
  int sock_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace kvtest
