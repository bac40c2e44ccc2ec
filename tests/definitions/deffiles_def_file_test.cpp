// The definition-file reader and the printer-type table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls/nls.h"
#include "definitions/def_file.h"
#include "test_hooks.h"
#include "test_root.h"

namespace {

using kv::def_array;

// Tests the definition reader in layers: raw text, then files on disk, then the printer-type table
// that is built from printers.def. Each test has its own root and starts with no recorded messages
// and nothing cached. Failures are observed through the messages that the hooks collect, in the
// order they were shown. The table is loaded when it is first used, so a test writes its file
// before the first lookup.
class DefFile : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
  }
  // A table loaded from this root would otherwise still be cached when the next test starts.
  void TearDown() override { kv::detail::reset_def_files_for_tests(); }

  // The short codes of the messages shown so far.
  std::vector<std::string> codes() const {
    std::vector<std::string> c;
    for (auto& m : kvtest::hooks().messages) c.push_back(m.code);
    return c;
  }
  kvtest::TestRoot root;
};

// One input with its expected outcome; items is compared only when ok is true.
struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  std::vector<std::string> items;  // without the end marker
};

TEST_F(DefFile, ParsesTheBraceBlock) {
  // Comments nest by depth. In the case with a brace, the first close mark ends only the inner
  // comment, so the brace after it is still hidden; the second ends the outer one and the next
  // brace opens the block. The last case passes its length of 9 so that the bytes after the NUL
  // are part of the input.
  const ParseCase cases[] = {
      {"plain", "{ \"a\" \"b c\" }", true, {"a", "b c"}},
      {"text between strings ignored", "x { \"a\", junk\n \"b\" } trailing \"z\"", true, {"a", "b"}},
      {"string spans lines", "{\"a\nb\"}", true, {"a\nb"}},
      {"empty string is an item", "{\"\" \"x\"}", true, {"", "x"}},
      {"comment before block holds a quoted word", "/* \"q\" { */ { \"a\" }", true, {"a"}},
      {"comment inside block hides strings", "{ \"a\" /* \"hidden\" */ \"b\" }", true, {"a", "b"}},
      {"nested comments with a brace", "/* /* { */ { */ { \"a\" }", true, {"a"}},
      {"nested comment two deep inside block", "{ /* /* \"x\" */ \"y\" */ \"a\" }", true, {"a"}},
      {"quote outside block is plain text", "\" { \"a\" }", true, {"a"}},
      {"second brace is plain text", "{ { \"a\" }", true, {"a"}},
      {"close mark without open comment skipped", "{ */ \"a\" }", true, {"a"}},
      {"file ending in the brace", "{\"a\"}", true, {"a"}},
      {"braces inside strings", "{ \"}{\" }", true, {"}{"}},
      {"no block", "\"a\" \"b\"", false, {}},
      {"block never closed", "{ \"a\"", false, {}},
      {"unterminated last string runs over the brace", "{ \"a\" \"b }\n", false, {}},
      {"block inside an unclosed comment", "/* { \"a\" }", false, {}},
      {"empty text", "", false, {}},
      {"text ends at a NUL", std::string("{ \"a\" \0 }", 9), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<def_array> got = kv::parse_def_text(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (!c.ok) continue;
    std::vector<std::string> want = c.items;
    // The reader ends its array with an empty string. An empty item looks the same, so {"" "x"}
    // must give three elements: empty, x, empty.
    want.emplace_back();
    EXPECT_EQ(*got, want);
  }
}

TEST_F(DefFile, ReadsFilesUpToTheSizeLimit) {
  // Exactly the limit is read; one byte more is refused with message 775.
  std::string body = "{\"a\"}";
  // The padding follows the closing brace, so only the size can decide between the two files.
  std::string exact = body + std::string(kv::DEF_FILE_MAX - body.size(), ' ');
  root.write("/f/exact.def", exact);
  root.write("/f/big.def", exact + " ");
  auto ok = kv::read_def_file(root.at("/f/exact.def"));
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0], "a");
  EXPECT_TRUE(kvtest::hooks().messages.empty());

  EXPECT_FALSE(kv::read_def_file(root.at("/f/big.def")));
  ASSERT_EQ(codes(), std::vector<std::string>{"GenGui too big"});
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(775, root.at("/f/big.def")));
  // Besides the short code, the numbered text and the message type are part of what the user sees
  // and are fixed here.
  EXPECT_EQ(kvtest::hooks().messages[0].type, 6);
}

TEST_F(DefFile, ReportsUnreadableAndCorruptFiles) {
  root.write("/f/bad.def", "{ \"a\" \"b }");
  const std::string missing = root.at("/f/none.def");
  const std::string dir = root.at("/f");

  EXPECT_FALSE(kv::read_def_file(missing));
  EXPECT_FALSE(kv::read_def_file(dir));  // a directory is not a definition file
  EXPECT_FALSE(kv::read_def_file(root.at("/f/bad.def")));
  EXPECT_FALSE(kv::read_def_file(""));
  // Four reads give three messages: the empty path fails without one.
  EXPECT_EQ(codes(), (std::vector<std::string>{"Can't open file", "Can't open file", "GenGui is corrupt"}));
  EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(777, missing));
  EXPECT_EQ(kvtest::hooks().messages[2].text, kv::nls_message(776, root.at("/f/bad.def")));
}

TEST_F(DefFile, NoCacheTracesACorruptParse) {
  kvtest::hooks().nocache = 1;
  root.write("/f/bad.def", "no block here");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(kv::read_def_file(root.at("/f/bad.def")));
  std::string out = testing::internal::GetCapturedStdout();
  // Only a fragment is looked for, so the rest of the trace may change freely.
  EXPECT_NE(out.find("array == NULL"), std::string::npos);
}

TEST_F(DefFile, DirectoriesFollowTheRoot) {
  EXPECT_EQ(kv::pixmap_dir(), root.path() + "/usr/kestrovane/etc/pixmap");
  EXPECT_EQ(kv::icons_dir(), root.path() + "/usr/kestrovane/etc/pixmap/icons");
  EXPECT_EQ(kv::printer_types_path(), root.path() + "/usr/kestrovane/etc/pixmap/printers.def");
}

// Adds a writer for the type table to the fixture. The file may be written again in the middle of
// a test, which the retry test uses.
class PrinterTypes : public DefFile {
 protected:
  void types(const std::string& text) { root.write("/usr/kestrovane/etc/pixmap/printers.def", text); }
};

TEST_F(PrinterTypes, LoadsTypesInFileOrder) {
  // The first string is the number of entries to read, so the fourth line is ignored. Each entry
  // is a model code, a directory and three icon names, separated by spaces or tabs; words after
  // the fifth are dropped.
  types("/* types */ { \"3\"\n"
        "  \"8 lx8 lx8_ok lx8_err lx8_down\"\n"
        "  \"9   cx9\tcx9_ok cx9_err cx9_down extra words\"\n"
        "  \"8 other a b c\"\n"
        "  \"77 ignored beyond the count x\" }");
  auto& t = kv::printer_types();
  ASSERT_EQ(t.count, 3);
  EXPECT_EQ(t.entries[0].dir, kv::pixmap_dir() + "/lx8");
  EXPECT_EQ(t.entries[1].icon2, "cx9_down");
  EXPECT_EQ(kv::printer_type_known(9), 1);
  EXPECT_EQ(kv::printer_type_known(77), 0);
  // The first of two entries with one model code wins; only the low 16 bits count.
  EXPECT_STREQ(kv::printer_type_dir(8), (kv::pixmap_dir() + "/lx8").c_str());
  // 8 + 0x10000 is 65544, whose low 16 bits are 8 again, so entry 0 is found.
  EXPECT_EQ(kv::printer_type_index(t, 8 + 0x10000), 0);
  EXPECT_EQ(kv::printer_type_index(t, 10), -1);
  EXPECT_EQ(kv::printer_type_dir(10), nullptr);
  EXPECT_EQ(kv::printer_type_icon(10, 0), nullptr);
  // State 0 takes the first icon and 1 the second; the other values tried, 255 and -1 among them,
  // fall to the third.
  const std::pair<int, const char*> icons[] = {{0, "lx8_ok"}, {1, "lx8_err"}, {2, "lx8_down"}, {255, "lx8_down"}, {-1, "lx8_down"}};
  for (auto [state, name] : icons) EXPECT_STREQ(kv::printer_type_icon(8, state), name) << state;
  EXPECT_TRUE(kvtest::hooks().messages.empty());
}

TEST_F(PrinterTypes, CorruptTablesLeaveItEmpty) {
  // One character more than a word may have, so the limit itself is tested from above.
  const std::string long_word(kv::PRINTER_TYPE_WORD_MAX + 1, 'w');
  // Each table breaks one rule. 65536 is the first code that no longer fits in 16 bits, and a
  // count must be positive and covered by the lines that follow.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"count larger than the lines", "{ \"3\" \"8 a b c d\" \"9 a b c d\" }"},
      {"line of four words", "{ \"2\" \"8 a b c d\" \"9 a b c\" }"},
      {"count zero", "{ \"0\" \"8 a b c d\" }"},
      {"count not a number", "{ \"two\" \"8 a b c d\" }"},
      {"negative count", "{ \"-2\" \"8 a b c d\" }"},
      {"model code not a number", "{ \"1\" \"x8 a b c d\" }"},
      {"model code beyond 16 bits", "{ \"1\" \"65536 a b c d\" }"},
      {"empty line string", "{ \"2\" \"\" \"8 a b c d\" }"},
      {"word of 1024 characters", "{ \"1\" \"8 " + long_word + " b c d\" }"},
      {"huge count", "{ \"4000000000\" \"8 a b c d\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages and table are cleared for each case, so that a result belongs to the text just
    // written.
    kvtest::reset_hooks();
    kv::detail::reset_def_files_for_tests();
    types(c.text);
    EXPECT_EQ(kv::printer_type_known(8), 0);
    EXPECT_EQ(kv::printer_types().count, 0);
    ASSERT_FALSE(codes().empty());
    // A failed load is tried again at the next use, so several messages may have come in by now;
    // only the first is compared.
    EXPECT_EQ(codes()[0], "Corrupt Printer Types File");
    EXPECT_EQ(kvtest::hooks().messages[0].text, kv::nls_message(780, kv::printer_types_path()));
  }
}

TEST_F(PrinterTypes, AFailedLoadIsRetriedAtTheNextUse) {
  types("{ \"3\" \"8 a b c d\" }");
  EXPECT_EQ(kv::printer_type_known(8), 0);
  EXPECT_EQ(kv::printer_type_known(8), 0);
  // Two lookups give two messages, which shows that a failure is not remembered.
  EXPECT_EQ(codes().size(), 2u);  // read and reported at each lookup
  types("{ \"1\" \"8 a b c d\" }");
  // The corrected file is picked up without a reset in between.
  EXPECT_EQ(kv::printer_type_known(8), 1);
  EXPECT_EQ(kv::printer_types().count, 1);
}

TEST_F(PrinterTypes, MissingFileGivesAnEmptyTable) {
  EXPECT_EQ(kv::printer_type_known(8), 0);
  EXPECT_EQ(codes(), std::vector<std::string>{"Can't open file"});
}

// Needs no fixture, because the names are fixed and no file is read. Kinds outside 0 to 3 give
// null.
TEST(PortKindIcon, NamesTheFourKinds) {
  EXPECT_STREQ(kv::port_kind_icon(0), "blank");
  EXPECT_STREQ(kv::port_kind_icon(1), "unidi");
  EXPECT_STREQ(kv::port_kind_icon(2), "bidi");
  EXPECT_STREQ(kv::port_kind_icon(3), "bidi_esc");
  EXPECT_EQ(kv::port_kind_icon(4), nullptr);
  EXPECT_EQ(kv::port_kind_icon(-1), nullptr);
}

}  // namespace
