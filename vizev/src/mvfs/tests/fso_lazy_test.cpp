#include "mvfs/fso_lazy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mvfs/fso_det.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

uint32_t lazy_label(char c) { return static_cast<uint8_t>(c); }
const uint32_t kMap[] = {0, 0, FSO_END};
constexpr uint32_t kResets[] = {RESET_FULL_DDF, RESET_BOUND_DDF, RESET_NORESET_DDF};
constexpr uint32_t kBound = 3;

std::vector<word> lazy_words_over(const std::vector<uint32_t>& letters, uint32_t len) {
  std::vector<std::vector<uint32_t>> steps;
  for (uint32_t l : letters) steps.push_back({l});
  return all_words(steps, len);
}

// Writes f into a container in memory and reads it back.
FSOBJECT* reload(FSOBJECT* f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* m = open_memstream(&buf, &len);
  EXPECT_EQ(write_fso(m, f), 1);
  fclose_file(m);
  FILE* in = fmemopen(buf, len, "rb");
  uint32_t head[2] = {};
  EXPECT_EQ(fread(head, 4, 2, in), 2u);
  EXPECT_EQ(head[0], 106u);
  EXPECT_EQ(head[1], FSO_CONTAINER_TAG);
  FSOBJECT* back = read_fsobject(in);
  fclose_file(in);
  free(buf);
  return back;
}

// Queries every word as the spellers do (reset before each) and compares
// acceptance with the reference; under the bound policy a reset never leaves
// more than the bound of built states.
void check_queries(FSOBJECT* lazy, FSOBJECT* ref, FSOBJECT* cache, const std::vector<word>& words,
                   uint32_t reset_type, bool same_types) {
  for (const word& w : words) {
    lazy->reset(lazy);
    if (reset_type == RESET_BOUND_DDF) {
      ASSERT_LE(cache->nb_states, kBound);
    }
    if (same_types) {
      ASSERT_EQ(run(ref, w), run(lazy, w)) << show(w);
    } else {
      ASSERT_EQ(accepts(ref, w), accepts(lazy, w)) << show(w);
    }
  }
}

struct lazy_case {
  const char* name;
  int kind;  // 0 det, 1 inter, 2 union
};

class LazyRandom : public ::testing::TestWithParam<lazy_case> {};

TEST_P(LazyRandom, MatchesEagerUnderEveryResetPolicy) {
  const uint32_t seed = base_seed();
  std::mt19937 rng(seed);
  const std::vector<uint32_t> letters{lazy_label('a'), lazy_label('b'), lazy_label('c')};
  const auto words2 = lazy_words_over({lazy_label('a'), lazy_label('b')}, 6);
  const auto words3 = lazy_words_over(letters, 6);
  const int kind = GetParam().kind;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) +
                 " (set VIZEV_FSO_SEED to vary)");
    const bool three = round % 2 == 1;
    const std::vector<uint32_t> used(letters.begin(), letters.begin() + (three ? 3 : 2));
    const auto& words = three ? words3 : words2;
    spec x = random_spec(rng, used, kind == 0 && round % 3 != 0, {5, 7});
    spec y = random_spec(rng, used, false, {5, 7});
    for (uint32_t reset_type : kResets) {
      fso_own eager;
      FSOBJECT* lazy = nullptr;
      if (kind == 0) {
        fso_own src(build_at_l13(x));
        eager.reset(det_fso(nullptr, src.get(), 1));
        lazy =
            dyn_det_with_reset_type_fso(nullptr, build_at_l13(x), reset_type, kBound, 0, nullptr);
      } else if (kind == 1) {
        fso_own a(build_at_l13(x)), b(build_at_l13(y));
        eager.reset(new_at_l13_fso_with_capacity(8));
        inter_bands_fso(eager.get(), a.get(), b.get(), 0, 0, kMap, nullptr, nullptr);
        lazy = dyn_inter_with_reset_type_fso(build_at_l13(x), build_at_l13(y), 1, 0, 0, kMap,
                                             reset_type, kBound);
      } else {
        fso_own a(build_at_l13(x)), b(build_at_l13(y));
        eager.reset(unify_fso(a.get(), b.get()));
        lazy =
            dyn_union_with_reset_type_fso(build_at_l13(x), build_at_l13(y), 1, reset_type, kBound);
      }
      ASSERT_NE(eager, nullptr);
      ASSERT_NE(lazy, nullptr);
      EXPECT_EQ(lazy->nb_states, FSO_NONE);
      FSOBJECT* cache = kind == 0   ? get_cache_dyn_det_fso(lazy)
                        : kind == 1 ? get_cache_dyn_inter_fso(lazy)
                                    : get_cache_dyn_union_fso(lazy);
      check_queries(lazy, eager.get(), cache, words, reset_type, kind == 1);
      // The file form brings back the same behaviour.
      fso_own back(reload(lazy));
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->type, lazy->type);
      FSOBJECT* back_cache = kind == 0   ? get_cache_dyn_det_fso(back.get())
                             : kind == 1 ? get_cache_dyn_inter_fso(back.get())
                                         : get_cache_dyn_union_fso(back.get());
      check_queries(back.get(), eager.get(), back_cache, words, reset_type, kind == 1);
      free_fso(lazy);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LazyRandom,
                         ::testing::Values(lazy_case{"det", 0}, lazy_case{"inter", 1},
                                           lazy_case{"union", 2}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LazyInter, DefaultSymbolsFollowTheEagerProduct) {
  // Operands over a, b, c and the default symbol d (band 0 default band),
  // sometimes with a trash state: the lazy product answers as the eager one.
  const uint32_t seed = base_seed();
  std::mt19937 rng(seed);
  const std::vector<uint32_t> letters{lazy_label('a'), lazy_label('b'), lazy_label('c'),
                                      lazy_label('d')};
  const auto words = lazy_words_over({lazy_label('a'), lazy_label('b'), lazy_label('c')}, 5);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    spec x = random_spec(rng, letters, false, {5, 7});
    spec y = random_spec(rng, letters, false, {5, 7});
    auto with_default = [&](FSOBJECT* f, bool on) {
      fso_props* p = f->props(f);
      if (on) {
        p->default_band = 0;
        p->defaults[0] = lazy_label('d');
      }
      if (round % 3 == 0 && f->nb_states > 1) p->trash_state = f->nb_states - 1;
      return f;
    };
    fso_own a(with_default(build_at_l13(x), round % 2 == 0)),
        b(with_default(build_at_l13(y), round % 4 != 1));
    fso_own eager(new_at_l13_fso_with_capacity(8));
    inter_bands_fso(eager.get(), a.get(), b.get(), 0, 0, kMap, nullptr, nullptr);
    FSOBJECT* lazy =
        dyn_inter_with_full_reset_fso(with_default(build_at_l13(x), round % 2 == 0),
                                      with_default(build_at_l13(y), round % 4 != 1), 1, 0, 0, kMap);
    for (const word& w : words) {
      lazy->reset(lazy);
      ASSERT_EQ(run(eager.get(), w), run(lazy, w)) << show(w);
    }
    EXPECT_EQ(lazy->props(lazy)->trash_state, eager->props(eager.get())->trash_state);
    free_fso(lazy);
  }
}

TEST(LazyDet, BuildsOnlyWhatIsAsked) {
  // 0 -a-> 1, 0 -a-> 2, 0 -b-> 3, 1 -c-> 4 (final 9); state 0 final 6.
  spec sp;
  sp.states = 5;
  sp.arcs = {{0, {lazy_label('a')}, 1},
             {0, {lazy_label('a')}, 2},
             {0, {lazy_label('b')}, 3},
             {1, {lazy_label('c')}, 4}};
  sp.finals = {{0, 6}, {4, 9}};
  FSOBJECT* lazy = dyn_det_with_full_reset_fso(nullptr, build_at_l13(sp), 0, nullptr);
  FSOBJECT* cache = get_cache_dyn_det_fso(lazy);
  EXPECT_EQ(lazy->stateType(lazy, 0), 6u);
  EXPECT_EQ(cache->nb_states, 1u) << "the start builds state 0 only";
  fso_trans_buf* b = lazy->getTransX(lazy);
  uint32_t count = 0;
  for (fso_trans_buf* t = lazy->firstTransX(lazy, b, 0); t != nullptr;
       t = lazy->nextTransX(lazy, t))
    ++count;
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(cache->nb_states, 3u) << "state 0 and its two successors {1,2} and {3}";
  d_string* name = new_d_string(16);
  lazy->stateName(lazy, name, 1);
  EXPECT_STREQ(name->buf, "(1,2)");
  lazy->stateName(lazy, name, 0);
  EXPECT_STREQ(name->buf, "(0)");
  free_d_string(name);
  lazy->freeTransX(lazy, b);
  lazy->reset(lazy);
  EXPECT_EQ(cache->nb_states, 0u);
  free_fso(lazy);
}

TEST(LazyDet, EpsilonCyclesAreFoldedIn) {
  // 0 ~ 1 ~ 0 (a cycle), 1 -a-> 2 final 5, 2 ~ 3 final 7.
  spec sp;
  sp.states = 4;
  sp.epsilon = '~';
  sp.arcs = {{0, {lazy_label('~')}, 1},
             {1, {lazy_label('~')}, 0},
             {1, {lazy_label('a')}, 2},
             {2, {lazy_label('~')}, 3}};
  sp.finals = {{2, 5}, {3, 7}};
  FSOBJECT* lazy = dyn_det_with_full_reset_fso(nullptr, build_at_l13(sp), 0, nullptr);
  lazy->reset(lazy);
  EXPECT_EQ(run(lazy, {{lazy_label('a')}}), std::set<uint32_t>{7})
      << "the last final member decides";
  EXPECT_TRUE(run(lazy, {}).empty());
  free_fso(lazy);
}

TEST(LazyDet, AutomaticAccessTypeAndBadAccessType) {
  vizev_testing::recording_handler rec;
  spec sp;
  sp.states = 2;
  sp.arcs = {{0, {lazy_label('a')}, 1}};
  sp.finals = {{1, 5}};
  FSOBJECT* src = build_at_l13(sp);
  FSOBJECT* lazy = dyn_det_with_full_reset_fso(nullptr, src, FSO_NONE, nullptr);
  EXPECT_TRUE(accepts(lazy, {{lazy_label('a')}}));
  fso_own back(reload(lazy));
  EXPECT_TRUE(accepts(back.get(), {{lazy_label('a')}}));
  free_fso(lazy);
  FSOBJECT* bad = dyn_det_with_full_reset_fso(nullptr, build_at_l13(sp), 7, nullptr);
  ASSERT_EQ(rec.count(MV_ERROR), 1u);
  const std::string& text = rec.last().message;
  EXPECT_NE(text.find("error 0 init_dyn_det_fso.\n7 is an incorrect access_type.\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(accepts(bad, {{lazy_label('a')}})) << "the object is kept";
  free_fso(bad);
}

TEST(LazyDet, RebindingStartsAgainOnTheNewSource) {
  spec x, y;
  x.states = y.states = 2;
  x.arcs = {{0, {lazy_label('a')}, 1}};
  y.arcs = {{0, {lazy_label('b')}, 1}};
  x.finals = y.finals = {{1, 5}};
  FSOBJECT* lazy = dyn_det_with_reset_type_fso(nullptr, build_at_l13(x), RESET_NORESET_DDF,
                                               FSO_NONE, 0, nullptr);
  EXPECT_TRUE(accepts(lazy, {{lazy_label('a')}}));
  EXPECT_EQ(
      dyn_det_with_reset_type_fso(lazy, build_at_l13(y), RESET_NORESET_DDF, FSO_NONE, 0, nullptr),
      lazy);
  EXPECT_FALSE(accepts(lazy, {{lazy_label('a')}}));
  EXPECT_TRUE(accepts(lazy, {{lazy_label('b')}}));
  free_fso(lazy);
}

TEST(LazyInter, OneSharedLetterGivesOneTransitionAndRebinds) {
  spec x, y;
  x.states = y.states = 3;
  x.arcs = {{0, {lazy_label('a')}, 1}, {0, {lazy_label('b')}, 2}};
  y.arcs = {{0, {lazy_label('a')}, 2}, {0, {lazy_label('c')}, 1}};
  x.finals = {{1, 4}};
  y.finals = {{2, 8}};
  FSOBJECT* lazy = dyn_inter_with_full_reset_fso(build_at_l13(x), build_at_l13(y), 1, 0, 0, kMap);
  fso_trans_buf* b = lazy->getTransX(lazy);
  fso_trans_buf* t = lazy->firstTransX(lazy, b, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lazy->arrStateX(lazy, t), 1u);
  EXPECT_EQ(lazy->labelX(lazy, t, 0), lazy_label('a'));
  EXPECT_EQ(lazy->nextTransX(lazy, t), nullptr);
  EXPECT_EQ(lazy->stateType(lazy, 1), 4u) << "A's type";
  lazy->freeTransX(lazy, b);
  // Rebinding: B now only accepts "b".
  spec z;
  z.states = 2;
  z.arcs = {{0, {lazy_label('b')}, 1}};
  z.finals = {{1, 3}};
  update_dyn_inter_fso(lazy, build_at_l13(x), build_at_l13(z), 1, 0, 0, kMap);
  EXPECT_FALSE(accepts(lazy, {{lazy_label('a')}}));
  lazy->reset(lazy);
  EXPECT_EQ(run(lazy, {{lazy_label('b')}}), std::set<uint32_t>{}) << "x's state 2 is not final";
  free_fso(lazy);
}

TEST(LazyUnion, PairsKeepTheAbsentSideAndTheFirstOperandsType) {
  spec x, y;
  x.states = 3;
  x.arcs = {{0, {lazy_label('a')}, 1}, {1, {lazy_label('b')}, 2}};
  x.finals = {{2, 4}};
  y.states = 3;
  y.arcs = {{0, {lazy_label('a')}, 1}, {1, {lazy_label('b')}, 2}, {0, {lazy_label('c')}, 2}};
  y.finals = {{2, 9}};
  FSOBJECT* lazy = dyn_union_with_full_reset_fso(build_at_l13(x), build_at_l13(y), 1);
  EXPECT_EQ(run(lazy, {{lazy_label('a')}, {lazy_label('b')}}), std::set<uint32_t>{4})
      << "in both: A's type";
  EXPECT_EQ(run(lazy, {{lazy_label('c')}}), std::set<uint32_t>{9}) << "only in B: B's type";
  free_fso(lazy);
  // With an empty second operand every reached state is (state, absent).
  spec e;
  FSOBJECT* alone = dyn_union_with_reset_type_fso(build_at_l13(x), build_at_l13(e), 1,
                                                  RESET_NORESET_DUF, FSO_NONE);
  EXPECT_TRUE(accepts(alone, {{lazy_label('a')}, {lazy_label('b')}}));
  EXPECT_EQ(get_cache_dyn_union_fso(alone)->nb_states, 3u);
  alone->reset(alone);
  EXPECT_EQ(get_cache_dyn_union_fso(alone)->nb_states, 3u) << "never reset";
  free_fso(alone);
}

TEST(LazyKinds, ReleasingLeavesOperandsOthersStillHold) {
  spec x;
  x.states = 2;
  x.arcs = {{0, {lazy_label('a')}, 1}};
  x.finals = {{1, 5}};
  FSOBJECT* a = build_at_l13(x);
  FSOBJECT* b = build_at_l13(x);
  ++a->refcount;  // another holder
  ++b->refcount;
  FSOBJECT* inter = dyn_inter_with_full_reset_fso(a, b, 1, 0, 0, kMap);
  FSOBJECT* uni = dyn_union_with_full_reset_fso(a, b, 1);
  EXPECT_TRUE(accepts(inter, {{lazy_label('a')}}));
  EXPECT_TRUE(accepts(uni, {{lazy_label('a')}}));
  free_fso(inter);
  free_fso(uni);
  EXPECT_EQ(a->refcount, 1);
  EXPECT_EQ(b->refcount, 1);
  EXPECT_TRUE(accepts(a, {{lazy_label('a')}})) << "still alive for its other holder";
  free_fso(a);
  free_fso(b);
}

TEST(LazyKinds, TruncatedFilesAreRefused) {
  vizev_testing::recording_handler rec;
  spec x;
  x.states = 2;
  x.arcs = {{0, {lazy_label('a')}, 1}};
  x.finals = {{1, 5}};
  FSOBJECT* kinds[] = {
      dyn_det_with_full_reset_fso(nullptr, build_at_l13(x), 1, nullptr),
      dyn_inter_with_full_reset_fso(build_at_l13(x), build_at_l13(x), 1, 0, 0, kMap),
      dyn_union_with_full_reset_fso(build_at_l13(x), build_at_l13(x), 1),
  };
  for (FSOBJECT* f : kinds) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* m = open_memstream(&buf, &len);
    ASSERT_EQ(f->write(f, m), 1);
    fclose_file(m);
    // A full disk is a failure of the write slot.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
      EXPECT_EQ(f->write(f, full), 0) << f->type;
      fclose_file(full);
    }
    // Every proper prefix but the union's last byte is refused.
    const size_t keep = f->type == FSO_DYN_UNION ? len - 1 : len;
    for (size_t cut = 4; cut < keep; ++cut) {
      FILE* in = fmemopen(buf, cut, "rb");
      uint32_t tag;
      ASSERT_EQ(fread(&tag, 4, 1, in), 1u);
      FSOBJECT* back = read_internal_fsobject(in, tag);
      EXPECT_EQ(back, nullptr) << f->type << " cut at " << cut;
      free_fso(back);
      fclose_file(in);
    }
    free(buf);
    free_fso(f);
  }
}

}  // namespace
