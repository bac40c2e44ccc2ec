// Printer addresses, printer-record texts, the entry and addition requests, and printer-view
// files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nls/nls.h"
#include "definitions/def_file.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

kv::kv_adapter adapter(uint8_t type, uint16_t port, uint8_t a = 10, uint8_t b = 1, uint8_t c = 2, uint8_t d = 3) {
  kv::kv_adapter x;
  x.type = type;
  x.ip[0] = a;
  x.ip[1] = b;
  x.ip[2] = c;
  x.ip[3] = d;
  x.port = port;
  return x;
}

// Resets the state that these functions keep for the whole process, such as pending replies and
// request builders, before and after each test, and moves the home directory into the test root so
// that no real view files are touched. The home directory exists, but the .kestrovane directory in
// it does not until a test or create_view_file makes it.
class PrinterAddr : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    kv::detail::reset_printer_addr_for_tests();
    kv::detail::set_view_home_for_tests(root.at("/home"));
    std::filesystem::create_directories(root.at("/home"));
  }
  void TearDown() override {
    kv::detail::set_view_home_for_tests("");
    kv::detail::reset_printer_addr_for_tests();
    kv::detail::reset_def_files_for_tests();
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> c;
    for (auto& m : kvtest::hooks().messages) c.push_back(m.code);
    return c;
  }
  kvtest::TestRoot root;
};

// Only type 1 shows and returns its port; type 3 gives 0 even when the field is filled. Types 1
// and 3 give their four address bytes followed by a 0, whereas type 2 gives five zeros although
// its text form still shows the address.
TEST_F(PrinterAddr, AddressForms) {
  EXPECT_EQ(kv::address_text(adapter(1, '1')), "10.1.2.3:1");
  EXPECT_EQ(kv::address_text(adapter(1, '9', 192, 168, 0, 255)), "192.168.0.255:9");
  EXPECT_EQ(kv::address_text(adapter(2, 9100)), "10.1.2.3");
  EXPECT_EQ(kv::address_text(adapter(3, 0)), "10.1.2.3");
  EXPECT_EQ(kv::address_port(adapter(1, '2')), '2');
  EXPECT_EQ(kv::address_port(adapter(3, '2')), 0);
  EXPECT_EQ(kv::address_ip_bytes(adapter(1, '1')), (std::array<uint8_t, 5>{10, 1, 2, 3, 0}));
  EXPECT_EQ(kv::address_ip_bytes(adapter(3, 0)), (std::array<uint8_t, 5>{10, 1, 2, 3, 0}));
  EXPECT_EQ(kv::address_ip_bytes(adapter(2, 9100)), (std::array<uint8_t, 5>{0, 0, 0, 0, 0}));
}

// The host is cut at the colon in place, also when the port is refused, so a caller gets a usable
// host name together with the result 0. No colon means port 1, while a colon demands exactly one
// character after it. An empty host is not reported here.
TEST_F(PrinterAddr, SplitsThePortOffAHost) {
  const struct {
    const char* text;
    char port;
    const char* host;
    const char* code;
  } cases[] = {
      {"printer1", '1', "printer1", nullptr},
      {"10.1.2.3:2", '2', "10.1.2.3", nullptr},
      {"host:", 0, "host", "IP"},
      {"host:12", 0, "host", "IP"},
      {":3", '3', "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    kvtest::reset_hooks();
    std::string t = c.text;
    EXPECT_EQ(kv::split_port(t), c.port);
    EXPECT_EQ(t, c.host);
    if (c.code) {
      ASSERT_EQ(codes(), std::vector<std::string>{c.code});
    } else {
      EXPECT_TRUE(codes().empty());
    }
  }
  std::string t = "host:";
  kvtest::reset_hooks();
  kv::split_port(t);
  // The two refusals share a code but not a text: an empty port has its own message, and a longer
  // one is quoted in the message.
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(376));
  t = "host:12";
  kvtest::reset_hooks();
  kv::split_port(t);
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(307, "12"));
  EXPECT_EQ(kvtest::hooks().messages[0].type, 6);
}

TEST_F(PrinterAddr, OptionAndMemoryTexts) {
  EXPECT_EQ(kv::option_text("FLASH: 4 MB;size_4096"), "FLASH: 4 MB");
  EXPECT_EQ(kv::option_text("DUPLEX:"), "DUPLEX:");
  // The search finds the word size, then the next underscore after it, and takes what follows up
  // to a semicolon or the end. So disk_size_8 gives 8, an underscore that comes only before the
  // word does not count, and a semicolon between the word and the underscore does no harm.
  const std::pair<const char*, std::optional<std::string>> sizes[] = {
      {"FLASH;size_4096;more", "4096"}, {"size_12", "12"}, {"no size here;x_1", "1"}, {"a_b size c", std::nullopt},
      {"DISK", std::nullopt},           {"size", std::nullopt}, {"disk_size_8", "8"}, {"size;_3", "3"},
  };
  for (auto& [option, want] : sizes) EXPECT_EQ(kv::option_size_value(option), want) << option;
  EXPECT_EQ(kv::memory_text("2048000"), "2.0 MB");
  EXPECT_EQ(kv::memory_text("1536000"), "1.5 MB");
  // Text that is not a number counts as 0 instead of failing.
  EXPECT_EQ(kv::memory_text("none"), "0.0 MB");
  std::string b = "a b  c";
  kv::blanks_to_underscores(b);
  // Each blank is replaced on its own, so two in a row stay two characters and the length does not
  // change.
  EXPECT_EQ(b, "a_b__c");
}

// The display name is the configured name, then the host name, then empty. The model text is the
// description, or a standard message when there is none. Callers may pass a null record where the
// checks do so and get an empty text.
TEST_F(PrinterAddr, RecordTextsHaveFallbacks) {
  auto p = kv::new_printer_record();
  EXPECT_EQ(kv::printer_host_name(p.get()), "");
  EXPECT_EQ(kv::printer_display_name(nullptr), "");
  EXPECT_EQ(kv::printer_model_text(p.get()), kv::nls_message(424));
  p->host = std::make_unique<kv::host_entry>();
  p->host->name = "lp7.example";
  EXPECT_EQ(kv::printer_display_name(p.get()), "lp7.example");
  p->address.name = "Lobby";
  p->address.description = "Laser 5";
  p->address.read_community = "public";
  EXPECT_EQ(kv::printer_display_name(p.get()), "Lobby");
  EXPECT_EQ(kv::printer_model_text(p.get()), "Laser 5");
  EXPECT_EQ(kv::printer_read_community(p.get()), "public");
  EXPECT_EQ(kv::printer_write_community(nullptr), "");
}

TEST_F(PrinterAddr, FindsNodesPrintersAndProperties) {
  auto p1 = kv::new_printer_record();
  auto p2 = kv::new_printer_record();
  p1->number = 1;
  p2->number = 2;
  kv::node_ptr n1 = kv::new_node(kv::NODE_PRINTER, p1, "one");
  kv::node_ptr n2 = kv::new_node(kv::NODE_PRINTER, p2, "two");
  // This node shares the name two with the second printer but carries an info line. Being first in
  // the list, it is what the lookup by name finds, while the lookup by number must pass over it
  // without reading its payload as a printer record.
  kv::node_ptr other = kv::new_node(kv::NODE_INFO, kv::new_info_line("l", "t", "v"), "two");
  kv::ptr_list list;
  kv::list_append(&list, other.get());
  // The list receives plain pointers here and the node_ptr variables go on owning the nodes,
  // unlike nodes that are released into a property list.
  kv::list_append(&list, n1.get());
  kv::list_append(&list, n2.get());
  EXPECT_EQ(kv::find_node(&list, "two"), other.get());
  EXPECT_EQ(kv::find_node(&list, "three"), nullptr);
  EXPECT_EQ(kv::find_node(nullptr, "two"), nullptr);
  EXPECT_EQ(kv::find_printer(2, &list), p2.get());
  EXPECT_EQ(kv::find_printer(3, &list), nullptr);

  EXPECT_EQ(kv::printer_status(p1.get()), nullptr);
  EXPECT_EQ(kv::printer_fullgui(p1.get()), nullptr);
  EXPECT_EQ(kv::printer_panel(p1.get()), nullptr);
  // The new status node is linked into the record's properties, so the accessor and the search by
  // the name STATUS reach the same payload.
  kv::node* st = kv::new_status_property(p1.get());
  EXPECT_EQ(kv::printer_status(p1.get()), kv::payload_as<kv::status_record>(st));
  EXPECT_EQ(kv::find_node_payload(&p1->properties, "STATUS"), st->payload.get());
}

// Two sets of rules meet here. Above 1000 the feature bits decide alone, and no status record is
// needed: the rows with kind 3 combine the status request bit, a way to read the panel, and one
// more bit for vendor status or locking. Lower models need a status record that is not down, a
// type listed in printers.def, and a panel bit.
TEST_F(PrinterAddr, PortKindOfAPrinter) {
  // Lists the types 3 and 8 only, which is what makes model 9 unknown further down.
  root.write("/usr/kestrovane/etc/pixmap/printers.def", "{ \"2\" \"3 t3 a b c\" \"8 t8 a b c\" }");
  using namespace kv;
  const uint16_t panel_reg = REG_OPPANEL;
  const struct {
    const char* name;
    uint16_t model;
    uint16_t features;
    bool status, down;
    int kind;
  } cases[] = {
      {"above 1000, all bits", 1005, GET_STATUS | REG_STATUS | REG_OPPANEL | READ_OPPANEL | VENDOR_STATUS, false, false, 3},
      {"above 1000, vendor panel and lock", 1005, GET_STATUS | REG_STATUS | REG_OPPANEL | VENDOR_READ_OPPANEL | LOCK_PANEL, false, false, 3},
      {"above 1000, no panel read", 1005, GET_STATUS | REG_STATUS | REG_OPPANEL | VENDOR_STATUS, false, false, 0},
      {"above 1000, no status bit", 1005, GET_STATUS | REG_STATUS | REG_OPPANEL | READ_OPPANEL, false, false, 0},
      {"above 1000, no get status", 1005, REG_STATUS | REG_OPPANEL | READ_OPPANEL | RESET_PRINTER, false, false, 0},
      {"model 3", 3, panel_reg, true, false, 1},
      {"model 8 vendor status", 8, panel_reg | VENDOR_STATUS, true, false, 2},
      {"model 8 buttons and extended info", 8, VENDOR_READ_OPPANEL | PRESS_BUTTONS | EXTENDED_PRINTER_INFO, true, false, 2},
      {"model 8 buttons only", 8, panel_reg | PRESS_BUTTONS, true, false, 0},
      {"model 8 without panel bits", 8, VENDOR_STATUS, true, false, 0},
      {"model 8 down", 8, panel_reg | VENDOR_STATUS, true, true, 0},
      {"model 8 without status", 8, panel_reg | VENDOR_STATUS, false, false, 0},
      {"unknown model", 9, panel_reg | VENDOR_STATUS, true, false, 0},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, since a status property added for one case would otherwise
    // count for the next.
    auto p = new_printer_record();
    p->address.model = c.model;
    p->address.features = c.features;
    if (c.status) {
      new_status_property(p.get());
      // The status record exists only after new_status_property has run, so the flag is set
      // second.
      printer_status(p.get())->down = c.down ? 1 : 0;
    }
    EXPECT_EQ(printer_port_kind(p.get()), c.kind) << c.name;
  }
  EXPECT_EQ(printer_port_kind(nullptr), 0);
}

// One request as the fakes saw it. Copies are kept so that the test can compare the contents after
// the requests have returned.
struct call {
  int kind;  // 0 entry, 1 add
  kv::kv_adapter address;
  kv::kv_user_data data;
  std::string name, read, write;
};
std::vector<call> calls;
// The fakes never run the callback, so no reply arrives by itself and the test plays that part
// with pending_reply_done. The results 5 and 6 differ so that a mix-up of the two builders would
// show.
int fake_entry(const kv::kv_adapter& a, kv::kv_callback, kv::kv_user_data d) {
  calls.push_back({0, a, d, "", "", ""});
  return 5;
}
int fake_add(const kv::kv_adapter& a, const std::string& n, const std::string& r, const std::string& w, kv::kv_callback,
             kv::kv_user_data d) {
  calls.push_back({1, a, d, n, r, w});
  return 6;
}

TEST_F(PrinterAddr, EntryAndAdditionRequestsCountPendingReplies) {
  // The list is shared by the whole program, and the count of four below relies on an empty start.
  calls.clear();
  auto p = kv::new_printer_record();
  p->number = 12;
  p->address.address = adapter(1, '1');
  p->address.name = "Lobby";
  p->address.read_community = "public";
  p->address.write_community = "secret";

  // Nothing can be sent: nothing is waited for.
  EXPECT_LT(kv::reread_printer(p.get(), nullptr), 0);
  EXPECT_EQ(kv::pending_replies(), 0);
  EXPECT_EQ(p->state, kv::PRINTER_IDLE);

  kv::request_builders().get_printer_entry = fake_entry;
  kv::request_builders().add_printer = fake_add;
  EXPECT_EQ(kv::reread_printer(p.get(), nullptr), 5);
  EXPECT_EQ(p->state, kv::PRINTER_REREAD);
  EXPECT_EQ(kv::pending_replies(), 1);
  kv::reread_printer(p.get(), nullptr);  // already waiting: not counted twice
  EXPECT_EQ(kv::pending_replies(), 1);
  // Lowers the total only. The record keeps its reread state, which is why the addition for p
  // further down is not counted.
  kv::pending_reply_done();
  EXPECT_EQ(kv::pending_replies(), 0);

  auto q = kv::new_printer_record();
  q->number = 13;
  q->address.address = adapter(1, '2');
  EXPECT_EQ(kv::add_printer_request(q.get(), nullptr), q.get());
  EXPECT_EQ(q->state, kv::PRINTER_ADDING);
  EXPECT_EQ(kv::pending_replies(), 1);
  // The state moves from reread to adding, and the request is sent, but the total stays at the 1
  // that q brought.
  kv::add_printer_request(p.get(), nullptr);
  EXPECT_EQ(p->state, kv::PRINTER_ADDING);
  EXPECT_EQ(kv::pending_replies(), 1);  // p was not idle
  // Two rereads of p, then the additions of q and p. The repeated reread was sent although it was
  // not counted, and the attempt without a builder left no call.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].data, 12);
  EXPECT_EQ(calls[0].address, p->address.address);
  EXPECT_EQ(calls[3].kind, 1);
  EXPECT_EQ((std::vector<std::string>{calls[3].name, calls[3].read, calls[3].write}),
            (std::vector<std::string>{"Lobby", "public", "secret"}));
}

class ViewFile : public PrinterAddr {
 protected:
  // Path of a view with a bare name. The directory itself is not made here, because some tests
  // check that it is missing or gets created.
  std::string home_file(const std::string& name) { return root.at("/home/.kestrovane/" + name); }
  void write_view(const std::string& name, const std::string& text) { kvtest::write_file(home_file(name), text); }
  void make_home_dir() { std::filesystem::create_directories(root.at("/home/.kestrovane")); }
};

TEST_F(ViewFile, RoundTrip) {
  // Captured because create_view_file announces the new directory on standard output.
  testing::internal::CaptureStdout();
  auto vf = kv::create_view_file("office");
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(vf, nullptr);
  EXPECT_NE(out.find("The directory, " + root.at("/home/.kestrovane/") + ", has been created."), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(root.at("/home/.kestrovane").c_str(), &st), 0);
  // Access for the owner alone; the mask removes the file type bits before the comparison.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing appears under the name before the file is complete.
  EXPECT_FALSE(std::filesystem::exists(home_file("office")));

  kv::host_entry server;
  server.name = "mgmt.example";
  kv::write_view_header(vf->file, &server);
  std::fprintf(vf->file, "%s\n%s\n", kv::address_text(adapter(1, '1')).c_str(), kv::address_text(adapter(3, 0, 10, 1, 2, 4)).c_str());
  // Only now does the view appear under its real name. Until then the text goes to a temporary
  // file, so a reader cannot meet half a view.
  ASSERT_TRUE(vf->commit());
  vf.reset();
  EXPECT_EQ(kvtest::read_file(home_file("office")),
            "KVprtView\nVER 1.00\nSERVER=mgmt.example\nNICKNAME=\n10.1.2.3:1\n10.1.2.4\n");
  for (auto& e : std::filesystem::directory_iterator(root.at("/home/.kestrovane")))
    EXPECT_EQ(e.path().filename(), "office");  // no temporary file left

  // Filled beforehand to show that reading replaces the list instead of appending to it.
  std::vector<std::string> addresses{"stale"};
  int count = -1;
  std::string srv;
  EXPECT_EQ(kv::read_printer_view("office", &addresses, &count, &srv, 0), 1);
  EXPECT_EQ(addresses, (std::vector<std::string>{"10.1.2.3:1", "10.1.2.4"}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(srv, "mgmt.example");

  // Server only: the addresses are left alone.
  std::vector<std::string> untouched{"x"};
  // The last argument asks for the server only, and the count may then be null.
  EXPECT_EQ(kv::read_printer_view("office", &untouched, nullptr, &srv, 1), 1);
  EXPECT_EQ(untouched, std::vector<std::string>{"x"});
}

TEST_F(ViewFile, AServerNameCannotBreakTheLines) {
  auto vf = kv::create_view_file(root.at("/odd"));
  ASSERT_NE(vf, nullptr);
  kv::host_entry server;
  // A line break kept in the name would push the NICKNAME line down to where the addresses begin,
  // and the view would gain an entry. It is written as a question mark instead, so the count stays
  // 0.
  server.name = "evil\n10.6.6.6";
  kv::write_view_header(vf->file, &server);
  ASSERT_TRUE(vf->commit());
  int count = -1;
  std::string name;
  EXPECT_EQ(kv::read_printer_view(root.at("/odd"), nullptr, &count, &name, 0), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(name, "evil?10.6.6.6");
}

TEST_F(ViewFile, RefusesToReplaceAFile) {
  make_home_dir();
  write_view("taken", "keep me");
  ::symlink(root.at("/home/elsewhere").c_str(), home_file("dangling").c_str());
  // The dangling link points to a file that does not exist, so a check that follows links would
  // take the name as free, and opening it would create the target. The name alone must count as
  // taken.
  for (const char* name : {"taken", "dangling"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(kv::create_view_file(name), nullptr) << name;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("already exists"), std::string::npos) << name;
  }
  EXPECT_EQ(kvtest::read_file(home_file("taken")), "keep me");
  EXPECT_FALSE(std::filesystem::exists(root.at("/home/elsewhere")));

  // A file that appears while the view is written is not replaced either.
  auto vf = kv::create_view_file(root.at("/late"));
  ASSERT_NE(vf, nullptr);
  kv::write_view_header(vf->file, nullptr);
  kvtest::write_file(root.at("/late"), "first");
  // The earlier check at creation is not enough, so commit itself must refuse an existing name and
  // remove its temporary file. The loop below looks for that leftover while vf still exists, so it
  // cannot be the destructor that cleans up.
  EXPECT_FALSE(vf->commit());
  EXPECT_EQ(kvtest::read_file(root.at("/late")), "first");
  for (auto& e : std::filesystem::directory_iterator(root.path()))
    EXPECT_EQ(e.path().filename().string().find("late."), std::string::npos) << e.path();
}

TEST_F(ViewFile, NamesWithASlashAreUsedAsTheyStand) {
  auto vf = kv::create_view_file(root.at("/views.kv"));
  ASSERT_NE(vf, nullptr);
  kv::write_view_header(vf->file, nullptr);
  ASSERT_TRUE(vf->commit());
  // A path with a slash bypasses the home directory entirely, so the directory is not made as a
  // side effect.
  EXPECT_FALSE(std::filesystem::exists(root.at("/home/.kestrovane")));
  // Each output may be null, which leaves a plain check that the file is valid.
  EXPECT_EQ(kv::read_printer_view(root.at("/views.kv"), nullptr, nullptr, nullptr, 0), 1);
  // A bare name is read from the current directory when the home file is missing.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  int count = -1;
  EXPECT_EQ(kv::read_printer_view("views.kv", nullptr, &count, nullptr, 0), 1);
  EXPECT_EQ(count, 0);
  // The current directory belongs to the whole process, and the one set above goes away with the
  // test root.
  std::filesystem::current_path(cwd);
}

TEST_F(ViewFile, HomeDirectoryThatCannotBeMade) {
  kvtest::write_file(root.at("/home/.kestrovane"), "a file in the way");
  testing::internal::CaptureStdout();
  EXPECT_EQ(kv::create_view_file("x"), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: Could not create the"), std::string::npos);
  ::unlink(root.at("/home/.kestrovane").c_str());
  // Here the home directory itself is missing. Only the last level is created, so this fails
  // instead of building the whole path.
  kv::detail::set_view_home_for_tests(root.at("/no/such/home"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(kv::create_view_file("x"), nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: Could not create the"), std::string::npos);
}

TEST_F(ViewFile, ReadsOnlyValidFiles) {
  make_home_dir();
  const std::string header = "KVprtView\nVER 1.00\nSERVER=srv\nNICKNAME=\n";
  std::string many, too_many;
  for (int i = 0; i < 1024; ++i) many += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\n";
  too_many = many + "10.9.9.9\n";
  // The first two lines need only begin with the expected text, so KVprtViewX and 1.00.1 pass and
  // KVprtVie does not. The server is what follows the first equals sign, the fourth line may be
  // missing, and addresses are separated by any white space. The length limit is tried on both
  // sides, with 255 and 256 characters.
  const struct {
    const char* name;
    std::string text;
    int valid;
    int count;
    const char* server;
  } cases[] = {
      {"header only", header, 1, 0, "srv"},
      {"no final newline", "KVprtView\nVER 1.00\nSERVER=srv", 1, 0, "srv"},
      {"carriage returns", "KVprtView\r\nVER 1.00\r\nSERVER=srv\r\nNICKNAME=\r\n1.2.3.4\r\n", 1, 1, "srv"},
      {"longer first lines", "KVprtViewX\nVER 1.00.1\nSERVER=a=b\nNICKNAME=x\n1.2.3.4 1.2.3.5\t1.2.3.6", 1, 3, "a=b"},
      {"empty server", "KVprtView\nVER 1.00\nSERVER=\nNICKNAME=\n", 1, 0, ""},
      {"1024 addresses", header + many, 1, 1024, "srv"},
      {"1025 addresses", header + too_many, 0, 0, nullptr},
      {"other version", "KVprtView\nVER 2.00\nSERVER=srv\nNICKNAME=\n", 0, 0, nullptr},
      {"bad first line", "KVprtVie\nVER 1.00\nSERVER=srv\nNICKNAME=\n", 0, 0, nullptr},
      {"empty file", "", 0, 0, nullptr},
      {"no server line", "KVprtView\nVER 1.00\n", 0, 0, nullptr},
      {"server line without =", "KVprtView\nVER 1.00\nsrv\nNICKNAME=\n", 0, 0, nullptr},
      {"server line too long", "KVprtView\nVER 1.00\nSERVER=" + std::string(300, 's') + "\nNICKNAME=\n", 0, 0, nullptr},
      {"address too long", header + std::string(256, '1') + "\n", 0, 0, nullptr},
      {"address of 255 characters", header + std::string(255, '1') + "\n", 1, 1, "srv"},
      {"control characters", header + "10.1.2.3\x01\n", 0, 0, nullptr},
      {"binary garbage", header + std::string("\x7f\x80\x00\x10", 4), 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::reset_hooks();
    write_view("v", c.text);
    std::vector<std::string> addresses{"before"};
    int count = -1;
    std::string server = "unset";
    EXPECT_EQ(kv::read_printer_view("v", &addresses, &count, &server, 0), c.valid);
    if (c.valid) {
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(addresses.size(), static_cast<size_t>(c.count));
      // Compared in this branch only, since the invalid cases have a null server text that must
      // not be turned into a string.
      EXPECT_EQ(server, c.server);
      EXPECT_TRUE(codes().empty());
    } else {
      EXPECT_EQ(addresses, std::vector<std::string>{"before"});  // nothing half-read
      EXPECT_EQ(count, -1);
      ASSERT_EQ(codes(), std::vector<std::string>{"ANF"});
      // Same code as for a missing file, but a different text, so the message still tells a bad
      // view from an absent one.
      EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(2380, "v"));
    }
  }
}

// Neither the home directory nor the current one has the file, so the read fails only after both
// places were tried.
TEST_F(ViewFile, AMissingFileIsReported) {
  EXPECT_EQ(kv::read_printer_view("absent", nullptr, nullptr, nullptr, 0), 0);
  ASSERT_EQ(codes(), std::vector<std::string>{"ANF"});
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(243, "absent"));
}

}  // namespace
