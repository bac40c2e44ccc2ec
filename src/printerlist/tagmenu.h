// Settings menus built from a tag/value reply: one item per pair, by the tag's type and access,
// queued for the front end; set_menu() later sends back what was edited.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "client/transport.h"
#include "client/types.h"
#include "nodes/node.h"

namespace kv {

// The reply handler of "Get tag vars" asked for a settings area.
void tagMenuCallback(const kv_event* event, kv_user_data number);

// Set before the request: the information area and the array index (-1: none).
void set_tag_menu_request(int area, int index);
std::string tag_menu_area_text();
std::optional<std::string> tag_menu_index_text();

// Builds the item of one pair into the menu's slot: 1 when the slot was filled. The tag's
// dictionary entry decides the kind of item.
int build_tag_item(menu_node* menu, int32_t slot, const tag_def& def, const tag_var& value);

namespace detail {
// Tests: the request values and the array index seen back to their start.
void reset_tagmenu_for_tests();
}  // namespace detail

}  // namespace kv
