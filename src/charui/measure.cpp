// The column measurement of menus and choice lists. Both front ends lay their rows out by it,
// so it is a library of its own.
#include <algorithm>
#include <cstdio>

#include "charui/charui.h"
#include "nls/nls.h"

namespace kv {

namespace {

// One result is shared by both measuring functions. Each call overwrites it, so read
// columnWidths() before the next menu or list is measured.
column_widths& widths() {
  static column_widths w;
  return w;
}

int len(const std::string& s) { return static_cast<int>(s.size()); }

// Replaces a message reference in the node itself, so the width taken here is that of the message
// text and not of the reference.
std::string& resolved(std::string& text) {
  if (nls_reference_number(text) > 0) text = nls_resolve_reference(text);
  return text;
}

// The stored count is held between 0 and the real number of items, so a negative or too large
// count cannot index outside the vector.
int item_count(const menu_node* m) {
  return std::clamp(m->no_of_items, 0, static_cast<int32_t>(m->items.size()));
}

int list_count(const sclist_node* l) {
  return std::clamp(l->no_of_items, 0, static_cast<int32_t>(l->items.size()));
}

// The range counts towards the prompt width: limits 1 and 99 add " (1 - 99)", which is 9
// characters.
std::string number_prompt(number_node* f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " (%d - %d)", f->min_range, f->max_range);
  return resolved(f->prompt) + buf;
}

}  // namespace

const column_widths& columnWidths() { return widths(); }

void measureMenuColumns(menu_node* menu) {
  column_widths& w = widths();
  w = column_widths{};
  // Stays 1 until an item other than an information line turns up, so a null or empty menu also
  // reports 1.
  w.info_only = 1;
  if (!menu) return;
  int count = item_count(menu);
  for (int i = 0; i < count; ++i) {
    node& item = menu->items[static_cast<size_t>(i)];
    if (item.kind != NODE_INFO) w.info_only = 0;
    switch (item.kind) {
      case NODE_MENU:
        if (menu_node* m = node_payload<menu_node>(&item)) w.label = std::max(w.label, len(resolved(m->label)));
        w.value = std::max(w.value, 5);
        break;
      case NODE_ACTION:
        if (action_node* a = node_payload<action_node>(&item)) {
          w.label = std::max(w.label, len(resolved(a->label)));
          w.prompt = std::max(w.prompt, len(a->label));
        }
        w.value = std::max(w.value, 5);
        break;
      case NODE_SCLIST:
      case NODE_NAMELIST:
        if (sclist_node* l = node_payload<sclist_node>(&item)) {
          w.label = std::max(w.label, len(resolved(l->label)));
          w.prompt = std::max(w.prompt, len(resolved(l->prompt)));
          // A current index outside the list means no choice is shown, and the item then adds
          // nothing to the value column.
          if (l->current >= 0 && l->current < list_count(l))
            w.value = std::max(w.value, len(resolved(l->items[static_cast<size_t>(l->current)].label)));
        }
        break;
      case NODE_STRING:
        if (string_node* s = node_payload<string_node>(&item)) {
          w.label = std::max(w.label, len(resolved(s->label)));
          w.prompt = std::max(w.prompt, len(resolved(s->prompt)));
          // The permitted length counts here, not the length of the present text.
          w.value = std::max(w.value, s->max_length);
        }
        break;
      case NODE_NUMBER:
        if (number_node* f = node_payload<number_node>(&item)) {
          w.label = std::max(w.label, len(resolved(f->label)));
          w.prompt = std::max(w.prompt, len(number_prompt(f)));
          w.value = std::max(w.value, len(f->text));
        }
        break;
      case NODE_INFO:
        if (info_line* l = node_payload<info_line>(&item)) {
          w.label = std::max(w.label, len(resolved(l->label)));
          w.value = std::max(w.value, len(resolved(l->value)));
        }
        break;
      default: break;
    }
  }
  // A string field with a max_length of 80 still gets a value column of 25. Label and prompt
  // widths have no such limit.
  w.value = std::min(w.value, 25);
}

void measureChoiceColumns(sclist_node* list) {
  column_widths& w = widths();
  w = column_widths{};
  if (!list) return;
  int count = list_count(list);
  for (int i = 0; i < count; ++i) {
    sclist_item& item = list->items[static_cast<size_t>(i)];
    w.description = std::max(w.description, len(resolved(item.description)));
    w.value = std::max(w.value, len(resolved(item.label)));
  }
  // In a choice list both widths come from the item labels, and the limit of 25 used for menus
  // does not apply.
  w.label = w.value;
}

}  // namespace kv
