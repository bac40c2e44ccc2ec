// Node constructors, destructors, allocation and the MENU item array.
#include "nodes/node.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "client/trace.h"
#include "common/hooks.h"
#include "nls/nls.h"
#include "tdd/tdd.h"

namespace kv {

namespace {

// A function set here is asked before each allocation attempt in alloc_mem, and true makes that
// attempt fail. Empty means no interference.
std::function<bool(size_t)>& alloc_seam() {
  static std::function<bool(size_t)> f;
  return f;
}
std::function<void(unsigned)>& sleep_seam() {
  static std::function<void(unsigned)> f;
  return f;
}

// Gives the part after the last slash: src/nodes/node.cpp becomes node.cpp. The result points into
// path, so it lives no longer than path does.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string sv(std::string_view s) { return std::string(s); }

// last is the index of the final used entry, so -1 means empty and loops run from 0 to last
// inclusive. capacity and the size of items start out equal.
void init_list(ptr_list& list, int32_t room) {
  list.last = -1;
  list.capacity = room;
  list.items.assign(static_cast<size_t>(room), nullptr);
}

}  // namespace

namespace detail {
// Replaces both functions together; passing empty ones restores real allocation and real sleeping.
void set_alloc_seams(std::function<bool(size_t)> fails, std::function<void(unsigned)> sleep_s) {
  alloc_seam() = std::move(fails);
  sleep_seam() = std::move(sleep_s);
}
}  // namespace detail

// Returns a zero-filled block, or null for size 0 without any report. When memory stays short the
// caller is blocked for up to 110 seconds in all, with message 535 before each wait and 301 once
// the last retry has failed. The result must therefore still be tested for null.
std::unique_ptr<uint8_t[]> alloc_mem(size_t size, const char* file, int line) {
  if (size == 0) return nullptr;
  auto attempt = [&]() -> uint8_t* {
    if (alloc_seam() && alloc_seam()(size)) return nullptr;
    // The nothrow form returns null instead of throwing, which is what the retry loop tests.
    return new (std::nothrow) uint8_t[size]();  // zero-filled
  };
  std::unique_ptr<uint8_t[]> block(attempt());
  // Eleven retries after sleeps of 5, 6, ... 15 seconds.
  for (unsigned pause = 5; !block && pause <= 15; ++pause) {
    nls_report(535, 1, "MAF", "");
    if (sleep_seam())
      sleep_seam()(pause);
    else
      ::sleep(pause);
    block.reset(attempt());
  }
  if (!block) nls_report(301, 1, "IME", "", base_name(file ? file : ""), line);
  return block;
}

// Takes at most len characters and stops earlier at a terminator: abcdef with 3 gives abc, ab with
// 5 gives ab. strnlen doesn't look past len, so a fixed field without a terminator can be passed.
std::string new_string(size_t len, const char* source) {
  if (!source) return std::string();
  return std::string(source, strnlen(source, len));
}

// Copies exactly n bytes, zero bytes included, so source must have that many readable. Null or a
// zero length gives no value rather than an empty string.
std::optional<std::string> copy_bytes(const char* source, size_t n) {
  if (!source || n == 0) return std::nullopt;
  return std::string(source, n);
}

// Keeps null apart from empty text, a difference a plain std::string would lose.
std::optional<std::string> null_strdup(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

size_t null_strlen(const char* text) { return text ? std::strlen(text) : 0; }

// Orders like strcmp, with null after all text: two nulls are equal, null against text gives 1,
// and text against null gives -1.
int null_strcmp(const char* a, const char* b) {
  if (!a && !b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  return std::strcmp(a, b);
}

// The first word holds the number of words after it: n of 5 gives 4, 0, 0, 0, 0, and n of 1 gives
// a single 0. Zero or a negative n gives an empty array.
std::vector<int32_t> new_word_array(int32_t n) {
  if (n <= 0) return {};
  std::vector<int32_t> words(static_cast<size_t>(n), 0);
  words[0] = n - 1;
  return words;
}

status_record::status_record() {
  init_list(general, 10);
  init_list(info, 10);
}

fullgui_property::fullgui_property() { init_list(pictures, 10); }

printer_record::printer_record() { init_list(properties, 10); }

// The record owns the nodes in its property list, which holds them as raw pointers, so they are
// deleted here. A node still listed must not be deleted or owned elsewhere.
printer_record::~printer_record() {
  for (int32_t i = 0; i <= properties.last; ++i) delete properties.items[static_cast<size_t>(i)];
}

// Joins a record with its header. Nothing checks that kind fits the payload, yet copy_node and
// print_node_ptr choose the record type by kind, so the caller must pass a matching pair.
node_ptr new_node(int32_t kind, payload_ptr payload, std::string_view name) {
  auto n = std::make_unique<node>();
  n->name = sv(name);
  n->kind = kind;
  n->payload = std::move(payload);
  return n;
}

// Builds a menu with exactly count slots, either blank for set_menu_item to fill or filled from
// given. A count below 1, or a given array shorter than count, returns null and leaves given
// untouched. Handles beyond count stay with the caller.
std::shared_ptr<menu_node> new_menu_node(std::string_view label, std::string_view tag,
                                         std::string_view prompt, std::string_view help,
                                         std::string_view next_ptr, int32_t count,
                                         std::vector<node_ptr>* given) {
  if (count <= 0) return nullptr;
  if (given && given->size() < static_cast<size_t>(count)) return nullptr;
  auto m = std::make_shared<menu_node>();
  m->label = sv(label);
  m->tag = sv(tag);
  m->prompt = sv(prompt);
  m->help = sv(help);
  m->next_ptr = sv(next_ptr);
  m->no_of_items = count;
  m->items.resize(static_cast<size_t>(count));
  if (given) {
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      node_ptr& h = (*given)[i];
      // A null handle leaves its slot blank, so the entries after it keep their positions.
      if (!h) continue;
      m->items[i].name = std::move(h->name);
      m->items[i].kind = h->kind;
      m->items[i].payload = std::move(h->payload);
      // The contents have moved into the menu's own slot; resetting through the reference frees
      // the old header and leaves null in the caller's array.
      h.reset();
    }
  }
  return m;
}

void set_menu_item(menu_node* menu, int32_t i, std::string_view name, int32_t kind, payload_ptr payload) {
  // Both limits are tested because they can differ: menu_put_item adds slots without raising
  // no_of_items, and a copied menu can have fewer slots than its count. An index outside either is
  // ignored without notice.
  if (!menu || i < 0 || i >= menu->no_of_items || static_cast<size_t>(i) >= menu->items.size()) return;
  node& item = menu->items[static_cast<size_t>(i)];
  item.name = sv(name);
  item.kind = kind;
  item.payload = std::move(payload);
}

std::shared_ptr<sclist_node> new_sclist(std::string_view label, std::string_view prompt,
                                        std::string_view help, int32_t defaultItem, int32_t count,
                                        std::vector<sclist_item>* given) {
  // defaultItem counts from 0, so a list of 3 accepts 0 to 2. An empty list is refused, since it
  // could have no valid default.
  if (count <= 0 || defaultItem < 0 || defaultItem >= count) return nullptr;
  if (given && given->size() < static_cast<size_t>(count)) return nullptr;
  auto l = std::make_shared<sclist_node>();
  l->label = sv(label);
  l->prompt = sv(prompt);
  l->help = sv(help);
  l->defaultItem = defaultItem;
  l->no_of_items = count;
  if (given) {
    // Moves the first count items out, then empties the whole of given, so any surplus items are
    // dropped. This differs from new_menu_node, which leaves surplus entries with the caller.
    l->items.assign(std::make_move_iterator(given->begin()),
                    std::make_move_iterator(given->begin() + count));
    given->clear();
  } else {
    l->items.resize(static_cast<size_t>(count));
  }
  return l;
}

// Adds to new_sclist the tag and the starting selection, with current and saved both on the
// default. The items are blank until set_list_item fills them.
std::shared_ptr<sclist_node> new_sclist_node(std::string_view label, std::string_view prompt,
                                             std::string_view tag, std::string_view help,
                                             int32_t defaultItem, int32_t count) {
  auto l = new_sclist(label, prompt, help, defaultItem, count, nullptr);
  if (!l) return nullptr;
  l->tag = sv(tag);
  l->current = l->saved = defaultItem;
  return l;
}

void set_list_item(sclist_node* list, int32_t i, std::string_view label, std::string_view description,
                   std::string_view value, std::string_view printer_code, std::string_view next_ptr) {
  if (!list || i < 0 || i >= list->no_of_items || static_cast<size_t>(i) >= list->items.size()) return;
  // The whole item is replaced, so an argument passed as empty text wipes the old field.
  list->items[static_cast<size_t>(i)] = new_list_item(label, description, value, printer_code, next_ptr);
}

sclist_item new_list_item(std::string_view label, std::string_view description, std::string_view value,
                          std::string_view printer_code, std::string_view next_ptr) {
  // The values are matched to the fields of sclist_item by position. All of them are text, so a
  // changed field order would still compile and put them in the wrong places.
  return sclist_item{sv(label), sv(description), sv(value), sv(printer_code), sv(next_ptr)};
}

std::shared_ptr<string_node> new_string_node(std::string_view label, std::string_view prompt,
                                             std::string_view tag, std::string_view help,
                                             std::string_view next_ptr, std::string_view default_string,
                                             int32_t valid_type, std::string_view includeCharSet,
                                             std::string_view excludeCharSet, int32_t max_length,
                                             std::string_view validation_function, std::string_view p_code) {
  // The negative test must come first, as -1 cast to size_t would pass the comparison. A default
  // may fill the field exactly: four characters fit a max_length of 4 but not 3. Lengths are
  // counted in bytes.
  if (max_length < 0 || static_cast<size_t>(max_length) < default_string.size()) {
    std::fputs("Error: Maximum length of this field is less than the length of the default string.\n", stdout);
    return nullptr;
  }
  // A character can't be both allowed and forbidden, so a single shared one rejects the node. If
  // either set is empty there is nothing to clash.
  for (char c : includeCharSet) {
    if (excludeCharSet.find(c) != std::string_view::npos) {
      std::fputs("Overlapping include and exclude characters\n", stdout);
      return nullptr;
    }
  }
  auto f = std::make_shared<string_node>();
  f->label = sv(label);
  f->prompt = sv(prompt);
  f->tag = sv(tag);
  f->help = sv(help);
  f->next_ptr = sv(next_ptr);
  f->default_string = sv(default_string);
  f->valid_type = valid_type;
  f->includeCharSet = sv(includeCharSet);
  f->excludeCharSet = sv(excludeCharSet);
  f->max_length = max_length;
  f->validation_function = sv(validation_function);
  f->p_code = sv(p_code);
  // A default of one blank stands for "no default" in the editing buffers.
  if (default_string != " ") f->current = f->saved = f->default_string;
  f->reserved = 0;
  return f;
}

std::shared_ptr<number_node> new_number_node(std::string_view label, std::string_view prompt,
                                             std::string_view tag, std::string_view help,
                                             std::string_view next_ptr, int32_t default_number,
                                             int32_t decimal_place, int32_t min_range, int32_t max_range,
                                             std::string_view validation_function,
                                             std::string_view printer_code, int32_t number_type) {
  // The limits are checked against each other before the default is checked against them. Both
  // ends are inclusive, so equal limits are allowed and leave one possible value.
  if (max_range < min_range) {
    std::fputs("Error: Minimum Range is greater than maximum range.\n", stdout);
    return nullptr;
  }
  if (default_number < min_range || default_number > max_range) {
    std::fputs("Error: Default value is out of range.\n", stdout);
    return nullptr;
  }
  auto f = std::make_shared<number_node>();
  f->label = sv(label);
  f->prompt = sv(prompt);
  f->tag = sv(tag);
  f->help = sv(help);
  f->next_ptr = sv(next_ptr);
  f->default_number = default_number;
  f->decimal_place = decimal_place;
  f->min_range = min_range;
  f->max_range = max_range;
  f->validation_function = sv(validation_function);
  f->printer_code = sv(printer_code);
  f->number_type = number_type;
  // The width is that of max printed unsigned; a negative lower limit widens it to hold its
  // own digits and sign, so every value in range fits.
  int width = std::snprintf(nullptr, 0, "%u", static_cast<unsigned>(max_range));
  // Cast to unsigned, -5 would print as 4294967291 and count ten columns, so a negative upper
  // limit is measured again with its sign, giving 2.
  if (max_range < 0) width = std::snprintf(nullptr, 0, "%d", max_range);
  if (min_range < 0) width = std::max(width, std::snprintf(nullptr, 0, "%d", min_range));
  // One more column is added whatever the number of decimal places.
  if (decimal_place != 0) width += 1;
  f->width = width;
  // Signed, so that a negative default shows as itself rather than as a huge number.
  f->text = std::to_string(default_number);
  f->value = f->saved = default_number;
  f->reserved = 0;
  return f;
}

// The strings are taken by value and moved into the record, so a caller that passes temporaries
// avoids extra copies. Several neighbouring parameters share a type, so swapped arguments go
// unnoticed by the compiler.
std::shared_ptr<pdd_node> new_pdd_node(std::string tag, std::string init_sequence,
                                       std::string banner_init_sequence, std::string init_mode,
                                       std::string end_string, std::string special_string1,
                                       std::string special_string2, std::string special_string3,
                                       int32_t special_char1, int32_t special_char2, int32_t special_char3) {
  auto p = std::make_shared<pdd_node>();
  p->tag = std::move(tag);
  p->init_sequence = std::move(init_sequence);
  p->banner_init_sequence = std::move(banner_init_sequence);
  p->init_mode = std::move(init_mode);
  p->end_string = std::move(end_string);
  p->special_string1 = std::move(special_string1);
  p->special_string2 = std::move(special_string2);
  p->special_string3 = std::move(special_string3);
  p->special_char1 = special_char1;
  p->special_char2 = special_char2;
  p->special_char3 = special_char3;
  return p;
}

std::shared_ptr<ddd_node> new_ddd_node(std::string_view transport) {
  auto d = std::make_shared<ddd_node>();
  d->transport = sv(transport);
  return d;
}

node_ptr new_message_node(std::string_view code, int32_t type, std::string_view text, std::string_view detail) {
  auto m = std::make_shared<message_node>();
  m->type = type;
  m->text = sv(text);
  m->detail = sv(detail);
  // The message code becomes the node's name, so it is found on the header and not in the record.
  return new_node(NODE_MESSAGE, m, code);
}

std::shared_ptr<info_line> new_info_line(std::string_view label, std::string_view tag, std::string_view value) {
  auto l = std::make_shared<info_line>();
  l->label = sv(label);
  l->tag = sv(tag);
  l->value = sv(value);
  return l;
}

std::shared_ptr<action_node> new_action(std::string_view label, std::string_view action, int32_t value1,
                                        int32_t value2, int32_t value3) {
  auto a = std::make_shared<action_node>();
  a->label = sv(label);
  a->action = sv(action);
  a->value1 = value1;
  a->value2 = value2;
  a->value3 = value3;
  return a;
}

std::shared_ptr<array_index> new_array_index(std::string_view label, std::string_view tag, int32_t index) {
  auto a = std::make_shared<array_index>();
  a->label = sv(label);
  a->tag = sv(tag);
  a->index = index;
  return a;
}

std::shared_ptr<array_end> new_array_end(std::string_view label, std::string_view tag) {
  auto a = std::make_shared<array_end>();
  a->label = sv(label);
  a->tag = sv(tag);
  return a;
}

node_ptr new_screen_node(void* widget, int n) {
  auto s = std::make_shared<screen_line>();
  s->widget = widget;
  // The number is part of the name: n of 2 gives SCREEN2. LED nodes below are named in the same
  // way.
  return new_node(NODE_SCREEN, s, "SCREEN" + std::to_string(n));
}

node_ptr new_led_node(void* widget, int n) {
  auto l = std::make_shared<panel_light>();
  l->widget = widget;
  l->state = 0;
  return new_node(NODE_LED, l, "LED" + std::to_string(n));
}

std::shared_ptr<printer_record> new_printer_record() { return std::make_shared<printer_record>(); }

// Copies address and port whatever the type, unlike copy_address. Building the host entry may run
// a name lookup and so can take time.
std::shared_ptr<printer_record> new_printer_from_address(const kv_adapter& address, int32_t n) {
  auto p = new_printer_record();
  p->number = n;
  p->state = PRINTER_IDLE;
  p->address.address.type = address.type;
  std::memcpy(p->address.address.ip, address.ip, 4);
  p->address.address.port = address.port;
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address.ip[0], address.ip[1], address.ip[2], address.ip[3]);
  // The dotted text always parses as an address, so an entry comes back even when no name is
  // known; its name is then the dotted text.
  p->host = new_host_entry(dotted);
  return p;
}

// Takes over the host entry. A null host, or one without addresses, is accepted and leaves the
// record's ip bytes as they were built. The address must be read before the entry is moved into
// the record.
std::shared_ptr<printer_record> new_printer_from_host(std::unique_ptr<host_entry> host, int32_t n, char port) {
  auto p = new_printer_record();
  p->number = n;
  p->state = PRINTER_IDLE;
  p->address.address.type = 1;
  if (host && !host->addr_list.empty()) std::memcpy(p->address.address.ip, host->addr_list[0].data(), 4);
  // Where char is signed, a port of 200 arrives as -56; the cast turns it back into 200.
  p->address.address.port = static_cast<uint8_t>(port);
  p->host = std::move(host);
  return p;
}

node* new_status_property(printer_record* printer) {
  if (!printer) return nullptr;
  node_ptr n = new_node(NODE_STATUS, std::make_shared<status_record>(), "STATUS");
  // The list stores a raw pointer while n still owns the node. If the append fails, n frees the
  // node on return; release comes only after success, or the node would be deleted twice. Callers
  // must not delete the pointer they get.
  if (list_append(&printer->properties, n.get()) != 0) return nullptr;
  return n.release();  // the record owns it now
}

namespace {

// Works on its own copy, so the caller's options don't grow. The memory line comes first, then the
// lines for ena, duplex and colour as far as they apply; a memory of 16 is passed to the message
// as 1024000.
kv_printer_info fullgui_copy(const kv_printer_info& info, int ena) {
  kv_printer_info c = info;
  c.options.push_back(nls_message(2622, static_cast<double>(info.memory) * 64000.0));
  if (ena) c.options.push_back(nls_message(2624));
  if (info.duplex) c.options.push_back(nls_message(2625));
  if (info.color) c.options.push_back(nls_message(2623));
  return c;
}

}  // namespace

node_ptr new_fullgui_property(const kv_printer_info* info, int ena) {
  auto f = std::make_shared<fullgui_property>();
  if (info) f->info = fullgui_copy(*info, ena);
  return new_node(NODE_FULLGUI, f, "Full GUI");
}

// The old data is dropped first, so a null info leaves the property empty. Starting again from
// info also keeps the added option lines from piling up over repeated refreshes.
void refresh_fullgui_property(const kv_printer_info* info, fullgui_property* property, int ena) {
  if (!property) return;
  property->info.reset();
  if (info) property->info = fullgui_copy(*info, ena);
}

// ---------------------------------------------------------------------------------------------
// Tag values

namespace {

// Turns a tag name and either an index or text into a tag value. The index wins when given, and no
// text leaves the value as built. An unknown name is reported on standard error and gives no
// value.
std::optional<tag_var> tag_value_of(std::string_view tag_name, const char* text, const int32_t* index) {
  int idx = tag_index_by_name(tag_name);
  // The sign is tested before the cast, which would turn -1 into the index 65535.
  const tag_def* def = idx < 0 ? nullptr : tag_def_by_index(static_cast<uint16_t>(idx));
  if (!def) {
    std::fprintf(stderr, "\nINCORRECT TAG NAME : %.*s\nThis tag does not exist.\n",
                 static_cast<int>(tag_name.size()), tag_name.data());
    return std::nullopt;
  }
  tag_var v;
  v.tag_index = static_cast<uint16_t>(idx);
  if (index) {
    // Only the low eight bits are kept, so an index of 300 is stored as 44. The tag's type is not
    // consulted on this path.
    v.value = static_cast<uint8_t>(*index);
    return v;
  }
  if (!text) return v;
  switch (def->type) {
    case TAG_STRING:
      v.text = text;
      break;
    case TAG_BYTE:
    case TAG_ENUM_BYTE: {
      int n = std::atoi(text);
      // This tag is stored as years since 1996, so 2001 becomes 5. The byte cast follows, so 1995
      // would wrap to 255.
      if (tag_name == "printer_warranty_2") n -= 1996;
      v.value = static_cast<uint8_t>(n);
      break;
    }
    case TAG_INTEGER:
    case TAG_POSITIVE_INTEGER:
    case TAG_ENUM_WORD:
      // Keeps sixteen bits: 70000 becomes 4464 and -1 becomes 65535. Text that doesn't start with
      // a number reads as 0.
      v.value = static_cast<uint16_t>(std::atoi(text));
      break;
    case TAG_LONG:
    case TAG_POSITIVE_LONG:
    case TAG_ENUM_LONG:
      v.value = static_cast<uint32_t>(std::atol(text));
      break;
    case TAG_IP_ADDRESS: {
      // The text may be a dotted address or a host name, so a lookup can happen here. If it yields
      // nothing, ip keeps its initial value.
      auto host = new_host_entry(text);
      if (host && !host->addr_list.empty()) std::memcpy(v.ip.data(), host->addr_list[0].data(), 4);
      break;
    }
    case TAG_INDEX_OF_ARRAY:
      v.value = static_cast<uint8_t>(std::atoi(text));
      break;
    default:
      break;
  }
  return v;
}

}  // namespace

std::optional<tag_var> new_tag_value(std::string_view tag_name, const char* text) {
  return tag_value_of(tag_name, text, nullptr);
}

// Puts the new value at the front, so a list built by repeated calls runs in reverse order of the
// calls; append_tag_value keeps their order. An unknown tag returns -1 and leaves the list
// unchanged.
int new_tag_value(std::string_view tag_name, const char* text, tag_var_list& next) {
  auto v = tag_value_of(tag_name, text, nullptr);
  if (!v) return -1;
  next.insert(next.begin(), std::move(*v));
  return 0;
}

std::optional<tag_var> new_tag_index_value(std::string_view tag_name, int32_t index) {
  return tag_value_of(tag_name, nullptr, &index);
}

// An absent value is ignored, so the result of new_tag_value can be passed straight in, though a
// bad tag name then drops out with no sign to the caller.
void append_tag_value(std::optional<tag_var> addition, tag_var_list& chain) {
  if (addition) chain.push_back(std::move(*addition));
}

name_value new_name_value(std::string_view name, std::string_view value) { return name_value{sv(name), sv(value)}; }

// Does not look for an existing entry, so a name can occur twice; lookups then find the earlier
// one. Use set_name_value to replace.
void append_name_value(std::string_view name, std::string_view value, name_value_chain& chain) {
  chain.push_back(new_name_value(name, value));
}

// ---------------------------------------------------------------------------------------------
// Destructors

void free_node(node* n, int keep_header) {
  if (!n) return;
  // With keep_header the node is emptied where it stands, which suits one stored inside a menu's
  // array. Without it the node is deleted, so it must have come from new and have no other owner.
  if (keep_header) {
    n->payload.reset();
    n->name.clear();
    n->kind = NODE_EMPTY;
  } else {
    delete n;
  }
}

void free_node(node_ptr n) { n.reset(); }

// Empties the record but doesn't free it, so the caller's pointer stays valid. Payloads shared
// with other nodes live on through those. The second argument has no effect.
void free_menu_node(menu_node* menu, int /*deep*/) {
  if (!menu) return;
  menu->label.clear();
  menu->prompt.clear();
  menu->tag.clear();
  menu->help.clear();
  menu->next_ptr.clear();
  menu->items.clear();
  menu->no_of_items = 0;
}

void list_free(std::unique_ptr<ptr_list> list) { list.reset(); }

void free_host_entry(std::unique_ptr<host_entry> host) { host.reset(); }

void free_tag_values(tag_var_list& chain) { chain.clear(); }

void free_name_values(name_value_chain& chain) { chain.clear(); }

std::optional<std::string> take_name_value(std::string_view name, name_value_chain& chain) {
  for (auto it = chain.begin(); it != chain.end(); ++it) {
    if (it->name == name) {
      // The value is moved out before erase destroys its entry. Just the first match goes, so a
      // later duplicate becomes the one that lookups find.
      std::string v = std::move(it->value);
      chain.erase(it);
      return v;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Item arrays

node_ptr menu_take_item(menu_node* menu, int32_t index) {
  // The limit is the number of slots, not no_of_items, so entries put beyond the count can be
  // taken too.
  if (!menu || index < 0 || static_cast<size_t>(index) >= menu->items.size()) return nullptr;
  node& item = menu->items[static_cast<size_t>(index)];
  node_ptr h = new_node(item.kind, std::move(item.payload), item.name);
  // The slot is blanked rather than removed, so the other entries keep their indexes and
  // no_of_items stays as it is.
  item.name.clear();
  item.kind = NODE_EMPTY;
  item.payload.reset();
  return h;
}

// The entry goes after index: -1 fills slot 0 and 4 fills slot 5, replacing what was there. The
// payload is shared with n, not copied. no_of_items is not raised, so a slot past it stays out of
// copies and dumps until the caller raises the count.
int menu_put_item(menu_node* menu, int32_t index, const node* n) {
  if (!menu || !n || index < -1) return -1;
  size_t pos = static_cast<size_t>(index + 1);
  if (pos >= menu->items.size()) {
    try {
      // Room grows in steps of ten until pos fits: from 3 slots, pos 5 leads to 13 and pos 25 to
      // 33. Growing can move the entries, so earlier pointers to them may no longer hold.
      size_t room = menu->items.size();
      while (pos >= room) room += 10;
      menu->items.resize(room);
    } catch (const std::bad_alloc&) {
      nls_report(301, 1, "IME", "", "pnpmem.c", 330);
      return -1;
    }
  }
  node& item = menu->items[pos];
  item.name = n->name;
  item.kind = n->kind;
  item.payload = n->payload;
  return 0;
}

node* list_remove_printer_number(ptr_list* list, int32_t number) {
  if (!list) return nullptr;
  for (int32_t i = 0; i <= list->last; ++i) {
    const printer_record* p = node_payload<printer_record>(list->items[static_cast<size_t>(i)]);
    // Returns at once, because taking an entry out changes the list being walked. Just the first
    // record with this number is removed, and its node is handed to the caller.
    if (p && p->number == number) return list_take_at(list, i);
  }
  return nullptr;
}

// Passes the same record to both lists, since a printer may stand in each; handling one alone
// could leave the other still referring to it.
void remove_printer_from_lists(const printer_record* printer) {
  if (!printer) return;
  list_remove_payload(getPrinterList(), printer);
  list_remove_payload(getCurrentPrinters(), printer);
}

}  // namespace kv
