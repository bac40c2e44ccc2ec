/*
 * Turns a reply of tag/value pairs into a settings menu and queues it for the front end. The
 * request side stores area and index first; when the reply arrives, tagMenuCallback reads them
 * back for the menu and runs over the pairs, and the tag's type picks a builder for each. A
 * builder fills one slot, with an info line where the tag may not be edited and an input field
 * where it may. Request values and the last array index sit in one shared state, so the request
 * must be set before its reply comes, and pairs must be handled in reply order.
 */
#include "printerlist/tagmenu.h"

#include <climits>
#include <cstdio>

#include "admin/navigation.h"
#include "definitions/printer_addr.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"
#include "tdd/tdd.h"

namespace kv {

namespace {

struct tagmenu_state {
  int area = 0;
  // -1 means no index was asked for; tag_menu_index_text then gives nothing and the menu gets an
  // empty index text.
  int index = -1;
  // The last array index of the reply being built; type-2 tags ask for it.
  int32_t array_index = 0;
};
tagmenu_state& ts() {
  static tagmenu_state s;
  return s;
}

// Texts from the network never carry control characters onto a screen.
std::string clean(std::string text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, compare
  // below 0x20 and be blanked, which would destroy accented and multibyte letters.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

std::string label_of(const tag_def& def) { return clean(nls_resolve_reference(def.description)); }

std::string decimal(long long v) { return std::to_string(v); }

std::string dotted(const tag_var& v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v.ip[0], v.ip[1], v.ip[2], v.ip[3]);
  return buf;
}

void put(menu_node* menu, int32_t slot, int32_t kind, payload_ptr payload) {
  set_menu_item(menu, slot, "", kind, std::move(payload));
}

void put_info(menu_node* menu, int32_t slot, const tag_def& def, const std::string& value) {
  put(menu, slot, NODE_INFO, payload_ptr(new_info_line(label_of(def), "", value)));
}

// The entry of a list tag whose value equals the value (the last such); null when none.
const tag_value_name* entry_of(const tag_def& def, uint32_t value) {
  // The loop runs on after a hit, so of two entries with the same value the later one wins.
  // build_enum picks its selected index by the same rule, which keeps text and selection in step.
  const tag_value_name* match = nullptr;
  for (const tag_value_name& e : def.values)
    if (e.value == value) match = &e;
  return match;
}

// An entry's value is a bit number counted from 1, not a bit pattern: 5 is binary 101, so the
// texts of entries 1 and 3 are joined with " | ". The check for 1 to 32 keeps the shift within 0
// to 31; a wider shift would be undefined.
std::string mask_text(const tag_def& def, uint32_t value) {
  std::string joined;
  for (const tag_value_name& e : def.values)
    if (e.value >= 1 && e.value <= 32 && ((value >> (e.value - 1)) & 1u)) {
      if (!joined.empty()) joined += " | ";
      joined += clean(nls_resolve_reference(e.text));
    }
  return joined;
}

struct number_shape {
  long long value, min, max;
};

// The shown value and range of a number tag.
number_shape number_of(const tag_def& def, const tag_var& v) {
  // The casts give the raw value the width and sign of its type before it is widened: 0xFFFF
  // becomes -1 for TAG_INTEGER but 65535 for TAG_POSITIVE_INTEGER. Byte tags take their limits
  // from here and not from the dictionary.
  switch (def.type) {
    case TAG_BYTE:
      if (def.name == "printer_warranty_1") return {v.value & 0xff, 0, 12};
      // Shown with an offset: a stored 5 appears as 2001, and the upper limit 2251 is 1996 + 255.
      if (def.name == "printer_warranty_2") return {(v.value & 0xff) + 1996LL, 1996, 2251};
      return {v.value & 0xff, 0, 255};
    case TAG_INTEGER:
      return {static_cast<int16_t>(v.value), static_cast<int16_t>(def.min), static_cast<int16_t>(def.max)};
    case TAG_POSITIVE_INTEGER:
      return {static_cast<uint16_t>(v.value), static_cast<uint16_t>(def.min), static_cast<uint16_t>(def.max)};
    case TAG_LONG:
      return {static_cast<int32_t>(v.value), static_cast<int32_t>(def.min), static_cast<int32_t>(def.max)};
    default:
      return {static_cast<long long>(v.value), def.min, def.max};
  }
}

// Active mode 1 makes every tag read-only, whatever its own access says.
bool read_only(const tag_def& def) { return def.access == TAG_READ_ONLY || get_active_mode_value() == 1; }
// A range test, so it depends on the numeric order of the access codes. A code that is neither
// read-only nor in this range makes the value builders return 0 and leave the slot empty.
bool writable(const tag_def& def) { return def.access >= TAG_READ_WRITE && def.access <= TAG_READ_WRITE_WARN_RESET; }

int build_information(menu_node* menu, int32_t slot, const tag_def& def, const tag_var&) {
  // Only TAG_INFORMATION_PARAM carries the array index, and it takes the one seen last, so the
  // index pair has to come earlier in the reply than the action that needs it.
  const int32_t index = def.type == TAG_INFORMATION_PARAM ? ts().array_index : -1;
  put(menu, slot, NODE_ACTION,
      payload_ptr(new_action(label_of(def), "build_information_araea()", def.info_area, def.command, index)));
  return 1;
}

int build_text(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& v) {
  const std::string text = clean(v.text);
  if (read_only(def)) {
    put_info(menu, slot, def, text);
    return 1;
  }
  if (!writable(def)) return 0;
  const std::string label = label_of(def);
  auto f = new_string_node(label, label, def.name, "Help_" + def.name, "", text, 15, "", "", def.max_length, "", "");
  // A value the tag's own limit cannot hold is shown, never cut.
  if (!f) {
    put_info(menu, slot, def, text);
    return 1;
  }
  put(menu, slot, NODE_STRING, payload_ptr(f));
  return 1;
}

int build_number(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& v) {
  const number_shape n = number_of(def, v);
  if (read_only(def)) {
    // The info line takes the full value, before it is fitted into 32 bits for the input field
    // below.
    put_info(menu, slot, def, decimal(n.value));
    return 1;
  }
  if (!writable(def)) return 0;
  // The number node is given 32-bit signed values. Anything outside is held at the nearest end, so
  // 4000000000 becomes 2147483647 where a plain cast would turn it negative.
  auto fit = [](long long x) { return static_cast<int32_t>(std::min<long long>(std::max<long long>(x, INT32_MIN), INT32_MAX)); };
  const std::string label = label_of(def);
  auto f = new_number_node(label, label, def.name, "Help_" + def.name, "", fit(n.value), 0, fit(n.min), fit(n.max),
                           "", "", 0);
  if (!f) {
    // Outside its own range: shown as it is, not offered for editing.
    put_info(menu, slot, def, decimal(n.value));
    return 1;
  }
  put(menu, slot, NODE_NUMBER, payload_ptr(f));
  return 1;
}

int build_address(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& v) {
  const std::string text = dotted(v);
  if (read_only(def)) {
    put_info(menu, slot, def, text);
    return 1;
  }
  if (!writable(def)) return 0;
  const std::string label = label_of(def);
  auto f = new_string_node(label, label, def.name, "Help_" + def.name, "", text, 31, "", "", 255, "valid_ip()", "");
  if (!f) return 0;
  put(menu, slot, NODE_STRING, payload_ptr(f));
  return 1;
}

int build_enum(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& v) {
  const tag_value_name* match = entry_of(def, v.value);
  // A list without entries offers nothing to choose from, so even a writable tag becomes an info
  // line. Its text is empty when no entry matches the value.
  if (read_only(def) || def.values.empty()) {
    if (!read_only(def) && !writable(def)) return 0;
    put_info(menu, slot, def, match ? clean(nls_resolve_reference(match->text)) : std::string());
    return 1;
  }
  if (!writable(def)) return 0;
  // Index 0 stays selected when the value matches no entry.
  int32_t chosen = 0;
  for (size_t i = 0; i < def.values.size(); ++i)
    if (def.values[i].value == v.value) chosen = static_cast<int32_t>(i);
  const std::string label = label_of(def);
  auto l = new_sclist_node(label, label, def.name, "Help_" + def.name, chosen, static_cast<int32_t>(def.values.size()));
  if (!l) return 0;
  for (size_t i = 0; i < def.values.size(); ++i)
    set_list_item(l.get(), static_cast<int32_t>(i), clean(nls_resolve_reference(def.values[i].text)), "",
                  decimal(def.values[i].value), "", "");
  put(menu, slot, NODE_SCLIST, payload_ptr(l));
  return 1;
}

int build_mask(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& v) {
  // Masks are shown, never edited.
  if (!read_only(def) && !writable(def)) return 0;
  put_info(menu, slot, def, mask_text(def, v.value));
  return 1;
}

int build_array_index(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& v) {
  // Kept for the TAG_INFORMATION_PARAM pairs that follow; it holds until the next index pair, as
  // an array end does not clear it.
  ts().array_index = static_cast<int32_t>(v.value);
  put(menu, slot, NODE_ARRAY_INDEX, payload_ptr(new_array_index(label_of(def), def.name, static_cast<int32_t>(v.value))));
  return 1;
}

int build_array_end(menu_node* menu, int32_t slot, const tag_def& def, const tag_var&) {
  put(menu, slot, NODE_ARRAY_END, payload_ptr(new_array_end(label_of(def), def.name)));
  return 1;
}

using item_builder = int (*)(menu_node*, int32_t, const tag_def&, const tag_var&);

// One builder per tag type; a float has none and its slot stays empty.
item_builder builder_of(uint8_t type) {
  switch (type) {
    case TAG_INFORMATION:
    case TAG_INFORMATION_PARAM: return build_information;
    case TAG_STRING: return build_text;
    case TAG_BYTE:
    case TAG_INTEGER:
    case TAG_POSITIVE_INTEGER:
    case TAG_LONG:
    case TAG_POSITIVE_LONG: return build_number;
    case TAG_IP_ADDRESS: return build_address;
    case TAG_ENUM_BYTE:
    case TAG_ENUM_LONG:
    case TAG_ENUM_WORD: return build_enum;
    case TAG_MASK_BYTE:
    case TAG_MASK_LONG:
    case TAG_MASK_WORD: return build_mask;
    case TAG_INDEX_OF_ARRAY: return build_array_index;
    case TAG_END_ARRAY: return build_array_end;
    default: return nullptr;
  }
}

bool is_marker_type(const tag_var& v) {
  const tag_def* def = tag_def_by_index(v.tag_index);
  return def && (def->type == TAG_INDEX_OF_ARRAY || def->type == TAG_END_ARRAY);
}

// Finds the record by the number that came back with the event. Null when there is no list or no
// printer has that number; the caller must allow for that.
printer_record* known_printer(kv_user_data number) {
  if (ptr_list* known = getPrinterList())
    for (int32_t i = 0; i < known->size(); ++i)
      if (printer_record* p = printer_of(known->at(i)); p && p->number == static_cast<int32_t>(number)) return p;
  return nullptr;
}

}  // namespace

void set_tag_menu_request(int area, int index) {
  ts().area = area;
  ts().index = index;
}
std::string tag_menu_area_text() { return decimal(ts().area); }
std::optional<std::string> tag_menu_index_text() {
  if (ts().index == -1) return std::nullopt;
  return decimal(ts().index);
}

int build_tag_item(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& value) {
  // 0 covers both a type without a builder and a builder that left the slot empty.
  item_builder b = builder_of(def.type);
  return b ? b(menu, slot, def, value) : 0;
}

void tagMenuCallback(const kv_event* event, kv_user_data number) {
  // Comes before every early return, so the request counts as done even for a missing event or an
  // error reply.
  setRequestDone(1);
  if (!event) return;
  if (event->kind != KV_EV_TAG_VARS) {
    kvCallback(event, number);
    return;
  }
  printer_record* printer = known_printer(number);
  const tag_var_list& pairs = event->tag_vars;
  // One or two pairs that start with an array marker hold nothing to show, so message 336 is
  // queued instead of a menu. The empty test must stay first, as pairs[0] needs at least one pair.
  if (pairs.empty() || (pairs.size() <= 2 && is_marker_type(pairs[0]))) {
    queue_owned_node(new_node(NODE_INFO, payload_ptr(new_info_line(nls_message(336), "", "")), "area"));
    return;
  }
  // The first pair names the help text of the whole menu: command 3 and subcommand 2 give
  // Help_Menu_3.2, an unknown tag gives Help_Menu_0.0.
  const tag_def* first = tag_def_by_index(pairs[0].tag_index);
  char help[40];
  std::snprintf(help, sizeof help, "Help_Menu_%d.%d", first ? first->command : 0, first ? first->subcommand : 0);
  const std::string host = printer ? clean(printer_host_name(printer)) : std::string();
  auto menu = new_menu_node(host, tag_menu_area_text(), tag_menu_index_text().value_or(""), help, "set_menu()",
                            static_cast<int32_t>(pairs.size()), nullptr);
  if (!menu) return;
  // Without this an action could pick up the array index of the previous reply.
  ts().array_index = 0;
  int32_t slot = 0;
  for (const tag_var& v : pairs) {
    const tag_def* def = tag_def_by_index(v.tag_index);
    // An error pair is reported as message 372 and takes no slot: with A, tag_error, B the items
    // go to slots 0 and 1 of a menu made for three.
    if (def && def->type == TAG_STRING && def->name == "tag_error") {
      nls_report(372, MSG_TYPE_INFO, "HSPS", "", clean(v.text));
      continue;
    }
    if (def) build_tag_item(menu.get(), slot, *def, v);
    // Advances even when the tag is unknown or its builder filled nothing, so such a pair leaves a
    // gap.
    ++slot;
  }
  queue_owned_node(new_node(NODE_MENU, payload_ptr(menu), "area"));
}

namespace detail {
void reset_tagmenu_for_tests() { ts() = tagmenu_state{}; }
}  // namespace detail

}  // namespace kv
