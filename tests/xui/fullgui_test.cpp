// The graphical printer view in the test's process on a private Xvfb, against the simulated
// server: each installed printer type's view as reviewed pictures, pushed status changing the
// pictures and the icon, the buttons' rights and feature gates, the tools the buttons start,
// button-bar switches, many views at once, printers above number 255, no growth over many
// views, and a printer removed while its view is open. The options tree and the action table
// are checked without a display.
#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/CompositeP.h>
#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "admin/display.h"
#include "admin/hooks_admin.h"
#include "admin/startup.h"
#include "client/io.h"
#include "client/requests.h"
#include "client/transport.h"
#include "common/host.h"
#include "definitions/def_file.h"
#include "definitions/fullgui.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "nls/nls.h"
#include "nodes/node.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "simserver_client.h"
#include "test_hooks.h"
#include "xui/fullgui.h"
#include "xui/gui_actions.h"
#include "xui/iconlabel.h"
#include "xui/mainwindow.h"
#include "xui/panel_window.h"
#include "xui/poll.h"
#include "xui/rows.h"
#include "xui/treeview.h"
#include "xui/view_tabs.h"
#include "xui/xerrors.h"
#include "xui_fixture.h"

// ---- counting the toolkit's timers and the fonts loaded ---------------------------------------------
namespace {
// What the program gave to XtAppAddTimeOut, kept aside because the toolkit itself is handed the
// trampoline instead. Each record is allocated when a timer is added and freed exactly once: by
// the trampoline when the timer fires, or by XtRemoveTimeOut when it is cancelled first.
struct timer_rec {
  XtTimerCallbackProc proc;
  XtPointer data;
};
// The pending timers by id. The map is a local static, so it is built on first use and is ready
// even for a timer added while other static objects are still being constructed. Its size is what
// the test with fifty views compares.
std::map<XtIntervalId, timer_rec*>& live_timers() {
  static std::map<XtIntervalId, timer_rec*> m;
  return m;
}
// Counts calls, not fonts: a second load of the same name and a failed load add one each. A view
// that loaded its fonts again at every opening would therefore show up here.
size_t g_font_loads = 0;

// Runs in place of the real callback. The entry leaves the map before the callback is called: if
// the callback cancels its own id, XtRemoveTimeOut then finds no record and cannot free rec, which
// is still needed for the delete at the end. A callback that arms itself again gets a new record
// of its own.
void timer_trampoline(XtPointer data, XtIntervalId* id) {
  auto* rec = static_cast<timer_rec*>(data);
  live_timers().erase(*id);
  rec->proc(rec->data, id);
  delete rec;
}
}  // namespace

extern "C" {
// Defined in the test program under the library's own name, so calls from the linked program code
// land here, and the library's function is reached through dlsym with RTLD_NEXT. The signature and
// the C linkage have to match the library's.
XtIntervalId XtAppAddTimeOut(XtAppContext app, unsigned long ms, XtTimerCallbackProc proc, XtPointer data) {
  using fn = XtIntervalId (*)(XtAppContext, unsigned long, XtTimerCallbackProc, XtPointer);
  static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "XtAppAddTimeOut"));
  auto* rec = new timer_rec{proc, data};
  XtIntervalId id = real(app, ms, timer_trampoline, rec);
  // The id is known only after the real call. Nothing can fire in between, because timers run from
  // the event loop and not from inside this function.
  live_timers()[id] = rec;
  return id;
}
void XtRemoveTimeOut(XtIntervalId id) {
  using fn = void (*)(XtIntervalId);
  static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "XtRemoveTimeOut"));
  // An id without a record is normal, for example that of the timer now running, which the
  // trampoline has already taken out. The call is passed on to the library in either case.
  auto it = live_timers().find(id);
  if (it != live_timers().end()) {
    // A cancelled timer does not reach the trampoline, so its record has to be freed here.
    delete it->second;
    live_timers().erase(it);
  }
  real(id);
}
XFontStruct* XLoadQueryFont(Display* dpy, const char* name) {
  using fn = XFontStruct* (*)(Display*, const char*);
  static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "XLoadQueryFont"));
  ++g_font_loads;
  return real(dpy, name);
}
}

namespace {

using namespace std::chrono_literals;
using namespace kv;

// ---- the action table (no display) ---------------------------------------------------------------

TEST(GuiActions, FoundByTheirFullNameOnly) {
  // The table holds fourteen named entries in this fixed order, followed by slots whose name is
  // null up to GUI_ACTION_SLOTS. A new action has to be added to names and to the three places
  // that use the count 14.
  gui_action* t = fillGuiActions();
  const char* names[] = {"lock_oppanel()", "unlock_oppanel()", "detailed_settings()", "quick_setup()",
                         "resource_manager()", "vtrprt()", "exit()", "display_button_bar_one()",
                         "display_button_bar_two()", "display_button_bar_three()", "display_button_bar_four()",
                         "reset_adapter()", "reset_printer()", "create_ext_status()"};
  for (int i = 0; i < 14; ++i) {
    EXPECT_STREQ(t[i].name, names[i]);
    EXPECT_NE(t[i].action, nullptr) << names[i];
    EXPECT_EQ(findGuiAction(names[i]), t[i].action);
  }
  for (int i = 14; i < GUI_ACTION_SLOTS; ++i) EXPECT_EQ(t[i].name, nullptr);
  EXPECT_EQ(getGuiActions(), t);
  // The parentheses belong to the name: "exit()" is found above, while "exit" is not. The null
  // name is tried separately because it could not be streamed into the failure text.
  for (const char* missing : {"exit", "", "lock_oppanel", "nothing()"}) EXPECT_EQ(findGuiAction(missing), nullptr) << missing;
  EXPECT_EQ(findGuiAction(nullptr), nullptr);
  // The operations are all different.
  std::set<gui_operation> ops;
  for (int i = 0; i < 14; ++i) ops.insert(t[i].action);
  // A set drops duplicates, so 14 entries mean that no two names lead to the same function. A
  // table line copied with its old function would give 13.
  EXPECT_EQ(ops.size(), 14u);
}

TEST(GuiActions, WithoutAPrinterNothingHappensAndNothingIsRefused) {
  fillGuiActions();
  for (int i = 0; i < 14; ++i) {
    // The messages are cleared for each action, so that one reported by an earlier action is not
    // blamed on the next.
    kvtest::reset_hooks();
    const gui_action& a = getGuiActions()[i];
    a.action(nullptr, nullptr, nullptr);
    // The streamed text is evaluated only when the check fails, and then there is at least one
    // message, so taking messages[0] does not read an empty list.
    EXPECT_TRUE(kvtest::hooks().messages.empty()) << a.name << ": " << kvtest::hooks().messages[0].text;
  }
}

// ---- the options tree (no display) ---------------------------------------------------------------

struct tree_printer {
  // A printer record with just what buildOptionsTree is tested on: a model, a print-server type
  // and an information block. The block sits in a property node of the record, as it does for a
  // real printer, so the tree is built through the normal lookup and needs neither server nor
  // display.
  printer_record record;
  explicit tree_printer(long model, uint16_t adapter_type, const kv_printer_info& info) {
    record.number = 1;
    record.address.model = static_cast<uint16_t>(model);
    record.address.adapter_type = adapter_type;
    node_ptr g = new_fullgui_property(nullptr, 0);
    payload_as<fullgui_property>(g.get())->info = info;
    // release() gives the node up to the record's property list. Keeping it in g as well would
    // free it at the end of the constructor while the list still points to it.
    list_append(&record.properties, g.release());
  }
};

// "picture text" of each item, depth first, children indented by two blanks.
void flatten(const TreeItem& item, int depth, std::vector<std::string>& out) {
  // The item passed in is not written out itself, only what lies below it. From the tree's root
  // the first line is therefore the print-server line at depth 0, its headings are indented by two
  // blanks and their entries by four.
  for (const auto& c : item.children) {
    out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + c->picture + " " + c->text);
    flatten(*c, depth + 1, out);
  }
}
std::vector<std::string> tree_lines(const tree_printer& p) {
  std::vector<std::string> out;
  auto tree = buildOptionsTree(&p.record);
  flatten(*tree, 0, out);
  return out;
}

TEST(OptionsTree, InputsByKindAndMediaByCode) {
  struct input_case {
    uint8_t kind, position, media;
    uint16_t capacity;
    const char* name;
    long model;
    std::vector<std::string> want;  // the input's line and its two paper lines
  };
  // The input's own name appears only for kind 9, which has no fixed wording; "Env" or "T" are
  // replaced by text made from kind and position. Media 255 is shown for two models because the
  // wording differs: model 8 gives "Other Envelope" and model 1005 "Unknown Envelope". A capacity
  // of 65501 is shown as "N/A".
  const input_case cases[] = {
      {4, 2, 88, 10, "Env", 8, {"env_tree_icon Manual Envelope 2", "paper_tree_icon Capacity: 10", "paper_tree_icon DL Envelope"}},
      {3, 1, 2, 1, "Man", 8, {"manual_tree_icon Manual Paper 1", "paper_tree_icon Capacity: 1", "paper_tree_icon Ledger"}},
      {1, 3, 1, 65501, "T", 8, {"tray_tree_icon Tray 3", "paper_tree_icon Capacity: N/A", "paper_tree_icon Letter"}},
      {0, 0, 255, 5, "U", 8, {"tray_tree_icon Unknown Input", "paper_tree_icon Capacity: 5", "paper_tree_icon Other Envelope"}},
      {0, 0, 255, 5, "U", 1005, {"tray_tree_icon Unknown Input", "paper_tree_icon Capacity: 5", "paper_tree_icon Unknown Envelope"}},
      {9, 0, 42, 7, "Odd feeder", 8, {"tray_tree_icon Odd feeder", "paper_tree_icon Capacity: 7", "paper_tree_icon Size N/A"}},
  };
  for (const input_case& c : cases) {
    SCOPED_TRACE(c.name);
    kv_printer_info info;
    info.inputs.push_back(kv_input{c.kind, 1, c.position, c.media, c.capacity, c.name, 0});
    tree_printer p(c.model, 3, info);
    std::vector<std::string> lines = tree_lines(p);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "  in_tree_icon Inputs");
    EXPECT_EQ(lines[2], "    " + c.want[0]);
    EXPECT_EQ(lines[3], "      " + c.want[1]);
    EXPECT_EQ(lines[4], "      " + c.want[2]);
  }
}

TEST(OptionsTree, RootOutputsOptionsSuppliesAndTheShortForm) {
  // No inputs are filled in, and the full comparison below has no "Inputs" line, so it also checks
  // that an empty group gets no heading.
  kv_printer_info info;
  info.color = 1;
  info.duplex = 1;
  info.serial_number = "S42";
  // The names "Top" and "Stacker" do not reach the tree: the outputs numbered 1 and 3 appear as
  // "Standard Bin" and "Output Bin 2".
  info.outputs = {kv_output{1, 150, "Top"}, kv_output{3, 500, "Stacker"}};
  // The pictures differ with the option: FLASH gets the flash picture, DISK the driver picture and
  // MEMORY the ram picture. MEMORY stands last on purpose, since the older model below loses the
  // last entry.
  info.options = {"FLASH 4 MB", "DISK", "MEMORY 8 MB"};
  info.supplies = {kv_supply{1, 0, "TONER:BLACK"}};
  tree_printer laser(8, 3, info);
  const std::vector<std::string> want = {
      "file_open " + std::string(nls_text(2514)),
      "  color_tree_icon Color",
      "  duplex_tree_icon Duplex",
      "  serial_tree_icon Serial Number: S42",
      "  out_tree_icon Outputs",
      "    bin_tree_icon Standard Bin",
      "      paper_tree_icon Capacity: 150",
      "    bin_tree_icon Output Bin 2",
      "      paper_tree_icon Capacity: 500",
      "  options_tree_icon Options",
      "    flash_tree_icon FLASH 4 MB",
      "    driver_tree_icon DISK",
      "    ram_tree_icon MEMORY 8 MB",
      "  ink_tree_icon Supplies",
      "    ink_tree_icon TONER:BLACK",
  };
  EXPECT_EQ(tree_lines(laser), want);
  // Models 251 and 7 show no colour and drop the last option.
  tree_printer old(7, 3, info);
  std::vector<std::string> lines = tree_lines(old);
  // The block still says color = 1, so it is the model that hides the line. DISK is expected once
  // to show that one option is dropped and not the whole group.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  color_tree_icon Color"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "    ram_tree_icon MEMORY 8 MB"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "    driver_tree_icon DISK"), 1);
  // The root names the print-server type.
  struct root_case {
    uint16_t type;
    int message;
    const char* picture;
  };
  // Type 22 expects the same message as type 0, which covers a type without a text of its own.
  // Type 14 is the one case here with another picture, "noinfo".
  for (const root_case& r : {root_case{0, 2511, "file_open"}, root_case{10, 2521, "file_open"},
                             root_case{11, 2780, "file_open"}, root_case{14, 2779, "noinfo"},
                             root_case{16, 2828, "file_open"}, root_case{20, 2845, "file_open"},
                             root_case{22, 2511, "file_open"}}) {
    tree_printer p(8, r.type, kv_printer_info{});
    auto lines = tree_lines(p);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::string(r.picture) + " " + nls_text(r.message)) << r.type;
  }
}

// ---- the view under X ------------------------------------------------------------------------------

using kvtest::shifted_io;

// One printer of each installed type, each with an information block, and one of a model above
// 1000 that lacks the panel-lock feature.
const char* const kSite = R"(
printer lab1 adapter 1:127.0.60.5:1 name "lab1" desc "Laser in the lab" read public write public model 8 type 3 features 0x03ff
info lab1 colour 0 duplex 1 memory 8388608 name "Laser 5 Sim" npa "1.2" serial "SIM0001"
input lab1 kind 1 number 1 position 1 media 2 capacity 250 name "Tray 1"
input lab1 kind 1 number 2 position 2 media 1 capacity 500 name "Tray 2"
output lab1 number 1 capacity 250 name "Top bin"
supply lab1 number 1 second 0 name "TONER:BLACK"
status lab1 kind 1 state 0 value 0
panel lab1 rows 2 cols 16 line "READY" line "Tray 1 LETTER" lock 3 led 0 1 led 1 1

printer office2 adapter 1:127.0.60.6:1 name "office2" desc "Office PostScript and PCL" read public write public model 20 type 3 features 0x03ff
info office2 colour 0 duplex 0 memory 4194304 name "Duo Sim" npa "1.2" serial "SIM0002"
input office2 kind 1 number 1 position 1 media 2 capacity 250 name "Tray 1"
output office2 number 1 capacity 250 name "Top bin"
status office2 kind 1 state 0 value 0
panel office2 rows 4 cols 20 line "READY" line "PS/PCL AUTO" line "" line "FAX READY" lock 3 led 0 1 led 1 0

printer plot3 adapter 1:127.0.60.7:1 name "plot3" desc "Drawing office plotter" read public write public model 13 type 3 features 0x03ff
info plot3 colour 1 duplex 0 memory 8388608 name "Plotter Sim" npa "1.2" serial "SIM0003"
input plot3 kind 1 number 1 position 1 media 130 capacity 1 name "Roll"
output plot3 number 1 capacity 1 name "Basket"
status plot3 kind 1 state 0 value 0
panel plot3 rows 2 cols 20 line "READY" line "ROLL 36 IN" lock 3 led 0 1

printer ink4 adapter 1:127.0.60.8:1 name "ink4" desc "Colour inkjet at the front desk" read public write public model 15 type 3 features 0x03ff
info ink4 colour 1 duplex 0 memory 2097152 name "Inkjet Sim" npa "1.2" serial "SIM0004"
input ink4 kind 2 number 1 position 1 media 2 capacity 100 name "Feeder"
input ink4 kind 4 number 2 position 2 media 88 capacity 10 name "Envelopes"
output ink4 number 1 capacity 50 name "Out tray"
supply ink4 number 1 second 0 name "INK:BLACK"
status ink4 kind 1 state 0 value 0
panel ink4 rows 1 cols 16 line "READY  COLOUR" lock 3 led 0 1

printer big5 adapter 1:127.0.60.9:1 name "big5" desc "Big office machine" read public write public model 1005 type 3 features 0x02ff
info big5 colour 0 duplex 1 memory 8388608 name "Big Sim" npa "1.2" serial "SIM0005"
input big5 kind 1 number 1 position 1 media 2 capacity 250 name "Tray 1"
status big5 kind 1 state 0 value 0
)";

// A type of model 1005 for the tests: the laser's pictures, with a lock and an unlock button and
// a second button bar that the first one switches to.
const char* const kBigFullGui = R"(FULLGUI {
  "490 750 1 2 1 1 0"
  "0 0 405 280 NO panel picture"
  "10 8 50 730 NO 5"
  "detailed_settings() chvtrprt_icon 4 4 NO"
  "lock_oppanel() lock_icon 52 4 NO"
  "unlock_oppanel() unlock_icon 100 4 NO"
  "reset_printer() reset_printer_icon 148 4 NO"
  "display_button_bar_two() quickup1_icon 196 4 NO"
  "10 8 50 730 NO 2"
  "display_button_bar_one() resource_icon1 4 4 NO"
  "exit() exitup_icon 52 4 NO"
  "310 100 425 280 NO 0 Printer options"
  "10 66 414 290 NO 5 36 372 278 2 1 6 8 6 310 66 24 425 printer fixed"
  "BASE_PRINTER s1h130w200o0 p42 p90 base"
  "R8 s1h40w40o4 p122 p120 jam"
}
)";

std::string golden_dir() { return kvtest::source_dir() + "/tests/xui/golden"; }

// Widgets below w, popups included.
size_t count_widgets(Widget w) {
  // A null widget counts as nothing, so a caller can pass a shell that may be gone.
  if (!w) return 0;
  if (!XtIsWidget(w)) return 1;  // a gadget: no popups, no children
  size_t n = 1;
  // Popup shells hang in popup_list and not among a composite's children. Without this loop a view
  // window left behind would be missed, and the growth test would pass for the wrong reason.
  for (Cardinal i = 0; i < w->core.num_popups; ++i) n += count_widgets(w->core.popup_list[i]);
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) n += count_widgets(c->composite.children[i]);
  }
  return n;
}

// Names of the icon labels (the pictures) in an area.
std::vector<std::string> picture_names(Widget area) {
  // The result follows the order of the area's children, and a child's widget name is its picture
  // key, such as "T1F0C250". A null area gives an empty list; any other argument must be a
  // composite, because the cast is not checked.
  std::vector<std::string> out;
  if (!area) return out;
  auto* c = reinterpret_cast<CompositeWidget>(area);
  for (Cardinal i = 0; i < c->composite.num_children; ++i)
    if (XtClass(c->composite.children[i]) == iconLabelWidgetClass) out.push_back(XtName(c->composite.children[i]));
  return out;
}

// The buttons of a bar in order.
std::vector<Widget> bar_buttons(Widget bar) {
  // Other children of the bar are left out, so an index counts buttons only: with the big5 type,
  // index 3 of the first bar is the reset button.
  std::vector<Widget> out;
  if (!bar) return out;
  auto* c = reinterpret_cast<CompositeWidget>(bar);
  for (Cardinal i = 0; i < c->composite.num_children; ++i)
    if (XmIsPushButton(c->composite.children[i])) out.push_back(c->composite.children[i]);
  return out;
}

Pixmap icon_picture(int number) {
  fullgui_property* g = printer_fullgui(find_printer(number, getPrinterList()));
  // Gives None while the printer has no icon widget. Otherwise the label's current pixmap id is
  // returned, which callers compare as a plain number to see whether the icon changed.
  if (!g || !g->frontend[1]) return None;
  Pixmap pix = None;
  XtVaGetValues(static_cast<Widget>(g->frontend[1]), XmNlabelPixmap, &pix, nullptr);
  return pix;
}

// A test calls start_site first, then open_view, then acts on the widgets. SetUp prepares the file
// tree and clears the state that the modules keep between tests; start_site starts the simulated
// server and brings the program up to a loaded printer list. Callbacks and server messages are
// handled while the application is pumped, so a check on their effect has to pump or wait first.
class FullGui : public kvtest::XSession {
 protected:
  // Members are destroyed in reverse order, so the io wrapper below goes before the server.
  std::unique_ptr<kvtest::SimServer> sim;
  // Handed to the client code as a plain pointer, so it must live until TearDown has taken it out
  // again.
  std::unique_ptr<shifted_io> io;

  void SetUp() override {
    detail::reset_startup_for_tests();
    kvtest::XSession::SetUp();
    // A type of a model code above 1000, for the feature gates.
    namespace fs = std::filesystem;
    const std::string pix = root_->at("/usr/kestrovane/etc/pixmap");
    // The copy brings the laser's pictures along; the next line then replaces only the layout file
    // in it.
    fs::copy(pix + "/laser5", pix + "/big", fs::copy_options::recursive);
    root_->write("/usr/kestrovane/etc/pixmap/big/fullgui.def", kBigFullGui);
    std::string types = root_->read("/usr/kestrovane/etc/pixmap/printers.def");
    // The list of types carries its own count as a quoted number. With the line for model 1005
    // added there are five types, so "4" has to become "5". If the installed file changes its
    // count, the test stops here instead of editing the wrong place.
    const size_t count = types.find("\"4\"");
    ASSERT_NE(count, std::string::npos);
    types.replace(count, 3, "\"5\"");
    // The new type goes in front of the last closing brace, which keeps it inside the list.
    types.insert(types.rfind('}'), "  \"1005 big laser5_ok laser5_err laser5_down\"\n");
    root_->write("/usr/kestrovane/etc/pixmap/printers.def", types);
    // Tools that only tell how they were started.
    for (const char* tool : {"chvtrprt", "lsvtrprt", "kv_qs", "kv_res"}) {
      const std::string path = "/usr/kestrovane/bin/" + std::string(tool);
      std::filesystem::remove(root_->at(path));
      // The script writes its own path and then each argument on a line of its own to a file
      // beside it, so "-S host" arrives as the lines "-S" and "host". An argument that contains
      // blanks stays one line, which a single joined line could not show.
      root_->write(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.argv\"\n", 0755);
    }
    kvtest::reset_hooks();
    detail::reset_printerlist_for_tests();
    detail::reset_status_model_for_tests();
    detail::reset_main_window_for_tests();
    detail::reset_def_files_for_tests();
    detail::reset_full_gui_for_tests();
    // Tests start with administrator rights and switch them off where they need to. TearDown sets
    // nullopt, so that the forced answer does not reach a later test.
    detail::set_view_rights_for_tests(true);
    // Names are never looked up: a dotted address stands for itself.
    detail::set_host_resolver(host_resolver{
        [](std::string_view name) {
          std::array<uint8_t, 4> a{};
          if (inet_pton(AF_INET, std::string(name).c_str(), a.data()) != 1) return std::optional<resolved_host>();
          return std::optional<resolved_host>(resolved_host{std::string(name), a});
        },
        [](const std::array<uint8_t, 4>&) { return std::optional<resolved_host>(); }});
  }
  void TearDown() override {
    detail::reset_startup_for_tests();
    detail::set_view_rights_for_tests(std::nullopt);
    // The wrapper in io is freed only after this method, with the fixture. The client's pointer to
    // it is withdrawn first, so that nothing reaches it afterwards.
    kv_set_io(nullptr);
    detail::set_host_resolver({});
    detail::reset_main_window_for_tests();
    detail::reset_printerlist_for_tests();
    // The base class closes last, after the program's own state has been reset, the reverse of
    // SetUp, where its start comes early.
    kvtest::XSession::TearDown();
  }

  // The management program's start against the site, up to the main loop; `skip` printer
  // numbers are used up first.
  void start_site(int skip = 0) {
    kvtest::SimServerOptions o;
    o.scenario_text = kSite;
    sim = std::make_unique<kvtest::SimServer>(o);
    start({"kestrovane"});
    set_program(PROG_KESTROVANE);
    // The server the tools are pointed at.
    std::string s0 = "kestrovane", s1 = "-S", s2 = sim->address();
    // The function takes a writable argument vector as main gets it, hence data() of local strings
    // and a null at the end that the count of 3 leaves out.
    char* server_args[] = {s0.data(), s1.data(), s2.data(), nullptr};
    int server_argc = 3;
    ASSERT_NE(get_server_host(&server_argc, server_args), nullptr);
    read_status_defs();
    std::string version;
    ASSERT_EQ(kv_open_server(sim->address().c_str(), 0, &version), 1);
    ASSERT_EQ(kv_get_tag_definitions(), 1);
    // Wraps the connection's io, so it comes after the server has been opened; from the next line
    // on the client's traffic goes through the wrapper.
    io = std::make_unique<shifted_io>(&kv_get_io());
    kv_set_io(io.get());
    bind_printer_parts();
    init_printer_lists();
    // Numbers are handed out in sequence, so this has to happen before the printers are loaded.
    // With skip = 300 the five printers of the site get numbers above 255.
    for (int i = 0; i < skip; ++i) nextPrinterNumber();
    kvtest::hooks().printers = bound_printer_list();
    kvtest::hooks().current = bound_current_printers();
    kvtest::hooks().on_restart_polling = [] { pollServer(1); };
    // The front end's entry is read when the hook is called and not when it is set, so the
    // bindings made further down take effect, and a missing entry is skipped.
    kvtest::hooks().on_view_action = [](printer_record* p, int action) {
      if (x_front_end().view_action) x_front_end().view_action(p, action);
    };
    bind_main_window();
    bind_panel_window();
    bind_full_gui();
    ASSERT_NO_FATAL_FAILURE(open_management_window());
    auto loaded = [&] {
      // Counts the printers whose information block has arrived. Being in the list is not enough:
      // pictures, trays and the options tree are made from that block.
      int with_info = 0;
      for (const char* name : {"lab1", "office2", "plot3", "ink4", "big5"})
        if (printer_record* p = printer_named(name); p && printer_fullgui(p) && printer_fullgui(p)->info) ++with_info;
      return with_info;
    };
    // Five is the number of printers in kSite; a printer added there means changing both fives
    // here. Without the wait a view could be opened before its data is there, and the pictures
    // would depend on timing.
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return getListShown() && sim->counter("req.3.5") >= 5 && loaded() == 5; },
                                   30s))
        << getListShown() << " shown, " << sim->counter("req.3.5") << " registrations, " << loaded() << " with info, "
        << getPrinterList()->size() << " known";
  }

  // Searches the list from the start on every call and gives null when the name is not there. The
  // pointer is good only while the printer stays in the list, so tests that remove or reopen
  // things keep the number instead.
  printer_record* printer_named(const std::string& name) {
    if (const ptr_list* l = getPrinterList())
      for (int32_t i = 0; i < l->size(); ++i)
        if (printer_record* p = printer_of(l->at(i)); p && printer_display_name(p) == name) return p;
    return nullptr;
  }

  // Opens a view the way a double click does, and waits until it is on the screen.
  Widget open_view(const std::string& name) {
    // Failures are reported with EXPECT and a null result, because the ASSERT macros cannot be
    // used in a function that returns a value. Callers have to test the returned shell.
    printer_record* p = printer_named(name);
    EXPECT_NE(p, nullptr) << name;
    if (!p) return nullptr;
    openPrinterView(p);
    Widget shell = full_gui_shell(p->number);
    EXPECT_NE(shell, nullptr) << name;
    if (!shell) return nullptr;
    EXPECT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(full_gui_board(p->number)); }, 10s));
    // Being viewable only means that the window is mapped. The extra time lets the exposures and
    // updates that follow be handled before a test looks.
    kvtest::pump(app(), 300ms);
    return shell;
  }
  void close_view(const std::string& name) {
    printer_record* p = printer_named(name);
    ASSERT_NE(p, nullptr);
    // Runs the same action as the view's exit button, with the printer as its data. The printer
    // record stays, so its number can still be used for the check below.
    findGuiAction("exit()")(nullptr, p, nullptr);
    kvtest::pump(app(), 100ms);
    EXPECT_EQ(full_gui_shell(p->number), nullptr);
  }
  // A real click in the middle of a widget: its callbacks run from the event dispatch, where
  // widgets destroyed by them go only when they return.
  void click(Widget w) {
    Position x = 0, y = 0;
    // The widget's corner is turned into screen coordinates, since xdotool moves the pointer on
    // the screen: a button 40 wide whose corner is at x = 100 is hit at 120.
    XtTranslateCoords(w, 0, 0, &x, &y);
    const auto g = kvtest::widget_geometry(w);
    kvtest::RunResult r = kvtest::run_program({"/usr/bin/xdotool", "mousemove", std::to_string(x + g.width / 2),
                                               std::to_string(y + g.height / 2), "click", "1"},
                                              {}, {"DISPLAY=" + server_->display_name()});
    // A status of 0 says that the click was sent, not that it was handled. The button's callbacks
    // run when the caller next pumps the application.
    EXPECT_EQ(r.status, 0) << r.err;
  }
  std::string tool_argv(const char* tool) {
    const std::string path = root_->at("/usr/kestrovane/bin/" + std::string(tool) + ".argv");
    std::string text;
    // The tool runs as a process of its own, so its file can be missing or half written at first;
    // the closing newline is taken as the sign that it is complete. After 10 seconds whatever was
    // read is returned, possibly nothing, and the caller's comparison fails.
    kvtest::pump_until(app(), [&] {
      text = kvtest::read_file(path);
      return !text.empty() && text.back() == '\n';
    }, 10s);
    // Removed so that the next call waits for a new start of the same tool and does not read the
    // old arguments again; one test starts chvtrprt twice.
    std::filesystem::remove(path);
    return text;
  }
};

// Each installed type's view against its reviewed picture. KV_RECORD_GOLDENS=1 writes the
// pictures instead (look at every one before it is kept).
TEST_F(FullGui, EachInstalledTypeLooksAsReviewed) {
  start_site();
  const bool record = std::getenv("KV_RECORD_GOLDENS") != nullptr;
  for (const char* name : {"lab1", "office2", "plot3", "ink4"}) {
    SCOPED_TRACE(name);
    Widget shell = open_view(name);
    ASSERT_NE(shell, nullptr);
    // The panel as the server has it, not the board's first "Please Wait...".
    panel_state* panel = printer_panel_state(printer_named(name));
    ASSERT_NE(panel, nullptr);
    // Both conditions are needed: the text has arrived from the server, and the view has already
    // drawn it. A picture taken earlier would show the waiting text or a half-updated panel.
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return panel->text.has_value() && !panel->changed; }, 10s))
        << sim->counter("req.2.4") << " panel registrations, text " << panel->text.has_value() << ", changed "
        << panel->changed << ", registered " << panel->registered;
    kvtest::pump(app(), 300ms);
    const std::string golden = golden_dir() + "/fullgui_" + name + ".png";
    char tmp[] = "/tmp/kv-fullgui-XXXXXX";
    // mkdtemp writes the final name into tmp itself, which is why it is a local array and not a
    // string constant.
    ASSERT_NE(mkdtemp(tmp), nullptr);
    const std::string shot = std::string(tmp) + "/shot.png";
    ASSERT_TRUE(kvtest::screenshot(server_->display_name(), XtWindow(shell), shot));
    if (record) {
      std::filesystem::create_directories(golden_dir());
      std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    } else {
      ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " (record it with KV_RECORD_GOLDENS=1)";
      // The AE metric counts the pixels that differ and prints the number on the error output,
      // which is why r.err is parsed below. The fuzz of 10% lets small colour differences pass.
      kvtest::RunResult r = kvtest::run_program({"/usr/bin/compare", "-metric", "AE", "-fuzz", "10%", shot, golden,
                                                 std::string(tmp) + "/diff.png"});
      const long differing = std::atol(r.err.c_str());
      EXPECT_LT(differing, 150) << r.err << " pixels differ; see " << tmp;
      // After a mismatch the directory stays, with the screenshot and the difference picture in
      // it, for someone to look at.
      if (differing < 150) std::filesystem::remove_all(tmp);
    }
    if (record) std::filesystem::remove_all(tmp);
    close_view(name);
  }
}

TEST_F(FullGui, TheBoardFollowsTheTypesLayout) {
  start_site();
  struct layout_case {
    const char* printer;
    std::vector<std::string> pictures;  // the area's pictures, bottom to top
  };
  // The keys can be read against kSite: lab1's second tray with capacity 500 is "T2F0C500", its
  // output 1 with capacity 250 is "O1C250", and its duplex flag adds "DUPLEX". For ink4 the feeder
  // gives "F1F0C100" and the envelope input "ME2F0C10".
  const layout_case cases[] = {
      {"lab1", {"BASE_PRINTER", "O1C250", "DUPLEX", "T1F0C250", "T2F0C500"}},
      {"office2", {"BASE_PRINTER", "O1C250", "T1F0C250"}},
      {"ink4", {"F1F0C100", "BASE_PRINTER", "ME2F0C10", "O1C50"}},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.printer);
    ASSERT_NE(open_view(c.printer), nullptr);
    printer_record* p = printer_named(c.printer);
    Widget board = full_gui_board(p->number);
    EXPECT_EQ(std::string(XtName(board)), "fullGUIBoard");
    EXPECT_EQ(kvtest::widget_geometry(board).width, 750);
    EXPECT_EQ(kvtest::widget_geometry(board).height, 490);
    std::vector<std::string> got = picture_names(full_gui_picture_area(p->number, 0));
    std::vector<std::string> sorted_got = got, sorted_want = c.pictures;
    // Both lists are sorted, so this compares which pictures exist and not how they are stacked;
    // the stacking has a test of its own.
    std::sort(sorted_got.begin(), sorted_got.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    EXPECT_EQ(sorted_got, sorted_want);
    // The shell's title names the printer, its port and its description.
    char* title = nullptr;
    XtVaGetValues(full_gui_shell(p->number), XmNtitle, &title, nullptr);
    EXPECT_EQ(std::string(title), std::string(c.printer) + ":1 -- " + printer_model_text(p));
    // The model text.
    Widget text = kvtest::find_widget(board, "modelText");
    ASSERT_NE(text, nullptr);
    // The expected label goes through the message catalogue like the view's own text, so the check
    // holds whatever the wording of message 584 is.
    EXPECT_EQ(kvtest::label_text(text), nls_message(584, printer_model_text(p)));
    close_view(c.printer);
  }
}

// A pushed alert and a pushed supply state change the pictures and the view's icon.
// The pictures of an area lie in list order, the last on top, also after something restacked
// them: the next exposure puts them back.
TEST_F(FullGui, PicturesAreRestackedInListOrderOnExposure) {
  start_site();
  ASSERT_NE(open_view("lab1"), nullptr);
  Widget area = full_gui_picture_area(printer_named("lab1")->number, 0);
  ASSERT_NE(area, nullptr);
  auto* c = reinterpret_cast<CompositeWidget>(area);
  std::vector<Window> want;
  // Gadgets have no window and do not show up in the server's window tree, so they are left out of
  // the expected order.
  for (Cardinal i = 0; i < c->composite.num_children; ++i)
    if (XtIsWidget(c->composite.children[i])) want.push_back(XtWindow(c->composite.children[i]));
  // With three or more windows, lowering the last and raising the first is sure to give another
  // order, which the check before the exposure relies on.
  ASSERT_GE(want.size(), 3u);
  auto stacking = [&] {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // The server lists children from bottom to top, the same direction as the widget list, so the
    // two can be compared directly. The array belongs to the caller and is freed after copying.
    XQueryTree(dpy(), XtWindow(area), &root, &parent, &children, &n);
    std::vector<Window> order(children, children + n);  // bottom to top
    if (children) XFree(children);
    return order;
  };
  EXPECT_EQ(stacking(), want);
  XLowerWindow(dpy(), want.back());
  XRaiseWindow(dpy(), want.front());
  XSync(dpy(), False);
  // No events have been dispatched since the change, so the view has had no chance to repair the
  // order yet.
  EXPECT_NE(stacking(), want);
  // Width and height 0 mean the whole rest of the window, and True asks for an Expose event. That
  // event triggers the restacking once the wait below pumps it.
  XClearArea(dpy(), XtWindow(area), 0, 0, 0, 0, True);
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return stacking() == want; }, 5s));
}

TEST_F(FullGui, PushedStatusChangesPicturesAndIcon) {
  start_site();
  struct push_case {
    const char* printer;
    const char* status;
    const char* picture;  // appears after the push
  };
  // For ink4 the pushed item 070701ff can be seen again in the picture key: its bytes 07, 07, 01
  // and ff are the 7, 7, 1 and 255 of "EA7L7IS1C255".
  const push_case cases[] = {
      {"lab1", "kind 1 state 0 value 8", "R8"},
      {"ink4", "kind 2 state 0 item 070701ff 0", "EA7L7IS1C255"},
  };
  for (const push_case& c : cases) {
    SCOPED_TRACE(c.printer);
    ASSERT_NE(open_view(c.printer), nullptr);
    printer_record* p = printer_named(c.printer);
    const int number = p->number;
    auto pictures = [&] { return picture_names(full_gui_picture_area(number, 0)); };
    auto has = [&](const std::string& key) {
      auto v = pictures();
      return std::find(v.begin(), v.end(), key) != v.end();
    };
    // The picture must be absent at the start, or the wait after the push would succeed without
    // the push having done anything.
    EXPECT_FALSE(has(c.picture));
    const Pixmap icon_before = icon_picture(number);
    EXPECT_NE(icon_before, None);
    sim->ok(std::string("push status ") + c.printer + " " + c.status);
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return has(c.picture); }, 10s)) << testing::PrintToString(pictures());
    EXPECT_NE(icon_picture(number), icon_before) << "the icon shows the alert";
    // Ready again: the picture goes and the icon comes back.
    sim->ok(std::string("push status ") + c.printer + " kind 1 state 0 value 0");
    ASSERT_TRUE(kvtest::pump_until(app(), [&] { return !has(c.picture); }, 10s)) << testing::PrintToString(pictures());
    // Pixmap ids are compared, so the ready icon has to be the same pixmap as before and not a new
    // one with the same look.
    EXPECT_EQ(icon_picture(number), icon_before);
    close_view(c.printer);
  }
}

// Supply levels pushed while the view is open bring the supply tab.
TEST_F(FullGui, APushedSupplyLevelBringsTheSupplyTab) {
  start_site();
  ASSERT_NE(open_view("lab1"), nullptr);
  const int number = printer_named("lab1")->number;
  EXPECT_NE(tab_label(number, TAB_STATUS), nullptr);
  // The site gives lab1 a toner supply but no levels, and the supply alone does not bring the tab.
  EXPECT_EQ(tab_label(number, TAB_INK), nullptr);
  sim->ok("push status lab1 kind 2 state 0 item e0000100 4 \"TOTAL_LEVELS=10:CUR_LEVEL=8:TONER_CAPACITY=6000:PAGES_PRINTED=120\"");
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return tab_label(number, TAB_INK) != nullptr; }, 10s));
  EXPECT_TRUE(kvtest::is_viewable(full_gui_board(number)));
  // However the view takes in the new tab, there must still be one view for the printer and not a
  // second beside it.
  EXPECT_EQ(detail::full_gui_view_count(), 1u);
}

TEST_F(FullGui, ButtonsFollowRightsAndFeatures) {
  start_site();
  struct button_case {
    const char* printer;
    bool admin;
    std::vector<bool> sensitive;  // the first bar's buttons in order
  };
  // This button also depends on the tool being installed in the test's file tree, so the expected
  // value is taken from there instead of being fixed.
  const bool vtrprt = std::filesystem::exists(root_->at("/usr/kestrovane/bin/vtrprt"));
  const button_case cases[] = {
      // detailed settings, quick setup (restricted), resources (restricted), vtrprt (restricted),
      // extended status, reset printer, reset print server (both restricted), exit
      {"lab1", true, {true, true, true, vtrprt, true, true, true, true}},
      {"lab1", false, {true, false, false, false, true, false, false, true}},
      // model 1005 without the lock feature (0x100): lock and unlock cannot be used; reset
      // printer (0x4) can.
      {"big5", true, {true, false, false, true, true}},
  };
  for (const button_case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + (c.admin ? " admin" : " user"));
    // The rights are set before the view is opened, and each case opens a view of its own, so its
    // buttons are built under them.
    detail::set_view_rights_for_tests(c.admin);
    ASSERT_NE(open_view(c.printer), nullptr);
    const int number = printer_named(c.printer)->number;
    std::vector<Widget> buttons = bar_buttons(full_gui_button_bar(number, 0));
    // The sizes must agree before the loop, because sensitive is indexed by button. A button added
    // to a type's first bar needs a value in the cases above.
    ASSERT_EQ(buttons.size(), c.sensitive.size());
    // XtIsSensitive also looks at the parents, so a bar or board that was switched off as a whole
    // would show here as well.
    for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(XtIsSensitive(buttons[i]) != 0, c.sensitive[i]) << i;
    close_view(c.printer);
  }
}

TEST_F(FullGui, SettingsToolsGetTheirArguments) {
  start_site();
  ASSERT_NE(open_view("lab1"), nullptr);
  printer_record* p = printer_named("lab1");
  const std::string bin = root_->at("/usr/kestrovane/bin/");
  const std::string display = server_->display_name(), server = sim->address();
  // From the view's button: the printer's settings.
  std::vector<Widget> buttons = bar_buttons(full_gui_button_bar(p->number, 0));
  ASSERT_FALSE(buttons.empty());
  XtCallCallbacks(buttons[0], XmNactivateCallback, nullptr);
  const std::string host = printer_host_name(p);
  // The button asks for the printer with -p, while the menu call further down asks for the print
  // server with -a. The rest of the line is the same, the port being joined to the host as
  // "host:1".
  EXPECT_EQ(tool_argv("chvtrprt"), bin + "chvtrprt\n-display\n" + display + "\n-S\n" + server + "\n-D\n-p\n-h\n" + host +
                                       ":1\n");
  // From the menus (call data 100): the print server's settings.
  findGuiAction("detailed_settings()")(nullptr, p, reinterpret_cast<void*>(100));
  EXPECT_EQ(tool_argv("chvtrprt"), bin + "chvtrprt\n-display\n" + display + "\n-S\n" + server + "\n-D\n-a\n-h\n" + host +
                                       ":1\n");
  // Without rights only the listing tool.
  detail::set_view_rights_for_tests(false);
  // The arguments stay those of the button case; only the program changes from chvtrprt to
  // lsvtrprt.
  findGuiAction("detailed_settings()")(nullptr, p, nullptr);
  EXPECT_EQ(tool_argv("lsvtrprt"), bin + "lsvtrprt\n-display\n" + display + "\n-S\n" + server + "\n-D\n-p\n-h\n" + host +
                                       ":1\n");
  findGuiAction("quick_setup()")(nullptr, p, nullptr);
  // Here the port is an argument of its own, "-p 1", where chvtrprt takes it joined to the host.
  // That -p is not the -p that chvtrprt gets above.
  EXPECT_EQ(tool_argv("kv_qs"), bin + "kv_qs\n-S\n" + server + "\n-display\n" + display + "\n-h\n" + host + "\n-p\n1\n");
  findGuiAction("resource_manager()")(nullptr, p, nullptr);
  EXPECT_EQ(tool_argv("kv_res"), bin + "kv_res\n-S\n" + server + "\n-display\n" + display + "\n-h\n" + host + "\n-p\n1\n");
  // "vtrprt()" is the menus' action 48, run with the view busy.
  int code = 0;
  // Replaces the main window's handler and only notes the code, so no terminal is started.
  main_parts().menu_action = [&](int c, Widget) { code = c; };
  findGuiAction("vtrprt()")(nullptr, p, nullptr);
  EXPECT_EQ(code, 48);
}

TEST_F(FullGui, ButtonBarsSwitchAndAMissingBarDoesNothing) {
  start_site();
  ASSERT_NE(open_view("big5"), nullptr);
  printer_record* p = printer_named("big5");
  const int number = p->number;
  ASSERT_NE(find_lock_buttons(number), nullptr);
  Widget first = full_gui_button_bar(number, 0), second = full_gui_button_bar(number, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(kvtest::is_viewable(first));
  EXPECT_FALSE(kvtest::is_viewable(second));
  // Reset printer (a feature this printer has) goes to the server.
  XtCallCallbacks(bar_buttons(first)[3], XmNactivateCallback, nullptr);
  // Exactly one request is expected: the button at index 3 is the reset, and big5's features
  // 0x02ff include its bit 0x4.
  EXPECT_TRUE(kvtest::pump_until(app(), [&] { return sim->counter("req.4.4") == 1; }, 10s));
  // The first bar's last button switches to the second bar.
  click(bar_buttons(first).back());
  // A real click is used for this switch because the button hides the very bar it sits in, while
  // its own callback is still running.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(second); }, 5s));
  EXPECT_FALSE(kvtest::is_viewable(first));
  // Bars are counted from 0 here, so 1 is the bar that "display_button_bar_two()" shows.
  EXPECT_EQ(full_gui_current_bar(number), 1);
  // Bars 3 and 4 do not exist: nothing changes.
  for (const char* missing : {"display_button_bar_three()", "display_button_bar_four()"}) {
    findGuiAction(missing)(nullptr, p, nullptr);
    kvtest::pump(app(), 100ms);
    EXPECT_TRUE(kvtest::is_viewable(second)) << missing;
    EXPECT_EQ(full_gui_current_bar(number), 1) << missing;
  }
  // And back.
  XtCallCallbacks(bar_buttons(second).front(), XmNactivateCallback, nullptr);
  kvtest::pump(app(), 200ms);
  EXPECT_TRUE(kvtest::is_viewable(first));
  EXPECT_FALSE(kvtest::is_viewable(second));
  // The second bar's exit closes the view; it opens again at once as a new view.
  click(bar_buttons(first).back());
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(second); }, 5s));
  kvtest::pump(app(), 200ms);
  click(bar_buttons(second).back());
  // The exit button destroys the view that contains it from inside its own callback. Xt puts the
  // real destruction off until the dispatch returns, so the shell's end has to be waited for.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return full_gui_shell(number) == nullptr; }, 5s));
  EXPECT_FALSE(main_parts().view_open(p));
  EXPECT_EQ(find_lock_buttons(number), nullptr) << "the lock record went with the view";
  ASSERT_NE(open_view("big5"), nullptr);
  // The second bar was showing when the old view closed; the new one starts with the first bar, so
  // no choice of bar is carried over.
  EXPECT_TRUE(kvtest::is_viewable(full_gui_button_bar(number, 0)));
  EXPECT_FALSE(kvtest::is_viewable(full_gui_button_bar(number, 1)));
  // The new view has a lock record of its own, and it goes when the window is closed.
  ASSERT_NE(find_lock_buttons(number), nullptr);
  // Destroys the shell directly, without the exit action, so the clean-up must hang on the
  // widget's destruction and not on the button.
  XtDestroyWidget(full_gui_shell(number));
  kvtest::pump(app(), 200ms);
  EXPECT_EQ(find_lock_buttons(number), nullptr);
  EXPECT_EQ(full_gui_shell(number), nullptr);
}

TEST_F(FullGui, ADoubleClickOnARowOpensTheView) {
  start_site();
  printer_record* p = printer_named("plot3");
  // Waits for the row itself, since start_site waits for the printers' data and the shown list but
  // not for each row.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return find_printer_row(p->number) != nullptr; }, 10s));
  Widget text = find_printer_row(p->number)->text_button;
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(text); }, 10s));
  Position x = 0, y = 0;
  XtTranslateCoords(text, 0, 0, &x, &y);
  // Two presses 100 ms apart have to count as one double click, so the delay must stay below the
  // toolkit's multi-click time. The pointer is put 20 and 5 pixels into the text so that it hits
  // the row and not its edge.
  kvtest::RunResult r = kvtest::run_program({"/usr/bin/xdotool", "mousemove", std::to_string(x + 20),
                                             std::to_string(y + 5), "click", "--repeat", "2", "--delay", "100", "1"},
                                            {}, {"DISPLAY=" + server_->display_name()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return kvtest::is_viewable(full_gui_board(p->number)); }, 10s));
  char* title = nullptr;
  XtVaGetValues(full_gui_shell(p->number), XmNtitle, &title, nullptr);
  // Name, port and description come from plot3's entry in kSite: port 1 and "Drawing office
  // plotter".
  EXPECT_EQ(std::string(title), "plot3:1 -- Drawing office plotter");
}

TEST_F(FullGui, SeveralViewsAtOnceAndNumbersAbove255) {
  start_site(300);
  std::vector<int> numbers;
  for (const char* name : {"lab1", "office2", "plot3", "ink4", "big5"}) {
    ASSERT_NE(open_view(name), nullptr) << name;
    numbers.push_back(printer_named(name)->number);
    // Makes sure that the skipped numbers had their effect; otherwise the test would pass with
    // small numbers and show nothing about large ones.
    EXPECT_GT(numbers.back(), 255);
  }
  EXPECT_EQ(detail::full_gui_view_count(), 5u);
  for (int n : numbers) EXPECT_TRUE(kvtest::is_viewable(full_gui_board(n))) << n;
  // Opening an open view raises it; there is still one view per printer.
  openPrinterView(printer_named("plot3"));
  EXPECT_EQ(detail::full_gui_view_count(), 5u);
  // Closing one through the window (the shell destroyed) leaves the others.
  XtDestroyWidget(full_gui_shell(numbers[1]));
  kvtest::pump(app(), 200ms);
  EXPECT_EQ(full_gui_shell(numbers[1]), nullptr);
  // The main window keeps its own answer to whether a view is open, and it has to follow a closed
  // window too.
  EXPECT_FALSE(main_parts().view_open(printer_named("office2")));
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i == 1) continue;
    EXPECT_TRUE(kvtest::is_viewable(full_gui_board(numbers[i]))) << numbers[i];
  }
  // The view actions of the display switch: insensitive, sensitive (rebuilt), busy, closed.
  printer_record* p = printer_named("lab1");
  Widget board = full_gui_board(p->number);
  x_front_end().view_action(p, 2);
  EXPECT_FALSE(XtIsSensitive(board));
  x_front_end().view_action(p, 5);
  kvtest::pump(app(), 200ms);
  // The board is fetched again because action 5 rebuilds the view, so the pointer taken before it
  // may belong to a destroyed widget.
  EXPECT_TRUE(XtIsSensitive(full_gui_board(p->number)));
  // The busy view is closed without first being set back, so closing must work from that state as
  // well.
  x_front_end().view_action(p, 6);
  x_front_end().view_action(p, 8);
  kvtest::pump(app(), 200ms);
  EXPECT_EQ(full_gui_shell(p->number), nullptr);
}

TEST_F(FullGui, FiftyViewsOpenedAndClosedLeaveNothingBehind) {
  start_site();
  auto settle = [&] { kvtest::pump(app(), 300ms); };
  // One view first: pictures and fonts are loaded once for the run.
  ASSERT_NE(open_view("lab1"), nullptr);
  close_view("lab1");
  settle();
  // The starting values are taken after the first view has come and gone. Taken earlier, they
  // would miss what is loaded once and kept, and the later comparison would report it as growth.
  const size_t widgets = count_widgets(top()), timers = live_timers().size(), fonts = g_font_loads;
  for (int i = 0; i < 50; ++i) {
    ASSERT_NE(open_view("lab1"), nullptr) << i;
    // Asked for while the view is open, this brings up the view's status tab, so the tab's widgets
    // are part of what is counted as well.
    findGuiAction("create_ext_status()")(nullptr, printer_named("lab1"), nullptr);
    close_view("lab1");
    // Called when the view is already closed, so an action for a printer without a view must
    // create nothing.
    x_front_end().view_action(printer_named("lab1"), 7);
  }
  settle();
  EXPECT_EQ(count_widgets(top()), widgets);
  // Timers may also have run out since the start, so fewer are allowed. Widgets and font loads
  // have no such reason to change and must be equal.
  EXPECT_LE(live_timers().size(), timers);
  EXPECT_EQ(g_font_loads, fonts);
  EXPECT_EQ(detail::full_gui_view_count(), 0u);
}

TEST_F(FullGui, ExtendedStatusWindowListsTheStatus) {
  start_site();
  printer_record* p = printer_named("lab1");
  sim->ok("push status lab1 kind 1 state 0 value 8");
  // The window is opened only after the alert has arrived, so its list is checked as it is first
  // filled and not after an update.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] { return status_alert_level(printer_status(p)) != 0; }, 10s));
  findGuiAction("create_ext_status()")(nullptr, p, nullptr);
  Widget shell = ext_status_shell(p->number);
  ASSERT_NE(shell, nullptr);
  char* title = nullptr;
  XtVaGetValues(shell, XmNtitle, &title, nullptr);
  EXPECT_EQ(std::string(title), "lab1:1");
  Widget list = static_cast<Widget>(printer_status(p)->handles[EXT_LIST]);
  ASSERT_NE(list, nullptr);
  int count = 0;
  XmStringTable items = nullptr;
  // XmNitems gives the list's own array, which must not be freed. The text made from the first
  // item below is a new copy and has to be released with XtFree.
  XtVaGetValues(list, XmNitemCount, &count, XmNitems, &items, nullptr);
  ASSERT_EQ(count, 1);
  char* text = nullptr;
  XmStringGetLtoR(items[0], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
  EXPECT_EQ(std::string(text), "Paper is jammed in the printer. Open the covers and remove the paper.");
  XtFree(text);
  // A second request raises the same window.
  findGuiAction("create_ext_status()")(nullptr, p, nullptr);
  EXPECT_EQ(ext_status_shell(p->number), shell);
  // Its Exit button closes it.
  Widget exit = kvtest::find_widget(shell, "Exit");
  ASSERT_NE(exit, nullptr);
  XtCallCallbacks(exit, XmNactivateCallback, nullptr);
  kvtest::pump(app(), 200ms);
  EXPECT_EQ(ext_status_shell(p->number), nullptr);
  // The printer's status outlives the window, so its pointer to the list must be cleared with it;
  // a later update would otherwise write into a destroyed widget.
  EXPECT_EQ(printer_status(p)->handles[EXT_LIST], nullptr);
  // With the view open the request shows the view's status tab, which lists the same.
  ASSERT_NE(open_view("lab1"), nullptr);
  // The view must open on another tab, or the check after the request would prove nothing.
  ASSERT_NE(current_tab(p->number), TAB_STATUS);
  findGuiAction("create_ext_status()")(nullptr, p, nullptr);
  EXPECT_EQ(current_tab(p->number), TAB_STATUS);
  EXPECT_EQ(ext_status_shell(p->number), nullptr);
  Widget tab_list = static_cast<Widget>(printer_status(p)->handles[EXT_LIST]);
  ASSERT_NE(tab_list, nullptr);
  XtVaGetValues(tab_list, XmNitemCount, &count, nullptr);
  EXPECT_EQ(count, 1);
}

// A printer removed at the server while its view and extended-status window are open: both
// close while the record lives, and nothing of them outlives it.
TEST_F(FullGui, ARemovedPrinterTakesItsViewAlong) {
  start_site();
  printer_record* p = printer_named("ink4");
  // The number is copied because the record behind p is gone by the time of the checks below.
  const int number = p->number;
  // The window has to be opened before the view: with a view open the same request would switch
  // its tab and create no window.
  findGuiAction("create_ext_status()")(nullptr, p, nullptr);
  ASSERT_NE(ext_status_shell(number), nullptr);
  ASSERT_NE(open_view("ink4"), nullptr);
  removePrinter(p);
  // The removal is complete when the server has counted the request and the list of removed
  // printers is empty again. Until then the record is still held there.
  ASSERT_TRUE(kvtest::pump_until(app(), [&] {
    return sim->counter("req.1.4") == 1 && getRemovedPrinters()->empty();
  }, 10s));
  EXPECT_EQ(full_gui_shell(number), nullptr);
  EXPECT_EQ(ext_status_shell(number), nullptr);
  EXPECT_EQ(detail::full_gui_view_count(), 0u);
  // Pushes and passes after the record went touch nothing of it.
  sim->command("push status ink4 kind 1 state 0 value 1");
  // Gives a late push and the regular passes time to run, so that anything still pointing at the
  // old record would be used now and not after the test.
  kvtest::pump(app(), 500ms);
  EXPECT_EQ(printer_named("ink4"), nullptr);
}

}  // namespace
