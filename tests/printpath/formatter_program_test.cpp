// The formatter as the spooler runs it, against the installed printer definitions.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "lpscript_harness.h"

namespace {

using kvtest::PrintRoot;
using kvtest::RunResult;
using kvtest::TagLines;

// Joined as a string of its own, because an E written directly behind \x1b would be read as
// another hex digit.
const std::string E = "\x1b";

// The banner page's date is the time of the run.
std::string without_date(std::string bytes) {
  // The day may be padded with a blank instead of a zero. Static, so the pattern is compiled once.
  static const std::regex date("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  return std::regex_replace(bytes, date, "<date>");
}

// Runs the staged banner program directly with the six arguments the formatter is expected to
// pass. The exit status is not looked at, so the caller has to check that a page came back.
std::string banner_page(const std::string& program, const std::vector<std::string>& six) {
  std::vector<std::string> argv = {kvtest::stage_bin(program)};
  argv.insert(argv.end(), six.begin(), six.end());
  return kvtest::run_program(argv).out;
}

RunResult formatter(const std::vector<std::string>& args, std::string_view input = {}) {
  std::vector<std::string> argv = {PrintRoot::formatter()};
  argv.insert(argv.end(), args.begin(), args.end());
  return kvtest::run_program(argv, input);
}

// The job and its banner page use different trays, tray1 and tray2, so the expected bytes show
// which of the two keys was read.
const TagLines laser_queue = {
    {"queue_name", "lj"}, {"device_name", "d1"}, {"pdd", "laser5.b"}, {"printer_desc", "Laser on floor 2"},
    {"ds_list", "pcl"}, {"pcl_jobname", "yes"}, {"pcl_username", "yes"}, {"pcl_copies", "2"},
    {"pcl_duplex", "on"}, {"pcl_binding", "shortedge"}, {"pcl_paper", "A4"}, {"pcl_tray", "tray1"},
    {"pcl_orientation", "landscape"}, {"pcl_resolution", "600"}, {"pcl_economode", "on"},
    {"pcl_density", "4"}, {"pcl_lines_per_inch", "8"}, {"pcl_outbin", "lower"},
    {"pcl_banner_page", "yes"}, {"pcl_execute_banner", "yes"}, {"pcl_banner_file", "coverpage5"},
    {"pcl_banner_paper_size", "A4"}, {"pcl_banner_tray", "tray2"}};

// A PostScript queue whose banner page goes through the pcl block. The user name is switched off,
// yet the fax line still carries it as the station.
const TagLines duo_ps_queue = {
    {"queue_name", "dps"}, {"device_name", "d1"}, {"pdd", "duo.b"}, {"printer_desc", "Duo"},
    {"ds_list", "ps"}, {"ps_jobname", "yes"}, {"ps_username", "no"}, {"ps_copies", "1"},
    {"ps_duplex", "longedge"}, {"ps_paper", "letter"}, {"ps_resolution", "1200"}, {"ps_economode", "off"},
    {"ps_fax_page", "on"}, {"ps_fax_no", "555-0100"}, {"ps_banner_page", "yes"}, {"banner_type", "pcl"},
    {"pcl_execute_banner", "yes"}, {"pcl_banner_file", "coverpage5"}, {"pcl_banner_paper_size", "letter"}};

// The copy counts differ, 2 for ps and 3 for pcl, so the COPIES line reveals which stream was
// chosen.
const TagLines duo_auto_queue = {
    {"queue_name", "dauto"}, {"device_name", "d1"}, {"pdd", "duo.b"}, {"printer_desc", "Duo"},
    {"ds_list", "automatic"}, {"ps_jobname", "no"}, {"ps_copies", "2"}, {"pcl_jobname", "no"},
    {"pcl_copies", "3"}, {"pcl_banner_page", "no"}, {"ps_banner_page", "no"}};

// Some values change on their way to the printer: a roll length of 330 is sent as 23760, which is
// 330 times 72, and a pen width of 35 as 0.35.
const TagLines plotter_queue = {
    {"queue_name", "plot"}, {"device_name", "d1"}, {"pdd", "plotter.b"}, {"printer_desc", "Plotter"},
    {"ds_list", "gl"}, {"gl_jobname", "yes"}, {"gl_username", "yes"}, {"gl_copies", "1"},
    {"gl_media", "A1"}, {"gl_roll_length", "330"}, {"gl_rotation", "90"}, {"gl_render", "grayscale"},
    {"gl_quality", "best"}, {"gl_pen_width", "35"}, {"gl_banner_page", "yes"}, {"gl_execute_banner", "yes"},
    {"gl_banner_file", "coverpagehg"}, {"gl_banner_paper_size", "A4"}};

const std::string PJL_START = E + "%-12345X@PJL\n";
// The language switch followed by a reset. In the laser jobs below, the job's data or banner page
// comes right behind it.
const std::string PCL_END = "@PJL ENTER LANGUAGE = PCL\n" + E + "E";
const std::string PCL_FINISH = E + "E" + E + "%-12345X";

// With banner set, the run gets -b and the data is not used. Without a title the -s option is left
// out, and the banner program then receives "-" in its place.
struct GoldenJob {
  std::string queue;
  std::optional<std::string> title;
  std::string data;
  bool banner;
};

// An empty banner_program means that expected is complete as it stands; otherwise the mark in it
// is replaced by a real page.
struct GoldenCase {
  const char* name;
  TagLines queue;
  GoldenJob job;
  std::string expected;  // with the banner page's place marked "<banner>"
  std::string banner_program;
  std::vector<std::string> banner_args;
};

TEST(FormatterProgram, WholeJobsForEachInstalledDefinition) {
  // Whole outputs, so a changed order or an extra byte fails. The short automatic job " %!P" has
  // three bytes behind its blank, one too few for PostScript, and therefore gets the PCL codes and
  // 3 copies.
  const GoldenCase cases[] = {
      {"laser5 job", laser_queue, {"lj", "report.txt", "JOB DATA\n", false},
       PJL_START + "@PJL SET JOBNAME = \"report.txt\"\n\n" + "@PJL SET USERNAME = \"ann\"\n\n" +
           "@PJL SET COPIES = 2\n@PJL SET DUPLEX = ON\n@PJL SET BINDING = SHORTEDGE\n@PJL SET PAPER = A4\n"
           "@PJL SET MEDIASOURCE = TRAY1\n@PJL SET ORIENTATION = LANDSCAPE\n@PJL SET RESOLUTION = 600\n"
           "@PJL SET ECONOMODE = ON\n@PJL SET DENSITY = 4\n@PJL SET FORMLINES = 80\n@PJL SET OUTBIN = LOWER\n" +
           PCL_END + "JOB DATA\n" + PCL_FINISH,
       "", {}},
      {"laser5 banner", laser_queue, {"lj", "report.txt", "", true},
       PJL_START + "@PJL SET USERNAME = \"ann\"\n\n@PJL SET PAPER = A4\n@PJL SET MEDIASOURCE = TRAY2\n" + PCL_END +
           "<banner>" + PCL_FINISH,
       "coverpage5", {"report.txt", "ann", "lab", "lj", "Laser on floor 2", "A4"}},
      {"duo PostScript job with fax", duo_ps_queue, {"dps", "report.ps", "%!PS\nshowpage\n", false},
       PJL_START + "@PJL SET JOBNAME = \"report.ps\"\n\n@PJL SET COPIES = 1\n"
           "@PJL SET DUPLEX = ON\n@PJL SET BINDING = LONGEDGE\n@PJL SET PAPER = LETTER\n"
           "@PJL SET RESOLUTION = 1200\n@PJL SET ECONOMODE = OFF\n"
           "@PJL LFAX PHONENUMBER = \"555-0100\" STATIONID = \"ann\"\n\n"
           "@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS\nshowpage\n\x04" + E + "%-12345X",
       "", {}},
      {"duo PostScript banner in PCL", duo_ps_queue, {"dps", std::nullopt, "", true},
       PJL_START + "@PJL SET PAPER = LETTER\n" + PCL_END + "<banner>" + PCL_FINISH,
       "coverpage5", {"-", "ann", "lab", "dps", "Duo", "letter"}},
      {"duo automatic, PostScript after blanks", duo_auto_queue, {"dauto", std::nullopt, "\x04\n  %!PS\n", false},
       PJL_START + "@PJL SET COPIES = 2\n@PJL ENTER LANGUAGE = POSTSCRIPT\n\x04\n  %!PS\n\x04" + E + "%-12345X",
       "", {}},
      {"duo automatic, PCL", duo_auto_queue, {"dauto", std::nullopt, E + "E text", false},
       PJL_START + "@PJL SET COPIES = 3\n" + PCL_END + E + "E text" + PCL_FINISH, "", {}},
      {"duo automatic, short job", duo_auto_queue, {"dauto", std::nullopt, " %!P", false},
       PJL_START + "@PJL SET COPIES = 3\n" + PCL_END + " %!P" + PCL_FINISH, "", {}},
      {"plotter job", plotter_queue, {"plot", "plan", "IN;PG;", false},
       PJL_START + "@PJL SET JOBNAME = \"plan\"\n\n@PJL SET USERNAME = \"ann\"\n\n@PJL SET COPIES = 1\n"
           "@PJL SET MEDIASOURCE = SHEET\n@PJL SET PAPER = A1\n@PJL SET PAPERLENGTH = 23760\n"
           "@PJL SET ROTATE = 90\n@PJL SET RENDERMODE = GRAYSCALE\n@PJL SET PRINTQUALITY = BEST\n"
           "@PJL SET PENWIDTH = 0.35\n@PJL ENTER LANGUAGE = HPGL2\nIN;PG;" + E + "%-12345X",
       "", {}},
      {"plotter banner", plotter_queue, {"plot", "plan", "", true},
       PJL_START + "@PJL SET USERNAME = \"ann\"\n\n@PJL SET MEDIASOURCE = SHEET\n@PJL SET PAPER = A4\n"
           "@PJL ENTER LANGUAGE = HPGL2\n<banner>" + E + "%-12345X",
       "coverpagehg", {"plan", "ann", "lab", "plot", "Plotter", "A4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintRoot root;
    root.write_queue(c.job.queue, c.queue);
    const GoldenJob& job = c.job;
    std::vector<std::string> args = {"-q", job.queue, "-u", "ann", "-h", "lab"};
    if (job.banner) {
      args.push_back("-b");
    } else {
      // The harness writes the path inside its root, while the formatter needs the full one from
      // root.at.
      root.root().write("/job", job.data);
      args.insert(args.end(), {"-f", root.at("/job")});
    }
    // Has to come behind -f, because the later of the two options sets the title.
    if (job.title) args.insert(args.end(), {"-s", *job.title});
    RunResult r = formatter(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string expected = c.expected;
    if (!c.banner_program.empty()) {
      std::string page = banner_page(c.banner_program, c.banner_args);
      // If the banner program printed nothing, the expected text would be just as empty in that
      // place and could hide the fault.
      ASSERT_FALSE(page.empty());
      // 8 is the length of the "<banner>" mark.
      expected.replace(expected.find("<banner>"), 8, page);
    }
    // Dates are masked on both sides, as the two banner runs may fall in different seconds.
    EXPECT_EQ(without_date(r.out), without_date(expected));
  }
}

TEST(FormatterProgram, PassthroughCopiesOnlyTheJob) {
  PrintRoot root;
  // Passthrough needs no pdd line, since no printer codes are put around the job.
  root.write_queue("raw", {{"queue_name", "raw"}, {"ds_list", "passthrough"}});
  std::string data;
  // Steps of 7 modulo 256 reach every byte value, because 7 and 256 share no factor; NUL, escape
  // and Ctrl-D are therefore among the data.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  RunResult r = formatter({"-q", "raw"}, data);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, data);
  r = formatter({"-q", "raw", "-b", "-u", "ann", "-h", "lab"}, data);
  EXPECT_EQ(r.status, 0);
  // The banner run prints nothing here and does not copy the waiting job either.
  EXPECT_EQ(r.out, "");
}

TEST(FormatterProgram, AutomaticFromPipeAndSeekableInputKeepsEveryByte) {
  PrintRoot root;
  root.write_queue("dauto", duo_auto_queue);
  // The leading line end is skipped for the decision but must still be printed, and the long tail
  // has to follow the sniffed bytes without a gap.
  const std::string job = "\r\n%!PS-Adobe\n" + std::string(20000, 'x');
  const std::string expected = PJL_START + "@PJL SET COPIES = 2\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + job + "\x04" + E + "%-12345X";
  RunResult piped = formatter({"-q", "dauto"}, job);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, expected);
  root.root().write("/job", job);
  // The same job as a seekable file: sniffing must give the same output whether or not the input
  // could be rewound.
  RunResult seekable = kvtest::run_with_input_file({PrintRoot::formatter(), "-q", "dauto"}, root.at("/job"));
  EXPECT_EQ(seekable.status, 0);
  EXPECT_EQ(seekable.out, expected);
}

TEST(FormatterProgram, TitleIsTheLastOfFileAndTitleOptions) {
  PrintRoot root;
  root.write_queue("lj", {{"pdd", "laser5.b"}, {"ds_list", "pcl"}, {"pcl_jobname", "yes"}});
  root.root().write("/data", "D");
  RunResult a = formatter({"-q", "lj", "-f", root.at("/data"), "-s", "Title"});
  EXPECT_NE(a.out.find("JOBNAME = \"Title\""), std::string::npos);
  RunResult b = formatter({"-q", "lj", "-s", "Title", "-f", root.at("/data")});
  // With -f last the title is the path exactly as it was given, directories included.
  EXPECT_NE(b.out.find("JOBNAME = \"" + root.at("/data") + "\""), std::string::npos);
  // A title that would end the PJL value or add codes stays inside its quotes.
  RunResult c = formatter({"-q", "lj", "-s", "a\"b\n${27}"}, "D");
  // The quote and the line feed become blanks, and "${27}" is printed as those five characters
  // instead of an escape byte.
  EXPECT_NE(c.out.find("JOBNAME = \"a b ${27}\"\n\n"), std::string::npos) << c.out;
}

// Both expected values are checked in every case, so an option the job does not name must keep the
// queue's 2 or OFF.
struct OverrideCase {
  const char* name;
  std::string options;
  std::string copies;  // the COPIES line's value
  std::string duplex;
};

TEST(FormatterProgram, JobOptionsChangeOnlyListedOptionsWithValidValues) {
  PrintRoot root;
  // No queue_name is given here, yet the file read back at the end starts with one: write_queue
  // adds it.
  root.write_queue("lj", {{"pdd", "laser5.b"}, {"ds_list", "pcl"}, {"pcl_copies", "2"}, {"pcl_duplex", "off"}});
  // Job options name a tag without its stream, so "copies" reaches pcl_copies while "pcl_copies"
  // itself is ignored. A word or tag that is passed over does not stop the ones behind it. A label
  // is taken like the value it stands for.
  const OverrideCase cases[] = {
      {"two pairs", "copies=3 duplex=on", "3", "ON"},
      {"doubled blank", "copies=3  duplex=on", "3", "ON"},
      {"a word without '='", "junk copies=4", "4", "OFF"},
      {"tag the queue lacks", "tray=tray1 copies=5", "5", "OFF"},
      {"not a choice", "duplex=sideways", "2", "OFF"},
      {"a label in place of the value", "duplex=MSG#971", "2", "ON"},
      {"empty value", "copies=", "2", "OFF"},
      {"other stream's key", "pcl_copies=9", "2", "OFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = formatter({"-q", "lj", "-p", c.options}, "D");
    EXPECT_EQ(r.status, 0);
    // Options that are passed over are no error and leave no message.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("@PJL SET COPIES = " + c.copies + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("@PJL SET DUPLEX = " + c.duplex + "\n"), std::string::npos) << r.out;
  }
  // Out of range: refused, with the clamping message on standard error.
  RunResult r = formatter({"-q", "lj", "-p", "copies=1000"}, "D");
  EXPECT_EQ(r.status, 0);
  // The message about the range does not mean that the nearest limit is used: the queue's 2 stays.
  EXPECT_NE(r.out.find("@PJL SET COPIES = 2\n"), std::string::npos);
  EXPECT_NE(r.err.find("The number is too large."), std::string::npos);
  // The tag file is not changed by a job's options.
  EXPECT_EQ(kvtest::read_file(root.queue_path("lj")),
            "queue_name=lj\npdd=laser5.b\nds_list=pcl\npcl_copies=2\npcl_duplex=off\n");
}

// A banner program that prints its arguments one per line between markers.
const std::string ARGS_BANNER = "#!/bin/sh\necho '<banner>'\nfor a; do echo \"[$a]\"; done\necho '</banner>'\n";

// With execute set to "yes" the file is run as a program, with "no" it is copied as it is. No
// copies or names are set, so the paper size is the one option line in the output.
TagLines banner_queue(const std::string& file, const std::string& execute) {
  return {{"queue_name", "bq"}, {"pdd", "laser5.b"}, {"ds_list", "pcl"}, {"printer_desc", "Desk printer"},
          {"pcl_banner_page", "yes"}, {"pcl_execute_banner", execute}, {"pcl_banner_file", file},
          {"pcl_banner_paper_size", "legal"}};
}

TEST(FormatterProgram, BannerProgramGetsSixArgumentsAndItsExitCodeIsPassedOn) {
  PrintRoot root;
  root.own_banners();
  root.write_banner("args", ARGS_BANNER, 0755);
  root.write_banner("three", "#!/bin/sh\necho page\nexit 3\n", 0755);
  // The shell kills itself after printing, which makes a banner program that ends without an exit
  // code.
  root.write_banner("killed", "#!/bin/sh\necho page\nkill -9 $$\n", 0755);
  root.write_queue("bq", banner_queue("args", "yes"));

  RunResult r = formatter({"-b", "-q", "bq", "-u", "ann", "-s", "my file"});
  EXPECT_EQ(r.status, 0);
  // The order is title, user, host, queue, printer description and paper size. No -h was given, so
  // the host is "-", and the title with a blank arrives as one argument.
  const std::string page = "<banner>\n[my file]\n[ann]\n[-]\n[bq]\n[Desk printer]\n[legal]\n</banner>\n";
  const std::string LEGAL = "@PJL SET PAPER = LEGAL\n";
  EXPECT_EQ(r.out, PJL_START + LEGAL + PCL_END + page + PCL_FINISH);

  // A job cannot choose the banner program, nor switch running it off.
  r = formatter({"-b", "-q", "bq", "-p", "banner_file=three execute_banner=no", "-u", "ann"});
  EXPECT_EQ(r.status, 0);
  // The page of "three" has no such marker, so finding it shows that the queue's own program was
  // kept.
  EXPECT_NE(r.out.find("<banner>"), std::string::npos);
  // Whether there is a banner page is the job's choice.
  r = formatter({"-b", "-q", "bq", "-p", "banner_page=no"});
  EXPECT_EQ(r.status, 0);
  // Not even the start codes are written, so the printer gets no empty page.
  EXPECT_EQ(r.out, "");

  root.write_queue("bq", banner_queue("three", "yes"));
  r = formatter({"-b", "-q", "bq"});
  EXPECT_EQ(r.status, 3);
  // The closing codes follow although the program failed; the printer is left reset, and the exit
  // code still reaches the caller.
  EXPECT_EQ(r.out, PJL_START + LEGAL + PCL_END + "page\n" + PCL_FINISH);

  root.write_queue("bq", banner_queue("killed", "yes"));
  r = formatter({"-b", "-q", "bq"});
  // Death by a signal carries no exit code to pass on and counts as 0. What was printed before it
  // is kept and closed as usual.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PJL_START + LEGAL + PCL_END + "page\n" + PCL_FINISH);

  // A full path is accepted as the banner file, next to a plain name looked up in the banners
  // directory.
  root.write_queue("bq", banner_queue(root.at("/usr/kestrovane/etc/banners/args"), "yes"));
  r = formatter({"-b", "-q", "bq", "-h", "lab"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("[-]\n[-]\n[lab]\n"), std::string::npos);
}

TEST(FormatterProgram, BannerFileIsCopied) {
  PrintRoot root;
  root.own_banners();
  const std::string page(20000, 'B');
  // Mode 0644 is enough, because the file is copied and not run.
  root.write_banner("page.pcl", page, 0644);
  root.write_queue("bq", banner_queue("page.pcl", "no"));
  // Input is offered on purpose: a banner run must leave it out of the output.
  RunResult r = formatter({"-b", "-q", "bq"}, "the job is not read");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PJL_START + "@PJL SET PAPER = LEGAL\n" + PCL_END + page + PCL_FINISH);
  // Without a banner page the banner run writes nothing.
  root.write_queue("bq", {{"pdd", "laser5.b"}, {"ds_list", "pcl"}, {"pcl_banner_page", "no"}});
  r = formatter({"-b", "-q", "bq"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(FormatterProgram, BannerTypeTakesTheOtherStreamsBlockAndKeys) {
  PrintRoot root;
  root.own_banners();
  root.write_banner("args", ARGS_BANNER, 0755);
  // A pcl queue whose banner page is printed through the ps block: the banner-page check reads
  // the pcl key, everything else the ps keys.
  root.write_queue("bq", {{"pdd", "duo.b"}, {"ds_list", "pcl"}, {"printer_desc", "D"}, {"banner_type", "ps"},
                          {"pcl_banner_page", "yes"}, {"ps_banner_page", "no"}, {"pcl_banner_file", "nothere"},
                          {"ps_banner_file", "args"}, {"ps_execute_banner", "yes"}, {"ps_banner_paper_size", "A4"}});
  // Either mix-up would show: ps_banner_page is "no" and would suppress the page, and
  // pcl_banner_file names a file that does not exist.
  RunResult r = formatter({"-b", "-q", "bq"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The ps block ends with Ctrl-D and the language reset. The paper size reaches the banner
  // program as its last argument, with no PAPER line among the codes.
  EXPECT_EQ(r.out, PJL_START + "@PJL ENTER LANGUAGE = POSTSCRIPT\n<banner>\n[-]\n[-]\n[-]\n[bq]\n[D]\n[A4]\n</banner>\n\x04" +
                       E + "%-12345X");
}

struct ErrorCase {
  const char* name;
  TagLines queue;  // written as queue "eq" when not empty
  std::vector<std::string> args;
  std::vector<std::string> messages;  // texts standard error must hold
};

// The formatter has to find these faults before its first byte of output, so that a printer does
// not receive the start of a job that cannot be finished.
TEST(FormatterProgram, FailuresAreReportedWithNothingOnStandardOutput) {
  const TagLines good = {{"pdd", "laser5.b"}, {"ds_list", "pcl"}, {"pcl_copies", "2"}};
  // Takes the lines by value, so the shared good queue is not changed by the added entry.
  auto with = [&](TagLines lines, std::pair<std::string, std::string> extra) {
    lines.push_back(std::move(extra));
    return lines;
  };
  // A bare -d fails because a mask needs a trace file from -t. The sniffed stream fails because
  // "job" has fewer than four bytes and counts as PCL, which the plotter definition has no block
  // for. The over-long title is refused although this queue prints no job name.
  const ErrorCase cases[] = {
      {"no queue", good, {}, {"Missing Virtual Queue Definition File.", "Usage: "}},
      {"unknown option", good, {"-q", "eq", "-x"}, {"Usage: "}},
      {"missing argument", good, {"-q"}, {"Usage: "}},
      {"no such queue", good, {"-q", "nothere"}, {"Can't Open virtual queue definition file", "nothere/.nothere", "Usage: "}},
      {"a path for a queue name", good, {"-q", "../eq"}, {"Can't Open virtual queue definition file"}},
      {"no data stream", {{"pdd", "laser5.b"}}, {"-q", "eq"},
       {"ERROR", "Could not find data stream type.", "Missing 'ds_list' field", "ds_list=pcl   (For a PCL queue)"}},
      {"misspelt data stream", {{"pdd", "laser5.b"}, {"ds_list", "pcll"}}, {"-q", "eq"},
       {"Could not find data stream type.", "ds_list=pcl   (For a PCL queue)"}},
      {"sniffed stream the definition lacks", {{"pdd", "plotter.b"}, {"ds_list", "automatic"}}, {"-q", "eq"},
       {"Could not find data stream type."}},
      {"no pdd", {{"ds_list", "pcl"}}, {"-q", "eq"}, {"Could not find name in", "Missing 'pdd' field"}},
      {"unknown pdd", {{"pdd", "nothere.b"}, {"ds_list", "pcl"}}, {"-q", "eq"}, {"pdd/text/nothere' File not found"}},
      {"pdd without .b", {{"pdd", "laser5"}, {"ds_list", "pcl"}}, {"-q", "eq"}, {"File not found"}},
      {"pdd with a path", {{"pdd", "../pdd/laser5.b"}, {"ds_list", "pcl"}}, {"-q", "eq"}, {"File not found"}},
      {"unreadable input", good, {"-q", "eq", "-f", "/nonexistent/job"}, {"Can't Open input file '/nonexistent/job'", "Usage: "}},
      {"mask without trace file", good, {"-q", "eq", "-d", "2"}, {"Specify a writable tracefile name", "Usage: "}},
      {"bad mask", good, {"-q", "eq", "-d", "two", "-t", "/tmp/x"}, {"Usage: "}},
      {"trace file that cannot be made", good, {"-q", "eq", "-t", "/nonexistent/trace"},
       {"Can't Open debug file '/nonexistent/trace' for writing."}},
      {"over-long tag-file value", with(good, {"printer_desc", std::string(80, 'd')}), {"-q", "eq"},
       {"the value of printer_desc is longer than 79 characters"}},
      {"over-long title", good, {"-q", "eq", "-s", std::string(1022, 't')}, {"too long"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintRoot root;
    if (!c.queue.empty()) root.write_queue("eq", c.queue);
    RunResult r = formatter(c.args, "job");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // Several texts can be required of one failure, such as the cause and the usage lines behind
    // it.
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
  }
}

TEST(FormatterProgram, BannerFailuresWriteNothing) {
  struct BannerError {
    const char* name;
    std::string file, execute;
    std::string message;
  };
  // A name with a '/' in it has to start with one. An empty setting is reported as a missing
  // field, not as a file that cannot be found.
  const BannerError cases[] = {
      {"relative path", "sub/args", "yes", "is not a fully qualified path and has a '/' in it."},
      {"missing program", "nothere", "yes", "banners/nothere' File not found"},
      {"not executable", "plain", "yes", "No execute permissions on"},
      {"missing banner file", "nothere", "no", "banners/nothere' File not found"},
      {"missing banner file by its full path", "/nonexistent/page", "no", "Banner File '/nonexistent/page' not found"},
      {"banner file that is a directory", "dir", "no", "Can't Open"},
      {"empty banner setting", "", "yes", "Missing 'pcl_banner_file' field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintRoot root;
    root.own_banners();
    // Exists but has no execute permission, which tells that message apart from the one for a file
    // not found.
    root.write_banner("plain", "#!/bin/sh\necho page\n", 0644);
    // Writing x inside it is what makes "dir" a directory in the banners directory.
    root.write_banner("dir/x", "x", 0644);
    root.write_queue("bq", banner_queue(c.file, c.execute));
    RunResult r = formatter({"-b", "-q", "bq"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(FormatterProgram, DamagedOrMissingCompiledDefinition) {
  PrintRoot root;
  // Called before the compiled definition is overwritten and removed, so this root works on a pdd
  // directory of its own.
  root.own_etc("/pdd");
  root.write_queue("eq", {{"pdd", "laser5.b"}, {"ds_list", "pcl"}});
  // The length of 8 is given because the bytes contain NULs, at which a C string would end.
  root.root().write("/usr/kestrovane/etc/pdd/bin/laser5.b", std::string("\x07\0\0\0\xff\xff\xff\x7f", 8));
  RunResult r = formatter({"-q", "eq"}, "job");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  for (const char* m : {"Errors while printing to Queue: eq", "File not found:", "Recompile the", "TECHNICAL SUPPORT"})
    EXPECT_NE(r.err.find(m), std::string::npos) << m;

  // A definition that is absent takes another path than a damaged one: the formatter announces
  // that it compiles it. Here the run still fails, with nothing on standard output.
  std::remove(root.at("/usr/kestrovane/etc/pdd/bin/laser5.b").c_str());
  r = formatter({"-q", "eq"}, "job");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Can't find " + root.at("/usr/kestrovane/etc/pdd/bin/laser5.b") + " , Compiling it."),
            std::string::npos);
}

TEST(FormatterProgram, WriteErrorIsAFailure) {
  PrintRoot root;
  root.write_queue("eq", {{"pdd", "laser5.b"}, {"ds_list", "pcl"}});
  // The word "sh" fills $0, so "$@" starts with the formatter. exec replaces the shell, which
  // makes the status the formatter's own.
  RunResult r = kvtest::run_program({"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", PrintRoot::formatter(), "-q", "eq"}, "job");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error while writing the printer codes."), std::string::npos);
}

TEST(FormatterProgram, TraceGoesToItsFileOnly) {
  PrintRoot root;
  root.write_queue("lj", {{"pdd", "laser5.b"}, {"ds_list", "pcl"}, {"pcl_copies", "2"}});
  // The run without a trace is the yardstick. Its options hold one that is accepted and one
  // unknown tag, so the trace has both outcomes to record.
  RunResult plain = formatter({"-q", "lj", "-p", "copies=3 nothere=1"}, "D");
  const std::string trace = root.at("/trace");
  RunResult traced = formatter({"-q", "lj", "-p", "copies=3 nothere=1", "-t", trace, "-d", "6"}, "D");
  EXPECT_EQ(traced.status, 0);
  // Tracing must not change a byte of what goes to the printer.
  EXPECT_EQ(traced.out, plain.out);
  const std::string text = kvtest::read_file(trace);
  for (const char* m : {"DEBUGGING OUTPUT", "Printer Queue name             : lj", "OPTIONS STRING: copies=3 nothere=1",
                        "Value changed.", "Invalid Tag", "read_nodes"})
    EXPECT_NE(text.find(m), std::string::npos) << m;
}

}  // namespace
