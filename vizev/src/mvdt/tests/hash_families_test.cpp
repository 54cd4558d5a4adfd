// The integer and the string hash families through one typed test: the open
// table, its compact form and the open-then-frozen holder against a
// std::unordered_map, over random operation sequences; the holder's file
// form cut at every length, and its images wrapped on the heap and in a pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "lset_test_util.h"
#include "mvdt/g_hash_long.h"
#include "mvdt/g_hash_string.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_long.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Adapter that gives the integer family the names the typed tests call. The overloads of add, find
// and write pick table, compact form or holder by argument type, and find takes the container
// first although the library functions beneath take the key first.
struct long_family {
  using key = uint32_t;
  using table = hash_long;
  using frozen = static_hash_long;
  using holder = g_hash_long;
  // About one key in sixteen is wide. The modulus keeps it below MV_NONE, so the answer for an
  // absent key never turns up as a key itself.
  static key make_key(std::mt19937& rng, uint32_t range) {
    return rng() % 16 == 0 ? rng() % MV_NONE : rng() % range;
  }
  static uint32_t arg(key k) { return k; }
  static table* new_table(uint32_t n) { return new_hash_long(n); }
  static void free_table(table* t) { free_hash_long(t); }
  static int64_t add(table* t, key k, uint32_t v) { return add_hash_long(t, k, v); }
  static uint32_t find(const table* t, key k) { return find_hash_long(k, t); }
  static uint32_t remove(table* t, key k) { return remove_hash_long(t, k); }
  static uint32_t count(const table* t) { return count_hash_long(t); }
  static frozen* to_frozen(const table* t) { return hash_long_to_static(t); }
  static uint32_t find(const frozen* s, key k) { return find_static_hash_long(k, s); }
  static int verify(const frozen* s) { return verify_static_hash_long(s); }
  // The table's own owner value is passed on, so the caller need not know how it was made.
  static void free_frozen(frozen* s) { free_static_hash_long(s, s->owner); }
  static int write(FILE* f, const frozen* s) { return write_static_hash_long(f, s); }
  static frozen* read_frozen(FILE* f) { return read_static_hash_long(f); }
  static holder* new_holder(uint32_t n) { return new_g_hash_long(n); }
  static int64_t add(holder* h, key k, uint32_t v) { return add_g_hash_long(h, k, v); }
  static uint32_t find(const holder* h, key k) { return find_g_hash_long(k, h); }
  static void freeze(holder* h) { freeze_g_hash_long(h); }
  // The holder is not const here because writing an open holder freezes it. Asking for the image
  // size does the same.
  static int write(FILE* f, holder* h) { return write_g_hash_long(f, h); }
  static holder* read(FILE* f) { return read_g_hash_long(f); }
  static void free_holder(holder* h) { free_g_hash_long(h, h->owner); }
  static uint64_t image_size(holder* h) { return size_g_hash_long_image(h); }
  static uint64_t copy_image(void* to, holder* h) { return copy_g_hash_long_image(to, h); }
  static holder* wrap(const void* rec, const image_reloc* r, plmr* pool) {
    return offset_pointers_g_hash_long_with_plmr(rec, r, pool);
  }
  // add is compared as int64_t, where an unsigned 32-bit answer can never equal -1, so the two
  // families need a constant each.
  static constexpr uint32_t after_freeze = MV_NONE;  // what add answers when frozen
};

// The string counterpart of long_family. It must offer the same names with matching signatures,
// since the typed tests are compiled against both.
struct string_family {
  using key = std::string;
  using table = hash_string;
  using frozen = static_hash_string;
  using holder = g_hash_string;
  // Keys look like k12, and about one in eight gets a run of up to 39 equal letters, such as
  // k12ccc. A run of length zero leaves the key as it was. Letters never follow k directly, so a
  // key with a run cannot equal one without.
  static key make_key(std::mt19937& rng, uint32_t range) {
    std::string k = "k" + std::to_string(rng() % range);
    if (rng() % 8 == 0) k += std::string(rng() % 40, static_cast<char>('a' + rng() % 26));
    return k;
  }
  // The pointer belongs to k and is good only while k lives and is unchanged. The adapters below
  // use it within a single call.
  static const char* arg(const key& k) { return k.c_str(); }
  static table* new_table(uint32_t n) { return new_hash_string(n, 0); }
  static void free_table(table* t) { free_hash_string(t); }
  static int64_t add(table* t, const key& k, uint32_t v) { return add_hash_string(t, arg(k), v); }
  static uint32_t find(const table* t, const key& k) { return find_hash_string(arg(k), t); }
  static uint32_t remove(table* t, const key& k) { return remove_hash_string(t, arg(k)); }
  static uint32_t count(const table* t) { return count_hash_string(t); }
  static frozen* to_frozen(const table* t) { return hash_string_to_static(t); }
  static uint32_t find(const frozen* s, const key& k) { return find_static_hash_string(arg(k), s); }
  static int verify(const frozen* s) { return verify_static_hash_string(s); }
  static void free_frozen(frozen* s) { free_static_hash_string(s, s->owner); }
  static int write(FILE* f, const frozen* s) { return write_static_hash_string(f, s); }
  static frozen* read_frozen(FILE* f) { return read_static_hash_string(f); }
  static holder* new_holder(uint32_t n) { return new_g_hash_string(n, 0); }
  static int64_t add(holder* h, const key& k, uint32_t v) {
    return add_g_hash_string(h, arg(k), v);
  }
  static uint32_t find(const holder* h, const key& k) { return find_g_hash_string(arg(k), h); }
  static void freeze(holder* h) { freeze_g_hash_string(h); }
  static int write(FILE* f, holder* h) { return write_g_hash_string(f, h); }
  static holder* read(FILE* f) { return read_g_hash_string(f); }
  static void free_holder(holder* h) { free_g_hash_string(h, h->owner); }
  static uint64_t image_size(holder* h) { return size_g_hash_string_image(h); }
  static uint64_t copy_image(void* to, holder* h) { return copy_g_hash_string_image(to, h); }
  static holder* wrap(const void* rec, const image_reloc* r, plmr* pool) {
    return offset_pointers_g_hash_string_with_plmr(rec, r, pool);
  }
  static constexpr int64_t after_freeze = -1;
};

// Shared helpers of the typed tests. The base class depends on the type parameter, so the test
// bodies must reach them through this-> or TestFixture::.
template <class F>
class HashFamily : public ::testing::Test {
 protected:
  using key = typename F::key;
  using model = std::unordered_map<key, uint32_t>;

  // A failing run can be repeated by setting VIZEV_SEED to the number in the trace. Text that is
  // not a number gives seed 0, and an unset variable gives 17.
  static uint32_t seed() {
    const char* e = std::getenv("VIZEV_SEED");
    return e ? static_cast<uint32_t>(std::atoi(e)) : 17;
  }

  // Every key of the model and as many random probes answer as the model.
  template <class T>
  static void expect_agrees(const model& m, const T* t, uint32_t probes, uint32_t range) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // with its next step.
    for (const auto& [k, v] : m) ASSERT_EQ(F::find(t, k), v);
    // Seeding with the probe count gives equal probes to calls with the same count and range. The
    // open, compact and reloaded tables are thus asked the same questions.
    std::mt19937 rng(probes);
    for (uint32_t i = 0; i < probes; ++i) {
      // Doubling the range makes many probes miss. With size 37 the test adds keys numbered 0 to
      // 130 and probes 0 to 261, so about half the numbers were never used for an add.
      key k = F::make_key(rng, 2 * range);
      auto it = m.find(k);
      ASSERT_EQ(F::find(t, k), it == m.end() ? MV_NONE : it->second);
    }
  }
};

using families = ::testing::Types<long_family, string_family>;
// Each TYPED_TEST body below is instantiated once per family, so a name added to one adapter and
// used in a test is needed in the other too.
TYPED_TEST_SUITE(HashFamily, families);

// Adds, updates, lookups and removes on the open table mirror the model;
// the compact form then answers as the model, before and after a file round
// trip.
TYPED_TEST(HashFamily, OpenAndCompactTablesAgreeWithModel) {
  using F = TypeParam;
  const uint32_t seed = this->seed();
  SCOPED_TRACE("VIZEV_SEED=" + std::to_string(seed));
  // Size 1 gives range 23 and 138 operations, size 37 gives 131 and 786, and size 1000 gives 3020
  // and 18120. The key range exceeds the requested size in all three, so tables get fuller than
  // they were asked to be.
  for (uint32_t size : {1u, 37u, 1000u}) {
    std::mt19937 rng(seed + size);
    const uint32_t range = 3 * size + 20;
    // The deleters are plain function pointers, so the table is also released when an ASSERT
    // returns early.
    std::unique_ptr<typename F::table, void (*)(typename F::table*)> t(F::new_table(size),
                                                                       F::free_table);
    typename TestFixture::model m;
    for (uint32_t i = 0; i < 6 * range; ++i) {
      const auto k = F::make_key(rng, range);
      // Two of the four cases add, so the table tends to fill while removes and lookups run
      // between. The narrow key range makes many adds updates of a present key.
      switch (rng() % 4) {
        case 0:
        case 1: {
          // The value may equal HASH_MAX_VALUE but not exceed it, because larger values raise an
          // error.
          const uint32_t v = rng() % (HASH_MAX_VALUE + 1);
          // The model changes first because add answers the count after the operation: one more
          // for a new key, the same for an update.
          m[k] = v;
          ASSERT_EQ(F::add(t.get(), k, v), static_cast<int64_t>(m.size()));
          break;
        }
        case 2: {
          auto it = m.find(k);
          ASSERT_EQ(F::find(t.get(), k), it == m.end() ? MV_NONE : it->second);
          break;
        }
        case 3:
          // remove answers the number of elements left. An absent key must therefore give the
          // unchanged count, just as erase leaves the model's size alone.
          m.erase(k);
          ASSERT_EQ(F::remove(t.get(), k), m.size());
          break;
      }
    }
    ASSERT_EQ(F::count(t.get()), m.size());
    this->expect_agrees(m, t.get(), 200, range);

    std::unique_ptr<typename F::frozen, void (*)(typename F::frozen*)> s(F::to_frozen(t.get()),
                                                                         F::free_frozen);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(F::verify(s.get()), 1);
    this->expect_agrees(m, s.get(), 200, range);
    // The bytes are collected by the inner call and replayed as a new stream, so reader and writer
    // share no file position.
    FILE* f = stream_bytes::stream_of(
        stream_bytes::written([&](FILE* out) { EXPECT_EQ(F::write(out, s.get()), 1); }));
    std::unique_ptr<typename F::frozen, void (*)(typename F::frozen*)> back(F::read_frozen(f),
                                                                            F::free_frozen);
    // Closing comes before the null check, so a refused read does not leave the stream open, and
    // the lookups afterwards run without it.
    std::fclose(f);
    ASSERT_NE(back, nullptr);
    this->expect_agrees(m, back.get(), 200, range);
  }
}

// A holder answers as the model while open, once frozen, after a file round
// trip and from its images (heap and pool wrappers); a frozen holder refuses
// adds; every strict prefix of its file is refused.
TYPED_TEST(HashFamily, HolderAgreesWithModelInEveryForm) {
  using F = TypeParam;
  const uint32_t seed = this->seed();
  SCOPED_TRACE("VIZEV_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  const uint32_t range = 300;
  std::unique_ptr<typename F::holder, void (*)(typename F::holder*)> h(F::new_holder(50),
                                                                       F::free_holder);
  typename TestFixture::model m;
  for (uint32_t i = 0; i < 400; ++i) {
    const auto k = F::make_key(rng, range);
    const uint32_t v = rng() % (HASH_MAX_VALUE + 1);
    m[k] = v;
    // The answer is left unchecked here. Lookups against the model below catch a lost or wrong
    // pair.
    F::add(h.get(), k, v);
  }
  this->expect_agrees(m, h.get(), 200, range);
  F::freeze(h.get());
  ASSERT_EQ(h->dynamic, nullptr);
  this->expect_agrees(m, h.get(), 200, range);
  {
    vizev_testing::recording_handler rec;
    // The block gives this add a recorder of its own, so the count of exactly one error belongs to
    // the refused add alone.
    EXPECT_EQ(F::add(h.get(), F::make_key(rng, range), 1), F::after_freeze);
    EXPECT_EQ(rec.count(MV_ERROR), 1u);
  }

  // The holder is already frozen, so these bytes hold the compact form. They are kept as a string
  // so that prefixes can be cut from them.
  const std::string bytes =
      stream_bytes::written([&](FILE* out) { EXPECT_EQ(F::write(out, h.get()), 1); });
  FILE* f = stream_bytes::stream_of(bytes);
  std::unique_ptr<typename F::holder, void (*)(typename F::holder*)> back(F::read(f),
                                                                          F::free_holder);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  this->expect_agrees(m, back.get(), 200, range);
  // A file cut anywhere is refused with a message, never read as a smaller
  // holder.
  for (size_t cut = 0; cut < bytes.size(); cut += cut < 64 ? 1 : 7) {
    // Lengths 0 to 64 are tried one at a time, then every seventh (71, 78 and so on), which is
    // dense over the start of the file and quicker over the data. A new recorder per cut ties the
    // message to that cut.
    vizev_testing::recording_handler rec;
    FILE* g = stream_bytes::stream_of(bytes.substr(0, cut));
    typename F::holder* partial = F::read(g);
    std::fclose(g);
    EXPECT_EQ(partial, nullptr) << cut;
    // EXPECT does not stop the loop, so a holder returned against expectation must still be
    // released.
    if (partial) F::free_holder(partial);
    EXPECT_TRUE(rec.saw(MV_ERROR)) << cut;
  }

  const uint64_t size = F::image_size(h.get());
  // bufs is declared before the wrapper w, so it is destroyed after it. The wrapper's data lies in
  // the buffer and must not outlive it.
  lset_test::two_buffers bufs(size);
  ASSERT_EQ(F::copy_image(bufs.first(), h.get()), size);
  image_reloc r = lset_test::move_image(bufs.first(), bufs.second(), size);
  // A null pool asks for a wrapper on the heap. The image is wrapped where it was moved to, not
  // where it was laid out, so unadjusted pointers would show up here.
  std::unique_ptr<typename F::holder, void (*)(typename F::holder*)> w(
      F::wrap(bufs.second(), &r, nullptr), F::free_holder);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->owner, -1);
  this->expect_agrees(m, w.get(), 200, range);
  plmr* pool = new_plmr(256);
  // The same moved image is wrapped a second time while w is still alive, so wrapping must leave
  // the image fit for reuse.
  typename F::holder* pw = F::wrap(bufs.second(), &r, pool);
  ASSERT_NE(pw, nullptr);
  this->expect_agrees(m, pw, 200, range);
  F::free_holder(pw);  // a pool wrapper goes with its pool
  // The pool goes last: free_holder reads the owner field of pw, which lives in the pool.
  free_plmr(pool);
}

// A holder without members (an empty merge) round-trips through its image:
// both wrappers answer nothing, and releasing the pool one frees nothing.
TEST(GHashString, EmptyHolderImageWrapsOnHeapAndInPool) {
  g_hash_string* a = new_g_hash_string(10, 0);
  g_hash_string* b = new_g_hash_string(10, 0);
  freeze_g_hash_string(a);
  g_hash_string* empty = merge_g_hash_string(a, b);  // one frozen, one open: no member
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->frozen, nullptr);
  const uint64_t size = size_g_hash_string_image(empty);
  // Words of eight bytes give the image an aligned start, and the extra one covers a remainder. A
  // size of 20 gets three words, 24 bytes.
  std::vector<uint64_t> buf(size / 8 + 1);
  ASSERT_EQ(copy_g_hash_string_image(buf.data(), empty), size);
  // The image stays where it was laid out, so the buffer's own address is also given as the base
  // its pointers were written for.
  image_reloc r = make_image_reloc(buf.data(), size, reinterpret_cast<uintptr_t>(buf.data()));
  g_hash_string* w = offset_pointers_g_hash_string(buf.data(), &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(find_g_hash_string("x", w), MV_NONE);
  // Wrappers are released with -1, the owner value they carry, while the holders made by new and
  // merge below are released with 0.
  free_g_hash_string(w, -1);
  plmr* pool = new_plmr(256);
  g_hash_string* pw = offset_pointers_g_hash_string_with_plmr(buf.data(), &r, pool);
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(find_g_hash_string("x", pw), MV_NONE);
  free_g_hash_string(pw, -1);
  free_plmr(pool);
  free_g_hash_string(empty, 0);
  free_g_hash_string(a, 0);
  free_g_hash_string(b, 0);
}

// Compact tables whose lists are shared or entered in the middle are refused:
// every head starts a list of its own.
TEST(StaticHashLong, HeadsMustStartListsOfTheirOwn) {
  const uint32_t nb = 11;
  // k1 stays 5 and k2 climbs from 6 until both fall in one bucket, since a single list with two
  // pairs is needed to have a middle to enter.
  uint32_t k1 = 5, k2 = 6;
  while (bucket_hash_long(k2, nb) != bucket_hash_long(k1, nb)) ++k2;
  const uint32_t b = bucket_hash_long(k1, nb);
  auto file = [&](std::vector<uint32_t> heads, std::vector<uint32_t> pairs, uint32_t count) {
    // Word order of the file: magic, version 1, element count, bucket count, one head per bucket,
    // length of pairs, then pairs. The length is taken from the vector, so a row with an extra
    // word still states its true length.
    std::vector<uint32_t> w = {STATIC_HASH_LONG_MAGIC, 1, count, nb};
    w.insert(w.end(), heads.begin(), heads.end());
    w.push_back(static_cast<uint32_t>(pairs.size()));
    w.insert(w.end(), pairs.begin(), pairs.end());
    return stream_bytes::written([&](FILE* f) {
      for (uint32_t x : w) write_u32(f, x);
    });
  };
  std::vector<uint32_t> heads(nb, MV_NONE);
  heads[b] = 0;
  // Heads are word positions in this array. k1 sits at 0 and k2 at 2, and the list ends at 4, so
  // head 0 reaches both pairs and head 2 only the second.
  const std::vector<uint32_t> pairs = {k1, 1, k2, 2, MV_END};
  struct row {
    std::string bytes;
    bool accepted;
  };
  std::vector<uint32_t> mid = heads, shared = heads;
  mid[b] = 2;  // enters the list at its second pair
  // The modulus wraps bucket 10 round to 0, so the index stays in range and differs from b.
  const uint32_t other = (b + 1) % nb;
  shared[other] = 0;  // a second bucket names the same list
  std::vector<uint32_t> trailing = pairs;
  // The length word becomes 6 while the only list ends at position 4, leaving position 5 in no
  // list.
  trailing.push_back(k1);  // a word after the last list
  const row rows[] = {
      {file(heads, pairs, 2), true},
      {file(mid, pairs, 2), false},
      {file(shared, pairs, 2), false},
      {file(heads, trailing, 2), false},
  };
  for (const row& r : rows) {
    vizev_testing::recording_handler rec;
    FILE* f = stream_bytes::stream_of(r.bytes);
    static_hash_long* s = read_static_hash_long(f);
    std::fclose(f);
    EXPECT_EQ(s != nullptr, r.accepted);
    if (s) {
      // k2 is the second pair, so finding it shows that the lookup walks past the first.
      EXPECT_EQ(find_static_hash_long(k2, s), 2u);
      free_static_hash_long(s, s->owner);
    } else {
      EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type."));
    }
  }
}

}  // namespace
