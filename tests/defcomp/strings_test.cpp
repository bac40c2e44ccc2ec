// String routines shared with the print path, and the errno texts of the tools.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "defcomp/defstr.h"
#include "defcomp/toolmsg.h"

namespace {

using kv::join_separated;
using kv::replace_text;
using kv::replace_with_char;
using kv::text_between;

// Pins down the exact results of the string routines and the errno texts. Joining, replacing and
// extracting return an optional, which is empty when a result is too long or a marker is missing.
// The list helpers work in place on one vector, which passes through them in the order sort, uniq,
// remove. Functions that print take a FILE pointer, so the tests hand them a memory stream and
// compare the bytes.
TEST(DefStrings, JoinSeparatedRemovesEverySeparator) {
  EXPECT_EQ(join_separated("a, b, c", ' '), "a,b,c");
  EXPECT_EQ(join_separated("   ", ' '), "");
  EXPECT_EQ(join_separated("A,B,,C", ','), "ABC");
  // The limit is the result's, not the input's.
  EXPECT_TRUE(join_separated(std::string(9000, ' ') + "x", ' ').has_value());
  // One character above the limit gives no value; exactly the limit, below, still does.
  EXPECT_FALSE(join_separated(std::string(kv::DEFSTR_JOIN_MAX + 1, 'x'), ' ').has_value());
  EXPECT_TRUE(join_separated(std::string(kv::DEFSTR_JOIN_MAX, 'x'), ' ').has_value());
}

TEST(DefStrings, ReplaceText) {
  struct Case {
    const char* text;
    const char* marker;
    const char* replacement;
    const char* want;
  } cases[] = {
      {"${27}&l$${pcl_copies}X", "$${pcl_copies}", "3", "${27}&l3X"},
      {"$${x}+$${x}", "$${x}", "${4}", "${4}+${4}"},  // every occurrence
      {"abc", "z", "y", "abc"},
      {"aaa", "aa", "b", "ba"},  // scanning goes on after the replacement
      {"abc", "", "y", "abc"},   // an empty marker changes nothing
      {"xx", "x", "xx", "xxxx"},
  };
  // Replaced text is not scanned again: each x in xx becomes xx once, which gives xxxx.
  for (const auto& c : cases) EXPECT_EQ(replace_text(c.text, c.marker, c.replacement), c.want) << c.text;
  // Doubling 200 characters would give 400, which is refused, while 255 characters still fit.
  EXPECT_FALSE(replace_text(std::string(200, 'a'), "a", "bb").has_value());
  EXPECT_EQ(replace_text(std::string(255, 'a'), "b", "c")->size(), 255u);
}

TEST(DefStrings, TextBetween) {
  EXPECT_EQ(text_between("a$${x+1}b", "$${", "}"), "x+1");
  EXPECT_EQ(text_between("{}", "{", "}"), "");
  EXPECT_EQ(text_between("a}b{c}d}", "{", "}"), "c");  // the end after the start
  EXPECT_FALSE(text_between("no start here}", "{", "}").has_value());
  EXPECT_FALSE(text_between("{no end", "{", "}").has_value());
  EXPECT_FALSE(text_between("{" + std::string(256, 'x') + "}", "{", "}").has_value());
}

TEST(DefStrings, ReplaceWithChar) {
  EXPECT_EQ(replace_with_char("a<NL>b<NL>", "<NL>", '\n'), "a\nb\n");
  // The length 3 is needed because a string built from the bare literal would stop at the NUL and
  // hold only a.
  EXPECT_EQ(replace_with_char("abc", "b", '\0'), std::string("a\0c", 3));
}

TEST(DefStrings, SortUniqAndNoneEntries) {
  std::vector<std::string> v = {"b", "a", "install_queue()", "b", "nonesuch", "c", "a"};
  kv::sort_strings(v, v.size());
  EXPECT_EQ(v, (std::vector<std::string>{"a", "a", "b", "b", "c", "install_queue()", "nonesuch"}));
  // Sorting has put equal strings next to each other; equal strings that lie apart are not covered
  // here.
  kv::uniq_strings(v);
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "c", "install_queue()", "nonesuch"}));
  kv::remove_none_entries(v);
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "c"}));

  // Only the first n are sorted; bytes compare unsigned.
  std::vector<std::string> w = {"z", "\xe9", "a", "0"};
  // The 0 would sort first but lies outside the first three. As a signed char \xe9 would be
  // negative and come before a.
  kv::sort_strings(w, 3);
  EXPECT_EQ(w, (std::vector<std::string>{"a", "z", "\xe9", "0"}));
}

TEST(DefStrings, PrintSortedStrings) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  kv::print_sorted_strings({"a", "b"}, f);
  // Closing flushes the stream and makes buf and len valid; the buffer then belongs to the caller,
  // who frees it.
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len), "\nArray Sorted in ascending order:\n\ta\n\tb\n");
  free(buf);
}

TEST(ToolMessages, ErrnoTextsByName) {
  EXPECT_STREQ(kv::sys_err_text(ENOENT), " No such file or directory \n");
  EXPECT_STREQ(kv::sys_err_text(ENOTDIR), " Not a directory\n");
  // Numbered differently here than where the texts come from.
  EXPECT_STREQ(kv::sys_err_text(ECONNREFUSED), " Connection refused \n");
  EXPECT_STREQ(kv::sys_err_text(ENAMETOOLONG), " File name too long \n");
  EXPECT_STREQ(kv::sys_err_text(EDEADLK), " Deadlock condition. \n");
  EXPECT_STREQ(kv::sys_err_text(0), " unknown error\n");
  EXPECT_STREQ(kv::sys_err_text(-5), " unknown error\n");
  EXPECT_STREQ(kv::sys_err_text(EKEYEXPIRED), " unknown error\n");

  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  kv::sys_err_msg(EACCES, f);
  std::fclose(f);
  // The number is formatted from EACCES, so the test holds whatever value the platform gives it.
  EXPECT_EQ(std::string(buf, len), "\nerrno = " + std::to_string(EACCES) + ":\t Permission denied \n");
  free(buf);
}

}  // namespace
