// The rule evaluator: one table of operator cases over hand-built frames,
// the saturation curve, the frame stack, and a differential check against a
// plain evaluator written here over random rules and random hit lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mvdt/object_pool.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvtcat/catrun/mcat_term_hits.h"
#include "mvtcat/catrun/rule_frame.h"

namespace {

// A token range with both ends included. The sentence, paragraph and zone default to 0, so a case
// names them only when its operator looks at them.
struct hit {
  int32_t first, last, sentence = 0, paragraph = 0, zone = 0;
};

// What one child hands up to its node. The defaults describe a leaf that holds with score 1 but
// has no hits.
struct child {
  bool leaf = true;
  int32_t truth = 1;
  float score = 1;
  std::vector<hit> hits;
};

// Flattens the hits into the word layout the frame stores, HIT_WORDS per hit. Only the token range
// and the three unit numbers vary between records; the other words are constant here.
std::vector<int32_t> to_records(const std::vector<hit>& hits) {
  std::vector<int32_t> words;
  for (const hit& h : hits) {
    const int32_t r[HIT_WORDS] = {
        7, h.first, h.last, h.sentence, h.paragraph, h.zone, 1, 7, static_cast<int32_t>(MV_NONE)};
    words.insert(words.end(), r, r + HIT_WORDS);
  }
  return words;
}

// Holds what one evaluation needs: the token and zone tables, a single frame used again for each
// case, and the pool. The pool is a plain pointer, so the destructor frees it, and does so before
// the members hits and frame are destroyed.
struct fixture {
  mcat_term_hits_own hits{new_mcat_term_hits()};
  rule_frame_own frame{new_rule_frame()};
  object_pool* pool = new_d_int_pool();
  ~fixture() { free_d_int_pool(pool, 0); }
  fixture() {
    // Token i covers characters 10i to 10i + 5; zone 0 covers tokens 0-99.
    for (uint32_t t = 0; t < 100; ++t) {
      set_d_int(hits->token_offsets, 2 * t, static_cast<int32_t>(10 * t));
      set_d_int(hits->token_offsets, 2 * t + 1, static_cast<int32_t>(10 * t + 5));
    }
    set_d_int(hits->zone_first_tokens, 0, 0);
    set_d_int(hits->zone_last_tokens, 0, 99);
  }
  // Fills the frame with the node and its children.
  rule_frame* load(int32_t code, uint32_t n, const std::vector<child>& children) {
    rule_frame* f = frame.get();
    // Reset comes first because the frame still holds the previous case. It also clears in_sent
    // and the like, so a test must set in_sent and the weights after load, not before.
    reset_rule_frame(f);
    f->node_code = code;
    f->child_count = static_cast<uint32_t>(children.size());
    // The same n goes into the limit of every operator, and the node code decides which of them
    // counts.
    f->min_count = f->minoc_count = f->maxoc_count = n;
    f->distance = f->start_limit = f->end_limit = f->orddist_distance = n;
    f->maxpar_limit = f->maxsent_limit = n;
    for (uint32_t i = 0; i < children.size(); ++i) {
      set_child_result_rule_frame(f, i, children[i].leaf ? 1 : 0, children[i].truth,
                                  children[i].score);
      std::vector<int32_t> words = to_records(children[i].hits);
      EXPECT_EQ(append_child_records_rule_frame(
                    f, i, static_cast<uint32_t>(children[i].hits.size()), words.data()),
                1);
    }
    // Marks the children as finished, since no tree walk does it here.
    f->children_done = f->child_count;
    return f;
  }
  int run(int32_t method, float* score, int32_t positions = 1) {
    return evaluate_rule_mcat_context(frame.get(), score, method, positions, hits.get(), pool);
  }
};

// Truth follows from the hits: an empty list makes a child that fails. Its score stays at the
// default 1 all the same.
child leaf(std::vector<hit> hits) {
  child c;
  c.truth = hits.empty() ? 0 : 1;
  c.hits = std::move(hits);
  return c;
}

TEST(CatrunEvaluator, OperatorTable) {
  const child one = leaf({{1, 1}});
  const child two = leaf({{3, 3}});
  // Fails and has no hits, but keeps score 1. That is why an OR over it alone is expected to score
  // 1 while not holding.
  child y_absent;
  y_absent.truth = 0;
  struct row {
    const char* what;
    int32_t code;
    uint32_t n;
    std::vector<child> children;
    int32_t method;
    int holds;
    float score;
  };
  // Limits are inclusive: DIST_3 accepts tokens 2 and 5, which are 3 apart, and refuses 2 and 6.
  // Tokens count from 0, so START_2 takes token 1 but not token 2. MAXOC_2 needs at least one hit,
  // so none fails, one or two hold and three fail.
  const std::vector<row> rows = {
      {"AND of two leaves", RULE_AND, 0, {one, two}, 1, 1, 2.0F / 3.0F},
      {"OR of two leaves", RULE_OR, 0, {one, two}, 1, 1, 1.5F},
      {"MIN_1 of two leaves", RULE_MIN, 1, {one, two}, 1, 1, 2.0F / 3.0F + 1},
      {"AND with a failing child", RULE_AND, 0, {one, y_absent}, 1, 0, 0},
      {"OR over one failing child scores 1", RULE_OR, 0, {y_absent}, 1, 0, 1.0F},
      {"AND under method 2 sums", RULE_AND, 0, {one, two}, 2, 1, 2.0F},
      {"NOT of a failing child", RULE_NOT, 0, {y_absent}, 1, 1, 1.0F},
      {"NOT of a holding child", RULE_NOT, 0, {one}, 1, 0, 0},
      {"DIST_3 at 2 and 5", RULE_DIST, 3, {leaf({{2, 2}}), leaf({{5, 5}})}, 1, 1, 2.0F / 3.0F},
      {"DIST_3 at 2 and 6", RULE_DIST, 3, {leaf({{2, 2}}), leaf({{6, 6}})}, 1, 0, 0},
      {"NOTIN x 4-5 inside y 3-7", RULE_NOTIN, 0, {leaf({{4, 5}}), leaf({{3, 7}})}, 1, 0, 0},
      {"NOTIN x 4-5 beside y 6-7", RULE_NOTIN, 0, {leaf({{4, 5}}), leaf({{6, 7}})}, 1, 1, 1.0F},
      {"NOTIN with y absent", RULE_NOTIN, 0, {leaf({{4, 5}}), y_absent}, 1, 1, 1.0F},
      {"MAXOC_2 of no hits", RULE_MAXOC, 2, {leaf({})}, 1, 0, 0},
      {"MAXOC_2 of one hit", RULE_MAXOC, 2, {leaf({{1, 1}})}, 1, 1, 0.5F},
      {"MAXOC_2 of two hits", RULE_MAXOC, 2, {leaf({{1, 1}, {4, 4}})}, 1, 1, 0.5F},
      {"MAXOC_2 of three hits", RULE_MAXOC, 2, {leaf({{1, 1}, {4, 4}, {6, 6}})}, 1, 0, 0},
      {"START_2 at the third token", RULE_START, 2, {leaf({{2, 2}})}, 1, 0, 0},
      {"START_2 at the second token", RULE_START, 2, {leaf({{1, 1}})}, 1, 1, 0.5F},
      {"END_2 at the last token", RULE_END, 2, {leaf({{99, 99}})}, 1, 1, 0.5F},
      {"SENT over one sentence",
       RULE_SENT,
       0,
       {leaf({{1, 1, 0}, {9, 9, 1}}), leaf({{12, 12, 1}})},
       1,
       1,
       2.0F / 3.0F},
      {"SENT over two sentences", RULE_SENT, 0, {leaf({{1, 1, 0}}), leaf({{12, 12, 1}})}, 1, 0, 0},
      {"ORD in order", RULE_ORD, 0, {leaf({{1, 1}}), leaf({{4, 4}})}, 1, 1, 2.0F / 3.0F},
      {"ORD out of order", RULE_ORD, 0, {leaf({{4, 4}}), leaf({{1, 1}})}, 1, 0, 0},
      {"ORDDIST_2 near", RULE_ORDDIST, 2, {leaf({{1, 1}}), leaf({{3, 3}})}, 1, 1, 2.0F / 3.0F},
      {"ORDDIST_2 far", RULE_ORDDIST, 2, {leaf({{1, 1}}), leaf({{4, 4}})}, 1, 0, 0},
      {"MINOC_3 of two hits", RULE_MINOC, 3, {leaf({{1, 1}, {2, 2}})}, 1, 0, 0},
      {"code 25", 25, 0, {one, two}, 1, 0, 0},
      {"code 25 under method 2", 25, 0, {one, two}, 2, 0, 0},
  };
  fixture fx;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fx.load(r.code, r.n, r.children);
    // Starting from -1 shows up an evaluation that leaves the score unwritten, even where 0 is
    // expected.
    float score = -1;
    EXPECT_EQ(fx.run(r.method, &score), r.holds);
    EXPECT_FLOAT_EQ(score, r.score);
  }
}

TEST(CatrunEvaluator, CountsRecordsAndGroups) {
  fixture fx;
  float score = 0;
  // MAXOC_2 passes its occurrence counts to a parent.
  rule_frame* f = fx.load(RULE_MAXOC, 2, {leaf({{1, 1}, {4, 4}})});
  ASSERT_EQ(fx.run(1, &score), 1);
  EXPECT_EQ(f->occurrence_count, 2U);
  EXPECT_EQ(f->occurrence_total, 2U);
  // NOTIN keeps the x records that y does not enclose.
  f = fx.load(RULE_NOTIN, 0, {leaf({{1, 1}, {4, 5}, {9, 9}}), leaf({{3, 7}})});
  ASSERT_EQ(fx.run(1, &score), 1);
  // Hit 4-5 lies inside 3-7 and is dropped, which leaves 1-1 and 9-9. The count is asserted
  // because the next lines read two records from the array.
  ASSERT_EQ(f->record_count, 2U);
  EXPECT_EQ(f->records->data[HIT_FIRST_TOKEN], 1);
  EXPECT_EQ(f->records->data[HIT_WORDS + HIT_FIRST_TOKEN], 9);
  EXPECT_EQ(f->occurrence_count, 2U);
  // DIST_3 with positions: one group per window start.
  f = fx.load(RULE_DIST, 3, {leaf({{2, 2}, {20, 20}}), leaf({{5, 5}, {22, 22}})});
  ASSERT_EQ(fx.run(1, &score), 1);
  // The window from token 2 takes in 5, and the one from 20 takes in 22. Each group has one record
  // from either child, hence size 2. Windows starting at 5 or 22 lack the first child and give no
  // group.
  EXPECT_EQ(f->group_count, 2U);
  EXPECT_EQ(get_d_int(f->group_sizes, 0), 2);
  EXPECT_EQ(get_d_int(f->group_sizes, 1), 2);
  EXPECT_EQ(f->occurrence_count, 2U);
  // Without positions the walk stops at the first window.
  f = fx.load(RULE_DIST, 3, {leaf({{2, 2}, {20, 20}}), leaf({{5, 5}, {22, 22}})});
  ASSERT_EQ(fx.run(1, &score, 0), 1);
  EXPECT_EQ(f->group_count, 1U);
  // MIN_2 below a SENT node needs two children in the anchor's sentence.
  f = fx.load(RULE_MIN, 2, {leaf({{1, 1, 0}}), leaf({{8, 8, 1}}), leaf({})});
  // Two children hold, but in sentences 0 and 1, so no sentence has the two that are needed. The
  // third child has no hits and cannot help.
  f->in_sent = 1;
  EXPECT_EQ(fx.run(1, &score), 0);
  f = fx.load(RULE_MIN, 2, {leaf({{1, 1, 0}}), leaf({{3, 3, 0}}), leaf({})});
  f->in_sent = 1;
  EXPECT_EQ(fx.run(1, &score), 1);
  // The same hits as in the first case, but load has cleared in_sent, so two holding children are
  // enough wherever they lie.
  f = fx.load(RULE_MIN, 2, {leaf({{1, 1, 0}}), leaf({{8, 8, 1}}), leaf({})});
  EXPECT_EQ(fx.run(1, &score), 1);
}

TEST(CatrunEvaluator, SaturationAndNodeWeights) {
  EXPECT_EQ(saturation_value(0), 0.0F);
  // The cast rounds the decimal to float, which lets the value be compared exactly.
  EXPECT_EQ(saturation_value(15), static_cast<float>(0.949));
  EXPECT_EQ(saturation_value(16), static_cast<float>(0.9529));
  EXPECT_EQ(saturation_value(21), static_cast<float>(0.96955));
  EXPECT_EQ(saturation_value(49), static_cast<float>(0.9992));
  EXPECT_EQ(saturation_value(50), 1.0F);
  EXPECT_EQ(saturation_value(5000), 1.0F);

  fixture fx;
  float score = 0;
  child half = leaf({{1, 1}});
  half.score = 0.5F;
  // Normalized weight: the probabilistic OR of 0.5 and 0.5 times the weight.
  rule_frame* f = fx.load(RULE_AND, 0, {half, half});
  // Worked through: 0.5 + 0.5 - 0.25 = 0.75, and times the weight 2 gives 1.5.
  f->weight_type = 3;
  f->weight = 2;
  ASSERT_EQ(fx.run(4, &score), 1);
  EXPECT_FLOAT_EQ(score, 1.5F);
  // Ancestor of a weighted node: the sum of the children's scores.
  f = fx.load(RULE_OR, 0, {half, half});
  f->weight_type = 2;
  f->weight = 1;
  ASSERT_EQ(fx.run(4, &score), 1);
  EXPECT_FLOAT_EQ(score, 1.0F);
  // Fixed weight: the rounded saturation of the weighted value.
  f = fx.load(RULE_MINOC, 1, {leaf({{1, 1}})});
  f->weight_type = 1;
  f->weight = 3;
  ASSERT_EQ(fx.run(4, &score), 1);
  EXPECT_FLOAT_EQ(score, 3.0F);
  f->weight_type = 7;
  f = fx.load(RULE_MINOC, 1, {leaf({{1, 1}})});
  // Type 7 is none of the kinds tried above: the rule still holds, but its score is 0.
  f->weight_type = 7;
  ASSERT_EQ(fx.run(4, &score), 1);
  EXPECT_FLOAT_EQ(score, 0.0F);
}

TEST(CatrunEvaluator, FrameStackReusesFrames) {
  rule_frame_stack_own stack{new_rule_frame_stack()};
  rule_frame* a = next_rule_frame(stack.get());
  rule_frame* b = next_rule_frame(stack.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, a);
  EXPECT_EQ(get_rule_frame(stack.get(), 1), b);
  // Reset only goes back to the first frame. Both frames stay allocated, so the next call returns
  // a again and allocated remains 2.
  reset_rule_frame_stack(stack.get());
  EXPECT_EQ(next_rule_frame(stack.get()), a);
  EXPECT_EQ(stack->allocated, 2U);
}

// ---- differential check ----

// Which of the plain (context-free) operators hold, computed the obvious way.
bool plain_holds(int32_t code, uint32_t n, const std::vector<child>& ch) {
  auto all_hold = [&] {
    return std::all_of(ch.begin(), ch.end(), [](const child& c) { return c.truth != 0; });
  };
  switch (code) {
    case RULE_MIN: {
      const auto m = std::count_if(ch.begin(), ch.end(), [](const child& c) { return c.truth; });
      // A node without children never holds, not even for n = 0; with children, n = 0 always
      // holds.
      return !ch.empty() && static_cast<uint32_t>(m) >= n;
    }
    case RULE_MINOC: {
      // Counts hits over all children together and ignores their truth, so two hits in one child
      // satisfy MINOC_2 and n = 0 holds without any.
      uint32_t sum = 0;
      for (const child& c : ch) sum += static_cast<uint32_t>(c.hits.size());
      return sum >= n;
    }
    case RULE_DIST:
      // The leftmost hit of a fitting window can serve as its start, so trying every hit of every
      // child misses none. Only first tokens are compared; where a hit ends does not matter.
      if (!all_hold()) return false;
      // Some record a such that every child has a record within [a, a + n].
      for (const child& c : ch)
        for (const hit& a : c.hits) {
          bool every = true;
          for (const child& d : ch)
            every = every && std::any_of(d.hits.begin(), d.hits.end(), [&](const hit& h) {
                      return h.first >= a.first && h.first <= a.first + static_cast<int32_t>(n);
                    });
          if (every) return true;
        }
      return false;
    case RULE_SENT:
    case RULE_PAR:
      if (!all_hold()) return false;
      // A unit shared by all children must contain a hit of the first one, so its hits are the
      // only anchors to try.
      for (const hit& a : ch[0].hits) {
        const int32_t unit = code == RULE_SENT ? a.sentence : a.paragraph;
        bool every = true;
        for (const child& d : ch)
          every = every && std::any_of(d.hits.begin(), d.hits.end(), [&](const hit& h) {
                    return (code == RULE_SENT ? h.sentence : h.paragraph) == unit;
                  });
        if (every) return true;
      }
      return false;
    case RULE_ORD: {
      if (!all_hold()) return false;
      // A chain p0 < p1 <= p2 <= ... with every pick above p0.
      for (const hit& a : ch[0].hits) {
        // Taking the earliest allowed hit of each child leaves the most room for those after it,
        // so no backtracking is needed. With first hits at 1, 4 and 4 the chain holds, since later
        // picks may share a token; 1, 1 fails, because each pick must lie above the first.
        int32_t last = a.first;
        bool ok = true;
        for (size_t c = 1; c < ch.size() && ok; ++c) {
          int32_t best = -1;
          for (const hit& h : ch[c].hits)
            if (h.first > a.first && h.first >= last && (best < 0 || h.first < best))
              best = h.first;
          ok = best >= 0;
          // When nothing was found this stores -1, but ok is then false and ends the loop before
          // it is used.
          last = best;
        }
        if (ok) return true;
      }
      return false;
    }
    case RULE_NOTINSENT:
      // Without x there is nothing to report; without y any x will do. With both, one x in a
      // sentence free of y is enough.
      if (!ch[0].truth) return false;
      if (!ch[1].truth) return true;
      for (const hit& x : ch[0].hits)
        if (std::none_of(ch[1].hits.begin(), ch[1].hits.end(),
                         [&](const hit& y) { return y.sentence == x.sentence; }))
          return true;
      return false;
    default:
      return false;
  }
}

TEST(CatrunEvaluator, AgreesWithPlainEvaluatorOnRandomRules) {
  // The fixed seed repeats the same rounds on each run, so the round number in a failure message
  // leads back to its case.
  std::mt19937 rng(20061018);
  const int32_t codes[] = {RULE_MIN, RULE_MINOC, RULE_DIST,     RULE_SENT,
                           RULE_PAR, RULE_ORD,   RULE_NOTINSENT};
  fixture fx;
  for (int round = 0; round < 3000; ++round) {
    const int32_t code = codes[rng() % std::size(codes)];
    // NOTINSENT reads exactly an x and a y child; the other operators get one to three children.
    const uint32_t k = code == RULE_NOTINSENT ? 2 : 1 + rng() % 3;
    const uint32_t n = rng() % 5;
    std::vector<child> children;
    for (uint32_t c = 0; c < k; ++c) {
      std::vector<hit> hits;
      const uint32_t count = rng() % 5;
      for (uint32_t h = 0; h < count; ++h) {
        const auto t = static_cast<int32_t>(rng() % 30);
        // A sentence is 8 tokens and a paragraph 16, so token 17 falls in sentence 2 and paragraph
        // 1. The units go by the first token, even if the hit runs on into the next one.
        hits.push_back({t, t + static_cast<int32_t>(rng() % 2), t / 8, t / 16, 0});
      }
      // Puts the records in text order for the frame. The plain evaluator looks at all hits and
      // does not depend on it. Equal hits may remain.
      std::sort(hits.begin(), hits.end(), [](const hit& a, const hit& b) {
        return a.first != b.first ? a.first < b.first : a.last < b.last;
      });
      children.push_back(leaf(hits));
    }
    fx.load(code, n, children);
    float score = 0;
    // Method and positions are drawn at random because neither may change whether a rule holds.
    // Scores are not compared here.
    const int got =
        fx.run(static_cast<int32_t>(rng() % 3), &score, static_cast<int32_t>(rng() % 2));
    ASSERT_EQ(got != 0, plain_holds(code, n, children)) << "round " << round << " code " << code;
  }
}

}  // namespace
