// The font-list cache with its fallback chain.
#include "xui/xfonts.h"

#include <cstdio>
#include <deque>

#include "client/trace.h"

namespace kv {

namespace {

std::deque<font_entry>& cache() {
  static std::deque<font_entry> c;
  return c;
}
const bool registered = (detail::add_x_session_reset([] { cache().clear(); }), true);

const font_entry* find(const std::string& key) {
  for (const font_entry& e : cache())
    if (e.key == key) return &e;
  return nullptr;
}

// Fields of an XLFD name: "-foundry-family-weight-slant-width-style-pixels-...".
std::vector<std::string> xlfd_fields(const std::string& name) {
  std::vector<std::string> f;
  if (name.empty() || name[0] != '-') return f;
  size_t start = 1;
  for (;;) {
    size_t dash = name.find('-', start);
    f.push_back(name.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  return f;
}

}  // namespace

std::vector<std::string> font_fallback_chain(const std::string& name) {
  std::vector<std::string> chain;
  if (!name.empty()) chain.push_back(name);
  std::vector<std::string> f = xlfd_fields(name);
  if (f.size() >= 14) {
    const std::string& pixels = f[6];
    bool digits = !pixels.empty() && pixels.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
      std::string weight = f[2];
      for (char& c : weight) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      weight = weight == "bold" ? "bold" : "medium";
      chain.push_back("-misc-fixed-" + weight + "-r-*--" + pixels + "-*-*-*-*-*-iso8859-1");
      if (weight == "bold") chain.push_back("-misc-fixed-medium-r-*--" + pixels + "-*-*-*-*-*-iso8859-1");
    }
  }
  if (chain.empty() || chain.back() != "fixed") chain.push_back("fixed");
  return chain;
}

XFontStruct* load_font_with_fallback(Display* dpy, const std::string& name) {
  if (!dpy) return nullptr;
  for (const std::string& candidate : font_fallback_chain(name)) {
    if (XFontStruct* f = XLoadQueryFont(dpy, candidate.c_str())) {
      if (candidate != name && debug_level != 0)
        std::printf("Font %s is not available, using %s\n", name.c_str(), candidate.c_str());
      return f;
    }
  }
  return nullptr;
}

const font_entry* createFontEntry(const std::string& key,
                                  const std::vector<std::pair<std::string, std::string>>& fonts) {
  Display* dpy = getXDisplay();
  if (!dpy) return nullptr;
  font_entry e;
  e.key = key;
  for (size_t i = 0; i < fonts.size() && i < 3; ++i) {
    XFontStruct* f = load_font_with_fallback(dpy, fonts[i].first);
    if (!f) continue;
    e.fonts.push_back(f);
    char* tag = const_cast<char*>(fonts[i].second.c_str());
    e.list = e.list ? XmFontListAdd(e.list, f, tag) : XmFontListCreate(f, tag);
  }
  cache().push_back(std::move(e));
  return &cache().back();
}

XmFontList getFontList(const std::string& name) {
  if (const font_entry* e = find(name)) return e->list;
  const font_entry* e = createFontEntry(name, {{name, "normal"}});
  return e ? e->list : nullptr;
}

XmFontList loadFontList(const std::string& key, const std::string& font1, const std::string& tag1,
                        const std::string& font2, const std::string& tag2) {
  if (const font_entry* e = find(key)) return e->list;
  std::vector<std::pair<std::string, std::string>> fonts{{font1, tag1}};
  if (!font2.empty()) fonts.emplace_back(font2, tag2);
  const font_entry* e = createFontEntry(key, fonts);
  return e ? e->list : nullptr;
}

}  // namespace kv
