// defcomp as a program: its command line, its report of a compile, the node file it leaves and
// the description file it updates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "test_root.h"

namespace {

// Given relative to the test root, as root.read, root.write and root.exists take it.
const std::string kDesc = "/usr/kestrovane/etc/pdd/bin/desc.file";

std::string defcomp() { return kvtest::stage_bin("defcomp"); }

// The program's full path goes first as argv[0]; the expected messages repeat that same path, so
// both are built from defcomp().
kvtest::RunResult run(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {defcomp()};
  argv.insert(argv.end(), args.begin(), args.end());
  return kvtest::run_program(argv);
}

std::string usage() { return "\nUsage: " + defcomp() + " <-f infile> [-o outfile] \n\n"; }

// The report from "Checking syntax" on (a missing catalog is reported before it).
std::string report(const std::string& err) {
  // Without the marker the whole text is returned, so a failed comparison shows everything the
  // program said.
  size_t at = err.find("\nChecking syntax ...");
  return at == std::string::npos ? err : err.substr(at);
}

// Two tests depend on this layout: one cuts off the first line to get a text without a
// description, and one counts the newlines to know the line number of what it appends. Keep the
// description first and a newline at the end.
const std::string kPrinter =
    "# DESCRIPTION: Laser printer on floor 2\n"
    "pdd_file\n" +
    deftest::pdd_block("pcl", "pcl_copies") + deftest::list_block("ds_list", deftest::item("pcl")) +
    deftest::number_block("pcl_copies", 1, 1, 9) + deftest::menu_block("pcl_menu", "sub_number \"pcl_copies\"\n");

// Keeps only the permission bits and drops the file type. A missing file gives 0, which matches
// none of the modes expected here.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(DefcompProgram, CommandLineErrors) {
  kvtest::TestRoot root;
  root.write("/defs/laser", kPrinter);
  // The file inside serves to make /defs/dir a directory.
  root.write("/defs/dir/keep", "");
  // err_end is compared with the end of the error output only, since other messages, such as one
  // about a missing catalog, may come before it. In the last case the message quotes the output
  // name with ".b" added, which makes a file name of 262 characters.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err_end;
  } cases[] = {
      {"no arguments", {}, usage()},
      {"no source", {"-o", "x"}, "\nERROR " + defcomp() + ": No input file specified.\n" + usage()},
      {"unknown option", {"-x"}, usage()},
      {"option without its value", {"-f"}, usage()},
      {"missing source", {"-f", root.at("/nothing")},
       "\nERROR " + defcomp() + ": Can't Open " + root.at("/nothing") + ".\n\n" + usage()},
      {"source that is a directory", {"-f", root.at("/defs/dir")},
       "\nERROR " + defcomp() + ": Can't Open " + root.at("/defs/dir") + ".\n\n" + usage()},
      {"output name too long", {"-f", root.at("/defs/laser"), "-o", root.at("/" + std::string(260, 'o'))},
       "\nERROR " + defcomp() + ": The output file " + root.at("/" + std::string(260, 'o')) +
           ".b is not writable.\n\n" + usage()},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    // Command line errors end with 1, while a compile that fails ends with 255, as
    // FailedCompileLeavesFilesAlone checks.
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
  }
  EXPECT_FALSE(root.exists(kDesc));
}

TEST(DefcompProgram, CompilesBesideTheSourceAndRecordsTheDescription) {
  kvtest::TestRoot root;
  root.write("/defs/laser", kPrinter);
  // Only the directory is made, so the description file read at the end is one the program created
  // itself.
  std::filesystem::create_directories(root.at("/usr/kestrovane/etc/pdd/bin"));
  auto r = run({"-f", root.at("/defs/laser")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(report(r.err),
            "\nChecking syntax ..."
            ".........................Successful.\n"
            "Checking for required and parsed blocks ....Successful.\n"
            "Checking for initialization blocks .........Successful.\n"
            "\nParsing of Printer Definition Database is complete.\n\n\n"
            "creating '" + root.at("/defs/laser.b") + "' ...Successful.\n"
            "Successful.\n"
            "\nUpdating the description file.\n\n"
            "\nCompilation Complete.\n\n");
  EXPECT_TRUE(root.exists("/defs/laser.b"));
  EXPECT_EQ(mode_of(root.at("/defs/laser.b")), 0755u);
  // The key is the output file's base name including ".b", and the value is what follows
  // "DESCRIPTION: " in the text.
  EXPECT_EQ(root.read(kDesc), "laser.b=Laser printer on floor 2\n");
}

TEST(DefcompProgram, OutputBaseNamesFileAndDescriptionKey) {
  kvtest::TestRoot root;
  root.write("/defs/laser", kPrinter);
  // The old entry stands between two others to show that its line is replaced where it is, with
  // the neighbours and their order kept.
  root.write(kDesc, "a.b=first\nout.b=old text\nz.b=last\n");
  root.write("/tmp/out.b", "old", 0600);
  auto r = run({"-f", root.at("/defs/laser"), "-o", root.at("/tmp/out")});
  ASSERT_EQ(r.status, 0) << r.err;
  // An output that already exists is reported as "overwriting", where a new one is reported as
  // "creating".
  EXPECT_NE(r.err.find("overwriting '" + root.at("/tmp/out.b") + "' ..."), std::string::npos) << r.err;
  EXPECT_FALSE(root.exists("/defs/laser.b"));
  EXPECT_NE(root.read("/tmp/out.b"), "old");
  // A new file, whatever the old one's mode was.
  EXPECT_EQ(mode_of(root.at("/tmp/out.b")), 0755u);
  EXPECT_EQ(root.read(kDesc), "a.b=first\nout.b=Laser printer on floor 2\nz.b=last\n");
}

TEST(DefcompProgram, TextWithoutDescriptionLeavesTheFileAlone) {
  kvtest::TestRoot root;
  // Drops everything through the first newline, which is the description comment, so the text
  // starts at "pdd_file".
  std::string text = kPrinter.substr(kPrinter.find('\n') + 1);
  root.write("/defs/plain", text);
  root.write(kDesc, "a.b=first\n");
  auto r = run({"-f", root.at("/defs/plain")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(root.read(kDesc), "a.b=first\n");
}

TEST(DefcompProgram, FailedCompileLeavesFilesAlone) {
  kvtest::TestRoot root;
  root.write(kDesc, "laser.b=kept\n");
  // Lines count from 0, so a brace appended after n newlines stands on line n, which is why the
  // expected number is the plain newline count. The three cases stop at different stages: while
  // parsing, at the block checks, and at writing the output once parsing is complete.
  struct Case {
    const char* name;
    std::string text;
    std::string output;
    std::string err_has;
  } cases[] = {
      {"syntax error", kPrinter + "}\n", "/defs/laser",
       " \n" + std::to_string(std::count(kPrinter.begin(), kPrinter.end(), '\n')) + ": Syntax error at '}'\n\n"},
      {"failed check", kPrinter + deftest::menu_block("m", "sub_list \"none_such\"\n"), "/defs/laser",
       "Missing predefined LIST block "},
      {"unwritable output", kPrinter, "/no/such/dir/laser", "Parsing of Printer Definition Database is complete."},
  };
  for (const auto& c : cases) {
    root.write("/defs/laser", c.text);
    // Written anew for each case, so every failure is tried against an earlier output that has to
    // survive.
    root.write("/defs/laser.b", "previous");
    auto r = run({"-f", root.at("/defs/laser"), "-o", root.at(c.output)});
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_TRUE(r.err.ends_with("\nCompilation aborted. \n\n")) << c.name << "\n" << r.err;
    EXPECT_EQ(root.read("/defs/laser.b"), "previous") << c.name;
    // The description must stay as it was even in the last case, where the text itself is good and
    // only the output fails.
    EXPECT_EQ(root.read(kDesc), "laser.b=kept\n") << c.name;
  }
  // The program doesn't create missing directories for its output.
  EXPECT_FALSE(root.exists("/no"));
}

TEST(DefcompProgram, OverlongTokenEndsWithStatusOne) {
  kvtest::TestRoot root;
  // With its quotes the string is 802 characters long, past the scanner's limit.
  root.write("/defs/long", "pdd_file\npdd_block \"" + std::string(800, 'x') + "\"\n");
  auto r = run({"-f", root.at("/defs/long")});
  EXPECT_EQ(r.status, 1);
  // This message goes to standard output, unlike the other diagnostics, and the status is 1 rather
  // than the 255 of a failed compile.
  EXPECT_EQ(r.out, "Input string too long, limit 700\n");
  EXPECT_FALSE(root.exists("/defs/long.b"));
}

}  // namespace
