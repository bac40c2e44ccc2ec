// Whole jobs through the installed back ends: the interface script's course up to the back end's
// command line, then that command run with the job against the fake print server, a file for a
// parallel port and a pseudo-terminal for a serial port.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakeprinter_client.h"
#include "lpscript_harness.h"
#include "simserver_client.h"

namespace {

using kvtest::FakePrinter;
using kvtest::FakePrinterOptions;
using kvtest::Job;
using kvtest::JobRun;
using kvtest::PrintRoot;
using kvtest::RunResult;

// Sends complete jobs through a queue and compares what reaches the printer's side with what was
// sent. Each test writes a device and a queue definition, and run_queue() then yields the back
// end's command line and the bytes meant for it. staged() points that command at the installed
// program, which is run with those bytes as input. The receiver is a fake printer, a plain file or
// a pseudo-terminal, and it has to exist first because its address or path goes into the device
// definition.
std::string job_data() {
  std::string s = "line one\nline two\r\n";
  // Runs through the byte values 0 to 252, so a step that stops at a zero byte, strips the high
  // bit or translates line ends alters the data. As 253 does not divide the usual buffer sizes, a
  // lost block also shifts the pattern.
  for (int i = 0; i < 40000; ++i) s += static_cast<char>(i % 253);
  return s;
}

// The command the transport printed, run from the staged installation.
std::vector<std::string> staged(std::vector<std::string> argv) {
  // Keeps the program's file name and replaces only its directory. argv must not be empty, which
  // is why the callers check back_end first.
  argv[0] = kvtest::stage_bin(std::filesystem::path(argv[0]).filename().string());
  return argv;
}

JobRun run_queue(const PrintRoot& root, const std::string& queue, const std::string& data) {
  Job job;
  job.queue = queue;
  job.data = data;
  JobRun run = kvtest::print_job(root, job);
  // A fatal assertion cannot be used in a function that returns a value, so the run is returned
  // even after a failure here.
  EXPECT_EQ(run.job.status, 0) << run.job.err;
  EXPECT_EQ(run.transport.status, 0) << run.transport.err;
  return run;
}

TEST(BackendPrograms, RawNetworkQueue) {
  FakePrinterOptions po;
  po.ports = {9100, 9200};
  po.response_hex = "4f4b0a";
  FakePrinter prn(po);
  PrintRoot root;
  root.write_device("net1", {{"device_name", "net1"}, {"transport_type", "network"}, {"network_host", prn.address()},
                             {"logfile", "none"}, {"ir_user", "none"}, {"pr_user", "none"}, {"ir_admin", "none"}});
  root.write_queue("raw", {{"queue_name", "raw"}, {"device_name", "net1"}, {"pdd", "laser5.b"}, {"ds_list", "passthrough"}});
  std::string data = job_data();
  JobRun run = run_queue(root, "raw", data);
  ASSERT_FALSE(run.back_end.empty());
  EXPECT_EQ(std::filesystem::path(run.back_end[0]).filename(), "sockfeed");
  RunResult r = kvtest::run_program(staged(run.back_end), run.printer_bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  // The bytes 4f 4b 0a set as the printer's response are "OK" and a newline; the back end passes
  // them on to its standard output.
  EXPECT_EQ(r.out, "OK\n") << "the queue asks for the printer's responses";
  // The back end may exit before the fake printer has read everything, so wait for the end of the
  // connection before comparing.
  ASSERT_TRUE(prn.wait_event("eof 9100 1"));
  EXPECT_EQ(prn.received(9100), run.printer_bytes);
  // With the check above, this shows that the job arrives byte for byte as it was submitted.
  EXPECT_EQ(run.printer_bytes, data);
}

TEST(BackendPrograms, NpaQueueWithJobTracking) {
  FakePrinterOptions po;
  po.ports = {9400, 9200};
  po.job_id = 42;
  po.header = true;
  FakePrinter prn(po);
  kvtest::SimServerOptions so;
  // The simulated server knows the printer by the fake printer's address, so that one has to be
  // started first.
  so.scenario_text = "printer p1 adapter 1:" + prn.address() + ":1 features 65\n";
  kvtest::SimServer sim(so);
  PrintRoot root;
  root.write_device("net1", {{"device_name", "net1"}, {"transport_type", "network_ejn"}, {"network_host", prn.address()},
                             {"quenra_ports", "1"}, {"logfile", "none"}, {"kv_server_hostname", sim.address()},
                             {"ir_user", "none"}, {"pr_user", "none"}, {"ir_admin", "none"}});
  root.write_queue("npa", {{"queue_name", "npa"}, {"device_name", "net1"}, {"pdd", "laser5.b"}, {"ds_list", "passthrough"}});
  JobRun run = run_queue(root, "npa", "short job");
  ASSERT_FALSE(run.back_end.empty());
  EXPECT_EQ(std::filesystem::path(run.back_end[0]).filename(), "jobfeed");
  RunResult r = kvtest::run_program(staged(run.back_end), run.printer_bytes);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(prn.wait_event("eof 9400 1"));
  std::string got = prn.received(9400);
  EXPECT_NE(got.find("HT:" + sim.address() + ";UR:ann@lab;JN:;QU:npa;"), std::string::npos);
  EXPECT_NE(got.find("short job"), std::string::npos);
  // The length is passed explicitly because the literal contains zero bytes and would otherwise
  // end after the first byte. These are two frames, each with 0xa5, a two-byte length (2 and 6)
  // and that many bytes; the last byte, 0x2a, is the job id 42 set above.
  EXPECT_EQ(got.substr(got.size() - 14), std::string("\xa5\x00\x02\x00\x00\xa5\x00\x06\x40\x05\x01\x00\x00\x2a", 14));
  EXPECT_EQ(sim.counter("jobs"), 1u);
}

TEST(BackendPrograms, ParallelAndSerialQueues) {
  PrintRoot root;
  std::string lp = root.at("/lp0");
  // An empty regular file takes the place of the port, so afterwards it holds exactly what the
  // back end wrote.
  kvtest::write_file(lp, "");
  root.write_device("lp1", {{"device_name", "lp1"}, {"transport_type", "parallel"}, {"parallel_device", lp}});
  root.write_queue("par", {{"queue_name", "par"}, {"device_name", "lp1"}, {"pdd", "laser5.b"}, {"ds_list", "passthrough"}});
  std::string data = job_data();
  JobRun run = run_queue(root, "par", data);
  ASSERT_FALSE(run.back_end.empty());
  RunResult r = kvtest::run_program(staged(run.back_end), run.printer_bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kvtest::read_file(lp), data);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The slave side can be opened only after grantpt() and unlockpt().
  grantpt(master);
  unlockpt(master);
  std::string slave = ptsname(master);
  // Holding the slave open keeps the back end's close from being the last one, after which reads
  // on the master can fail with EIO on Linux.
  int hold = open(slave.c_str(), O_RDWR | O_NOCTTY);
  root.write_device("tty1", {{"device_name", "tty1"}, {"transport_type", "serial"}, {"serial_device", "other"},
                             {"other_serial_device", slave}, {"baud_rate", "9600"}, {"data_bits", "8"},
                             {"parity", "none"}, {"serial_protocol", "xon_xoff"}});
  root.write_queue("ser", {{"queue_name", "ser"}, {"device_name", "tty1"}, {"pdd", "laser5.b"}, {"ds_list", "passthrough"}});
  run = run_queue(root, "ser", "serial job\n");
  ASSERT_FALSE(run.back_end.empty());
  r = kvtest::run_program(staged(run.back_end), run.printer_bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string got;
  char buf[256];
  pollfd p{master, POLLIN, 0};
  // "serial job\n" is 11 bytes and may arrive in pieces. The 5-second limit ends the loop if bytes
  // are missing. If the newline were mapped to "\r\n", the eleventh byte would be '\r' and the
  // comparison would fail.
  while (got.size() < 11 && poll(&p, 1, 5000) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "serial job\n") << "no newline mapping on the port";
  close(hold);
  close(master);
}

}  // namespace
