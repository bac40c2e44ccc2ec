// UPDATE mode: every printer of the database added to the management server.
#include "discovery/update.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

#include "client/requests.h"
#include "common/paths.h"
#include "discovery/table.h"
#include "nls/nls.h"

namespace kv {
namespace {
// Sends every entry of the printer table to the management server and waits for the answers.
// update_server finds and opens the server, then issues one request per entry with the entry's
// index as user data. add_printer_result uses that index to mark the entry, prints the outcome and
// lowers pending, on which the final wait depends. The table must not gain or lose entries
// meanwhile, or an index would name another printer.
int pending = 0;
}

// Splits at the first '=' only, so "a=b=c" gives "a" and "b=c". One newline is dropped from the
// end; blanks stay part of key and value.
std::optional<std::pair<std::string, std::string>> split_key_value(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string value = line.substr(eq + 1);
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return std::make_pair(line.substr(0, eq), value);
}

// The first matching line wins. An unreadable file and a missing key both give none.
std::optional<std::string> read_default_server() {
  std::FILE* f = std::fopen(kv_etc("/kv_server_hostname").c_str(), "r");
  if (!f) return std::nullopt;
  char buf[1024];
  std::optional<std::string> result;
  while (std::fgets(buf, sizeof buf, f)) {
    auto kv = split_key_value(buf);
    if (kv && kv->first == "kv_server_host") {
      result = kv->second;
      break;
    }
  }
  std::fclose(f);
  return result;
}

void add_printer_result(const kv_event* event, kv_user_data index) {
  auto& table = printer_table();
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return;
  printer_table_entry& e = table[static_cast<size_t>(index)];
  // added marks an entry as answered; counting a second answer would lower pending twice and end
  // the wait too early.
  if (e.added == 1) return;
  e.added = 1;
  --pending;
  const std::string& name = e.model;
  // Anything but an error event, a null event included, is reported as success.
  if (event && event->kind == KV_EV_ERROR) {
    switch (event->code) {
      case 0: nls_printf(802, name); break;
      case 7: nls_printf(800, name); break;
      case 14: nls_printf(803, name); break;
      default: nls_printf(787, name, clean_network_text(event->text)); break;
    }
  } else {
    nls_printf(799, name);
  }
  std::fflush(stdout);
}

int update_server(const std::optional<std::string>& given) {
  std::optional<std::string> server = given ? given : read_default_server();
  if (!server) {
    nls_fprintf(stderr, 798);
    return -1;
  }
  std::string address;
  uint8_t ip[4];
  if (parse_dotted(server->c_str(), ip)) {
    address = *server;
  } else {
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    // Naming one socket type avoids a repeat of each address per type; only the first result is
    // used.
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(server->c_str(), nullptr, &hints, &res) != 0 || !res) return -1;
    const auto* a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr);
    char text[16];
    // a points into res, so the text is built before the list is freed.
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    freeaddrinfo(res);
    address = text;
  }
  std::string version;
  if (!kv_open_server(address.c_str(), 0, &version)) {
    nls_printf(784);
    std::fflush(stdout);
    return -1;
  }
  size_t nl = version.find('\n');
  if (nl != std::string::npos) version.resize(nl);
  auto& table = printer_table();
  nls_printf(783, *server, clean_network_text(version));
  nls_printf(782, static_cast<int>(table.size()));
  std::fflush(stdout);
  pending = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    printer_table_entry& e = table[i];
    // Must be cleared before the request goes out: with a 1 left over, the answer would be dropped
    // as a repeat and pending would not return to 0.
    e.added = 0;
    if (kv_add_printer(e.key, e.model, e.read_community, e.write_community, add_printer_result,
                       static_cast<kv_user_data>(i)) < 0) {
      // Not encodable (a text the protocol cannot carry): say so rather than wait for it.
      e.added = 1;
      nls_printf(787, e.model, "the printer cannot be sent to the server");
      continue;
    }
    // Only accepted requests count, since a refused one gets no answer to wait for.
    ++pending;
    kv_select(-1, 0, 0);
  }
  while (pending > 0) kv_select(-1, 0, 0);
  kv_close_server();
  return 0;
}

}  // namespace kv
