// The node model: every screen, menu, field, choice list, message, printer definition, device
// definition, printer and printer property is a node {name, kind, payload}.
//
// Ownership. A payload is reference-counted (payload_ptr, a shared_ptr<void> that remembers how
// to delete its record). Trees read from node files share payloads between their MENUs and "The
// Top Menu"; copies made with copy_node and friends have payloads of their own. Dropping a node or
// a MENU item only drops its reference, so freeing one holder never frees what another still
// uses, and free_menu_node's shallow and deep forms are equally safe. Standalone node headers are
// owned by a node_ptr (unique_ptr); a ptr_list holds raw pointers it does not own. A printer
// record owns the property nodes on its list and deletes them with itself.
//
// Texts are std::string; an absent text is the empty string except where noted.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.h"
#include "common/lists.h"

namespace kv {

enum node_kind : int32_t {
  NODE_EMPTY = 0,
  NODE_MENU = 1,
  NODE_HELP = 2,
  NODE_SCLIST = 3,
  NODE_NAMELIST = 4,
  NODE_STRING = 5,
  NODE_NUMBER = 6,
  NODE_MESSAGE = 7,
  NODE_PDD = 8,
  NODE_DDD = 9,
  NODE_INFO = 10,
  NODE_PANEL = 11,
  NODE_STATUS = 12,
  NODE_PRINTERS = 13,
  NODE_PRINTER = 14,
  NODE_FULLGUI = 15,
  NODE_ACTION = 16,
  NODE_FONT = 17,
  // 18 is not used
  NODE_PIXMAP = 19,
  NODE_ARRAY_END = 20,
  NODE_ARRAY_INDEX = 21,
  NODE_SCREEN_TIMEOUT = 22,
  NODE_SCREEN = 23,
  NODE_LED = 24,
  NODE_STATUS_SECTION = 25,
  NODE_STATUS_ENTRY = 26,
  NODE_PICTURE = 27,
  NODE_SRUN_ERROR = 28,
};

// Message report types of a message node.
constexpr int32_t MSG_TYPE_ERROR = 1;
constexpr int32_t MSG_TYPE_QUESTION = 3;
constexpr int32_t MSG_TYPE_QUESTION_ACTION = 4;
constexpr int32_t MSG_TYPE_INFO = 6;

// A node's payload. The explicit conversion lets generic code compare it with a record address
// (static_cast<const void*>(n->payload)).
struct payload_ptr : std::shared_ptr<void> {
  using std::shared_ptr<void>::shared_ptr;
  using std::shared_ptr<void>::operator=;
  payload_ptr() = default;
  payload_ptr(std::shared_ptr<void> p) : std::shared_ptr<void>(std::move(p)) {}  // NOLINT
  explicit operator const void*() const { return get(); }
};

struct node {
  std::string name;
  int32_t kind = NODE_EMPTY;
  payload_ptr payload;
};
using node_ptr = std::unique_ptr<node>;

// The payload as T, without looking at the kind (for payload types defined elsewhere).
template <class T>
T* payload_as(const node* n) {
  return n ? static_cast<T*>(n->payload.get()) : nullptr;
}
// The payload as T when the node's kind is one that carries a T, else null. T is one of the
// records below (each names its kinds in of_kind).
template <class T>
T* node_payload(const node* n) {
  return n && T::of_kind(n->kind) ? static_cast<T*>(n->payload.get()) : nullptr;
}

// Kind 1. items.size() is the allocated room, at least no_of_items; slots past the count are
// empty nodes. menu_put_item grows the room by 10 and leaves no_of_items alone.
struct menu_node {
  std::string label;
  std::string prompt;
  std::string help;
  std::string next_ptr;  // the following node's name, or an action name ending in "()"
  int32_t no_of_items = 0;
  std::string tag;
  std::vector<node> items;
  static constexpr bool of_kind(int32_t k) { return k == NODE_MENU; }
};

struct sclist_item {
  std::string label;
  std::string description;
  std::string value;         // the value written for the tag
  std::string printer_code;  // sent to the printer for this choice
  std::string next_ptr;
  bool operator==(const sclist_item&) const = default;
};

// Kinds 3 and 4.
struct sclist_node {
  std::string label;
  std::string prompt;
  std::string tag;
  std::string help;
  int32_t current = 0;      // item chosen while editing
  int32_t saved = 0;        // committed choice
  int32_t defaultItem = 0;  // always inside [0, no_of_items)
  int32_t no_of_items = 0;  // items.size()
  std::vector<sclist_item> items;
  static constexpr bool of_kind(int32_t k) { return k == NODE_SCLIST || k == NODE_NAMELIST; }
};

// Kind 5. current and saved hold at most max_length characters.
struct string_node {
  std::string label;
  std::string prompt;
  std::string tag;
  std::string help;
  std::string next_ptr;
  std::string current;
  std::string saved;
  std::string default_string;
  int32_t valid_type = 0;  // character classes
  std::string includeCharSet;
  std::string excludeCharSet;
  int32_t max_length = 0;
  std::string validation_function;  // such as "valid_ip()"
  std::string p_code;
  int32_t reserved = 0;
  static constexpr bool of_kind(int32_t k) { return k == NODE_STRING; }
};

// Kind 6. text holds at most width characters.
struct number_node {
  std::string label;
  std::string prompt;
  std::string next_ptr;
  std::string tag;
  std::string help;
  std::string text;  // the value as shown and edited
  int32_t value = 0; // with decimal_place implied decimals
  int32_t saved = 0;
  int32_t default_number = 0;
  int32_t decimal_place = 0;
  int32_t min_range = 0;
  int32_t max_range = 0;
  std::string validation_function;
  std::string printer_code;
  int32_t width = 0;
  int32_t reserved = 0;
  int32_t number_type = 0;  // 1: the formatter wraps the computed printer code value
  static constexpr bool of_kind(int32_t k) { return k == NODE_NUMBER; }
};

// Kind 7; the node's name is the message's short code.
struct message_node {
  int32_t type = 0;  // MSG_TYPE_*
  std::string text;
  std::string detail;
  static constexpr bool of_kind(int32_t k) { return k == NODE_MESSAGE; }
};

// Kind 8.
struct pdd_node {
  std::string tag;
  std::string init_sequence;
  std::string banner_init_sequence;
  std::string init_mode;
  std::string end_string;
  int32_t special_char1 = 0;
  int32_t special_char2 = 0;
  int32_t special_char3 = 0;
  std::string special_string1;
  std::string special_string2;
  std::string special_string3;
  static constexpr bool of_kind(int32_t k) { return k == NODE_PDD; }
};

// Kind 9.
struct ddd_node {
  std::string tag;
  std::string transport;
  static constexpr bool of_kind(int32_t k) { return k == NODE_DDD; }
};

// Kind 10.
struct info_line {
  std::string label;
  std::string tag;  // empty for a plain information line
  std::string value;
  static constexpr bool of_kind(int32_t k) { return k == NODE_INFO; }
};

// Kind 16.
struct action_node {
  std::string label;
  std::string action;  // a registered action name ending in "()"
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  static constexpr bool of_kind(int32_t k) { return k == NODE_ACTION; }
};

// Kind 20.
struct array_end {
  std::string label;
  std::string tag;
  static constexpr bool of_kind(int32_t k) { return k == NODE_ARRAY_END; }
};

// Kind 21.
struct array_index {
  std::string label;
  std::string tag;
  int32_t index = 0;  // the array index a request sends for the tag
  static constexpr bool of_kind(int32_t k) { return k == NODE_ARRAY_INDEX; }
};

// Kind 23: one operator-panel display line.
struct screen_line {
  void* widget = nullptr;  // front end's, not owned
  std::string text1;       // the line with its dark characters
  std::string text2;       // the line with all characters
  static constexpr bool of_kind(int32_t k) { return k == NODE_SCREEN; }
};

// Kind 24: one operator-panel light.
struct panel_light {
  void* widget = nullptr;
  int32_t state = 0;
  static constexpr bool of_kind(int32_t k) { return k == NODE_LED; }
};

struct status_entry;  // kind 26, the status model's

// Kind 12, named "STATUS". The lists hold status entries they do not own.
struct status_record {
  ptr_list general;
  ptr_list info;
  status_entry* top = nullptr;  // the chosen status entry
  std::array<void*, 6> handles{};  // front end's
  int32_t pending = 0;
  int32_t down = 1;
  int32_t refresh_requested = 0;
  int32_t changed = 0;
  int32_t registered = 0;
  int32_t escape_text_seen = 0;
  status_record();
  static constexpr bool of_kind(int32_t k) { return k == NODE_STATUS; }
};

// Kind 15, named "Full GUI".
struct fullgui_property {
  std::array<void*, 3> frontend{};  // front end's state
  int32_t spare = 0;
  // A copy of the printer's information block with the option list extended by the memory,
  // ENA, duplex and colour texts; none when the printer has no block.
  std::optional<kv_printer_info> info;
  ptr_list pictures;  // picture nodes, not owned
  fullgui_property();
  static constexpr bool of_kind(int32_t k) { return k == NODE_FULLGUI; }
};

// The resolver's host record: one IPv4 address.
struct host_entry {
  std::string name;
  int32_t addrtype = 2;  // IPv4
  int32_t length = 4;
  std::vector<std::array<uint8_t, 4>> addr_list;  // one address
  bool operator==(const host_entry&) const = default;
};

// Printer states.
constexpr int32_t PRINTER_IDLE = 0;
constexpr int32_t PRINTER_REREAD = 1;
constexpr int32_t PRINTER_ADDING = 2;

// Kind 14: the client's printer. Owns its host entry and the property nodes on its list.
struct printer_record {
  int32_t number = 0;  // from 1
  int32_t state = PRINTER_IDLE;
  std::unique_ptr<host_entry> host;
  kv_printer_entry address;  // its kv_adapter is the printer's address
  std::string escape_text;
  int32_t listed = 0;
  void* window = nullptr;  // front end's, not owned
  ptr_list properties;     // "PANEL", "STATUS", "Full GUI", each at most once; owned
  printer_record();
  ~printer_record();
  printer_record(const printer_record&) = delete;
  printer_record& operator=(const printer_record&) = delete;
  static constexpr bool of_kind(int32_t k) { return k == NODE_PRINTER; }
};

// ---------------------------------------------------------------------------------------------
// Allocation and texts

// A zero-filled block of `size` bytes; null for size 0. A failure is reported (message 535) and
// retried eleven times after sleeps of 5 to 15 seconds, then reported (message 301) and null.
// The report names the caller's source file and line.
std::unique_ptr<uint8_t[]> alloc_mem(size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE());
namespace detail {
// Tests: `fails` says whether an attempt of alloc_mem is to fail, `sleep_s` replaces its sleep;
// empty functions restore the real ones.
void set_alloc_seams(std::function<bool(size_t)> fails, std::function<void(unsigned)> sleep_s);
}  // namespace detail

// At most len characters of source (absent: empty).
std::string new_string(size_t len, const char* source);
// The first n bytes of source; none when n is 0 or source is absent.
std::optional<std::string> copy_bytes(const char* source, size_t n);
std::optional<std::string> null_strdup(const char* text);
size_t null_strlen(const char* text);
// strcmp with an absent text sorting after every text; two absent texts are equal.
int null_strcmp(const char* a, const char* b);
// n 32-bit words whose first holds n - 1; empty for n <= 0.
std::vector<int32_t> new_word_array(int32_t n);

// ---------------------------------------------------------------------------------------------
// Constructors. Every text is copied. A refused construction gives null.

node_ptr new_node(int32_t kind, payload_ptr payload, std::string_view name);

// A MENU of count items. With `given` (count standalone headers), item i takes header i's name,
// kind and payload and the headers are consumed; without, every item is empty. Null for count 0.
std::shared_ptr<menu_node> new_menu_node(std::string_view label, std::string_view tag,
                                         std::string_view prompt, std::string_view help,
                                         std::string_view next_ptr, int32_t count,
                                         std::vector<node_ptr>* given);
// Item i = {name, kind, payload (shared)}; ignored when i is outside [0, no_of_items).
void set_menu_item(menu_node* menu, int32_t i, std::string_view name, int32_t kind, payload_ptr payload);

// An SCLIST of count items taken from `given` (consumed) or empty; current and saved 0.
// Null for count 0 or a default item outside [0, count).
std::shared_ptr<sclist_node> new_sclist(std::string_view label, std::string_view prompt,
                                        std::string_view help, int32_t defaultItem, int32_t count,
                                        std::vector<sclist_item>* given);
// As new_sclist with empty items and the tag; current and saved = defaultItem.
std::shared_ptr<sclist_node> new_sclist_node(std::string_view label, std::string_view prompt,
                                             std::string_view tag, std::string_view help,
                                             int32_t defaultItem, int32_t count);
// Fills item i; ignored when i is outside [0, no_of_items).
void set_list_item(sclist_node* list, int32_t i, std::string_view label, std::string_view description,
                   std::string_view value, std::string_view printer_code, std::string_view next_ptr);
sclist_item new_list_item(std::string_view label, std::string_view description, std::string_view value,
                          std::string_view printer_code, std::string_view next_ptr);

// Null, with the message on standard output, for a default longer than max_length or a
// character in both sets. A default of one blank gives empty editing buffers.
std::shared_ptr<string_node> new_string_node(std::string_view label, std::string_view prompt,
                                             std::string_view tag, std::string_view help,
                                             std::string_view next_ptr, std::string_view default_string,
                                             int32_t valid_type, std::string_view includeCharSet,
                                             std::string_view excludeCharSet, int32_t max_length,
                                             std::string_view validation_function, std::string_view p_code);
// Null, with the message on standard output, for min > max or a default out of range.
std::shared_ptr<number_node> new_number_node(std::string_view label, std::string_view prompt,
                                             std::string_view tag, std::string_view help,
                                             std::string_view next_ptr, int32_t default_number,
                                             int32_t decimal_place, int32_t min_range, int32_t max_range,
                                             std::string_view validation_function,
                                             std::string_view printer_code, int32_t number_type);
// Takes over the eight texts.
std::shared_ptr<pdd_node> new_pdd_node(std::string tag, std::string init_sequence,
                                       std::string banner_init_sequence, std::string init_mode,
                                       std::string end_string, std::string special_string1,
                                       std::string special_string2, std::string special_string3,
                                       int32_t special_char1, int32_t special_char2, int32_t special_char3);
// No tag yet: the compiler sets it.
std::shared_ptr<ddd_node> new_ddd_node(std::string_view transport);
// A kind 7 node named by the short code.
node_ptr new_message_node(std::string_view code, int32_t type, std::string_view text, std::string_view detail);
std::shared_ptr<info_line> new_info_line(std::string_view label, std::string_view tag, std::string_view value);
std::shared_ptr<action_node> new_action(std::string_view label, std::string_view action, int32_t value1,
                                        int32_t value2, int32_t value3);
std::shared_ptr<array_index> new_array_index(std::string_view label, std::string_view tag, int32_t index);
std::shared_ptr<array_end> new_array_end(std::string_view label, std::string_view tag);
// "SCREEN%d" / "LED%d" nodes.
node_ptr new_screen_node(void* widget, int n);
node_ptr new_led_node(void* widget, int n);

// Printers and hosts.
std::shared_ptr<printer_record> new_printer_record();
// Number n, state 0, the address copied (type, address, port), host from the dotted address.
std::shared_ptr<printer_record> new_printer_from_address(const kv_adapter& address, int32_t n);
// Number n, state 0, keeping the host; address type 1 with the host's first address and port.
std::shared_ptr<printer_record> new_printer_from_host(std::unique_ptr<host_entry> host, int32_t n, char port);
// A name or dotted address; see the resolver rules in the implementation. Null when a name
// cannot be resolved (and does not begin with a digit or '.').
std::unique_ptr<host_entry> new_host_entry(std::string_view name);
std::unique_ptr<host_entry> new_host_entry_raw(std::string_view name, const uint8_t address[4]);

// The resolver new_host_entry uses: by name or by address, giving the official name and first
// IPv4 address, or none.
struct resolved_host {
  std::string name;
  std::array<uint8_t, 4> address{};
};
struct host_resolver {
  std::function<std::optional<resolved_host>(std::string_view name)> by_name;
  std::function<std::optional<resolved_host>(const std::array<uint8_t, 4>& address)> by_address;
};
namespace detail {
// Tests: replace the resolver; an empty one restores the system's.
void set_host_resolver(host_resolver resolver);
}  // namespace detail

// A "STATUS" node appended to the record's property list (owned by the record); null on failure.
node* new_status_property(printer_record* printer);
// A "Full GUI" node; info may be null (no copy).
node_ptr new_fullgui_property(const kv_printer_info* info, int ena);

// Tag values from texts, converted by the tag's dictionary type. None, with a message, for a
// tag the dictionary does not hold. An absent text stores 0.
std::optional<tag_var> new_tag_value(std::string_view tag_name, const char* text);
// The same entry linked in front of `next`: 0, or -1 (chain unchanged) when it cannot be made.
int new_tag_value(std::string_view tag_name, const char* text, tag_var_list& next);
// An "Index of array" value: the index itself in place of the text.
std::optional<tag_var> new_tag_index_value(std::string_view tag_name, int32_t index);
// Appends the addition (nothing without one).
void append_tag_value(std::optional<tag_var> addition, tag_var_list& chain);

name_value new_name_value(std::string_view name, std::string_view value);
void append_name_value(std::string_view name, std::string_view value, name_value_chain& chain);

// ---------------------------------------------------------------------------------------------
// Destructors

// Drops the payload and the name; the header is deleted too unless keep_header is 1 (then the
// node is left empty: kind 0, no payload).
void free_node(node* n, int keep_header);
void free_node(node_ptr n);
// Drops the texts and items of a MENU record (shared payloads stay with their other holders).
void free_menu_node(menu_node* menu, int deep);
void list_free(std::unique_ptr<ptr_list> list);
void free_host_entry(std::unique_ptr<host_entry> host);
void free_tag_values(tag_var_list& chain);
void free_name_values(name_value_chain& chain);
// The value of the first pair named `name`, the pair removed; none when absent.
std::optional<std::string> take_name_value(std::string_view name, name_value_chain& chain);

// ---------------------------------------------------------------------------------------------
// Item arrays of MENUs and printer lists

// A new header with item index's name, kind and payload; the item is emptied. Null for an index
// outside the room (including -1).
node_ptr menu_take_item(menu_node* menu, int32_t index);
// Stores a header with the node's name, kind and payload (shared) at index + 1, growing the room
// by 10 when needed. 0, or -1 (message 301) when it could not grow.
int menu_put_item(menu_node* menu, int32_t index, const node* n);
// Takes the node whose printer record has that number out of the list; null when none has it.
node* list_remove_printer_number(ptr_list* list, int32_t number);
// Removes the record's node from the known and current printer lists.
void remove_printer_from_lists(const printer_record* printer);

// ---------------------------------------------------------------------------------------------
// Deep copies (fresh instances: the edit state of the source is not carried over)

// MENU, SCLIST, STRING and NUMBER payloads are copied; other kinds share their source's payload.
node_ptr copy_node(const node* n);
std::shared_ptr<menu_node> copy_menu_node(const menu_node* menu);
std::shared_ptr<sclist_node> copy_sclist(const sclist_node* list);
std::shared_ptr<string_node> copy_string_node(const string_node* field);
std::shared_ptr<number_node> copy_number_node(const number_node* field);
std::shared_ptr<info_line> copy_info_line(const info_line* line);

// Printer data.
void copy_address(kv_adapter& destination, const kv_adapter& source);
void copy_address_record(kv_printer_entry& destination, const kv_printer_entry& source);
int copy_host_entry(host_entry& destination, const host_entry& source);
tag_var copy_tag_value(const tag_var& entry);
void refresh_fullgui_property(const kv_printer_info* info, fullgui_property* property, int ena);

// name_value chains.
name_value* find_name_value(std::string_view name, name_value_chain& chain);
const std::string* get_name_value(std::string_view name, const name_value_chain& chain);
void set_name_value(std::string_view name, std::string_view value, name_value_chain& chain);
name_value_chain copy_name_values(const name_value_chain& chain);

// ---------------------------------------------------------------------------------------------
// Dumps on standard output

void print_node_ptr(const node* n, int names_only);
void print_node_array(const node* nodes, int n, int names_only);
void print_menu_nodes(const node* const* nodes, int names_only);  // null-ended
void print_parsed_blocks(const char* const* names);               // null-ended

}  // namespace kv
