// The option list, names and spool paths, the answers writer and the tag-file reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "fields_fixture.h"
#include "nls/nls.h"
#include "fields/options.h"
#include "fields/tagfile.h"
#include "test_root.h"

namespace kv {
namespace {

using kvtest::choice_field;
using kvtest::codes;
using kvtest::info_field;
using kvtest::items;
using kvtest::menu;
using kvtest::number_field;
using kvtest::reset_hooks;
using kvtest::text_field;

// Entries act as a stack for each name: adding puts a new one in front, a lookup sees the newest,
// and taking it uncovers the older one. The list belongs to the process, not to the test, so the
// test empties it at both ends.
TEST(FieldsOptions, NewestEntryWins) {
  free_options();
  EXPECT_EQ(get_option("a"), "");
  // A lookup returns a reference, so an absent name still needs an object that outlives the call.
  // Comparing addresses, not texts, shows that every miss here gives the same one.
  const std::string* shared = &get_option("a");
  EXPECT_EQ(&get_option("other"), shared);  // one shared empty text
  EXPECT_EQ(take_option("a"), "");

  EXPECT_EQ(add_option("a", "1"), 1);
  EXPECT_EQ(add_option("a", "2"), 1);
  EXPECT_EQ(add_option("b", ""), 1);
  EXPECT_EQ(get_option("a"), "2");
  EXPECT_EQ(take_option("a"), "2");
  EXPECT_EQ(get_option("a"), "1");
  // Setting replaces where adding would stack. The list holds a=1 and an empty b here; a becomes 3
  // in place and c is new, which makes three entries. If setting had stacked a second a, the count
  // would be four.
  EXPECT_EQ(set_option("a", "3"), 1);
  EXPECT_EQ(set_option("c", "4"), 1);
  EXPECT_EQ(option_list().size(), 3u);
  EXPECT_EQ(option_list().front().name, "c");  // newest first
  EXPECT_EQ(get_option("a"), "3");
  free_options();
  EXPECT_TRUE(option_list().empty());
}

TEST(FieldsNames, SafeNamesAndSpoolPaths) {
  // An accepted name stays a single path component and cannot be read as a command option. A dot
  // at the front or inside is fine, but the names "." and "..", a slash, a leading dash, blanks
  // and control characters (0x7f included) are refused.
  struct Case {
    const char* name;
    int safe;
  } cases[] = {
      {"lp1", 1}, {"my_queue-2", 1}, {".hidden", 1}, {"a.b", 1},
      {"", 0}, {".", 0}, {"..", 0}, {"a/b", 0}, {"../x", 0}, {"-d", 0},
      {"a b", 0}, {"a\tb", 0}, {"a\nb", 0}, {"a\x7f", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_name(c.name), c.safe) << c.name;

  kvtest::TestRoot root;
  EXPECT_EQ(spool_root(), root.at("/usr/spool/kestrovane"));
  EXPECT_EQ(vir_device_path("lp1"), root.at("/usr/spool/kestrovane/vir_devices/lp1"));
  EXPECT_EQ(vir_queue_dir("q1"), root.at("/usr/spool/kestrovane/vir_queues/q1"));
  // A queue has a directory of its own, and its file in there is the name with a dot in front: q1
  // gives vir_queues/q1/.q1. A device is a plain file directly in vir_devices.
  EXPECT_EQ(vir_queue_path("q1"), root.at("/usr/spool/kestrovane/vir_queues/q1/.q1"));
  // The path functions check the name themselves and return no path for a refused one. Joined
  // blindly, ".." would lead out of vir_devices to the spool root.
  EXPECT_EQ(vir_device_path(".."), std::nullopt);
  EXPECT_EQ(vir_queue_path("a/b"), std::nullopt);

  reset_hooks();
  EXPECT_EQ(check_safe_name("ok"), 1);
  EXPECT_EQ(check_safe_name("-rf"), 0);
  // Two names were checked and one code is recorded, so an accepted name shows no message.
  EXPECT_EQ(codes(), (std::vector<std::string>{"IVN"}));
}

class FieldsTagFile : public testing::Test {
 protected:
  void SetUp() override {
    // Recorded messages outlive a test, so they are cleared before each one. Tests that compare
    // the codes rely on starting from an empty record.
    reset_hooks();
    ::mkdir(root.at("/spool").c_str(), 0755);
  }
  // The entries of the spool directory: a failed write leaves no temporary file behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // The iterator leaves out "." and ".." but does return other names that begin with a dot, so a
    // hidden leftover would be seen as well. Its order is unspecified, hence the sort before
    // comparing.
    for (const auto& e : std::filesystem::directory_iterator(root.at("/spool"))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  kvtest::TestRoot root;
};

// A queue form: nested menus, every field kind, a tag shared by two fields.
node_ptr queue_form() {
  // Tests reach fields by position: 0 queue_name, 1 ds_list, 2 the note, 3 the options menu, 4 the
  // second queue_name. So printer_desc is item 1 of item 3. The choice starts at index 1, "ps".
  return menu("top", items(text_field("queue_name", 14, 3, "", "q1"), choice_field("ds_list", {"automatic", "ps"}, 1),
                           info_field("note", "not written"),
                           menu("options", items(number_field("copies", 0, 1, 99, 2), text_field("printer_desc", 40, 31),
                                                 text_field("", 5, 3, "", "x"))),
                           text_field("queue_name", 14, 3, "", "other")));
}

// Of seven fields, four give a line. The information line and the field without a tag are skipped,
// and the second queue_name is dropped because the first field of a tag has already been written.
TEST_F(FieldsTagFile, WritesEachTaggedFieldOnceInOrder) {
  node_ptr form = queue_form();
  const std::string path = root.at("/spool/.q1");
  ASSERT_EQ(write_answers(path, form.get()), 0);
  EXPECT_EQ(root.read("/spool/.q1"), "queue_name=q1\nds_list=ps\ncopies=2\nprinter_desc=\n");
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected mode is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(entries(), (std::vector<std::string>{".q1"}));
}

TEST_F(FieldsTagFile, WritesTheEditingValues) {
  node_ptr form = queue_form();
  // Only current changes; saved still points at "ps". The file must say "automatic", so the writer
  // takes the values being edited, unlike get_node_value, which reads the saved choice.
  kvtest::sclist_of(kvtest::item(form.get(), 1))->current = 0;  // chosen, not yet committed
  kvtest::string_of(kvtest::item(kvtest::item(form.get(), 3), 1))->current = "Laser on floor 2";
  ASSERT_EQ(write_answers(root.at("/spool/q"), form.get()), 0);
  EXPECT_EQ(root.read("/spool/q"), "queue_name=q1\nds_list=automatic\ncopies=2\nprinter_desc=Laser on floor 2\n");
}

TEST_F(FieldsTagFile, RoundTrip) {
  node_ptr form = queue_form();
  const std::string path = root.at("/spool/q");
  ASSERT_EQ(write_answers(path, form.get()), 0);
  std::vector<tag_line> lines;
  ASSERT_EQ(read_tag_file(path, lines), 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].tag, "ds_list");
  EXPECT_EQ(lines[1].value, "ps");
  EXPECT_EQ(lines[3].tag, "printer_desc");
  // An empty value is kept as a line with a tag and no text, so the reader can tell it from a tag
  // that is missing.
  EXPECT_EQ(lines[3].value, "");

  // Loading replaces the whole option list and does not merge into it, so an entry from before the
  // load must be gone afterwards.
  add_option("stale", "x");
  ASSERT_EQ(load_tag_file(path), 0);
  EXPECT_EQ(get_option("stale"), "");
  EXPECT_EQ(get_option("queue_name"), "q1");
  EXPECT_EQ(get_option("copies"), "2");
  free_options();

  // A hand-edited file that repeats a tag: the first line counts, as for read_tag_value.
  root.write("/spool/dup", "queue_name=q1\ndevice_name=first\ndevice_name=second\n");
  ASSERT_EQ(load_tag_file(root.at("/spool/dup")), 0);
  // A lookup returns the newest entry, so adding the lines simply in file order would give
  // "second". The loader has to make the first line win despite that.
  EXPECT_EQ(get_option("device_name"), "first");
  free_options();
}

TEST_F(FieldsTagFile, ControlCharactersAreRefusedAndNothingIsWritten) {
  root.write("/spool/q", "queue_name=q1\npdd=good\n");
  // A newline inside a value would start a line of its own, and the reader would then take
  // "pdd=evil" as a separate tag. Carriage return, tab and bell are refused in the same way.
  for (const char* bad : {"x\npdd=evil", "x\rpdd=evil", "tab\there", "bell\a"}) {
    reset_hooks();
    node_ptr form = queue_form();
    kvtest::string_of(kvtest::item(kvtest::item(form.get(), 3), 1))->current = bad;
    EXPECT_EQ(write_answers(root.at("/spool/q"), form.get()), -1);
    EXPECT_EQ(codes(), (std::vector<std::string>{"Q_D_I"}));
    EXPECT_EQ(root.read("/spool/q"), "queue_name=q1\npdd=good\n");  // the old file stands
    EXPECT_EQ(entries(), (std::vector<std::string>{"q"}));
  }
  reset_hooks();
  node_ptr form = queue_form();
  EXPECT_EQ(write_answers(root.at("/spool/new"), queue_form().get()), 0);
  // Here the very first field is bad and the target does not exist yet. A refusal must not leave
  // even an empty file at that path.
  kvtest::string_of(kvtest::item(form.get(), 0))->current = "q1\nds_list=x";
  EXPECT_EQ(write_answers(root.at("/spool/fresh"), form.get()), -1);
  EXPECT_FALSE(root.exists("/spool/fresh"));
}

TEST_F(FieldsTagFile, BadTagsAndLongLinesAreRefused) {
  // The reader splits at the first equals sign, so "a=b=v" would come back as tag a with value
  // "b=v". Such a tag is refused when writing.
  node_ptr eq = menu("m", items(text_field("a=b", 5, 3, "", "v")));
  EXPECT_EQ(write_answers(root.at("/spool/f"), eq.get()), -1);
  node_ptr long_value = menu("m", items(text_field("t", 2000, 3)));
  // The limit applies to the whole line: 1021 characters plus "t=" and the newline make 1024 and
  // are refused, 1020 make 1023 and pass. The field itself would allow 2000, so its own length is
  // not what stops the value.
  kvtest::string_of(kvtest::item(long_value.get(), 0))->current = std::string(1021, 'a');  // 1024 with "t=" and "\n"
  EXPECT_EQ(write_answers(root.at("/spool/f"), long_value.get()), -1);
  kvtest::string_of(kvtest::item(long_value.get(), 0))->current = std::string(1020, 'a');
  EXPECT_EQ(write_answers(root.at("/spool/f"), long_value.get()), 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"Q_D_I", "Q_D_I"}));
}

TEST_F(FieldsTagFile, WriteCommunityMakesAPrivateFile) {
  node_ptr form = menu("d", items(text_field("device_name", 10, 3, "", "lp1"),
                                  text_field("write_net_host_comm", 20, 3, "", "secret")));
  const std::string path = root.at("/spool/lp1");
  // The old file is created with mode 0644 on purpose: a form with write_net_host_comm must end up
  // as 0600, so neither the old mode nor the umask default may carry over.
  root.write("/spool/lp1", "device_name=lp1\n", 0644);
  ASSERT_EQ(write_answers(path, form.get()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(root.read("/spool/lp1"), "device_name=lp1\nwrite_net_host_comm=secret\n");
}

TEST_F(FieldsTagFile, OtherTopNodesAndEmptyMenus) {
  // The writer needs a menu at the top. A single field and a null pointer are both refused with a
  // message, and no file is made.
  node_ptr field = text_field("t");
  EXPECT_EQ(write_answers(root.at("/spool/f"), field.get()), -1);
  EXPECT_EQ(write_answers(root.at("/spool/f"), nullptr), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"Q_D_I", "Q_D_I"}));
  EXPECT_EQ(kvtest::hooks().messages[0].text, "Unknown pointer to parameter values: 5 is not valid");
  EXPECT_FALSE(root.exists("/spool/f"));

  // A menu in which nothing has a tag is no error: the write succeeds and produces an empty file.
  node_ptr untagged = menu("m", items(text_field("", 5, 3, "", "v"), info_field("i", "x")));
  ASSERT_EQ(write_answers(root.at("/spool/f"), untagged.get()), 0);
  EXPECT_EQ(root.read("/spool/f"), "");
}

TEST_F(FieldsTagFile, UnwritableDirectory) {
  reset_hooks();
  node_ptr form = queue_form();
  EXPECT_EQ(write_answers(root.at("/no/such/dir/q"), form.get()), -1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"Q_D_I"}));
  // The message names the path the caller asked for. Building the expected text through
  // nls_message keeps the test independent of the catalogue's wording.
  EXPECT_EQ(kvtest::last_text(), nls_message(243, root.at("/no/such/dir/q")));
}

TEST(FieldsTagText, Parsing) {
  // bad_line counts from 1 and is 0 when the whole text parses. The row with a NUL gives its
  // length, 4 bytes for "a=1\n" and 6 for the rest, because a plain C string would end at the NUL
  // and hide it.
  struct Case {
    std::string text;
    int bad_line;
    size_t lines;
  } cases[] = {
      {"a=1\nb=\nc=x=y\n", 0, 3},
      {"a=1", 0, 1},                          // a last line without its newline
      {"", 0, 0},
      {"a=1\n\nb=2\n", 0, 2},                 // empty lines are passed over
      {"a=1\nnoequals\n", 2, 0},
      {"=value\n", 1, 0},
      {std::string("a=1\nb=x\0y\n", 10), 2, 0},
      {"t=" + std::string(1020, 'v') + "\n", 0, 1},  // 1023 with the newline
      {"t=" + std::string(1021, 'v') + "\n", 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<tag_line> lines;
    EXPECT_EQ(parse_tag_text(c.text, lines), c.bad_line) << c.text.substr(0, 40);
    // The number of lines is compared only for texts that parse; the 0 in the refused rows is
    // never checked.
    if (!c.bad_line) {
      EXPECT_EQ(lines.size(), c.lines) << c.text.substr(0, 40);
    }
  }
  std::vector<tag_line> lines;
  ASSERT_EQ(parse_tag_text("a=1\nc=x=y\n", lines), 0);
  EXPECT_EQ(lines[1].tag, "c");
  EXPECT_EQ(lines[1].value, "x=y");
}

TEST_F(FieldsTagFile, ReaderMessages) {
  std::vector<tag_line> lines;
  EXPECT_EQ(read_tag_file(root.at("/spool/missing"), lines), -1);
  EXPECT_EQ(read_tag_file(root.at("/spool"), lines), -1);  // a directory
  root.write("/spool/bad", "device_name=lp1\ngarbage\n");
  EXPECT_EQ(read_tag_file(root.at("/spool/bad"), lines), -1);
  // The first line of the bad file is well formed, yet the caller gets nothing: a file is taken
  // whole or not at all.
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(codes(), (std::vector<std::string>{"Show_V", "Show_V", "Show_V"}));
  EXPECT_EQ(kvtest::last_text(), nls_message(279, root.at("/spool/bad"), 2));

  root.write("/spool/huge", std::string(2 * 1024 * 1024, 'a'));
  EXPECT_EQ(read_tag_file(root.at("/spool/huge"), lines), -1);

  // A failed load still empties the option list. The earlier entry is gone, and device_name from
  // the good first line was not added.
  add_option("kept", "no");
  EXPECT_EQ(load_tag_file(root.at("/spool/bad")), -1);
  EXPECT_TRUE(option_list().empty());
}

}  // namespace
}  // namespace kv
