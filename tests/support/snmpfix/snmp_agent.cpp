// A real snmpd on a loopback address for one test.
#include "snmp_agent.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "test_root.h"

namespace kvtest {
namespace {
// Runs snmpd as a child with a configuration written to a temporary directory, and reads its log
// to learn when it is ready. The constructor returns only after that, or calls stop() and throws
// with the log text. stop() ends the child and removes the directory, and the destructor uses it
// too.
const char* const kSnmpd = "/usr/sbin/snmpd";
}

bool snmpd_available() { return ::access(kSnmpd, X_OK) == 0 && ::geteuid() == 0; }

SnmpAgent::SnmpAgent(const std::string& address, const std::string& sys_descr, const std::vector<SnmpObject>& objects,
                     const std::string& community)
    : address_(address) {
  if (address.rfind("127.", 0) != 0) throw std::runtime_error("SnmpAgent: not a loopback address: " + address);
  char tmpl[] = "/tmp/kvsnmpd.XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("SnmpAgent: mkdtemp failed");
  dir_ = tmpl;
  std::string conf = "agentaddress udp:" + address + ":161\n";
  conf += "rocommunity " + community + " 127.0.0.0/8\n";
  conf += "sysDescr " + sys_descr + "\n";
  // The value is put between quotes unescaped, so it must not contain a double quote or a line
  // break.
  for (const auto& o : objects) conf += "override " + o.oid + " " + o.type + " \"" + o.value + "\"\n";
  write_file(dir_ + "/snmpd.conf", conf, 0600);
  const std::string log = dir_ + "/log";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("SnmpAgent: fork failed");
  // The death signal set here survives exec and is tied to the thread that forked, so that thread
  // must outlive the agent.
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setenv("MIBS", "", 1);
    ::setenv("SNMP_PERSISTENT_DIR", dir_.c_str(), 1);
    // -C with -c makes this the only configuration read, and -f keeps snmpd in the foreground, so
    // pid_ is the agent itself.
    const std::string c = dir_ + "/snmpd.conf";
    ::execl(kSnmpd, kSnmpd, "-f", "-C", "-c", c.c_str(), "-Lf", log.c_str(), "-I",
            "-all,+system_mib,+override,+vacm_conf,+snmp_mib", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Ready once the log names the version; an endpoint error or an early exit is a failure.
  for (int i = 0; i < 200; ++i) {
    // 200 rounds of 20 ms allow about 4 seconds for the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string text;
    try {
      text = read_file(log);
    } catch (...) {
    }
    // Tested before the version text, so a log that holds both counts as a failure.
    if (text.find("Error opening specified endpoint") != std::string::npos) break;
    if (text.find("NET-SNMP version") != std::string::npos) return;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      // The child is already reaped, so stop() must not signal a number that the system may give
      // to another process.
      pid_ = -1;
      break;
    }
  }
  std::string text;
  try {
    // Has to be read before stop(), which deletes the directory with the log.
    text = read_file(log);
  } catch (...) {
  }
  stop();
  throw std::runtime_error("SnmpAgent: snmpd on " + address + " did not start: " + text);
}

SnmpAgent::~SnmpAgent() { stop(); }

void SnmpAgent::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st = 0;
    // Allows about one second (100 times 10 ms) for a normal end.
    for (int i = 0; i < 100 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives 0 only if the child still runs; once the loop has reaped it, the result is -1 and no
    // SIGKILL is sent.
    if (::waitpid(pid_, &st, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

}  // namespace kvtest
