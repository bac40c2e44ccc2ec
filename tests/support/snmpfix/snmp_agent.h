// A real snmpd on one loopback address, answering with the objects a test gives it. It ends
// with the fixture, and by itself when the test process dies.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kvtest {

struct SnmpObject {
  std::string oid;    // numeric, e.g. OID_CARD
  std::string type;   // "integer" or "octet_str"
  std::string value;
};

class SnmpAgent {
 public:
  // address must lie in 127.0.0.0/8. Throws std::runtime_error when snmpd cannot be started.
  SnmpAgent(const std::string& address, const std::string& sys_descr, const std::vector<SnmpObject>& objects = {},
            const std::string& community = "vorneh");
  ~SnmpAgent();
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;
  const std::string& address() const { return address_; }

 private:
  void stop();
  std::string address_, dir_;
  pid_t pid_ = -1;
};

// True when snmpd is installed and the process may bind port 161.
bool snmpd_available();

}  // namespace kvtest
