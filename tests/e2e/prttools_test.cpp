// lsvtrprt and chvtrprt as whole programs against the simulated management server.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "private_net.h"
#include "simserver_client.h"
#include "test_root.h"

namespace {

// Result of one tool run. status is the exit code, or 128 plus the signal number if a signal ended
// the tool (137 for SIGKILL), and stays -1 when the time limit ran out. As -1 is neither 0 nor
// 255, a tool that hangs fails the status checks below.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// kvterm under a personality name (argv[0]); output to files so that nothing blocks.
ToolRun run_tool(const std::string& name, const std::vector<std::string>& args, const std::string& root,
               uid_t as_user = 0) {
  char dir[] = "/tmp/kvprt_e2e.XXXXXX";
  const std::string d = mkdtemp(dir);
  const std::string out = d + "/out", err = d + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    // The files are opened while the child still has its original user. The descriptors stay
    // usable after the switch below, although the new user could not open files in this directory,
    // which mkdtemp makes private to its owner.
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<std::string> words{name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    setenv("LANG", "C", 1);
    setenv("KV_ROOT", root.c_str(), 1);
    // Groups are changed before the user, because a process that has given up root can no longer
    // change them. A failed switch exits with 126 and so cannot be mistaken for the tool's own
    // refusal, which is 255. With as_user 0 there is no switch.
    if (as_user != 0 && (setgroups(0, nullptr) != 0 || setresgid(as_user, as_user, as_user) != 0 ||
                         setresuid(as_user, as_user, as_user) != 0))
      _exit(126);
    const std::string path = kvtest::stage_bin("kvterm");
    // execv returns only on failure. _exit then ends the child without running the test program's
    // exit handlers or writing out stdio buffers copied by fork, which could print text twice.
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  ToolRun r;
  // 1500 polls with 20 ms between them give the tool about 30 seconds. WNOHANG makes waitpid
  // return 0 while the child still runs.
  for (int i = 0; i < 30 * 50 && r.status < 0; ++i) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (r.status < 0) {
    kill(pid, SIGKILL);
    // Reaping the killed child leaves no zombie and makes sure that it has stopped writing before
    // the files are read.
    waitpid(pid, nullptr, 0);
  }
  r.out = kvtest::read_file(out);
  r.err = kvtest::read_file(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(d.c_str());
  return r;
}

// Two print servers with status, one without REG_STATUS, and the tags chvtrprt changes.
const char* const kScenario = R"(set version "SIM 1.0\nkvsimserver 1.0"
printer lab1 adapter 1:10.1.0.5:1 name "lab1" desc "Laser" read public write "lab-secret" model 4 type 2 features 0x01ff
status lab1 kind 1 state 0 value 0
printer hall2 adapter 1:10.1.0.6:2 name "hall2" desc "Hall" read public write public model 7 type 5 features 0x00c0
status hall2 kind 1 state 0 value 0
printer annex3 adapter 1:10.1.0.7:1 name "annex3" desc "Annex" read public write public model 2 type 1 features 0
tag command 5 area 0 name "adpt_contact_name" desc "Contact" type 3 access 2 min 0 max 8
tag command 5 area 0 name "adpt_job_timeout" desc "Job time-out" type 4 access 3
tag command 5 area 0 name "adpt_contact_loc" desc "Location" type 3 access 1 min 0 max 8
)";

// Gives each test its own installation root and server. googletest builds a new fixture object per
// test, so request counts do not carry over between tests, but they do add up over several tool
// runs inside one test.
class PrinterTools : public ::testing::Test {
 protected:
  kvtest::TestRoot root{true};
  std::unique_ptr<kvtest::SimServer> sim;
  void SetUp() override {
    // The printers' addresses are looked up: no lookup may leave the machine.
    std::string why;
    // This comes before the server starts, so that the server and the forked tools, which inherit
    // the namespace, share one network. After a skip the test body does not run, so the null sim
    // is not used.
    if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "needs a network namespace of its own: " << why;
    kvtest::SimServerOptions o;
    o.scenario_text = kScenario;
    sim = std::make_unique<kvtest::SimServer>(o);
  }
  // args is taken by value because the server address is put in front of the caller's words. The
  // words -a -d become -S, the address, -a, -d, and run_tool adds the name as argv[0].
  ToolRun tool(const std::string& name, std::vector<std::string> args, uid_t as_user = 0) {
    args.insert(args.begin(), {"-S", sim->address()});
    return run_tool(name, args, root.path(), as_user);
  }
};

// Splits at newlines and drops whatever follows the last one: "a\n\nb" gives "a" and an empty
// line, while "b" is lost. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

TEST_F(PrinterTools, ColonAndExportLayouts) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      // Listed in the order of the printers' names: annex3, hall2, lab1.
      {{"-a", "-d", "-q"}, {"10.1.0.7:10.1.0.7", "10.1.0.6:10.1.0.6", "10.1.0.5:10.1.0.5"}},
      {{"-a", "-f"},
       {":10.1.0.7:10.1.0.7:1:Vantrel Caboril:", ":10.1.0.6:10.1.0.6:2:HP JETDIRECT:",
        ":10.1.0.5:10.1.0.5:1:Vantrel Caboril Orvin:"}},
      // The write community never leaves the program.
      {{"-a", "-L"}, {"10.1.0.7:1:public::annex3", "10.1.0.6:2:public::hall2", "10.1.0.5:1:public::lab1"}},
  };
  for (const auto& c : cases) {
    ToolRun r = tool("lsvtrprt", c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), c.lines) << c.args[1];
    EXPECT_EQ(r.out.find("lab-secret"), std::string::npos);
  }
}

TEST_F(PrinterTools, LongAndShortLayoutsRegisterForStatus) {
  ToolRun l = tool("lsvtrprt", {"-a", "-l"});
  EXPECT_EQ(l.status, 0) << l.err;
  auto lines = lines_of(l.out);
  // Heading, rule and one line for each of the three printers. ASSERT stops the test on a wrong
  // count, since the lines are indexed next.
  ASSERT_EQ(lines.size(), 5u) << l.out;
  EXPECT_EQ(lines[0].substr(0, 7), "Printer");
  EXPECT_EQ(lines[1].substr(0, 18), "----------------  ");
  EXPECT_EQ(lines[2], "10.1.0.7          Unable to register with server for status!");
  // Two columns of 16 characters with two blanks after each, then the port padded to four: 18 + 18
  // + 4 = 40. The status text beyond that is not compared.
  EXPECT_EQ(lines[3].substr(0, 40), "10.1.0.6          10.1.0.6          2   ");
  EXPECT_EQ(lines[4].substr(0, 40), "10.1.0.5          10.1.0.5          1   ");

  // Without a display type the layout is the long one.
  ToolRun d = tool("lsvtrprt", {});
  EXPECT_EQ(lines_of(d.out).size(), 5u) << d.out;

  // The short layout skips the printer without status.
  ToolRun s = tool("lsvtrprt", {"-a", "-s", "-q"});
  EXPECT_EQ(s.status, 0) << s.err;
  auto short_lines = lines_of(s.out);
  ASSERT_EQ(short_lines.size(), 2u) << s.out;
  EXPECT_EQ(short_lines[0].substr(0, 11), "10.1.0.6:2:");
  EXPECT_EQ(short_lines[1].substr(0, 11), "10.1.0.5:1:");
  EXPECT_GE(sim->counter("req.3.6"), 2u);  // every registration was ended
}

TEST_F(PrinterTools, ChangeChecksValuesAndResetsAfterAccess3) {
  // A byte of 300 is refused: nothing set, and the run fails.
  ToolRun bad = tool("chvtrprt", {"-a", "-t", "300", "-h", "10.1.0.5:1"});
  EXPECT_EQ(bad.status, 255) << bad.out << bad.err;
  // The number of 5.241 requests shows whether a setting was sent: 0 here, 1 after the accepted
  // change.
  EXPECT_EQ(sim->counter("req.5.241"), 0u);

  ToolRun ok = tool("chvtrprt", {"-a", "-t", "30", "-h", "10.1.0.5:1"});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(sim->counter("req.5.241"), 1u);
  EXPECT_EQ(sim->counter("req.5.1"), 1u);  // the print server is reset for an access-3 tag

  // The scenario gives adpt_contact_loc access 1, against 2 for the name and 3 for the time-out.
  // This run is refused, so the count stays at the 1 left by the previous run.
  ToolRun ro = tool("chvtrprt", {"-a", "-l", "hall", "-h", "10.1.0.5:1"});
  EXPECT_EQ(ro.status, 255);
  EXPECT_EQ(sim->counter("req.5.241"), 1u);

  ToolRun none = tool("chvtrprt", {"-a", "-h", "10.1.0.5:1"});
  EXPECT_EQ(none.status, 255);
}

TEST_F(PrinterTools, ChangerRefusesAnOrdinaryUserBeforeSendingAnything) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  // Let the other user through to the installation.
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  constexpr uid_t kNobody = 65534;
  ToolRun r = tool("chvtrprt", {"-a", "-c", "Pat", "-R", "-h", "10.1.0.5:1"}, kNobody);
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("You do not have permission to run chvtrprt"), std::string::npos) << r.out << r.err;
  for (const char* request : {"req.1.3", "req.5.240", "req.5.241", "req.5.1"}) EXPECT_EQ(sim->counter(request), 0u) << request;
}

TEST_F(PrinterTools, EachFailureIsNamed) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // No current printer: the port "17" is refused, so no printer is left to change.
      {{"-a", "-c", "Pat", "-h", "10.1.0.5:17"}, "No printer hosts were given"},
      // A setting the server's dictionary does not have.
      {{"-a", "-N", "1", "-h", "10.1.0.5:1"}, "The tag adpt_ipx_active cannot be set on 10.1.0.5"},
  };
  for (const auto& c : cases) {
    ToolRun r = tool("chvtrprt", c.args);
    EXPECT_EQ(r.status, 255) << c.message;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.message << ":\n" << r.out << r.err;
    // The general complaint about missing settings must not appear, since both cases did give one.
    EXPECT_EQ((r.out + r.err).find("No flags or tag=value pairs were given"), std::string::npos) << r.out;
  }
  EXPECT_EQ(sim->counter("req.5.241"), 0u);
}

TEST_F(PrinterTools, APrinterTheServerHasIsNotReportedAsAdded) {
  for (const char* name : {"lsvtrprt", "chvtrprt"}) {
    std::vector<std::string> args = {"-a", "-d", "-h", "10.1.0.5:1"};
    if (std::string(name) == "chvtrprt") args = {"-a", "-c", "Pat", "-h", "10.1.0.5:1"};
    ToolRun r = tool(name, args);
    EXPECT_EQ(r.status, 0) << name << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("has been added"), std::string::npos) << name << ":\n" << r.out << r.err;
  }
  // A printer the server did not have is added, and said so.
  ToolRun added = tool("lsvtrprt", {"-a", "-d", "-h", "10.1.0.8:1"});
  EXPECT_NE((added.out + added.err).find("has been added"), std::string::npos) << added.out << added.err;
}

// The verbose layout names an address setting by its host name when the address resolves.
TEST(PrinterToolsVerbose, AddressSettingShowsTheHostName) {
  std::string why;
  if (!kvtest::enter_private_network(&why)) GTEST_SKIP() << "needs a network namespace of its own: " << why;
  kvtest::TestRoot root{true};
  kvtest::SimServerOptions o;
  o.scenario_text = R"(set version "SIM 1.0\nkvsimserver 1.0"
printer loop adapter 1:127.0.0.1:1 name "loop" desc "Loop" read public write public model 4 type 2 features 0x01ff
status loop kind 1 state 0 value 0
tag command 5 area 0 name "adpt_gateway" desc "Gateway" type 9 access 2
)";
  kvtest::SimServer sim(o);
  ToolRun r = run_tool("lsvtrprt", {"-S", sim.address(), "-a", "-v", "-h", "127.0.0.1:1"}, root.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string gateway;
  for (const std::string& l : lines_of(r.out))
    if (l.rfind("Gateway", 0) == 0) gateway = l;
  ASSERT_FALSE(gateway.empty()) << r.out;
  // The value starts at offset 45 and must be the whole rest of the line, so trailing text would
  // fail. substr throws if the line is shorter than that.
  EXPECT_EQ(gateway.substr(45), "localhost") << r.out;
}

}  // namespace

namespace {

// What the long layout says about printers whose status cannot be shown names the printer.
TEST(PrinterToolsStatus, PrintersWithoutStatusAreNamed) {
  kvtest::TestRoot root{true};
  kvtest::SimServerOptions o;
  o.scenario_text =
      "printer e1 adapter 1:10.1.0.9:1 name \"e1\" model 4 type 2 features 0x1ff\nstatus e1 kind 2 state 0\n"
      "printer n2 adapter 1:10.1.0.8:1 name \"n2\" model 4 type 2 features 0\n";
  kvtest::SimServer sim(o);
  ToolRun r = run_tool("lsvtrprt", {"-S", sim.address(), "-a", "-l", "-q"}, root.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // e1 has a status that the tool cannot get, and its message goes to the error stream. n2 cannot
  // be registered, and its message is an ordinary line of the listing.
  EXPECT_NE(r.err.find("ERROR: Cannot get the status of 10.1.0.9:1.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("65534"), std::string::npos) << r.err;
  // With -q the address is followed by a colon and not padded to 18 characters as in the layout
  // with a heading.
  EXPECT_NE(r.out.find("10.1.0.8:Unable to register with server for status!\n"), std::string::npos) << r.out;
}

}  // namespace
