// Pattern matches over automata (against a brute-force search over every
// span), maximal matches, printing, depths, 16-bit words, span replacement
// and concordance lines.
#include "mvcfg/fso_matches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/hash_lset.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "testing/stream_bytes.h"

namespace {

// A chain automaton over the bytes of text (no alphabet).
FSOBJECT* chain(const std::string& text) {
  // State i stands before byte i, so state numbers are text offsets and a text of n bytes needs n
  // + 1 states.
  FSOBJECT* f = new_at_l44_fso_with_capacity(static_cast<uint32_t>(text.size() + 1), nullptr);
  for (size_t i = 0; i <= text.size(); ++i) FSO_addState(f);
  for (size_t i = 0; i < text.size(); ++i) {
    // Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255; a signed char
    // would widen to a huge label.
    const uint32_t label = static_cast<unsigned char>(text[i]);
    FSO_addTrans(f, static_cast<uint32_t>(i), &label, static_cast<uint32_t>(i + 1));
  }
  FSO_setStateType(f, static_cast<uint32_t>(text.size()), 5);
  return f;
}

// A trie of words (type = index + 1); '?' in a word is the default symbol
// when `wildcard`.
FSOBJECT* trie(const std::vector<std::string>& words, bool wildcard) {
  // Words share the states of their common prefixes, so at most one transition per label leaves a
  // state and the pattern is deterministic, as brute_force assumes. The words "a" and "aa" give
  // states 0, 1 and 2, of which 1 and 2 are final.
  FSOBJECT* f = new_at_l44_fso_with_capacity(64, nullptr);
  FSO_addState(f);
  for (size_t w = 0; w < words.size(); ++w) {
    uint32_t cur = 0;
    for (char ch : words[w]) {
      const uint32_t label = static_cast<unsigned char>(ch);
      uint32_t next = FSO_NONE;
      fso_trans_buf* b = FSO_getTransX(f);
      for (fso_trans_buf* t = FSO_firstTransX(f, b, cur); t; t = FSO_nextTransX(f, t))
        if (f->labelX(f, t, 0) == label) next = FSO_arrStateX(f, t);
      FSO_freeTransX(f, b);
      if (next == FSO_NONE) {
        // The result of FSO_addState less one serves as the number of the state just added. The
        // transition buffer is given back before the automaton grows here.
        next = FSO_addState(f) - 1;
        FSO_addTrans(f, cur, &label, next);
      }
      cur = next;
    }
    // A word listed twice ends in the same state and the later index replaces the earlier one.
    // Both have the same length, so the length check in AgreeWithBruteForce holds for either
    // index.
    FSO_setStateType(f, cur, static_cast<uint32_t>(w + 1));
  }
  // Without this setting '?' stays an ordinary byte label that matches only itself.
  if (wildcard) f->props(f)->defaults[0] = '?';
  return f;
}

// Reference: every span [s, e) of text, e > s, whose bytes lead the trie's
// deterministic walk (exact byte first, else '?') to a final state.
std::multiset<std::pair<int, int>> brute_force(const std::string& text,
                                               const std::vector<std::string>& words,
                                               bool wildcard) {
  // A multiset lets the comparison notice a span that the matcher reports twice, since the search
  // here enters each span at most once.
  std::multiset<std::pair<int, int>> out;
  for (size_t s = 0; s < text.size(); ++s)
    for (size_t e = s + 1; e <= text.size(); ++e) {
      // Walk the word set as a trie: the prefixes reached so far.
      std::string node;
      bool alive = true;
      for (size_t i = s; i < e && alive; ++i) {
        auto has_prefix = [&](const std::string& p) {
          return std::any_of(words.begin(), words.end(),
                             [&](const std::string& w) { return w.compare(0, p.size(), p) == 0; });
        };
        // node is spelled in the pattern's symbols, and the walk does not come back to try '?'
        // once the exact byte fits. With "c?t" and "cat", the text "cat" is spelled c, a, t and
        // counts only as "cat", while "cot" becomes "c?t".
        if (has_prefix(node + text[i]))
          node += text[i];
        else if (wildcard && has_prefix(node + '?'))
          node += '?';
        else
          alive = false;
      }
      if (alive && std::find(words.begin(), words.end(), node) != words.end()) out.insert({s, e});
    }
  return out;
}

std::string capture(const std::function<void(FILE*)>& write) {
  return stream_bytes::written(write);
}

// Match lists are flat: match i has its start at entry 2 * i and its end, exclusive, at 2 * i + 1.
d_int* pairs_of(const std::vector<std::pair<int, int>>& v) {
  d_int* d = new_d_int(8);
  for (size_t i = 0; i < v.size(); ++i) {
    set_d_int(d, 2 * i, v[i].first);
    set_d_int(d, 2 * i + 1, v[i].second);
  }
  return d;
}

TEST(FsoMatches, AgreeWithBruteForce) {
  struct row {
    std::string text;
    std::vector<std::string> words;
    bool wildcard;
  };
  std::vector<row> rows = {
      {"abcabc", {"abc", "bca", "c"}, false},
      {"aaaa", {"a", "aa"}, false},
      {"the cat sat", {"c?t", "s?t", "cat"}, true},
      {"xyz", {"q"}, false},
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    row r{"", {}, (i % 2) == 0};
    // The remainder by 2 picks only 'a' or 'b', so texts never hold '?'. Words below draw from all
    // three characters, and in rows without the wildcard a word with '?' can therefore match
    // nothing.
    for (int k = 0; k < 12; ++k) r.text += "ab?"[rng() % 2];
    for (int w = 0; w < 3; ++w) {
      std::string word;
      for (int k = 0, len = 1 + rng() % 3; k < len; ++k) word += "ab?"[rng() % 3];
      r.words.push_back(word);
    }
    rows.push_back(r);
  }
  for (const row& r : rows) {
    FSOBJECT* text = chain(r.text);
    FSOBJECT* pattern = trie(r.words, r.wildcard);
    d_int* m = new_d_int(8);
    d_int* types = new_d_int(8);
    hash_lset* work = new_hash_lset(16, 64);
    const uint32_t n = find_matches_with_types_fso(m, types, text, pattern, work, nullptr);
    std::multiset<std::pair<int, int>> got;
    for (uint32_t i = 0; i < n; ++i) {
      got.insert({get_d_int(m, 2 * i), get_d_int(m, 2 * i + 1)});
      const int s = get_d_int(m, 2 * i), e = get_d_int(m, 2 * i + 1);
      const int type = get_d_int(types, i);
      // Types are word index + 1, so a value below 1 must stop the test before it is used as an
      // index. '?' covers exactly one byte, which makes the span as long as the word even for
      // wildcard matches.
      ASSERT_GE(type, 1);
      EXPECT_EQ(r.words[type - 1].size(), static_cast<size_t>(e - s)) << r.text;
    }
    EXPECT_EQ(got, brute_force(r.text, r.words, r.wildcard)) << r.text;
    // This call writes into m again, so it comes after the pairs have been read.
    EXPECT_EQ(find_matches_fso(m, text, pattern), n);
    free_hash_lset(work);
    free_d_int(types);
    free_d_int(m);
    free_fso(pattern);
    free_fso(text);
  }
}

TEST(FsoMatches, KeepMaximalMatches) {
  const std::vector<std::pair<int, int>> in = {{0, 3}, {0, 5}, {2, 5}, {6, 8},
                                               {6, 8}, {7, 8}, {0, 0}, {9, 30}};
  // With a text length of 10, {0, 3} and {2, 5} lie inside {0, 5}, {7, 8} lies inside {6, 8}, the
  // second {6, 8} is a duplicate, {0, 0} is empty and {9, 30} ends past the text. Two matches
  // remain.
  d_int* m = pairs_of(in);
  d_int* out = new_d_int(4);
  const uint32_t n = keep_maximal_matches(out, m, static_cast<uint32_t>(in.size()), 10, nullptr);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(get_d_int(out, 0), 0);
  EXPECT_EQ(get_d_int(out, 1), 5);
  EXPECT_EQ(get_d_int(out, 2), 6);
  EXPECT_EQ(get_d_int(out, 3), 8);
  free_d_int(out);
  free_d_int(m);
}

TEST(FsoMatches, PrintedLines) {
  const std::string text = "the cat sat";
  d_int* m = pairs_of({{4, 7}, {0, 3}, {4, 11}});
  // MV_NONE selects the default widths checked below. The left context is padded to 10 columns, so
  // "the " is preceded by six spaces and the matches line up, in the order of the list.
  match_print_options* o = new_match_print_options(1, MV_NONE, MV_NONE, nullptr, nullptr);
  ASSERT_EQ(o->left_width, 10u);
  ASSERT_EQ(o->right_width, 40u);
  EXPECT_EQ(capture([&](FILE* f) { print_matches(f, text.c_str(), 3, m, o, nullptr); }),
            "      the <<cat>> sat\n"
            "          <<the>> cat sat\n"
            "      the <<cat sat>>\n");
  // {4, 7} lies inside {4, 11} and is dropped; {0, 3} overlaps nothing and stays.
  o->maximal_only = 1;
  EXPECT_EQ(capture([&](FILE* f) { print_matches(f, text.c_str(), 3, m, o, nullptr); }),
            "          <<the>> cat sat\n"
            "      the <<cat sat>>\n");
  free_match_print_options(o);
  o = new_match_print_options(1, 2, 2, "[", "]");
  // The replacement texts follow each other in match order, each ended by a zero byte; the
  // literal's own terminator ends the last one.
  const char texts[] = "CAT\0THE\0CAT SAT";
  EXPECT_EQ(
      capture([&](FILE* f) { print_matches_with_texts(f, text.c_str(), 3, m, texts, o, nullptr); }),
      "e [CAT] s\n  [THE] c\ne [CAT SAT]\n");
  free_match_print_options(o);
  // Mode 2 prints the text once with all matches marked in place. The two matches starting at 4
  // nest, and the longer one opens first although it comes later in the list.
  o = new_match_print_options(2, MV_NONE, MV_NONE, "[", "]");
  EXPECT_EQ(capture([&](FILE* f) { print_matches(f, text.c_str(), 3, m, o, nullptr); }),
            "[the] [[cat] sat]\n");
  free_match_print_options(o);
  free_d_int(m);
}

TEST(FsoMatches, Depths) {
  // 0 -a-> 1 -b-> 2 -c-> 3, 0 -x-> 2, 3 -y-> 0.
  FSOBJECT* f = new_at_l44_fso_with_capacity(4, nullptr);
  for (int i = 0; i < 5; ++i) FSO_addState(f);
  const uint32_t a = 'a', b = 'b', c = 'c', x = 'x', y = 'y';
  FSO_addTrans(f, 0, &a, 1);
  FSO_addTrans(f, 1, &b, 2);
  FSO_addTrans(f, 2, &c, 3);
  FSO_addTrans(f, 0, &x, 2);
  FSO_addTrans(f, 3, &y, 0);
  d_int* d = new_d_int(8);
  // The marker -7 shows which entries depths_fso leaves untouched.
  for (int i = 0; i < 5; ++i) set_d_int(d, i, -7);
  // Depth is the length of the shortest path from state 0: state 2 gets 1 through x, not 2 through
  // a and b. The result is the greatest depth.
  EXPECT_EQ(depths_fso(d, f), 2u);
  EXPECT_EQ(get_d_int(d, 0), 0);
  EXPECT_EQ(get_d_int(d, 1), 1);
  EXPECT_EQ(get_d_int(d, 2), 1);
  EXPECT_EQ(get_d_int(d, 3), 2);
  EXPECT_EQ(get_d_int(d, 4), -7);  // unreachable
  d_int* counts = new_d_int(4);
  EXPECT_EQ(depth_counts_fso(counts, f), 2u);
  EXPECT_EQ(get_d_int(counts, 0), 1);
  EXPECT_EQ(get_d_int(counts, 1), 2);
  EXPECT_EQ(get_d_int(counts, 2), 1);
  // Static storage lets the lambdas work without captures. The vectors outlive the test body, so
  // they are cleared first in case the test runs repeatedly.
  static std::vector<std::pair<uint32_t, uint32_t>> tree, edges;
  tree.clear();
  edges.clear();
  visit_depths_fso(
      nullptr, f,
      [](uint32_t s, uint32_t k) {
        tree.push_back({s, k});
      },
      [](uint32_t s, uint32_t k) {
        edges.push_back({s, k});
      });
  EXPECT_EQ(tree.size(), 4u);  // (0, 0) and three first reaches
  EXPECT_EQ(tree[0], std::make_pair(0u, 0u));
  EXPECT_EQ(edges.size(), 5u);
  EXPECT_EQ(edges.back().second, 8u);  // 3 tree calls + 5 edge calls after (0, 0)
  free_d_int(counts);
  free_d_int(d);
  free_fso(f);
}

TEST(FsoMatches, U16Words) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(4, nullptr);
  const uint16_t w1[] = {0x4e2d, 0x6587, 0}, w2[] = {0x4e2d, 0}, w3[] = {0x6587, 0};
  // The automaton has no state yet, so adding at state 0 has to create it. The second word ends at
  // the middle state of the first, which gives three states in all.
  add_u16_word_fso(f, 0, w1, 7);
  add_u16_word_fso(f, 0, w2, 9);
  EXPECT_EQ(accepts_u16_fso(f, w1), 7u);
  EXPECT_EQ(accepts_u16_fso(f, w2), 9u);
  EXPECT_EQ(accepts_u16_fso(f, w3), MV_NONE);
  EXPECT_EQ(f->nb_states, 3u);
  free_fso(f);
}

TEST(FsoMatches, ReplaceSpan) {
  d_string* t = new_copy_d_string("hello world");
  d_int* off = new_d_int(16);
  // off maps each text position to its offset in the first text. After the replacement both
  // letters of "HI" map to 0, the start of the span, and 'w', now at position 3, still maps to 6.
  for (int i = 0; i < 11; ++i) set_d_int(off, i, i);
  replace_span_d_string(t, off, 0, 5, "HI");
  EXPECT_STREQ(get_d_string(t), "HI world");
  const int expect[] = {0, 0, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(get_d_int(off, i), expect[i]) << i;
  replace_span_d_string(t, off, 6, 42, "X");  // no entry 42: unchanged
  EXPECT_STREQ(get_d_string(t), "HI world");
  free_d_int(off);
  free_d_string(t);
}

TEST(FsoMatches, ConcordanceLines) {
  FILE* in = tmpfile();
  fputs("a cat and a cat.\nno match\ncatcat\n", in);
  rewind(in);
  uint32_t n = 0;
  // Contexts are cut or padded to 3 characters and stop at the line's ends, so the first "cat"
  // gets " a " on its left. Both matches in "catcat" count, and each is the other's context.
  const std::string out = capture([&](FILE* f) { n = print_concordance_file(f, "cat", in, 3); });
  fclose(in);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(out,
            " a  << cat >>  an\n"
            " a  << cat >> .\n"
            "    << cat >> cat\n"
            "cat << cat >> \n");
  uint32_t s = 0, e = 0;
  // The start position is inclusive: a search from 3 finds the match at 3, while from 4 only "bc"
  // is left.
  EXPECT_EQ(find_next_occurrence(&s, &e, 3, "abcabc", "abc", 3), 1);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(e, 6u);
  EXPECT_EQ(find_next_occurrence(&s, &e, 4, "abcabc", "abc", 3), 0);
}

}  // namespace
