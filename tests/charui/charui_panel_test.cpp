// The operator panel on a terminal: the grid of display lines, lights and buttons, opening and
// closing it with the server, the panel keys, and the choice of a printer to remove or refresh.
#include <string>
#include <vector>

#include <unistd.h>

#include "admin/personality.h"
#include "admin/startup.h"
#include "charui_fixture.h"
#include "common/host.h"
#include "common/lists.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

// A 1 x 10 display with its frame, a light of each shape, and three buttons whose codes are not
// their numbers.
const char* const kPanel = R"({ "6 30 1 2 3 0"
  "1 10 2 1 0 0 10 0 10 0 1 fixed"
  "2 8"
  "16 1 80 300 0 0 0 0 0 1 1 2 18 1 Ready"
  "1 64"
  "2 66"
  "16 2 80 300 0 0 0 0 1 1 2 2 18 2 Alarm"
  "1 288"
  "2 290"
  "0 21 2 4 100 300 0 0 0 0 5 4 Go"
  "0 22 10 4 100 300 0 0 0 0 13 4 *"
  "0 23 18 4 100 300 0 0 0 0 21 4 Menu" })";

// Draws the operator panel, its help and the printer list into the terminal pipe, while requests
// for the print server are recorded and not sent. A callback made by fn appends its name and the
// user data, which is the printer's number, giving entries such as "lock 4". It keeps a pointer to
// this recorder and reads result at the moment of the call, so setting result to -1 makes
// callbacks installed earlier fail. The recorder must therefore outlive the tables that hold them.
struct Recorder {
  std::vector<std::string> sent;
  int result = 0;
  auto fn(const std::string& what) {
    return [this, what](const kv::kv_adapter&, kv::kv_event_fn, kv::kv_user_data d) {
      sent.push_back(what + " " + std::to_string(d));
      return result;
    };
  }
};

// Owns all that the kv lists only point to: list holds raw node pointers, nodes keeps those nodes
// alive, and entries keeps the status texts alive. Printers, hooks and request tables are global
// to kv, so SetUp points them at these members and TearDown detaches them before the members are
// destroyed.
class Panel : public charuitest::Terminal {
 protected:
  kvtest::TestRoot root;
  std::unique_ptr<kv::ptr_list> list = kv::new_list(4);
  std::vector<kv::node_ptr> nodes;
  std::vector<std::unique_ptr<kv::status_entry>> entries;
  Recorder rec;
  kv::panel_requests saved_requests;

  void SetUp() override {
    Terminal::SetUp();
    kvtest::reset_hooks();
    // Drops definitions read by an earlier test, so that the files written below are the ones
    // found.
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_printerlist_for_tests();
    // This entry ties model 8, the default in add, to the directory t8, where the panel definition
    // is written next.
    root.write("/usr/kestrovane/etc/pixmap/printers.def", "{ \"1\" \"8 t8 a b c\" }");
    root.write("/usr/kestrovane/etc/pixmap/t8/oppanel.def", kPanel);
    kv::bind_panel_access();
    kv::printer_io().register_panel = rec.fn("register");
    kv::printer_io().press_button = [this](const kv::kv_adapter&, uint16_t code, kv::kv_event_fn, kv::kv_user_data d) {
      rec.sent.push_back("press " + std::to_string(code) + " " + std::to_string(d));
      return rec.result;
    };
    // The table is global and is about to receive callbacks that point into this fixture, so the
    // earlier one is kept for TearDown.
    saved_requests = kv::panelRequests();
    kv::panelRequests() = {rec.fn("lock"), rec.fn("unlock"), rec.fn("reset adapter"), rec.fn("reset printer"),
                           rec.fn("unregister")};
    // Both hooks name the same list, so a selected position and a search over the known printers
    // meet the same records.
    kvtest::hooks().current = list.get();
    kvtest::hooks().printers = list.get();
  }
  void TearDown() override {
    kv::panelRequests() = saved_requests;
    // The panel printer is a bare pointer to a record that dies with nodes, so it is cleared
    // first.
    kv::setPanelPrinter(nullptr);
    kvtest::hooks().current = nullptr;
    kvtest::hooks().printers = nullptr;
    kv::detail::reset_printerlist_for_tests();
    kv::detail::reset_def_files_for_tests();
    // Comes last because it closes the pipe that the terminal writes to.
    Terminal::TearDown();
  }
  // Appends a printer and returns a pointer that stays valid for the whole test, as the node
  // shares ownership of the record. The number is what requests carry and differs from the
  // position that setSelectedPrinter takes: the second printer may have number 9 and position 1.
  kv::printer_record* add(const std::string& name, int number, uint16_t features, uint16_t model = 8) {
    auto r = std::make_shared<kv::printer_record>();
    r->number = number;
    r->host = std::make_unique<kv::host_entry>();
    r->host->name = name;
    r->address.features = features;
    r->address.model = model;
    kv::node* st = kv::new_status_property(r.get());
    auto entry = std::make_unique<kv::status_entry>();
    entry->text1 = "Ready";
    // top is a bare pointer. Moving the unique_ptr into entries leaves the entry itself where it
    // is, so the pointer stays good even when the vector grows.
    kv::payload_as<kv::status_record>(st)->top = entry.get();
    entries.push_back(std::move(entry));
    nodes.push_back(kv::new_node(kv::NODE_PRINTER, r, name));
    kv::list_append(list.get(), nodes.back().get());
    return r.get();
  }
  // The grid rows as drawn: the text between the margin and the line end.
  std::vector<std::string> grid_rows() {
    std::vector<std::string> rows;
    for (const std::string& l : lines()) {
      size_t at = l.find_first_not_of(' ');
      // A row counts when it starts and ends with the same frame character, + or |, which leaves
      // out headings and key lines. The display's own frame stays inside such a row.
      if (at != std::string::npos && (l[at] == '+' || l[at] == '|') && l.back() == l[at]) rows.push_back(l.substr(at));
    }
    return rows;
  }
};

// The width follows the text, while the attributes are passed as given and need not be as many as
// the characters.
kv::kv_panel update(const std::string& text, std::vector<uint8_t> attrs) {
  kv::kv_panel p;
  p.format = 100;
  p.rows = 1;
  p.cols = static_cast<uint16_t>(text.size());
  p.screen = text;
  p.attributes = std::move(attrs);
  return p;
}

TEST_F(Panel, GridShowsLinesLightsAndButtons) {
  kv::printer_record* p = add("alpha", 4, kv::REG_OPPANEL);
  kv::setSelectedPrinter(0);
  ASSERT_EQ(kv::openPanel(), 1);
  out();
  struct Case {
    const char* name;
    std::optional<kv::kv_panel> push;
    std::vector<std::string> rows;
  } cases[] = {
      {"before the first update",
       std::nullopt,
       {"+------------------------------+",
        "| +----------+                 |",
        "| |Please Wai|   _ Ready       |",
        "| +----------+   _ Alarm       |",
        "|                              |",
        "| [1] Go  [2]     [3] Menu     |",
        "|                              |",
        "+------------------------------+"}},
      {"lit and blinking",
       update("READY\x82  ok", {2, 1, 2}),
       {"+------------------------------+",
        "| +----------+                 |",
        "| |READY\xE9  ok|   * Ready       |",
        "| +----------+   # Alarm       |",
        "|                              |",
        "| [1] Go  [2]     [3] Menu     |",
        "|                              |",
        "+------------------------------+"}},
  };
  // The cases build on one another, as the second updates the panel the first has drawn. The
  // display is ten columns wide, so the waiting text is cut to "Please Wai". Byte 0x82 comes out
  // as 0xE9, the same accented letter in Latin-1, and the label * of button 2 is left out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv::panel_state* s = kv::printer_panel_state(p);
    ASSERT_NE(s, nullptr);
    if (c.push) kv::applyPanelReply(p, *c.push);
    // Opening the panel and applying an update both raise this flag, and drawing lowers it, so a
    // state that stays at 1 has not been shown yet.
    EXPECT_EQ(s->changed, 1);
    ASSERT_EQ(kv::buildPanelGrid(p), 1);
    EXPECT_EQ(s->changed, 0) << "drawn";
    EXPECT_EQ(grid_rows(), c.rows);
  }
  // Buttons take their numbers; the map gives the code sent for each.
  EXPECT_EQ(kv::getLineNumberMap(), (std::vector<int32_t>{3, 1, 2, 3}));
  // Buttons count from 1, so index 0 holds no code and a typed 2 finds 22.
  EXPECT_EQ(kv::getButtonCodeMap(), (std::vector<int32_t>{0, 21, 22, 23}));
  EXPECT_EQ(kv::pageWindow().end, 3);
}

TEST_F(Panel, CharacterAttributesReachTheTerminal) {
  // The reverse-video sequence searched for below comes from the capabilities of xterm.
  use(kv::DISPLAY_SCREEN, 24, 80, true, "xterm");
  kv::printer_record* p = add("alpha", 4, kv::REG_OPPANEL);
  kv::setSelectedPrinter(0);
  kv::openPanel();
  // Attribute value 2 on the display is reverse video (state 8).
  kv::applyPanelReply(p, update("AB", {0, 0, 0}));
  // Set directly in the state, one value per column, so index 1 belongs to B. A stays plain, which
  // shows that the attribute is applied by character and not to the whole line.
  kv::printer_panel_state(p)->attributes = std::vector<uint8_t>{0, 2, 0};
  out();
  kv::buildPanelGrid(p);
  std::string o = out();
  size_t b = o.find("\033[7mB");
  EXPECT_NE(b, std::string::npos) << o;
  EXPECT_EQ(o.find("\033[7mA"), std::string::npos);
}

TEST_F(Panel, NoStateOrNoDefinitionDrawsNothing) {
  kv::printer_record* none = add("alpha", 4, kv::REG_OPPANEL);
  // The printer can have a panel, but openPanel has not run, so there is no state to draw from.
  EXPECT_EQ(kv::buildPanelGrid(none), 0);
  kv::printer_record* other = add("bravo", 5, kv::REG_OPPANEL, 99);
  // Model 99 has a state but no entry in printers.def. The list takes a bare pointer, so release
  // gives the node up to it.
  kv::list_append(&other->properties, kv::newPanelNode(99).release());
  out();
  EXPECT_EQ(kv::buildPanelGrid(other), 0);
  EXPECT_TRUE(grid_rows().empty());
}

TEST_F(Panel, OpenRegistersAndCloseUnregisters) {
  add("alpha", 4, 0);
  kv::printer_record* b = add("bravo", 9, kv::REG_OPPANEL);
  // Position 1 is the second printer; the requests below carry its number, 9.
  kv::setSelectedPrinter(1);
  ASSERT_EQ(kv::openPanel(), 1);
  EXPECT_EQ(kv::getPanelPrinter(), b);
  kv::panel_state* s = kv::printer_panel_state(b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->printer_type, 8);
  EXPECT_EQ(s->registered, 1);
  EXPECT_EQ(kv::panel_access().window_open(s), 1) << "pushes for it are drawn";
  EXPECT_EQ(rec.sent, std::vector<std::string>{"register 9"});
  // The list is not drawn over an open panel.
  out();
  EXPECT_EQ(kv::charShowPrinterList(nullptr), 0);

  // Closing ends the registration and forgets the panel printer, but the state stays with the
  // printer's record, which is why s can still be read afterwards.
  kv::closePanel();
  EXPECT_EQ(rec.sent, (std::vector<std::string>{"register 9", "unregister 9"}));
  EXPECT_EQ(kv::getPanelPrinter(), nullptr);
  EXPECT_EQ(s->registered, 0);
  EXPECT_EQ(kv::panel_access().window_open(s), 0);
  std::string o = out();
  EXPECT_NE(o.find("bravo"), std::string::npos) << "the printer list is shown again: " << o;
  // A second close has nothing to unregister.
  kv::closePanel();
  EXPECT_EQ(rec.sent.size(), 2u);
}

TEST_F(Panel, PanelKeysSendForThePanelPrinterOrRing) {
  use(kv::DISPLAY_SCREEN, 24, 80, true, "xterm");
  add("alpha", 4, kv::REG_OPPANEL);
  struct Case {
    int bit;
    char key;
    const char* sent;
  } cases[] = {
      {kv::HINT_LOCK_PANEL, 'l', "lock 4"},
      {kv::HINT_UNLOCK_PANEL, 'u', "unlock 4"},
      {kv::HINT_RESET_SERVER, 'a', "reset adapter 4"},
      {kv::HINT_RESET_PRINTER, 'p', "reset printer 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    kv::setPanelPrinter(nullptr);
    kv::clearHintBits();
    // One key is offered at a time because letters are shared: with Accept offered as well, a
    // would not mean the reset of the server.
    kv::setHintBit(c.bit, true);
    rec.sent.clear();
    out();
    // Without an open panel there is nobody to send to: the bell.
    EXPECT_EQ(kv::setWhichAction(c.key), c.bit);
    EXPECT_TRUE(rec.sent.empty());
    EXPECT_NE(out().find('\a'), std::string::npos);
    kv::setSelectedPrinter(0);
    kv::openPanel();
    // Drops the registration that opening the panel may have sent, leaving what the key itself
    // sends.
    rec.sent.clear();
    EXPECT_EQ(kv::setWhichAction(c.key), c.bit);
    EXPECT_EQ(rec.sent, std::vector<std::string>{c.sent});
    EXPECT_EQ(out().find('\a'), std::string::npos);
    // A request that cannot go out rings too.
    rec.result = -1;
    kv::setWhichAction(c.key);
    EXPECT_NE(out().find('\a'), std::string::npos);
    // Must be put back, since the next case opens a panel through the same recorder.
    rec.result = 0;
  }
}

TEST_F(Panel, RemoveAndRefreshChooseAmongTheKnownPrinters) {
  // With an empty list the result is an information line and not a choice without items, so the
  // caller still gets a node to show.
  kv::node_ptr none = kv::buildRemoveRefreshList(kv::HINT_REMOVE_PRINTER);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->kind, kv::NODE_INFO);
  EXPECT_EQ(none->name, "REFRESH_OR_REMOVE");
  EXPECT_EQ(kv::node_payload<kv::info_line>(none.get())->label, "There are no printers associated with the server.");

  add("alpha", 4, 0);
  kv::printer_record* b = add("bravo", 9, kv::REG_OPPANEL);
  b->address.address.type = 1;
  // The port is a character and not a number, and it goes into the label as it stands.
  b->address.address.port = '2';
  struct Case {
    int key;
    const char* heading;
    const char* tag;
    const char* help;
  } cases[] = {
      {kv::HINT_REMOVE_PRINTER, "Select Printer To Remove.", "REMOVE", "Help_Char_Remove"},
      {kv::HINT_REFRESH_PRINTER, "Select Printer To Refresh.", "REFRESH", "Help_Char_Refresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    kv::node_ptr n = kv::buildRemoveRefreshList(c.key);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, "RR");
    auto* l = kv::node_payload<kv::sclist_node>(n.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->label, c.heading);
    EXPECT_EQ(l->prompt, c.heading);
    EXPECT_EQ(l->tag, c.tag);
    EXPECT_EQ(l->help, c.help);
    EXPECT_EQ(l->defaultItem, 0);
    ASSERT_EQ(l->items.size(), 2u);
    // The value is the printer's number as text, not its position, so it still names the same
    // printer if the list order changes.
    EXPECT_EQ(l->items[0].value, "4");
    EXPECT_EQ(l->items[1].value, "9");
    EXPECT_EQ(l->items[1].label, "Port 2     Printer: bravo");
    for (const kv::sclist_item& i : l->items) {
      EXPECT_EQ(i.printer_code, "");
      // Removing and refreshing share this next step, so the list's tag has to carry which of them
      // was asked for.
      EXPECT_EQ(i.next_ptr, "remove_or_refresh()");
    }
  }
}

TEST_F(Panel, WideGridIsCutAtTheScreenEdge) {
  kv::panel_grid g = kv::newPanelGrid(1, 90);
  for (int c = 0; c < 90; ++c) kv::putPanelCell(g, 0, c, static_cast<char>('a' + c % 26), 1);
  out();
  kv::drawPanelGrid(g);
  std::vector<std::string> rows = grid_rows();
  // The single grid row gains a frame line above and below. At 80 columns the drawn rows stay
  // within 79, and a > before the right border marks the cut.
  ASSERT_EQ(rows.size(), 3u);
  for (const std::string& r : rows) EXPECT_LE(r.size(), 79u);
  EXPECT_EQ(rows[1].substr(rows[1].size() - 3), " >|");
  // Overlapping texts: the first one written keeps the cell.
  kv::panel_grid h = kv::newPanelGrid(1, 4);
  kv::putPanelCell(h, 0, 1, 'x', 1);
  kv::putPanelCell(h, 0, 1, 'y', 8);
  // Column 9 lies outside a grid of four and is dropped without widening the row. The refused y
  // also leaves the attribute of x at 1.
  kv::putPanelCell(h, 0, 9, 'z', 1);
  EXPECT_EQ(h.cells[0], " x  ");
  EXPECT_EQ(h.attributes[0][1], 1);
}

}  // namespace

namespace {

// Standard input from a pipe holding the keys, for one screen's input loop.
struct Keys {
  // Duplicated before the constructor replaces standard input, so the destructor can put the
  // original back. An object of this type belongs in a block of its own that ends before the
  // checks.
  int saved = dup(STDIN_FILENO);
  explicit Keys(const std::string& keys) {
    int p[2];
    if (pipe(p) != 0) return;
    (void)!write(p[1], keys.data(), keys.size());
    // With the write end closed, the reader meets end of file after the keys instead of waiting
    // for more. Writing before anyone reads works because the few keys fit in the pipe's buffer.
    close(p[1]);
    dup2(p[0], STDIN_FILENO);
    // Standard input now refers to the same pipe, so this second descriptor is no longer needed.
    close(p[0]);
  }
  ~Keys() {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
};

TEST_F(Panel, HelpReturnsToThePrinterListOrThePanel) {
  add("alpha", 4, kv::REG_OPPANEL);
  auto text = std::make_shared<kv::string_array>();
  text->items = {"Help line one", "Help line two"};
  kv::node_ptr help = kv::new_node(kv::NODE_HELP, text, "help");
  kv::set_program(kv::PROG_KESTROVANE);
  struct Case {
    bool panel;
    const char* after;
  } cases[] = {{false, "alpha"}, {true, "[1] Go"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    if (c.panel) {
      kv::setSelectedPrinter(0);
      kv::openPanel();
      // Clears the selection, so that the return after the help depends on the open panel and not
      // on a selected printer.
      kv::setSelectedPrinter(-1);
    }
    kv::setHintBits(0x1234);
    out();
    {
      // o is the OK key offered under the help, and the carriage return finishes the line.
      Keys k("o\r");
      EXPECT_EQ(kv::charShowHelp(help.get()), 1);
    }
    std::string o = out();
    // The search starts at the help text, so a list or panel drawn earlier does not count. If the
    // help is missing, it starts at 0 and the next check reports the failure.
    size_t h = o.find("Help line two"), after = o.find(c.after, h == std::string::npos ? 0 : h);
    ASSERT_NE(h, std::string::npos) << o;
    EXPECT_NE(o.find("[o] OK"), std::string::npos) << o;
    EXPECT_NE(after, std::string::npos) << "shown again after the help: " << o;
    EXPECT_EQ(kv::getCharHelpNode(), nullptr);
  }
}

}  // namespace

namespace {

// The loop with server events on the list: a printer's number opens its panel with the keys of
// its features, a button number presses that button, Cancel closes the panel.
TEST_F(Panel, ListAndPanelThroughTheInputLoop) {
  kv::set_program(kv::PROG_KESTROVANE);
  add("alpha", 4, kv::REG_OPPANEL | kv::LOCK_PANEL | kv::RESET_PRINTER);
  ASSERT_EQ(kv::charShowPrinterList(nullptr), 1);
  // Set by hand so that the test can see this list key withdrawn while the panel is open and
  // offered again after Cancel.
  kv::setHintBit(kv::HINT_ADD_PRINTER, true);
  out();
  {
    Keys k("4\r");
    kv::readCharInputWithServer();
  }
  ASSERT_NE(kv::getPanelPrinter(), nullptr);
  EXPECT_EQ(rec.sent, std::vector<std::string>{"register 4"});
  // The selection is used up by opening; from here the panel printer tells where keys go.
  EXPECT_EQ(kv::getSelectedPrinter(), -1);
  EXPECT_FALSE(kv::hintOffered(kv::HINT_ADD_PRINTER));
  EXPECT_TRUE(kv::hintOffered(kv::HINT_CANCEL));
  // Locking and resetting are checked for an administrator only, so a run under an ordinary user
  // skips this part.
  if (kv::is_administrator()) {
    EXPECT_TRUE(kv::hintOffered(kv::HINT_LOCK_PANEL));
    EXPECT_TRUE(kv::hintOffered(kv::HINT_RESET_PRINTER));
    EXPECT_FALSE(kv::hintOffered(kv::HINT_RESET_SERVER)) << "the printer cannot reset its print server";
  }
  EXPECT_NE(out().find("[3] Menu"), std::string::npos);
  {
    Keys k("3\r");
    kv::readCharInputWithServer();
  }
  // The typed 3 is looked up in the button map and sent as code 23 to printer 4. The panel stays
  // open after a press, unlike after Cancel.
  EXPECT_EQ(rec.sent.back(), "press 23 4") << "button 3 sends its code";
  EXPECT_NE(kv::getPanelPrinter(), nullptr);
  {
    Keys k("c\r");
    kv::readCharInputWithServer();
  }
  EXPECT_EQ(kv::getPanelPrinter(), nullptr);
  EXPECT_EQ(rec.sent.back(), "unregister 4");
  EXPECT_TRUE(kv::hintOffered(kv::HINT_ADD_PRINTER));
  EXPECT_NE(out().find("alpha"), std::string::npos) << "the list again";
}

TEST_F(Panel, QuestionStepsForwardWhenAnswered) {
  kv::set_program(kv::PROG_KESTROVANE);
  std::vector<std::string> ran;
  // The runner notes the name of a step and reports success without doing anything, so the test
  // sees which steps were asked for and in what order.
  kv::set_action_runner([&](std::string_view name, int, int, int) {
    ran.emplace_back(name);
    return true;
  });
  auto m = std::make_shared<kv::message_node>();
  m->type = kv::MSG_TYPE_QUESTION;
  m->text = "Go on?";
  m->detail = "noted()";
  kv::node_ptr q = kv::new_node(kv::NODE_MESSAGE, m, "question");
  // The question has to be on the navigation stack, as the loop acts on the active node.
  ASSERT_EQ(kv::push_node(q.get()), 0);
  kv::clearHintBits();
  kv::setHintBit(kv::HINT_YES, true);
  {
    Keys k("y\r");
    kv::readCharInputWithServer();
  }
  EXPECT_EQ(ran, std::vector<std::string>{"noted()"});
  EXPECT_EQ(kv::getHintBits(), kv::HINTS_DEFAULT) << "the keys are reset";
  // The runner refers to the local vector ran, so it has to be removed before the test returns.
  kv::set_action_runner(nullptr);
}

}  // namespace

namespace {

TEST_F(Panel, ApplyRingsWhenNothingCanBeSent) {
  use(kv::DISPLAY_SCREEN, 24, 80, true, "xterm");
  kv::clearHintBits();
  kv::setHintBit(kv::HINT_APPLY, true);
  std::vector<std::string> ran;
  kv::set_action_runner([&](std::string_view name, int, int, int) {
    ran.emplace_back(name);
    return true;
  });
  // No settings menu on show: nothing to send.
  out();
  // The key is recognised and its bit returned even though nothing is sent, so a caller cannot
  // tell failure from the result; the bell is the sign of it.
  EXPECT_EQ(kv::setWhichAction('a'), kv::HINT_APPLY);
  EXPECT_NE(out().find('\a'), std::string::npos);
  EXPECT_TRUE(ran.empty());
  // A settings menu on show sends its changes as the step forward, through its own next step.
  auto menu = std::make_shared<kv::menu_node>();
  menu->next_ptr = "set_menu()";
  kv::node_ptr settings = kv::new_node(kv::NODE_MENU, menu, "settings");
  ASSERT_EQ(kv::push_node(settings.get()), 0);
  EXPECT_EQ(kv::setWhichAction('a'), kv::HINT_APPLY);
  EXPECT_EQ(out().find('\a'), std::string::npos);
  EXPECT_EQ(kv::get_accept_flag(), 1);
  // Apply raises the accept flag, and the test takes the step itself because no input loop runs
  // here. The single entry expected in ran means the changes are sent once and not by both calls.
  kv::go_forward();
  EXPECT_EQ(ran, std::vector<std::string>{"set_menu()"});
  kv::set_action_runner(nullptr);
}

}  // namespace

namespace {

TEST_F(Panel, ReportOverTheListIsTakenAwayOnceRead) {
  kv::set_program(kv::PROG_KESTROVANE);
  add("alpha", 4, kv::REG_OPPANEL);
  auto m = std::make_shared<kv::message_node>();
  m->type = kv::MSG_TYPE_INFO;
  m->text = "The printer beta has been removed.";
  kv::node_ptr n = kv::new_node(kv::NODE_MESSAGE, m, "report");
  out();
  {
    // A bare return is enough to dismiss a report.
    Keys k("\r");
    kv::charShowMessage(n.get());
  }
  std::string o = out();
  // The last alpha is compared with the first report text, so a list drawn before the report
  // cannot satisfy the check.
  size_t report = o.find("has been removed"), list = o.rfind("alpha");
  ASSERT_NE(report, std::string::npos) << o;
  ASSERT_NE(list, std::string::npos) << o;
  EXPECT_LT(report, list) << "the list is drawn again after the key";
}

}  // namespace

namespace {

TEST_F(Panel, APanelWithoutDefinitionIsReportedOnceWhenOpened) {
  struct Case {
    const char* name;
    uint16_t model;
    const char* code;
  } cases[] = {{"unknown type", 99, "Unknown Printer"}, {"corrupt file", 9, "Corrupt OpPanel"}};
  // Replaces the file from SetUp: model 99 stays without an entry, while model 9 leads to a
  // definition that cannot be used. The reset below is needed because definitions already read
  // would hide the new files.
  root.write("/usr/kestrovane/etc/pixmap/printers.def", "{ \"2\" \"8 t8 a b c\" \"9 t9 a b c\" }");
  root.write("/usr/kestrovane/etc/pixmap/t9/oppanel.def", "{ \"1 2 3\" }");
  kv::detail::reset_def_files_for_tests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv::printer_record* p = add(c.name, 4, kv::REG_OPPANEL, c.model);
    kvtest::reset_hooks();
    // reset_hooks clears the messages of the previous case but also these pointers, so they are
    // set again.
    kvtest::hooks().current = list.get();
    kvtest::hooks().printers = list.get();
    // Cases add to the same list, so the new printer is the last one: position 0, then 1. Both
    // have number 4, which is why the position is used.
    kv::setSelectedPrinter(static_cast<int>(list->size()) - 1);
    // Opening succeeds even without a usable definition; the trouble appears as a message. The
    // update and two further draws after it must not repeat that message.
    ASSERT_EQ(kv::openPanel(), 1);
    kv::applyPanelReply(p, update("READY", {0}));
    kv::charShowPanel(nullptr);
    kv::charShowPanel(nullptr);
    std::vector<std::string> codes;
    for (const auto& m : kvtest::hooks().messages) codes.push_back(m.code);
    EXPECT_EQ(codes, std::vector<std::string>{c.code});
    EXPECT_TRUE(grid_rows().empty()) << "nothing drawn";
    // Closed inside the loop so that the next case starts without an open panel.
    kv::closePanel();
  }
}

}  // namespace

namespace {

TEST_F(Panel, AddPrinterNeedsTheDeviceDefinitions) {
  kvtest::reset_hooks();
  kvtest::hooks().current = list.get();
  kvtest::hooks().printers = list.get();
  // The test root holds no device definitions, so the key ends in one error message that names the
  // file. The checks after it make sure that no dialog was left half started, with a node on the
  // stack or the loop marked as running.
  EXPECT_EQ(kv::runPrinterMenu(kv::HINT_ADD_PRINTER), 0);
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kvtest::hooks().messages[0].code, "BD");
  EXPECT_EQ(kvtest::hooks().messages[0].type, kv::MSG_TYPE_ERROR);
  EXPECT_NE(kvtest::hooks().messages[0].text.find("/usr/kestrovane/etc/ddd/bin/doz.b"), std::string::npos);
  EXPECT_EQ(kv::active_node(), nullptr) << "no dialog started";
  EXPECT_EQ(kv::in_dialog_loop(), 0);
}

}  // namespace
