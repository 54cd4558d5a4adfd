// At real scale: a category object built from WordNet's lexicographer files
// finds on English texts, through the term matcher of its rule set, exactly
// the word occurrences that a plain reference over the same tokens finds.
#include "mvtcat/tests/catrules_wordnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/tests/catmatch_corpus.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/source_dir.h"

namespace {

using occurrence = std::tuple<int32_t, int32_t, int32_t>;  // first, last token, term id

// Splits a text into its tokens, so that an index in the result is the token position used in an
// occurrence. One token object is reused for all steps, hence each text is copied out before the
// next step. Terms and texts both go through here and are cut alike.
std::vector<std::string> tokens_of(tokenizer_o* t, const std::string& text) {
  std::vector<std::string> out;
  token* tok = new_token_tokenizer_o(t);
  for (int more = first_token_tokenizer_o(t, tok, text.c_str()); more != 0;
       more = next_token_tokenizer_o(t, tok, text.c_str()))
    out.emplace_back(get_d_string(tok->text), length_d_string(tok->text));
  free_token_tokenizer_o(t, tok, 0);
  return out;
}

TEST(CatrulesWordNet, LexicographerCategoriesMatchLikeTheReference) {
  // Keeps the 1st, 26th, 51st and so on of each category's distinct words. The count runs per
  // category, so small ones keep at least one word.
  const std::vector<catrules_wordnet::category> cats = catrules_wordnet::categories(25);
  const char* env = getenv("VIZEV_CORPUS_DIR");
  const std::string corpus =
      env != nullptr ? env : vizev_testing::source_dir() + "/../shared/bench/corpora";
  std::vector<std::string> texts = catmatch_corpus::csv_texts(corpus + "/en-small.csv", 150);
  if (texts.empty())
    texts = catmatch_corpus::csv_texts(
        vizev_testing::source_dir() + "/examples/wordnet-glosses.csv", 150);
  // Skips before anything is allocated, so there is nothing to release.
  if (cats.size() < 40 || texts.empty()) GTEST_SKIP() << "no WordNet data or texts";
  set_verbose_build(0);
  catmatch::work_dir dir;
  ASSERT_TRUE(dir.ok());
  const std::string tokenizer_path = dir.file("words.tkzo");
  tokenizer_o* t = catmatch_test::word_tokenizer();
  // The build reads the tokenizer from this file, while t stays in use for the reference; both
  // sides must split text the same way.
  ASSERT_EQ(save_tokenizer_o(tokenizer_path.c_str(), t), 1);
  const std::string base = dir.file("wordnet.txt");
  ASSERT_TRUE(catrules_wordnet::write_definitions(base, cats));
  mcatobj_own o(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                              nullptr, nullptr, 0, nullptr, nullptr, nullptr, "*", 0, nullptr,
                              nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(o);
  // Many lines share one number and name, and they must merge into one category.
  ASSERT_EQ(o->category_count, cats.size());
  const mcatrules* rules = o->rules;
  ASSERT_NE(rules->field_matchers[0], nullptr);

  // The reference: term ids in definition order, tokens folded.
  std::vector<std::vector<std::string>> terms;
  // The index in terms serves as the term id, so these loops must keep the order in which
  // write_definitions wrote the lines. A word in two categories has two ids.
  for (const auto& c : cats)
    for (const std::string& w : c.words) {
      std::vector<std::string> tokens = tokens_of(t, w);
      for (std::string& s : tokens) s = fold_text_mcat_matcher(s);
      terms.push_back(tokens);
    }
  // Guards that numbering: if the build merged or dropped a term, later ids would shift.
  ASSERT_EQ(terms.size(), rules->term_count);

  d_int* ts = new_d_int(100);
  d_int* cs = new_d_int(100);
  d_string* as = new_d_string(100);
  mcat_matcher_work* w = new_mcat_matcher_work();
  size_t total = 0;
  for (const std::string& text : texts) {
    int32_t segments = 0, words = 0;
    const int n = match_mcat_matcher(ts, cs, as, &segments, text.c_str(), nullptr, 0, 0, 0,
                                     rules->field_matchers[0], w, nullptr, nullptr, &words);
    std::vector<occurrence> got;
    const char* s = get_d_string(as);
    for (int j = 0; j < n; ++j) {
      const auto u = static_cast<uint32_t>(j);
      // Each match names its action set as decimal text, one zero-terminated string per match, in
      // step with the token pairs in ts.
      const auto set = static_cast<uint32_t>(atoi(s));
      // A set lists the ids of all terms that end in this match, closed by 100000001. One match
      // can thus give several occurrences, such as for a word found in two categories.
      for (uint32_t k = rules->action_set_start[set]; rules->action_members[k] != 100000001; k++)
        got.emplace_back(get_d_int(ts, 2 * u), get_d_int(ts, 2 * u + 1),
                         static_cast<int32_t>(rules->action_members[k]));
      s += strlen(s) + 1;
    }
    // The matcher and the reference find occurrences in different orders, so both lists are sorted
    // before they are compared.
    std::sort(got.begin(), got.end());
    std::vector<std::string> folded = tokens_of(t, text);
    for (std::string& f : folded) f = fold_text_mcat_matcher(f);
    std::vector<occurrence> expected;
    for (size_t id = 0; id < terms.size(); id++) {
      const size_t len = terms[id].size();
      // An empty term would match at every position, so it is left out. Adding len to i avoids the
      // unsigned wrap of size minus len when the term is longer than the text. With 5 tokens and a
      // term of 2, i runs from 0 to 3.
      for (size_t i = 0; len > 0 && i + len <= folded.size(); i++)
        if (std::equal(terms[id].begin(), terms[id].end(), folded.begin() + static_cast<long>(i)))
          expected.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(i + len - 1),
                                static_cast<int32_t>(id));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(got, expected) << text;
    total += got.size();
  }
  // Two empty lists would also be equal, so there must be more than one occurrence per two texts
  // on average: at least 76 for 150 texts.
  EXPECT_GT(total * 2, texts.size());  // the sample exercises the matcher
  free_mcat_matcher_work(w);
  free_d_string(as);
  free_d_int(cs);
  free_d_int(ts);
  free_tokenizer_o(t, 0);
}

}  // namespace
