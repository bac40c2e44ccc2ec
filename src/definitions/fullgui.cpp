// The graphical printer definition of a printer type, cached per type, and the picture choices
// that need no X.
#include "definitions/fullgui.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <map>

#include "common/hooks.h"
#include "nls/nls.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"

namespace kv {

namespace {

constexpr int MSG_FULLGUI_BAD = 774;  // KVfgBad
constexpr int MSG_UNKNOWN_TYPE = 440; // GENprintertype

// The no-cache flag doubles as the trace switch: while it is set, layouts are parsed anew and the
// choices below are printed to stdout.
bool tracing() { return get_nocache() != 0; }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// atoi of the text at pos: optional blanks and sign, then digits; 0 when there are none.
// Clamped to 32 bits.
int32_t atoi_at(std::string_view s, size_t pos) {
  size_t i = pos;
  while (i < s.size() && blank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // The sum is held at one past INT32_MAX, so a long run of digits cannot overflow it. The extra
  // one lets "-2147483648" come out exactly, while the same digits without a sign are clamped to
  // INT32_MAX.
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX) v = INT32_MAX + 1LL;
  }
  if (neg) v = -v;
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Reads the fields of one definition line the way sscanf reads "%d" and "%s".
struct line_scan {
  std::string_view s;
  size_t i = 0;
  explicit line_scan(std::string_view text) : s(text) {}
  void skip() {
    while (i < s.size() && blank(s[i])) ++i;
  }
  // On failure `out` is untouched and the scan stands at the offending text. A number ends at its
  // first non-digit, so "12abc" gives 12 and leaves "abc" for the next read.
  bool num(int32_t& out) {
    skip();
    size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j >= s.size() || s[j] < '0' || s[j] > '9') return false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    out = atoi_at(s, i);
    i = j;
    return true;
  }
  bool word(std::string& out) {
    skip();
    size_t start = i;
    while (i < s.size() && !blank(s[i])) ++i;
    if (i == start) return false;
    out.assign(s.substr(start, i - start));
    return true;
  }
  // The rest of the line from the next word on; false when there is no word.
  bool rest(std::string& out) {
    skip();
    if (i >= s.size()) return false;
    // Blanks inside the text are kept, so a title or a font name may hold several words.
    out.assign(s.substr(i));
    while (!out.empty() && blank(out.back())) out.pop_back();
    i = s.size();
    return true;
  }
};

// The match is exact and case-sensitive; any other word counts as no.
bool yes(const std::string& w) { return w == "YES"; }

std::string lower(std::string w) {
  // The cast is needed because tolower is undefined for negative char values.
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return w;
}

// The value after a letter's first occurrence in a word, and whether the letter is there.
int32_t letter_value(std::string_view w, char letter, bool* present = nullptr) {
  // In "s2h40w60" the letter 'h' gives 40. A missing letter and a letter without digits both give
  // 0; `present` tells them apart.
  size_t at = w.find(letter);
  if (present) *present = at != std::string_view::npos;
  return at == std::string_view::npos ? 0 : atoi_at(w, at + 1);
}

// Splits a lower-case position word. "p120c+o-5f3s2" gives position 120, anchor 1, offset -5,
// fudge 3 and step 2. A plain "45" has no 'p', so the number at its start is taken as the
// position. The anchor sign decides in picture_y whether the picture is stacked or placed
// absolutely.
void parse_position(std::string_view w, int32_t& pos, int32_t& anchor, int32_t& offset, int32_t& fudge, int32_t& step) {
  pos = letter_value(w, 'p');
  if (pos == 0) pos = atoi_at(w, 0);
  size_t c = w.find('c');
  anchor = 0;
  if (c != std::string_view::npos && c + 1 < w.size()) anchor = w[c + 1] == '+' ? 1 : w[c + 1] == '-' ? -1 : 0;
  offset = letter_value(w, 'o');
  fudge = letter_value(w, 'f');
  step = letter_value(w, 's');
}

// "SIZE#12" gives 12, the inverse of the name built in size_group. The group must not be null.
int32_t size_number(const node* group) {
  size_t hash = group->name.find('#');
  return hash == std::string::npos ? 0 : atoi_at(group->name, hash + 1);
}

// Walks the entries once, front to back. Each section reader consumes as many entries as the
// counts read earlier say, so the sections must run in file order. It borrows the layout, the
// entries and the path, which must outlive it.
struct parser {
  fullgui_def& def;
  const def_array& items;
  const std::string& path;
  size_t at = 1;  // entry 0 is the overall line

  // The next entry, or none at the end marker.
  const std::string* next() {
    // The last entry is the end marker and is never handed out. With three entries, the overall
    // line, one data line and the marker, the first call returns entry 1 and the second returns
    // null.
    if (at + 1 >= items.size()) return nullptr;
    return &items[at++];
  }
  // Reports the fault and empties the whole layout, so no half-read definition remains. The unset
  // `panels` is the sign of failure that get_fullgui_def tests. It returns false so that a reader
  // can leave with it directly.
  bool fail(const char* part) {
    if (tracing()) std::printf("File %s; line %d %s\n", path.c_str(), static_cast<int>(at), part);
    nls_report(MSG_FULLGUI_BAD, 6, "Corrupt FullGui", nullptr, path);
    def.panels.reset();
    def.buttonbars.clear();
    def.statuses.clear();
    def.items.clear();
    def.nodes.clear();
    return false;
  }

  bool panels(int32_t n) {
    // Set even when the count is 0: a layout without panels must still differ from one that failed
    // to parse.
    def.panels.emplace();
    for (int32_t k = 0; k < n; ++k) {
      const std::string* e = next();
      if (!e) return fail("oppanel");
      line_scan sc(*e);
      gui_panel p;
      std::string restricted;
      if (!(sc.num(p.x) && sc.num(p.y) && sc.num(p.width) && sc.num(p.height) && sc.word(restricted) &&
            sc.word(p.word1) && sc.word(p.word2)))
        return fail("oppanel");
      p.restricted = yes(restricted);
      def.panels->push_back(std::move(p));
    }
    return true;
  }

  bool buttonbars(int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      const std::string* e = next();
      if (!e) return fail("button bar");
      line_scan sc(*e);
      gui_buttonbar bar;
      std::string scrolled;
      int32_t count = 0;
      // Height comes before width here, the reverse of the panel line.
      if (!(sc.num(bar.x) && sc.num(bar.y) && sc.num(bar.height) && sc.num(bar.width) && sc.word(scrolled) &&
            sc.num(count)) || count < 0)
        return fail("button bar");
      bar.scrolled = yes(scrolled);
      for (int32_t b = 0; b < count; ++b) {
        const std::string* be = next();
        if (!be) return fail("buttons");
        gui_button button;
        std::string armed, insensitive, restricted;
        line_scan lg(*be);
        // The long form, with armed and insensitive pictures, is tried first. For the short line
        // "act pic 10 20 NO" the words 10 and 20 land in the picture fields and the number read
        // fails on NO, which leads to the short form. A "*" leaves the picture unset.
        if (lg.word(button.action) && lg.word(button.picture) && lg.word(armed) && lg.word(insensitive) &&
            lg.num(button.x) && lg.num(button.y) && lg.word(restricted)) {
          if (armed != "*") button.armed_picture = armed;
          if (insensitive != "*") button.insensitive_picture = insensitive;
        } else {
          // The failed attempt has already consumed text and filled fields, so both the scan and
          // the button start afresh.
          line_scan sh(*be);
          button = gui_button{};
          if (!(sh.word(button.action) && sh.word(button.picture) && sh.num(button.x) && sh.num(button.y) &&
                sh.word(restricted)))
            return fail("buttons");
        }
        button.restricted = yes(restricted);
        bar.buttons.push_back(std::move(button));
      }
      def.buttonbars.push_back(std::move(bar));
    }
    return true;
  }

  bool statuses(int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      const std::string* e = next();
      if (!e) return fail("status info");
      line_scan sc(*e);
      gui_status st;
      std::string flag;
      int32_t count = 0;
      if (!(sc.num(st.x) && sc.num(st.y) && sc.num(st.n1) && sc.num(st.n2) && sc.word(flag) && sc.num(count) &&
            sc.rest(st.title)) || count < 0)
        return fail("status info");
      st.flag = yes(flag);
      for (int32_t s = 0; s < count; ++s) {
        const std::string* ie = next();
        if (!ie) return fail("status item");
        gui_status_item it;
        line_scan full(*ie);
        std::string font;
        // The long form carries a text position and a font, where "*" means no font is set. The
        // short form has a single "*" in place of the text position, so the read of text_x fails
        // there and the other branch takes over.
        if (full.word(it.key) && full.word(it.picture) && full.num(it.tile_x) && full.num(it.tile_y) &&
            full.num(it.pic_x) && full.num(it.pic_y) && full.num(it.text_x) && full.num(it.text_y) && full.rest(font)) {
          if (font != "*") it.font = font;
          it.has_text = 1;
        } else {
          line_scan sh(*ie);
          it = gui_status_item{};
          std::string last;
          // The closing "*" is required: a long line with a damaged text position is refused here
          // and not taken for an item without text.
          if (!(sh.word(it.key) && sh.word(it.picture) && sh.num(it.tile_x) && sh.num(it.tile_y) &&
                sh.num(it.pic_x) && sh.num(it.pic_y) && sh.word(last)) || last != "*")
            return fail("status item");
        }
        st.items.push_back(std::move(it));
      }
      def.statuses.push_back(std::move(st));
    }
    return true;
  }

  // Finds the item's group for a size or creates it, so pictures from different lines that name
  // the same size end up in one list.
  node* size_group(gui_item& item, int32_t size) {
    const std::string name = "SIZE#" + std::to_string(size);
    for (int32_t k = 0; k <= item.sizes.last; ++k) {
      node* g = item.sizes.items[static_cast<size_t>(k)];
      if (g && g->name == name) return g;
    }
    std::shared_ptr<ptr_list> pictures(new_list(10).release());
    node_ptr g = new_node(NODE_STATUS_SECTION, pictures, name);
    // The item's list holds a plain pointer, while def.nodes owns the node. Moving the owner
    // afterwards does not move the node, so the pointer stays good for as long as the layout
    // lives.
    if (list_append(&item.sizes, g.get()) != 0) return nullptr;
    def.nodes.push_back(std::move(g));
    return def.nodes.back().get();
  }

  // A line is a key followed by four words per variant: size, x, y and file. With two variants,
  // "F1 s2h40w60 p10 p20 a s3h30w50 p12 p24 b" puts one picture named F1 in group SIZE#2 and
  // another in SIZE#3.
  bool picture_line(gui_item& item, const std::string& line, int32_t variants) {
    size_t sp = line.find(' ');
    if (sp == std::string::npos && variants > 0) return fail("gui pic");
    const std::string key = line.substr(0, sp);
    line_scan sc(line);
    // Scanning starts behind the key, which ends at the first space.
    sc.i = sp == std::string::npos ? line.size() : sp + 1;
    for (int32_t v = 0; v < variants; ++v) {
      std::string size_w, x_w, y_w, file;
      if (!(sc.word(size_w) && sc.word(x_w) && sc.word(y_w) && sc.word(file))) return fail("gui pic");
      // Only the size and position words are folded to lower case; the key and the file name keep
      // theirs, since lookups by key are case-sensitive.
      size_w = lower(size_w);
      x_w = lower(x_w);
      y_w = lower(y_w);
      auto pic = std::make_shared<gui_picture>();
      pic->key = key;
      pic->file = file;
      int32_t size = letter_value(size_w, 's');
      // A size word without 's', such as "3h30", takes the number at its start.
      if (size == 0) size = atoi_at(size_w, 0);
      pic->height = letter_value(size_w, 'h');
      pic->width = letter_value(size_w, 'w');
      pic->layer = letter_value(size_w, 'o');
      parse_position(x_w, pic->x, pic->x_anchor, pic->x_offset, pic->x_fudge, pic->x_step);
      parse_position(y_w, pic->y, pic->y_anchor, pic->y_offset, pic->y_fudge, pic->y_step);
      node* group = size_group(item, size);
      if (!group) return fail("gui pic");
      node_ptr pn = new_node(NODE_PICTURE, pic, key);
      if (list_append(payload_as<ptr_list>(group), pn.get()) != 0) return fail("gui pic");
      def.nodes.push_back(std::move(pn));
    }
    return true;
  }

  // Each item is one line of twenty fields, followed by `lines` picture lines that all hold the
  // same number of variants.
  bool items_(int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      const std::string* e = next();
      if (!e) return fail("gui item");
      line_scan sc(*e);
      gui_item it;
      std::string scrolled;
      int32_t lines = 0, variants = 0;
      if (!(sc.num(it.x) && sc.num(it.y) && sc.num(it.height) && sc.num(it.width) && sc.word(scrolled) &&
            sc.num(it.area_x) && sc.num(it.area_y) && sc.num(it.area_height) && sc.num(it.area_width) &&
            sc.num(lines) && sc.num(variants) && sc.num(it.capacity) && sc.num(it.logo_x) && sc.num(it.logo_y) &&
            sc.num(it.text_x) && sc.num(it.text_y) && sc.num(it.text_height) && sc.num(it.text_width) &&
            sc.word(it.name) && sc.rest(it.font)) ||
          lines < 0 || variants < 0)
        return fail("gui item");
      it.scrolled = yes(scrolled);
      // The item goes into the layout before its pictures are read. The reference stays valid
      // because nothing else is added to def.items until the next round, but fail() clears that
      // vector, so the item must not be touched after a failure.
      def.items.push_back(std::move(it));
      gui_item& item = def.items.back();
      for (int32_t l = 0; l < lines; ++l) {
        const std::string* pl = next();
        // picture_line has already reported its own failure; only a missing entry is reported
        // here, which keeps it to one message per file.
        if (!pl || !picture_line(item, *pl, variants)) return pl ? false : fail("gui pic");
      }
      // Sorted by ascending size because choose_variant takes the last group that fits. The range
      // is bounded by `last`, which is -1 for an item without groups and then gives an empty
      // range.
      std::vector<node*> groups(item.sizes.items.begin(), item.sizes.items.begin() + item.sizes.last + 1);
      std::stable_sort(groups.begin(), groups.end(),
                       [](const node* a, const node* b) { return size_number(a) < size_number(b); });
      std::copy(groups.begin(), groups.end(), item.sizes.items.begin());
    }
    return true;
  }
};

// The type's layout for an accessor; the accessors only read it.
std::shared_ptr<fullgui_def> def_for(long type) { return get_fullgui_def(type); }

// The result points at one element but shares ownership of the whole layout, so it stays valid
// even after the cache drops that layout. A bad index gives null.
template <class T>
std::shared_ptr<const T> element(const std::shared_ptr<fullgui_def>& def, const std::vector<T>* list, int32_t i) {
  if (!def || !list || i < 0 || static_cast<size_t>(i) >= list->size()) return nullptr;
  return std::shared_ptr<const T>(def, &(*list)[static_cast<size_t>(i)]);
}

// Keyed by printer number. An entry keeps alive the layout whose nodes that printer's picture list
// points to.
std::map<int32_t, std::shared_ptr<const fullgui_def>>& picture_layouts() {
  static std::map<int32_t, std::shared_ptr<const fullgui_def>> m;
  return m;
}

const kv_printer_info* printer_info(const printer_record* printer) {
  const fullgui_property* fg = printer_fullgui(printer);
  return fg && fg->info ? &*fg->info : nullptr;
}

node* find_picture(const ptr_list* group, const std::string& key) {
  for (int32_t k = 0; group && k <= group->last; ++k) {
    node* n = group->items[static_cast<size_t>(k)];
    if (n && n->name == key) return n;
  }
  return nullptr;
}

const gui_picture* picture_of(const node* n) { return node_payload<gui_picture>(n); }

// The first picture of the list whose key starts with the prefix.
const gui_picture* first_with_prefix(const ptr_list* list, const std::string& prefix) {
  for (int32_t k = 0; list && k <= list->last; ++k) {
    const node* n = list->items[static_cast<size_t>(k)];
    if (n && n->name.compare(0, prefix.size(), prefix) == 0) return picture_of(n);
  }
  return nullptr;
}

const gui_picture* named(const ptr_list* list, const char* key) {
  for (int32_t k = 0; list && k <= list->last; ++k) {
    const node* n = list->items[static_cast<size_t>(k)];
    if (n && n->name == key) return picture_of(n);
  }
  return nullptr;
}

// The number after the first occurrence of a letter in a key.
int32_t number_after(const std::string& key, char letter) {
  size_t at = key.find(letter);
  return at == std::string::npos ? 0 : atoi_at(key, at + 1);
}

// Returns the top edge of level n in a stack. Downwards, from y 200 with carry 0, level 1 (height
// 40, fudge 2) gives y 198 and carry 42, and level 2 with fudge 2 gives 198 + 42 - 2 = 238.
// Upwards, each level subtracts its height less its fudge: from 100, height 20 and fudge 3 give
// 83.
int32_t stack(const ptr_list* list, char letter, int32_t n, int32_t y, int32_t carry) {
  for (int32_t i = 1; i <= n; ++i) {
    const gui_picture* p = first_with_prefix(list, std::string(1, letter) + std::to_string(i));
    // A level without a picture takes up no room.
    if (!p) continue;
    if (p->y_anchor > 0) {
      y += carry - p->y_fudge;
      carry = p->height + p->y_fudge;
    } else {
      y -= p->height - p->y_fudge;
    }
  }
  return y;
}

const char* input_code(uint8_t kind) {
  static const char* const codes[] = {"U", "T", "F", "MP", "ME", "MT"};
  return kind < 6 ? codes[kind] : nullptr;
}

}  // namespace

void loadFullGui(long type, fullgui_def& def) {
  // A definition whose file declares a size of 0 x 0 is parsed again at each use: start empty.
  def.height = def.width = 0;
  def.panels.reset();
  def.buttonbars.clear();
  def.statuses.clear();
  def.items.clear();
  def.nodes.clear();
  const char* dir = printer_type_dir(type);
  // This return and the next leave `panels` unset, which get_fullgui_def turns into a null result.
  if (!dir) return;
  const std::string path = std::string(dir) + "/fullgui.def";
  std::optional<def_array> items = read_def_file(path);
  if (!items) return;
  parser p{def, *items, path};
  line_scan sc((*items)[0]);
  // The seventh number is never used, but the line is refused without it.
  int32_t npanels = 0, nbars = 0, nstatus = 0, nitems = 0, unused = 0;
  // An empty block consists of the end marker alone, hence the size test. Negative counts are
  // refused because the section loops would silently skip them.
  if (items->size() < 2 || !(sc.num(def.height) && sc.num(def.width) && sc.num(npanels) && sc.num(nbars) &&
                             sc.num(nstatus) && sc.num(nitems) && sc.num(unused)) ||
      npanels < 0 || nbars < 0 || nstatus < 0 || nitems < 0) {
    p.at = 0;
    p.fail("overall");
    return;
  }
  (void)(p.panels(npanels) && p.buttonbars(nbars) && p.statuses(nstatus) && p.items_(nitems));
}

// Gives null for an unknown type or a failed parse. With the no-cache flag set, every call parses
// the file again and the stored layout is neither used nor replaced.
std::shared_ptr<fullgui_def> get_fullgui_def(long type) {
  printer_type* t = find_printer_type(type);
  if (!t) {
    nls_report(MSG_UNKNOWN_TYPE, 6, "Unknown Printer", nullptr, static_cast<int>(type));
    return nullptr;
  }
  const bool nocache = get_nocache() != 0;
  std::shared_ptr<fullgui_def> def = nocache ? nullptr : t->fullgui_def;
  // A cached layout is never parsed again in place: picture lists may point into it.
  if (!def || (def->height == 0 && def->width == 0)) {
    def = std::make_shared<fullgui_def>();
    loadFullGui(type, *def);
    // A failure is stored as null, so the next call reads the file, and reports the fault, again.
    if (!def->panels) def.reset();
  }
  // A lookup may have reloaded the table: take the entry again before storing.
  if (!nocache)
    if (printer_type* again = find_printer_type(type)) again->fullgui_def = def;
  return def;
}

// This accessor and those below fetch the layout on each call, so an unknown type is reported each
// time and gives 0 or null.
int32_t fullgui_height(long type) {
  auto d = def_for(type);
  return d ? d->height : 0;
}
int32_t fullgui_width(long type) {
  auto d = def_for(type);
  return d ? d->width : 0;
}
int32_t fullgui_panel_count(long type) {
  auto d = def_for(type);
  return d && d->panels ? static_cast<int32_t>(d->panels->size()) : 0;
}
int32_t fullgui_buttonbar_count(long type) {
  auto d = def_for(type);
  return d ? static_cast<int32_t>(d->buttonbars.size()) : 0;
}
int32_t fullgui_status_count(long type) {
  auto d = def_for(type);
  return d ? static_cast<int32_t>(d->statuses.size()) : 0;
}
int32_t fullgui_item_count(long type) {
  auto d = def_for(type);
  return d ? static_cast<int32_t>(d->items.size()) : 0;
}
// With the no-cache flag set, the results of two calls belong to separate layouts, so their
// addresses must not be compared.
std::shared_ptr<const gui_panel> fullgui_panel(long type, int32_t i) {
  auto d = def_for(type);
  return element(d, d && d->panels ? &*d->panels : nullptr, i);
}
std::shared_ptr<const gui_buttonbar> fullgui_buttonbar(long type, int32_t i) {
  auto d = def_for(type);
  return element(d, d ? &d->buttonbars : nullptr, i);
}
std::shared_ptr<const gui_status> fullgui_status(long type, int32_t i) {
  auto d = def_for(type);
  return element(d, d ? &d->statuses : nullptr, i);
}
std::shared_ptr<const gui_item> fullgui_item(long type, int32_t i) {
  auto d = def_for(type);
  return element(d, d ? &d->items : nullptr, i);
}

namespace {
// The chosen group's picture list, and the layout it belongs to in `layout`.
std::shared_ptr<const ptr_list> choose_variant(const printer_record* printer, int32_t item_index,
                                               std::shared_ptr<fullgui_def>& layout) {
  // `layout` may be set even when the result is null, so callers go by the result.
  layout.reset();
  if (!printer) return nullptr;
  layout = get_fullgui_def(printer->address.model);
  if (!layout || item_index < 0 || static_cast<size_t>(item_index) >= layout->items.size()) return nullptr;
  const gui_item& item = layout->items[static_cast<size_t>(item_index)];
  if (item.sizes.last < 0) return nullptr;
  auto group_list = [&](const node* g) { return std::shared_ptr<const ptr_list>(layout, payload_as<ptr_list>(g)); };
  const node* first = item.sizes.items[0];
  // A single size needs no fitting, so it is chosen even when nothing is known about the printer's
  // inputs and outputs.
  if (item.sizes.last == 0) {
    if (tracing()) std::printf("Only One Possible Size: %d\n", size_number(first));
    return group_list(first);
  }
  const kv_printer_info* info = printer_info(printer);
  if (!info || info->inputs.empty() || info->outputs.empty()) {
    if (tracing()) std::printf("Returning NULL. File %s, Line %d\n", "fullgui", __LINE__);
    return nullptr;
  }
  // Counts the outputs and the trays; other kinds of input do not use up capacity.
  int32_t c = static_cast<int32_t>(info->outputs.size());
  for (const kv_input& in : info->inputs)
    if (in.kind == KV_INPUT_TRAY) ++c;
  // With capacity 10, one output and three trays, the count is 4 and the fit 6, so of sizes 2, 5
  // and 8 the group of size 5 is chosen. When none fits, the smallest stays chosen.
  const int32_t fit = item.capacity - c;
  const node* chosen = first;
  for (int32_t k = 0; k <= item.sizes.last; ++k) {
    const node* g = item.sizes.items[static_cast<size_t>(k)];
    if (g && size_number(g) <= fit) chosen = g;
  }
  if (tracing()) std::printf("Using Size: %d Total Count: %d\n", size_number(chosen), c);
  return group_list(chosen);
}
}  // namespace

std::shared_ptr<const ptr_list> select_size_variant(const printer_record* printer, int32_t item_index) {
  std::shared_ptr<fullgui_def> layout;
  // The local layout pointer may go: the returned list shares ownership of the layout.
  return choose_variant(printer, item_index, layout);
}

void select_printer_pictures(printer_record* printer, int32_t item_index) {
  fullgui_property* fg = printer_fullgui(printer);
  if (!fg) return;
  ptr_list& shown = fg->pictures;
  // The list is emptied before the map entry is replaced or erased, since that may free the nodes
  // it pointed to.
  for (auto& p : shown.items) p = nullptr;
  shown.last = -1;
  std::shared_ptr<fullgui_def> layout;
  std::shared_ptr<const ptr_list> group = choose_variant(printer, item_index, layout);
  // The picture nodes live in the layout: keep it while the list points into it.
  auto& layouts = picture_layouts();
  if (!group) {
    layouts.erase(printer->number);
    return;
  }
  layouts[printer->number] = layout;

  const kv_printer_info* info = fg->info ? &*fg->info : nullptr;
  // Appends the group's picture for a key, if there is one, and tells whether it was found.
  // Missing pictures are normal: most keys below are tried on the chance that the definition has
  // them.
  auto add = [&](const std::string& key, const char* trace) {
    node* n = find_picture(group.get(), key);
    if (tracing()) std::printf(trace, key.c_str(), n ? "Found" : "Not Found");
    if (n) list_append(&shown, n);
    return n != nullptr;
  };

  auto option_pictures = [&] {
    add("BASE_PRINTER", "  Key %s %s\n");
    // Model codes above 1000 get the base picture only, as do printers without option data.
    if (printer->address.model > 1000 || !info) return;
    const bool duplex = info->duplex != 0;
    std::string f = "F", s = "S";
    // The outer loop puts the trays in position order whatever their order in the data. Tray 1
    // with media 7 and capacity 500 and tray 2 with other media and capacity 250 give
    // "F1150020250" and "S15002250"; duplex adds "DUP" to the first.
    for (size_t pos = 1; pos <= info->inputs.size(); ++pos)
      for (const kv_input& in : info->inputs)
        if (in.kind == KV_INPUT_TRAY && in.position == pos) {
          f += std::to_string(pos) + (in.media == 7 ? "1" : "0") + std::to_string(in.capacity);
          s += std::to_string(pos) + std::to_string(in.capacity);
        }
    if (duplex) f += "DUP";
    add(f, "  Key %s %s\n");
    add(s, "  Key %s %s\n");
    int envelopes = 0;
    for (const kv_input& in : info->inputs)
      if (in.kind == KV_INPUT_FEEDER || in.kind == KV_INPUT_MULTI_PURPOSE) ++envelopes;
    add("TENV" + std::to_string(envelopes), "  Key %s %s\n");
    // One key for all outputs together: capacities 250 and 500 give "O250500". The separate keys
    // below would be "O1C250" and "O2C500".
    std::string o = "O";
    for (const kv_output& out : info->outputs) o += std::to_string(out.capacity);
    add(o, "  Key %s %s\n");
    if (duplex) add("DUPLEX", "  Key %s %s\n");
    for (const kv_input& in : info->inputs) {
      const char* code = input_code(in.kind);
      if (!code) continue;
      // Kind 1 at position 2 with media other than 7 and capacity 500 gives "T2F0C500". The
      // position after the letter is what picture_y later reads back as the stack level.
      add(std::string(code) + std::to_string(in.position) + (in.media == 7 ? "F1" : "F0") + "C" +
              std::to_string(in.capacity),
          "  Key %s %s\n");
    }
    // Outputs are numbered by their order in the data, starting at 1.
    int i = 1;
    for (const kv_output& out : info->outputs)
      add("O" + std::to_string(i++) + "C" + std::to_string(out.capacity), "  Key %s %s\n");
    for (const kv_print_head& h : info->print_heads)
      add("PH" + std::to_string(h.kind) + "L" + std::to_string(h.location), "  Key %s %s\n");
  };

  // Tries each entry's name as a key. If that fails and the name contains "II", the text after it
  // names an input: "XIIT2" with a tray of capacity 500 at position 2 becomes "XIIT2#500".
  auto status_pictures = [&](const ptr_list& list, const char* trace) {
    for (int32_t k = 0; k <= list.last; ++k) {
      const node* e = list.items[static_cast<size_t>(k)];
      if (!e) continue;
      if (add(e->name, trace)) continue;
      size_t ii = e->name.find("II");
      if (ii == std::string::npos || !info) continue;
      std::string_view rest = std::string_view(e->name).substr(ii + 2);
      static const std::pair<const char*, uint8_t> kinds[] = {
          {"F", KV_INPUT_FEEDER}, {"MP", KV_INPUT_MANUAL_PAPER}, {"ME", KV_INPUT_MANUAL_ENVELOPE},
          {"MT", KV_INPUT_MULTI_PURPOSE}, {"T", KV_INPUT_TRAY}, {"U", KV_INPUT_UNKNOWN}};
      for (auto [prefix, kind] : kinds) {
        std::string_view p(prefix);
        if (rest.compare(0, p.size(), p) != 0) continue;
        const int32_t position = atoi_at(rest, p.size());
        for (const kv_input& in : info->inputs)
          if (in.kind == kind && in.position == position)
            add(e->name + "#" + std::to_string(in.capacity), trace);
        break;
      }
    }
  };

  const status_record* st = printer_status(printer);
  if (st && st->top && st->top->third_number != 0) {
    // A side view stands in for the option pictures; they are added only when the group has none.
    if (!add("SIDEVIEW", "  Key %s %s\n")) option_pictures();
    status_pictures(st->general, "E Key %s %s\n");
    status_pictures(st->info, "I Key %s %s\n");
  } else {
    option_pictures();
  }
  // Orders the list by layer; the stable sort keeps pictures of equal layer in the order they were
  // added. Each node here came from picture_line and so has a picture payload.
  std::vector<node*> sorted(shown.items.begin(), shown.items.begin() + shown.last + 1);
  std::stable_sort(sorted.begin(), sorted.end(), [](const node* a, const node* b) {
    return picture_of(a)->layer < picture_of(b)->layer;
  });
  std::copy(sorted.begin(), sorted.end(), shown.items.begin());
}

// Null until select_printer_pictures has found a group for the printer, and again after a call
// that finds none.
std::shared_ptr<const fullgui_def> printer_pictures_layout(int32_t printer_number) {
  auto it = picture_layouts().find(printer_number);
  return it == picture_layouts().end() ? nullptr : it->second;
}

// Unlike the vertical position, this needs no stacking, so the list is ignored.
int32_t picture_x(const node* picture, const ptr_list*) {
  const gui_picture* p = picture_of(picture);
  return p ? p->x + p->x_offset : 0;
}

int32_t picture_y(const node* picture, const ptr_list* pictures) {
  const gui_picture* p = picture_of(picture);
  if (!p) return 0;
  const gui_picture* base = named(pictures, "BASE_PRINTER");
  int32_t y;
  if (p->y_anchor < 0) {
    // Outputs are stacked upwards from the top of the base picture, up to and including this one's
    // own level.
    y = stack(pictures, 'O', number_after(p->key, 'O'), base ? base->y : 0, 0);
  } else if (p->y_anchor > 0) {
    // Trays are stacked downwards from below the base. With base y 100, fudge 4 and height 60 the
    // start is 164; a duplex unit of height 20 and fudge 2 makes it 162 with carry 22, and a first
    // tray with fudge 3 lands at 162 + 22 - 3 = 181.
    y = base ? base->y + base->y_fudge + base->height : 0;
    int32_t carry = 0;
    if (const gui_picture* dup = named(pictures, "DUPLEX")) {
      y -= dup->y_fudge;
      carry = dup->height + dup->y_fudge;
    }
    y = stack(pictures, 'T', number_after(p->key, 'T'), y, carry);
  } else {
    y = p->y;
  }
  return y + p->y_offset;
}

}  // namespace kv
