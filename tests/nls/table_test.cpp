// The built-in table: complete, unique keys, safe formats, and the documented texts unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "nls/nls.h"
#include "test_root.h"

namespace {

const std::set<int> kReserved = {608, 609, 666, 676, 2645, 2646, 2647, 2648, 2649, 2650, 2652, 2653, 2654, 2655};

// Unescapes the body of a C string literal as the record file holds it.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      default: out += s[i]; break;
    }
  }
  return out;
}

TEST(NlsTable, EveryNumberFilledOnceWithAUniqueKey) {
  kv::nls_init_table();
  const kv::msg_entry* t = kv::nls_table();
  EXPECT_EQ(t[0].key, nullptr);
  std::set<std::string> keys;
  for (int n = kv::NLS_FIRST; n <= kv::NLS_LAST; ++n) {
    if (kReserved.count(n)) {
      EXPECT_EQ(t[n].key, nullptr) << n;
      EXPECT_STREQ(kv::nls_default_text(n), "") << n;  // an empty slot is "", never null
      continue;
    }
    ASSERT_NE(t[n].key, nullptr) << n;
    ASSERT_NE(t[n].text, nullptr) << n;
    EXPECT_TRUE(keys.insert(t[n].key).second) << "duplicate key " << t[n].key;
    // Every text is data the formatter can take apart: no %n, no malformed conversion.
    EXPECT_TRUE(kv::nls_conversions(t[n].text).has_value()) << n << " " << t[n].text;
  }
  EXPECT_STREQ(kv::nls_default_text(0), "");
  EXPECT_STREQ(kv::nls_default_text(2902), "");
  EXPECT_STREQ(kv::nls_key(-1), "");
}

TEST(NlsTable, OwnNumbersAndLookups) {
  kv::nls_init_table();
  EXPECT_STREQ(kv::nls_key(1), "NLSFirstValue");
  EXPECT_STREQ(kv::nls_default_text(1), "");
  EXPECT_STREQ(kv::nls_key(2), "NLSErrorMsgNotOpened");
  EXPECT_STREQ(kv::nls_key(3), "NLSCannotFindMessage");
  EXPECT_STREQ(kv::nls_key(2901), "NLSLastValue");
  EXPECT_STREQ(kv::nls_default_text(2901), "");

  EXPECT_EQ(kv::nls_number_by_name("NLSLastValue"), 2901);
  EXPECT_EQ(kv::nls_number_by_name("GENBigError"), 219);
  EXPECT_EQ(kv::nls_number_by_name("NoSuchKey"), 0);
  EXPECT_EQ(kv::nls_number_by_name(""), 0);  // reserved slots have no key to match
  EXPECT_EQ(kv::nls_number_by_text("Unknown program: %s\n"), 384);
  EXPECT_EQ(kv::nls_number_by_text(""), 1);  // the first empty text
  EXPECT_EQ(kv::nls_number_by_text("no such text"), 0);

  EXPECT_EQ(kv::nls_strcmp(nullptr, nullptr), 0);
  EXPECT_GT(kv::nls_strcmp(nullptr, "a"), 0);
  EXPECT_LT(kv::nls_strcmp("a", nullptr), 0);
  EXPECT_EQ(kv::nls_strlen(nullptr), 0u);
}

TEST(NlsTable, KeysOfTheCatalogModules) {
  // A few keys from every corner of the table, including those a module fills for another prefix.
  struct {
    int n;
    const char* key;
  } cases[] = {
      {4, "CATSadapter"}, {74, "CATSwritefailed"}, {75, "DDDAbsPathLog"}, {2391, "TDDFaxModemConf"},
      {2556, "NLSCurrentLevel"}, {2560, "NLSMaxDotCountCurrentDotCount"}, {781, "NPAINITQueSetting"},
      {2565, "BHLPInkBLACK"}, {2651, "KVEnterBrowserPath"}, {805, "PDD0Inches"}, {2900, "PDDEnvelope"},
      {2184, "STAWrongTonerInstalled"}, {2436, "UPDLnoDataInFile"}, {2870, "DDDFirstEcppParallel"},
  };
  for (const auto& c : cases) EXPECT_STREQ(kv::nls_key(c.n), c.key) << c.n;
}

TEST(NlsTable, DocumentedTextsAreKeptByteForByte) {
  std::ifstream in(kvtest::source_dir() + "/scripts/dev/quoted_texts.tsv");
  ASSERT_TRUE(in) << "record of documented texts missing";
  kv::nls_init_table();
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    int n = std::stoi(line.substr(0, tab));
    EXPECT_EQ(kv::nls_default_text(n), unescape(line.substr(tab + 1))) << n;
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

}  // namespace
