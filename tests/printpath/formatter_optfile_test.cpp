// The print path's tag-file reader and data-stream sniffing.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fields/options.h"
#include "printpath/optfile.h"
#include "test_hooks.h"

namespace {

using namespace std::string_literals;

// Rewound after writing, or the reader would start at the end and see an empty file.
std::FILE* file_with(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

// Keeps the order of the option list, duplicates included, so order and overriding can both be
// compared.
std::vector<std::pair<std::string, std::string>> entries() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const kv::option_entry& e : kv::option_list()) out.emplace_back(e.name, e.value);
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

struct ReadCase {
  const char* name;
  std::string text;
  Entries newest_first;
};

// New entries go to the front, so a search from the front meets the last line for a key first. A
// line that starts with '=' loses its value as well, and a line without '=' keeps even its line
// feed in the key.
TEST(FormatterOptionFile, LinesBecomeEntriesNewestFirst) {
  const ReadCase cases[] = {
      {"a later line wins", "pdd=laser.b\npdd=other.b\n", {{"pdd", "other.b"}, {"pdd", "laser.b"}}},
      {"leading '=' gives an empty key and value", "=value\n", {{"", ""}}},
      {"no '=' keeps the whole line as key", "junk\n", {{"junk\n", ""}}},
      {"empty value", "ds_list=\n", {{"ds_list", ""}}},
      {"value keeps later '='", "a=b=c\n", {{"a", "b=c"}}},
      {"last line without line end", "a=1\nb=2", {{"b", "2"}, {"a", "1"}}},
      {"carriage return stays in the value", "a=1\r\n", {{"a", "1\r"}}},
      {"a NUL byte ends the line's text", "a=b\0c\nd=e\n"s, {{"d", "e"}, {"a", "b"}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An entry from before the read; it is in none of the expected lists, so reading has to empty
    // the list first, even for an empty file.
    kv::add_option("stale", "x");
    EXPECT_EQ(kv::read_option_file(file_with(c.text), "t"), 0);
    EXPECT_EQ(entries(), c.newest_first);
  }
  EXPECT_EQ(kv::get_option("stale"), "");
}

// Keys may have 35 characters and values 79; one more of either fails the whole read.
TEST(FormatterOptionFile, KeyAndValueLimitsAreChecked) {
  struct LimitCase {
    const char* name;
    std::string line;
    int result;
  };
  const LimitCase cases[] = {
      {"key of 35", std::string(35, 'k') + "=v\n", 0},
      {"key of 36", std::string(36, 'k') + "=v\n", -1},
      {"value of 79", "k=" + std::string(79, 'v') + "\n", 0},
      {"value of 80", "k=" + std::string(80, 'v') + "\n", -1},
      // A line longer than a piece can only be an over-long key or value.
      {"line of 2000", "k=" + std::string(2000, 'v') + "\n", -1},
      {"line of 2000 without '='", std::string(2000, 'v') + "\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::reset_hooks();
    // The good line in front shows what happens to entries already read when a later line fails.
    EXPECT_EQ(kv::read_option_file(file_with("first=1\n" + c.line), "/spool/q"), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(kvtest::hooks().messages.empty());
      EXPECT_EQ(kv::get_option("first"), "1");
    } else {
      ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
      EXPECT_NE(kvtest::hooks().messages[0].text.find("too long"), std::string::npos);
      // After a failure no entry is left, not even "first", so a caller cannot go on with half a
      // file.
      EXPECT_TRUE(kv::option_list().empty());
    }
  }
}

// The caller closes the descriptor. It is set back to 0 because writing moved the offset that the
// sniffer reads from.
int memory_input(const std::string& bytes) {
  int fd = memfd_create("job", 0);
  if (!bytes.empty()) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Leading blanks, tabs, line ends and Ctrl-D are skipped, then up to four bytes are read. Five
// such bytes and "%!PS" make 9 consumed. With fewer than four bytes left the answer is PCL, even
// for "%!a".
TEST(FormatterSniff, PostScriptOnlyWhenPercentBangStartsFourBytes) {
  struct SniffCase {
    const char* name;
    std::string job;
    int kind;
    std::size_t consumed;
  };
  const SniffCase cases[] = {
      {"PostScript", "%!PS-Adobe-3.0\n", kv::DS_POSTSCRIPT, 4},
      {"blanks, Ctrl-D and line ends first", "\x04 \t\r\n%!PS\n", kv::DS_POSTSCRIPT, 9},
      {"exactly four bytes", "%!ab", kv::DS_POSTSCRIPT, 4},
      {"%! and one more byte", "%!a", kv::DS_PCL, 3},
      {"%! alone", "%!", kv::DS_PCL, 2},
      {"empty job", "", kv::DS_PCL, 0},
      {"only blanks", " \n\x04", kv::DS_PCL, 3},
      {"PCL reset", "\x1b" "E text", kv::DS_PCL, 4},
      {"bang first", "!%ab", kv::DS_PCL, 4},
      {"NUL is not a blank", "\0%!PS"s, kv::DS_PCL, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = memory_input(c.job);
    std::string consumed;
    EXPECT_EQ(kv::sniff_data_stream(fd, &consumed), c.kind);
    // The bytes already taken are handed back, so the caller can send them ahead of the rest.
    EXPECT_EQ(consumed, c.job.substr(0, c.consumed));
    // The offset stands right behind those bytes: the sniffer does not read ahead, and nothing is
    // lost or sent twice.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(c.consumed));
    close(fd);
  }
}

// A pipe cannot be rewound, so the returned bytes are the one copy of the start of the job.
TEST(FormatterSniff, ReadsFromAPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "  %!PS", 6), 6);
  // Closed so that a read beyond the six bytes would see the end instead of waiting forever.
  close(p[1]);
  std::string consumed;
  EXPECT_EQ(kv::sniff_data_stream(p[0], &consumed), kv::DS_POSTSCRIPT);
  EXPECT_EQ(consumed, "  %!PS");
  close(p[0]);
}

}  // namespace
