#include "mvfs/fso_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp4.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/at_l13_words.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_transduce.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using str_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using work_own = std::unique_ptr<apply_paths_work, free_fn<free_apply_paths_work>>;

// A wrapped TR_L143 that the object owns (released with free_fso).
struct transducer {
  FSOBJECT* fso = nullptr;
  TR_L143* t = nullptr;
  explicit transducer(TR_L143* tr) : fso(tr_l143_fso_wrap(tr)), t(tr) {}
  ~transducer() { free_fso(fso); }
};

TR_L143* numbering_of(const std::set<std::string>& words, bool minimize) {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const std::string& w : words) add_path_tree_atl13(a.get(), 0, w.c_str(), 5);
  if (minimize) {
    minimize_at_l13(a.get(), 1, nullptr, nullptr);
    a->props->acyclic = FSO_YES;
  }
  TR_L143* t = new_tr_l143(0);
  EXPECT_EQ(tr_l143_from_at_l13(t, a.get()), 1);
  return t;
}

// Byte in, byte out: each state's transitions given as "in out target".
TR_L143* char_transducer(uint32_t states,
                         std::vector<std::tuple<uint32_t, char, char, uint32_t>> arcs,
                         std::vector<uint32_t> finals, char epsilon = 0) {
  TR_L143* t = new_tr_l143(0);
  for (uint32_t i = 0; i < states; ++i) add_state_trl143(t);
  for (uint32_t f : finals) t->state[f]->final_value = 5;
  for (auto [from, in, out, to] : arcs)
    add_trans_tr_l143(t, from, static_cast<uint8_t>(in), out, to);
  if (epsilon != 0) {
    t->props->epsilon[0] = static_cast<uint8_t>(epsilon);
    t->props->epsilon[1] = static_cast<uint8_t>(epsilon);
  }
  return t;
}

TEST(FsoApply, NumberingMapsWordsToRanksAndBack) {
  uint32_t seed = 7;
  if (const char* e = getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(strtoul(e, nullptr, 10));
  std::mt19937 rng(seed);
  for (int round = 0; round < 10; ++round) {
    std::set<std::string> words;
    int n = 1 + static_cast<int>(rng() % 50);
    while (static_cast<int>(words.size()) < n) {
      std::string w;
      for (int i = 0, len = 1 + static_cast<int>(rng() % 5); i < len; ++i)
        w += static_cast<char>('a' + rng() % 3);
      words.insert(w);
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
    transducer tr(numbering_of(words, round % 2 == 1));
    str_own out(new_d_string(1));
    uint32_t rank = 0;
    for (const std::string& w : words) {
      EXPECT_EQ(get_sum_outputs_fso(w.c_str(), ' ', tr.fso, 0, 1), rank);
      EXPECT_EQ(apply_trans_to_string_fso(out.get(), w.c_str(), tr.fso, 0, 1, nullptr), 5u);
      EXPECT_EQ(std::string(get_d_string(out.get())), std::to_string(rank));
      const char* back = nb_to_dstring_fso(out.get(), rank, tr.fso, 1, 0);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(std::string(back), w);
      EXPECT_EQ(lookup_tr_l143(w.c_str(), tr.t), rank);  // the kind's own walk agrees
      EXPECT_EQ(get_sum_outputs_fso((w + "z").c_str(), ' ', tr.fso, 0, 1), MV_NONE);
      ++rank;
    }
  }
}

TEST(FsoApply, DeterministicWalkWithCharOutput) {
  transducer tr(char_transducer(3, {{0, 'a', 'A', 1}, {1, 'b', 'B', 2}, {1, 'a', '0', 1}}, {2}));
  str_own out(new_d_string(1));
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "ab", tr.fso, 0, 1, nullptr), 5u);
  EXPECT_STREQ(get_d_string(out.get()), "AB");
  EXPECT_EQ(length_d_string(out.get()), 2u);
  // Epsilon output labels are written by the deterministic walk.
  tr.t->props->epsilon[1] = '0';
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "aab", tr.fso, 0, 1, nullptr), 5u);
  EXPECT_STREQ(get_d_string(out.get()), "A0B");
  // A byte without transition: what was written before, and no result.
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "axb", tr.fso, 0, 1, nullptr), MV_NONE);
  EXPECT_STREQ(get_d_string(out.get()), "A");
  // Not final at the end.
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "a", tr.fso, 0, 1, nullptr), MV_NONE);
  // Empty input: the state type of state 0.
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "", tr.fso, 0, 1, nullptr), MV_NONE);
  EXPECT_STREQ(get_d_string(out.get()), "");
}

TEST(FsoApply, EmptyInputOnIntegerOutputIsZero) {
  transducer tr(numbering_of({"", "a"}, false));
  tr.t->state[0]->final_value = 5;
  str_own out(new_d_string(1));
  EXPECT_EQ(apply_trans_to_string_fso(out.get(), "", tr.fso, 0, 1, nullptr), 5u);
  EXPECT_STREQ(get_d_string(out.get()), "0");
}

TEST(FsoApply, NumberToWordNeedsACharacterBand) {
  vizev_testing::recording_handler rec;
  transducer tr(numbering_of({"a", "b"}, false));
  str_own out(new_copy_d_string("kept"));
  EXPECT_STREQ(nb_to_dstring_fso(out.get(), 0, tr.fso, 0, 1), "kept");
  EXPECT_TRUE(rec.saw(MV_ERROR, "TODO\n"));
  EXPECT_EQ(nb_to_dstring_fso(out.get(), 5, tr.fso, 1, 0), nullptr);  // no word of that rank
}

TEST(FsoApply, NPathsFollowsEpsilonMovesAndGrowsOutputs) {
  // a:q to the end, or a:x then two epsilon moves emitting y and z.
  transducer tr(char_transducer(
      4, {{0, 'a', 'q', 3}, {0, 'a', 'x', 1}, {1, '~', 'y', 2}, {2, '~', 'z', 3}}, {3}, '~'));
  work_own w(new_apply_paths_work(4));
  str_own out(new_d_string(1));
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), tr.fso, 0, 1, "a", ',', 4, w.get()), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "q,xyz");
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), tr.fso, 0, 1, "a", ',', 1, w.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "q");
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), tr.fso, 0, 1, "b", ',', 4, w.get()), 0u);
  EXPECT_STREQ(get_d_string(out.get()), "");

  // One input byte, 60 output labels: the output arrays (made for 25) grow.
  const uint32_t chain = 60;
  TR_L143* t = char_transducer(chain + 1, {{0, 'a', 'A', 1}}, {chain}, '~');
  for (uint32_t i = 1; i < chain; ++i) add_trans_tr_l143(t, i, '~', 'a' + i % 26, i + 1);
  transducer longer(t);
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), longer.fso, 0, 1, "a", ',', 2, w.get()), 1u);
  std::string expected = "A";
  for (uint32_t i = 1; i < chain; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_EQ(std::string(get_d_string(out.get())), expected);

  // An epsilon cycle among non-final states ends.
  transducer loop(
      char_transducer(3, {{0, 'a', 'x', 1}, {1, '~', 'y', 2}, {2, '~', 'y', 1}}, {}, '~'));
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), loop.fso, 0, 1, "a", ',', 4, w.get()), 0u);
}

TEST(FsoApply, NPathsWithIntegerLabels) {
  transducer tr(numbering_of({"a", "ab", "b"}, false));
  work_own w(new_apply_paths_work(2));
  str_own out(new_d_string(1));
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), tr.fso, 0, 1, "ab", ' ', 2, w.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "0 1");
}

// ---- complete application ----

std::vector<std::string> lines_of(const d_string* s) {
  std::vector<std::string> v;
  std::string text(get_d_string(s), length_d_string(s));
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    v.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "every output ends with a newline";
  return v;
}

// Every output of t for text read on in_band, by walking t's own paths: a
// path whose input labels, the input epsilon '~' left out, spell the text
// gives its output labels, the output epsilon '~' left out. Epsilon moves
// of the random transducers only go forward, so the walk ends.
std::vector<std::string> brute_force(const TR_L143* t, uint32_t in_band, const std::string& text) {
  std::vector<std::string> found;
  std::function<void(uint32_t, size_t, std::string)> walk = [&](uint32_t s, size_t pos,
                                                                std::string out) {
    if (pos == text.size() && t->state[s]->final_value != 0) found.push_back(out);
    for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
      const char in = static_cast<char>(in_band == 0 ? label_tr_l143_cell(c) : c->output);
      const char put = static_cast<char>(in_band == 0 ? c->output : label_tr_l143_cell(c));
      const std::string next = put == '~' ? out : out + put;
      if (in == '~')
        walk(arr_state_tr_l143_cell(c), pos, next);
      else if (pos < text.size() && in == text[pos])
        walk(arr_state_tr_l143_cell(c), pos + 1, next);
    }
  };
  walk(0, 0, "");
  std::sort(found.begin(), found.end());
  return found;
}

// Random byte transducers over {a, b} with epsilon '~' on both bands; any
// transition with an epsilon goes to a higher state.
TR_L143* random_transducer(std::mt19937& rng) {
  auto r = [&rng](uint32_t m) { return static_cast<uint32_t>(rng() % m); };
  const uint32_t n = 2 + r(5);
  const char letters[] = {'a', 'b', '~'};
  TR_L143* t = new_tr_l143(0);
  for (uint32_t i = 0; i < n; ++i) add_state_trl143(t);
  for (uint32_t s = 0; s < n; ++s) {
    if (r(3) == 0) t->state[s]->final_value = 1 + r(4);
    for (uint32_t k = r(4); k > 0; --k) {
      const char in = letters[r(3)], out = letters[r(3)];
      uint32_t to = r(n);
      if (in == '~' || out == '~') {
        if (s + 1 >= n) continue;
        to = s + 1 + r(n - 1 - s);
      }
      add_trans_tr_l143(t, s, static_cast<uint8_t>(in), out, to);
    }
  }
  t->state[n - 1]->final_value = 5;
  t->props->epsilon[0] = '~';
  t->props->epsilon[1] = '~';
  return t;
}

TEST(FsoTransduce, CompleteApplicationAgreesWithBruteForce) {
  uint32_t seed = 11;
  if (const char* e = getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(strtoul(e, nullptr, 10));
  std::mt19937 rng(seed);
  str_own out(new_d_string(1));
  tr_l143_apply_context* ctx = new_tr_l143_apply_context();
  ASSERT_NE(ctx, nullptr);
  for (int round = 0; round < 150; ++round) {
    transducer tr(random_transducer(rng));
    std::string text;
    for (uint32_t i = 0, len = rng() % 5; i < len; ++i) text += static_cast<char>('a' + rng() % 2);
    for (uint32_t band = 0; band < 2; ++band) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " band " << band
                                      << " text \"" << text << "\"");
      const std::vector<std::string> want = brute_force(tr.t, band, text);
      const uint32_t n = apply_trans_all_outputs_fso(out.get(), tr.fso, band, text.c_str(), ' ');
      std::vector<std::string> got = lines_of(out.get());
      EXPECT_EQ(n, got.size());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want);
      // The kind's own product with the word automaton gives the same.
      EXPECT_EQ(apply_tr_l143_to_string_with_context(out.get(), tr.t, band, text.c_str(), ctx),
                want.size());
      got = lines_of(out.get());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want);
      // And so does the cached route, in path order.
      std::vector<std::string> cached;
      EXPECT_EQ(apply_tr_l143_to_string(out.get(), tr.t, band, text.c_str(), 1), want.size());
      cached = lines_of(out.get());
      EXPECT_EQ(transduce_text_fso(out.get(), tr.fso, band, text.c_str(), ' '), want.size());
      std::sort(cached.begin(), cached.end());
      EXPECT_EQ(cached, want);
    }
  }
  free_tr_l143_apply_context(ctx);
  EXPECT_EQ(apply_tr_l143_to_string(out.get(), nullptr, 0, "", 2), 0u);  // empties the cache
}

TEST(FsoTransduce, TwoOutputsInPathOrder) {
  // a -> x or y; b -> nothing; the empty input is accepted with no output.
  transducer tr(char_transducer(2, {{0, 'a', 'x', 1}, {0, 'a', 'y', 1}}, {1}));
  str_own out(new_d_string(1));
  EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), tr.fso, 0, "a", ' '), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "x\ny\n");
  EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), tr.fso, 0, "b", ' '), 0u);
  EXPECT_STREQ(get_d_string(out.get()), "");
  EXPECT_EQ(apply_tr_l143_to_string(out.get(), tr.t, 0, "a", 0), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "x\ny\n");
  // Inverse: x -> a.
  EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), tr.fso, 1, "x", ' '), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "a\n");
  // An accepting start state: the empty path is an output.
  tr.t->state[0]->final_value = 3;
  EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), tr.fso, 0, "", ' '), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "\n");
  EXPECT_EQ(apply_tr_l143_to_string(out.get(), tr.t, 0, "", 0), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "\n");
}

TEST(FsoTransduce, EpsilonHeavyOutputsGrow) {
  // One input byte, then 1500 input-epsilon moves writing one letter each,
  // with an epsilon output in the middle that must not appear.
  const uint32_t chain = 1500;
  TR_L143* t = char_transducer(chain + 2, {{0, 'a', 'A', 1}}, {chain + 1}, '~');
  std::string want = "A";
  for (uint32_t i = 1; i <= chain; ++i) {
    const char c = i == 700 ? '~' : static_cast<char>('a' + i % 26);
    add_trans_tr_l143(t, i, '~', c, i + 1);
    if (c != '~') want += c;
  }
  transducer tr(t);
  str_own out(new_d_string(1));
  EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), tr.fso, 0, "a", ' '), 1u);
  EXPECT_EQ(std::string(get_d_string(out.get())), want + "\n");
  EXPECT_EQ(apply_tr_l143_to_string(out.get(), tr.t, 0, "a", 0), 1u);
  EXPECT_EQ(std::string(get_d_string(out.get())), want + "\n");
  // A 5000-byte input through an identity loop.
  transducer id(char_transducer(1, {{0, 'a', 'a', 0}, {0, 'b', 'b', 0}}, {0}));
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "ab"[i % 3 == 0];
  EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), id.fso, 0, text.c_str(), ' '), 1u);
  EXPECT_EQ(std::string(get_d_string(out.get())), text + "\n");
  EXPECT_EQ(apply_tr_l143_to_string(out.get(), id.t, 0, text.c_str(), 0), 1u);
  EXPECT_EQ(std::string(get_d_string(out.get())), text + "\n");
}

TEST(FsoTransduce, NumberingThroughCompleteApplication) {
  std::mt19937 rng(5);
  std::set<std::string> words;
  while (words.size() < 60) {
    std::string w;
    for (int i = 0, len = 1 + static_cast<int>(rng() % 5); i < len; ++i)
      w += static_cast<char>('a' + rng() % 3);
    words.insert(w);
  }
  transducer tr(numbering_of(words, true));
  str_own out(new_d_string(1));
  uint32_t rank = 0;
  for (const std::string& w : words) {
    SCOPED_TRACE(w);
    // Word to rank: one output, the sum of the path's integers.
    EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), tr.fso, 0, w.c_str(), ' '), 1u);
    EXPECT_EQ(std::string(get_d_string(out.get())), std::to_string(rank) + "\n");
    EXPECT_EQ(apply_tr_l143_to_string(out.get(), tr.t, 0, w.c_str(), 1), 1u);
    EXPECT_EQ(std::string(get_d_string(out.get())), std::to_string(rank) + "\n");
    // And back.
    const char* back = nb_to_dstring_fso(out.get(), rank, tr.fso, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), w);
    ++rank;
  }
  EXPECT_EQ(apply_trans_all_outputs_fso(out.get(), tr.fso, 0, "zz", ' '), 0u);
  apply_tr_l143_to_string(out.get(), tr.t, 0, "", 2);
}

TEST(FsoTransduce, ContextCache) {
  transducer chars(char_transducer(2, {{0, 'a', 'x', 1}}, {1}));
  transducer ints(numbering_of({"a", "b"}, false));
  str_own out(new_d_string(1));
  alph_o* c0 = chars.fso->getAlph(chars.fso, 0);
  alph_o* c1 = chars.fso->getAlph(chars.fso, 1);
  alph_o* i1 = ints.fso->getAlph(ints.fso, 1);
  // Take whatever is cached, then cache a CHAR -> CHAR context.
  apply_trans_context* a = get_apply_trans_context(c0, c1);
  ASSERT_NE(a, nullptr);
  release_apply_trans_context(a);
  EXPECT_EQ(transduce_text_fso(out.get(), chars.fso, 0, "a", ' '), 1u);
  apply_trans_context* again = get_apply_trans_context(c0, c1);
  EXPECT_EQ(again, a);  // the same pair of tags reuses it
  EXPECT_EQ(again->output_tag, ALPH_TAG_CHAR);
  release_apply_trans_context(again);
  // Another pair frees it and makes a new one, which is cached after use.
  EXPECT_EQ(transduce_text_fso(out.get(), ints.fso, 0, "b", ' '), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "1\n");
  apply_trans_context* other = get_apply_trans_context(c0, i1);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->output_tag, ALPH_TAG_INT);
  // Two contexts out at once: the second release frees its context.
  apply_trans_context* second = new_apply_trans_context(c0, i1);
  release_apply_trans_context(other);
  release_apply_trans_context(second);
}

TEST(FsoTransduce, SeparatedSymbolString) {
  transducer tr(char_transducer(3, {{0, 'a', 'A', 1}, {1, 'b', 'B', 2}, {1, 'b', 'C', 2}}, {2}));
  str_own out(new_d_string(1));
  EXPECT_EQ(
      apply_trans_to_dstring_fso(out.get(), "ab", tr.fso, 0, ' ', ',', nullptr, nullptr, nullptr),
      5u);
  EXPECT_STREQ(get_d_string(out.get()), "A/B\nA/C\n");
  uint32_t labels[8];
  EXPECT_EQ(
      apply_trans_to_dstring_fso(out.get(), "aa", tr.fso, 0, ' ', ',', nullptr, nullptr, labels),
      MV_NONE);
  EXPECT_STREQ(get_d_string(out.get()), "");
  EXPECT_EQ(labels[0], static_cast<uint32_t>('a'));
}

TEST(FsoApply, IntegerListsWithDefaultTransitions) {
  using namespace fso_testkit;
  const uint32_t d = 7;  // band 0's default symbol
  // 5 -> 50, then anything else -> the symbol itself (default output d), or
  // 8 -> 80 explicitly; state 2 is final.
  FSOBJECT* f =
      build_test_kind({2, 3, {{0, {5, 50}, 1}, {1, {d, d}, 2}, {1, {8, 80}, 2}}, {{2, 4}}});
  tk(f)->props->defaults[0] = d;
  std::unique_ptr<d_int, free_fn<free_d_int>> out(new_d_int(2));
  auto list = [&] {
    std::vector<uint32_t> v;
    for (uint32_t i = 0;; ++i) {
      const uint32_t x = static_cast<uint32_t>(get_d_int(out.get(), i));
      if (x == MV_END) return v;
      v.push_back(x);
    }
  };
  const uint32_t by_default[] = {5, 9, MV_END};
  EXPECT_EQ(apply_trans_to_int_list_fso(out.get(), by_default, f, 0, 1), 4u);
  EXPECT_EQ(list(), (std::vector<uint32_t>{50, 9}));
  const uint32_t explicit_one[] = {5, 8, MV_END};
  EXPECT_EQ(apply_trans_to_int_list_fso(out.get(), explicit_one, f, 0, 1), 4u);
  EXPECT_EQ(list(), (std::vector<uint32_t>{50, 80}));
  // No transition at all: the outputs so far, and the state reached is not final.
  const uint32_t stuck[] = {6, 5, MV_END};
  EXPECT_EQ(apply_trans_to_int_list_fso(out.get(), stuck, f, 0, 1), MV_NONE);
  EXPECT_EQ(list(), (std::vector<uint32_t>{}));

  // Output labels of a token-sequence alphabet expand into their lists.
  alp4* seqs = new_alp4(10, nullptr, 0);
  ASSERT_NE(seqs, nullptr);
  const uint32_t id = add_text_alp4(nullptr, "p/q", seqs);
  const uint32_t* tokens = nullptr;
  ASSERT_EQ(get_sequence_alp4(&tokens, nullptr, id, seqs), id);
  std::vector<uint32_t> want;
  for (const uint32_t* t = tokens; *t != MV_END; ++t) want.push_back(*t);
  ASSERT_EQ(want.size(), 2u);
  FSOBJECT* g = build_test_kind({2, 2, {{0, {5, id}, 1}}, {{1, 4}}});
  release_alph_o(tk(g)->alphs[1], 0);
  tk(g)->alphs[1] = alp4_as_alph_o(seqs);
  ++tk(g)->alphs[1]->refcount;
  const uint32_t one[] = {5, MV_END};
  EXPECT_EQ(apply_trans_to_int_list_fso(out.get(), one, g, 0, 1), 4u);
  EXPECT_EQ(list(), want);
  free_fso(g);  // the alphabet object releases the sequences with it
  free_fso(f);
}

}  // namespace
