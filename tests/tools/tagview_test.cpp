// tagview against the installed printer definitions and a small definition of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lpscript_harness.h"

namespace {

using kvtest::PrintRoot;
using kvtest::RunResult;

// Takes the options alone and puts the program's path in front. No root is passed, so a test
// builds its PrintRoot or FixtureRoot before calling this.
RunResult tagview(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PrintRoot::tagview()};
  argv.insert(argv.end(), args.begin(), args.end());
  return kvtest::run_program(argv);
}

// A root with the fixture definition "tvfix" compiled beside the installed ones.
struct FixtureRoot {
  // Declared ahead of the constructor, so its paths are ready when the body below writes into
  // them.
  PrintRoot root;
  FixtureRoot() {
    // Comes before the writes, which put a text file and a compiled file under /pdd.
    root.own_etc("/pdd");
    const std::string text = root.at("/usr/kestrovane/etc/pdd/text/tvfix");
    // The text has to stay after compiling, because tagview looks for it as well as for the
    // compiled form.
    kvtest::write_file(text, kvtest::read_file(kvtest::source_dir() + "/tests/tools/tagview_fixture.def"));
    // The output is named without a suffix, while tagview opens names ending in .b, as the
    // "nothere.b" message in Failures shows. Leak detection is off so that a leak report cannot
    // change the compiler's exit status.
    RunResult r = kvtest::run_program({kvtest::stage_bin("defcomp"), "-f", text, "-o",
                                       root.at("/usr/kestrovane/etc/pdd/bin/tvfix")},
                                      {}, {"ASAN_OPTIONS=detect_leaks=0"});
    // ASSERT_ macros return from the function, which a constructor does not allow. A failed
    // compile is therefore recorded here with its output, and the test runs on.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
};

const std::string RULE = std::string(59, '-') + "\n";
const std::string BOX = "--------------------------\n";

// The name is not padded, so the heading line grows with it while the rules above and below keep
// their 59 dashes.
std::string title(const std::string& name) {
  return RULE + ">>>>>>>>>>          " + name + "          <<<<<<<<<<\n" + RULE;
}

// The whole output is compared, so order and blank lines count. The PostScript block has no
// options and gets a sentence for each kind; the PCL block lists its job options, then its banner
// options, and copies appears in both.
TEST(Tagview, JobAndBannerOptionsOfEachStreamBlockInFileOrder) {
  FixtureRoot f;
  RunResult r = tagview({"-f", "tvfix", "-j", "-b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string copies = "copies                    1, 2 (default), 3\n\n";
  EXPECT_EQ(r.out,
            "\n# DESCRIPTION: Option lister fixture\n" + title("PostScript options") +
                "\nThere are no JOB options for this emulation.\n\n"
                "\nThere are no BANNER options for this emulation.\n\n" +
                title("PCL options") + "\n" + BOX + "\tJob Options\n" + BOX + copies +
                "name                      (Default: abc    max length = 12)\n\n"
                "count                     ( min = 100,  max = 5000, default = 150) \n\n" +
                BOX + "\tBanner Options\n" + BOX +
                "banner_page               yes (default), no\n\n"
                "banner_file               (Default: coverpage5    max length = 79)\n\n"
                "execute_banner            yes, no (default)\n\n" + copies);
}

TEST(Tagview, ChoiceListsWrapAtTheWidth) {
  FixtureRoot f;
  const std::string indent(26, ' ');
  struct Case {
    std::vector<std::string> args;
    std::string copies;
  };
  // Names fill 26 columns and a line must stay below the width. At 43, "1, " ends at column 29 and
  // "2 (default), " at 42, which fits, but "3" would reach 43 and wraps. At 40, the second choice
  // would end at 42 and wraps, and "3" would then reach 40 and wraps too. With -l even the first
  // choice starts on a line of its own.
  const Case cases[] = {
      {{"-f", "tvfix", "-w", "40"}, "copies                    1, \n" + indent + "2 (default), \n" + indent + "3\n\n"},
      {{"-f", "tvfix", "-w", "43"}, "copies                    1, 2 (default), \n" + indent + "3\n\n"},
      {{"-f", "tvfix", "-l"}, "copies                    \n" + indent + "1\n" + indent + "2 (default)\n" + indent + "3\n\n"},
  };
  for (const auto& c : cases) {
    RunResult r = tagview(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.copies), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Banner Options"), std::string::npos);  // -j is the default
  }
}

TEST(Tagview, InstalledDefinitionsAndQueues) {
  PrintRoot root;
  RunResult duo = tagview({"-f", "duo"});
  EXPECT_EQ(duo.status, 0);
  // Position 0 means that the description is the very start of the output.
  EXPECT_EQ(duo.out.find("\n# DESCRIPTION: PostScript level 2 and PCL 5 laser printer"), 0u);
  EXPECT_LT(duo.out.find("PostScript options"), duo.out.find("PCL options"));
  EXPECT_NE(duo.out.find("fax_no                    (Default:"), std::string::npos);
  EXPECT_NE(duo.out.find("tray                      auto (default), tray1, tray2, tray3\n"), std::string::npos);

  // The queue's pdd field holds the file name with its suffix, while -f takes the bare name.
  root.write_queue("plot", {{"queue_name", "plot"}, {"pdd", "plotter.b"}, {"ds_list", "gl"}});
  RunResult plot = tagview({"-P", "plot", "-b"});
  EXPECT_EQ(plot.status, 0);
  EXPECT_NE(plot.out.find(title("GL options")), std::string::npos);
  EXPECT_NE(plot.out.find("banner_file               (Default: coverpagehg    max length = 79)"), std::string::npos);
  EXPECT_EQ(plot.out.find("Job Options"), std::string::npos);
}

TEST(Tagview, MissingDefinitionTextIsOnlyAWarning) {
  FixtureRoot f;
  // The compiled definition stays, so the options can still be listed; only the text is gone.
  std::remove(f.root.at("/usr/kestrovane/etc/pdd/text/tvfix").c_str());
  RunResult r = tagview({"-f", "tvfix"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("WARNING\n     Could not find : " + f.root.at("/usr/kestrovane/etc/pdd/text/tvfix")),
            std::string::npos);
  EXPECT_NE(r.out.find("PCL options"), std::string::npos);
}

TEST(Tagview, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  // The cases fail at different stages: in the options, at the queue file, or at the definition.
  // "../bin/duo" joined to pdd/bin would lead back to the installed duo, so "File not found" there
  // shows that a name containing a path is refused.
  const Case cases[] = {
      {"neither option", {"-j"}, {"You must specify either", "Usage: "}},
      {"both options", {"-f", "duo", "-P", "q"}, {"mutually exclusive", "Usage: "}},
      {"unknown option", {"-f", "duo", "-z"}, {"Usage: "}},
      {"bad width", {"-f", "duo", "-w", "wide"}, {"Usage: "}},
      {"no such queue", {"-P", "nothere"}, {"Can't Open virtual queue definition file", "Usage: "}},
      {"queue without pdd", {"-P", "nopdd"}, {"ERROR", "Missing 'pdd' field"}},
      {"no such definition", {"-f", "nothere"}, {"pdd/bin/nothere.b' File not found"}},
      {"a path for a definition", {"-f", "../bin/duo"}, {"File not found"}},
      {"damaged definition", {"-f", "broken"}, {"Possible reasons:", "Recompile the"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintRoot root;
    root.own_etc("/pdd");
    // The file must exist, or the case would end as "File not found" and not reach the check of
    // its content.
    root.root().write("/usr/kestrovane/etc/pdd/bin/broken.b", "not a node file");
    // This queue opens normally and lacks only its pdd field, which sets it apart from the queue
    // "nothere".
    root.write_queue("nopdd", {{"queue_name", "nopdd"}, {"ds_list", "pcl"}});
    RunResult r = tagview(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
  }
}

}  // namespace
