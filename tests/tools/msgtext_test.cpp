// msgtext run as scripts run it: the staged program against a private installation root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_root.h"

namespace {

namespace fs = std::filesystem;

// The command line a usage error shows on standard error.
const std::string SYNOPSIS = "usage: msgtext [-q] [-p] [-s] [-n] [-e] [-m] [-1] [-2] number_or_key [argument ...]\n";

class Msgtext : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the C catalog of the build is needed in the root.
    std::string cat = kvtest::stage_dir() + "/usr/kestrovane/etc/catalogs/C/Kestrovane.cat";
    ASSERT_TRUE(fs::exists(cat)) << cat;
    fs::create_directories(root_.at("/usr/kestrovane/etc/catalogs/C"));
    fs::copy_file(cat, root_.at("/usr/kestrovane/etc/catalogs/C/Kestrovane.cat"));
  }

  kvtest::RunResult run(std::vector<std::string> args, std::vector<std::string> env = {"LANG=C"}) {
    args.insert(args.begin(), kvtest::stage_bin("msgtext"));
    env.push_back("LC_MESSAGES");
    return kvtest::run_program(args, {}, env);
  }

  kvtest::TestRoot root_;
};

TEST_F(Msgtext, Outputs) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"219", "prog"}, 0, "\n\nprog:  ERROR\n", ""},
      {{"-m", "GENBigError", "prog"}, 0, "\n\nprog:  ERROR\n", ""},
      {{"-n", "GENBigError"}, 0, "219\n", ""},
      {{"-e", "-n", "219"}, 0, "219\nGENBigError\n", ""},
      {{"-m", "-e", "-p", "384", "x"}, 0, "MSG#\nGENProgUnknown\nUnknown program: x\n", ""},
      {{"-s", "301"}, 0, "\"INTERNAL ERROR: Memory allocation error in file %s at line %d\\n\"\n", ""},
      {{"-2", "219", "x"}, 0, "", "\n\nx:  ERROR\n"},
      {{"-1", "-2", "219", "x"}, 0, "\n\nx:  ERROR\n", "\n\nx:  ERROR\n"},
      {{"384", "50%s%n%d"}, 0, "Unknown program: 50%s%n%d\n", ""},
      {{"384", "-x"}, 0, "Unknown program: -x\n", ""},  // arguments may begin with '-'
      {{"301", "only.c"}, 0, "INTERNAL ERROR: Memory allocation error in file only.c at line %d\n", ""},
      {{"301", "a.c", "12abc"}, 0, "INTERNAL ERROR: Memory allocation error in file a.c at line 12\n", ""},
      {{"608"}, 0, "", ""},  // a reserved slot prints nothing
      {{"0"}, 1, "Incorrect ID number 0\nUsage: 3\n", SYNOPSIS},
      {{"2902"}, 1, "Incorrect ID number 2902\nUsage: 3\n", SYNOPSIS},
      {{"-5"}, 1, "Usage: 1\n", SYNOPSIS},
      {{"NoSuchKey"}, 1, "Incorrect ID number 0\nUsage: 3\n", SYNOPSIS},
      {{"-x", "219"}, 1, "Usage: 1\n", SYNOPSIS},
      {{}, 1, "Usage: 2\n", SYNOPSIS},
      {{"-n"}, 1, "Usage: 2\n", SYNOPSIS},
      {{"--help"}, 1, "Usage: 1\n", SYNOPSIS},
      {{"-2", "-x", "219"}, 1, "Usage: 1\n", SYNOPSIS},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
}

TEST_F(Msgtext, QuietFirstSilencesTheMissingCatalog) {
  auto loud = run({"4"}, {"LANG=xx_XX"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.out, " network print server\n");
  EXPECT_NE(loud.err.find("Cannot open message catalog"), std::string::npos);
  EXPECT_NE(loud.err.find("/catalogs/xx_XX/Kestrovane.cat"), std::string::npos);

  auto quiet = run({"-q", "4"}, {"LANG=xx_XX"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, " network print server\n");
  EXPECT_EQ(quiet.err, "");

  // -q later on the line silences the display only after the catalog was opened.
  auto late = run({"-n", "-q", "4"}, {"LANG=xx_XX"});
  EXPECT_EQ(late.out, "4\n");
  EXPECT_NE(late.err.find("Cannot open message catalog"), std::string::npos);
}

TEST_F(Msgtext, CatalogTextWinsOverTheBuiltInOne) {
  // A de_DE catalog built from a small source; its 384 takes the same argument.
  std::string dir = root_.at("/usr/kestrovane/etc/catalogs/de_DE");
  fs::create_directories(dir);
  kvtest::write_file(dir + "/k.msg", "$quote \"\n$set 1\n384 \"Unbekanntes Programm: %s\\n\"\n");
  auto g = kvtest::run_program({KV_GENCAT, dir + "/Kestrovane.cat", dir + "/k.msg"});
  ASSERT_EQ(g.status, 0) << g.err;
  auto r = run({"384", "kvfoo"}, {"LANG=de_DE"});
  EXPECT_EQ(r.out, "Unbekanntes Programm: kvfoo\n");
  // -s always shows the built-in text.
  r = run({"-s", "384"}, {"LANG=de_DE"});
  EXPECT_EQ(r.out, "\"Unknown program: %s\\n\"\n");
}

}  // namespace
