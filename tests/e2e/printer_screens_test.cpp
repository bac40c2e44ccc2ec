// The printer and print-server screens of vtrprt and of the printer tools' -D forms on a
// pseudo-terminal against the simulated management server: settings shown, changed and read
// back, the reset question, help on every kind of screen, the rights test, and the firmware update
// with its flash-file check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fields/flashfile.h"
#include "pty_session.h"
#include "private_net.h"
#include "simserver_client.h"
#include "test_root.h"

namespace {

using namespace std::chrono_literals;

const char* const kScenario = R"(set version "SIM 1.0\nkvsimserver 1.0"
printer lab1 adapter 1:10.1.0.5:1 name "lab1" desc "Laser" read public write "lab-secret" model 4 type 2 features 0x01ff
status lab1 kind 1 state 0 value 0
printer lab1b adapter 1:10.1.0.5:2 name "lab1b" desc "Second port" read public write public model 4 type 2 features 0x01ff
status lab1b kind 1 state 0 value 0
printer hall2 adapter 1:10.1.0.6:2 name "hall2" desc "Hall" read public write public model 7 type 5 features 0x00c0
status hall2 kind 1 state 0 value 0
tag command 5 area 0 name "adpt_contact_name" desc "Contact" type 3 access 2 min 0 max 8
tag command 5 area 0 name "adpt_job_timeout" desc "Job time-out" type 4 access 3
tag command 5 area 0 name "adpt_contact_loc" desc "Location" type 3 access 1 min 0 max 8
)";

// The row of the screen that holds the text; -1 when none.
int row_with(const kvtest::ScreenModel& m, const std::string& text) {
  for (int r = 0; r < m.rows(); ++r)
    if (m.row(r).find(text) != std::string::npos) return r;
  return -1;
}

// The number a menu line "  N) label" gives the label.
std::string item_number(const kvtest::ScreenModel& m, const std::string& label) {
  const int r = row_with(m, label);
  if (r < 0) return "";
  const std::string line = m.row(r);
  const size_t paren = line.find(')');
  std::string n;
  for (size_t i = 0; i < paren; ++i)
    if (line[i] >= '0' && line[i] <= '9') n += line[i];
  return n;
}

class PrinterScreens : public ::testing::Test {
 protected:
  kvtest::TestRoot root{true};
  std::unique_ptr<kvtest::SimServer> sim;
  void SetUp() override {
    // The printers' addresses are looked up: no lookup may leave the machine.
    std::string why;
    if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "needs a network namespace of its own: " << why;
    kvtest::SimServerOptions o;
    o.scenario_text = kScenario;
    sim = std::make_unique<kvtest::SimServer>(o);
  }
  kvtest::PtyOptions options(std::vector<std::string> argv) {
    kvtest::PtyOptions o;
    o.program = kvtest::stage_bin("kvterm");
    o.argv = std::move(argv);
    o.env = {"LANG=C", "KV_ROOT=" + root.path()};
    return o;
  }
  std::unique_ptr<kvtest::PtySession> vtrprt() {
    auto s = std::make_unique<kvtest::PtySession>(options({"vtrprt", "-S", sim->address()}));
    past_press_key(*s, "Choose a task");
    return s;
  }
  // Past the start-up messages' press-key prompt until the text shows.
  static bool past_press_key(kvtest::PtySession& s, const std::string& text) {
    bool pressed = false;
    return s.wait_for([&](const kvtest::ScreenModel& m) {
      const std::string t = m.text();
      if (!pressed && t.find("Press Any Key") != std::string::npos) {
        s.send("x");
        pressed = true;
      }
      return t.find(text) != std::string::npos && t.find("Choice:") != std::string::npos;
    }, 20s);
  }
  // Types the item's number, paging forward when the item is further down.
  static void choose(kvtest::PtySession& s, const std::string& label) {
    s.wait_for([&](const kvtest::ScreenModel& m) { return !item_number(m, label).empty(); }, 2s);
    std::string n = item_number(s.screen(), label);
    for (int page = 0; page < 3 && n.empty() && s.screen().text().find("[f] Forward") != std::string::npos; ++page) {
      s.send("f\r");
      s.wait_for([&](const kvtest::ScreenModel& m) { return !item_number(m, label).empty(); }, 3s);
      n = item_number(s.screen(), label);
    }
    ASSERT_FALSE(n.empty()) << label << "\n" << s.screen().text();
    s.send(n + "\r");
  }
};

TEST_F(PrinterScreens, PrintServerSettingIsChangedAndReadBack) {
  auto s = vtrprt();
  ASSERT_TRUE(s->started());
  choose(*s, "Change printer settings");
  ASSERT_TRUE(s->wait_for_text("Whose settings?")) << s->screen().text();
  choose(*s, "Print servers");
  ASSERT_TRUE(s->wait_for_text("Choose a print server")) << s->screen().text();
  // Two printers on the first print server, one on the second: each server once.
  ASSERT_TRUE(s->wait_for([](const kvtest::ScreenModel& m) { return row_with(m, ") 10.1.0.6") >= 0; }))
      << s->screen().text();
  int rows = 0;
  for (int r = 0; r < s->screen().rows(); ++r)
    if (s->screen().row(r).find(") 10.1.0.5") != std::string::npos) ++rows;
  EXPECT_EQ(rows, 1) << s->screen().text();
  choose(*s, "10.1.0.5");
  ASSERT_TRUE(s->wait_for_text("Job time-out")) << s->screen().text();
  EXPECT_NE(row_with(s->screen(), "Location"), -1);
  EXPECT_EQ(sim->counter("req.5.240"), 1u);
  choose(*s, "Contact");
  ASSERT_TRUE(s->wait_for_text("Contact:")) << s->screen().text();
  s->send("bob\r");
  // The menu comes back with the edit; nothing is sent before Apply.
  ASSERT_TRUE(s->wait_for([](const kvtest::ScreenModel& m) {
    const int r = row_with(m, "Contact");
    return r >= 0 && m.row(r).find("bob") != std::string::npos && m.text().find("[a] Apply") != std::string::npos;
  })) << s->screen().text();
  EXPECT_EQ(sim->counter("req.5.241"), 0u);
  s->send("a\r");
  ASSERT_TRUE(s->wait_for_text("All changes were successful!")) << s->screen().text();
  EXPECT_EQ(sim->counter("req.5.241"), 1u);
  EXPECT_EQ(sim->counter("req.5.1"), 0u);  // an access-2 tag needs no reset
  s->send("\r");
  ASSERT_TRUE(s->wait_for_text("Choose a print server")) << s->screen().text();
  // Read again from the server.
  choose(*s, "10.1.0.5");
  ASSERT_TRUE(s->wait_for([](const kvtest::ScreenModel& m) {
    const int r = row_with(m, "Contact");
    return r >= 0 && m.row(r).find("bob") != std::string::npos;
  })) << s->screen().text();
  EXPECT_EQ(sim->counter("req.5.240"), 2u);
  s->send("e\r");
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(PrinterScreens, ResetTagAsksAndResetsThePrintServer) {
  auto s = vtrprt();
  choose(*s, "Change printer settings");
  ASSERT_TRUE(s->wait_for_text("Whose settings?"));
  choose(*s, "Print servers");
  ASSERT_TRUE(s->wait_for_text("Choose a print server"));
  choose(*s, "10.1.0.5");
  ASSERT_TRUE(s->wait_for_text("Job time-out"));
  choose(*s, "Job time-out");
  ASSERT_TRUE(s->wait_for_text("Job time-out (0 - 255): 0")) << s->screen().text();
  s->send("\x7f" "30\r");
  ASSERT_TRUE(s->wait_for_text("[a] Apply")) << s->screen().text();
  s->send("a\r");
  ASSERT_TRUE(s->wait_for_text("reset the print server now?")) << s->screen().text();
  // Nothing is sent before the answer.
  EXPECT_EQ(sim->counter("req.5.241"), 0u);
  s->send("y\r");
  // The values first, then the reset.
  ASSERT_TRUE(s->wait_for_text("All changes were successful!")) << s->screen().text();
  s->send("\r");
  ASSERT_TRUE(sim->wait_counter("req.5.1", 1)) << s->screen().text();
  EXPECT_EQ(sim->counter("req.5.241"), 1u);
  // Past the reset's own message, back on the list.
  ASSERT_TRUE(s->wait_for([&](const kvtest::ScreenModel& m) {
    if (m.text().find("Press Return to Continue") != std::string::npos) s->send("\r");
    return m.text().find("Choose a print server") != std::string::npos &&
           m.text().find("Press Return") == std::string::npos;
  })) << s->screen().text();
  s->send("e\r");
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(PrinterScreens, HelpOnEveryKindOfScreen) {
  auto s = vtrprt();
  // The top menu.
  s->send("?\r");
  ASSERT_TRUE(s->wait_for_text("This is the main menu")) << s->screen().text();
  s->send("o\r");
  ASSERT_TRUE(s->wait_for_text("Choose a task")) << s->screen().text();
  // A choice list.
  choose(*s, "Show printer settings");
  ASSERT_TRUE(s->wait_for_text("Whose settings?"));
  s->send("?\r");
  ASSERT_TRUE(s->wait_for_text("Choose whether you want to work on printers")) << s->screen().text();
  s->send("o\r");
  ASSERT_TRUE(s->wait_for_text("Whose settings?")) << s->screen().text();
  s->send("c\r");
  ASSERT_TRUE(s->wait_for_text("Choose a task"));
  // A text field.
  choose(*s, "Create a virtual device");
  ASSERT_TRUE(s->wait_for_text("Name of the new virtual device:")) << s->screen().text();
  s->send("?\r");
  ASSERT_TRUE(s->wait_for_text("The name of the new virtual device")) << s->screen().text();
  s->send("o\r");
  ASSERT_TRUE(s->wait_for_text("Name of the new virtual device:")) << s->screen().text();
  s->send("c\r");
  ASSERT_TRUE(s->wait_for_text("Choose a task"));
  s->send("e\r");
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(PrinterScreens, HelpOnThePrinterList) {
  kvtest::PtySession s(options({"kestrovane", "-S", sim->address()}));
  ASSERT_TRUE(past_press_key(s, "lab1")) << s.screen().text();
  s.send("?\r");
  ASSERT_TRUE(s.wait_for_text("The printer list shows every printer")) << s.screen().text();
  s.send("o\r");
  ASSERT_TRUE(s.wait_for([](const kvtest::ScreenModel& m) {
    return m.text().find("lab1") != std::string::npos && m.text().find("printer list shows") == std::string::npos;
  })) << s.screen().text();
  s.send("e\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(PrinterScreens, ListerDFormShowsTheNamedPrintServer) {
  kvtest::PtySession s(options({"lsvtrprt", "-S", sim->address(), "-D", "-a", "-h", "10.1.0.5"}));
  ASSERT_TRUE(past_press_key(s, "Job time-out")) << s.screen().text();
  // The lister shows the settings, it offers none for editing.
  const int r = row_with(s.screen(), "Job time-out");
  EXPECT_EQ(s.screen().row(r).find(')'), std::string::npos) << s.screen().text();
  s.send("e\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(PrinterScreens, ChangerDFormAddsAnUnknownPrintServerAndEditsIt) {
  kvtest::PtySession s(options({"chvtrprt", "-S", sim->address(), "-D", "-a", "-h", "10.1.0.9"}));
  ASSERT_TRUE(past_press_key(s, "Job time-out")) << s.screen().text();
  EXPECT_EQ(sim->counter("req.1.3"), 1u);  // added once, then found in the list
  EXPECT_NE(item_number(s.screen(), "Contact"), "");
  s.send("e\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

// A whole image of flash kind 1, or the same with one data byte damaged.
std::string flash_image(bool damaged) {
  const size_t start = kv::flash_data_start(1);
  std::vector<uint8_t> f(start + 300, 0);
  for (size_t i = start; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 31 + 7);
  const std::string_view sig = kv::flash_signatures[0];
  std::memcpy(f.data() + kv::FLASH_SIGNATURE_AT, sig.data(), sig.size());
  const auto size = static_cast<uint32_t>(f.size());
  for (int i = 0; i < 4; ++i) f[kv::FLASH_LENGTH_AT + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  const uint16_t crc = kv::crc16_ccitt(f.data() + start, f.size() - start);
  f[kv::FLASH_CRC_AT] = static_cast<uint8_t>(crc);
  f[kv::FLASH_CRC_AT + 1] = static_cast<uint8_t>(crc >> 8);
  if (damaged) f[start + 17] ^= 0x40;
  return std::string(f.begin(), f.end());
}

TEST_F(PrinterScreens, FirmwareUpdateChecksTheFlashFile) {
  // The update tool stands in as a script that notes its arguments.
  root.write("/usr/kestrovane/bin/updvtrprt", "#!/bin/sh\necho \"$@\" > \"$KV_ROOT/updvtrprt.args\"\n", 0755);
  root.write("/flash/good.bin", flash_image(false));
  root.write("/flash/bad.bin", flash_image(true));
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "damaged" : "good");
    auto s = vtrprt();
    choose(*s, "Update printer firmware");
    ASSERT_TRUE(s->wait_for_text("How many printers?")) << s->screen().text();
    // The menu asks for its fields in turn.
    choose(*s, "One printer");
    ASSERT_TRUE(s->wait_for_text("Host name or address of the print server:")) << s->screen().text();
    s->send("localhost\r");
    ASSERT_TRUE(s->wait_for_text("Path of the firmware flash file:")) << s->screen().text();
    const std::string file = root.at(damaged ? "/flash/bad.bin" : "/flash/good.bin");
    s->send(file + "\r");
    if (damaged) {
      // The field refuses the file at once.
      ASSERT_TRUE(s->wait_for_text("has the wrong checksum")) << s->screen().text();
    } else {
      // Both fields answered, the menu is shown for review; the update starts on Accept.
      ASSERT_TRUE(s->wait_for_text("[a] Accept")) << s->screen().text();
      s->send("a\r");
    }
    s->drain(1500ms);
    std::string args;
    for (int i = 0; i < 50 && args.empty(); ++i) {
      args = root.exists("/updvtrprt.args") ? root.read("/updvtrprt.args") : "";
      if (args.empty()) std::this_thread::sleep_for(50ms);
    }
    if (damaged) EXPECT_EQ(args, "") << s->screen().text();
    else EXPECT_EQ(args, "-s -f " + file + " -h localhost\n") << s->screen().text();
    s->send("e\r");
    s->wait_exit();
  }
}

// A server that has forgotten the client asks to restart; yes starts the program again and the
// old one ends once the new one has.
TEST_F(PrinterScreens, ForgottenClientRestartsTheProgram) {
  auto s = vtrprt();
  choose(*s, "Change printer settings");
  ASSERT_TRUE(s->wait_for_text("Whose settings?"));
  choose(*s, "Print servers");
  ASSERT_TRUE(s->wait_for_text("Choose a print server"));
  sim->ok("restart");
  choose(*s, "10.1.0.5");
  ASSERT_TRUE(s->wait_for_text("no longer knows this client")) << s->screen().text();
  const uint64_t registrations = sim->counter("req.6.1");
  // The answer is given once the question waits for it (keys typed while the reply is still being
  // handled may be dropped with the terminal's type-ahead).
  bool registered = false;
  for (int attempt = 0; attempt < 3 && !registered; ++attempt) {
    s->drain(300ms);
    if (s->screen().text().find("no longer knows this client") == std::string::npos) break;
    s->send("y\r");
    registered = sim->wait_counter("req.6.1", registrations + 1, 3000);
  }
  // The new program registers again and shows its first screen.
  ASSERT_TRUE(registered || sim->wait_counter("req.6.1", registrations + 1)) << s->screen().text();
  ASSERT_TRUE(past_press_key(*s, "Choose a task")) << s->screen().text();
  s->send("e\r");
  EXPECT_EQ(s->wait_exit(20s), 254);
}

}  // namespace
