// The graphical printer definition (fullgui.def of a type directory): the view's size, panel
// placements, button bars, status areas and picture items with their size variants, cached per
// printer type; and the two computations on it that need no X: which pictures show a printer
// and where each of them goes.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodes/node.h"

namespace kv {

struct gui_panel {
  int32_t restricted = 0;  // 1 for "YES"
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;  // the area's size
  std::string word1, word2;
};

struct gui_button {
  int32_t restricted = 0;  // 1: needs administrator rights
  std::string action;      // a GUI action name
  std::string picture;     // in the icon directory
  std::optional<std::string> insensitive_picture;
  std::optional<std::string> armed_picture;
  int32_t x = 0, y = 0;
};

struct gui_buttonbar {
  int32_t x = 0, y = 0;
  int32_t scrolled = 0;
  int32_t height = 0, width = 0;
  std::vector<gui_button> buttons;
};

struct gui_status_item {
  std::string key, picture;
  int32_t tile_x = 0, tile_y = 0, pic_x = 0, pic_y = 0, text_x = 0, text_y = 0;
  std::optional<std::string> font;
  int32_t has_text = 0;  // 1 when the line had all nine fields
};

struct gui_status {
  int32_t x = 0, y = 0;
  int32_t flag = 0;
  std::string title;
  int32_t n1 = 0, n2 = 0;
  std::vector<gui_status_item> items;
};

// Kind 27 payload; the node's name is the key.
struct gui_picture {
  std::string key;
  std::string file;  // in the type directory, without ".xpm"
  int32_t x = 0, y = 0;
  int32_t x_anchor = 0, y_anchor = 0;  // -1, +1 or 0
  int32_t x_offset = 0, y_offset = 0;
  int32_t x_fudge = 0, y_fudge = 0;
  int32_t x_step = 0, y_step = 0;
  int32_t height = 0, width = 0;
  int32_t layer = 0;
  static constexpr bool of_kind(int32_t k) { return k == NODE_PICTURE; }
};

struct gui_item {
  int32_t x = 0, y = 0, height = 0, width = 0;
  int32_t scrolled = 0;
  int32_t area_x = 0, area_y = 0, area_height = 0, area_width = 0;
  int32_t capacity = 0;
  int32_t logo_x = 0, logo_y = 0;
  int32_t text_x = 0, text_y = 0, text_height = 0, text_width = 0;
  std::string name;
  std::string font;
  // Size groups ("SIZE#<n>", kind 25, payload a ptr_list of picture nodes), ascending by n.
  ptr_list sizes;
};

// One type's layout. It owns every node its lists point at; a picture list handed out keeps
// pointing into it, so holders keep the layout alive through its shared pointer.
struct fullgui_def {
  int32_t height = 0, width = 0;
  std::optional<std::vector<gui_panel>> panels;  // none: the file could not be parsed
  std::vector<gui_buttonbar> buttonbars;
  std::vector<gui_status> statuses;
  std::vector<gui_item> items;
  std::vector<node_ptr> nodes;  // the size groups and picture nodes
  fullgui_def() = default;
  fullgui_def(const fullgui_def&) = delete;
  fullgui_def& operator=(const fullgui_def&) = delete;
};

// Parses the type's fullgui.def into an empty definition; on failure (message 774) the
// definition has no panel list and no other lists.
void loadFullGui(long type, fullgui_def& def);
// The type's definition, cached in the printer-type table unless the no-cache flag is set (then
// read anew at each call). None for a file that cannot be parsed, and for an unknown type
// (message 440).
std::shared_ptr<fullgui_def> get_fullgui_def(long type);

int32_t fullgui_height(long type);
int32_t fullgui_width(long type);
int32_t fullgui_panel_count(long type);
int32_t fullgui_buttonbar_count(long type);
int32_t fullgui_status_count(long type);
int32_t fullgui_item_count(long type);
// Element i, or none without definition or for an index outside the list. The element keeps
// its definition alive.
std::shared_ptr<const gui_panel> fullgui_panel(long type, int32_t i);
std::shared_ptr<const gui_buttonbar> fullgui_buttonbar(long type, int32_t i);
std::shared_ptr<const gui_status> fullgui_status(long type, int32_t i);
std::shared_ptr<const gui_item> fullgui_item(long type, int32_t i);

// The size group's picture list to show for the printer in picture item i, or none.
std::shared_ptr<const ptr_list> select_size_variant(const printer_record* printer, int32_t item_index);
// Fills the printer's "Full GUI" picture list with the pictures to show in item i, sorted by
// layer. The layout they belong to is kept with the printer (printer_pictures_layout) until the
// next call for the same printer.
void select_printer_pictures(printer_record* printer, int32_t item_index);
std::shared_ptr<const fullgui_def> printer_pictures_layout(int32_t printer_number);
// Pixel position of a picture in its item's area; `pictures` is the list it is shown with.
int32_t picture_x(const node* picture, const ptr_list* pictures);
int32_t picture_y(const node* picture, const ptr_list* pictures);

}  // namespace kv
