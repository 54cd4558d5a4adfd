#include "mvfs/fso_apply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/at_l13_words.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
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
TR_L143* char_transducer(uint32_t states, std::vector<std::tuple<uint32_t, char, char, uint32_t>> arcs,
                         std::vector<uint32_t> finals, char epsilon = 0) {
  TR_L143* t = new_tr_l143(0);
  for (uint32_t i = 0; i < states; ++i) add_state_trl143(t);
  for (uint32_t f : finals) t->state[f]->final_value = 5;
  for (auto [from, in, out, to] : arcs) add_trans_tr_l143(t, from, static_cast<uint8_t>(in), out, to);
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
  transducer loop(char_transducer(3, {{0, 'a', 'x', 1}, {1, '~', 'y', 2}, {2, '~', 'y', 1}}, {}, '~'));
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), loop.fso, 0, 1, "a", ',', 4, w.get()), 0u);
}

TEST(FsoApply, NPathsWithIntegerLabels) {
  transducer tr(numbering_of({"a", "ab", "b"}, false));
  work_own w(new_apply_paths_work(2));
  str_own out(new_d_string(1));
  EXPECT_EQ(apply_trans_n_paths_fso(out.get(), tr.fso, 0, 1, "ab", ' ', 2, w.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "0 1");
}

}  // namespace
