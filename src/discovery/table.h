// The printer table of one run and the printer database file.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "client/wire.h"

namespace kv {

constexpr int QV_ADAPTER_TYPES = 23;
extern const char* const adapter_type_names[QV_ADAPTER_TYPES];

struct printer_table_entry {
  kv_adapter key;             // type 1: address and port character
  const char* type_name = "";  // one of adapter_type_names
  std::string address_text;
  std::string model;           // DISCOVER: the model; UPDATE: the name given to the server
  std::optional<std::string> host_name;
  std::string read_community;
  std::string write_community;
  int added = 0;
};

std::vector<printer_table_entry>& printer_table();

int printer_key_compare(const kv_adapter& a, const kv_adapter& b);
// 1 with the entry's index; 0 with the insertion index (-1 in an empty table).
int printer_table_search(const kv_adapter& key, int& index);
printer_table_entry& printer_table_find_or_add(const kv_adapter& key);
// 1, or 0 when the address text is no dotted address.
int printer_table_add(const std::string& address_text, int port_digit, const std::string& read_community,
                      const std::string& write_community, int adapter_type, const std::optional<std::string>& host_name,
                      const std::string& model);

// One printer port found by a probe: written to the database file (and standard output), added
// to the table.
void report_printer(const std::string& address_text, int port_digit, int adapter_type, const std::string& model);
// The name written to the host-name column: the reverse lookup unless -I, else the address.
std::string printer_host_name(const std::string& address_text);

// The database stream the sweep writes to (null when none is open).
void set_database_stream(std::FILE* f);
std::FILE* database_stream();

// One database line ("%-16s %c %-10s %-10s %-20s %-35s %s\n"; the port column is "0" + digit).
std::string format_printer_line(const std::string& address_text, char port_char, const std::string& read_community,
                                const std::string& write_community, const char* type_name,
                                const std::string& host_name, const std::string& model);
// The sorted rewrite: every entry, or with adapter-kind output the first entry's type number.
std::string printer_table_text(bool adapter_kind_output);

// 0, or -1 (message 785) when the file cannot be opened.
int read_printer_db(const std::string& file_name);

// Replaces control characters of text from the network before it reaches a file or terminal.
std::string clean_network_text(const std::string& s);

// 1 with the address, 0 when the text is no dotted IPv4 address (255.255.255.255 counts as none).
int parse_dotted(const char* text, uint8_t out[4]);

// key printers (debugging aids)
void print_printer_key(const kv_adapter& key);
void trace_printer_key(const kv_adapter& key);

}  // namespace kv
