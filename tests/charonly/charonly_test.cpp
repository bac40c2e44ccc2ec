// The character-only switch: X is never chosen and never reached, whatever asks for it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "admin/display.h"
#include "admin/display_xentry.h"
#include "admin/startup.h"

namespace {

TEST(CharOnlySwitch, NeverChoosesX) {
  kv::detail::reset_display_for_tests();
  setenv("DISPLAY", ":5", 1);
  std::string a0 = "kestrovane", a1 = "-display", a2 = ":7";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  int argc = 3;
  kv::setXRequested(1);
  EXPECT_FALSE(kv::display_supports_x());
  kv::chooseDisplayKind(&argc, argv);
  // Not on a terminal here: character lines.
  EXPECT_EQ(kv::getDisplayKind(), kv::DISPLAY_LINES);
  EXPECT_EQ(kv::getStartDisplayKind(), kv::DISPLAY_LINES);
  EXPECT_EQ(kv::getXRequested(), 0);
  int x_argc = 1;
  EXPECT_EQ(kv::startX(&x_argc, argv), 1) << "no toolkit, no splash";
  unsetenv("DISPLAY");
}

TEST(CharOnlySwitch, RoutesToTheCharacterRenderersOnly) {
  kv::detail::reset_display_for_tests();
  std::vector<std::string> calls;
  kv::char_front_end().show_menu = [&](kv::node*) { calls.push_back("char"); return 1; };
  kv::x_front_end().show_menu = [&](kv::node*) { calls.push_back("x"); return 1; };
  kv::node_ptr menu = kv::new_node(kv::NODE_MENU, std::make_shared<kv::menu_node>(), "m");
  kv::setDisplayKind(kv::DISPLAY_X);  // cannot happen here, and still reaches nothing of X
  kv::showNode(menu.get());
  EXPECT_TRUE(calls.empty());
  kv::setDisplayKind(kv::DISPLAY_LINES);
  kv::showNode(menu.get());
  EXPECT_EQ(calls, std::vector<std::string>{"char"});
  kv::detail::reset_display_for_tests();
}

}  // namespace
