// The installer against the recording spooler: spool directories and tag files, the spooler's
// command lines, and what is left behind when a step fails.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "install/installer.h"
#include "installer_fixture.h"
#include "fields/options.h"
#include "fields/validators.h"

namespace {

using kvtest::answered;
using kvtest::InstallerTest;
using Argv = std::vector<std::string>;

// Runs the installer against a fake spooler that records each command, and checks return values,
// files, messages and commands. A device comes first, because creating it also makes the spool
// root that a queue needs; creating a queue then writes its tag file and calls lpadmin, accept and
// enable. Removal goes the other way, first out of the spooler and then off the disk. Many tests
// clear the command log, the messages or the shown output between steps, so that a check sees only
// the step before it.
const std::string kSpool = "/usr/spool/kestrovane";

TEST_F(InstallerTest, SpoolerCommandLinesAreExact) {
  // The reason is one argument although it contains spaces, so the recorded vectors hold it as a
  // single element.
  const std::string reason = "-rprinter lj is being removed.";
  struct Case {
    kv::lp_result (*run)(std::string_view);
    Argv argv;
  } cases[] = {
      {kv::lp_install, {"lpadmin", "-p", "lj", "-v", "/dev/null", "-I", "PS,simple,ascii,postscript", "-m",
                        "caboril_model", "-o", "nobanner"}},
      {kv::lp_accept, {"accept", "lj"}},
      {kv::lp_enable, {"enable", "lj"}},
      {kv::lp_reject, {"reject", reason, "lj"}},
      {kv::lp_disable, {"disable", reason, "lj"}},
      {kv::lp_jobs, {"lpstat", "lj"}},
      {kv::lp_printer_status, {"lpstat", "-plj"}},
      {kv::lp_uninstall, {"lpadmin", "-xlj"}},
  };
  for (const Case& c : cases) {
    lp.clear_log();
    c.run("lj");
    // Comparing with a list of one vector checks two things: exactly one command ran, and every
    // argument matches in order.
    EXPECT_EQ(lp.calls(), std::vector<Argv>{c.argv});
  }
}

TEST_F(InstallerTest, SpoolerFailureIsExitStatusOrMissingProgram) {
  EXPECT_TRUE(kv::lp_install("q1").ok());
  lp.fail("accept", 3, "UX:accept: ERROR: no\n");
  kv::lp_result r = kv::lp_accept("q1");
  // started and status are separate: accept ran and exited with 3, so started is true while ok()
  // is false. For the removed enable program below, started itself is false.
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.ok());
  ASSERT_EQ(r.output->items.size(), 1u);
  lp.remove("enable");
  r = kv::lp_enable("q1");
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.ok());
}

TEST_F(InstallerTest, NamesThatCouldReachACommandAreNeverRun) {
  // A leading dash would be read as an option, and the others hold a space, a shell character with
  // a line break, a path or nothing. Names are refused before any program starts, as the empty
  // call log shows.
  for (const char* bad : {"-x", "a b", "a;b\n", "../q", ""}) {
    EXPECT_FALSE(kv::lp_install(bad).started) << bad;
    EXPECT_FALSE(kv::lp_uninstall(bad).started) << bad;
  }
  EXPECT_TRUE(lp.calls().empty());
}

TEST_F(InstallerTest, QueueKnownAsksTheSpooler) {
  EXPECT_EQ(kv::lp_queue_known("q1"), 0);
  lp.add_queue("q1");
  EXPECT_EQ(kv::lp_queue_known("q1"), 1);
  // The fixture bound the queue validator, so queue_name_free asks the spooler and gives the
  // opposite answer: 0 for the known q1 and 1 for q2.
  EXPECT_EQ(kv::queue_name_free("q1"), 0);
  EXPECT_EQ(kv::queue_name_free("q2"), 1);
  lp.remove("lpstat");
  // q1 still exists here, but without lpstat the answer is 0. So 0 means either not known or not
  // able to ask.
  EXPECT_EQ(kv::lp_queue_known("q1"), 0);
}

TEST_F(InstallerTest, DeviceCreatedWithSpoolTree) {
  auto stack = answered(device("net1"));
  ASSERT_EQ(kv::create_virt_device(stack.get()), 0);
  EXPECT_EQ(root.read(device_file("net1")),
            "device_name=net1\ntransport_type=network\nnetwork_host=ps1.example\n");
  for (const std::string& dir : {kSpool, kSpool + "/vir_devices"}) {
    struct stat st {};
    ASSERT_EQ(::stat(root.at(dir).c_str(), &st), 0);
    // Both levels are checked, since creating the first device has to make the spool root as well
    // as vir_devices.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    EXPECT_EQ(st.st_uid, 7u) << dir;  // lp
  }
  EXPECT_EQ(kv::device_exists("net1"), 1);
  auto list = kv::list_devices();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->items, std::vector<std::string>{"net1"});
  // A device exists only as a file; the spooler first hears of it through a queue.
  EXPECT_TRUE(lp.calls().empty());
}

TEST_F(InstallerTest, DeviceThatExistsIsNotRewritten) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  const std::string before = root.read(device_file("net1"));
  kvtest::reset_hooks();
  // The transport type differs from the first device, so an overwrite would show in the file.
  auto other = answered({{"device_name", "net1"}, {"transport_type", "serial"}});
  EXPECT_EQ(kv::create_virt_device(other.get()), -1);
  EXPECT_EQ(root.read(device_file("net1")), before);
  EXPECT_EQ(kvtest::message_codes(), std::vector<std::string>{"Cr_V_Dev"});
  EXPECT_TRUE(kvtest::shown("already exists"));
}

TEST_F(InstallerTest, UnsafeNamesMakeNoPath) {
  for (const char* bad : {"../../etc/x", "a/b", "..", "-rf", "two words"}) {
    kvtest::reset_hooks();
    EXPECT_EQ(kv::create_virt_device(answered(device(bad)).get()), -1) << bad;
    EXPECT_EQ(kv::create_virt_queue(answered(queue(bad, "net1")).get()), -1) << bad;
    EXPECT_TRUE(kvtest::shown("is not a valid name")) << bad;
  }
  // Not even the spool root was made, so the name is checked before any directory is created.
  EXPECT_FALSE(root.exists("/usr/spool"));
  EXPECT_TRUE(lp.calls().empty());
}

TEST_F(InstallerTest, ValueWithLineBreakWritesNothing) {
  // Written as it stands, this value would add a second line, transport_type=serial, to the tag
  // file.
  auto stack = answered({{"device_name", "net1"}, {"network_host", "h\ntransport_type=serial"}});
  EXPECT_EQ(kv::create_virt_device(stack.get()), -1);
  EXPECT_FALSE(root.exists(device_file("net1")));
}

TEST_F(InstallerTest, QueueBeforeAnySpoolRootFails) {
  // Creating a queue does not make the spool root. That is why the other queue tests create a
  // device first.
  EXPECT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), -1);
  EXPECT_EQ(kvtest::message_codes(), std::vector<std::string>{"CR_V_Que"});
  EXPECT_TRUE(kvtest::shown("does not exist"));
  EXPECT_TRUE(lp.calls().empty());
}

TEST_F(InstallerTest, QueueInstalledInSpooler) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), 0);
  EXPECT_EQ(root.read(queue_file("lj")), "queue_name=lj\ndevice_name=net1\npdd=laser5.b\nds_list=pcl\n");
  const auto calls = lp.calls();
  // The order is lpadmin, accept, enable: a queue has to exist before it can take requests or
  // print.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0][0], "lpadmin");
  EXPECT_EQ(calls[1], (Argv{"accept", "lj"}));
  EXPECT_EQ(calls[2], (Argv{"enable", "lj"}));
  EXPECT_EQ(lp.queue_state("lj"), "accept=1 enable=1");
  auto list = kv::list_queues();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->items, std::vector<std::string>{"lj"});
}

TEST_F(InstallerTest, FailedLpadminLeavesNoQueue) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  lp.fail("lpadmin", 1, "UX:lpadmin: ERROR: cannot\n");
  EXPECT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), -1);
  // The queue's directory is gone after the failure, so a later attempt with the same name does
  // not run into leftovers.
  EXPECT_FALSE(root.exists("/usr/spool/kestrovane/vir_queues/lj"));
  EXPECT_FALSE(lp.has_queue("lj"));
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0], std::vector<std::string>{"UX:lpadmin: ERROR: cannot\n"});
  // Without the program at all it is the same failure, and the user is told which one.
  lp.heal("lpadmin");
  // The forced failure was lifted first, so this second failure can only come from the missing
  // program.
  lp.remove("lpadmin");
  outputs.clear();
  EXPECT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), -1);
  EXPECT_FALSE(root.exists("/usr/spool/kestrovane/vir_queues/lj"));
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_NE(outputs[0][0].find("lpadmin: cannot be run"), std::string::npos);
}

TEST_F(InstallerTest, AcceptAndEnableFailuresAreShownNotFatal) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  lp.fail("accept", 1, "no accept\n");
  lp.fail("enable", 1, "no enable\n");
  // Once lpadmin has succeeded the queue counts as created: both later failures are shown, one
  // output each, but the result is 0 and the tag file stays.
  EXPECT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), 0);
  EXPECT_EQ(outputs.size(), 2u);
  EXPECT_TRUE(root.exists(queue_file("lj")));
}

TEST_F(InstallerTest, ListsSkipWhatIsNotAValidEntry) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), 0);
  const std::string devs = kSpool + "/vir_devices/";
  // The first line is 16 bytes, so 16 + 4984 = 5000 bytes, which is skipped, while ok2 with 16 +
  // 4983 = 4999 is still listed.
  root.write(devs + "big", "device_name=big\n" + std::string(4984, 'x'));  // 5000 bytes
  root.write(devs + "ok2", "device_name=ok2\n" + std::string(4983, 'x'));  // 4999 bytes
  // The name inside the file must match the file's own name, and other holds net1.
  root.write(devs + "other", "device_name=net1\n");
  root.write(devs + "empty", "");
  root.write(devs + "x", "device_name=x\n");  // one character
  std::filesystem::create_symlink(root.at(devs + "net1"), root.at(devs + "link"));
  auto list = kv::list_devices();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->items, (std::vector<std::string>{"net1", "ok2"}));
  // A queue directory the spooler does not know, and one whose file names another queue.
  root.write(kSpool + "/vir_queues/gone/.gone", "queue_name=gone\n");
  root.write(kSpool + "/vir_queues/odd/.odd", "queue_name=lj\n");
  // The spooler is told about odd, so only the wrong name in its file can keep it off the list.
  lp.add_queue("odd");
  auto queues = kv::list_queues();
  ASSERT_TRUE(queues);
  EXPECT_EQ(queues->items, std::vector<std::string>{"lj"});
}

TEST_F(InstallerTest, PrinterDefinitionFiles) {
  root.write("/usr/kestrovane/etc/pdd/bin/b.b", "x");
  root.write("/usr/kestrovane/etc/pdd/bin/a.b", "x");
  root.write("/usr/kestrovane/etc/pdd/bin/x.b.old", "x");
  root.write("/usr/kestrovane/etc/pdd/bin/desc.file", "a.b=A\n");
  auto list = kv::list_pdd_files();
  ASSERT_TRUE(list);
  // The files were written with b.b first, so the list is sorted. x.b.old shows that .b need not
  // end the name, while desc.file is left out.
  EXPECT_EQ(list->items, (std::vector<std::string>{"a.b", "b.b", "x.b.old"}));
}

TEST_F(InstallerTest, ShowLoadsTheTagFile) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::show_virt_device("net1"), 0);
  EXPECT_EQ(kv::get_option("network_host"), "ps1.example");
  EXPECT_EQ(kv::show_virt_queue("nothere"), -1);
  // A failed show leaves no options behind, so the values of net1 cannot be taken for those of the
  // missing queue.
  EXPECT_TRUE(kv::option_list().empty());
}

TEST_F(InstallerTest, RewriteReplacesTheFile) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  auto changed = answered({{"device_name", "net1"}, {"transport_type", "network"}, {"network_host", "ps2"}});
  ASSERT_EQ(kv::rewrite_device_file(changed.get()), 0);
  // The old host is gone and the file has only the new lines: a rewrite replaces the text and does
  // not merge or append.
  EXPECT_EQ(root.read(device_file("net1")), "device_name=net1\ntransport_type=network\nnetwork_host=ps2\n");
}

TEST_F(InstallerTest, DeviceUsedByAQueueIsKept) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_device(answered(device("net2")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("qa", "net2")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("qb", "net2")).get()), 0);
  // Only qc uses net1; qa and qb are on net2 and must not be blamed. That gives two messages: one
  // naming qc and one saying the device stays.
  ASSERT_EQ(kv::create_virt_queue(answered(queue("qc", "net1")).get()), 0);
  kvtest::reset_hooks();
  EXPECT_EQ(kv::remove_virt_device("net1"), -1);
  ASSERT_EQ(kvtest::hooks().messages.size(), 2u);
  EXPECT_NE(kvtest::hooks().messages[0].text.find("net1 is used by the virtual queue qc"), std::string::npos);
  EXPECT_NE(kvtest::hooks().messages[1].text.find("net1 could not be removed"), std::string::npos);
  EXPECT_TRUE(root.exists(device_file("net1")));
}

TEST_F(InstallerTest, DeviceRemoved) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  // No queue was ever made: nothing can use the device.
  ASSERT_EQ(kv::remove_virt_device("net1"), 0);
  EXPECT_FALSE(root.exists(device_file("net1")));
  EXPECT_EQ(kv::remove_virt_device("net1"), -1);
  EXPECT_TRUE(kvtest::shown("Cannot remove"));
}

TEST_F(InstallerTest, QueueRemovedFromSpoolerThenSpool) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), 0);
  lp.clear_log();
  ASSERT_EQ(kv::remove_virt_queue("lj"), 0);
  const std::string reason = "-rprinter lj is being removed.";
  // The order matters: reject stops new jobs and disable stops printing, so the count from lpstat
  // cannot grow before lpadmin removes the queue.
  EXPECT_EQ(lp.calls(), (std::vector<Argv>{{"reject", reason, "lj"}, {"disable", reason, "lj"}, {"lpstat", "lj"},
                                           {"lpadmin", "-xlj"}}));
  EXPECT_FALSE(root.exists("/usr/spool/kestrovane/vir_queues/lj"));
  EXPECT_FALSE(lp.has_queue("lj"));
}

TEST_F(InstallerTest, QueueWithWaitingJobsStays) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), 0);
  lp.add_jobs("lj", "lj-12  ann  1024  Jan 01 10:00\n");
  kvtest::reset_hooks();
  EXPECT_EQ(kv::remove_virt_queue("lj"), -1);
  // The single code shows that removal stopped at the waiting job, with the tag file and the
  // spooler's queue both kept.
  EXPECT_EQ(kvtest::message_codes(), std::vector<std::string>{"QNE"});
  EXPECT_TRUE(root.exists(queue_file("lj")));
  EXPECT_TRUE(lp.has_queue("lj"));
  // "no entries" is an empty queue.
  lp.add_jobs("lj", "no entries\n");
  EXPECT_EQ(kv::remove_virt_queue("lj"), 0);
}

TEST_F(InstallerTest, FailedSpoolerRemovalKeepsTheQueue) {
  ASSERT_EQ(kv::create_virt_device(answered(device("net1")).get()), 0);
  ASSERT_EQ(kv::create_virt_queue(answered(queue("lj", "net1")).get()), 0);
  // If lpstat fails, nobody can tell whether jobs are waiting, so that stops the removal just as a
  // failing lpadmin does. Each program is healed afterwards so that the next round gets past it.
  for (const char* step : {"lpstat", "lpadmin"}) {
    lp.fail(step, 1, "ERROR\n");
    outputs.clear();
    EXPECT_EQ(kv::remove_virt_queue("lj"), -1) << step;
    EXPECT_EQ(outputs.size(), 1u) << step;
    EXPECT_TRUE(root.exists(queue_file("lj"))) << step;
    lp.heal(step);
  }
}

TEST_F(InstallerTest, SpoolDirectoryCannotBeMadeTwice) {
  const std::string dir = root.at("/d");
  EXPECT_EQ(kv::make_spool_dir(dir), 0);
  // An existing directory is an error, not a success, so a caller that accepts one must test with
  // path_kind first.
  EXPECT_EQ(kv::make_spool_dir(dir), -1);
  EXPECT_EQ(kvtest::message_codes(), std::vector<std::string>{"C_V"});
  EXPECT_EQ(kv::path_kind(dir), 1);
}

TEST_F(InstallerTest, PathKinds) {
  root.write("/f", "x");
  ::mkfifo(root.at("/p").c_str(), 0600);
  std::filesystem::create_symlink(root.at("/f"), root.at("/l"));
  EXPECT_EQ(kv::path_kind(root.at("/f")), 0);
  EXPECT_EQ(kv::path_kind(root.path()), 1);
  EXPECT_EQ(kv::path_kind("/dev/null"), 2);
  // The link points to a regular file yet gives 4 and not 0, so path_kind looks at the link itself
  // and does not follow it.
  EXPECT_EQ(kv::path_kind(root.at("/l")), 4);
  EXPECT_EQ(kv::path_kind(root.at("/p")), 6);
  // A missing path gives -1, which stays distinct from 0 for a regular file; testing the result
  // for zero would not tell whether a path exists.
  EXPECT_EQ(kv::path_kind(root.at("/none")), -1);
}

}  // namespace
