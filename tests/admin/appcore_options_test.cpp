// The tools' option tables, the option search, printer addresses and the personality choice.
#include <map>

#include "admin/options.h"
#include "admin/personality.h"
#include "appcore_fixture.h"
#include "nls/nls.h"

namespace appcore {
namespace {

using kv::nls_message;

// Keeps the order of display, so comparing the whole list also catches an extra or misplaced
// message.
std::vector<std::string> shown_texts() {
  std::vector<std::string> out;
  for (const auto& m : kvtest::hooks().messages) out.push_back(m.text);
  return out;
}

// emplace leaves an existing key alone. As the list runs from newest to oldest, an option set
// twice shows its latest value here.
std::map<std::string, std::string> recorded() {
  std::map<std::string, std::string> out;
  for (const auto& e : kv::option_list()) out.emplace(e.name, e.value);  // newest first wins
  return out;
}

// One command line with its expected outcome. The table is held as a function and fetched when the
// case runs. For a failing case `options` stays empty and is not compared, so what a broken-off
// walk has recorded is left unchecked.
struct TableCase {
  const char* what;
  const kv::option_table& (*table)();
  std::vector<std::string> argv;
  int result;
  std::map<std::string, std::string> options;  // checked when the walk succeeds
  std::vector<std::string> messages;
};

// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// TableCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.what; }

// Taking AppCore as base gives each case a fresh option list and message list, which the exact
// comparisons need.
class OptionTables : public AppCore, public ::testing::WithParamInterface<TableCase> {};

TEST_P(OptionTables, RecordsValuesOrReports) {
  const TableCase& c = GetParam();
  // The walk changes argc and the pointer array, so it works on a copy and the shared parameter
  // stays intact.
  Args a(c.argv);
  EXPECT_EQ(kv::apply_option_table(&a.argc, a.argv(), c.table()), c.result) << c.what;
  if (c.result == 0) {
    EXPECT_EQ(recorded(), c.options) << c.what;
    // Only the program name may remain; a leftover word would mean that a flag or value was read
    // but not removed.
    EXPECT_EQ(a.argc, 1) << "used arguments are taken out";
  }
  // Checked for both outcomes: a successful case lists no messages, so any complaint shown along
  // the way fails it.
  EXPECT_EQ(shown_texts(), c.messages) << c.what;
}

// Expected texts are built by message number and arguments, not spelled out. They name kestrovane,
// whatever argv[0] says, because no case sets the program after the reset. Leftover words give two
// messages: for "-v -s" the layout -v ends the table, -s remains, and 423 is followed by 332
// naming -s. A plain "-s" takes the lister's default branch, so no adpt_or_pri_tag is recorded.
INSTANTIATE_TEST_SUITE_P(
    Tools, OptionTables,
    ::testing::Values(
        TableCase{"network device", kv::mkvtrdev_options,
                  {"mkvtrdev", "-c", "-d", "dev1", "-net", "-h", "host1"}, 0,
                  {{"device_name", "dev1"}, {"transport_type", "network"}, {"network_host", "host1"}}, {}},
        TableCase{"serial device with pairs", kv::mkvtrdev_options,
                  {"mkvtrdev", "-c", "-d", "d2", "-ser", "-p", "/dev/ttyS0", "-o", "speed=9600"}, 0,
                  {{"device_name", "d2"}, {"transport_type", "serial"}, {"serial_device", "/dev/ttyS0"}, {"speed", "9600"}},
                  {}},
        TableCase{"no transport branch", kv::mkvtrdev_options, {"mkvtrdev", "-c", "-d", "dev1"}, -1, {},
                  {nls_message(329, "kestrovane")}},
        TableCase{"no -c", kv::mkvtrdev_options, {"mkvtrdev", "-d", "dev1", "-net", "-h", "h"}, -1, {},
                  {nls_message(328, "kestrovane", "-c")}},
        TableCase{"-d without value", kv::mkvtrdev_options, {"mkvtrdev", "-c", "-d"}, -1, {},
                  {nls_message(325, "kestrovane", "-d")}},
        TableCase{"network branch without its host", kv::mkvtrdev_options, {"mkvtrdev", "-c", "-d", "x", "-net"}, -1,
                  {}, {nls_message(328, "kestrovane", "-h")}},
        TableCase{"queue with pairs", kv::mkvtrque_options,
                  {"mkvtrque", "-c", "-q", "q1", "-d", "dev1", "-p", "pdd1", "-s", "ps", "-o", "a=1", "b"}, 0,
                  {{"queue_name", "q1"}, {"device_name", "dev1"}, {"pdd", "pdd1"}, {"ds_list", "ps"}, {"a", "1"}, {"b", ""}},
                  {}},
        TableCase{"-o with nothing after it", kv::mkvtrque_options,
                  {"mkvtrque", "-c", "-q", "q1", "-d", "dev1", "-p", "pdd1", "-s", "ps", "-o"}, -1, {},
                  {nls_message(326, "kestrovane", "-o")}},
        TableCase{"an unknown flag is left over", kv::mkvtrque_options,
                  {"mkvtrque", "-c", "-q", "q1", "-d", "dev1", "-p", "pdd1", "-s", "ps", "-x"}, -1, {},
                  {nls_message(423), nls_message(332, "-x")}},
        TableCase{"bootp entry", kv::mkbootp_options,
                  {"mkbootp", "-c", "-a", "0800AB", "-g", "10.0.0.1", "-m", "255.0.0.0", "-h", "ps1", "-t", "ether"}, 0,
                  {{"bootp_hwaddr", "0800AB"}, {"bootp_gateway", "10.0.0.1"}, {"bootp_subnet", "255.0.0.0"},
                   {"network_host", "ps1"}, {"bootp_nettype", "ether"}},
                  {}},
        TableCase{"lister adapter short", kv::lsvtrprt_options, {"lsvtrprt", "-a", "-s"}, 0,
                  {{"adpt_or_pri_tag", "adapter"}, {"lsvtrprt_display_type", "short_list"}}, {}},
        TableCase{"lister default branch", kv::lsvtrprt_options, {"lsvtrprt", "-s"}, 0,
                  {{"lsvtrprt_display_type", "short_list"}}, {}},
        TableCase{"lister printers", kv::lsvtrprt_options, {"lsvtrprt", "-p"}, 0, {{"adpt_or_pri_tag", "printer"}}, {}},
        TableCase{"lister flags before the layout", kv::lsvtrprt_options, {"lsvtrprt", "-i", "-q", "-l"}, 0,
                  {{"interactive_tag", "interactive"}, {"lsvtrprt_output_type", "colon"},
                   {"lsvtrprt_display_type", "long_list"}},
                  {}},
        TableCase{"the first layout ends the table", kv::lsvtrprt_options, {"lsvtrprt", "-v", "-s"}, -1, {},
                  {nls_message(423), nls_message(332, "-s")}},
        TableCase{"changer settings", kv::chvtrprt_options, {"chvtrprt", "-a", "-c", "Pat", "-R"}, 0,
                  {{"adpt_or_pri_tag", "adapter"}, {"adpt_contact_name", "Pat"}, {"reset_adapter", "reset"}}, {}},
        TableCase{"changer value missing", kv::chvtrprt_options, {"chvtrprt", "-t"}, -1, {},
                  {nls_message(325, "kestrovane", "-t")}}),
    [](const auto& info) {
      // googletest accepts only letters, digits and underscores in these names, so "-d without
      // value" becomes "_d_without_value". Names must also stay distinct after the replacement, so
      // two cases may not differ in punctuation alone.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(AppCore, OptionSearchMatchesByPrefix) {
  Args a({"prog", "-display", ":0", "-dev", "x"});
  // The text asked for may be just the start of a word: "-d" stops at "-display" in position 1,
  // while "-dev" passes that word and matches at 3. Tables with flags sharing a beginning depend
  // on this order.
  EXPECT_EQ(kv::find_option(&a.argc, a.argv(), "-d"), 1);
  EXPECT_EQ(kv::find_option(&a.argc, a.argv(), "-dev"), 3);
  EXPECT_EQ(kv::find_option(&a.argc, a.argv(), "-z"), -1);
  Args b({"-d", "prog"});
  EXPECT_EQ(kv::find_option(&b.argc, b.argv(), "-d"), -1) << "argv[0] is never an option";
}

TEST_F(AppCore, OptionValuesAndWhatIsTakenOut) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> value;
    std::vector<std::string> left;
  };
  // The value may be the next word or be joined to the flag. A next word starting with a dash is
  // not taken as the value: "-S -x" yields none, yet -S itself is removed and -x stays.
  const Case cases[] = {
      {{"p", "-S", "host", "x"}, "host", {"p", "x"}},
      {{"p", "-Shost", "x"}, "host", {"p", "x"}},
      {{"p", "-S", "-x"}, std::nullopt, {"p", "-x"}},
      {{"p", "-S"}, std::nullopt, {"p"}},
  };
  for (const Case& c : cases) {
    // Peeking and taking each get their own copy, so the check that peeking removes nothing cannot
    // be upset by the removal.
    Args peek(c.argv);
    EXPECT_EQ(kv::peek_option_value(&peek.argc, peek.argv(), "-S"), c.value);
    EXPECT_EQ(peek.left(), c.argv) << "peek removes nothing";
    Args a(c.argv);
    EXPECT_EQ(kv::take_option_value(&a.argc, a.argv(), "-S"), c.value);
    EXPECT_EQ(a.left(), c.left);
    // The closing null pointer has to move down with the remaining words, since code walking argv
    // may stop at it instead of counting.
    EXPECT_EQ(a.argv()[a.argc], nullptr);
  }
}

TEST_F(AppCore, PrinterAddressSyntax) {
  struct Case {
    const char* text;
    const char* host;
    const char* read;
    const char* write;
    std::optional<std::string> name;
  };
  // The part after the first colon stays with the host, so "host1:2" is kept whole, but an empty
  // one is dropped with its colon: "host::read" gives host and the read name. Missing or empty
  // community parts fall back to "vorneh", as in "host:1::w", where only the write name is set. An
  // empty last part counts as no name.
  const Case cases[] = {
      {"host1", "host1", "vorneh", "vorneh", std::nullopt},
      {"host1:2", "host1:2", "vorneh", "vorneh", std::nullopt},
      {"host:1::w", "host:1", "vorneh", "w", std::nullopt},
      {"host::read", "host", "read", "vorneh", std::nullopt},
      {"h:1:r:w:Front desk", "h:1", "r", "w", "Front desk"},
      {"h:1:r:w:", "h:1", "r", "w", std::nullopt},
  };
  for (const Case& c : cases) {
    kv::printer_address a = kv::parse_printer_address(c.text);
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.read_community, c.read) << c.text;
    EXPECT_EQ(a.write_community, c.write) << c.text;
    EXPECT_EQ(a.name, c.name) << c.text;
  }
  // An overlong community is cut to the limit, not refused: 100 characters go in and COMMUNITY_MAX
  // come out.
  kv::printer_address longer = kv::parse_printer_address("h:1:" + std::string(100, 'r'));
  EXPECT_EQ(longer.read_community.size(), kv::COMMUNITY_MAX);
}

TEST_F(AppCore, PersonalityFromProgramName) {
  struct Case {
    const char* name;
    int index;
    int x;
  };
  // A leading x asks for the X display and is not part of the name looked up: xlsvtrque gives
  // index 10 with the request set, and xkestrovane gives index 0.
  const Case cases[] = {{"kestrovane", 0, 0}, {"lsvtrprt", 1, 0}, {"vtrprt", 3, 0},      {"mkvtrdev", 4, 0},
                        {"xlsvtrque", 10, 1}, {"mkbootp", 12, 0}, {"xkestrovane", 0, 1}};
  for (const Case& c : cases) {
    // All names share one test, so SetUp runs once. Without this reset the X request or the
    // messages of one name would carry over to the next.
    reset_all();
    Args a({c.name});
    kv::select_program(a.argv());
    EXPECT_EQ(kv::program_index(), c.index) << c.name;
    EXPECT_EQ(kv::getXRequested(), c.x) << c.name;
  }
  // Refused in turn are a known name with extra letters, an x with nothing behind it, an empty
  // name, and a known name in the wrong case. The empty one matters because the name table holds
  // an empty entry that must not count as a match.
  for (const char* bad : {"lsvtrqueue", "x", "", "Kestrovane"}) {
    reset_all();
    Args a({bad});
    try {
      kv::select_program(a.argv());
      ADD_FAILURE() << bad << " was accepted";
    } catch (const exit_called& e) {
      EXPECT_EQ(e.code, -1);
    }
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
    EXPECT_EQ(kvtest::hooks().messages[0].text, nls_message(384, bad));
  }
}

TEST_F(AppCore, ProgramNameTable) {
  // The positions are part of the contract: select_program yields such an index and other code
  // passes it to set_program, so inserting a name would shift every later tool.
  const char* const* t = kv::program_names();
  EXPECT_STREQ(t[11], "rmvtrque");
  EXPECT_STREQ(t[13], "");
  EXPECT_STREQ(t[16], "4.6");
}

// The option interpreter's messages name the program first, as a catalog text written to their
// arguments expects.
TEST_F(AppCore, OptionMessagesNameTheProgramFirst) {
  // Index 4 is mkvtrdev, so the text must start with that name instead of the kestrovane seen in
  // the table cases.
  kv::set_program(4);
  Args a({"mkvtrdev", "-c", "-d"});
  EXPECT_EQ(kv::apply_option_table(&a.argc, a.argv(), kv::mkvtrdev_options()), -1);
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  // Spelled out in full on purpose: an expectation built with nls_message would not reveal a
  // program name and flag placed in the wrong order by the text itself.
  EXPECT_EQ(kvtest::hooks().messages[0].text, "mkvtrdev: ERROR: The flag -d needs an argument.\n");
}

}  // namespace
}  // namespace appcore
