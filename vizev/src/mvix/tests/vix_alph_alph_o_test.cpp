#include "mvix/vix/vix_alph_alph_o.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix_alph.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

struct text_out {
  d_string* s = new_d_string(16);
  ~text_out() { free_d_string(s); }
  std::string of(alph_o* a, uint32_t id, uint32_t* result = nullptr) {
    uint32_t r = string_of_id_alph_o(a, s, id);
    if (result) *result = r;
    return get_d_string(s);
  }
};

// Random words against a std::map: ids through the adapter are the
// dictionary's ids, lookups without adding change nothing.
TEST(VixAlphAlphO, AgreesWithAMapAndNeverAddsOnFind) {
  std::mt19937 rng(64);
  vix_alph* dict = new_vix_alph();
  alph_o* a = new_vix_alph_alph_o(dict);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tag_alph_o(a), VIX_ALPH_ALPH_O_TAG);
  EXPECT_EQ(dict->refcount, 2u);
  std::map<std::string, uint32_t> ids;
  text_out out;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k)
      w += static_cast<char>('a' + rng() % 6);
    const uint32_t terms = dict->nb_terms;
    const size_t text_bytes = dict->text.size();
    auto it = ids.find(w);
    uint32_t found = find_alph_o(a, w.c_str());
    EXPECT_EQ(found, it == ids.end() ? MV_NONE : it->second) << w;
    EXPECT_EQ(dict->nb_terms, terms);
    EXPECT_EQ(dict->text.size(), text_bytes);
    if (rng() % 2) {
      uint32_t id = find_or_add_alph_o(a, w.c_str());
      if (it == ids.end()) {
        EXPECT_EQ(id, terms);
        ids[w] = id;
      } else {
        EXPECT_EQ(id, it->second);
      }
      EXPECT_EQ(out.of(a, id), w);
      std::string copy = w;
      EXPECT_EQ(lookup_vix_alph(dict, copy.data(), 0, 0, 1, nullptr), id);
    }
    EXPECT_EQ(a->size(a), ids.size());
  }
  EXPECT_EQ(verify_vix_alph(dict), 1);
  // An id without a term: empty text, the id given back.
  uint32_t r = 0;
  EXPECT_EQ(out.of(a, 123456, &r), "");
  EXPECT_EQ(r, 123456u);
  release_alph_o(a, 0);
  EXPECT_EQ(dict->refcount, 1u);
  release_vix_alph(dict, 0);
}

TEST(VixAlphAlphO, ReleaseWithTwoHolders) {
  vix_alph* dict = new_vix_alph();
  alph_o* a = new_vix_alph_alph_o(dict);
  a->owner = 7;
  a->refcount = 2;
  release_alph_o(a, 3);  // a foreign owner changes nothing
  EXPECT_EQ(a->refcount, 2);
  EXPECT_EQ(dict->refcount, 2u);
  release_alph_o(a, 7);  // its own owner drops one count
  EXPECT_EQ(a->refcount, 1);
  EXPECT_EQ(dict->refcount, 2u);
  release_alph_o(a, 7);  // the last count frees it and releases the dictionary
  EXPECT_EQ(dict->refcount, 1u);
  // A dictionary with an owner is borrowed: no count is taken or dropped.
  dict->owner = 5;
  alph_o* b = new_vix_alph_alph_o(dict);
  EXPECT_EQ(dict->refcount, 1u);
  b->free(b);
  EXPECT_EQ(dict->refcount, 1u);
  dict->owner = 0;
  release_vix_alph(dict, 0);
}

// Adding to a frozen (mapped) dictionary is refused with an error, never
// ends the process; the adapter has no file form and leaves no file.
TEST(VixAlphAlphO, FrozenDictionaryAndNoFileForm) {
  vizev_testing::recording_handler rec;
  vix_alph* dict = new_vix_alph();
  alph_o* a = new_vix_alph_alph_o(dict);
  uint32_t x = find_or_add_alph_o(a, "x");
  ASSERT_EQ(make_static_vix_alph(dict), 1);
  EXPECT_EQ(find_alph_o(a, "x"), x);
  EXPECT_EQ(find_or_add_alph_o(a, "x"), x);
  EXPECT_EQ(find_or_add_alph_o(a, "y"), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't modify serialized alph\n"));
  EXPECT_EQ(a->size(a), 1u);
  rec.clear();
  mvix_test::scratch dir;
  const std::string path = dir.path("adapter.alph");
  save_alph_o(path.c_str(), a);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(a->write, nullptr);
  release_alph_o(a, 0);
  release_vix_alph(dict, 0);
}

TEST(VixAlphAlphO, CompactRecordIsZeroed) {
  compact_alph_record* c = new_compact_alph_o();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->refcount, 0);
  EXPECT_EQ(c->tag, 0u);
  EXPECT_EQ(c->impl, nullptr);
  EXPECT_EQ(c->find, nullptr);
  EXPECT_EQ(c->write, nullptr);
  mem_free(c);
}

}  // namespace
