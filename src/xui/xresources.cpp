// The X resource set-up.
#include "xui/xresources.h"

#include <X11/Xresource.h>
#include <unistd.h>

#include <cstdio>

#include "common/paths.h"
#include "nls/nls.h"

namespace kv {

namespace {

const x_resource kEvery[] = {
    {"*fontList", "-Monotype-Letter Gothic MT-Bold-R-Normal--14-140-75-75-C-60-iso8859-1"},
    {"*shellWindow.height", "500"},
    {"*shellWindow.width", "765"},
    {"*background", "#C0C0C0"},
    {"*foreground", "black"},
    {"*keyboardFocusPolicy", "EXPLICIT"},
    {"*scrollBarDisplayPolicy", "AS_NEEDED"},
    {"*ErrorWindow.borderWidth", "0"},
    {"*ErrorWindow.columns", "20"},
    {"*ErrorWindow.rows", "4"},
    {"*ErrorWindow.scrollHorizontal", "True"},
    {"*Error.foreground", "red"},
    {"*HELP.accelerator", "<KeyPress>F1"},
    {"*HELP.acceleratorText", "F1"},
    {"*Exit.accelerator", "Ctrl<Key>C"},
    {"*Exit.acceleratorText", "<Ctrl>C"},
};

const x_resource kKestrovane[] = {
    {"*FrontPanel.fontList",
     "-monotype-letter gothic mt-regular-r-normal--10-100-75-75-c-40-iso8859-1=normal,"
     "-monotype-letter gothic mt underscore-regular-r-normal--10-100-75-75-c-40-iso8859-1=underline"},
    {"*XmPushButton.borderWidth", "0"},
    {"*XmPushButton.borderColor", "black"},
    {"*FrontPanel.foreground", "white"},
    {"*FrontPanel.background", "#708090"},
    {"*FrontPanel.XmLabel.foreground", "black"},
    {"*FrontPanel.XmLabel.background", "#ffe9e3"},
};

const x_resource kTools[] = {
    {"*verifyBell", "True"},
    {"*Accept.accelerator", "Ctrl<Key>A"},
    {"*Accept.acceleratorText", "<Ctrl>A"},
    {"*Cancel.accelerator", "<Key>Escape"},
    {"*Cancel.acceleratorText", "<Escape>"},
};

// The language becomes one path component.
bool usable_language(const std::string& l) {
  if (l.empty() || l == "." || l.find("..") != std::string::npos) return false;
  for (char c : l) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '@' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void put_table(XrmDatabase* db, const char* app_class, std::span<const x_resource> table) {
  for (const x_resource& r : table) {
    std::string resource = std::string(app_class) + r.resource;
    XrmPutStringResource(db, resource.c_str(), r.value);
  }
}

}  // namespace

std::span<const x_resource> every_class_resources() { return kEvery; }
std::span<const x_resource> kestrovane_resources() { return kKestrovane; }
std::span<const x_resource> tool_resources() { return kTools; }

std::string resource_file_path(const std::string& language, const std::string& app_class) {
  const std::string& lang = usable_language(language) ? language : std::string("C");
  return kv_etc("/catalogs/") + lang + "/" + app_class;
}

void loadXResources(Widget shell, const char* app_class) {
  XrmInitialize();
  XrmDatabase db = nullptr;
  put_table(&db, app_class, kEvery);
  if (std::string_view(app_class) == "Kestrovane") put_table(&db, app_class, kKestrovane);
  if (x_app().tools) put_table(&db, app_class, kTools);
  // The built-in tables are fallbacks: what the user set (resource manager, -xrm) stays. The site
  // file of the language is merged over both.
  XrmDatabase display_db = XtDatabase(XtDisplay(shell));
  XrmCombineDatabase(db, &display_db, False);
  std::string path = resource_file_path(nls_language(), app_class);
  // XrmCombineFileDatabase says nothing of a file it could not read: check first.
  if (::access(path.c_str(), R_OK) != 0 || !XrmCombineFileDatabase(path.c_str(), &display_db, True))
    std::fprintf(stderr, "%s %s\n", "Can't read the resources file", path.c_str());
}

}  // namespace kv
