// Products of TR_L143 with AT_L13 against a brute-force application of the
// transducer to each word, and the TR_L143 transformations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_trim.h"
#include "mvfs/fso_props.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_l143_products.h"
#include "mvfs/tr_l143_transform.h"
#include "mvfs/tr_lt113.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

namespace {

// The table gets n + 1 slots, so transducer(0), which the tests pass as an empty result to be
// filled, still has room for one state. States are numbered from 0 in the order they are added,
// and the tests start from state 0.
tr_l143_own transducer(uint32_t n) {
  tr_l143_own t(new_tr_l143(n + 1));
  for (uint32_t i = 0; i < n; ++i) add_state_trl143(t.get());
  return t;
}
// Letters pass through uint8_t so that, where char is signed, a byte above 127 becomes a label
// from 128 to 255 instead of a sign-extended value.
void arc(TR_L143* t, uint32_t s, char in, char out, uint32_t target) {
  add_trans_tr_l143(t, s, static_cast<uint8_t>(in), static_cast<uint8_t>(out), target);
  ++t->nb_transitions;
}

// State 0 has to exist before the first word goes in, because each path is added from it. The end
// of a word gets type 5, and words_of takes a nonzero type as final.
l13_own words_automaton(const std::set<std::string>& words) {
  l13_own a(init_at_l13(16));
  add_state_atl13(a.get());
  for (const std::string& w : words) add_path_tree_atl13(a.get(), 0, w.c_str(), 5);
  return a;
}

// The words of an acyclic automaton, leaving out the letter `skip`.
std::set<std::string> words_of(const AT_L13* a, uint32_t skip = MV_NONE) {
  std::set<std::string> out;
  std::function<void(uint32_t, std::string)> walk = [&](uint32_t s, std::string w) {
    // This ends a walk round a cycle of written letters. A word longer than 40 letters is
    // therefore missing from the result, and a cycle made of `skip` alone would not be stopped,
    // since w does not grow on it.
    if (w.size() > 40) return;
    if (a->state[s]->type != 0) out.insert(w);
    for (const atl13_trans* x = a->state[s]->first; x != nullptr; x = x->next) {
      uint32_t l = label_atl13_trans(x);
      // A skipped letter still moves to its target state but adds nothing to the word. Two paths
      // that differ only in skipped letters give one entry in the set.
      walk(arrival_atl13_trans(x), l == skip ? w : w + static_cast<char>(l));
    }
  };
  if (a->nb_states > 0) walk(0, "");
  return out;
}

// Every output of t for w (no epsilons), by direct recursion.
void outputs(const TR_L143* t, uint32_t s, const std::string& w, size_t i, std::string out,
             std::set<std::string>* acc) {
  // An output counts only when the whole word has been read and the state reached is final.
  // Reaching a final state halfway through w adds nothing.
  if (i == w.size()) {
    if (t->state[s]->final_value != 0) acc->insert(out);
    return;
  }
  // The loop goes on after a match, so each cell with the right letter is followed. With a:p and
  // a:q on one state, the word "a" can give both "p" and "q".
  for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next)
    if (label_tr_l143_cell(c) == static_cast<uint8_t>(w[i]))
      outputs(t, arr_state_tr_l143_cell(c), w, i + 1, out + static_cast<char>(c->output), acc);
}

TEST(TrL143Products, LettersMapAlongTheWord) {
  tr_l143_own t = transducer(2);
  arc(t.get(), 0, 'a', 'x', 0);
  arc(t.get(), 0, 'b', 'y', 0);
  t->state[0]->final_value = 5;
  l13_own a = words_automaton({"ab"});
  l13_own r(inter_tr_l143_at_l13(t.get(), a.get(), 0, 1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(words_of(r.get()), std::set<std::string>{"xy"});
  // Inverted: matching the output band maps back.
  l13_own b = words_automaton({"xy"});
  l13_own back(inter_tr_l143_at_l13(t.get(), b.get(), 1, 0));
  EXPECT_EQ(words_of(back.get()), std::set<std::string>{"ab"});
}

TEST(TrL143Products, RandomProductsAgreeWithDirectApplication) {
  // A fixed seed makes a failing round repeatable, and `round` in the message tells which one it
  // was.
  std::mt19937 rng(144);
  for (int round = 0; round < 30; ++round) {
    uint32_t n = 2 + rng() % 6;
    tr_l143_own t = transducer(n);
    for (uint32_t k = 0; k < 3 * n; ++k) {
      uint32_t s = rng() % n, q = rng() % n;
      // Skipping a draw leaves between 0 and 3 * n arcs. As each arc leads to a higher state,
      // words_of ends without its length limit cutting off a word: with at most 7 states an output
      // has at most 6 letters.
      if (q <= s) continue;  // acyclic
      arc(t.get(), s, 'a' + rng() % 3, 'p' + rng() % 3, q);
    }
    for (uint32_t s = 0; s < n; ++s)
      if (rng() % 2) t->state[s]->final_value = 5;
    std::set<std::string> words;
    for (int k = 0; k < 8; ++k) {
      std::string w;
      for (size_t len = 1 + rng() % 4; len > 0; --len) w += static_cast<char>('a' + rng() % 3);
      words.insert(w);
    }
    l13_own a = words_automaton(words);
    std::set<std::string> want;
    for (const std::string& w : words) outputs(t.get(), 0, w, 0, "", &want);
    l13_own r(inter_tr_l143_at_l13(t.get(), a.get(), 0, 1));
    // A product is required even in a round where no word has an output. The comparison with an
    // empty `want` then asks for an automaton that accepts nothing.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(words_of(r.get()), want) << "round " << round;
    // Through a TR_LT113: the same outputs, as a transducer's paths.
    TR_LT113* lt = tr_l143_2_tr_lt113(t.get());
    tr_l143_own res = transducer(0);
    // The result starts without states and is filled by the call. A null `lt` skips this half of
    // the round, since there is nothing to apply.
    int ok = lt != nullptr ? inter_at_l13_tr_lt113(res.get(), lt, a.get()) : 0;
    if (lt != nullptr) {
      // The return value tells whether a path survived: 1 when at least one word has an output, 0
      // when `want` is empty.
      EXPECT_EQ(ok, want.empty() ? 0 : 1);
      // Keeping band 1 alone turns the result into an automaton of the outputs, so the same
      // words_of comparison serves both routes.
      AT_L13* proj = project_tr_l143(res.get(), 1, std::vector<uint32_t>{1}.data());
      ASSERT_NE(proj, nullptr);
      EXPECT_EQ(words_of(proj), want);
      destroy_at_l13(proj);
      free_tr_lt113(lt, 0);
    }
  }
}

TEST(TrL143Products, EpsilonMovesAndDefaults) {
  // The transducer inserts z (input epsilon '_') after a.
  tr_l143_own t = transducer(3);
  t->props->epsilon[0] = '_';
  t->props->epsilon[1] = '-';
  arc(t.get(), 0, 'a', 'a', 1);
  arc(t.get(), 1, '_', 'z', 2);
  // The loop on state 2 lets further b's pass after the insertion. "abb" goes 0 -a:a-> 1 -_:z-> 2
  // and then takes b:b twice, which gives "azbb".
  arc(t.get(), 2, 'b', 'b', 2);
  t->state[2]->final_value = 5;
  l13_own a = words_automaton({"ab", "abb"});
  l13_own r(inter_tr_l143_at_l13(t.get(), a.get(), 0, 1));
  EXPECT_EQ(words_of(r.get()), (std::set<std::string>{"azb", "azbb"}));
  // An automaton epsilon (the match band's) advances the automaton alone
  // and writes the output band's epsilon.
  tr_l143_own u = transducer(1);
  u->props->epsilon[0] = '_';
  u->props->epsilon[1] = '-';
  arc(u.get(), 0, 'a', 'x', 0);
  u->state[0]->final_value = 5;
  l13_own e(init_at_l13(4));
  for (int i = 0; i < 3; ++i) add_state_atl13(e.get());
  add_trans_atl13(e.get(), 0, 'a', 1);
  add_trans_atl13(e.get(), 1, '_', 2);
  e->state[2]->type = 5;
  l13_own re(inter_tr_l143_at_l13(u.get(), e.get(), 0, 1));
  EXPECT_EQ(words_of(re.get()), std::set<std::string>{"x-"});
  // The product has a single band, filled from band 1 of the transducer, so its epsilon at index 0
  // must be that band's '-' and not the '_' that was matched.
  EXPECT_EQ(re->props->epsilon[0], static_cast<uint32_t>('-'));
  // A default transition ?:? copies the letters the state does not name.
  tr_l143_own d = transducer(1);
  d->props->defaults[0] = '?';
  d->props->defaults[1] = '?';
  arc(d.get(), 0, 'a', 'x', 0);
  arc(d.get(), 0, '?', '?', 0);
  d->state[0]->final_value = 5;
  l13_own w = words_automaton({"abca"});
  l13_own rd(inter_tr_l143_at_l13(d.get(), w.get(), 0, 1));
  // Each a takes the named arc and becomes x, while b and c go through the default unchanged. If
  // the default also applied to a, words such as "abca" would appear beside "xbcx".
  EXPECT_EQ(words_of(rd.get()), std::set<std::string>{"xbcx"});
  // Both with defaults: nothing built.
  w->props->defaults[0] = '?';
  // The _buff form gets both the result and the pair list from the caller, which lets the test
  // look at `out` after the refusal and see that no state was added.
  std::unique_ptr<pair_lset, void (*)(pair_lset*)> pairs(new_pair_lset(10), free_pair_lset);
  l13_own out(init_at_l13(10));
  EXPECT_EQ(inter_tr_l143_at_l13_buff(out.get(), d.get(), w.get(), 0, 1, pairs.get()), 0u);
  EXPECT_EQ(out->nb_states, 0u);
}

TEST(TrL143Products, TrLt113EpsilonMovesKeepTheEpsilonLabel) {
  tr_l143_own t = transducer(2);
  t->props->epsilon[0] = '_';
  // The sole arc out of state 0 reads no letter, so the result has to begin with it before the a
  // is consumed. Its first cell must carry '_' on the input side and q on the output side.
  arc(t.get(), 0, '_', 'q', 1);
  arc(t.get(), 1, 'a', 'x', 1);
  t->state[1]->final_value = 5;
  TR_LT113* lt = tr_l143_2_tr_lt113(t.get());
  ASSERT_NE(lt, nullptr);
  l13_own a = words_automaton({"a"});
  tr_l143_own r = transducer(0);
  EXPECT_EQ(inter_at_l13_tr_lt113(r.get(), lt, a.get()), 1);
  ASSERT_NE(r->state[0]->first, nullptr);
  EXPECT_EQ(label_tr_l143_cell(r->state[0]->first), static_cast<uint32_t>('_'));
  EXPECT_EQ(r->state[0]->first->output, 'q');
  free_tr_lt113(lt, 0);
}

TEST(TrL143Transform, InverseProjectAndOrder) {
  std::mt19937 rng(145);
  tr_l143_own t = transducer(5);
  // C++ leaves the evaluation order of these arguments open, so the same seed may give different
  // graphs on different compilers. The checks below compare t with its own double inverse and hold
  // for whichever graph comes out.
  for (int k = 0; k < 12; ++k) arc(t.get(), rng() % 5, 'a' + rng() % 4, 'p' + rng() % 4, rng() % 5);
  t->state[3]->final_value = 5;
  EXPECT_EQ(is_ordered_tr_l143(t.get()), 1);
  EXPECT_EQ(inverse_kind_tr_l143(t.get()), 154u);
  tr_l143_own i1(inverse_tr_l143(t.get()));
  tr_l143_own i2(inverse_tr_l143(i1.get()));
  for (uint32_t s = 0; s < 5; ++s) {
    // Multisets ignore the order of the cells in the list but still count repeated ones, so a
    // transition lost or doubled by the two inversions shows up.
    std::multiset<std::tuple<uint32_t, int32_t, uint32_t>> a, b;
    for (const tr_l143_cell* c = t->state[s]->first; c; c = c->next)
      a.insert({label_tr_l143_cell(c), c->output, arr_state_tr_l143_cell(c)});
    for (const tr_l143_cell* c = i2->state[s]->first; c; c = c->next)
      b.insert({label_tr_l143_cell(c), c->output, arr_state_tr_l143_cell(c)});
    EXPECT_EQ(a, b);
    EXPECT_EQ(i2->state[s]->final_value, t->state[s]->final_value);
  }
  uint32_t band1 = 1;
  EXPECT_EQ(projection_kind_tr_l143(t.get(), 1, &band1), 24u);
  // Just the kind changes here and the stored outputs stay as they were, so the three refusals
  // depend on output_kind alone.
  t->output_kind = TR_L143_OUT_INT;
  EXPECT_EQ(project_tr_l143(t.get(), 1, &band1), nullptr);
  EXPECT_EQ(inverse_tr_l143(t.get()), nullptr);
  EXPECT_EQ(unused_symbol_tr_l143(t.get(), 1), MV_NONE);
  t->output_kind = TR_L143_OUT_CHAR;
  // Every byte used on band 0: no unused symbol.
  tr_l143_own full = transducer(1);
  // Byte 0 is left out on purpose: it must not be offered as an unused symbol, although no
  // transition reads it. On band 1 only 'a' is used, so the search there ends at 1.
  for (uint32_t c = 1; c < 256; ++c) add_trans_tr_l143(full.get(), 0, c, 'a', 0);
  EXPECT_EQ(unused_symbol_tr_l143(full.get(), 0), MV_NONE);
  EXPECT_EQ(unused_symbol_tr_l143(full.get(), 1), 1u);
}

TEST(TrL143Transform, InaccessibleStatesDepthsAndEndMarker) {
  tr_l143_own t = transducer(5);
  arc(t.get(), 0, 'a', 'a', 2);
  arc(t.get(), 2, 'b', 'b', 4);
  arc(t.get(), 1, 'c', 'c', 3);  // 1 and 3 are unreachable
  t->state[4]->final_value = 7;
  t->state[3]->final_value = 5;
  d_int* depths = new_d_int(8);
  // A state's depth is counted from the end of its path: 4 has none left, 2 has one transition to
  // go and 0 has two. The greatest depth is returned.
  EXPECT_EQ(state_depths_tr_l143(t.get(), depths), 2u);
  EXPECT_EQ(static_cast<uint32_t>(get_d_int(depths, 2)), 1u);
  EXPECT_EQ(static_cast<uint32_t>(get_d_int(depths, 4)), 0u);
  // The same array now changes meaning: entry d holds the number of states at depth d, no longer
  // the depth of state d. That is why the checks on single states come first.
  EXPECT_EQ(depth_histogram_tr_l143(t.get(), depths), 2u);
  EXPECT_EQ(get_d_int(depths, 0), 2);  // states 3 and 4
  EXPECT_EQ(get_d_int(depths, 1), 2);  // states 1 and 2
  EXPECT_EQ(get_d_int(depths, 2), 1);
  free_d_int(depths);
  // States 0, 2 and 4 remain and are renumbered 0, 1 and 2 in their old order. Final values move
  // with their states and arc targets are rewritten, so the 7 of old state 4 is found at state 2.
  EXPECT_EQ(remove_inaccessible_tr_l143(t.get()), 3u);
  EXPECT_EQ(t->state[2]->final_value, 7u);  // final without transitions kept
  EXPECT_EQ(arr_state_tr_l143_cell(t->state[1]->first), 2u);
  // The old final state 2 gives up its finality and gets an arc on '#' to the new state 3. The new
  // state has final value 5, so the earlier 7 is not carried over.
  EXPECT_EQ(add_end_marker_tr_l143(t.get(), '#'), 1);
  EXPECT_EQ(t->nb_states, 4u);
  EXPECT_EQ(t->state[2]->final_value, 0u);
  EXPECT_EQ(t->state[3]->final_value, 5u);
  ASSERT_NE(t->state[2]->first, nullptr);
  EXPECT_EQ(label_tr_l143_cell(t->state[2]->first), static_cast<uint32_t>('#'));
  EXPECT_EQ(static_cast<uint32_t>(t->state[2]->first->output), t->props->epsilon[1]);
  EXPECT_EQ(t->props->epsilon[1], 1u);  // the smallest unused output byte

  l13_own a(init_at_l13(4));
  for (int i = 0; i < 4; ++i) add_state_atl13(a.get());
  add_trans_atl13(a.get(), 0, 'a', 2);
  add_trans_atl13(a.get(), 1, 'b', 3);
  a->state[2]->type = 9;
  // State 2 moves down to number 1, taking its type 9 with it, and the arc on a must follow it
  // there.
  EXPECT_EQ(remove_inaccessible_at_l13(a.get()), 2u);
  EXPECT_EQ(a->state[1]->type, 9u);
  EXPECT_EQ(arrival_atl13_trans(a->state[0]->first), 1u);
}

}  // namespace
