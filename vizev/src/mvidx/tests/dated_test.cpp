// Date spans, coverage, tiers and the hit-count estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "mvidx/dated_search.h"
#include "mvstd/base.h"

namespace {

hit_statistics one_term_scan(uint32_t ft, uint32_t groups, uint32_t group_count) {
  hit_statistics s;
  s.last_date = 20080101;
  s.first_date = 20101231;
  s.full = 1;
  s.final_count = 1000;
  add_term_hit_statistics(&s, ft, 1000, 1000, groups, group_count, 0, 1000, 1000);
  return s;
}

TEST(DatedSearch, SpansCoverageAndTiers) {
  EXPECT_EQ(day_span(20090115, 20090115), 1u);
  EXPECT_EQ(day_span(20090215, 20090115), 0u);
  EXPECT_EQ(day_span(20090101, 20091231), 11u * 30 + 31 - 1 + 1);
  EXPECT_FLOAT_EQ(date_coverage(20100101, 20090101, 20080101, 20101231), 0.0f);
  EXPECT_FLOAT_EQ(date_coverage(0, 100000000, 20080101, 20101231), 1.0f);
  EXPECT_FLOAT_EQ(date_coverage(0, 100000000, 20080101, 20080101), 1.0f);
  // The 2009 example over an index spanning 2008 to 2010.
  date_tier t[3];
  date_tiers(t, 20101231, 20080101, 20090115, 20091231);
  EXPECT_EQ(t[0].from, 20090115u);
  EXPECT_EQ(t[0].to, 20090215u);
  EXPECT_EQ(t[1].from, 20090216u);
  EXPECT_EQ(t[1].to, 20091231u);
  EXPECT_TRUE(t[2].empty());
}

TEST(DatedSearch, EstimatesExtrapolateAndAreCapped) {
  // 10000 x 50 / 1000 = 500, lowered to the group count 400.
  for (auto estimator : {estimate_plain, estimate_constrained, estimate_constrained_capped}) {
    hit_statistics s = one_term_scan(10000, 50, 400);
    s.constraint_ft = 100000;
    EXPECT_EQ(estimator(&s, 0), 400u);
    hit_statistics wide = one_term_scan(10000, 50, 1000);
    wide.constraint_ft = 100000;
    EXPECT_EQ(estimator(&wide, 0), 500u);
    wide.full = 0;
    EXPECT_EQ(estimator(&wide, 0), 1000u);  // not full: the final count
  }
  hit_statistics none;
  EXPECT_EQ(estimate_plain(&none, 0), 0u);
  // Products beyond 32 bits: 2,000,000 x 3,000 / 1,000.
  hit_statistics big = one_term_scan(2000000, 3000, 4000000000u);
  EXPECT_EQ(estimate_plain(&big, 0), 6000000u);
  EXPECT_EQ(estimate_undated(big, 0), 6000000u);
  // Capped: never above the constraint frequency.
  hit_statistics capped = one_term_scan(10000, 50, 1000);
  capped.constrained = 1;
  capped.constraint_ft = 300;
  EXPECT_EQ(estimate_hits(&capped, 0, 1), 300u);
  EXPECT_EQ(estimate_hits(&capped, 0, 0), 500u);
}

// The coverage of a scan is taken over the index's span whichever end of
// the numbering holds its older date: a year of three gives a third of the
// one-term estimate in either numbering.
TEST(DatedSearch, CoverageInEitherNumbering) {
  for (bool newest_first : {true, false}) {
    hit_statistics s = one_term_scan(10000, 50, 1000);
    if (!newest_first) std::swap(s.last_date, s.first_date);
    s.date_from = 20090101;
    s.date_to = 20091231;
    const float x = date_coverage(20090101, 20091231, 20080101, 20101231);
    ASSERT_GT(x, 0.3f);
    ASSERT_LT(x, 0.4f);
    const uint32_t a = static_cast<uint32_t>(std::lrint(10000 * x));
    EXPECT_EQ(estimate_plain(&s, 0), a * 50 / 1000) << newest_first;
  }
}

}  // namespace
