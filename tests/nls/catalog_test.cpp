// Catalog opening and lookup with real gencat catalogs in a private installation root.
#include <gtest/gtest.h>
#include <nl_types.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/paths.h"
#include "nls/nls.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

// Catalog source: an override, an empty text, texts whose conversions differ from the
// built-in ones, and one whose flags differ but whose arguments match.
const char* kSource =
    "$quote \"\n"
    "$set 1\n"
    "12 \"Hello from the catalog\\n\"\n"
    "5 \"\"\n"
    "384 \"Programm %d unbekannt\\n\"\n"
    "219 \"%s %s %n\"\n"
    "301 \"Speicherfehler in %-8s Zeile %5d\\n\"\n";

class NlsCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LANG");
    unsetenv("LC_MESSAGES");
    kv::detail::nls_reset_for_tests();
    kvtest::reset_hooks();
  }
  void TearDown() override {
    kv::detail::nls_reset_for_tests();
    unsetenv("LANG");
    unsetenv("LC_MESSAGES");
  }

  // Builds <root>/usr/kestrovane/etc/catalogs/<lang>/Kestrovane.cat with gencat.
  void make_catalog(const std::string& lang) {
    std::string dir = "/usr/kestrovane/etc/catalogs/" + lang;
    root_.write(dir + "/Kestrovane.msg", kSource);
    auto r = kvtest::run_program({KV_GENCAT, root_.at(dir + "/Kestrovane.cat"), root_.at(dir + "/Kestrovane.msg")});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string path_for(const std::string& lang) const {
    return root_.at("/usr/kestrovane/etc/catalogs/" + lang + "/Kestrovane.cat");
  }

  kvtest::TestRoot root_;
};

TEST_F(NlsCatalog, OpenCatalogTextsAreUsedOnlyWhenSafe) {
  make_catalog("C");
  EXPECT_EQ(kv::nls_open_catalog(1), 1);
  EXPECT_EQ(kv::nls_get_catalog(), 1);
  EXPECT_TRUE(kvtest::hooks().messages.empty());

  EXPECT_EQ(kv::nls_message(12), "Hello from the catalog\n");
  // An empty catalog text falls back to the built-in one.
  EXPECT_EQ(kv::nls_message(5), kv::nls_default_text(5));
  // Other conversions than the built-in text's: the built-in text is used.
  EXPECT_EQ(kv::nls_message(384, "kvfoo"), "Unknown program: kvfoo\n");
  EXPECT_EQ(kv::nls_message(219, "prog"), "\n\nprog:  ERROR\n");
  // Same arguments with other flags: the catalog text is fine.
  EXPECT_EQ(kv::nls_message(301, "a.c", 7), "Speicherfehler in a.c      Zeile     7\n");
  // A number the catalog does not hold.
  EXPECT_EQ(kv::nls_message(2457), "No Help available.");
}

TEST_F(NlsCatalog, MissingCatalogIsReportedOnceAndNeverRetried) {
  EXPECT_EQ(kv::nls_open_catalog(1), 0);
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  const auto& m = kvtest::hooks().messages[0];
  EXPECT_EQ(m.type, 6);
  EXPECT_EQ(m.code, "Catalogue Not Opened.");
  EXPECT_EQ(m.detail, "");
  EXPECT_EQ(m.text, "WARNING: Cannot open message catalog:\n\t" + path_for("C") +
                        "\nContinuing with fallback messages.\n");
  EXPECT_EQ(kv::nls_get_catalog(), -1);

  // The catalog appearing later changes nothing for this run.
  make_catalog("C");
  EXPECT_EQ(kv::nls_open_catalog(1), 0);
  EXPECT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kv::nls_message(12), kv::nls_default_text(12));
}

TEST_F(NlsCatalog, DirectoryInPlaceOfTheCatalogCountsAsMissing) {
  ASSERT_EQ(mkdir(root_.at("/usr/kestrovane/etc/catalogs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root_.at("/usr/kestrovane/etc/catalogs/C").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path_for("C").c_str(), 0755), 0);
  EXPECT_EQ(kv::nls_open_catalog(1), 0);
  EXPECT_EQ(kvtest::hooks().messages.size(), 1u);
}

TEST_F(NlsCatalog, NoReportWhenNotAskedFor) {
  EXPECT_EQ(kv::nls_open_catalog(0), 0);
  EXPECT_TRUE(kvtest::hooks().messages.empty());
}

TEST_F(NlsCatalog, LanguageChoice) {
  struct {
    const char* lang;         // nullptr: unset
    const char* lc_messages;  // nullptr: unset
    const char* want;
  } cases[] = {
      {nullptr, nullptr, "C"},
      {"", nullptr, "C"},
      {nullptr, "de_DE", "de_DE"},
      {"fr_FR.UTF-8", "de_DE", "fr_FR.UTF-8"},  // LANG comes first
      {"", "de_DE", "C"},                        // an empty LANG is set, and means C
      {"de_DE.UTF-8@euro", nullptr, "de_DE.UTF-8@euro"},
      {"../../../../tmp/x", nullptr, "C"},
      {"de/DE", nullptr, "C"},
      {"..", nullptr, "C"},
      {"de..DE", nullptr, "C"},
      {".", nullptr, "C"},
      {"de DE", nullptr, "C"},
      {"de_DE;rm", nullptr, "C"},
      {nullptr, "../x", "C"},
  };
  for (const auto& c : cases) {
    if (c.lang) setenv("LANG", c.lang, 1); else unsetenv("LANG");
    if (c.lc_messages) setenv("LC_MESSAGES", c.lc_messages, 1); else unsetenv("LC_MESSAGES");
    kv::detail::nls_reset_for_tests();
    EXPECT_EQ(kv::nls_language(), c.want) << (c.lang ? c.lang : "(unset)");
  }
}

TEST_F(NlsCatalog, UnsafeLanguageCannotReachACatalogOutsideTheTree) {
  // A catalog planted where a crafted LANG would lead must never be opened.
  std::string outside = root_.at("/planted");
  root_.write("/planted/Kestrovane.msg", kSource);
  auto r = kvtest::run_program({KV_GENCAT, outside + "/Kestrovane.cat", outside + "/Kestrovane.msg"});
  ASSERT_EQ(r.status, 0) << r.err;
  setenv("LANG", "../../../../planted", 1);
  kv::detail::nls_reset_for_tests();
  EXPECT_EQ(kv::nls_open_catalog(1), 0);
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_NE(kvtest::hooks().messages[0].text.find(path_for("C")), std::string::npos);
  EXPECT_EQ(kv::nls_message(12), kv::nls_default_text(12));
}

TEST_F(NlsCatalog, LanguageSelectsTheCatalogDirectory) {
  make_catalog("de_DE");
  setenv("LANG", "de_DE", 1);
  kv::detail::nls_reset_for_tests();
  EXPECT_EQ(kv::nls_catalog_path(), path_for("de_DE"));
  EXPECT_EQ(kv::nls_open_catalog(1), 1);
  EXPECT_EQ(kv::nls_message(12), "Hello from the catalog\n");
  kv::nls_close_catalog();
  EXPECT_EQ(kv::nls_get_catalog(), 0);
  EXPECT_EQ(kv::nls_message(12), kv::nls_default_text(12));
}

TEST_F(NlsCatalog, BuiltCatalogHoldsEveryBuiltInTextUnchanged) {
  // The build makes the C catalog from the table; gencat's quoting must not alter any text.
  std::string built = kvtest::stage_dir() + "/usr/kestrovane/etc/catalogs/C/Kestrovane.cat";
  ASSERT_TRUE(std::filesystem::exists(built)) << built;
  nl_catd cat = catopen(built.c_str(), 0);
  ASSERT_NE(cat, reinterpret_cast<nl_catd>(-1));
  kv::nls_init_table();
  const kv::msg_entry* t = kv::nls_table();
  static const char missing[] = "\x01missing";
  for (int n = kv::NLS_FIRST; n <= kv::NLS_LAST; ++n) {
    const char* got = catgets(cat, 1, n, missing);
    if (!t[n].text) {
      EXPECT_EQ(got, missing) << n;
    } else {
      EXPECT_STREQ(got, t[n].text) << n;
    }
  }
  catclose(cat);
}

}  // namespace
