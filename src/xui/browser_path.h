// The dialog that asks for the web browser's path and keeps it in ~/.kestrovane/.browser (home
// from the password entry of the real user).
#pragma once
#include "xui/xapp.h"

#include <string>

namespace kv {

enum class browser_path_check { ok, missing, not_regular };
// The path must exist and be a regular file or a symbolic link.
browser_path_check check_browser_path(const std::string& path);
// The error dialog's text for a refused path ("" for ok).
std::string browser_path_error(browser_path_check check, const std::string& path);

// <home>/.kestrovane and <home>/.kestrovane/.browser.
std::string browser_dir();
std::string browser_file();
// Writes the path and a newline as the whole file, creating the directory (mode 0700) when it is
// missing. 0, or -1 after "Can't open the file" (perror) and "File: <path>".
int save_browser_path(const std::string& path);

// Whether the browser launch has asked for the path this run (askBrowserPath(1) clears it).
bool browser_asked();
void set_browser_asked(bool asked);

// What the OK button does with the typed text: 1 when the dialog is done, 0 when it stays (an
// error dialog is shown for a refused path).
int browser_dialog_ok(const std::string& path);

// Tests: the browser dialog's shell while it is up, and a home directory in place of the
// password entry's.
Widget browser_dialog_shell();
namespace detail {
void set_browser_home_for_tests(const std::string& home);
}

}  // namespace kv
