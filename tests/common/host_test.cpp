// Host services: path kinds, tag lookups, the rights test and the small utilities.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>

#include "common/host.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

// Checks the helpers that ask the host about files, look up tags in text files, and do small
// string and number work. Most tests are tables run against real files in a temporary root, so
// links, sockets and fifos are genuine. Some helpers depend on state held in the host code, which
// reset_host_for_tests puts back between cases. This list is tried in full against each path, so a
// path must match its own kind and reject the other seven.
const char* const kKinds[] = {"fifo", "character", "directory", "block", "regular", "link", "socket", "unknown"};

TEST(FileType, EachKindAnswersToItsNameOnly) {
  kvtest::TestRoot dir;
  dir.write("/file", "x");
  ASSERT_EQ(symlink(dir.at("/file").c_str(), dir.at("/link").c_str()), 0);
  // A link to nothing still counts as a link, so the kind must be that of the path itself and not
  // of its target.
  ASSERT_EQ(symlink(dir.at("/gone").c_str(), dir.at("/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.at("/fifo").c_str(), 0600), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = dir.at("/sock");
  // Strictly less, so that the zero-filled address keeps a NUL after the copied path.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  // Binding is what creates the socket entry in the file system.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const std::pair<std::string, std::string> cases[] = {
      {dir.at("/file"), "regular"},   {dir.at("/link"), "link"},  {dir.at("/dangling"), "link"},
      {dir.at("/fifo"), "fifo"},      {dir.path(), "directory"}, {"/dev/null", "character"},
      {dir.at("/sock"), "socket"},
  };
  for (const auto& [path, kind] : cases)
    for (const char* name : kKinds)
      EXPECT_EQ(kv::is_file_type(path, name), name == kind ? 0 : -1) << path << " as " << name;
  // A path that doesn't exist matches no name, not even "unknown".
  for (const char* name : kKinds) EXPECT_EQ(kv::is_file_type(dir.at("/missing"), name), -1) << name;
  close(s);
}

TEST(Chvirprt, InstalledOnlyAsALinkToARegularFile) {
  struct {
    const char* name;
    // The lambdas capture nothing, which lets them convert to this plain function pointer; the
    // root is passed in instead.
    void (*make)(const kvtest::TestRoot&);
    int installed;
  } cases[] = {
      {"absent", [](const kvtest::TestRoot&) {}, 0},
      {"regular file", [](const kvtest::TestRoot& r) { r.write("/usr/bin/chvirprt", "x", 0755); }, 0},
      {"link to a regular file",
       [](const kvtest::TestRoot& r) {
         r.write("/opt/chvirprt", "x", 0755);
         symlink(r.at("/opt/chvirprt").c_str(), r.at("/usr/bin/chvirprt").c_str());
       },
       1},
      {"relative link, resolved from the link's directory",
       [](const kvtest::TestRoot& r) {
         // Seen from usr/bin, "../lib/chvirprt" leads to usr/lib/chvirprt under the root.
         // Resolving it from the working directory would look elsewhere.
         r.write("/usr/lib/chvirprt", "x", 0755);
         symlink("../lib/chvirprt", r.at("/usr/bin/chvirprt").c_str());
       },
       1},
      {"link to a directory",
       [](const kvtest::TestRoot& r) { symlink(r.at("/usr").c_str(), r.at("/usr/bin/chvirprt").c_str()); }, 0},
      {"dangling link",
       [](const kvtest::TestRoot& r) { symlink(r.at("/gone").c_str(), r.at("/usr/bin/chvirprt").c_str()); }, 0},
  };
  for (const auto& c : cases) {
    // A fresh root for each case keeps the link made by one case from satisfying the next.
    kvtest::TestRoot root;
    mkdir(root.at("/usr/bin").c_str(), 0755);
    c.make(root);
    kv::detail::reset_host_for_tests();
    EXPECT_EQ(kv::chvirprt_installed(), c.installed) << c.name;
  }
}

TEST(TagValue, FirstLineOfTheTagGivesTheValue) {
  kvtest::TestRoot dir;
  // Covers a repeated tag, a line with no tag, a line with no equals sign, an equals sign inside a
  // value, an overlong line and a last line without a newline.
  dir.write("/tags",
            "device_name=dev1\n"
            "=orphan\n"
            "no equals sign\n"
            "queue_name=q1=extra\n"
            "empty=\n"
            "device_name=dev2\n"
            "long=" + std::string(1100, 'v') + "\n"
            "last=no newline");
  // The long line yields 1018 characters: the first 1023 of the line less the 5 of "long=". The
  // "last" tag after it must still be found, so the cut-off remainder doesn't upset the search. An
  // empty tag doesn't match "=orphan".
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"device_name", "dev1"},
      {"queue_name", "q1=extra"},
      {"empty", ""},
      {"long", std::string(1023 - 5, 'v')},
      {"last", "no newline"},
      {"missing", std::nullopt},
      {"", std::nullopt},
      {"no equals sign", std::nullopt},
  };
  for (const auto& [tag, value] : cases) EXPECT_EQ(kv::read_tag_value(dir.at("/tags"), tag), value) << tag;
}

TEST(TagValue, UnopenableFileIsReportedOnlyBeforeInitialisation) {
  kvtest::TestRoot dir;
  kv::detail::reset_host_for_tests();
  kvtest::reset_hooks();
  const std::string path = dir.at("/missing");
  EXPECT_EQ(kv::read_tag_value(path, "x"), std::nullopt);
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kvtest::hooks().messages[0].code, "G_T_V");
  EXPECT_EQ(kvtest::hooks().messages[0].type, 1);

  // From here on the same failure still returns no value but adds no message, so the count stays
  // at 1.
  kv::set_initialised(true);
  EXPECT_EQ(kv::read_tag_value(path, "x"), std::nullopt);
  EXPECT_EQ(kvtest::hooks().messages.size(), 1u);
  // Puts the flag back so that later tests don't start out initialised.
  kv::detail::reset_host_for_tests();
}

TEST(SmallUtilities, BaseName) {
  // A trailing slash gives an empty name, unlike POSIX basename, which would give "b" for "/a/b/".
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c", "c"}, {"c", "c"}, {"/c", "c"}, {"a/b.def", "b.def"}, {"/a/b/", ""}, {"", ""}};
  for (auto [path, base] : cases) EXPECT_EQ(kv::base_name(path), base) << path;
}

TEST(SmallUtilities, IntPower) {
  // Results beyond long long are clamped: 10^18 still fits, 10^19 becomes LLONG_MAX, and (-10)^19
  // becomes LLONG_MIN because an odd power of a negative base is negative.
  struct {
    long long a;
    int n;
    long long r;
  } cases[] = {{10, 0, 1}, {0, 0, 1}, {10, 1, 10}, {10, 9, 1000000000}, {2, 31, 2147483648LL},
               {-3, 3, -27}, {10, 18, 1000000000000000000LL}, {10, 19, LLONG_MAX}, {-10, 19, LLONG_MIN}};
  for (auto c : cases) EXPECT_EQ(kv::int_power(c.a, c.n), c.r) << c.a << "^" << c.n;
}

}  // namespace
