/*
 * Checks minimize_at_l13 on word trees by comparing the accepted words before and after, and the
 * number of states with a reference obtained by numbering distinct state signatures. Both modes
 * are covered: mode 1 removes merged states, mode 0 only redirects transitions to representatives.
 * The helpers recurse from state 0 without a cycle check, so they suit acyclic automata only. A
 * last test captures the partition printout through the diagnostic hook.
 */
#include "mvfs/at_l13_minimize.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;

// State 0 is created first because the words are added as paths from it.
aut_own tree(const std::vector<std::pair<std::string, uint32_t>>& words) {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const auto& [w, t] : words) add_path_tree_atl13(a.get(), 0, w.c_str(), t);
  return a;
}

// The prefix is shared by all levels and restored after each transition. Merged states are entered
// once per path, so minimizing does not change the collected words.
void collect_minimized(const AT_L13* a, uint32_t s, std::string& prefix,
                       std::map<std::string, uint32_t>& out) {
  if (a->state[s]->type != 0) out[prefix] = a->state[s]->type;
  for (const atl13_trans* t = a->state[s]->first; t; t = t->next) {
    prefix.push_back(static_cast<char>(label_atl13_trans(t)));
    collect_minimized(a, arrival_atl13_trans(t), prefix, out);
    prefix.pop_back();
  }
}
std::map<std::string, uint32_t> language(const AT_L13* a) {
  std::map<std::string, uint32_t> out;
  std::string p;
  collect_minimized(a, 0, p, out);
  return out;
}

// Reference: the number of distinct (type, labelled successor classes)
// signatures among the states reachable from 0, computed bottom-up by
// hash-consing. That is the state count of the minimal automaton.
uint32_t minimal_states(const AT_L13* a) {
  // ids numbers the distinct signatures, while memo holds the result per state so that a shared
  // state is worked out only once.
  std::map<std::vector<uint32_t>, uint32_t> ids;
  std::map<uint32_t, uint32_t> memo;
  std::function<uint32_t(uint32_t)> sig = [&](uint32_t s) -> uint32_t {
    auto m = memo.find(s);
    if (m != memo.end()) return m->second;
    std::vector<uint32_t> key{a->state[s]->type};
    // Successors are numbered before this state's key is complete. Transitions are read in list
    // order, so equal states must list their labels in the same order.
    for (const atl13_trans* t = a->state[s]->first; t; t = t->next) {
      key.push_back(label_atl13_trans(t));
      key.push_back(sig(arrival_atl13_trans(t)));
    }
    auto [it, added] = ids.emplace(key, static_cast<uint32_t>(ids.size()));
    return memo[s] = it->second;
  };
  sig(0);
  return static_cast<uint32_t>(ids.size());
}

TEST(AtL13Minimize, CatAndBat) {
  // Seven states are the root and three for each word. After merging, the states behind b and c
  // are one, followed by a single one for "a" and one for "t", which makes four.
  aut_own a = tree({{"cat", 5}, {"bat", 5}});
  EXPECT_EQ(a->nb_states, 7u);
  ASSERT_TRUE(minimize_at_l13(a.get(), 1, nullptr, nullptr));
  EXPECT_EQ(a->nb_states, 4u);
  const atl13_trans* t = a->state[0]->first;
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->next, nullptr);
  EXPECT_EQ(label_atl13_trans(t), uint32_t{'b'});
  EXPECT_EQ(label_atl13_trans(t->next), uint32_t{'c'});
  EXPECT_EQ(arrival_atl13_trans(t), arrival_atl13_trans(t->next));
  EXPECT_EQ(a->props->minimal, FSO_YES);
  // Two transitions now arrive at one state, so the automaton may no longer be marked as a tree.
  EXPECT_EQ(a->props->tree, FSO_UNKNOWN);
  EXPECT_TRUE(check_at_l13(a.get()));

  aut_own typed = tree({{"cat", 2}, {"bat", 3}});
  minimize_at_l13(typed.get(), 1, nullptr, nullptr);
  EXPECT_EQ(typed->nb_states, 7u);  // distinct final types keep distinct paths
}

TEST(AtL13Minimize, RandomDictionariesAgainstReference) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<std::string, uint32_t>> words;
    std::set<std::string> seen;
    int n = 50 + rng() % 400;
    for (int i = 0; i < n; ++i) {
      std::string w;
      int len = 1 + rng() % 8;
      for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 3);
      // Seeds divisible by 3 draw types 1 to 3; for the others the remainder by 1 is 0, so all
      // words get type 1 and far more endings can merge.
      if (seen.insert(w).second) words.emplace_back(w, 1 + rng() % (seed % 3 == 0 ? 3 : 1));
    }
    aut_own a = tree(words);
    auto want = language(a.get());
    uint32_t minimal = minimal_states(a.get());
    // Both modes work on copies, so a stays unchanged as the common source.
    aut_own compact(copy_at_l13(a.get()));
    ASSERT_TRUE(minimize_at_l13(compact.get(), 1, nullptr, nullptr));
    EXPECT_EQ(compact->nb_states, minimal) << "seed " << seed;
    EXPECT_EQ(language(compact.get()), want) << "seed " << seed;
    EXPECT_TRUE(check_at_l13(compact.get()));
    // Idempotent.
    ASSERT_TRUE(minimize_at_l13(compact.get(), 1, nullptr, nullptr));
    EXPECT_EQ(compact->nb_states, minimal);
    // Redirect mode: same count of states, same language, only
    // representatives reached.
    aut_own redirect(copy_at_l13(a.get()));
    ASSERT_TRUE(minimize_at_l13(redirect.get(), 0, nullptr, nullptr));
    // The replaced states stay in the array, so the count is unchanged and accessibility becomes
    // unknown. The reference counts only what state 0 reaches and therefore still gives the
    // minimal number.
    EXPECT_EQ(redirect->nb_states, a->nb_states);
    EXPECT_EQ(language(redirect.get()), want);
    EXPECT_EQ(redirect->props->accessible, FSO_UNKNOWN);
    EXPECT_EQ(minimal_states(redirect.get()), minimal);
  }
}

}  // namespace

namespace {

// The hook is a plain function without a context argument, so the captured text has to live at
// namespace scope.
std::string diag_text;
void capture_diag(const char* text) { diag_text += text; }

TEST(AtL13Minimize, PrintPartitionsOutsideAMinimization) {
  diag_text.clear();
  set_p_diag(capture_diag);
  print_partitions_at_l13(3);
  // The hook is cleared before the check so that later output no longer lands in diag_text.
  set_p_diag(nullptr);
  // With no minimization running there are no partitions to list, and only the heading with the
  // given number is printed.
  EXPECT_EQ(diag_text, "----------3 partitions--------\n");
}

}  // namespace
