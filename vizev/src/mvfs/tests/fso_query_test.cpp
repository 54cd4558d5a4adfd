/*
 * Checks the ways of asking an automaton about a text: whole-string lookups, delimited tuples of
 * several bands, prefix matches and searches from each text position. The tests build small
 * automata with the testkit, mostly tries from words() or the loop from a_plus(), and compare the
 * returned final type or match count. Searches write their results into d_int arrays, which list()
 * copies out for comparison. The last tests cover lookup in nondeterministic automata and the
 * building of string objects.
 */
#include "mvfs/fso_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/pair_lset.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;
using query_fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// The cast through uint8_t keeps bytes above 127 in 128..255 instead of sign-extending them into
// huge labels.
uint32_t L(char c) { return static_cast<uint8_t>(c); }

// One path per word from state 0 into a trie (type 5), as an AT_L13 object.
FSOBJECT* words(std::initializer_list<const char*> list) {
  spec sp;
  sp.states = 1;
  // Maps each prefix to its state, so words share their common start and no state gets two arcs on
  // one letter. "ab" and "abc" give states 0 to 3, with 2 and 3 final.
  std::map<std::string, uint32_t> node{{"", 0}};
  for (const char* w : list) {
    std::string prefix;
    for (const char* c = w; *c != 0; ++c) {
      std::string next = prefix + *c;
      if (!node.count(next)) {
        node[next] = sp.states++;
        sp.arcs.push_back({node[prefix], {L(*c)}, node[next]});
      }
      prefix = next;
    }
    sp.finals[node[prefix]] = 5;
  }
  return build_at_l13(sp);
}

// a+ : 0 -a-> 1 (final), 1 -a-> 1.
FSOBJECT* a_plus() {
  spec sp;
  sp.states = 2;
  sp.arcs = {{0, {L('a')}, 1}, {1, {L('a')}, 1}};
  sp.finals = {{1, 5}};
  return build_at_l13(sp);
}

// n must not exceed the entries the last search wrote; what lies behind them may stem from an
// earlier call.
std::vector<int32_t> list(const d_int* d, uint32_t n) {
  return std::vector<int32_t>(d->data, d->data + n);
}

TEST(FsoQuery, LookupStrings) {
  query_fso_own f(words({"ab", "abc"}));
  EXPECT_EQ(lookup_string_fso(f.get(), "ab"), 5u);
  // A missing transition ("abd") and a stop in a state that is not final ("a") give the same
  // MV_NONE.
  EXPECT_EQ(lookup_string_fso(f.get(), "abd"), MV_NONE);
  EXPECT_EQ(lookup_string_fso(f.get(), "a"), MV_NONE);
  EXPECT_EQ(lookup_string_fso(f.get(), ""), MV_NONE);
  // State 1 is the one reached by "a", so "bc" from there completes "abc".
  EXPECT_EQ(lookup_string_from_fso(f.get(), "bc", 1), 5u);
  f->setStateType(f.get(), 0, 9);
  EXPECT_EQ(lookup_string_fso(f.get(), ""), 9u);
  // 99 bytes stay on the stack, 100 use a block: same answers.
  query_fso_own a(a_plus());
  EXPECT_EQ(lookup_string_fso(a.get(), std::string(99, 'a').c_str()), 5u);
  EXPECT_EQ(lookup_string_fso(a.get(), std::string(100, 'a').c_str()), 5u);
  EXPECT_EQ(lookup_string_fso(a.get(), (std::string(100, 'a') + "b").c_str()), MV_NONE);
}

TEST(FsoQuery, IsinNumMultiBand) {
  spec sp;
  sp.bands = 2;
  sp.states = 3;
  // Both arcs carry 'a' in band 0, so only the label of band 1 decides between state 1, not final,
  // and state 2.
  sp.arcs = {{0, {L('a'), L('x')}, 1}, {0, {L('a'), L('y')}, 2}};
  sp.finals = {{2, 7}};
  query_fso_own f(build_test_kind(sp));
  // A query is a flat run of labels, one per band for each step, closed by MV_END.
  const uint32_t ay[] = {L('a'), L('y'), MV_END};
  const uint32_t ax[] = {L('a'), L('x'), MV_END};
  EXPECT_EQ(isin_num_fso(f.get(), ay), 7u);
  EXPECT_EQ(isin_num_fso(f.get(), ax), MV_NONE);
  // ay + 2 points at MV_END: nothing is consumed and the answer is the type of the start state 2
  // itself.
  EXPECT_EQ(isin_num_from_fso(f.get(), ay + 2, 2), 7u);
}

TEST(FsoQuery, IsinDetDelimitedTuples) {
  hash_string* table = new_hash_string(101, 0);
  alph_o* strings = new_alph_o_of_hash_string(table);
  const uint32_t ab = find_or_add_alph_o(strings, "ab");
  const uint32_t c = find_or_add_alph_o(strings, "c");
  spec sp;
  sp.bands = 2;
  sp.states = 3;
  sp.arcs = {{0, {ab, c}, 1}, {1, {c, ab}, 2}};
  sp.finals = {{1, 4}, {2, 6}};
  query_fso_own f(build_test_kind(sp));
  // Both bands now share the string alphabet, so its count rises once per slot. The old alphabet
  // is released before its pointer is overwritten.
  for (alph_o*& a : tk(f.get())->alphs) {
    release_alph_o(a, 0);
    a = strings;
    ++strings->refcount;
  }
  char one[] = "ab,c";
  char two[] = "ab,c;c,ab";
  char missing[] = "ab,zz";
  uint32_t buffer[16];
  EXPECT_EQ(isin_det_fso(one, f.get(), ',', ';', nullptr), 4u);
  EXPECT_STREQ(one, "ab,c") << "the text is restored";
  // ',' parts the bands and ';' the steps: (ab, c) leads from 0 to 1 and (c, ab) from 1 to 2,
  // whose type is 6. The buffer receives the four labels and then MV_END.
  EXPECT_EQ(isin_det_fso(two, f.get(), ',', ';', buffer), 6u);
  EXPECT_EQ(buffer[0], ab);
  EXPECT_EQ(buffer[4], MV_END);
  // "zz" is not in the alphabet, which counts as no match.
  EXPECT_EQ(isin_det_fso(missing, f.get(), ',', ';', nullptr), MV_NONE);
  // AT_L13 answers directly.
  query_fso_own w(words({"ab"}));
  char text[] = "ab";
  EXPECT_EQ(isin_det_fso(text, w.get(), ',', ';', nullptr), 5u);
}

TEST(FsoQuery, MatchPrefixes) {
  query_fso_own f(words({"a", "abc"}));
  d_int_own pos(new_d_int(4)), types(new_d_int(4));
  EXPECT_EQ(match_prefixes_fso(pos.get(), types.get(), f.get(), "abcd", 4), 2u);
  // Positions are prefix lengths, that is, exclusive ends: "a" gives 1 and "abc" gives 3.
  EXPECT_EQ(list(pos.get(), 2), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(list(types.get(), 2), (std::vector<int32_t>{5, 5}));
  // The length argument cuts the text to "ab", which leaves only the prefix "a".
  EXPECT_EQ(match_prefixes_fso(pos.get(), types.get(), f.get(), "abc", 2), 1u);
}

TEST(FsoQuery, AnchoredModes) {
  query_fso_own f(a_plus());
  d_int_own pos(new_d_int(4)), types(new_d_int(4));
  struct row {
    int mode;
    std::vector<int32_t> expected;
  } rows[] = {
      {0, {0, 2, 1, 2, 2, 2}},
      {1, {0, 0, 0, 1, 0, 2, 1, 1, 1, 2, 2, 2}},
      {2, {0, 0, 1, 1, 2, 2}},
  };
  for (const row& r : rows) {
    uint32_t n = apply_anchored_fso(pos.get(), types.get(), "aaa", f.get(), r.mode);
    // The return value counts matches, and each takes two entries in pos.
    EXPECT_EQ(n * 2, r.expected.size()) << "mode " << r.mode;
    EXPECT_EQ(list(pos.get(), n * 2), r.expected) << "mode " << r.mode;
    EXPECT_EQ(types->data[0], 5);
  }
  EXPECT_EQ(apply_anchored_positions_fso(pos.get(), "baab", f.get(), 0), 2u);
  EXPECT_EQ(list(pos.get(), 4), (std::vector<int32_t>{1, 2, 2, 2}));
  EXPECT_EQ(apply_anchored_lower_fso(pos.get(), "AA", f.get(), 0), 2u);
  EXPECT_EQ(apply_anchored_lower_typed_fso(pos.get(), types.get(), "bA", f.get(), 2), 1u);
  EXPECT_EQ(list(pos.get(), 2), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(apply_anchored_fso(pos.get(), types.get(), "aaa", nullptr, 0), 0u);
}

TEST(FsoQuery, StartAnchor) {
  // 2 a+ : matches only from the start of the text.
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {2}, 1}, {1, {L('a')}, 2}, {2, {L('a')}, 2}};
  sp.finals = {{2, 5}};
  query_fso_own f(build_at_l13(sp));
  f->props(f.get())->start_anchor = 1;
  d_int_own pos(new_d_int(4));
  // Without label 2 the "a" at position 1 would match as well. The label takes up no text, so the
  // match still begins at 0.
  EXPECT_EQ(apply_anchored_positions_fso(pos.get(), "aab", f.get(), 0), 1u);
  EXPECT_EQ(list(pos.get(), 2), (std::vector<int32_t>{0, 1}));
}

TEST(FsoQuery, Groups) {
  // 17 a 18 b : the group is the "a".
  spec sp;
  sp.states = 5;
  sp.arcs = {{0, {17}, 1}, {1, {L('a')}, 2}, {2, {18}, 3}, {3, {L('b')}, 4}};
  sp.finals = {{4, 5}};
  query_fso_own f(build_at_l13(sp));
  d_int_own pos(new_d_int(4)), types(new_d_int(4)), counts(new_d_int(4));
  d_int2* groups = new_d_int2(4);
  EXPECT_EQ(
      apply_anchored_groups_fso(pos.get(), types.get(), counts.get(), groups, "xab", f.get(), 0),
      1u);
  // Labels 17 and 18 consume no text: "ab" spans 1 to 2 in "xab", and the one group covers
  // position 1 only, stored as an inclusive start and end.
  EXPECT_EQ(list(pos.get(), 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(counts->data[0], 1);
  EXPECT_EQ(get_d_int2(groups, 0, 0), 1);
  EXPECT_EQ(get_d_int2(groups, 0, 1), 1);
  free_d_int2(groups);
  // Without group marks handling the plain search finds nothing.
  EXPECT_EQ(apply_anchored_fso(pos.get(), types.get(), "xab", f.get(), 0), 0u);
}

}  // namespace

namespace {

TEST(FsoQuery, NonDeterministicLookupThroughAStringObject) {
  spec sp;
  sp.states = 4;
  sp.arcs = {{0, {L('a')}, 1}, {0, {L('a')}, 2}, {2, {L('b')}, 3}};
  // Type 0 means not final, so state 1 is a dead end and "ab" is found only by also trying the
  // second 'a' arc.
  sp.finals = {{3, 5}, {1, 0}};
  query_fso_own f(build_at_l13(sp));
  f->props(f.get())->deterministic = FSO_NO;
  char ab[] = "ab", aa[] = "aa";
  EXPECT_EQ(isin_fso(ab, f.get(), ',', ';', nullptr), 5u);
  EXPECT_EQ(isin_fso(aa, f.get(), ',', ';', nullptr), MV_NONE);
  pair_lset* pairs = new_pair_lset(16);
  uint32_t buffer[8];
  EXPECT_EQ(isin_undet_fso(ab, f.get(), ',', ';', buffer, pairs), 5u);
  EXPECT_EQ(buffer[0], L('a'));
  EXPECT_EQ(buffer[2], MV_END);
  free_pair_lset(pairs);
  // Deterministic unknown (3) takes the deterministic path: the AT_L13
  // direct lookup follows the first 'a' only.
  f->props(f.get())->deterministic = FSO_UNKNOWN;
  EXPECT_EQ(isin_fso(ab, f.get(), ',', ';', nullptr), MV_NONE);
}

TEST(FsoQuery, StringObjects) {
  alph_o* chars = new_alp_ascii_alph_o('0');
  FSOBJECT* s = string_to_fso_buff(nullptr, "abc", 0, 0, 1, &chars);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nb_states, 4u);
  EXPECT_EQ(s->stateType(s, 3), 1u);
  // Passing the earlier object back rebuilds it for the new text: two letters need three states,
  // and nothing of "abc" is left.
  s = string_to_fso_buff(s, "xy", 0, 0, 1, &chars);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nb_states, 3u);
  query_fso_own other(a_plus());
  vizev_testing::recording_handler rec;
  EXPECT_EQ(string_to_fso_buff(other.get(), "a", 0, 0, 1, &chars), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "The fso in string_to_fso_buff has to be of type STR_FSO"));
  s->destroy(s);
  hash_string* table = new_hash_string(101, 0);
  alph_o* strings = new_alph_o_of_hash_string(table);
  find_or_add_alph_o(strings, "ab");
  alph_o* two[] = {strings, strings};
  FSOBJECT* t = build_str_fso_from_text(nullptr, "ab,ab;ab,ab", ',', ';', 2, two);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->nb_states, 3u);
  t->destroy(t);
  // An unknown word makes the build return null, so there is no object to destroy.
  EXPECT_EQ(build_str_fso_from_text(nullptr, "ab,zz", ',', ';', 2, two), nullptr);
  release_alph_o(strings, 0);
  release_alph_o(chars, 0);
}

}  // namespace
