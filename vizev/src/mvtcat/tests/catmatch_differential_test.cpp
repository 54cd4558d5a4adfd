// Differential test of the term matcher: matchers built from WordNet lemmas
// of four classes (plain, case-kept, truncated, wildcard) find on English
// texts exactly the occurrences that a plain reference finds over the same
// tokens. Wildcards are checked with PCRE2 over the wildcard byte set.
//
// Texts: the first 200 of en-small.csv when VIZEV_CORPUS_DIR (or the
// shared benchmark folder beside the sources) holds it, else the WordNet
// glosses of examples/wordnet-glosses.csv.
#include <gtest/gtest.h>

// pcre2.h needs the code unit width before it is included. With 8, names such as pcre2_compile
// stand for the byte versions, which fit the bytes of a std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtcat/tests/catmatch_corpus.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/source_dir.h"

namespace {

using occurrence = std::tuple<int32_t, int32_t, int32_t>;  // first, last token, rule id

// A term as the reference sees it.
struct ref_term {
  enum kind_t { kPlain, kKept, kTruncated, kWildcard } kind;
  std::vector<std::string> tokens;  // folded unless kept
  // Set for wildcard terms only. Copies of a ref_term share the pointer and no destructor frees
  // it, so the test frees each one once at its end.
  pcre2_code* re = nullptr;
};

// Called with the tokenizer that the matcher is built with, for terms and texts alike, so that
// token numbers of both sides can be compared.
std::vector<std::string> tokens_of(tokenizer_o* t, const std::string& text) {
  std::vector<std::string> out;
  token* tok = new_token_tokenizer_o(t);
  for (int more = first_token_tokenizer_o(t, tok, text.c_str()); more != 0;
       more = next_token_tokenizer_o(t, tok, text.c_str()))
    out.emplace_back(get_d_string(tok->text), length_d_string(tok->text));
  free_token_tokenizer_o(t, tok, 0);
  return out;
}

// Reads the class back from the markers that mixed_terms wrote: "Dog_C" gives a kept term with
// token "Dog", "anim*" a truncated one with token "anim".
ref_term reference_of(tokenizer_o* t, std::string term) {
  ref_term r;
  r.kind = ref_term::kPlain;
  bool kept = false;
  // The size test leaves at least one character after the cut, which the back() below needs.
  if (term.size() > 2 && term.compare(term.size() - 2, 2, "_C") == 0) {
    kept = true;
    term.resize(term.size() - 2);
  }
  if (term.back() == '*') {
    r.kind = ref_term::kTruncated;
    term.pop_back();
  } else if (term.find('?') != std::string::npos) {
    r.kind = ref_term::kWildcard;
    // Lemmas hold only lowercase letters and blanks, so no character needs escaping: "ho?se"
    // becomes ^ho[0-9A-Za-z\xC0-\xFC]se$. The anchors make the pattern cover the whole token.
    std::string p = "^";
    for (char c : fold_text_mcat_matcher(term))
      p += c == '?' ? "[0-9A-Za-z\\xC0-\\xFC]" : std::string(1, c);
    p += "$";
    int error = 0;
    PCRE2_SIZE offset = 0;
    r.re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.c_str()), PCRE2_ZERO_TERMINATED, 0, &error,
                         &offset, nullptr);
    // The term stays one entry, since the tokenizer would split it at "?". Later only its length
    // is used.
    r.tokens = {term};
    return r;
  } else if (kept) {
    r.kind = ref_term::kKept;
  }
  r.tokens = tokens_of(t, term);
  if (r.kind != ref_term::kKept)
    for (std::string& s : r.tokens) s = fold_text_mcat_matcher(s);
  return r;
}

// Zero or more means a match; "no match" and errors are both negative and count as none.
bool wildcard_matches(pcre2_code* re, const std::string& s) {
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  const int rc =
      pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  return rc >= 0;
}

// Tries each term at each token position, with no index or automaton. A term's place in the vector
// is its rule id.
std::vector<occurrence> reference_matches(const std::vector<ref_term>& terms,
                                          const std::vector<std::string>& raw) {
  std::vector<std::string> folded;
  for (const std::string& s : raw) folded.push_back(fold_text_mcat_matcher(s));
  std::vector<occurrence> out;
  for (size_t id = 0; id < terms.size(); ++id) {
    const ref_term& r = terms[id];
    const size_t n = r.tokens.size();
    // Adding n to i, rather than subtracting it from the size, avoids unsigned wraparound when the
    // text is shorter than the term. With 5 tokens and a 2-token term, i runs from 0 to 3.
    for (size_t i = 0; n > 0 && i + n <= raw.size(); ++i) {
      bool hit = false;
      switch (r.kind) {
        case ref_term::kPlain:
        case ref_term::kKept: {
          // Kept terms meet the tokens as written, all others the folded ones; both lists have the
          // same token numbers.
          const std::vector<std::string>& text = r.kind == ref_term::kKept ? raw : folded;
          hit = std::equal(r.tokens.begin(), r.tokens.end(), text.begin() + static_cast<long>(i));
          break;
        }
        case ref_term::kTruncated:
          // A token shorter than the prefix compares unequal, so "ani" is no hit for "anim*" while
          // "anim" and "animals" are.
          hit = n == 1 && folded[i].compare(0, r.tokens[0].size(), r.tokens[0]) == 0;
          break;
        case ref_term::kWildcard:
          // Only a token of the term's length can match: PCRE2 decides the rest.
          hit = folded[i].size() == r.tokens[0].size() && wildcard_matches(r.re, folded[i]);
          break;
      }
      if (hit)
        out.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(i + n - 1),
                         static_cast<int32_t>(id));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A missing or empty en-small.csv gives no texts, and this also leads to the glosses when the
// variable is set.
std::vector<std::string> texts() {
  const char* env = getenv("VIZEV_CORPUS_DIR");
  const std::string dir =
      env != nullptr ? env : vizev_testing::source_dir() + "/../shared/bench/corpora";
  std::vector<std::string> t = catmatch_corpus::csv_texts(dir + "/en-small.csv", 200);
  if (t.empty())
    t = catmatch_corpus::csv_texts(vizev_testing::source_dir() + "/examples/wordnet-glosses.csv",
                                   200);
  return t;
}

TEST(CatmatchDifferential, WordNetTermsOnEnglishTexts) {
  std::vector<std::string> lemmas;
  // Common words (four senses or more) of every part of speech.
  for (const char* file : {"index.noun", "index.verb", "index.adj", "index.adv"}) {
    // At most 700 lemmas a file. A word listed under several parts of speech comes in more than
    // once, each time with its own id and perhaps another class.
    const std::vector<std::string> more =
        catmatch_corpus::wordnet_lemmas(std::string("/usr/share/wordnet/") + file, 1, 0, 700, 4);
    lemmas.insert(lemmas.end(), more.begin(), more.end());
  }
  const std::vector<std::string> sample = texts();
  if (lemmas.size() < 1500 || sample.empty()) GTEST_SKIP() << "no WordNet or texts";
  const std::vector<std::string> terms = catmatch_corpus::mixed_terms(lemmas);

  set_verbose_build(0);
  catmatch_test::folder dir;
  catmatch_test::action_sets sets;
  tokenizer_o* t = catmatch_test::word_tokenizer();
  std::string file;
  std::vector<ref_term> refs;
  for (size_t id = 0; id < terms.size(); ++id) {
    // The id written is the index into refs, so both sides name a term by the same number.
    file += terms[id] + "," + std::to_string(id) + "\n";
    refs.push_back(reference_of(t, terms[id]));
  }
  const std::string path = dir.write("terms.txt", file);
  int32_t fe = 0, fne = 0;
  mcat_matcher* m = build_mcat_matcher(path.c_str(), &sets.next_id, sets.offsets, &sets.next_index,
                                       sets.lists, &fe, &fne, t, nullptr, 0, nullptr);
  ASSERT_NE(m, nullptr);
  // One component for each of the four classes; without these checks a class that was not built
  // would show only as missing matches.
  ASSERT_NE(m->class_matcher, nullptr);
  ASSERT_NE(m->class_matcher_cs, nullptr);
  ASSERT_NE(m->term_fpat, nullptr);
  ASSERT_NE(m->wildcard_fpat, nullptr);

  d_int* ts = new_d_int(100);
  d_int* cs = new_d_int(100);
  d_string* as = new_d_string(100);
  mcat_matcher_work* w = new_mcat_matcher_work();
  size_t total = 0, texts_with_matches = 0;
  for (const std::string& text : sample) {
    int32_t segments = 0, words = 0;
    const int n = match_mcat_matcher(ts, cs, as, &segments, text.c_str(), nullptr, 0, 0, 0, m, w,
                                     nullptr, nullptr, &words);
    std::vector<occurrence> got;
    const char* s = get_d_string(as);
    for (int j = 0; j < n; ++j) {
      const auto u = static_cast<uint32_t>(j);
      // A match names one action set, which may hold several rule ids, as when the same term was
      // written twice. Each id becomes an occurrence of its own.
      for (int32_t id : sets.set(atoi(s)))
        got.emplace_back(get_d_int(ts, 2 * u), get_d_int(ts, 2 * u + 1), id);
      // The action strings lie one after another, each ended by a zero byte.
      s += strlen(s) + 1;
    }
    // The matcher reports class by class, the reference term by term; sorting makes the lists
    // comparable and still shows an occurrence found twice.
    std::sort(got.begin(), got.end());
    const std::vector<occurrence> expected = reference_matches(refs, tokens_of(t, text));
    ASSERT_EQ(got, expected) << text;
    total += got.size();
    texts_with_matches += got.empty() ? 0 : 1;
  }
  // The sample exercises the matcher.
  EXPECT_GT(total, sample.size());
  // More than a third of the texts must have a match: at least 67 of 200.
  EXPECT_GT(texts_with_matches * 3, sample.size());
  free_mcat_matcher_work(w);
  free_d_string(as);
  free_d_int(cs);
  free_d_int(ts);
  // The pointer is null for terms without a wildcard, which pcre2_code_free accepts.
  for (ref_term& r : refs) pcre2_code_free(r.re);
  free_mcat_matcher(m, 0);
  free_tokenizer_o(t, 0);
}

}  // namespace
