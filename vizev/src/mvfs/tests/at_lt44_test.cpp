/*
 * Builds small AT_LT44 automata and checks their layout, union, file form and refusal of damaged
 * input. The states share one array of label and arrival pairs, in which AT_LT44_END closes a
 * state's run and state[s] gives the index where that run starts. The builder appends transitions
 * to the state opened last. Results are compared with a plain multiset of label sequences, with an
 * AT_L13 or with their own bytes after a round trip; a union changes its first argument in place,
 * so that is the one inspected afterwards.
 */
#include "mvfs/at_lt44.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"

namespace {

using lt44_own = std::unique_ptr<AT_LT44, release_fn<free_at_lt44_builder>>;
using seq = std::vector<uint32_t>;

std::string written(const std::function<void(FILE*)>& write) {
  return fso_test::written_to_file(write);
}

lt44_own read_back(const std::string& bytes) {
  return lt44_own(fso_test::read_file_bytes(bytes, read_at_lt44));
}

// The single-final path automaton of one label sequence.
lt44_own path(const seq& labels) {
  lt44_own a(new_at_lt44_builder(4, 8));
  next_state_at_lt44_builder(a.get());
  for (size_t i = 0; i < labels.size(); ++i) {
    // The transition leaves the state opened last, and its arrival i + 1 is the state that the
    // next call opens. For {1, 2} this gives 0 -1-> 1 and 1 -2-> 2, with state 2 final.
    at_lt44_builder_add_trans(a.get(), labels[i], static_cast<uint32_t>(i + 1));
    next_state_at_lt44_builder(a.get());
  }
  a->types[a->nb_states - 1] = AT_LT44_FINAL_TYPE;
  return a;
}

// Every label sequence from state 0 to a final state (acyclic automata).
std::multiset<seq> language(const AT_LT44* a) {
  // A multiset, so a sequence spelled by two separate paths counts twice and a lost or doubled
  // path shows up in a comparison.
  std::multiset<seq> out;
  std::function<void(uint32_t, seq&)> go = [&](uint32_t s, seq& cur) {
    // Recorded before the descent, so a final state with transitions of its own still counts.
    if (a->types[s] != 0) out.insert(cur);
    for (uint32_t i = a->state[s]; a->pairs[i] != AT_LT44_END; i += 2) {
      cur.push_back(a->pairs[i]);
      go(a->pairs[i + 1], cur);
      cur.pop_back();
    }
  };
  seq cur;
  // Without states there is no state[0] to start from, and the language is empty.
  if (a->nb_states > 0) go(0, cur);
  return out;
}

TEST(AtLt44, BuilderLayout) {
  // MV_NONE asks for the default capacities.
  lt44_own a(new_at_lt44_builder(MV_NONE, MV_NONE));
  EXPECT_EQ(a->state_capacity, 1000u);
  EXPECT_EQ(a->pair_capacity, 10000u);
  EXPECT_EQ(next_state_at_lt44_builder(a.get()), 1u);
  // last is the index of the last used slot, here the end mark of the still empty state 0.
  EXPECT_EQ(a->last, 0u);
  at_lt44_builder_add_trans(a.get(), 7, 1);
  at_lt44_builder_add_trans(a.get(), 8, 1);
  EXPECT_EQ(next_state_at_lt44_builder(a.get()), 2u);
  // Two transitions fill slots 0 to 3, slot 4 closes state 0 and slot 5 closes the new state 1.
  EXPECT_EQ(seq(a->pairs, a->pairs + 6), (seq{7, 1, 8, 1, AT_LT44_END, AT_LT44_END}));
  EXPECT_EQ(a->last, 5u);
  // The result points at the label slot, so index 1 of it is the arrival. An absent label and a
  // state number out of range both give null.
  EXPECT_EQ(find_label_at_lt44(a.get(), 0, 8), a->pairs + 2);
  EXPECT_EQ(find_label_at_lt44(a.get(), 0, 9), nullptr);
  EXPECT_EQ(find_label_at_lt44(a.get(), 5, 7), nullptr);
  // Small capacities grow: states double, pairs grow as needed.
  lt44_own b(new_at_lt44_builder(2, 4));
  // 40 states with 3 transitions each need 40 + 2 * 120 = 280 slots, far more than the 4 asked
  // for.
  for (int i = 0; i < 40; ++i) {
    next_state_at_lt44_builder(b.get());
    for (int k = 0; k < 3; ++k) at_lt44_builder_add_trans(b.get(), k, 0);
  }
  EXPECT_EQ(b->nb_states, 40u);
  EXPECT_EQ(b->nb_transitions, 120u);
  EXPECT_EQ(assert_struct_at_lt44(b.get()), 1);
  at_lt44_builder_clear(b.get());
  EXPECT_EQ(b->nb_states, 0u);
  EXPECT_EQ(at_lt44_builder_reserve(b.get(), 500), 1);
  EXPECT_GE(b->state_capacity, 500u);
}

TEST(AtLt44, UnionExamples) {
  {
    lt44_own a = path({'x'}), b = path({'y'});
    ASSERT_EQ(union_at_lt44(a.get(), b.get()), 1);
    // The two start states become one, and so do the two final states: 2 + 2 - 2 = 2.
    EXPECT_EQ(a->nb_states, 2u);
    EXPECT_EQ(language(a.get()), (std::multiset<seq>{{'x'}, {'y'}}));
    EXPECT_EQ(a->types[1], 5u);
    EXPECT_EQ(a->types[0], 0u);
  }
  {
    lt44_own a = path({'x'}), b = path({'y', 'z'});
    ASSERT_EQ(union_at_lt44(a.get(), b.get()), 1);
    EXPECT_EQ(a->nb_states, 3u);
    EXPECT_NE(find_label_at_lt44(a.get(), 0, 'x'), nullptr);
    // The inner state of b takes number 1, so the shared final state moves from 1 to 2 and the
    // existing transition on x has to follow it.
    EXPECT_EQ(find_label_at_lt44(a.get(), 0, 'x')[1], 2u);
    EXPECT_EQ(find_label_at_lt44(a.get(), 0, 'y')[1], 1u);
    EXPECT_EQ(find_label_at_lt44(a.get(), 1, 'z')[1], 2u);
    EXPECT_EQ(a->types[2], 5u);
    EXPECT_EQ(a->types[1], 0u);
    EXPECT_EQ(assert_struct_at_lt44(a.get()), 1);
  }
}

TEST(AtLt44, UnionsAgreeWithASetAndKeepWeights) {
  std::mt19937 rng(4);
  std::multiset<seq> want;
  seq first{1, 2};
  lt44_own a = path(first);
  want.insert(first);
  d_int* wa = new_d_int(4);
  d_int* wb = new_d_int(4);
  d_int* scratch = new_d_int(4);
  // The value depends on the label alone (label 2 gives 17), so the expected weight can be
  // computed again wherever a union has moved the transition.
  auto weight = [](uint32_t label) { return static_cast<int32_t>(label * 7 + 3); };
  // One value per transition, in pair-array order.
  auto weights_of = [&](const AT_LT44* x, d_int* out) {
    uint32_t k = 0;
    for (uint32_t s = 0; s < x->nb_states; ++s)
      for (uint32_t i = x->state[s]; x->pairs[i] != AT_LT44_END; i += 2)
        set_d_int(out, k++, weight(x->pairs[i]));
  };
  weights_of(a.get(), wa);
  for (int round = 0; round < 60; ++round) {
    seq w;
    // Sequences of 1 to 5 labels in the range 0 to 5. They may repeat, and want counts the
    // repeats.
    for (uint32_t len = 1 + rng() % 5; len > 0; --len)
      w.push_back(static_cast<uint32_t>(rng() % 6));
    lt44_own b = path(w);
    want.insert(w);
    weights_of(b.get(), wb);
    ASSERT_EQ(union_weighted_at_lt44(a.get(), wa, b.get(), wb, scratch), 1);
    ASSERT_EQ(assert_struct_at_lt44(a.get()), 1) << round;
    EXPECT_EQ(language(a.get()), want) << round;
    // Each value still belongs to its transition, in pair-array order.
    uint32_t k = 0;
    // k runs on across the states without a reset, because the weights follow the whole array and
    // not a single state.
    for (uint32_t s = 0; s < a->nb_states; ++s)
      for (uint32_t i = a->state[s]; a->pairs[i] != AT_LT44_END; i += 2, ++k)
        ASSERT_EQ(wa->data[k], weight(a->pairs[i])) << round;
    EXPECT_EQ(k, a->nb_transitions);
  }
  free_d_int(wa);
  free_d_int(wb);
  free_d_int(scratch);
}

TEST(AtLt44, FromFsoWriteRead) {
  AT_L13* d = init_at_l13(8);
  add_state_atl13(d);
  const char* words[] = {"ab", "abc", "b", "ca"};
  for (const char* w : words) add_path_tree_atl13(d, 0, w, 5);
  FSOBJECT* f = at_l13_fso_wrap(d);
  lt44_own a(at_lt44_from_fso(f));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->nb_states, f->nb_states);
  EXPECT_EQ(a->nb_transitions, f->nb_transitions);
  // One end mark per state plus two slots per transition: the tree of the four words has 7 states
  // and 6 transitions, so 19 slots are used and last is 18.
  EXPECT_EQ(a->last + 1, a->nb_states + 2 * a->nb_transitions);
  auto lookup = [](const AT_LT44* x, const std::string& w) {
    uint32_t s = 0;
    // Reading the bytes as unsigned keeps values above 127 from being sign-extended into huge
    // labels.
    for (unsigned char c : w) {
      const uint32_t* p = find_label_at_lt44(x, s, c);
      if (p == nullptr) return MV_NONE;
      s = p[1];
    }
    return x->types[s] != 0 ? x->types[s] : MV_NONE;
  };
  for (const char* w : {"ab", "abc", "b", "ca", "a", "c", "abcd", ""})
    EXPECT_EQ(lookup(a.get(), w), lookup_at_l13(w, d)) << w;
  free_fso(f);
  // Without an alphabet the writer installs an INT one.
  std::string bytes = written([&](FILE* o) { write_at_lt44(o, a.get()); });
  ASSERT_NE(a->alph, nullptr);
  EXPECT_EQ(a->alph->tag, ALPH_TAG_INT);
  lt44_own back = read_back(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->alph->tag, ALPH_TAG_INT);
  EXPECT_EQ(written([&](FILE* o) { write_at_lt44(o, back.get()); }), bytes);
  for (const char* w : {"ab", "abc", "b", "ca", "a"})
    EXPECT_EQ(lookup(back.get(), w), lookup(a.get(), w));
  std::string shown = written([&](FILE* o) { fdisplay_at_lt44(o, back.get(), 2); });
  EXPECT_EQ(shown.rfind("AUTOMATON OF TYPE AT_LT44.\n\n", 0), 0u);
}

TEST(AtLt44, ReaderRefusesBadBodies) {
  lt44_own a = path({3, 1, 4, 1, 5});
  lt44_own b = path({2, 7});
  union_at_lt44(a.get(), b.get());
  std::string good = written([&](FILE* o) { write_at_lt44(o, a.get()); });
  vizev_testing::recording_handler rec;
  for (size_t n = 0; n < good.size(); ++n) EXPECT_EQ(read_back(good.substr(0, n)), nullptr) << n;
  std::string wrong = good;
  wrong[4] = 0;
  // Drops the messages of the truncated reads, so the check below sees only what this read
  // reports.
  rec.clear();
  EXPECT_EQ(read_back(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type\n"));
  for (size_t i = 0; i < good.size(); ++i) {
    std::string poked = good;
    poked[i] = static_cast<char>(poked[i] ^ 0x21);
    lt44_own p = read_back(poked);
    // A changed byte may still give a well-formed automaton, for instance one with another label,
    // so reading it is allowed but the structure must hold.
    if (p) {
      EXPECT_EQ(assert_struct_at_lt44(p.get()), 1) << i;
    }
  }
}

}  // namespace
