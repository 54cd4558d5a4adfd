// Matching over tokens: the token string, the conversion of matches to
// tokens and text offsets, break characters, and the word path of
// dictionary matchers, checked against brute-force references over the
// words of random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvltk/fpat.h"
#include "mvltk/tests/fpat_test_util.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// first token, last token, first byte, last byte, type
using tmatch = std::tuple<int, int, int, int, int>;

// The fallback seed makes an unset environment give the same random cases on each run.
uint32_t test_seed() { return fpat_testing::test_seed_or(2718); }

// A character-set tokenizer over letters and digits, plus `extra` bytes.
tokenizer_o* word_tokenizer(const char* extra = "") {
  // The table marks which bytes belong to a token. It is changed before wrapping, and the cast
  // keeps a byte above 127 from becoming a negative index where char is signed.
  charset_tkize* c = default_charset_tkize();
  for (const char* e = extra; *e; ++e) c->table[static_cast<unsigned char>(*e)] = 1;
  return wrap_charset_tkize(c);
}

// Keys carry their own "/" frame, since they are matched against the token string: "/b/c/" means
// the whole tokens b and c in a row. The string list is needed just for the build and is freed
// right after. A null tz leaves the matcher without a tokenizer.
fpat* strings_matcher(const std::vector<std::string>& keys, tokenizer_o* tz) {
  d_strings* s = new_d_strings(8);
  for (uint32_t i = 0; i < keys.size(); ++i) set_d_strings(s, i, keys[i].c_str());
  fpat* p = new_fpat_from_strings(static_cast<uint32_t>(keys.size()), s);
  free_d_strings(s, 0);
  set_tokenizer_fpat(p, tz, nullptr);
  return p;
}

// A dictionary matcher: entries are words joined by "/".
fpat* dictionary_matcher(const std::vector<std::string>& entries, tokenizer_o* tz, TR_D143** dict) {
  // State 0 must exist before the first path is added, because each entry is inserted starting
  // from it.
  FSOBJECT* f = new_at_l13_fso_with_capacity(64);
  auto* a = static_cast<AT_L13*>(f->underlying);
  add_state_atl13(a);
  for (const auto& e : entries) add_path_tree_atl13(a, 0, e.c_str(), AT_L13_WORD_TYPE);
  // The counts kept by the underlying automaton are copied to the wrapper before the conversion
  // reads it.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  // The converted transducer outlives f. It goes out through dict so that a test can look up the
  // number of an entry, and the tests use it only while the matcher is alive.
  TR_D143* t = order_fso_tr_d143(f, nullptr, 0);
  free_fso(f);
  FSOBJECT* w = tr_d143_fso_wrap(t);
  // The reference is counted by hand because match_fso is assigned directly below.
  ++w->refcount;
  fpat* p = new_fpat();
  p->dictionary_mode = 1;
  p->match_fso = w;
  set_tokenizer_fpat(p, tz, nullptr);
  *dict = t;
  return p;
}

// Output lists of one match call: tok and pos hold a start and an end per match, ty holds one
// value. Match i is therefore at 2i and 2i + 1 in the first two and at i in the third.
struct arrays {
  d_int* tok = new_d_int(4);
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  ~arrays() {
    free_d_int(tok);
    free_d_int(pos);
    free_d_int(ty);
  }
  // Only the first n matches are read, so one object can serve several calls even when a later
  // call finds fewer matches.
  std::vector<tmatch> list(int n) const {
    std::vector<tmatch> out;
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
      out.emplace_back(get_d_int(tok, 2 * i), get_d_int(tok, 2 * i + 1), get_d_int(pos, 2 * i),
                       get_d_int(pos, 2 * i + 1), get_d_int(ty, i));
    return out;
  }
};

// Both offsets are inclusive: in "new york" the second word has first 4 and last 7.
struct word {
  std::string text;
  int first, last;
};

// The alphanumeric runs of text.
std::vector<word> words_of(const std::string& text) {
  std::vector<word> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!isalnum(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // j stops one past the run, so the last byte is j - 1 and the scan goes on at j.
    size_t j = i;
    while (j < text.size() && isalnum(static_cast<unsigned char>(text[j]))) ++j;
    out.push_back({text.substr(i, j - i), static_cast<int>(i), static_cast<int>(j - 1)});
    i = j;
  }
  return out;
}

// Copies by stored length, so the result stays valid when w is reused or freed.
std::string token_string_of(const fpat_token_work* w) {
  return std::string(get_d_string(w->token_string), length_d_string(w->token_string));
}

TEST(FpatTokens, TokenStringEscapesAndOwnsItsBytes) {
  // Tokens "a/b" and "c": the "/" inside a token is written " s".
  fpat* p = strings_matcher({"/c/"}, word_tokenizer("/"));
  fpat_token_work* w = new_fpat_token_work();
  arrays r;
  int n = match_tokens_fpat(r.tok, r.pos, nullptr, r.ty, "a/b c", 0, p, w);
  EXPECT_EQ(token_string_of(w), "/a sb/c/");
  // A separator belongs to the token after it, so the "/" at byte 5 counts for token 1. The
  // closing one at byte 7 has no such token and gets 2, the token count.
  const int want_owner[] = {0, 0, 0, 0, 0, 1, 1, 2};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(get_d_int(w->token_of_byte, i), want_owner[i]) << i;
  // "/c/" ends on the closing separator: it ends in token 1.
  ASSERT_EQ(n, 1);
  EXPECT_EQ(r.list(n)[0], tmatch(1, 1, 4, 4, 5));
  free_fpat_token_work(w);
  free_fpat(p, 0);
}

TEST(FpatTokens, BreakCharactersAreTokensOfTheirOwn) {
  // The tokenizer does not take "," as a token byte, so the comma becomes a token through the
  // break table alone.
  fpat* p = strings_matcher({"/x/,/y/", "/,/"}, word_tokenizer());
  p->has_breaks = 1;
  p->break_table = new uint8_t[256]();  // released by free_fpat
  p->break_table[static_cast<unsigned char>(',')] = 1;
  fpat_token_work* w = new_fpat_token_work();
  arrays r;
  int n = match_tokens_fpat(r.tok, r.pos, nullptr, r.ty, "x,y", 0, p, w);
  EXPECT_EQ(token_string_of(w), "/x/,/y/");
  // Entries 2 and 3 are the first and last text byte of token 1, the comma at offset 1.
  EXPECT_EQ(get_d_int(w->token_spans, 2), 1);
  EXPECT_EQ(get_d_int(w->token_spans, 3), 1);
  // Matches come by end: "/,/" ends at byte 4 of the token string, the longer key at byte 6.
  EXPECT_EQ(r.list(n), (std::vector<tmatch>{{1, 1, 1, 1, 5}, {0, 2, 0, 2, 5}}));
  free_fpat_token_work(w);
  free_fpat(p, 0);
}

TEST(FpatTokens, NoTokenizerOrWrongShapeGivesTheStartingCount) {
  arrays r;
  fpat_token_work* w = new_fpat_token_work();
  fpat* plain = strings_matcher({"/a/"}, nullptr);
  // The last argument is the count to start from. With no tokenizer nothing is added and 3 comes
  // back, not 0.
  EXPECT_EQ(match_tokens_one_fpat(r.tok, r.pos, nullptr, r.ty, "a", 0, plain, w, 3), 3);
  // A dictionary matcher whose automaton is not a dictionary transducer.
  plain->dictionary_mode = 1;
  // With a tokenizer set, the missing tokenizer can no longer be the cause of the unchanged count.
  set_tokenizer_fpat(plain, word_tokenizer(), nullptr);
  EXPECT_EQ(match_tokens_one_fpat(r.tok, r.pos, nullptr, r.ty, "a", 0, plain, w, 2), 2);
  free_fpat(plain, 0);
  free_fpat_token_work(w);
}

// Every occurrence of every word sequence, in the core's order (by end,
// the shorter first for one end).
std::vector<tmatch> reference_all(const std::vector<std::vector<std::string>>& pats,
                                  const std::vector<word>& words) {
  std::vector<tmatch> out;
  for (int e = 0; e < static_cast<int>(words.size()); ++e)
    for (int s = e; s >= 0; --s) {
      std::vector<std::string> seq;
      for (int k = s; k <= e; ++k) seq.push_back(words[static_cast<size_t>(k)].text);
      if (std::find(pats.begin(), pats.end(), seq) != pats.end())
        out.emplace_back(s, e, words[static_cast<size_t>(s)].first,
                         words[static_cast<size_t>(e)].last, 5);
    }
  return out;
}

// The framed form "/a/b/" is a key for strings_matcher, the bare form "a/b" an entry for
// dictionary_matcher.
std::string joined(const std::vector<std::string>& seq, bool framed) {
  std::string s = framed ? "/" : "";
  for (size_t i = 0; i < seq.size(); ++i) s += (i > 0 ? "/" : "") + seq[i];
  return framed ? s + "/" : s;
}

TEST(FpatTokens, AgreesWithBruteForceOverRandomTexts) {
  const uint32_t seed = test_seed();
  std::mt19937 rng(seed);
  // Some words are joins of others, so a matcher that lost the token borders would show up: the
  // text "ab" must not match the sequence a, b.
  const char* vocab[] = {"a", "b", "ab", "ba", "c"};
  const char* gaps[] = {" ", "  ", ", ", ". ", "-"};
  for (int round = 0; round < 150; ++round) {
    std::vector<std::vector<std::string>> pats;
    std::vector<std::string> keys;
    for (size_t i = 0, np = 1 + rng() % 4; i < np; ++i) {
      std::vector<std::string> seq;
      for (size_t k = 0, nw = 1 + rng() % 3; k < nw; ++k) seq.push_back(vocab[rng() % 5]);
      // A repeated sequence is skipped because the reference lists a span once, however many equal
      // patterns there are.
      if (std::find(pats.begin(), pats.end(), seq) != pats.end()) continue;
      pats.push_back(seq);
      keys.push_back(joined(seq, true));
    }
    fpat* p = strings_matcher(keys, word_tokenizer());
    // The work object is shared by the four texts, which also checks that nothing from one text
    // leaks into the next.
    fpat_token_work* w = new_fpat_token_work();
    for (int t = 0; t < 4; ++t) {
      std::string text;
      // The word count can be 0, which tests the empty text. Otherwise the text starts with a gap,
      // so token and byte offsets differ from the first word on.
      for (size_t i = 0, nw = rng() % 12; i < nw; ++i)
        text += std::string(rng() % 3 == 0 ? gaps[rng() % 5] : " ") + vocab[rng() % 5];
      arrays r;
      int n = match_tokens_fpat(r.tok, r.pos, nullptr, r.ty, text.c_str(), 0, p, w);
      ASSERT_EQ(r.list(n), reference_all(pats, words_of(text)))
          << "seed " << seed << " round " << round << " text '" << text << "'";
    }
    free_fpat_token_work(w);
    free_fpat(p, 0);
  }
}

TEST(FpatTokens, CompositeFillsOneListAndConvertsEverySubPattern) {
  // The composite gets no tokenizer itself; each sub-pattern brings its own.
  fpat* c = new_fpat();
  c->subpattern_count = 2;
  c->subpatterns = {strings_matcher({"/b/c/"}, word_tokenizer()),
                    strings_matcher({"/a/"}, word_tokenizer())};
  fpat_token_work* w = new_fpat_token_work();
  arrays r;
  int n = match_tokens_fpat(r.tok, r.pos, nullptr, r.ty, "a b c a", 0, c, w);
  // Results are grouped by sub-pattern in their order, not by position: b c at token 1 comes
  // before a at token 0.
  EXPECT_EQ(r.list(n), (std::vector<tmatch>{{1, 2, 2, 4, 5}, {0, 0, 0, 0, 5}, {3, 3, 6, 6, 5}}));
  // Folding lowers the text first.
  n = match_tokens_folded_fpat(r.tok, r.pos, nullptr, r.ty, "A B C", 0, c, w);
  // One match is b c and the other a, both found only because the capitals were lowered.
  EXPECT_EQ(n, 2);
  free_fpat_token_work(w);
  free_fpat(c, 0);
}

TEST(FpatWords, DictionaryPathTakesTheLongestEntry) {
  TR_D143* dict = nullptr;
  fpat* p = dictionary_matcher({"new/york", "new/york/city", "york"}, word_tokenizer(), &dict);
  fpat_token_work* w = new_fpat_token_work();
  arrays r;
  int n = match_tokens_fpat(r.tok, r.pos, nullptr, r.ty, "new york city", 0, p, w);
  uint32_t fv = 0;
  const int32_t city = static_cast<int32_t>(lookup_tr_d143(&fv, "new/york/city", dict));
  ASSERT_EQ(n, 1);
  // Dictionary matches have exclusive ends, unlike those of string patterns: tokens 0 to 3 cover
  // three words, and 13 is the text length. The type is the entry's lookup number.
  EXPECT_EQ(r.list(n)[0], tmatch(0, 3, 0, 13, city));
  // A failed walk resumes at the next word; "york" alone is an entry.
  n = match_words_dictionary_fpat(r.tok, r.pos, r.ty, "new yorker york", p, 0);
  const int32_t york = static_cast<int32_t>(lookup_tr_d143(&fv, "york", dict));
  EXPECT_EQ(r.list(n), (std::vector<tmatch>{{2, 3, 11, 15, york}}));
  // The single-word form sees no sequences.
  n = match_words_fpat(r.tok, r.pos, r.ty, "New York", p);
  // Nothing is found without folding, since the entries are lower case.
  EXPECT_EQ(n, 0);
  n = match_words_folded_fpat(r.tok, r.pos, r.ty, "New York", p);
  // Here the token end is inclusive but the byte end is still exclusive: token 1 alone, bytes 4 to
  // 7.
  EXPECT_EQ(r.list(n), (std::vector<tmatch>{{1, 1, 4, 8, york}}));
  free_fpat_token_work(w);
  free_fpat(p, 0);
}

TEST(FpatWords, DictionaryPathAgreesWithGreedyLongestReference) {
  const uint32_t seed = test_seed();
  std::mt19937 rng(seed);
  const char* vocab[] = {"x", "y", "xy", "yx", "z"};
  for (int round = 0; round < 150; ++round) {
    std::vector<std::vector<std::string>> entries;
    std::vector<std::string> keys;
    for (size_t i = 0, ne = 1 + rng() % 5; i < ne; ++i) {
      std::vector<std::string> seq;
      for (size_t k = 0, nw = 1 + rng() % 3; k < nw; ++k) seq.push_back(vocab[rng() % 5]);
      if (std::find(entries.begin(), entries.end(), seq) != entries.end()) continue;
      entries.push_back(seq);
      keys.push_back(joined(seq, false));
    }
    TR_D143* dict = nullptr;
    fpat* p = dictionary_matcher(keys, word_tokenizer(), &dict);
    for (int t = 0; t < 4; ++t) {
      std::string text;
      for (size_t i = 0, nw = rng() % 12; i < nw; ++i)
        text += std::string(rng() % 4 == 0 ? ", " : " ") + vocab[rng() % 5];
      const std::vector<word> words = words_of(text);
      // Greedy: the longest entry starting at each word, then go on after it.
      std::vector<tmatch> want;
      for (size_t i = 0; i < words.size();) {
        // best is one past the last word of the longest entry so far. It is at least 1 once an
        // entry is found, so 0 can mean none.
        size_t best = 0;
        std::vector<std::string> seq;
        for (size_t j = i; j < words.size(); ++j) {
          seq.push_back(words[j].text);
          // The loop goes on after a hit or a miss: with entries x and x/y/z, the text "x y z"
          // sets best to 1, misses at x/y, then sets it to 3.
          if (std::find(entries.begin(), entries.end(), seq) != entries.end()) best = j + 1;
        }
        if (best == 0) {
          ++i;
          continue;
        }
        // seq has grown to the end of the text, so it is cut back to the matched words before its
        // number is looked up.
        seq.resize(best - i);
        uint32_t fv = 0;
        want.emplace_back(static_cast<int>(i), static_cast<int>(best), words[i].first,
                          words[best - 1].last + 1,
                          static_cast<int>(lookup_tr_d143(&fv, joined(seq, false).c_str(), dict)));
        // Matches never overlap: the next search starts after the words just taken.
        i = best;
      }
      arrays r;
      int n = match_words_dictionary_fpat(r.tok, r.pos, r.ty, text.c_str(), p, 0);
      ASSERT_EQ(r.list(n), want) << "seed " << seed << " round " << round << " text '" << text
                                 << "'";
    }
    free_fpat(p, 0);
  }
}

}  // namespace
