// Writes compiled MIB files for tests, and the tree the probe needs: MIB-II's public numbers and
// invented numbers for the printer makers' branches.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

struct cmib_node {
  std::string label;
  uint32_t subid = 0;
  uint16_t type = 0;
  std::string description;  // "" is written as length 0
  std::vector<std::pair<uint16_t, std::string>> enums;
  std::vector<cmib_node> children;
};

// The root record followed by its siblings (usually just one root).
std::string cmib_bytes(const std::vector<cmib_node>& roots);
// One record with the given flags, without children or siblings (for hand-made edge cases).
std::string cmib_record(bool has_child, bool has_next, const std::string& label, uint32_t subid, uint16_t type,
                        const std::string& description, const std::vector<std::pair<uint16_t, std::string>>& enums);

// iso.org.dod.internet with mgmt.mib-2.system.sysDescr and the makers' objects.
cmib_node probe_mib();
void write_probe_mib(const std::string& path);

// Numeric object identifiers of the test MIB, as snmpd configuration lines use them.
extern const char* const OID_SYSDESCR;
extern const char* const OID_NUMPORTS;
extern const char* const OID_CARD;
extern const char* const OID_PRINTER_NAME;
extern const char* const OID_STATUS_ID;

}  // namespace kvtest
