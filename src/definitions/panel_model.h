// The operator-panel model: the per-type panel layout read from oppanel.def (cached in the
// printer-type table), the per-printer panel state carried by the "PANEL" property node, how a
// pushed panel update changes it, and what the front ends draw from it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/types.h"
#include "nodes/node.h"

namespace kv {

struct value_state_pair {
  int32_t value = 0;
  int32_t state = 0;
};

// count bytes from offset of the panel text or attributes; pairs map raw values to states.
struct panel_range {
  int32_t offset = 0;
  int32_t count = 0;
  int32_t pair_count = 0;
  std::vector<value_state_pair> pairs;
};

struct panel_line {
  int32_t grid_x = 0, grid_y = 0;
  int32_t rows = 0, columns = 0;
  int32_t pic_x = 0, pic_y = 0;
  std::string normal_font, underline_font;
  panel_range text;
  panel_range attributes;
};

struct panel_led {
  int32_t grid_x = 0, grid_y = 0;
  int32_t size = 0, label_width = 0;
  int32_t pic_x = 0, pic_y = 0;
  int32_t further1 = 0, further2 = 0;  // kept, unused
  int32_t label_x = 0, label_y = 0;
  std::string label;  // "*": none
  int32_t shape = 0;
  panel_range attributes;
};

struct panel_button {
  int32_t spare = 0;
  int32_t code = 0;
  int32_t grid_x = 0, grid_y = 0;
  int32_t height = 0, width = 0;
  int32_t pic_x = 0, pic_y = 0, pic_height = 0, pic_width = 0;
  int32_t label_x = 0, label_y = 0;
  std::string label;  // "*": none
};

struct panel_def {
  int32_t grid_rows = 0;
  int32_t grid_columns = 0;
  // None: not parsed, or the file failed.
  std::optional<std::vector<panel_line>> lines;
  std::optional<std::vector<panel_led>> leds;
  std::optional<std::vector<panel_button>> buttons;
  std::optional<std::vector<std::shared_ptr<panel_range>>> sounds;
};

// Display states.
constexpr int32_t LED_OFF = 1;
constexpr int32_t LED_BLINK = 2;
constexpr int32_t LED_WHITE = 0x10;
constexpr int32_t LED_RED = 0x20;
constexpr int32_t LED_GREEN = 0x40;
constexpr int32_t LED_BLUE = 0x80;
constexpr int32_t LED_ORANGE = 0x100;
constexpr int32_t CHAR_NORMAL = 1;
constexpr int32_t CHAR_BLINK = 2;
constexpr int32_t CHAR_UNDERLINE = 4;
constexpr int32_t CHAR_REVERSE = 8;

// Kind 11, named "PANEL".
struct panel_state {
  int32_t rows = 0, columns = 0;
  std::optional<std::string> text;             // text_size bytes, none before the first update
  std::optional<std::vector<uint8_t>> attributes;  // attr_size bytes, or none
  void* panel_board = nullptr;   // the panel window's (the terminal sets it while its panel is shown)
  void* status_label = nullptr;
  void* view_board = nullptr;
  int32_t blink_phase = 0;
  int32_t changed = 1;
  int32_t registered = 0;
  int32_t printer_type = 0;
  int32_t text_size = 0;
  int32_t attr_size = 0;
  int32_t lock_state = 0;
  static constexpr bool of_kind(int32_t k) { return k == NODE_PANEL; }
};

// Parses the type's oppanel.def into an empty definition; on any failure it is left without lists.
void loadOpPanel(panel_def& def, long type);
void freePanelDef(panel_def& def);
// The type's definition (cached unless the no-cache flag is set), or null.
std::shared_ptr<panel_def> panelDefForType(long type);
std::shared_ptr<panel_def> getPanelDef(long type);

int32_t panelLineCount(long type);
int32_t panelLedCount(long type);
int32_t panelButtonCount(long type);
int32_t panelSoundCount(long type);
// Element i, or null without a definition (i is checked only against the storage).
std::shared_ptr<const panel_line> panelLine(long type, int32_t i);
std::shared_ptr<const panel_led> panelLed(long type, int32_t i);
std::shared_ptr<const panel_button> panelButton(long type, int32_t i);
std::shared_ptr<const panel_range> panelSound(long type, int32_t i);
int32_t panelTextSize(long type);
int32_t panelAttrSize(long type);

std::unique_ptr<node> newPanelNode(long type);
// The PANEL payload of a printer (null when it has none).
panel_state* printer_panel_state(const printer_record* printer);
int applyPanelUpdate(panel_state& state, const kv_panel& update, printer_record* printer);
void mapPanelText(panel_state& state);
std::string panelLineText(const std::optional<std::string>& text, const panel_range& range);
std::vector<int32_t> panelLedStates(const std::optional<std::vector<uint8_t>>& attributes, const panel_range& range, int n);
int32_t ledStateFor(const panel_range& range, int32_t value);

// The graphical view's lock indicator; the X front end binds it, elsewhere it gives 0.
std::function<int(printer_record*, int32_t lock_state)>& panel_lock_indicator();

// Binds the printer utilities' view of the panel state (registered, window open) to this model.
void bind_panel_access();

}  // namespace kv
