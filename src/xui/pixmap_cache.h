// The pictures of the X front end: each XPM file read once into a pixmap and kept for the run,
// with its armed (shifted) and insensitive (stippled) forms made on first demand.
#pragma once
#include "xui/xapp.h"

#include <string>

namespace kv {

struct pixmap_entry {
  std::string path;  // "%s/%s.xpm"
  Pixmap pixmap = None;
  Pixmap shifted = None;
  Pixmap stippled = None;
  Pixmap mask = None;
  int width = 0;
  int height = 0;
};

// The picture name of directory dir, or None when it could not be read; height and width of the
// picture go to the out parameters (either may be null).
Pixmap getPixmap(Widget w, const std::string& dir, const std::string& name, int* height, int* width);
Pixmap getArmedPixmap(Widget w, const std::string& dir, const std::string& name, int* height, int* width);
Pixmap getInsensitivePixmap(Widget w, const std::string& dir, const std::string& name, int* height,
                            int* width);
Pixmap getPixmapMask(Widget w, const std::string& dir, const std::string& name, int* height, int* width);

// The entry behind the getters (read on first use, or every time with the no-cache flag).
const pixmap_entry& loadPixmap(Widget w, const std::string& dir, const std::string& name);

// 10 for heights up to 10, 15, 20, 25, else 30.
int iconSizeClass(int font_height);
// <root>/usr/kestrovane/etc/pixmap/icons/<size class>
std::string iconSizeDir(int size_class);

// Preloaded set: entry 1 holds the logo of the icon directory for the font height.
void loadLogo(Widget w, int font_height);
Pixmap presetPixmap(int index);
int presetWidth(int index);
int presetHeight(int index);

// The name of an XpmReadFileToPixmap result code.
const char* xpm_code_name(int code);

namespace detail {
// Tests: the cache emptied (pixmaps of a closed display are gone with it) and its size.
void reset_pixmap_cache_for_tests();
size_t pixmap_cache_size();
}  // namespace detail

}  // namespace kv
