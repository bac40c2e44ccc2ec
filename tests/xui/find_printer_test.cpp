// The Find Printer dialog against the simulated server on a private Xvfb: a printer found by
// host name, nickname and address, the port chosen from the picture's popup, every refusal with
// its message, what is opened, the picture buttons' hover pictures and bubbles, one message
// dialog at a time, and a dialog that cannot be made.
#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/ToggleBG.h>

#include <map>

#include "panel_fixture.h"
#include "xui/find_printer.h"
#include "xui/pixmap_cache.h"

namespace {

using namespace std::chrono_literals;
using namespace kv;

// lab1 and office2 on port 1, dark3 without a bidirectional port, two4 on port 2.
const char* kSite = R"(
printer lab1 adapter 1:127.0.60.5:1 name "lab1" desc "Laser in the lab" read public write public model 8 type 2 features 0x11ff
status lab1 kind 1 state 0 value 0
panel lab1 rows 2 cols 16 line "READY" line "LAB" lock 3 led 0 1
printer office2 adapter 1:127.0.60.6:1 name "office2" desc "Office laser" read public write public model 8 type 2 features 0x11ff
status office2 kind 1 state 0 value 0
panel office2 rows 2 cols 16 line "READY" line "OFFICE" lock 3 led 0 1
printer dark3 adapter 1:127.0.60.7:1 name "dark3" desc "No way back" read public write public model 8 type 2 features 0x0001
status dark3 kind 1 state 0 value 0
printer two4 adapter 1:127.0.60.8:2 name "two4" desc "Second port" read public write public model 8 type 2 features 0x11ff
status two4 kind 1 state 0 value 0
panel two4 rows 2 cols 16 line "READY" line "PORT TWO" lock 3 led 0 1
)";

class FindPrinter : public kvtest::PanelSession {
 protected:
  std::vector<int> views;

  void SetUp() override {
    PanelSession::SetUp();
    // Names are answered from the test's table: nothing is asked of a name server.
    detail::set_search_resolver([](const std::string& name) -> std::optional<std::string> {
      static const std::map<std::string, std::string> hosts = {{"printhost", "127.0.60.6"},
                                                               {"localhost", "127.0.0.1"}};
      auto it = hosts.find(name);
      if (it == hosts.end()) return std::nullopt;
      return it->second;
    });
  }
  // The hooks are global and would reach into later tests, so they are cleared before the session
  // is taken down.
  void TearDown() override {
    detail::set_search_resolver(nullptr);
    detail::set_search_alloc_fails(nullptr);
    PanelSession::TearDown();
  }
  // Starts the program against a scenario and waits until the given number of rows is there; the
  // default 4 matches the printers in kSite. Zero rows give nothing to wait for, so the loop is
  // then run for one second.
  void open_site(const std::string& scenario = kSite, int rows = 4) {
    start_against(scenario);
    if (rows)
      ASSERT_TRUE(wait_rows(rows));
    else
      kvtest::pump(app(), 1s);
    // A view is recorded and not built. Because view_open always answers no, another search for
    // the same printer would ask for its view again.
    main_parts().build_view = [this](printer_record* p) { views.push_back(p->number); };
    main_parts().view_open = [](printer_record*) { return false; };
  }
  Widget dialog() { return detail::last_search_dialog(); }
  Widget named(const std::string& name) { return kvtest::find_widget(dialog(), name); }
  // Calls the callback directly on the main shell. The short pump lets the new dialog settle
  // before a test uses it.
  void open_dialog() {
    PrinterSearchCallback(getMainShell());
    ASSERT_NE(dialog(), nullptr);
    kvtest::pump(app(), 100ms);
  }
  void choose(const std::string& toggle_name) {
    Widget t = named(toggle_name);
    ASSERT_NE(t, nullptr) << toggle_name;
    // The last True makes the toggle call its value-changed callbacks, as a click would; without
    // it the dialog would not react to the new state.
    XmToggleButtonGadgetSetState(t, True, True);
  }
  void untick(const std::string& toggle_name) {
    Widget t = named(toggle_name);
    ASSERT_NE(t, nullptr) << toggle_name;
    XmToggleButtonGadgetSetState(t, False, True);
  }
  // The key field, then the four octet fields once made.
  std::vector<Widget> text_fields() {
    std::vector<Widget> out;
    // The key field and the octet fields are all named "address", so they are told apart by their
    // order alone. Other code relies on index 0 being the key and 1 to 4 the octets.
    Widget input = named("search_rowcol");
    WidgetList children = nullptr;
    Cardinal n = 0;
    XtVaGetValues(input, XmNchildren, &children, XmNnumChildren, &n, nullptr);
    for (Cardinal i = 0; i < n; ++i)
      if (std::string(XtName(children[i])) == "address") out.push_back(children[i]);
    return out;
  }
  // at() throws if the field is not there, which fails the test and avoids an access out of range.
  void type_key(const std::string& key) { XmTextSetString(text_fields().at(0), const_cast<char*>(key.c_str())); }
  void type_octets(const std::vector<std::string>& octets) {
    std::vector<Widget> f = text_fields();
    // Key field plus four octets. The octet fields exist only once "IP Address" has been chosen,
    // so that must come first.
    ASSERT_EQ(f.size(), 5u);
    // Shifted by one to pass over the key field: octets[0] goes into f[1].
    for (size_t i = 0; i < 4; ++i) XmTextSetString(f[i + 1], const_cast<char*>(octets[i].c_str()));
  }
  // Press the right button on the picture, drag onto the item, let go: the menu is posted while
  // the button is held.
  void choose_port(char port) {
    Widget pic = named("pic");
    ASSERT_NE(pic, nullptr);
    kvtest::pump(app(), 100ms);
    auto [x, y] = centre(pic);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "3"}));
    // The menu item exists before the menu is shown, so finding it is not enough; the wait below
    // is for it to become viewable.
    Widget item = kvtest::find_widget(pic, std::string("Port# ") + port);
    ASSERT_NE(item, nullptr);
    // The result is kept and not asserted at once. An early return would leave the right button
    // held down on the server, so the button is released before the check.
    const bool posted = kvtest::pump_until(app(), [&] { return kvtest::is_viewable(item); }, 5s);
    // The centre is taken after the wait, when the menu has its place on the screen.
    auto [ix, iy] = centre(item);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(ix), std::to_string(iy), "mouseup", "3"}));
    ASSERT_TRUE(posted);
    kvtest::pump_until(app(), [&] { return detail::search_port() == port; }, 5s);
    EXPECT_EQ(detail::search_port(), port);
    // The widget keeps the name "Port# 1" whatever is chosen, while its text follows the port:
    // message 2609 for port 1, 2610 for 2 and 2611 for 3.
    EXPECT_EQ(kvtest::label_text(named("Port# 1")), nls_message(port == '1' ? 2609 : port == '2' ? 2610 : 2611));
  }
  void search() {
    Widget b = named("Search");
    ASSERT_NE(b, nullptr);
    // Hands the callbacks the structure a real push of the button brings, with one click counted.
    XmPushButtonCallbackStruct cb{};
    cb.reason = XmCR_ACTIVATE;
    cb.click_count = 1;
    XtCallCallbacks(b, XmNactivateCallback, &cb);
    kvtest::pump(app(), 100ms);
  }
  void cancel() {
    // The widget is looked up by its name as spelled here, so the spelling has to match the one in
    // the dialog.
    Widget b = named("Cancle");
    ASSERT_NE(b, nullptr);
    XtCallCallbacks(b, XmNactivateCallback, nullptr);
    kvtest::pump(app(), 50ms);
    // The dialog must be gone, so that the next open_dialog starts from a new one with its
    // defaults.
    EXPECT_EQ(dialog(), nullptr);
  }
  std::string mesg_text() {
    Widget m = detail::search_message_dialog();
    return m ? kvtest::message_text(m) : "<none>";
  }
  std::string mesg_title() {
    Widget m = detail::search_message_dialog();
    if (!m) return "<none>";
    XmString t = nullptr;
    // The title comes back as a copy and is freed below. XtFree accepts null, so it needs no test
    // when the conversion gave no text.
    XtVaGetValues(m, XmNdialogTitle, &t, nullptr);
    std::string s;
    char* text = nullptr;
    if (t && XmStringGetLtoR(t, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) && text) s = text;
    XtFree(text);
    if (t) XmStringFree(t);
    return s;
  }
  std::vector<std::string> open_panels() {
    std::vector<std::string> out;
    // Goes through the site's printers in a fixed order, so a test can compare the whole list and
    // also notices a panel that should not have opened.
    for (const char* name : {"lab1", "office2", "dark3", "two4"})
      if (panel_board(name)) out.push_back(name);
    return out;
  }
  void close_panels() {
    for (const char* name : {"lab1", "office2", "dark3", "two4"})
      if (panel_board(name)) closePanelWindow(printer_named(name));
  }
};

struct search_case {
  const char* what;
  const char* mode;  // toggle name: "Host Name", "Nick Name" or "IP Address"
  std::string key;
  // When filled, these are typed and key is left unused; an empty list means that key is typed.
  std::vector<std::string> octets;
  char port;
  const char* opens;  // the printer whose panel opens, or null
  std::string message, title;
};

TEST_F(FindPrinter, EachKeyFindsItsPrinterAndEveryMissIsSaidWhy) {
  open_site();
  const std::string not_found = nls_message(2620), invalid = nls_message(2616);
  // A miss has a reason of its own. lab1 sits on port 1, so searching for it on port 2 gives
  // message 2617 followed by "1", the port where it was found. An octet of 256 gives message 2614,
  // while an empty or non-numeric one gives 2615; both repeat the address as typed, as in
  // "127..60.5".
  const std::vector<search_case> cases = {
      {"a host name that resolves to a printer's address", "Host Name", "printhost", {}, '1', "office2", "", ""},
      {"an address typed as host name", "Host Name", "127.0.60.5", {}, '1', "lab1", "", ""},
      {"a nickname", "Nick Name", "office2", {}, '1', "office2", "", ""},
      {"a nickname typed in host-name mode still matches", "Host Name", "lab1", {}, '1', "lab1", "", ""},
      {"an address in its octets", "IP Address", "", {"127", "0", "60", "6"}, '1', "office2", "", ""},
      {"a printer on another port", "Nick Name", "two4", {}, '2', "two4", "", ""},
      {"nobody of that name", "Host Name", "nobody", {}, '1', nullptr, nls_message(2619), not_found},
      {"an empty key names nobody", "Nick Name", "", {}, '1', nullptr, nls_message(2619), not_found},
      {"found only on another port", "Nick Name", "lab1", {}, '2', nullptr, nls_message(2617) + "1", not_found},
      {"a printer without a way back", "Nick Name", "dark3", {}, '1', nullptr, nls_message(2618), nls_message(2621)},
      {"an octet above 255", "IP Address", "", {"127", "256", "0", "1"}, '1', nullptr,
       nls_message(2614) + "127.256.0.1", invalid},
      {"an empty octet", "IP Address", "", {"127", "", "60", "5"}, '1', nullptr, nls_message(2615) + "127..60.5",
       invalid},
      {"an octet that is no number", "IP Address", "", {"127", "0", "6x", "5"}, '1', nullptr,
       nls_message(2615) + "127.0.6x.5", invalid},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new dialog for every case, so mode and port start from the defaults and nothing typed
    // earlier is left.
    open_dialog();
    choose(c.mode);
    if (c.octets.empty())
      type_key(c.key);
    else
      type_octets(c.octets);
    // Port 1 is the default, so the popup is used only for the cases on another port.
    if (c.port != '1') choose_port(c.port);
    search();
    if (c.opens) {
      // Compares the full list, so exactly one panel may be open, and it must be the right one.
      EXPECT_EQ(open_panels(), std::vector<std::string>{c.opens});
      EXPECT_EQ(get_current_printer(), printer_named(c.opens)->number);
      EXPECT_EQ(detail::search_message_dialog(), nullptr) << mesg_text();
    } else {
      EXPECT_TRUE(open_panels().empty());
      EXPECT_EQ(mesg_text(), c.message);
      EXPECT_EQ(mesg_title(), c.title);
    }
    // The defaults open the panel only.
    EXPECT_TRUE(views.empty());
    // An open panel would otherwise turn up in the next case's list.
    close_panels();
    cancel();
  }
}

TEST_F(FindPrinter, GraphicsAloneOpensTheViewAndNotThePanel) {
  open_site();
  open_dialog();
  // The toggles are named by their message texts. 2603 stands for the panel, which is on by
  // default, and 2604 for the graphic view, which is off.
  untick(nls_message(2603));
  choose(nls_message(2604));
  choose("Nick Name");
  type_key("office2");
  search();
  EXPECT_EQ(views, std::vector<int>{printer_named("office2")->number});
  EXPECT_TRUE(open_panels().empty());
  // The found printer becomes the current one even though no panel was opened for it.
  EXPECT_EQ(get_current_printer(), printer_named("office2")->number);
  // Both chosen: both open.
  choose(nls_message(2603));
  type_key("lab1");
  search();
  // views still holds office2 from the first search, so one more entry makes two.
  EXPECT_EQ(views.size(), 2u);
  EXPECT_EQ(open_panels(), std::vector<std::string>{"lab1"});
  close_panels();
}

TEST_F(FindPrinter, ASecondFindOfAnOpenPanelRaisesItAndLeavesTheRowsButtonPressed) {
  open_site();
  open_dialog();
  // No mode is chosen here, so the search runs in the one the dialog starts with.
  type_key("lab1");
  search();
  ASSERT_EQ(open_panels(), std::vector<std::string>{"lab1"});
  Widget board = panel_board("lab1");
  search();
  EXPECT_EQ(panel_board("lab1"), board) << "still the same window";
  EXPECT_EQ(sim->counter("req.2.5"), 0u);
  // The dialog goes; the row's button is what stands for the open window.
  cancel();
  // The button belongs to the row in the main window, so it can still be looked at after the
  // dialog has gone.
  Widget state = find_printer_row(printer_named("lab1")->number)->state_button;
  Pixel top_open = 0;
  XtVaGetValues(state, XmNtopShadowColor, &top_open, nullptr);
  closePanelWindow(printer_named("lab1"));
  Pixel top_closed = 0;
  XtVaGetValues(state, XmNtopShadowColor, &top_closed, nullptr);
  // The actual colours depend on the display, so the test checks only that the button looks
  // different once the panel is closed.
  EXPECT_NE(top_open, top_closed);
}

TEST_F(FindPrinter, OneMessageDialogAtATime) {
  open_site();
  open_dialog();
  // Covers a different message replacing the previous one as well as the same message twice in a
  // row. No message is dismissed between the searches, so dialogs would pile up if they were not
  // replaced.
  for (const char* key : {"nobody", "dark3", "nobody", "nobody"}) {
    choose("Nick Name");
    type_key(key);
    search();
  }
  // Message dialogs hang off the dialog's form.
  int mesgs = 0;
  Widget form = named("main_window");
  // Reads the popup list from the widget's private core part. Xt destroys widgets in two phases,
  // so a dialog already on its way out can still be listed and is not counted.
  for (Cardinal i = 0; i < form->core.num_popups; ++i)
    if (!form->core.popup_list[i]->core.being_destroyed) ++mesgs;
  EXPECT_EQ(mesgs, 1);
  // OK takes it away.
  Widget m = detail::search_message_dialog();
  ASSERT_NE(m, nullptr);
  // Goes through the OK button's own callbacks, as a press would, and not through the message
  // box's.
  XtCallCallbacks(XmMessageBoxGetChild(m, XmDIALOG_OK_BUTTON), XmNactivateCallback, nullptr);
  kvtest::pump(app(), 50ms);
  EXPECT_EQ(detail::search_message_dialog(), nullptr);
  cancel();
}

TEST_F(FindPrinter, TheAddressModeStaysUntilAnotherModeIsChosen) {
  open_site();
  open_dialog();
  choose("Host Name");
  // This key is left in its field while the address mode hides it; the last search of the test
  // depends on it.
  type_key("no-such-host");
  choose("IP Address");
  type_octets({"127", "0", "60", "5"});
  search();
  ASSERT_EQ(open_panels(), std::vector<std::string>{"lab1"});
  close_panels();
  // The octets are what is shown, so a second search uses them again.
  type_octets({"127", "0", "60", "6"});
  search();
  // lab1 was closed before this search, so office2 alone shows that the new octets were used.
  EXPECT_EQ(open_panels(), std::vector<std::string>{"office2"});
  close_panels();
  // Back to names: the key field again.
  choose("Nick Name");
  EXPECT_TRUE(XtIsManaged(text_fields().at(0)));
  // The octet fields are unmanaged and not destroyed, which is why text_fields still finds them at
  // index 1.
  EXPECT_FALSE(XtIsManaged(text_fields().at(1)));
  EXPECT_EQ(kvtest::label_text(named("prompt")), nls_message(2612));
  search();
  EXPECT_EQ(mesg_text(), nls_message(2619)) << "the key field still says no-such-host";
  cancel();
}

TEST_F(FindPrinter, AnEmptyServerSaysSo) {
  // An empty scenario has no printers, so no rows are waited for.
  open_site("", 0);
  open_dialog();
  type_key("lab1");
  search();
  // With no printers at all the message is 2626 and not the 2619 of an unknown name, though both
  // share the title 2620.
  EXPECT_EQ(mesg_text(), nls_message(2626));
  EXPECT_EQ(mesg_title(), nls_message(2620));
  cancel();
}

TEST_F(FindPrinter, PictureButtonsChangeUnderThePointerWithTheirBubbles) {
  open_site();
  open_dialog();
  Widget search_button = named("Search"), pic = named("pic");
  struct hover_case {
    Widget w;
    const char* idle;
    const char* hover;
    // Name of the widget inside the bubble that carries the text; the picture's bubble uses "bh"
    // where the two buttons use "label".
    const char* label;
    int message;
  };
  const hover_case cases[] = {
      {search_button, "search_idle", "search_start", "label", 2606},
      {named("Cancle"), "search_cancel_red", "search_cancel_yellow", "label", 2607},
      {pic, "search_port_gray", "search_port_yellow", "bh", 2608},
  };
  // Pictures are compared by their pixmap ids. This works because getPixmap gives the same pixmap
  // again for the same name, so another lookup with the same arguments can serve as the expected
  // value.
  auto picture = [](Widget w) {
    Pixmap p = None;
    XtVaGetValues(w, XmNlabelPixmap, &p, nullptr);
    return p;
  };
  for (const hover_case& c : cases) {
    SCOPED_TRACE(c.hover);
    EXPECT_EQ(picture(c.w), getPixmap(c.w, icons_dir(), c.idle, nullptr, nullptr));
    ASSERT_TRUE(move_to(c.w));
    // The bubble does not come at once, so the loop is run until it appears, for at most five
    // seconds. By then the picture must have changed as well.
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::find_widget(dialog(), "Bubble_Help") != nullptr; }, 5s));
    EXPECT_EQ(picture(c.w), getPixmap(c.w, icons_dir(), c.hover, nullptr, nullptr));
    Widget bubble = kvtest::find_widget(dialog(), "Bubble_Help");
    EXPECT_EQ(kvtest::label_text(kvtest::find_widget(bubble, c.label)), nls_message(c.message));
    // Moves the pointer off the buttons. The wait for the bubble to vanish comes before the idle
    // picture is checked, since the leave event must be handled first.
    ASSERT_TRUE(xdotool({"mousemove", "5", "900"}));
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::find_widget(dialog(), "Bubble_Help") == nullptr; }, 5s));
    EXPECT_EQ(picture(c.w), getPixmap(c.w, icons_dir(), c.idle, nullptr, nullptr));
  }
  cancel();
}

TEST_F(FindPrinter, ADialogThatCannotBeMadeIsReportedAndTheProgramGoesOn) {
  open_site();
  // Makes the dialog report a failed allocation while it is being built.
  detail::set_search_alloc_fails([] { return true; });
  // In use Xt calls this from C code, which has no handler for an exception, so the failure must
  // end inside the callback.
  EXPECT_NO_THROW(PrinterSearchCallback(getMainShell()));
  EXPECT_EQ(dialog(), nullptr);
  bool reported = false;
  // Searches the recorded messages without fixing their number or order, since the session may
  // have shown others.
  for (const kvtest::ShownMessage& m : kvtest::hooks().messages)
    reported = reported || (m.code == "IME" && m.text.find("Memory allocation error") != std::string::npos);
  EXPECT_TRUE(reported) << messages();
  // With the hook removed the dialog must open normally, which shows that the failed attempt left
  // nothing behind that blocks the next one.
  detail::set_search_alloc_fails(nullptr);
  open_dialog();
  cancel();
}

// Runs without the fixture, so the test's name table is not installed and localhost is looked up
// by the system. An empty name and a null pointer both give no address.
TEST(HostToDottedAddress, LiteralsStandAndNamesResolveFromTheHostsFile) {
  EXPECT_EQ(hostToDottedAddress("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(hostToDottedAddress("localhost"), "127.0.0.1");
  EXPECT_EQ(hostToDottedAddress(""), std::nullopt);
  EXPECT_EQ(hostToDottedAddress(nullptr), std::nullopt);
}

}  // namespace
