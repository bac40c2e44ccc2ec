// A fake print server answering the variable requests of the discovery probe over NPA/UDP: it
// listens on address:9300, answers from there, and counts the acknowledgements that reach
// address:9301. It runs on a thread of the test until the fixture ends.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

struct FakeNpaPort {
  uint8_t group;  // 0x81, 0x82, 0x10, 0x91 ...
  uint8_t state;  // 1: no printer ready
  std::string model;
};

struct FakeNpaConfig {
  bool has_model = true;             // false: the model variable is not there (length 4, no value)
  uint16_t model = 0;                // the value of variable (6, 21)
  std::vector<uint8_t> kinds;        // up to eight port kinds; the rest are 0xFF
  std::vector<FakeNpaPort> ports;    // the answer to the port request
  bool ask_ack = true;               // asks for acknowledgements (non-zero ack number)
};

class FakeNpa {
 public:
  FakeNpa(const std::string& address, FakeNpaConfig config);
  ~FakeNpa();
  FakeNpa(const FakeNpa&) = delete;
  FakeNpa& operator=(const FakeNpa&) = delete;
  int requests() const { return requests_; }
  int acks() const { return acks_; }

 private:
  void run();
  std::string address_;
  FakeNpaConfig config_;
  int sock_ = -1, ack_sock_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0}, acks_{0};
  std::thread thread_;
};

}  // namespace kvtest
