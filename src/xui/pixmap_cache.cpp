// The pixmap cache over the installed XPM pictures.
#include "xui/pixmap_cache.h"

#include <X11/xpm.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <deque>

#include "admin/startup.h"
#include "common/paths.h"

namespace kv {

namespace {

// A deque: entries handed out by reference stay where they are when the cache grows.
std::deque<pixmap_entry>& cache() {
  static std::deque<pixmap_entry> c;
  return c;
}

// The defaults describe an empty slot, which is also what the preset getters report for an index
// out of range.
struct preset {
  Pixmap pixmap = None;
  int width = 0;
  int height = 0;
};
// Slot 0 counts towards the size but the preset getters refuse it, so usable indexes run from 1 to
// 3.
constexpr int kPresets = 4;
preset g_presets[kPresets];

// The path is the whole key. The asking widget plays no part, so a picture keeps the colours and
// depth of the widget that first loaded it.
pixmap_entry* find_entry(const std::string& path) {
  for (pixmap_entry& e : cache())
    if (e.path == path) return &e;
  return nullptr;
}

// The local must have the type Pixel, because XtVaGetValues writes a value of the resource's own
// size through the pointer.
Pixel widget_pixel(Widget w, const char* resource) {
  Pixel p = 0;
  XtVaGetValues(w, resource, &p, nullptr);
  return p;
}

void out(int* height, int* width, const pixmap_entry& e) {
  if (height) *height = e.height;
  if (width) *width = e.width;
}

}  // namespace

const char* xpm_code_name(int code) {
  switch (code) {
    case XpmSuccess: return "XpmSuccess";
    case XpmColorError: return "XpmColorError";
    case XpmOpenFailed: return "XpmOpenFailed";
    case XpmFileInvalid: return "XpmFileInvalid";
    case XpmNoMemory: return "XpmNoMemory";
    case XpmColorFailed: return "XpmColorFailed";
    default: return "unknown";
  }
}

// Returns the cached entry unless the no-cache flag is set; then each call reads the file again
// and appends a further entry. A failed read is stored too, with pixmap None and size 0 by 0, so
// while caching is on a missing file is tried and reported only once.
const pixmap_entry& loadPixmap(Widget w, const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + name + ".xpm";
  if (!nocache_flag())
    if (pixmap_entry* e = find_entry(path)) return *e;

  pixmap_entry entry;
  entry.path = path;
  Display* dpy = XtDisplay(w);
  Screen* screen = XtScreen(w);
  // Picture colours with these symbolic names take the widget's own colours. The null value makes
  // Xpm use the pixel given in the third field.
  XpmColorSymbol symbols[2] = {
      {const_cast<char*>("foreground"), nullptr, widget_pixel(w, XmNforeground)},
      {const_cast<char*>("background"), nullptr, widget_pixel(w, XmNbackground)},
  };
  XpmAttributes attr{};
  Cardinal depth = 0;
  XtVaGetValues(w, XmNdepth, &depth, nullptr);
  // A widget that reports depth 0 falls back to the default depth of its screen.
  attr.depth = depth ? depth : static_cast<unsigned>(DefaultDepthOfScreen(screen));
  attr.colorsymbols = symbols;
  attr.numsymbols = 2;
  // Together these two settings let Xpm take a near colour when the colormap cannot supply the
  // exact one, instead of failing the read.
  attr.exactColors = False;
  attr.closeness = 65535;
  // Xpm looks only at fields whose bit is set here, so a new attribute needs its bit as well as
  // its value.
  attr.valuemask = XpmDepth | XpmColorSymbols | XpmExactColors | XpmCloseness;
  Pixmap pixmap = None, mask = None;
  int rc = XpmReadFileToPixmap(dpy, RootWindowOfScreen(screen), const_cast<char*>(path.c_str()), &pixmap,
                               &mask, &attr);
  if (rc != XpmSuccess) {
    std::printf("Xpm failure %d: %s\n", rc, xpm_code_name(rc));
    std::printf("   For picture: %s\n", path.c_str());
    std::fflush(stdout);
    // A colour error still hands back a picture; it is not used, so it must not stay allocated.
    if (pixmap != None) XFreePixmap(dpy, pixmap);
    if (mask != None) XFreePixmap(dpy, mask);
  } else {
    entry.pixmap = pixmap;
    entry.mask = mask;
    entry.width = static_cast<int>(attr.width);
    entry.height = static_cast<int>(attr.height);
  }
  // Releases what Xpm allocated inside attr; attr itself and the symbols are on the stack.
  XpmFreeAttributes(&attr);
  cache().push_back(std::move(entry));
  return cache().back();
}

Pixmap getPixmap(Widget w, const std::string& dir, const std::string& name, int* height, int* width) {
  const pixmap_entry& e = loadPixmap(w, dir, name);
  out(height, width, e);
  return e.pixmap;
}

Pixmap getPixmapMask(Widget w, const std::string& dir, const std::string& name, int* height, int* width) {
  const pixmap_entry& e = loadPixmap(w, dir, name);
  out(height, width, e);
  return e.mask;
}

// The armed form is the picture moved two pixels up and left, which makes a button look pressed.
// It is made once per entry and kept in shifted, with the background of the widget that first
// asked. The const_cast is valid because the cache holds non-const entries.
Pixmap getArmedPixmap(Widget w, const std::string& dir, const std::string& name, int* height, int* width) {
  pixmap_entry& e = const_cast<pixmap_entry&>(loadPixmap(w, dir, name));
  out(height, width, e);
  if (e.pixmap == None) return None;
  if (e.shifted == None) {
    Display* dpy = XtDisplay(w);
    Cardinal depth = 0;
    XtVaGetValues(w, XmNdepth, &depth, nullptr);
    // XCopyArea needs source and target of equal depth, so the depth is worked out by the same
    // rule as in loadPixmap.
    if (!depth) depth = static_cast<Cardinal>(DefaultDepthOfScreen(XtScreen(w)));
    Pixmap p = XCreatePixmap(dpy, RootWindowOfScreen(XtScreen(w)), static_cast<unsigned>(e.width),
                             static_cast<unsigned>(e.height), depth);
    XGCValues v{};
    v.foreground = widget_pixel(w, XmNbackground);
    GC gc = XCreateGC(dpy, p, GCForeground, &v);
    // A new pixmap has undefined contents; this fill gives the strip left free by the shift its
    // background colour.
    XFillRectangle(dpy, p, gc, 0, 0, static_cast<unsigned>(e.width), static_cast<unsigned>(e.height));
    // A 24 by 24 picture has 22 by 22 pixels copied from (2,2) to (0,0), leaving columns and rows
    // 22 and 23 as background. Without the test, a width of 1 would turn into a huge unsigned
    // value.
    if (e.width > 2 && e.height > 2)
      XCopyArea(dpy, e.pixmap, p, gc, 2, 2, static_cast<unsigned>(e.width - 2),
                static_cast<unsigned>(e.height - 2), 0, 0);
    XFreeGC(dpy, gc);
    e.shifted = p;
  }
  return e.shifted;
}

Pixmap getInsensitivePixmap(Widget w, const std::string& dir, const std::string& name, int* height,
                            int* width) {
  // As with the armed form, the result is kept in the entry, so later widgets get the pixmap made
  // with the first one's background.
  pixmap_entry& e = const_cast<pixmap_entry&>(loadPixmap(w, dir, name));
  out(height, width, e);
  if (e.pixmap == None) return None;
  if (e.stippled == None) {
    Display* dpy = XtDisplay(w);
    Window root = RootWindowOfScreen(XtScreen(w));
    Cardinal depth = 0;
    XtVaGetValues(w, XmNdepth, &depth, nullptr);
    if (!depth) depth = static_cast<Cardinal>(DefaultDepthOfScreen(XtScreen(w)));
    Pixmap p = XCreatePixmap(dpy, root, static_cast<unsigned>(e.width), static_cast<unsigned>(e.height), depth);
    GC copy = XCreateGC(dpy, p, 0, nullptr);
    XCopyArea(dpy, e.pixmap, p, copy, 0, 0, static_cast<unsigned>(e.width), static_cast<unsigned>(e.height),
              0, 0);
    XFreeGC(dpy, copy);
    static const char rows[8] = {'\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA', '\xAA'};
    Pixmap stipple = XCreateBitmapFromData(dpy, root, rows, 8, 8);
    XGCValues v{};
    v.foreground = widget_pixel(w, XmNbackground);
    v.fill_style = FillStippled;
    v.stipple = stipple;
    // FillStippled paints the background only where the stipple has a set bit, so the picture
    // copied before shows through elsewhere. The copy therefore has to come first.
    GC gc = XCreateGC(dpy, p, GCForeground | GCFillStyle | GCStipple, &v);
    XFillRectangle(dpy, p, gc, 0, 0, static_cast<unsigned>(e.width), static_cast<unsigned>(e.height));
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, stipple);
    e.stippled = p;
  }
  return e.stippled;
}

// Rounds up to the next class: 16 gives 20, and anything above 25 gives 30, even a height of 40.
int iconSizeClass(int font_height) {
  if (font_height <= 10) return 10;
  if (font_height <= 15) return 15;
  if (font_height <= 20) return 20;
  if (font_height <= 25) return 25;
  return 30;
}

std::string iconSizeDir(int size_class) { return kv_etc("/pixmap/icons/") + std::to_string(size_class); }

void loadLogo(Widget w, int font_height) {
  int h = 0, wd = 0;
  Pixmap p = getPixmap(w, iconSizeDir(iconSizeClass(font_height)), "logo", &h, &wd);
  // The getters take height before width, while a preset stores width first. After a failed read
  // the slot holds None and zero sizes.
  g_presets[1] = {p, wd, h};
}

Pixmap presetPixmap(int index) { return index > 0 && index < kPresets ? g_presets[index].pixmap : None; }
int presetWidth(int index) { return index > 0 && index < kPresets ? g_presets[index].width : 0; }
int presetHeight(int index) { return index > 0 && index < kPresets ? g_presets[index].height : 0; }

namespace detail {
void reset_pixmap_cache_for_tests() {
  // References handed out by loadPixmap become invalid here.
  cache().clear();
  for (preset& p : g_presets) p = {};
}
size_t pixmap_cache_size() { return cache().size(); }
}  // namespace detail

}  // namespace kv
