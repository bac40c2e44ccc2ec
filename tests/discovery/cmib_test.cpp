// The compiled MIB loader, on files made by the test writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cmib_writer.h"
#include "discovery/cmib.h"

namespace {

// The length is passed beside the pointer, so NUL bytes inside the string are parsed like any
// others.
kv::cmib_status parse(const std::string& bytes, kv::mib_tree& t) {
  return kv::cmib_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), t);
}

// The first flag of a record says that a child follows, the second that a sibling does. So root
// (true, false) takes "first" as its child, and "first" (false, true) takes "second" as its next.
TEST(CompiledMib, ChildrenAndSiblingsFollowFileOrder) {
  // Root with a child chain of two, written record by record as the format describes.
  std::string bytes = kvtest::cmib_record(true, false, "root", 1, 0, "", {}) +
                      kvtest::cmib_record(false, true, "first", 5, 2, "", {}) +
                      kvtest::cmib_record(false, false, "second", 6, 3, "the second", {{1, "up"}, {2, "down"}, {7, "x"}});
  kv::mib_tree t;
  ASSERT_EQ(parse(bytes, t), kv::cmib_status::ok);
  ASSERT_NE(t.root, nullptr);
  EXPECT_EQ(t.root->label, "root");
  EXPECT_EQ(t.root->next, nullptr);
  const kv::mib_node* a = t.root->child;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->label, "first");
  EXPECT_EQ(a->subid, 5u);
  // An empty description in the file reads back as no value, not as an empty string.
  EXPECT_FALSE(a->description.has_value());
  EXPECT_TRUE(a->enums.empty());
  const kv::mib_node* b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->label, "second");
  EXPECT_EQ(b->parent, t.root);
  EXPECT_EQ(b->type, 3);
  EXPECT_EQ(b->description, "the second");
  ASSERT_EQ(b->enums.size(), 3u);
  EXPECT_EQ(b->enums[2].value, 7);
  EXPECT_EQ(b->enums[1].label, "down");
  EXPECT_EQ(b->next, nullptr);
}

TEST(CompiledMib, SiblingAfterADeepSubtreeHangsUnderTheRightParent) {
  kv::mib_tree t;
  ASSERT_EQ(parse(kvtest::cmib_bytes({kvtest::probe_mib()}), t), kv::cmib_status::ok);
  // Thirteen labels and the literal 0 make the fourteen numbers expected below; each label adds
  // the subid of its node.
  auto oid = kv::resolve_object_name(
      t, ".iso.org.dod.internet.private.enterprises.hp.nm.hp_system.net_peripheral.net_printer.generalDeviceStatus."
         "gdStatusId.0");
  ASSERT_TRUE(oid.has_value());
  EXPECT_EQ(*oid, (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 64999, 2, 3, 9, 1, 1, 18, 0}));
  oid = kv::resolve_object_name(t, ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0");
  ASSERT_TRUE(oid.has_value());
  EXPECT_EQ(kv::object_id_text(&t, oid->data(), oid->size()), ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0");
  EXPECT_FALSE(kv::resolve_object_name(t, ".iso.org.dod.internet.mgmt.mib-2.system.nothing.0").has_value());
  // Relative names use the prefix; numbers stand in for labels.
  oid = kv::resolve_object_name(t, "system.sysDescr.0");
  ASSERT_TRUE(oid.has_value());
  // Nine is the six numbers of the prefix 1.3.6.1.2.1, then 1 for system, 1 for sysDescr and the
  // final 0.
  EXPECT_EQ(oid->size(), 9u);
  EXPECT_EQ(kv::resolve_object_name(t, ".1.3.6.1.2.1.1.1.0"), oid);
}

TEST(CompiledMib, EveryTruncationIsMalformedNeverARead) {
  const std::string full = kvtest::cmib_bytes({kvtest::probe_mib()});
  // Starts at 0, so an empty file counts as malformed too. A new tree for each length keeps one
  // failed parse from affecting the next.
  for (size_t n = 0; n < full.size(); ++n) {
    kv::mib_tree t;
    EXPECT_EQ(parse(full.substr(0, n), t), kv::cmib_status::malformed) << n;
  }
  // A 64-byte label without NUL keeps its 64 characters.
  kv::mib_tree t;
  ASSERT_EQ(parse(kvtest::cmib_record(false, false, std::string(64, 'L'), 1, 0, "", {}), t), kv::cmib_status::ok);
  EXPECT_EQ(t.root->label.size(), 64u);
}

TEST(CompiledMib, MissingFileIsNone) {
  // Preset to ok so that missing can come only from the call.
  kv::cmib_status st = kv::cmib_status::ok;
  EXPECT_EQ(kv::read_mib("/nonexistent/kestrovaned.cmib", &st), nullptr);
  EXPECT_EQ(st, kv::cmib_status::missing);
}

}  // namespace

#include "test_root.h"

namespace {

TEST(CompiledMib, PrefixFromTheEnvironmentGetsItsDot) {
  kvtest::TestRoot root;
  root.write("/etc/kestrovaned.cmib", kvtest::cmib_bytes({kvtest::probe_mib()}));
  // The leading dot is dropped and a closing one added where there is none: ".1.3.6.1.4.1" gains a
  // dot at the end, while ".1.3." only loses its first.
  struct Case {
    const char* prefix;  // null: unset
    const char* standard;
  } cases[] = {{".1.3.6.1.4.1", "1.3.6.1.4.1."}, {nullptr, "1.3.6.1.2.1."}, {".1.3.", "1.3."}};
  for (const auto& c : cases) {
    if (c.prefix)
      setenv("PREFIX", c.prefix, 1);
    else
      unsetenv("PREFIX");
    kv::init_mib();
    EXPECT_EQ(kv::mib_standard_prefix(), c.standard);
    ASSERT_NE(kv::loaded_mib(), nullptr);
  }
  // PREFIX and the prefix taken from it outlive this test in the process, so both go back to the
  // default.
  unsetenv("PREFIX");
  kv::init_mib();
}

TEST(CompiledMibDeathTest, MissingOrBrokenFileEndsWithStatus2) {
  // This style runs the test afresh in a child process for each death statement, so the write
  // below is repeated there before the second one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kvtest::TestRoot root;
  // The message names the file where it was looked for, under the installation root (each
  // death test runs in a root of its own, so the root is matched, not spelt out).
  EXPECT_EXIT(kv::init_mib(), ::testing::ExitedWithCode(2), "Couldn't find /.+/etc/kestrovaned\\.cmib file");
  // The explicit length keeps the NUL; without it the string would end after the first byte.
  root.write("/etc/kestrovaned.cmib", std::string("\x01\x00", 2));
  EXPECT_EXIT(kv::init_mib(), ::testing::ExitedWithCode(2),
              "The compiled MIB /.+/etc/kestrovaned\\.cmib is truncated or malformed");
}

}  // namespace
