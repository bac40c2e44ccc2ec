// What the simulated server serves: printers, tag dictionary, settings, scripts, canned replies and
// fault rules, read from a line-oriented scenario file (format in README.md).
#pragma once
#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "faults.h"
#include "wire.h"

namespace kvsim {

struct Settings {
  size_t fragment_size = 1474;   // reply data bytes per datagram, 1 to 8193
  int64_t resend_ms = 3000;      // unacknowledged reply fragments are sent again after this
  int64_t fin_ms = 3000;         // FIN repetition until the client's DONE
  int64_t limit_ms = 180000;     // give-up for FIN repetition, reply delivery and partial requests
  int64_t memory_ms = 180000;    // how long a handled request is remembered against duplicates
  int64_t hold_ms = 500;         // longest wait of a reorder-held datagram
  uint16_t srv_ident_start = 1;
  std::string version = "SIM 1.0\nkvsimserver 1.0";
  int version_reply = 1;         // sub-command of the register reply: 1 or 3
  bool reply_after_done = false; // reply only after the client's DONE for our FIN
  std::string unregister_reply = "own";  // own, registration or both
  bool ignore_unknown_fin = false;       // no DONE for a FIN naming no reply in progress
  uint16_t not_found_code = 1;
  std::string not_found_text = "Printer not found";
  uint16_t unknown_code = 20;
  std::string unknown_text = "Unknown request";

  // Sets one setting by name from its text; returns an error text, empty on success.
  std::string set(const std::string& name, const std::string& value);
  std::optional<std::string> get(const std::string& name) const;
};

struct Input {
  uint8_t kind = 0, number = 0, position = 0, media = 0;
  uint16_t capacity = 0;
  std::string name;
  uint8_t extra = 0;
};
struct Output {
  uint8_t number = 0;
  uint16_t capacity = 0;
  std::string name;
};
struct Supply {
  uint8_t number = 0, second = 0;
  std::string name;
};
struct Head {
  uint8_t kind = 0, location = 0;
  std::string desc;
};

struct Info {
  bool present = false;
  uint8_t colour = 0, duplex = 0;
  uint32_t memory = 0;
  std::string name, npa, serial;
  std::optional<std::pair<uint8_t, uint8_t>> extra;
  std::vector<Input> inputs;
  std::vector<Output> outputs;
  std::vector<std::string> options;
  std::vector<Supply> supplies;
  std::vector<Head> heads;
};

enum class PushKind { Status, Panel };

struct ScriptStep {
  int64_t after_ms = 0;
  PushKind kind = PushKind::Status;
  Bytes body;
};

struct Printer {
  std::string label;
  Adapter adapter;
  std::string name, desc, read, write;
  uint16_t model = 0, type = 0, features = 0;
  Info info;
  Bytes status;  // body of (3, 4): the current status
  Bytes panel;   // body of (2, 7): the current panel
  std::vector<ScriptStep> script;
};

struct TagDef {
  uint16_t command = 5, area = 0, index = 0;
  std::string name, desc;
  uint8_t type = 1, access = 1;
  uint8_t info_area = 0;
  uint16_t ref = 0;
  uint32_t min = 0, max = 0;
  std::vector<std::pair<uint32_t, std::string>> values;
};

// A canned answer for one request pair, in place of the built-in handler.
struct Respond {
  uint8_t cmd = 0, sub = 0;
  std::optional<std::pair<uint8_t, uint8_t>> reply;
  uint16_t flags = 0;
  enum { Body, Error, None } what = Body;
  Bytes body;
};

struct Scenario {
  Settings settings;
  std::vector<Printer> printers;
  std::vector<TagDef> tags;
  std::vector<Respond> responds;
  std::vector<FaultRule> faults;
  int next_fault_id = 1;

  Printer* find_printer(const std::string& label);
  Printer* find_printer(const Adapter& a);
  // Printers by adapter, rebuilt whenever it names the wrong printer (the list changed).
  std::map<uint64_t, size_t> by_adapter;
};

// Splits a line into words: blanks separate, "..." quotes (escapes \n \t \r \\ \" \xHH), '#' starts
// a comment outside quotes. Returns false with err on an unterminated quote or a bad escape.
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& err);

// One scenario line (already split). Returns an error text, empty on success.
std::string apply_line(Scenario& sc, const std::vector<std::string>& words);
// Reads a scenario file; on failure err names the line.
bool load_scenario(const std::string& path, Scenario& sc, std::string& err);

// Bodies from the description words (the words after "status LABEL", "panel LABEL", ...).
std::optional<Bytes> status_body(const std::vector<std::string>& w, size_t from, std::string& err);
std::optional<Bytes> panel_body(const std::vector<std::string>& w, size_t from, std::string& err);
// The dictionary stream of reply (6, 7).
Bytes dictionary_body(const std::vector<TagDef>& tags);
// The body of a printer entry reply (1, 8).
Bytes printer_entry_body(const Printer& p);
// Adds a fault rule; returns its id, or 0 with err.
int add_fault(Scenario& sc, const std::vector<std::string>& words, size_t from, std::string& err);
std::string add_respond(Scenario& sc, const std::vector<std::string>& words, size_t from);

}  // namespace kvsim
