// The phrase index: the XML copies of a folder's documents with their
// concept matches, the list of the copies, and an index whose "phrase"
// boolean terms are the matches that extraction finds in each document.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_intake.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "testing/recording_handler.h"

namespace {

using strings = std::vector<std::string>;

// The matched texts that extraction finds in text with every match kept.
strings matches_of(const concepts* set, const std::string& text) {
  concepts_context* ctx = new_concepts_context();
  set_format_concepts_context(ctx, "text");
  set_match_type_concepts_context(ctx, 0);
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  std::string copy = text;
  extract_concepts(result, copy.data(), set, ctx, work);
  strings out;
  std::unique_ptr<d_string, free_fn<free_d_string>> t(new_d_string(16));
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i)
    if (get_match_text_concepts_result(t.get(), i, result)) out.emplace_back(t->buf);
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  return out;
}

TEST(VixPhraseIndex, CopiesListAndPhraseTermsOfTheMatches) {
  mvix_test::scratch dir;
  std::filesystem::create_directories(dir.path("in/sub"));
  const strings names = {"in/a.txt", "in/sub/b.txt", "in/z.txt"};
  // (The set's keys are in small letters, and the phrase index does not
  // fold case.)
  const strings texts = {"john went from paris to new york.", "mary stayed in rome & <paris>",
                         "nothing to find here"};
  for (size_t i = 0; i < names.size(); ++i) dir.write(names[i], texts[i]);
  concepts* set = concepts_fixture::classifier_set(
      {"City", "Person"}, {"paris,\nnew/york,\nrome,\n", "john,\nmary,\n"});
  const std::string concepts_file = dir.path("set.concepts");
  ASSERT_EQ(save_concepts(concepts_file.c_str(), set), 1);
  const std::string list = dir.path("list"), prefix = dir.path("ix/phrases");
  ASSERT_EQ(build_phrase_index_vix(dir.path("in").c_str(), dir.path("out").c_str(),
                                   concepts_file.c_str(), list.c_str(), "", "", prefix.c_str()),
            1);
  // The copies, listed in name order.
  const strings copies = {dir.path("out/a.txt.xml"), dir.path("out/sub/b.txt.xml"),
                          dir.path("out/z.txt.xml")};
  EXPECT_EQ(mvix_test::read_all(list), copies[0] + "\n" + copies[1] + "\n" + copies[2] + "\n");
  EXPECT_EQ(mvix_test::read_all(copies[1]),
            "<xml>\n  <phrase>mary</phrase>\n  <phrase>rome</phrase>\n  <phrase>paris</phrase>\n"
            "  <body>mary stayed in rome &amp; &lt;paris&gt;</body>\n</xml>\n");
  EXPECT_EQ(mvix_test::read_all(copies[2]), "<xml>\n  <body>nothing to find here</body>\n</xml>\n");
  // Each document's boolean terms are the phrase terms of its matches.
  vix* index = load_vix_prefix(prefix.c_str(), 0);
  ASSERT_NE(index, nullptr);
  const vix_docs* docs = index->docs;
  ASSERT_EQ(docs->nb_docs, 3u);
  size_t found = 0;
  for (uint32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(std::string(get_url_vix_docs(docs, d)), copies[d]);
    std::set<uint32_t> want;
    std::string term;
    for (const std::string& m : matches_of(set, texts[d])) {
      ASSERT_EQ(make_xybt_term_vix(term, "phrase", m.c_str()), 1);
      const uint32_t id = lookup_vix_alph(index->dict, term.data(), 0, 0, 0, nullptr);
      ASSERT_NE(id, MV_NONE) << m;
      want.insert(id);
    }
    const uint32_t end = d + 1 < docs->nb_docs ? docs->first_bterm[d + 1]
                                               : static_cast<uint32_t>(docs->bterms.size());
    const std::set<uint32_t> got(docs->bterms.begin() + docs->first_bterm[d],
                                 docs->bterms.begin() + end);
    EXPECT_EQ(got, want) << names[d];
    found += want.size();
  }
  EXPECT_EQ(found, 6u);
  free_vix(index, 0);
  free_concepts(set, 0);
  {
    // An index folder that cannot be made: the copies and the list go too.
    vizev_testing::recording_handler rec;
    EXPECT_EQ(build_phrase_index_vix(dir.path("in").c_str(), dir.path("out3").c_str(),
                                     concepts_file.c_str(), dir.path("list3").c_str(), "", "",
                                     dir.path("in/a.txt/p").c_str()),
              0);
    EXPECT_TRUE(rec.saw(MV_ERROR));
    EXPECT_FALSE(std::filesystem::exists(dir.path("list3")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("out3/a.txt.xml")));
  }
  // A set that does not load: nothing is written.
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_phrase_index_vix(dir.path("in").c_str(), dir.path("out2").c_str(),
                                   dir.path("missing").c_str(), dir.path("list2").c_str(), "", "",
                                   dir.path("ix2/p").c_str()),
            0);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  EXPECT_FALSE(std::filesystem::exists(dir.path("out2")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("list2")));
}

}  // namespace
