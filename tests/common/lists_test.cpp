// Pointer lists, string arrays and name/value pairs.
#include <gtest/gtest.h>

#include <climits>

#include "common/lists.h"
#include "nls/nls.h"
#include "nodes/node.h"
#include "test_hooks.h"

namespace {

// Distinct addresses to store; the list never looks through them.
kv::node* item(int i) {
  // Static storage gives an index the same address on each call, so item(1) in a check equals the
  // item(1) appended earlier. The index must stay between 0 and 63.
  static char slots[64];
  return reinterpret_cast<kv::node*>(&slots[i]);
}

// Takes just the used part, since items is sized to the full capacity and its remaining slots hold
// no entries.
std::vector<kv::node*> contents(const kv::ptr_list& l) {
  return std::vector<kv::node*>(l.items.begin(), l.items.begin() + l.size());
}

TEST(PtrList, NewListHasRoomForAtLeastTen) {
  // Requests below 10 are raised to 10, while 25 is kept as asked. An empty list has last at -1,
  // since last is the index of the final entry and not a count.
  for (auto [asked, room] : {std::pair{0, 10}, {3, 10}, {10, 10}, {25, 25}}) {
    auto l = kv::new_list(asked);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->last, -1);
    EXPECT_EQ(l->capacity, room) << asked;
    EXPECT_EQ(l->items.size(), static_cast<size_t>(room));
  }
}

TEST(PtrList, AppendGrowsByTenAndPopTakesFromTheEnd) {
  auto l = kv::new_list(0);
  // Ten entries fill the first room, and the eleventh makes it grow from 10 to 20.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(kv::list_append(l.get(), item(i)), 0);
  EXPECT_EQ(l->last, 10);
  EXPECT_EQ(l->capacity, 20);

  EXPECT_EQ(kv::list_pop(l.get()), item(10));
  EXPECT_EQ(l->items[10], nullptr);  // the slot is cleared
  EXPECT_EQ(kv::list_pop(l.get()), item(9));
  EXPECT_EQ(l->last, 8);
}

TEST(PtrList, PopOnEmptyListGivesNone) {
  auto l = kv::new_list(0);
  EXPECT_EQ(kv::list_pop(l.get()), nullptr);
  EXPECT_EQ(l->last, -1);
  // A null list is accepted and treated like an empty one.
  EXPECT_EQ(kv::list_pop(nullptr), nullptr);
}

TEST(PtrList, TakingAnItemKeepsTheOrderAndClearsTheFreedSlot) {
  auto l = kv::new_list(0);
  for (int i = 0; i < 4; ++i) kv::list_append(l.get(), item(i));
  // Items 2 and 3 move down one place, last drops from 3 to 2, and the vacated slot 3 is set to
  // null.
  EXPECT_EQ(kv::list_take_at(l.get(), 1), item(1));
  EXPECT_EQ(contents(*l), (std::vector{item(0), item(2), item(3)}));
  EXPECT_EQ(l->items[3], nullptr);
  // Index 3 was valid before the removal but now lies past last. It and -1 return null and change
  // nothing.
  EXPECT_EQ(kv::list_take_at(l.get(), 3), nullptr);
  EXPECT_EQ(kv::list_take_at(l.get(), -1), nullptr);
  EXPECT_EQ(l->last, 2);
}

TEST(PtrList, RemovingByPayloadTakesTheFirstHolderOnly) {
  auto record = std::make_shared<int>(1), other = std::make_shared<int>(2);
  // Real nodes are needed here, unlike the bare addresses of item(), because matching reads the
  // payload of each node. Nodes a and c share one record, so the first removal must return a and
  // the second c.
  kv::node a{"a", kv::NODE_PRINTER, record}, b{"b", kv::NODE_PRINTER, other}, c{"c", kv::NODE_PRINTER, record};
  kv::ptr_list l;
  for (kv::node* n : {&a, &b, &c}) kv::list_append(&l, n);

  EXPECT_EQ(kv::list_remove_payload(&l, record.get()), &a);
  EXPECT_EQ(contents(l), (std::vector<kv::node*>{&b, &c}));
  EXPECT_EQ(l.items[2], nullptr);
  EXPECT_EQ(kv::list_remove_payload(&l, record.get()), &c);
  int unknown = 0;
  EXPECT_EQ(kv::list_remove_payload(&l, &unknown), nullptr);
  EXPECT_EQ(contents(l), (std::vector<kv::node*>{&b}));
  EXPECT_EQ(kv::list_remove_payload(nullptr, &unknown), nullptr);
}

TEST(PtrList, ListThatCannotGrowReportsAndStaysAsItWas) {
  kvtest::reset_hooks();
  kv::ptr_list l;  // claims to be full at the largest room there can be
  // With last at INT32_MAX - 2 the list counts INT32_MAX - 1 entries, equal to its capacity, so an
  // append has to grow. Ten more would exceed the 32-bit range, and since items is really empty,
  // the refusal must come before any slot is touched.
  l.capacity = INT32_MAX - 1;
  l.last = INT32_MAX - 2;
  EXPECT_EQ(kv::list_append(&l, item(0)), -1);
  EXPECT_EQ(l.last, INT32_MAX - 2);
  EXPECT_EQ(l.capacity, INT32_MAX - 1);
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  const auto& m = kvtest::hooks().messages[0];
  EXPECT_EQ(m.code, "IME");
  EXPECT_EQ(m.type, 1);
  // The expected text is built by the same message function, so the check doesn't depend on the
  // wording.
  EXPECT_EQ(m.text, kv::nls_message(301, "pnpmem.c", 137));
}

TEST(StringArray, AddContainsRemoveAndFree) {
  kv::string_array_ptr a;
  // The string array calls return 1 for success and 0 when nothing was found, whereas list_append
  // returns 0 for success and -1 for failure.
  ASSERT_EQ(kv::darray_new(a), 1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->count(), 0u);
  EXPECT_GE(a->capacity(), 500u);

  std::string text = "b";
  kv::darray_add(a.get(), text);
  text = "changed";  // the array keeps its own copy
  kv::darray_add(a.get(), "a");
  kv::darray_add(a.get(), "b");
  EXPECT_EQ(a->items, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(kv::darray_contains(a.get(), "a"), 1);
  EXPECT_EQ(kv::darray_contains(a.get(), "c"), 0);

  EXPECT_EQ(kv::darray_remove(a.get(), "b"), 1);  // the first one only
  EXPECT_EQ(a->items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kv::darray_remove(a.get(), "c"), 0);
  EXPECT_EQ(a->items, (std::vector<std::string>{"a", "b"}));

  // Takes the owning variable itself and empties it, which is why a second call is harmless.
  kv::darray_free(a);
  EXPECT_FALSE(a);
  kv::darray_free(a);  // an empty variable is left alone
}

TEST(StringArray, GrowsPastItsFirstRoom) {
  kv::string_array_ptr a;
  kv::darray_new(a);
  // The 501st text goes past the initial room of 500, and the entries already stored must survive
  // the growth.
  for (int i = 0; i < 501; ++i) ASSERT_EQ(kv::darray_add(a.get(), std::to_string(i)), 1);
  EXPECT_EQ(a->count(), 501u);
  EXPECT_GE(a->capacity(), 1000u);
  EXPECT_EQ(a->items[500], "500");
}

TEST(StringArray, SortIsAscendingByStrcmp) {
  kv::string_array_ptr a;
  kv::darray_new(a);
  // Bytes above 0x7f sort after ASCII, as strcmp compares them unsigned.
  for (const char* s : {"queue2", "\xe9t\xe9", "Queue", "queue10", "", "queue2"}) kv::darray_add(a.get(), s);
  kv::darray_sort(a.get());
  // Capital Q (0x51) sorts before q (0x71), and "queue10" before "queue2" because '1' is less than
  // '2'; digits aren't compared as numbers. Equal texts are both kept.
  EXPECT_EQ(a->items, (std::vector<std::string>{"", "Queue", "queue10", "queue2", "queue2", "\xe9t\xe9"}));
}

TEST(StringArray, AppendAllCopiesAndTheFreeingFormReleasesTheOther) {
  kv::string_array_ptr a, b;
  kv::darray_new(a);
  kv::darray_new(b);
  kv::darray_add(a.get(), "x");
  kv::darray_add(b.get(), "y");
  kv::darray_add(b.get(), "z");

  // The source keeps its two texts, as they are copied.
  EXPECT_EQ(kv::darray_append_all(a.get(), b.get()), 1);
  EXPECT_EQ(a->items, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(b->count(), 2u);

  // The source grows while it is being read here, so the append must stop after the three texts
  // present at the start, giving 6 and not running on.
  EXPECT_EQ(kv::darray_append_all(a.get(), a.get()), 1);  // onto itself: each text once more
  EXPECT_EQ(a->count(), 6u);

  // Adds the two texts of b to the six, then releases b and leaves the variable empty.
  EXPECT_EQ(kv::darray_append_all_free(a.get(), b), 1);
  EXPECT_FALSE(b);
  EXPECT_EQ(a->count(), 8u);
  EXPECT_EQ(a->items.back(), "z");
}

}  // namespace
