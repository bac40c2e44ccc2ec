// The command runner: word splitting, argument substitution, refusals, exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/runner.h"
#include "test_root.h"

namespace {

using Lines = std::vector<std::string>;

// One row of the splitting table: format and args go to split_command, and words is the result it
// must give. An empty optional stands for a call that returns false, which keeps refusal distinct
// from any list of words.
struct SplitCase {
  const char* name;
  std::string format;
  std::vector<std::string_view> args;
  std::optional<Lines> words;  // none: refused
};

TEST(CommandSplit, WordsAreSplitFirstAndArgumentsFilledInsideThem) {
  // The limit covers the filled-in line plus a trailing " 2>&1". Two characters for "a ", the word
  // itself and five for the suffix add up to exactly kv::RUN_MAX_COMMAND, which is still accepted.
  const std::string at_limit(kv::RUN_MAX_COMMAND - 5 - 2, 'x');  // "a " + word + " 2>&1"
  // One character more must be refused, whether it stands in the format or comes in through an
  // argument, so both ways are in the table.
  const std::string over_limit = at_limit + "x";
  const SplitCase cases[] = {
      {"example", "%s -x%s", {"/usr/lib/lpadmin", "q1"}, Lines{"/usr/lib/lpadmin", "-xq1"}},
      {"quoted run", "%s -r\"printer %s is being removed.\" %s", {"/usr/lib/reject", "q1", "q1"},
       Lines{"/usr/lib/reject", "-rprinter q1 is being removed.", "q1"}},
      {"joined arguments", "/bin/cp %s%s%s/bootptab /etc/bootptab", {"/r", "/usr/kestrovane", "/etc"},
       Lines{"/bin/cp", "/r/usr/kestrovane/etc/bootptab", "/etc/bootptab"}},
      {"argument with blanks stays one word", "%s %s", {"a", "one two\tthree"}, Lines{"a", "one two\tthree"}},
      {"empty argument is an empty word", "%s %s x", {"a", ""}, Lines{"a", "", "x"}},
      {"missing argument is empty", "%s -p%s", {"a"}, Lines{"a", "-p"}},
      {"other conversions dropped, no argument taken", "%s %d-x%s %%", {"a", "q1"}, Lines{"a", "-xq1"}},
      {"single quotes are literal", "a 'b  \"c\"' d", {}, Lines{"a", "b  \"c\"", "d"}},
      {"backslash escapes", "a b\\ c \"d\\\"e\"", {}, Lines{"a", "b c", "d\"e"}},
      {"merging of the streams dropped", "%s -l 2>&1", {"ls"}, Lines{"ls", "-l"}},
      {"blanks around", "  a   b  ", {}, Lines{"a", "b"}},
      {"longest line", "a " + at_limit, {}, Lines{"a", at_limit}},
      {"line one too long", "a " + at_limit + "x", {}, std::nullopt},
      {"argument makes it too long", "a %s", {over_limit}, std::nullopt},
      {"pipe", "ls %s | sort", {"d"}, std::nullopt},
      {"list", "a; b", {}, std::nullopt},
      {"redirection", "a > f", {}, std::nullopt},
      {"command substitution", "a $(b)", {}, std::nullopt},
      {"expansion in double quotes", "a \"$HOME\"", {}, std::nullopt},
      {"backquotes", "a `b`", {}, std::nullopt},
      {"unterminated quote", "a \"b", {}, std::nullopt},
      {"nothing to run", "   ", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Lines words;
    bool ok = kv::split_command(c.format, c.args, words);
    // The assertion ends the test on a mismatch, because dereferencing c.words below would be
    // undefined if a line meant to be refused were accepted.
    ASSERT_EQ(ok, c.words.has_value()) << c.name;
    if (ok) {
      EXPECT_EQ(words, *c.words) << c.name;
    }
  }
}

TEST(CommandSplit, ShellCharactersInArgumentsAreJustText) {
  Lines words;
  // Quotes, blanks and operators are interpreted in the format alone. The argument goes in after
  // the words are cut, so its semicolon and pipe refuse nothing and its blanks split nothing.
  ASSERT_TRUE(kv::split_command("%s -p%s", std::vector<std::string_view>{"lpstat", "q;rm -rf $(x) `y` | z > w"}, words));
  // The extra parentheses keep the comma inside Lines{...} from being read as a separator of macro
  // arguments.
  EXPECT_EQ(words, (Lines{"lpstat", "-pq;rm -rf $(x) `y` | z > w"}));
}

TEST(RunCommand, HostileArgumentReachesTheProgramAsOneArgument) {
  kvtest::TestRoot dir;
  const std::string marker = dir.at("/marker");
  // Each way of starting a second command in a shell is aimed at the same marker file, so a single
  // existence check at the end covers them all.
  const std::string hostile = "a b; touch " + marker + " $(touch " + marker + ") `touch " + marker +
                              "` 'q' \"d\" * | > " + marker;
  kv::string_array_ptr out;
  // printf repeats its format for every operand, so an argument broken into pieces would show up
  // as several bracketed groups. The "<%s>\\n" argument also has to arrive unchanged: its %s is
  // not filled again, and printf itself turns the backslash and n into a newline.
  ASSERT_EQ(kv::run_command("%s %s %s", {"/usr/bin/printf", "<%s>\\n", hostile}, out), 0);
  EXPECT_EQ(out->items, (Lines{"<" + hostile + ">\n"}));
  EXPECT_FALSE(dir.exists("/marker"));
}

TEST(RunCommand, RunsTheExampleCommandLine) {
  kv::string_array_ptr out;
  ASSERT_EQ(kv::run_command("%s -x%s", {"/bin/echo", "q1"}, out), 0);
  // Collected lines keep their newline, so the expected text includes it.
  EXPECT_EQ(out->items, (Lines{"-xq1\n"}));
}

TEST(RunCommand, QuotedRunIsOneArgument) {
  kv::string_array_ptr out;
  // The format names two operands for printf after its own format string. Two bracketed lines in
  // the output therefore prove that the quoted run, blanks included, stayed together and that the
  // final q1 stayed separate.
  ASSERT_EQ(kv::run_command("%s %s -r\"printer %s is being removed.\" %s",
                            {"/usr/bin/printf", "<%s>\\n", "q1", "q1"}, out),
            0);
  EXPECT_EQ(out->items, (Lines{"<-rprinter q1 is being removed.>\n", "<q1>\n"}));
}

TEST(RunCommand, ProgramThatCannotBeStartedIsAFailure) {
  kvtest::TestRoot dir;
  dir.write("/not-executable", "#!/bin/sh\necho hi\n", 0644);
  // Three ways for a start to fail: no such file, a file without execute permission, and a
  // directory.
  for (std::string program : {std::string("/nonexistent/program"), dir.at("/not-executable"), dir.path()}) {
    kv::string_array_ptr out;
    // Starting from 0 makes the check for -1 below prove that the call itself stored the value.
    int status = 0;
    EXPECT_EQ(kv::run_command_status("%s -x", {program}, out, status), -1) << program;
    // Even after a failure the caller gets a list object, only with nothing in it, so count() can
    // be called without a null check.
    ASSERT_TRUE(out) << program;
    EXPECT_EQ(out->count(), 0u) << program;
    EXPECT_EQ(status, -1) << program;
  }
}

TEST(RunCommand, RefusedCommandIsNotRun) {
  kvtest::TestRoot dir;
  // The trailing " #" turns anything appended to the script into a shell comment. If the overlong
  // line below were cut short and run instead of refused, touch would still create the marker and
  // the test would notice.
  const std::string script = "touch " + dir.at("/marker") + " #";
  kv::string_array_ptr out;
  // The x argument alone is as long as the whole limit, so the complete line must exceed it.
  EXPECT_EQ(kv::run_command("/bin/sh -c %s%s", {script, std::string(kv::RUN_MAX_COMMAND, 'x')}, out), -1);
  // Here the operator stands in the format, not in an argument, so the line is refused before its
  // first command can run.
  EXPECT_EQ(kv::run_command("/bin/sh -c %s ; true", {script}, out), -1);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->count(), 0u);
  EXPECT_FALSE(dir.exists("/marker"));
}

TEST(RunCommand, StandardErrorIsCollectedWithStandardOutput) {
  kv::string_array_ptr out;
  ASSERT_EQ(kv::run_command("/bin/sh -c %s", {"echo out; echo err >&2; echo again"}, out), 0);
  // The order matters as well as the content: "err" lies between the two lines of standard output,
  // which needs both streams to feed the same pipe.
  EXPECT_EQ(out->items, (Lines{"out\n", "err\n", "again\n"}));
}

// The return value tells whether the program could be run, not how it ended. A script ending with
// 3 still gives 0, and only run_command_status hands out the 3. Death by a signal is reported as
// 128 plus the signal number, so kill -9 gives 137.
TEST(RunCommand, ExitStatusIsNoFailureButCanBeHad) {
  struct {
    const char* script;
    int status;
  } cases[] = {{"exit 0", 0}, {"echo x; exit 3", 3}, {"kill -9 $$", 128 + 9}};
  for (const auto& c : cases) {
    kv::string_array_ptr out;
    EXPECT_EQ(kv::run_command("/bin/sh -c %s", {c.script}, out), 0) << c.script;
    // No row expects -2, so a status left unwritten cannot pass for a correct one.
    int status = -2;
    EXPECT_EQ(kv::run_command_status("/bin/sh -c %s", {c.script}, out, status), 0) << c.script;
    EXPECT_EQ(status, c.status) << c.script;
  }
}

TEST(RunCommand, LongLinesComeInPiecesWithTheirNewline) {
  kvtest::TestRoot dir;
  // A piece holds at most 1023 characters. The 2500 letters give 1023 + 1023 + 454, and the
  // newline travels with the last piece. The empty line is a piece of its own, and the unfinished
  // last line gets no newline added.
  dir.write("/text", std::string(2500, 'a') + "\n\nlast");
  kv::string_array_ptr out;
  ASSERT_EQ(kv::run_command("/bin/cat %s", {dir.at("/text")}, out), 0);
  ASSERT_EQ(out->count(), 5u);
  EXPECT_EQ(out->items[0], std::string(1023, 'a'));
  EXPECT_EQ(out->items[1], std::string(1023, 'a'));
  EXPECT_EQ(out->items[2], std::string(454, 'a') + "\n");
  EXPECT_EQ(out->items[3], "\n");
  EXPECT_EQ(out->items[4], "last");
}

TEST(PopenLines, CommandLineIsSplitButNotConverted) {
  kv::string_array_ptr out;
  // The words are cut as for run_command, but %s is left alone. Blanks outside quotes only
  // separate, the two inside the single quotes survive, and echo joins its operands with one
  // blank.
  ASSERT_EQ(kv::popen_lines("/bin/echo 100%s   'a  b'", out), 0);
  EXPECT_EQ(out->items, (Lines{"100%s a  b\n"}));
  // The list still holds the line of the previous call; a failure has to leave it empty.
  EXPECT_EQ(kv::popen_lines("/nonexistent/echo", out), -1);
  EXPECT_EQ(out->count(), 0u);
}

TEST(InProcessTools, DirectoryListingIsSortedAndHidesDotNamesUnlessAskedFor) {
  kvtest::TestRoot dir;
  for (const char* n : {"/d/b", "/d/a", "/d/.hidden", "/d/B"}) dir.write(n, "");
  kv::string_array_ptr out;
  ASSERT_EQ(kv::list_directory(dir.at("/d"), false, out), 0);
  // The order is by byte value, so the capital B comes before the small letters.
  EXPECT_EQ(out->items, (Lines{"B", "a", "b"}));
  // The same list is passed again: each call replaces its contents and does not append to them.
  ASSERT_EQ(kv::list_directory(dir.at("/d"), true, out), 0);
  EXPECT_EQ(out->items, (Lines{".", "..", ".hidden", "B", "a", "b"}));
  EXPECT_EQ(kv::list_directory(dir.at("/missing"), false, out), -1);
  EXPECT_EQ(out->count(), 0u);
}

TEST(InProcessTools, CopyReplacesTheDestinationWhole) {
  kvtest::TestRoot dir;
  dir.write("/src", "template\nline 2\n", 0640);
  dir.write("/etc/old", "old contents", 0600);

  ASSERT_EQ(kv::copy_file(dir.at("/src"), dir.at("/etc/new")), 0);
  EXPECT_EQ(dir.read("/etc/new"), "template\nline 2\n");
  // Now the destination exists, with other contents and mode 0600, while the source has mode 0640.
  ASSERT_EQ(kv::copy_file(dir.at("/src"), dir.at("/etc/old")), 0);
  EXPECT_EQ(dir.read("/etc/old"), "template\nline 2\n");
  struct stat st;
  ASSERT_EQ(stat(dir.at("/etc/old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // an existing destination keeps its mode

  // A failed copy leaves the destination and no stray files.
  EXPECT_EQ(kv::copy_file(dir.at("/missing"), dir.at("/etc/old")), -1);
  // The source is a directory here; on the next line the destination's parent directory is absent.
  EXPECT_EQ(kv::copy_file(dir.at("/etc"), dir.at("/etc/old")), -1);
  EXPECT_EQ(kv::copy_file(dir.at("/src"), dir.at("/no/such/dir/file")), -1);
  EXPECT_EQ(dir.read("/etc/old"), "template\nline 2\n");
  size_t entries = 0;
  // Only "new" and "old" may be in the directory. A temporary file left by one of the failed
  // copies would raise the count.
  for (auto& e : std::filesystem::directory_iterator(dir.at("/etc"))) (void)e, ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(InProcessTools, LineSearchKeepsNewlines) {
  kvtest::TestRoot dir;
  // The word may stand anywhere in a line, and the last line lacks its newline to show that the
  // search adds none.
  dir.write("/t", "# DESCRIPTION: one\nother\nDESCRIPTION two\nno newline DESCRIPTION");
  kv::string_array_ptr out;
  ASSERT_EQ(kv::search_lines(dir.at("/t"), "DESCRIPTION", out), 0);
  EXPECT_EQ(out->items, (Lines{"# DESCRIPTION: one\n", "DESCRIPTION two\n", "no newline DESCRIPTION"}));
  EXPECT_EQ(kv::search_lines(dir.at("/missing"), "x", out), -1);
  // A directory cannot be searched as a file, and is reported like a missing one.
  EXPECT_EQ(kv::search_lines(dir.path(), "x", out), -1);
}

}  // namespace
