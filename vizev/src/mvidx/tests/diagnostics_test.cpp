// Dump and consistency check of a small index (golden texts), the two
// repairs of the term directory, and the context lines of results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_check.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace mvidx_testing;

// Three documents; term 1 has no postings; term 2 names document 3, one
// past the last.
mv_index* small_index() {
  mv_index* x = new_mv_index();
  x->docs = new_idocs(3);
  for (int d = 0; d < 3; ++d) add_document_idocs(x->docs, "", MV_NONE);
  x->docs->has_extern_ids = 1;
  x->docs->extern_long_id = {10, 11, 12};
  inverted inv;
  inv[0] = {{0, 2, 0, 0}, {2, 1, 0, 0}};
  inv[1] = {};
  inv[2] = {{1, 5, 0, 0}, {3, 1, 0, 0}};
  fill_index(x, inv, 2);
  x->nb_words = 3;
  return x;
}

TEST(Diagnostics, DumpAndCheckGoldenTexts) {
  mv_index_own x(small_index());
  x->nb_words = 1;  // the dump still walks every term of the directory
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { dump_mv_index(f, x.get()); }),
            "MV_INDEX:\n-- IDOCS:\n3 documents.\n"
            "[DOC 0]:extern_long_id: 10,\n[DOC 1]:extern_long_id: 11,\n"
            "[DOC 2]:extern_long_id: 12,\n-- END OF IDOCS:\n"
            "1 tokens (unique words)\n"
            "[0,ft=2,tdpos=0,lastdoc=2]:TD:0(2),2(1),\n"
            "[1,ft=0,tdpos=4,lastdoc=0]:TD:\n"
            "[2,ft=2,tdpos=4,lastdoc=3]:TD:1(5),3(1),\n");
  // A term without postings is still the reference of the next one.
  x->tdpos.mut(1) = 9;
  x->lastdoc.mut(0) = 1;
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { check_mv_index_to(f, x.get()); }),
            "checking tdpos\n"
            "tdpos[2](4)<tdpos[1](9) ft=2 bool=0\n"
            "checking ld\n"
            "Last document of term 0 is not consitent: 1!=2\n"
            "The document recorded for term 2: 3 is greater than the total number of documents, "
            "i.e. 3\n");
  mv_index_own empty(new_mv_index());
  empty->docs = new_idocs(1);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { dump_mv_index(f, empty.get()); }),
            "MV_INDEX:\n-- IDOCS:\n0 documents.\n-- END OF IDOCS:\n0 tokens (unique words)\n");
}

TEST(Diagnostics, NormalizeAndRecountFollowTheTermLists) {
  mv_index_own x(small_index());
  x->docs->list_starts = {0, 3, 4};
  x->docs->doc_terms = {0, 2, MV_NONE, MV_NONE, 2, MV_NONE};
  x->tdpos = {5, 1, 7};
  normalize_mv_index(x.get());
  EXPECT_EQ(x->tdpos, (std::vector<uint32_t>{5, 7, 7}));
  EXPECT_EQ(x->docs->term_flags, std::string("\x01\x00\x01", 3));
  recount_bool_ft_mv_index(x.get());
  EXPECT_EQ(x->ft, (std::vector<uint32_t>{1, 0, 2}));
  // Without boolean terms nothing changes.
  mv_index_own y(small_index());
  recount_bool_ft_mv_index(y.get());
  EXPECT_EQ(y->ft, (std::vector<uint32_t>{2, 0, 2}));
}

TEST(Diagnostics, TermStatsGoToTheHandler) {
  vizev_testing::recording_handler rec;
  term_stats s;
  s.count = 2;
  s.ft = {3, 4};
  s.at = {1, 2};
  s.adj_at = {0, 0};
  s.adt = {5, 6};
  s.doc_ft = {7, 8};
  print_term_stats(s);
  EXPECT_TRUE(rec.saw(MV_MESSAGE,
                      "term 0: ft=3 at=1 adj_at=0 adt=5 doc_ft=7\n"
                      "term 1: ft=4 at=2 adj_at=0 adt=6 doc_ft=8\n"));
}

TEST(Contexts, OccurrencesAndLines) {
  std::vector<std::string> words;
  query_words_of(&words, "Market prices");
  EXPECT_EQ(words, (std::vector<std::string>{"market", "prices"}));
  std::vector<std::pair<uint32_t, uint32_t>> occ;
  EXPECT_EQ(find_word_occurrences(&occ, words, "market-prices rose", 100), 1u);
  EXPECT_EQ(occ[0], (std::pair<uint32_t, uint32_t>{0, 6}));
  EXPECT_EQ(find_word_occurrences(&occ, {"cat"}, "cats concatenate", 100), 0u);
  EXPECT_EQ(find_word_occurrences(&occ, {"cat"}, "a Cat, the cat", 100), 2u);

  std::string out;
  const std::string near = "aaaa cat bbbb dog cc" + std::string(60, 'z');
  // Two occurrences 9 bytes apart share a line whose window starts at 0;
  // a line feed in a window becomes a space.
  build_contexts(&out, {"cat", "dog"}, near, 40, 5);
  EXPECT_EQ(out, "...aaaa @#cat #@bbbb @#dog #@cc" + std::string(19, 'z') + "...\n");
  const std::string far = std::string(20, 'x') + " cat " + std::string(60, 'y') + " cat\nend";
  build_contexts(&out, {"cat"}, far, 20, 5);
  EXPECT_EQ(out,
            "...xxxx @#cat #@yyyyy...\n"
            "...yyyy @#cat #@end...\n");
  build_contexts(&out, {"cat"}, far, 20, 1);
  EXPECT_EQ(out, "...xxxx @#cat #@yyyyy...\n");
  build_contexts(&out, {"dog"}, far, 20, 5);
  EXPECT_EQ(out, "");
}

}  // namespace
