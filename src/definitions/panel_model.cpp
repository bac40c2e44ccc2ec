// The operator-panel model: oppanel.def of a printer type, its cache in the printer-type table,
// the panel state of a printer and the update that a pushed panel reply makes to it.
#include "definitions/panel_model.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "common/hooks.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"
#include "nls/nls.h"

namespace kv {

namespace {

// Reads a type's panel layout from its oppanel.def into a panel_def and applies incoming panel
// contents to a printer's panel_state. One cursor hands out the entries in file order, so lines,
// LEDs, buttons and sounds have to be read in exactly that sequence. Counts, elements and sizes
// all reach a definition through panelDefForType. newPanelNode fixes the text and attribute sizes
// in the state, and applyPanelUpdate cuts or pads later contents to them. panelLineText and
// panelLedStates then turn stored contents into what is drawn.
constexpr int MSG_OPPANEL_BAD = 779;   // KVopBad
constexpr int MSG_UNKNOWN_TYPE = 440;  // GENprintertype

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The fields of one entry, read the way "%d" and a trailing rest are read.
struct scan {
  std::string_view s;
  size_t i = 0;
  explicit scan(std::string_view text) : s(text) {}
  // Walks the digits with j and moves i only on success, so after a failure out is unchanged and i
  // stands at the first non-blank. Reading ends at the first non-digit: "12abc" gives 12 and
  // leaves "abc" for the next read.
  bool num(int32_t& out) {
    while (i < s.size() && blank(s[i])) ++i;
    size_t j = i;
    bool neg = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
    if (j >= s.size() || s[j] < '0' || s[j] > '9') return false;
    long long v = 0;
    // Saturates at one above INT32_MAX, so a long run of digits cannot overflow while -2147483648
    // still comes out exactly; the clamp below turns 2147483648 into 2147483647.
    for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) v = std::min<long long>(v * 10 + (s[j] - '0'), INT32_MAX + 1LL);
    if (neg) v = -v;
    out = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    i = j;
    return true;
  }
  // Stops at the first field that is missing or not a number. Targets before it have been written
  // by then, so after false they are only partly filled.
  bool nums(std::initializer_list<int32_t*> outs) {
    for (int32_t* o : outs)
      if (!num(*o)) return false;
    return true;
  }
  // From the next word to the end of the entry.
  bool rest(std::string& out) {
    while (i < s.size() && blank(s[i])) ++i;
    // Nothing but blanks left counts as a failure, which makes fonts and labels mandatory: an
    // element without a label still needs its "*".
    if (i >= s.size()) return false;
    out.assign(s.substr(i));
    while (!out.empty() && blank(out.back())) out.pop_back();
    i = s.size();
    return true;
  }
};

// Each element is built in a local and moved into its list only once its own entry and its pair
// entries have been read. def and items are references, so both must outlive the parser.
struct parser {
  panel_def& def;
  const def_array& items;
  std::string path;
  size_t at = 0;

  const std::string* next() {
    // The last element is the end marker, never an entry.
    if (at + 1 >= items.size()) return nullptr;
    // With three elements in items, positions 0 and 1 give entries and position 2 gives null.
    return &items[at++];
  }
  // Drops the lists read so far, so no half-read layout stays behind; the grid size taken from the
  // header is left as it is.
  bool fail() {
    nls_report(MSG_OPPANEL_BAD, 6, "Corrupt OpPanel", nullptr, path);
    freePanelDef(def);
    return false;
  }
  // Takes one entry per announced pair; zero succeeds without reading. The list grows only as
  // entries turn up, so a count far beyond the file's length ends at the null from next() and not
  // in a huge allocation.
  bool pairs(panel_range& r) {
    if (r.pair_count < 0) return false;
    for (int32_t k = 0; k < r.pair_count; ++k) {
      const std::string* e = next();
      value_state_pair p;
      if (!e) return false;
      scan sc(*e);
      if (!sc.nums({&p.value, &p.state})) return false;
      r.pairs.push_back(p);
    }
    return true;
  }
  // "a,b" gives a as normal and b as underline font; "a" and "a," give a for both.
  static void split_fonts(const std::string& fonts, panel_line& l) {
    size_t comma = fonts.find(',');
    if (comma == std::string::npos) {
      l.normal_font = l.underline_font = fonts;
      return;
    }
    l.normal_font = fonts.substr(0, comma);
    l.underline_font = comma + 1 < fonts.size() ? fonts.substr(comma + 1) : l.normal_font;
  }
  bool line() {
    const std::string* e = next();
    if (!e) return false;
    scan sc(*e);
    panel_line l;
    std::string fonts;
    // This is the file's field order, not the struct's: rows and columns come before the grid
    // position. The text range has no pair count; only the attribute range has one, and its pairs
    // are the entries that follow.
    if (!sc.nums({&l.rows, &l.columns, &l.grid_x, &l.grid_y, &l.pic_x, &l.pic_y, &l.text.count, &l.text.offset,
                  &l.attributes.count, &l.attributes.offset, &l.attributes.pair_count}) ||
        !sc.rest(fonts))
      return false;
    split_fonts(fonts, l);
    if (!pairs(l.attributes)) return false;
    def.lines->push_back(std::move(l));
    return true;
  }
  bool led() {
    const std::string* e = next();
    if (!e) return false;
    scan sc(*e);
    panel_led d;
    // shape comes before the attribute range and the label position after its pair count, so
    // reordering these to match the struct would misread the file.
    if (!sc.nums({&d.grid_x, &d.grid_y, &d.size, &d.label_width, &d.pic_x, &d.pic_y, &d.further1, &d.further2, &d.shape,
                  &d.attributes.count, &d.attributes.offset, &d.attributes.pair_count, &d.label_x, &d.label_y}) ||
        !sc.rest(d.label))
      return false;
    if (!pairs(d.attributes)) return false;
    def.leds->push_back(std::move(d));
    return true;
  }
  bool button() {
    const std::string* e = next();
    if (!e) return false;
    scan sc(*e);
    panel_button b;
    if (!sc.nums({&b.spare, &b.code, &b.grid_x, &b.grid_y, &b.height, &b.width, &b.pic_x, &b.pic_y, &b.pic_height,
                  &b.pic_width, &b.label_x, &b.label_y}) ||
        !sc.rest(b.label))
      return false;
    def.buttons->push_back(std::move(b));
    return true;
  }
  bool sound() {
    const std::string* e = next();
    if (!e) return false;
    scan sc(*e);
    // Held by shared pointer, so panelSound can hand out the range itself, which then lives on
    // without its definition.
    auto r = std::make_shared<panel_range>();
    if (!sc.nums({&r->count, &r->offset, &r->pair_count}) || !pairs(*r)) return false;
    def.sounds->push_back(std::move(r));
    return true;
  }
};

bool nocache() { return get_nocache() != 0; }

// Without a definition the result is value-initialised, which is 0 for the counts and sizes asked
// for through here.
template <class F>
auto with_def(long type, F f) -> decltype(f(std::declval<const panel_def&>())) {
  std::shared_ptr<panel_def> d = panelDefForType(type);
  if (!d) return {};
  return f(*d);
}

template <class T>
std::shared_ptr<const T> element(const std::shared_ptr<panel_def>& d, const std::optional<std::vector<T>>& list, int32_t i) {
  if (!d || !list || i < 0 || static_cast<size_t>(i) >= list->size()) return nullptr;
  // Shares the definition's lifetime, so a cache reload cannot pull it away.
  return std::shared_ptr<const T>(d, &(*list)[static_cast<size_t>(i)]);
}

// Byte values 0x80 to 0xFF of the panel's character set in the display character set.
constexpr uint8_t panel_chars[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x88,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBF, 0xAE, 0x88, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x88,
    0x88, 0x88, 0x88, 0x88, 0xC1, 0xC2, 0xC0, 0xA9, 0x88, 0x88, 0x88, 0x88, 0xA2, 0xA5, 0x88, 0x88,
    0x88, 0x88, 0x88, 0x88, 0x88, 0xE3, 0xC3, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0xA4, 0xF0,
    0xD0, 0xCB, 0xC8, 0xB9, 0xCD, 0xCE, 0xCF, 0x88, 0x88, 0x88, 0x88, 0xA6, 0xCC, 0x88, 0xD3, 0xDF,
    0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4, 0xAD, 0xB1,
    0x88, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x88, 0x88, 0x7F, 0x7F,
};

}  // namespace

// Removes the lists instead of emptying them: panelDefForType takes a missing line list as not
// loaded, but an empty one as loaded.
void freePanelDef(panel_def& def) {
  def.lines.reset();
  def.leds.reset();
  def.buttons.reset();
  def.sounds.reset();
}

void loadOpPanel(panel_def& def, long type) {
  const char* dir = printer_type_dir(type);
  if (!dir) return;
  std::string path = std::string(dir) + "/oppanel.def";
  std::optional<def_array> items = read_def_file(path);
  if (!items) return;
  parser p{def, *items, path};
  const std::string* head = p.next();
  int32_t nlines = 0, nleds = 0, nbuttons = 0, nsounds = 0;
  if (!head || !scan(*head).nums({&def.grid_rows, &def.grid_columns, &nlines, &nleds, &nbuttons, &nsounds}) ||
      nlines < 0 || nleds < 0 || nbuttons < 0 || nsounds < 0) {
    p.fail();
    return;
  }
  // More elements than the file has entries cannot be right: refused before any room is taken.
  size_t entries = items->size();
  // The sign tests above must come first, as a negative count would become a huge size_t here.
  // With 10 elements in the file, a header asking for 2 + 3 + 4 + 2 = 11 is refused.
  if (static_cast<size_t>(nlines) + nleds + nbuttons + nsounds > entries) {
    p.fail();
    return;
  }
  // All four lists exist from here on, even for counts of 0, so a panel without lines still counts
  // as parsed.
  def.lines.emplace();
  def.leds.emplace();
  def.buttons.emplace();
  def.sounds.emplace();
  for (int32_t k = 0; k < nlines; ++k)
    if (!p.line()) return (void)p.fail();
  for (int32_t k = 0; k < nleds; ++k)
    if (!p.led()) return (void)p.fail();
  for (int32_t k = 0; k < nbuttons; ++k)
    if (!p.button()) return (void)p.fail();
  for (int32_t k = 0; k < nsounds; ++k)
    if (!p.sound()) return (void)p.fail();
}

std::shared_ptr<panel_def> panelDefForType(long type) {
  printer_type* t = find_printer_type(type);
  if (!t) {
    nls_report(MSG_UNKNOWN_TYPE, 6, "Unknown Printer", nullptr, static_cast<int>(type));
    return nullptr;
  }
  const bool no_cache = nocache();
  // With the no-cache flag a fresh definition is built and the one in the table is neither used
  // nor replaced.
  std::shared_ptr<panel_def> def = no_cache ? nullptr : t->oppanel_def;
  if (!def) def = std::make_shared<panel_def>();
  if (!def->lines) {
    loadOpPanel(*def, type);
    // A failed load is stored as null, so the next call tries the file again.
    if (!def->lines) def.reset();
  }
  // The type is looked up anew after the load; the pointer from before it is not used again.
  if (!no_cache)
    if (printer_type* again = find_printer_type(type)) again->oppanel_def = def;
  return def;
}

std::shared_ptr<panel_def> getPanelDef(long type) { return panelDefForType(type); }

int32_t panelLineCount(long type) {
  return with_def(type, [](const panel_def& d) { return d.lines ? static_cast<int32_t>(d.lines->size()) : 0; });
}
int32_t panelLedCount(long type) {
  return with_def(type, [](const panel_def& d) { return d.leds ? static_cast<int32_t>(d.leds->size()) : 0; });
}
int32_t panelButtonCount(long type) {
  return with_def(type, [](const panel_def& d) { return d.buttons ? static_cast<int32_t>(d.buttons->size()) : 0; });
}
int32_t panelSoundCount(long type) {
  return with_def(type, [](const panel_def& d) { return d.sounds ? static_cast<int32_t>(d.sounds->size()) : 0; });
}

std::shared_ptr<const panel_line> panelLine(long type, int32_t i) {
  auto d = panelDefForType(type);
  return d ? element(d, d->lines, i) : nullptr;
}
std::shared_ptr<const panel_led> panelLed(long type, int32_t i) {
  auto d = panelDefForType(type);
  return d ? element(d, d->leds, i) : nullptr;
}
std::shared_ptr<const panel_button> panelButton(long type, int32_t i) {
  auto d = panelDefForType(type);
  return d ? element(d, d->buttons, i) : nullptr;
}
std::shared_ptr<const panel_range> panelSound(long type, int32_t i) {
  auto d = panelDefForType(type);
  if (!d || !d->sounds || i < 0 || static_cast<size_t>(i) >= d->sounds->size()) return nullptr;
  return (*d->sounds)[static_cast<size_t>(i)];
}

namespace {
// The end offset of a range, with negative parts taken as 0: offset 80 and count 40 give 120,
// offset -5 and count 10 give 10. The sum is formed in 64 bits and capped at INT32_MAX.
int32_t range_end(const panel_range& r) {
  long long e = static_cast<long long>(std::max(0, r.offset)) + std::max(0, r.count);
  return static_cast<int32_t>(std::min<long long>(e, INT32_MAX));
}

// The largest end, not the sum of the counts, because the ranges index one common buffer and may
// overlap or leave gaps.
int32_t text_size_of(const panel_def& d) {
  int32_t size = 0;
  if (d.lines)
    for (const panel_line& l : *d.lines) size = std::max(size, range_end(l.text));
  return size;
}

// Line and LED attributes share one buffer, so the larger end of the two groups decides.
int32_t attr_size_of(const panel_def& d) {
  int32_t size = 0;
  if (d.lines)
    for (const panel_line& l : *d.lines) size = std::max(size, range_end(l.attributes));
  if (d.leds)
    for (const panel_led& l : *d.leds) size = std::max(size, range_end(l.attributes));
  return size;
}
}  // namespace

int32_t panelTextSize(long type) { return with_def(type, text_size_of); }
int32_t panelAttrSize(long type) { return with_def(type, attr_size_of); }

std::unique_ptr<node> newPanelNode(long type) {
  auto st = std::make_shared<panel_state>();
  st->printer_type = static_cast<int32_t>(type);
  // One look-up for both sizes: a type without definition is reported once, not twice.
  if (std::shared_ptr<panel_def> d = panelDefForType(type)) {
    st->text_size = text_size_of(*d);
    st->attr_size = attr_size_of(*d);
  }
  // Without a definition both sizes are still 0, and later updates then store neither text nor
  // attributes.
  return new_node(NODE_PANEL, st, "PANEL");
}

// The cast holds because printer_panel returns a payload only for a node of kind NODE_PANEL; null
// passes through.
panel_state* printer_panel_state(const printer_record* printer) {
  return static_cast<panel_state*>(printer_panel(printer));
}

std::function<int(printer_record*, int32_t)>& panel_lock_indicator() {
  static std::function<int(printer_record*, int32_t)> f;
  return f;
}

// A state with printer type 0 ignores the update. Otherwise the old text and attributes are
// dropped first, so an update that lacks one of them leaves it empty, and panelLineText falls back
// to its waiting text.
int applyPanelUpdate(panel_state& state, const kv_panel& update, printer_record* printer) {
  if (state.printer_type == 0) return 0;
  state.rows = update.rows;
  state.columns = update.cols;
  state.lock_state = update.lock_state;
  state.text.reset();
  if (state.text_size > 0 && update.screen) {
    std::string t(static_cast<size_t>(state.text_size), ' ');
    // The smallest of three limits: with 2 rows of 16, a text size of 40 and a 32-byte screen, 32
    // bytes are copied and the last 8 stay blank.
    size_t n = std::min({static_cast<size_t>(update.rows) * update.cols, static_cast<size_t>(state.text_size), update.screen->size()});
    t.replace(0, n, update.screen->substr(0, n));
    state.text = std::move(t);
  }
  state.attributes.reset();
  if (state.attr_size > 0 && update.attributes) {
    // Bytes that the update does not supply stay 0, which ledStateFor shows as off.
    std::vector<uint8_t> a(static_cast<size_t>(state.attr_size), 0);
    std::copy_n(update.attributes->begin(), std::min(a.size(), update.attributes->size()), a.begin());
    state.attributes = std::move(a);
  }
  state.changed = 1;
  // Must run once for each newly stored text: a second pass would translate bytes that are already
  // translated.
  mapPanelText(state);
  auto& lock = panel_lock_indicator();
  return lock ? lock(printer, state.lock_state) : 0;
}

void mapPanelText(panel_state& state) {
  if (!state.text) return;
  const bool keep_high = nls_language() == "ja";
  for (char& ch : *state.text) {
    auto c = static_cast<unsigned char>(ch);
    // A zero byte ends the text; what follows it stays as received.
    if (c == 0) break;
    if (c >= 0x80) {
      // In Japanese the high bytes are kept, as the table would break that language's own
      // encoding.
      if (!keep_high) ch = static_cast<char>(panel_chars[c - 0x80]);
    } else if (c < 0x20) {
      ch = ' ';
    }
  }
}

// The result is exactly range.count characters long, blank where the text ends early. Without any
// text it shows the waiting message, cut to fit: a count of 6 gives "Please", a count of 20 the 14
// characters and 6 blanks.
std::string panelLineText(const std::optional<std::string>& text, const panel_range& range) {
  size_t len = static_cast<size_t>(std::max(0, range.count));
  std::string out(len, ' ');
  if (text && !text->empty()) {
    size_t off = static_cast<size_t>(std::max(0, range.offset));
    if (off < text->size()) out.replace(0, std::min(len, text->size() - off), text->substr(off, len));
  } else {
    std::string wait = "Please Wait...";
    out.replace(0, std::min(len, wait.size()), wait.substr(0, len));
  }
  return out;
}

// 0 is off even if a pair lists it. Otherwise the first matching pair wins, and a value without a
// pair is off.
int32_t ledStateFor(const panel_range& range, int32_t value) {
  if (value == 0 || range.pairs.empty()) return LED_OFF;
  for (const value_state_pair& p : range.pairs)
    if (p.value == value) return p.state;
  return LED_OFF;
}

// Gives n states whatever the range holds. With offset 10, count 2, n 4 and 11 attribute bytes,
// the first state comes from byte 10, the second reads as 0 and is off, and the last two stay off
// because they lie beyond count.
std::vector<int32_t> panelLedStates(const std::optional<std::vector<uint8_t>>& attributes, const panel_range& range, int n) {
  std::vector<int32_t> out(static_cast<size_t>(std::max(0, n)), LED_OFF);
  if (range.count <= 0 || !attributes) return out;
  int m = std::min(range.count, n);
  for (int i = 0; i < m; ++i) {
    long long at = static_cast<long long>(range.offset) + i;
    // Bytes past the attributes count as 0.
    int32_t v = at >= 0 && at < static_cast<long long>(attributes->size()) ? (*attributes)[static_cast<size_t>(at)] : 0;
    out[static_cast<size_t>(i)] = ledStateFor(range, v);
  }
  return out;
}

// The printer utilities know the payload only as void*, so these functions must be given a pointer
// obtained from printer_panel, whose kind check makes the casts valid.
void bind_panel_access() {
  printer_panel_access& a = panel_access();
  a.registered = [](const void* p) { return static_cast<const panel_state*>(p)->registered; };
  a.clear_registered = [](void* p) { static_cast<panel_state*>(p)->registered = 0; };
  a.window_open = [](const void* p) {
    const auto* s = static_cast<const panel_state*>(p);
    return s->panel_board || s->view_board ? 1 : 0;
  };
}

}  // namespace kv
