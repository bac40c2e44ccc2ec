// Devices and queues made by the installer are what the print path reads: one job through the
// formatter and transport program on a queue the installer created.
#include <unistd.h>

#include <gtest/gtest.h>

#include "install/installer.h"
#include "install/spooler.h"
#include "fakelp.h"
#include "installer_fixture.h"
#include "lpscript_harness.h"

namespace {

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
  EXPECT_EQ(run.printer_bytes, "RAW BYTES");
  ASSERT_EQ(run.transport.status, 0) << run.transport.err;
  ASSERT_FALSE(run.back_end.empty());
  EXPECT_EQ(run.back_end.front(), root.at("/usr/kestrovane/bin/sockfeed"));
  EXPECT_EQ(run.back_end.back(), "ps1.example");
  kv::set_queue_known({});
}

}  // namespace
