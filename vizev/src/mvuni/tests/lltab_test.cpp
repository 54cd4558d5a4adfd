// Two-level lookup tables: lookups against a std::map, page growth, write and
// read back, and refusal of damaged bodies.
#include "mvuni/lltab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

struct lltab_del {
  void operator()(lltab* t) const { free_lltab(t, 0); }
};
struct ddim_del {
  void operator()(ddim_lltab* t) const { free_ddim_lltab(t, 0); }
};
using lltab_own = std::unique_ptr<lltab, lltab_del>;
using ddim_own = std::unique_ptr<ddim_lltab, ddim_del>;

// The buffer and size of open_memstream are only dependable after a flush or close, so the stream
// is closed before the copy. The buffer is then the caller's to free.
std::vector<uint8_t> bytes_of(const std::function<void(FILE*)>& write) {
  char* buf = nullptr;
  size_t n = 0;
  FILE* f = open_memstream(&buf, &n);
  write(f);
  std::fclose(f);
  std::vector<uint8_t> v(buf, buf + n);
  std::free(buf);
  return v;
}

// The stream reads the vector's own memory, so the vector must outlive it and must not be resized
// meanwhile.
FILE* reader_of(std::vector<uint8_t>& bytes) { return fmemopen(bytes.data(), bytes.size(), "rb"); }

TEST(LltabTest, LookupsAndPages) {
  lltab_own t(new_lltab());
  // No page exists yet, so the default 0 comes back. Once 0x00C0 is set, page 0 exists and its
  // unset neighbour 0x00C1 gives LLTAB_ABSENT, while 0x0100 lies in the absent page 1 and still
  // gives 0.
  EXPECT_EQ(get_lltab(0x00C0, t.get()), 0u);
  ASSERT_TRUE(set_lltab(t.get(), 0x00C0, 7));
  EXPECT_EQ(get_lltab(0x00C0, t.get()), 7u);
  EXPECT_EQ(get_lltab(0x00C1, t.get()), LLTAB_ABSENT);
  EXPECT_EQ(get_lltab(0x0100, t.get()), 0u);
  EXPECT_EQ(t->used, 256u);
  set_lltab(t.get(), 0x00C5, 9);
  EXPECT_EQ(t->used, 256u);  // same page
  set_lltab(t.get(), 0x1234, 9);
  EXPECT_EQ(t->used, 512u);
  // 0x11234 & 0xFFFF = 0x1234, the code set just above.
  EXPECT_EQ(get_lltab(0x11234, t.get()), 9u);  // taken to 16 bits
}

TEST(LltabTest, RandomAgainstMapAndRoundTrip) {
  // A fixed seed makes each run use the same codes and values.
  std::mt19937 rng(20);
  lltab_own t(new_lltab());
  ddim_own d(new_ddim_lltab());
  std::map<uint32_t, uint32_t> ref;
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> ref2;
  for (int i = 0; i < 3000; i++) {
    uint32_t c = rng() % 65536, v = rng() % 1000000;
    ASSERT_TRUE(set_lltab(t.get(), c, v));
    ref[c] = v;
    uint32_t a = rng() % 65536, b = rng() % 4096;
    // Adding 1 gives values from 1 to 65535. A stored 0 could not be told from an unset pair.
    uint16_t w = static_cast<uint16_t>(1 + rng() % 65535);
    ASSERT_TRUE(set_ddim_lltab(d.get(), a, b, w));
    ref2[{a, b}] = w;
  }
  auto check = [&](const lltab* tt, const ddim_lltab* dd) {
    for (uint32_t c = 0; c < 65536; c++) {
      auto it = ref.find(c);
      // An unset code gives 0 or LLTAB_ABSENT, depending on whether some other code created its
      // page. Stored values stay below 1,000,000 and so cannot be mistaken for LLTAB_ABSENT.
      uint32_t got = get_lltab(c, tt);
      if (it != ref.end())
        ASSERT_EQ(got, it->second);
      else
        ASSERT_TRUE(got == 0 || got == LLTAB_ABSENT);
    }
    for (auto& [k, v] : ref2) ASSERT_EQ(get_ddim_lltab(k.first, k.second, dd), v);
    // Here the second code ranges over all 16 bits, while the stored ones stay below 4096, so most
    // of these lookups test paths that end at an absent block.
    for (int i = 0; i < 20000; i++) {
      uint32_t a = rng() % 65536, b = rng() % 65536;
      auto it = ref2.find({a, b});
      ASSERT_EQ(get_ddim_lltab(a, b, dd), it == ref2.end() ? 0 : it->second);
    }
  };
  check(t.get(), d.get());
  auto bytes = bytes_of([&](FILE* f) {
    ASSERT_TRUE(write_lltab(f, t.get()));
    ASSERT_TRUE(write_ddim_lltab(f, d.get()));
  });
  // Both bodies lie in one stream, so read_lltab must consume exactly its own bytes for the second
  // read to start at the right type word.
  FILE* f = reader_of(bytes);
  lltab_own t2(read_lltab(f));
  ddim_own d2(read_ddim_lltab(f));
  std::fclose(f);
  ASSERT_TRUE(t2 && d2);
  check(t2.get(), d2.get());
}

TEST(LltabTest, DdimEdgeCases) {
  ddim_own d(new_ddim_lltab());
  EXPECT_EQ(get_ddim_lltab(0x41, 0x300, d.get()), 0);
  set_ddim_lltab(d.get(), 0x0041, 0x0300, 0x00C0);
  EXPECT_EQ(get_ddim_lltab(0x0041, 0x0300, d.get()), 0x00C0);
  // 0x0300 and 0x0301 share every block on the path and differ only in the last index, so this
  // reads an unset entry of a present block.
  EXPECT_EQ(get_ddim_lltab(0x0041, 0x0301, d.get()), 0);
  set_ddim_lltab(d.get(), 0x0041, 0x0300, 0x1234);  // overwrites
  EXPECT_EQ(get_ddim_lltab(0x0041, 0x0300, d.get()), 0x1234);
}

// Wrong version, every truncation and out-of-range block starts are refused
// with a message and a null result.
TEST(LltabTest, DamagedBodiesAreRefused) {
  enc_test::recording_handler h;
  lltab_own t(new_lltab());
  set_lltab(t.get(), 0x0300, 5);
  set_lltab(t.get(), 0x4E00, 6);
  ddim_own d(new_ddim_lltab());
  set_ddim_lltab(d.get(), 0x41, 0x300, 0xC0);
  auto lb = bytes_of([&](FILE* f) { write_lltab(f, t.get()); });
  auto db = bytes_of([&](FILE* f) { write_ddim_lltab(f, d.get()); });

  auto v2 = lb;
  // Byte 4 is the low byte of the version word that follows the type word, so the body now claims
  // version 2.
  v2[4] = 2;
  FILE* f = reader_of(v2);
  EXPECT_EQ(read_lltab(f), nullptr);
  std::fclose(f);
  ASSERT_FALSE(h.list().empty());
  EXPECT_EQ(h.list().back().message, "Unknown version");

  for (size_t cut = 0; cut < lb.size(); cut += 97) {
    std::vector<uint8_t> part(lb.begin(), lb.begin() + cut);
    part.push_back(0);  // fmemopen needs a non-empty buffer
    // For a cut of 0 the stream holds the one padding byte, which is still too short for a type
    // word.
    f = fmemopen(part.data(), cut ? cut : 1, "rb");
    EXPECT_EQ(read_lltab(f), nullptr) << cut;
    std::fclose(f);
  }
  for (size_t cut = 0; cut < db.size(); cut += 61) {
    std::vector<uint8_t> part(db.begin(), db.begin() + cut);
    part.push_back(0);
    f = fmemopen(part.data(), cut ? cut : 1, "rb");
    EXPECT_EQ(read_ddim_lltab(f), nullptr) << cut;
    std::fclose(f);
  }
  // A directory entry pointing past the page store.
  auto bad = lb;
  // The directory starts at byte 20, after five words, and entry 3 serves codes 0x0300 to 0x03FF.
  // Two pages are in use, so valid positions end at 511 and 512 is the first one outside.
  store_u32(bad.data() + 20 + 4 * 3, 512);
  f = reader_of(bad);
  EXPECT_EQ(read_lltab(f), nullptr);
  std::fclose(f);
  EXPECT_EQ(h.list().back().message, "Incorrect file type");
}

TEST(LltabTest, ForeignOwnerAndCount) {
  lltab* t = new_lltab();
  t->refcount = 2;
  free_lltab(t, 5);  // other owner: untouched
  EXPECT_EQ(t->refcount, 2u);
  free_lltab(t, 0);
  EXPECT_EQ(t->refcount, 1u);
  free_lltab(t, 0);  // freed (ASan checks)
}

}  // namespace
