// Readable dumps of replies into the protocol trace; a file of its own because nothing else
// depends on it and it must never show a community.
#include "client/dumps.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "client/decode.h"
#include "client/trace.h"

namespace kv {

namespace {

// The attribute sits on a separate declaration because GCC does not accept it on a function
// definition. It makes the compiler check the arguments from the second on against the format
// string, the first.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a result longer than 255 characters is cut there, and a
// formatting error gives an empty string.
std::string format(const char* f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  int n = std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, not what it stored. A return of 300
  // must therefore be cut to 255, or the string would be built from bytes past the buffer.
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// The bytes of a (1, 8) body with both community texts replaced by '*'. A body that ends early
// is masked from the field it ends in, since a community may be in what follows.
std::vector<uint8_t> masked_entry(const uint8_t* data, size_t size) {
  // The masking is done on this copy while lengths are read from `data`, so an overwritten byte is
  // not taken for a length and the caller's body stays as it was.
  std::vector<uint8_t> out(data, data + size);
  size_t pos = 0;
  // Masks from the current `pos` to the end. `pos` is captured by reference, so it is the start of
  // the field that failed, and that field's length byte is hidden too.
  auto rest = [&] {
    for (size_t i = pos; i < out.size(); ++i) out[i] = '*';
    return out;
  };
  if (size < 1) return out;
  // The first byte selects how long the leading adapter part is, itself included: 6, 7 or 5 bytes
  // for kinds 1, 2 and 3. For another kind the length is unknown, so no later field can be located
  // and the whole body is masked, `pos` still being 0.
  size_t adapter = data[0] == 1 ? 6 : data[0] == 2 ? 7 : data[0] == 3 ? 5 : 0;
  if (adapter == 0 || adapter > size) return rest();
  pos = adapter;
  // Steps over one text field: a length byte, that many bytes of text and one byte after it. With
  // length 6 at position 10 the text is at 11 to 16 and `pos` becomes 18. On failure `pos` does
  // not move, which `rest` relies on.
  auto skip = [&](bool secret) {
    // Must come before the length byte is read, since the previous field may have ended exactly at
    // the end of the body.
    if (pos >= size) return false;
    size_t len = data[pos];
    if (pos + len + 2 > size) return false;
    if (secret)
      for (size_t i = pos + 1; i < pos + 1 + len; ++i) out[i] = '*';
    pos += len + 2;
    return true;
  };
  // The order follows the body: two readable texts, then the first community. The || stops at the
  // first failing field, so `pos` still marks it when `rest` runs.
  if (!skip(false) || !skip(false) || !skip(true)) return rest();
  // Six fixed bytes lie between the two communities. If they are cut short, what is there is
  // masked as well.
  if (pos + 6 > size) return rest();
  pos += 6;
  if (!skip(true)) return rest();
  return out;
}

// ---- status texts --------------------------------------------------------------------------

const char* const kJamLocations[] = {"Input",  "Output",   "Internal", "Duplex",       "External", "Stacker",
                                     "Finisher", "Marker", "Logical unit", "Other", "Unknown"};

// Gives the text of one extended status item. `known` starts true and is cleared at the bottom, so
// a case that finds no text must break, not return, to get the caller's numeric UNKNOWN line.
std::string npa_extended_item(uint8_t area, uint8_t location, uint8_t id, uint8_t code, bool& known) {
  known = true;
  switch (area) {
    case 0: return "\n|        Ready";
    case 64: return "\n|        Offline";
    case 2:
    case 4: return format("\n|        Output BIN # %d is 100%%", id);
    case 5:
      if (location == 0) return format("\n|        Input Jam (ID: %d) ", id);
      // The two paper edge texts have to be tested before the table, which would otherwise answer
      // for location 2 as well. Location 2 with code 1 is a leading edge jam, while code 3 with id
      // 4 becomes "Internal Jam (ID: 4)".
      if (location == 2 && code == 1) return "\n|        Leading Edge Paper Jam";
      if (location == 2 && code == 2) return "\n|        Trailing Edge Paper Jam";
      // The table is indexed directly by location, so its order matters. Locations 11 and up fail
      // the bound and end as unknown items.
      if (location < std::size(kJamLocations)) return format("\n|        %s Jam (ID: %d) ", kJamLocations[location], id);
      break;
    case 6:
      // In this area the location selects the text and the code is ignored. A location above 10 is
      // reported as unknown.
      switch (location) {
        case 0: return format("\n|        Inp src %d is Missing", id);
        case 1: return format("\n|        Output BIN # %d is Missing", id);
        case 2: return format("\n|        Cover %d is Open", id);
        case 3: return "\n|        Memory needs attention";
        case 4: return format("\n|        Disk or card %d needs attention", id);
        case 5: return "\n|        Duplex unit needs attention";
        case 6: return format("\n|        Network port %d needs attention", id);
        case 7: return "\n|        Stacker needs attention";
        case 8: return "\n|        Finisher needs attention";
        case 9: return "\n|        Toner or drum is Missing";
        case 10: return "\n|        PostScript needs attention";
        default: break;
      }
      break;
    case 7:
      switch (code) {
        case 1: return "\n|        Toner Low";
        case 2: return format("\n|        Paper Low (Inp src %d)", id);
        case 3: return "\n|        Ink Low";
        // Because of this default, area 7 is known for every code; area 10 below instead leaves an
        // unlisted code to the UNKNOWN line.
        default: return format("\n|        Warning (ID: %d, code: %d)", id, code);
      }
    case 8: return format("\n|        Hard Error (ID: %d, code: %d)", id, code);
    case 9: return format("\n|        Configuration Changed (ID: %d)", id);
    case 10:
      switch (code) {
        case 1: return "\n|        Staples Low";
        case 2: return "\n|        Staples Out";
        case 3: return "\n|        Toner Low";
        case 4: return "\n|        Toner Out";
        case 5: return "\n|        Ink Low";
        case 6: return "\n|        Ink Out";
        default: break;
      }
      break;
    default: break;
  }
  known = false;
  return {};
}

const char* colourant(uint8_t id) {
  switch (id) {
    case 1: return "Black";
    case 2: return "Cyan";
    case 3: return "Magenta";
    case 4: return "Yellow";
    default: return "Unknown";
  }
}

// Counterpart of npa_extended_item for informational items, with the same use of `known`. The area
// numbers mean different things in the two: area 4 is toner here but a full output bin there, so
// the switches cannot be merged.
std::string npa_info_item(uint8_t area, uint8_t id, uint8_t code, bool& known) {
  known = true;
  switch (area) {
    case 1:
      // The code counts quarters: 3 prints as 75%. Codes above 4 would give more than 100% and are
      // left to the UNKNOWN line.
      if (code <= 4) return format("\n|        Input ID %d is %d%%", id, code * 25);
      break;
    case 2: return format("\n|        Output BIN # %d is full", id);
    case 3: return "\n|        Ink Supply Low ";
    case 4: {
      static const char* const kLevels[] = {"OK", "Low", "Empty"};
      // A level outside the table still counts as a known item and prints "Unknown" in the
      // brackets. Id 2 with code 1 gives "Toner: Cyan (Low)".
      const char* level = code < std::size(kLevels) ? kLevels[code] : "Unknown";
      return format("\n|        Toner: %s (%s)", colourant(id), level);
    }
    default: break;
  }
  known = false;
  return {};
}

// Joins the texts of the items in their order in the reply. Each text brings its own leading line
// break, so none is added between them.
std::string npa_items(const kv_status& s) {
  std::string out;
  for (const kv_status_item& it : s.items) {
    // The four identifier bytes are, in order, area, location, id and alert code. The
    // informational decoder is not given the location, but the fallback line prints it.
    const uint8_t area = it.identifier[0], location = it.identifier[1], id = it.identifier[2],
                  code = it.identifier[3];
    bool known = false;
    std::string line = s.kind == KV_STATUS_NPA_EXTENDED ? npa_extended_item(area, location, id, code, known)
                                                        : npa_info_item(area, id, code, known);
    if (!known) {
      // An item of type 2 also shows its value; for other types the value is left out of the line.
      line = it.type == 2 ? format("\n|        UNKNOWN (area:%d, location:%d, Id:%d, alert code:%d, value: %d )", area,
                                   location, id, code, static_cast<int>(it.value))
                          : format("\n|        UNKNOWN (area:%d, location:%d, Id:%d, Alert Code:%d)", area, location,
                                   id, code);
    }
    out += line;
  }
  return out;
}

// The codes are sparse, from 0 to 1004, so they are searched for as pairs instead of indexing an
// array. Null means no name, and snmp_escape then prints the number.
const char* snmp_alert_name(uint32_t code) {
  static const struct {
    uint32_t code;
    const char* name;
  } kAlerts[] = {{0, "Ready"},
                 {1, "Other"},
                 {2, "unknown"},
                 {3, "coverOpen"},
                 {4, "coverClosed"},
                 {5, "interlockOpen"},
                 {6, "interlockClosed"},
                 {7, "configurationChange"},
                 {8, "jam"},
                 {501, "doorOpen"},
                 {502, "doorClosed"},
                 {503, "powerUp"},
                 {504, "powerDown"},
                 {801, "inputMediaTrayMissing"},
                 {802, "inputMediaSizeChange"},
                 {803, "inputMediaWeightChange"},
                 {804, "inputMediaTypeChange"},
                 {805, "inputMediaColorChange"},
                 {806, "inputMediaFormPartsChange"},
                 {807, "inputMediaSupplyLow"},
                 {808, "inputMediaSupplyEmpty"},
                 {901, "outputMediaTrayMissing"},
                 {902, "outputMediaTrayAlmostFull"},
                 {903, "outputMediaTrayFull"},
                 {1001, "markerFuserUnderTemperature"},
                 {1002, "markerFuserOverTemperature"},
                 {1003, "markerTonerEmpty"},
                 {1004, "markerInkEmpty"}};
  for (const auto& a : kAlerts)
    if (a.code == code) return a.name;
  return nullptr;
}

// The result is used as a printf format with one int argument, so each text must hold exactly one
// %d. The compiler cannot check this, as the format is not a literal where it is used. Null means
// no suffix.
const char* snmp_group_format(uint32_t group) {
  switch (group) {
    case 1: return " :other %d";
    case 5: return " :General Printer %d";
    case 6: return " :Cover #%d";
    case 8: return " :Input #%d";
    case 9: return " :Output #%d";
    case 10: return " :Marker Supplies #%d";
    case 12: return " :Marker Colorant #%d";
    case 13: return " :Media Path #%d";
    case 14: return " :Channel #%d";
    case 15: return " :Interpreter #%d";
    default: return nullptr;
  }
}

std::string snmp_escape(const kv_status& s) {
  std::string out;
  for (const kv_snmp_status& n : s.snmp) {
    // Field 5 is the alert code, field 2 the group and field 3 the number within that group.
    // Values 8, 8 and 2 in that order give "jam :Input #2".
    const uint32_t code = n.field[5];
    if (const char* name = snmp_alert_name(code))
      out += std::string("\n|        ") + name;
    else
      out += format("\n|        (%d)", static_cast<int>(code));
    if (const char* group = snmp_group_format(n.field[2])) out += format(group, static_cast<int>(n.field[3]));
  }
  return out;
}

// The code is the index into the table, so an entry added or removed in the middle would shift the
// text of each later code. Code 15, for example, is "Short paper".
const char* snmp_code_text(uint16_t code) {
  static const char* const kCodes[] = {"|        Ready",
                                       "|        Unknown printer error ",
                                       "|        Service software ",
                                       "|        Engine software error ",
                                       "|        Service fontcard ",
                                       "|        Service transfer roller ",
                                       "|        Service fuser ",
                                       "|        Fan Has stalled ",
                                       "|        Service printhead ",
                                       "|        Service base memory ",
                                       "|        Service optionaL memory ",
                                       "|        Service duplexer ",
                                       "|        Service duplex card ",
                                       "|        Service duplex motor ",
                                       "|        Service duplex commo ",
                                       "|        Short paper",
                                       "|        Feed failure",
                                       "|        Change paper",
                                       "|        Outout bin full ",
                                       "|        Memory overrun ",
                                       "|        Print overrun ",
                                       "|        Nvram error ",
                                       "|        Font missing 41 ",
                                       "|        Font missing 42 ",
                                       "|        Rom defective ",
                                       "|        Card defective ",
                                       "|        Invalid dfid ",
                                       "|        Invalid chdr ",
                                       "|        Flash full ",
                                       "|        Flash defective ",
                                       "|        Serial error ",
                                       "|        Invalid outline ",
                                       "|        Maintenance error ",
                                       "|        Disk write failure ",
                                       "|        Disk full ",
                                       "|        Disk defective ",
                                       "|        Disk unformatted ",
                                       "|        Insuffichient memory ",
                                       "|        Duplex unattached",
                                       "|        Paper jam ",
                                       "|        Input paper jam ",
                                       "|        Exit paper jam ",
                                       "|        Duplex paper jam ",
                                       "|        Load paper ",
                                       "|        Toner low ",
                                       "|        Input ",
                                       "|        Cover open ",
                                       "|        Offline "};
  // The table covers 0 to 47. Codes 64 and 112 lie apart from that run and are tested singly,
  // which saves filling the gap.
  if (code < std::size(kCodes)) return kCodes[code];
  if (code == 64) return "|        Unknown adapter error ";
  if (code == 112) return "|        Programming flash ";
  return "|        Unknown status ";
}

// Unlike snmp_code_text, this reads the value as a set of bits and can give several lines, each
// ending in a line break. Zero has no bit to match, so "Ready" needs its own test.
std::string snmp_bits(uint16_t v) {
  if (v == 0) return "|        Ready\n";
  static const struct {
    uint16_t bit;
    const char* text;
  } kBits[] = {{0x100, "|        Service Request\n"}, {0x200, "|        Operator Intervention Required\n"},
               {0x4000, "|        Cover Open\n"},     {0x8, "|        Paper Jam\n"},
               {0x10, "|        Output Error\n"},     {0x20, "|        Input Error\n"},
               {0x2000, "|        Ink Low\n"},        {0x1, "|        Offline\n"},
               {0x2, "|        Busy\n"},              {0x80, "|        Warning\n"},
               {0x4, "|        Printer Supplies\n"}};
  std::string out;
  // Lines come in table order, not bit order: 0x4001 gives "Cover Open" and then "Offline". A bit
  // missing from the table adds no line.
  for (const auto& b : kBits)
    if (v & b.bit) out += b.text;
  return out;
}

}  // namespace

std::string kv_printer_model_name(uint16_t model) {
  if (model == 0) return "Unknown printer model";
  return format("Printer model %d", model);
}

const char* kv_adapter_type_name(uint16_t type) {
  static const char* const kNames[] = {"Unknown adapter",  "Caboril",        "Caboril Orvin",
                                       "Caboril Talby",    "Caboril Talby/Kesh", "JetDirect",
                                       "JetDirect 3 port", "Caboril Kesh",   "Caboril Dunlo 1",
                                       "Caboril Dunlo",    "Caboril Dunlo 3", "IBM INA",
                                       "Tektronix INA",    "Xerox INA",      "Kyocera INA",
                                       "Caboril Halvet",   "Caboril Irrig"};
  // A type past the end of the table gets the same name as type 0, so the result is never null and
  // can go straight to a %s.
  return type < std::size(kNames) ? kNames[type] : kNames[0];
}

// Each name is preceded by a space, so the result starts with one, and no features give an empty
// string. Bits without a name here are visible only in the hexadecimal line that
// dump_printer_entry prints.
std::string kv_feature_names(uint16_t features) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kOrder[] = {{READ_OPPANEL, "READ_OPPANEL"},
                {PRESS_BUTTONS, "PRESS_BUTTONS"},
                {RESET_PRINTER, "RESET_PRINTER"},
                {RESET_ADAPTER, "RESET_ADAPTER"},
                {PRINTER_OEM_VARS, "PRINTER_OEM_VARS"},
                {REG_OPPANEL, "REG_OPPANEL"},
                {LOCK_PANEL, "LOCK_PANEL"},
                {GET_STATUS, "GET_STATUS"},
                {REG_STATUS, "REG_STATUS"},
                {VENDOR_READ_OPPANEL, "VENDOR_READ_OPPANEL"},
                {VENDOR_STATUS, "VENDOR_STATUS"},
                {EXTENDED_PRINTER_INFO, "EXTENDED_PRINTER_INFO"},
                {ADAPTER_NEEDS_FLASHING, "ADAPTER_NEEDS_FLASHING"}};
  std::string out;
  for (const auto& f : kOrder)
    if (features & f.bit) {
      out += ' ';
      out += f.name;
    }
  return out;
}

const char* kv_print_head_name(uint8_t kind) {
  switch (kind) {
    case STANDARD_BLACK: return "STANDARD_BLACK";
    case STANDARD_COLOR: return "STANDARD_COLOR";
    case STANDARD_PHOTO: return "STANDARD_PHOTO";
    case HIGHCAP_BLACK: return "HIGHCAP_BLACK";
    case HIGHCAP_PHOTO: return "HIGHCAP_PHOTO";
    case HIGHCAP_COLOR: return "HIGHCAP_COLOR";
    default: return "UNKNOWN";
  }
}

// Replaces each control byte with a dot so that a text from a reply cannot break or forge trace
// lines: a line feed between A and B gives "A.B". The length stays the same.
std::string kv_trace_text(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';
  return out;
}

// The raw bytes appear only when the entry carries the extended information and `data` is given.
// With a null `data` the decoded fields are still printed.
void dump_printer_entry(const kv_printer_entry& e, const uint8_t* data, size_t size) {
  if (!debug_on(KV_TRACE_LOOKUP)) return;
  if (e.info && data) {
    debug_printf("|PRINTER ENTRY: (data)\n|\n");
    // Only the masked copy may reach the hex dump, since the body holds both communities in plain
    // text.
    std::vector<uint8_t> masked = masked_entry(data, size);
    debug_hex_dump(masked.data(), masked.size(), 1);
  }
  debug_printf("|PRINTER ENTRY:\n|\n");
  debug_printf("| name: %s\n", kv_trace_text(e.name).c_str());
  debug_printf("| desc: %s\n", kv_trace_text(e.description).c_str());
  // The two community labels are printed without a value on purpose; adding the fields here would
  // put them into the trace.
  debug_printf("| community: \n");
  debug_printf("| community_write: \n");
  debug_printf("| Printer : %s\n", kv_printer_model_name(e.model).c_str());
  debug_printf("| Adapter : %s\n", kv_adapter_type_name(e.adapter_type));
  debug_printf("| Features: %04X\n", e.features);
  debug_printf("| Features: %s\n", kv_feature_names(e.features).c_str());
  // Everything below reads `e.info`, so an entry without it has to stop here.
  if (!e.info) return;
  const kv_printer_info& i = *e.info;
  debug_printf("+--- General Information ---\n");
  debug_printf("| Color         : %d\n", i.color);
  debug_printf("| Duplex        : %d\n", i.duplex);
  debug_printf("| Memory        : %d\n", static_cast<int>(i.memory));
  debug_printf("| Name          : %s\n", kv_trace_text(i.name).c_str());
  debug_printf("| NPA Revision  : %s\n", kv_trace_text(i.npa_revision).c_str());
  if (i.serial_number.empty())
    debug_printf("| Serial number : N/A\n");
  else
    debug_printf("| Serial number : %s\n", kv_trace_text(i.serial_number).c_str());
  // This list and the ones after it are left out, heading included, when they are empty.
  if (!i.inputs.empty()) {
    debug_printf("| Inputs :\n");
    for (const kv_input& x : i.inputs)
      debug_printf("|     %d: %s (capacity=%d)\n", x.number, kv_trace_text(x.name).c_str(), x.capacity);
  }
  if (!i.outputs.empty()) {
    debug_printf("| Outputs :\n");
    for (const kv_output& x : i.outputs)
      debug_printf("|     %d: %s (capacity=%d)\n", x.number, kv_trace_text(x.name).c_str(), x.capacity);
  }
  if (!i.options.empty()) {
    debug_printf("| Options :\n");
    for (const std::string& x : i.options) debug_printf("|     %s\n", kv_trace_text(x).c_str());
  }
  if (!i.supplies.empty()) {
    debug_printf("| Supplies :\n");
    for (const kv_supply& x : i.supplies) debug_printf("|     %d: %s\n", x.number, kv_trace_text(x.name).c_str());
  }
  if (!i.print_heads.empty()) {
    debug_printf("| Print Heads :\n");
    debug_printf("|   ID    Location (Desc)   Type\n");
    // Print heads are numbered by their place in the list, from 0, unlike inputs, outputs and
    // supplies, which print a number of their own.
    int n = 0;
    for (const kv_print_head& x : i.print_heads) {
      debug_printf("|   %d:     %d       %s  ", n++, x.location, kv_trace_text(x.description).c_str());
      debug_printf("   %s\n", kv_print_head_name(x.kind));
    }
  }
}

// `data` and `size` are the raw body, while `p` is what was decoded from it. `attr_index` is only
// printed, to help find the attribute bytes in the hex dump.
void dump_panel(const kv_panel& p, const uint8_t* data, size_t size, size_t attr_index) {
  if (!debug_on(KV_TRACE_PANEL)) return;
  debug_printf("| CURRENT PANEL: (KVAPI: process_response)\n");
  debug_printf("| Data\n");
  debug_hex_dump(data, size, 1);
  debug_printf("| Panel Info \n");
  debug_printf("|   format=%d  rows=%d   cols=%d\n", p.format, p.rows, p.cols);
  if (p.screen) {
    debug_printf("| screen data\n");
    debug_hex_dump(reinterpret_cast<const uint8_t*>(p.screen->data()), p.screen->size(), 1);
  } else {
    debug_printf("|  No Oppanel data.\n");
  }
  // In format 100 the attributes are a LED count followed by one state byte per LED. Other formats
  // skip to the plain attribute dump at the end.
  if (p.format == 100) {
    // Missing or empty attributes count as 0 LEDs. A count above 0 therefore proves that
    // `p.attributes` is set, which the dereferences below depend on.
    const size_t leds = p.attributes && !p.attributes->empty() ? (*p.attributes)[0] : 0;
    debug_printf("| Number of LED's : %d\n", static_cast<int>(leds));
    switch (p.lock_state) {
      case KV_LOCK_UNSUPPORTED: debug_printf("| Panel locking not supported\n"); break;
      case KV_LOCK_UNLOCKED: debug_printf("| Panel is currently unlocked\n"); break;
      case KV_LOCK_LOCKED: debug_printf("| Panel is currently locked\n"); break;
      default: debug_printf("| unknown locking state\n"); break;
    }
    if (leds > 0) {
      debug_printf("| attribute data   len=%d    index=%d\n", static_cast<int>(p.attributes->size()),
                   static_cast<int>(attr_index));
      debug_hex_dump(p.attributes->data(), p.attributes->size(), 1);
      debug_printf("| LED information:            Number of LED's : %d\n", static_cast<int>(leds));
      debug_printf("|     LED #        State:\n");
      // The second bound keeps the reads inside the attributes if the count is larger than the
      // states held: a count of 5 with 4 bytes in all prints three LEDs.
      for (size_t i = 0; i < leds && i + 1 < p.attributes->size(); ++i) {
        // Byte 0 is the count, so the state of LED `i` is at `i + 1`. A state that is neither off
        // nor on is shown as blinking.
        uint8_t st = (*p.attributes)[i + 1];
        debug_printf("|     %d             %s", static_cast<int>(i),
                     st == KV_LED_OFF ? "Off\n" : st == KV_LED_ON ? "On\n" : "Blinking\n");
      }
    }
    return;
  }
  const size_t len = p.attributes ? p.attributes->size() : 0;
  debug_printf("| attribute data   len=%d    index=%d\n", static_cast<int>(len), static_cast<int>(attr_index));
  if (len) debug_hex_dump(p.attributes->data(), len, 1);
}

// Selects the text by kind and gives an empty string for one it does not handle. It does not look
// at `s.state`; dump_status_reply deals with the down and changed states before calling it.
std::string kv_status_text(const kv_status& s) {
  switch (s.kind) {
    case KV_STATUS_NPA_EXTENDED: return "| NPA Extended Status: \n|         " + npa_items(s);
    case KV_STATUS_NPA_INFO: return "|   NPA Informational Status: \n|         " + npa_items(s);
    case KV_STATUS_SNMP: return "| SNMP (ESCAPE) Status: \n|         " + snmp_escape(s);
    // Kind 5 holds a single code and kind 6 a set of bits. A missing value is read as 0, which
    // both turn into "Ready". The std::string is needed here because two plain C strings cannot be
    // joined with +.
    case 5: return std::string("| SNMP Status:\n") + snmp_code_text(s.value.value_or(0));
    case 6: return "| SNMP Status:\n" + snmp_bits(s.value.value_or(0));
    default: return {};
  }
}

// Decodes the body itself, so it can trace replies that fail to decode. The trace flag is tested
// first, which avoids that work when status tracing is off.
void dump_status_reply(const uint8_t* data, size_t length, int raw) {
  if (!debug_on(KV_TRACE_STATUS)) return;
  kv_status s;
  bool empty = false;
  const bool ok = kv_decode_status(data, length, s, empty);
  debug_printf("| process_response: CURRENT STATUS received:\n");
  // The length test protects the read of `data[0]`. The title is chosen from this byte and not
  // from the decoded kind, so a malformed body can still be dumped raw.
  if (raw && length >= 1) {
    const char* title = nullptr;
    switch (data[0]) {
      case KV_STATUS_NPA_EXTENDED: title = "| Raw NPA extended status packet : \n"; break;
      case KV_STATUS_NPA_INFO: title = "| Raw NPA informational status packet : \n"; break;
      case KV_STATUS_SNMP:
      case 5:
      case 6: title = "| Raw SNMP status packet : \n"; break;
      default: break;
    }
    // A kind without a title gets no raw dump, even when `raw` is set.
    if (title) {
      debug_printf("%s", title);
      debug_hex_dump(data, length, 1);
    }
  }
  // The order matters: `empty` and the state are meaningful only after a successful decode, and an
  // empty status has no state to show.
  if (!ok) {
    debug_printf("| %s\n", KV_TEXT_MALFORMED);
  } else if (empty) {
    debug_printf("| %s\n", KV_TEXT_EMPTY_STATUS);
  } else if (s.state == KV_STATE_DOWN) {
    debug_printf("| Printer Down\n");
  } else if (s.state == KV_STATE_CHANGED) {
    debug_printf("| Printer Changed\n");
  } else {
    std::string text = kv_status_text(s);
    // The text is passed as an argument, not as the format, because it can contain percent signs,
    // as in "is 75%".
    if (!text.empty()) debug_printf("%s\n", text.c_str());
  }
  debug_printf("|\n");
  debug_rule();
}

// Serves both tag variable replies: command 4 is labelled PRINTER and any other value ADAPTER. The
// body is shown as bytes, without decoding.
void dump_tag_vars_reply(uint8_t command, const uint8_t* data, size_t size) {
  if (!debug_on(KV_TRACE_TAGS)) return;
  debug_printf("| process_response:\n");
  debug_printf(command == 4 ? "| command=PRINTER      sub-command=TAG_VARS\n"
                            : "| command=ADAPTER      sub-command=TAG_VARS\n");
  debug_hex_dump(data, size, 1);
}

}  // namespace kv
