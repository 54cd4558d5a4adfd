/*
 * Exercises the operations that edit, copy, test and convert automata through the FSOBJECT
 * interface. Most tests build a source from a spec, apply one operation and compare the outcome
 * with an independently computed reference: a renamed spec, a plain recursion, a mirrored word or
 * a hand-traced transition list. Languages are compared by running all short words, since state
 * numbers may differ where the accepted words do not. Alphabet cases swap a fake dictionary into a
 * test object for the length of one call, and the conversion tests use scratch directories to see
 * that no work file stays behind.
 */
#include "mvfs/fso_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;

// Going through uint8_t keeps labels within 0 to 255 even where char is signed.
uint32_t edit_label(char c) { return static_cast<uint8_t>(c); }

// The (label, arrival) list of one state, in walking order.
std::vector<std::pair<uint32_t, uint32_t>> arcs_of(FSOBJECT* f, uint32_t s) {
  // Order and duplicates are kept, so callers that do not care about order turn the result into a
  // set first.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  fso_trans_buf* b = f->getTransX(f);
  for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t))
    out.emplace_back(f->labelX(f, t, 0), f->arrStateX(f, t));
  f->freeTransX(f, b);
  return out;
}

// One-band path text terminated by FSO_END.
std::vector<uint32_t> path(const std::string& s) {
  // An empty text gives just FSO_END, which is the path that stops at its start state. The
  // returned vector must outlive the call that reads it; a temporary passed with data() lives
  // until the end of that full expression.
  std::vector<uint32_t> v;
  for (char c : s) v.push_back(edit_label(c));
  v.push_back(FSO_END);
  return v;
}

TEST(FsoEdit, CopyIntoFsoReproducesSourceAndClearsTarget) {
  std::mt19937 rng(base_seed());
  for (int round = 0; round < 30; ++round) {
    spec sp = random_spec(rng, {edit_label('a'), edit_label('b'), edit_label('c')}, round % 2 == 0,
                          {1, 2});
    fso_own src(build_at_l13(sp));
    // The target starts with states, transitions and a final type of its own. Anything left of
    // them would show up in the text dump compared below.
    spec junk;
    junk.states = 3;
    junk.arcs = {{0, {edit_label('z')}, 2}, {2, {edit_label('y')}, 1}};
    junk.finals = {{1, 9}};
    fso_own dst(build_at_l13(junk));
    copy_into_fso(dst.get(), src.get());
    EXPECT_EQ(fsif(dst.get()), fsif(src.get())) << "seed round " << round;
    EXPECT_EQ(epsilon_of_band_fso(dst.get(), 0), sp.epsilon);
    EXPECT_EQ(dst->props(dst.get())->has_epsilon, src->props(src.get())->has_epsilon);
  }
}

TEST(FsoEdit, CopyIntoFsoAcrossKinds) {
  spec sp;
  sp.bands = 2;
  sp.states = 3;
  // State 0's second transition is listed after state 1's, so the source does not receive its
  // transitions grouped by departure state.
  sp.arcs = {{0, {edit_label('a'), edit_label('x')}, 1},
             {1, {edit_label('b'), edit_label('y')}, 2},
             {0, {edit_label('c'), edit_label('z')}, 2}};
  sp.finals = {{2, 4}};
  fso_own src(build_test_kind(sp));
  fso_own dst(new_test_kind(2));
  copy_into_fso(dst.get(), src.get());
  ASSERT_EQ(dst->nb_states, 3u);
  for (const word& w : all_words({{edit_label('a'), edit_label('x')},
                                  {edit_label('b'), edit_label('y')},
                                  {edit_label('c'), edit_label('z')}},
                                 3))
    EXPECT_EQ(run(dst.get(), w), run(src.get(), w)) << show(w);
}

TEST(FsoEdit, EpsilonOfBandAndCopyEpsilon) {
  fso_own a(new_test_kind(2));
  fso_own b(new_test_kind(1));
  a->props(a.get())->epsilon[1] = 77;
  EXPECT_EQ(epsilon_of_band_fso(a.get(), 1), 77u);
  EXPECT_EQ(epsilon_of_band_fso(a.get(), 0), MV_NONE);
  // A band number beyond the two bands answers MV_NONE, the same as a band that has no epsilon.
  EXPECT_EQ(epsilon_of_band_fso(a.get(), 5), MV_NONE);
  // Source and target bands are numbered independently: band 1 of a fills band 0 of b, although b
  // has no band 1.
  copy_epsilon_fso(b.get(), 0, a.get(), 1);
  EXPECT_EQ(epsilon_of_band_fso(b.get(), 0), 77u);
}

TEST(FsoEdit, ReplaceLabelMatchesRenamedLanguage) {
  // The offset gives this test a random stream of its own, while one base seed still reproduces
  // the whole run.
  std::mt19937 rng(base_seed() + 1);
  for (int round = 0; round < 20; ++round) {
    spec sp = random_spec(rng, {edit_label('a'), edit_label('b'), edit_label('c')}, false, {1});
    spec renamed = sp;
    // The reference is renamed in the spec before building. The random letters do not include d,
    // so a d that is accepted can only come from a former b.
    for (arc& a : renamed.arcs)
      if (a.labels[0] == edit_label('b')) a.labels[0] = edit_label('d');
    fso_own f(build_test_kind(sp));
    fso_own ref(build_test_kind(renamed));
    replace_label_fso(f.get(), edit_label('b'), edit_label('d'), 0);
    for (const word& w :
         all_words({{edit_label('a')}, {edit_label('b')}, {edit_label('c')}, {edit_label('d')}}, 3))
      EXPECT_EQ(accepts(f.get(), w), accepts(ref.get(), w)) << show(w);
  }
}

TEST(FsoEdit, DeleteLabelTransitions) {
  struct row {
    std::string labels;  // transitions of state 0, in order, all to state 1
    std::string left;    // what remains
  };
  // The rows put x at the front, at the end, between kept labels, in runs and nowhere. A walk that
  // skips the transition after a deleted one would leave an x behind in the runs.
  const row rows[] = {
      {"xxx", ""},      {"abx", "ab"},  {"xab", "ab"}, {"axbx", "ab"},
      {"xaxxbx", "ab"}, {"abc", "abc"}, {"", ""},
  };
  for (const row& r : rows) {
    fso_own f(new_test_kind(1));
    // The transitions have to stay in the order of the row, otherwise axbx and xaxxbx would not
    // test different positions.
    tk(f.get())->sorted_insert = false;
    f->addState(f.get());
    f->addState(f.get());
    for (char c : r.labels) {
      uint32_t l = edit_label(c);
      f->addTrans(f.get(), 0, &l, 1);
    }
    delete_label_trans_fso(f.get(), 0, edit_label('x'), 0);
    std::string left;
    for (auto [l, to] : arcs_of(f.get(), 0)) left += static_cast<char>(l);
    EXPECT_EQ(left, r.left) << r.labels;
  }
}

TEST(FsoEdit, AddPathBuildsTrieAndPrefixOnlySetsType) {
  fso_own f(new_test_kind(1));
  EXPECT_EQ(f->nb_states, 0u);
  // The object has no states yet, so the call also creates the start state: 0, then one state for
  // each of a, b and c, which makes 4 states with the path ending at 3.
  const uint32_t end_abc = add_path_fso(f.get(), 0, path("abc").data(), 1);
  EXPECT_EQ(f->nb_states, 4u);
  EXPECT_EQ(end_abc, 3u);
  const uint32_t end_ab = add_path_fso(f.get(), 0, path("ab").data(), 2);
  EXPECT_EQ(f->nb_states, 4u);  // prefix: no new state
  EXPECT_EQ(end_ab, 2u);
  // The path shares a and b with the first one and branches at state 2, so only one state is
  // added.
  add_path_fso(f.get(), 0, path("abd").data(), 3);
  EXPECT_EQ(f->nb_states, 5u);
  // An empty path ends where it starts, so it only gives state 0 the type 5.
  add_path_fso(f.get(), 0, path("").data(), 5);
  EXPECT_EQ(f->stateType(f.get(), 0), 5u);
  EXPECT_EQ(f->props(f.get())->tree, FSO_YES);
  EXPECT_EQ(run(f.get(), {{edit_label('a')}, {edit_label('b')}, {edit_label('c')}}),
            std::set<uint32_t>{1});
  EXPECT_EQ(run(f.get(), {{edit_label('a')}, {edit_label('b')}}), std::set<uint32_t>{2});
  EXPECT_EQ(run(f.get(), {{edit_label('a')}, {edit_label('b')}, {edit_label('d')}}),
            std::set<uint32_t>{3});
  // State 1 lies on all three paths but ends none of them, so it has no final type.
  EXPECT_FALSE(accepts(f.get(), {{edit_label('a')}}));
  EXPECT_EQ(is_tree_fso(f.get()), 1);
  EXPECT_EQ(is_deterministic_fso(f.get(), nullptr), 1);
  // A start state that does not exist changes nothing.
  EXPECT_EQ(add_path_fso(f.get(), 40, path("q").data(), 1), FSO_NONE);
  // The path from the nonexistent state 40 must not leave a new state behind.
  EXPECT_EQ(f->nb_states, 5u);
}

// Kinds answer addState with the new number of states: paths added to an
// AT_L13 through the object interface reach the states that were added.
TEST(FsoEdit, AddPathOnARealKindEndsAtTheAddedStates) {
  // The test keeps both the raw AT_L13 and its wrapper: paths go in through the wrapper, and
  // lookups read the raw object directly.
  AT_L13* a = init_at_l13(8);
  FSOBJECT* f = at_l13_fso_wrap(a);
  for (const char* w : {"cab", "ca", "dog"}) {
    std::vector<uint32_t> p;
    for (const char* c = w; *c != '\0'; ++c) p.push_back(static_cast<uint8_t>(*c));
    p.push_back(FSO_END);
    p.push_back(0);
    const uint32_t end = add_path_fso(f, 0, p.data(), 7);
    // Taking the answer of addState for the index of the new state would be one too high. The path
    // would then end at nb_states, which is not a state.
    EXPECT_LT(end, a->nb_states) << w;
    EXPECT_EQ(lookup_at_l13(w, a), 7u) << w;
  }
  EXPECT_EQ(lookup_at_l13("c", a), MV_NONE);
  // The wrapper is what gets released here; the raw object has no separate free and must not be
  // used afterwards.
  free_fso(f);
}

TEST(FsoEdit, AddPathTwoBands) {
  fso_own f(new_test_kind(2));
  // Labels are interleaved, one per band for each step: (a,x), then (b,y). FSO_END stands in the
  // band-0 place of the step that ends the path, and the 0 fills the other band.
  const uint32_t p1[] = {edit_label('a'), edit_label('x'), edit_label('b'),
                         edit_label('y'), FSO_END,         0};
  const uint32_t p2[] = {edit_label('a'), edit_label('x'), edit_label('b'),
                         edit_label('z'), FSO_END,         0};
  add_path_fso(f.get(), 0, p1, 1);
  add_path_fso(f.get(), 0, p2, 2);
  // The four states are the start, the one reached by (a,x), and one each for (b,y) and (b,z).
  EXPECT_EQ(f->nb_states, 4u);  // shares the (a,x) step only
  EXPECT_EQ(run(f.get(), {{edit_label('a'), edit_label('x')}, {edit_label('b'), edit_label('z')}}),
            std::set<uint32_t>{2});
}

TEST(FsoEdit, StructuralTests) {
  struct row {
    std::vector<arc> arcs;
    int deterministic;
    // The state at which determinism breaks, compared only in rows where deterministic is 0.
    uint32_t bad_state;
    int tree;
  };
  // The two properties are independent: the fourth row is a tree with two b transitions at one
  // state, while the join and the loops are deterministic but no trees.
  const row rows[] = {
      {{{0, {edit_label('a')}, 1}, {0, {edit_label('b')}, 2}, {1, {edit_label('a')}, 3}}, 1, 0, 1},
      {{{0, {edit_label('a')}, 1}, {1, {edit_label('a')}, 0}}, 1, 0, 0},  // back to state 0
      {{{0, {edit_label('a')}, 1},
        {0, {edit_label('b')}, 2},
        {1, {edit_label('a')}, 3},
        {2, {edit_label('a')}, 3}},
       1,
       0,
       0},  // join
      {{{0, {edit_label('a')}, 1}, {1, {edit_label('b')}, 2}, {1, {edit_label('b')}, 3}},
       0,
       1,
       1},                                                                // two b's at state 1
      {{{0, {edit_label('a')}, 1}, {1, {edit_label('b')}, 1}}, 1, 0, 0},  // loop
  };
  for (size_t k = 0; k < std::size(rows); ++k) {
    spec sp;
    sp.states = 4;
    sp.arcs = rows[k].arcs;
    fso_own f(build_at_l13(sp));
    // 99 is not one of the four states, so a call that fails to report the offending state is
    // noticed.
    uint32_t bad = 99;
    EXPECT_EQ(is_deterministic_fso(f.get(), &bad), rows[k].deterministic) << k;
    if (rows[k].deterministic == 0) {
      EXPECT_EQ(bad, rows[k].bad_state) << k;
    }
    EXPECT_EQ(is_tree_fso(f.get()), rows[k].tree) << k;
  }
}

TEST(FsoEdit, CountPathsAgainstRecursion) {
  std::mt19937 rng(base_seed() + 2);
  for (int round = 0; round < 30; ++round) {
    spec sp;
    sp.states = 1 + rng() % 7;
    for (uint32_t k = 0, n = rng() % 14; k < n; ++k) {
      uint32_t from = rng() % sp.states;
      // The last state has no later state to go to, and the modulus on the next line would be zero
      // for it.
      if (from + 1 >= sp.states) continue;
      // Transitions lead only to higher states, which rules out cycles. With 5 states and from 2,
      // the arrival is 3 + rng() % 2, so 3 or 4.
      uint32_t to = from + 1 + rng() % (sp.states - from - 1);
      sp.arcs.push_back({from, {edit_label("abc"[rng() % 3])}, to});
    }
    for (uint32_t s = 0; s < sp.states; ++s)
      if (rng() % 2 == 0) sp.finals[s] = 1;
    fso_own f(build_test_kind(sp));
    // Counts the paths from s to a final state. The empty path counts when s is final, and
    // parallel transitions count separately. The recursion ends because the graph has no cycles.
    std::function<int32_t(uint32_t)> paths = [&](uint32_t s) {
      int32_t n = sp.finals.count(s) ? 1 : 0;
      for (const arc& a : sp.arcs)
        if (a.from == s) n += paths(a.to);
      return n;
    };
    // The array starts with room for one entry, while up to seven states are counted, so the call
    // has to enlarge it.
    d_int_own counts(new_d_int(1));
    ASSERT_EQ(count_paths_fso(counts.get(), f.get()), 1);
    for (uint32_t s = 0; s < sp.states; ++s) EXPECT_EQ(counts->data[s], paths(s)) << s;
  }
}

TEST(FsoEdit, CountPathsOnCycleStopsAndMarksStates) {
  spec sp;
  sp.states = 4;
  sp.arcs = {{0, {edit_label('a')}, 1},
             {1, {edit_label('b')}, 2},
             {2, {edit_label('c')}, 1},
             {0, {edit_label('d')}, 3}};
  sp.finals = {{3, 1}};
  fso_own f(build_at_l13(sp));
  d_int_own counts(new_d_int(1));
  EXPECT_EQ(count_paths_fso(counts.get(), f.get()), 0);
  // State 3 lies outside the cycle and keeps its proper count of 1. State 0 is not on the cycle
  // either, but it leads into it, so it is marked -1 like states 1 and 2.
  EXPECT_EQ(counts->data[3], 1);
  EXPECT_EQ(counts->data[0], -1);
  EXPECT_EQ(counts->data[1], -1);
  EXPECT_EQ(counts->data[2], -1);
}

// A STRING-dictionary alphabet over a vector of texts (tag only; lookups).
struct fake_strings {
  alph_o a{};
  std::vector<std::string> texts;
  fake_strings() {
    a.tag = ALPH_TAG_STRING_DIC;
    // The callbacks find the texts through this pointer. A copied or moved fake_strings would
    // still point at the old object, so instances must stay where they were constructed.
    a.impl = this;
    // A lambda without captures converts to the plain function pointer this slot needs. The id of
    // a text is its index in the vector, and an unknown text gives MV_NONE.
    a.find = [](alph_o* x, const char* t) -> uint32_t {
      auto& v = static_cast<fake_strings*>(x->impl)->texts;
      for (size_t k = 0; k < v.size(); ++k)
        if (v[k] == t) return static_cast<uint32_t>(k);
      return MV_NONE;
    };
    // A known text keeps its id; a new one is appended and gets the last index, so ids handed out
    // earlier stay valid.
    a.find_or_add = [](alph_o* x, const char* t) -> uint32_t {
      uint32_t id = x->find(x, t);
      if (id != MV_NONE) return id;
      auto& v = static_cast<fake_strings*>(x->impl)->texts;
      v.push_back(t);
      return static_cast<uint32_t>(v.size() - 1);
    };
  }
};

// Runs body on a one-band test object whose band alphabet is `a`.
void with_alphabet(FSOBJECT* f, alph_o* a, const std::function<void()>& body) {
  // The alphabet passed in belongs to the caller, often on its stack. The object's own alphabet
  // must be back in place before the object is freed, so body has to return normally.
  alph_o* saved = tk(f)->alphs[0];
  tk(f)->alphs[0] = a;
  body();
  tk(f)->alphs[0] = saved;
}

TEST(FsoEditEpsilon, StringBandTakesFirstFreeCandidate) {
  struct row {
    std::vector<std::string> held;
    std::string chosen;
  };
  // Each row takes one more candidate, which shows the order in which they are tried: E, <E>, then
  // < followed by a growing run of question marks. The unrelated x in the last row changes
  // nothing.
  const row rows[] = {
      {{}, "E"},
      {{"E"}, "<E>"},
      {{"E", "<E>"}, "<?"},
      {{"E", "<E>", "<?", "x"}, "<??"},
  };
  for (const row& r : rows) {
    fake_strings fs;
    fs.texts = r.held;
    fso_own f(new_test_kind(1));
    with_alphabet(f.get(), &fs.a, [&] { create_epsilon_if_absent_fso(f.get(), 0); });
    const uint32_t eps = epsilon_of_band_fso(f.get(), 0);
    // Stops before the index below is used if no valid id was stored.
    ASSERT_LT(eps, fs.texts.size());
    EXPECT_EQ(fs.texts[eps], r.chosen);
    EXPECT_EQ(f->props(f.get())->has_epsilon, FSO_YES);
  }
}

TEST(FsoEditEpsilon, StringBandWarnsAfterHundredTakenCandidates) {
  vizev_testing::recording_handler rec;
  fake_strings fs;
  fs.texts = {"E", "<E>"};
  // Adds the candidates with 1 to 99 question marks to the two already there, 101 texts in all.
  // The first free candidate therefore has 100 question marks.
  for (std::string q = "<?"; fs.texts.size() < 101; q += '?') fs.texts.push_back(q);
  fso_own f(new_test_kind(1));
  with_alphabet(f.get(), &fs.a, [&] { create_epsilon_if_absent_fso(f.get(), 0); });
  EXPECT_EQ(fs.texts[epsilon_of_band_fso(f.get(), 0)], "<" + std::string(100, '?'));
  // 101 candidates are taken: the warning comes before the 101st and the 102nd.
  EXPECT_EQ(rec.count(1), 2u);
  EXPECT_TRUE(
      rec.saw(1, "I can't find a default symbol shorter than 100 -- something is wrong.\n"));
}

TEST(FsoEditEpsilon, CharBandTakesSmallestUnusedByte) {
  struct row {
    std::vector<uint32_t> labels;
    uint32_t chosen;
  };
  std::vector<uint32_t> all;
  for (uint32_t v = 0; v < 256; ++v) all.push_back(v);
  // Holds 0 to 253 and then 255, so 254 is the single free byte and must be found without a
  // warning.
  std::vector<uint32_t> all_but_254(all.begin(), all.begin() + 254);
  all_but_254.push_back(255);
  const row rows[] = {{{edit_label('a'), edit_label('b')}, 0},
                      {{0, 1, edit_label('a')}, 2},
                      {all_but_254, 254},
                      {all, 255}};
  for (const row& r : rows) {
    vizev_testing::recording_handler rec;
    fso_own f(new_test_kind(2));
    f->addState(f.get());
    for (uint32_t l : r.labels) {
      // Band 1 carries z on every transition, whatever band 0 holds.
      const uint32_t ls[2] = {l, edit_label('z')};
      f->addTrans(f.get(), 0, ls, 0);
    }
    // FSO_NONE in place of a band number asks for an epsilon in all bands.
    create_epsilon_if_absent_fso(f.get(), FSO_NONE);
    EXPECT_EQ(epsilon_of_band_fso(f.get(), 0), r.chosen);
    // Both bands get the same symbol. In the second row band 1 uses only z, yet it receives 2 and
    // not 0, because bytes used in band 0 count as well.
    EXPECT_EQ(epsilon_of_band_fso(f.get(), 1), r.chosen);
    // With all 256 bytes in use the choice falls back to 255 and one warning is given for the
    // whole call, not one for each band.
    EXPECT_EQ(rec.count(1), r.chosen == 255 ? 1u : 0u);
  }
}

TEST(FsoEditEpsilon, ExistingEpsilonKeptAndUnknownKindRefused) {
  fso_own f(new_test_kind(2));
  f->props(f.get())->epsilon[1] = 42;
  create_epsilon_if_absent_fso(f.get(), 1);
  // The epsilon already set stays, but has_epsilon is still switched to FSO_YES.
  EXPECT_EQ(epsilon_of_band_fso(f.get(), 1), 42u);
  EXPECT_EQ(f->props(f.get())->has_epsilon, FSO_YES);

  vizev_testing::recording_handler rec;
  fso_own g(new_test_kind(1));
  alph_o other{};
  // An integer alphabet is neither a byte alphabet nor a string dictionary, so no candidate can be
  // formed: an error is raised and the band keeps MV_NONE.
  other.tag = ALPH_TAG_INT;
  with_alphabet(g.get(), &other, [&] { create_epsilon_if_absent_fso(g.get(), 0); });
  EXPECT_TRUE(rec.saw(0, "Unknown alphabet type.\n"));
  EXPECT_EQ(epsilon_of_band_fso(g.get(), 0), MV_NONE);
}

TEST(FsoEditEpsilon, SetEpsilonTextAddsSymbol) {
  fake_strings fs;
  fs.texts = {"a"};
  fso_own f(new_test_kind(1));
  with_alphabet(f.get(), &fs.a, [&] { set_epsilon_text_fso(f.get(), 0, "<eps>"); });
  // The dictionary held only a with id 0, so the new text gets id 1 and that id becomes the
  // epsilon.
  EXPECT_EQ(epsilon_of_band_fso(f.get(), 0), 1u);
  EXPECT_EQ(fs.texts.back(), "<eps>");
}

spec three_band_spec() {
  spec sp;
  sp.bands = 3;
  sp.states = 3;
  // Each band has its own symbols: letters from a, digits, or letters from x. A band that ends up
  // in the wrong place is therefore visible in the labels. The last transition returns to state 0
  // and makes longer words possible.
  sp.arcs = {{0, {edit_label('a'), edit_label('x'), edit_label('1')}, 1},
             {1, {edit_label('b'), edit_label('y'), edit_label('2')}, 2},
             {0, {edit_label('c'), edit_label('z'), edit_label('3')}, 2},
             {2, {edit_label('a'), edit_label('y'), edit_label('3')}, 0}};
  sp.finals = {{2, 7}};
  return sp;
}

std::vector<std::vector<uint32_t>> three_band_letters() {
  // These are the label vectors of the four transitions, so the words built from them can be
  // accepted as well as rejected.
  return {{edit_label('a'), edit_label('x'), edit_label('1')},
          {edit_label('b'), edit_label('y'), edit_label('2')},
          {edit_label('c'), edit_label('z'), edit_label('3')},
          {edit_label('a'), edit_label('y'), edit_label('3')}};
}

// The word with each step's labels taken from bands[i].
word pick(const word& w, const std::vector<uint32_t>& bands) {
  // With bands {2,1,0} the step (a,x,1) becomes (1,x,a). The list sets both which bands are kept
  // and their new order.
  word out;
  for (const auto& step : w) {
    std::vector<uint32_t> v;
    for (uint32_t b : bands) v.push_back(step[b]);
    out.push_back(v);
  }
  return out;
}

TEST(FsoEditBands, SwapBandsKeepsLanguagePermuted) {
  fso_own f(build_test_kind(three_band_spec()));
  fso_own g(swb_fso(f.get(), 0, 2));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->spaceDim(g.get()), 3u);
  EXPECT_EQ(g->nb_states, 3u);
  for (const word& w : all_words(three_band_letters(), 4)) {
    // Comparing the sets of final types also covers rejected words, for which both sides have to
    // be empty.
    EXPECT_EQ(run(g.get(), pick(w, {2, 1, 0})), run(f.get(), w)) << show(w);
  }
}

TEST(FsoEditBands, SwapBandsRefusesBandBeyondObject) {
  vizev_testing::recording_handler rec;
  spec sp;
  sp.bands = 2;
  fso_own f(build_test_kind(sp));
  // Bands count from 0, so 2 is the first invalid number for a two-band object. The refusal
  // returns null and reports which of the two arguments was out of range.
  EXPECT_EQ(swb_fso(f.get(), 0, 2), nullptr);
  EXPECT_TRUE(
      rec.saw(0, "Argument for second band is 2, but <fso> only has 2 bands (dimensions)\n"));
  EXPECT_EQ(swb_fso(f.get(), 5, 1), nullptr);
  EXPECT_TRUE(
      rec.saw(0, "Argument for first band is 5, but <fso> only has 2 bands (dimensions)\n"));
}

TEST(FsoEditBands, SelectBands) {
  fso_own f(build_test_kind(three_band_spec()));
  // The epsilon of source band 2 has to move with its band: in the selection {2,0} it must be
  // found at band 0 of the result.
  f->props(f.get())->epsilon[2] = edit_label('~');
  // The source does contain a cycle, through state 2 back to 0, and the flag has to be carried
  // over to each selection.
  f->props(f.get())->acyclic = FSO_NO;
  const std::vector<std::vector<uint32_t>> selections = {{2, 0}, {1}, {0, 1, 2}};
  for (const auto& sel : selections) {
    fso_own g(select_bands_fso(f.get(), static_cast<uint32_t>(sel.size()), sel.data()));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->spaceDim(g.get()), sel.size());
    EXPECT_EQ(g->props(g.get())->acyclic, FSO_NO);
    if (sel[0] == 2) {
      EXPECT_EQ(epsilon_of_band_fso(g.get(), 0), edit_label('~'));
    }
    // Every word of the source is accepted through its selected bands.
    for (const word& w : all_words(three_band_letters(), 3))
      if (accepts(f.get(), w)) {
        // Only this direction is checked. Keeping band 1 alone turns both (b,y,2) and (a,y,3) into
        // y, so the result may accept a selected word whose full form the source rejects.
        EXPECT_TRUE(accepts(g.get(), pick(w, sel))) << show(w);
      }
  }
  // Band 3 does not exist in a three-band object, and one bad entry is enough to refuse the whole
  // selection.
  const uint32_t bad[] = {0, 3};
  EXPECT_EQ(select_bands_fso(f.get(), 2, bad), nullptr);
}

TEST(FsoEditBands, AlphabetCompatibility) {
  fso_own a(new_test_kind(1));
  fso_own b(new_test_kind(1));
  EXPECT_EQ(alphabets_compatible_fso(a.get(), b.get()), 1);  // two CHAR alphabets
  fake_strings s1, s2;
  with_alphabet(a.get(), &s1.a, [&] {
    EXPECT_EQ(alphabet_compatible_fso(a.get(), &s1.a, 0), 1);
    // Two string dictionaries are not compatible merely by having the same tag, since one id may
    // stand for different texts in each. They match when they are the same object or, as below,
    // when one names the other as its source.
    EXPECT_EQ(alphabet_compatible_fso(a.get(), &s2.a, 0), 0);
    EXPECT_EQ(alphabets_compatible_fso(a.get(), b.get()), 0);
    s2.a.source = &s1.a;
    EXPECT_EQ(alphabet_compatible_fso(a.get(), &s2.a, 0), 1);
  });
}

TEST(FsoEditBands, AddIntBandCarriesValueOnStartTransitions) {
  std::mt19937 rng(base_seed() + 3);
  for (int round = 0; round < 10; ++round) {
    spec sp = random_spec(rng, {edit_label('a'), edit_label('b')}, false, {1, 3});
    fso_own f(build_at_l13(sp));
    // The result is a new two-band object; f is still walked below to work out the expected
    // transitions.
    fso_own g(add_int_band_fso(f.get(), 17));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->spaceDim(g.get()), 2u);
    EXPECT_EQ(g->getAlph(g.get(), 1)->tag, ALPH_TAG_INT);
    ASSERT_EQ(g->nb_states, f->nb_states);
    for (uint32_t s = 0; s < f->nb_states; ++s) {
      EXPECT_EQ(g->stateType(g.get(), s), f->stateType(f.get(), s));
      // Sets: the transducer kind keeps one of two identical transitions.
      std::set<std::vector<uint32_t>> want, got;
      fso_trans_buf* b = f->getTransX(f.get());
      // Transitions leaving state 0 are expected to carry 17 in the new band and those of other
      // states 0. A word that returns to state 0 therefore meets 17 again.
      for (fso_trans_buf* t = f->firstTransX(f.get(), b, s); t; t = f->nextTransX(f.get(), t))
        want.insert({f->labelX(f.get(), t, 0), s == 0 ? 17u : 0u, f->arrStateX(f.get(), t)});
      f->freeTransX(f.get(), b);
      // The buffer of f was given back just before. A transition buffer belongs to the object that
      // made it, so g needs its own.
      b = g->getTransX(g.get());
      uint32_t l[2];
      for (fso_trans_buf* t = g->firstTransX(g.get(), b, s); t; t = g->nextTransX(g.get(), t)) {
        g->labelsX(g.get(), l, t);
        got.insert({l[0], l[1], g->arrStateX(g.get(), t)});
      }
      g->freeTransX(g.get(), b);
      EXPECT_EQ(got, want) << "state " << s;
    }
  }
}

TEST(FsoEditCase, ToLowerMergesCaseVariants) {
  spec sp;
  sp.states = 3;
  // A and a both lead to state 1, so after lowering they are one and the same transition and only
  // one may remain. B and c stay distinct as b and c.
  sp.arcs = {{0, {edit_label('A')}, 1},
             {0, {edit_label('a')}, 1},
             {1, {edit_label('B')}, 2},
             {1, {edit_label('c')}, 2}};
  sp.finals = {{2, 1}};
  fso_own src(build_at_l13(sp));
  fso_own dst(build_at_l13(spec{}));
  fso_tolower(dst.get(), src.get());
  ASSERT_EQ(dst->nb_states, 3u);
  using arcs = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(arcs_of(dst.get(), 0), (arcs{{edit_label('a'), 1}}));
  std::set<std::pair<uint32_t, uint32_t>> s1;
  for (auto a : arcs_of(dst.get(), 1)) s1.insert(a);
  EXPECT_EQ(s1,
            (std::set<std::pair<uint32_t, uint32_t>>{{edit_label('b'), 2}, {edit_label('c'), 2}}));
  EXPECT_EQ(dst->stateType(dst.get(), 2), 1u);
}

TEST(FsoEditCase, ToLowerReportsIncompatibleArrivals) {
  vizev_testing::recording_handler rec;
  spec sp;
  sp.states = 3;
  // Q and q lead to different states, so lowering would leave two arrivals for q. This is
  // reported, and a single transition is kept.
  sp.arcs = {{0, {edit_label('Q')}, 1}, {0, {edit_label('q')}, 2}};
  fso_own src(build_at_l13(sp));
  fso_own dst(build_at_l13(spec{}));
  fso_tolower(dst.get(), src.get());
  EXPECT_TRUE(rec.saw(0, "incompatible arrival states on transitions on q and Q\n"));
  EXPECT_EQ(arcs_of(dst.get(), 0).size(), 1u);
}

TEST(FsoEditReverse, AcceptsMirrorLanguage) {
  std::mt19937 rng(base_seed() + 4);
  const std::vector<std::vector<uint32_t>> letters = {{edit_label('a')}, {edit_label('b')}};
  for (int round = 0; round < 60; ++round) {
    spec sp = random_spec(rng, {edit_label('a'), edit_label('b')}, round % 3 == 0, {1, 2});
    fso_own f(build_at_l13(sp));
    // The dump taken beforehand shows whether the reversal touched its source.
    const std::string before = fsif(f.get());
    fso_own r(reverse_fso(f.get()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(fsif(f.get()), before);  // the source is unchanged
    for (const word& w : all_words(letters, 5)) {
      word m(w.rbegin(), w.rend());
      // Only acceptance is compared, not the final types: the reversed automaton ends in the
      // former start state, so types 1 and 2 of the source cannot be expected from it.
      EXPECT_EQ(accepts(r.get(), m), accepts(f.get(), w)) << "round " << round << ": " << show(w);
    }
  }
}

TEST(FsoEditReverse, StartBecomesFinalOfType5AndEmptyStaysEmpty) {
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {edit_label('a')}, 1}, {1, {edit_label('b')}, 2}};
  sp.finals = {{2, 1}};
  fso_own f(build_at_l13(sp));
  fso_own r(reverse_fso(f.get()));
  ASSERT_NE(r, nullptr);
  // The single final state 2 becomes the new start and has to be state 0, so the two numbers
  // change places: 0 reads b to 1, and 1 reads a to 2.
  EXPECT_EQ(r->stateType(r.get(), 2), 5u);  // states 0 and 2 exchanged
  EXPECT_EQ(count_epsilon(r.get()), 0u);    // one bare final state: no links
  EXPECT_EQ(run(r.get(), {{edit_label('b')}, {edit_label('a')}}), std::set<uint32_t>{5});
  spec none;
  none.states = 0;
  fso_own e(build_at_l13(none));
  fso_own re(reverse_fso(e.get()));
  // A source without states gives a valid object with no states, not a null result.
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->nb_states, 0u);
}

TEST(FsoEditAstar, LoopsOnStartAndReturnsFromBareFinals) {
  spec sp;
  sp.states = 5;
  // "ab" ends in bare final 2; "c" ends in final 3, which goes on with "d" to 4.
  sp.arcs = {{0, {edit_label('a')}, 1},
             {1, {edit_label('b')}, 2},
             {0, {edit_label('c')}, 3},
             {3, {edit_label('d')}, 4}};
  // States 2 and 4 are bare finals, with nothing leaving them, while 3 is final and also goes on.
  // The extension treats the two cases differently.
  sp.finals = {{2, 1}, {3, 1}, {4, 1}};
  fso_own f(build_test_kind(sp));
  // The default symbol of the band stands for any symbol; without one in each band the extension
  // is refused.
  f->props(f.get())->defaults[0] = edit_label('?');
  ASSERT_EQ(ext_Astar_L_Astar(f.get()), 1);
  using arcs = std::set<std::pair<uint32_t, uint32_t>>;
  // Turns the transitions of one state into a set, so the checks below do not depend on the order
  // in which they were added.
  const auto set_of = [&](uint32_t s) {
    auto v = arcs_of(f.get(), s);
    return arcs(v.begin(), v.end());
  };
  EXPECT_EQ(f->stateType(f.get(), 0), 5u);
  // State 0 keeps its own transitions and gets a loop on the default symbol, which lets anything
  // come before or after a word of the language.
  EXPECT_EQ(set_of(0), (arcs{{edit_label('a'), 1}, {edit_label('c'), 3}, {edit_label('?'), 0}}));
  EXPECT_EQ(set_of(1), (arcs{{edit_label('b'), 0}}));  // bare final 2 replaced by 0
  EXPECT_EQ(
      set_of(3),
      (arcs{
          {edit_label('d'), 0}, {edit_label('a'), 1}, {edit_label('c'), 3}, {edit_label('?'), 0}}));
}

TEST(FsoEditAstar, RefusesWithoutDefaultSymbols) {
  vizev_testing::recording_handler rec;
  spec sp;
  sp.bands = 2;
  sp.states = 1;
  fso_own f(build_test_kind(sp));
  f->props(f.get())->defaults[0] = edit_label('?');
  // Only band 0 of the two bands has a default symbol. The start state still has type 0 below, so
  // the refusal comes before that state is changed.
  EXPECT_EQ(ext_Astar_L_Astar(f.get()), 0);
  EXPECT_TRUE(rec.saw(0, "The object does not have a default symbol in all dimensions\n"));
  EXPECT_EQ(f->stateType(f.get(), 0), 0u);
}

// ---- copies through the older slots and with a word set ----

// The accepted words (with their types) up to length 4 over a, b, c.
std::map<std::string, std::set<uint32_t>> language(FSOBJECT* f) {
  std::map<std::string, std::set<uint32_t>> out;
  for (const word& w : all_words({{edit_label('a')}, {edit_label('b')}, {edit_label('c')}}, 4)) {
    std::set<uint32_t> types = run(f, w);
    // Words that are not accepted are left out, so two equal maps mean the same accepted words
    // with the same types, up to the length tried.
    if (!types.empty()) out[show(w)] = types;
  }
  return out;
}

TEST(FsoEditCopies, LegacyCopyKeepsTheLanguageAndNotTheProperties) {
  std::mt19937 rng(base_seed() + 40);
  for (int round = 0; round < 20; ++round) {
    spec sp = random_spec(rng, {edit_label('a'), edit_label('b'), edit_label('c')}, false, {1, 2});
    fso_own src(build_at_l13(sp));
    // Sets a property that differs from the empty value. If the older copy carried properties
    // over, the trash state of the target would be 0 below.
    src->props(src.get())->trash_state = 0;
    fso_own dst(new_at_l13_fso_with_capacity(2));
    dst->addState(dst.get());  // something to clear
    copy_into_fso_legacy(dst.get(), src.get());
    EXPECT_EQ(dst->nb_states, src->nb_states);
    EXPECT_EQ(language(dst.get()), language(src.get())) << "round " << round;
    EXPECT_EQ(dst->props(dst.get())->trash_state, MV_NONE);
  }
}

TEST(FsoEditCopies, LegacyCopyOfAKindThatRefusesTheOldSlots) {
  // MUL_L4 answers the older walk with a warning and no transition.
  fso_own src(new_mul_l4_fso_with_capacity(4, 1));
  src->addState(src.get());
  src->addState(src.get());
  uint32_t l = edit_label('a');
  // This transition exists in the source but cannot be read through the older slots, so the copy
  // is expected to lack it.
  src->addTrans(src.get(), 0, &l, 1);
  src->setStateType(src.get(), 1, 3);
  fso_own dst(new_test_kind(1));
  vizev_testing::recording_handler rec;
  copy_into_fso_legacy(dst.get(), src.get());
  EXPECT_TRUE(rec.saw(MV_WARNING, "Old protocol\n"));
  // States and their types still come across. Only the transitions are missing, and the warning is
  // the sign of it.
  EXPECT_EQ(dst->nb_states, 2u);
  EXPECT_EQ(dst->stateType(dst.get(), 1), 3u);
  EXPECT_EQ(dst->nb_transitions, 0u);
}

TEST(FsoEditCopies, CopyWithWordsCountsLabelsInTheSet) {
  std::mt19937 rng(base_seed() + 41);
  // The list needs a deleter of its own because free_d_strings takes a second argument. The lambda
  // has no captures, so it fits the function pointer type named here.
  std::unique_ptr<d_strings, void (*)(d_strings*)> words(
      new_d_strings(4), [](d_strings* d) { free_d_strings(d, 0); });
  add_d_strings(words.get(), "a");
  add_d_strings(words.get(), "c");
  add_d_strings(words.get(), "b");  // beyond the count given: not in the set
  for (int round = 0; round < 20; ++round) {
    spec sp = random_spec(rng, {edit_label('a'), edit_label('b'), edit_label('c')}, false, {1});
    // Each comparison adds 0 or 1, so this counts the transitions labelled a or c. Those labelled
    // b must not count, as only the first 2 of the 3 words are passed as the set.
    uint32_t expected = 0;
    for (const arc& a : sp.arcs)
      expected += a.labels[0] == edit_label('a') || a.labels[0] == edit_label('c');
    fso_own src(build_at_l13(sp));
    fso_own dst(new_test_kind(1));
    EXPECT_EQ(copy_fso_with_words(dst.get(), src.get(), words.get(), 2), expected);
    // The word set affects the returned count only; transitions with labels outside the set are
    // copied as well.
    EXPECT_EQ(dst->nb_transitions, src->nb_transitions);
    EXPECT_EQ(language(dst.get()), language(src.get())) << "round " << round;
  }
}

// ---- conversions ----

TEST(FsoEditConversions, ToAtL13KeepsTheLanguage) {
  std::mt19937 rng(base_seed() + 42);
  for (int round = 0; round < 20; ++round) {
    spec sp = random_spec(rng, {edit_label('a'), edit_label('b'), edit_label('c')}, false, {1, 4});
    fso_own src(build_test_kind(sp));
    // Marks the source so the check at the end can tell whether the property came along with the
    // states and transitions.
    src->props(src.get())->acyclic = FSO_NO;
    AT_L13* a = fso_to_at_l13(src.get());
    ASSERT_NE(a, nullptr);
    // The wrapper makes the raw result readable through the object interface and takes care of its
    // release, so a is usable only while w exists.
    fso_own w(at_l13_fso_wrap(a));
    EXPECT_EQ(language(w.get()), language(src.get())) << "round " << round;
    EXPECT_EQ(a->props->acyclic, FSO_NO);
  }
}

TEST(FsoEditConversions, ToAtL13TakesTheFirstByteOfEachText) {
  alph_o* strings = new_string_alph_o(10);
  // The labels in this object are dictionary ids, not bytes. The conversion has to look up each
  // text and keep only its first byte: x for xa and y for yb.
  const uint32_t xa = strings->find_or_add(strings, "xa");
  const uint32_t yb = strings->find_or_add(strings, "yb");
  fso_own src(new_fso_of_alphabets(1, &strings, 1));
  ASSERT_NE(src, nullptr);
  for (int k = 0; k < 3; ++k) src->addState(src.get());
  src->addTrans(src.get(), 0, &xa, 1);
  src->addTrans(src.get(), 1, &yb, 2);
  src->setStateType(src.get(), 2, 5);
  AT_L13* a = fso_to_at_l13(src.get());
  ASSERT_NE(a, nullptr);
  // The word xy follows x to state 1 and y to state 2, which has type 5. The shorter x stops at
  // state 1, which is not final.
  EXPECT_EQ(lookup_at_l13("xy", a), 5u);
  EXPECT_EQ(lookup_at_l13("x", a), MV_NONE);
  free_at_l13(a, 0);
}

namespace fs = std::filesystem;

using fso_test::scratch_dir;
using fso_test::tmpdir_env;

// The ids of the components in the object's band-0 alphabet, ended by
// FSO_END; empty when a component is unknown.
std::vector<uint32_t> ids_of(FSOBJECT* f, const std::vector<std::string>& parts) {
  alph_o* a = f->getAlph(f, 0);
  std::vector<uint32_t> out;
  for (const std::string& p : parts) {
    const uint32_t id = a->find(a, p.c_str());
    // An unknown component gives an empty vector, whereas a known sequence holds at least FSO_END.
    // Callers test for empty before using the labels.
    if (id == MV_NONE) return {};
    out.push_back(id);
  }
  out.push_back(FSO_END);
  return out;
}

TEST(FsoEditConversions, DictionaryCompletionObject) {
  scratch_dir data, work;
  ASSERT_FALSE(data.path().empty());
  ASSERT_FALSE(work.path().empty());
  // Components separated by '+', then ',' and the information number n:
  // the entry's type is n + 1.
  const std::map<std::vector<std::string>, uint32_t> entries = {
      {{"ab", "cd"}, 4}, {{"ab"}, 2}, {{"cd", "ab", "ef"}, 1}, {{"ef", "ab"}, 8}, {{"g"}, 3},
  };
  std::string text;
  for (const auto& [parts, type] : entries) {
    for (size_t k = 0; k < parts.size(); ++k) text += (k ? "+" : "") + parts[k];
    // The file holds the information number, one less than the expected type: {ab, cd} with type 4
    // is written as ab+cd,3.
    text += "," + std::to_string(type - 1) + "\n";
  }
  const std::string dic = data.file("dic.txt", text);
  // Points temporary files at the empty directory work, while the dictionary itself lies in data.
  // Whatever is left in work must then come from the conversion.
  tmpdir_env env(work.path());
  fso_own f(dicnc_complete_via_temp_fso(dic.c_str(), 2, '+', ',', 1));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(work.entries(), 0u) << "the work file is removed";
  for (const auto& [parts, type] : entries) {
    const std::vector<uint32_t> labels = ids_of(f.get(), parts);
    ASSERT_FALSE(labels.empty());
    // The type found for each sequence must be the information number plus one, so ab+cd,3 answers
    // 4.
    EXPECT_EQ(isin_num_fso(f.get(), labels.data()), type) << parts[0];
  }
  // Known components in sequences that are not entries.
  for (const std::vector<std::string>& parts :
       std::vector<std::vector<std::string>>{{"cd"}, {"ab", "ab"}, {"cd", "ab"}}) {
    const std::vector<uint32_t> labels = ids_of(f.get(), parts);
    ASSERT_FALSE(labels.empty());
    // cd and cd+ab are prefixes of the entry cd+ab+ef. They lead to existing states that must not
    // count as complete entries.
    EXPECT_EQ(isin_num_fso(f.get(), labels.data()), MV_NONE) << parts[0];
  }
}

TEST(FsoEditConversions, DictionaryCompletionRefusalsLeaveNoWorkFile) {
  scratch_dir data, work;
  tmpdir_env env(work.path());
  {
    // This recorder goes out of scope before the second part installs a handler of its own.
    vizev_testing::recording_handler rec;
    const std::string missing = data.path() + "/missing.txt";
    EXPECT_EQ(dicnc_complete_via_temp_fso(missing.c_str(), 2, '+', ',', 1), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, missing + ": cannot open file\n"));
  }
  EXPECT_EQ(work.entries(), 0u);
  {
    // A handler that unwinds out of a builder's refusal of a line without
    // its information mark: the work file still goes.
    const std::string dic = data.file("bad.txt", "ab+cd,1\nef\n");
    // Errors are turned into C++ exceptions that leave the conversion from the middle; other
    // message codes return normally, so the work goes on after a warning.
    set_p_catch([](uint32_t code, const char* message) {
      if (code == MV_ERROR) throw std::runtime_error(message);
    });
    bool thrown = false;
    try {
      FSOBJECT* f = dicnc_complete_via_temp_fso(dic.c_str(), 2, '+', ',', 1);
      // Reached only when nothing was thrown. The object is released then, and the check of thrown
      // below fails the test.
      free_fso(f);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    // The throwing handler has to be removed on both ways out of the block above, or an error in a
    // later test would throw as well.
    reset_p_catch();
    EXPECT_TRUE(thrown);
  }
  // The directory has to be empty after the exception too, so the removal of the work file cannot
  // depend on the conversion returning normally.
  EXPECT_EQ(work.entries(), 0u);
}

}  // namespace
