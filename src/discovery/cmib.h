// The compiled MIB: a depth-first binary dump of a MIB tree (big-endian, no header), read in one
// pass. It turns the probe's object names into object identifiers, so the SNMP library never
// has to parse MIB text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

constexpr size_t CMIB_LABEL_SIZE = 64;

struct mib_enum {
  int value = 0;
  std::string label;
};

struct mib_node {
  std::string label;
  uint32_t subid = 0;
  uint16_t type = 0;  // the SNMP library's MIB node type code
  std::optional<std::string> description;
  std::vector<mib_enum> enums;  // file order
  mib_node* child = nullptr;    // first child
  mib_node* next = nullptr;     // next sibling
  mib_node* parent = nullptr;
};

// Owns every node of one tree.
struct mib_tree {
  std::vector<std::unique_ptr<mib_node>> nodes;
  mib_node* root = nullptr;
};

enum class cmib_status { ok, missing, malformed };

// Parses a compiled MIB held in memory; every read is bounds-checked.
cmib_status cmib_parse(const uint8_t* data, size_t size, mib_tree& out);
// Reads a compiled MIB file; null when it cannot be opened or is malformed (status says which).
std::unique_ptr<mib_tree> read_mib(const std::string& file_name, cmib_status* status = nullptr);

// Loads <root>/etc/kestrovaned.cmib and sets the object-name prefix and suffix mode. Exits with
// status 2 when the file is missing or unreadable.
void init_mib();
const mib_tree* loaded_mib();
// Tests only: uses this tree as the loaded one.
void set_loaded_mib(std::unique_ptr<mib_tree> tree);

// The object-name prefix (PREFIX, default ".1.3.6.1.2.1.", always ending in ".") and the
// standard prefix derived from it (without the first character).
std::string mib_prefix();
std::string mib_standard_prefix();
bool mib_suffix_mode();

// ".iso.org.dod..." names (numbers allowed in place of labels) to an object identifier; a
// name without a leading "." is taken relative to the prefix. None when a label is unknown.
std::optional<std::vector<uint32_t>> resolve_object_name(const mib_tree& tree, const std::string& name);
// The object identifier in text form: labels where the tree knows them, numbers after that;
// in suffix mode only the last known label and the numbers after it.
std::string object_id_text(const mib_tree* tree, const uint32_t* oid, size_t length);

}  // namespace kv
