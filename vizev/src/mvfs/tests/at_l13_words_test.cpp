/*
 * Tests the AT_L13 word operations by comparing them with plain references: sorted std::set
 * contents for enumeration, union and intersection, and a recursive walk over the transitions for
 * the accepted language. Many inputs are tries built by of_words from fixed-seed random lists.
 * enumerate goes through the library's iterator, while l13_language reads the transition lists
 * directly and takes an epsilon as an ordinary byte. The later tests cover refusals of unordered
 * and cyclic input and the generic path enumerator over a wrapped automaton.
 */
#include "mvfs/at_l13_words.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_lt113_paths.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;

aut_own of_words(const std::vector<std::string>& list, uint32_t type = 5) {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const std::string& w : list) add_path_tree_atl13(a.get(), 0, w.c_str(), type);
  return a;
}

// The protocol is first, then next with the same automaton until MV_NONE. s is refilled at each
// step, so the word is copied out before the next call.
std::vector<std::string> enumerate(const AT_L13* a) {
  std::vector<std::string> out;
  std::unique_ptr<atl13_path_iter, void (*)(atl13_path_iter*)> it(new_atl13_path_iter(100),
                                                                  free_atl13_path_iter);
  d_string* s = new_d_string(10);
  for (uint32_t v = first_atl13_path_iter(it.get(), a, 0); v != MV_NONE;
       v = next_atl13_path_iter(it.get(), a)) {
    dstring_of_atl13_path_iter(s, it.get(), a);
    out.emplace_back(get_d_string(s));
  }
  free_d_string(s);
  return out;
}

// Every word accepted, by brute force over the transitions (reference).
void accepted(const AT_L13* a, uint32_t s, std::string& prefix, std::set<std::string>& out) {
  if (a->state[s]->type != 0) out.insert(prefix);
  for (const atl13_trans* t = a->state[s]->first; t; t = t->next) {
    // prefix is shared by the recursion levels, so each push is undone after the call. A cycle
    // would recurse without end, so the automaton has to be acyclic.
    prefix.push_back(static_cast<char>(label_atl13_trans(t)));
    accepted(a, arrival_atl13_trans(t), prefix, out);
    prefix.pop_back();
  }
}
std::set<std::string> l13_language(const AT_L13* a) {
  std::set<std::string> out;
  std::string p;
  if (a->nb_states > 0) accepted(a, 0, p, out);
  return out;
}

std::vector<std::string> random_words(uint32_t seed, int n) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string w;
    int len = 1 + rng() % 7;
    for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 5);
    out.push_back(w);
  }
  return out;
}

TEST(AtL13Words, EnumerationAndRanks) {
  aut_own a = of_words({"b", "ab", "a"});
  // The order comes from the sorted transitions, not from insertion, and a word precedes its
  // extensions.
  EXPECT_EQ(enumerate(a.get()), (std::vector<std::string>{"a", "ab", "b"}));
  EXPECT_EQ(count_words_at_l13(a.get()), 3u);

  std::vector<std::string> list = random_words(11, 3000);
  aut_own big = of_words(list);
  std::set<std::string> ref(list.begin(), list.end());
  std::vector<std::string> sorted(ref.begin(), ref.end());
  EXPECT_EQ(enumerate(big.get()), sorted);
  // The entry of the start state, data[0], is the total. Ranks start at 0: for the three words
  // above they would be a = 0, ab = 1, b = 2, and a rank equal to the total is refused.
  d_int* counts = new_d_int(big->nb_states);
  ASSERT_TRUE(count_words_per_state_at_l13(counts, big.get()));
  EXPECT_EQ(static_cast<size_t>(counts->data[0]), sorted.size());
  d_string* w = new_d_string(10);
  for (uint32_t r = 0; r < sorted.size(); ++r) {
    ASSERT_TRUE(word_of_rank_at_l13(w, r, big.get(), counts));
    EXPECT_EQ(get_d_string(w), sorted[r]);
  }
  EXPECT_FALSE(word_of_rank_at_l13(w, static_cast<uint32_t>(sorted.size()), big.get(), counts));
  free_d_string(w);
  free_d_int(counts);
}

TEST(AtL13Words, FinalStartStateEnumeratesTheEmptyWordThenTheRest) {
  // With the empty word accepted, the enumeration gives it first and then
  // every word through the start state's transitions, in rank order.
  aut_own a = of_words({"b", "ab", "a"});
  // Set directly, since add_path_tree_atl13 leaves the type of state 0 alone for an empty word.
  a->state[0]->type = 5;
  EXPECT_EQ(enumerate(a.get()), (std::vector<std::string>{"", "a", "ab", "b"}));
  // A final start state without transitions: the empty word alone.
  aut_own lone = of_words({});
  lone->state[0]->type = 5;
  EXPECT_EQ(enumerate(lone.get()), (std::vector<std::string>{""}));
  // The same holds from any start state.
  std::vector<std::string> list = random_words(13, 400);
  aut_own big = of_words(list);
  big->state[0]->type = 5;
  // The language is read back from big because the list lacks the empty word; std::set sorts it
  // first.
  std::set<std::string> ref = l13_language(big.get());
  EXPECT_EQ(enumerate(big.get()), std::vector<std::string>(ref.begin(), ref.end()));
}

TEST(AtL13Words, EpsilonAndPrefixes) {
  aut_own a = of_words({"a%b", "ax"});
  a->props->epsilon[0] = '%';
  // The % transition is followed but adds no letter, so a%b reads as ab. It still sorts as the
  // byte %, below x.
  EXPECT_EQ(enumerate(a.get()), (std::vector<std::string>{"ab", "ax"}));
  uint32_t n, s;
  // n counts the bytes that could be followed: after the a there is no transition for the newline,
  // so it is 1.
  follow_prefix_at_l13("a\nzz", a.get(), &n, &s);
  EXPECT_EQ(n, 1u);
  follow_prefix_at_l13("qq", a.get(), &n, &s);
  EXPECT_EQ(n, 0u);
}

TEST(AtL13Words, Reverse) {
  aut_own a = of_words({"abc"});
  // With MV_NONE the function picks the epsilon itself. It labels the transition taken before the
  // c, so l13_language shows it as the first byte.
  aut_own r(reverse_at_l13(a.get(), MV_NONE));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->props->epsilon[0], 1u);  // smallest unused byte
  // Built in two parts because in "\x01cba" the c, b and a would be read as more hexadecimal
  // digits.
  std::string expect = std::string(1, '\x01') + "cba";
  EXPECT_EQ(l13_language(r.get()), (std::set<std::string>{expect}));
}

TEST(AtL13Words, UnionEqualsSetUnion) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::vector<std::string> x = random_words(seed, 200), y = random_words(seed + 100, 150);
    aut_own a = of_words(x), b = of_words(y);
    aut_own u(union_at_l13(a.get(), b.get()));
    ASSERT_NE(u, nullptr);
    std::set<std::string> want(x.begin(), x.end());
    want.insert(y.begin(), y.end());
    EXPECT_EQ(l13_language(u.get()), want) << "seed " << seed;
  }
  // The first automaton's type wins.
  aut_own a = of_words({"a"}, 3), b = of_words({"a"}, 4);
  aut_own u(union_at_l13(a.get(), b.get()));
  EXPECT_EQ(lookup_at_l13("a", u.get()), 3u);
  aut_own t1 = of_words({"ab"}), t2 = of_words({"ac"});
  aut_own t(union_at_l13(t1.get(), t2.get()));
  // The start and the state after a are shared, leaving one end state each for ab and ac: 4
  // instead of 3 + 3.
  EXPECT_EQ(t->nb_states, 4u);
}

TEST(AtL13Words, IntersectionEqualsSetIntersection) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::vector<std::string> x = random_words(seed, 300), y = random_words(seed + 50, 300);
    aut_own a = of_words(x), b = of_words(y);
    // Shared words, so that the intersection is not empty.
    for (size_t i = 0; i < 40; ++i) add_path_tree_atl13(b.get(), 0, x[i].c_str(), 5);
    aut_own r(intersect_at_l13(a.get(), b.get()));
    ASSERT_NE(r, nullptr);
    // The reference is derived from the automata, as b now accepts words that are not in y.
    std::set<std::string> lx = l13_language(a.get()), ly = l13_language(b.get()), want;
    for (const std::string& w : lx)
      if (ly.count(w)) want.insert(w);
    EXPECT_EQ(l13_language(r.get()), want) << "seed " << seed;
  }
}

TEST(AtL13Words, UnionRefusesUnorderedLists) {
  vizev_testing::recording_handler rec;
  aut_own a(init_at_l13(4));
  for (int i = 0; i < 2; ++i) add_state_atl13(a.get());
  add_trans_atl13(a.get(), 0, 'a', 1);
  add_trans_atl13(a.get(), 0, 'b', 1);
  // Both transitions arrive at state 1, so exchanging the words changes only the label order: the
  // list now reads b, a. The flag becomes unknown so that the union has to look at the lists
  // itself.
  std::swap(a->state[0]->first->word, a->state[0]->first->next->word);
  a->props->ordered = FSO_UNKNOWN;
  aut_own b = of_words({"x"});
  EXPECT_EQ(union_at_l13(a.get(), b.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "<aut1> should have lexicographically ordered transitions\n"));
  // Sorted lists under an unknown flag are accepted and flagged ordered.
  b->props->ordered = FSO_UNKNOWN;
  aut_own c = of_words({"q"});
  aut_own u(union_at_l13(c.get(), b.get()));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(b->props->ordered, FSO_YES);
}

TEST(AtL13Words, TopologicalCopyAndCycles) {
  std::vector<std::string> list = random_words(5, 500);
  aut_own a = of_words(list);
  // An unreachable state is dropped by the copy.
  add_state_atl13(a.get());
  int acyclic = 0;
  aut_own c(topological_copy_at_l13(nullptr, a.get(), &acyclic));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(acyclic, 1);
  EXPECT_EQ(c->nb_states, a->nb_states - 1);
  uint32_t from, to;
  EXPECT_TRUE(check_topological_order_at_l13(c.get(), &from, &to));
  EXPECT_EQ(l13_language(c.get()), l13_language(a.get()));

  aut_own loop(init_at_l13(4));
  for (int i = 0; i < 2; ++i) add_state_atl13(loop.get());
  add_trans_atl13(loop.get(), 0, 'a', 1);
  add_trans_atl13(loop.get(), 0, 'b', 0);
  EXPECT_FALSE(is_acyclic_at_l13(loop.get()));
  add_trans_atl13(loop.get(), 1, 'c', 1);
  // In a topological order each arrival lies above its source. Both loops break this; the one on
  // state 0 is reported, hence 0 and 0.
  EXPECT_FALSE(check_topological_order_at_l13(loop.get(), &from, &to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 0u);
  {
    vizev_testing::recording_handler rec;
    // 0 is also the count of an automaton without words, so the recorded error is what marks the
    // refusal.
    EXPECT_EQ(count_words_at_l13(loop.get()), 0u);  // refuses instead of looping
    EXPECT_TRUE(rec.saw(MV_ERROR));
  }
}

TEST(AtL13Words, GenericPathEnumerator) {
  aut_own a = of_words({"a", "ab", "abc", "b"});
  FSOBJECT* f = at_l13_fso_wrap(a.get());
  // A capacity of 1 forces the stacks to grow.
  tr_lt113_paths* p = new_tr_lt113_paths(1, f);
  d_string* out = new_d_string(10);
  d_string* scratch = new_d_string(10);
  std::vector<std::string> seen;
  // v is the type of the final state reached, not a state number.
  for (uint32_t v = first_tr_lt113_paths(p, f, 0); v != MV_NONE; v = next_tr_lt113_paths(p, f)) {
    EXPECT_EQ(v, 5u);
    dstring_of_tr_lt113_paths(out, scratch, p, f, ",", ";");
    seen.emplace_back(get_d_string(out));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab", "abc", "b"}));
  // A final start state without transitions has no path.
  aut_own lone(init_at_l13(2));
  add_state_atl13(lone.get());
  lone->state[0]->type = 5;
  FSOBJECT* g = at_l13_fso_wrap(lone.get());
  // p is reused here on another wrapper. The empty path is not reported, whereas atl13_path_iter
  // yields the empty word for such an automaton.
  EXPECT_EQ(first_tr_lt113_paths(p, g, 0), MV_NONE);
  free_fso_surface(&g);
  free_d_string(out);
  free_d_string(scratch);
  free_tr_lt113_paths(p, 0);
  free_fso_surface(&f);
}

}  // namespace
