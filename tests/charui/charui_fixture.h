// A terminal of a chosen kind and size whose output goes to a pipe that the test reads back.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "admin/display.h"
#include "admin/navigation.h"
#include "charui/charui.h"
#include "fields/fields.h"
#include "nodes/node.h"

namespace charuitest {

// Captures what the character interface writes, by giving kv the write end of a pipe as its
// terminal and reading the other end back. SetUp clears the navigation and screen state and starts
// with a full screen of 24 by 80 without terminfo; a test calls use for another kind. Reading
// drains the pipe, so tests call out() before a step to drop earlier output. The terminal is
// global to kv, so a derived fixture must run this SetUp before it draws and this TearDown last.
class Terminal : public ::testing::Test {
 protected:
  int fds[2] = {-1, -1};

  void SetUp() override {
    // The write end stays open in this process, so a blocking read in out() would hang once the
    // pipe is empty; non-blocking, it returns -1 and ends the loop.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    kv::detail::reset_navigation_for_tests();
    kv::detail::reset_charui_for_tests();
    kv::set_accept_flag(0);
    use(kv::DISPLAY_SCREEN, 24, 80, false);
  }
  void TearDown() override {
    // Must come before the closes, or kv would keep the number of a closed descriptor as its
    // terminal.
    kv::detail::set_terminal_for_tests(kv::DISPLAY_LINES, 0, 0, STDOUT_FILENO, false);
    close(fds[0]);
    close(fds[1]);
  }
  // Full screen (kind 2) or line output (kind 3); with terminfo the capabilities of TERM.
  void use(int kind, int rows, int cols, bool terminfo, const char* term = "xterm") {
    // TERM has to be in place before the terminal is set up with terminfo.
    if (terminfo) setenv("TERM", term, 1);
    kv::detail::set_terminal_for_tests(kind, rows, cols, fds[1], terminfo);
    kv::setCounters(0, 0);
  }
  // Everything written since the last call.
  std::string out() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  // The written text split at "\r\n".
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    std::string s = out();
    size_t pos = 0;
    for (size_t nl; (nl = s.find("\r\n", pos)) != std::string::npos; pos = nl + 2) v.push_back(s.substr(pos, nl - pos));
    // Text after the last line end is kept as a line, but a final "\r\n" adds no empty one.
    if (pos < s.size()) v.push_back(s.substr(pos));
    return v;
  }
};

// The payload loses its type here, so kind has to match the struct that was passed in.
inline kv::node item(int32_t kind, std::shared_ptr<void> payload, std::string name = "item") {
  kv::node n;
  n.name = std::move(name);
  n.kind = kind;
  n.payload = std::move(payload);
  return n;
}

inline kv::node action(const std::string& label) {
  auto a = std::make_shared<kv::action_node>();
  a->label = label;
  a->action = "noop()";
  return item(kv::NODE_ACTION, a);
}

inline kv::node info(const std::string& label, const std::string& value) {
  auto i = std::make_shared<kv::info_line>();
  i->label = label;
  i->value = value;
  return item(kv::NODE_INFO, i);
}

inline kv::node_ptr menu(const std::string& label, std::vector<kv::node> items) {
  auto m = std::make_shared<kv::menu_node>();
  m->label = label;
  // Counted before the move below, which leaves items empty.
  m->no_of_items = static_cast<int32_t>(items.size());
  m->items = std::move(items);
  return kv::new_node(kv::NODE_MENU, m, "menu");
}

inline kv::node_ptr number_field(int32_t min, int32_t max, int32_t decimals, const std::string& text) {
  auto f = std::make_shared<kv::number_node>();
  f->label = "Speed";
  f->prompt = "Enter the speed";
  f->min_range = min;
  f->max_range = max;
  f->decimal_place = decimals;
  f->text = text;
  f->width = 6;
  return kv::new_node(kv::NODE_NUMBER, f, "speed");
}

}  // namespace charuitest
