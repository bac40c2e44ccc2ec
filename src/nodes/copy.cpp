// Deep copies of nodes and printer data, and name/value chains.
#include <algorithm>
#include <cstring>

#include "nls/nls.h"
#include "nodes/node.h"

namespace kv {

// Copies one node with its name and kind, sending the payload to the copier for that kind. A
// menu's entries come back through here, so nested menus are copied to their full depth. A null
// node gives a null handle.
node_ptr copy_node(const node* n) {
  if (!n) return nullptr;
  payload_ptr payload;
  switch (n->kind) {
    case NODE_MENU:
      payload = copy_menu_node(node_payload<menu_node>(n));
      break;
    case NODE_SCLIST:
    case NODE_NAMELIST:
      payload = copy_sclist(node_payload<sclist_node>(n));
      break;
    case NODE_STRING:
      payload = copy_string_node(node_payload<string_node>(n));
      break;
    case NODE_NUMBER:
      payload = copy_number_node(node_payload<number_node>(n));
      break;
    default:
      // Other kinds are never edited through a copy: they share their source's record.
      payload = n->payload;
      break;
  }
  return new_node(n->kind, std::move(payload), n->name);
}

std::shared_ptr<menu_node> copy_menu_node(const menu_node* menu) {
  if (!menu) return nullptr;
  auto m = std::make_shared<menu_node>();
  m->label = menu->label;
  m->tag = menu->tag;
  m->prompt = menu->prompt;
  m->help = menu->help;
  m->next_ptr = menu->next_ptr;
  m->no_of_items = menu->no_of_items;
  // Clamping to 0 comes before the cast, because -1 as size_t would be huge. The smaller number
  // wins: no_of_items 3 with 13 slots copies 3, and no_of_items 5 with 3 slots also copies 3 while
  // the copy still says 5.
  size_t count = std::min(menu->items.size(), static_cast<size_t>(std::max(menu->no_of_items, 0)));
  m->items.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // The address passed is not null, so copy_node returns a node here and the dereference below
    // is valid.
    node_ptr c = copy_node(&menu->items[i]);
    m->items[i] = std::move(*c);
  }
  return m;
}

std::shared_ptr<sclist_node> copy_sclist(const sclist_node* list) {
  if (!list) return nullptr;
  auto l = std::make_shared<sclist_node>();
  l->label = list->label;
  l->prompt = list->prompt;
  l->tag = list->tag;
  l->help = list->help;
  l->defaultItem = list->defaultItem;
  l->no_of_items = list->no_of_items;
  l->items = list->items;
  // The copy starts from the default item; a choice held in the source's current or saved is not
  // carried over.
  l->current = l->saved = list->defaultItem;
  return l;
}

// Building through new_string_node runs its checks again, so a source whose default has outgrown
// max_length gives null. The editing buffers restart from the default.
std::shared_ptr<string_node> copy_string_node(const string_node* f) {
  if (!f) return nullptr;
  return new_string_node(f->label, f->prompt, f->tag, f->help, f->next_ptr, f->default_string, f->valid_type,
                         f->includeCharSet, f->excludeCharSet, f->max_length, f->validation_function, f->p_code);
}

// Takes the same route through new_number_node: range checks run again, width and text are worked
// out afresh, and value restarts at default_number.
std::shared_ptr<number_node> copy_number_node(const number_node* f) {
  if (!f) return nullptr;
  return new_number_node(f->label, f->prompt, f->tag, f->help, f->next_ptr, f->default_number, f->decimal_place,
                         f->min_range, f->max_range, f->validation_function, f->printer_code, f->number_type);
}

std::shared_ptr<info_line> copy_info_line(const info_line* line) {
  if (!line) return nullptr;
  return new_info_line(line->label, line->tag, line->value);
}

// What is copied depends on the type: 1 takes address and port, 3 takes the address alone, and
// others take just the type. Fields not copied keep what the destination held before.
void copy_address(kv_adapter& destination, const kv_adapter& source) {
  destination.type = source.type;
  if (source.type == 1) {
    std::memcpy(destination.ip, source.ip, 4);
    destination.port = source.port;
  } else if (source.type == 3) {
    std::memcpy(destination.ip, source.ip, 4);
  }
}

void copy_address_record(kv_printer_entry& destination, const kv_printer_entry& source) {
  copy_address(destination.address, source.address);
  destination.name = source.name;
  if (source.description.empty() || source.description == "Unknown Printer")
    destination.description = nls_message(424);
  else
    destination.description = source.description;
  destination.read_community = source.read_community;
  destination.write_community = source.write_community;
  destination.model = source.model;
  destination.adapter_type = source.adapter_type;
  destination.features = source.features;
}

int copy_host_entry(host_entry& destination, const host_entry& source) {
  destination.name = source.name;
  destination.addrtype = source.addrtype;
  destination.length = source.length;
  // Clearing first keeps an old address from surviving when the source has none. Just the first
  // source address is taken over.
  destination.addr_list.clear();
  if (!source.addr_list.empty()) destination.addr_list.push_back(source.addr_list.front());
  return 0;
}

tag_var copy_tag_value(const tag_var& entry) { return entry; }

name_value* find_name_value(std::string_view name, name_value_chain& chain) {
  for (auto& nv : chain)
    if (nv.name == name) return &nv;
  return nullptr;
}

// Null means the name is absent; a name with an empty value gives a pointer to an empty string.
// The pointer leads into the chain, so don't keep it across changes to the chain.
const std::string* get_name_value(std::string_view name, const name_value_chain& chain) {
  for (const auto& nv : chain)
    if (nv.name == name) return &nv.value;
  return nullptr;
}

// Changes the first match in place, so its position is kept; a new name goes to the end.
void set_name_value(std::string_view name, std::string_view value, name_value_chain& chain) {
  if (name_value* nv = find_name_value(name, chain))
    nv->value = std::string(value);
  else
    append_name_value(name, value, chain);
}

name_value_chain copy_name_values(const name_value_chain& chain) { return chain; }

}  // namespace kv
