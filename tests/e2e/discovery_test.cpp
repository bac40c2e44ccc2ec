// quorvel as a whole program against real snmpd agents and fake NPA adapters.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmib_writer.h"
#include "discovery/table.h"
#include "fake_npa.h"
#include "fake_snmp.h"
#include "private_net.h"
#include "simserver_client.h"
#include "snmp_agent.h"
#include "test_root.h"

namespace {

using kvtest::SnmpObject;

// Expected database line, laid out by the program's own formatter, so these tests check which
// values are found and not the column layout. The address goes in twice, also as the field before
// the model. Both communities default to the same word, which matters where one of them is masked.
std::string line(const std::string& addr, char port, const char* type, const std::string& model,
                 const std::string& rc = "vorneh", const std::string& wc = "vorneh") {
  return kv::format_printer_line(addr, port, rc, wc, type, addr, model);
}

// Puts back the newline that getline strips, so that each element compares equal to a result of
// line(). The order of the text is kept; callers sort where the order is not fixed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l + "\n");
  return out;
}

// Runs the staged binary to its end with the path as argv[0]. The result holds the status and both
// output streams, which the tests check separately because some failures are told on standard
// output and others on standard error.
kvtest::RunResult quorvel(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kvtest::stage_bin("quorvel")};
  argv.insert(argv.end(), args.begin(), args.end());
  return kvtest::run_program(argv);
}

// The root is a pointer because it is made only when both checks pass. A skip in SetUp keeps the
// test body from running, so no test meets it null.
struct DiscoveryRun : ::testing::Test {
  std::unique_ptr<kvtest::TestRoot> root;
  void SetUp() override {
    if (!kvtest::snmpd_available()) GTEST_SKIP() << "snmpd is not installed or port 161 cannot be bound (needs root)";
    std::string why;
    if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "no private network namespace: " << why;
    root = std::make_unique<kvtest::TestRoot>();
    // A sweep needs this file: without it quorvel ends with status 2, as the missing-MIB test
    // below shows.
    root->write("/etc/kestrovaned.cmib", kvtest::cmib_bytes({kvtest::probe_mib()}));
  }
  std::string db() const { return root->at("/printers.db"); }
};

SnmpObject card(const std::string& id) { return {kvtest::OID_CARD, "octet_str", id}; }
// An object's value travels as text beside its type name, hence the conversion of the number.
SnmpObject ports(int n) { return {kvtest::OID_NUMPORTS, "integer", std::to_string(n)}; }

// A 3-port print server of the NPA branch: model code 2 (reply value 0x82), two printers.
kvtest::FakeNpaConfig grulen() {
  kvtest::FakeNpaConfig c;
  c.model = 0x82;
  // One entry for each of the three ports, in step with the ports(3) that the SNMP agent on the
  // same address reports in the tests. Only two of the ports get a printer in the next line.
  c.kinds = {1, 1, 1};
  c.ports = {{0x81, 0, "Grulen Laser A"}, {0x82, 1, "Grulen Laser B"}};
  return c;
}

// Seven addresses give five rows: one stays silent, and one answers with a description that is not
// taken as a printer.
TEST_F(DiscoveryRun, SweepClassifiesEveryKindOfDevice) {
  const std::string b = "127.0.8.";
  kvtest::SnmpAgent ibm(b + "1", "IBM Network Printer 24");
  kvtest::SnmpAgent orvin(b + "2", "Caboril print server", {ports(1), card("CB_OR_1"),
                                                            {kvtest::OID_PRINTER_NAME, "octet_str", "Color Printer"}});
  // The model comes from the MODEL field of the status string and not from the description:
  // MFG:X;MODEL:LaserJet 4; gives LaserJet 4.
  kvtest::SnmpAgent jd(b + "3", "HP ETHERNET MULTI-ENVIRONMENT,JETDIRECT",
                       {{kvtest::OID_STATUS_ID, "octet_str", "MFG:X;MODEL:LaserJet 4;"}});
  // The expected model ends at the comma, so ", rev 2" is dropped.
  kvtest::SnmpAgent tek(b + "4", "Tektronix Phaser 740, rev 2");
  // Begins with "IBM Network" like the first agent but is no printer, so it must get no row. It
  // guards against a match on too short a prefix.
  kvtest::SnmpAgent ibm_other(b + "5", "IBM Network Station");
  // 127.0.8.6 stays silent.
  kvtest::SnmpAgent npa_agent(b + "7", "Caboril Grulen", {ports(3), card("XYZ")});
  // Shares its address with the SNMP agent above, because this device is asked over both
  // protocols. The description there names the kind, while the model Grulen Laser A exists only
  // here.
  kvtest::FakeNpa npa(b + "7", grulen());

  auto r = quorvel({"-I", "-t", "1,0", "-r", b + "1-" + b + "7", db()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> want = {
      line(b + "1", '1', "IBM INA", "IBM Network Printer 24"),
      line(b + "2", '1', "Caboril Orvin", "Color Printer"),
      line(b + "3", '1', "JetDirect", "LaserJet 4"),
      line(b + "4", '1', "Tektronix INA", "Tektronix Phaser 740"),
      line(b + "7", '1', "Caboril Grulen 3 Port", "Grulen Laser A"),
  };
  EXPECT_EQ(lines(root->read("/printers.db")), want) << "the rewrite is sorted by key";
  // Ports are shown in the order their answers arrive, which can differ from run to run, so the
  // output is sorted before the compare. The file above is compared unsorted, since its order is
  // part of what is tested.
  std::vector<std::string> shown = lines(r.out);
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> want_shown;
  for (const auto& w : want) {
    std::string m = w;
    // Starting at offset 20 keeps the match off earlier text, as the read community holds the same
    // word. The + 1 steps over the leading space; ten characters are then replaced by ten, eight
    // stars and two spaces, so the later columns stay in place. A change of column widths has to
    // be followed here.
    m.replace(m.find(" vorneh     ", 20) + 1, 10, "********  ");
    want_shown.push_back(m);
  }
  EXPECT_EQ(shown, want_shown) << "each port is shown once as it is found, its write community hidden";
  EXPECT_EQ(npa.requests(), 3);
  EXPECT_EQ(npa.acks(), 3);
}

// With -i and -x the file receives a number in place of printer lines, and nothing is shown on
// standard output.
TEST_F(DiscoveryRun, AdapterKindOutputForTheAdministrationProgram) {
  kvtest::SnmpAgent agent("127.0.8.11", "Caboril Grulen", {ports(3), card("XYZ")});
  kvtest::FakeNpa npa("127.0.8.11", grulen());
  // The administration program's command line: -i -x -c read,write -h host file.
  auto r = quorvel({"-I", "-i", "-x", "-c", "vorneh,secret", "-h", "127.0.8.11", db()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(root->read("/printers.db"), "20\n") << "two ports found, one number";
  EXPECT_EQ(r.out, "");

  // Uses the same file as the run before, so the empty result also shows that the earlier 20 does
  // not survive a run that finds nothing.
  r = quorvel({"-I", "-i", "-x", "-t", "1,0", "-h", "127.0.8.12", db()});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(root->read("/printers.db"), "") << "nothing answers there";
}

// Four faulty agents come before one good one in the range. The single expected row shows that
// they neither add rows nor stop the sweep from reaching the last address.
TEST_F(DiscoveryRun, BrokenAgentsEndTheirProbesWithoutReports) {
  using M = kvtest::FakeSnmp::Mode;
  kvtest::FakeSnmp junk("127.0.8.31", M::junk);
  kvtest::FakeSnmp too_big("127.0.8.32", M::error_status, 1);
  kvtest::FakeSnmp gen_err("127.0.8.33", M::error_status, 5);
  kvtest::FakeSnmp echo("127.0.8.34", M::echo_request);
  kvtest::SnmpAgent good("127.0.8.35", "Kyocera FS-1700");
  auto r = quorvel({"-I", "-t", "1,1", "-r", "127.0.8.31-127.0.8.35", db()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(root->read("/printers.db"), line("127.0.8.35", '1', "Kyocera INA", "Kyocera FS-1700"));
  // With -t 1,1 the junk address sees two requests, the first and one repeat. An error status
  // counts as an answer, so those two agents are asked just once.
  EXPECT_EQ(junk.requests(), 2) << "a junk reply is no answer: the request is sent again";
  EXPECT_EQ(too_big.requests(), 1);
  EXPECT_EQ(gen_err.requests(), 1);
  // Only a lower bound: the number of requests an echoing agent gets is left open.
  EXPECT_GE(echo.requests(), 1);
}

// A descriptor of 1024 or more does not fit the fd_set of select() in the usual C library, so
// answers on such sessions could be lost.
TEST_F(DiscoveryRun, WindowPastDescriptor1024StillHearsAnswers) {
  rlimit rl{};
  // Tests the hard limit alone and leaves the soft limit as it is. 1300 covers the window of 1200
  // with some to spare for other open files.
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_max < 1300) GTEST_SKIP() << "open-files hard limit below 1300";
  // 1100 addresses, the live one last: it is probed while about 1100 sessions are open.
  kvtest::SnmpAgent agent("127.0.14.84", "Xerox DocuPrint N17");
  // The 1100 addresses are 254 hosts in each of the ranges 10 to 13 and 84 in the last: 4 * 254 +
  // 84. The window of 1200 is larger, so the last address need not wait for an earlier session to
  // close.
  auto r = quorvel({"-I", "-o", "1200", "-t", "5,0", "-r", "127.0.10.1-127.0.14.84", db()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(root->read("/printers.db"), line("127.0.14.84", '1', "Xerox INA", "Xerox DocuPrint N17"));
}

TEST_F(DiscoveryRun, AddressesThatCanNeverBeProbedStillEndTheSweep) {
  // The private namespace has no route off the machine: every first send fails at once.
  kvtest::SnmpAgent agent("127.0.8.41", "KYOCERA ECOSYS");
  // -h and -r add up in one run, so the live address and the three unreachable ones share a sweep.
  // A failed send has to count as finished, or the run would wait for answers that cannot come.
  auto r = quorvel({"-I", "-t", "1,0", "-h", "127.0.8.41", "-r", "10.1.1.1-10.1.1.3", db()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(root->read("/printers.db"), line("127.0.8.41", '1', "Kyocera INA", "KYOCERA ECOSYS"));
}

TEST_F(DiscoveryRun, DatabaseBehindALinkStaysALink) {
  kvtest::SnmpAgent agent("127.0.8.45", "Kyocera FS-1700");
  std::filesystem::create_directories(root->at("/real"));
  // The link target is relative to the link's directory and does not exist yet, so quorvel has to
  // create the file through the link. Renaming a new file over the path would replace the link
  // itself.
  std::filesystem::create_symlink("real/printers.db", db());
  auto r = quorvel({"-I", "-t", "1,0", "-h", "127.0.8.45", db()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(db()));
  EXPECT_EQ(root->read("/real/printers.db"), line("127.0.8.45", '1', "Kyocera INA", "Kyocera FS-1700"));
}

// Needs neither snmpd nor the private network, because each run ends before a probe. This root
// gets no MIB file.
TEST(DiscoveryFailures, MissingMibBadDatabaseAndUsage) {
  kvtest::TestRoot root;
  root.write("/printers.db", "old contents\n");
  auto r = quorvel({"-I", "-h", "127.0.8.13", root.at("/printers.db")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Couldn't find " + root.at("/etc/kestrovaned.cmib") + " file\n") << "the path actually tried";
  EXPECT_EQ(root.read("/printers.db"), "") << "the file is truncated before the MIB is read";

  r = quorvel({"-I", "-h", "127.0.8.13", root.at("/no/such/dir/db")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Could not open " + root.at("/no/such/dir/db") + " for writing.\n");

  r = quorvel({"-a", root.at("/missing.db")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Could not open " + root.at("/missing.db") + "\n");

  r = quorvel({"-I", root.at("/printers.db")});
  EXPECT_EQ(r.status, 255);
  // rfind with position 0 tests only the start of the text, so the rest of the usage message may
  // change. The run named no address to search.
  EXPECT_EQ(r.out.rfind("usage: quorvel -- Searches the network for printers", 0), 0u);

  // The file has to exist, or the run would end at the open as in the -a case above and not reach
  // the choice of a server.
  root.write("/empty.db", "");
  r = quorvel({"-a", "-I", root.at("/empty.db")});
  EXPECT_EQ(r.status, 255) << "no server and no default";
  EXPECT_EQ(r.err,
            "No Kestrovane Server was specified and there is no system default\nKestrovane server.\n\nPlease use -S to "
            "specify a Kestrovane Server.\n");
}

TEST(DiscoveryUpdate, EveryPrinterIsAddedAndEachAnswerReported) {
  std::string why;
  if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "no private network namespace: " << why;
  kvtest::TestRoot root;
  kvtest::SimServerOptions o;
  // The version continues after an escaped newline, but the expected greeting stops at SIM 2.0.
  // The printer entered here is the one that must be answered as already existing.
  o.scenario_text = "set version \"SIM 2.0\\ninternal\"\nprinter old adapter 1:127.0.8.22:1 name \"127.0.8.22\"\n";
  kvtest::SimServer sim(o);
  // Three printers behind a comment line, which must not be counted: the program has to announce
  // 3.
  root.write("/printers.db", "# found last week\n" + line("127.0.8.21", '1', "Caboril Kesh", "A", "pub", "priv") +
                                 line("127.0.8.22", '1', "Caboril Kesh", "B") + line("127.0.8.23", '2', "Caboril", "C"));
  // The default server comes from the server-host file: its first kv_server_host line.
  root.write("/usr/kestrovane/etc/kv_server_hostname",
             "# server\nkv_server_host=" + sim.address() + "\nkv_server_host=127.0.0.254\n");
  auto r = quorvel({"-a", "-I", root.at("/printers.db")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto out = lines(r.out);
  // One line for the connection, one for the count and one answer for each of the three printers.
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], "Connected to server " + sim.address() + ": version: SIM 2.0\n");
  EXPECT_EQ(out[1], "Adding 3 printer(s) to the server.\n");
  // The answers are sorted because their order is not fixed; the two lines before them are.
  std::vector<std::string> answers(out.begin() + 2, out.end());
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"127.0.8.21: Added to server.\n",
                                               "127.0.8.22: Printer already exists on the server.\n",
                                               "127.0.8.23: Added to server.\n"}));
  EXPECT_EQ(sim.counter("printers.added"), 2u);

  // -S with a dotted address; an empty database still connects and disconnects.
  root.write("/empty.db", "");
  r = quorvel({"-S", sim.address(), "-I", root.at("/empty.db")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out).size(), 2u);
  EXPECT_EQ(lines(r.out).back(), "Adding 0 printer(s) to the server.\n");
}

}  // namespace
