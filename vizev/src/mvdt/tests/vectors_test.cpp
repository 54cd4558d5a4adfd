// Pointer vectors, double arrays, bit sets, pair vectors, string slots and
// float tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mvdt/bit_set.h"
#include "mvdt/d_float2.h"
#include "mvdt/double_array.h"
#include "mvdt/ptr_strings.h"
#include "mvdt/ptr_vector.h"
#include "mvdt/vec_pair.h"
#include "mvstd/d_int.h"
#include "mvstd/plmr.h"
#include "testing/array_model.h"
#include "testing/recording_handler.h"

namespace {

TEST(PtrVector, Growth) {
  ptr_vector* v = new_ptr_vector(4);
  int x;
  // The index equal to the capacity is already outside; such a read gives null and does not grow
  // the vector.
  EXPECT_EQ(get_ptr_vector(v, 4), nullptr);
  set_ptr_vector(v, 10, &x);
  // Doubling 4 gives 8, too small for index 10, so the capacity becomes 10 + 1. Below, doubling 8
  // gives 16, which is enough and is used.
  EXPECT_EQ(v->capacity, 11u);
  EXPECT_EQ(get_ptr_vector(v, 10), &x);
  ptr_vector* w = new_ptr_vector(8);
  set_ptr_vector(w, 10, &x);
  EXPECT_EQ(w->capacity, 16u);
  EXPECT_EQ(reserve_ptr_vector(w, 20), 1);
  // An explicit reserve takes the requested size as it is, 20, and does not double 16 to 32.
  EXPECT_EQ(w->capacity, 20u);
  EXPECT_EQ(get_ptr_vector(w, 10), &x);
  clear_ptr_vector(w);
  EXPECT_EQ(get_ptr_vector(w, 10), nullptr);
  free_ptr_vector(v);
  free_ptr_vector(w);
}

TEST(DoubleArray, GrowthDetachAndPool) {
  double_array* a = double_array_new(2);
  EXPECT_NE(double_array_set(a, 5, 1.5), nullptr);
  // Index 5 needs 6 elements, more than twice the starting capacity of 2. The skipped elements 2
  // to 4 must read as 0.
  EXPECT_EQ(a->capacity, 6u);
  for (uint32_t i = 2; i < 5; i++) EXPECT_EQ(double_array_get(a, i), 0.0);
  EXPECT_EQ(double_array_get(a, 5), 1.5);
  EXPECT_EQ(double_array_get(a, 99), 0.0);
  // Detaching hands out the data block and freezes the array. Stores then return null even at an
  // index inside the capacity, and growing to 100 is refused, while growing to 3 succeeds because
  // 6 elements are already there.
  double* d = double_array_detach(a);
  EXPECT_EQ(d[5], 1.5);
  EXPECT_EQ(double_array_set(a, 1, 2.0), nullptr);
  EXPECT_EQ(double_array_grow(a, 100), 0);
  EXPECT_EQ(double_array_grow(a, 3), 1);
  double_array_allow_growth(a);
  EXPECT_EQ(double_array_reserve(a, 10), 1);
  // The reserve leaves a margin of 1000 above the 10 elements asked for. double_array_grow_by adds
  // exactly its argument to the capacity, giving 1020.
  EXPECT_EQ(a->capacity, 1010u);
  EXPECT_EQ(double_array_grow_by(a, 10), 1);
  EXPECT_EQ(a->capacity, 1020u);
  double_array_free(a);
  plmr* pool = new_plmr(4096);
  double_array* p = double_array_new_in_plmr(4, pool);
  // Growth from 4 elements has to work for an array made in a pool as well. The pool is freed
  // last, after the final use of p.
  double_array_set(p, 100, 3.0);
  EXPECT_EQ(double_array_get(p, 100), 3.0);
  double_array_free(p);  // pooled: nothing
  free_plmr(pool);
}

TEST(BitSet, LayoutGrowthAndOps) {
  bit_set* s = new_bit_set(0);
  // A set made for 0 bits still owns one byte.
  EXPECT_EQ(s->byte_count, 1u);
  set_bit_set(s, 0, 1);
  // Bits are numbered from the top of each byte, so position 0 is 0x80 and position 9 is 0x80 >> 1
  // = 0x40 in byte 1.
  EXPECT_EQ(s->bytes[0], 0x80);
  set_bit_set(s, 9, 1);
  // Position 9 lies in byte 1 and needs two bytes, but growth leaves one spare, hence 3.
  EXPECT_EQ(s->byte_count, 3u);
  EXPECT_EQ(s->bytes[1], 0x40);
  EXPECT_EQ(test_bit_set(s, 9), 1);
  EXPECT_EQ(test_bit_set(s, 1000), 0);
  set_bit_set(s, 9, 2);  // any other flag clears
  EXPECT_EQ(test_bit_set(s, 9), 0);
  set_bit_set(s, 17, 1);
  bit_set* one = new_bit_set(0);
  set_bit_set(one, 0, 1);
  set_bit_set(one, 3, 1);
  // one has a single byte holding 0x80 and 0x10. The bytes it lacks count as zero, so bit 17 in
  // byte 2 of s is cleared while s keeps its three bytes.
  and_bit_set(s, one);
  EXPECT_EQ(s->bytes[0], 0x80);
  EXPECT_EQ(s->bytes[2], 0);
  EXPECT_EQ(s->byte_count, 3u);
  or_bit_set(one, s);
  // The target of an or grows to the length of the longer operand.
  EXPECT_EQ(one->byte_count, 3u);
  free_bit_set(s);
  free_bit_set(one);
}

TEST(BitSet, ListAndCountAgainstStdSet) {
  std::mt19937 rng(4);
  bit_set* s = new_bit_set(16);
  std::set<int32_t> ref;
  for (int k = 0; k < 500; k++) {
    uint32_t p = rng() % 3000;
    bool on = rng() % 3 != 0;
    // About a third of the operations clear a position, often one that was never set; both sides
    // must treat that as no change.
    set_bit_set(s, p, on ? 1 : 0);
    if (on)
      ref.insert(static_cast<int32_t>(p));
    else
      ref.erase(static_cast<int32_t>(p));
  }
  d_int* out = new_d_int(4);
  uint32_t n = list_bit_set(out, s);
  EXPECT_EQ(n, ref.size());
  // With a null output the list call only counts.
  EXPECT_EQ(list_bit_set(nullptr, s), count_bit_set(s));
  // The positions must come out ascending, as std::set iterates.
  EXPECT_EQ(std::vector<int32_t>(out->data, out->data + n),
            std::vector<int32_t>(ref.begin(), ref.end()));
  bit_set* c = copy_bit_set(s);
  EXPECT_EQ(count_bit_set(c), n);
  clear_bit_set(c);
  EXPECT_EQ(count_bit_set(c), 0u);
  free_bit_set(c);
  free_d_int(out);
  free_bit_set(s);
}

TEST(BitSet, FileFormReadsOneByteLonger) {
  bit_set* s = new_bit_set(0);
  const uint8_t bytes[] = {0xA5, 0x01};
  load_bytes_bit_set(s, bytes, 2);
  EXPECT_EQ(s->byte_count, 2u);
  FILE* f = tmpfile();
  EXPECT_EQ(write_bit_set(f, s), 1);
  // The stored form is a 4-byte count followed by the 2 data bytes.
  EXPECT_EQ(ftell(f), 6);
  rewind(f);
  bit_set* r = read_bit_set(f);
  ASSERT_NE(r, nullptr);
  // The reader gives the set one byte more than was stored, and that byte is zero.
  EXPECT_EQ(r->byte_count, 3u);
  EXPECT_EQ(r->bytes[0], 0xA5);
  EXPECT_EQ(r->bytes[2], 0);
  fclose(f);
  // A count beyond the bytes in the file is refused.
  f = tmpfile();
  // The count says 9, but only two bytes follow it.
  const uint8_t bad[] = {9, 0, 0, 0, 1, 2};
  fwrite(bad, 1, sizeof bad, f);
  rewind(f);
  EXPECT_EQ(read_bit_set(f), nullptr);
  fclose(f);
  free_bit_set(s);
  free_bit_set(r);
}

TEST(VecPair, Basics) {
  vec_pair* v = vec_pair_new();
  set_d_int(v->first, 0, 3);
  set_d_int(v->second, 0, 5);
  // Storing into the two arrays does not change count, so the caller sets it. count_clear resets
  // it to 0 and leaves the capacity of the arrays alone.
  v->count = 1;
  count_clear(v);
  EXPECT_EQ(v->count, 0u);
  EXPECT_EQ(v->first->capacity, 100u);
  vec_pair_free(v);
}

TEST(PtrStrings, SlotsClearAppendRelease) {
  // The second pass repeats the checks on an object from the pool constructor, given a null pool.
  for (int pooled = 0; pooled < 2; pooled++) {
    ptr_strings* p = pooled ? new_ptr_strings_in_plmr(2, nullptr) : new_ptr_strings(2);
    EXPECT_EQ(get_ptr_strings(p, 5), nullptr);
    EXPECT_STREQ(set_ptr_strings(p, 5, "five"), "five");
    // Only the first 3 bytes are taken, and the copy is terminated after them.
    EXPECT_STREQ(set_n_ptr_strings(p, 1, "onexx", 3), "one");
    // highest is the largest index stored so far, so the later store at 1 leaves it at 5.
    EXPECT_EQ(p->highest, 5u);
    EXPECT_STREQ(set_ptr_strings(p, 5, "a much longer text than before"),
                 "a much longer text than before");
    ptr_strings* q = new_ptr_strings(4);
    set_ptr_strings(q, 0, "x");
    set_ptr_strings(q, 2, "");
    set_ptr_strings(q, 3, "y");
    // Appending starts after the highest slot of p and skips both the null slot 1 and the empty
    // text in slot 2. "x" and "y" therefore land next to each other at 6 and 7, and the result
    // counts just these two.
    EXPECT_EQ(append_ptr_strings(p, q), 2u);
    EXPECT_STREQ(get_ptr_strings(p, 6), "x");
    EXPECT_STREQ(get_ptr_strings(p, 7), "y");
    clear_ptr_strings(p);
    // After a clear, a slot that held a text reads as "", while slot 2, which was never stored,
    // stays null.
    EXPECT_STREQ(get_ptr_strings(p, 1), "");
    EXPECT_EQ(get_ptr_strings(p, 2), nullptr);
    // A release takes effect only when its number matches owner; slot 7 is read afterwards to show
    // that the object is still alive.
    p->owner = 7;
    release_ptr_strings(p, 3);  // wrong owner: nothing
    EXPECT_STREQ(get_ptr_strings(p, 7), "");
    release_ptr_strings(p, 7);
    release_ptr_strings(q, 0);
  }
}

TEST(DFloat2, SparseRowsAndFileForm) {
  d_float2* t = new_d_float2(2);
  EXPECT_EQ(set_d_float2(t, 3, 150, 2.5f), 1);
  set_d_float2(t, 0, 1, -1.0f);
  // The row count is the highest stored row plus one. Row 2 lies below it but has no storage, so
  // its row pointer is null; reads outside the stored cells give 0.
  EXPECT_EQ(t->row_count, 4u);
  EXPECT_EQ(get_d_float2(t, 7, 0), 0.0f);
  EXPECT_EQ(get_d_float2(t, 3, 150), 2.5f);
  EXPECT_EQ(get_d_float2(t, 3, 100000), 0.0f);
  EXPECT_EQ(row_d_float2(t, 2), nullptr);
  FILE* f = tmpfile();
  EXPECT_EQ(write_d_float2(f, t), 1);
  long size = ftell(f);
  rewind(f);
  d_float2* r = read_d_float2(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->row_count, 4u);
  EXPECT_EQ(get_d_float2(r, 3, 150), 2.5f);
  EXPECT_EQ(get_d_float2(r, 0, 1), -1.0f);
  // A row without storage survives the file form as a null row and does not become a row of zeros.
  EXPECT_EQ(row_d_float2(r, 1), nullptr);
  // Every truncation is refused.
  std::vector<unsigned char> all(size);
  rewind(f);
  ASSERT_EQ(fread(all.data(), 1, size, f), static_cast<size_t>(size));
  fclose(f);
  // The prefixes tried have lengths 0, 7, 14 and so on below the full size, so the empty file is
  // among them.
  for (long cut = 0; cut < size; cut += 7) {
    FILE* g = tmpfile();
    fwrite(all.data(), 1, cut, g);
    rewind(g);
    EXPECT_EQ(read_d_float2(g), nullptr) << cut;
    fclose(g);
  }
  clear_d_float2(t);
  EXPECT_EQ(t->row_count, 0u);
  // A clear sets the row count to 0 but keeps the row storage, with its cells zeroed.
  EXPECT_NE(row_d_float2(t, 3), nullptr);
  EXPECT_EQ(get_d_float2(t, 3, 150), 0.0f);
  free_d_float2(t);
  free_d_float2(r);
}

// Random stores, reads and clears against a std::map of cells, then the
// stored form read back; the row count follows every store and a clear
// resets it while the rows stay.
TEST(DFloat2, AgreesWithMapModel) {
  std::mt19937 rng(9);
  d_float2* t = new_d_float2(1);
  std::map<std::pair<uint32_t, uint32_t>, float> cells;
  uint32_t row_count = 0;
  // A cell missing from the map is expected to read as 0, which covers both cells never stored and
  // cells wiped by a clear.
  auto expect = [&](uint32_t r, uint32_t c) {
    auto it = cells.find({r, c});
    return it == cells.end() ? 0.0f : it->second;
  };
  for (int step = 0; step < 4000; ++step) {
    uint32_t r = rng() % 12, c = rng() % 250, op = rng() % 10;
    if (op < 5) {
      // The added half keeps each stored value away from 0, so a lost store cannot pass for the
      // default. These values are exact in a float, which allows comparing with ==.
      float v = static_cast<float>(rng() % 1000) + 0.5f;
      ASSERT_EQ(set_d_float2(t, r, c, v), 1);
      cells[{r, c}] = v;
      row_count = std::max(row_count, r + 1);
    } else if (op == 9 && step % 7 == 0) {
      clear_d_float2(t);
      cells.clear();
      row_count = 0;
    } else {
      ASSERT_EQ(get_d_float2(t, r, c), expect(r, c)) << r << "," << c;
    }
    ASSERT_EQ(t->row_count, row_count);
  }
  FILE* f = tmpfile();
  ASSERT_EQ(write_d_float2(f, t), 1);
  rewind(f);
  d_float2* back = read_d_float2(f);
  fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->row_count, row_count);
  // Stored columns end at 249; going on to 259 also checks reads past them in the table read back.
  for (uint32_t r = 0; r < row_count; ++r)
    for (uint32_t c = 0; c < 260; ++c) ASSERT_EQ(get_d_float2(back, r, c), expect(r, c));
  free_d_float2(t);
  free_d_float2(back);
}

// double_array and ptr_vector against a std::vector that follows their
// growth rules, over random operation sequences.
TEST(GrowArrays, DoubleArrayAndPtrVectorAgreeWithVectorModel) {
  // The flags tell the model which rules to follow. A detached double_array refuses stores, so
  // frozen_refuses_stores is true here; operations that a type lacks are left out of its table.
  vizev_testing::array_api<double_array, double> doubles{.scaled = false,
                                                         .reserve_doubles = false,
                                                         .frozen_refuses_stores = true,
                                                         .make = double_array_new,
                                                         .release = double_array_free,
                                                         .set = double_array_set,
                                                         .get = double_array_get,
                                                         .resize = double_array_grow,
                                                         .reserve = double_array_reserve,
                                                         .grow_by = double_array_grow_by,
                                                         .detach = double_array_detach,
                                                         .allow = double_array_allow_growth};
  vizev_testing::array_api<ptr_vector, void*, uint64_t> ptrs{.scaled = false,
                                                             .reserve_doubles = false,
                                                             .frozen_refuses_stores = false,
                                                             .make = new_ptr_vector,
                                                             .release = free_ptr_vector,
                                                             .set = set_ptr_vector,
                                                             .get = get_ptr_vector,
                                                             .resize = reserve_ptr_vector,
                                                             .zero = clear_ptr_vector};
  // Static storage lets the generator lambda use the array without capturing it.
  static int targets[3];
  for (unsigned seed = 1; seed <= 4; ++seed) {
    vizev_testing::run_array_model(
        doubles, [](std::mt19937& g) { return static_cast<double>(g() % 4) * 0.25; }, seed, 3000);
    vizev_testing::run_array_model(
        ptrs, [](std::mt19937& g) -> void* { return &targets[g() % 3]; }, seed, 3000);
  }
}

// A store at the last index a capacity can count would need one element
// more than the largest capacity: it fails as a failed allocation does and
// writes nothing.
TEST(GrowArrays, StoreAtTheLastIndexFailsWithoutWriting) {
  vizev_testing::recording_handler rec;
  double_array* a = double_array_new(4);
  // Index UINT32_MAX would need 2^32 elements, and in 32 bits that index plus one wraps to 0. The
  // unchanged capacity shows that no growth happened.
  EXPECT_EQ(double_array_set(a, UINT32_MAX, 1.0), nullptr);
  EXPECT_EQ(a->capacity, 4u);
  EXPECT_EQ(rec.count(MV_MEMORY), 1u);
  double_array_detach(a);
  // After the detach the store is refused because the array is frozen, before any memory is asked
  // for, so the count stays at 1.
  EXPECT_EQ(double_array_set(a, UINT32_MAX, 1.0), nullptr);  // frozen: no report
  EXPECT_EQ(rec.count(MV_MEMORY), 1u);
  double_array_free(a);
  int x;
  // The start at 0 covers a vector whose capacity cannot grow by doubling.
  for (uint64_t start : {0u, 4u}) {
    ptr_vector* v = new_ptr_vector(start);
    EXPECT_EQ(set_ptr_vector(v, UINT64_MAX, &x), nullptr);
    EXPECT_EQ(v->capacity, start);
    free_ptr_vector(v);
  }
  // One report from the double array and one from each of the two vectors.
  EXPECT_EQ(rec.count(MV_MEMORY), 3u);
}

}  // namespace
