// The banner programs as the formatter runs them: six arguments, the page on standard output.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "printpath/banner_common.h"
#include "test_root.h"

namespace {

using kv::banner::page_args;

// The page's time text in ctime form; empty when there is none.
std::string time_in(const std::string& page) {
  // ctime pads a one-digit day with a blank, hence the blank in the day's first place. The
  // expression is static because building it is costly and it never changes.
  static const std::regex ctime_form("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");
  std::smatch m;
  return std::regex_search(page, m, ctime_form) ? m.str() : "";
}

TEST(BannerPrograms, WriteThePageForTheirArguments) {
  const std::vector<std::string> args = {"/home/ann/report.ps", "ann", "lab", "lp0", "Laser, 2nd floor", "A4"};
  // The same values as args, with the paper name already turned into its constant.
  const page_args a{"/home/ann/report.ps", "ann", "lab", "lp0", "Laser, 2nd floor", kv::banner::PAPER_A4};
  struct Case {
    const char* program;
    int level;  // 0 for HP-GL/2
  };
  for (const Case& c : {Case{"coverpage5", 5}, Case{"coverpage3", 3}, Case{"coverpagehg", 0}}) {
    std::vector<std::string> argv = {kvtest::stage_bin(c.program)};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = kvtest::run_program(argv);
    EXPECT_EQ(r.status, 0) << c.program;
    EXPECT_EQ(r.err, "") << c.program;
    // The program reads the clock itself, so the time is taken from its page and used to build the
    // expected one. The rest of the page is then compared byte for byte.
    std::string when = time_in(r.out);
    ASSERT_FALSE(when.empty()) << c.program << ": no time text";
    std::string want = c.level ? kv::banner::pcl_page(a, c.level, when + "\n") : kv::banner::hpgl_page(a, when);
    EXPECT_EQ(r.out, want) << c.program;
  }
}

TEST(BannerPrograms, OtherArgumentCountsPrintOnlyTheUsage) {
  for (const char* program : {"coverpage5", "coverpage3", "coverpagehg"}) {
    const std::string path = kvtest::stage_bin(program);
    // Five, seven and no arguments: one too few, one too many, and the bare program.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{path, "f", "u", "h", "q", "m"},
          std::vector<std::string>{path, "f", "u", "h", "q", "m", "letter", "x"}, std::vector<std::string>{path}}) {
      auto r = kvtest::run_program(argv);
      // A wrong count is no failure here: status 0, with the usage on standard output.
      EXPECT_EQ(r.status, 0) << program << " " << argv.size();
      EXPECT_EQ(r.out, "Usage: " + path + " file user host queue message paper\n") << program;
      EXPECT_EQ(r.err, "") << program;
    }
  }
}

TEST(BannerPrograms, APageThatCannotBeWrittenIsAFailure) {
  for (const char* program : {"coverpage5", "coverpage3", "coverpagehg"}) {
    // The word after the script becomes $0, so the path needs no quoting of its own. exec replaces
    // the shell, which makes the status the program's. Writes to /dev/full fail with ENOSPC, the
    // error text expected below.
    auto r = kvtest::run_program({"/bin/sh", "-c", "exec \"$0\" f u h q m letter >/dev/full",
                                  kvtest::stage_bin(program)});
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_EQ(r.err, std::string(program) + ": cannot write the banner page: No space left on device\n");
  }
}

}  // namespace
