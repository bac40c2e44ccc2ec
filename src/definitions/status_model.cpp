// The printer status model: status.def definitions, raw reports into ordered entries, alert
// level, status text and supplies.
#include "definitions/status_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "common/hooks.h"
#include "nls/nls.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"

namespace kv {

namespace {

constexpr int MSG_PRINTER_DOWN = 2013;  // STAPrinterDown
constexpr int MSG_RETRIEVING = 2023;    // STARetrieving

// Owns all definitions. The lists in status records, and their top pointers, only borrow entries
// from here, so an entry must outlive every record that may show it.
struct defs_store {
  std::unique_ptr<ptr_list> sections;
  std::vector<node_ptr> section_nodes;  // the section headers the list points at
  std::vector<node_ptr> entries;        // every entry filed in a section
  // Unknown escape statuses already given an entry, by their key and text, so that a printer
  // that keeps reporting the same one does not add an entry per report.
  std::map<std::string, std::string> generated;
  // Next suffix for each class of generated entry. read_status_defs leaves these running, so an
  // entry made after a re-read gets a fresh name, such as UNKNOWN_CRI1 after UNKNOWN_CRI0.
  int counters[4] = {0, 0, 0, 0};  // OTH, CRI, WRN, DEFULT
};

defs_store& store() {
  static defs_store s;
  return s;
}

std::map<int32_t, supply_table>& supplies() {
  static std::map<int32_t, supply_table> t;
  return t;
}

// The nocache setting doubles as the switch for the diagnostic lines on standard output.
bool tracing() { return get_nocache() != 0; }

std::string fmt_int(long long v) { return std::to_string(v); }

// Replaces control characters of a text the server sent, keeping line breaks.
std::string printable(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    // The unsigned view keeps bytes from 0x80 up out of the control range, where a signed char
    // would be negative and get blanked; multi-byte text therefore passes unchanged.
    unsigned char u = static_cast<unsigned char>(ch);
    if ((u < 0x20 && ch != '\n') || u == 0x7F) ch = ' ';
  }
  return out;
}

// Slot 0 has to become null as well as last being reset, because top_status reads slot 0 without
// looking at last.
void clear_list(ptr_list& l) {
  for (auto& p : l.items) p = nullptr;
  l.last = -1;
}

status_entry* entry_of(const node* n) { return node_payload<status_entry>(n); }

// sscanf("%s %d %d %d %d") without its undefined corners: a word, then four decimal numbers
// that fit in 32 bits.
bool scan_key_line(std::string_view s, std::string& name, int32_t nums[4]) {
  // Anything after the fourth number is ignored. On failure the name and some of the numbers may
  // already be filled in, so a caller must use them only when the result is true.
  size_t i = 0;
  auto ws = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
  };
  ws();
  size_t start = i;
  while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
  if (i == start) return false;
  name.assign(s.substr(start, i - start));
  for (int k = 0; k < 4; ++k) {
    ws();
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i++] - '0');
      // Stopping just past 2147483648 keeps the accumulator from overflowing on long digit runs,
      // yet lets -2147483648 through; the positive 2147483648 is turned away by the range check
      // after the sign is applied.
      if (v > 0x80000000LL) return false;
    }
    if (neg) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    nums[k] = static_cast<int32_t>(v);
  }
  return true;
}

// Finds the section by name or files a new, empty one. The returned pointer stays good when
// section_nodes grows, since the vector holds owning pointers and not the nodes themselves.
node* ensure_section(std::string_view name) {
  defs_store& s = store();
  ptr_list* list = status_def_list();
  for (int32_t k = 0; k <= list->last; ++k) {
    node* n = list->items[static_cast<size_t>(k)];
    if (n && n->name == name) return n;
  }
  std::shared_ptr<ptr_list> entries(new_list(10).release());
  node_ptr sec = new_node(NODE_STATUS_SECTION, entries, name);
  // The node is kept only once the list has accepted it; on failure it is freed on return and
  // nothing points at it.
  if (list_append(list, sec.get()) != 0) return nullptr;
  s.section_nodes.push_back(std::move(sec));
  return s.section_nodes.back().get();
}

// The first match wins, so of two definitions with the same key in one section the one filed
// earlier is used.
node* find_in_section(std::string_view section, std::string_view key) {
  ptr_list* sec = status_section(section);
  if (!sec) return nullptr;
  for (int32_t k = 0; k <= sec->last; ++k) {
    node* n = sec->items[static_cast<size_t>(k)];
    if (n && n->name == key) return n;  // empty slots are skipped
  }
  return nullptr;
}

// Items come in threes: key line, first text, second text. The section is made before the file is
// read, so it exists, empty, even when the file gives nothing.
void read_status_file(const std::string& path, const std::string& section) {
  node* sec = ensure_section(section);
  if (!sec) return;
  std::optional<def_array> items = read_def_file(path);
  if (!items) return;
  // The last item is the end marker; an empty key line cannot be told from it.
  const size_t real = items->size() - 1;
  for (size_t i = 0; i < real; i += 3) {
    const std::string& key_line = (*items)[i];
    if (key_line.empty() || key_line == "LAST") break;
    // A group needs three items before the end marker. With 5 real items the group at 3 would need
    // item 5, so reading stops there.
    if (i + 2 >= real) {
      if (tracing()) std::printf("Not enough parameters in file %s at line %d\n", path.c_str(), static_cast<int>(i + 1));
      break;
    }
    node_ptr e = new_status_entry(key_line, (*items)[i + 1], (*items)[i + 2]);
    if (!e) {
      if (tracing()) std::printf("Not enough parameters in file %s at line %d\n", path.c_str(), static_cast<int>(i + 1));
      // Only this group is dropped. The loop still steps over its two texts, so the next group
      // starts on its key line.
      continue;
    }
    add_status_def(section, std::move(e));
  }
}

void append_found(ptr_list& target, const std::string& key, long model) {
  node* n = find_status_def(key, model);
  if (n)
    list_append(&target, n);
  else if (tracing())
    std::printf("Key %s Not Found.\n", key.c_str());
}

// Replaces the general list from a bare status number. 0xFFFF means no value and leaves the list
// empty. The info list is not touched, so entries from an earlier info report still compete for
// the top place.
void basic_keys(status_record* st, const printer_record* printer, uint16_t flags) {
  clear_list(st->general);
  const long model = printer->address.model;
  if (flags == 0xFFFF) return;
  // For these models the number is a set of bits, each with its own entry: 5 gives H1 and H4,
  // while 0 is looked up as H0. For other models the whole number is one key, so 5 gives R5.
  if (model >= 2001 && model <= 3000) {
    if (flags == 0) {
      append_found(st->general, "H0", model);
    } else {
      // Bits outside this list yield no key; a value of 64 alone leaves the list empty.
      static const unsigned bits[] = {1, 2, 4, 8, 16, 32, 512, 16384};
      for (unsigned b : bits)
        if (flags & b) append_found(st->general, "H" + fmt_int(b), model);
    }
  } else {
    append_found(st->general, "R" + fmt_int(flags), model);
  }
  sort_statuses(&st->general);
}

const char* input_letter(uint8_t kind) {
  switch (kind) {
    case KV_INPUT_UNKNOWN: return "U";
    case KV_INPUT_TRAY: return "T";
    case KV_INPUT_FEEDER: return "F";
    case KV_INPUT_MANUAL_PAPER: return "MP";
    case KV_INPUT_MANUAL_ENVELOPE: return "ME";
    case KV_INPUT_MULTI_PURPOSE: return "MT";
    default: return nullptr;
  }
}

// Rebuilds one list, general for 'E' and info for 'I', by composing a key per item and looking it
// up. The key must match the definition files character for character. For example, identifier 6,
// 1, 2, 8 on a printer whose input 2 is a tray becomes EA6L1IIT2C8.
void item_keys(status_record* st, printer_record* printer, const std::vector<kv_status_item>& items, char letter) {
  ptr_list& target = letter == 'E' ? st->general : st->info;
  clear_list(target);
  const long model = printer->address.model;
  for (const kv_status_item& item : items) {
    const int group = item.identifier[0], l = item.identifier[1], index = item.identifier[2], c = item.identifier[3];
    // These items carry supply levels in their text. The levels are stored on the side, and the
    // item then goes through the key lookup like any other.
    if (group == 224 && item.type == 4) update_supply_levels(item.text, index, printer);
    std::string key;
    key += letter;
    key += "A" + fmt_int(group) + "L" + fmt_int(l) + "I";
    // The class decides what follows the first "I": the bare index, or a letter and further
    // detail. Identifier 5, 3, 0, 2 is class 0 and gives EA5L3I0C2.
    switch (ext_status_class(item)) {
      case 0:
        key += fmt_int(index);
        break;
      case 1:
        // For this one condition on these models the input is taken to be a tray without
        // consulting the input list, so index 2 gives IT2 even when no inputs are known.
        if (group == 5 && l == 1 && c == 1 && model >= 8 && model <= 249) {
          key += "IT" + fmt_int(index);
        } else if (printer->address.info && !printer->address.info->inputs.empty()) {
          // The second "I" is added as soon as the printer has inputs. If none has this number, or
          // its kind has no code, the key goes on directly with the C part.
          key += "I";
          for (const kv_input& in : printer->address.info->inputs) {
            if (in.number != index) continue;
            if (const char* code = input_letter(in.kind)) key += code + fmt_int(in.number);
            break;
          }
        }
        break;
      case 2:
        key += "O" + fmt_int(index);
        break;
      case 3:
        key += "S" + fmt_int(index);
        break;
    }
    key += "C" + fmt_int(c);
    // Groups 1 to 4 also encode the value. The bit of value 8 overrides the lower ones: 0xC gives
    // T2N8, not T2N12, and 0x3 gives T2N3.
    if (group >= 1 && group <= 4) {
      // "bit 8" is the bit of value 8, as everywhere else in the protocol.
      int t = (item.value & 0x8) ? 8 : static_cast<int>(item.value & 0xF);
      key += "T2N" + fmt_int(t);
    }
    append_found(target, key, model);
  }
  sort_statuses(&target);
}

struct unknown_class {
  const char* name;
  const char* numbers;  // first, priority, third, alert
};

// Rebuilds the general list from SNMP items. Known keys use their definition; an unknown one that
// has a text gets an entry generated from it, so the user still sees what the printer said.
void escape_keys(status_record* st, printer_record* printer, const std::vector<kv_snmp_status>& items) {
  clear_list(st->general);
  const long model = printer->address.model;
  if (!items.empty() && items.front().text) {
    std::string text = printable(*items.front().text);
    size_t nl = text.find('\n');
    // Only the first line break becomes a blank; later ones stay in the text.
    if (nl != std::string::npos) text[nl] = ' ';
    printer->escape_text = text;
    st->escape_text_seen = 1;
  } else {
    printer->escape_text.clear();
  }
  defs_store& s = store();
  for (const kv_snmp_status& item : items) {
    const int32_t cls = static_cast<int32_t>(item.field[0]);
    const int32_t g = static_cast<int32_t>(item.field[2]);
    const int32_t i = static_cast<int32_t>(item.field[3]);
    const int32_t c = static_cast<int32_t>(item.field[5]);
    // Fields 0, 2, 3 and 5 make up the key: values 3, 2, 1 and 7 give ESCS3G2I1C7.
    std::string key = "ESCS" + fmt_int(cls) + "G" + fmt_int(g) + "I" + fmt_int(i) + "C" + fmt_int(c);
    if (node* n = find_status_def(key, model)) {
      list_append(&st->general, n);
      continue;
    }
    if (!item.text) {
      if (tracing()) std::printf("Key %s Not Found.\n", key.c_str());
      continue;
    }
    const std::string text = printable(*item.text);
    // The key holds no line break, so this one separates the two parts unambiguously. The same key
    // with a different text counts as a new status.
    const std::string seen_key = key + '\n' + text;
    auto known = s.generated.find(seen_key);
    std::string generated;
    if (known != s.generated.end()) {
      generated = known->second;
    } else {
      static const unknown_class classes[] = {
          {"UNKNOWN_OTH", "0 1000 0 0"},
          {"UNKNOWN_CRI", "6 200 1 1"},
          {"UNKNOWN_WRN", "7 800 1 1"},
          {"UNKNOWN_DEFULT", "6 200 1 1"},
      };
      // The class picks the name and severity: 1 is OTH, 3 is CRI, 4 is WRN and anything else is
      // DEFULT. The first unknown text of class 3 gives the key line "UNKNOWN_CRI0 6 200 1 1",
      // meaning priority 200 and alert 1.
      const int k = cls == 1 ? 0 : cls == 3 ? 1 : cls == 4 ? 2 : 3;
      generated = std::string(classes[k].name) + fmt_int(s.counters[k]++);
      node_ptr e = new_status_entry(generated + " " + classes[k].numbers, text, text);
      // Filed under NORMAL, the section find_status_def falls back to, so the lookup below finds
      // it for any model.
      if (e) add_status_def("NORMAL", std::move(e));
      s.generated.emplace(seen_key, generated);
    }
    append_found(st->general, generated, model);
  }
  sort_statuses(&st->general);
}

}  // namespace

// Creates the list on demand, which is also how a fresh one appears after read_status_defs drops
// the old one. Do not keep the pointer across a re-read.
ptr_list* status_def_list() {
  defs_store& s = store();
  if (!s.sections) s.sections = new_list(10);
  return s.sections.get();
}

ptr_list* status_section(std::string_view name) {
  ptr_list* list = status_def_list();
  for (int32_t k = 0; k <= list->last; ++k) {
    node* n = list->items[static_cast<size_t>(k)];
    if (n && n->kind == NODE_STATUS_SECTION && n->name == name) return payload_as<ptr_list>(n);
  }
  return nullptr;
}

// Gives null when the key line is not a word and four numbers. "R8 6 200 1 1" yields key R8, first
// number 6, priority 200, third number 1 and alert 1.
node_ptr new_status_entry(std::string_view key_line, std::string_view text1, std::string_view text2) {
  std::string name;
  int32_t nums[4];
  if (!scan_key_line(key_line, name, nums)) return nullptr;
  auto e = std::make_shared<status_entry>();
  e->key = name;
  e->first_number = nums[0];
  e->priority = nums[1];
  e->third_number = nums[2];
  e->alert = nums[3];
  e->text1 = nls_resolve_reference(text1);
  e->text2 = nls_resolve_reference(text2);
  return new_node(NODE_STATUS_ENTRY, e, name);
}

// Takes ownership of the entry and returns a borrowed pointer. If the section's list refuses the
// entry, it is destroyed and null is returned.
node* add_status_def(std::string_view section, node_ptr entry) {
  if (!entry) return nullptr;
  node* sec = ensure_section(section);
  if (!sec) return nullptr;
  if (list_append(payload_as<ptr_list>(sec), entry.get()) != 0) return nullptr;
  store().entries.push_back(std::move(entry));
  return store().entries.back().get();
}

// A definition made for the printer type hides the general one of the same key. Type 251 shares
// the definitions of type 7, so it searches Printer#7 and then NORMAL.
node* find_status_def(std::string_view key, long type) {
  if (type == 251) type = 7;
  if (node* n = find_in_section("Printer#" + fmt_int(type), key)) return n;
  return find_in_section("NORMAL", key);
}

void read_status_defs() {
  defs_store& s = store();
  // Entries read before stay alive (status records may still point at them); only the sections
  // are rebuilt.
  s.sections.reset();
  // The generated entries were filed in the sections just dropped. Without this, escape_keys would
  // reuse names that can no longer be found and the unknown status would vanish from the list.
  s.generated.clear();
  read_status_file(pixmap_dir() + "/status.def", "NORMAL");
  printer_type_table& types = printer_types();
  for (const printer_type& t : types.entries) {
    const std::string path = t.dir + "/status.def";
    struct stat st {};
    // Types without their own file get no section, and their lookups go straight to NORMAL.
    if (::stat(path.c_str(), &st) == 0) read_status_file(path, "Printer#" + fmt_int(t.type));
  }
}

// Tells item_keys how to write the index: 0 as it is, 1 as an input looked up by number, 2 after
// the letter O, 3 after the letter S. Identifier 6, 1, 2, 8 is class 1; with 9 as the last number
// it would be class 0.
int ext_status_class(const kv_status_item& item) {
  const int group = item.identifier[0], l = item.identifier[1], index = item.identifier[2], c = item.identifier[3];
  auto in = [c](std::initializer_list<int> set) { return std::find(set.begin(), set.end(), c) != set.end(); };
  switch (group) {
    case 1:
    case 3:
      return 1;
    case 2:
    case 4:
      return 2;
    case 5:
      if (l == 1 && index != 255 && c == 1) return 1;
      if (l == 2 && index != 255 && c == 255) return 2;
      return 0;
    case 6:
      if (l == 1 && in({1, 8, 253})) return 1;
      if (l == 2 && in({1, 11})) return 2;
      return 0;
    case 7:
      if (l == 1 && in({3, 11})) return 1;
      if (l == 2 && c == 4) return 2;
      if ((l == 8 && index != 255 && c == 1) || (l == 7 && c == 255)) return 3;
      return 0;
    case 9:
      if (l == 1 && in({4, 9, 10, 255})) return 1;
      if (l == 2 && c == 255) return 2;
      return 0;
    case 10:
      if ((l == 8 && in({1, 2, 4, 5, 6, 255})) || (l == 7 && in({5, 255}))) return 3;
      return 0;
    default:
      return 0;
  }
}

// Entries with an alert come first, and within both halves a smaller number means a higher
// priority; ties keep their order. As alert/priority pairs, 0/100, 1/800, 1/200 becomes 1/200,
// 1/800, 0/100.
void sort_statuses(ptr_list* list) {
  if (!list || list->last < 1) return;
  std::vector<node*> items(list->items.begin(), list->items.begin() + list->last + 1);
  auto alert_of = [](node* n) { status_entry* e = entry_of(n); return e ? e->alert : 0; };
  auto prio_of = [](node* n) { status_entry* e = entry_of(n); return e ? e->priority : 0; };
  std::stable_partition(items.begin(), items.end(), [&](node* n) { return alert_of(n) != 0; });
  auto split = std::find_if(items.begin(), items.end(), [&](node* n) { return alert_of(n) == 0; });
  auto by_priority = [&](node* a, node* b) { return prio_of(a) < prio_of(b); };
  std::stable_sort(items.begin(), split, by_priority);
  std::stable_sort(split, items.end(), by_priority);
  std::copy(items.begin(), items.end(), list->items.begin());
}

// Compares only the first entry of each list, so both must have been sorted. An alert beats any
// priority: an info entry with alert and priority 800 wins over a general one without alert at
// 100. On a full tie the general entry wins.
status_entry* top_status(status_record* status) {
  if (!status) return nullptr;
  status_entry* g = entry_of(status->general.at(0));
  status_entry* i = entry_of(status->info.at(0));
  if (!g) return i;
  if (!i) return g;
  if ((g->alert != 0) != (i->alert != 0)) return g->alert != 0 ? g : i;
  return i->priority < g->priority ? i : g;
}

// With no top entry the printer counts as down, unless an escape text has been received from it,
// in which case the level is 0.
int status_alert_level(const status_record* status) {
  if (!status) return ALERT_DOWN;
  if (status->top) return status->top->alert;
  return status->escape_text_seen == 1 ? 0 : ALERT_DOWN;
}

// The two messages are fetched once, on the first call. A pending reply takes precedence over the
// top entry, so a stale text is not shown while waiting. The returned reference points into the
// entry or a static and is not a copy.
const std::string& printer_status_text(const status_record* status) {
  static const std::string down = nls_message(MSG_PRINTER_DOWN);
  static const std::string retrieving = nls_message(MSG_RETRIEVING);
  if (!status) return down;
  if (status->pending != 0) return retrieving;
  if (status->top) return status->top->text1;
  return down;
}

// Entry point for a status report: it turns the report into keys by kind, fills the lists, updates
// the pending and down flags, and finally picks the top entry. It gives 0 in all cases, so the
// result says nothing about success.
int new_printer_status(printer_record* printer, const kv_status& report) {
  if (!printer) return 0;
  // The change is stored in the printer record, so later definition lookups use section
  // Printer#3000.
  if (printer->address.model == 2001) printer->address.model = 3000;
  status_record* st = printer_status(printer);
  if (report.state == KV_STATE_CHANGED || !st) {
    if (st) {
      clear_list(st->general);
      clear_list(st->info);
      st->pending = 0;
      st->down = 0;
    }
    return 0;
  }
  st->changed = 1;
  switch (report.kind) {
    case 0:
      clear_list(st->general);
      clear_list(st->info);
      st->pending = 0;
      st->down = 1;
      break;
    case 1:
    case 5:
    case 6:
      // A report without a value is passed on as 0xFFFF, which basic_keys turns into an empty
      // list.
      basic_keys(st, printer, report.value.value_or(0xFFFF));
      st->pending = 0;
      st->down = 0;
      break;
    case KV_STATUS_NPA_EXTENDED:
      item_keys(st, printer, report.items, 'E');
      st->pending = 0;
      st->down = 0;
      break;
    case KV_STATUS_NPA_INFO:
      // Supplementary information only: pending and down keep their values, so a printer still
      // waiting for its status goes on showing the retrieving text.
      item_keys(st, printer, report.items, 'I');
      break;
    case KV_STATUS_SNMP:
      escape_keys(st, printer, report.snmp);
      st->pending = 0;
      st->down = 0;
      break;
    default:
      st->changed = 0;
      std::printf("An error occured in file %s line %d:", "status", __LINE__);
      std::printf(" Unknown Status Type: %d\n", report.kind);
      return 0;
  }
  // Must follow the list changes, as the previous top entry may no longer be in either list.
  st->top = top_status(st);
  return 0;
}

// Maps a supply's name to a translated one. "INK:cyan" is kind 0 with the tail ":cyan" and gives
// message 2566. The tail must match a table name exactly.
std::optional<std::string> supply_name_text(uint8_t supply_id, const fullgui_property* property) {
  if (!property || !property->info) return std::nullopt;
  const kv_supply* supply = nullptr;
  for (const kv_supply& s : property->info->supplies)
    if (s.number == supply_id) {
      supply = &s;
      break;
    }
  if (!supply) return std::nullopt;
  struct colour {
    const char* name;
    int ink, toner, drum;
  };
  static const colour colours[] = {
      {":black", 2565, 2572, 2576},      {":cyan", 2566, 2573, 2577},     {":yellow", 2567, 2575, 0},
      {":magenta", 2568, 2574, 2578},    {":photoblack", 2569, 0, 0},     {":photocyan", 2570, 0, 0},
      {":photomagenta", 2571, 0, 0},
  };
  const std::string& text = supply->name;
  int kind;
  if (text.find("INK:") != std::string::npos)
    kind = 0;
  else if (text.find("TONER:") != std::string::npos)
    kind = 1;
  else if (text.find("DRUM:") != std::string::npos)
    kind = 2;
  else
    return std::nullopt;
  const std::string tail = text.substr(text.find(':'));
  for (const colour& c : colours) {
    if (tail != c.name) continue;
    int n = kind == 0 ? c.ink : kind == 1 ? c.toner : c.drum;
    // A 0 in the table marks a combination without a message, such as a yellow drum.
    if (n == 0) return std::nullopt;
    return nls_message(n);
  }
  return std::nullopt;
}

// Parses "KEY=value" items separated by ':' into the printer's row for this supply. For a toner
// model, "CUR_LEVEL=40:TOTAL_LEVELS=100" puts 100 in field 0, 40 in field 1 and "Not Available" in
// fields 2 and 3.
void update_supply_levels(std::string_view text, int supply_index, const printer_record* printer) {
  if (!printer || supply_index < 1 || supply_index > SUPPLY_ROWS) return;
  const long model = printer->address.model;
  struct field_key {
    const char* key;
    int field;
  };
  static const field_key toner_keys[] = {{"TOTAL_LEVELS", 0}, {"CUR_LEVEL", 1}, {"TONER_CAPACITY", 2}, {"PAGES_PRINTED", 3}};
  static const field_key dot_keys[] = {{"MAX_DOT_COUNT", 0}, {"CURR_DOT_COUNT", 1}};
  const field_key* keys = nullptr;
  size_t nkeys = 0;
  const bool toner_model = model == 8 || model == 9 || (model >= 18 && model <= 21);
  // Row 5 of the toner models is left out: it matches neither branch and the function returns
  // without storing anything.
  if ((toner_model && supply_index != 5) || model == 15) {
    keys = toner_keys;
    nkeys = 4;
  } else if (model == 13 || model == 14) {
    keys = dot_keys;
    nkeys = 2;
  } else {
    return;
  }
  supply_row fields;
  for (size_t k = 0; k < nkeys; ++k) fields[static_cast<size_t>(keys[k].field)] = "Not Available";
  size_t pos = 0;
  // Allowing pos to equal the size handles empty text and a trailing ':' as one last empty item,
  // which has no '=' and is skipped. The step past end then finishes the loop.
  while (pos <= text.size()) {
    size_t end = text.find(':', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(pos, end - pos);
    size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = item.substr(0, eq);
      std::string value = printable(item.substr(eq + 1, SUPPLY_FIELD_MAX));
      for (size_t k = 0; k < nkeys; ++k)
        if (key == keys[k].key) fields[static_cast<size_t>(keys[k].field)] = value;
    }
    pos = end + 1;
  }
  // Looked up only after parsing, so unsupported models never create a table. Just the fields of
  // this key set are overwritten, and a key missing from the text replaces an older value with
  // "Not Available".
  supply_row& row = supplies()[printer->number][static_cast<size_t>(supply_index - 1)];
  for (size_t k = 0; k < nkeys; ++k) {
    size_t f = static_cast<size_t>(keys[k].field);
    row[f] = fields[f];
  }
}

// Null until levels have been stored for the printer. Map elements do not move, so the pointer
// stays valid as other printers are added and shows later updates.
const supply_table* printer_supplies(int32_t printer_number) {
  auto it = supplies().find(printer_number);
  return it == supplies().end() ? nullptr : &it->second;
}

// Does nothing for a printer that is already registered. A failed request leaves the record
// untouched, so the call can simply be repeated.
int register_status(printer_record* printer, kv_callback callback) {
  status_record* st = printer_status(printer);
  if (!st || st->registered) return 0;
  auto* send = request_builders().register_status;
  int r = send ? send(printer->address.address, callback, printer->number) : -1;
  // Nothing was sent: the printer must not wait for a first report that never comes.
  if (r < 0) return r;
  st->registered = 1;
  st->down = 1;
  st->top = nullptr;
  clear_list(st->general);
  clear_list(st->info);
  // While this is above 0 the status text is the retrieving message, although the printer is
  // marked down; the first full report sets it back to 0.
  st->pending += 1;
  return r;
}

// The record counts as unregistered even when the request fails, and it stops waiting for a reply.
// The lists and the top entry keep their last contents.
int unregister_status(printer_record* printer, kv_callback callback) {
  status_record* st = printer_status(printer);
  if (!st || !st->registered) return 0;
  auto* send = request_builders().unregister_status;
  int r = send ? send(printer->address.address, callback, printer->number) : -1;
  st->registered = 0;
  st->pending = 0;
  return r;
}

namespace detail {
// Unlike read_status_defs this frees the entries themselves, so status records filled earlier must
// not be read afterwards.
void reset_status_model_for_tests() {
  defs_store& s = store();
  s.sections.reset();
  s.section_nodes.clear();
  s.entries.clear();
  s.generated.clear();
  for (int& c : s.counters) c = 0;
  supplies().clear();
}
}  // namespace detail

}  // namespace kv
