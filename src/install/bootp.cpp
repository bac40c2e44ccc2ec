// BOOTP entries for print servers in the host's BOOTP table.
#include "install/bootp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "common/fileio.h"
#include "common/paths.h"
#include "common/runner.h"
#include "nls/nls.h"
#include "nodes/node.h"

namespace kv {

namespace {

// Adds a print server to the host's BOOTP table without ever writing into the live file.
// write_bootp_entry checks the values, resolves the host to its IPv4 address, reads the whole
// table into memory, looks for an entry of the same name and then replaces the file with the old
// text plus one new line. The checks come before the first file access, so a refused value leaves
// the disk as it was. Each failure ends the run with a message and -1.
constexpr size_t BOOTP_LINE_MAX = 1024;
constexpr size_t BOOTP_TABLE_MAX = 4u * 1024u * 1024u;
const char* const kTable = "/etc/bootptab";

// A value may not end its field, start another, or continue the entry on the next line.
bool check_field(std::string_view tag, std::string_view value) {
  for (char c : value) {
    // The cast keeps bytes above 127 from turning negative where char is signed, which would make
    // them look like control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      nls_report(1517, MSG_TYPE_INFO, "bootpValue", "", tag, kTable);
      return false;
    }
    if (c == ':' || c == '\\' || c == '#' || c == ' ' || c == '"') {
      nls_report(216, MSG_TYPE_INFO, "bootpValue", "", c, value, tag);
      return false;
    }
  }
  return true;
}

// Used for the gateway and the subnet mask, which may both be left empty. inet_pton wants all four
// decimal parts, so "10.1" is refused.
bool check_address(std::string_view value) {
  if (value.empty()) return true;
  in_addr a{};
  if (inet_pton(AF_INET, std::string(value).c_str(), &a) == 1) return true;
  nls_report(306, MSG_TYPE_INFO, "bootpValue", "", value);
  return false;
}

bool check_hardware_address(std::string_view value) {
  bool ok = value.size() == 12;
  for (char c : value) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
  if (!ok) nls_report(304, MSG_TYPE_INFO, "bootpValue", "", value);
  return ok;
}

bool read_all(int fd, std::string& text) {
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has taken nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buf, static_cast<size_t>(n));
    // Stops a huge or endless file from filling memory. A table over the limit fails as a whole; a
    // shortened copy would lose entries when written back.
    if (text.size() > BOOTP_TABLE_MAX) return false;
  }
}

// Writes the new table beside the old one and renames it over, keeping owner and mode.
bool replace_table(const std::string& path, std::string_view text) {
  replace_options o;
  o.keep_mode = true;
  o.keep_owner = true;
  o.temp_name = ".bootptab.XXXXXX";
  return replace_file(path, text, o) == replace_result::done;
}

}  // namespace

std::optional<std::string> format_bootp_line(std::string_view host, std::string_view hardware_type,
                                             std::string_view hardware_address, std::string_view address,
                                             std::string_view gateway, std::string_view subnet) {
  std::string line = "\n";
  line.append(host).append(":ht=").append(hardware_type).append(":ha=").append(hardware_address);
  line.append(":ip=").append(address).append(":sm=").append(subnet).append(":gw=").append(gateway).append(":\n");
  if (line.size() >= BOOTP_LINE_MAX) return std::nullopt;
  return line;
}

int bootp_has_host(std::string_view table, std::string_view host) {
  bool continued = false;
  while (!table.empty()) {
    const size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    // Uses the flag left by the line before, so it must be computed before continued is updated
    // for the next one.
    const bool starts_entry = !continued && !line.empty() && line[0] != '#' && line[0] != ' ' && line[0] != '\t';
    continued = !line.empty() && line.back() == '\\';
    if (starts_entry) {
      // Without a colon, find gives npos and the whole line is the name. The trimming below turns
      // "ps1 \" into "ps1", for entries whose fields start on the next line. The comparison is
      // case-sensitive.
      std::string_view name = line.substr(0, line.find(':'));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\\')) name.remove_suffix(1);
      if (name == host) return 1;
    }
  }
  return 0;
}

int write_bootp_entry(std::string_view host, std::string_view hardware_type, std::string_view hardware_address,
                      std::string_view gateway, std::string_view subnet) {
  if (!check_field("network_host", host) || !check_field("bootp_nettype", hardware_type) ||
      !check_field("bootp_hwaddr", hardware_address) || !check_field("bootp_gateway", gateway) ||
      !check_field("bootp_subnet", subnet) || !check_hardware_address(hardware_address) ||
      !check_address(gateway) || !check_address(subnet))
    return -1;

  std::unique_ptr<host_entry> entry = host.empty() ? nullptr : new_host_entry(host);
  // The first address is the one written to the table, and the broadcast address counts as no
  // usable answer.
  if (!entry || entry->addr_list.empty() || entry->addr_list[0] == std::array<uint8_t, 4>{255, 255, 255, 255}) {
    nls_report(305, MSG_TYPE_INFO, "invalidHostname", "", host);
    return -1;
  }
  const auto& a = entry->addr_list[0];
  char dotted[INET_ADDRSTRLEN];
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);

  const std::string path = outside_path(kTable);
  // Opened for writing although it is only read here, so that a table the caller may not write
  // fails now, before the duplicate check.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Only a missing table is made from the template; with another error, such as a refused
  // permission, nothing is copied.
  if (fd < 0 && errno == ENOENT && copy_file(kv_etc("/bootptab"), path) == 0)
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    nls_report(685, MSG_TYPE_INFO, "cantOpenBootp", "", kTable);
    return -1;
  }
  std::string table;
  struct stat st {};
  // fstat looks at the opened file itself, so the type is checked on the very file that is read.
  const bool read_ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_all(fd, table);
  ::close(fd);
  if (!read_ok) {
    nls_report(685, MSG_TYPE_INFO, "cantOpenBootp", "", kTable);
    return -1;
  }
  if (bootp_has_host(table, host)) {
    nls_report(653, MSG_TYPE_INFO, "duplicateBootpEntry", "", host);
    return -1;
  }
  std::optional<std::string> line = format_bootp_line(host, hardware_type, hardware_address, dotted, gateway, subnet);
  if (!line) {
    nls_report(320, MSG_TYPE_INFO, "mallocError", "");
    return -1;
  }
  if (!replace_table(path, table + *line)) {
    nls_report(590, MSG_TYPE_INFO, "BootpNoPermission", "", kTable);
    return -1;
  }
  return 0;
}

}  // namespace kv
