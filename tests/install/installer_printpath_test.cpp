// Devices and queues made by the installer are what the print path reads: one job through the
// formatter and transport program on a queue the installer created.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "install/installer.h"
#include "install/spooler.h"
#include "fakelp.h"
#include "installer_fixture.h"
#include "lpscript_harness.h"

namespace {

// Checks that what the installer writes can be used for printing. Both tests create a device and
// then a queue on it from answered screens, with a fake spooler on a private root. The first sends
// a job through the print harness and looks at the bytes and the back end's arguments. The second
// checks the ownership and mode of the two tag files, then runs the transport program in a child
// process under the lp account, so those permissions are put to use. Both need root, and both drop
// the queue lookup at the end.
TEST(InstallerPrintPath, InstalledQueuePrints) {
  if (::geteuid() != 0) GTEST_SKIP() << "the spool directories are given to the user lp, which needs root";
  kvtest::PrintRoot root;
  kvtest::FakeLp lp(root.root());
  kvtest::reset_hooks();
  kv::bind_queue_validator();
  auto device = kvtest::answered({{"device_name", "net1"}, {"transport_type", "network"},
                                  {"network_host", "ps1.example"}, {"quenra_ports", "2"},
                                  {"read_net_host_comm", "vorneh"}, {"write_net_host_comm", "vorneh"}});
  ASSERT_EQ(kv::create_virt_device(device.get()), 0);
  auto queue = kvtest::answered({{"queue_name", "lj"}, {"device_name", "net1"}, {"pdd", "laser5.b"},
                                 {"printer_desc", "Laser"}, {"ds_list", "passthrough"}});
  ASSERT_EQ(kv::create_virt_queue(queue.get()), 0);
  ASSERT_TRUE(lp.has_queue("lj"));

  kvtest::Job job;
  job.queue = "lj";
  job.data = "RAW BYTES";
  kvtest::JobRun run = kvtest::print_job(root, job);
  EXPECT_EQ(run.job.status, 0) << run.job.err;
  // The queue's ds_list is passthrough, so the nine bytes must arrive exactly as sent.
  EXPECT_EQ(run.printer_bytes, "RAW BYTES");
  ASSERT_EQ(run.transport.status, 0) << run.transport.err;
  ASSERT_FALSE(run.back_end.empty());
  // back_end reads like an argument vector: the program comes first and the print server, taken
  // from the device file, comes last.
  EXPECT_EQ(run.back_end.front(), root.at("/usr/kestrovane/bin/sockfeed"));
  EXPECT_EQ(run.back_end.back(), "ps1.example");
  kv::set_queue_known({});
}

// The device file holds the print server's communities: the print path, run as lp by the spooler,
// reads it; nobody else does.
TEST(InstallerPrintPath, TransportRunAsLpReadsTheDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "the spool files are given to the group lp, which needs root";
  const passwd* lp_user = ::getpwnam("lp");
  const group* lp_group = ::getgrnam("lp");
  if (!lp_user || !lp_group) GTEST_SKIP() << "this host has no user lp";
  kvtest::PrintRoot root;
  kvtest::FakeLp lp(root.root());
  kvtest::reset_hooks();
  kv::bind_queue_validator();
  auto device = kvtest::answered({{"device_name", "net2"}, {"transport_type", "network"},
                                  {"network_host", "ps2.example"}, {"quenra_ports", "1"},
                                  {"read_net_host_comm", "pub"}, {"write_net_host_comm", "wsecret"}});
  ASSERT_EQ(kv::create_virt_device(device.get()), 0);
  auto queue = kvtest::answered({{"queue_name", "lq"}, {"device_name", "net2"}, {"pdd", "laser5.b"},
                                 {"printer_desc", "Laser"}, {"ds_list", "passthrough"}});
  ASSERT_EQ(kv::create_virt_queue(queue.get()), 0);
  for (const std::string& path : {root.device_path("net2"), root.queue_path("lq")}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, 0u) << path;
    EXPECT_EQ(st.st_gid, lp_group->gr_gid) << path;
    // Mode 0640 with owner root and group lp lets lp read through the group but not write, and
    // gives others nothing. The mask 07777 also shows up stray setuid, setgid or sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << path;
  }
  // The child gives up root before it opens files, so lp must be able to search the private root
  // directory.
  ASSERT_EQ(::chmod(root.root().path().c_str(), 0755), 0);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // Empties the stdio buffers before the fork, so the child does not start with a copy of pending
  // output.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    const gid_t g = lp_group->gr_gid;
    // The order is fixed: changing groups needs root's privilege, which setresuid gives up for
    // good. setgroups comes first to replace root's supplementary groups, which could otherwise
    // grant access that lp lacks. Exit code 126 marks a failure here and 127 a failed exec.
    if (::setgroups(1, &g) != 0 || ::setresgid(g, g, g) != 0 ||
        ::setresuid(lp_user->pw_uid, lp_user->pw_uid, lp_user->pw_uid) != 0)
      ::_exit(126);
    const std::string transport = kvtest::PrintRoot::transport();
    ::execl(transport.c_str(), transport.c_str(), "-q", "lq", "-u", "ann", "-h", "host1", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char buf[512];
  // Reads to end of file before waiting for the child, which could otherwise block on a full pipe
  // and never exit. The end is seen only because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Zero also rules out 126 and 127, so the transport did run, and as lp.
  EXPECT_EQ(WEXITSTATUS(status), 0) << line;
  // The back end's line names the print server from the device file.
  EXPECT_NE(line.find("ps2.example"), std::string::npos) << line;
  kv::set_queue_known({});
}

}  // namespace
