// quorvel's command line.
#include "discovery/options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <getopt.h>
#include <libgen.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/trace.h"
#include "discovery/alloc.h"
#include "discovery/cmib.h"
#include "discovery/dbfile.h"
#include "discovery/npa.h"
#include "discovery/settings.h"
#include "discovery/snmp_setup.h"
#include "discovery/sweep.h"
#include "discovery/table.h"
#include "discovery/targets.h"
#include "discovery/update.h"
#include "nls/nls.h"

namespace kv {

// Turns the command line into one shared settings object, then runs the mode it selects. Parsing
// stores scalar options in that object and passes host, network and range targets on at once, so a
// bad target ends the run before any work starts. Discovery writes a database through a sweep and
// then rewrites it; update reads an existing database first and passes the configured server on.
// The object is a function-local static, built on the first call and returned by reference, so
// values set while parsing are seen by the later steps.
discovery_settings& qv_settings() {
  static discovery_settings s;
  return s;
}

namespace {

int usage() {
  nls_printf(804);
  std::fflush(stdout);
  return -1;
}

// The first mode option fixes the mode and later ones must agree: -a with -s passes, -a followed
// by -h fails.
bool select_mode(int mode) {
  discovery_settings& s = qv_settings();
  if (s.mode != QV_MODE_NONE && s.mode != mode) return false;
  s.mode = mode;
  return true;
}

bool dotted(const char* text, ipv4_octets& out) { return parse_dotted(text, out.data()) == 1; }

// Tries strict dotted form first, then the resolver. Other numeric spellings that inet_aton
// accepts are refused without a lookup. For a name, only the first IPv4 result is used.
bool host_address(const char* text, ipv4_octets& out) {
  if (dotted(text, out)) return true;
  in_addr numeric{};
  if (inet_aton(text, &numeric) != 0) return false;  // the all-ones address: no name to look up
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  if (getaddrinfo(text, nullptr, &hints, &res) != 0 || !res) return false;
  std::memcpy(out.data(), &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, 4);
  freeaddrinfo(res);
  return true;
}

int target_error(int n, const char* arg) {
  nls_printf(n, arg);
  std::fflush(stdout);
  return -1;
}

int discover() {
  discovery_settings& s = qv_settings();
  int fd = ::open(s.database.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The mode given to open applies only when the file is created, so an existing database needs
  // its permissions tightened here.
  if (fd >= 0) (void)::fchmod(fd, 0600);  // it holds communities; fails harmlessly on a file of another user
  std::FILE* db = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!db) {
    // A failed fdopen does not close the descriptor, so it still has to be released.
    if (fd >= 0) ::close(fd);
    nls_printf(786, s.database);
    return -1;
  }
  set_database_stream(db);
  init_mib();
  snmp_setup();
  npa_init();
  sweep();
  // Detach the stream before the rewrite, and flush it so buffered records reach the descriptor
  // that rewrite_database works on. The stream is closed only afterwards, because fileno needs it
  // open.
  set_database_stream(nullptr);
  std::fflush(db);
  const int written = rewrite_database(::fileno(db), s.database, printer_table_text(s.adapter_kind_output));
  std::fclose(db);
  if (written != 0) {
    nls_printf(786, s.database);
    return -1;
  }
  return 0;
}

}  // namespace

int parse_options(int argc, char** argv) {
  discovery_settings& s = qv_settings();
  // Silences getopt's own messages, so a bad option gets the catalog's usage text instead.
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "ac:d:f:o:n:h:r:iIs:S:t:x")) != -1) {
    switch (c) {
      case 'a':
        if (!select_mode(QV_MODE_UPDATE)) return usage();
        break;
      case 's':
      case 'S':
        if (!select_mode(QV_MODE_UPDATE)) return usage();
        s.server = optarg;
        break;
      case 'c': {
        if (!select_mode(QV_MODE_DISCOVER)) return usage();
        // "abc,xyz" sets read to abc and write to xyz; without a comma the write community keeps
        // its earlier value.
        const char* comma = std::strchr(optarg, ',');
        if (comma) {
          s.read_community.assign(optarg, static_cast<size_t>(comma - optarg));
          s.write_community = comma + 1;
        } else {
          s.read_community = optarg;
        }
        break;
      }
      case 't': {
        if (!select_mode(QV_MODE_DISCOVER)) return usage();
        // atoi stops at the comma, so "5,2" gives 5000000 microseconds and 2 retries. Widening
        // before the multiplication avoids int overflow.
        s.snmp_timeout_us = static_cast<int64_t>(std::atoi(optarg)) * 1000000;
        if (const char* comma = std::strchr(optarg, ',')) s.snmp_retries = std::atoi(comma + 1);
        break;
      }
      case 'h': {
        if (!select_mode(QV_MODE_DISCOVER)) return usage();
        ipv4_octets a{};
        if (!host_address(optarg, a)) return target_error(789, optarg);
        if (add_host_target(a) != 0) return target_error(788, optarg);
        break;
      }
      case 'n': {
        if (!select_mode(QV_MODE_DISCOVER)) return usage();
        ipv4_octets a{};
        if (!dotted(optarg, a)) return target_error(790, optarg);
        if (add_network_target(a) != 0) return target_error(797, optarg);
        break;
      }
      case 'r': {
        if (!select_mode(QV_MODE_DISCOVER)) return usage();
        const char* dash = std::strchr(optarg, '-');
        ipv4_octets first{}, last{};
        if (!dash) return target_error(791, optarg);
        std::string a(optarg, static_cast<size_t>(dash - optarg));
        if (!dotted(a.c_str(), first) || !dotted(dash + 1, last)) return target_error(791, optarg);
        // Equal ends pass, giving a range of one address.
        if (address_compare(first, last) > 0) return target_error(793, optarg);
        if (add_range_target(first, last) != 0) return target_error(801, optarg);
        break;
      }
      case 'i':
        if (!select_mode(QV_MODE_DISCOVER)) return usage();
        s.ignore_port_states = true;
        break;
      case 'x':
        if (!select_mode(QV_MODE_DISCOVER)) return usage();
        s.ignore_port_states = true;
        s.adapter_kind_output = true;
        break;
      case 'I':
        s.no_lookups = true;
        break;
      case 'o': {
        int n = std::atoi(optarg);
        // Values of 10 or less, and text that atoi reads as 0, leave the current limit unchanged.
        if (n > 10) s.max_connections = n;
        break;
      }
      case 'd':
        // Base 0 accepts decimal, 0x hex and leading-zero octal, so 0x10 means 16.
        debug_level = static_cast<uint32_t>(std::strtoul(optarg, nullptr, 0));
        break;
      case 'f':
        s.trace_file = optarg;
        break;
      default:
        return usage();
    }
  }
  // Exactly one operand, the database path, must remain. -I, -o, -d and -f select no mode, so they
  // are not enough alone.
  if (argc - optind != 1 || s.mode == QV_MODE_NONE) return usage();
  s.database = argv[optind];
  return 0;
}

int quorvel_main(int argc, char** argv) {
  install_retrying_new_handler();
  nls_open_catalog(0);
  // Set before parsing so that -f can override it.
  qv_settings().trace_file = "-";
  if (parse_options(argc, argv) != 0) return -1;
  discovery_settings& s = qv_settings();
  // Opened only after parsing, so -d and -f work in either order.
  if (debug_level != 0) debug_open(s.trace_file.c_str());
  int result = 0;
  if (s.mode == QV_MODE_DISCOVER) {
    result = discover();
  } else {
    if (read_printer_db(s.database) != 0) return -1;
    result = update_server(s.server);
  }
  std::fflush(stdout);
  return result;
}

}  // namespace kv
