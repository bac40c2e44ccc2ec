// The named validators (the flash-file ones are with the flash-file check).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "fields_fixture.h"
#include "fields/tagfile.h"
#include "fields/validators.h"
#include "test_root.h"

namespace kv {
namespace {

using kvtest::codes;
using kvtest::hooks;
using kvtest::reset_hooks;

// The codes must match exactly, in number and order; an empty list means the validator stayed
// silent, even when it refused. text is a bare pointer, so a path built at run time must be kept
// in a named string until the table has been run.
struct Case {
  const char* text;
  int accepted;
  std::vector<std::string> codes;  // the messages shown, in order
};

// Runs a validator over a table of inputs.
void check(const char* name, const std::vector<Case>& cases) {
  validator_fn fn = find_validator(name);
  // A failed ASSERT returns from this helper only; the calling test goes on with its next table.
  ASSERT_NE(fn, nullptr) << name;
  // The mode is read once and put back after every reset, so each row runs in the mode the test
  // chose before calling.
  const int mode = hooks().active_mode;
  for (const Case& c : cases) {
    reset_hooks();
    hooks().active_mode = mode;
    EXPECT_EQ(fn(c.text), c.accepted) << name << " \"" << c.text << "\"";
    EXPECT_EQ(codes(), c.codes) << name << " \"" << c.text << "\"";
  }
}

class FieldsValidators : public testing::Test {
 protected:
  void SetUp() override {
    init_validators();
    reset_hooks();
    // This stands in for the print system: q1 and lp0 exist, and every name asked about is
    // recorded in order. Tests use the record to prove which names were looked up at all.
    set_queue_known([this](const std::string& q) {
      asked.push_back(q);
      return queues.count(q) ? 1 : 0;
    });
    // With this resolver only "printer1" is known, and looking up an address always fails, so the
    // results do not depend on the machine's network.
    detail::set_host_resolver({[](std::string_view name) -> std::optional<resolved_host> {
                                 if (name == "printer1") return resolved_host{"printer1", {10, 0, 0, 7}};
                                 return std::nullopt;
                               },
                               [](const std::array<uint8_t, 4>&) -> std::optional<resolved_host> {
                                 return std::nullopt;
                               }});
  }
  // The queue lookup captures this fixture, which is destroyed after the test, so it has to be
  // removed here. The resolver and the mode would otherwise carry over into later tests as well.
  void TearDown() override {
    set_queue_known(nullptr);
    detail::set_host_resolver({});
    kvtest::hooks().active_mode = 0;
  }
  kvtest::TestRoot root;
  std::set<std::string> queues{"q1", "lp0"};
  std::vector<std::string> asked;
};

TEST_F(FieldsValidators, TableHasTwentyTwoNamesInOrder) {
  const validator_table& t = init_validators();
  EXPECT_EQ(t[0].name, "valid_queue_name()");
  EXPECT_EQ(t[10].name, "valid_ip()");
  EXPECT_EQ(t[21].name, "valid_Jopa_flash_file()");
  for (size_t i = 0; i < 22; ++i) EXPECT_NE(t[i].fn, nullptr) << i;
  // Slots past the 22 named validators must hold a null function.
  for (size_t i = 22; i < VALIDATOR_SLOTS; ++i) EXPECT_EQ(t[i].fn, nullptr) << i;
  // The parentheses are part of the name, so "valid_ip" without them finds nothing.
  EXPECT_EQ(find_validator("valid_ip"), nullptr);  // exact names only
  EXPECT_EQ(find_validator(""), nullptr);
  EXPECT_EQ(find_validator("valid_unknown()"), nullptr);
}

TEST_F(FieldsValidators, QueueNameOnlyWhileMakingAQueue) {
  // In mode 9 the validator accepts everything, even an empty or malformed name, and does not ask
  // about queues. The checks apply in mode 8.
  hooks().active_mode = 9;
  check("valid_queue_name()", {{"q1", 1, {}}, {"", 1, {}}, {"../x", 1, {}}});
  EXPECT_TRUE(asked.empty());
  hooks().active_mode = 8;
  // The form of the name is checked before the lookup, so only q2 and q1 are asked about. An empty
  // name is refused without a message, a malformed one with IVN, an existing queue with QIU.
  check("valid_queue_name()", {{"q2", 1, {}},
                               {"q1", 0, {"QIU"}},
                               {"", 0, {}},
                               {"../etc", 0, {"IVN"}},
                               {"-x", 0, {"IVN"}},
                               {"a b", 0, {"IVN"}},
                               {"..", 0, {"IVN"}},
                               {"q\n", 0, {"IVN"}}});
  // Unsafe names never reach the print system.
  EXPECT_EQ(asked, (std::vector<std::string>{"q2", "q1"}));
}

TEST_F(FieldsValidators, DeviceNameOnlyWhileMakingADevice) {
  root.write("/usr/spool/kestrovane/vir_devices/dev1", "device_name=dev1\n");
  hooks().active_mode = 5;
  check("valid_device_name()", {{"dev1", 1, {}}});
  hooks().active_mode = 4;
  check("valid_device_name()", {{"dev2", 1, {}}, {"dev1", 0, {"DIU"}}, {"", 0, {}}, {"a/b", 0, {"IVN"}}, {".", 0, {"IVN"}}});
  // The link points at nothing. A check that followed it would find no file and call the name
  // free, although the directory entry is already taken.
  ASSERT_EQ(::symlink("/nowhere", root.at("/usr/spool/kestrovane/vir_devices/dangling").c_str()), 0);
  check("valid_device_name()", {{"dangling", 0, {"DIU"}}});  // a path of any kind exists
}

TEST_F(FieldsValidators, AliasList) {
  hooks().active_mode = 8;
  // Elements are judged from left to right: a repeat gives DAN, a known queue QIU, a malformed or
  // empty element IVN. A comma at the very end is a case of its own and gives QIU, not IVN.
  check("valid_alias_list()", {{"", 1, {}},
                               {"a,b", 1, {}},
                               {"a,b,a", 0, {"DAN"}},
                               {"a,q1,b", 0, {"QIU"}},
                               {"a,b,", 0, {"QIU"}},    // message 537, after a and b were checked
                               {"a,,b", 0, {"IVN"}},
                               {"a,-rf", 0, {"IVN"}}});
  reset_hooks();
  hooks().active_mode = 8;
  // The table above has already filled the record, so it is emptied before the single call. That
  // call then shows x and y being looked up before the trailing comma causes the refusal.
  asked.clear();
  EXPECT_EQ(find_validator("valid_alias_list()")("x,y,"), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"x", "y"}));
  // In mode 10 the list is not examined, so even a repeated alias passes.
  hooks().active_mode = 10;
  check("valid_alias_list()", {{"a,a", 1, {}}});
}

TEST_F(FieldsValidators, PrinterHosts) {
  check("valid_printer_host()", {{"printer1", 1, {}},
                                 {"10.1.2.3", 1, {}},     // unresolvable addresses still name a host
                                 {"nosuchhost", 0, {"IPH"}},
                                 {"10.0.0.1 ; rm -rf /", 0, {"IPH"}},  // the resolver would take the address
                                 {"10.0.0.1\tx", 0, {"IPH"}},
                                 {"-printer1", 0, {"IPH"}},
                                 {"", 0, {}}});
  reset_hooks();
  find_validator("valid_printer_host()")("printer1");
  EXPECT_EQ(hooks().checked_hosts, 1);  // the resolved entry is handed on
  // This variant takes an empty text as "no host"; the other two rows give the same results as
  // above.
  check("valid_null_printer_host()", {{"", 1, {}}, {"printer1", 1, {}}, {"nosuchhost", 0, {"IPH"}}});
}

TEST_F(FieldsValidators, PrinterHostWithTheSystemResolver) {
  // An empty resolver pair brings back the system's own lookup, so this test needs a machine that
  // can resolve localhost.
  detail::set_host_resolver({});
  check("valid_printer_host()", {{"localhost", 1, {}}, {"127.0.0.1", 1, {}}});
}

TEST_F(FieldsValidators, Paths) {
  root.write("/files/regular", "x");
  ::mkdir(root.at("/files/dir").c_str(), 0755);
  // The paths are kept in local strings because the tables hold only pointers into them.
  const std::string reg = root.at("/files/regular"), dir = root.at("/files/dir");
  const std::string missing = root.at("/files/missing"), nodir = root.at("/nodir/new");
  check("valid_char_path()", {{"/dev/null", 1, {}},
                              {"", 0, {}},
                              {"dev/null", 0, {"NFP"}},
                              {"/dev/no-such-device", 0, {"DNE"}}});
  // The file exists and its path is absolute, but it is not a character device, so the code is NCS
  // and not DNE.
  check("valid_char_path()", {{reg.c_str(), 0, {"NCS"}}});
  check("valid_reg_file()", {{reg.c_str(), 1, {}}, {"", 0, {}}, {missing.c_str(), 0, {"FDNE"}}, {dir.c_str(), 0, {"FNRF"}}});
  // Three edge cases: a new name in an existing directory, which is accepted; a name below a
  // regular file, refused with NAD; and an existing directory written with a final slash, refused
  // with FNRF.
  const std::string new_in_dir = dir + "/newfile", under_file = reg + "/x", trailing = dir + "/";
  check("valid_reg_path()", {{"", 1, {}},
                             {reg.c_str(), 1, {}},
                             {new_in_dir.c_str(), 1, {}},
                             {"/tmp/kv-no-such-file", 1, {}},
                             {dir.c_str(), 0, {"FNRF"}},
                             {"/newfile", 0, {"NFP"}},
                             {"relative", 0, {"NFP"}},
                             {trailing.c_str(), 0, {"FNRF"}},
                             {nodir.c_str(), 0, {"DNE"}},
                             {under_file.c_str(), 0, {"NAD"}}});
}

TEST_F(FieldsValidators, PathEndingInSlashThatDoesNotExist) {
  const std::string p = root.at("/nothing/");
  // With nothing at that path the final slash leaves no file name, so the code is NFP. The
  // existing directory with a slash in the test above gives FNRF instead.
  check("valid_reg_path()", {{p.c_str(), 0, {"NFP"}}});
}

TEST_F(FieldsValidators, Admin) {
  // An empty name is reported as an unknown user, whereas several other validators refuse an empty
  // text silently.
  check("valid_admin()", {{"root", 1, {}}, {"kv-no-such-user-x", 0, {"UDNE"}}, {"", 0, {"UDNE"}}});
}

TEST_F(FieldsValidators, BannerFile) {
  root.write("/usr/kestrovane/etc/banners/standard", "");
  root.write("/usr/kestrovane/etc/banners/wide", "");
  const std::string absolute = root.at("/usr/kestrovane/etc/banners/wide");
  // A bare name is looked for in the banner directory, an absolute path is checked as it stands.
  // "." and ".." get the same three messages as an unknown name, although both exist as directory
  // entries.
  check("valid_banner_file()", {{"standard", 1, {}},
                                {absolute.c_str(), 1, {}},
                                {"/no/such/banner", 0, {"DNE"}},
                                {"other", 0, {"NFP", "NF", "NF"}},
                                {"..", 0, {"NFP", "NF", "NF"}},
                                {".", 0, {"NFP", "NF", "NF"}}});
}

TEST_F(FieldsValidators, BannerFileWithoutADirectory) {
  // The listing cannot be made: bare names are taken, but never one that would leave the directory.
  check("valid_banner_file()", {{"anything", 1, {}}, {"../../etc/passwd", 0, {"NFP"}}});
}

TEST_F(FieldsValidators, SmallRules) {
  check("valid_not_null()", {{"x", 1, {}}, {"", 0, {"EN"}}});
  check("valid_ip()", {{"10.0.0.1", 1, {}},
                       {"127.1", 1, {}},  // inet_addr's short forms
                       {"", 0, {}},
                       {"255.255.255.255", 0, {"IIPA"}},
                       {"10.0.0.256", 0, {"IIPA"}},
                       {"host", 0, {"IIPA"}},
                       {"10.0.0.1 junk", 0, {"IIPA"}},
                       {"10.0.0.1\nx", 0, {"IIPA"}}});
  // Exactly twelve hexadecimal digits in either case: eleven and thirteen are refused, and so is a
  // "g" among twelve characters.
  check("valid_hardware_addr()", {{"0800091a2b3c", 1, {}},
                                  {"0800091A2B3C", 1, {}},
                                  {"", 0, {}},
                                  {"0800091a2b3", 0, {"IHA"}},
                                  {"0800091a2b3c4", 0, {"IHA"}},
                                  {"0:bf=/x:hd=", 0, {"IHA"}},
                                  {"08000g1a2b3c", 0, {"IHA"}}});
}

TEST_F(FieldsValidators, QueueNameFreeWithTheSpoolerLpstat) {
  // Without a lookup function the question goes to the lpstat command under the test root. The
  // script below logs its arguments next to itself, so the test can see what was run.
  set_queue_known(nullptr);
  // An SVR4-style lpstat: a line with ERROR for an unknown queue, nothing for "quiet".
  root.write("/usr/bin/lpstat",
             "#!/bin/sh\n"
             "echo \"$@\" >> \"$(dirname \"$0\")/lpstat.log\"\n"
             "case \"$1\" in\n"
             "  -pq1) echo 'printer q1 is idle. enabled since Jan 1';;\n"
             "  -pquiet) ;;\n"
             "  *) echo \"UX:lpstat: ERROR: ${1#-p} is not a printer\";;\n"
             "esac\n",
             0755);
  // The answer is read from the output: a line without ERROR means the queue exists, while a line
  // with ERROR or no output at all means the name is free.
  EXPECT_EQ(queue_name_free("q1"), 0);
  EXPECT_EQ(queue_name_free("q2"), 1);
  EXPECT_EQ(queue_name_free("quiet"), 1);
  EXPECT_EQ(queue_name_free("x;id"), 1);      // one argument "-px;id", no shell
  EXPECT_EQ(queue_name_free("-x"), 1);        // never asked
  // Four calls were logged for five names. "-x" is missing because it was answered without running
  // the command, and "x;id" arrived whole as one argument.
  EXPECT_EQ(root.read("/usr/bin/lpstat.log"), "-pq1\n-pq2\n-pquiet\n-px;id\n");
  ::unlink(root.at("/usr/bin/lpstat").c_str());
  // If lpstat cannot be run, the name counts as free, even q1, which was taken a moment ago.
  EXPECT_EQ(queue_name_free("q1"), 1);  // the command cannot be run
}

}  // namespace
}  // namespace kv
