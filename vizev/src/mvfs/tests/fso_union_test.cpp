/*
 * Checks union, start merging, trie merging and minimization of automata on small hand-written and
 * random inputs. Most tests describe an automaton as a spec, build it as an object, run the
 * operation and compare either a state count worked out by hand or the answers for a whole set of
 * words. The random minimization test takes its expected count from reference_minimal_states,
 * which shares no code with gmnm_fso. Several operations change their operands in place, so the
 * random tests build separate copies to compare against, or record the answers beforehand. Objects
 * are held in fso_own, which releases them when a test stops early.
 */
#include "mvfs/fso_union.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "mvdt/pair_lset.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using namespace fso_testkit;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// The cast goes through uint8_t so that a char with a negative value becomes a label from 128 to
// 255 instead of a huge 32-bit number.
uint32_t L(char c) { return static_cast<uint8_t>(c); }

// A step of a word is a vector with one label per band, so each letter is wrapped in a vector of
// its own before the words are enumerated.
std::vector<word> words_over(const std::vector<uint32_t>& letters, uint32_t len) {
  std::vector<std::vector<uint32_t>> steps;
  for (uint32_t l : letters) steps.push_back({l});
  return all_words(steps, len);
}

// Independent reference: the number of states of the minimal trimmed
// automaton equivalent to a deterministic one, by Moore's refinement over
// full signatures of the useful states.
uint32_t reference_minimal_states(FSOBJECT* f) {
  const uint32_t n = f->nb_states;
  // An object without states has no start state, and reach[0] below would index an empty vector.
  if (n == 0) return 0;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out(n);
  std::vector<std::vector<uint32_t>> in(n);
  fso_trans_buf* b = f->getTransX(f);
  uint32_t lab;
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      f->labelsX(f, &lab, t);
      uint32_t a = f->arrStateX(f, t);
      out[s].push_back({lab, a});
      // The reversed transitions serve the backward search from the final states.
      in[a].push_back(s);
    }
  f->freeTransX(f, b);
  std::vector<bool> reach(n), coreach(n);
  std::vector<uint32_t> todo{0};
  reach[0] = true;
  while (!todo.empty()) {
    uint32_t s = todo.back();
    todo.pop_back();
    for (auto [l, a] : out[s])
      if (!reach[a]) reach[a] = true, todo.push_back(a);
  }
  for (uint32_t s = 0; s < n; ++s)
    if (f->stateType(f, s) != 0) coreach[s] = true, todo.push_back(s);
  while (!todo.empty()) {
    uint32_t s = todo.back();
    todo.pop_back();
    for (uint32_t p : in[s])
      if (!coreach[p]) coreach[p] = true, todo.push_back(p);
  }
  // When the start leads to no final state the language is empty, and its trimmed automaton has no
  // states at all.
  if (!coreach[0]) return 0;
  std::vector<uint32_t> cls(n);
  for (uint32_t s = 0; s < n; ++s) cls[s] = f->stateType(f, s);
  size_t count = 0;
  // Each round numbers the classes anew from the old class and the signature. As the old class is
  // part of the key, classes can split but not join, so an unchanged count means the partition is
  // stable. With 0 -a-> 1 (5), 0 -b-> 2 (7) and 0 -c-> 3 (5), round one gives the classes {0},
  // {1,3} and {2}, round two gives three again, and 3 is returned.
  for (;;) {
    std::map<std::pair<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>, uint32_t> ids;
    std::vector<uint32_t> next(n);
    for (uint32_t s = 0; s < n; ++s) {
      if (!reach[s] || !coreach[s]) continue;
      std::vector<std::pair<uint32_t, uint32_t>> sig;
      // Transitions into states that lead nowhere are left out, because the trimmed automaton
      // lacks them and they must not tell two states apart.
      for (auto [l, a] : out[s])
        if (coreach[a]) sig.push_back({l, cls[a]});
      // Sorting makes the signature independent of the order in which a state lists its
      // transitions.
      std::sort(sig.begin(), sig.end());
      auto key = std::make_pair(cls[s], sig);
      auto it = ids.find(key);
      // The right side of the assignment is evaluated before ids[key] inserts the entry, so the
      // numbers run 0, 1, 2 and so on without gaps.
      next[s] = it != ids.end() ? it->second : (ids[key] = static_cast<uint32_t>(ids.size()));
    }
    cls = next;
    if (ids.size() == count) return static_cast<uint32_t>(count);
    count = ids.size();
  }
}

// The third argument is the number of bands compared. The first band that differs decides: {2,0}
// is above {1,7} although 0 is below 7, and {1,5} equals {1,7} when only one band is looked at.
TEST(FsoUnion, CompareLabels) {
  const uint32_t a[] = {1, 5}, b[] = {1, 7}, c[] = {2, 0};
  EXPECT_EQ(compare_labels_fso(a, b, 2), -1);
  EXPECT_EQ(compare_labels_fso(c, b, 2), 1);
  EXPECT_EQ(compare_labels_fso(a, a, 2), 0);
  EXPECT_EQ(compare_labels_fso(a, b, 1), 0);
}

TEST(FsoUnion, SameAlphabetBetweenCharAlphabetsChangesNothing) {
  spec sp;
  sp.states = 2;
  sp.arcs = {{0, {L('a')}, 1}};
  fso_own a(build_at_l13(sp));
  fso_own b(build_at_l13(sp));
  EXPECT_EQ(same_alphabet_fso(a.get(), b->getAlph(b.get(), 0), 0), 1);
  EXPECT_EQ(unify_alphabets_fso(a.get(), b.get()), 1);
  EXPECT_EQ(a->nb_transitions, 1u);
}

// The word a is final in both operands and keeps type 5 from the first, not 7 from the second. The
// word b exists only in the second operand, so its 7 comes through.
TEST(FsoUnion, TypesPreferTheFirstOperand) {
  spec x, y;
  x.states = y.states = 2;
  x.arcs = {{0, {L('a')}, 1}};
  y.arcs = {{0, {L('a')}, 1}, {0, {L('b')}, 1}};
  x.finals = {{1, 5}};
  y.finals = {{1, 7}};
  fso_own a(build_at_l13(x)), b(build_at_l13(y));
  fso_own u(unify_fso(a.get(), b.get()));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(run(u.get(), {{L('a')}}), std::set<uint32_t>{5});
  EXPECT_EQ(run(u.get(), {{L('b')}}), std::set<uint32_t>{7});
  // Pairs: (0,0), (1,1), (absent,1).
  EXPECT_EQ(u->nb_states, 3u);
}

// Both operands move in step, so only the pairs (0,0), (1,1) and (2,2) arise. A pair construction
// that made more would show up as a count above 3.
TEST(FsoUnion, WithItselfKeepsTheStateCount) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {L('a')}, 1}, {1, {L('b')}, 2}, {2, {L('a')}, 1}};
  sp.finals = {{2, 5}};
  fso_own a(build_at_l13(sp)), b(build_at_l13(sp));
  // The property is set by hand on both operands before the union, and the result is expected to
  // carry it on.
  a->props(a.get())->deterministic = FSO_YES;
  b->props(b.get())->deterministic = FSO_YES;
  fso_own u(unify_fso(a.get(), b.get()));
  EXPECT_EQ(u->nb_states, 3u);
  EXPECT_EQ(u->props(u.get())->deterministic, FSO_YES);
  EXPECT_EQ(u->props(u.get())->subsequential[0], FSO_YES);
}

TEST(FsoUnion, StartAnchorAddsALoopToTheOther) {
  spec sp;
  sp.states = 2;
  sp.arcs = {{0, {L('a')}, 1}};
  sp.finals = {{1, 5}};
  fso_own a(build_at_l13(sp)), b(build_at_l13(sp));
  a->props(a.get())->start_anchor = 1;
  fso_own u(unify_fso(a.get(), b.get()));
  // The union changes its second operand itself: b now has a loop on label 2 at its start, so
  // reading 2, 2, a still ends in type 5. Operands needed unchanged afterwards must be copied
  // first.
  EXPECT_EQ(b->props(b.get())->extra_anchor, 1u);
  EXPECT_EQ(a->props(a.get())->extra_anchor, 0u);
  EXPECT_EQ(run(b.get(), {{2}, {2}, {L('a')}}), std::set<uint32_t>{5});
  EXPECT_EQ(u->props(u.get())->start_anchor, 1u);
  EXPECT_EQ(u->props(u.get())->extra_anchor, 1u);
}

// The same word list is built in three ways: merged into a trie, merged at the start state, and
// united path by path. All three must accept the same words, and the two minimized results must
// have the same number of states.
TEST(FsoUnion, MergeStartAndTrie) {
  const char* list[] = {"car", "cart", "cat", "do", "dog"};
  fso_own trie(new_at_l13_fso_with_capacity(4));
  fso_own merged(new_at_l13_fso_with_capacity(4));
  fso_own running(new_at_l13_fso_with_capacity(4));
  for (const char* w : list) {
    spec sp;
    sp.states = static_cast<uint32_t>(strlen(w)) + 1;
    // Each word becomes a single path. For "car" that is 4 states, the transitions 0 -c-> 1 -a-> 2
    // -r-> 3, and type 5 on state 3.
    for (uint32_t k = 0; w[k] != 0; ++k) sp.arcs.push_back({k, {L(w[k])}, k + 1});
    sp.finals = {{sp.states - 1, 5}};
    fso_own path(build_at_l13(sp));
    merge_into_trie_fso(trie.get(), path.get());
    merge_start_fso(merged.get(), running.get(), path.get());
    // After the swap running holds the result so far. The other object becomes the next output, so
    // from the third word on merge_start_fso writes over an object that still holds an older
    // result.
    std::swap(merged, running);
  }
  EXPECT_EQ(trie->nb_states, 9u);  // root, c, ca, car, cart, cat, d, do, dog
  // The merged object is determinized before it is minimized, as its five paths begin with only
  // two different letters.
  fso_own det(det_fso(nullptr, running.get(), 0));
  for (const word& w : words_over({L('a'), L('c'), L('d'), L('g'), L('o'), L('r'), L('t')}, 4)) {
    std::string text;
    for (auto& s : w) text += static_cast<char>(s[0]);
    bool in = false;
    for (const char* x : list) in = in || text == x;
    ASSERT_EQ(accepts(trie.get(), w), in) << text;
    ASSERT_EQ(accepts(running.get(), w), in) << text;
    ASSERT_EQ(accepts(det.get(), w), in) << text;
  }
  fso_own min(gmnm_fso_copy(det.get()));
  // root, c, ca, car, d, do and one end shared by cart, cat and dog.
  EXPECT_EQ(min->nb_states, 7u);
  // United path by path, the list is the trie's language.
  fso_own united(new_at_l13_fso_with_capacity(4));
  // A new object has no states. This one state without a final type stands for the empty language,
  // the neutral start for a chain of unions.
  united->addState(united.get());
  for (const char* w : list) {
    spec sp;
    sp.states = static_cast<uint32_t>(strlen(w)) + 1;
    for (uint32_t k = 0; w[k] != 0; ++k) sp.arcs.push_back({k, {L(w[k])}, k + 1});
    sp.finals = {{sp.states - 1, 5}};
    fso_own path(build_at_l13(sp));
    fso_own next(unify_fso(united.get(), path.get()));
    // The swap leaves the previous union in next, which releases it at the end of the round.
    united.swap(next);
  }
  fso_own united_det(det_fso(nullptr, united.get(), 0));
  fso_own united_min(gmnm_fso_copy(united_det.get()));
  EXPECT_EQ(united_min->nb_states, 7u);
  // Equal state counts alone would not prove equal languages, so the result is also compared with
  // the trie itself.
  EXPECT_EQ(equivalent_fso(united_min.get(), trie.get()), 1);
  EXPECT_EQ(included_fso(trie.get(), min.get()), 1);
}

TEST(FsoUnion, CheckSortedTransitions) {
  spec sp;
  sp.states = 2;
  sp.arcs = {{1, {L('b')}, 0}, {1, {L('a')}, 0}};
  fso_own sorted(build_test_kind(sp));
  uint32_t state = 99;
  EXPECT_EQ(check_sorted_trans_fso(sorted.get(), &state), 1);
  fso_own unsorted(new_test_kind(1));
  // The flag must be cleared before fill adds the transitions, since it governs how they are
  // inserted. State 1 then keeps b before a, and the check reports that state.
  tk(unsorted.get())->sorted_insert = false;
  fill(unsorted.get(), sp);
  EXPECT_EQ(check_sorted_trans_fso(unsorted.get(), &state), 0);
  EXPECT_EQ(state, 1u);
}

// Randomized: the union accepts exactly what either operand accepts.
TEST(FsoUnion, RandomLanguageIsTheUnion) {
  const uint32_t seed = base_seed() + 1;
  std::mt19937 rng(seed);
  const std::vector<uint32_t> letters{L('a'), L('b'), L('c')};
  const auto words = words_over(letters, 5);
  for (int round = 0; round < 200; ++round) {
    // The generator runs on from round to round, so repeating a failure takes the seed and all the
    // rounds before it, not the round number alone.
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    spec x = random_spec(rng, letters, round % 2 == 0, {5});
    spec y = random_spec(rng, letters, round % 2 == 0, {5});
    fso_own a(build_at_l13(x)), b(build_at_l13(y));
    // The expected answers come from a second build of each spec, because unify_fso may alter the
    // operands it is given.
    fso_own ra(build_at_l13(x)), rb(build_at_l13(y));
    fso_own u(unify_fso(a.get(), b.get()));
    ASSERT_NE(u, nullptr);
    for (const word& w : words)
      ASSERT_EQ(accepts(u.get(), w), accepts(ra.get(), w) || accepts(rb.get(), w)) << show(w);
  }
}

TEST(FsoMinimize, DifferentTypesAreNeverMerged) {
  // 0 -a-> 1 (5), 0 -b-> 2 (7), 0 -c-> 3 (5): 1 and 3 merge, 2 stays.
  spec sp;
  sp.states = 4;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('b')}, 2}, {0, {L('c')}, 3}};
  sp.finals = {{1, 5}, {2, 7}, {3, 5}};
  fso_own f(build_at_l13(sp));
  // Minimizing in place keeps the state numbers: the transition on a is redirected to state 3, and
  // state 1 stays behind unreached. That is why accessible and tree return to unknown, and why the
  // count of 3 appears only after trimming.
  fso_props* p = gmnm_fso(f.get(), 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(p->accessible, FSO_UNKNOWN);
  EXPECT_EQ(p->tree, FSO_UNKNOWN);
  // Initial classes: {0}, {3,1} (type 5, list front = 3), {2}; 1 is dropped.
  EXPECT_EQ(f->stateType(f.get(), 1), 0u);
  EXPECT_EQ(run(f.get(), {{L('a')}}), std::set<uint32_t>{5});
  EXPECT_EQ(run(f.get(), {{L('b')}}), std::set<uint32_t>{7});
  fso_own min(trim_fso(f.get(), 0));
  EXPECT_EQ(min->nb_states, 3u);
}

// No two states can merge: 0 and 2 have the same transition but differ in type, and 1 reads b
// instead of a. The last check shows that the copying form leaves its input alone.
TEST(FsoMinimize, MinimalInputKeepsEveryState) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {L('a')}, 1}, {1, {L('b')}, 2}, {2, {L('a')}, 1}};
  sp.finals = {{2, 5}};
  fso_own f(build_at_l13(sp));
  fso_own min(gmnm_fso_copy(f.get()));
  EXPECT_EQ(min->nb_states, 3u);
  EXPECT_EQ(f->stateType(f.get(), 2), 5u);
}

// With no transitions nothing can become unreachable, so accessible survives while tree is still
// reset.
TEST(FsoMinimize, ObjectWithoutTransitionsOnlyLosesTree) {
  fso_own f(new_at_l13_fso_with_capacity(4));
  f->addState(f.get());
  f->props(f.get())->tree = FSO_YES;
  f->props(f.get())->accessible = FSO_YES;
  fso_props* p = gmnm_fso(f.get(), 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(p->tree, FSO_UNKNOWN);
  EXPECT_EQ(p->accessible, FSO_YES);
}

TEST(FsoMinimize, TraceLines) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('b')}, 2}};
  sp.finals = {{1, 5}, {2, 5}};
  fso_own f(build_at_l13(sp));
  set_trace_gmnm_fso(1);
  testing::internal::CaptureStderr();
  gmnm_fso(f.get(), 1, nullptr, nullptr, nullptr);
  std::string text = testing::internal::GetCapturedStderr();
  // The trace switch belongs to no object, so it is turned off before the comparison to keep later
  // tests quiet.
  set_trace_gmnm_fso(0);
  EXPECT_EQ(text,
            "*** FUNCTION gmnm_fso ***\n"
            "----------2 partitions_fso--------\n"
            "0 \n"
            "2 1 \n"
            "State \\in Can State of Partition:\n"
            "0 : 0\n"
            "1 : 2\n"
            "2 : 2\n"
            "*** END OF FUNCTION ***\n");
}

// Differential: on a word list, gmnm_fso and the AT_L13 minimizer agree on
// the number of states.
TEST(FsoMinimize, AgreesWithTheAtL13Minimizer) {
  std::mt19937 rng(base_seed() + 5);
  AT_L13* trie = init_at_l13(64);
  add_state_atl13(trie);
  for (int k = 0; k < 3000; ++k) {
    std::string w;
    for (uint32_t n = 2 + rng() % 6; n > 0; --n) w += static_cast<char>('a' + rng() % 4);
    // The shared endings give the minimizers many equal tails to merge, while the type depends on
    // the word length, so tails of equal spelling may still have to stay apart. For example "ab"
    // plus "ing" has length 5 and gets type 6.
    w += k % 3 == 0 ? "ing" : k % 3 == 1 ? "s" : "";
    add_path_tree_atl13(trie, 0, w.c_str(), 5 + static_cast<uint32_t>(w.size() % 2));
  }
  // The copy is taken first because minimize_at_l13 works in place, and both minimizers must start
  // from the same trie.
  AT_L13* other = copy_at_l13(trie);
  minimize_at_l13(other, 1, nullptr, nullptr);
  fso_own f(at_l13_fso_wrap(trie));
  fso_own min(gmnm_fso_copy(f.get()));
  EXPECT_EQ(min->nb_states, other->nb_states);
  fso_own o(at_l13_fso_wrap(other));
  EXPECT_EQ(equivalent_fso(min.get(), o.get()), 1);
}

// Randomized: determinized, trimmed and minimized automata keep the type of
// every word and have as many states as the reference minimal automaton.
TEST(FsoMinimize, RandomMinimalAndLanguagePreserved) {
  const uint32_t seed = base_seed() + 2;
  std::mt19937 rng(seed);
  const std::vector<uint32_t> letters{L('a'), L('b'), L('c')};
  const auto words = words_over(letters, 5);
  hash_lset* reuse = nullptr;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    // Even rounds use the letters a and b, odd rounds a, b and c.
    spec sp = random_spec(rng, {letters.begin(), letters.begin() + 2 + round % 2}, true, {5, 7});
    fso_own ref(build_at_l13(sp));
    fso_own src(build_at_l13(sp));
    fso_own det(det_fso(nullptr, src.get(), 1));
    ASSERT_NE(det, nullptr);
    trim_fso(det.get(), 1);
    const uint32_t expected = reference_minimal_states(det.get());
    std::map<word, std::set<uint32_t>> before;
    // The types of all words are recorded now, as the next call rewrites det in place.
    for (const word& w : words) before[w] = run(det.get(), w);
    gmnm_fso(det.get(), 1, nullptr, nullptr, reuse);
    fso_own min(trim_fso(det.get(), 0));
    ASSERT_NE(min, nullptr);
    // An empty language has expected count 0, and for that case the size of the trimmed object is
    // not compared.
    if (expected > 0) {
      EXPECT_EQ(min->nb_states, expected);
    }
    for (const word& w : words) {
      ASSERT_EQ(run(det.get(), w), before[w]) << show(w);
      ASSERT_EQ(run(min.get(), w), before[w]) << show(w);
    }
    // This ties the chain back to the input: a word has a type after determinizing exactly when
    // the untouched build accepts it.
    for (const word& w : words) ASSERT_EQ(accepts(ref.get(), w), !before[w].empty());
  }
}

}  // namespace

namespace {

// The file forms: the union of an object with every container of a file.
TEST(FsoUnion, FileForms) {
  vizev_testing::temp_dir tmp{"fso"};
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.dir();
  // The returned object belongs to the caller, and each use here puts it straight into an fso_own.
  auto one_word = [](const char* w) {
    spec sp;
    sp.states = static_cast<uint32_t>(strlen(w)) + 1;
    for (uint32_t k = 0; w[k] != 0; ++k) sp.arcs.push_back({k, {L(w[k])}, k + 1});
    sp.finals = {{sp.states - 1, 5}};
    return build_at_l13(sp);
  };
  const std::string many = dir + "/many.fso", a_path = dir + "/a.fso", b_path = dir + "/b.fso",
                    out = dir + "/out.fso";
  {
    FILE* f = fopen(many.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fso_own x(one_word("ab")), y(one_word("ba"));
    // Two containers are written one after the other into the same file, so the file forms must
    // read on past the first.
    write_fso(f, x.get());
    write_fso(f, y.get());
    fclose(f);
    save_fso(a_path.c_str(), x.get());
    save_fso(b_path.c_str(), y.get());
  }
  fso_own start(one_word("c"));
  FILE* f = fopen(many.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fso_own u(unify_file_fso(start.get(), f));
  fclose(f);
  // u and start each release what they hold, and start is an operand again below, so the result
  // must be an object of its own.
  ASSERT_NE(u.get(), start.get());
  for (const char* w : {"ab", "ba", "c"})
    EXPECT_EQ(lookup_at_l13(w, static_cast<AT_L13*>(u->underlying)), 5u) << w;
  // The word a is only a prefix of ab, so it must be absent.
  EXPECT_EQ(lookup_at_l13("a", static_cast<AT_L13*>(u->underlying)), MV_NONE);

  // The file is opened again because the union has already read through the first stream.
  f = fopen(many.c_str(), "rb");
  fso_own m(merge_start_file_fso(start.get(), f));
  fclose(f);
  for (const char* w : {"ab", "ba", "c"}) {
    word wd;
    for (const char* c = w; *c; ++c) wd.push_back({L(*c)});
    EXPECT_TRUE(accepts(m.get(), wd)) << w;
  }

  unify_files_fso(out.c_str(), a_path.c_str(), b_path.c_str());
  fso_own loaded(load_fsobject(out.c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(accepts(loaded.get(), {{L('a')}, {L('b')}}));
  EXPECT_TRUE(accepts(loaded.get(), {{L('b')}, {L('a')}}));
  // The files go first, since rmdir removes only an empty directory.
  for (const std::string& p : {many, a_path, b_path, out}) remove(p.c_str());
  rmdir(dir.c_str());
}

}  // namespace
