// The rule object's file form: byte-identical round trips in every version
// the compatibility date selects, the old versions holding a light concept
// set, and refusal of damaged files.
#include "mvliti/liti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvliti/li.h"
#include "mvliti/li_classifier.h"
#include "mvliti/pli_program.h"
#include "mvliti/pli_sytb.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/options.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

using namespace liti_fixture;

namespace {

// Sets the compatibility date for a scope.
struct date_scope {
  explicit date_scope(uint32_t d) : old(get_compatibility_date()) { set_compatibility_date(d); }
  ~date_scope() { set_compatibility_date(old); }
  uint32_t old;
};

std::string file_bytes(const liti* x) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_liti_file(f, x), 1); });
}

// Reads a whole file image (header words, then the object).
liti* read_file_bytes(const std::string& bytes) {
  FILE* f = stream_bytes::stream_of(bytes);
  if (f == nullptr) return nullptr;
  uint32_t first = 0;
  liti* x = read_two_u32(f, &first) == LITI_TYPE ? read_liti(f) : nullptr;
  fclose_file(f);
  return x;
}

uint32_t word_at(const std::string& bytes, size_t offset) {
  return load_u32(bytes.data() + offset);
}

}  // namespace

TEST(Liti, AssembledObjectRoundTripsByteForByte) {
  liti_own x(assembled_liti());
  const std::string first = file_bytes(x.get());
  ASSERT_GT(first.size(), 100u);
  EXPECT_EQ(word_at(first, 0), 1u);
  EXPECT_EQ(word_at(first, 4), LITI_TYPE);
  EXPECT_EQ(word_at(first, 8), LITI_TYPE);
  EXPECT_EQ(word_at(first, 12), 4u);
  EXPECT_EQ(word_at(first, 16), MV_NONE);  // no second classifier
  liti_own back(read_file_bytes(first));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->li_count, 2u);
  ASSERT_NE(back->final_li, nullptr);
  EXPECT_EQ(back->program_count, 1u);
  EXPECT_EQ(back->tokenization_mode, 1u);
  EXPECT_EQ(token_class_label_liti(back.get(), 102), 47u);
  EXPECT_EQ(token_class_label_liti(back.get(), 9), MV_NONE);
  ASSERT_EQ(back->programs[0]->symbols->nb_patterns, 1u);
  EXPECT_NE(pattern_pli_sytb(back->programs[0]->symbols, 0), nullptr);
  EXPECT_EQ(capture_size_pli_sytb(back->programs[0]->symbols, 0), 6u);
  EXPECT_EQ(file_bytes(back.get()), first);

  // Through a saved file and load_liti as well.
  const std::string path = vizev_testing::temp_path("liti");
  ASSERT_EQ(save_liti(path.c_str(), x.get()), 1);
  liti_own loaded(load_liti(path.c_str()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(file_bytes(loaded.get()), first);
}

// Every written byte is defined: two writes of one object, and of a second
// object assembled the same way, are identical. The stored capture vector
// of a program's pattern (copied from a pattern that has not matched yet)
// was once left as the allocator gave it.
TEST(Liti, WritesAreDefinedAndRepeatable) {
  liti_own x(assembled_liti());
  liti_own twin(assembled_liti());
  const std::string first = file_bytes(x.get());
  EXPECT_EQ(file_bytes(x.get()), first);
  EXPECT_EQ(file_bytes(twin.get()), first);
  liti_own back(read_file_bytes(first));
  ASSERT_TRUE(back);
  std::vector<int32_t> captures;
  ASSERT_EQ(capture_vector_pli_sytb(&captures, back->programs[0]->symbols, 0), 6u);
  EXPECT_EQ(captures, std::vector<int32_t>(6, -1));
}

TEST(Liti, CompatibilityDatesSelectVersions) {
  liti_own x(assembled_liti());
  struct row {
    uint32_t date, liti_version, classifier_version;
  };
  // Each classifier boundary, and the two LITI versions.
  const row rows[] = {{20090302, 3, 1}, {20090303, 3, 2}, {20090310, 3, 2}, {20090311, 4, 2},
                      {20090514, 4, 2}, {20090515, 4, 3}, {20100104, 4, 3}, {20100105, 4, 4},
                      {20100324, 4, 4}, {20100325, 4, 5}, {20100505, 4, 5}, {20100506, 4, 6},
                      {20100510, 4, 6}, {20100511, 4, 7}, {0, 4, 7}};
  for (const row& r : rows) {
    date_scope date(r.date);
    const std::string bytes = file_bytes(x.get());
    EXPECT_EQ(word_at(bytes, 12), r.liti_version) << r.date;
    const size_t classifier_at = r.liti_version == 4 ? 20 : 16;
    EXPECT_EQ(word_at(bytes, classifier_at), LI_CLASSIFIER_TYPE) << r.date;
    EXPECT_EQ(word_at(bytes, classifier_at + 4), r.classifier_version) << r.date;
    liti_own back(read_file_bytes(bytes));
    ASSERT_TRUE(back) << r.date;
    ASSERT_NE(back->classifier, nullptr);
    EXPECT_NE(back->classifier->token1, nullptr) << r.date;
    EXPECT_EQ(file_bytes(back.get()), bytes) << r.date;
  }
}

TEST(Liti, SecondClassifierAndEmptyLiEntry) {
  liti_own x(assembled_liti());
  x->second_classifier = li_classifier_alloc();
  free_li(x->lis[1], 0);
  x->lis[1] = nullptr;
  const std::string bytes = file_bytes(x.get());
  EXPECT_EQ(word_at(bytes, 16), 1u);
  liti_own back(read_file_bytes(bytes));
  ASSERT_TRUE(back);
  EXPECT_NE(back->second_classifier, nullptr);
  ASSERT_EQ(back->lis.size(), 2u);
  EXPECT_NE(back->lis[0], nullptr);
  EXPECT_EQ(back->lis[1], nullptr);
  EXPECT_EQ(file_bytes(back.get()), bytes);
}

// Versions 1 and 2 hold a light concept set where later versions hold the
// classifier stage; the set is read past.
TEST(Liti, OldVersionsWithLightConceptSetLoad) {
  liti_own x(assembled_liti());
  const std::string conf = vizev_testing::temp_path("light.conf");
  ASSERT_TRUE(stream_bytes::write_file(conf, "CLASSIFIER:City:paris\n"));
  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
  light_concepts* lc = build_from_conf_light_concepts(conf.c_str(), tk);
  ASSERT_NE(lc, nullptr);
  const std::string light = stream_bytes::written([&](FILE* f) { write_light_concepts(f, lc); });
  free_light_concepts(lc, 0);  // with its tokenizer
  const std::string alphabet =
      stream_bytes::written([&](FILE* f) { write_alph_o(f, x->alphabet); });
  const std::string rule = stream_bytes::written([&](FILE* f) { write_li(f, x->lis[0]); });
  auto words = [](std::initializer_list<uint32_t> list) {
    std::string s;
    for (uint32_t v : list) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
  };
  for (uint32_t version : {1u, 2u}) {
    std::string bytes = words({1, LITI_TYPE, LITI_TYPE, version, LIGHT_CONCEPTS_TYPE}) + light +
                        alphabet +
                        words({MV_NONE, 7});  // no word tokenizer; any word: no tagger core
    if (version == 1) {
      bytes += words({LI_TYPE}) + rule;
    } else {
      bytes += words({2, LI_TYPE}) + rule + words({MV_NONE, 0});  // two LIs, no programs
    }
    liti_own back(read_file_bytes(bytes));
    ASSERT_TRUE(back) << version;
    EXPECT_EQ(back->classifier, nullptr);
    ASSERT_EQ(back->lis.size(), version);
    EXPECT_NE(back->lis[0], nullptr);
    EXPECT_EQ(back->alphabet->size(back->alphabet), x->alphabet->size(x->alphabet));
  }
}

TEST(Liti, RefusesDamagedFiles) {
  liti_own x(assembled_liti());
  const std::string bytes = file_bytes(x.get());
  vizev_testing::recording_handler rec;
  // Every cut of the file is refused (a sample of cut points keeps it fast).
  for (size_t n = 8; n < bytes.size(); n += 1 + n / 16) {
    liti* cut = read_file_bytes(bytes.substr(0, n));
    EXPECT_EQ(cut, nullptr) << n;
    liti_free(cut, 0);
  }
  EXPECT_GT(rec.count(MV_ERROR), 0u);
  // A wrong version, and a class table larger than its arrays.
  std::string bad = bytes;
  store_u32(bad.data() + 12, 9);
  EXPECT_EQ(read_file_bytes(bad), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (9)\n"));
  // load_liti refuses files that are not rule files without a message.
  const std::string path = vizev_testing::temp_path("notliti");
  ASSERT_TRUE(stream_bytes::write_file(path, std::string("\x01\0\0\0\x05\0\0\0", 8)));
  rec.clear();
  EXPECT_EQ(load_liti(path.c_str()), nullptr);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(load_liti("/nonexistent/en-liti-ne.li"), nullptr);
}

TEST(Liti, StoreAndOptions) {
  liti_store* s = liti_store_new();
  liti_options* o = liti_options_new();
  EXPECT_EQ(liti_options_get_chunk_size(o), LITI_DEFAULT_CHUNK);
  liti_options_set_a(o, 2);
  liti_options_set_b(o, 1);
  liti_options_set_arabic(o, 1);
  EXPECT_EQ(o->result_mode, 2u);
  EXPECT_EQ(o->equal_span, 1u);
  EXPECT_EQ(liti_options_get_arabic(o), 1u);
  EXPECT_EQ(liti_store_set_owner(s, 1), 1);
  EXPECT_EQ(s->items->owner, 1);
  EXPECT_EQ(liti_store_reset(s), 1);
  liti_own x(assembled_liti());
  liti_options_free(o, 0);
  liti_store_free(s, x.get(), 1);
}
