// Whole jobs through the print path as the LP interface script runs it: banner page, job and
// the back end's command, for queues set up the way the installer leaves them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lpscript_harness.h"

namespace {

using kvtest::Job;
using kvtest::JobRun;
using kvtest::PrintRoot;
using kvtest::TagLines;

// Kept apart from the text that follows it, because a hex escape takes in every hex digit after
// it: "\x1bE" would be read as one number, not as escape and E.
const std::string E = "\x1b";

// Replaces time stamps in the form ctime prints, with the day padded by a blank or a digit. Pages
// made by two runs can then be compared although the clock moved on between them.
std::string without_date(std::string bytes) {
  static const std::regex date("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  return std::regex_replace(bytes, date, "<date>");
}

// Everything else keeps the defaults of Job: user ann on host lab, no title or options, no banner
// page, and the data passed as a file.
Job job_for(const std::string& queue, const std::string& data) {
  Job job;
  job.queue = queue;
  job.data = data;
  return job;
}

// Shared by several tests. Its host, server and administrator values come back as ps1.example,
// mgmt and root in the back end's expected arguments, so a change here needs the same change
// there.
const TagLines network_device = {{"device_name", "net1"}, {"transport_type", "network_ejn"},
                                 {"network_host", "ps1.example"}, {"quenra_ports", "1"},
                                 {"logfile", "none"}, {"kv_server_hostname", "mgmt"},
                                 {"administrator", "root"}, {"ir_user", "mail"}, {"pr_user", "none"},
                                 {"ir_admin", "none"}, {"alt_mail_hostname", ""}, {"alt_kv_server_hostname", ""}};

// The device_name must match the device file a test writes. The last test uses this queue without
// writing net1.
const TagLines laser_queue = {{"queue_name", "lj"}, {"device_name", "net1"}, {"pdd", "laser5.b"},
                              {"printer_desc", "Laser"}, {"ds_list", "pcl"}, {"pcl_jobname", "yes"},
                              {"pcl_copies", "1"}, {"pcl_duplex", "off"}, {"pcl_banner_page", "yes"},
                              {"pcl_execute_banner", "yes"}, {"pcl_banner_file", "coverpage5"},
                              {"pcl_banner_paper_size", "letter"}};

TEST(LpScript, NetworkQueueWithBannerPage) {
  PrintRoot root;
  root.write_device("net1", network_device);
  root.write_queue("lj", laser_queue);
  Job job = job_for("lj", "PAGE ONE\f");
  job.title = "q3 report";
  // Contradicts the queue's pcl_copies of 1 on purpose: the expected stream has COPIES = 2, so the
  // job's option wins over the queue's default.
  job.options = "copies=2";
  job.banner = true;
  JobRun run = kvtest::print_job(root, job);
  ASSERT_EQ(run.banner.status, 0) << run.banner.err;
  ASSERT_EQ(run.job.status, 0) << run.job.err;
  ASSERT_EQ(run.transport.status, 0) << run.transport.err;

  // The escape sequence that leaves the current printer language, followed by the PJL prefix. The
  // two strings below switch to PCL with a reset, and close a job with a reset and the same
  // sequence.
  const std::string start = E + "%-12345X@PJL\n";
  const std::string end = "@PJL ENTER LANGUAGE = PCL\n" + E + "E";
  const std::string finish = E + "E" + E + "%-12345X";
  // The banner program is run directly with title, user, host, queue, description and paper size,
  // so the expected page follows the staged program instead of a fixed text.
  const std::string page =
      kvtest::run_program({kvtest::stage_bin("coverpage5"), "q3 report", "ann", "lab", "lj", "Laser", "letter"}).out;
  // Banner and job are two complete PJL jobs, one after the other. Only the banner's sets the
  // paper, and only the job's sets name, copies and duplex.
  const std::string expected = start + "@PJL SET PAPER = LETTER\n" + end + page + finish + start +
                               "@PJL SET JOBNAME = \"q3 report\"\n\n@PJL SET COPIES = 2\n@PJL SET DUPLEX = OFF\n" + end + "PAGE ONE\f" +
                               finish;
  EXPECT_EQ(without_date(run.printer_bytes), without_date(expected));

  const std::vector<std::string> back_end = {root.at("/usr/kestrovane/bin/jobfeed"), "-u", "ann@lab", "-n", "lj",
                                             "-r", "-S", "mgmt", "-a", "root", "-miu", "-j", "q3 report",
                                             "-p", "1", "ps1.example"};
  EXPECT_EQ(run.back_end, back_end);
}

TEST(LpScript, SerialPassthroughQueueFromStandardInput) {
  PrintRoot root;
  root.write_device("tty1", {{"device_name", "tty1"}, {"transport_type", "serial"}, {"serial_device", "other"},
                             {"other_serial_device", "/dev/ttyUSB0"}, {"baud_rate", "19200"}, {"data_bits", "8"},
                             {"parity", "even"}, {"serial_protocol", "dtr"}});
  root.write_queue("raw", {{"queue_name", "raw"}, {"device_name", "tty1"}, {"pdd", "laser5.b"}, {"ds_list", "passthrough"}});
  // 70000 bytes are more than the 65536 a Linux pipe holds by default, and a period of 251 does
  // not line up with power-of-two blocks, so a lost or repeated block would show. The values 0 to
  // 250 include NUL, newline and escape.
  std::string data;
  for (int i = 0; i < 70000; ++i) data += static_cast<char>(i % 251);
  Job job = job_for("raw", data);
  job.banner = true;
  job.data_as_file = false;
  JobRun run = kvtest::print_job(root, job);
  EXPECT_EQ(run.banner.status, 0);
  EXPECT_EQ(run.job.status, 0);
  // The banner page was asked for, yet the stream is exactly the job's data: on a passthrough
  // queue the banner run succeeds and adds no bytes.
  EXPECT_EQ(run.printer_bytes, data);
  const std::vector<std::string> back_end = {root.at("/usr/kestrovane/bin/ttyfeed"), "-d", "/dev/ttyUSB0", "-b",
                                             "19200", "-c", "8", "-p", "even", "-s", "dtr"};
  EXPECT_EQ(run.back_end, back_end);
}

TEST(LpScript, HostileTitleAndUserStayData) {
  PrintRoot root;
  root.write_device("net1", network_device);
  root.write_queue("lj", laser_queue);
  const std::string marker = root.at("/ran");
  // Holds a closing double quote, a command separator, a command substitution and a written-out
  // escape; the user name below tries the single quote.
  const std::string title = "x\"; touch " + marker + "; echo \"$(touch " + marker + ")${27}E";
  Job job = job_for("lj", "D");
  job.user = "bob'; touch " + marker + "; '";
  job.title = title;
  JobRun run = kvtest::print_job(root, job);
  ASSERT_EQ(run.transport.status, 0) << run.transport.err;
  // Asserted before the indexing below. These are the same 16 words as in the first test, with the
  // user at 2 and the title at 12.
  ASSERT_EQ(run.back_end.size(), 16u);
  EXPECT_EQ(run.back_end[2], job.user + "@lab");
  EXPECT_EQ(run.back_end[12], title);
  // By now shell_words has put the transport's line through eval, so a command left unquoted in it
  // would have created the marker.
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // The title reaches the printer inside its PJL quotes, its escape as text.
  EXPECT_NE(run.printer_bytes.find("@PJL SET JOBNAME = \"x ; touch "), std::string::npos);
  EXPECT_NE(run.printer_bytes.find(")${27}E\"\n\n"), std::string::npos);
}

TEST(LpScript, AutomaticQueueSortsJobsByTheirFirstBytes) {
  PrintRoot root;
  root.write_device("lp1", {{"device_name", "lp1"}, {"transport_type", "parallel"}, {"parallel_device", "/dev/lp0"},
                            {"bpp_device", "yes"}});
  root.write_queue("duo", {{"queue_name", "duo"}, {"device_name", "lp1"}, {"pdd", "duo.b"}, {"ds_list", "automatic"},
                           {"ps_copies", "1"}, {"pcl_copies", "1"}});
  // A file can be read again from its start and a pipe cannot, so looking at the first bytes must
  // lose nothing either way.
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "piped" : "file");
    // The leading newline makes the sorting look past an empty line to find %!PS, and it must
    // still reach the printer: one newline ends the PJL line, the second is the job's own.
    Job ps_job = job_for("duo", "\n%!PS\n");
    ps_job.data_as_file = !piped;
    JobRun ps = kvtest::print_job(root, ps_job);
    EXPECT_NE(ps.printer_bytes.find("LANGUAGE = POSTSCRIPT\n\n%!PS\n\x04"), std::string::npos);
    Job pcl_job = job_for("duo", "plain text");
    pcl_job.data_as_file = !piped;
    JobRun pcl = kvtest::print_job(root, pcl_job);
    EXPECT_NE(pcl.printer_bytes.find("LANGUAGE = PCL\n" + E + "Eplain text" + E + "E"), std::string::npos);
    EXPECT_EQ(pcl.back_end, (std::vector<std::string>{root.at("/usr/kestrovane/bin/lptfeed"), "-d", "/dev/lp0", "-o"}));
  }
}

TEST(LpScript, QueueWithoutItsDeviceGetsNoBackEnd) {
  PrintRoot root;
  root.write_queue("lj", laser_queue);
  JobRun run = kvtest::print_job(root, job_for("lj", "D"));
  EXPECT_EQ(run.job.status, 0);
  // The formatter succeeds without the device file; only the transport needs it.
  EXPECT_EQ(run.transport.status, 255);
  EXPECT_EQ(run.transport.out, "");
  EXPECT_NE(run.transport.err.find("Can't Open virtual device file"), std::string::npos);
}

}  // namespace
