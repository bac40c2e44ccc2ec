// The X start under a private Xvfb: toolkit, splash, About box.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <Xm/MessageB.h>

#include "xui/xapp.h"
#include "xui_fixture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::XSession;

TEST_F(XSession, SplashIsShownByNameAndGoneAfterClose) {
  start();
  kv::showSplash();
  Display* probe = XOpenDisplay(server_->display_name().c_str());
  ASSERT_NE(probe, nullptr);
  EXPECT_NE(kvtest::find_window(probe, "Kestrovane"), static_cast<Window>(None));
  Widget label = kvtest::find_widget(top(), "pix_KV");
  ASSERT_NE(label, nullptr);
  unsigned char type = 0;
  XtVaGetValues(label, XmNlabelType, &type, nullptr);
  EXPECT_EQ(type, XmPIXMAP);
  kv::closeSplash();
  EXPECT_TRUE(kvtest::wait_window_gone(probe, "Kestrovane", 2s));
  XCloseDisplay(probe);
}

TEST_F(XSession, AboutBoxShowsTheAboutTextWithOnlyAnOkButton) {
  start();
  kv::aboutDialog(top(), 1);
  Widget box = kv::about_dialog_widget();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(box); }, 3s));
  EXPECT_EQ(kvtest::message_text(box), kv::get_about_text());
  EXPECT_EQ(kvtest::label_text(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON)), "OK");
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON)));
  // Created once and kept.
  kv::aboutDialog(top(), 1);
  EXPECT_EQ(kv::about_dialog_widget(), box);
}

}  // namespace
