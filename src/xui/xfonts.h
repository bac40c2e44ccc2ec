// The font-list cache. Every font is loaded through a fallback chain (the named font, a misc-fixed
// font of the same pixel size and weight, then "fixed"), so text never disappears when the X
// server lacks a named font.
#pragma once
#include "xui/xapp.h"

#include <Xm/Xm.h>

#include <string>
#include <utility>
#include <vector>

namespace kv {

struct font_entry {
  std::string key;
  std::vector<XFontStruct*> fonts;  // up to three
  XmFontList list = nullptr;
};

// One font tagged "normal", cached under its name.
XmFontList getFontList(const std::string& name);
// Up to two fonts with their tags, cached under key.
XmFontList loadFontList(const std::string& key, const std::string& font1, const std::string& tag1,
                        const std::string& font2, const std::string& tag2);
// Loads up to three {font, tag} pairs on the display and appends the entry to the cache.
const font_entry* createFontEntry(const std::string& key, const std::vector<std::pair<std::string, std::string>>& fonts);

// The names tried for a font, in order; the last is always "fixed".
std::vector<std::string> font_fallback_chain(const std::string& name);
// The first font of the chain the display has.
XFontStruct* load_font_with_fallback(Display* dpy, const std::string& name);

}  // namespace kv
