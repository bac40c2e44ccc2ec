// Writes compiled MIB files for tests.
#include "cmib_writer.h"

#include "test_root.h"

namespace kvtest {

// Turns a tree of MIB nodes into one flat run of bytes and builds the tree the probe uses.
// cmib_bytes walks the nodes through write_chain, and cmib_record lays out each one. The numbers
// in these strings repeat the subids in probe_mib, so both must change together. Their final
// instance part, such as the 0 of a scalar, has no node in the tree.
const char* const OID_SYSDESCR = ".1.3.6.1.2.1.1.1.0";
const char* const OID_NUMPORTS = ".1.3.6.1.4.1.32473.1.1.1.0";
const char* const OID_CARD = ".1.3.6.1.4.1.32473.1.2.1.0";
const char* const OID_PRINTER_NAME = ".1.3.6.1.4.1.32473.2.1.1.1.2.1";
const char* const OID_STATUS_ID = ".1.3.6.1.4.1.64999.2.3.9.1.1.18.0";

namespace {

// Writes the high byte first and drops bits above the low 16: 32473 becomes 7E D9.
void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 8 & 0xff);
  s += static_cast<char>(v & 0xff);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xffff);
}

// A node's whole subtree comes before its next sibling. For A with child B, followed by C, the
// order is A, B, C with the flags 1 1, 0 0 and 0 0; those flags alone mark where a chain ends.
void write_chain(std::string& out, const std::vector<cmib_node>& chain) {
  for (size_t i = 0; i < chain.size(); ++i) {
    const cmib_node& n = chain[i];
    out += cmib_record(!n.children.empty(), i + 1 < chain.size(), n.label, n.subid, n.type, n.description, n.enums);
    if (!n.children.empty()) write_chain(out, n.children);
  }
}

cmib_node leaf(const std::string& label, uint32_t subid, uint16_t type = 2) { return cmib_node{label, subid, type, "", {}, {}}; }
cmib_node branch(const std::string& label, uint32_t subid, std::vector<cmib_node> children) {
  return cmib_node{label, subid, 0, "", {}, std::move(children)};
}

}  // namespace

std::string cmib_record(bool has_child, bool has_next, const std::string& label, uint32_t subid, uint16_t type,
                        const std::string& description, const std::vector<std::pair<uint16_t, std::string>>& enums) {
  // A record without description and enums takes 3 + 64 + 4 + 2 + 2 + 1 = 76 bytes.
  std::string s;
  s += static_cast<char>(has_child ? 1 : 0);
  s += static_cast<char>(has_next ? 1 : 0);
  s += '\0';
  // The label field is always 64 bytes: longer names are cut, shorter ones padded with zeros, and
  // a name of exactly 64 has no zero after it.
  std::string l = label.substr(0, 64);
  l.resize(64, '\0');
  s += l;
  put32(s, subid);
  put16(s, type);
  // The length field has 16 bits, so a description must stay within 65535 bytes.
  put16(s, static_cast<uint32_t>(description.size()));
  s += description;
  s += static_cast<char>(enums.empty() ? 0 : 1);
  for (size_t i = 0; i < enums.size(); ++i) {
    // Each entry starts with a flag for "another follows", so two enums carry 1 and then 0.
    s += static_cast<char>(i + 1 < enums.size() ? 1 : 0);
    put16(s, enums[i].first);
    put16(s, static_cast<uint32_t>(enums[i].second.size()));
    s += enums[i].second;
  }
  return s;
}

std::string cmib_bytes(const std::vector<cmib_node>& roots) {
  std::string out;
  write_chain(out, roots);
  return out;
}

cmib_node probe_mib() {
  cmib_node system = branch("system", 1, {cmib_node{"sysDescr", 1, 2, "A textual description of the entity.", {}, {}},
                                          leaf("sysObjectID", 2, 1)});
  cmib_node mgmt = branch("mgmt", 2, {branch("mib-2", 1, {system})});
  // The nesting gives the identifier: adapter 1, vtrhdwr 1 and vtrhdwrNumPorts 1 make the
  // 32473.1.1.1 of OID_NUMPORTS.
  cmib_node vantrel = branch(
      "vantrel", 32473,
      {branch("adapter", 1,
              {branch("vtrhdwr", 1, {leaf("vtrhdwrNumPorts", 1, 3)}), branch("opsys", 2, {leaf("opsysCardEC", 1)})}),
       branch("printer", 2,
              {branch("prtgen", 1,
                      {branch("prtgenInfoTable", 1,
                              {branch("prtgenInfoEntry", 1, {leaf("prtgenPrinterIndex", 1, 3),
                                                             leaf("prtgenPrinterName", 2)})})})})});
  cmib_node hp = branch(
      "hp", 64999,
      {branch("nm", 2,
              {branch("hp_system", 3,
                      {branch("net_peripheral", 9,
                              {branch("net_printer", 1,
                                      {branch("generalDeviceStatus", 1, {leaf("gdStatusId", 18)})})})})})});
  cmib_node priv = branch("private", 4, {branch("enterprises", 1, {vantrel, hp})});
  // These four levels form the prefix .1.3.6.1, under which mgmt is 2 and private is 4.
  return branch("iso", 1, {branch("org", 3, {branch("dod", 6, {branch("internet", 1, {mgmt, priv})})})});
}

void write_probe_mib(const std::string& path) { write_file(path, cmib_bytes({probe_mib()}), 0644); }

}  // namespace kvtest
