/*
 * Checks how a finished sweep file is replaced by its sorted text, given the still open descriptor
 * and the name it was opened by. Each test writes the unsorted text through a descriptor, calls
 * rewrite_database, closes the descriptor only afterwards, and then compares contents. Inode
 * numbers tell a new file renamed into place from the old one rewritten. The cases are a writable
 * directory reached directly or through links, a directory without write permission, tried in a
 * forked child, and a name that leads to another file by the time of the rewrite.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "discovery/dbfile.h"
#include "test_root.h"

namespace {

namespace fs = std::filesystem;

ino_t inode(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs fn in a child that may not write `dir` (root drops to nobody for it); its result.
int without_write_right(const std::string& dir, const std::string& file, const std::function<int()>& fn) {
  // Permission bits do not hold root back, so as root the child has to change identity; the file
  // is handed to that identity first, so that it stays writable when its directory is not.
  const bool root = ::geteuid() == 0;
  if (root) {
    EXPECT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  ::chmod(dir.c_str(), 0555);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because once the user is dropped the right to change groups is gone.
    // Status 99 marks a failed drop, apart from 1 for a failing fn.
    if (root && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) ::_exit(99);
    ::_exit(fn() == 0 ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ::chmod(dir.c_str(), 0755);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 98;
}

// What the sweep left, the name the tool was given, and where the text must end up.
struct DbFile : ::testing::Test {
  kvtest::TestRoot root;
  // Both texts are 26 bytes long, so only a shorter text can show whether old bytes are left
  // behind.
  const std::string sweep = "10.0.0.9 1 b\n10.0.0.2 1 a\n";
  const std::string sorted = "10.0.0.2 1 a\n10.0.0.9 1 b\n";
  int open_as_sweep(const std::string& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << name;
    EXPECT_EQ(::write(fd, sweep.data(), sweep.size()), static_cast<ssize_t>(sweep.size()));
    return fd;
  }
};

TEST_F(DbFile, WholeFileReplacedAndLinksWrittenThrough) {
  fs::create_directories(root.at("/data/real"));
  fs::create_directories(root.at("/links"));
  struct Case {
    const char* name;    // what the tool is given
    const char* target;  // the file that must hold the text
    const char* link_to; // the name is a link to this, or nullptr
  } cases[] = {
      {"/data/plain.db", "/data/plain.db", nullptr},
      {"/links/abs.db", "/data/real/abs.db", "ABS"},
      {"/links/rel.db", "/data/real/rel.db", "../data/real/rel.db"},
      {"/links/chain.db", "/data/real/chain.db", "rel2.db"},
  };
  fs::create_symlink("../data/real/chain.db", root.at("/links/rel2.db"));
  for (const auto& c : cases) {
    const std::string name = root.at(c.name);
    if (c.link_to) {
      // An absolute target depends on where the test root lies, so it is built here; relative ones
      // resolve from /links.
      std::string to = std::string(c.link_to) == "ABS" ? root.at(c.target) : c.link_to;
      fs::create_symlink(to, name);
    }
    int fd = open_as_sweep(name);
    // The old file stays open during the rewrite, so its inode number cannot be given to the new
    // file and the comparison below holds.
    const ino_t before = inode(root.at(c.target));
    ASSERT_EQ(kv::rewrite_database(fd, name, sorted), 0) << c.name;
    ::close(fd);
    EXPECT_EQ(root.read(c.target), sorted) << c.name;
    EXPECT_NE(inode(root.at(c.target)), before) << c.name << ": a new file renamed into place";
    EXPECT_EQ(fs::is_symlink(name), c.link_to != nullptr) << c.name << ": a link stays a link";
    EXPECT_TRUE(fs::equivalent(kv::follow_links(name), root.at(c.target))) << c.name;
  }
  for (const auto& e : fs::directory_iterator(root.at("/data/real")))
    EXPECT_EQ(e.path().filename().string().rfind(".quorvel", 0), std::string::npos) << "no temporary file left";
}

TEST_F(DbFile, DirectoryNotWritableRewritesInPlace) {
  fs::create_directories(root.at("/ro"));
  ::chmod(root.at("").c_str(), 0755);  // the unprivileged child finds the directory
  const std::string name = root.at("/ro/printers.db");
  int fd = open_as_sweep(name);
  const ino_t before = inode(name);
  EXPECT_EQ(without_write_right(root.at("/ro"), name, [&] { return kv::rewrite_database(fd, name, sorted); }), 0);
  ::close(fd);
  EXPECT_EQ(root.read("/ro/printers.db"), sorted) << "the completed sweep is not lost";
  EXPECT_EQ(inode(name), before);
  // A shorter text (one key found twice) leaves nothing of the old one behind.
  fd = ::open(name.c_str(), O_WRONLY);
  // Opened without O_TRUNC, so 26 old bytes are still there and the two new ones must be followed
  // by a cut.
  EXPECT_EQ(without_write_right(root.at("/ro"), name, [&] { return kv::rewrite_database(fd, name, "7\n"); }), 0);
  ::close(fd);
  EXPECT_EQ(root.read("/ro/printers.db"), "7\n");
}

TEST_F(DbFile, PathReplacedDuringTheSweepKeepsTheFileThatWasWritten) {
  const std::string name = root.at("/printers.db");
  int fd = open_as_sweep(name);
  // A rename leaves the descriptor on the same file, so from here the descriptor and the name lead
  // to different files.
  ASSERT_EQ(::rename(name.c_str(), root.at("/moved.db").c_str()), 0);
  root.write("/printers.db", "someone else's\n");
  ASSERT_EQ(kv::rewrite_database(fd, name, sorted), 0);
  ::close(fd);
  EXPECT_EQ(root.read("/moved.db"), sorted);
  EXPECT_EQ(root.read("/printers.db"), "someone else's\n");
}

}  // namespace
