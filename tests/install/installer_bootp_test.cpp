// BOOTP entries appended to the host's table under a private root.
#include <sys/stat.h>

#include "install/bootp.h"
#include "nodes/node.h"
#include "test_hooks.h"
#include "test_root.h"

#include <gtest/gtest.h>

namespace {

// Checks how entries are added to /etc/bootptab under a private root, and that a refusal leaves
// the table as it was. The constructor clears the recorded messages, installs a resolver that
// needs no network and writes a one-line template. The tests then call the entry writer or the
// line formatter and compare the table, the return value or the last message code. The resolver is
// set outside the object, so the destructor has to take it away again.
class BootpTest : public ::testing::Test {
 protected:
  BootpTest() {
    kvtest::reset_hooks();
    kv::detail::set_host_resolver({[](std::string_view name) -> std::optional<kv::resolved_host> {
                                     if (name == "ps1" || name == "ps10") return kv::resolved_host{std::string(name), {10, 0, 0, static_cast<uint8_t>(name == "ps1" ? 5 : 50)}};
                                     return std::nullopt;
                                   },
                                   [](const std::array<uint8_t, 4>&) -> std::optional<kv::resolved_host> { return std::nullopt; }});
    root.write("/usr/kestrovane/etc/bootptab", "# template\n");
    ::mkdir(root.at("/etc").c_str(), 0755);
  }
  ~BootpTest() override { kv::detail::set_host_resolver({}); }

  std::string table() const { return root.read("/etc/bootptab"); }
  std::string last_code() const {
    // back() on an empty vector is undefined, so having no message reads as an empty code.
    return kvtest::hooks().messages.empty() ? "" : kvtest::hooks().messages.back().code;
  }

  kvtest::TestRoot root;
};

TEST_F(BootpTest, EntryAppendedToTheTemplateCopy) {
  ASSERT_EQ(kv::write_bootp_entry("ps1", "1", "0800091A2B3C", "10.0.0.1", "255.255.255.0"), 0);
  // The gateway is passed before the subnet mask but written after it.
  EXPECT_EQ(table(), "# template\n\nps1:ht=1:ha=0800091A2B3C:ip=10.0.0.5:sm=255.255.255.0:gw=10.0.0.1:\n");
  EXPECT_TRUE(kvtest::hooks().messages.empty());
}

TEST_F(BootpTest, DuplicatesByEntryName) {
  // The ps10 entry continues on a second line after its backslash. Its name starts with ps1, so a
  // prefix match would refuse the first ps1 entry below.
  root.write("/etc/bootptab", "# ps1 was here once\nps10:ht=1:ha=0800091A2B3D:ip=10.0.0.50:\\\n  :sm=255.0.0.0:\n", 0640);
  // A longer name and a comment do not count; the same name does.
  ASSERT_EQ(kv::write_bootp_entry("ps1", "1", "0800091A2B3C", "", ""), 0);
  const std::string once = table();
  EXPECT_EQ(kv::write_bootp_entry("ps1", "1", "0800091A2B3C", "", ""), -1);
  EXPECT_EQ(last_code(), "duplicateBootpEntry");
  EXPECT_EQ(kv::write_bootp_entry("ps10", "1", "0800091A2B3D", "", ""), -1);
  EXPECT_EQ(table(), once);
  struct stat st {};
  ASSERT_EQ(::stat(root.at("/etc/bootptab").c_str(), &st), 0);
  // Appending must keep the mode the table already had, here 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(BootpTest, RefusedValuesLeaveTheTableAlone) {
  root.write("/etc/bootptab", "old\n");
  // Each row breaks one value: an unknown host, 11 hex digits instead of 12, a G among the digits,
  // a colon that would start another field, a line break that would start another entry, and a
  // mask that is no address.
  struct Case {
    const char *host, *ht, *ha, *gw, *sm, *code;
  } cases[] = {
      {"nohost", "1", "0800091A2B3C", "", "", "invalidHostname"},
      {"ps1", "1", "0800091A2B3", "", "", "bootpValue"},
      {"ps1", "1", "0800091A2B3G", "", "", "bootpValue"},
      {"ps1", "1:hd=/x", "0800091A2B3C", "", "", "bootpValue"},
      {"ps1", "1", "0800091A2B3C", "10.0.0.1\nevil:ip=1.2.3.4:", "", "bootpValue"},
      {"ps1", "1", "0800091A2B3C", "", "not-a-mask", "bootpValue"},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that last_code() cannot return the code of the row before.
    kvtest::reset_hooks();
    EXPECT_EQ(kv::write_bootp_entry(c.host, c.ht, c.ha, c.gw, c.sm), -1) << c.ht << c.ha << c.gw;
    EXPECT_EQ(last_code(), c.code) << c.ht << c.ha << c.gw;
  }
  EXPECT_EQ(table(), "old\n");
}

TEST_F(BootpTest, NoTableAndNoTemplate) {
  ::unlink(root.at("/usr/kestrovane/etc/bootptab").c_str());
  EXPECT_EQ(kv::write_bootp_entry("ps1", "1", "0800091A2B3C", "", ""), -1);
  EXPECT_EQ(last_code(), "cantOpenBootp");
  EXPECT_FALSE(root.exists("/etc/bootptab"));
}

TEST_F(BootpTest, LineTooLongIsRefused) {
  // Only the name differs between the two calls, 1000 characters against one, so the refusal comes
  // from the length.
  EXPECT_FALSE(kv::format_bootp_line(std::string(1000, 'h'), "1", "0800091A2B3C", "1.2.3.4", "", ""));
  EXPECT_TRUE(kv::format_bootp_line("h", "1", "0800091A2B3C", "1.2.3.4", "", ""));
}

}  // namespace
