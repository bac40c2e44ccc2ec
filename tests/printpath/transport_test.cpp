// The transport program's one line for each kind of device, and its failures.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lpscript_harness.h"
#include "printpath/transport.h"
#include "printpath/transport_strcpy.h"

namespace {

using kvtest::PrintRoot;
using kvtest::RunResult;
using kvtest::TagLines;

// Runs the program with the given arguments after its own path and hands back its exit status,
// output and errors. No root is passed here, so a test has to have its PrintRoot standing before
// the call.
RunResult transport(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PrintRoot::transport()};
  argv.insert(argv.end(), args.begin(), args.end());
  return kvtest::run_program(argv);
}

// The expected line is kept in two parts because the back end's full path depends on the temporary
// root. The test joins them with nothing between, so options must begin with a space.
struct LineCase {
  const char* name;
  TagLines device;
  std::vector<std::string> args;  // the queue "q" prints to the device "d"
  std::string back_end;           // program in the installation's bin
  std::string options;            // the rest of the line
};

TEST(TransportProgram, OneLinePerDeviceKind) {
  // A value of "none" or "" leaves its option out: in the first case the logfile and
  // kv_server_hostname add nothing, while ir_user "mail" becomes -miu. The network lines carry -j
  // even when no job text was given, as -j "". The type picks the program: "network" gives
  // sockfeed and "network_ejn" gives jobfeed, which also takes quenra_ports as -p.
  const LineCase cases[] = {
      {"network with a log file of none and mail to the user",
       {{"device_name", "d"}, {"transport_type", "network"}, {"logfile", "none"}, {"kv_server_hostname", ""},
        {"ir_user", "mail"}, {"pr_user", "none"}, {"ir_admin", "none"}, {"network_host", "ps1"}},
       {"-q", "q", "-u", "u", "-h", "h"}, "sockfeed", " -u u@h -n q -r -miu -j \"\" ps1"},
      {"device given directly", {{"transport_type", "network"}, {"network_host", "ps1"}},
       {"-v", "d", "-u", "u", "-h", "h", "-j", "job 7"}, "sockfeed", " -u u@h -r -j \"job 7\" ps1"},
      {"every network option", {{"transport_type", "network_ejn"}, {"network_host", "10.1.2.3"},
        {"quenra_ports", "2"}, {"logfile", "/var/log/kv.log"}, {"kv_server_hostname", "srv1"},
        {"administrator", "root"}, {"ir_user", "write"}, {"pr_user", "mail"}, {"ir_admin", "mail"},
        {"alt_mail_hostname", "mail.example"}, {"alt_kv_server_hostname", "srv2"}},
       {"-q", "q", "-u", "u", "-h", "h", "-j", "t"}, "jobfeed",
       " -u u@h -n q -r -l /var/log/kv.log -S srv1 -a root -wiu -mlu -mia -mla -c mail.example -S srv2 -j \"t\" -p 2 "
       "10.1.2.3"},
      {"notices by write for the administrator",
       {{"transport_type", "network"}, {"ir_admin", "write"}, {"network_host", "ps1"}},
       {"-v", "d", "-u", "u", "-h", "h"}, "sockfeed", " -u u@h -r -wia -wla -j \"\" ps1"},
      {"serial", {{"transport_type", "serial"}, {"serial_device", "/dev/ttyS1"}, {"baud_rate", "9600"},
        {"data_bits", "8"}, {"parity", "none"}, {"serial_protocol", "xon_xoff"}},
       {"-q", "q"}, "ttyfeed", " -d /dev/ttyS1 -b 9600 -c 8 -p none -s xon_xoff"},
      {"serial settings of none", {{"transport_type", "serial"}, {"serial_device", "/dev/ttyS0"},
        {"baud_rate", "none"}, {"data_bits", "none"}, {"parity", ""}, {"serial_protocol", "none"}},
       {"-q", "q"}, "ttyfeed", " -d /dev/ttyS0"},
      {"serial device of its own", {{"transport_type", "serial"}, {"serial_device", "other"},
        {"other_serial_device", "/dev/ttyUSB0"}},
       {"-q", "q"}, "ttyfeed", " -d /dev/ttyUSB0"},
      {"parallel, bidirectional", {{"transport_type", "parallel"}, {"parallel_device", "/dev/lp0"}, {"bpp_device", "yes"}},
       {"-q", "q"}, "lptfeed", " -d /dev/lp0 -o"},
      {"parallel device of its own", {{"transport_type", "parallel"}, {"parallel_device", ""},
        {"other_parallel_device", "/dev/usb/lp1"}, {"bpp_device", "no"}},
       {"-v", "d"}, "lptfeed", " -d /dev/usb/lp1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case, so a device file from the case before cannot supply a missing
    // tag.
    PrintRoot root;
    // The queue is written even for the cases that use -v; their expected lines have no -n, which
    // shows that the name comes from the -q argument and not from a search of the queues.
    root.write_queue("q", {{"queue_name", "q"}, {"device_name", "d"}, {"pdd", "laser5.b"}});
    root.write_device("d", c.device);
    RunResult r = transport(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole output is compared, so an extra line, a doubled space or an option in another
    // order fails the case.
    EXPECT_EQ(r.out, root.at("/usr/kestrovane/bin/" + c.back_end) + c.options + "\n");
  }
}

// The printed line is meant to be read by a shell, so a value full of shell characters must come
// back out of the word splitting as the single argument it was.
TEST(TransportProgram, ValuesReachTheBackEndAsOneArgumentEach) {
  PrintRoot root;
  // This path is named inside command substitutions in two values. The file comes into being only
  // if something runs them instead of passing them on as text.
  const std::string marker = root.at("/injected");
  root.write_queue("q", {{"device_name", "d"}});
  root.write_device("d", {{"transport_type", "network_ejn"}, {"network_host", "print server;id"},
                          {"administrator", "$(touch " + marker + ")"}});
  // Holds the characters that stay special inside double quotes, single quotes as well, and a tab.
  // The expected word below differs from it in one place: the tab has become a space.
  const std::string job = "a \"b\" `touch " + marker + "` $HOME \\ 'c'\td";
  RunResult r = transport({"-q", "q", "-u", "o'neil", "-h", "lab|x", "-j", job});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first newline must also be the last character, so no value has broken the output into two
  // lines. It is an assertion because the next statement cuts off exactly that character.
  ASSERT_EQ(r.out.find('\n'), r.out.size() - 1);
  std::string line = r.out.substr(0, r.out.size() - 1);
  const std::vector<std::string> expected = {root.at("/usr/kestrovane/bin/jobfeed"), "-u", "o'neil@lab|x", "-n", "q",
                                             "-r", "-a", "$(touch " + marker + ")", "-j",
                                             "a \"b\" `touch " + marker + "` $HOME \\ 'c' d", "print server;id"};
  EXPECT_EQ(kvtest::shell_words(line), expected);
  // Checked last, so that a file made by the program or while the line was split would be noticed.
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

// The exit status and the empty output are the same for all the cases and are checked in the loop;
// only the texts expected among the errors differ.
struct FailCase {
  const char* name;
  TagLines device;  // written as device "d" unless empty
  std::vector<std::string> args;
  std::vector<std::string> messages;
};

TEST(TransportProgram, FailuresPrintNoLine) {
  // Names a transport type and nothing more, for the cases whose failure lies in the arguments.
  const TagLines network = {{"transport_type", "network"}};
  // The order of lookups shows in the messages: serial_device "other" sends the program on to
  // other_serial_device, where "none" counts as not found, and a missing parallel_device leads to
  // a complaint about other_parallel_device. The lengths 255 for the user and 1024 for the job
  // text must be refused with an error, not cut short.
  const FailCase cases[] = {
      {"no arguments", network, {}, {"Usage: "}},
      {"unknown option", network, {"-v", "d", "-x"}, {"Usage: "}},
      {"queue and device", network, {"-q", "q", "-v", "d"}, {"ERROR", "mutually exclusive", "Please use either -q or -v"}},
      {"neither queue nor device", network, {"-u", "u"}, {"Can't Open", "Usage: "}},
      {"no such queue", network, {"-q", "nothere", "-u", "u", "-h", "h"}, {"Can't Open", "nothere/.nothere"}},
      {"a path for a device", network, {"-v", "../d"}, {"Can't Open virtual device file"}},
      {"no such device", {}, {"-v", "d"}, {"Can't Open virtual device file", "vir_devices/d"}},
      {"no transport type", {{"network_host", "x"}}, {"-v", "d"},
       {"Could not find 'transport_type'", "Missing 'transport_type' field"}},
      {"unknown transport type", {{"transport_type", "usb"}}, {"-v", "d"}, {"transport failed. Program aborted."}},
      {"network without user", network, {"-v", "d", "-h", "h"}, {"Missing arguments for a Network Device", "Usage: ", "transport failed"}},
      {"serial other of none", {{"transport_type", "serial"}, {"serial_device", "other"}, {"other_serial_device", "none"}},
       {"-v", "d"}, {"Could not find 'other_serial_device' in", "vir_devices/d'", "transport failed"}},
      {"parallel without device", {{"transport_type", "parallel"}}, {"-v", "d"}, {"Could not find 'other_parallel_device'"}},
      {"over-long user", network, {"-v", "d", "-u", std::string(255, 'u'), "-h", "h"}, {"too long for the tag -u"}},
      {"over-long job text", network, {"-v", "d", "-u", "u", "-h", "h", "-j", std::string(1024, 'j')}, {"too long"}},
      {"mask without trace file", network, {"-v", "d", "-d", "2"}, {"Specify a writable tracefile name", "Usage: "}},
      {"trace file that cannot be made", network, {"-v", "d", "-t", "/nonexistent/t"}, {"Can't Open debug file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintRoot root;
    // Queue "q" exists in all the cases, so the "nothere" case fails because of its name and not
    // because the root holds no queues.
    root.write_queue("q", {{"device_name", "d"}});
    if (!c.device.empty()) root.write_device("d", c.device);
    RunResult r = transport(c.args);
    // An exit status keeps only eight bits, so a program that ends with -1 is seen here as 255.
    EXPECT_EQ(r.status, 255);
    // A failure found halfway must not leave part of a command line for the caller to run.
    EXPECT_EQ(r.out, "");
    // The messages are searched for one by one, so their order and any text around them are free
    // to change.
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
  }
}

TEST(TransportProgram, DamagedDeviceDefinitions) {
  PrintRoot root;
  root.own_etc("/ddd");
  root.root().write("/usr/kestrovane/etc/ddd/bin/doz.b", "garbage");
  // The device file names both its type and its device, which leaves the overwritten doz.b as the
  // cause of the failure.
  root.write_device("d", {{"transport_type", "parallel"}, {"parallel_device", "/dev/lp0"}});
  RunResult r = transport({"-v", "d"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("doz.b' file is corrupted."), std::string::npos) << r.err;
}

TEST(TransportProgram, TraceShowsTheLineAsItGrows) {
  PrintRoot root;
  root.write_device("d", {{"transport_type", "parallel"}, {"parallel_device", "/dev/lp0"}, {"bpp_device", "yes"}});
  const std::string trace = root.at("/trace");
  RunResult r = transport({"-v", "d", "-t", trace});
  EXPECT_EQ(r.status, 0);
  const std::string text = kvtest::read_file(trace);
  EXPECT_NE(text.find("Virtual Device : d"), std::string::npos);
  // The newline straight after /dev/lp0 makes this match the line before -o was added; the
  // finished line could not satisfy it.
  EXPECT_NE(text.find("command_line\t= " + root.at("/usr/kestrovane/bin/lptfeed") + " -d /dev/lp0\n"), std::string::npos);
  // r.out ends in its own newline, so this looks for the complete final line, with -o, exactly as
  // it was printed.
  EXPECT_NE(text.find("command_line\t= " + r.out), std::string::npos);
}

TEST(TransportQuoting, PlainValuesStayAsTheyAre) {
  struct Case {
    std::string value, word;
  };
  // The first three values need no quotes and come back unchanged. An empty value becomes ''
  // because it would otherwise vanish as an argument. An apostrophe closes the quotes, is written
  // escaped and opens them again, so it's becomes 'it'\''s'. A newline turns into a space, which
  // keeps the command on one line.
  const Case cases[] = {
      {"ps1.example.com", "ps1.example.com"},
      {"user@host", "user@host"},
      {"/dev/tty_S-1:9600,8%+=", "/dev/tty_S-1:9600,8%+="},
      {"", "''"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"a\nb", "'a b'"},
      {"$x", "'$x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::shell_word(c.value), c.word) << c.value;
  // This form comes back without surrounding quotes. It puts a backslash before the double quote,
  // dollar, backquote and backslash, turns the newline into a space and leaves the apostrophe
  // alone.
  EXPECT_EQ(kv::shell_double_quoted("a\"b$c`d\\e\nf'g"), "a\\\"b\\$c\\`d\\\\e f'g");
}

TEST(TransportBoundedCopy, CopiesAtMostNMinusOneAndTerminates) {
  struct Case {
    const char* source;
    std::size_t n;
    std::string copy;
  };
  // n counts the terminator: "hello" fits whole in 6 bytes but is cut to "hell" in 5, and with 1
  // there is room for the terminator alone. A null source copies as an empty string. Keep n below
  // 16, since the loop also looks at buf[n].
  const Case cases[] = {
      {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
      {"hello", 1, ""},       {"", 4, ""},           {nullptr, 4, ""},
  };
  for (const auto& c : cases) {
    char buf[16];
    // Filling with 'x' makes a missing terminator or a write beyond n visible.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(kv::bounded_strcpy(buf, c.source, c.n), buf);
    EXPECT_EQ(std::string(buf), c.copy);
    EXPECT_EQ(buf[c.n], 'x');  // nothing written past the n bytes
  }
  char untouched = 'x';
  // With n of 0 there is no room even for the terminator, so the single byte must keep its value.
  kv::bounded_strcpy(&untouched, "abc", 0);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
