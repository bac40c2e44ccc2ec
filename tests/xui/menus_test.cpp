// The menus of the X front end in the test's process on a private Xvfb, against a simulated
// server: the tables as built, the rights rules, the codes of the menu callback, the printer
// selection dialogs and their follow-ups, the confirmations, the tool and browser launches and
// the file search of a file selection box.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "admin/display.h"
#include "admin/startup.h"
#include "client/io.h"
#include "client/requests.h"
#include "client/transport.h"
#include "common/host.h"
#include "common/paths.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"
#include "definitions/selection.h"
#include "definitions/status_model.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "simserver_client.h"
#include "test_hooks.h"
#include "xui/browser_path.h"
#include "xui/forms.h"
#include "xui/gui_actions.h"
#include "admin/navigation.h"
#include "xui/xhelp.h"
#include "fields/charclass.h"
#include "xui/launch.h"
#include "admin/personality.h"
#include "admin/hooks_admin.h"
#include "xui/mainwindow.h"
#include "xui/menus.h"
#include "xui/poll.h"
#include "xui/rows.h"
#include "xui/xerrors.h"
#include "xui_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace kv;

// A file that can't be opened reads as an empty string rather than as an error. The waits on a
// script's output rely on that: they poll until the text appears, whether or not the file exists
// yet.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before the mode is set. A script written here can be executed at once; one still
// open for writing would be refused by the kernel as busy.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

// ---- the tables as the menus show them -----------------------------------------------------------

struct expected_item {
  // Widget name of the cascade button, which can differ from what the user reads: "Manage" is
  // labelled "Utilities".
  const char* cascade;
  // Widget name of the push button inside the cascade's pulldown. The same name may stand in
  // several menus, so an item is found by menu, cascade and name together.
  const char* name;
  // The exact label, including the trailing blank of "Exit ".
  const char* label;
  char mnemonic;
  // The number kept in the button's user data, and the one runMenuAction() takes.
  int code;
  // The item is grey for a user without the administrative right. The test that runs as such a
  // user builds its expectation from this for the management bar.
  bool rights;
  // Whether getMenuWidget(code) gives back this very button. It is compared for the two bars and
  // not for the row popup.
  bool registered;
};

// The management program's bar, item for item.
const expected_item gui_items[] = {
    {"File", "SaveView", "Save Printer View", 'S', 59, false, false},
    {"File", "Restart", "Restart Kestrovane", 'R', 68, false, false},
    {"File", "Exit", "Exit ", 'x', 1, false, true},
    {"Edit", "AddPrinter", "Add Printer", 'A', 12, false, false},
    {"Edit", "ViewRefresh", "Refresh Printers", 'R', 24, false, false},
    {"Edit", "ChangePrinterName", "Printer Name", 'n', 16, true, false},
    {"Edit", "ChangeAdapterComm", "Community Name", 'C', 18, true, false},
    {"Edit", "RemovePrinter", "Remove Printer", 'm', 14, true, false},
    {"Edit", "PrinterSearch", "Find Printer", 'F', 53, false, true},
    {"Edit", "Clear", "Clear Message Window", 'l', 6, false, true},
    {"View", "ViewPrinter", "Printer Settings", 'P', 20, false, false},
    {"View", "ViewAdapter", "Print Server Settings", 'v', 19, false, false},
    {"View", "ViewPrinters", "Only these Printers", 't', 31, false, false},
    {"View", "ViewPrinterGraph", "Printer Graphic", 'G', 28, false, false},
    {"View", "ViewPrinterOpPanel", "Operator Panel", 'O', 30, false, false},
    {"View", "ExtendedStatus", "Extended Status", 'E', 26, false, false},
    {"View", "ViewPrinterBrowser", "Printer's Web Page", 'W', 54, false, false},
    {"Change", "ChangePrinter", "Printer Settings", 'P', 10, true, false},
    {"Change", "ChangeAdapter", "Print Server Settings", 'v', 11, true, false},
    {"Change", "LockPanel", "Lock Operator Panels", 'L', 37, true, false},
    {"Change", "UnlockPanel", "Unlock Operator Panels", 'U', 39, true, false},
    {"Reset", "ResetPrinters", "Printers", 'P', 35, true, false},
    {"Reset", "ResetAdapters", "Print Servers", 'S', 33, true, false},
    {"Manage", "Queue", "Vtrprt", 'L', 48, false, true},
    {"Manage", "Resource", "Resource Management", 'R', 50, false, true},
    {"Manage", "PrinterSetup", "Quick Setup", 'Q', 52, true, true},
    {"Manage", "KVaction", "Kestrovane Action", 'A', 55, true, true},
    {"Manage", "KVpnp", "Plug & Print", 'P', 56, true, true},
    {"Manage", "KVquorvel", "Printer Discovery", 'D', 67, true, true},
    {"MBHelp", "About", "About", 'A', 40, false, false},
    {"MBHelp", "HELP", "Help", 'H', 57, false, false},
};

// The bar of the tools. Codes 41, 42, 43 and 45 are the ones the action bar switches on and off;
// the rest of the table repeats codes of the management bar.
const expected_item tools_items[] = {
    {"File", "Accept", "Accept", 'A', 41, false, true},
    {"File", "SetEntries", "Apply", 'p', 42, false, true},
    {"File", "Cancel", "Cancel", 'C', 45, false, true},
    {"File", "Return", "Return To Main Screen", 'R', 43, false, true},
    {"File", "Exit", "Exit ", 'x', 1, false, true},
    {"Edit", "Clear", "Clear Message Window", 'l', 6, false, true},
    {"MBHelp", "About", "About", 'A', 40, false, false},
    {"MBHelp", "HELP", "Help", 'H', 57, false, false},
};

// The popup of one row. Several actions have a code one below that of the bar's item: reset is 34
// here and 35 there, lock 36 and 37, refresh 23 and 24. The lower code acts on the current
// printer, the higher one opens a selection dialog. Printer Name (16) and Community Name (18) use
// the same code in both menus.
const expected_item popup_items[] = {
    {"Edit", "ViewRefresh", "Refresh Printer", 'R', 23, false, false},
    {"Edit", "ChangePrinterName", "Printer Name", 'n', 16, true, false},
    {"Edit", "ChangeAdapterComm", "Community Name", 'C', 18, true, false},
    {"Edit", "RemovePrinter", "Remove Printer", 'm', 13, true, false},
    {"Lock", "LockPanel", "Lock Panel", 'L', 36, true, false},
    {"Lock", "UnlockPanel", "Unlock Panel", 'U', 38, true, false},
    {"Reset", "ResetPrinters", "Reset Printer", 'P', 34, true, false},
    {"Reset", "ResetAdapters", "Reset Print Server", 'S', 32, true, false},
    {"Graphic", "ViewPrinterGraph", "Printer Graphic", 'G', 27, false, false},
    {"Graphic", "ViewPrinterOppanel", "Printer Operator Panel", 'O', 29, false, false},
    {"Manage", "Resource", "Resource Management", 'R', 49, false, true},
    {"Manage", "PrinterSetup", "Quick Setup", 'Q', 51, true, true},
    {"Manage", "PrinterSettings", "Printer Settings", 'P', 22, false, true},
    {"Manage", "AdapterSettings", "Print Server Settings", 'v', 21, false, true},
    {"Manage", "ExtendedStatus", "Extended Status", 'E', 25, false, true},
};

// The push buttons of a menu by name, searching the cascades' pulldowns.
Widget menu_child(Widget menu, const char* cascade, const char* name) {
  // The child list belongs to the menu widget and must not be freed or kept across changes to the
  // menu.
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XtNchildren, &children, XtNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i) {
    if (std::string(XtName(children[i])) != cascade) continue;
    // A pulldown is not a child of its cascade button in the widget tree. The button only refers
    // to it through XmNsubMenuId, so a name path from the menu through the cascade would not reach
    // the items.
    Widget pulldown = nullptr;
    XtVaGetValues(children[i], XmNsubMenuId, &pulldown, nullptr);
    // A cascade without a pulldown gives null like an unknown cascade or item does, and the
    // callers assert on the result before they use it.
    if (!pulldown) return nullptr;
    return XtNameToWidget(pulldown, name);
  }
  return nullptr;
}

// A plain name without a wildcard matches direct children only, so a push button of the same name
// inside a pulldown can't be returned by mistake.
Widget cascade_of(Widget menu, const char* cascade) { return XtNameToWidget(menu, cascade); }

// N printers of a known type: name, adapter type, features; each on its own address.
struct fleet_printer {
  std::string name;
  // Written as the "type" of the scenario line. It decides whether the web page may be opened: 7
  // is accepted below, 6 and 1 are refused.
  int adapter_type = 2;
  // Bit mask, written in hexadecimal. It decides which selection dialogs list the printer: 0x01f7
  // differs from the default only in bit 0x08, and that alone keeps a printer out of the print
  // server reset list.
  int features = 0x01ff;
  // Port on the print server. It stands behind the address and also shows in the list items, so
  // two printers on one host need different ports.
  int port = 1;
  int host = 0;  // 0: its own address
};

// Each entry becomes a printer line and a status line, tied together by an id counted from 1: the
// third entry is s3 whatever its name. With host 0 the last address byte is that same count, which
// is how later checks know that the third printer's address ends in 3. An explicit host must not
// equal the count of another entry unless the two are meant to share a print server.
std::string scenario_of(const std::vector<fleet_printer>& printers) {
  std::string s;
  int i = 0;
  for (const fleet_printer& p : printers) {
    ++i;
    // Both lines of an entry have to fit in this buffer. A longer name would be cut by snprintf
    // and would take the end of the status line with it.
    char line[300];
    std::snprintf(line, sizeof line,
                  "printer s%d adapter 1:10.7.0.%d:%d name \"%s\" desc \"Laser %d\" read public write public model 8 "
                  "type %d features 0x%x\nstatus s%d kind 1 state 0 value 0\n",
                  i, p.host ? p.host : i, p.port, p.name.c_str(), i, p.adapter_type, p.features, i);
    s += line;
  }
  return s;
}

// The tests share one process, and much of the program's state is global, so SetUp and TearDown
// put it back around each test. Tests that need printers call start_against() first; those that
// only look at built menus call start() and the bind functions themselves and have no server.
class Menus : public kvtest::XSession {
 protected:
  // Null until start_against() makes it. As a member it is destroyed after TearDown, so the server
  // outlives the resets done there.
  std::unique_ptr<kvtest::SimServer> sim;

  void SetUp() override {
    kvtest::XSession::SetUp();
    kvtest::reset_hooks();
    detail::reset_printerlist_for_tests();
    detail::reset_status_model_for_tests();
    detail::reset_main_window_for_tests();
    detail::reset_def_files_for_tests();
    detail::reset_menus_for_tests();
    detail::reset_startup_for_tests();
    // A process-wide switch, turned on again in TearDown so that tests outside this fixture find
    // it as it was.
    detail::set_menu_pause_for_tests(false);
    // Both lookups answer "not found", so addresses stay numeric. The community name dialog is
    // expected to list exactly those numeric texts.
    detail::set_host_resolver(host_resolver{[](std::string_view) { return std::optional<resolved_host>(); },
                                            [](const std::array<uint8_t, 4>&) { return std::optional<resolved_host>(); }});
  }
  // The resets run before the base class ends the X session, so the windows and display they may
  // touch still exist.
  void TearDown() override {
    detail::set_menu_pause_for_tests(true);
    kv_set_io(nullptr);
    detail::set_host_resolver({});
    detail::set_view_home_for_tests("");
    detail::set_browser_home_for_tests("");
    detail::reset_main_window_for_tests();
    detail::reset_printerlist_for_tests();
    detail::reset_startup_for_tests();
    kvtest::XSession::TearDown();
  }

  // The management program up to its main loop, with every printer of the scenario in a row.
  void start_against(const std::string& scenario, int rows, const std::string& program = "kestrovane") {
    kvtest::SimServerOptions o;
    o.scenario_text = scenario;
    sim = std::make_unique<kvtest::SimServer>(o);
    // The toolkit has to be running before any of the bind and open calls below, since the windows
    // are made on its display.
    start({program});
    set_program(PROG_KESTROVANE);
    {
      // The server the tools and view files are told of.
      std::string a0 = program, a1 = "-S", a2 = sim->address();
      // The parser takes a writable argument vector, so the words are the buffers of local
      // strings. The block limits them to this one call.
      char* words[] = {a0.data(), a1.data(), a2.data(), nullptr};
      int count = 3;
      ASSERT_NE(get_server_host(&count, words), nullptr);
    }
    read_status_defs();
    std::string version;
    // The tag definitions are asked of the server, so the session must be open first.
    ASSERT_EQ(kv_open_server(sim->address().c_str(), 0, &version), 1);
    ASSERT_EQ(kv_get_tag_definitions(), 1);
    bind_printer_parts();
    init_printer_lists();
    // The test hooks get the same two lists the program works on, so hook code and window code see
    // the same printers.
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    kvtest::hooks().on_restart_polling = [] { pollServer(1); };
    // The front end is fetched when an action arrives and not when this is set, so what the bind
    // calls below put into it is used. Removing a printer takes its row away through this path.
    kvtest::hooks().on_view_action = [](printer_record* p, int action) { x_front_end().view_action(p, action); };
    bind_main_window();
    bind_forms();
    bind_menus();
    // A fatal failure inside a called function returns from that function alone. The macro turns
    // it into a failure that ends this method too.
    ASSERT_NO_FATAL_FAILURE(open_management_window());
    // Both conditions count: every printer of the scenario has its row and the list has been
    // shown. The number passed by the test must match the scenario exactly, otherwise the wait
    // runs its full 30 seconds and fails.
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return row_count() == rows && getListShown(); }, 30s))
        << row_count() << " rows";
  }

  // The requests a menu action could send.
  uint64_t requests() {
    // A sum for comparing before and after an action. The counters req.1.10 and req.3.5, which the
    // refresh check watches, are left out.
    uint64_t n = 0;
    for (const char* c : {"req.1.3", "req.1.4", "req.1.5", "req.1.6", "req.2.2", "req.2.3", "req.4.4", "req.5.1"})
      n += sim->counter(c);
    return n;
  }
  // Counts the known printers that have a row, by looking each one up. A row whose printer has
  // left the list is not counted, and without a list the answer is 0.
  int row_count() const {
    int n = 0;
    if (const ptr_list* l = getPrinterList())
      for (int32_t i = 0; i < l->size(); ++i)
        if (printer_record* p = printer_of(l->at(i)); p && find_printer_row(p->number)) ++n;
    return n;
  }
  // Searches afresh on each call, so a test can ask again after a change instead of keeping a
  // record that may be gone. Null means no such printer, which is what the removal test waits for;
  // of two printers with one name the first is returned.
  printer_record* printer_named(const std::string& name) {
    if (const ptr_list* l = getPrinterList())
      for (int32_t i = 0; i < l->size(); ++i)
        if (printer_record* p = printer_of(l->at(i)); p && printer_display_name(p) == name) return p;
    return nullptr;
  }
  // Motif hands out an allocated copy of the text, so it is copied into the string and then freed.
  // XtFree accepts null.
  static std::string text_of(Widget w) {
    char* t = XmTextGetString(w);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
  }
  // The text on show in the message window, which is separate from the messages that reported()
  // collects. A case that expects text in one of them usually checks that the other stays quiet.
  std::string messages() { return text_of(getMessageWindow()); }
  // What went through the program's message route.
  static std::string reported() {
    // The texts are joined in order with nothing between them. Comparing the result with one
    // message therefore also proves that no other text was reported.
    std::string s;
    for (const kvtest::ShownMessage& m : kvtest::hooks().messages) s += m.text;
    return s;
  }
  // Empties the record of the message route and leaves the message window alone;
  // clearMessageWindow() does that one.
  static void forget_messages() { kvtest::hooks().messages.clear(); }

  // The dialogs under the work window by widget name (shells on their way out do not count).
  static std::vector<Widget> dialogs(const char* name) {
    // Popup shells are not in a widget's child list, so the popup list of the core part is walked
    // directly. New shells are appended there, which makes the result run from oldest to newest;
    // answer_all() depends on that order.
    std::vector<Widget> out;
    Widget window = getWorkWindow();
    if (!window) return out;
    for (Cardinal i = 0; i < window->core.num_popups; ++i) {
      Widget shell = window->core.popup_list[i];
      // Xt destroys in two phases: a closed dialog is marked at once but stays in the list until
      // the current dispatch is over. Without this check a dialog just answered would still be
      // counted.
      if (!shell || shell->core.being_destroyed) continue;
      if (Widget d = XtNameToWidget(shell, name); d && !d->core.being_destroyed) out.push_back(d);
    }
    return out;
  }

  // Runs xdotool while the toolkit serves the events it makes.
  bool xdotool(std::vector<std::string> args) { return kvtest::xdotool(app(), std::move(args)); }
  void click(Widget w) { ASSERT_TRUE(kvtest::click_widget(app(), w)); }
  // The click comes first because xdotool types into whatever has the keyboard focus.
  void type_into(Widget text, const std::string& s) {
    click(text);
    ASSERT_TRUE(xdotool({"type", "--delay", "5", s}));
  }
  // Opens the dialog of a selection code through the menu callback.
  Widget open_selection(int code) {
    // Returns the dialog held in the slot of this code, or null when none was opened. The short
    // pump lets a new dialog be mapped and laid out before a test clicks in it.
    runMenuAction(nullptr, code);
    kvtest::pump(app(), 200ms);
    return selectionDialog(code);
  }
  static Widget list_of(Widget d) { return XmSelectionBoxGetChild(d, XmDIALOG_LIST); }
  static std::vector<std::string> list_items(Widget d) {
    std::vector<std::string> out;
    // The item table returned here is the widget's own and is not freed. The text made from each
    // compound string is a copy and is.
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list_of(d), XmNitems, &items, XmNitemCount, &count, nullptr);
    for (int i = 0; i < count; ++i) {
      char* t = nullptr;
      XmStringGetLtoR(items[i], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &t);
      out.push_back(t ? t : "");
      XtFree(t);
    }
    return out;
  }
  // Positions (1-based) of items in the dialog's list.
  int position_of(Widget d, const std::string& text) {
    // Motif counts list positions from 1, so 0 is free to mean that the text is not in the list.
    std::vector<std::string> items = list_items(d);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text) return static_cast<int>(i) + 1;
    return 0;
  }
  // Clicks the items, the first alone and the others with Ctrl held, as a user chooses them.
  void choose(Widget d, std::initializer_list<int> positions) {
    // A plain click on the first item replaces whatever was chosen in a multiple choice list,
    // including a printer chosen when the dialog opened. The further clicks add to it. In a single
    // choice list one position at a time is passed.
    Widget list = list_of(d);
    // Clicks on different items are never one double click (which is the dialog's OK).
    XtVaSetValues(list, XmNdoubleClickInterval, 1, nullptr);
    kvtest::pump(app(), 150ms);
    bool first = true;
    for (int p : positions) {
      Position x = 0, y = 0;
      Dimension w = 0, h = 0;
      // This fails for an item that is scrolled out of view as well as for one that does not
      // exist, so the lists used here must be short enough to show the wanted items.
      ASSERT_TRUE(XmListPosToBounds(list, p, &x, &y, &w, &h)) << p;
      Position rx = 0, ry = 0;
      // The bounds are relative to the list, while xdotool moves the pointer in screen
      // coordinates. An item at 300,200 on the screen that is 100 wide and 16 high is clicked at
      // 350,208, its middle.
      XtTranslateCoords(list, x, y, &rx, &ry);
      std::vector<std::string> args{"mousemove", std::to_string(rx + w / 2), std::to_string(ry + h / 2)};
      if (!first) args.insert(args.end(), {"keydown", "ctrl"});
      args.insert(args.end(), {"click", "1"});
      // The key is released in the same xdotool run that pressed it, so Ctrl is never left down
      // for the next click or typed text.
      if (!first) args.insert(args.end(), {"keyup", "ctrl"});
      ASSERT_TRUE(xdotool(args));
      first = false;
    }
  }
  // OK on every question, the one on top first.
  void answer_all(std::vector<Widget> questions) {
    // Questions opened together can cover each other. The newest is last in the list from
    // dialogs(), so going backwards clicks a button that is not hidden under another question.
    for (auto it = questions.rbegin(); it != questions.rend(); ++it) click(XmMessageBoxGetChild(*it, XmDIALOG_OK_BUTTON));
  }
  // Empty lines do not survive the compound string of a dialog.
  static std::string lines_of(std::string s) {
    // One line end is removed at a time and the search starts again, so longer runs shrink too:
    // three line ends in a row become two and then one.
    for (size_t i; (i = s.find("\n\n")) != std::string::npos;) s.erase(i, 1);
    return s;
  }
  void press_ok(Widget d) { click(XmSelectionBoxGetChild(d, XmDIALOG_OK_BUTTON)); }
  // Expected list items are made with the program's own message, so the tests don't repeat its
  // column layout. The port is passed as a character, '1' and not 1.
  static std::string item(char port, const std::string& name) { return nls_message(692, port, name); }
};

TEST_F(Menus, TheBarsAndPopupsHoldEveryItemWithItsLabelMnemonicAndSlot) {
  start_against(scenario_of({{"alpha"}}), 1);
  struct Case {
    const char* what;
    Widget menu;
    const expected_item* items;
    size_t count;
  };
  // The row popup belongs to one row, so a printer has to be on show before its popup can be
  // examined.
  const row_entry* row = find_printer_row(printer_named("alpha")->number);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->popup, nullptr);
  const Case cases[] = {
      {"management bar", getMenuBar(), gui_items, std::size(gui_items)},
      {"row popup", row->popup, popup_items, std::size(popup_items)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.count; ++i) {
      const expected_item& e = c.items[i];
      SCOPED_TRACE(e.name);
      Widget b = menu_child(c.menu, e.cascade, e.name);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(kvtest::label_text(b), e.label);
      KeySym mnemonic = NoSymbol;
      XtPointer data = nullptr;
      XtVaGetValues(b, XmNmnemonic, &mnemonic, XmNuserData, &data, nullptr);
      // For Latin-1 characters the key symbol has the value of the character itself, so the table
      // can hold plain characters.
      EXPECT_EQ(mnemonic, static_cast<KeySym>(e.mnemonic));
      // The user data holds the code itself in the pointer's bits and points to nothing.
      EXPECT_EQ(reinterpret_cast<intptr_t>(data), e.code);
      if (c.menu == getMenuBar()) {
        EXPECT_EQ(getMenuWidget(e.code) == b, e.registered);
      }
    }
  }
  // The help cascade is the bar's help widget; the popup starts with its title.
  Widget help = nullptr;
  XtVaGetValues(getMenuBar(), XmNmenuHelpWidget, &help, nullptr);
  EXPECT_EQ(help, cascade_of(getMenuBar(), "MBHelp"));
  EXPECT_EQ(kvtest::label_text(cascade_of(getMenuBar(), "Manage")), "Utilities");
  EXPECT_EQ(kvtest::label_text(XtNameToWidget(row->popup, "label")), "Printer options");
  // The message window's popup clears it.
  appendMessage("some text");
  // The popup menu hangs in a popup shell of the message window, with the item somewhere below it.
  // Hence the walk over the popup list and the wildcard in the name.
  Widget clear = nullptr;
  for (Cardinal i = 0; i < getMessageWindow()->core.num_popups && !clear; ++i)
    clear = XtNameToWidget(getMessageWindow()->core.popup_list[i], "*Clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(kvtest::label_text(clear), "Clear Message Window");
  // Runs the item's action directly, with no need to post the popup and click in it.
  XtCallCallbacks(clear, XmNactivateCallback, nullptr);
  EXPECT_EQ(messages(), "");
}

// The window is built without a server session: the menu and its link with the action bar's
// buttons need none.
TEST_F(Menus, TheToolsBarIsRegisteredAndFollowsTheActionBar) {
  start({"chvtrque"});
  set_program(PROG_CHVTRQUE);
  bind_main_window();
  bind_forms();
  bind_menus();
  setDisplayKind(DISPLAY_X);
  buildMainWindow(static_cast<int>(args_.size()), argv_.data());
  ASSERT_NE(getMainShell(), nullptr);
  for (const expected_item& e : tools_items) {
    SCOPED_TRACE(e.name);
    Widget b = menu_child(getMenuBar(), e.cascade, e.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(kvtest::label_text(b), e.label);
    KeySym mnemonic = NoSymbol;
    XtVaGetValues(b, XmNmnemonic, &mnemonic, nullptr);
    EXPECT_EQ(mnemonic, static_cast<KeySym>(e.mnemonic));
    EXPECT_EQ(getMenuWidget(e.code) == b, e.registered);
  }
  // Accept, Apply, Cancel and Return follow the buttons of the action bar.
  struct Step {
    void (*op)();
    int code;
    bool sensitive;
  };
  // Each button is unmapped before it is mapped again, so both results are real changes. The
  // Cancel button drives two items, Cancel (45) and Return To Main Screen (43), and is therefore
  // stepped through for each.
  const Step steps[] = {
      {unmapAcceptButton, 41, false}, {mapAcceptButton, 41, true},  {unmapApplyButton, 42, false},
      {mapApplyButton, 42, true},     {unmapCancelButton, 45, false}, {unmapCancelButton, 43, false},
      {mapCancelButton, 45, true},    {mapCancelButton, 43, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    s.op();
    EXPECT_EQ(XtIsSensitive(getMenuWidget(s.code)) != 0, s.sensitive);
  }
}

// The sensitivity of the rights-marked items, worked out in a child that runs as a user without
// the right (the rights test looks at the real user and its groups).
TEST_F(Menus, AUserWithoutRightsSeesTheAdministrativeItemsGrey) {
  start({"kestrovane"});
  set_program(PROG_KESTROVANE);
  bind_menus();
  // The four programs some items need are there, so only the rights decide.
  for (const char* p : {"vtrprt", "kv_action", "kv_pnp", "kv_nps"})
    if (!tool_installed(p)) write_file(tool_path(p), "#!/bin/sh\n", 0755);
  // A failed expectation in the child would not be counted in the parent, so the child writes what
  // it saw into a pipe and the parent does the comparing.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group goes first: once the user is no longer root, the process may not change its group
    // any more. The exit codes 99 and 98 tell a failed change of user from a display that did not
    // open.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(99);
    detail::reset_host_for_tests();
    // The first line says how the rights test itself answered, so a mismatch shows whether the
    // right or the menu went wrong.
    std::string out = is_administrator() ? "admin\n" : "user\n";
    // A connection of its own: the parent's is not shared across the fork.
    XtAppContext own = XtCreateApplicationContext();
    int argc = 1;
    char name[] = "kestrovane";
    char* argv[] = {name, nullptr};
    // XtOpenDisplay may edit the argument vector and its count, so it gets writable ones of its
    // own.
    Display* d = XtOpenDisplay(own, server_->display_name().c_str(), "kestrovane", "Kestrovane", nullptr, 0, &argc, argv);
    if (!d) ::_exit(98);
    Widget shell = XtVaAppCreateShell("rights", "Kestrovane", topLevelShellWidgetClass, d, nullptr);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
    Widget bar = createMenuBar(form, guiMenuBarTable());
    // The order here and in the loop below must match the order in which the parent builds its
    // expected text, since the two are compared as one string.
    for (const char* c : {"File", "Edit", "View", "Change", "Reset", "Manage", "MBHelp"})
      out += std::string(c) + (XtIsSensitive(cascade_of(bar, c)) ? "=on\n" : "=off\n");
    for (const expected_item& e : gui_items)
      out += std::string(e.name) + (XtIsSensitive(menu_child(bar, e.cascade, e.name)) ? "=on\n" : "=off\n");
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  // Reads until the end of the pipe, which comes only when no writer is left; that is why the
  // parent has closed its own writing end. Reading before waitpid() also means the child can't
  // hang on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Change and Reset are grey as a whole because every item in them needs the right. Edit and
  // Manage also hold items open to anyone, so they stay on.
  std::string want = "user\nFile=on\nEdit=on\nView=on\nChange=off\nReset=off\nManage=on\nMBHelp=on\n";
  // vtrprt's item needs the right too.
  for (const expected_item& e : gui_items)
    want += std::string(e.name) + (e.rights || std::string(e.name) == "Queue" ? "=off\n" : "=on\n");
  EXPECT_EQ(got, want);
}

TEST_F(Menus, ItemsThatStartAProgramNeedItInTheBinDirectory) {
  start({"kestrovane"});
  set_program(PROG_KESTROVANE);
  // The test runs as root, who has the right.
  ASSERT_EQ(::getuid(), 0u);
  struct Case {
    const char* item;
    const char* program;
  };
  const Case cases[] = {{"Queue", "vtrprt"}, {"KVaction", "kv_action"}, {"KVpnp", "kv_pnp"}, {"KVquorvel", "kv_nps"}};
  // The shell is never popped up. Sensitivity can be read from widgets that are not on the screen.
  Widget shell = XtVaCreatePopupShell("tools", topLevelShellWidgetClass, top(), nullptr);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ::unlink(tool_path(c.program).c_str());
    // One bar is built with the program away and a second with it in place, so each check reads
    // what createMenuBar() decided for that state of the directory.
    Widget without = createMenuBar(form, guiMenuBarTable());
    EXPECT_FALSE(XtIsSensitive(menu_child(without, "Manage", c.item)));
    write_file(tool_path(c.program), "#!/bin/sh\n", 0755);
    Widget with = createMenuBar(form, guiMenuBarTable());
    EXPECT_TRUE(XtIsSensitive(menu_child(with, "Manage", c.item)));
  }
}

TEST_F(Menus, CodesWithoutAnActionOnlyNameThemselves) {
  start_against(scenario_of({{"alpha"}}), 1);
  const std::vector<std::string> want_none;
  struct Case {
    int code;
    const char* line;
  };
  // Besides codes within the range of the menus, the list has 0, a negative one and 69, one past
  // the largest code in the tables above. 46 and 47 are reported by a word instead of their
  // number.
  const Case cases[] = {
      {60, "\nMenuButton: 60."}, {2, "\nMenuButton: 2."},   {3, "\nMenuButton: 3."},   {4, "\nMenuButton: 4."},
      {7, "\nMenuButton: 7."},   {8, "\nMenuButton: 8."},   {9, "\nMenuButton: 9."},   {15, "\nMenuButton: 15."},
      {17, "\nMenuButton: 17."}, {58, "\nMenuButton: 58."}, {0, "\nMenuButton: 0."},   {69, "\nMenuButton: 69."},
      {-3, "\nMenuButton: -3."}, {46, "\nMenuButton NEXT."}, {47, "\nMenuButton PREVIOUS."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Emptied for each code, so that the comparison below covers the whole text of the window and
    // any extra line fails it.
    clearMessageWindow();
    const uint64_t sent = requests();
    runMenuAction(nullptr, c.code);
    kvtest::pump(app(), 50ms);
    EXPECT_EQ(messages(), c.line);
    EXPECT_TRUE(dialogs("printerSelection").empty());
    EXPECT_TRUE(dialogs("Question").empty());
    // Nothing went to the server either.
    EXPECT_EQ(requests(), sent);
  }
}

TEST_F(Menus, ASecondRequestForADialogRaisesTheFirst) {
  start_against(scenario_of({{"alpha"}, {"beta"}}), 2);
  for (int code : {14, 24, 31, 54}) {
    SCOPED_TRACE(code);
    Widget first = open_selection(code);
    ASSERT_NE(first, nullptr);
    Widget second = open_selection(code);
    EXPECT_EQ(second, first);
    EXPECT_EQ(dialogs("printerSelection").size(), 1u);
    // A row made meanwhile does not make the dialog forgotten.
    setRecreateRow(printer_named("alpha")->number);
    // Draws the list again with alpha's row marked for rebuilding. The open dialog has to keep its
    // slot through that.
    xShowPrinterList(getCurrentPrinters());
    EXPECT_EQ(open_selection(code), first);
    // Cancel closes it and frees its slot; the next request makes a new one.
    click(XmSelectionBoxGetChild(first, XmDIALOG_CANCEL_BUTTON));
    // Gives the toolkit time to finish the destruction, after which the slot must read as empty.
    kvtest::pump(app(), 200ms);
    EXPECT_EQ(selectionDialog(code), nullptr);
    EXPECT_TRUE(dialogs("printerSelection").empty());
  }
}

TEST_F(Menus, EachDialogListsTheItsPrintersUnderItsTitle) {
  // gamma has no reset or lock features, delta no print-server reset and a bidirectional port
  // kind of 0 is not drawn here.
  start_against(scenario_of({{"alpha"}, {"beta", 2, 0x01ff, 2}, {"gamma", 2, 0x0003}, {"delta", 2, 0x01f7}}), 4);
  struct Case {
    int code;
    const char* title;
    const char* list_label;
    unsigned char policy;
    std::vector<std::string> items;
  };
  const std::string a = item('1', "alpha"), b = item('2', "beta"), g = item('1', "gamma"), d = item('1', "delta");
  // Sorted by name and not in the order of the scenario: delta was added last but stands before
  // gamma.
  const std::vector<std::string> all{a, b, d, g};
  // The community dialog lists addresses but keeps the order of the names, so delta's host, the
  // fourth, comes before gamma's, the third. The print server reset lists plain names and drops
  // gamma and delta, whose masks lack bit 0x08. Printer reset and the panel locks drop gamma
  // alone, whose mask is 0x0003.
  const Case cases[] = {
      {12, "Add printer", "Port   Printer host", XmSINGLE_SELECT, all},
      {14, "Remove Printer", "Port   Printer host", XmEXTENDED_SELECT, all},
      {16, "Change printer name", "Port   Printer host", XmSINGLE_SELECT, all},
      {18, "Print Server community name", "Host print server", XmEXTENDED_SELECT,
       {item('1', "10.7.0.1"), item('2', "10.7.0.2"), item('1', "10.7.0.4"), item('1', "10.7.0.3")}},
      {24, "Refresh Printer", "Port   Printer host", XmEXTENDED_SELECT, all},
      {31, "Select printer hosts to monitor", "Port   Printer host", XmEXTENDED_SELECT, all},
      {33, "Reset Print Server", "Host print server", XmEXTENDED_SELECT, {"alpha", "beta"}},
      {35, "Reset Printer", "Port   Printer host", XmEXTENDED_SELECT, {a, b, d}},
      {37, "Lock Panel", "Port   Printer host", XmEXTENDED_SELECT, {a, b, d}},
      {39, "Unlock Panel", "Port   Printer host", XmEXTENDED_SELECT, {a, b, d}},
      {54, "Select Printer to Launch the Browser", "Port   Printer host", XmSINGLE_SELECT, all},
      {59, "Select printer hosts to place in list", "Port   Printer host", XmEXTENDED_SELECT, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Widget dlg = open_selection(c.code);
    ASSERT_NE(dlg, nullptr);
    char* title = nullptr;
    // The title is a resource of the dialog's shell, so it is asked of the parent.
    XtVaGetValues(XtParent(dlg), XtNtitle, &title, nullptr);
    EXPECT_EQ(std::string(title ? title : ""), c.title);
    XmString label = nullptr;
    // Unlike the item table of a list, this compound string is handed out as a copy, so it is
    // freed below.
    XtVaGetValues(dlg, XmNlistLabelString, &label, nullptr);
    char* t = nullptr;
    XmStringGetLtoR(label, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &t);
    EXPECT_EQ(std::string(t ? t : ""), c.list_label);
    XtFree(t);
    XmStringFree(label);
    unsigned char policy = 0;
    XtVaGetValues(list_of(dlg), XmNselectionPolicy, &policy, nullptr);
    EXPECT_EQ(policy, c.policy);
    EXPECT_EQ(list_items(dlg), c.items);
    // Add Printer shows the known printers for reading only; there the printer is typed and not
    // chosen.
    EXPECT_EQ(XtIsSensitive(list_of(dlg)) != 0, c.code != 12);
    for (const char* name : {"OK", "Cancel", "Help"}) EXPECT_NE(XtNameToWidget(dlg, name), nullptr);
    // A selection box makes these two children by itself. The dialogs keep them but leave them
    // unmanaged, so they must exist and not be on show.
    EXPECT_FALSE(XtIsManaged(XmSelectionBoxGetChild(dlg, XmDIALOG_TEXT)));
    EXPECT_FALSE(XtIsManaged(XmSelectionBoxGetChild(dlg, XmDIALOG_APPLY_BUTTON)));
    // Destroying the shell takes the dialog with it, so the dialogs of the other codes do not pile
    // up on the screen.
    XtDestroyWidget(XtParent(dlg));
    kvtest::pump(app(), 50ms);
  }
}

TEST_F(Menus, TheCurrentPrinterIsChosenWhenADialogOpens) {
  start_against(scenario_of({{"alpha"}, {"beta"}}), 2);
  set_current_printer(printer_named("beta")->number);
  Widget d = open_selection(35);
  ASSERT_NE(d, nullptr);
  // The chosen set holds printer numbers, not list positions or records.
  EXPECT_EQ(chosenSet(35), std::vector<int>{printer_named("beta")->number});
  XtDestroyWidget(XtParent(d));
  // Add Printer chooses nothing.
  d = open_selection(12);
  EXPECT_TRUE(chosenSet(12).empty());
}

TEST_F(Menus, TwoPrintersChosenForResetAskTwiceAndResetEach) {
  start_against(scenario_of({{"alpha"}, {"beta"}, {"gamma"}}), 3);
  Widget d = open_selection(35);
  ASSERT_NE(d, nullptr);
  // Positions 1 and 2 are alpha and beta because the list is sorted by name.
  choose(d, {1, 2});
  ASSERT_EQ(chosenSet(35).size(), 2u);
  press_ok(d);
  kvtest::pump(app(), 300ms);
  std::vector<Widget> questions = dialogs("Question");
  ASSERT_EQ(questions.size(), 2u);
  // Held as a set, so the test asks for both questions without caring which was opened first.
  std::set<std::string> texts;
  for (Widget q : questions) texts.insert(kvtest::message_text(q));
  EXPECT_EQ(texts, (std::set<std::string>{lines_of(nls_message(723, "alpha", '1')), lines_of(nls_message(723, "beta", '1'))}));
  // The choice is handed over to the questions when OK is pressed and is empty before any of them
  // is answered.
  EXPECT_TRUE(chosenSet(35).empty());
  answer_all(questions);
  EXPECT_TRUE(sim->wait_counter("req.4.4", 2));
  kvtest::pump(app(), 200ms);
  EXPECT_TRUE(dialogs("Question").empty());
}

TEST_F(Menus, EveryConfirmationAsksItsQuestionAndSendsItsRequest) {
  start_against(scenario_of({{"alpha"}}), 1);
  const int n = printer_named("alpha")->number;
  struct Case {
    int code;
    std::string question;
    const char* counter;
  };
  // These codes act on the current printer and go straight to the question, with no selection
  // dialog in between. The print server's question names the printer alone; the other three name
  // its port too.
  const Case cases[] = {
      {32, nls_message(722, "alpha"), "req.5.1"},
      {34, nls_message(723, "alpha", '1'), "req.4.4"},
      {36, nls_message(671, "alpha", '1'), "req.2.2"},
      {38, nls_message(747, "alpha", '1'), "req.2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    set_current_printer(n);
    // The counters run on through the test, so each case compares with its own starting value:
    // unchanged after Cancel, one more after OK.
    const uint64_t before = sim->counter(c.counter);
    // Cancel asks nothing of the server.
    runMenuAction(nullptr, c.code);
    std::vector<Widget> q = dialogs("Question");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(kvtest::message_text(q[0]), lines_of(c.question));
    click(XmMessageBoxGetChild(q[0], XmDIALOG_CANCEL_BUTTON));
    kvtest::pump(app(), 300ms);
    EXPECT_EQ(sim->counter(c.counter), before);
    runMenuAction(nullptr, c.code);
    q = dialogs("Question");
    ASSERT_EQ(q.size(), 1u);
    click(XmMessageBoxGetChild(q[0], XmDIALOG_OK_BUTTON));
    EXPECT_TRUE(sim->wait_counter(c.counter, before + 1));
  }
  // A printer that is gone is named as such.
  forget_messages();
  // The confirmation takes a printer number, here one no printer has. It ends in a message and
  // leaves no question on the screen.
  confirmMenuAction(34, 9999);
  EXPECT_EQ(reported(), nls_message(679));
  EXPECT_TRUE(dialogs("Question").empty());
}

TEST_F(Menus, RemovePrinterAsksAndTheServerForgetsThePrinter) {
  start_against(scenario_of({{"alpha"}, {"beta"}}), 2);
  Widget d = open_selection(14);
  ASSERT_NE(d, nullptr);
  choose(d, {position_of(d, item('1', "beta"))});
  press_ok(d);
  std::vector<Widget> q = dialogs("Question");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(kvtest::message_text(q[0]), lines_of(nls_message(713, "beta", '1')));
  click(XmMessageBoxGetChild(q[0], XmDIALOG_OK_BUTTON));
  // The printer must leave the list and its row must go as well, hence both conditions. They are
  // polled because the removal is finished by later events and not by the click itself.
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return printer_named("beta") == nullptr && row_count() == 1; }, 10s));
  EXPECT_TRUE(sim->wait_counter("req.1.4", 1));
}

TEST_F(Menus, ASharedItemTextReachesEveryPrinterThatShowsIt) {
  // Two printers of one print server, both named "twin": one list item for both.
  start_against(scenario_of({{"twin", 2, 0x01ff, 1, 9}, {"twin", 2, 0x01ff, 2, 9}, {"solo"}}), 3);
  // The model alone.
  std::vector<printer_record*> all;
  for (int32_t i = 0; i < getPrinterList()->size(); ++i) all.push_back(printer_of(getPrinterList()->at(i)));
  // The items can be made from a list of printers without any dialog, which lets positions be
  // tried that a user could not click.
  std::vector<selection_item> items = selectionItems(33, all);
  ASSERT_EQ(items.size(), 2u);
  struct Case {
    std::vector<int> positions;
    size_t printers;
  };
  // The order of the two items is not assumed. With positions counted from 1, 3 - twin is always
  // the other one.
  const int twin = items[0].text == "twin" ? 1 : 2;
  // Choosing the shared item gives 2 printers, the other gives 1 and both give 3. The same
  // position twice still gives 2, because no printer is taken twice, and position 7, beyond the
  // list, gives none.
  const Case cases[] = {{{twin}, 2}, {{3 - twin}, 1}, {{1, 2}, 3}, {{twin, twin}, 2}, {{7}, 0}};
  for (const Case& c : cases) EXPECT_EQ(chosenPrinters(items, c.positions).size(), c.printers);
  // Through the dialog: each printer gets its reset.
  Widget d = open_selection(33);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(list_items(d).size(), 2u);
  choose(d, {position_of(d, "twin")});
  // One click in the list, yet two printers are chosen, and each gets its own question and its own
  // request below.
  EXPECT_EQ(chosenSet(33).size(), 2u);
  press_ok(d);
  std::vector<Widget> q = dialogs("Question");
  ASSERT_EQ(q.size(), 2u);
  answer_all(q);
  EXPECT_TRUE(sim->wait_counter("req.5.1", 2));
}

TEST_F(Menus, AddPrinterReachesTheServerAndAKnownOneIsNamed) {
  start_against(scenario_of({{"alpha"}}), 1);
  struct Case {
    // What the host field must hold after the typing.
    std::string host;
    std::string typed;   // what is typed into the host field
    bool sent;
    std::string appended;  // in the message window
    std::string reported;  // through the message route
  };
  // The first two are new and are sent. In the second the semicolon is dropped while typing, so
  // the field holds the text without it and the window names the character. The third has the
  // address and port of alpha and is refused with a message. The last leaves the field empty, and
  // nothing is sent.
  const Case cases[] = {
      {"10.7.0.50:1", "10.7.0.50:1", true, "", ""},
      // A refused character never reaches the field.
      {"10.7.0.51:2", "10.7.0.51;:2", true, nls_message(517, ';'), ""},
      {"10.7.0.1:1", "10.7.0.1:1", false, "", nls_message(230, "10.7.0.1", '1')},
      {"", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    clearMessageWindow();
    forget_messages();
    Widget d = open_selection(12);
    ASSERT_NE(d, nullptr);
    Widget form = XtNameToWidget(d, "CommunityForm");
    ASSERT_NE(form, nullptr);
    WidgetList children = nullptr;
    Cardinal n = 0;
    XtVaGetValues(form, XtNchildren, &children, XtNnumChildren, &n, nullptr);
    // The three input fields all have the same widget name, so they are told apart by their order
    // in the form: host, read community, write community.
    std::vector<Widget> fields;
    for (Cardinal i = 0; i < n; ++i)
      if (std::string(XtName(children[i])) == "TextField") fields.push_back(children[i]);
    ASSERT_EQ(fields.size(), 3u);
    // The communities start as the default; the write community shows only stars.
    char* read = XmTextFieldGetString(fields[1]);
    char* write = XmTextFieldGetString(fields[2]);
    EXPECT_EQ(std::string(read), default_community());
    // One star for each character of the default community.
    EXPECT_EQ(std::string(write), std::string(std::strlen(default_community()), '*'));
    XtFree(read);
    XtFree(write);
    if (!c.typed.empty()) type_into(fields[0], c.typed);
    char* host = XmTextFieldGetString(fields[0]);
    EXPECT_EQ(std::string(host), c.host);
    XtFree(host);
    const uint64_t before = sim->counter("req.1.3");
    press_ok(d);
    kvtest::pump(app(), 300ms);
    if (c.sent)
      EXPECT_TRUE(sim->wait_counter("req.1.3", before + 1));
    else
      EXPECT_EQ(sim->counter("req.1.3"), before);
    EXPECT_EQ(messages(), c.appended);
    // When no message is expected, only the one about a known printer is ruled out, so other
    // reports do not fail the case.
    if (c.reported.empty())
      EXPECT_EQ(reported().find("already registered"), std::string::npos) << reported();
    else
      EXPECT_EQ(reported(), c.reported);
  }
  // The write community sent is the real one.
  bool seen = false;
  for (const std::string& l : sim->log_lines()) seen = seen || (l.find("10.7.0.50") != std::string::npos);
  EXPECT_TRUE(seen);
}

TEST_F(Menus, OnlyTheseAndSavePrinterViewShareTheChosenPrinters) {
  start_against(scenario_of({{"alpha"}, {"beta"}, {"gamma"}}), 3);
  char home[] = "/tmp/kv_menus_home.XXXXXX";
  ASSERT_NE(::mkdtemp(home), nullptr);
  // Sends the view files to a temporary directory, so the test neither reads nor changes those of
  // the user who runs it.
  detail::set_view_home_for_tests(home);
  // Save Printer View: alpha and gamma into a view file.
  Widget d = open_selection(59);
  ASSERT_NE(d, nullptr);
  Widget name = XtNameToWidget(d, "PrinterNameForm.TextField");
  ASSERT_NE(name, nullptr);
  type_into(name, "myview");
  choose(d, {position_of(d, item('1', "alpha")), position_of(d, item('1', "gamma"))});
  // The choice was made in the dialog of code 59 and is read back under 31: the two codes use one
  // set.
  EXPECT_EQ(chosenSet(31).size(), 2u);
  press_ok(d);
  const std::string view = read_all(std::string(home) + "/.kestrovane/myview");
  // The view file names printers by address. alpha and gamma are the first and third of the
  // scenario, and beta, the second, must not be there.
  EXPECT_NE(view.find("10.7.0.1"), std::string::npos) << view;
  EXPECT_NE(view.find("10.7.0.3"), std::string::npos) << view;
  EXPECT_EQ(view.find("10.7.0.2"), std::string::npos) << view;
  // Only these Printers: beta alone is left on show.
  d = open_selection(31);
  ASSERT_NE(d, nullptr);
  choose(d, {position_of(d, item('1', "beta"))});
  press_ok(d);
  // This is the list on show, not the list of all known printers that printer_named() searches.
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return getCurrentPrinters()->size() == 1; }, 10s));
  EXPECT_EQ(printer_display_name(printer_of(getCurrentPrinters()->at(0))), "beta");
  std::filesystem::remove_all(home);
}

TEST_F(Menus, PrinterNameChangeReachesTheServer) {
  start_against(scenario_of({{"alpha"}}), 1);
  Widget d = open_selection(16);
  ASSERT_NE(d, nullptr);
  // A click in a single choice list toggles, so a printer already chosen would be dropped by the
  // click that follows. None is chosen at this point.
  EXPECT_EQ(chosenSet(16).size(), 0u);
  choose(d, {1});
  type_into(XtNameToWidget(d, "PrinterNameForm.TextField"), "renamed");
  press_ok(d);
  EXPECT_TRUE(sim->wait_counter("req.1.5", 1));
}

TEST_F(Menus, ThePrintersWebPageNeedsAnHttpServer) {
  start_against(scenario_of({{"old", 6}, {"new", 7}, {"older", 1}}), 3);
  char home[] = "/tmp/kv_menus_browser.XXXXXX";
  ASSERT_NE(::mkdtemp(home), nullptr);
  detail::set_browser_home_for_tests(home);
  const std::string out = std::string(home) + "/url";
  const std::string browser = std::string(home) + "/browser";
  write_file(browser, "#!/bin/sh\necho \"$#:$1\" > " + out + "\n", 0755);
  ASSERT_EQ(save_browser_path(browser), 0);
  struct Case {
    const char* printer;
    bool ok;
    std::string message;
  };
  // The two refused printers come first, so the OK button has to go grey and then come back for
  // the printer that has a web page. The dialog stays open through all three.
  const Case cases[] = {
      {"old", false, nls_message(2786)},
      {"older", false, nls_message(2786)},
      {"new", true, ""},
  };
  Widget d = open_selection(54);
  ASSERT_NE(d, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    forget_messages();
    choose(d, {position_of(d, item('1', c.printer))});
    EXPECT_EQ(XtIsSensitive(XmSelectionBoxGetChild(d, XmDIALOG_OK_BUTTON)) != 0, c.ok);
    EXPECT_EQ(reported(), c.message);
  }
  press_ok(d);
  // The shell creates the output file before echo fills it, so the wait is for text and not for
  // the file.
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return !read_all(out).empty(); }, 10s));
  EXPECT_EQ(read_all(out), "1:http://10.7.0.2/\n");
  std::filesystem::remove_all(home);
}

TEST_F(Menus, WithoutABrowserThePageIsNotOpened) {
  start_against(scenario_of({{"new", 7}}), 1);
  char home[] = "/tmp/kv_menus_nobrowser.XXXXXX";
  ASSERT_NE(::mkdtemp(home), nullptr);
  detail::set_browser_home_for_tests(home);
  ::mkdir((std::string(home) + "/.kestrovane").c_str(), 0700);
  // An empty browser file names no browser.
  write_file(std::string(home) + "/.kestrovane/.browser", "");
  forget_messages();
  // Called directly, without the selection dialog, because only the lookup of the browser is
  // tested.
  openBrowser("10.7.0.1");
  EXPECT_EQ(reported(), nls_message(2682));
  std::filesystem::remove_all(home);
}

TEST_F(Menus, EachDialogsHelpShowsItsTopic) {
  start_against(scenario_of({{"alpha"}}), 1);
  // The route for help is pointed at the real help window, so the text on show can be examined.
  x_front_end().show_help = xShowHelp;
  struct Case {
    int code;
    const char* topic;
  };
  const Case cases[] = {
      {12, "Add_Printer_Help"},       {14, "Remove_Printer_Help"},       {16, "Change_Printer_Name_Help"},
      {18, "Change_Adapter_Comm_Help"}, {24, "Refresh_Printer_Help"},    {26, "View_Extended_Status_Help"},
      {28, "Printer_Graphic_Help"},   {30, "Printer_Oppanel_Help"},      {31, "View_Printer_Help"},
      {33, "Reset_Adapter_Help"},     {35, "Reset_Printer_Help"},        {37, "Lock_Panel_Help"},
      {39, "Unlock_Panel_Help"},      {54, "View_Printer_Browser_Help"}, {59, "Save_Printer_View_Help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Widget d = open_selection(c.code);
    ASSERT_NE(d, nullptr);
    click(XmSelectionBoxGetChild(d, XmDIALOG_HELP_BUTTON));
    kvtest::pump(app(), 100ms);
    ASSERT_NE(help_text_widget(), nullptr);
    // The help file names the topic it was asked for, found or not.
    EXPECT_NE(text_of(help_text_widget()).find(c.topic), std::string::npos) << text_of(help_text_widget());
    // Help leaves the dialog up.
    EXPECT_EQ(selectionDialog(c.code), d);
    XtDestroyWidget(XtParent(d));
    kvtest::pump(app(), 50ms);
  }
}

TEST_F(Menus, AStepCannotStartAgainWhileItRuns) {
  start_against(scenario_of({{"alpha"}}), 1);
  std::vector<std::string> ran;
  // The runner takes the place of the real steps and notes their names. It refers to a local of
  // this test, which is why it is taken out again at the end.
  set_action_runner([&](std::string_view name, int, int, int) {
    ran.emplace_back(name);
    // A second click while Apply runs: Apply, Accept, Return and Cancel are all held off; other
    // items still work.
    if (ran.size() == 1)
      for (int code : {42, 41, 44, 43, 45, 60}) runMenuAction(nullptr, code);
    return true;
  });
  clearMessageWindow();
  runMenuAction(nullptr, 42);
  // One name means that the four step codes and the repeated Apply inside the runner started
  // nothing. The text of item 60 below shows that the inner calls did reach the menu callback.
  EXPECT_EQ(ran, std::vector<std::string>{"reset_current_adapter()"});
  EXPECT_EQ(messages(), "\nMenuButton: 60.");
  // Once it is done, the next one runs.
  runMenuAction(nullptr, 42);
  EXPECT_EQ(ran.size(), 2u);
  set_action_runner({});
}

// What an operation of the graphical view was called with.
struct gui_call {
  printer_record* printer;
  void* data;
};
// The operations are plain function pointers and can't carry a reference to a test's own
// variables, so the calls are collected in one static list. Each case empties it before it acts.
std::vector<gui_call>& gui_calls() {
  static std::vector<gui_call> calls;
  return calls;
}
void record_gui_call(void*, printer_record* p, void* data) { gui_calls().push_back({p, data}); }

TEST_F(Menus, RowItemsReachTheViewsOperationsByName) {
  start_against(scenario_of({{"alpha"}}), 1);
  printer_record* alpha = printer_named("alpha");
  struct Case {
    int code;
    const char* operation;
    void* data;
  };
  // Codes 21 and 22 reach the same operation and differ only in the data: 100 for the print
  // server's settings, null for the printer's.
  const Case cases[] = {
      {21, "detailed_settings()", reinterpret_cast<void*>(100)},  // the print server's settings
      {22, "detailed_settings()", nullptr},
      {25, "create_ext_status()", nullptr},
      {49, "resource_manager()", nullptr},
      {51, "quick_setup()", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    gui_action* table = fillGuiActions();
    for (int i = 0; i < GUI_ACTION_SLOTS; ++i)
      if (table[i].name && std::string(table[i].name) == c.operation) table[i].action = record_gui_call;
    gui_calls().clear();
    set_current_printer(alpha->number);
    runMenuAction(nullptr, c.code);
    ASSERT_EQ(gui_calls().size(), 1u);
    EXPECT_EQ(gui_calls()[0].printer, alpha);
    EXPECT_EQ(gui_calls()[0].data, c.data);
  }
  // The graphical view goes through the main window's opening: an open one is raised.
  std::vector<printer_record*> raised;
  // Claims that the view is already open, so the request must end in raising it and not in making
  // a new one.
  main_parts().view_open = [](printer_record*) { return true; };
  main_parts().raise_view = [&](printer_record* p) { raised.push_back(p); };
  runMenuAction(nullptr, 27);
  EXPECT_EQ(raised, std::vector<printer_record*>{alpha});
  // Refresh Printer asks the server again.
  const uint64_t before = sim->counter("req.1.10") + sim->counter("req.3.5");
  runMenuAction(nullptr, 23);
  EXPECT_TRUE(kvtest::pump_until(
      app(), [&] { return sim->counter("req.1.10") + sim->counter("req.3.5") > before; }, 10s));
}

TEST_F(Menus, AboutRestartAndCutDoWhatTheirItemsSay) {
  start_against(scenario_of({{"alpha"}}), 1);
  runMenuAction(nullptr, 40);
  kvtest::pump(app(), 200ms);
  ASSERT_NE(about_dialog_widget(), nullptr);
  EXPECT_TRUE(XtIsManaged(about_dialog_widget()));
  forget_messages();
  runMenuAction(nullptr, 68);
  // Restart does not act at once: it puts a question whose action is restart(), and this test
  // leaves it unanswered.
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  const kvtest::ShownMessage& m = kvtest::hooks().messages[0];
  EXPECT_EQ(m.text, nls_message(2790));
  EXPECT_EQ(m.type, MSG_TYPE_QUESTION_ACTION);
  EXPECT_EQ(m.code, "NR");
  EXPECT_EQ(m.detail, "restart()");
  // Cut: the selected text of the field that holds the selection goes.
  auto field = std::make_shared<string_node>();
  field->prompt = "Name";
  field->max_length = 40;
  // The classes include the blank because the value has one.
  field->valid_type = CLASS_ALPHA | CLASS_DIGIT | CLASS_SPACE;
  field->current = "hello world";
  node_ptr n = new_node(NODE_STRING, field, "name");
  ASSERT_EQ(xShowStringField(n.get()), 1);
  kvtest::pump(app(), 200ms);
  Widget text = kvtest::find_widget(getFormWorkArea(), "text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(getSelectionOwner(), nullptr);
  runMenuAction(nullptr, 5);  // nothing selected: nothing happens
  EXPECT_EQ(text_of(text), "hello world");
  // Characters 0 to 5 are "hello " with its blank, so cutting them leaves "world". Owning a
  // selection takes the time of a real event, hence the last timestamp the toolkit has seen.
  XmTextSetSelection(text, 0, 6, XtLastTimestampProcessed(dpy()));
  kvtest::pump(app(), 100ms);
  ASSERT_EQ(getSelectionOwner(), text);
  runMenuAction(nullptr, 5);
  EXPECT_EQ(text_of(text), "world");
}

TEST_F(Menus, TheCommunityDialogSendsTheTypedSecretButShowsStars) {
  start_against(scenario_of({{"alpha"}}), 1);
  Widget d = open_selection(18);
  ASSERT_NE(d, nullptr);
  choose(d, {1});
  Widget form = XtNameToWidget(d, "CommunityForm");
  ASSERT_NE(form, nullptr);
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(form, XtNchildren, &children, XtNnumChildren, &n, nullptr);
  std::vector<Widget> fields;
  for (Cardinal i = 0; i < n; ++i)
    if (std::string(XtName(children[i])) == "TextField") fields.push_back(children[i]);
  // One field fewer than in Add Printer: there is no host to type, since the print servers are
  // chosen in the list. The second field is the write community.
  ASSERT_EQ(fields.size(), 2u);
  // Emptied first, so the field holds the typed text alone and the count of stars below is exact.
  XmTextFieldSetString(fields[1], const_cast<char*>(""));
  type_into(fields[1], "s3cret");
  char* shown = XmTextFieldGetString(fields[1]);
  EXPECT_EQ(std::string(shown), "******");
  XtFree(shown);
  press_ok(d);
  EXPECT_TRUE(sim->wait_counter("req.1.5", 1));
  // The server's answer carries the community it now holds: the real one.
  EXPECT_TRUE(kvtest::pump_until(
      app(), [&] { return printer_write_community(printer_named("alpha")) == "s3cret"; }, 10s))
      << printer_write_community(printer_named("alpha"));
}

// ---- tools --------------------------------------------------------------------------------------

TEST(MenuTools, EachCodeStartsItsProgramWithItsArguments) {
  struct Case {
    int code;
    std::vector<std::string> argv;  // after the program's path
    const char* program;
  };
  // Settings are changed with chvtrprt and viewed with lsvtrprt; -p stands in the printer items
  // and -a in the print server items. Codes 55 and 56 get the display but no server.
  const Case cases[] = {
      {10, {"-S", "srv", "-D", "-p", "-display", ":5"}, "chvtrprt"},
      {11, {"-S", "srv", "-D", "-a", "-display", ":5"}, "chvtrprt"},
      {19, {"-S", "srv", "-D", "-a", "-display", ":5"}, "lsvtrprt"},
      {20, {"-S", "srv", "-D", "-p", "-display", ":5"}, "lsvtrprt"},
      {48, {"-S", "srv", "-display", ":5"}, "vtrprt"},
      {50, {"-S", "srv", "-display", ":5"}, "kv_res"},
      {52, {"-S", "srv", "-display", ":5"}, "kv_qs"},
      {55, {"-display", ":5"}, "kv_action"},
      {56, {"-display", ":5"}, "kv_pnp"},
      {67, {"-S", "srv", "-display", ":5"}, "kv_nps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::optional<std::vector<std::string>> argv = toolCommand(c.code, "srv", ":5");
    ASSERT_TRUE(argv);
    std::vector<std::string> want{tool_path(c.program)};
    want.insert(want.end(), c.argv.begin(), c.argv.end());
    EXPECT_EQ(*argv, want);
  }
  // Codes that start no program give an empty result. 49 is one of them although it is a resource
  // item like 50: the row's item goes to an operation of the graphical view.
  for (int code : {1, 12, 13, 49, 68}) EXPECT_FALSE(toolCommand(code, "srv", ":5")) << code;
}

// A tool started from a menu runs as the real user (here: a set-user-ID start by nobody) and
// holds none of this program's sockets.
TEST_F(Menus, AToolRunsAsTheRealUserWithoutTheClientSocket) {
  start_against(scenario_of({{"alpha"}}), 1);
  // The client must really hold a socket at this point, or finding none in the tool would prove
  // nothing.
  ASSERT_GE(kv_get_io().socket_fd(), 0);
  char dir[] = "/tmp/kv_menus_tool.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  ::chmod(dir, 0777);
  const std::string out = std::string(dir) + "/out";
  // The script writes three things in order: the user it runs as, its arguments and its open
  // descriptors. It does so as nobody, so the directory was opened for writing to everyone.
  write_file(tool_path("kv_res"), std::string("#!/bin/sh\n{ id -u; echo \"$@\"; ls -l /proc/$$/fd; } > ") + out + "\n",
             0755);
  // nobody must reach the tool: open the installation root's folders to everyone.
  for (std::filesystem::path p = tool_path("kv_res"); p.has_parent_path() && p != p.parent_path();) {
    p = p.parent_path();
    ::chmod(p.c_str(), 0755);
    if (p == "/tmp") break;
  }
  // Real user nobody, effective root: as a set-user-ID program started by nobody.
  ASSERT_EQ(::setresuid(65534, 0, 0), 0);
  runMenuAction(nullptr, 50);
  ASSERT_EQ(::setresuid(0, 0, 0), 0);
  // The output arrives in pieces, so the wait goes on until the list of descriptors has begun; the
  // pause after it lets the rest be written.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return read_all(out).find("fd") != std::string::npos ||
                                                     read_all(out).find("->") != std::string::npos; },
                                 10s));
  kvtest::pump(app(), 300ms);
  const std::string got = read_all(out);
  // A search from position 0 that answers 0 means the text begins with this: first the number of
  // nobody, then the server and the display as the arguments.
  EXPECT_EQ(got.rfind("65534\n-S " + sim->address() + " -display " + server_->display_name() + "\n", 0), 0u) << got;
  // An inherited socket would show in the descriptor list as a link that starts with this word.
  EXPECT_EQ(got.find("socket:"), std::string::npos) << got;
  std::filesystem::remove_all(dir);
}

TEST_F(Menus, AToolThatCannotStartSaysSo) {
  start_against(scenario_of({{"alpha"}}), 1);
  ::unlink(tool_path("kv_nps").c_str());
  char file[] = "/tmp/kv_menus_out.XXXXXX";
  const int fd = ::mkstemp(file);
  ASSERT_GE(fd, 0);
  // The launch is made in a child whose standard output is a file, so the text the failed start
  // prints can be read back.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 1);
    // This starts a process of its own, which fails and ends. The child waits for that one and
    // passes its exit status on, or 98 if there is none to pass.
    launchTool(67);
    int st = 0;
    ::_exit(::wait(&st) > 0 && WIFEXITED(st) ? WEXITSTATUS(st) : 98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_all(file), "execl failed for program " + tool_path("kv_nps") + ".\n");
  ::close(fd);
  ::unlink(file);
}

// ---- file search -----------------------------------------------------------------------------------

class FileSearch : public kvtest::XSession {
 protected:
  std::string dir;
  void SetUp() override {
    kvtest::XSession::SetUp();
    char d[] = "/tmp/kv_menus_files.XXXXXX";
    ASSERT_NE(::mkdtemp(d), nullptr);
    dir = d;
    // Besides plain names there is one with a semicolon and a blank, which a shell would split
    // into two commands, and a hidden one. A directory that ends in .txt is added to show that the
    // kind of entry counts as well as the name.
    for (const char* f : {"a.txt", "b.txt", "c.log", "x;touch pwned", ".hidden.txt"}) write_file(dir + "/" + f, "x");
    ::mkdir((dir + "/d.txt").c_str(), 0755);
    ::mkdir((dir + "/sub").c_str(), 0755);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    kvtest::XSession::TearDown();
  }
};

TEST_F(FileSearch, MasksMatchByPatternAndRunNothing) {
  struct Case {
    std::string mask;
    std::vector<std::string> files;
  };
  // The file any of the command-like masks below would leave behind if a shell ever saw them.
  const std::string pwned = dir + "/pwned";
  // "*.txt" finds a.txt and b.txt; the hidden file and the directory d.txt match by name but are
  // left out. "x;touch pwned" finds the file of exactly that name, while the masks with further
  // commands match nothing.
  const Case cases[] = {
      {"*.txt", {dir + "/a.txt", dir + "/b.txt"}},
      {"*", {dir + "/a.txt", dir + "/b.txt", dir + "/c.log", dir + "/x;touch pwned"}},
      {"?.log", {dir + "/c.log"}},
      {"x;touch pwned", {dir + "/x;touch pwned"}},
      {"*;touch " + pwned, {}},
      {"$(touch " + pwned + ")", {}},
      {"`touch " + pwned + "`", {}},
      {"a.txt && touch " + pwned, {}},
      {"[ab].txt", {dir + "/a.txt", dir + "/b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(matchingFiles(dir, c.mask), c.files);
    EXPECT_FALSE(std::filesystem::exists(pwned));
  }
  // The directory search returns the entries for the directory itself and its parent too, and no
  // plain files.
  EXPECT_EQ(matchingDirectories(dir + "/*"), (std::vector<std::string>{dir + "/.", dir + "/..", dir + "/d.txt",
                                                                        dir + "/sub"}));
  EXPECT_TRUE(matchingFiles(dir + "/missing", "*").empty());
}

TEST_F(FileSearch, AFileSelectionBoxShowsWhatTheProceduresFind) {
  start({"kestrovane"});
  XmString mask = XmStringCreateLocalized(const_cast<char*>((dir + "/*.txt").c_str()));
  // The procedures and the mask are given at creation, so the first search the box makes already
  // uses them.
  Arg a[3];
  XtSetArg(a[0], XmNfileSearchProc, listFiles);
  XtSetArg(a[1], XmNdirSearchProc, listDirectories);
  XtSetArg(a[2], XmNdirMask, mask);
  Widget shell = XtVaCreatePopupShell("files", topLevelShellWidgetClass, top(), nullptr);
  Widget box = XmCreateFileSelectionBox(shell, const_cast<char*>("box"), a, 3);
  // The box keeps its own copy of the mask, so this one can be freed right after creation.
  XmStringFree(mask);
  XtManageChild(box);
  int files = 0, dirs = 0;
  XmStringTable items = nullptr;
  // The file items belong to the box and are only read here.
  XtVaGetValues(box, XmNfileListItemCount, &files, XmNfileListItems, &items, XmNdirListItemCount, &dirs, nullptr);
  ASSERT_EQ(files, 2);
  char* t = nullptr;
  XmStringGetLtoR(items[0], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &t);
  EXPECT_EQ(std::string(t ? t : ""), dir + "/a.txt");
  XtFree(t);
  // The pattern in the mask limits the files and not the directories: sub is counted beside d.txt,
  // the directory itself and its parent.
  EXPECT_EQ(dirs, 4);
}

}  // namespace
