// The virtual device and queue tools as whole programs: the staged kvterm started under each tool's
// name, against a private root with the recording LP spooler and a stand-in discovery tool; then
// a job of the queue made printed through the formatter and the transport program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fakelp.h"
#include "lpscript_harness.h"
#include "nls/nls.h"
#include "test_root.h"

namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::vector<std::string>>;

// What the discovery tool stand-in reports: the adapter type it writes, none for a print server
// that does not answer.
const char kQuorvel[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$KV_ROOT/quorvel.args\"\n"
    "for last; do :; done\n"
    "if [ -f \"$KV_ROOT/quorvel.type\" ]; then cat \"$KV_ROOT/quorvel.type\" > \"$last\"; fi\n";

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the spool directories are given to the user lp: needs root";
    pr.stage_tools(kQuorvel);
  }

  // The print server the discovery tool finds: its adapter type.
  void print_server(const char* type) const { pr.root().write("/quorvel.type", std::string(type) + "\n"); }

  // kvterm started as `name`; output goes to files so that nothing blocks.
  kvtest::RunResult run(const std::string& name, std::vector<std::string> args, const std::string& keys = {}) const {
    args.insert(args.begin(), {name, "-NS"});
    const std::string out = pr.at("/run.out"), err = pr.at("/run.err"), input = pr.at("/run.in");
    kvtest::write_file(input, keys);
    const std::string program = kvtest::stage_bin("kvterm");
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open(input.c_str(), O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    kvtest::RunResult r;
    for (int i = 0; i < 1500; ++i) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (r.status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    r.out = kvtest::read_file(out);
    r.err = kvtest::read_file(err);
    return r;
  }

  std::string device(const std::string& name) const { return pr.device_path(name); }
  std::string queue(const std::string& name) const { return pr.queue_path(name); }
  static std::string text(const std::string& path) { return fs::exists(path) ? kvtest::read_file(path) : ""; }

  // A network device on port 2 of a multi-port print server and a PCL queue printing to it.
  void make_device_and_queue() {
    print_server("4");
    auto d = run("mkvtrdev", {"-c", "-d", "net1", "-net", "-h", "127.0.0.1", "-p", "2", "-o", "ir_user=mail"});
    ASSERT_EQ(d.status, 0) << d.err;
    auto q = run("mkvtrque", {"-c", "-q", "lj", "-b", "Laser", "-d", "net1", "-p", "laser5.b", "-s", "pcl", "-o",
                              "pcl_copies=2"});
    ASSERT_EQ(q.status, 0) << q.err;
    lp.clear_log();
  }

  kvtest::PrintRoot pr;
  kvtest::FakeLp lp{pr.root()};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Tools, MakesEachKindOfDevice) {
  const std::string net = "network_host=127.0.0.1\nread_net_host_comm=vorneh\nwrite_net_host_comm=vorneh\n";
  const std::string notices = "logfile=\nadministrator=root\nir_user=none\npr_user=none\nir_admin=mail\n";
  const std::string line = "9600\ndata_bits=8\nparity=none\nserial_protocol=xon_xoff\n";
  struct Case {
    const char* what;
    const char* adapter;  // what the discovery tool reports, null: the print server does not answer
    std::vector<std::string> args;
    std::string file;
    std::string back_end;  // the transport program's line, the back end's directory left out
  } cases[] = {
      {"network, single-port print server", "1",
       {"-c", "-d", "net1", "-net", "-h", "127.0.0.1"},
       "device_name=net1\ntransport_type=network\n" + net + notices,
       "sockfeed -u ann@lab -r -a root -mia -mla -j \"\" 127.0.0.1\n"},
      {"network, multi-port print server, second port", "4",
       {"-c", "-d", "net2", "-net", "-h", "127.0.0.1", "-p", "2", "-o", "ir_user=mail"},
       "device_name=net2\ntransport_type=network\n" + net +
           "quenra_ports=2\nlogfile=\nadministrator=root\nir_user=mail\npr_user=none\nir_admin=mail\n",
       "sockfeed -u ann@lab -r -a root -miu -mia -mla -j \"\" -p 2 127.0.0.1\n"},
      // The port choice of a tracked device leads on to the tracking screen, not the plain one.
      {"network with end-of-job tracking", "4",
       {"-c", "-d", "ejn1", "-net", "-h", "127.0.0.1", "-p", "1", "-o", "transport_type=network_ejn",
        "kv_server_hostname=127.0.0.1"},
       "device_name=ejn1\ntransport_type=network_ejn\n" + net + "quenra_ports=1\n" + notices +
           "kv_server_hostname=127.0.0.1\nalt_kv_server_hostname=\nalt_mail_hostname=\n",
       "jobfeed -u ann@lab -r -S 127.0.0.1 -a root -mia -mla -j \"\" -p 1 127.0.0.1\n"},
      // A port given on the command line is kept even when the print server does not answer.
      {"network, print server down, port given", nullptr,
       {"-c", "-d", "net3", "-net", "-h", "127.0.0.1", "-p", "3"},
       "device_name=net3\ntransport_type=network\n" + net + "quenra_ports=3\n" + notices,
       "sockfeed -u ann@lab -r -a root -mia -mla -j \"\" -p 3 127.0.0.1\n"},
      {"serial", nullptr,
       {"-c", "-d", "ser1", "-ser", "-p", "/dev/ttyS1", "-o", "baud_rate=19200"},
       "device_name=ser1\ntransport_type=serial\nserial_device=/dev/ttyS1\nbaud_rate=19200\ndata_bits=8\n"
       "parity=none\nserial_protocol=xon_xoff\n",
       "ttyfeed -d /dev/ttyS1 -b 19200 -c 8 -p none -s xon_xoff\n"},
      {"serial, a port of the user's own", nullptr,
       {"-c", "-d", "ser2", "-ser", "-p", "other", "-a", "/dev/null"},
       "device_name=ser2\ntransport_type=serial\nserial_device=other\nother_serial_device=/dev/null\nbaud_rate=" +
           line,
       "ttyfeed -d /dev/null -b 9600 -c 8 -p none -s xon_xoff\n"},
      {"parallel, bidirectional", nullptr,
       {"-c", "-d", "par1", "-par", "-p", "/dev/lp1", "-o", "bpp_device=yes"},
       "device_name=par1\ntransport_type=parallel\nparallel_device=/dev/lp1\nbpp_device=yes\n",
       "lptfeed -d /dev/lp1 -o\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pr.at("/quorvel.type"));
    if (c.adapter) print_server(c.adapter);
    auto r = run("mkvtrdev", c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, kv::nls_message(513))) << r.err;
    EXPECT_EQ(text(device(c.args[2])), c.file);
    // The transport program reads the device back.
    auto t = kvtest::run_program({kvtest::PrintRoot::transport(), "-v", c.args[2], "-u", "ann", "-h", "lab"});
    EXPECT_EQ(t.status, 0) << t.err;
    const size_t program_end = std::min(t.out.find(' '), t.out.size());
    const std::string program = t.out.substr(0, program_end);
    EXPECT_EQ(program.substr(program.rfind('/') + 1) + t.out.substr(program_end), c.back_end);
  }
  // The print server was asked about with the device's communities.
  EXPECT_TRUE(has(text(pr.at("/quorvel.args")), "-i\n-x\n-c\nvorneh,vorneh\n-h\n127.0.0.1\n"));
  EXPECT_TRUE(lp.calls().empty());
}

TEST_F(Tools, RefusesADeviceItCannotMake) {
  struct Case {
    const char* what;
    const char* adapter;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // Nothing learnt about the print server and no port given: the device is down.
      {"print server down", nullptr, {"-c", "-d", "net1", "-net", "-h", "127.0.0.1"},
       kv::nls_message(330, "mkvtrdev")},
      // A print server with two ports has no third.
      {"port the print server lacks", "3", {"-c", "-d", "net1", "-net", "-h", "127.0.0.1", "-p", "3"},
       kv::nls_message(352, "3", "quenra_ports")},
      {"no transport", nullptr, {"-c", "-d", "net1"}, kv::nls_message(329, "mkvtrdev")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pr.at("/quorvel.type"));
    if (c.adapter) print_server(c.adapter);
    auto r = run("mkvtrdev", c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists(device("net1")));
  }
  // An existing device keeps its file.
  ASSERT_EQ(run("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"}).status, 0);
  const std::string before = text(device("par1"));
  auto again = run("mkvtrdev", {"-c", "-d", "par1", "-ser", "-p", "/dev/ttyS0"});
  EXPECT_EQ(again.status, 255);
  EXPECT_EQ(text(device("par1")), before);
}

TEST_F(Tools, QueueFromMakingToPrintingToRemoval) {
  make_device_and_queue();
  const std::string file = text(queue("lj"));
  EXPECT_EQ(file.rfind("queue_name=lj\nprinter_desc=Laser\ndevice_name=net1\npdd=laser5.b\nds_list=pcl\n", 0), 0u)
      << file;
  EXPECT_TRUE(has(file, "\npcl_copies=2\n")) << file;
  EXPECT_TRUE(lp.has_queue("lj"));

  // Listed as lines: the device with its print server and port, the queue with its device.
  auto ld = run("lsvtrdev", {"-c", "-d", "net1"});
  EXPECT_EQ(ld.status, 0) << ld.err;
  EXPECT_TRUE(has(ld.out, "127.0.0.1")) << ld.out;
  // The write community is a secret: the listing masks it (the read community stays readable).
  EXPECT_TRUE(has(ld.out, "Write Community")) << ld.out;
  EXPECT_TRUE(has(ld.out, "********")) << ld.out;
  EXPECT_EQ(ld.out.find("Write Community                         vorneh"), std::string::npos) << ld.out;
  auto lq = run("lsvtrque", {"-c", "-q", "lj"});
  EXPECT_EQ(lq.status, 0) << lq.err;
  EXPECT_TRUE(has(lq.out, "net1")) << lq.out;
  EXPECT_EQ(text(queue("lj")), file);

  // One job through the print path.
  kvtest::Job job;
  job.queue = "lj";
  job.data = "PAGE ONE\f";
  kvtest::JobRun run_ = kvtest::print_job(pr, job);
  EXPECT_EQ(run_.job.status, 0) << run_.job.err;
  EXPECT_EQ(run_.transport.status, 0) << run_.transport.err;
  EXPECT_TRUE(has(run_.printer_bytes, "PAGE ONE\f"));
  EXPECT_TRUE(has(run_.printer_bytes, "@PJL SET COPIES = 2")) << "two copies";
  ASSERT_GE(run_.back_end.size(), 3u);
  EXPECT_EQ(fs::path(run_.back_end[0]).filename(), "sockfeed");
  const std::vector<std::string> tail(run_.back_end.end() - 3, run_.back_end.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"-p", "2", "127.0.0.1"}));

  // The device is in use.
  auto busy = run("rmvtrdev", {"-d", "net1"});
  EXPECT_EQ(busy.status, 255);
  EXPECT_TRUE(has(busy.err, kv::nls_message(501, "net1", "lj"))) << busy.err;
  EXPECT_TRUE(fs::exists(device("net1")));

  lp.clear_log();
  auto rq = run("rmvtrque", {"-q", "lj"});
  EXPECT_EQ(rq.status, 0) << rq.err;
  EXPECT_TRUE(has(rq.err, kv::nls_message(556, "lj"))) << rq.err;
  EXPECT_FALSE(fs::exists(pr.at("/usr/spool/kestrovane/vir_queues/lj")));
  const Calls removal{{"lpstat", "-plj"},
                      {"reject", "-rprinter lj is being removed.", "lj"},
                      {"disable", "-rprinter lj is being removed.", "lj"},
                      {"lpstat", "lj"},
                      {"lpadmin", "-xlj"}};
  EXPECT_EQ(lp.calls(), removal);
  EXPECT_FALSE(lp.has_queue("lj"));

  auto rd = run("rmvtrdev", {"-d", "net1"});
  EXPECT_EQ(rd.status, 0) << rd.err;
  EXPECT_TRUE(has(rd.err, kv::nls_message(506, "net1"))) << rd.err;
  EXPECT_FALSE(fs::exists(device("net1")));
}

TEST_F(Tools, QueueInstallTalksToTheSpooler) {
  ASSERT_EQ(run("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"}).status, 0);
  auto ok = run("mkvtrque", {"-c", "-q", "q1", "-d", "par1", "-p", "laser5.b", "-s", "pcl"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(has(ok.err, kv::nls_message(515))) << ok.err;
  const Calls install{{"lpstat", "-pq1"},
                      {"lpadmin", "-p", "q1", "-v", "/dev/null", "-I", "PS,simple,ascii,postscript", "-m",
                       "caboril_model", "-o", "nobanner"},
                      {"accept", "q1"},
                      {"enable", "q1"}};
  EXPECT_EQ(lp.calls(), install);
  EXPECT_EQ(lp.queue_state("q1"), "accept=1 enable=1");

  // A spooler that refuses the queue leaves no queue directory behind.
  lp.fail("lpadmin", 1, "UX:lpadmin: ERROR: refused\n");
  auto refused = run("mkvtrque", {"-c", "-q", "q2", "-d", "par1", "-p", "laser5.b", "-s", "pcl"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_TRUE(has(refused.err, kv::nls_message(516))) << refused.err;
  EXPECT_FALSE(fs::exists(pr.at("/usr/spool/kestrovane/vir_queues/q2")));
  lp.heal("lpadmin");

  // Jobs still waiting keep the queue.
  lp.add_jobs("q1", "q1-7   ann   120   Dec 21 13:00\n");
  auto waiting = run("rmvtrque", {"-q", "q1"});
  EXPECT_EQ(waiting.status, 255);
  EXPECT_TRUE(has(waiting.err, kv::nls_message(553, "q1"))) << waiting.err;
  EXPECT_TRUE(fs::exists(queue("q1")));
}

// The change screens edit the loaded device in place: choosing a field there must not run the
// step that makes a new device.
TEST_F(Tools, ChangesADeviceOnItsScreens) {
  ASSERT_EQ(run("mkvtrdev", {"-c", "-d", "par1", "-par", "-p", "/dev/lp0"}).status, 0);
  // The field, its second choice, Done, Exit. How the terminal session ends is the front end's.
  auto r = run("chvtrdev", {"-d", "par1"}, "1\n2\nd\ne\n");
  std::string changed = kv::nls_message(490);
  changed.pop_back();
  EXPECT_TRUE(has(r.out + r.err, changed)) << r.out << r.err;
  EXPECT_FALSE(has(r.out + r.err, "already exists")) << r.out << r.err;
  EXPECT_EQ(text(device("par1")),
            "device_name=par1\ntransport_type=parallel\nparallel_device=/dev/lp0\nbpp_device=yes\n");

  // Leaving without Done changes nothing.
  run("chvtrdev", {"-d", "par1"}, "1\n1\ne\n");
  EXPECT_TRUE(has(text(device("par1")), "bpp_device=yes\n"));
}

// Changing reloads the device through its screens; a print server that does not answer then
// must not cost the device its port.
TEST_F(Tools, ChangeKeepsThePortOfAnUnansweringPrintServer) {
  ASSERT_EQ(run("mkvtrdev", {"-c", "-d", "net3", "-net", "-h", "127.0.0.1", "-p", "3"}).status, 0);
  const std::string before = text(device("net3"));
  ASSERT_TRUE(has(before, "\nquenra_ports=3\n"));
  auto r = run("chvtrdev", {"-d", "net3"}, "d\ne\n");
  std::string changed = kv::nls_message(490);
  changed.pop_back();
  EXPECT_TRUE(has(r.out + r.err, changed)) << r.out << r.err;
  EXPECT_EQ(text(device("net3")), before);
}

TEST_F(Tools, UnknownNamesAreRefused) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int message;
  } cases[] = {
      {"lsvtrdev", {"-c", "-d", "nosuch"}, 503}, {"chvtrdev", {"-d", "nosuch"}, 503},
      {"rmvtrdev", {"-d", "nosuch"}, 503},       {"lsvtrque", {"-c", "-q", "nosuch"}, 552},
      {"chvtrque", {"-q", "nosuch"}, 552},       {"rmvtrque", {"-q", "nosuch"}, 552},
  };
  for (const Case& c : cases) {
    auto r = run(c.tool, c.args);
    EXPECT_EQ(r.status, 255) << c.tool;
    EXPECT_TRUE(has(r.err, kv::nls_message(c.message))) << c.tool << ": " << r.err;
  }
}

TEST_F(Tools, BootpEntryIsAppendedOnce) {
  const std::vector<std::string> args{"-c", "-a", "0800091a2b3c", "-g", "127.0.0.1", "-m", "255.0.0.0",
                                      "-h", "127.0.0.1", "-t", "1"};
  auto r = run("mkbootp", args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string table = text(pr.at("/etc/bootptab"));
  const std::string entry = "\n127.0.0.1:ht=1:ha=0800091a2b3c:ip=127.0.0.1:sm=255.0.0.0:gw=127.0.0.1:\n";
  // The template first, then the entry.
  EXPECT_EQ(table, text(kvtest::stage_dir() + "/usr/kestrovane/etc/bootptab") + entry);
  auto again = run("mkbootp", args);
  EXPECT_EQ(again.status, 255);
  EXPECT_TRUE(has(again.err, kv::nls_message(653, "127.0.0.1"))) << again.err;
  EXPECT_EQ(text(pr.at("/etc/bootptab")), table);
}

}  // namespace
