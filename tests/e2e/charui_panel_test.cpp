// The management program's operator panel on a terminal against the simulated server: opening a
// printer's panel from the list, its display and lights, pressing a button, locking, closing,
// window changes with the list and with a panel shown, and the printer dialogs from the list.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>

#include "private_net.h"
#include "pty_session.h"
#include "simserver_client.h"
#include "test_root.h"

namespace {

using namespace std::chrono_literals;

// lab1 is a laser printer (its panel definition is installed) with every panel feature; annex3
// has no operator panel.
const char* const kScenario = R"(
printer lab1 adapter 1:10.1.0.5:1 name "lab1" desc "Laser in the lab" read public write "lab-secret" model 8 type 2 features 0x01ff
status lab1 kind 1 state 0 value 0
panel lab1 rows 2 cols 16 line "READY" line "Tray 1 LETTER" lock 3 led 0 1 led 1 1
printer annex3 adapter 3:10.1.0.7 name "annex3" desc "Annex" read public write public model 2 type 1 features 0
status annex3 kind 1 state 0 value 0
)";

class PanelScreen : public ::testing::Test {
 protected:
  kvtest::TestRoot root{true};
  std::unique_ptr<kvtest::SimServer> sim;
  std::unique_ptr<kvtest::PtySession> s;

  // The program looks the printers' addresses up: no lookup may leave the machine.
  void SetUp() override {
    std::string why;
    if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "no private network namespace: " << why;
  }

  void start(int rows = 24, int cols = 80) {
    kvtest::SimServerOptions so;
    so.scenario_text = kScenario;
    sim = std::make_unique<kvtest::SimServer>(so);
    kvtest::PtyOptions o;
    o.program = kvtest::stage_bin("kvterm");
    o.argv = {"kestrovane", "-S", sim->address()};
    o.env = {"LANG=C", "KV_ROOT=" + root.path()};
    o.rows = rows;
    o.cols = cols;
    s = std::make_unique<kvtest::PtySession>(o);
    ASSERT_TRUE(s->wait_for([&](const kvtest::ScreenModel& m) {
      std::string t = m.text();
      if (t.find("Press Any Key") != std::string::npos) s->send("x");
      return t.find("lab1") != std::string::npos && t.find("annex3") != std::string::npos &&
             t.find("Choice:") != std::string::npos;
    }, 20s)) << s->screen().text();
  }
  // The number the list gives a printer: the digits in front of ") name".
  std::string number_of(const std::string& name) {
    const kvtest::ScreenModel& m = s->screen();
    for (int r = 0; r < m.rows(); ++r) {
      std::string row = m.row(r);
      size_t at = row.find(") " + name);
      if (at == std::string::npos) continue;
      size_t b = row.find_last_not_of("0123456789", at - 1);
      return row.substr(b + 1, at - b - 1);
    }
    return "";
  }
  bool rings(const std::string& keys, std::chrono::milliseconds limit = 3s) {
    int before = s->screen().bells();
    s->send(keys);
    return s->wait_for([&](const kvtest::ScreenModel& m) { return m.bells() > before; }, limit);
  }
  void open_lab1() {
    std::string n = number_of("lab1");
    ASSERT_FALSE(n.empty()) << s->screen().text();
    s->send(n + "\r");
    ASSERT_TRUE(s->wait_for([](const kvtest::ScreenModel& m) {
      std::string t = m.text();
      return t.find("|READY           |") != std::string::npos && t.find("Choice:") != std::string::npos;
    })) << s->screen().text();
    ASSERT_TRUE(sim->wait_counter("req.2.4", 1)) << "Register panel reached the server";
  }
  void finish() {
    s->send("e\r");
    EXPECT_EQ(s->wait_exit(20s), 0) << s->screen().text();
  }
};

TEST_F(PanelScreen, OpenPressLockAndClose) {
  start();
  // annex3 has no panel: its line takes no number.
  EXPECT_TRUE(number_of("annex3").empty()) << s->screen().text();
  open_lab1();
  std::string t = s->screen().text();
  EXPECT_NE(t.find("|Tray 1 LETTER   |"), std::string::npos) << t;
  // Ready is on, Data blinks (both lit), Attention is off.
  EXPECT_NE(t.find("* Ready"), std::string::npos) << t;
  EXPECT_NE(t.find("* Data"), std::string::npos) << t;
  EXPECT_NE(t.find("_ Attention"), std::string::npos) << t;
  EXPECT_NE(t.find("[1] Online"), std::string::npos) << t;
  EXPECT_NE(t.find("[4] Enter"), std::string::npos) << t;
  EXPECT_NE(t.find("[c] Cancel"), std::string::npos) << t;
  EXPECT_NE(t.find("[l] Lock Panel"), std::string::npos) << t;
  EXPECT_NE(t.find("[u] Unlock Panel"), std::string::npos) << t;
  EXPECT_NE(t.find("[p] Reset Printer"), std::string::npos) << t;
  EXPECT_NE(t.find("[a] Reset Print Server"), std::string::npos) << t;
  EXPECT_EQ(t.find("[h] Refresh Printer"), std::string::npos) << "the list's keys are withdrawn: " << t;

  // Button 2 (Menu) sends its code 6; the server shows it on the last row and pushes.
  s->send("2\r");
  ASSERT_TRUE(sim->wait_counter("buttons", 1));
  ASSERT_TRUE(s->wait_for_text("|KEY 6           |")) << s->screen().text();
  // A number that is no button rings.
  EXPECT_TRUE(rings("9\r"));
  s->send("\x7f");

  s->send("l\r");
  ASSERT_TRUE(sim->wait_counter("req.2.2", 1)) << "Lock panel";
  s->send("u\r");
  ASSERT_TRUE(sim->wait_counter("req.2.3", 1)) << "Unlock panel";
  s->send("p\r");
  ASSERT_TRUE(sim->wait_counter("req.4.4", 1)) << "Reset printer";
  s->send("a\r");
  ASSERT_TRUE(sim->wait_counter("req.5.1", 1)) << "Reset adapter";

  s->send("c\r");
  ASSERT_TRUE(sim->wait_counter("req.2.5", 1)) << "Unregister panel";
  ASSERT_TRUE(s->wait_for_text("annex3")) << s->screen().text();
  ASSERT_TRUE(s->wait_for_text("[h] Refresh Printer")) << s->screen().text();
  EXPECT_EQ(s->screen().text().find("[l] Lock Panel"), std::string::npos) << s->screen().text();
  finish();
}

TEST_F(PanelScreen, PushWhileTypingKeepsTheTypedLine) {
  start();
  open_lab1();
  s->send("3");
  s->drain(200ms);
  ASSERT_EQ(sim->ok("push panel lab1 rows 2 cols 16 line \"PUSHED\" line \"x\" lock 3 led 0 1 led 0 0"), "1");
  ASSERT_TRUE(s->wait_for_text("|PUSHED          |")) << s->screen().text();
  ASSERT_TRUE(s->wait_for_text("_ Data")) << s->screen().text();
  ASSERT_TRUE(s->wait_for_text("Choice: 3")) << "the typed digit is shown again: " << s->screen().text();
  // Enter completes what was typed before the push: button 3 (Item, code 7).
  s->send("\r");
  ASSERT_TRUE(s->wait_for_text("|KEY 7           |")) << s->screen().text();
  finish();
}

TEST_F(PanelScreen, WindowChangesRedrawTheListAndThePanel) {
  start();
  s->resize(24, 79);
  ASSERT_TRUE(s->wait_for_text("Screen Size Error, the screen must be 80X24 or larger")) << s->screen().text();
  s->resize(30, 100);
  ASSERT_TRUE(s->wait_for_text("annex3")) << "the list comes back on its own: " << s->screen().text();
  ASSERT_TRUE(s->wait_for_text("Choice:"));
  open_lab1();
  s->resize(24, 79);
  ASSERT_TRUE(s->wait_for_text("Screen Size Error, the screen must be 80X24 or larger")) << s->screen().text();
  s->resize(26, 90);
  ASSERT_TRUE(s->wait_for_text("|READY           |")) << "the panel comes back: " << s->screen().text();
  ASSERT_TRUE(s->wait_for_text("[c] Cancel"));
  finish();
}

TEST_F(PanelScreen, PrinterDialogsStartFromTheList) {
  start();
  struct Case {
    const char* key;
    const char* shows;
  } cases[] = {
      {"v", "Select Printer To Remove."},
      {"h", "Select Printer To Refresh."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    s->send(std::string(c.key) + "\r");
    ASSERT_TRUE(s->wait_for_text(c.shows)) << s->screen().text();
    ASSERT_TRUE(s->wait_for_text("Choice:")) << s->screen().text();
    std::string t = s->screen().text();
    EXPECT_NE(t.find("Printer: lab1"), std::string::npos) << t;
    EXPECT_NE(t.find("Printer: annex3"), std::string::npos) << t;
    EXPECT_NE(t.find("[c] Cancel"), std::string::npos) << t;
    // Cancel leaves the dialog; the list and its keys are back.
    s->send("c\r");
    ASSERT_TRUE(s->wait_for([](const kvtest::ScreenModel& m) {
      std::string x = m.text();
      return x.find("annex3") != std::string::npos && x.find("Select Printer") == std::string::npos &&
             x.find("[h] Refresh Printer") != std::string::npos;
    })) << s->screen().text();
  }
  s->send("a\r");
  ASSERT_TRUE(s->wait_for([](const kvtest::ScreenModel& m) {
    return m.text().find("annex3") == std::string::npos && m.text().find("[c] Cancel") != std::string::npos;
  })) << s->screen().text();
  s->send("c\r");
  ASSERT_TRUE(s->wait_for_text("[h] Refresh Printer")) << s->screen().text();
  finish();
}

// The write community of a new printer is a secret: the dialog never shows it, neither on its
// menu nor while it is typed.
TEST_F(PanelScreen, AddDialogNeverShowsTheWriteCommunity) {
  start();
  s->send("a\r");
  ASSERT_TRUE(s->wait_for_text("Enter the printer host name or IP address:")) << s->screen().text();
  s->send("127.0.0.1\r");
  ASSERT_TRUE(s->wait_for_text("[a] Accept")) << s->screen().text();
  const kvtest::ScreenModel& m = s->screen();
  int row = -1;
  for (int r = 0; r < m.rows(); ++r)
    if (m.row(r).find("Write Community") != std::string::npos) row = r;
  ASSERT_GE(row, 0) << m.text();
  EXPECT_NE(m.row(row).find("********"), std::string::npos) << m.row(row);
  EXPECT_EQ(m.row(row).find("vorneh"), std::string::npos) << m.row(row);
  const std::string number = m.row(row).substr(0, m.row(row).find(')'));
  s->send(std::to_string(std::stoi(number)) + "\r");
  // Keys typed ahead of the field (the secret among them) must never be echoed by the terminal
  // itself: between the two screens the echo stays off.
  bool echoed = false;
  const bool shown = s->wait_for([&](const kvtest::ScreenModel& sm) {
    echoed = echoed || (s->modes().c_lflag & ECHO);
    return sm.text().find("SNMP community for writing") != std::string::npos;
  });
  ASSERT_TRUE(shown) << s->screen().text();
  EXPECT_FALSE(echoed) << "the terminal echoed typed keys between the screens";
  // The line starts from the value, six characters, and two more are typed: eight marks.
  s->send("x7");
  ASSERT_TRUE(s->wait_for([](const kvtest::ScreenModel& sm) {
    for (int r = 0; r < sm.rows(); ++r)
      if (sm.row(r).find("SNMP community for writing") != std::string::npos)
        return sm.row(r).find("********") != std::string::npos;
    return false;
  })) << s->screen().text();
  for (int r = 0; r < s->screen().rows(); ++r)
    EXPECT_EQ(s->screen().row(r).find("x7"), std::string::npos) << s->screen().row(r);
  s->send("\r");
  ASSERT_TRUE(s->wait_for_text("[a] Accept")) << s->screen().text();
  for (int r = 0; r < s->screen().rows(); ++r) {
    if (s->screen().row(r).find("Write Community") != std::string::npos) {
      EXPECT_EQ(s->screen().row(r).find("vorneh"), std::string::npos) << s->screen().row(r);
    }
  }
  s->send("c\r");
  ASSERT_TRUE(s->wait_for_text("[h] Refresh Printer")) << s->screen().text();
  finish();
}

}  // namespace
