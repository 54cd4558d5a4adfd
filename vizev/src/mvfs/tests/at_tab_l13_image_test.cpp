// Memory images of AT_TAB_L13: laid out, moved and relocated (in memory and
// through a file), lookups against the set of words built; corrupt images
// refused.
#include "mvfs/at_tab_l13_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_tab_l13.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mmap_image.h"
#include "testing/recording_handler.h"

namespace {

struct table {
  explicit table(const std::set<std::string>& words) {
    AT_L13* aut = init_at_l13(64);
    add_state_atl13(aut);
    uint32_t type = 1;
    for (const std::string& w : words) add_path_tree_atl13(aut, 0, w.c_str(), type++);
    tab = at_tab_l13_of_at_l13(aut);
    free_at_l13(aut, 0);
  }
  ~table() { free_at_tab_l13(tab, 0); }
  AT_TAB_L13* tab;
};

// The lookups of every word and of random strings agree.
void expect_same(const AT_TAB_L13* a, const AT_TAB_L13* b, const std::set<std::string>& words) {
  for (const std::string& w : words)
    EXPECT_EQ(lookup_at_tab_l13(w.c_str(), b), lookup_at_tab_l13(w.c_str(), a)) << w;
  std::mt19937 rng(15);
  for (int i = 0; i < 200; ++i) {
    std::string s;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) s += static_cast<char>('a' + rng() % 3);
    EXPECT_EQ(lookup_at_tab_l13(s.c_str(), b), lookup_at_tab_l13(s.c_str(), a)) << s;
  }
}

const std::set<std::string> kWords = {"a", "ab", "abc", "b", "bca", "cab", "ccc"};

TEST(AtTabL13Image, MovesAndRelocates) {
  table t(kWords);
  ASSERT_NE(t.tab, nullptr);
  uint64_t size = serialized_size_at_tab_l13(t.tab);
  EXPECT_EQ(size % 8, 0u);
  std::vector<uint64_t> first(size / 8), second(size / 8);
  ASSERT_EQ(serialize_at_tab_l13(first.data(), t.tab), size);
  std::memcpy(second.data(), first.data(), size);
  std::memset(first.data(), 0xAB, size);
  image_reloc r = make_image_reloc(second.data(), size, reinterpret_cast<uint64_t>(first.data()));
  AT_TAB_L13* m = offset_pointers_at_tab_l13(second.data(), &r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owner, -1);
  EXPECT_EQ(reinterpret_cast<const char*>(m->words) - reinterpret_cast<const char*>(second.data()) <
                static_cast<long>(size),
            true);
  expect_same(t.tab, m, kWords);
  free_at_tab_l13(m, -1);
}

TEST(AtTabL13Image, FileFormMapsBack) {
  table t(kWords);
  FILE* f = tmpfile();
  write_u64(f, 0);  // the image starts at file position 8
  uint64_t size = serialize_to_file_at_tab_l13(f, t.tab);
  ASSERT_EQ(size, serialized_size_at_tab_l13(t.tab));
  std::vector<uint64_t> file((size + 8) / 8);
  rewind(f);
  ASSERT_EQ(fread(file.data(), 1, size + 8, f), size + 8);
  fclose_file(f);
  // Pointers are file positions: the base of the file's bytes is 0.
  image_reloc r = make_image_reloc(file.data(), size + 8, 0);
  AT_TAB_L13* m = offset_pointers_at_tab_l13(reinterpret_cast<const char*>(file.data()) + 8, &r);
  ASSERT_NE(m, nullptr);
  expect_same(t.tab, m, kWords);
  free_at_tab_l13(m, -1);
}

TEST(AtTabL13Image, EmptyTableAndRefusals) {
  vizev_testing::recording_handler rec;
  table empty({});
  ASSERT_NE(empty.tab, nullptr);
  // The record, its properties and the one-state arrays.
  EXPECT_GE(serialized_size_at_tab_l13(empty.tab), 64u);
  table t(kWords);
  uint64_t size = serialized_size_at_tab_l13(t.tab);
  std::vector<uint64_t> img(size / 8);
  serialize_at_tab_l13(img.data(), t.tab);
  uint64_t base = reinterpret_cast<uint64_t>(img.data());
  // A pointer outside the image, a run beyond the words, an arrival beyond
  // the states, and a truncated image are refused.
  struct poke {
    size_t at;
    uint64_t value;
  } pokes[] = {{56, base + size + 64}, {32, 0}, {48, 1u << 30}};
  for (const poke& p : pokes) {
    std::vector<uint64_t> bad(img);
    std::memcpy(reinterpret_cast<char*>(bad.data()) + p.at, &p.value, 8);
    // the copy lives at another address: rebase from the original's base
    image_reloc r = make_image_reloc(bad.data(), size, base);
    rec.clear();
    AT_TAB_L13* m = offset_pointers_at_tab_l13(bad.data(), &r);
    EXPECT_EQ(m, nullptr) << p.at;
    EXPECT_TRUE(rec.saw(0, IMAGE_INVALID_MESSAGE)) << p.at;
  }
  std::vector<uint64_t> bad(img);
  reinterpret_cast<AT_TAB_L13*>(bad.data())->nb_words = 1;  // too few words for the runs
  image_reloc r1 = make_image_reloc(bad.data(), size, base);
  EXPECT_EQ(offset_pointers_at_tab_l13(bad.data(), &r1), nullptr);
  image_reloc r2 = make_image_reloc(img.data(), size - 8, base);
  EXPECT_EQ(offset_pointers_at_tab_l13(img.data(), &r2), nullptr);
}

}  // namespace
