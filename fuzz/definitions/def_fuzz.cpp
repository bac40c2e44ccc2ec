// Definition files from arbitrary bytes: the block parser, and the printer-type, graphical-layout,
// operator-panel and status readers over a file holding the bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_root.h"
#include "definitions/def_file.h"
#include "definitions/fullgui.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"

// Feeds one input to each definition reader in turn, first as text in memory and then as the
// content of the file that reader opens under the private root. The reset before each later stage
// makes the readers start from the file just written. Whatever loads is also used: icons are
// looked up, pictures placed, panel lines and lamps worked out and status text built, so that odd
// values are followed past the parser. There is no check on the results; a stage fails only by
// crashing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pix = "/usr/kestrovane/etc/pixmap";
  kv::parse_def_text(std::string_view(reinterpret_cast<const char*>(data), size));

  fuzzroot::write(pix + "/printers.def", data, size);
  kv::detail::reset_def_files_for_tests();
  for (const auto& t : kv::printer_types().entries) (void)kv::printer_type_icon(t.type, 2);

  // The input is replaced by a fixed entry tying type 8 to the directory t8, the one the root
  // creates, so that the bytes are reached as that type's layout.
  fuzzroot::write(pix + "/printers.def", "{ \"1\" \"8 t8 a b c\" }");
  fuzzroot::write(pix + "/t8/fullgui.def", data, size);
  kv::detail::reset_def_files_for_tests();
  if (auto def = kv::get_fullgui_def(8)) {
    auto p = kv::new_printer_record();
    p->number = 1;
    p->address.model = 8;
    kv::kv_printer_info info;
    kv::kv_input tray;
    tray.kind = kv::KV_INPUT_TRAY;
    tray.number = tray.position = 1;
    tray.capacity = 250;
    info.inputs = {tray, tray};
    info.outputs.push_back({1, 250, "bin"});
    info.print_heads.push_back({7, 1, "head"});
    info.duplex = 1;
    p->address.info = info;
    kv::list_append(&p->properties, kv::new_fullgui_property(&info, 0).release());
    kv::new_status_property(p.get());
    // The cap of four items bounds the work per input, however many the layout declares.
    for (int32_t i = 0; i < kv::fullgui_item_count(8) && i < 4; ++i) {
      kv::select_printer_pictures(p.get(), i);
      const kv::ptr_list& shown = kv::printer_fullgui(p.get())->pictures;
      for (int32_t k = 0; k <= shown.last; ++k) {
        (void)kv::picture_x(shown.items[static_cast<size_t>(k)], &shown);
        (void)kv::picture_y(shown.items[static_cast<size_t>(k)], &shown);
      }
    }
  }

  fuzzroot::write(pix + "/t8/oppanel.def", data, size);
  kv::detail::reset_def_files_for_tests();
  if (auto def = kv::panelDefForType(8)) {
    kv::node_ptr n = kv::newPanelNode(8);
    auto* state = kv::node_payload<kv::panel_state>(n.get());
    kv::kv_panel update;
    // Rows stay in 0 to 6 and columns in 0 to 40, while the screen text keeps the full size, so
    // the two can disagree: 100 bytes give 2 rows and 18 columns.
    update.rows = static_cast<uint16_t>(size % 7);
    update.cols = static_cast<uint16_t>(size % 41);
    update.screen = std::string(reinterpret_cast<const char*>(data), size);
    update.attributes = std::vector<uint8_t>(data, data + std::min<size_t>(size, 64));
    kv::applyPanelUpdate(*state, update, nullptr);
    for (const kv::panel_line& l : *def->lines) {
      (void)kv::panelLineText(state->text, l.text);
      (void)kv::panelLedStates(state->attributes, l.attributes, l.text.count);
    }
    for (const kv::panel_led& l : *def->leds) (void)kv::panelLedStates(state->attributes, l.attributes, 1);
  }

  fuzzroot::write(pix + "/status.def", data, size);
  kv::detail::reset_status_model_for_tests();
  kv::read_status_defs();
  auto p = kv::new_printer_record();
  p->address.model = 8;
  kv::new_status_property(p.get());
  kv::kv_status s;
  s.kind = 1;
  s.value = static_cast<uint16_t>(size);
  kv::new_printer_status(p.get(), s);
  s.kind = 2;
  kv::kv_status_item item;
  // A tail of fewer than four bytes is dropped and at most 16 items are made; 10 bytes give two.
  for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
    item.identifier = {data[i], data[i + 1], data[i + 2], data[i + 3]};
    s.items.push_back(item);
  }
  kv::new_printer_status(p.get(), s);
  (void)kv::printer_status_text(kv::printer_status(p.get()));
  kv::detail::reset_status_model_for_tests();
  return 0;
}
