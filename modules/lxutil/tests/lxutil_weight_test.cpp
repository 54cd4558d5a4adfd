// Term weightings on small collections against hand-computed values and,
// for information gain, the textbook formula H(C) - H(C | term).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "lx_collection.h"
#include "lx_fixture.h"
#include "lx_host.h"
#include "lxutil.h"

namespace {

using namespace lxutil;

struct weighting : lxtest::lx_session {};

// Eight documents: term 1 has counts 3 and 4 in documents 1 and 2; term 2
// count 1 everywhere; term 3 count 5 in document 3; term 4 counts 2, 2, 2 in
// documents 1 to 3.
void fill_unsupervised(lxtest::collection& c) {
  lxutil_add_cell(&c.t, 0, 0, 3);
  lxutil_add_cell(&c.t, 0, 1, 4);
  for (int d = 0; d < 8; ++d) lxutil_add_cell(&c.t, 1, d, 1);
  lxutil_add_cell(&c.t, 2, 2, 5);
  for (int d = 0; d < 3; ++d) lxutil_add_cell(&c.t, 3, d, 2);
}

TEST_F(weighting, UnsupervisedTable) {
  struct row {
    int32_t weighting;
    double w[4];
  } rows[] = {
      {0, {1, 1, 1, 1}},
      {1, {0.2, 1 / std::sqrt(8.0), 0.2, 1 / std::sqrt(12.0)}},
      {2, {3.5, 1, 5, 2}},
      {3, {3, 1, 4, 1 + std::log2(8.0 / 3)}},
      // entropy: spread evenly -> 0, one document -> 1.
      {4,
       {1 + (3.0 / 7 * std::log2(3.0 / 7) + 4.0 / 7 * std::log2(4.0 / 7)) / 3, 0, 1,
        1 + std::log2(1.0 / 3) / 3}},
  };
  for (const row& r : rows) {
    lxtest::collection c(4, 8, 100);
    fill_unsupervised(c);
    auto run = std::make_unique<lxutil_run>();
    ASSERT_EQ(lxutil_update_all(&c.t, run.get()), 0u);
    ASSERT_EQ(c.t.included_docs, 8);
    c.t.weights_needed = 1;
    ASSERT_EQ(lxutil_weight_terms(&c.t, r.weighting, &run->inputs.doc, &run->stack, run.get()), 0u);
    EXPECT_EQ(c.t.weights_needed, 0);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(c.term(i + 1).weight, r.w[i], 1e-12)
          << "weighting " << r.weighting << " term " << i + 1;
  }
}

TEST_F(weighting, EntropyOfOneDocumentCollection) {
  lxtest::collection c(2, 1, 10);
  lxutil_add_cell(&c.t, 0, 0, 3);
  lxutil_add_cell(&c.t, 1, 0, 1);
  auto run = std::make_unique<lxutil_run>();
  lxutil_update_all(&c.t, run.get());
  ASSERT_EQ(lxutil_weight_terms(&c.t, 4, &run->inputs.doc, &run->stack, run.get()), 0u);
  EXPECT_EQ(c.term(1).weight, 1.0);
  EXPECT_EQ(c.term(2).weight, 1.0);
}

TEST_F(weighting, CellValues) {
  EXPECT_DOUBLE_EQ(lxutil_cell_value(2, 3, 1.5), 3.0);  // lg 4 = 2
  EXPECT_DOUBLE_EQ(lxutil_cell_value(1, 3, 1.5), 1.5);
  EXPECT_DOUBLE_EQ(lxutil_cell_value(0, 3, 1.5), 4.5);
}

// Nine documents: 1-4 in category 0, 5-8 in category 1, document 9 without a
// target (excluded while weighting). Term 1 in documents 1, 2 (and 9); term 2
// in all; term 3 in documents 1 and 5.
struct supervised {
  lxtest::collection c{3, 9, 100};
  target_category cats[2] = {{0, 0, 0, nullptr}, {1, 0, 0, nullptr}};
  std::unique_ptr<lxutil_run> run = std::make_unique<lxutil_run>();
  supervised() {
    lxutil_add_cell(&c.t, 0, 0, 1);
    lxutil_add_cell(&c.t, 0, 1, 2);
    lxutil_add_cell(&c.t, 0, 8, 1);
    for (int d = 0; d < 9; ++d) lxutil_add_cell(&c.t, 1, d, 1);
    lxutil_add_cell(&c.t, 2, 0, 1);
    lxutil_add_cell(&c.t, 2, 4, 1);
    for (int d = 0; d < 8; ++d) c.doc_records[static_cast<size_t>(d)].category = d < 4 ? 0 : 1;
    run->inputs.doc.categories = cats;
    run->inputs.doc.category_count = 2;
    run->inputs.doc.untargeted_docs = 1;
    lxutil_update_all(&c.t, run.get());
  }
  uint32_t weigh(int32_t w) {
    return lxutil_weight_terms(&c.t, w, &run->inputs.doc, &run->stack, run.get());
  }
};

// Information gain from its definition, on the eight targeted documents.
double info_gain(int in0, int in1) {
  auto plogp = [](double p) { return p > 0 ? p * std::log10(p) : 0.0; };
  double n = 8, nt = in0 + in1;
  double h = -(plogp(0.5) + plogp(0.5));
  double with = nt > 0 ? plogp(in0 / nt) + plogp(in1 / nt) : 0;
  double without = plogp((4 - in0) / (n - nt)) + plogp((4 - in1) / (n - nt));
  return h + nt / n * with + (n - nt) / n * without;
}

TEST_F(weighting, SupervisedOnTwoCategories) {
  {
    supervised x;
    ASSERT_EQ(x.weigh(5), 0u);                                // mi, starting from weight 1
    EXPECT_NEAR(x.c.term(1).weight, std::log10(2.0), 1e-12);  // A=2 B=0 C=2: 2*8/(4*2) = 2
    EXPECT_EQ(x.c.term(2).weight, 0.0);                       // ratios 1, not above 1
    EXPECT_EQ(x.c.term(3).weight, 0.0);                       // ratios 1
    // The untargeted document is back afterwards.
    EXPECT_EQ(x.c.t.included_docs, 9);
    EXPECT_EQ(x.run->stack.depth, 0);
    EXPECT_EQ(x.c.doc_records[8].filter, 0);
  }
  {
    supervised x;
    ASSERT_EQ(x.weigh(6), 0u);
    EXPECT_NEAR(x.c.term(1).weight, info_gain(2, 0), 1e-12);
    EXPECT_EQ(x.c.term(2).weight, 0.0);
    EXPECT_EQ(x.c.term(3).weight, 0.0);
  }
  {
    supervised x;
    ASSERT_EQ(x.weigh(7), 0u);
    EXPECT_NEAR(x.c.term(1).weight, 2.0, 1e-12);  // E = 1: (2-1)^2 + (0-1)^2
    EXPECT_NEAR(x.c.term(2).weight, 0.0, 1e-12);
    EXPECT_NEAR(x.c.term(3).weight, 0.0, 1e-12);
  }
}

TEST_F(weighting, SingleCategoryGivesOne) {
  supervised x;
  for (int d = 0; d < 8; ++d) x.c.doc_records[static_cast<size_t>(d)].category = 0;
  lxutil_update_all(&x.c.t, x.run.get());
  ASSERT_EQ(x.weigh(7), 0u);
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(x.c.term(t).weight, 1.0);
  ASSERT_EQ(x.weigh(5), 0u);  // no ratio above the weight 1: stays 1
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(x.c.term(t).weight, 1.0);
}

}  // namespace
