// The rights test and the set-user-ID rule, run for real under other user ids: needs root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/host.h"
#include "common/paths.h"
#include "test_hooks.h"
#include "test_root.h"

// Tests who may administer printers, and which user ids the process holds afterwards, by really
// switching ids in forked children. A child takes on an identity, asks is_administrator, and packs
// the answer and its ids into its exit code for the parent to compare. Forking is essential: a
// process that gives up root can't take it back, and the parent needs root for the next case. The
// last test runs a separate set-user-ID program to check that it ignores KV_ROOT.
extern char** environ;

namespace {

// Used both as a user id and as a group id.
constexpr uid_t kNobody = 65534;
constexpr gid_t kToolGroup = 4242;  // owns the installed programs of the test root

// Indexed by program number. The tests use 0 (kestrovane), 4 (mkvtrdev) and 8 (mkvtrque); the
// fixture installs the first two, so 8 stands for a program that is missing.
const char* const kProgramNames[17] = {"kestrovane", "lsvtrprt", "chvtrprt", "vtrprt",   "mkvtrdev",
                                       "chvtrdev",   "lsvtrdev", "rmvtrdev", "mkvtrque", "chvtrque",
                                       "lsvtrque",   "rmvtrque", "mkbootp",  nullptr,    nullptr,
                                       nullptr,      "4.6"};

// Who the child process is before the rights test runs.
struct identity {
  gid_t gid;
  std::vector<gid_t> groups;
  bool setuid_root;  // real user nobody, effective and saved user root, as a set-user-ID program
};

void become(const identity& who) {
  // Groups are set before the user id, because a process that has given up root may no longer
  // change them. The exit codes 100 and 101 lie above any sum of the outcome bits.
  if (setgroups(who.groups.size(), who.groups.data()) != 0 || setresgid(who.gid, who.gid, who.gid) != 0) _exit(100);
  uid_t e = who.setuid_root ? 0 : kNobody;
  if (setresuid(kNobody, e, e) != 0) _exit(101);
}

// Runs fn in a forked child and gives its exit code.
int in_child(const std::function<int()>& fn) {
  // Empties the output buffers first, since the child inherits copies and could print pending text
  // a second time.
  fflush(nullptr);
  pid_t pid = fork();
  // _exit leaves without unwinding, so the child doesn't destroy the fixture and its directory
  // while the parent still uses them.
  if (pid == 0) _exit(fn());
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
}

// All five bits add up to 31, which fits an exit code and stays clear of the special codes 100,
// 101, 102 and 200.
enum : int { ALLOWED = 1, REAL_ROOT = 2, EFFECTIVE_ROOT = 4, SAVED_ROOT = 8, CNS_SHOWN = 16 };

// Reads the real, effective and saved ids separately, because a saved id of root would let the
// process become root again.
int outcome() {
  uid_t r, e, s;
  getresuid(&r, &e, &s);
  int bits = 0;
  if (r == 0) bits |= REAL_ROOT;
  if (e == 0) bits |= EFFECTIVE_ROOT;
  if (s == 0) bits |= SAVED_ROOT;
  for (const auto& m : kvtest::hooks().messages)
    if (m.code == "CNS") bits |= CNS_SHOWN;
  return bits;
}

// Whether this host lets a child take other user and group ids (not in every container).
bool can_switch_users() {
  // Tries the calls that become relies on, in a child so that the test process keeps its own ids
  // whatever happens.
  return in_child([] {
    gid_t g[1] = {kToolGroup};
    return setgroups(1, g) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                   setresuid(kNobody, 0, 0) == 0
               ? 0
               : 1;
  }) == 0;
}

class Rights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the rights test switches users and needs root";
    if (!can_switch_users()) GTEST_SKIP() << "this host does not let a child switch to uid/gid 65534";
    // Let the other users through to the installed programs.
    chmod(root.path().c_str(), 0755);
    for (const char* p : {"mkvtrdev", "kestrovane"}) {
      std::string path = root.at("/usr/kestrovane/bin/") + p;
      root.write(std::string("/usr/kestrovane/bin/") + p, "", 0755);
      // The group of the installed file is what decides membership, so it is set to kToolGroup,
      // which the test identities do or don't hold.
      ASSERT_EQ(chown(path.c_str(), 0, kToolGroup), 0);
    }
  }
  kvtest::TestRoot root;
};

TEST_F(Rights, GroupMembershipDecidesAndFixesTheUserId) {
  // For a permitted tool all four bits are expected, 1 + 2 + 4 + 8 = 15. The management program
  // ends with ALLOWED alone, so it gives up the effective and saved root ids too. The case with
  // many groups puts the matching one last of 41, so a search that stops early would miss it.
  struct {
    const char* name;
    int program;
    identity who;
    int expect;
  } cases[] = {
      {"member running a tool becomes root", 4, {kNobody, {kToolGroup}, true},
       ALLOWED | REAL_ROOT | EFFECTIVE_ROOT | SAVED_ROOT},
      {"member running the management program keeps the real user id", 0, {kNobody, {kToolGroup}, true}, ALLOWED},
      {"member through the primary group", 4, {kToolGroup, {}, true}, ALLOWED | REAL_ROOT | EFFECTIVE_ROOT | SAVED_ROOT},
      {"member among many groups",
       4,
       {kNobody, [] { std::vector<gid_t> g; for (gid_t i = 5000; i < 5040; ++i) g.push_back(i); g.push_back(kToolGroup); return g; }(), true},
       ALLOWED | REAL_ROOT | EFFECTIVE_ROOT | SAVED_ROOT},
      {"non-member is refused and loses root", 4, {kNobody, {kNobody}, true}, 0},
      {"member without a set-user-ID install stays the user", 4, {kNobody, {kToolGroup}, false}, ALLOWED},
      {"program not installed", 8, {kNobody, {kToolGroup}, true}, CNS_SHOWN},
  };
  for (const auto& c : cases) {
    int got = in_child([&] {
      // The identity changes before the host state is reset and the question asked, so the cached
      // answer belongs to this identity.
      become(c.who);
      kv::detail::reset_host_for_tests();
      kvtest::reset_hooks();
      kvtest::hooks().program = c.program;
      kvtest::hooks().program_names = kProgramNames;
      int allowed = kv::is_administrator();
      if (kv::is_administrator() != allowed) return 102;  // the answer is cached
      return (allowed ? ALLOWED : 0) | outcome();
    });
    EXPECT_EQ(got, c.expect) << c.name;
  }
}

TEST_F(Rights, RealRootIsAllowedWithoutLookingAtTheGroups) {
  int got = in_child([&] {
    kv::detail::reset_host_for_tests();
    kvtest::reset_hooks();
    // Program 8 would produce the CNS message if its file were looked up; the expected bits leave
    // it out, so real root must be accepted before that.
    kvtest::hooks().program = 8;  // not installed in the root
    kvtest::hooks().program_names = kProgramNames;
    return (kv::is_administrator() ? ALLOWED : 0) | outcome();
  });
  EXPECT_EQ(got, ALLOWED | REAL_ROOT | EFFECTIVE_ROOT | SAVED_ROOT);
}

// Runs a program as nobody with KV_ROOT set and gives what it printed.
std::string run_as_nobody(const std::string& program, const std::string& kv_root) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    gid_t none[1] = {kNobody};
    if (setgroups(1, none) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(100);
    std::string env = "KV_ROOT=" + kv_root;
    // The program sees KV_ROOT and no other variable, so nothing inherited from the test run can
    // affect the result.
    char* envp[] = {env.data(), nullptr};
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp);
    _exit(127);
  }
  // The parent must close its own write end, or the read loop would never see the end of the
  // output.
  close(p[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int st = 0;
  // Waits only after reading to the end, so a child with much output can't block on a full pipe.
  waitpid(pid, &st, 0);
  // Adds the raw wait status to the text, so a failed run can't equal an expected output. An exit
  // code of 127 appears as 32512, which is 127 * 256.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) out += "<exit " + std::to_string(st) + ">";
  return out;
}

TEST(SetUserId, ProgramRunningSetUserIdIgnoresKvRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a set-user-ID root program needs root";
  if (!can_switch_users()) GTEST_SKIP() << "this host does not let a child switch to uid/gid 65534";
  kvtest::TestRoot dir;
  struct statvfs fs;
  // On such a mount the kernel ignores the set-user-ID bit, and the test would say nothing about
  // programs that run with it.
  if (statvfs(dir.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID))
    GTEST_SKIP() << dir.path() << " is on a file system mounted nosuid";
  chmod(dir.path().c_str(), 0755);
  const std::string program = dir.at("/print_root");
  std::filesystem::copy_file(kvtest::test_bin("kv_print_root"), program);
  // Comes before the mode is set, because changing the owner can clear the set-user-ID bit on
  // Linux.
  ASSERT_EQ(chown(program.c_str(), 0, 0), 0);

#ifdef KV_ALLOW_ROOT_OVERRIDE
  // Without set-user-ID the variable is honoured, so the check below has something to catch.
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  EXPECT_EQ(run_as_nobody(program, "/some/root"), "/some/root\n");
#endif

  ASSERT_EQ(chmod(program.c_str(), 04755), 0);
  struct stat st;
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  ASSERT_TRUE(st.st_mode & S_ISUID);
  // An empty prefix leaves just the newline that the program prints. The path /some/root needn't
  // exist, as it is only echoed.
  EXPECT_EQ(run_as_nobody(program, "/some/root"), "\n");
}

}  // namespace
