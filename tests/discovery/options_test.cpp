// quorvel's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/options.h"
#include "discovery/settings.h"
#include "discovery/targets.h"
#include "nls/nls.h"

namespace {

// Runs the command line parser on argument lists and checks its result, its printed text, and the
// settings and search targets it leaves behind. Every case goes through parse(), which first puts
// the global settings and the search list back to their defaults, so no case depends on the one
// before. The result comes back partly in Parsed and partly in qv_settings() and search_list(),
// which have to be read before the next parse() resets them.
struct Parsed {
  int result;
  std::string out;
};

Parsed parse(std::vector<std::string> args) {
  kv::qv_settings() = kv::discovery_settings{};
  kv::detail::search_list_reset_for_tests();
  args.insert(args.begin(), "quorvel");
  // The pointers in argv refer to the strings held by args, so the program name is inserted before
  // they are taken; a later insertion could move the strings and leave the pointers dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The closing null follows the argv convention and is not counted: the parser gets args.size(),
  // not argv.size().
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  int r = kv::parse_options(static_cast<int>(args.size()), argv.data());
  return {r, testing::internal::GetCapturedStdout()};
}

TEST(QuorvelOptions, UsageForEveryMalformedCommandLine) {
  const std::string usage = kv::nls_default_text(804);
  std::vector<std::vector<std::string>> cases = {
      {"-I", "db"},            // no mode
      {"-a", "-h", "10.0.0.5", "db"},  // DISCOVER after UPDATE
      {"-i", "-S", "srv", "db"},       // UPDATE after DISCOVER
      {"-i"},                          // no operand
      {"-i", "db", "extra"},           // two operands
      {"-q", "-i", "db"},              // unknown option
      {"-i", "db", "-c"},              // missing argument after the operand
      {"-i", "-c"},                    // missing argument
  };
  for (const auto& c : cases) {
    Parsed p = parse(c);
    EXPECT_EQ(p.result, -1) << c[0] << " " << c.size();
    EXPECT_EQ(p.out, usage) << c[0] << " " << c.size();
  }
}

TEST(QuorvelOptions, UsageNamesEveryOption) {
  const std::string usage = kv::nls_default_text(804);
  for (char letter : std::string("acdfonhriIsStx")) {
    EXPECT_NE(usage.find(std::string("-") + letter + (letter == 'a' || letter == 'i' || letter == 'I' || letter == 'x' ? "" : " ")),
              std::string::npos)
        << "-" << letter << " is missing from\n" << usage;
  }
}

TEST(QuorvelOptions, SettingsFollowTheirOptions) {
  Parsed p = parse({"-o", "5", "-t", ",2", "-c", ",w", "-i", "db"});
  ASSERT_EQ(p.result, 0) << p.out;
  const kv::discovery_settings& s = kv::qv_settings();
  EXPECT_EQ(s.mode, kv::QV_MODE_DISCOVER);
  // A value of 5 for -o ends as 240, while the 11 in the next call is kept.
  EXPECT_EQ(s.max_connections, 240);
  // An empty half before the comma counts as given: ",2" means a time-out of 0 with 2 retries, and
  // ",w" an empty read community.
  EXPECT_EQ(s.snmp_timeout_us, 0);
  EXPECT_EQ(s.snmp_retries, 2);
  EXPECT_EQ(s.read_community, "");
  EXPECT_EQ(s.write_community, "w");
  EXPECT_TRUE(s.ignore_port_states);
  EXPECT_FALSE(s.adapter_kind_output);
  EXPECT_EQ(s.database, "db");

  // parse() assigns into the same settings object, so the reference s shows the new values without
  // being taken again.
  p = parse({"-o", "11", "-t", "5", "-c", "r", "-x", "-I", "out"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(s.max_connections, 11);
  EXPECT_EQ(s.snmp_timeout_us, 5000000);
  EXPECT_EQ(s.snmp_retries, 4);
  EXPECT_EQ(s.read_community, "r");
  EXPECT_EQ(s.write_community, "vorneh");
  EXPECT_TRUE(s.adapter_kind_output);
  EXPECT_TRUE(s.ignore_port_states);
  EXPECT_TRUE(s.no_lookups);

  // A time-out in seconds that does not fit an int in microseconds.
  p = parse({"-t", "3000", "-i", "db"});
  EXPECT_EQ(s.snmp_timeout_us, 3000000000LL);

  p = parse({"-S", "127.0.0.9", "db"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(s.mode, kv::QV_MODE_UPDATE);
  EXPECT_EQ(s.server, "127.0.0.9");
  p = parse({"-a", "db"});
  ASSERT_EQ(p.result, 0);
  // The server given in the previous call must not linger here.
  EXPECT_FALSE(s.server.has_value());
}

TEST(QuorvelOptions, BadTargetsNameTheirArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-h", "10.0.0.5", "-r", "10.0.0.1-10.0.0.9", "db"}, "Range 10.0.0.1-10.0.0.9 conflicts with one or more arguments.\n"},
      {{"-r", "10.0.0.1-10.0.0.9", "-h", "10.0.0.5", "db"}, "Host 10.0.0.5 conflicts with one or more arguments.\n"},
      {{"-h", "10.1.1.5", "-n", "10.0.0.0", "db"}, "Network 10.0.0.0 conflicts with one or more arguments.\n"},
      {{"-h", "255.255.255.255", "-I", "db"}, "Invalid Hostname or IP address: 255.255.255.255\n"},
      {{"-n", "10.0.0.x", "db"}, "Invalid IP address: 10.0.0.x\n"},
      {{"-r", "10.0.0.1", "db"}, "Invalid IP address in range: 10.0.0.1\n"},
      {{"-r", "10.0.0.1-bad", "db"}, "Invalid IP address in range: 10.0.0.1-bad\n"},
      {{"-r", "10.0.0.9-10.0.0.1", "db"}, "Invalid range: 10.0.0.9-10.0.0.1\n"},
  };
  // The message names the target that came second: the first two cases hold the same pair of
  // options in opposite order.
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.result, -1) << c.out;
    EXPECT_EQ(p.out, c.out);
  }
  Parsed ok = parse({"-h", "10.0.0.9", "-r", "10.0.0.1-10.0.0.3", "-n", "10.0.1.0", "db"});
  EXPECT_EQ(ok.result, 0);
  // The host lies past the end of the range, and the network covers 10.0.1.x, so the three targets
  // do not overlap.
  EXPECT_EQ(kv::search_list().size(), 3u);
}

}  // namespace
