// Which command lines the X start leaves to the command-line tools, decided without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/personality.h"
#include "xui/xapp.h"

namespace {

using kv::x_start_choice;
constexpr auto T = x_start_choice::toolkit;
constexpr auto C = x_start_choice::command_line;
constexpr auto M = x_start_choice::missing_c_flag;

struct Case {
  int program;
  std::vector<std::string> args;
  x_start_choice expected;
};

x_start_choice classify(int program, std::vector<std::string> args) {
  args.insert(args.begin(), kv::program_names()[program]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return kv::classify_x_start(program, static_cast<int>(args.size()), argv.data());
}

TEST(XStartClassification, EveryRuleOfEveryProgram) {
  kv::fill_program_names();
  const Case cases[] = {
      // chvtrprt: its change and list options are a command line unless -D asks for the screens.
      {kv::PROG_CHVTRPRT, {}, T},
      {kv::PROG_CHVTRPRT, {"-S", "host"}, T},
      {kv::PROG_CHVTRPRT, {"-c"}, C},
      {kv::PROG_CHVTRPRT, {"-l"}, C},
      {kv::PROG_CHVTRPRT, {"-R"}, C},
      {kv::PROG_CHVTRPRT, {"-t", "x"}, C},
      {kv::PROG_CHVTRPRT, {"-u"}, C},
      {kv::PROG_CHVTRPRT, {"-L"}, C},
      {kv::PROG_CHVTRPRT, {"-N"}, C},
      {kv::PROG_CHVTRPRT, {"-A"}, C},
      {kv::PROG_CHVTRPRT, {"-B"}, C},
      {kv::PROG_CHVTRPRT, {"-D", "-c"}, T},
      // lsvtrdev: -c with -d.
      {kv::PROG_LSVTRDEV, {"-c", "-d", "lp0"}, C},
      {kv::PROG_LSVTRDEV, {"-c"}, T},
      {kv::PROG_LSVTRDEV, {"-d", "lp0"}, T},
      // rmvtrdev: -d.
      {kv::PROG_RMVTRDEV, {"-d", "lp0"}, C},
      {kv::PROG_RMVTRDEV, {}, T},
      // lsvtrprt: a command line unless -D asks for the interactive form.
      {kv::PROG_LSVTRPRT, {}, C},
      {kv::PROG_LSVTRPRT, {"-D"}, T},
      {kv::PROG_LSVTRPRT, {"-D", "-q"}, C},
      {kv::PROG_LSVTRPRT, {"-D", "-d", "p1"}, C},
      {kv::PROG_LSVTRPRT, {"-D", "-display", ":5"}, T},
      {kv::PROG_LSVTRPRT, {"-D", "-l"}, C},
      {kv::PROG_LSVTRPRT, {"-D", "-s"}, C},
      {kv::PROG_LSVTRPRT, {"-D", "-f"}, C},
      {kv::PROG_LSVTRPRT, {"-D", "-L"}, C},
      {kv::PROG_LSVTRPRT, {"-D", "-v"}, C},
      // lsvtrque: -c with -q.
      {kv::PROG_LSVTRQUE, {"-c", "-q", "q1"}, C},
      {kv::PROG_LSVTRQUE, {"-q", "q1"}, T},
      {kv::PROG_LSVTRQUE, {"-c"}, T},
      // mkvtrdev: -c; -d alone (no -display, no -c) ends the program; the port options.
      {kv::PROG_MKVTRDEV, {}, T},
      {kv::PROG_MKVTRDEV, {"-c"}, C},
      {kv::PROG_MKVTRDEV, {"-c", "-d", "lp0"}, C},
      {kv::PROG_MKVTRDEV, {"-d", "lp0"}, M},
      {kv::PROG_MKVTRDEV, {"-d", "lp0", "-display", ":5"}, T},
      {kv::PROG_MKVTRDEV, {"-o", "x"}, C},
      {kv::PROG_MKVTRDEV, {"-net"}, C},
      {kv::PROG_MKVTRDEV, {"-par"}, C},
      {kv::PROG_MKVTRDEV, {"-p", "9100"}, C},
      {kv::PROG_MKVTRDEV, {"-a", "h"}, C},
      {kv::PROG_MKVTRDEV, {"-ser"}, C},
      // mkvtrque: -c; -q without -c ends the program; -d alone; its own options.
      {kv::PROG_MKVTRQUE, {}, T},
      {kv::PROG_MKVTRQUE, {"-c"}, C},
      {kv::PROG_MKVTRQUE, {"-c", "-q", "q1"}, C},
      {kv::PROG_MKVTRQUE, {"-q", "q1"}, M},
      {kv::PROG_MKVTRQUE, {"-d", "lp0"}, C},
      {kv::PROG_MKVTRQUE, {"-d", "lp0", "-display", ":5"}, T},
      {kv::PROG_MKVTRQUE, {"-p", "x"}, C},
      {kv::PROG_MKVTRQUE, {"-s", "x"}, C},
      {kv::PROG_MKVTRQUE, {"-b", "x"}, C},
      // rmvtrque: -q.
      {kv::PROG_RMVTRQUE, {"-q", "q1"}, C},
      {kv::PROG_RMVTRQUE, {}, T},
      // The others always start the toolkit.
      {kv::PROG_KESTROVANE, {"-d", "x", "-c", "-q"}, T},
      {kv::PROG_VTRPRT, {"-c", "-d"}, T},
      {kv::PROG_CHVTRDEV, {"-d", "lp0"}, T},
      {kv::PROG_CHVTRQUE, {"-q", "q1"}, T},
      {kv::PROG_MKBOOTP, {"-c", "-g", "x"}, T},
  };
  for (const Case& c : cases) {
    std::string line = kv::program_names()[c.program];
    for (const auto& a : c.args) line += " " + a;
    EXPECT_EQ(classify(c.program, c.args), c.expected) << line;
  }
}

}  // namespace
