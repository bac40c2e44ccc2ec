// Node files: the reader on bytes built by hand from the format, the writer's exact bytes, a
// round trip over every record type, damaged files and a failed write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "defcomp/node_writer.h"
#include "nodes/node_file.h"
#include "test_root.h"

namespace kv {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Builds node file bytes straight from the format, without the writer.
struct file_bytes {
  // A std::string keeps its own length, so the many zero bytes of the 32-bit numbers do no harm.
  std::string b;
  // TruncationAtEveryByte uses these offsets to tell which cuts leave a good file.
  std::vector<size_t> ends;  // offsets after each whole node record

  // Numbers are stored low byte first: 13 becomes 0d 00 00 00. The conversion to unsigned gives
  // negative values defined bytes, so -4 becomes fc ff ff ff.
  file_bytes& i32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  // A text block is its length in bytes, the number of texts, then the texts, each followed by
  // "$$$". The length includes the separators but not the two numbers in front: "t" and "serial"
  // give (1 + 3) + (6 + 3) = 13 with a count of 2.
  file_bytes& texts(const std::vector<std::string>& t) {
    int32_t total = 0;
    for (const auto& s : t) total += static_cast<int32_t>(s.size() + 3);
    i32(total).i32(static_cast<int32_t>(t.size()));
    for (const auto& s : t) b += s + "$$$";
    return *this;
  }
  // Call this after a complete record and nowhere else. Records built by hand for the damaged
  // cases leave it out.
  file_bytes& end() {
    ends.push_back(b.size());
    return *this;
  }
  // label, tag, prompt, help, next, default, exclude, include, validation, p_code
  file_bytes& string_rec(const std::string& tag, const std::string& label = "L", const std::string& def = "d",
                         int32_t max = 8) {
    // The numbers after the texts are the valid type and the maximum length. In the file the
    // excluded characters "xy" come before the included "ab".
    return i32(REC_STRING).texts({label, tag, "P", "H", "N", def, "xy", "ab", "v()", "pc"}).i32(1).i32(max).end();
  }
  // label, tag, prompt, help, next, printer_code, validation
  file_bytes& number_rec(const std::string& tag) {
    // The numbers are default, decimal places, lowest, highest and number type. The printer code
    // comes before the validation function here, whereas a string record has them the other way
    // round.
    return i32(REC_NUMBER).texts({"L", tag, "P", "H", "N", "pcode", "valid()"}).i32(5).i32(1).i32(0).i32(10).i32(1).end();
  }
  file_bytes& sclist_rec(const std::string& tag, int32_t def, int32_t n, int32_t item_type = REC_LIST_ITEM) {
    // The default and the item count are written as given, even when they contradict each other,
    // so the damaged cases can use this builder too. Every item starts with a type word of its
    // own.
    i32(REC_SCLIST).texts({"L", tag, "P", "H"}).i32(def).i32(n);
    for (int32_t i = 0; i < n; ++i)
      i32(item_type).texts({"l" + std::to_string(i), "d", "v" + std::to_string(i), "pc", "none"});
    return end();
  }
  file_bytes& menu_rec(const std::string& tag, const std::vector<std::string>& names) {
    // A menu stores its items by name in a second text block, after the item count. Both come from
    // the same vector here; cases that need them to differ write the record by hand.
    return i32(REC_MENU).texts({"L", tag, "P", "H", "N"}).i32(static_cast<int32_t>(names.size())).texts(names).end();
  }
  file_bytes& ddd_rec(const std::string& tag, const std::string& transport) {
    return i32(REC_DDD).texts({tag, transport}).end();
  }
  file_bytes& pdd_rec(const std::string& tag) {
    // The three special characters are stored as 32-bit numbers after the eight texts.
    return i32(REC_PDD).texts({tag, "i", "bi", "m", "e", "s1", "s2", "s3"}).i32(1).i32(2).i32(3).end();
  }
};

node_ptr parse(const std::string& b) {
  // The size is passed along because zero bytes are ordinary data in this format.
  return read_nodes_buffer(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// Parses bytes that are expected to be refused; returns the message.
std::string refused(const std::string& b) {
  CaptureStderr();
  node_ptr n = parse(b);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(n, nullptr);
  return err;
}

// The reference points into the tree, so the node_ptr must outlive it; do not pass a temporary and
// keep the result.
const menu_node& top(const node_ptr& n) { return *node_payload<menu_node>(n.get()); }

TEST(NodeFileReader, ReadsTheFormatsExample) {
  // The length is given because the literal holds zero bytes and would otherwise end at the first
  // one. Type, block length and count take 12 bytes and the texts 13, which makes 25.
  std::string b("\x06\x00\x00\x00\x0d\x00\x00\x00\x02\x00\x00\x00t$$$serial$$$", 25);
  node_ptr n = parse(b);
  ASSERT_NE(n, nullptr);
  // The file holds a single DDD record and no menu. The reader puts a top menu of its own around
  // the records, and these fixed texts are that menu's.
  EXPECT_EQ(n->name, "The Top Menu");
  const menu_node& m = top(n);
  EXPECT_EQ(m.label, "wow");
  EXPECT_EQ(m.tag, "we");
  EXPECT_EQ(m.prompt, "did");
  EXPECT_EQ(m.help, "it!");
  EXPECT_EQ(m.next_ptr, "Really?");
  ASSERT_EQ(m.no_of_items, 1);
  // The item's name is the tag of its record, and it is this name that menus use to refer to it.
  EXPECT_EQ(m.items[0].name, "t");
  EXPECT_EQ(m.items[0].kind, NODE_DDD);
  const ddd_node* d = node_payload<ddd_node>(&m.items[0]);
  EXPECT_EQ(d->tag, "t");
  EXPECT_EQ(d->transport, "serial");
}

TEST(NodeFileReader, FieldsComeFromTheirOwnPlaces) {
  file_bytes f;
  // Within a record the texts differ from each other, so a field read from the wrong place shows
  // up. The menu names the first and third records and skips the second, so its item 1 must be the
  // top menu's item 2.
  f.string_rec("s").number_rec("n").sclist_rec("c", 1, 2).pdd_rec("p").menu_rec("m", {"s", "c"});
  node_ptr t = parse(f.b);
  ASSERT_NE(t, nullptr);
  const menu_node& m = top(t);
  ASSERT_EQ(m.no_of_items, 5);

  const string_node* s = node_payload<string_node>(&m.items[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->label, "L");
  EXPECT_EQ(s->tag, "s");
  EXPECT_EQ(s->prompt, "P");
  EXPECT_EQ(s->help, "H");
  EXPECT_EQ(s->next_ptr, "N");
  EXPECT_EQ(s->excludeCharSet, "xy");
  EXPECT_EQ(s->includeCharSet, "ab");
  EXPECT_EQ(s->validation_function, "v()");
  EXPECT_EQ(s->p_code, "pc");
  EXPECT_EQ(s->valid_type, 1);
  EXPECT_EQ(s->max_length, 8);
  // A string node that was just read has its default as the current text.
  EXPECT_EQ(s->current, "d");

  const number_node* n = node_payload<number_node>(&m.items[1]);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->printer_code, "pcode");
  EXPECT_EQ(n->validation_function, "valid()");
  EXPECT_EQ(n->default_number, 5);
  EXPECT_EQ(n->decimal_place, 1);
  EXPECT_EQ(n->max_range, 10);
  EXPECT_EQ(n->number_type, 1);

  const sclist_node* c = node_payload<sclist_node>(&m.items[2]);
  ASSERT_NE(c, nullptr);
  // The default item 1 in the file sets both the current and the saved choice.
  EXPECT_EQ(c->current, 1);
  EXPECT_EQ(c->saved, 1);
  ASSERT_EQ(c->items.size(), 2u);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(c->items[1], (sclist_item{"l1", "d", "v1", "pc", "none"}));

  const pdd_node* p = node_payload<pdd_node>(&m.items[3]);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->banner_init_sequence, "bi");
  EXPECT_EQ(p->special_string3, "s3");
  EXPECT_EQ(p->special_char3, 3);

  // The MENU's items and the top menu share the same records.
  const menu_node* inner = node_payload<menu_node>(&m.items[4]);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->no_of_items, 2);
  EXPECT_EQ(inner->items[1].name, "c");
  EXPECT_EQ(inner->items[0].payload.get(), m.items[0].payload.get());
  EXPECT_EQ(inner->items[1].payload.get(), m.items[2].payload.get());
}

TEST(NodeFileReader, Tolerances) {
  {
    SCOPED_TRACE("stray words at record level are passed over");
    file_bytes f;
    // Three words that begin no record come first, 12 bytes in all; the reader must still find the
    // DDD record behind them.
    f.i32(0).i32(5).i32(8).ddd_rec("d", "x");
    node_ptr t = parse(f.b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(top(t).no_of_items, 1);
  }
  {
    SCOPED_TRACE("texts beyond the type's are dropped");
    file_bytes f;
    // The block length and the count both cover the third text, so the reader can drop it and
    // still know where the record ends.
    f.i32(REC_DDD).texts({"d", "serial", "extra"});
    node_ptr t = parse(f.b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(node_payload<ddd_node>(&top(t).items[0])->transport, "serial");
  }
  {
    SCOPED_TRACE("the table of records grows beyond 200");
    file_bytes f;
    // With the menu this makes 251 records. The menu names the first and the last DDD record, so a
    // lookup must still work for records stored on both sides of the growth.
    for (int i = 0; i < 250; ++i) f.ddd_rec("d" + std::to_string(i), "x");
    f.menu_rec("m", {"d0", "d249"});
    node_ptr t = parse(f.b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(top(t).no_of_items, 251);
  }
  {
    SCOPED_TRACE("a menu item resolves to the first record of its name");
    file_bytes f;
    // The two strings share the tag "x" and differ in their label. The menu is record 2, and its
    // only item must share the payload of record 0, not of record 1.
    f.string_rec("x", "first").string_rec("x", "second").menu_rec("m", {"x"});
    node_ptr t = parse(f.b);
    ASSERT_NE(t, nullptr);
    const menu_node& m = top(t);
    EXPECT_EQ(node_payload<menu_node>(&m.items[2])->items[0].payload.get(), m.items[0].payload.get());
  }
}

TEST(NodeFileReader, DamagedFilesGiveNoTree) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each row's bytes start from an empty file_bytes, and the row's function adds the records and
  // the damage.
  auto with = [](auto build) {
    file_bytes f;
    build(f);
    return f.b;
  };
  // Each row breaks one rule. Two items have the indexes 0 and 1, so a default of 2 is out of
  // range. A block of 6 bytes holds at most two texts, as each needs three bytes for its
  // separator, so 1000 cannot be true. "d$$$xxxx" has the announced 8 bytes, but its second text
  // never ends. "too long" has 8 characters where the record allows 2.
  const Case cases[] = {
      {"menu naming a later record", with([](file_bytes& f) { f.ddd_rec("a", "x").menu_rec("m", {"b"}).ddd_rec("b", "y"); })},
      {"choice list item of another type", with([](file_bytes& f) { f.sclist_rec("c", 0, 2, REC_STRING); })},
      {"default item out of range", with([](file_bytes& f) { f.sclist_rec("c", 2, 2); })},
      {"negative default item", with([](file_bytes& f) { f.sclist_rec("c", -1, 2); })},
      {"choice list without items", with([](file_bytes& f) { f.sclist_rec("c", 0, 0); })},
      {"choice list announcing more items than the file holds",
       with([](file_bytes& f) { f.i32(REC_SCLIST).texts({"L", "c", "P", "H"}).i32(0).i32(0x7fffffff); })},
      {"text block longer than the file", with([](file_bytes& f) { f.i32(REC_DDD).i32(0x7fffffff).i32(2); })},
      {"negative text block", with([](file_bytes& f) { f.i32(REC_DDD).i32(-4).i32(2); })},
      {"too many texts", with([](file_bytes& f) { f.i32(REC_DDD).i32(6).i32(1000).i32(0).i32(0); })},
      {"fewer texts than the type has", with([](file_bytes& f) { f.i32(REC_DDD).texts({"d"}); })},
      {"text without separator", with([](file_bytes& f) { f.i32(REC_DDD).i32(8).i32(2).b += "d$$$xxxx"; })},
      {"menu names fewer items than it has",
       with([](file_bytes& f) { f.ddd_rec("a", "x").i32(REC_MENU).texts({"L", "m", "P", "H", "N"}).i32(2).texts({"a"}); })},
      {"menu with a huge item count",
       with([](file_bytes& f) { f.i32(REC_MENU).texts({"L", "m", "P", "H", "N"}).i32(0x40000000).texts({"a"}); })},
      {"refused field", with([](file_bytes& f) { f.string_rec("s", "L", "too long", 2); })},
      {"a partial record type at the end", with([](file_bytes& f) { f.ddd_rec("a", "x").b += "\x06\x00"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The common start of the message is all that is compared; the text after it may differ from
    // case to case.
    std::string err = refused(c.bytes);
    EXPECT_NE(err.find("Damaged node file: "), std::string::npos) << err;
  }
}

// Cut a good file at every byte: a cut between whole records gives the records before it, any
// other cut is refused; nothing is read beyond the cut (the sanitizer watches the heap copy).
TEST(NodeFileReader, TruncationAtEveryByte) {
  file_bytes f;
  // One record of each type, with the menu last because it may name only records that come before
  // it.
  f.string_rec("s").sclist_rec("c", 0, 2).number_rec("n").ddd_rec("d", "serial").pdd_rec("p").menu_rec("m", {"s", "n"});
  // The loop runs from the empty file up to and including the complete one.
  for (size_t cut = 0; cut <= f.b.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // The block is exactly as long as the cut, so a read of even one byte beyond it leaves the
    // allocation. A stack buffer or the whole string would hide that.
    std::unique_ptr<uint8_t[]> part(new uint8_t[cut ? cut : 1]);
    std::memcpy(part.get(), f.b.data(), cut);
    // whole counts the records that end at or before the cut, and boundary tells whether the cut
    // falls exactly on such an end. The string record takes 4 + 8 + 45 + 8 = 65 bytes: a cut at 65
    // gives a tree with one record, while a cut at 66 leaves one byte of the next type word and is
    // refused.
    size_t whole = 0;
    bool boundary = cut == 0;
    for (size_t e : f.ends) {
      if (e <= cut) ++whole;
      if (e == cut) boundary = true;
    }
    CaptureStderr();
    node_ptr t = read_nodes_buffer(part.get(), cut);
    std::string err = GetCapturedStderr();
    if (boundary && whole > 0) {
      ASSERT_NE(t, nullptr) << err;
      EXPECT_EQ(top(t).no_of_items, static_cast<int32_t>(whole));
      EXPECT_TRUE(err.empty());
    } else {
      EXPECT_EQ(t, nullptr);
      // No bytes at all also give no tree, but that is not damage, so no message is required for a
      // cut at 0.
      if (cut > 0) {
        EXPECT_NE(err.find("Damaged node file"), std::string::npos);
      }
    }
  }
}

TEST(NodeFileReader, MissingAndEmptyFiles) {
  kvtest::TestRoot root;
  std::string missing = root.at("/nothing.b");
  CaptureStderr();
  EXPECT_EQ(read_nodes(missing), nullptr);
  // The path appears twice in the message, once in each of its last two lines.
  EXPECT_EQ(GetCapturedStderr(), "ERROR !! \nAn error has occurred while trying to read : " + missing +
                                     "\nCan't open [ " + missing + " ] for reading.\n");

  // An empty file gives the same null result as a missing one but prints nothing.
  root.write("/empty.b", "");
  CaptureStderr();
  EXPECT_EQ(read_nodes(root.at("/empty.b")), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "");

  file_bytes f;
  // A good file read by the same route shows that the null results above come from the files and
  // not from the path handling.
  f.ddd_rec("d", "serial");
  root.write("/one.b", f.b);
  node_ptr t = read_nodes(root.at("/one.b"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(top(t).items[0].name, "d");
}

TEST(NodeFileReader, CutAtSeparator) {
  // The text ends before the first separator. Without one it is kept whole, and a leading
  // separator leaves it empty.
  EXPECT_EQ(cut_at_separator("abc$$$def"), "abc");
  EXPECT_EQ(cut_at_separator("abc"), "abc");
  EXPECT_EQ(cut_at_separator("$$$"), "");
}

// ---------------------------------------------------------------------------------------------
// Writer

class NodeFileWriter : public testing::Test {
 protected:
  // The tests below check file modes, which would otherwise depend on the umask of whoever runs
  // them. The mask belongs to the whole process, so TearDown has to put the old one back.
  void SetUp() override { old_mask_ = ::umask(022); }
  void TearDown() override { ::umask(old_mask_); }

  // Captures what the writer reports on stderr and hands it over if err is given. The return code
  // is 0 on success and -1 on failure.
  int write(const std::vector<const node*>& nodes, const std::string& base, std::string* err = nullptr) {
    CaptureStderr();
    int rc = write_compiled_file(nodes, base);
    std::string e = GetCapturedStderr();
    if (err) *err = e;
    return rc;
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // googletest builds a new fixture for each test, so every test gets its own root object.
  kvtest::TestRoot root_;
  mode_t old_mask_ = 0;
};

TEST_F(NodeFileWriter, WritesTheFormatsExampleAndMenuTail) {
  auto d = new_ddd_node("serial");
  d->tag = "t";
  node_ptr ddd = new_node(NODE_DDD, d, "t");
  // The menu is created with room for two items and no vector, and set_menu_item then fills the
  // slots by index.
  auto m = new_menu_node("L", "m", "P", "H", "N", 2, nullptr);
  // Both items share one record whose tag is "t", yet they are called "a" and "bb". The tail
  // checked below therefore shows that the menu's item names are written and not the tags.
  set_menu_item(m.get(), 0, "a", NODE_DDD, d);
  set_menu_item(m.get(), 1, "bb", NODE_DDD, d);
  node_ptr menu = new_node(NODE_MENU, m, "m");

  std::string base = root_.at("/out");
  std::string err;
  ASSERT_EQ(write({ddd.get(), menu.get()}, base, &err), 0);
  EXPECT_EQ(err, "creating '" + base + ".b' ...Successful.\n");
  std::string got = kvtest::read_file(base + ".b");
  std::string ddd_bytes("\x06\x00\x00\x00\x0d\x00\x00\x00\x02\x00\x00\x00t$$$serial$$$", 25);
  ASSERT_GE(got.size(), ddd_bytes.size());
  EXPECT_EQ(got.substr(0, 25), ddd_bytes);
  // The block is 4 + 5 = 9 bytes long and holds 2 names; with the two numbers in front that makes
  // 17. The literal is split before "a" because a is a hex digit and would be taken into the
  // escape \x00.
  std::string tail("\x09\x00\x00\x00\x02\x00\x00\x00" "a$$$bb$$$", 17);
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);

  struct stat st{};
  ASSERT_EQ(::stat((base + ".b").c_str(), &st), 0);
  // 0755 is what the umask of 022 set in SetUp leaves of 0777.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(NodeFileWriter, RoundTripOverEveryRecordType) {
  // The values are chosen from the edges: empty texts, a negative default and lower limit, a
  // backslash in a printer code, and the special characters 0 and 255.
  auto s = new_string_node("Label", "Prompt", "str", "help", "none", "", 7, "+-", "/", 12, "valid_ip()", "\\e&l");
  auto n = new_number_node("Num", "Enter", "num", "h", "next", -3, 2, -10, 500, "v()", "pc", 1);
  auto c = new_sclist_node("Choice", "Pick", "ch", "h", 2, 3);
  for (int i = 0; i < 3; ++i)
    set_list_item(c.get(), i, "l" + std::to_string(i), "", "v" + std::to_string(i), "", i == 1 ? "menu" : "none");
  auto p = new_pdd_node("pdd", "\\e E", "", "PCL", "end", "x", "", "z", 12, 0, 255);
  auto d = new_ddd_node("/usr/kestrovane/bin/sockfeed -h %s");
  d->tag = "network";
  // The menu's items share their records with the entries in the list below. The file stores just
  // their names, and the reader has to link them again.
  std::vector<node_ptr> items;
  items.push_back(new_node(NODE_STRING, s, "str"));
  items.push_back(new_node(NODE_SCLIST, c, "ch"));
  auto m = new_menu_node("Menu", "menu", "P", "H", "done()", 2, &items);
  std::vector<node_ptr> all;
  all.push_back(new_node(NODE_STRING, s, "str"));
  all.push_back(new_node(NODE_NUMBER, n, "num"));
  all.push_back(new_node(NODE_SCLIST, c, "ch"));
  // Seven nodes go in and six come back: the writer passes over this one, and the records after it
  // move up by one index.
  all.push_back(new_node(NODE_INFO, new_info_line("i", "t", "v"), "info"));  // not in the format
  all.push_back(new_node(NODE_PDD, p, "pdd"));
  all.push_back(new_node(NODE_DDD, d, "network"));
  // The menu comes last, as the reader refuses a menu that names a later record.
  all.push_back(new_node(NODE_MENU, m, "menu"));
  // The writer takes plain pointers, so the nodes in all must stay alive until it has returned.
  std::vector<const node*> view;
  for (const auto& x : all) view.push_back(x.get());

  ASSERT_EQ(write(view, root_.at("/all")), 0);
  node_ptr t = read_nodes(root_.at("/all.b"));
  ASSERT_NE(t, nullptr);
  const menu_node& tm = top(t);
  ASSERT_EQ(tm.no_of_items, 6);
  const char* names[] = {"str", "num", "ch", "pdd", "network", "menu"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tm.items[static_cast<size_t>(i)].name, names[i]);

  const auto* rs = node_payload<string_node>(&tm.items[0]);
  EXPECT_EQ(rs->includeCharSet, "+-");
  EXPECT_EQ(rs->excludeCharSet, "/");
  EXPECT_EQ(rs->p_code, "\\e&l");
  EXPECT_EQ(rs->max_length, 12);
  EXPECT_EQ(rs->valid_type, 7);
  EXPECT_EQ(rs->default_string, "");
  const auto* rn = node_payload<number_node>(&tm.items[1]);
  EXPECT_EQ(rn->default_number, -3);
  EXPECT_EQ(rn->min_range, -10);
  // The constructor and the file order the printer code and the validation function differently,
  // so a mix-up between writer and reader would show here.
  EXPECT_EQ(rn->next_ptr, "next");
  EXPECT_EQ(rn->printer_code, "pc");
  EXPECT_EQ(rn->validation_function, "v()");
  const auto* rc = node_payload<sclist_node>(&tm.items[2]);
  // Compares every field of every item at once, including the empty descriptions and the "menu" of
  // item 1.
  EXPECT_EQ(rc->items, c->items);
  EXPECT_EQ(rc->defaultItem, 2);
  const auto* rp = node_payload<pdd_node>(&tm.items[3]);
  EXPECT_EQ(rp->init_sequence, "\\e E");
  EXPECT_EQ(rp->init_mode, "PCL");
  EXPECT_EQ(rp->special_char1, 12);
  EXPECT_EQ(rp->special_char3, 255);
  EXPECT_EQ(rp->special_string2, "");
  const auto* rd = node_payload<ddd_node>(&tm.items[4]);
  EXPECT_EQ(rd->transport, d->transport);
  const auto* rm = node_payload<menu_node>(&tm.items[5]);
  EXPECT_EQ(rm->next_ptr, "done()");
  ASSERT_EQ(rm->no_of_items, 2);
  EXPECT_EQ(rm->items[1].kind, NODE_SCLIST);
  // The choice list is again one record, reached both through the menu and through the top menu.
  EXPECT_EQ(rm->items[1].payload.get(), tm.items[2].payload.get());
}

TEST_F(NodeFileWriter, TextsTheFormatCannotHoldAreRefusedAndTheOldFileStays) {
  root_.write("/keep.b", "old contents", 0600);
  // None of these survives a "$$$" put after it. "a$$$b" would be read as two texts. "ends in $"
  // would be followed by four dollar signs, of which the first three end the text, so its own is
  // lost and one is left over for the next text.
  for (const char* bad : {"a$$$b", "ends in $", "$$$"}) {
    SCOPED_TRACE(bad);
    auto d = new_ddd_node(bad);
    d->tag = "t";
    node_ptr n = new_node(NODE_DDD, d, "t");
    std::string err;
    EXPECT_EQ(write({n.get()}, root_.at("/keep"), &err), -1);
    EXPECT_NE(err.find("cannot be stored"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed.\n"), std::string::npos);
    EXPECT_EQ(root_.read("/keep.b"), "old contents");
    // A failed write must leave no other file behind. The usr entry comes with the test root, not
    // from this test.
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.b", "usr"}));
  }
  // A dollar sign at the start does no harm: "$a$$$" still has its first separator after the a.
  EXPECT_TRUE(node_text_storable("$a"));
  EXPECT_TRUE(node_text_storable(""));
}

TEST_F(NodeFileWriter, OverwritesAndReportsAnUnwritableTarget) {
  // The old file is private to its owner. Afterwards the mode is 0755, so it is not taken over
  // from the file that was replaced.
  root_.write("/old.b", "x", 0600);
  auto d = new_ddd_node("serial");
  d->tag = "t";
  node_ptr n = new_node(NODE_DDD, d, "t");
  std::string err;
  ASSERT_EQ(write({n.get()}, root_.at("/old"), &err), 0);
  EXPECT_EQ(err, "overwriting '" + root_.at("/old.b") + "' ...Successful.\n");
  struct stat st{};
  ASSERT_EQ(::stat(root_.at("/old.b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The directory does not exist, so the target cannot be opened. There is no old file, hence
  // "creating" and not "overwriting", and the reason follows after "Failed."
  std::string missing_dir = root_.at("/no/such/dir/out");
  EXPECT_EQ(write({n.get()}, missing_dir, &err), -1);
  EXPECT_EQ(err, "creating '" + missing_dir + ".b' ...Failed.\nopen failed: can't open " + missing_dir +
                     ".b for writing.\n");
}

}  // namespace
}  // namespace kv
