#include "mvfs/fso_path_iter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mvfs/fso_create.h"
#include "mvfs/fso_transduce.h"
#include "mvfs/str_fso.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvfs/tr_lt113_paths.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;

// Gives the test kind the legacy walking slots: a handle is
// (state << 32 | index) + 1.
fso_handle tk_handle(uint32_t s, uint32_t i) {
  return ((static_cast<fso_handle>(s) << 32) | i) + 1;
}
const tk_trans& tk_of(FSOBJECT* f, fso_handle h) {
  fso_handle v = h - 1;
  return tk(f)->trans[v >> 32][v & 0xFFFFFFFFu];
}
void add_legacy_slots(FSOBJECT* f) {
  f->firstTrans = [](FSOBJECT* x, uint32_t s) -> fso_handle {
    return s < tk(x)->trans.size() && !tk(x)->trans[s].empty() ? tk_handle(s, 0) : 0;
  };
  f->nextTrans = [](FSOBJECT* x, fso_handle h) -> fso_handle {
    fso_handle v = h - 1;
    uint32_t s = static_cast<uint32_t>(v >> 32), i = static_cast<uint32_t>(v & 0xFFFFFFFFu) + 1;
    return i < tk(x)->trans[s].size() ? tk_handle(s, i) : 0;
  };
  f->arrState = [](FSOBJECT* x, fso_handle h) { return tk_of(x, h).arrival; };
  f->label = [](FSOBJECT* x, fso_handle h, uint32_t b) { return tk_of(x, h).labels[b]; };
  f->vlabel = [](char* text, FSOBJECT*, uint32_t l, uint32_t) {
    std::snprintf(text, 16, "<%u>", l);
  };
}

FSOBJECT* build_legacy(const spec& sp) {
  FSOBJECT* f = build_test_kind(sp);
  add_legacy_slots(f);
  return f;
}

struct dstr {
  d_string* s = new_d_string(16);
  ~dstr() { free_d_string(s); }
  std::string str() const { return std::string(get_d_string(s), length_d_string(s)); }
};

struct iter_own {
  fso_path_iter* it;
  explicit iter_own(uint32_t max) : it(new_fso_path_iter(max)) {}
  ~iter_own() { free_fso_path_iter(&it); }
};

// Every (type, text) the enumerator yields from state 0.
std::vector<std::pair<uint32_t, std::string>> all_paths(FSOBJECT* f, uint32_t max = 100,
                                                        const char* bs = ":",
                                                        const char* ps = ".") {
  iter_own it(max);
  dstr out, scratch;
  std::vector<std::pair<uint32_t, std::string>> r;
  for (uint32_t t = first_fso_path_iter(it.it, f, 0); t != FSO_NONE;
       t = next_fso_path_iter(it.it, f)) {
    EXPECT_EQ(path_to_string_fso(out.s, scratch.s, it.it, f, bs, ps), 1);
    r.emplace_back(t, out.str());
  }
  return r;
}

using paths = std::vector<std::pair<uint32_t, std::string>>;

TEST(FsoPathIter, OrderAndFinalBeforeExtensions) {
  struct tcase {
    spec sp;
    paths want;
  };
  const std::vector<tcase> cases = {
      // a, ab: the shorter path first.
      {{1, 3, {{0, {'a'}, 1}, {1, {'b'}, 2}}, {{1, 5}, {2, 7}}}, {{5, "a"}, {7, "ab"}}},
      // ab, ac: list order.
      {{1, 4, {{0, {'a'}, 1}, {1, {'b'}, 2}, {1, {'c'}, 3}}, {{2, 1}, {3, 2}}},
       {{1, "ab"}, {2, "ac"}}},
      // A final start state gives no empty path.
      {{1, 2, {{0, {'z'}, 1}}, {{0, 9}, {1, 4}}}, {{4, "z"}}},
      // No transitions at all: nothing.
      {{1, 1, {}, {{0, 3}}}, {}},
  };
  for (const tcase& c : cases) {
    FSOBJECT* f = build_legacy(c.sp);
    EXPECT_EQ(all_paths(f), c.want);
    free_fso(f);
    FSOBJECT* g = build_at_l13(c.sp);  // the engine's own kind, same answers
    EXPECT_EQ(all_paths(g), c.want);
    free_fso(g);
  }
}

TEST(FsoPathIter, PathLongerThanMaxEndsTheEnumeration) {
  spec sp{1, 4, {{0, {'a'}, 1}, {1, {'b'}, 2}, {2, {'c'}, 3}}, {{1, 1}, {3, 2}}};
  FSOBJECT* f = build_legacy(sp);
  EXPECT_EQ(all_paths(f, 2), (paths{{1, "a"}}));
  EXPECT_EQ(all_paths(f, 3), (paths{{1, "a"}, {2, "abc"}}));
  iter_own it(3);
  EXPECT_EQ(next_fso_path_iter(it.it, f), FSO_NONE);  // before any first path
  free_fso(f);
}

TEST(FsoPathIter, TextForms) {
  // CHAR skips epsilon labels.
  spec ch{1, 3, {{0, {'0'}, 1}, {1, {'q'}, 2}}, {{2, 1}}};
  ch.epsilon = '0';
  FSOBJECT* f = build_legacy(ch);
  EXPECT_EQ(all_paths(f), (paths{{1, "q"}}));
  free_fso(f);

  // INT gives the decimal sum: 3 + 4 = 7.
  spec in{1, 3, {{0, {3}, 1}, {1, {4}, 2}}, {{2, 1}}};
  f = build_legacy(in);
  release_alph_o(tk(f)->alphs[0], 0);
  tk(f)->alphs[0] = alp_int_as_alph_o(new_alp_int(0));
  ++tk(f)->alphs[0]->refcount;
  EXPECT_EQ(all_paths(f), (paths{{1, "7"}}));
  free_fso(f);

  // Two bands: the position separator also ends the last step.
  spec two{2, 3, {{0, {'x', 'y'}, 1}, {1, {'x', 'y'}, 2}}, {{2, 1}}};
  f = build_legacy(two);
  EXPECT_EQ(all_paths(f), (paths{{1, "x:y.x:y."}}));

  iter_own it(10);
  ASSERT_EQ(first_fso_path_iter(it.it, f, 0), 1u);
  dstr out;
  char label[32];
  EXPECT_EQ(path_to_vlabels_fso(out.s, it.it, f, ":", ".", label), 2u);
  EXPECT_EQ(out.str(), "<120>:<121>.<120>:<121>");
  char buf[64];
  EXPECT_EQ(path_to_vlabels_buffer_fso(buf, it.it, f, "", "|"), 2u);
  EXPECT_STREQ(buf, "<120><121>|<120><121>");

  FILE* tmp = std::tmpfile();
  ASSERT_NE(tmp, nullptr);
  dstr scratch;
  EXPECT_EQ(print_path_fso(tmp, out.s, scratch.s, it.it, f, "-", ";"), 1);
  std::rewind(tmp);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, tmp), nullptr);
  EXPECT_STREQ(line, "x-y;x-y;\n");
  std::fclose(tmp);
  free_fso(f);
}

// Random trimmed acyclic automata: the enumerator yields the same paths, in
// the same order, as the generic slot enumerator.
TEST(FsoPathIter, AgreesWithGenericEnumerator) {
  std::mt19937 rng(base_seed());
  auto r = [&rng](uint32_t m) { return static_cast<uint32_t>(rng() % m); };
  for (int round = 0; round < 40; ++round) {
    const uint32_t n = 2 + r(7);
    spec sp;
    sp.bands = 2;
    sp.states = n;
    for (uint32_t s = 0; s + 1 < n; ++s) {
      const uint32_t k = 1 + r(3);
      for (uint32_t j = 0; j < k; ++j)
        sp.arcs.push_back({s, {'a' + r(3), 'a' + r(3)}, s + 1 + r(n - 1 - s)});
      if (r(3) == 0) sp.finals[s] = 1 + r(5);
    }
    sp.finals[n - 1] = 9;
    FSOBJECT* f = build_legacy(sp);
    paths got = all_paths(f, 100, ":", "/");

    paths want;
    tr_lt113_paths* p = new_tr_lt113_paths(100, f);
    dstr out, scratch;
    for (uint32_t t = first_tr_lt113_paths(p, f, 0); t != FSO_NONE; t = next_tr_lt113_paths(p, f)) {
      dstring_of_tr_lt113_paths(out.s, scratch.s, p, f, ":", "/");
      want.emplace_back(t, out.str());
    }
    free_tr_lt113_paths(p, 0);
    EXPECT_EQ(got, want) << "round " << round;
    free_fso(f);
  }
}

TEST(FsoPathIter, PrintPathsAndStringWrapper) {
  spec sp{1, 4, {{0, {'a'}, 1}, {1, {'b'}, 2}, {1, {'c'}, 3}}, {{1, 1}, {2, 1}, {3, 1}}};
  FSOBJECT* f = build_at_l13(sp);
  FILE* tmp = std::tmpfile();
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(print_paths_fso(tmp, f), 3);
  std::rewind(tmp);
  std::string text;
  for (int c; (c = std::fgetc(tmp)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(tmp);
  EXPECT_EQ(text, "a\nab\nac\n");
  free_fso(f);

  STR_FSO* s = init_str_fso(0, 1, nullptr);
  ASSERT_NE(s, nullptr);
  const uint32_t labels[] = {'h', 'i', '!'};
  ASSERT_EQ(set_rows_str_fso(s, labels, 3), 1);
  FSOBJECT* w = wrap_string_as_str_fso(s);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->type, STR_FSO_TAG);
  EXPECT_EQ(w->nb_states, 4u);
  EXPECT_EQ(w->nb_transitions, 3u);
  EXPECT_EQ(all_paths(w), (paths{{1, "hi!"}}));
  w->destroy(w);  // string objects have no release slot
}

// The walker uses the transition-buffer slots only: an AT_L44 (whose
// legacy walk raises a warning at every step) and a MUL_L4 (which has no
// legacy walk) are enumerated without any condition raised.
TEST(FsoPathIter, WalksKindsWithoutLegacySlots) {
  vizev_testing::recording_handler rec;
  alph_o* ints = alp_int_as_alph_o(new_alp_int(0));
  ++ints->refcount;  // the test's own reference
  for (uint32_t bands : {1u, 3u}) {
    alph_o* alphs[3] = {ints, ints, ints};
    FSOBJECT* f = new_fso_of_alphabets(bands, alphs, 1);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 3; ++i) f->addState(f);
    const uint32_t l1[3] = {3, 3, 3}, l2[3] = {4, 4, 4};
    f->addTrans(f, 0, l1, 1);
    f->addTrans(f, 1, l2, 2);
    f->setStateType(f, 2, 6);
    iter_own it(1);  // grown below
    ASSERT_EQ(reserve_fso_path_iter(it.it, 10), 1);
    EXPECT_EQ(it.it->max, 10u);
    dstr out, scratch;
    ASSERT_EQ(first_fso_path_iter(it.it, f, 0), 6u);
    EXPECT_EQ(it.it->depth, 2u);
    EXPECT_EQ(path_to_string_fso(out.s, scratch.s, it.it, f, ":", "."), 1);
    EXPECT_EQ(out.str(), bands == 1 ? "7" : "3:3:3.4:4:4.");
    EXPECT_EQ(next_fso_path_iter(it.it, f), FSO_NONE);
    free_fso(f);
  }
  release_alph_o(ints, 0);
  EXPECT_FALSE(rec.saw(MV_WARNING));
  EXPECT_FALSE(rec.saw(MV_ERROR));
}

TEST(FsoPathIter, TransduceText) {
  // Band 0 letters to band 1 letters: a -> x or y, then b -> z.
  spec sp{2, 3, {{0, {'a', 'x'}, 1}, {0, {'a', 'y'}, 1}, {1, {'b', 'z'}, 2}}, {{2, 1}}};
  FSOBJECT* f = build_test_kind(sp);
  dstr out;
  EXPECT_EQ(transduce_text_fso(out.s, f, 0, "ab", ' '), 2u);
  EXPECT_EQ(out.str(), "xz\nyz\n");
  EXPECT_EQ(transduce_text_fso(out.s, f, 1, "yz", ' '), 1u);
  EXPECT_EQ(out.str(), "ab\n");
  EXPECT_EQ(transduce_text_fso(out.s, f, 0, "ba", ' '), 0u);
  EXPECT_EQ(out.str(), "");
  free_fso(f);
}

}  // namespace
