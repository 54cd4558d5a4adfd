#include "mvix/vix/vix_builder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder_server_lock.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_words.h"
#include "mvltk/character_normalizer.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"

namespace {

using docs_t = std::vector<std::vector<std::string>>;

struct vix_del {
  void operator()(vix* h) const { free_vix(h, 0); }
};
using vix_ptr = std::unique_ptr<vix, vix_del>;

// Builds the documents (one "body" field each, ids "0", "1", ...) the way
// the document-parsing procedure does, with the given chunk size, and
// writes P.idx. Returns the prefix.
std::string build(const mvix_test::scratch& dir, const std::string& name, const docs_t& docs,
                  uint32_t chunk_size) {
  const std::string fields = dir.write("vix.config", "std:body:body\n");
  const std::string prefix = dir.path("idx/" + name);
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-build", "-");
  string_pair_set(options, "-prefix", prefix.c_str());
  string_pair_set(options, "-fields", fields.c_str());
  string_pair_set(options, "-ctx", "0");
  string_pair_set(options, "-ccd", "1");
  string_pair_set(options, "-max_info", "0");
  string_pair_set(options, "-chunk_size", std::to_string(chunk_size).c_str());
  vix_builder* b = new_options_vix_builder(0, options);
  free_string_pair_table(options, 0);
  EXPECT_NE(b, nullptr);
  if (b == nullptr) return prefix;
  b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  EXPECT_EQ(b->no_source, 1u);
  EXPECT_EQ(open_files_vix_builder(b), 1);
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  for (size_t i = 0; i < docs.size(); ++i) {
    reset_vix_doc(doc);
    set_id_vix_doc(doc, std::to_string(i).c_str());
    for (const std::string& w : docs[i]) set_field_vix_doc(doc, "body", w.c_str());
    EXPECT_EQ(index_doc_vix_builder(b, doc, nullptr), 1);
  }
  vix* h = finish_vix_builder(b);
  EXPECT_NE(h, nullptr);
  if (h) {
    EXPECT_EQ(write_idx_vix(get_prefix_vix_builder(b), h), 1);
  }
  free_vix(h, 0);
  free_vix_builder(b, 0);
  free_vix_doc(doc, 0);
  return prefix;
}

uint32_t id_of(const vix* h, const char* term) {
  std::string t = term;
  return lookup_vix_alph(h->dict, t.data(), 0, 1, 0, nullptr);
}

// An inverted index of the documents: term -> (vdoc -> positions).
std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> invert(const docs_t& docs) {
  std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> inv;
  uint32_t vdoc = 0;
  for (const auto& d : docs) {
    if (d.empty()) continue;
    for (uint32_t p = 0; p < d.size(); ++p) inv[d[p]][vdoc].push_back(p);
    ++vdoc;
  }
  return inv;
}

void expect_postings_equal(const vix* h, const docs_t& docs) {
  const auto inv = invert(docs);
  uint32_t df_total = 0;
  for (const auto& [term, postings] : inv) {
    const uint32_t id = id_of(h, term.c_str());
    ASSERT_NE(id, MV_NONE) << term;
    std::vector<vix_posting> got;
    ASSERT_EQ(read_term_postings_vix(got, h, id), 1);
    ASSERT_EQ(got.size(), postings.size()) << term;
    EXPECT_EQ(get_term_df_vix(h, id), postings.size());
    size_t i = 0;
    for (const auto& [vdoc, positions] : postings) {
      EXPECT_EQ(got[i].vdoc, vdoc) << term;
      EXPECT_EQ(got[i].positions, positions) << term;
      ++i;
    }
    df_total += static_cast<uint32_t>(postings.size());
  }
  uint32_t sum = 0;
  for (uint32_t t = 0; t < h->nb_terms; ++t) sum += h->df[t];
  EXPECT_EQ(sum, df_total);
}

docs_t random_docs(uint32_t count, uint32_t vocabulary, uint32_t seed) {
  std::mt19937 rng(seed);
  docs_t docs(count);
  for (auto& d : docs) {
    const uint32_t n = rng() % 30;
    for (uint32_t i = 0; i < n; ++i) d.push_back("w" + std::to_string(rng() % vocabulary));
  }
  return docs;
}

TEST(VixBuilder, ThreeDocumentsReopen) {
  mvix_test::scratch dir;
  const std::string prefix = build(dir, "abc", {{"a", "b", "a"}, {"b", "c"}, {"c"}}, 1000000);
  for (uint32_t level : {0u, 1u}) {
    vix_ptr h(load_vix_prefix(prefix.c_str(), level));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nb_terms, h->dict->nb_terms);
    EXPECT_EQ(get_nb_docs_vix(h.get()), 3u);
    EXPECT_EQ(get_term_df_vix(h.get(), id_of(h.get(), "a")), 1u);
    EXPECT_EQ(get_term_df_vix(h.get(), id_of(h.get(), "b")), 2u);
    EXPECT_EQ(get_term_df_vix(h.get(), id_of(h.get(), "c")), 2u);
    std::vector<vix_posting> a;
    ASSERT_EQ(read_term_postings_vix(a, h.get(), id_of(h.get(), "a")), 1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].positions, (std::vector<uint32_t>{0, 2}));
    // The concordance holds each document's words.
    std::string scratch, text;
    ASSERT_NE(read_ccd_unit(h->ccd, 1, scratch, text), MV_NONE);
    EXPECT_EQ(text, "b c ");
    std::string report;
    EXPECT_EQ(check_vix(h.get(), report), 1);
    EXPECT_EQ(report, "");
    // One skip offset altered: the check names the term's tocpos mismatch.
    const uint32_t b_id = id_of(h.get(), "b");
    h->skips.mut(h->skip_pos[b_id] + 1) += 1;
    check_vix(h.get(), report);
    EXPECT_NE(report.find("skip mismatch with toc for tocpos of term " + std::to_string(b_id)),
              std::string::npos)
        << report;
  }
}

TEST(VixBuilder, ChunkSizeDoesNotChangeTheFiles) {
  mvix_test::scratch dir;
  const docs_t docs = random_docs(50, 40, 7);
  const std::string small = build(dir, "small", docs, 10);
  const std::string large = build(dir, "large", docs, 1000000);
  EXPECT_EQ(mvix_test::read_all(small + ".toc"), mvix_test::read_all(large + ".toc"));
  EXPECT_EQ(mvix_test::read_all(small + ".idx"), mvix_test::read_all(large + ".idx"));
  vix_ptr h(load_vix_prefix(small.c_str(), 0));
  ASSERT_TRUE(h);
  expect_postings_equal(h.get(), docs);
}

TEST(VixBuilder, SkipPairsEveryHundredPostings) {
  mvix_test::scratch dir;
  docs_t docs(250, std::vector<std::string>{"x"});
  docs[3].push_back("y");
  const std::string prefix = build(dir, "skips", docs, 1000);
  vix_ptr h(load_vix_prefix(prefix.c_str(), 1));
  ASSERT_TRUE(h);
  const uint32_t x = id_of(h.get(), "x");
  const uint32_t first = h->skip_pos[x];
  const uint32_t end =
      x + 1 < h->nb_terms ? h->skip_pos[x + 1] : static_cast<uint32_t>(h->skips.size());
  ASSERT_EQ(end - first, 6u);
  // Read from the .idx, the table holds its words in 32 bits.
  EXPECT_TRUE(h->skips.is_narrow());
  // Pairs (vdoc before the posting, offset): postings 0, 100 and 200.
  EXPECT_EQ(h->skips[first], 0u);
  EXPECT_EQ(h->skips[first + 2], 99u);
  EXPECT_EQ(h->skips[first + 4], 199u);
  EXPECT_EQ(h->skips[first + 1], h->toc_pos[x]);
  std::string report;
  check_vix(h.get(), report);
  EXPECT_EQ(report, "");
}

// The skip table reads the same words in both forms: narrowed only when it
// owns its words and each fits in 32 bits; any change widens it first.
TEST(VixWords, NarrowFormReadsAndChangesAsTheWide) {
  const uint64_t big = uint64_t{1} << 32;
  const std::vector<uint64_t> words = {0, 7, 99, 4096, UINT32_MAX, 5};
  struct narrow_case {
    std::vector<uint64_t> words;
    bool narrow;
  };
  const narrow_case cases[] = {
      {words, true}, {{}, false}, {{1, big}, false}, {{big - 1, 0}, true}, {{3}, true}};
  for (const narrow_case& c : cases) {
    vix_words s(c.words);
    s.narrow();
    EXPECT_EQ(s.is_narrow(), c.narrow) << c.words.size();
    ASSERT_EQ(s.size(), c.words.size());
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(s[i], c.words[i]);
    EXPECT_TRUE(s == vix_words(c.words));
  }
  // Words a reader kept in 32 bits, or in 64.
  vix_words adopted;
  adopted.adopt({}, {4, 5});
  EXPECT_TRUE(adopted.is_narrow());
  EXPECT_TRUE(adopted == vix_words(std::vector<uint64_t>{4, 5}));
  adopted.adopt({big, 1}, {});
  EXPECT_FALSE(adopted.is_narrow());
  EXPECT_EQ(adopted[0], big);
  adopted.adopt({}, {});
  EXPECT_TRUE(adopted.empty());
  // A view stays a view.
  vix_words view;
  view.wide_array() = mv_array<uint64_t>::view_of(words.data(), words.size());
  view.narrow();
  EXPECT_FALSE(view.is_narrow());
  EXPECT_TRUE(view.is_view());
  EXPECT_EQ(view.data(), words.data());
  // Changes widen: mut, push_back (also of a word above 32 bits), vec.
  vix_words s(words);
  s.narrow();
  ASSERT_TRUE(s.is_narrow());
  EXPECT_EQ(s.data(), nullptr);
  const vix_words copy = s;
  EXPECT_TRUE(copy.is_narrow());
  s.mut(2) += 1;
  EXPECT_FALSE(s.is_narrow());
  EXPECT_EQ(s[2], 100u);
  EXPECT_FALSE(s == copy);
  s.push_back(big);
  EXPECT_EQ(s[words.size()], big);
  EXPECT_EQ(copy[2], 99u);
  s = std::vector<uint64_t>{1, 2};
  s.narrow();
  EXPECT_EQ(s.vec(), (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(s.is_narrow());
}

// Packed tables read the words they were packed from, at every block
// boundary and width; a block whose words span more than 56 bits, a view
// or a table that would not shrink stays as it was; a change unpacks.
TEST(VixWords, PackedFormReadsTheWordsItWasPackedFrom) {
  std::mt19937_64 rng(41);
  const auto words_of = [&](size_t n, uint64_t step, uint64_t spread) {
    std::vector<uint64_t> w(n);
    uint64_t at = 0;
    for (uint64_t& x : w) {
      at += rng() % (step + 1);
      x = at + (spread == 0 ? 0 : rng() % spread);
    }
    return w;
  };
  struct pack_case {
    std::vector<uint64_t> words;
    unsigned stride;
    bool packed;
  };
  std::vector<uint64_t> wide_block = words_of(200, 3, 0);
  wide_block[70] += uint64_t{1} << 57;  // its block spans 58 bits
  std::vector<uint64_t> widest = words_of(130, 5, 0);
  widest[129] = UINT64_MAX;  // the last block spans 64 bits
  std::vector<uint64_t> random(1000);
  for (uint64_t& x : random) x = rng();
  // Pairs (vdoc, offset): two rising sequences of different steps.
  const std::vector<uint64_t> vdocs = words_of(600, 30, 0), offsets = words_of(600, 5000, 0);
  std::vector<uint64_t> pairs;
  for (size_t i = 0; i < vdocs.size(); ++i) pairs.insert(pairs.end(), {vdocs[i], offsets[i]});
  const pack_case cases[] = {
      {words_of(1000, 300, 0), 1, true},     // rising, as the posting starts
      {words_of(1000, 0, 140000), 1, true},  // unordered below 2^18, as last vdocs
      {words_of(64, 9, 0), 1, true},         // one whole block
      {words_of(65, 9, 0), 1, true},         // and one word more
      {pairs, 2, true},                      // pairs packed apart
      {words_of(1001, 7, 3), 2, true},       // an odd count of pairs' words
      {std::vector<uint64_t>(500, uint64_t{1} << 40), 1, true},  // width 0
      {random, 1, false},                                        // blocks of 64 bits
      {wide_block, 1, false},
      {widest, 1, false},
      {{5, 6, 7}, 1, false},  // too few to gain
      {{}, 1, false},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const pack_case& c = cases[k];
    vix_words s(c.words);
    s.narrow();
    s.pack(c.stride);
    EXPECT_EQ(s.is_packed(), c.packed) << k;
    ASSERT_EQ(s.size(), c.words.size()) << k;
    for (size_t i = 0; i < c.words.size(); ++i) ASSERT_EQ(s[i], c.words[i]) << k << " " << i;
    if (!c.packed || c.words.empty()) continue;
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_FALSE(s.is_narrow());
    const vix_words copy = s;
    s.mut(1) += 1;
    EXPECT_FALSE(s.is_packed());
    EXPECT_EQ(s[1], c.words[1] + 1);
    EXPECT_EQ(s[0], c.words[0]);
    EXPECT_TRUE(copy.is_packed());
    EXPECT_TRUE(copy == vix_words(c.words));
    // A column of 32-bit words where they fit.
    if (c.words.back() > UINT32_MAX) continue;
    const std::vector<uint32_t> small(c.words.begin(), c.words.end());
    vix_u32s column(small);
    column.pack();
    EXPECT_TRUE(column.is_packed()) << k;
    EXPECT_EQ(column.data(), nullptr);
    for (size_t i = 0; i < small.size(); ++i) ASSERT_EQ(column[i], small[i]) << k << " " << i;
    EXPECT_EQ(column.vec(), small);
    EXPECT_FALSE(column.is_packed());
  }
  // A view stays a view.
  const std::vector<uint64_t> words = words_of(300, 4, 0);
  vix_words view;
  view.wide_array() = mv_array<uint64_t>::view_of(words.data(), words.size());
  view.pack();
  EXPECT_FALSE(view.is_packed());
  EXPECT_EQ(view.data(), words.data());
}

TEST(VixBuilder, RandomCorpusMatchesInvertedIndex) {
  mvix_test::scratch dir;
  docs_t docs = random_docs(400, 300, 11);
  const std::string prefix = build(dir, "rand", docs, 4000);
  for (uint32_t level : {0u, 1u}) {
    vix_ptr h(load_vix_prefix(prefix.c_str(), level));
    ASSERT_TRUE(h);
    expect_postings_equal(h.get(), docs);
    std::string report;
    check_vix(h.get(), report);
    EXPECT_EQ(report, "");
  }
}

TEST(VixBuilder, GlobalUpdateOfTwoParts) {
  mvix_test::scratch dir;
  const std::string p1 = build(dir, "one", {{"a", "b"}, {"a"}}, 1000000);
  const std::string p2 = build(dir, "two", {{"a"}, {"c"}, {"a", "c"}}, 1000000);
  vix* parts[2] = {load_vix_prefix(p1.c_str(), 0), load_vix_prefix(p2.c_str(), 0)};
  ASSERT_TRUE(parts[0] && parts[1]);
  vix_ptr set(new_composite_vix(parts, 2));
  ASSERT_EQ(global_update_vix(set.get()), 1);
  // Ids differ between the two dictionaries (one: a b; two: a c): each
  // part holds, in its own id space, the set's count of the same text.
  for (vix* p : parts) EXPECT_EQ(p->docs->set_total, 5u);
  EXPECT_EQ(parts[0]->global_df, (std::vector<uint32_t>{4, 1}));
  EXPECT_EQ(parts[1]->global_df, (std::vector<uint32_t>{4, 2}));
  vizev_testing::recording_handler rec;
  EXPECT_EQ(global_update_vix(parts[0]), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can only update a set of index\n"));
}

TEST(VixBuilder, FailuresAreReported) {
  mvix_test::scratch dir;
  const std::string prefix = build(dir, "f", {{"a"}}, 1000000);
  vix_ptr h(load_vix_prefix(prefix.c_str(), 0));
  ASSERT_TRUE(h);
  vizev_testing::recording_handler rec;
  // A term table that cannot be written is a failure, never silence.
  EXPECT_EQ(write_idx_vix(dir.path("missing/folder/x").c_str(), h.get()), 0);
  EXPECT_EQ(rec.last().code, MV_ERROR);
  // A concordance of the wrong size refuses the open at both levels.
  dir.write("idx/f.ccd", "xx");
  for (uint32_t level : {0u, 1u}) {
    rec.clear();
    EXPECT_EQ(load_vix_prefix(prefix.c_str(), level), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "error in concordance\n"));
  }
  rec.clear();
  EXPECT_EQ(load_vix_prefix(dir.path("none").c_str(), 0), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't find toc file\n"));
  EXPECT_EQ(load_vix_prefix(prefix.c_str(), 3), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "unsupport mmap level\n"));
  // Level 2 opens the images, which this index has not.
  EXPECT_EQ(load_vix_prefix(prefix.c_str(), 2), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, prefix + ".sidx: cannot open file\n"));
}

// The process-wide character normalizer starts empty in these tests and is
// released and cleared again at the end.
struct normalizer_reset {
  normalizer_reset() { clear(); }
  ~normalizer_reset() { clear(); }
  static void clear() {
    character_normalizer* n = get_current_character_normalizer();
    set_current_character_normalizer(nullptr);
    free_character_normalizer(n);
  }
};

std::string normalized(const char* text) {
  d_string* out = new_d_string(0);
  std::string r = apply_character_normalizer(get_current_character_normalizer(), text, out);
  free_d_string(out);
  return r;
}

TEST(VixBuilder, CharacterNormalizerTravelsWithTheIndex) {
  normalizer_reset reset;
  mvix_test::scratch dir;
  // Without a normalizer no P.cn is written and opening installs none.
  const std::string plain = build(dir, "plain", {{"a", "b"}}, 1000000);
  EXPECT_FALSE(std::filesystem::exists(plain + ".cn"));
  free_vix(load_vix_prefix(plain.c_str(), 0), 0);
  EXPECT_EQ(get_current_character_normalizer(), nullptr);

  // A normalizer folding A and E-acute, given to the builder by its option.
  character_normalizer* n = new_character_normalizer();
  for (uint32_t b = 1; b < 256; ++b) {
    const char one[2] = {static_cast<char>(b), 0};
    set_entry_character_normalizer(n, b, one);
  }
  set_entry_character_normalizer(n, 'A', "a");
  set_entry_character_normalizer(n, 0xC9, "e");
  const std::string file = dir.path("fold.cn");
  ASSERT_EQ(save_character_normalizer(n, file.c_str()), 0);
  free_character_normalizer(n);
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-character_normalizer", file.c_str());
  vix_builder* b = new_options_vix_builder(0, options);
  ASSERT_NE(b, nullptr);
  free_vix_builder(b, 0);
  character_normalizer* first = get_current_character_normalizer();
  ASSERT_NE(first, nullptr);
  // A second builder keeps the normalizer already in force.
  b = new_options_vix_builder(0, options);
  free_vix_builder(b, 0);
  EXPECT_EQ(get_current_character_normalizer(), first);

  // Terms are normalized by it, not lower-cased: A folds to a, B stays.
  const std::string prefix = build(dir, "n", {{"A", "Ab", "B"}}, 1000000);
  EXPECT_EQ(mvix_test::read_all(prefix + ".cn"), mvix_test::read_all(file));
  {
    vix_ptr h(load_vix_prefix(prefix.c_str(), 0));
    ASSERT_TRUE(h);
    const uint32_t a = id_of(h.get(), "A");
    ASSERT_NE(a, MV_NONE);
    EXPECT_EQ(id_of(h.get(), "a"), a);
    EXPECT_STREQ(get_term_vix_alph(h->dict, a), "a");
    EXPECT_NE(id_of(h.get(), "Ab"), MV_NONE);
    EXPECT_EQ(id_of(h.get(), "AB"), MV_NONE);
    EXPECT_NE(id_of(h.get(), "B"), MV_NONE);
    EXPECT_EQ(id_of(h.get(), "b"), MV_NONE);
    std::string caller = "AB";
    lookup_vix_alph(h->dict, caller.data(), 0, 1, 0, nullptr);
    EXPECT_EQ(caller, "AB");
  }

  // Two threads opening at once agree on one normalizer, read from P.cn;
  // the copy of the thread that came second is released (the sanitizer
  // build sees a leak or a double release otherwise).
  for (int round = 0; round < 20; ++round) {
    normalizer_reset::clear();
    std::atomic<int> opened{0};
    auto open = [&] {
      vix* h = load_vix_prefix(prefix.c_str(), static_cast<uint32_t>(round % 2));
      if (h != nullptr) opened++;
      free_vix(h, 0);
    };
    std::thread t1(open), t2(open);
    t1.join();
    t2.join();
    EXPECT_EQ(opened.load(), 2);
    character_normalizer* now = get_current_character_normalizer();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(normalized("A\xC9z"), "aez");
    // A later open never replaces it.
    free_vix(load_vix_prefix(prefix.c_str(), 0), 0);
    EXPECT_EQ(get_current_character_normalizer(), now);
  }

  // A damaged P.cn (or normalizer file) is refused and installs nothing.
  normalizer_reset::clear();
  const std::string good = mvix_test::read_all(prefix + ".cn");
  vizev_testing::recording_handler rec;
  for (const std::string& bad :
       {good.substr(0, good.size() - 3), std::string("\x01\x02", 2), std::string()}) {
    dir.write("idx/n.cn", bad);
    rec.clear();
    EXPECT_EQ(load_vix_prefix(prefix.c_str(), 0), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Cannot load character normalizer \"" + prefix + ".cn\".\n"));
    EXPECT_EQ(get_current_character_normalizer(), nullptr);
    dir.write("fold.cn", bad);
    rec.clear();
    EXPECT_EQ(new_options_vix_builder(0, options), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Cannot load character normalizer \"" + file + "\".\n"));
    EXPECT_EQ(get_current_character_normalizer(), nullptr);
  }
  free_string_pair_table(options, 0);
  // Rebuilt without a normalizer, the prefix loses the P.cn of before.
  build(dir, "n", {{"A"}}, 1000000);
  EXPECT_FALSE(std::filesystem::exists(prefix + ".cn"));
}

TEST(VixBuilder, AbandonedBuildLeavesNoFiles) {
  mvix_test::scratch dir;
  const std::string fields = dir.write("vix.config", "std:body:body\n");
  vix_builder* b = new_vix_builder(10);
  ASSERT_EQ(vix_builder_set_config(b, fields.c_str()), 1);
  vix_builder_set_prefix(b, dir.path("ab").c_str());
  b->dict = new_vix_alph();
  set_ccd_vix_builder(b, 1);
  ASSERT_EQ(open_files_vix_builder(b), 1);
  vix_doc* doc = new_vix_doc(b->cc);
  set_id_vix_doc(doc, "1");
  for (const char* w : {"a", "b", "c"}) set_field_vix_doc(doc, "body", w);
  ASSERT_EQ(index_doc_vix_builder(b, doc, nullptr), 1);
  EXPECT_GT(dir.entries(), 2u);  // the configuration, P.ccd, chunk files
  vix_builder_remove_files(b);
  EXPECT_EQ(dir.entries(), 1u);
  free_vix_builder(b, 0);
  free_vix_doc(doc, 0);
}

TEST(VixBuilder, DamagedTermTablesAreRefused) {
  mvix_test::scratch dir;
  const std::string prefix = build(dir, "d", random_docs(20, 15, 3), 1000000);
  const std::string idx = mvix_test::read_all(prefix + ".idx");
  vizev_testing::recording_handler rec;
  // Every cut refuses the file.
  for (size_t cut = 0; cut < idx.size(); cut += 7) {
    dir.write("idx/d.idx", idx.substr(0, cut));
    EXPECT_EQ(load_vix_prefix(prefix.c_str(), 1), nullptr) << cut;
  }
  // A posting start beyond the postings file.
  std::string bad = idx;
  const uint32_t n = static_cast<uint8_t>(idx[0]);
  bad[4 + 8 * n + 7] = '\x7f';
  dir.write("idx/d.idx", bad);
  rec.clear();
  EXPECT_EQ(load_vix_prefix(prefix.c_str(), 1), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Corrupted idx file\n"));
}

TEST(VixLock, NamesFollowLockDir) {
  unsetenv("MV_LOCK_DIR");
  EXPECT_EQ(lock_file_name_vix("/data/main", ".qs.lock"), "/data/main.qs.lock");
  EXPECT_EQ(lock_file_name_vix("main", ".bs.lock"), "./main.bs.lock");
  setenv("MV_LOCK_DIR", "/D", 1);
  EXPECT_EQ(lock_file_name_vix("idx/main", ".qs.lock"), "/D/idx/main.qs.lock");
  unsetenv("MV_LOCK_DIR");
}

TEST(VixLock, ReadersShareAndAWriterWaits) {
  mvix_test::scratch dir;
  setenv("MV_LOCK_DIR", dir.dir().c_str(), 1);
  const std::string name = lock_file_name_vix("ix", ".qs.lock");
  int r1 = -1, r2 = -1;
  std::thread t1([&] { r1 = lock_query_server_vix("ix", 3); });
  std::thread t2([&] { r2 = lock_query_server_vix("ix", 3); });
  t1.join();
  t2.join();
  ASSERT_GE(r1, 0);
  ASSERT_GE(r2, 0);
  EXPECT_EQ(try_write_lock_vix_builder_server_lock(name.c_str()), -1);
  // Another process waits for the exclusive lock until both readers let go.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child's copies of the readers' descriptors share their locks.
    close(r1);
    close(r2);
    const int fd = write_lock_vix_builder_server_lock(name.c_str());
    const char c = fd >= 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    _exit(0);
  }
  std::atomic<bool> got{false};
  std::thread watcher([&] {
    char c = 0;
    if (read(ready[0], &c, 1) == 1 && c == 'y') got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(got);
  unlock_vix_builder_server_lock(r1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got);
  unlock_vix_builder_server_lock(r2);
  watcher.join();
  EXPECT_TRUE(got);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  // The lock file stays.
  EXPECT_EQ(access(name.c_str(), F_OK), 0);
  // A lock whose folder does not exist is reported after bounded attempts.
  vizev_testing::recording_handler rec;
  EXPECT_EQ(lock_query_server_vix("no/such/dir/ix", 2), -1);
  EXPECT_EQ(rec.last().code, MV_ERROR);
  unsetenv("MV_LOCK_DIR");
}

// load_alph_vix_builder replaces the builder's dictionary by the file's
// (its ids as saved); a missing file is refused and the old one kept.
TEST(VixBuilder, LoadAlphReplacesTheDictionary) {
  mvix_test::scratch dir;
  vix_alph* saved = new_vix_alph();
  for (std::string w : {"zero", "one", "two"})
    ASSERT_NE(lookup_vix_alph(saved, w.data(), 1, 0, 1, nullptr), MV_NONE);
  ASSERT_EQ(vix_alph_save(saved, dir.path("d.alph").c_str()), 1);
  release_vix_alph(saved, 0);
  vix_builder* b = new_vix_builder(100000);
  std::string own = "own";
  b->dict = new_vix_alph();
  ASSERT_EQ(lookup_vix_alph(b->dict, own.data(), 1, 0, 1, nullptr), 0u);
  ASSERT_EQ(load_alph_vix_builder(b, dir.path("d.alph").c_str()), 1);
  std::string two = "two", own2 = "own";
  EXPECT_EQ(lookup_vix_alph(b->dict, two.data(), 0, 0, 0, nullptr), 2u);
  EXPECT_EQ(lookup_vix_alph(b->dict, own2.data(), 0, 0, 0, nullptr), MV_NONE);
  {
    vizev_testing::recording_handler rec;
    const std::string missing = dir.path("none.alph");
    EXPECT_EQ(load_alph_vix_builder(b, missing.c_str()), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + missing + "."));
  }
  std::string one = "one";
  EXPECT_EQ(lookup_vix_alph(b->dict, one.data(), 0, 0, 0, nullptr), 1u);
  free_vix_builder(b, 0);
}

}  // namespace
