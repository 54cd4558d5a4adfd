// hash_lset: ids in order of first appearance against a std::map reference,
// growth keeping ids, clearing, the file form and memory images.
#include "mvdt/hash_lset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "lset_test_util.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

using seq = std::vector<uint32_t>;
using lset_own = std::unique_ptr<hash_lset, free_fn<free_hash_lset>>;

// The copy of s takes the end mark the library needs, leaving the caller's sequence as it was. A
// sequence not yet in the table is added and gets the next id.
uint32_t find(hash_lset* t, seq s) {
  s.push_back(MV_END);
  return find_hash_lset(t, s.data());
}

// The const counterpart of find: an unknown sequence answers MV_NONE and is not added, so misses
// can be checked without changing the count.
uint32_t lookup(const hash_lset* t, seq s) {
  s.push_back(MV_END);
  return lookup_hash_lset(t, s.data());
}

// An id without a sequence gives a null pointer and so an empty result, the same as for a stored
// empty sequence.
seq stored(const hash_lset* t, uint32_t id) {
  const uint32_t* p = sequence_of_id_hash_lset(t, id);
  seq out;
  while (p && *p != MV_END) out.push_back(*p++);
  return out;
}

// Random sequences over a small alphabet so that repeats are common.
std::vector<seq> random_sequences(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<seq> out;
  for (uint32_t i = 0; i < n; ++i) {
    seq s(rng() % 6);
    // Letters run from 0 to 6, and about one in fifty is moved up to 4000000000 to 4000000006,
    // which fits 32 unsigned bits but would be negative as a signed number.
    for (auto& x : s) x = rng() % 7 + (rng() % 50 == 0 ? 4000000000u : 0);
    out.push_back(s);
  }
  return out;
}

// Checks every sequence of ref against the table.
void expect_agrees(const hash_lset* t, const std::map<seq, uint32_t>& ref) {
  // The equal counts and the check in both directions, sequence to id and id to sequence, rule out
  // extra entries as well as wrong ones.
  ASSERT_EQ(t->count, ref.size());
  for (const auto& [s, id] : ref) {
    ASSERT_EQ(lookup(t, s), id);
    ASSERT_EQ(stored(t, id), s);
  }
}

TEST(HashLset, AgreesWithMapReferenceAcrossGrowthAndClear) {
  // The tiny starting sizes force the table and its store to grow many times during the run.
  lset_own t(new_hash_lset(3, 4));
  std::map<seq, uint32_t> ref;
  uint32_t seed = 7;
  if (const char* e = std::getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(std::atoi(e));
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  for (int round = 0; round < 2; ++round) {
    for (const seq& s : random_sequences(60000, seed + round)) {
      // ref.size() is read before the insertion, so new sequences expect ids 0, 1, 2 and so on.
      // For a repeat emplace changes nothing and it->second is the earlier id.
      auto [it, added] = ref.emplace(s, static_cast<uint32_t>(ref.size()));
      ASSERT_EQ(find(t.get(), s), it->second);
    }
    expect_agrees(t.get(), ref);
    ASSERT_EQ(verify_hash_lset(t.get()), 1);
    // Eight letters are more than the five that random_sequences can produce, so this one is
    // certain to be absent.
    EXPECT_EQ(lookup(t.get(), {1, 2, 3, 4, 5, 6, 1, 2}), MV_NONE);
    clear_hash_lset(t.get());
    // The reference is emptied with the table, since ids must start from 0 again in the second
    // round.
    ref.clear();
    EXPECT_EQ(t->count, 0u);
    EXPECT_EQ(lookup(t.get(), {1}), MV_NONE);
    EXPECT_EQ(verify_hash_lset(t.get()), 1);
  }
}

TEST(HashLset, EdgeCases) {
  lset_own t(new_hash_lset(3, 4));
  uint32_t e = find(t.get(), {});
  EXPECT_EQ(find(t.get(), {}), e);
  d_int* out = new_d_int(1);
  int32_t* p = get_hash_lset(out, t.get(), e);
  ASSERT_NE(p, nullptr);
  // The empty sequence is stored as its end mark alone, and that is the first word copied out.
  EXPECT_EQ(static_cast<uint32_t>(p[0]), MV_END);
  EXPECT_EQ(get_hash_lset(out, t.get(), 99), nullptr);
  free_d_int(out);
  // The second sequence makes count 2 >= 3 - 1: the table doubles.
  uint32_t a = find(t.get(), {1, 2});
  EXPECT_EQ(t->capacity, 6u);
  EXPECT_EQ(a, 1u);
  // The empty sequence was added before the doubling and must still have id 0 after it.
  EXPECT_EQ(find(t.get(), {}), 0u);
  // Order and length both count: a permutation or an extension of a stored sequence gets an id of
  // its own.
  EXPECT_NE(find(t.get(), {2, 1}), a);
  EXPECT_NE(find(t.get(), {1, 2, 3}), a);
  EXPECT_EQ(find(t.get(), {1, 2}), a);
}

TEST(HashLset, StoreGrowsToLargerOfNeedAndTwice) {
  lset_own t(new_hash_lset(100, 4));
  // Four letters and the end mark need 5 words, more than the 4 available. Twice the old size, 8,
  // beats 5.
  find(t.get(), {1, 2, 3, 4});
  EXPECT_EQ(t->store_size, 8u);
  find(t.get(), {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
  EXPECT_EQ(t->store_size, 22u);  // 5 + 16 + 1 beats 2 x 8
  EXPECT_EQ(stored(t.get(), 0), (seq{1, 2, 3, 4}));
}

TEST(HashLset, ZeroSizesGiveNull) {
  EXPECT_EQ(new_hash_lset(0, 10), nullptr);
  EXPECT_EQ(new_hash_lset(10, 0), nullptr);
}

TEST(HashLset, FileRoundTripKeepsIds) {
  lset_own t(new_hash_lset(5, 8));
  auto seqs = random_sequences(3000, 11);
  for (const seq& s : seqs) find(t.get(), s);
  FILE* f = lset_test::temp_stream();
  ASSERT_EQ(write_hash_lset(f, t.get()), 1);
  std::rewind(f);
  lset_own back(read_hash_lset(f));
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  // Both sizes have grown from 5 and 8 by now, and the file must carry the grown values, not the
  // ones first asked for.
  EXPECT_EQ(back->capacity, t->capacity);
  EXPECT_EQ(back->store_size, t->store_size);
  ASSERT_EQ(back->count, t->count);
  for (uint32_t i = 0; i < t->count; ++i) ASSERT_EQ(stored(back.get(), i), stored(t.get(), i));
  EXPECT_EQ(verify_hash_lset(back.get()), 1);
}

TEST(HashLset, ReaderRefusesBadFiles) {
  struct row {
    std::vector<uint32_t> words;
  };
  // Word order: two type words, capacity, store size, number of sequences, then each sequence as
  // its length followed by its letters.
  const row rows[] = {
      {{106, 9003, 5, 8, 0}},                // wrong type
      {{106, 9002, 0, 8, 0}},                // zero capacity
      {{106, 9002, 5, 8, 2, 1, 7}},          // count beyond the data
      {{106, 9002, 5, 8, 2, 1, 7, 1, 7}},    // a repeated sequence
      {{106, 9002, 5, 8, 1, 3, 1, 2}},       // truncated sequence
      {{106, 9002, 5, 8, 1, 1, 100000001}},  // terminator inside
      {{106, 9002, 5, 8, 1, 0xFFFFFFFF}},    // absurd length
      // Tables far larger than the bytes that follow could fill: refused
      // before they are made.
      {{106, 9002, 1u << 22, 8, 0}},  // capacity beyond the data
      {{106, 9002, 5, 1u << 22, 0}},  // store beyond the data
  };
  for (const row& r : rows) {
    vizev_testing::recording_handler rec;
    FILE* f = lset_test::temp_stream();
    for (uint32_t w : r.words) write_u32(f, w);
    std::rewind(f);
    lset_own back(read_hash_lset(f));
    EXPECT_EQ(back, nullptr) << r.words[2] << " " << r.words[3];
    EXPECT_TRUE(rec.saw(MV_ERROR, "The file is of incorrect type."));
    fclose_file(f);
  }
}

// Checks a wrapped table against the original, then that it stays read-only.
void expect_same(const hash_lset* w, const hash_lset* t) {
  // A refused wrap stops here, before the fields of w are read. Callers are not stopped by this
  // ASSERT.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->owner, -1);
  ASSERT_EQ(w->count, t->count);
  for (uint32_t i = 0; i < t->count; ++i) {
    seq s = stored(t, i);
    ASSERT_EQ(stored(w, i), s);
    ASSERT_EQ(lookup(w, s), i);
  }
  // The letter 9 is outside the alphabet of random_sequences, so this sequence cannot be in a
  // table filled from it.
  EXPECT_EQ(lookup(w, {9, 9, 9, 9, 9, 9, 9}), MV_NONE);
}

TEST(HashLset, ImageMovedUpAndDownAnswersEveryLookup) {
  lset_own t(new_hash_lset(7, 16));
  for (const seq& s : random_sequences(2000, 3)) find(t.get(), s);
  const uint64_t size = size_hash_lset_image(t.get());
  lset_test::two_buffers bufs(size);
  // Laid out in each buffer and moved to the other: one move goes up, the
  // other down.
  for (int dir = 0; dir < 2; ++dir) {
    char* from = dir ? bufs.second() : bufs.first();
    char* to = dir ? bufs.first() : bufs.second();
    ASSERT_EQ(copy_hash_lset_image(from, t.get()), size);
    image_reloc r = lset_test::move_image(from, to, size);
    hash_lset* w = offset_pointers_hash_lset(to, &r);
    expect_same(w, t.get());
    {
      vizev_testing::recording_handler rec;
      // The wrapper cannot take new entries, so find raises an error for an unknown sequence. For
      // a known one it still answers the id, as the check after it shows.
      EXPECT_EQ(find(w, {9, 9, 9, 9, 9, 9, 9}), MV_NONE);
      EXPECT_TRUE(rec.saw(MV_ERROR));
      EXPECT_EQ(find(w, stored(t.get(), 1)), 1u);
    }
    // Released by hand within the round, because the next round writes into the buffers that this
    // wrapper reads.
    free_hash_lset(w);
  }
}

TEST(HashLset, ImageWrittenToFileMapsWithPool) {
  lset_own t(new_hash_lset(7, 16));
  for (const seq& s : random_sequences(500, 5)) find(t.get(), s);
  FILE* f = lset_test::temp_stream();
  ASSERT_EQ(write_hash_lset_image(f, t.get()), size_hash_lset_image(t.get()));
  uint64_t size = 0;
  std::vector<uint64_t> buf = lset_test::slurp(f, &size);
  fclose_file(f);
  image_reloc r = make_image_reloc(buf.data(), size, 0);
  plmr* pool = new_plmr(1024);
  hash_lset* w = offset_pointers_hash_lset_with_plmr(buf.data(), &r, pool);
  expect_same(w, t.get());
  free_hash_lset(w);  // nothing: the pool owns it
  free_plmr(pool);
}

TEST(HashLset, ImageWithBadOffsetsIsRefused) {
  lset_own t(new_hash_lset(7, 16));
  for (const seq& s : random_sequences(100, 5)) find(t.get(), s);
  const uint64_t size = size_hash_lset_image(t.get());
  lset_test::two_buffers bufs(size);
  copy_hash_lset_image(bufs.first(), t.get());
  // Truncated views and corrupted pointer words are refused, never read.
  for (uint64_t cut : {uint64_t{8}, uint64_t{64}, size / 2}) {
    vizev_testing::recording_handler rec;
    // The image is whole and stays in place; just the size is understated, so the refusal has to
    // come from the bounds check.
    image_reloc r = make_image_reloc(bufs.first(), cut, reinterpret_cast<uint64_t>(bufs.first()));
    EXPECT_EQ(offset_pointers_hash_lset(bufs.first(), &r), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
  }
  for (size_t off : {offsetof(hash_lset, sequences), offsetof(hash_lset, filter),
                     offsetof(hash_lset, used_slots)}) {
    // The full copy undoes the damage of the previous round, so exactly one pointer field is bad
    // each time.
    std::memcpy(bufs.second(), bufs.first(), size);
    uint64_t bad = 0x123456789;
    std::memcpy(bufs.second() + off, &bad, 8);
    vizev_testing::recording_handler rec;
    image_reloc r =
        make_image_reloc(bufs.second(), size, reinterpret_cast<uint64_t>(bufs.second()));
    EXPECT_EQ(offset_pointers_hash_lset(bufs.second(), &r), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
  }
}

TEST(HashLset, VerboseGrowthLines) {
  set_verbose_hash_lset(1);
  testing::internal::CaptureStderr();
  lset_own t(new_hash_lset(3, 4));
  find(t.get(), {1, 2, 3, 4});
  // The first sequence grows the store from 4 to 8. This one makes the count 2, which reaches 3 -
  // 1 and doubles the capacity to 6.
  find(t.get(), {5});
  std::string err = testing::internal::GetCapturedStderr();
  // The setting is not tied to a table, so it is switched off before the checks and does not reach
  // later tests.
  set_verbose_hash_lset(0);
  EXPECT_NE(err.find("Augments the size of f[0] from 4 to 8.\n"), std::string::npos);
  EXPECT_NE(err.find("Doubles the maximum number of elements in lset from 3 to 6\n"),
            std::string::npos);
}

TEST(HashLset, FailedGrowthLeavesAConsistentTable) {
  // Lives across all rounds, because a given n need not be the one that raises the memory error
  // expected at the end.
  vizev_testing::recording_handler rec;
  for (uint64_t n = 1; n < 30; ++n) {
    lset_own t(new_hash_lset(3, 4));
    std::map<seq, uint32_t> ref;
    {
      // Created after the table and gone before the checks, so the failures fall on the growth
      // steps and not on making or verifying the table.
      vizev_testing::failing_allocator fa(n, true);
      for (const seq& s : random_sequences(300, static_cast<uint32_t>(n))) {
        uint32_t id = find(t.get(), s);
        // A sequence whose growth failed answers MV_NONE and must not be counted. Those that did
        // get an id have to keep it through later failures.
        if (id != MV_NONE) ref.emplace(s, id);
      }
    }
    ASSERT_EQ(verify_hash_lset(t.get()), 1);
    for (const auto& [s, id] : ref) ASSERT_EQ(lookup(t.get(), s), id);
    EXPECT_EQ(ref.size(), t->count);
  }
  EXPECT_TRUE(rec.saw(MV_MEMORY));
}

}  // namespace
