// Help on the tools' forms: the help window opens with the topic of the screen on show.
#include <gtest/gtest.h>

#include "xui_fixture.h"

#include <Xm/Text.h>

#include <chrono>
#include <string>
#include <vector>

#include "admin/actions.h"
#include "admin/help.h"
#include "admin/navigation.h"
#include "fields/validators.h"
#include "test_hooks.h"
#include "xui/forms.h"
#include "xui/mainwindow.h"
#include "xui/xhelp.h"

using namespace std::chrono_literals;

namespace kv {
namespace {

// Drives the forms inside the test process rather than as a separate program, so the hooks,
// navigation, display and main window state are process-wide and have to be reset around each run.
class ToolHelp : public kvtest::XSession {
 protected:
  void SetUp() override {
    kvtest::XSession::SetUp();
    kvtest::reset_hooks();
    detail::reset_navigation_for_tests();
    detail::reset_display_for_tests();
    detail::reset_main_window_for_tests();
  }
  // Undoes the resets of SetUp in reverse order, main window first, and ends the X session only
  // after them.
  void TearDown() override {
    detail::reset_main_window_for_tests();
    detail::reset_display_for_tests();
    detail::reset_navigation_for_tests();
    kvtest::XSession::TearDown();
  }
  // A tool's main window on its first screen, as its plain action shows it.
  void open(const char* program, int index, const char* action) {
    start({program, "-NS"});
    set_program(index);
    init_validators();
    register_actions();
    bind_main_window();
    bind_forms();
    // The display switch's table was emptied for the test: the help window's renderer again.
    x_front_end().show_help = xShowHelp;
    setDisplayKind(DISPLAY_X);
    setStartDisplayKind(DISPLAY_X);
    ASSERT_EQ(load_screen_tree(), 0);
    register_dev_que_core();
    buildMainWindow(static_cast<int>(args_.size()), argv_.data());
    ASSERT_NE(getMainShell(), nullptr);
    set_return_to_menu(0);
    // The action has to leave an active node behind, which showNode then puts on the form.
    run_named_action(action);
    ASSERT_NE(active_node(), nullptr);
    showNode(active_node());
    kvtest::pump(app(), 200ms);
  }
  // Returns an empty string when there is no help text widget. XmTextGetString hands over an
  // allocated copy, so the text is copied into out before XtFree releases it.
  static std::string help_text() {
    Widget t = help_text_widget();
    if (!t) return "";
    char* s = XmTextGetString(t);
    std::string out = s ? s : "";
    XtFree(s);
    return out;
  }
};

TEST_F(ToolHelp, TheHelpWindowShowsTheTopicOfTheFormOnShow) {
  struct Case {
    const char* program;
    int index;
    const char* action;
    std::string topic, first_line;
  };
  const Case cases[] = {
      // a field of its own
      {"mkvtrdev", PROG_MKVTRDEV, "mkvirdev()", "device_name_help", "The name of the new virtual device"},
      // a menu of fields
      {"mkbootp", PROG_MKBOOTP, "mkbootp()", "mkbootp_help", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    open(c.program, c.index, c.action);
    ASSERT_TRUE(getFormWorkArea()) << "the first screen is a form";
    const std::optional<std::string> topic = current_help_topic();
    ASSERT_TRUE(topic);
    EXPECT_EQ(*topic, c.topic);
    string_array lines;
    ASSERT_EQ(read_help_topic(help_file_path("kestrovane.help"), *topic, lines), 0);
    ASSERT_FALSE(lines.items.empty()) << "the help file has the topic";
    // An empty first_line, as for mkbootp, skips the wording check; the topic must still exist and
    // be shown.
    if (!c.first_line.empty()) {
      // rfind with position 0 can match only at the start, so a result of 0 means the line begins
      // with the expected words.
      EXPECT_EQ(lines.items[0].rfind(c.first_line, 0), 0u) << lines.items[0];
    }
    EXPECT_EQ(show_help(), 0);
    // Events must be processed before the window can be viewable.
    kvtest::pump(app(), 300ms);
    ASSERT_NE(help_shell_widget(), nullptr);
    EXPECT_TRUE(kvtest::is_viewable(help_text_widget()));
    const std::string shown = help_text();
    // Lines are looked up one at a time, so the check does not depend on how the window joins
    // them.
    for (const std::string& line : lines.items) EXPECT_NE(shown.find(line), std::string::npos) << line;
    EXPECT_EQ(shown.find(nls_message(2457)), std::string::npos) << shown;
    // The form stays behind it.
    EXPECT_TRUE(getFormWorkArea());
    closeHelp();
    // The framework calls SetUp and TearDown once per test, not per case, so the loop cycles the
    // fixture itself. The SetUp after the last case leaves a live session for the framework's own
    // TearDown.
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace kv
