// jobfeed and sockfeed against the fake print server on a loopback address of their own (real
// TCP) and, for jobfeed, the simulated management server (real UDP). The mains run in children
// with short waits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "backend_fixture.h"
#include "common/paths.h"
#include "fakeprinter_client.h"
#include "backends/jobfeed.h"
#include "backends/jobstream.h"
#include "backends/sockfeed.h"
#include "simserver_client.h"
#include "test_root.h"

namespace {

using kvtest::FakePrinter;
using kvtest::FakePrinterOptions;
using kvtest::RunResult;
using kvtest::run_main;

// Copies by range, so zero bytes inside a packet are kept.
std::string str(const kv::byte_buffer& b) { return std::string(b.begin(), b.end()); }

// Repeatable data that begins 1, 14, 27. As 13 and 256 share no factor, each run of 256 bytes
// holds every byte value once, including zero, newline and escape, so a relay that alters any of
// them is noticed.
std::string job_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 13 + 1) % 256);
  return s;
}

// The NPA stream jobfeed sends for a job, as the print server must see it.
std::string npa_stream(uint16_t id, const std::string& server, const std::string& user, const std::string& job,
                       const std::string& queue, const std::string& data) {
  std::string s = str(kv::npa_start_job()) + str(kv::npa_name_job(id, server, user, job, queue));
  // The data is cut into packets of at most NPA_MAX_DATA bytes, so one byte more makes a second
  // packet of length 1. An empty job gets no data packet, just the framing around it.
  for (size_t off = 0; off < data.size(); off += kv::NPA_MAX_DATA) {
    size_t n = std::min(kv::NPA_MAX_DATA, data.size() - off);
    s += str(kv::npa_data_packet(reinterpret_cast<const uint8_t*>(data.data()) + off, n));
  }
  return s + str(kv::npa_end_of_data()) + str(kv::npa_end_of_job(id));
}

// Builds the scenario line that makes the simulated server know this printer. The features are
// written in decimal, so 0x41 appears as 65.
std::string printer_line(const std::string& address, int features, int port = 1) {
  return "printer p1 adapter 1:" + address + ":" + std::to_string(port) + " name lp features " +
         std::to_string(features) + "\n";
}

class Jobfeed : public ::testing::Test {
 protected:
  // The root directory in use is remembered, so it is reset before the test picks up root_ and
  // again afterwards, when that directory goes away.
  void SetUp() override { kv::detail::reset_root_for_tests(); }
  void TearDown() override { kv::detail::reset_root_for_tests(); }
  kvtest::TestRoot root_;
};

TEST_F(Jobfeed, DeliversAnNpaJobAndHasItTracked) {
  FakePrinterOptions po;
  // The two bytes differ so that a swapped byte order would show. The server's log must give the
  // same number in decimal, 258.
  po.job_id = 0x0102;
  FakePrinter prn(po);
  kvtest::SimServerOptions so;
  so.scenario_text = printer_line(prn.address(), 0x41);
  kvtest::SimServer sim(so);
  // The empty job checks that start, name and end are still sent and the job still tracked. The
  // larger one adds data.
  for (size_t size : {size_t(0), size_t(5000)}) {
    std::string data = job_bytes(size);
    // The fake printer counts its connections, so the first run is looked up as number 1 and the
    // second as number 2.
    int n = size == 0 ? 1 : 2;
    RunResult r = run_main(kv::jobfeed_main,
                           {"jobfeed", "-u", "ann@lab", "-n", "lp1", "-j", "report", "-S", sim.address(), prn.address()},
                           data);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The bytes are compared only after the end of the connection, since before that the printer
    // may not have read them all.
    ASSERT_TRUE(prn.wait_event("eof 9400 " + std::to_string(n)));
    EXPECT_EQ(prn.received(9400, n), npa_stream(0x0102, sim.address(), "ann@lab", "report", "lp1", data));
  }
  // Each job asks for the printer once. The add request, 1.3, stays at 0 because the scenario
  // already lists the printer.
  EXPECT_EQ(sim.counter("req.1.2"), 2u);
  EXPECT_EQ(sim.counter("req.1.3"), 0u);
  EXPECT_EQ(sim.counter("jobs"), 2u);
  EXPECT_EQ(sim.counter("req.6.2"), 2u) << "unregistered at the end";
  bool logged = false;
  for (auto& l : sim.log_lines())
    if (l.find("job 258 at") != std::string::npos && l.find("user \"ann@lab\" job \"report\" printer \"lp1\"") != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(Jobfeed, AddsAPrinterTheServerDoesNotKnow) {
  FakePrinterOptions po;
  po.job_id = 7;
  FakePrinter prn(po);
  // Started without a scenario, so the printer is unknown. jobfeed must first be told so, then add
  // it, then print.
  kvtest::SimServer sim;
  RunResult r = run_main(kv::jobfeed_main,
                         {"jobfeed", "-r", "-u", "ann", "-c", "example.org", "-S", sim.address(), "-h", prn.address()},
                         "data");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Attempting to add printer\n\nReceived error from Kestrovane server: Printer not found"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sim.counter("req.1.3"), 1u);
  ASSERT_TRUE(prn.wait_event("eof 9400 1"));
  // The mail domain replaces the user's host.
  EXPECT_EQ(prn.received(9400), npa_stream(7, sim.address(), "ann@example.org", " ", "", "data"));
}

TEST_F(Jobfeed, PrintsWithoutTheManagementServer) {
  FakePrinterOptions po;
  po.job_id = 1;
  FakePrinter prn(po);
  kvtest::SimServerOptions so;
  // The error to request 6.1 makes the server useless to jobfeed although it answers. The job is
  // printed anyway, and no printer request or job registration may follow.
  so.scenario_text = "respond 6 1 error 5 \"go away\"\n";
  kvtest::SimServer sim(so);
  // There is no -S on the command line below, so the address has to come from this file.
  root_.write("/usr/kestrovane/etc/kv_server_hostname", "kv_server_host=" + sim.address() + "\n");
  for (int n = 1; n <= 2; ++n) {
    // With -r or without it, the user learns that the end of the job will not be told.
    RunResult r = run_main(kv::jobfeed_main, {"jobfeed", n == 1 ? "-r" : "-D", "-u", "ann", prn.address()}, "x");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Unable to connect to Kestrovane Server\n" + sim.address() +
                         "\nYour file will be printed; but, you will not\nreceive End-of-job notification.\n"),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(prn.wait_event("eof 9400 " + std::to_string(n)));
  }
  EXPECT_EQ(sim.counter("req.1.2"), 0u);
  EXPECT_EQ(sim.counter("jobs"), 0u);
}

TEST_F(Jobfeed, ServerRefusals) {
  FakePrinterOptions po;
  po.job_id = 1;
  FakePrinter prn(po);
  struct Case {
    std::string scenario;
    std::string message;
  } cases[] = {
      {printer_line(prn.address(), 0), "Print Error\nPrinter is not using NPA protocol\n"},
      {"respond 1 2 error 9 \"Server busy\"\n", "Print Error\n\nReceived error from Kestrovane server: Server busy\n"},
      {"respond 1 3 error 9 \"Table full\"\n",
       "Failure to add printer\n\nReceived error from Kestrovane server: Table full\nThe Kestrovane server could not "
       "add this printer to its list.\n"},
  };
  for (const auto& c : cases) {
    kvtest::SimServerOptions so;
    so.scenario_text = c.scenario;
    kvtest::SimServer sim(so);
    // What failed is on standard error with -r and without it, with the trace on or off.
    for (const char* extra : {"-r", "-x", "-D"}) {
      RunResult r = run_main(kv::jobfeed_main, {"jobfeed", extra, "-u", "ann", "-S", sim.address(), prn.address()}, "x");
      // The main returns -1, and an exit status keeps just the low eight bits, hence 255.
      EXPECT_EQ(r.status, 255) << extra;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << extra << "\n" << r.err;
    }
  }
  // Checked once after all the rows, so it covers every refusal. The short wait of 100 ms is meant
  // to run out.
  EXPECT_FALSE(prn.wait_event("accept 9400", 100)) << "nothing is printed";
}

TEST_F(Jobfeed, MultiPortServerInterventionsAndResponses) {
  FakePrinterOptions po;
  po.job_id = 9;
  po.header = true;
  // Port 2 of a multi-port server uses 9202 for the printer's conditions, so -p 2 needs that port
  // open besides 9400.
  po.ports = {9400, 9202};
  po.ir_hex = "042b0000" "030000";  // Load Paper, then a cleared condition
  po.response_hex = "4f4b0a1b";
  FakePrinter prn(po);
  kvtest::SimServerOptions so;
  // The port in the scenario must be 2 like the -p option, because the server knows a printer by
  // address and port together.
  so.scenario_text = printer_line(prn.address(), 0x41, 2);
  kvtest::SimServer sim(so);
  // Stands in for the mail program: it appends its arguments and input to mail.log. The path
  // climbs from /usr/sbin to the test root, and mode 0755 is needed to run it.
  root_.write("/usr/sbin/sendmail", "#!/bin/sh\n{ echo \"ARGS $*\"; cat; } >>\"$(dirname \"$0\")/../../mail.log\"\n", 0755);
  RunResult r = run_main(kv::jobfeed_main,
                         {"jobfeed", "-r", "-p", "2", "-s", "src", "-u", "ann", "-n", "lp1", "-m", "ia", "-a",
                          "root@elsewhere", "-S", sim.address(), prn.address()},
                         job_bytes(3000), [] { kv::netfeed_times().end_wait_ms = 300; });
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(prn.wait_event("eof 9400 1"));
  uint8_t ip[4];
  ASSERT_TRUE(kv::resolve_ipv4(sim.address(), ip));
  std::string header = str(kv::port_open_header(kv::port_open_kind::npa, 2, "src", " ", "ann", "lp1", ip));
  std::string got = prn.received(9400);
  // Makes sure there is something behind the header before the string is cut at its length.
  ASSERT_GT(got.size(), header.size());
  EXPECT_EQ(got.substr(0, header.size()), header);
  EXPECT_EQ(got.substr(header.size()), npa_stream(9, sim.address(), "ann", " ", "lp1", job_bytes(3000)));
  // Each condition is sent back with its third byte set to ff: 04 2b 00 00 becomes 04 2b ff 00,
  // and 03 00 00 becomes 03 00 ff. The length 7 is given because the text contains zero bytes.
  EXPECT_EQ(prn.received(9202), std::string("\x04\x2b\xff\x00\x03\x00\xff", 7)) << "both answered";
  EXPECT_NE(r.err.find("Printer condition: Load Paper\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Printer condition: Clear"), std::string::npos) << "a cleared condition is no notice";
  EXPECT_EQ(r.out, "OK\n\x1b") << "responses as received" << r.err;
  std::string mail = root_.exists("/mail.log") ? root_.read("/mail.log") : "";
  EXPECT_EQ(mail.rfind("ARGS -i -- root@elsewhere\nsubject: Message from queue: lp1 [", 0), 0u) << mail;
  EXPECT_NE(mail.find("\nPrinter condition: Load Paper\n"), std::string::npos) << mail;
  // The search starts behind the first "ARGS", so it finds a second mail if there was one.
  EXPECT_EQ(mail.find("ARGS", 1), std::string::npos) << "one intervention, one mail";
}

TEST_F(Jobfeed, ConnectionProblems) {
  kvtest::SimServerOptions so;
  {
    // The printer goes away in the middle of the job: the job is resent on a new connection.
    FakePrinterOptions po;
    po.job_id = 3;
    // The printer closes the first connection after 2000 bytes, far short of the 2000000 in the
    // job, so jobfeed has to notice it while sending.
    po.close_after = 2000;
    FakePrinter prn(po);
    kvtest::SimServer sim(so);
    RunResult r = run_main(kv::jobfeed_main, {"jobfeed", "-u", "ann", "-S", sim.address(), prn.address()},
                           job_bytes(2000000));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(prn.wait_event("eof 9400 2"));
    std::string second = prn.received(9400, 2);
    ASSERT_GT(second.size(), 10u);
    // The new connection has to begin at the start of a packet. Continuing in the middle of one
    // would leave the printer unable to read the stream.
    EXPECT_EQ(static_cast<uint8_t>(second[0]), 0xA5) << "the packet in flight is sent again whole";
    EXPECT_EQ(second.substr(3, 2), std::string("\x20\x00", 2));
    std::string tail = str(kv::npa_end_of_data()) + str(kv::npa_end_of_job(3));
    // Just the end is compared: it shows that the resent job was carried through to its last
    // packet.
    EXPECT_EQ(second.substr(second.size() - tail.size()), tail);
  }
  {
    // A reset is a lost connection that ends the job. The job is larger than the socket buffers
    // can hold, so jobfeed is still sending when the reset comes, however slow the printer is.
    FakePrinterOptions po;
    po.job_id = 3;
    po.reset_after = 2000;
    FakePrinter prn(po);
    kvtest::SimServer sim(so);
    RunResult r = run_main(kv::jobfeed_main, {"jobfeed", "-r", "-u", "ann", "-S", sim.address(), prn.address()},
                           job_bytes(20000000));
    // Unlike the orderly close above, a reset is not followed by another try.
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Printer condition: Connection to printer was lost.\n"), std::string::npos) << r.err;
  }
  {
    // A print server that is not there yet: jobfeed keeps trying until it is.
    kvtest::SimServer sim(so);
    // A port that is bound but does not listen refuses, and is nobody else's meanwhile.
    std::string address;
    int reserve = -1;
    // An address may already be taken, so up to 20 fresh ones are tried. A failed bind closes its
    // socket and sets reserve back to -1, which keeps the loop going.
    for (int i = 0; i < 20 && reserve < 0; ++i) {
      address = kvtest::fresh_loopback_address();
      reserve = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(9400);
      inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
      if (bind(reserve, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(reserve);
        reserve = -1;
      }
    }
    ASSERT_GE(reserve, 0);
    auto child = kvtest::start_main(kv::jobfeed_main, {"jobfeed", "-u", "ann", "-S", sim.address(), address}, "late");
    // With a retry time of 50 ms this leaves room for several refused attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // With WNOHANG a result of 0 means that the child exists and has not ended. It also leaves the
    // child to be collected by wait() below.
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "still trying";
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait().status, 0) << "a signal ends the job with 0";
    // Closed only after the child has ended, so the port stays refused for as long as jobfeed
    // tries it.
    close(reserve);
  }
}

TEST_F(Jobfeed, LogFileHoldsTheTraceAndTheNotices) {
  FakePrinterOptions po;
  po.job_id = 5;
  po.ir_hex = "042d0000";
  FakePrinter prn(po);
  kvtest::SimServerOptions so;
  so.scenario_text = printer_line(prn.address(), 0x41);
  kvtest::SimServer sim(so);
  std::string log = root_.at("/job.log");
  RunResult r = run_main(kv::jobfeed_main, {"jobfeed", "-x", "-l", log, "-u", "ann", "-S", sim.address(), prn.address()},
                         "data", [] { kv::netfeed_times().end_wait_ms = 300; });
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = kvtest::read_file(log);
  // Each piece must occur somewhere in the log; their order is not checked.
  for (const std::string& want : {"Host = " + prn.address() + "\nIR port = 9200\nResp port = 9400\nlogfile = " + log,
                                  std::string("Sent start job\nJob Identification is 5\n"),
                                  std::string("Printer responses:\nMessage from printer ["),
                                  std::string("Printer condition: Cover Open\n\n")}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
  }
  EXPECT_EQ(text.rfind("--- ", 0), 0u);
}

TEST_F(Jobfeed, NoStartJobResponse) {
  FakePrinter prn;  // answers nothing
  kvtest::SimServerOptions so;
  so.scenario_text = printer_line(prn.address(), 0x41);
  kvtest::SimServer sim(so);
  RunResult r = run_main(kv::jobfeed_main, {"jobfeed", "-r", "-u", "ann", "-n", "lp1", "-S", sim.address(), prn.address()},
                         "x", [] { kv::netfeed_times().start_response_ms = 200; });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Message for queue [ lp1 ] ...\nNot receiving response from " + prn.address() +
                       " network print server\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Jobfeed, BadCommandLines) {
  // The comment line makes this file malformed. Just the last row gets far enough to read it,
  // since the others fail earlier or name a server with -S.
  root_.write("/usr/kestrovane/etc/kv_server_hostname", "# server\nkv_server_host=127.0.0.1\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-u", "ann"}, 255, "You must specify the printer hostname or IP address\n", ""},
      {{"-u", "ann", "a", "b"}, 255, "You must specify the printer hostname or IP address\n", ""},
      {{"10.0.0.1"}, 255, "You must specify a user.\n", ""},
      {{"-u", "ann", "-m", "iz", "h"}, 255, "Unknown user type: z\nUse u or a.\n", ""},
      {{"-u", "ann", "-m", "ix", "h"}, 255, "Unknown user type: x\nUse u or a.\n", ""},
      {{"-u", "ann", "-w", "x", "h"}, 255, "Unknown Message type :x\nUse i or l.\n", ""},
      {{"-u", "ann", "-m", "i", "h"}, 255, "No user type specified.\nUse u or a.\n", ""},
      {{"-u", "ann", "-m", "iux", "h"}, 255, "Extra characters at end of iux : x\n", ""},
      {{"-u", "ann", "-p", "2x", "h"}, 255, "Extra characters at end of 2x : x\n", ""},
      {{"--help"}, 255, kv::net_usage_text(kv::netfeed_kind::npa), ""},
      {{"-u", "ann", "-q", "h"}, 255, kv::net_usage_text(kv::netfeed_kind::npa), "invalid option"},
      {{"-r", "-u", "ann", "-f", "/nonexistent/job", "-S", "1.2.3.4.5", "h"}, 255, "",
       "Unknown hostname\nUnable to find selected hostname\n"},
      {{"-u", "ann", "-r", "10.0.0.1"}, 255, "",
       "Incorrect File Format\n/usr/kestrovane/etc/kv_server_hostname is formatted incorrectly.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"jobfeed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_main(kv::jobfeed_main, args);
    EXPECT_EQ(r.status, c.status) << c.out << c.err;
    // Standard output must match in full, while standard error is searched for one part and is not
    // checked at all in rows that leave it empty.
    EXPECT_EQ(r.out, c.out);
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

TEST_F(Jobfeed, UnreachableOrUnresolvablePrintServerAndMissingInput) {
  // The kernel refuses a connection to the broadcast address at once: nothing leaves the host.
  for (const char* extra : {"-r", "-D"}) {
    kvtest::SimServer sim;
    RunResult u = run_main(kv::jobfeed_main, {"jobfeed", extra, "-u", "ann", "-S", sim.address(), "255.255.255.255"});
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.err.find("Printer condition: 255.255.255.255 is unreachable.\n"), std::string::npos) << u.err;
    // Searches again from just behind the first hit, so a repeated notice would be found.
    EXPECT_EQ(u.err.find("is unreachable", u.err.find("is unreachable") + 1), std::string::npos) << "told once";
  }
  kvtest::SimServer sim;
  RunResult r = run_main(kv::jobfeed_main, {"jobfeed", "-u", "ann", "-S", sim.address(), "10.1.2"});
  // A name that can't be resolved ends with 255, while an address that can't be reached ends with
  // 1.
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Unable to find network print server\nCould not find network print server 10.1.2\n"),
            std::string::npos)
      << r.err;
  FakePrinterOptions po;
  po.job_id = 1;
  FakePrinter prn(po);
  // Here the printer and its answer are in order, so the missing input file is the one thing that
  // can fail; it gives 1 and the system's own error text.
  r = run_main(kv::jobfeed_main, {"jobfeed", "-u", "ann", "-S", sim.address(), "-f", "/nonexistent/job", prn.address()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent/job: No such file or directory"), std::string::npos) << r.err;
}

// ---- sockfeed ------------------------------------------------------------------------------

class Sockfeed : public Jobfeed {};

TEST_F(Sockfeed, FallsBackToTheRawPort) {
  FakePrinterOptions po;
  // Port 9400 is left closed, which is what makes sockfeed turn to the raw port 9100.
  po.ports = {9100, 9200};
  FakePrinter prn(po);
  std::string job = "line\n\x00\x1b" + job_bytes(50000);
  RunResult r = run_main(kv::sockfeed_main, {"sockfeed", "-u", "ann", prn.address()}, job);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(prn.wait_event("eof 9100 1"));
  EXPECT_EQ(prn.received(9100), job) << "raw, without any header";
  // The connection for printer conditions is opened on the raw path too.
  EXPECT_TRUE(prn.has_event("accept 9200 1"));
}

TEST_F(Sockfeed, UnreachablePrintServer) {
  for (const char* extra : {"-r", "-D"}) {
    RunResult r = run_main(kv::sockfeed_main, {"sockfeed", extra, "-u", "ann", "255.255.255.255"}, "job");
    // jobfeed ends with 1 for the same address, so the two programs must not share this exit code.
    EXPECT_EQ(r.status, 0) << "an unreachable network ends the job with 0, with its notice";
    EXPECT_NE(r.err.find("Intervention required on network print server 255.255.255.255\n"
                         "Printer condition: 255.255.255.255 is unreachable.\n"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(Sockfeed, UnresolvablePrintServerIsAFailure) {
  // In a network namespace of its own with only loopback: the lookup cannot leave the machine.
  auto private_net = [] {
    // Runs in the child before the main, so the test process keeps its network. Creating the
    // namespace may be forbidden; status 77 then tells the test to skip rather than fail.
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
  };
  RunResult r = run_main(kv::sockfeed_main, {"sockfeed", "-u", "bob", "nosuch.host.invalid"}, "job", private_net);
  if (r.status == 77) GTEST_SKIP() << "no private network namespace";
  EXPECT_EQ(r.status, 255) << "the job was not printed";
  EXPECT_NE(r.err.find("Intervention required on network print server nosuch.host.invalid\n"
                       "Printer condition: Could not resolve nosuch.host.invalid\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Sockfeed, ResetConnectionEndsTheJob) {
  FakePrinterOptions po;
  po.ports = {9100};
  // The reset comes after 1000 of 4000000 bytes, so most of the job is still unsent when the
  // connection breaks.
  po.reset_after = 1000;
  FakePrinter prn(po);
  RunResult r = run_main(kv::sockfeed_main, {"sockfeed", "-r", "-u", "ann", prn.address()}, job_bytes(4000000));
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Printer condition: Connection to printer was lost.\n"), std::string::npos) << r.err;
}

TEST_F(Sockfeed, MultiPortServers) {
  struct Case {
    std::vector<std::string> extra;
    int port_char, ir;
  } cases[] = {{{}, 1, 9200}, {{"-p", "2"}, 2, 9202}, {{"-p", "i9207"}, 1, 9207}};
  for (const auto& c : cases) {
    FakePrinterOptions po;
    // Apart from 9400 just the expected condition port is open, so a connection to a wrong one
    // would be refused and the last check would fail.
    po.ports = {9400, c.ir};
    FakePrinter prn(po);
    std::vector<std::string> args{"sockfeed", "-u", "ann", "-n", "lp1", "-j", "job 1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(prn.address());
    RunResult r = run_main(kv::sockfeed_main, args, "payload");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(prn.wait_event("eof 9400 1"));
    // A raw header is built without a management server address, so the last argument is null. The
    // job follows it unpacked.
    std::string header = str(kv::port_open_header(kv::port_open_kind::raw, c.port_char, " ", "job 1", "ann", "lp1", nullptr));
    EXPECT_EQ(prn.received(9400), header + "payload");
    EXPECT_TRUE(prn.has_event("accept " + std::to_string(c.ir) + " 1"));
  }
}

TEST_F(Sockfeed, WaitsForResponsesAfterTheJob) {
  FakePrinterOptions po;
  po.ports = {9100};
  // As the printer holds the connection open, the wait can't end by itself; the alarm, set to 1
  // second for tests, has to end it.
  po.keep = true;  // never closes
  po.response_hex = "40504a4c0d0a";
  FakePrinter prn(po);
  auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_main(kv::sockfeed_main, {"sockfeed", "-r", "-u", "ann", prn.address()}, "job");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0) << "the alarm ends the wait with 0";
  // Slightly less than the full second, to allow for rounding. A program that did not wait would
  // finish far sooner.
  EXPECT_GE(ms, 900) << "it waited for the printer";
  EXPECT_EQ(r.out, "@PJL\r\n");
  EXPECT_TRUE(prn.wait_event("eof 9100 1", 2000)) << "the connection was shut down for writing";
}

TEST_F(Sockfeed, BadCommandLines) {
  // Makes the device name lp0 already taken inside the test root. The row with -r and -d still
  // reports the option conflict, so that check comes first.
  root_.write("/dev/lp0", "");
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"-u", "ann"}, "You must specify the printer hostname or IP address\n", ""},
      {{"-r", "-d", "lp0", "h"}, "-r and -d can not be used at the same time.\n", ""},
      {{"-m", "iu", "h"}, "You must specify a user.\n", ""},
      {{"-m", "ia", "-c", "x", "h"}, kv::net_usage_text(kv::netfeed_kind::raw), "invalid option"},
      {{"--help"}, kv::net_usage_text(kv::netfeed_kind::raw), ""},
      {{"-d", "lp0", "h"}, "", "Could not create " + root_.at("/dev/lp0") +
                                    ".\nThis file already exists.  Please remove it or specify another device name.\n"},
      {{"-d", "../etc/x", "h"}, "", "Could not create ../etc/x.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"sockfeed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_main(kv::sockfeed_main, args);
    EXPECT_EQ(r.status, 255) << c.out << c.err;
    EXPECT_EQ(r.out, c.out);
    // Searching for an empty text succeeds at position 0, so rows without an expected error pass
    // here whatever was printed.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(Sockfeed, DeviceModeRelaysThroughAPseudoTerminal) {
  FakePrinterOptions po;
  po.ports = {9100};
  po.response_hex = "5245414459";  // READY
  FakePrinter prn(po);
  std::filesystem::create_directories(root_.at("/dev"));
  std::string link = root_.at("/dev/kvlp");
  // With the trace on the daemon stays in the foreground, in the child.
  auto child = kvtest::start_main(kv::sockfeed_main, {"sockfeed", "-x", "-u", "ann", "-d", "kvlp", prn.address()});
  bool linked = false;
  // Waits up to about 5 seconds for the link, which is the sign that the pseudo terminal can be
  // opened.
  for (int i = 0; i < 500 && !linked; ++i) {
    linked = std::filesystem::is_symlink(link);
    if (!linked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(linked);
  // O_NOCTTY keeps the device from becoming the test's controlling terminal, where control bytes
  // could turn into signals.
  int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Bytes a cooked terminal would change or echo.
  std::string job = std::string("a\nb\r\x00\x03\x04\x7f", 8) + job_bytes(3000);
  ASSERT_EQ(write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
  std::string back;
  // The answer may arrive in pieces, so reading goes on until all 5 bytes of "READY" are there or
  // the tries run out.
  for (int i = 0; i < 500 && back.size() < 5; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[64];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) back.append(buf, static_cast<size_t>(n));
    }
  }
  // The daemon may be stopped only after the printer has the whole job; an earlier signal could
  // cut it off and make the comparison below fail.
  for (int i = 0; i < 500 && prn.received(9100).size() < job.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  close(fd);
  // Device mode has no end of its own after a job, so the signal ends it. It must still exit with
  // 0 and remove its link.
  kill(child.pid, SIGTERM);
  RunResult r = child.wait();
  EXPECT_EQ(back, "READY") << "the printer's answer comes back through the device\n" << r.err;
  EXPECT_EQ(prn.received(9100), job);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the daemon";
}

}  // namespace
