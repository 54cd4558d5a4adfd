// The built English tagger's fast paths against its slow ones: the flat
// tables of its grammar and of its word tokenizer's abbreviations give, for
// every state and byte, the arrival the automata give; and a tagging
// context that has seen many words (its word memo warm) tags every text as
// a fresh context does (one text is too short to make the memo), with and
// without proper-noun guessing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mvfs/fso_byte_table.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

struct english_tagger : ::testing::Test {
  htagger* tagger = nullptr;
  hntagger* rules = nullptr;
  void SetUp() override {
    const std::string path = std::string(QEL_RESOURCE_ROOT) + "/en.utf8.std.htagger";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "English resources not built";
    tagger = load_htagger(path.c_str());
    ASSERT_NE(tagger, nullptr);
    rules = get_first_member_htagger(tagger);
    ASSERT_NE(rules, nullptr);
  }
  void TearDown() override {
    if (tagger) free_htagger(tagger, 0);
  }
};

void expect_table_is_automaton(const fso_byte_table& t, FSOBJECT* a, bool by_buffer) {
  ASSERT_TRUE(t.covers(a, a->nb_states));
  fso_trans_buf* b = by_buffer ? a->getTransX(a) : nullptr;
  for (uint32_t s = 0; s < a->nb_states; ++s) {
    ASSERT_EQ(t.type(s), a->stateType(a, s)) << "state " << s;
    for (uint32_t label = 0; label < 256; ++label) {
      uint32_t want = fso_byte_table::kNone;
      if (by_buffer) {
        if (a->firstTransLetX(a, b, s, label, 0) != nullptr) want = a->arrStateX(a, b);
      } else {
        const fso_handle h = a->firstTransLet(a, s, label);
        if (h != 0) want = a->arrState(a, h);
      }
      ASSERT_EQ(t.to(s, static_cast<uint8_t>(label)), want) << "state " << s << " label " << label;
    }
  }
  if (b) a->freeTransX(a, b);
}

// The grammar walk follows the grammar through its handle slots; the
// abbreviation walk through its buffer slots.
TEST_F(english_tagger, FlatTablesGiveTheAutomataArrivals) {
  ASSERT_NE(rules->grammar, nullptr);
  expect_table_is_automaton(rules->grammar_table, rules->grammar, false);
  ASSERT_NE(rules->word_tokenizer, nullptr);
  const auto* g = static_cast<const gram_tokenizer*>(rules->word_tokenizer->impl);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->abbreviations, nullptr);
  ASSERT_NE(g->abbreviation_table, nullptr);
  expect_table_is_automaton(*g->abbreviation_table, g->abbreviations, true);
}

std::vector<std::string> sample_texts() {
  std::vector<std::string> out;
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/examples/wordnet-glosses.csv");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line) && out.size() < 1200) {
    // The gloss as written, with its words capitalised, and upper-cased:
    // the dictionary's answers depend on case and on a word's place.
    std::string title = line, upper = line;
    for (size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (i == 0 || line[i - 1] == ' ') title[i] = static_cast<char>(std::toupper(c));
      upper[i] = static_cast<char>(std::toupper(c));
    }
    out.push_back(line);
    out.push_back(title + ". " + line + "-" + title);
    out.push_back(upper);
  }
  return out;
}

// Tokens, tags and lemmas of text, one line per token.
std::string tagged(const htagger* t, htagger_context* c, const std::string& text) {
  tagdoc* d = tagdoc_new(t);
  d_string* lemma = new_d_string(64);
  std::string out;
  const uint32_t n = tagdoc_tag_text(d, text.c_str(), nullptr, t, c, nullptr, nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    tagdoc_token_lemma(lemma, d, i);
    out += std::string(tagdoc_token_text(d, i)) + "/" + tagdoc_token_tag(d, i) + "/" +
           get_d_string(lemma) + "\n";
  }
  free_d_string(lemma);
  tagdoc_release(d, 0);
  return out;
}

TEST_F(english_tagger, WarmContextTagsAsAFreshOne) {
  const std::vector<std::string> texts = sample_texts();
  ASSERT_GT(texts.size(), 1000u);
  htagger_context* warm = new_htagger_context();
  ASSERT_NE(warm, nullptr);
  for (int no_proper_noun : {0, 1, 0}) {
    set_no_proper_noun_htagger_context(warm, no_proper_noun);
    for (const std::string& text : texts) {
      htagger_context* fresh = new_htagger_context();
      ASSERT_NE(fresh, nullptr);
      set_no_proper_noun_htagger_context(fresh, no_proper_noun);
      const std::string want = tagged(tagger, fresh, text);
      free_htagger_context(fresh, 0);
      ASSERT_EQ(tagged(tagger, warm, text), want) << text;
    }
  }
  free_htagger_context(warm, 0);
}

}  // namespace
