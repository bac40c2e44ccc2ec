// Damaged virtual queue and device files: the formatter and the transport program refuse them
// with a message that names the file and what is wrong, write nothing on standard output and
// end with -1; keys a queue file may leave out still take their defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lpscript_harness.h"

namespace {

using kvtest::PrintRoot;
using kvtest::RunResult;

const std::string GOOD_QUEUE = "queue_name=lj\ndevice_name=net1\npdd=laser5.b\nds_list=pcl\npcl_copies=1\n";
const std::string GOOD_DEVICE =
    "device_name=net1\ntransport_type=network\nnetwork_host=ps1\nlogfile=none\nir_user=none\n";

// One row gives both files, with the damage in one of them. The initialisers are positional, so a
// new field has to be added to every row in the same place.
struct Damage {
  const char* name;
  std::string queue;   // bytes of vir_queues/lj/.lj
  std::string device;  // bytes of vir_devices/net1
  // Decides two expectations: which path the messages must name, and whether the formatter has to
  // fail or to print the job.
  bool queue_damaged;  // the formatter reads only the queue file
  std::string reason;
};

// Terminal sequences, a NUL, high bytes and backspaces. The explicit length 6 is needed because a
// plain C string would stop at the leading NUL and add nothing. The closing line feed keeps the
// file from being refused as cut short instead.
std::string garbage() {
  std::string g = "\x1b[2J\x1b]0;owned\x07";
  g += std::string("\0\xff\xfe\x01\r\x9b", 6);
  g += "=\x08\x08\n";
  return g;
}

// Control bytes other than line feeds and tabs must never reach the terminal.
bool has_control_bytes(const std::string& text) {
  // Read as unsigned: with a signed char 0x9b would be negative and not match, while any other
  // high byte would be below 32 and count as a control.
  for (unsigned char c : text)
    if ((c < 32 && c != '\n' && c != '\t') || c == 127 || c == 0x9b) return true;
  return false;
}

// Built at start-up from the two strings above, so it has to stay below them. Limits are exceeded
// by one where that matters: a value of 80 against 79, a tag of 36 against 35. The 5000-byte file
// is 69 good bytes, 4930 '#' and a line feed; its sixth line is over-long too, so the size has to
// be reported ahead of the line length.
const Damage cases[] = {
    {"empty queue file", "", GOOD_DEVICE, true, "it is empty"},
    {"queue file cut short", "queue_name=lj\ndevice_name=net1\npdd=laser5.b\nds_li", GOOD_DEVICE, true,
     "it is cut short: its last line has no line end"},
    {"queue file of binary garbage", garbage(), GOOD_DEVICE, true, "line 1 holds control characters or binary data"},
    {"queue file with a carriage return", "queue_name=lj\r\ndevice_name=net1\n", GOOD_DEVICE, true,
     "line 1 holds control characters or binary data"},
    {"over-long queue line", GOOD_QUEUE + "x=" + std::string(1100, 'v') + "\n", GOOD_DEVICE, true,
     "line 6 is longer than 1023 characters"},
    {"over-long value", GOOD_QUEUE + "printer_desc=" + std::string(80, 'd') + "\n", GOOD_DEVICE, true,
     "line 6: the value of printer_desc is longer than 79 characters"},
    {"over-long tag", GOOD_QUEUE + std::string(36, 't') + "=1\n", GOOD_DEVICE, true,
     "line 6: the tag " + std::string(36, 't') + " is longer than 35 characters"},
    {"line without a tag", "queue_name=lj\njust words\n", GOOD_DEVICE, true, "line 2 is no tag=value line"},
    {"queue file of another queue", "queue_name=other\ndevice_name=net1\npdd=laser5.b\nds_list=pcl\n", GOOD_DEVICE,
     true, "its queue_name line names another entry"},
    {"queue file without its name", "device_name=net1\npdd=laser5.b\nds_list=pcl\n", GOOD_DEVICE, true,
     "it has no queue_name line"},
    {"queue file of 5000 bytes", GOOD_QUEUE + std::string(5000 - GOOD_QUEUE.size() - 1, '#') + "\n", GOOD_DEVICE, true,
     "it is larger than 4999 bytes"},
    {"empty device file", GOOD_QUEUE, "", false, "it is empty"},
    {"device file cut short", GOOD_QUEUE, "device_name=net1\ntransport_type=netw", false,
     "it is cut short: its last line has no line end"},
    {"device file of binary garbage", GOOD_QUEUE, garbage(), false, "line 1 holds control characters or binary data"},
    {"over-long device line", GOOD_QUEUE, GOOD_DEVICE + "logfile=" + std::string(2000, 'l') + "\n", false,
     "line 6 is longer than 1023 characters"},
};

TEST(DamagedTagFiles, FormatterAndTransportRefuseThem) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    PrintRoot root;
    // Raw bytes are written because tag and value pairs cannot express a line without an end or
    // without a tag.
    kvtest::write_file(root.queue_path("lj"), c.queue);
    kvtest::write_file(root.device_path("net1"), c.device);
    const std::string damaged = c.queue_damaged ? root.queue_path("lj") : root.device_path("net1");

    RunResult t = kvtest::run_program({PrintRoot::transport(), "-q", "lj", "-u", "ann", "-h", "lab"});
    // A process status keeps the low eight bits, so -1 arrives as 255.
    EXPECT_EQ(t.status, 255);
    EXPECT_EQ(t.out, "");
    EXPECT_NE(t.err.find("'" + damaged + "' file is corrupted."), std::string::npos) << t.err;
    // The tab before and the full stop and line end after the reason pin it to a whole line, so a
    // longer or different reason does not match.
    EXPECT_NE(t.err.find("\t" + c.reason + ".\n"), std::string::npos) << t.err;
    // This matters for the garbage files: the message may give the line number but must not echo
    // the bytes.
    EXPECT_FALSE(has_control_bytes(t.err)) << t.err;

    RunResult f = kvtest::run_program({PrintRoot::formatter(), "-q", "lj", "-u", "ann", "-h", "lab"}, "JOB DATA");
    if (c.queue_damaged) {
      EXPECT_EQ(f.status, 255);
      EXPECT_EQ(f.out, "");
      EXPECT_NE(f.err.find("Errors while printing to Queue: lj"), std::string::npos) << f.err;
      // The formatter puts path and reason on one line, where the transport program is checked for
      // two separate texts.
      EXPECT_NE(f.err.find("\t" + damaged + ": " + c.reason + ".\n"), std::string::npos) << f.err;
      EXPECT_FALSE(has_control_bytes(f.err)) << f.err;
    } else {
      EXPECT_EQ(f.status, 0) << f.err;
      EXPECT_NE(f.out.find("JOB DATA"), std::string::npos);
    }
  }
}

TEST(DamagedTagFiles, NetworkDeviceWithoutItsPrintServer) {
  PrintRoot root;
  root.write_queue("lj", {{"device_name", "net1"}, {"pdd", "laser5.b"}, {"ds_list", "pcl"}});
  // The file itself is well formed. An empty network_host counts as not found, which is reported
  // with other words than a corrupted file.
  root.write_device("net1", {{"transport_type", "network_ejn"}, {"network_host", ""}, {"logfile", "none"}});
  RunResult t = kvtest::run_program({PrintRoot::transport(), "-q", "lj", "-u", "ann", "-h", "lab"});
  EXPECT_EQ(t.status, 255);
  EXPECT_EQ(t.out, "");
  EXPECT_NE(t.err.find("Could not find 'network_host' in '" + root.device_path("net1") + "'"), std::string::npos)
      << t.err;
  EXPECT_NE(t.err.find("transport failed. Program aborted."), std::string::npos) << t.err;
}

TEST(DamagedTagFiles, KeysAQueueMayLeaveOutDefault) {
  PrintRoot root;
  // Only what names the queue, its device, definition and data stream: every option defaults.
  root.write_queue("lj", {{"device_name", "net1"}, {"pdd", "laser5.b"}, {"ds_list", "pcl"}});
  root.write_device("net1", {{"transport_type", "network"}, {"network_host", "ps1"}});
  RunResult f = kvtest::run_program({PrintRoot::formatter(), "-q", "lj"}, "JOB DATA");
  EXPECT_EQ(f.status, 0) << f.err;
  // An empty standard error shows that a default is taken without a warning.
  EXPECT_EQ(f.err, "");
  EXPECT_NE(f.out.find("JOB DATA"), std::string::npos);
  // No banner page is asked for: nothing is written.
  RunResult b = kvtest::run_program({PrintRoot::formatter(), "-q", "lj", "-b"});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.out, "");
  RunResult t = kvtest::run_program({PrintRoot::transport(), "-q", "lj", "-u", "ann", "-h", "lab"});
  EXPECT_EQ(t.status, 0) << t.err;
  // The output is one command line: user and host joined as ann@lab, the queue after -n and the
  // network_host value last. With no title given, -j is followed by an empty pair of quotes.
  EXPECT_EQ(t.out, root.at("/usr/kestrovane/bin/sockfeed") + " -u ann@lab -n lj -r -j \"\" ps1\n");
}

}  // namespace
