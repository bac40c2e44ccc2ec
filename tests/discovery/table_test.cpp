// The printer table and database file.
#include <gtest/gtest.h>

#include <string>

#include "discovery/settings.h"
#include "discovery/table.h"
#include "test_root.h"

namespace {

// Covers the in-memory printer table and the text around it: the fixed-column line, sorting and
// searching by key, the text output and the reading of a database file. Table and settings are
// global, so the fixture resets both before and after each test, with no_lookups switched on in
// between. A line from format_printer_line() is also used as input for read_printer_db(), which
// ties the written format to the one read back.
struct TableTest : ::testing::Test {
  void SetUp() override {
    kv::qv_settings() = kv::discovery_settings{};
    kv::qv_settings().no_lookups = true;
    kv::printer_table().clear();
  }
  void TearDown() override {
    kv::qv_settings() = kv::discovery_settings{};
    kv::printer_table().clear();
  }
};

TEST_F(TableTest, LineHasTheFixedColumns) {
  std::string line = kv::format_printer_line("10.0.0.5", '1', "vorneh", "vorneh", kv::adapter_type_names[7], "prn5",
                                             "Optical Printer");
  // Each field is padded to its width and followed by one blank: the address to 16 (8 + 8), each
  // community to 10 (6 + 4), the type to 20 (12 + 8) and the host name to 35 (4 + 31). The model
  // comes last and is not padded.
  std::string want = std::string("10.0.0.5") + std::string(8, ' ') + " 1 vorneh" + std::string(4, ' ') + " vorneh" +
                     std::string(4, ' ') + " Caboril Kesh" + std::string(8, ' ') + " prn5" + std::string(31, ' ') +
                     " Optical Printer\n";
  EXPECT_EQ(line, want);
}

TEST_F(TableTest, KeysSortByReversedAddressBytesThenPort) {
  ASSERT_EQ(kv::printer_table_add("10.0.0.2", 1, "r", "w", 7, std::string("b"), "m"), 1);
  ASSERT_EQ(kv::printer_table_add("10.0.1.1", 1, "r", "w", 7, std::string("a"), "m"), 1);
  ASSERT_EQ(kv::printer_table_add("10.0.0.1", 2, "r", "w", 7, std::string("d"), "m"), 1);
  ASSERT_EQ(kv::printer_table_add("10.0.0.1", 1, "r", "w", 7, std::string("c"), "m"), 1);
  // Malformed text and the broadcast address are refused with 0 and leave no entry, as the list of
  // four keys below confirms.
  EXPECT_EQ(kv::printer_table_add("bogus", 1, "r", "w", 7, std::nullopt, "m"), 0);
  EXPECT_EQ(kv::printer_table_add("255.255.255.255", 1, "r", "w", 7, std::nullopt, "m"), 0);
  // A repeated key keeps its place and takes the new values.
  ASSERT_EQ(kv::printer_table_add("10.0.0.2", 1, "r2", "w2", 5, std::string("b2"), "m2"), 1);
  auto& t = kv::printer_table();
  std::vector<std::string> order;
  // The port was added as the number 1 or 2, but the key holds the character '1' or '2'.
  for (const auto& e : t) order.push_back(e.address_text + "/" + static_cast<char>(e.key.port));
  EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.1/1", "10.0.0.1/2", "10.0.1.1/1", "10.0.0.2/1"}))
      << "the 32-bit value of the network bytes read little-endian orders the keys";
  // Starts at a value that is neither an index nor the -1 of an empty table, so the search has to
  // set it.
  int idx = -2;
  kv::kv_adapter k{1, {10, 0, 0, 2}, '1'};
  EXPECT_EQ(kv::printer_table_search(k, idx), 1);
  EXPECT_EQ(t[static_cast<size_t>(idx)].read_community, "r2");
  EXPECT_STREQ(t[static_cast<size_t>(idx)].type_name, "JetDirect");
}

TEST_F(TableTest, SearchInEmptyTableGivesMinusOne) {
  int idx = 5;
  EXPECT_EQ(kv::printer_table_search(kv::kv_adapter{1, {1, 2, 3, 4}, '1'}, idx), 0);
  EXPECT_EQ(idx, -1);
}

TEST_F(TableTest, AdapterKindOutputIsTheFirstEntrysTypeNumber) {
  // An empty table gives no text at all, not even a newline. Two ports of one address later give a
  // single line.
  EXPECT_EQ(kv::printer_table_text(true), "");
  kv::printer_table_add("10.0.0.7", 2, "r", "w", 20, std::string("h"), "m");
  kv::printer_table_add("10.0.0.7", 1, "r", "w", 20, std::string("h"), "m");
  EXPECT_EQ(kv::printer_table_text(true), "20\n");
}

TEST_F(TableTest, NetworkTextLosesItsControlCharacters) {
  // Each control character, escape and delete included, becomes one blank, so the length stays the
  // same; the printable rest of the escape sequence remains.
  EXPECT_EQ(kv::clean_network_text("a\nb\rc\x1b[2Jd\x7f"), "a b c [2Jd ");
}

TEST_F(TableTest, ReadingTheDatabaseReportsBadLinesAndKeepsTheRest) {
  kvtest::TestRoot root;
  const std::string good = kv::format_printer_line("10.0.0.5", '1', "pub", "priv", "Caboril Kesh", "prn5", "Optical Printer");
  root.write("/db", "# 10.0.0.9 1 a b\n\n" + good +
                        "10.0.0.9\n10.0.0.9 12 a b\n10.0.0.9 1\n10.0.0.9 1 a\n10.0.0.8 a x y\nnot.an.address 1 a b\n");
  testing::internal::CaptureStderr();
  ASSERT_EQ(kv::read_printer_db(root.at("/db")), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Missing the printer port on line 4\n"
            "\nInvalid port specified on line 5\n"
            "Missing the community name on line 6\n"
            "Missing the set community name on line 7\n");
  auto& t = kv::printer_table();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].address_text, "10.0.0.5");
  EXPECT_EQ(t[0].key.port, '1');
  EXPECT_EQ(t[0].read_community, "pub");
  EXPECT_EQ(t[0].write_community, "priv");
  EXPECT_EQ(t[0].model, "10.0.0.5") << "with -I the name given to the server is the address";
  EXPECT_EQ(t[1].key.port, 'a');
}

TEST_F(TableTest, UnreadableDatabaseIsMessage785) {
  testing::internal::CaptureStderr();
  // A file that cannot be opened gives -1, whereas bad lines in a readable file still give 0.
  EXPECT_EQ(kv::read_printer_db("/nonexistent/db"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open /nonexistent/db\n");
}

}  // namespace
