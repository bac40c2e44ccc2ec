// The help window of the X front end: one dialog with a scrolled text and an OK button, made on
// first use and kept.
#pragma once
#include "xui/xapp.h"

#include <string>
#include <vector>

#include "nodes/node.h"

namespace kv {

// The renderer of help nodes (kind 2, a list of lines): 1 when shown.
int xShowHelp(node* n);
// Shows the lines; none shows "No Help is Available".
void show_help_lines(const std::vector<std::string>& lines);
void closeHelp();

// The window the help dialog belongs to (the main window's work window); the application shell
// until one is set.
void set_x_work_window(Widget w);
Widget x_work_window();

// Tests: the help shell and its text.
Widget help_shell_widget();
Widget help_text_widget();

}  // namespace kv
