// Fonts, the help window, the error handlers and the small widgets under a private Xvfb.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>

#include "client/trace.h"
#include "common/lists.h"
#include "nls/nls.h"
#include "xui/xerrors.h"
#include "xui/xfonts.h"
#include "xui/xhelp.h"
#include "xui/xwidgets.h"
#include "xui_fixture.h"

namespace {

using kvtest::XSession;
using namespace std::chrono_literals;

// In this font name the height is 14 pixels and the average width 60 tenths of a pixel, so a
// character cell is 6 pixels wide.
const char* const kLetterGothic = "-Monotype-Letter Gothic MT-Bold-R-Normal--14-140-75-75-C-60-iso8859-1";

// Measures in pixels. The string carries the tag "normal", which selects the font list entry of
// that tag, so lists passed here need a usable font under it.
int text_width(XmFontList list, const char* text) {
  XmString s = XmStringCreate(const_cast<char*>(text), const_cast<char*>("normal"));
  Dimension w = XmStringWidth(list, s);
  XmStringFree(s);
  return w;
}

// A bold name falls back to fixed bold, then fixed medium, at the same pixel height; a regular one
// goes straight to medium. A name that is not in the long form, such as "9x15", is followed only
// by "fixed", and "fixed" itself is not repeated.
TEST(FontFallbackChain, EndsInFixedAndTriesTheSameCellFirst) {
  EXPECT_EQ(kv::font_fallback_chain(kLetterGothic),
            (std::vector<std::string>{kLetterGothic, "-misc-fixed-bold-r-*--14-*-*-*-*-*-iso8859-1",
                                      "-misc-fixed-medium-r-*--14-*-*-*-*-*-iso8859-1", "fixed"}));
  EXPECT_EQ(kv::font_fallback_chain("-monotype-letter gothic mt-regular-r-normal--10-100-75-75-c-40-iso8859-1"),
            (std::vector<std::string>{"-monotype-letter gothic mt-regular-r-normal--10-100-75-75-c-40-iso8859-1",
                                      "-misc-fixed-medium-r-*--10-*-*-*-*-*-iso8859-1", "fixed"}));
  EXPECT_EQ(kv::font_fallback_chain("9x15"), (std::vector<std::string>{"9x15", "fixed"}));
  EXPECT_EQ(kv::font_fallback_chain("fixed"), (std::vector<std::string>{"fixed"}));
  EXPECT_EQ(kv::font_fallback_chain(""), (std::vector<std::string>{"fixed"}));
}

// Without the aliases the server cannot resolve the Letter Gothic name, which forces the fallback
// path.
class NoLetterGothic : public XSession {
 protected:
  kvtest::Xvfb::Options server_options() override {
    kvtest::Xvfb::Options o;
    o.font_aliases = false;
    return o;
  }
};

TEST_F(NoLetterGothic, MissingFontStillDrawsVisibleText) {
  start();
  // Checks the precondition first: if the server had the font, the rest would pass without any
  // fallback.
  ASSERT_EQ(XLoadQueryFont(dpy(), kLetterGothic), nullptr) << "the server should lack the font here";
  XmFontList list = kv::getFontList(kLetterGothic);
  ASSERT_NE(list, nullptr);
  EXPECT_GT(text_width(list, "W"), 0);
  // Cached under the name: the same list again.
  EXPECT_EQ(kv::getFontList(kLetterGothic), list);
  // Neither of the two fonts exists, so both tags need a fallback; the width of a string tagged
  // "underline" shows that the second entry got one too.
  XmFontList panel = kv::loadFontList("Printer#1", "-nosuch-font-regular-r-normal--10-100-75-75-c-40-iso8859-1",
                                      "normal", "-nosuch-font-underscore-r-normal--10-100-75-75-c-40-iso8859-1",
                                      "underline");
  ASSERT_NE(panel, nullptr);
  XmString u = XmStringCreate(const_cast<char*>("W"), const_cast<char*>("underline"));
  EXPECT_GT(XmStringWidth(panel, u), 0);
  XmStringFree(u);
  // A label given the list measures its text.
  Widget label = XtVaCreateManagedWidget("statusLine", xmLabelWidgetClass, top(), XmNfontList, list, nullptr);
  // The label is created without this text and must resize when it is set. With 17 characters, a
  // width above 20 pixels can only come from measured glyphs.
  XmString s = XmStringCreate(const_cast<char*>("Total printers: 3"), const_cast<char*>("normal"));
  XtVaSetValues(label, XmNlabelString, s, nullptr);
  XmStringFree(s);
  EXPECT_GT(kvtest::widget_geometry(label).width, 20);
}

// Four characters at 6 pixels each give the expected 24.
TEST_F(XSession, AliasedLetterGothicIsUsedAsNamed) {
  start();
  XmFontList list = kv::getFontList(kLetterGothic);
  ASSERT_NE(list, nullptr);
  // The harness maps the name onto 6x13 bold: the cell of the named face.
  EXPECT_EQ(text_width(list, "WWWW"), 24);
}

// An empty list must not open an empty window: the placeholder text takes the place of the lines.
TEST_F(XSession, HelpWithoutLinesSaysSo) {
  start();
  kv::show_help_lines({});
  Widget text = kv::help_text_widget();
  ASSERT_NE(text, nullptr);
  char* t = XmTextGetString(text);
  EXPECT_STREQ(t, "No Help is Available");
  XtFree(t);
  // Mapping a window takes a round trip through the server, so events are pumped until it is
  // viewable, for at most 3 seconds.
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(text); }, 3s));
  EXPECT_EQ(XtName(kv::help_shell_widget()), std::string("Kestrovane_Help"));
}

// Goes through the front end's show_help hook with a help node rather than calling show_help_lines
// directly. Every line, the last included, ends with a newline in the text widget.
TEST_F(XSession, HelpNodeShowsEveryLineAndIsReusedAfterOk) {
  start();
  kv::string_array lines;
  lines.items = {"first line", "second line"};
  kv::node_ptr n = kv::new_node(kv::NODE_HELP, std::make_shared<kv::string_array>(lines), "help");
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(kv::x_front_end().show_help);
  EXPECT_EQ(kv::x_front_end().show_help(n.get()), 1);
  Widget shell = kv::help_shell_widget();
  char* t = XmTextGetString(kv::help_text_widget());
  EXPECT_STREQ(t, "first line\nsecond line\n");
  XtFree(t);
  Widget ok = kvtest::find_widget(shell, "OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(kvtest::label_text(ok), "OK");
  // Runs the button's callbacks directly, so no pointer event has to be simulated.
  XtCallCallbacks(ok, XmNactivateCallback, nullptr);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return !kvtest::is_viewable(kv::help_text_widget()); }, 3s));
  // The same shell must come back after OK, which shows that OK hides the window instead of
  // destroying it. The text is replaced, not appended to.
  kv::show_help_lines({"again"});
  EXPECT_EQ(kv::help_shell_widget(), shell);
  t = XmTextGetString(kv::help_text_widget());
  EXPECT_STREQ(t, "again\n");
  XtFree(t);
}

// Sets the trace level for one scope. The member initialiser saves the old level before the
// constructor body changes it, and the destructor restores it even when an ASSERT leaves the test
// early.
struct TraceOn {
  uint32_t saved = kv::debug_level;
  explicit TraceOn(uint32_t level) { kv::debug_level = level; }
  ~TraceOn() { kv::debug_level = saved; }
};

// An Xlib error handler must not send requests to the display, so it cannot open a message window
// itself. The test therefore expects one queued entry and an untouched sink until the event loop
// runs.
TEST_F(XSession, XErrorIsOnlyQueuedInsideTheHandlerAndShownFromTheLoop) {
  start();
  kv::installXErrorHandlers();
  std::vector<std::string> shown;
  kv::set_x_message_sink([&](const std::string& text) { shown.push_back(text); });
  TraceOn trace(1);
  XMapWindow(dpy(), 0x3fffff);  // no such window
  // Requests are buffered and errors arrive asynchronously; the round trip makes sure the handler
  // has run before the checks below.
  XSync(dpy(), False);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(kv::queued_x_errors(), 1u);
  char text[1024];
  // The expected message is built from the server library's own wording, so the test does not
  // depend on its exact text.
  XGetErrorText(dpy(), BadWindow, text, sizeof text);
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return !shown.empty(); }, 3s));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], kv::nls_message(769, text));
}

// The same failing request as in the traced case, plus a toolkit warning, at level 0: nothing may
// be queued and nothing shown.
TEST_F(XSession, XErrorsAndWarningsAreSilentWithoutTracing) {
  start();
  kv::installXErrorHandlers();
  std::vector<std::string> shown;
  kv::set_x_message_sink([&](const std::string& text) { shown.push_back(text); });
  TraceOn trace(0);
  XMapWindow(dpy(), 0x3fffff);
  XSync(dpy(), False);
  XtAppWarning(app(), "careful");
  // Nothing arriving cannot be waited for, so the loop gets a fixed time in which a wrongly queued
  // message would appear.
  kvtest::pump(app(), 100ms);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(kv::queued_x_errors(), 0u);
}

// The handler adds the "Xt WARNING: " prefix and the closing newline to the text.
TEST_F(XSession, XtWarningWithTracingReachesTheMessageWindow) {
  start();
  kv::installXErrorHandlers();
  std::vector<std::string> shown;
  kv::set_x_message_sink([&](const std::string& text) { shown.push_back(text); });
  TraceOn trace(1);
  XtAppWarning(app(), "careful");
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return !shown.empty(); }, 3s));
  EXPECT_EQ(shown, std::vector<std::string>{"Xt WARNING: careful\n"});
}

// EXPECT_EXIT runs the block in a child process. The fixture's throwing exit function is taken out
// there first, so that the child really ends and its status and standard error can be checked.
TEST_F(XSession, XtErrorEndsTheProgramThroughTheExitRoutine) {
  start();
  kv::installXErrorHandlers();
  EXPECT_EXIT(
      {
        kv::detail::set_exit_function(nullptr);
        XtAppError(app(), "boom");
      },
      ::testing::ExitedWithCode(255), "Xt ERROR: boom");
}

TEST_F(XSession, IconWindowTwiceKeepsOneShellAndReplacesTheButton) {
  start();
  Widget shell = XtVaCreatePopupShell("shellWindow", topLevelShellWidgetClass, top(), XmNwidth, 100, XmNheight,
                                      100, nullptr);
  Pixmap p = XCreatePixmap(dpy(), DefaultRootWindow(dpy()), 50, 48, DefaultDepth(dpy(), 0));
  // A null previous button means there is none to replace yet; the second call passes the first
  // button back, and its holder shell must be kept.
  Widget first = kv::setIconWindow(shell, nullptr, p, 50, 48);
  Widget holder = XtParent(first);
  Widget second = kv::setIconWindow(shell, first, p, 50, 48);
  kvtest::pump(app(), 50ms);
  EXPECT_EQ(XtParent(second), holder);
  EXPECT_EQ(XtName(holder), std::string("iconwindow"));
  // Popup shells hang on the popup list of their parent, so a duplicate holder would be counted
  // here.
  int shells = 0;
  for (Cardinal i = 0; i < shell->core.num_popups; ++i)
    if (std::string(XtName(shell->core.popup_list[i])) == "iconwindow") ++shells;
  EXPECT_EQ(shells, 1);
  EXPECT_EQ(kvtest::find_widget(holder, "ICONWINDOW"), second);
}

// A second error while the box is up reuses it and changes its message; OK destroys it and clears
// the stored widget, so error_dialog_widget returns null again.
TEST_F(XSession, SharedErrorDialogIsOneAndOkDestroysIt) {
  start();
  kv::showErrorDialog(top(), "first");
  Widget d = kv::error_dialog_widget();
  ASSERT_NE(d, nullptr);
  kv::showErrorDialog(top(), "second");
  EXPECT_EQ(kv::error_dialog_widget(), d);
  EXPECT_EQ(kvtest::message_text(d), "second");
  // The cancel button still exists as a child of the box; it is only unmanaged and so not
  // displayed.
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(d, XmDIALOG_CANCEL_BUTTON)));
  // The box's buttons are gadgets: the harness walks past them.
  EXPECT_EQ(kvtest::find_widget(top(), "no such widget"), nullptr);
  XtCallCallbacks(d, XmNokCallback, nullptr);
  kvtest::pump(app(), 50ms);
  EXPECT_EQ(kv::error_dialog_widget(), nullptr);
}

TEST_F(XSession, InvertColorsSwapsTheShadowsOfTheFirstWidgetAndRestoresThem) {
  start();
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top(), nullptr);
  Widget a = XtVaCreateManagedWidget("a", xmPushButtonWidgetClass, form, nullptr);
  // Motif derives shadow colours from the background, so a black one gives this button shadows of
  // its own. That makes it visible below when it takes over the first button's colours.
  Widget b = XtVaCreateManagedWidget("b", xmPushButtonWidgetClass, form, XmNbackground,
                                     BlackPixel(dpy(), DefaultScreen(dpy())), nullptr);
  // Returns the top shadow first, then the bottom one, so a swap shows up as the pair reversed.
  auto shadows = [](Widget w) {
    Pixel top = 0, bottom = 0;
    XtVaGetValues(w, XmNtopShadowColor, &top, XmNbottomShadowColor, &bottom, nullptr);
    return std::pair<Pixel, Pixel>(top, bottom);
  };
  const auto [top_a, bottom_a] = shadows(a);
  ASSERT_NE(top_a, bottom_a);
  kv::invertColors(a, 2);  // only reads the colours
  EXPECT_EQ(shadows(a), std::make_pair(top_a, bottom_a));
  // Mode 1 swaps the two shadows and mode 0 puts them back, which gives the pressed and released
  // looks.
  kv::invertColors(a, 1);
  EXPECT_EQ(shadows(a), std::make_pair(bottom_a, top_a));
  kv::invertColors(a, 0);
  EXPECT_EQ(shadows(a), std::make_pair(top_a, bottom_a));
  // Every later widget gets the first widget's colours.
  kv::invertColors(b, 1);
  EXPECT_EQ(shadows(b), std::make_pair(bottom_a, top_a));
  kv::setInsensitive(b);
  EXPECT_FALSE(XtIsSensitive(b));
  kv::setSensitive(b);
  EXPECT_TRUE(XtIsSensitive(b));
}

TEST_F(XSession, LabelAndArrowMakers) {
  start();
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top(), nullptr);
  // Empty text becomes a single blank in the label, while the widget's name stays empty.
  Widget empty = kv::createLabel(form, "", 0, XmALIGNMENT_BEGINNING, nullptr, 0);
  EXPECT_EQ(kvtest::label_text(empty), " ");
  EXPECT_EQ(XtName(empty), std::string(""));
  // Picture 1 not loaded: the text.
  Widget text = kv::createLabel(form, "Name", 1, XmALIGNMENT_END, nullptr, 0);
  EXPECT_EQ(kvtest::label_text(text), "Name");
  // The arrow's direction is chosen by a character code: '.' points right and '/' points left.
  const struct {
    int code;
    unsigned char direction;
  } arrows[] = {{'.', XmARROW_RIGHT}, {'/', XmARROW_LEFT}};
  for (const auto& a : arrows) {
    Widget b = kv::createArrowButton(form, "NEXT", nullptr, 0, [](Widget, XtPointer, XtPointer) {}, a.code);
    unsigned char dir = 0;
    XtVaGetValues(b, XmNarrowDirection, &dir, nullptr);
    // The code is an int, so a failure prints 46 or 47 rather than the character.
    EXPECT_EQ(dir, a.direction) << a.code;
  }
}

}  // namespace
