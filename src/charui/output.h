// The front end's output stream: everything is gathered here and written to the terminal
// descriptor when flushed.
#pragma once
#include <string>

namespace kv {

std::string& output_buffer();
int output_fd();
void set_output_fd(int fd);
void flushOutput();

}  // namespace kv

namespace kv {
struct node;
// Draws a node again keeping its page window (menus, lists, help text) or as a new screen.
int renderCharNode(node* n, bool redraw);
}  // namespace kv

namespace kv {
// The keyboard-only loop for a node that is not the navigation's node on show (a message, help).
void readCharInputFor(node* n);
}  // namespace kv

namespace kv::detail {
void reset_screen_for_tests();
}  // namespace kv::detail
