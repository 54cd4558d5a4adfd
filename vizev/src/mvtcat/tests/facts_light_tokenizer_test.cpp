// The light-tokenizer road of fact extraction: a data whose concept set's
// pattern data holds a tokenizer set (the Chinese set built with the
// project) gets its token items from the set's word segmenter and its roots
// and tags from a token list; compared with the token list run on its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvdt/alph_o.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/encoding.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_build.h"
#include "mvtcat/facts/tei_graph.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tests/facts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

using namespace facts_fixture;

struct word {
  std::string text, tag;
  uint32_t first, last;
  bool operator==(const word&) const = default;
};
std::ostream& operator<<(std::ostream& o, const word& w) {
  return o << "{" << w.text << "," << w.tag << "," << w.first << "," << w.last << "}";
}

// The Chinese tokenizer set, loaded once for the whole suite.
const tokenizer_set* chinese_set() {
  static tokenizer_set* set = [] {
    const std::string path = enc_test::resource("chinese.uhtagger");
    return enc_test::exists(path) ? load_tokenizer_set(path.c_str()) : nullptr;
  }();
  return set;
}

// The words and tags of the token list run on its own.
std::vector<word> listed_words(const char* text, const tokenizer_set* set) {
  token_list* list = new_token_list(set);
  token_list_context* c = new_token_list_context();
  const uint32_t n = tokenize_text_token_list(list, text, ENCODING_UTF8, set, c, nullptr);
  std::vector<word> out;
  for (uint32_t i = 0; i < n; ++i)
    out.push_back({get_token_text_token_list(list, i), get_token_tag_token_list(list, i),
                   get_token_start_token_list(list, i), get_token_end_token_list(list, i)});
  free_token_list(list, 0);
  free_token_list_context(c, 0);
  return out;
}

std::string label_of(const tei* s, uint32_t item) {
  string_own t(new_d_string(16));
  string_of_id_alph_o(s->alphabet, t.get(), get_item_tei(s, item)->label);
  return t->buf;
}

// The item a relation of the type leads to from item.
uint32_t related(const tei* s, uint32_t item, uint32_t type) {
  std::vector<uint32_t> rels;
  get_out_relations_tei(&rels, item, s);
  for (uint32_t r : rels) {
    uint32_t from = 0, to = 0, t = 0;
    if (r != MV_END && get_relation_tei(&from, &to, &t, r, s) && t == type) return to;
  }
  return MV_NONE;
}

// A data with the rules of the declaration and the light-tokenizer settings
// (borrowed) in its concept set's pattern data.
struct light_data {
  data_own data{new_lei_data()};
  light_data(const tokenizer_set* set, const char* declaration,
             const std::vector<std::pair<std::string, std::string>>& rule) {
    fso_own rules(two_band({rule}));
    EXPECT_EQ(set_semantic_rules_lei(data.get(), declaration, rules.get(), nullptr), 1);
    data->concept_set = adopt_ref(concepts_fixture::classifier_set({"X"}, {"zzz,\n"}));
    data->concept_set->tx_data_->tokenizer_set_ = const_cast<tokenizer_set*>(set);
  }
  ~light_data() {
    if (data != nullptr && data->concept_set != nullptr)
      data->concept_set->tx_data_->tokenizer_set_ = nullptr;
  }
};

const char* const kLightTexts[] = {
    "我爱北京天安门。",   "中国人民银行在北京。", "他说：“你好”，然后走了。",
    "张三在IBM工作了3年", "ab\xE3\x80\x80人民",
};

TEST(FactsLightTokenizer, TokensRootsAndTagsAreTheTokenListsWords) {
  const tokenizer_set* set = chinese_set();
  if (set == nullptr) GTEST_SKIP() << "resource not built: chinese.uhtagger";
  light_data d(set, "rel(A,B)", {{"A", "A-0"}});
  ASSERT_EQ(has_tagger_lei_data(d.data.get()), 1);
  EXPECT_EQ(get_token_list_settings_lei_data(d.data.get()), set);
  EXPECT_EQ(get_segmenter_lei_data(d.data.get()), set->segmenter);
  context_own c(new_lei_context());
  tei* s = c->state;
  for (const char* text : kLightTexts) {
    const std::vector<word> expected = listed_words(text, set);
    ASSERT_FALSE(expected.empty()) << text;
    set_text_tei(s, text);
    ASSERT_EQ(sync_tei_lei(s, d.data.get(), c.get()), 1);
    build_tei_items_lei(s, d.data.get(), c.get());
    std::vector<word> got;
    for (uint32_t i = 0; i < s->nb_tokens; ++i) {
      const uint32_t token = s->token_items[i];
      const uint32_t root = related(s, token, TREL_ROOT);
      const uint32_t tag = related(s, token, TREL_POS);
      ASSERT_NE(root, MV_NONE) << text << " " << i;
      ASSERT_NE(tag, MV_NONE) << text << " " << i;
      EXPECT_EQ(label_of(s, root),
                "r_" + label_of(s, token).substr(0, label_of(s, token).find(':')));
      EXPECT_EQ(related(s, root, TREL_ROOT_POS), tag);
      got.push_back({label_of(s, token), label_of(s, tag).substr(1), token_start_tei(i, s),
                     token_end_tei(i, s)});
    }
    EXPECT_EQ(got, expected) << text;
    // Token boundaries, then two detour states per token.
    EXPECT_EQ(s->graph->nb_states, 3 * s->nb_tokens + 1) << text;
    unbind_alphabet_tei(s, c.get());
  }
}

TEST(FactsLightTokenizer, FactsOverSegmentedWordsAndTheirTags) {
  const tokenizer_set* set = chinese_set();
  if (set == nullptr) GTEST_SKIP() << "resource not built: chinese.uhtagger";
  // A rule made of the words the token list gives: the root of the first
  // word, then the second word read as "#wp", word and tag.
  const char* text = "中国人民银行在北京。";
  const std::vector<word> w = listed_words(text, set);
  ASSERT_GE(w.size(), 3u);
  light_data d(
      set, "rel(A,B)",
      {{"r_" + w[0].text, "A-0"}, {"#wp", "x"}, {w[1].text, "x"}, {":" + w[1].tag, "B-1"}});
  context_own c(new_lei_context());
  options_own o(new_lei_options(0));
  result_own r(new_lei_result());
  set_lei_option(o.get(), 1);
  ASSERT_EQ(extract_facts_lei(r.get(), text, d.data.get(), o.get(), c.get()), 1u);
  EXPECT_EQ(facts_of(r.get(), d.data.get()),
            std::vector<std::string>{"rel(A=" + w[0].text + ",B=" + w[1].text + ")"});
  uint32_t fb = 0, lb = 0, ft = 0, lt = 0;
  ASSERT_TRUE(get_fact_span_lei_result(&fb, &lb, &ft, &lt, 0, r.get()));
  EXPECT_EQ((std::vector<uint32_t>{fb, lb, ft, lt}),
            (std::vector<uint32_t>{w[0].first, w[1].last, 0, 1}));
  // Without the settings the data has no way to build the items.
  d.data->concept_set->tx_data_->tokenizer_set_ = nullptr;
  EXPECT_EQ(has_tagger_lei_data(d.data.get()), 0);
  EXPECT_EQ(extract_facts_lei(r.get(), text, d.data.get(), o.get(), c.get()), 0u);
}

}  // namespace
