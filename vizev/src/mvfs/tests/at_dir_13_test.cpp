/*
 * Checks the packed table form AT_DIR_13 against the list automaton AT_L13 it is converted from.
 * Most tests build a list automaton from words, convert it with at_l13_to_at_dir_13 and query the
 * result by exact lookup, longest prefix or longest suffix. The file tests send the table through
 * memory streams and compare bytes, version and answers after reading back. Others feed damaged
 * bytes to the reader or give the converter an automaton it must refuse. The source automaton and
 * the table have separate owners, so each is released on its own.
 */
#include "mvfs/at_dir_13.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using dir_own = std::unique_ptr<AT_DIR_13, release_as_owner_fn<free_at_dir_13>>;

// State 0 has to be added before the words, since every path is laid down from it. All words share
// one type, which is also the value a lookup returns, hence the 5u expected in the tests.
aut_own of_words(const std::vector<std::string>& list, uint32_t type = 5) {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const std::string& w : list) add_path_tree_atl13(a.get(), 0, w.c_str(), type);
  return a;
}

using fso_test::memfile;

// The bytes are taken by value because fmemopen works on the string's own buffer, which has to
// stay alive until the stream is closed. A refused file gives a null owner.
dir_own read_back(std::string bytes) {
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  dir_own d(read_at_dir_13(f));
  fclose(f);
  return d;
}

// Only a and b serve as labels here, so bytes 0 and 1 are free and become the filler and the end
// marker. The last argument 0 of the conversion asks for 16-bit values, which is why values16 is
// set.
TEST(AtDir13, SmallExample) {
  aut_own a = of_words({"a", "ab"});
  dir_own d(at_l13_to_at_dir_13(a.get(), nullptr, 0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->filler, 0);
  EXPECT_EQ(d->end, 1);
  EXPECT_NE(d->values16, nullptr);
  EXPECT_EQ(lookup_at_dir_13("a", d.get()), 5u);
  EXPECT_EQ(lookup_at_dir_13("ab", d.get()), 5u);
  EXPECT_EQ(lookup_at_dir_13("b", d.get()), MV_NONE);
  EXPECT_EQ(lookup_at_dir_13("", d.get()), MV_NONE);
  // A text holding the end-marker byte is not a key and is not mis-walked.
  EXPECT_EQ(lookup_at_dir_13("a\x01", d.get()), MV_NONE);
  EXPECT_EQ(lookup_at_dir_13("\x01", d.get()), MV_NONE);
}

// For "abcd" the walk passes "ab", which is not a key, and must go on to "abc" while remembering
// the best match so far. A miss also writes the length, setting it back to 0 after the earlier 2.
TEST(AtDir13, LongestPrefixAndSuffix) {
  aut_own a = of_words({"a", "abc"});
  dir_own d(at_l13_to_at_dir_13(a.get(), nullptr, 1));
  uint32_t len = 0;
  EXPECT_EQ(longest_prefix_at_dir_13(&len, "abcd", d.get()), 5u);
  EXPECT_EQ(len, 3u);
  aut_own b = of_words({"a", "ab"});
  dir_own e(at_l13_to_at_dir_13(b.get(), nullptr, 1));
  EXPECT_EQ(longest_prefix_at_dir_13(&len, "abc", e.get()), 5u);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(longest_prefix_at_dir_13(&len, "zz", e.get()), MV_NONE);
  EXPECT_EQ(len, 0u);
  // Reversed keys: "ba" stored reads the suffix "ab" of "xab".
  aut_own r = of_words({"ba", "b"});
  // The suffix search reads the text from its end: "xab" gives b, a, x. Key "b" matches first,
  // then "ba", and x stops the walk, so the length is 2.
  dir_own s(at_l13_to_at_dir_13(r.get(), nullptr, 1));
  EXPECT_EQ(longest_suffix_at_dir_13(&len, "xab", s.get()), 5u);
  EXPECT_EQ(len, 2u);
}

TEST(AtDir13, AgreesWithTheListForm) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      int len = 1 + rng() % 9;
      for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 26);
      words.push_back(w);
    }
    aut_own a = of_words(words, 0);
    // Distinct values per word, some of them above 16 bits.
    for (size_t i = 0; i < words.size(); ++i) add_path_tree_atl13(a.get(), 0, words[i].c_str(), 0);
    aut_own typed(init_at_l13(10));
    add_state_atl13(typed.get());
    std::set<std::string> seen;
    uint32_t v = 1;
    // Repeats are skipped so that a word keeps a single value. The first gets 38, the 1771st 65528
    // and the next 65565, the first that no longer fits in 16 bits; the conversion below therefore
    // asks for wide values.
    for (const std::string& w : words)
      if (seen.insert(w).second) add_path_tree_atl13(typed.get(), 0, w.c_str(), v += 37);
    // Odd seeds convert an automaton with shared states, even seeds the plain tree, so both shapes
    // are covered.
    if (seed % 2) minimize_at_l13(typed.get(), 1, nullptr, nullptr);
    dir_own d(at_l13_to_at_dir_13(typed.get(), nullptr, 1));
    ASSERT_NE(d, nullptr);
    // The probes may be empty, and a letter drawn from 27 can be '{', which no stored word
    // contains. Misses are thus compared as well as hits.
    for (int i = 0; i < 6000; ++i) {
      std::string w;
      int len = rng() % 10;
      for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 27);
      EXPECT_EQ(lookup_at_dir_13(w.c_str(), d.get()), lookup_at_l13(w.c_str(), typed.get())) << w;
    }
    for (const std::string& w : words)
      EXPECT_EQ(lookup_at_dir_13(w.c_str(), d.get()), lookup_at_l13(w.c_str(), typed.get()));
    // Through the object: walking from base 0 visits labels in byte order.
    FSOBJECT* f = at_dir_13_fso_wrap(d.get());
    // The iteration state lives in this buffer, which labelX reads for the current transition. It
    // is given back through the same object before the wrapper goes; the table itself stays with
    // d.
    void* buf = f->getTransX(f);
    uint32_t prev = 0;
    bool first = true;
    for (void* t = f->firstTransX(f, buf, 0); t; t = f->nextTransX(f, buf)) {
      uint32_t l = f->labelX(f, buf, 0);
      if (!first) {
        EXPECT_GT(l, prev);
      }
      prev = l;
      first = false;
    }
    f->freeTransX(f, buf);
    free_fso_surface(&f);
  }
}

// The compatibility date picks the file version: 20040816 gives version 1, while 0 and 20040817
// give version 2. Both versions are tried with 16-bit and wide values.
TEST(AtDir13, FilesBothVersionsAndWidths) {
  aut_own a = of_words({"ab", "abc", "b", "zzz"});
  for (int wide : {0, 1})
    for (uint32_t date : {0u, 20040816u, 20040817u}) {
      uint32_t saved = get_compatibility_date();
      set_compatibility_date(date);
      dir_own d(at_l13_to_at_dir_13(a.get(), nullptr, wide));
      std::string bytes = memfile([&](FILE* f) { write_at_dir_13(f, d.get()); });
      uint32_t version;
      // The version is the second 32-bit word of the file, at byte offset 4. It is copied out
      // because the string's bytes need not be aligned for a uint32_t.
      memcpy(&version, bytes.data() + 4, 4);
      EXPECT_EQ(version, date == 20040816u ? 1u : 2u);
      dir_own e = read_back(bytes);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->values16 != nullptr, wide == 0);
      EXPECT_EQ(lookup_at_dir_13("abc", e.get()), 5u);
      EXPECT_EQ(lookup_at_dir_13("zz", e.get()), MV_NONE);
      EXPECT_TRUE(memfile([&](FILE* f) { write_at_dir_13(f, e.get()); }) == bytes);
      // The date is put back only after the second write, as the byte comparison holds only when
      // both writes use the same version.
      set_compatibility_date(saved);
    }
}

TEST(AtDir13, ThroughTheContainer) {
  aut_own a = of_words({"ab", "abc", "b"});
  FSOBJECT* w = at_l13_fso_wrap(a.get());
  FSOBJECT* f = fso_at_l13_to_at_dir_13(w);
  ASSERT_NE(f, nullptr);
  std::string bytes = memfile([&](FILE* out) { write_fso(out, f); });
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  uint32_t first;
  // The container's leading words must be consumed first; read_fsobject continues from the
  // position after them.
  read_two_u32(in, &first);
  FSOBJECT* g = read_fsobject(in);
  fclose(in);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(lookup_at_dir_13("abc", static_cast<AT_DIR_13*>(g->underlying)), 5u);
  assert_struct_fsobject(g);
  free_fso(g);
  free_fso(f);
  // Here only the wrapper is released, because a still owns the list automaton, whereas f and g
  // are freed together with their tables.
  free_fso_surface(&w);
}

TEST(AtDir13, CorruptFilesAreRefused) {
  vizev_testing::recording_handler rec;
  aut_own a = of_words({"ab", "abc", "b", "qq"});
  dir_own d(at_l13_to_at_dir_13(a.get(), nullptr, 0));
  std::string bytes = memfile([&](FILE* f) { write_at_dir_13(f, d.get()); });
  // Cuts the file at 0, 7, 14 and so on, always short of its full length, so each read has to
  // fail.
  for (size_t n = 0; n < bytes.size(); n += 7) EXPECT_EQ(read_back(bytes.substr(0, n)), nullptr);
  std::mt19937 rng(3);
  for (int i = 0; i < 400; ++i) {
    std::string bad = bytes;
    // The mask lies between 1 and 255, so the chosen byte really changes. Some changes still give
    // an acceptable table, which is why a null result is not demanded here.
    bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
    dir_own e = read_back(bad);
    if (e) {
      // Whatever was accepted can be walked without leaving the table.
      for (const char* w : {"ab", "abc", "b", "qq", "zz", "abcabc"}) lookup_at_dir_13(w, e.get());
      uint32_t len;
      longest_prefix_at_dir_13(&len, "abcab", e.get());
    }
  }
  std::string wrong = bytes;
  wrong[0] = 7;
  EXPECT_EQ(read_back(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

TEST(AtDir13, TooManyLabelsIsAnError) {
  vizev_testing::recording_handler rec;
  aut_own a(init_at_l13(300));
  for (int i = 0; i < 2; ++i) add_state_atl13(a.get());
  // Labels 0 to 254 all lead from state 0 to state 1. They are added as single transitions because
  // a C string cannot carry label 0.
  for (int x = 0; x < 255; ++x) add_trans_atl13(a.get(), 0, x, 1);
  a->state[1]->type = 5;
  EXPECT_EQ(at_l13_to_at_dir_13(a.get(), nullptr, 0), nullptr);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "The input automaton should have at least one unused ASCII character\n"));
}

}  // namespace
