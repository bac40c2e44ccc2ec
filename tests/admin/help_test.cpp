// Help texts: a topic's section of the help file and the screen that shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/display.h"
#include "admin/help.h"
#include "admin/navigation.h"
#include "admin/startup.h"
#include "appcore_fixture.h"
#include "common/paths.h"
#include "nls/nls.h"
#include "test_root.h"

namespace {

using namespace kv;

std::vector<std::string> topic(const std::string& path, const std::string& name) {
  string_array lines;
  // A topic that is not in the file still returns 0, with no lines. A failure is reported just for
  // an unreadable file or an empty name.
  EXPECT_EQ(read_help_topic(path, name, lines), 0);
  return lines.items;
}

class Help : public appcore::AppCore {
 protected:
  kvtest::TestRoot root;
  std::string path;
  // Holds what the help hook received last, so a test must call show_help() again before it checks
  // another topic.
  std::vector<std::string> shown;
  void SetUp() override {
    appcore::AppCore::SetUp();
    setenv("LANG", "C", 1);
    // The root and the message catalogue are forgotten after LANG is set, so both are worked out
    // again for this test's directory and language.
    kv::detail::reset_root_for_tests();
    kv::detail::nls_reset_for_tests();
    path = root.at("/usr/kestrovane/etc/catalogs/C/kestrovane.help");
    setDisplayKind(DISPLAY_SCREEN);
    char_front_end().show_help = [this](node* n) {
      // A node without a line list is recorded as "<no lines>", which keeps it apart from a list
      // that is empty.
      const auto* a = payload_as<string_array>(n);
      EXPECT_EQ(n->kind, NODE_HELP);
      shown = a ? a->items : std::vector<std::string>{"<no lines>"};
      return 1;
    };
  }
  void write(const std::string& text) { root.write("/usr/kestrovane/etc/catalogs/C/kestrovane.help", text); }
};

TEST_F(Help, SectionsAreFoundByTheirMarkers) {
  const std::string hundred(100, 'x');
  // The longer name stands first on purpose: markers are compared by their beginning, so
  // "menu_help" matches "menu_help_long" at both its start and its end and yields "long one". The
  // text also mixes line ends, and the carriage returns must not reach the result.
  write("intro line\n"
        "))Begin: menu_help_long\r\nlong one\n))End: menu_help_long\n"
        "))Begin: menu_help\nfirst\n))Begin: nested\n\nsecond\r\n))End: nested\n))End: menu_help\nafter\n"
        "))Begin: tail_help\n" + hundred + "\nlast\n");
  const struct {
    const char* topic;
    std::vector<std::string> lines;
  } cases[] = {
      // A topic that begins another's name opens that section when it comes first.
      {"menu_help", {"long one"}},
      {"menu_help_long", {"long one"}},
      // Without its end marker a section runs to the end of the file; long lines come in pieces.
      {"tail_help", {std::string(80, 'x'), std::string(20, 'x'), "last"}},
      {"missing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(topic(path, c.topic), c.lines) << c.topic;
  // The end marker of b must not close a, so "second" still belongs to a although it stands in the
  // nested section.
  write("))Begin: a\nfirst\n))Begin: b\n\nsecond\r\n))End: b\n))End: a\nafter\n");
  // Other markers inside a section are skipped; empty lines stay.
  EXPECT_EQ(topic(path, "a"), (std::vector<std::string>{"first", "", "second"}));
}

TEST_F(Help, EmptyTopicOrMissingFileIsAFailure) {
  string_array lines;
  // Nothing has been written yet, so this call meets a missing file. The next one has a valid file
  // and fails because of the empty name.
  EXPECT_EQ(read_help_topic(path, "menu_help", lines), -1);
  write("))Begin: x\ny\n))End: x\n");
  EXPECT_EQ(read_help_topic(path, "", lines), -1);
  EXPECT_TRUE(lines.items.empty());
}

TEST_F(Help, ScreenOnShowGivesTheTopic) {
  write("))Begin: queue_name_help\nThe name of the queue.\n))End: queue_name_help\n"
        "))Begin: kestrovane_help_char_tag\nThe printer list.\n))End: kestrovane_help_char_tag\n");
  // The fourth argument is the help topic. It reaches show_help() through the current node, so the
  // node must be pushed before the topic is asked for.
  auto field = new_string_node("Queue", "Name", "queue_name", "queue_name_help", "", " ", 1, "", "", 14, "", "");
  node_ptr n = new_node(NODE_STRING, payload_ptr(field), "queue_name");
  set_program(3);
  push_node(n.get());
  EXPECT_EQ(current_help_topic(), "queue_name_help");
  EXPECT_EQ(show_help(), 0);
  EXPECT_EQ(shown, std::vector<std::string>{"The name of the queue."});

  // The management program's printer list has a fixed topic.
  detail::reset_navigation_for_tests();
  // The navigation has been reset, so the topic now comes from program number 0 and not from the
  // field shown before.
  set_program(0);
  EXPECT_EQ(current_help_topic(), "kestrovane_help_char_tag");
  show_help();
  EXPECT_EQ(shown, std::vector<std::string>{"The printer list."});
}

TEST_F(Help, UnknownTopicSaysNoHelpAvailable) {
  write("))Begin: other\ntext\n))End: other\n");
  // An empty name takes the same path as an unknown one, but the screen then gives "Not_Available"
  // as its topic.
  for (const char* wanted : {"nothing_here", ""}) {
    // No file name means the default help file, whose full path must appear in the third line.
    show_help(std::nullopt, std::string(wanted));
    const std::string name = *wanted ? wanted : "Not_Available";
    EXPECT_EQ(shown, (std::vector<std::string>{"No Help available.", "Help Topic ID: " + name, "Help File: " + path}));
  }
  // Also without any file.
  show_help(std::string("absent.help"), std::string("other"));
  // Stops before the third line is read if the screen has fewer. A bare file name is looked for in
  // the language's catalogue directory.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2], "Help File: " + root.at("/usr/kestrovane/etc/catalogs/C/absent.help"));
}

}  // namespace
