// Heaps, priority queues and sorts: tie orders, edge cases, and differential
// checks against the standard library.
#include "mvdt/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "mvdt/bounded_heap.h"
#include "mvdt/callback_sort.h"
#include "mvdt/int_heap.h"
#include "mvdt/sorter.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

// Exercises record heaps, pointer sorters, callback sorts, integer heaps and bounded or owning
// heaps through small hand-traceable cases and larger pseudo-random ones. The small cases pin
// details a caller can observe: the order of equal keys, return values at the limits, and who
// drops an item. The larger ones compare results with std::sort or a plain reference routine,
// using fixed generator seeds so that a failure repeats. Comparison callbacks return -1, 0 or 1
// and are shared between tests, while each test builds and releases its own heap.
struct rec {
  int key;
  char tag;
};

int cmp_rec(const void* a, const void* b) {
  const rec* x = static_cast<const rec*>(a);
  const rec* y = static_cast<const rec*>(b);
  return (x->key > y->key) - (x->key < y->key);
}

// With A, B, C in slots 1 to 3, popping A moves the last record, C, to the root. C ties with B and
// so is not sifted below it, which gives A, C, B rather than push order.
TEST(RecordHeap, EqualRecordsPopInLayoutOrder) {
  heap* h = static_cast<heap*>(mem_alloc(sizeof(heap)));
  ASSERT_EQ(new_heap(h, 3, cmp_rec, sizeof(rec)), 1);
  rec a{1, 'A'}, b{1, 'B'}, c{1, 'C'}, d{9, 'D'};
  EXPECT_EQ(push_heap(h, &a), 1);
  EXPECT_EQ(push_heap(h, &b), 1);
  EXPECT_EQ(push_heap(h, &c), 1);
  EXPECT_EQ(push_heap(h, &d), 0);  // full: nothing changes
  EXPECT_EQ(h->count, 3u);
  std::string order;
  while (void* r = pop_heap(h)) order += static_cast<rec*>(r)->tag;
  EXPECT_EQ(order, "ACB");
  EXPECT_EQ(pop_heap(h), nullptr);
  // The size follows capacity, not count: the heap is empty here, yet three slots are still
  // charged, each a record plus 8 bytes.
  EXPECT_EQ(memory_size_heap(h), 3u * (sizeof(rec) + 8));
  free_heap(h);
}

// pop_heap returns a pointer into the heap's own storage, not a copy. The popped slot is the next
// one filled, so p reads 'a' until b is pushed and 'b' afterwards. A caller must finish with a
// popped record, or copy it, before pushing again.
TEST(RecordHeap, PoppedRecordIsOverwrittenByNextPush) {
  heap* h = static_cast<heap*>(mem_alloc(sizeof(heap)));
  ASSERT_EQ(new_heap(h, 4, cmp_rec, sizeof(rec)), 1);
  rec a{5, 'a'}, b{7, 'b'};
  push_heap(h, &a);
  rec* p = static_cast<rec*>(pop_heap(h));
  EXPECT_EQ(p->tag, 'a');
  push_heap(h, &b);
  EXPECT_EQ(p->tag, 'b');
  free_heap(h);
}

TEST(RecordHeap, SortHeapOverWrappedArrayAgreesWithStdSort) {
  std::mt19937 rng(7);
  std::vector<rec> v(1000);
  // A thousand records share 50 keys, so ties are certain. The comparison below therefore looks at
  // keys and not at which record holds them.
  for (auto& r : v) r = {static_cast<int>(rng() % 50), 0};
  std::vector<void*> index(v.size());
  heap h;
  new_empty_heap(&h, cmp_rec, sizeof(rec));
  // The heap works on the caller's arrays here: v supplies the records and index receives the
  // pointers to them. Both must outlive the calls up to unwrap_heap, and index needs one entry per
  // record.
  wrap_heap(&h, static_cast<uint32_t>(v.size()), v.data(), index.data());
  sort_heap(&h);
  unwrap_heap(&h);
  EXPECT_EQ(h.count, v.size());
  std::vector<int> got, want;
  // The sorted order is read through index, whose pointers run from smallest to greatest key.
  for (void* p : index) got.push_back(static_cast<rec*>(p)->key);
  for (auto& r : v) want.push_back(r.key);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(RecordHeap, ReserveEmptiesAndGrows) {
  heap* h = static_cast<heap*>(mem_alloc(sizeof(heap)));
  new_empty_heap(h, cmp_rec, sizeof(rec));
  rec a{1, 'a'};
  // A heap made empty has no room, so a push is refused with 0 until reserve_heap gives it
  // capacity.
  EXPECT_EQ(push_heap(h, &a), 0);
  EXPECT_EQ(reserve_heap(h, 2), 1);
  EXPECT_EQ(push_heap(h, &a), 1);
  EXPECT_EQ(reserve_heap(h, 1), 1);  // smaller: nothing
  EXPECT_EQ(h->count, 1u);
  // Growing discards the contents: the one held record is gone and count is 0, whereas the smaller
  // request above succeeded and left it in place. Reserve before pushing, not in the middle of
  // filling.
  EXPECT_EQ(reserve_heap(h, 8), 1);
  EXPECT_EQ(h->count, 0u);
  EXPECT_EQ(h->capacity, 8u);
  free_heap(h);
}

int cmp_int(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

TEST(Sorter, TopPopAndEmpty) {
  sorter* s = new_sorter(1, cmp_int);
  int v[] = {3, 9, 1, 9};
  EXPECT_EQ(pop_sorter(s), nullptr);
  EXPECT_EQ(top_sorter(s), nullptr);
  // The sorter holds the pointers it is given, so the checks below can tell the two 9s apart by
  // address. The second 9 rises past 3 and stops under the first. Popping the first brings 3 to
  // the root, and the second 9 then replaces it.
  for (int& x : v) push_sorter(s, &x);  // grows past capacity 1
  EXPECT_EQ(s->count, 4u);
  EXPECT_EQ(top_sorter(s), &v[1]);  // an equal item stays below the earlier one
  EXPECT_EQ(pop_sorter(s), &v[1]);
  EXPECT_EQ(pop_sorter(s), &v[3]);
  EXPECT_EQ(*static_cast<int*>(pop_sorter(s)), 3);
  EXPECT_EQ(*static_cast<int*>(pop_sorter(s)), 1);
  EXPECT_TRUE(is_empty_sorter(s));
  // Release depends on the owner matching. The call with 4 must leave s intact, because the call
  // with 5 still uses it.
  s->owner = 5;
  release_sorter(s, 4);  // wrong owner: nothing
  release_sorter(s, 5);
}

// key has to stay the first member, because the comparisons pass the record's address straight to
// compare_u32, which reads a 32-bit value there. serial identifies a record among equal keys, and
// pad makes the record large enough to reveal an incomplete move.
struct big_rec {
  uint32_t key;
  uint32_t serial;
  char pad[24];
};

int cmp_big(const void* a, const void* b) { return compare_u32(a, b); }

// user points to a call counter, which lets the test prove that the data pointer reaches the
// comparison.
int cmp_big_data(const void* a, const void* b, void* user) {
  ++*static_cast<int*>(user);
  return compare_u32(a, b);
}

// Sorted as a multiset, then in key order: heapsort is not stable.
void expect_sorted(const std::vector<big_rec>& before, std::vector<big_rec> after, bool ascending) {
  for (size_t i = 1; i < after.size(); i++) {
    if (ascending)
      ASSERT_LE(after[i - 1].key, after[i].key) << i;
    else
      ASSERT_GE(after[i - 1].key, after[i].key) << i;
  }
  // Sorting the by-value copy back by serial undoes the sort under test, so a lost, duplicated or
  // torn record shows up as a mismatch. This needs before to be in serial order, as the caller
  // builds it.
  auto by_serial = [](const big_rec& x, const big_rec& y) { return x.serial < y.serial; };
  std::sort(after.begin(), after.end(), by_serial);
  for (size_t i = 0; i < after.size(); i++) {
    ASSERT_EQ(after[i].serial, before[i].serial);
    ASSERT_EQ(after[i].key, before[i].key);
    ASSERT_EQ(std::memcmp(after[i].pad, before[i].pad, sizeof(after[i].pad)), 0);
  }
}

TEST(SortRecords, AgreesWithReferenceAscendingAndDescending) {
  std::mt19937 rng(12345);
  std::vector<big_rec> v(200000);
  for (uint32_t i = 0; i < v.size(); i++) {
    // Two thirds of the records draw from 1000 keys, and the others from the full 32-bit range.
    // The maximum key set on the next line would sort first if keys were compared as signed
    // numbers.
    v[i].key = (i % 3 == 0) ? rng() : rng() % 1000;  // many ties
    if (i % 97 == 0) v[i].key = 0xFFFFFFFFu;
    v[i].serial = i;
    std::memset(v[i].pad, static_cast<int>(i & 0x7F), sizeof(v[i].pad));
  }
  std::vector<big_rec> a = v;
  sort_records(a.data(), static_cast<uint32_t>(a.size()), sizeof(big_rec), cmp_big, nullptr);
  expect_sorted(v, a, true);

  // Pops fill the array from its end, so a sorter that yields the smallest first leaves the array
  // descending. Passing null, as above, gives ascending order.
  sorter* min = new_min_sorter(10, nullptr);
  std::vector<big_rec> d = v;
  sort_records(d.data(), static_cast<uint32_t>(d.size()), sizeof(big_rec), cmp_big, min);
  expect_sorted(v, d, false);
  EXPECT_TRUE(is_empty_sorter(min));  // kept, empty, for reuse

  int calls = 0;
  std::vector<big_rec> w = v;
  sort_records_with_data(w.data(), static_cast<uint32_t>(w.size()), sizeof(big_rec), cmp_big_data,
                         &calls, min);
  expect_sorted(v, w, false);
  EXPECT_GT(calls, 0);
  // Back to a two-argument comparison on the same sorter.
  std::vector<big_rec> e = v;
  sort_records(e.data(), static_cast<uint32_t>(e.size()), sizeof(big_rec), cmp_big, min);
  expect_sorted(v, e, false);
  release_sorter(min, 0);
}

TEST(SortRecords, ZeroAndOneRecordAndEqualKeysNotStable) {
  int one = 4;
  // One record must come back unchanged, and a null array is accepted when the count is 0.
  sort_records(&one, 1, sizeof(int), cmp_int, nullptr);
  EXPECT_EQ(one, 4);
  sort_records(nullptr, 0, sizeof(int), cmp_int, nullptr);
  // Three equal keys: the pops follow the heap layout (first, third, second)
  // and fill the array from the end.
  big_rec r[3] = {{1, 0, {}}, {1, 1, {}}, {1, 2, {}}};
  sort_records(r, 3, sizeof(big_rec), cmp_big, nullptr);
  // Pops come out with serials 0, 2, 1 and land in r[2], r[1], r[0].
  EXPECT_EQ(r[0].serial, 1u);
  EXPECT_EQ(r[1].serial, 2u);
  EXPECT_EQ(r[2].serial, 0u);
}

TEST(CompareU32, Unsigned) {
  // Read as signed, b would be -1 and compare below a, so this pair separates the two readings.
  uint32_t a = 1, b = 0xFFFFFFFFu;
  EXPECT_EQ(compare_u32(&a, &b), -1);
  EXPECT_EQ(compare_u32(&b, &a), 1);
  EXPECT_EQ(compare_u32(&a, &a), 0);
}

struct cb_log {
  std::vector<int>* v;
  std::string calls;
};

// Appends the two positions in argument order, for example "c10" for i = 1, j = 0. The digits have
// no separator, so the log is unambiguous for positions below 10.
int cb_cmp(uint32_t i, uint32_t j, void* u) {
  auto* l = static_cast<cb_log*>(u);
  l->calls += "c" + std::to_string(i) + std::to_string(j);
  int x = (*l->v)[i], y = (*l->v)[j];
  return (x > y) - (x < y);
}
void cb_swap(uint32_t i, uint32_t j, void* u) {
  auto* l = static_cast<cb_log*>(u);
  l->calls += "s" + std::to_string(i) + std::to_string(j);
  std::swap((*l->v)[i], (*l->v)[j]);
}

TEST(CallbackSort, QuickSortTwoItemsCallSequence) {
  std::vector<int> v = {2, 1};
  cb_log l{&v, ""};
  quick_sort_cb(2, cb_cmp, cb_swap, &l);
  // The item at 1 is compared with the pivot at 0. Being smaller, it stays in the lower part, and
  // one swap puts the pivot behind it.
  EXPECT_EQ(l.calls, "c10s10");
  EXPECT_EQ(v, (std::vector<int>{1, 2}));
  v = {1, 2};
  l.calls.clear();
  quick_sort_cb(2, cb_cmp, cb_swap, &l);
  // Here 2 is greater than the pivot 1, so the upper bound drops to 1 and position 1 is swapped
  // with itself, then the pivot with itself. A swap callback must therefore cope with i equal to
  // j.
  EXPECT_EQ(l.calls, "c10s11s00");
  l.calls.clear();
  quick_sort_cb(1, cb_cmp, cb_swap, &l);
  quick_sort_cb(0, cb_cmp, cb_swap, &l);
  EXPECT_EQ(l.calls, "");
}

int plain_cmp(uint32_t i, uint32_t j, void* u) {
  auto& v = *static_cast<std::vector<int>*>(u);
  return (v[i] > v[j]) - (v[i] < v[j]);
}
void plain_swap(uint32_t i, uint32_t j, void* u) {
  auto& v = *static_cast<std::vector<int>*>(u);
  std::swap(v[i], v[j]);
}

TEST(CallbackSort, BothSortsAgreeWithStdSort) {
  std::mt19937 rng(3);
  for (int round = 0; round < 50; round++) {
    // The length runs from 0 to 299, so empty input can occur as well.
    std::vector<int> v(rng() % 300);
    for (int& x : v) x = static_cast<int>(rng() % 20);
    std::vector<int> want = v, q = v, h = v;
    std::sort(want.begin(), want.end());
    quick_sort_cb(static_cast<uint32_t>(q.size()), plain_cmp, plain_swap, &q);
    heap_sort_cb(static_cast<uint32_t>(h.size()), plain_cmp, plain_swap, &h);
    ASSERT_EQ(q, want);
    ASSERT_EQ(h, want);
  }
}

// Many equal items and sorted input used to recurse n deep (stack overflow)
// and take quadratic time.
TEST(CallbackSort, QuickSortDegenerateInputs) {
  const uint32_t n = 200000;
  std::vector<int> eq(n, 7);
  quick_sort_cb(n, plain_cmp, plain_swap, &eq);
  EXPECT_TRUE(std::all_of(eq.begin(), eq.end(), [](int x) { return x == 7; }));
  std::vector<int> asc(n), desc(n);
  // With the first item as pivot, ascending input leaves the lower part empty at each split, and
  // descending input puts all the other items there. Equal items also go to the lower part, so the
  // three inputs cover both lopsided shapes.
  for (uint32_t i = 0; i < n; i++) asc[i] = static_cast<int>(i), desc[i] = static_cast<int>(n - i);
  quick_sort_cb(n, plain_cmp, plain_swap, &asc);
  quick_sort_cb(n, plain_cmp, plain_swap, &desc);
  EXPECT_TRUE(std::is_sorted(asc.begin(), asc.end()));
  EXPECT_TRUE(std::is_sorted(desc.begin(), desc.end()));
}

TEST(IntHeap, EqualKeysFollowLayout) {
  int_heap* h = new_int_min_heap(1);
  int_heap_push(h, 5, 1);
  int_heap_push(h, 5, 2);
  EXPECT_EQ(int_heap_push(h, 3, 3), 3u);
  int32_t v = -1;
  EXPECT_EQ(int_heap_pop(h, &v), 3u);
  EXPECT_EQ(v, 3);
  // Of the two pairs with key 5, the later one (value 2) comes out first, so equal keys do not
  // keep push order.
  EXPECT_EQ(int_heap_pop(h, &v), 5u);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(int_heap_pop(h, &v), 5u);
  EXPECT_EQ(v, 1);
  v = 77;
  // An empty heap answers 100000000 and leaves the out value alone, hence the 77. A key can hold
  // that number too, so int_heap_is_empty is the way to tell.
  EXPECT_EQ(int_heap_pop(h, &v), 100000000u);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(int_heap_top(h, &v), 100000000u);
  EXPECT_TRUE(int_heap_is_empty(h));
  free_int_heap(h, 0);
}

TEST(IntHeap, UnsignedKeysAndChangeKey) {
  int_heap* h = new_int_heap(4);
  int_heap_push(h, 10, 1);
  int_heap_push(h, 0xFFFFFFFFu, 2);
  int_heap_push(h, 20, 3);
  int32_t v;
  EXPECT_EQ(int_heap_top(h, &v), 0xFFFFFFFFu);
  EXPECT_EQ(v, 2);
  // A pair is found by key and value together: key 20 is held with value 3, so asking for value 9
  // changes nothing.
  EXPECT_EQ(int_heap_change_key(h, 20, 9, 30), 0);  // not present
  EXPECT_EQ(h->count, 3u);
  // Lowering the root's key to 5 must sink it, so 20 pops next. Raising it to 50 afterwards must
  // lift it above 10, which covers both directions.
  EXPECT_EQ(int_heap_change_key(h, 0xFFFFFFFFu, 2, 5), 1);
  EXPECT_EQ(int_heap_pop(h, &v), 20u);
  EXPECT_EQ(int_heap_change_key(h, 5, 2, 50), 1);
  EXPECT_EQ(int_heap_pop(h, &v), 50u);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(int_heap_pop(h, &v), 10u);
  free_int_heap(h, 0);
}

TEST(IntHeap, SortAndTopNAgainstReference) {
  std::mt19937 rng(99);
  std::vector<uint32_t> keys(5000);
  for (auto& k : keys) k = rng() % 700;
  int_heap* h = new_int_min_heap(16);
  std::vector<uint32_t> sorted(keys.size()), order(keys.size()), rank(keys.size());
  int_heap_sort(keys.data(), static_cast<uint32_t>(keys.size()), h, sorted.data(), order.data(),
                rank.data());
  std::vector<uint32_t> want = keys;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
  for (uint32_t i = 0; i < keys.size(); i++) {
    // order maps a sorted position to the index in keys, and rank is its inverse.
    ASSERT_EQ(keys[order[i]], sorted[i]);
    ASSERT_EQ(rank[order[i]], i);
  }
  // The N largest keys of a stream through position 0.
  const uint32_t n = 10;
  int_heap_clear(h);
  for (uint32_t i = 0; i < keys.size(); i++) {
    if (h->count < n) {
      int_heap_push(h, keys[i], static_cast<int32_t>(i));
    } else if (keys[i] > static_cast<uint32_t>(h->keys->data[0])) {
      h->keys->data[0] = static_cast<int32_t>(keys[i]);
      h->values->data[0] = static_cast<int32_t>(i);
      int_heap_sift_down(h, 0);
    }
  }
  std::vector<uint32_t> top;
  while (!int_heap_is_empty(h)) top.push_back(int_heap_pop(h, nullptr));
  EXPECT_EQ(top, std::vector<uint32_t>(want.end() - n, want.end()));
  free_int_heap(h, 0);
}

int cmp_ptr_int(const void* a, const void* b) { return cmp_int(a, b); }

TEST(BoundedHeap, KeepsTheGreatestAndPopsSmallestFirst) {
  int v[] = {1, 5, 2, 8, 5};
  bounded_heap* h = new_bounded_heap(3, cmp_ptr_int);
  // 1, 5, 2 fill the three places, 8 pushes out 1, and the last 5 pushes out 2. That leaves 5, 5,
  // 8, and 8 carries its index 3 as value.
  for (int i = 0; i < 5; i++) bounded_heap_push(h, i, &v[i]);
  std::vector<int> got, vals;
  int32_t val;
  void* item;
  while (bounded_heap_pop(&val, &item, h))
    got.push_back(*static_cast<int*>(item)), vals.push_back(val);
  EXPECT_EQ(got, (std::vector<int>{5, 5, 8}));
  EXPECT_EQ(vals[2], 3);
  EXPECT_EQ(bounded_heap_pop(&val, &item, h), 0);
  // Limit 0 keeps nothing.
  bounded_heap_resize(h, 0);
  bounded_heap_clear(h);
  EXPECT_EQ(bounded_heap_push(h, 0, &v[3]), 0);
  // Pop with null out pointers still removes the root.
  bounded_heap_resize(h, 10);
  bounded_heap_clear(h);
  for (int i = 0; i < 5; i++) bounded_heap_push(h, i, &v[i]);
  EXPECT_EQ(bounded_heap_pop(nullptr, nullptr, h), 1);
  EXPECT_EQ(h->count, 4u);
  free_bounded_heap(h);
}

TEST(BoundedHeap, RemoveKeepsOrderAgainstReference) {
  std::mt19937 rng(5);
  std::vector<int> v(200);
  for (int& x : v) x = static_cast<int>(rng() % 40);
  bounded_heap* h = new_bounded_heap(50, cmp_ptr_int);
  for (size_t i = 0; i < v.size(); i++) bounded_heap_push(h, static_cast<int32_t>(i), &v[i]);
  // Remove every third held pair.
  std::vector<std::pair<int32_t, void*>> held;
  // Slots are numbered from 1 to count. The pairs are copied out first because each removal may
  // rearrange the arrays.
  for (uint32_t k = 1; k <= h->count; k++) held.push_back({h->values[k], h->items[k]});
  std::vector<int> want;
  for (size_t i = 0; i < held.size(); i++) {
    if (i % 3 == 0)
      EXPECT_EQ(bounded_heap_remove(h, held[i].first, held[i].second), 1);
    else
      want.push_back(*static_cast<int*>(held[i].second));
  }
  // The value -5 was never pushed, so no pair matches even though the item pointer is a real one.
  EXPECT_EQ(bounded_heap_remove(h, -5, &v[0]), 0);
  std::sort(want.begin(), want.end());
  std::vector<int> got;
  void* item;
  while (bounded_heap_pop(nullptr, &item, h)) got.push_back(*static_cast<int*>(item));
  EXPECT_EQ(got, want);
  free_bounded_heap(h);
}

int cmp_owned(const void* a, const void* b, void*) { return cmp_int(a, b); }
// Records the dropped value instead of freeing it, since the items live in the test's own array.
void drop_owned(void* item, void* user) {
  static_cast<std::vector<int>*>(user)->push_back(*static_cast<int*>(item));
}

TEST(OwningHeap, DropsRefusedAndPushedOut) {
  std::vector<int> dropped;
  int v[] = {4, 1, 7, 3};
  owning_heap* h = new_owning_heap(2, cmp_owned, drop_owned, &dropped);
  for (int& x : v) owning_heap_push(h, &x);
  // 4 and 1 fill the heap, 7 pushes out 1, and 3 is refused because it is below the root 4. Both
  // ways of losing an item call the drop function, in that order.
  EXPECT_EQ(dropped, (std::vector<int>{1, 3}));
  EXPECT_EQ(owning_heap_count(h), 2u);
  EXPECT_EQ(*static_cast<int*>(owning_heap_pop(h)), 4);
  EXPECT_EQ(*static_cast<int*>(owning_heap_pop(h)), 7);
  EXPECT_EQ(owning_heap_pop(h), nullptr);
  // Reset drops what is held; shrinking drops the items beyond the limit.
  dropped.clear();
  owning_heap_reset(h, 4, cmp_owned, drop_owned, &dropped);
  for (int& x : v) owning_heap_push(h, &x);
  owning_heap_resize(h, 2);
  EXPECT_EQ(dropped.size(), 2u);
  // Without a drop function, shrinking to 0 discards the two held items with no callback.
  owning_heap_set_drop(h, nullptr);
  owning_heap_resize(h, 0);
  owning_heap_push(h, &v[0]);  // limit 0: neither stored nor dropped
  EXPECT_EQ(owning_heap_count(h), 0u);
  owning_heap_set_drop(h, drop_owned);
  owning_heap_resize(h, 3);
  dropped.clear();
  owning_heap_push(h, &v[2]);
  // Freeing the heap drops the item still held, so 7 is recorded once.
  free_owning_heap(h);
  EXPECT_EQ(dropped, (std::vector<int>{7}));
}

}  // namespace

namespace {

// The quicksort exactly as specified (recursion on the lower part, loop on
// the upper): the bounded version must give the same arrangement, ties
// included, whenever the depth bound is not reached.
void literal_quick(std::vector<std::pair<int, int>>& v, uint32_t s, uint32_t e) {
  while (e - s >= 2) {
    uint32_t i = s + 1, j = e;
    while (i < j) {
      if (v[i].first <= v[s].first) {
        i++;
      } else {
        j--;
        std::swap(v[i], v[j]);
      }
    }
    std::swap(v[i - 1], v[s]);
    literal_quick(v, s, i - 1);
    s = j;
  }
}

int pair_cmp(uint32_t i, uint32_t j, void* u) {
  auto& v = *static_cast<std::vector<std::pair<int, int>>*>(u);
  return (v[i].first > v[j].first) - (v[i].first < v[j].first);
}
void pair_swap(uint32_t i, uint32_t j, void* u) {
  auto& v = *static_cast<std::vector<std::pair<int, int>>*>(u);
  std::swap(v[i], v[j]);
}

TEST(CallbackSort, QuickSortKeepsTheSpecifiedArrangementOfTies) {
  std::mt19937 rng(17);
  for (int round = 0; round < 30; round++) {
    std::vector<std::pair<int, int>> v(1 + rng() % 3000);
    // second holds the starting position, which pair_cmp ignores but the final equality check
    // compares, so a different order among equal keys fails the test.
    for (size_t i = 0; i < v.size(); i++)
      v[i] = {static_cast<int>(rng() % 40), static_cast<int>(i)};
    auto ref = v;
    literal_quick(ref, 0, static_cast<uint32_t>(ref.size()));
    quick_sort_cb(static_cast<uint32_t>(v.size()), pair_cmp, pair_swap, &v);
    ASSERT_EQ(v, ref);
  }
}

}  // namespace
