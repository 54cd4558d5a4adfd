// Tests of the light-concepts builder's word callbacks: both sorts through
// quick_sort_cb (compared with std::sort over the same keys), the flags the
// compile step derives from them, and the two next-word feeders.
#include "mvtcat/light_concepts/light_concepts_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mvdt/callback_sort.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"

namespace {

using Strings = std::vector<std::string>;

// A builder holding only what the callbacks use, filled as the compile step
// fills it: both orders sorted, the flags set and, for each run head of the
// reverse order, set_of_word = 100 + its position.
struct Builder {
  light_concepts_builder b{};
  Builder(const Strings& words, const std::vector<int32_t>& concepts) {
    b.words = new_d_strings(8);
    b.concept_of_word = new_d_int(8);
    b.forward_order = new_d_int(8);
    b.reverse_order = new_d_int(8);
    b.set_of_word = new_d_int(8);
    b.forward_first = new_d_string(8);
    b.reverse_first = new_d_string(8);
    b.reversed_text = new_d_string(4);
    for (size_t i = 0; i < words.size(); i++) {
      add_d_strings(b.words, words[i].c_str());
      set_d_int(b.concept_of_word, static_cast<uint32_t>(i), concepts[i]);
      set_d_int(b.forward_order, static_cast<uint32_t>(i), static_cast<int32_t>(i));
      set_d_int(b.reverse_order, static_cast<uint32_t>(i), static_cast<int32_t>(i));
    }
    b.word_count = static_cast<uint32_t>(words.size());
    quick_sort_cb(b.word_count, compare_words_light_concepts_builder,
                  swap_words_light_concepts_builder, &b);
    quick_sort_cb(b.word_count, compare_reversed_words_light_concepts_builder,
                  swap_reversed_words_light_concepts_builder, &b);
    for (uint32_t p = 0; p < b.word_count; p++) {
      bool differs = p == 0 || compare_words_light_concepts_builder(p - 1, p, &b) != 0;
      set_char_d_string(b.forward_first, p, differs ? 1 : 0);
      bool head = p == 0 || word(b.reverse_order, p - 1) != word(b.reverse_order, p);
      set_char_d_string(b.reverse_first, p, head ? 1 : 0);
      if (head)
        set_d_int(b.set_of_word, static_cast<uint32_t>(get_d_int(b.reverse_order, p)), 100 + p);
    }
  }
  ~Builder() {
    free_d_strings(b.words, 0);
    free_d_int(b.concept_of_word);
    free_d_int(b.forward_order);
    free_d_int(b.reverse_order);
    free_d_int(b.set_of_word);
    free_d_string(b.forward_first);
    free_d_string(b.reverse_first);
    free_d_string(b.reversed_text);
  }
  std::string word(const d_int* order, uint32_t p) const {
    return get_d_strings(nullptr, b.words, static_cast<uint32_t>(get_d_int(order, p)));
  }
  Strings forward() const {
    Strings out;
    for (uint32_t p = 0; p < b.word_count; p++) out.push_back(word(b.forward_order, p));
    return out;
  }
  Strings backward() const {
    Strings out;
    for (uint32_t p = 0; p < b.word_count; p++) out.push_back(word(b.reverse_order, p));
    return out;
  }
  std::vector<int> flags(const d_string* f) const {
    std::vector<int> out;
    for (uint32_t p = 0; p < b.word_count; p++) out.push_back(f->buf[p]);
    return out;
  }
  // Everything a feeder yields, as (text, value).
  template <class Next>
  std::vector<std::pair<std::string, uint32_t>> feed(Next next) {
    std::vector<std::pair<std::string, uint32_t>> out;
    uint32_t position = 0, value = 0;
    while (const char* text = next(&position, &value, &b)) out.emplace_back(text, value);
    return out;
  }
};

TEST(LightConceptsBuilderTest, ForwardSortFlagsAndFeed) {
  Builder t({"/b/", "/a/", "/a/"}, {0, 1, 2});
  EXPECT_EQ(t.forward(), (Strings{"/a/", "/a/", "/b/"}));
  EXPECT_EQ(t.flags(t.b.forward_first), (std::vector<int>{1, 0, 1}));
  auto fed = t.feed(next_word_light_concepts_builder);
  EXPECT_EQ(fed, (std::vector<std::pair<std::string, uint32_t>>{{"/a/", 5}, {"/b/", 5}}));
}

TEST(LightConceptsBuilderTest, BackwardSortComparesFromTheEnd) {
  Builder t({"/ab/", "/b/"}, {0, 1});
  EXPECT_EQ(t.backward(), (Strings{"/b/", "/ab/"}));  // '/' < 'a' at the third byte from the end
  auto fed = t.feed(next_reversed_word_light_concepts_builder);
  EXPECT_EQ(fed, (std::vector<std::pair<std::string, uint32_t>>{{"/b/", 100}, {"/ba/", 101}}));
}

TEST(LightConceptsBuilderTest, SuffixSortsFirstAndEqualWordsByConcept) {
  Builder t({"/ab/b/", "/b/"}, {0, 1});
  EXPECT_EQ(t.backward(), (Strings{"/b/", "/ab/b/"}));
  Builder eq({"/x/", "/x/", "/w/"}, {7, 3, 1});
  // The two /x/ words: concept 3 (word 1) before concept 7 (word 0).
  EXPECT_EQ(get_d_int(eq.b.reverse_order, 1), 1);
  EXPECT_EQ(get_d_int(eq.b.reverse_order, 2), 0);
  EXPECT_EQ(eq.flags(eq.b.reverse_first), (std::vector<int>{1, 1, 0}));
  auto fed = eq.feed(next_reversed_word_light_concepts_builder);
  EXPECT_EQ(fed, (std::vector<std::pair<std::string, uint32_t>>{{"/w/", 100}, {"/x/", 101}}));
}

TEST(LightConceptsBuilderTest, EmptyListFeedsNothing) {
  Builder t({}, {});
  EXPECT_TRUE(t.feed(next_word_light_concepts_builder).empty());
  EXPECT_TRUE(t.feed(next_reversed_word_light_concepts_builder).empty());
}

// Both sorts agree with std::sort over the same keys, on a list with long
// runs of equal words (the case that makes a naive quicksort deep).
TEST(LightConceptsBuilderTest, SortsAgreeWithReferenceOrder) {
  Strings words;
  std::vector<int32_t> concepts;
  uint32_t seed = 7;
  for (int i = 0; i < 600; i++) {
    seed = seed * 1103515245u + 12345u;
    int k = static_cast<int>((seed >> 16) % 9);
    std::string w = "/";
    for (int t = 0; t <= k % 3; t++)
      w += std::string(1, static_cast<char>('a' + (k + t) % 4)) + "/";
    if (i % 5 == 0) w = "/same/";
    words.push_back(w);
    concepts.push_back(static_cast<int32_t>((seed >> 8) % 50));
  }
  Builder t(words, concepts);
  Strings fwd = words;
  std::sort(fwd.begin(), fwd.end());
  EXPECT_EQ(t.forward(), fwd);
  std::vector<std::pair<std::string, uint32_t>> rev;
  for (size_t i = 0; i < words.size(); i++) {
    rev.emplace_back(std::string(words[i].rbegin(), words[i].rend()),
                     static_cast<uint32_t>(concepts[i]));
  }
  std::sort(rev.begin(), rev.end());
  for (uint32_t p = 0; p < t.b.word_count; p++) {
    uint32_t w = static_cast<uint32_t>(get_d_int(t.b.reverse_order, p));
    std::string reversed(words[w].rbegin(), words[w].rend());
    ASSERT_EQ(reversed, rev[p].first) << p;
    ASSERT_EQ(static_cast<uint32_t>(concepts[w]), rev[p].second) << p;
  }
  // The forward feed yields each distinct word once, in byte order.
  Strings distinct = fwd;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  Strings fed;
  for (auto& [text, value] : t.feed(next_word_light_concepts_builder)) fed.push_back(text);
  EXPECT_EQ(fed, distinct);
}

TEST(LightConceptsBuilderTest, SetTokenizerCountsAReferenceEachTime) {
  int32_t fake_tokenizer[4] = {0, 0, 0, 0};  // first word: the reference count
  light_concepts_builder b{};
  tokenizer_o* tk = reinterpret_cast<tokenizer_o*>(fake_tokenizer);
  set_tokenizer_light_concepts_builder(&b, tk);
  set_tokenizer_light_concepts_builder(&b, tk);
  EXPECT_EQ(fake_tokenizer[0], 2);
  EXPECT_EQ(b.tokenizer, tk);
}

}  // namespace
