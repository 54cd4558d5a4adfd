// hash_long, static_hash_long and g_hash_long: agreement with a std::map
// reference, the value limit, the three file forms, loading, freezing and
// memory images.
#include "mvdt/hash_long.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lset_test_util.h"
#include "mvdt/g_hash_long.h"
#include "mvdt/static_hash_long.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using table_own = std::unique_ptr<hash_long, free_fn<free_hash_long>>;
// Passes on the owner stored in the table, so the same deleter fits converted and loaded tables.
// unique_ptr does not call it for null, so s can be read without a check.
struct static_del {
  void operator()(static_hash_long* s) const { free_static_hash_long(s, s->owner); }
};
using static_own = std::unique_ptr<static_hash_long, static_del>;
// Holders made on the heap and wrappers round an image, whose owner is -1, both go through here,
// with the owner field telling the library which it has.
struct g_del {
  void operator()(g_hash_long* g) const { free_g_hash_long(g, g->owner); }
};
using g_own = std::unique_ptr<g_hash_long, g_del>;

// A random workload of adds, updates and removes mirrored in a std::map.
std::map<uint32_t, uint32_t> fill(hash_long* t, uint32_t n, uint32_t seed, bool removes) {
  // The table must be empty on entry, because ref starts empty and the answers are compared with
  // its size. Equal arguments give an equal workload.
  std::mt19937 rng(seed);
  std::map<uint32_t, uint32_t> ref;
  for (uint32_t i = 0; i < n; ++i) {
    // Drawing from twice the number of steps makes some keys come up again, so updates and removes
    // of present keys occur beside inserts.
    uint32_t key = rng() % (n * 2);
    if (i % 13 == 0) key = rng();  // wide keys
    // The value is drawn even when the step turns out to be a remove, so switching removes on or
    // off does not change the keys that follow.
    uint32_t value = rng() % (HASH_MAX_VALUE + 1);
    if (removes && i % 7 == 0) {
      ref.erase(key);
      // EXPECT is used since ASSERT cannot return from a function that yields a value. With
      // removes on, step 0 removes from an empty table and must answer 0.
      EXPECT_EQ(remove_hash_long(t, key), ref.size());
    } else {
      ref[key] = value;
      EXPECT_EQ(add_hash_long(t, key, value), ref.size());
    }
  }
  return ref;
}

// Taking the lookup as a callable lets the open table, the static table and the holder share one
// check. Probes span 32 bits and mostly miss, while the first loop covers the hits.
template <class Find>
void expect_agrees(const std::map<uint32_t, uint32_t>& ref, Find find, uint32_t probes) {
  for (const auto& [k, v] : ref) ASSERT_EQ(find(k), v) << k;
  std::mt19937 rng(probes);
  for (uint32_t i = 0; i < probes; ++i) {
    uint32_t k = rng();
    auto it = ref.find(k);
    ASSERT_EQ(find(k), it == ref.end() ? MV_NONE : it->second);
  }
}

TEST(HashLong, AgreesWithMapReferenceAndClears) {
  uint32_t seed = 3;
  if (const char* e = std::getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(std::atoi(e));
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  table_own t(new_hash_long(1000));
  // A request for 1000 yields 1237 buckets. The workload leaves far more elements than that, so
  // lookups and removes have to work within long chains.
  EXPECT_EQ(nb_buckets_hash_long(t.get()), 1237u);
  for (int round = 0; round < 2; ++round) {
    auto ref = fill(t.get(), 100000, seed + round, true);
    EXPECT_EQ(count_hash_long(t.get()), ref.size());
    EXPECT_EQ(verify_hash_long(t.get()), 1);
    expect_agrees(
        ref, [&](uint32_t k) { return find_hash_long(k, t.get()); }, 10000);
    // The copy is checked while the original still holds its data, and lives to the end of the
    // round, past the clearing of t.
    table_own d(dup_hash_long(t.get()));
    expect_agrees(
        ref, [&](uint32_t k) { return find_hash_long(k, d.get()); }, 1000);
    clear_hash_long(t.get());
    EXPECT_EQ(count_hash_long(t.get()), 0u);
    // A key known to have been present must miss after the clear. The second round then refills
    // the same table with another seed.
    EXPECT_EQ(find_hash_long(ref.begin()->first, t.get()), MV_NONE);
  }
}

TEST(HashLong, EdgeCases) {
  // A request of zero still gives a working table, with 11 buckets.
  table_own t(new_hash_long(0));
  EXPECT_EQ(nb_buckets_hash_long(t.get()), 11u);
  EXPECT_EQ(nb_buckets_hash_long(nullptr), 0u);
  EXPECT_EQ(add_hash_long(t.get(), 5, 7), 1u);
  // Adding the same pair again counts as an update, so the count stays 1.
  EXPECT_EQ(add_hash_long(t.get(), 5, 7), 1u);
  EXPECT_EQ(find_hash_long(5, t.get()), 7u);
  // Removing an absent key is no error: it answers the unchanged count.
  EXPECT_EQ(remove_hash_long(t.get(), 6), 1u);
  EXPECT_EQ(set_hash_long(t.get(), 5, 9), 1);
  EXPECT_EQ(find_hash_long(5, t.get()), 9u);
  // set changes present keys only. For an absent one it still answers 1 but inserts nothing, so
  // the result does not tell whether the key was found.
  EXPECT_EQ(set_hash_long(t.get(), 77, 9), 1);
  EXPECT_EQ(find_hash_long(77, t.get()), MV_NONE);
  EXPECT_EQ(remove_hash_long(t.get(), 5), 0u);
  EXPECT_EQ(find_hash_long(5, t.get()), MV_NONE);
}

TEST(HashLong, ValuesAboveTheLimitRaiseAndAreStored) {
  vizev_testing::recording_handler rec;
  table_own t(new_hash_long(10));
  // The limit itself is still allowed, so no message may come from this add.
  add_hash_long(t.get(), 1, HASH_MAX_VALUE);
  EXPECT_EQ(rec.count(), 0u);
  // The error is a warning in effect: the pair is stored all the same, and the count of 2 shows
  // it.
  EXPECT_EQ(add_hash_long(t.get(), 2, 100000000), 2u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "number is too big"));
  rec.clear();
  set_hash_long(t.get(), 1, 123456789);
  EXPECT_TRUE(rec.saw(MV_ERROR, "number is too big"));
  EXPECT_EQ(find_hash_long(1, t.get()), 123456789u);
  // The file form cannot carry 100000000: writing refuses.
  rec.clear();
  FILE* f = lset_test::temp_stream();
  EXPECT_EQ(write_hash_long(f, t.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  // The position is still 0, so the refusal comes before a byte is written and leaves no partial
  // table behind.
  EXPECT_EQ(std::ftell(f), 0);
  fclose_file(f);
}

TEST(HashLong, PrintListsPairsBucketByBucket) {
  table_own t(new_hash_long(0));
  add_hash_long(t.get(), 1, 10);
  add_hash_long(t.get(), 12, 20);
  testing::internal::CaptureStdout();
  display_hash_long(t.get());
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the start, so this tests a prefix. The pair lines are
  // searched for separately and their order is left open.
  EXPECT_EQ(out.rfind("HASH_LONG\n2 elements.\n", 0), 0u);
  EXPECT_NE(out.find("1 :10\n"), std::string::npos);
  EXPECT_NE(out.find("12 :20\n"), std::string::npos);
}

TEST(HashLong, FileAndMemoryFormsRoundTrip) {
  table_own t(new_hash_long(500));
  auto ref = fill(t.get(), 5000, 8, true);
  FILE* f = lset_test::temp_stream();
  ASSERT_EQ(write_hash_long(f, t.get()), 1);
  // The same size function serves the file and the memory form, and the buffer below is allocated
  // from it, so a mismatch here would also mean a wrong buffer size.
  EXPECT_EQ(static_cast<uint64_t>(std::ftell(f)), serialized_size_hash_long(t.get()));
  std::rewind(f);
  table_own back(read_hash_long(f));
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(nb_buckets_hash_long(back.get()), nb_buckets_hash_long(t.get()));
  EXPECT_EQ(verify_hash_long(back.get()), 1);
  expect_agrees(
      ref, [&](uint32_t k) { return find_hash_long(k, back.get()); }, 1000);
  // Chain order is kept: printing both gives the same text.
  testing::internal::CaptureStdout();
  display_hash_long(t.get());
  display_hash_long(back.get());
  std::string both = testing::internal::GetCapturedStdout();
  // Both prints land in one string. Equal tables give two equal halves, and a difference in length
  // or in order breaks the match.
  EXPECT_EQ(both.substr(0, both.size() / 2), both.substr(both.size() / 2));

  std::vector<uint8_t> mem(serialized_size_hash_long(t.get()));
  uint8_t* w = mem.data();
  ASSERT_EQ(swrite_hash_long(&w, t.get()), 1);
  // The writer moves w along as it goes, so ending exactly at the end of mem proves that it filled
  // the computed size and no more.
  EXPECT_EQ(w, mem.data() + mem.size());
  const uint8_t* r = mem.data();
  table_own back2(sread_hash_long(&r, mem.data() + mem.size()));
  ASSERT_NE(back2, nullptr);
  EXPECT_EQ(r, mem.data() + mem.size());
  expect_agrees(
      ref, [&](uint32_t k) { return find_hash_long(k, back2.get()); }, 100);
  // Every truncation is refused without reading past the end.
  for (size_t cut = 0; cut < mem.size(); cut += 1 + cut / 8) {
    // The step grows with the position: 0 to 8 one by one, then 10, 12, 14, 16, 19 and on. Cuts
    // are dense in the header and sparse in the data.
    vizev_testing::recording_handler rec;
    // The reader takes the cursor by address and may move it, so each cut starts with a new one.
    const uint8_t* c = mem.data();
    EXPECT_EQ(sread_hash_long(&c, mem.data() + cut), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
  }
}

TEST(HashLong, ReaderRefusesBadHeadersAndStructure) {
  struct row {
    std::vector<uint32_t> words;
    const char* message;
  };
  // Using the real bucket of key 5 lets the rows with a bad count or a missing value fail for that
  // reason and not for a wrong bucket.
  const uint32_t b5 = bucket_hash_long(5, 11);
  // Word order: type, version, element count, bucket count, then for each used bucket its index
  // and key-value pairs closed by MV_NONE, and a last MV_NONE. The fourth row names bucket 11, one
  // past the last index of an 11-bucket table.
  const row rows[] = {
      {{982739, 1, 0, 11, MV_NONE}, "Incorrect file type (982739)\n"},
      {{982738, 2, 0, 11, MV_NONE}, "Unknown version (2)\n"},
      {{982738, 1, 0, 0, MV_NONE}, "Incorrect file type (982738)\n"},  // no buckets
      {{982738, 1, 1, 11, 11, 5, 7, MV_NONE, MV_NONE}, "Incorrect file type (982738)\n"},
      {{982738, 1, 1, 11, (b5 + 1) % 11, 5, 7, MV_NONE, MV_NONE},
       "Incorrect file type (982738)\n"},  // wrong bucket
      {{982738, 1, 2, 11, b5, 5, 7, MV_NONE, MV_NONE}, "Incorrect file type (982738)\n"},
      {{982738, 1, 1, 11, b5, 5, MV_NONE, MV_NONE}, "Incorrect file type (982738)\n"},
      // More buckets than a table of its count is ever made with (refused
      // before they are allocated), and a count the bytes cannot hold.
      {{982738, 1, 0, LARGEST_TABLE_PRIME, MV_NONE}, "Incorrect file type (982738)\n"},
      {{982738, 1, 0, 1048577, MV_NONE}, "Incorrect file type (982738)\n"},
      {{982738, 1, 100000000, 13845163, MV_NONE}, "Incorrect file type (982738)\n"},
  };
  for (const row& r : rows) {
    vizev_testing::recording_handler rec;
    FILE* f = lset_test::temp_stream();
    for (uint32_t w : r.words) write_u32(f, w);
    std::rewind(f);
    EXPECT_EQ(read_hash_long(f), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.message;
    fclose_file(f);
  }
}

TEST(StaticHashLong, AgreesAndRoundTripsAndLoads) {
  table_own t(new_hash_long(300));
  auto ref = fill(t.get(), 3000, 4, true);
  static_own s(hash_long_to_static(t.get()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, ref.size());
  EXPECT_EQ(verify_static_hash_long(s.get()), 1);
  expect_agrees(
      ref, [&](uint32_t k) { return find_static_hash_long(k, s.get()); }, 3000);

  vizev_testing::temp_dir tmp;
  // mkstemp replaces the trailing X characters in place, so it needs writable storage. path points
  // into path_name, which must stay alive and unchanged while it is used.
  std::string path_name = tmp.path("shlXXXXXX");
  char* path = path_name.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  // The load function expects these two words ahead of the table. write_static_hash_long does not
  // supply them, so the caller must.
  write_two_u32(f, BIN_OLD_HEADER, STATIC_HASH_LONG_MAGIC);
  ASSERT_EQ(write_static_hash_long(f, s.get()), 1);
  fclose_file(f);
  static_own back(load_static_hash_long(path));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(nb_buckets_static_hash_long(back.get()), s->nb_buckets);
  expect_agrees(
      ref, [&](uint32_t k) { return find_static_hash_long(k, back.get()); }, 500);
  {
    vizev_testing::recording_handler rec;
    // Opening with wb empties the file, so the loader now finds just the two header words, the
    // second of them a number it does not accept.
    f = std::fopen(path, "wb");
    write_two_u32(f, BIN_OLD_HEADER, 37938);
    fclose_file(f);
    EXPECT_EQ(load_static_hash_long(path), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, std::string("Unknown version in ") + path + "."));
  }
  unlink(path);
  // The recorder of the inner block is gone by now, so the message about opening is looked for in
  // a new one.
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_static_hash_long(path), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, std::string("Unable to open ") + path + "."));

  static_own empty(new_static_hash_long());
  EXPECT_EQ(find_static_hash_long(5, empty.get()), MV_NONE);
  // Empty buckets answer from their head alone: pairs is never read.
  table_own none(new_hash_long(0));
  static_own no_pairs(hash_long_to_static(none.get()));
  mem_free(no_pairs->pairs);
  // With the pointer null, a lookup that touched pairs would fault at once and not read freed
  // memory unnoticed. Fifty keys spread over the 11 buckets.
  no_pairs->pairs = nullptr;
  for (uint32_t k = 0; k < 50; ++k) EXPECT_EQ(find_static_hash_long(k, no_pairs.get()), MV_NONE);
  EXPECT_EQ(nb_buckets_static_hash_long(nullptr), 0u);
}

TEST(StaticHashLong, ReaderRefusesBadData) {
  struct row {
    std::vector<uint32_t> words;
    const char* message;
  };
  const uint32_t b5 = bucket_hash_long(5, 11);
  // Positions used by the rows below: 0 to 3 header, 4 to 14 the eleven heads, 15 the length of
  // pairs, 16 to 18 the pairs themselves.
  std::vector<uint32_t> good = {37937, 1, 1, 11};
  for (uint32_t b = 0; b < 11; ++b) good.push_back(b == b5 ? 0 : MV_NONE);
  good.insert(good.end(), {3, 5, 7, MV_END});
  // Each call changes one word in a copy, so good stays whole and a row carries a single defect.
  // Setting word 15 to 2, for example, leaves key 5 and value 7 but cuts off the end mark.
  auto with = [&](size_t i, uint32_t w) {
    auto v = good;
    v[i] = w;
    return v;
  };
  const row rows[] = {
      {with(0, 37936), "Unknown file type."},    {with(1, 2), "Unknown version."},
      {with(4 + b5, 3), "Unknown file type."},    // head outside pairs
      {with(15, 2), "Unknown file type."},        // list runs off the end
      {with(2, 2), "Unknown file type."},         // count disagrees
      {with(15, 4000000), "Unknown file type."},  // pairs beyond the data
  };
  for (const row& r : rows) {
    vizev_testing::recording_handler rec;
    FILE* f = lset_test::temp_stream();
    for (uint32_t w : r.words) write_u32(f, w);
    std::rewind(f);
    EXPECT_EQ(read_static_hash_long(f), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.message;
    fclose_file(f);
  }
  FILE* f = lset_test::temp_stream();
  for (uint32_t w : good) write_u32(f, w);
  std::rewind(f);
  // The unchanged words must be accepted. Without this check the refusals above could all stem
  // from a mistake in the base data.
  static_own ok(read_static_hash_long(f));
  fclose_file(f);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(find_static_hash_long(5, ok.get()), 7u);
}

TEST(StaticHashLong, NoneValuesArePassedOverWhenMorePairsFollow) {
  table_own t(new_hash_long(0));
  // Keys 3 and 14 share a bucket when (3 - 14) x 62342347 is 0 mod 11;
  // search for two keys that do.
  uint32_t k2 = 4;
  while (bucket_hash_long(k2, 11) != bucket_hash_long(3, 11)) ++k2;
  vizev_testing::recording_handler rec;  // MV_NONE values raise
  // The pair is stored although its value raises an error. A lookup that answers MV_NONE therefore
  // cannot tell an absent key from one stored with that value.
  add_hash_long(t.get(), 3, MV_NONE);
  add_hash_long(t.get(), k2, 8);
  // Chain: k2, 3. The NONE pair is last: it answers NONE either way.
  EXPECT_EQ(find_hash_long(3, t.get()), MV_NONE);
  static_own s(hash_long_to_static(t.get()));
  EXPECT_EQ(find_static_hash_long(k2, s.get()), 8u);
  EXPECT_EQ(find_static_hash_long(3, s.get()), MV_NONE);
}

TEST(GHashLong, FreezeWriteReadAndMisuse) {
  g_own g(new_g_hash_long(100));
  table_own shadow(new_hash_long(100));
  // The shadow table serves only to produce ref. The holder is then filled from ref in key order,
  // each key once with its final value.
  auto ref = fill(shadow.get(), 2000, 6, false);
  for (const auto& [k, v] : ref) add_g_hash_long(g.get(), k, v);
  expect_agrees(
      ref, [&](uint32_t k) { return find_g_hash_long(k, g.get()); }, 200);
  // Noted while the holder is open, to show below that freezing, writing and loading keep the
  // bucket count.
  const uint32_t buckets = nb_buckets_g_hash_long(g.get());
  EXPECT_EQ(buckets, 109u);  // next_prime(100)

  vizev_testing::temp_dir tmp;
  std::string path_name = tmp.path("ghlXXXXXX");
  char* path = path_name.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  write_two_u32(f, BIN_OLD_HEADER, G_HASH_LONG_MAGIC);
  ASSERT_EQ(write_g_hash_long(f, g.get()), 1);
  fclose_file(f);
  EXPECT_EQ(g->dynamic, nullptr);  // writing froze it
  ASSERT_NE(g->frozen, nullptr);
  expect_agrees(
      ref, [&](uint32_t k) { return find_g_hash_long(k, g.get()); }, 200);
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(add_g_hash_long(g.get(), 1, 1), MV_NONE);
    EXPECT_TRUE(rec.saw(MV_ERROR, "try to use hash int32_t after freeze!!!\n"));
  }
  g_own back(load_g_hash_long(path));
  // The path is removed before the lookups, so they cannot rely on opening it again.
  unlink(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->dynamic, nullptr);
  EXPECT_EQ(back->frozen->refcount, 1);
  EXPECT_EQ(nb_buckets_g_hash_long(back.get()), buckets);
  expect_agrees(
      ref, [&](uint32_t k) { return find_g_hash_long(k, back.get()); }, 500);

  vizev_testing::recording_handler rec;
  f = lset_test::temp_stream();
  write_u32(f, 37999);
  std::rewind(f);
  EXPECT_EQ(read_g_hash_long(f), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type."));
  // C requires repositioning when a stream opened for update switches from reading to writing or
  // back. This rewind also makes the new header overwrite the old word.
  std::rewind(f);
  write_two_u32(f, G_HASH_LONG_MAGIC, 2);
  std::rewind(f);
  EXPECT_EQ(read_g_hash_long(f), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version."));
  fclose_file(f);
}

TEST(GHashLong, OpenHolderWithBothMembersReadsBack) {
  // A holder written before freezing carries its dynamic part; the reader
  // keeps it (and both answer the same).
  table_own t(new_hash_long(10));
  auto ref = fill(t.get(), 200, 2, false);
  FILE* f = lset_test::temp_stream();
  write_two_u32(f, G_HASH_LONG_MAGIC, 1);
  // This word announces the dynamic part, and write_hash_long then adds its own header. The
  // MV_NONE after it stands where a static part would be announced.
  write_u32(f, HASH_LONG_MAGIC);
  write_hash_long(f, t.get());
  write_u32(f, MV_NONE);
  std::rewind(f);
  g_own g(read_g_hash_long(f));
  fclose_file(f);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->dynamic, nullptr);
  EXPECT_EQ(g->frozen, nullptr);
  expect_agrees(
      ref, [&](uint32_t k) { return find_g_hash_long(k, g.get()); }, 100);
  // Freezing must also work on a holder that came from a file with its dynamic part still open.
  freeze_g_hash_long(g.get());
  expect_agrees(
      ref, [&](uint32_t k) { return find_g_hash_long(k, g.get()); }, 100);
}

TEST(GHashLong, ImagesMovedUpDownAndFromFile) {
  g_own g(new_g_hash_long(1000));
  table_own shadow(new_hash_long(1000));
  auto ref = fill(shadow.get(), 20000, 12, false);
  for (const auto& [k, v] : ref) add_g_hash_long(g.get(), k, v);
  const uint64_t size = size_g_hash_long_image(g.get());  // freezes
  ASSERT_NE(g->frozen, nullptr);
  lset_test::two_buffers bufs(size);
  // The two rounds swap source and target, so one moves the image to a higher address and the
  // other to a lower one, whichever buffer comes first.
  for (int dir = 0; dir < 2; ++dir) {
    char* from = dir ? bufs.second() : bufs.first();
    char* to = dir ? bufs.first() : bufs.second();
    ASSERT_EQ(copy_g_hash_long_image(from, g.get()), size);
    image_reloc r = lset_test::move_image(from, to, size);
    // w ends with the round, before the next one lays out a new image over the buffers.
    g_own w(offset_pointers_g_hash_long(to, &r));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->owner, -1);
    EXPECT_EQ(w->frozen->owner, -1);
    expect_agrees(
        ref, [&](uint32_t k) { return find_g_hash_long(k, w.get()); }, 1000);
  }
  FILE* f = lset_test::temp_stream();
  ASSERT_EQ(write_g_hash_long_image(f, g.get()), size);
  uint64_t n = 0;
  std::vector<uint64_t> buf = lset_test::slurp(f, &n);
  fclose_file(f);
  // An image written to a file has base 0, so its pointer words count from the start of the image.
  image_reloc r = make_image_reloc(buf.data(), n, 0);
  plmr* pool = new_plmr(256);
  g_hash_long* w = offset_pointers_g_hash_long_with_plmr(buf.data(), &r, pool);
  ASSERT_NE(w, nullptr);
  expect_agrees(
      ref, [&](uint32_t k) { return find_g_hash_long(k, w); }, 1000);
  release_g_hash_long(w);  // a pool wrapper: nothing is freed one by one
  free_plmr(pool);
  // The static member's arrays must lie inside the view.
  vizev_testing::recording_handler rec;
  // The bytes are all still in buf, but the stated size is 64 short. The refusal must therefore
  // come from checking the arrays against the size given.
  image_reloc cut = make_image_reloc(buf.data(), n - 64, 0);
  EXPECT_EQ(offset_pointers_g_hash_long(buf.data(), &cut), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

}  // namespace
