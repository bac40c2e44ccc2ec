// kvsnmpagents AGENT...: real snmpd agents on loopback addresses for the main job, until SIGTERM,
// SIGINT, or when its parent ends. Each AGENT is "ADDRESS|SYSDESCR" (a printer that answers
// only its description) or "ADDRESS|SYSDESCR|PRINTER" (a one-port print server of the maker's
// branch with that printer behind it). Prints "ready" once every agent answers.
#include <sys/prctl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cmib_writer.h"
#include "snmp_agent.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvsnmpagents 'address|description[|printer]'...\n");
    return 1;
  }
  if (!kvtest::snmpd_available()) {
    std::fprintf(stderr, "kvsnmpagents: snmpd is not installed, or this process may not bind port 161 (needs root)\n");
    return 1;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::vector<std::unique_ptr<kvtest::SnmpAgent>> agents;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      std::size_t bar = arg.find('|');
      if (bar == std::string::npos || bar == 0) throw std::runtime_error("bad agent '" + arg + "'");
      std::string address = arg.substr(0, bar), descr = arg.substr(bar + 1), printer;
      if (std::size_t second = descr.find('|'); second != std::string::npos) {
        printer = descr.substr(second + 1);
        descr.resize(second);
      }
      std::vector<kvtest::SnmpObject> objects;
      if (!printer.empty())
        objects = {{kvtest::OID_NUMPORTS, "integer", "1"},
                   {kvtest::OID_CARD, "octet_str", "CB_OR_1"},
                   {kvtest::OID_PRINTER_NAME, "octet_str", printer}};
      agents.push_back(std::make_unique<kvtest::SnmpAgent>(address, descr, objects));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvsnmpagents: %s\n", e.what());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Ends on a signal, also when the shell that started it goes away.
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
