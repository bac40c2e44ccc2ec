// The description file: records, updates, refused line breaks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/desc.h"
#include "test_root.h"

namespace {

// Exercises the file of name=value lines that holds printer descriptions, inside a temporary
// installation root. The functions work on a chain of entries in memory: reading fills it,
// updating and taking change it, and writing puts it on disk. Because that chain outlives a single
// call, the fixture resets it before and after each test. The last tests cover record_description,
// which extracts a description from a definition text and stores it under the output's base name
// plus ".b".
constexpr const char* kDesc = "/usr/kestrovane/etc/pdd/bin/desc.file";

class DescFile : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::detail::reset_desc_for_tests();
    std::filesystem::create_directories(root.at("/usr/kestrovane/etc/pdd/bin"));
  }
  void TearDown() override { kv::detail::reset_desc_for_tests(); }
  // Counts whatever lies beside the description file, so a leftover temporary file shows up as a
  // count above 1.
  size_t files_in_dir() const {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(root.at("/usr/kestrovane/etc/pdd/bin"))) (void)e, ++n;
    return n;
  }
  kvtest::TestRoot root;
};

TEST_F(DescFile, PathIsInTheDefinitionDirectory) { EXPECT_EQ(kv::desc_file_path(), root.at(kDesc)); }

TEST_F(DescFile, ReadSplitsAtTheFirstEqualsSignAndSkipsOtherLines) {
  // Of these five lines only "no pair here" is dropped. An empty name and an empty value both
  // count as pairs, later equals signs belong to the value, and the last line needs no newline.
  root.write(kDesc, "laser.b=PCL laser = fast\nno pair here\n=empty name\ninkjet.b=\nlast.b=x");
  ASSERT_EQ(kv::read_desc_file(), 0);
  const kv::name_value_chain want = {
      {"laser.b", "PCL laser = fast"}, {"", "empty name"}, {"inkjet.b", ""}, {"last.b", "x"}};
  ASSERT_EQ(kv::desc_entries().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(kv::desc_entries()[i].name, want[i].name);
    EXPECT_EQ(kv::desc_entries()[i].value, want[i].value);
  }
  ASSERT_EQ(kv::read_desc_file(), 0);  // a second read does not double the chain
  EXPECT_EQ(kv::desc_entries().size(), want.size());
}

TEST_F(DescFile, UpdateReplacesOrAddsAndKeepsTheOthers) {
  root.write(kDesc, "a.b=first\nb.b=second\n");
  // An existing name keeps its place in the file with a new value, while an unknown name goes to
  // the end; the second "c.b" replaces the first instead of adding a line.
  ASSERT_EQ(kv::update_desc_file("a.b", "changed"), 0);
  ASSERT_EQ(kv::update_desc_file("c.b", "third"), 0);
  ASSERT_EQ(kv::update_desc_file("c.b", "third again"), 0);
  EXPECT_EQ(root.read(kDesc), "a.b=changed\nb.b=second\nc.b=third again\n");
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary file left behind

  EXPECT_EQ(kv::take_desc_entry("b.b"), "second");
  // Taking removes the entry from the chain, so a second take finds nothing. The file read back
  // after write_desc_file no longer has b.b.
  EXPECT_EQ(kv::take_desc_entry("b.b"), std::nullopt);
  EXPECT_EQ(kv::take_desc_entry("zzz"), std::nullopt);
  ASSERT_EQ(kv::write_desc_file(), 0);
  EXPECT_EQ(root.read(kDesc), "a.b=changed\nc.b=third again\n");
}

TEST_F(DescFile, UpdateCreatesAMissingFile) {
  ASSERT_EQ(kv::update_desc_file("new.b", "New printer"), 0);
  EXPECT_EQ(root.read(kDesc), "new.b=New printer\n");
  struct stat st;
  ASSERT_EQ(stat(root.at(kDesc).c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(DescFile, PairsThatWouldNotReadBackAreRefused) {
  root.write(kDesc, "a.b=first\n");
  // Written out, "x=y.b" with value "v" would read back as name "x" and value "y.b=v", and a
  // newline would split one pair into two lines. A carriage return is refused as well.
  for (auto [key, value] : {std::pair{"x=y.b", "v"}, {"x\n.b", "v"}, {"x.b", "two\nlines"}, {"x.b", "cr\r"}}) {
    EXPECT_EQ(kv::update_desc_file(key, value), -1) << key << " " << value;
  }
  EXPECT_EQ(root.read(kDesc), "a.b=first\n");
}

TEST_F(DescFile, FailedWriteLeavesTheOldFile) {
  root.write(kDesc, "a.b=first\n");
  ASSERT_EQ(kv::read_desc_file(), 0);
  // Removes the directory along with the file. Unlike a missing file, which an update creates, a
  // missing directory makes both calls return -1.
  std::filesystem::remove_all(root.at("/usr/kestrovane/etc/pdd"));
  EXPECT_EQ(kv::write_desc_file(), -1);
  EXPECT_EQ(kv::update_desc_file("a.b", "x"), -1);
}

TEST_F(DescFile, RecordDescriptionTakesTheLastDescriptionLine) {
  // The result is 1 when a description was stored and 0 otherwise. The value starts after the
  // first colon of the deciding line, with leading blanks skipped and trailing ones kept. That
  // line is the last one containing DESCRIPTION, so one without a colon cancels a good one before
  // it.
  struct {
    const char* name;
    const char* text;  // nullptr: no text file
    int result;
    std::optional<std::string> value;
  } cases[] = {
      {"comment line", "/* DESCRIPTION: HP LaserJet 4 */\nprinter {\n", 1, "HP LaserJet 4 */"},
      {"blanks after the colon skipped", "# DESCRIPTION:\t  Laser  \n", 1, "Laser  "},
      {"nothing after the colon", "# DESCRIPTION:\n", 1, ""},
      {"no newline at the end", "x\n# DESCRIPTION:Tail", 1, "Tail"},
      {"carriage return ends the value", "# DESCRIPTION: dos\r\n", 1, "dos"},
      {"the last line decides", "# DESCRIPTION: old\n# DESCRIPTION: new\n", 1, "new"},
      {"first colon of the line", "a:b DESCRIPTION: c\n", 1, "b DESCRIPTION: c"},
      {"last line without the colon stores nothing", "# DESCRIPTION: one\n# DESCRIPTION two\n", 0, std::nullopt},
      {"no description", "printer {\n}\n", 0, std::nullopt},
      {"lower case is not it", "# description: x\n", 0, std::nullopt},
      {"missing text", nullptr, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears both the chain and the file, or an entry from the case before would show up in cases
    // that expect no file.
    kv::detail::reset_desc_for_tests();
    std::filesystem::remove(root.at(kDesc));
    if (c.text) root.write("/defs/laser", c.text);
    EXPECT_EQ(kv::record_description(root.at("/defs/laser"), "/out/dir/laser"), c.result) << c.name;
    if (c.value)
      EXPECT_EQ(root.read(kDesc), "laser.b=" + *c.value + "\n") << c.name;
    else
      EXPECT_FALSE(root.exists(kDesc)) << c.name;
    // The case with no text relies on this file being gone.
    std::filesystem::remove(root.at("/defs/laser"));
  }
}

TEST_F(DescFile, RecordDescriptionKeepsTheOtherEntries) {
  root.write(kDesc, "inkjet.b=Ink\nlaser.b=Old\n");
  root.write("/defs/laser.txt", "# DESCRIPTION: New\n");
  // The key comes from the second argument, not from the name of the text file, and laser.b keeps
  // its position after inkjet.b.
  EXPECT_EQ(kv::record_description(root.at("/defs/laser.txt"), "laser"), 1);
  EXPECT_EQ(root.read(kDesc), "inkjet.b=Ink\nlaser.b=New\n");
}

}  // namespace
