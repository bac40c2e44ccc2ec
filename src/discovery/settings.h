// The program-wide settings of quorvel, filled from the command line before anything else.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kv {

constexpr int QV_MODE_NONE = 0;
constexpr int QV_MODE_DISCOVER = 1;
constexpr int QV_MODE_UPDATE = 2;

// The community the maker's print servers ship with.
inline constexpr const char* QV_DEFAULT_COMMUNITY = "vorneh";

// Trace bits of the discovery tool.
constexpr uint32_t QV_TRACE_NPA = 0x1;
constexpr uint32_t QV_TRACE_SNMP_VARS = 0x2;
constexpr uint32_t QV_TRACE_SNMP_OUT = 0x4;
constexpr uint32_t QV_TRACE_SWEEP = 0x8;
constexpr uint32_t QV_TRACE_SNMP_IN = 0x10;
constexpr uint32_t QV_TRACE_SELECT = 0x200;
constexpr uint32_t QV_TRACE_NPA_FIXED = 0x1000;
constexpr uint32_t QV_TRACE_NPA_QUEUES = 0x2000;

struct discovery_settings {
  int mode = QV_MODE_NONE;
  std::string read_community = QV_DEFAULT_COMMUNITY;
  std::string write_community = QV_DEFAULT_COMMUNITY;
  int64_t snmp_timeout_us = 3000000;  // 64-bit: seconds * 1000000 does not fit an int
  int snmp_retries = 4;
  int max_connections = 240;
  std::optional<std::string> server;
  bool no_lookups = false;
  bool ignore_port_states = false;
  bool adapter_kind_output = false;
  std::string trace_file = "-";
  std::string database;
};

discovery_settings& qv_settings();

}  // namespace kv
