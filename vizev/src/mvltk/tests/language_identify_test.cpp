/*
 * Runs language identification on an invented vocabulary in which each word's languages are known,
 * so that hit counts, thresholds and text positions can be worked out by hand. The fixture builds
 * the model and tokenizer, text_of composes a text from counted parts, and identify makes the call
 * and copies its integer arrays into an outcome. Other tests call the pair, few-word and merge
 * rules directly with plain numbers. The voting tests first move the fixture's tokenizer into the
 * model, because those functions take it from there.
 */
#include "mvltk/language_identify.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mvdt/hash_long.h"
#include "mvltk/language_id.h"
#include "mvltk/language_vote.h"
#include "mvltk/tests/language_model_util.h"
#include "mvstd/d_int.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Word j of language L: six letters no other language has.
std::string word(int32_t L, int j) {
  // The first two letters encode L in base 26 and the last three encode j, lowest digit first:
  // word(5, 1) is "afqbaa" and word(144, 0) is "foqaaa". The words stay distinct for L below 676
  // and j below 17576.
  std::string w = {static_cast<char>('a' + L / 26 % 26), static_cast<char>('a' + L % 26), 'q'};
  for (int k = 0; k < 3; ++k, j /= 26) w.push_back(static_cast<char>('a' + j % 26));
  return w;
}

// The model: 60 words for each language; "bothde" German and UTF-8 German,
// "common" English and French, "hello" English and UTF-8 English.
struct fixture {
  // The shared words below are added by position in this list: 0 is 2, 1 is 3, 3 is 5, 9 is 144
  // and 10 is 147. Reordering the ids would give those words to other languages.
  std::vector<int32_t> ids = {2, 3, 4, 5, 9, 15, 23, 141, 142, 144, 147};
  language_id* model = nullptr;
  // Only ASCII letters and digits form tokens, so spaces and commas separate words, while digit
  // strings still reach the identifier as tokens.
  tokenizer_o* tokenizer = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  uint8_t map[256];
  fixture() {
    std::vector<std::vector<std::string>> lists(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
      for (int j = 0; j < 60; ++j) lists[i].push_back(word(ids[i], j));
    lists[0].push_back("common");
    lists[1].push_back("common");
    lists[0].push_back("hello");
    lists[9].push_back("hello");
    lists[3].push_back("bothde");
    lists[10].push_back("bothde");
    model = langid_test::model_of(ids.data(), lists);
    // Maps each byte to its ASCII lower case, 'A' (65) to 97, and every other byte to itself.
    for (int b = 0; b < 256; ++b) map[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  ~fixture() {
    free_language_id(model, 0);
    // May be called with null: the voting test gives the tokenizer to the model, and freeing it
    // here as well would release it twice.
    free_tokenizer_o(tokenizer, 0);
  }
};

// A text of `n` words of each (language, n) part in order; language 0 gives
// unknown words.
std::string text_of(std::vector<std::pair<int32_t, int>> parts) {
  std::string t;
  // Runs on across all parts, so no unknown word repeats. For a real language j restarts at 0, and
  // since the model holds 60 words for each, a part must not ask for more. Each of those words
  // takes 7 bytes with its space, which the segment bounds rely on.
  int filler = 0;
  for (auto [L, n] : parts)
    for (int j = 0; j < n; ++j)
      t += (L == 0     ? "zz" + word(0, filler++)
            : L == 100 ? std::string("bothde")
                       : word(L, j)) +
           " ";
  return t;
}

struct outcome {
  // status and flag start at -1, a value no test expects, so a status the call failed to set would
  // show up.
  int32_t result = 0, status = -1, flag = -1, mixed = 0, second = 0;
  uint32_t segments = 0;
  std::vector<int32_t> ranking, flags, bounds;
};

outcome identify(fixture& f, const std::string& text, bool keep = false, bool both = false,
                 bool segment = false) {
  outcome o;
  d_int* ranking = new_d_int(8);
  d_int* flags = new_d_int(4);
  d_int* bounds = new_d_int(4);
  o.result =
      identify_language(text.c_str(), f.model, f.tokenizer, both ? f.tokenizer : nullptr, f.map, 10,
                        IDENTIFY_DEFAULT_WORDS, 1.0f, &o.flag, &o.status, keep, 4, &o.mixed,
                        &o.second, ranking, segment, &o.segments, flags, bounds, nullptr);
  // Entry 0 is the number of ranked languages and entry 1 the number of words counted; pairs of id
  // and hits follow. Two languages therefore take 2 + 2 * 2 = 6 entries.
  for (int32_t i = 0; i < 2 + 2 * get_d_int(ranking, 0); ++i)
    o.ranking.push_back(get_d_int(ranking, static_cast<uint32_t>(i)));
  // Each segment has one flag and two bounds, its begin at 2 * i and its end at 2 * i + 1.
  for (uint32_t i = 0; i < o.segments; ++i) {
    o.flags.push_back(get_d_int(flags, i));
    o.bounds.push_back(get_d_int(bounds, 2 * i));
    o.bounds.push_back(get_d_int(bounds, 2 * i + 1));
  }
  free_d_int(ranking);
  free_d_int(flags);
  free_d_int(bounds);
  return o;
}

TEST(LanguageIdentify, PairConfidenceAndFewWords) {
  struct row {
    int32_t first, second, percent;
  } rows[] = {{149, 3, 85}, {5, 9, 80}, {19, 3, 70},    {10, 20, 90}, {10, 3, 60}, {10, 2, 95},
              {9, 141, 90}, {9, 3, 85}, {151, 157, 90}, {20, 2, 50},  {24, 2, 30}, {166, 3, 35},
              {3, 2, 95},   {2, 3, 60}, {23, 2, 60},    {5, 2, 95}};
  // The order of the pair matters: (3, 2) gives 95 but (2, 3) gives 60.
  for (const row& r : rows) EXPECT_EQ(pair_confidence(r.first, r.second), r.percent) << r.first;

  int32_t status = 0;
  // The fourth and fifth arguments are the leading language and its count c1, the sixth and
  // seventh the runner-up and its count c2. Here 5 wins with a single hit because nothing
  // competes.
  EXPECT_EQ(decide_few_words(&status, 9, 1, 5, 1, 0, 0, 1.0f), 5);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(decide_few_words(&status, 9, 3, 3, 1, 4, 1, 1.0f), 0);  // c1 < round(2.0)
  EXPECT_EQ(status, 2);
  status = 0;
  EXPECT_EQ(decide_few_words(&status, 9, 1, 3, 1, 2, 1, 1.0f), 2);  // English is a runner-up
  EXPECT_EQ(decide_few_words(&status, 9, 5, 6, 5, 3, 3, 1.0f), 0);  // c1 - c2 < 3
  EXPECT_EQ(status, 2);
  // One hit less for the runner-up makes the lead 5 - 2 = 3, which is enough.
  EXPECT_EQ(decide_few_words(&status, 9, 5, 6, 5, 3, 2, 1.0f), 6);
  // Cleared because the next refusal must leave status at 0, unlike the refusals above, which set
  // it to 2.
  status = 0;
  EXPECT_EQ(decide_few_words(&status, 9, 6, 6, 6, 3, 3, 1.0f), 0);  // 3/6 >= 0.5, status 0
  EXPECT_EQ(status, 0);
  EXPECT_EQ(decide_few_words(&status, 9, 6, 6, 6, 3, 2, 1.0f), 6);
}

TEST(LanguageIdentify, RankingAndVariantMerge) {
  fixture f;
  ASSERT_NE(f.model, nullptr);
  // Ties keep the smaller identifier first.
  outcome o = identify(f, text_of({{5, 12}, {3, 12}, {0, 20}}));
  // Two languages and 12 + 12 + 20 = 44 words. Language 3 is listed before 5 although the text
  // begins with words of 5.
  EXPECT_EQ(o.ranking, (std::vector<int32_t>{2, 44, 3, 12, 5, 12}));
  EXPECT_EQ(o.status, 4);

  uint32_t counts[3] = {10, 9, 4};
  int32_t ids[3] = {2, 144, 3};
  uint32_t n = 3;
  // Ids 2 and 144 are two encodings of English. They become one entry that keeps the variant's id
  // and its own count of 9, not the sum of 19, and the entry for 3 moves up from index 2 to 1.
  merge_encoding_variants(counts, ids, &n, 20, 10);  // 9/10 > 10/20
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(ids[0], 144);
  EXPECT_EQ(counts[0], 9u);
  EXPECT_EQ(ids[1], 3);

  // German and UTF-8 German words of 6 bytes count as German unique words in
  // the first pass when the second tokenizer is given: German is sure
  // although Swedish has 85% of its hits.
  std::string t = text_of({{100, 20}, {9, 17}, {0, 63}});
  // The text has 100 words: 20 times "bothde", 17 words of language 9 and 63 unknown ones, so 9
  // has 17/20 = 85% of the German hits.
  o = identify(f, t, false, true);
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(o.ranking[0], 2);  // 5 and 147 collapsed into one entry
  EXPECT_EQ(o.ranking[2], 5);
  // Without the second tokenizer the same text stays undecided.
  o = identify(f, t, false, false);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.status, 4);
}

TEST(LanguageIdentify, WorkedCases) {
  fixture f;
  struct row {
    const char* what;
    std::vector<std::pair<int32_t, int>> parts;
    // In these rows a decided language comes with status 0, and result 0 comes with a nonzero
    // status that tells the reasons apart.
    int32_t result, status;
  } rows[] = {
      {"9 words: the few-word rule", {{4, 1}, {0, 8}}, 4, 0},
      {"10 words: the ordinary rules", {{4, 1}, {0, 9}}, 0, 4},
      {"German with the most unique words is sure", {{5, 1}, {0, 9}}, 5, 0},
      {"Icelandic below 10 words", {{23, 3}, {0, 5}}, 0, 2},
      {"9 hits of 100", {{5, 9}, {0, 91}}, 0, 3},
      {"German at 40/20", {{5, 40}, {9, 20}, {0, 40}}, 5, 0},
      {"Russian's runner-up skips 141", {{15, 30}, {141, 20}, {5, 10}, {0, 40}}, 15, 0},
      {"no known word", {{0, 12}}, 0, 1},
      {"empty", {}, 0, 1},
  };
  for (const row& r : rows) {
    outcome o = identify(f, text_of(r.parts));
    EXPECT_EQ(o.result, r.result) << r.what;
    EXPECT_EQ(o.status, r.status) << r.what;
  }
  // The tokenizer does produce "12", "34" and "5a6", but the word count stays 1, so they cannot
  // dilute the share of the real word.
  outcome digits = identify(f, "12 34 5a6 " + word(5, 1));
  EXPECT_EQ(digits.ranking, (std::vector<int32_t>{1, 1, 5, 1}));  // digit tokens are no words
}

TEST(LanguageIdentify, EnglishMixtureAndSegments) {
  fixture f;
  // English then French: both confirmed at once as soon as c2 exceeds 7.
  std::string t = text_of({{2, 20}, {3, 8}});
  outcome o = identify(f, t, true, false, true);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.mixed, 1);
  EXPECT_EQ(o.second, 3);
  ASSERT_EQ(o.segments, 2u);
  EXPECT_EQ(o.flags, (std::vector<int32_t>{0, 1}));
  // A segment ends on its last letter, inclusive: the 20th word covers bytes 133 to 138, its space
  // is 139, and the French part starts at 140. The last letter of the text is at 28 * 7 - 2 = 194.
  EXPECT_EQ(o.bounds, (std::vector<int32_t>{0, 20 * 7 - 2, 20 * 7, 28 * 7 - 2}));

  o = identify(f, text_of({{2, 20}, {3, 7}}), true, false, true);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.mixed, 0);
  // An unmixed, decided text is one segment over all of it.
  ASSERT_EQ(o.segments, 1u);
  // Here the end is the length of the whole text, 189 bytes with the final space, and not the
  // position of the last letter.
  EXPECT_EQ(o.bounds, (std::vector<int32_t>{0, 27 * 7}));

  // No runner-up at all: 0/0 exceeds no threshold and asks for no check.
  o = identify(f, text_of({{3, 12}}), true, false, true);
  EXPECT_EQ(o.result, 3);
  EXPECT_EQ(o.mixed, 0);
  EXPECT_EQ(o.segments, 1u);
}

TEST(LanguageVote, Candidates) {
  fixture f;
  // The value 1 ends a candidate list: the call that takes a count passes 3 for this same array.
  const int32_t c[] = {0, 5, 3, 1};
  const int32_t none[] = {0, 1};
  const int32_t fr_de[] = {5, 3, 1};
  vizev_testing::recording_handler rec;
  EXPECT_EQ(identify_language_of_text("x", c, f.model), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "No tokenizer defined for the language identifier\n"));
  f.model->tokenizer = f.tokenizer;
  f.tokenizer = nullptr;  // the model releases it
  std::string tie = word(3, 1) + ", " + word(5, 2) + " 42";
  // Languages 5 and 3 have one vote each, and 5 wins because it comes first among the candidates.
  EXPECT_EQ(identify_language_of_text(tie.c_str(), c, f.model), 5);
  EXPECT_EQ(identify_language_of_text("unknown words", c, f.model), 5);
  EXPECT_EQ(identify_language_of_text(tie.c_str(), none, f.model), 0);
  std::string english = word(2, 1) + " " + word(2, 2) + " " + word(3, 3);
  // Two words of language 2 and one of language 3 give 0, although 3 is a candidate and has a
  // vote.
  EXPECT_EQ(identify_language_of_text(english.c_str(), fr_de, f.model), 0);

  // The same rule over a sentence the caller tokenized, counters in its d_int.
  sentence* s = new_sentence();
  ASSERT_EQ(tokenize_sentence(s, tie.c_str(), f.model->tokenizer), 3u);  // "42" votes too
  d_int* counters = new_d_int(4);
  EXPECT_EQ(identify_language_of_sentence(s, c, 3, f.model, counters), 5);
  // The counters are indexed by language id, so entry 3 holds the single vote for language 3.
  EXPECT_EQ(get_d_int(counters, 3), 1);
  EXPECT_EQ(identify_language_of_sentence(s, c + 2, 1, f.model, counters), 3);
  free_d_int(counters);
  // The sentence is released with the tokenizer that filled it, which the model still owns at this
  // point.
  free_sentence(s, f.model->tokenizer, 0);

  int32_t set[16];
  EXPECT_EQ(lookup_language_set(set, "common", f.model, nullptr), 2u);
  hash_long* allowed = new_hash_long(10);
  add_hash_long(allowed, 3, 1);
  // Only ids present in the table pass. "common" belongs to 2 and 3, so dropping 2 leaves one id,
  // moved to the front of set.
  EXPECT_EQ(lookup_language_set(set, "common", f.model, allowed), 1u);
  EXPECT_EQ(set[0], 3);
  free_hash_long(allowed);

  // Each line's figures are its own.
  std::string in = "common " + word(2, 1) + "\n" + word(3, 4) + "\n";
  FILE* src = stream_bytes::stream_of(in);
  std::string out =
      stream_bytes::written([&](FILE* o) { print_language_votes_per_line(o, src, f.model); });
  std::fclose(src);
  // On the first line "common" votes for both languages and the next word for English, giving 2
  // and 1. English is missing from the second line because the votes start again from zero there.
  EXPECT_EQ(out, "(ENGLISH,2)(FRENCH,1)\n(FRENCH,1)\n");
  src = stream_bytes::stream_of("common\nnothing\n");
  out = stream_bytes::written([&](FILE* o) { print_word_languages(o, src, f.model); });
  std::fclose(src);
  EXPECT_EQ(out, "common in 2 languages:ENGLISH,FRENCH,\nnothing in 0 languages:\n");
}

}  // namespace
