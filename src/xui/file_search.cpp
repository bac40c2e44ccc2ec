// The search procedures of a file selection box: the directory is read in the process and the
// mask matched with fnmatch, so a mask is never a command.
#include <Xm/FileSB.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "xui/menus.h"

namespace kv {

namespace {

// Fills the file and directory lists of a file selection box. listFiles and listDirectories take
// the text out of the search data, matchingFiles and matchingDirectories settle directory and
// pattern, and both end in one scan that returns sorted full paths. offer then hands these to the
// box through its resources. A directory that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir, const std::string& pattern, bool directories) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return out;
  const std::string base = dir == "/" ? "" : dir;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // FNM_PERIOD keeps "*" from matching ".profile". The directory listing passes an empty
    // pattern, so it keeps hidden names as well as "." and "..".
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    const std::string path = base + "/" + name;
    struct stat st {};
    // stat follows links: a link to a file is listed as a file, and a dangling one is left out.
    if (::stat(path.c_str(), &st) != 0) continue;
    if (directories ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) out.push_back(path);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string text_of(XmString s) {
  char* t = nullptr;
  if (!s || !XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &t) || !t) return "";
  std::string out = t;
  XtFree(t);
  return out;
}

void offer(Widget box, const std::vector<std::string>& paths, bool directories) {
  std::vector<XmString> items;
  for (const std::string& p : paths) items.push_back(XmStringCreateLocalized(const_cast<char*>(p.c_str())));
  const int count = static_cast<int>(items.size());
  if (directories)
    XtVaSetValues(box, XmNdirListItems, count ? items.data() : nullptr, XmNdirListItemCount, count,
                  XmNdirectoryValid, True, XmNlistUpdated, True, nullptr);
  else
    XtVaSetValues(box, XmNfileListItems, count ? items.data() : nullptr, XmNfileListItemCount, count,
                  XmNlistUpdated, True, nullptr);
  // The selection starts on the first path; an empty list leaves it as it was.
  if (count) XtVaSetValues(box, XmNdirSpec, items.front(), nullptr);
  for (XmString s : items) XmStringFree(s);
}

}  // namespace

std::vector<std::string> matchingFiles(const std::string& dir, const std::string& mask) {
  return entries(dir, mask.empty() ? "*" : mask, false);
}

std::vector<std::string> matchingDirectories(const std::string& dir_text) {
  std::string dir = dir_text.substr(0, dir_text.find('*'));
  // What the search text names is the directory up to its last '/'.
  const size_t slash = dir.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : dir.substr(0, slash);
  return entries(dir, "", true);
}

void listFiles(Widget box, XtPointer search_data) {
  auto* cb = static_cast<XmFileSelectionBoxCallbackStruct*>(search_data);
  std::string mask = cb ? text_of(cb->mask) : "";
  std::string dir, pattern = mask;
  if (const size_t slash = mask.rfind('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : mask.substr(0, slash);
    pattern = mask.substr(slash + 1);
  } else if (cb) {
    dir = text_of(cb->dir);
  }
  offer(box, matchingFiles(dir, pattern), false);
}

void listDirectories(Widget box, XtPointer search_data) {
  auto* cb = static_cast<XmFileSelectionBoxCallbackStruct*>(search_data);
  offer(box, matchingDirectories(cb ? text_of(cb->dir) : ""), true);
}

}  // namespace kv
