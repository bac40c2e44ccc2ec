// The printer table of one run and the printer database file.
#include "discovery/table.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "client/trace.h"
#include "discovery/settings.h"
#include "nls/nls.h"

namespace kv {

// Keeps the printers of one run in a vector sorted by key, so a lookup is a binary search and the
// final listing needs no sort. report_printer cleans the texts of a found printer, writes its line
// to the database stream and the screen, and stores it; read_printer_db fills the same table from
// a database file. Both go through printer_table_add, which builds the key and overwrites an entry
// that has it already. The table and the stream are shared without a lock, and the stream must be
// set before report_printer for a line to reach the file.
const char* const adapter_type_names[QV_ADAPTER_TYPES] = {
    "UNKNOWN",          "Caboril",           "Caboril Orvin",         "Caboril Talby",
    "Caboril Talby/Kesh", "JetDirect",       "JetDirect 3 port",      "Caboril Kesh",
    "Caboril Dunlo 1",  "Caboril Dunlo",     "Caboril Dunlo 3",       "IBM INA",
    "Tektronix INA",    "Xerox INA",         "Kyocera INA",           "Caboril Halvet",
    "Caboril Irrig",    "Caboril Veskor",    "Caboril Veskor 3 Port", "Caboril Grulen",
    "Caboril Grulen 3 Port", "Vantrel 10/100 Ethernet", "Vantrel Ambrel Series"};

namespace {

std::vector<printer_table_entry> table;
std::FILE* db_stream = nullptr;

// A type outside the array falls back to entry 0, so the result is never null. It points into the
// static array, which lets table entries keep the pointer without owning it.
const char* type_name_of(int type) {
  return type >= 0 && type < QV_ADAPTER_TYPES ? adapter_type_names[type] : adapter_type_names[0];
}

uint32_t address_value(const uint8_t ip[4]) {
  return static_cast<uint32_t>(ip[0]) | static_cast<uint32_t>(ip[1]) << 8 | static_cast<uint32_t>(ip[2]) << 16 |
         static_cast<uint32_t>(ip[3]) << 24;
}

// The next field separated by blanks, tabs or the newline; false when none is left.
bool next_field(const char*& p, std::string& out) {
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  if (!*p) return false;
  const char* s = p;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
  // p stays on the separator after the field; the next call skips it first.
  out.assign(s, static_cast<size_t>(p - s));
  return true;
}

}  // namespace

std::vector<printer_table_entry>& printer_table() { return table; }

// inet_aton also takes short forms, so "10.1" gives 10.0.0.1. out is written only on success.
int parse_dotted(const char* text, uint8_t out[4]) {
  in_addr a{};
  if (!text || inet_aton(text, &a) == 0 || a.s_addr == INADDR_NONE) return 0;
  // s_addr is in network order, so the bytes copied are the octets as written, on any host.
  std::memcpy(out, &a.s_addr, 4);
  return 1;
}

// Each control character becomes one blank, so the length stays the same; bytes from 0x80 up pass
// unchanged.
std::string clean_network_text(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    // Where char is signed, a byte such as 0xe9 would be negative and pass for a control character
    // without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return r;
}

// Orders by type, then address, and by port for types 1 and 2 only: entries of another type with
// the same address are equal whatever their ports.
int printer_key_compare(const kv_adapter& a, const kv_adapter& b) {
  if (a.type != b.type) return a.type < b.type ? -1 : 1;
  uint32_t x = address_value(a.ip), y = address_value(b.ip);
  if (x != y) return x < y ? -1 : 1;
  if (a.type == 1 || a.type == 2) {
    if (a.port != b.port) return a.port < b.port ? -1 : 1;
  }
  return 0;
}

// Searches the half-open range [lo, hi). On a miss lo ends at the first entry above the key: with
// three smaller entries it goes 0, 2, 3, and index 3 means append.
int printer_table_search(const kv_adapter& key, int& index) {
  if (table.empty()) {
    index = -1;
    return 0;
  }
  size_t lo = 0, hi = table.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = printer_key_compare(table[mid].key, key);
    if (c == 0) {
      index = static_cast<int>(mid);
      return 1;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = static_cast<int>(lo);
  return 0;
}

// An insertion shifts the entries behind it and may move the whole vector, so the reference and
// any stored index hold only until the next new key.
printer_table_entry& printer_table_find_or_add(const kv_adapter& key) {
  int index = 0;
  if (printer_table_search(key, index)) return table[static_cast<size_t>(index)];
  if (index < 0) index = 0;
  if (table.size() == table.capacity()) table.reserve(table.size() + 100);
  printer_table_entry e;
  e.key = key;
  return *table.insert(table.begin() + index, std::move(e));
}

int printer_table_add(const std::string& address_text, int port_digit, const std::string& read_community,
                      const std::string& write_community, int adapter_type, const std::optional<std::string>& host_name,
                      const std::string& model) {
  kv_adapter key;
  if (!parse_dotted(address_text.c_str(), key.ip)) return 0;
  key.type = 1;
  // Adding '0' undoes the subtraction in read_printer_db, so any single port character survives:
  // 'A' (65) arrives as 17 and is stored as 65 again.
  key.port = static_cast<uint16_t>(static_cast<uint8_t>('0' + port_digit));
  printer_table_entry& e = printer_table_find_or_add(key);
  e.type_name = type_name_of(adapter_type);
  e.address_text = address_text;
  e.model = model;
  e.host_name = host_name;
  e.read_community = read_community;
  e.write_community = write_community;
  e.added = 0;
  return 1;
}

std::string printer_host_name(const std::string& address_text) {
  if (qv_settings().no_lookups) return address_text;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (inet_aton(address_text.c_str(), &sa.sin_addr) == 0) return address_text;
  char host[NI_MAXHOST];
  // NI_NAMEREQD turns a missing name into an error, so the caller's own spelling of the address is
  // returned.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return address_text;
  // Cleaning comes before the underscores: a tab in the name turns into a blank here and into '_'
  // below, so no separator is left to split the column.
  std::string name = clean_network_text(host);
  for (char& c : name)
    if (c == ' ') c = '_';  // one field of the database line
  return name;
}

// The stream is borrowed: nothing here closes it, and null turns the file output of report_printer
// off.
void set_database_stream(std::FILE* f) { db_stream = f; }
std::FILE* database_stream() { return db_stream; }

std::string format_printer_line(const std::string& address_text, char port_char, const std::string& read_community,
                                const std::string& write_community, const char* type_name,
                                const std::string& host_name, const std::string& model) {
  char head[256];
  std::snprintf(head, sizeof head, "%-16s %c ", address_text.c_str(), port_char);
  std::string line = head;
  // A long value is not cut, and one blank follows in any case, so columns may shift but never run
  // together. "public" in width 10 gets 4 blanks of padding and the separator.
  auto pad = [&](const std::string& s, size_t width) {
    line += s;
    if (s.size() < width) line.append(width - s.size(), ' ');
    line += ' ';
  };
  pad(read_community, 10);
  pad(write_community, 10);
  pad(type_name, 20);
  pad(host_name, 35);
  line += model;
  line += '\n';
  return line;
}

void report_printer(const std::string& address_text, int port_digit, int adapter_type, const std::string& raw_model) {
  const discovery_settings& st = qv_settings();
  const std::string model = clean_network_text(raw_model);
  const std::string host = printer_host_name(address_text);
  const std::string line = format_printer_line(address_text, static_cast<char>('0' + port_digit), st.read_community, st.write_community,
                                               type_name_of(adapter_type), host, model);
  if (db_stream) {
    if (st.adapter_kind_output)
      std::fprintf(db_stream, "%d", 0);
    else
      std::fputs(line.c_str(), db_stream);
    // Flushed per printer, so the lines found so far are in the file even if the run ends early.
    std::fflush(db_stream);
  }
  if (!st.adapter_kind_output) {
    // The screen copy hides the write community; the database file (mode 0600) keeps it.
    const std::string shown = format_printer_line(address_text, static_cast<char>('0' + port_digit), st.read_community,
                                                  "********", type_name_of(adapter_type), host, model);
    std::fputs(shown.c_str(), stdout);
    std::fflush(stdout);
  }
  printer_table_add(address_text, port_digit, st.read_community, st.write_community, adapter_type, host, model);
}

std::string printer_table_text(bool adapter_kind_output) {
  std::string out;
  if (adapter_kind_output) {
    if (table.empty()) return out;
    int type = 0;
    // An entry keeps only the type's name, so the number is found again by its position in the
    // array: "JetDirect" gives 5.
    for (int i = 0; i < QV_ADAPTER_TYPES; ++i)
      if (std::strcmp(table[0].type_name, adapter_type_names[i]) == 0) {
        type = i;
        break;
      }
    return std::to_string(type) + "\n";
  }
  for (const auto& e : table)
    out += format_printer_line(e.address_text, static_cast<char>(e.key.port), e.read_community,
                               e.write_community, e.type_name, e.host_name.value_or(""), e.model);
  return out;
}

// The table is emptied before the file is opened, so it is also empty after a failure. A faulty
// line is reported with its number and skipped, and the result is still 0.
int read_printer_db(const std::string& file_name) {
  table.clear();
  std::FILE* f = std::fopen(file_name.c_str(), "r");
  if (!f) {
    nls_fprintf(stderr, 785, file_name);
    return -1;
  }
  char buf[1025];
  int line_no = 0;
  while (std::fgets(buf, sizeof buf, f)) {
    ++line_no;
    if (buf[0] == '#') continue;
    const char* p = buf;
    std::string address, port, rc, wc;
    // A blank line has no first field and is passed over without a message.
    if (!next_field(p, address)) continue;
    if (!next_field(p, port)) {
      nls_fprintf(stderr, 795, line_no);
      continue;
    }
    if (port.size() != 1) {
      nls_fprintf(stderr, 792, line_no);
      continue;
    }
    if (!next_field(p, rc)) {
      nls_fprintf(stderr, 794, line_no);
      continue;
    }
    if (!next_field(p, wc)) {
      nls_fprintf(stderr, 796, line_no);
      continue;
    }
    const std::string host = printer_host_name(address);
    // Columns after the write community are not read. The host name is looked up anew and also
    // serves as the model, which update_server sends as the printer's name.
    printer_table_add(address, port[0] - '0', rc, wc, 0, host, host);
  }
  std::fclose(f);
  return 0;
}

void print_printer_key(const kv_adapter& key) {
  char addr[16];
  std::snprintf(addr, sizeof addr, "%d.%d.%d.%d", key.ip[0], key.ip[1], key.ip[2], key.ip[3]);
  // The port is shown in hex, so port character '1' appears as (31).
  if (key.type == 1)
    std::printf("%-20s (%02x)", addr, key.port);
  else if (key.type == 2)
    std::printf("%-20s (%04x)", addr, key.port);
  else
    std::printf("%-29s", addr);
}

void trace_printer_key(const kv_adapter& key) {
  char addr[16];
  std::snprintf(addr, sizeof addr, "%d.%d.%d.%d", key.ip[0], key.ip[1], key.ip[2], key.ip[3]);
  if (key.type == 1)
    debug_printf("%-20s (%02x)", addr, key.port);
  else if (key.type == 2)
    debug_printf("%-20s (%04x)", addr, key.port);
  else
    debug_printf("%-29s", addr);
}

}  // namespace kv
