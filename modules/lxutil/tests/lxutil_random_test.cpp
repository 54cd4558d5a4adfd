// The variate generators of the random stream: each distribution's sample
// mean and variance over a million draws against the exact moments (within
// five standard errors), the sequences of seed 1234 pinned, and the edge
// cases of the parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "lx_numerics.h"

namespace {

using namespace lxutil;

using stream_ptr = std::unique_ptr<random_stream, void (*)(random_stream*)>;

stream_ptr seeded(uint32_t seed = 1234) {
  return stream_ptr(new_random_stream(seed), free_random_stream);
}

const double kTable[] = {0.2, 0.5, 0.3};

struct variate_case {
  const char* name;
  std::function<double(random_stream*)> draw;
  double mean, variance;      // exact moments of the drawn value
  std::vector<double> first;  // the first draws of seed 1234
};

// Draws alternating between two parameter sets, so every call finds the
// cache holding the other set; the sample is a two-part mixture.
template <class A, class B>
std::function<double(random_stream*)> alternate(A a, B b) {
  return [a, b, odd = false](random_stream* s) mutable {
    odd = !odd;
    return odd ? a(s) : b(s);
  };
}

double mixed_variance(double mean_a, double var_a, double mean_b, double var_b) {
  return (var_a + var_b) / 2 + (mean_a - mean_b) * (mean_a - mean_b) / 4;
}

// One draw of each law with fixed parameters.
std::function<double(random_stream*)> draw_beta(double a, double b) {
  return [a, b](random_stream* s) { return random_beta(a, b, s); };
}
std::function<double(random_stream*)> draw_gamma(double a) {
  return [a](random_stream* s) { return random_gamma(a, s); };
}
std::function<double(random_stream*)> draw_binomial(int32_t n, double p) {
  return [n, p](random_stream* s) { return random_binomial(n, p, s); };
}
std::function<double(random_stream*)> draw_poisson(double mu) {
  return [mu](random_stream* s) { return random_poisson(mu, s); };
}

// The beta and gamma laws over each of their generators' parameter regions.
std::vector<variate_case> beta_gamma_cases() {
  return {
      {"beta_bb",
       draw_beta(2, 3),
       0.4,
       0.04,
       {0.58347047426886689, 0.27531522485616383, 0.27414038922389666, 0.22337382621390026,
        0.16679857543660709}},
      {"beta_bc_lo",
       draw_beta(0.5, 3),
       0.5 / 3.5,
       1.5 / (3.5 * 3.5 * 4.5),
       {0.48157416503231604, 2.7979135041530154e-06, 0.15001848235219903, 0.0079839406689106475,
        0.67576831943708837}},
      {"beta_bc_hi",
       draw_beta(3, 0.5),
       3 / 3.5,
       1.5 / (3.5 * 3.5 * 4.5),
       {0.51842583496768413, 0.9999972020864959, 0.84998151764780094, 0.99201605933108938,
        0.32423168056291163}},
      {"beta_switching",
       draw_beta(0.3, 0.6),
       1.0 / 3,
       0.18 / (0.81 * 1.9),
       {0.71572489189812061, 0.035425910550405441, 0.999687799090617, 0.034685652090010601,
        0.012340949258441701}},
      {"beta_b_one",
       draw_beta(2.5, 1),
       2.5 / 3.5,
       2.5 / (3.5 * 3.5 * 4.5),
       {0.89443571281752865, 0.88683401778814797, 0.61577437445085215, 0.61382252875439425,
        0.99836578171591506}},
      {"gamma_gb",
       draw_gamma(3.5),
       3.5,
       3.5,
       {5.5610896709270117, 2.4647072693525338, 2.4556613254515014, 2.072026836419421,
        1.6529244183643579}},
      {"gamma_small",
       draw_gamma(0.4),
       0.4,
       0.4,
       {0.80024360454418697, 0.49491492504469181, 0.12060948544562718, 0.0034944646689730832,
        0.021433256558740166}},
      {"gamma_one",
       draw_gamma(1),
       1,
       1,
       {0.27890562005188968, 0.30024360454418703, 1.2121866444647522, 1.2201235843301272,
        0.0040888876884733671}},
  };
}

// The counting laws and the table, over each generator of the counting laws.
std::vector<variate_case> discrete_cases() {
  return {
      {"binomial_normal", draw_binomial(10000, 0.5), 5000, 2500, {4998, 4978, 5001, 4929, 4917}},
      {"binomial_inversion", draw_binomial(200, 0.01), 2, 1.98, {3, 3, 1, 1, 7}},
      {"binomial_high_p", draw_binomial(300, 0.7), 210, 63, {205, 205, 214, 214, 189}},
      {"poisson_inversion", draw_poisson(3.7), 3.7, 3.7, {5, 5, 3, 3, 10}},
      {"poisson_whole", draw_poisson(20), 20, 20, {23, 23, 18, 17, 33}},
      {"poisson_mode_rest", draw_poisson(30.4), 30.4, 30.4, {35, 27, 45, 27, 26}},
      {"poisson_normal", draw_poisson(100), 100, 100, {100, 96, 100, 86, 83}},
      {"table",
       [](random_stream* s) { return random_table(3, kTable, s); },
       2.1,
       0.49,
       {3, 3, 2, 2, 3}},
  };
}

// The Cauchy law has no moments: its row maps each draw through its
// distribution function, which gives a uniform deviate (mean 1/2, variance
// 1/12).
std::vector<variate_case> symmetric_cases() {
  return {
      {"cauchy_uniform",
       [](random_stream* s) { return 0.5 + std::atan(random_cauchy(s)) / M_PI; },
       0.5,
       1.0 / 12,
       {0.76022180969498931, 0.74816152421375293, 0.099719887884455793, 0.055993666985510449,
        0.18076127628275707}},
      {"normal",
       [](random_stream* s) { return random_normal(s); },
       0,
       1,
       {0.86503117951034425, 0.8111847454265867, -1.0443556186485383, -1.0564896941352149,
        -1.7489542273652607}},
  };
}

// Two parameter sets in turn (the generators' cached set changes at each call).
std::vector<variate_case> alternating_cases() {
  return {
      {"beta_alternating",
       alternate(draw_beta(2, 3), draw_beta(0.5, 3)),
       (0.4 + 0.5 / 3.5) / 2,
       mixed_variance(0.4, 0.04, 0.5 / 3.5, 1.5 / (3.5 * 3.5 * 4.5)),
       {}},
      {"gamma_alternating",
       alternate(draw_gamma(3.5), draw_gamma(0.4)),
       1.95,
       mixed_variance(3.5, 3.5, 0.4, 0.4),
       {}},
      {"binomial_alternating",
       alternate(draw_binomial(200, 0.01), draw_binomial(300, 0.7)),
       106,
       mixed_variance(2, 1.98, 210, 63),
       {}},
      {"poisson_alternating",
       alternate(draw_poisson(30.4), draw_poisson(20)),
       25.2,
       mixed_variance(30.4, 30.4, 20, 20),
       {}},
  };
}

std::vector<variate_case> cases() {
  std::vector<variate_case> all;
  for (auto* group : {beta_gamma_cases, discrete_cases, symmetric_cases, alternating_cases})
    for (variate_case& c : group()) all.push_back(std::move(c));
  return all;
}

TEST(random_variate_test, MomentsAndSequencesOfSeed1234) {
  constexpr int kDraws = 1000000;
  for (const variate_case& c : cases()) {
    SCOPED_TRACE(c.name);
    stream_ptr s = seeded();
    ASSERT_NE(s, nullptr);
    std::vector<double> x(kDraws);
    for (double& v : x) v = c.draw(s.get());
    for (size_t i = 0; i < c.first.size(); ++i)
      EXPECT_NEAR(x[i], c.first[i], 1e-12 * (1 + std::fabs(c.first[i]))) << i;
    double mean = 0;
    for (double v : x) mean += v;
    mean /= kDraws;
    double m2 = 0, m4 = 0;
    for (double v : x) {
      double d = (v - mean) * (v - mean);
      m2 += d;
      m4 += d * d;
    }
    m2 /= kDraws - 1;
    m4 /= kDraws;
    // Standard errors of the sample mean and of the sample variance.
    double se_mean = std::sqrt(c.variance / kDraws);
    double se_var = std::sqrt(std::max(m4 - m2 * m2, 0.0) / kDraws);
    EXPECT_NEAR(mean, c.mean, 5 * se_mean);
    EXPECT_NEAR(m2, c.variance, 5 * se_var);
  }
}

// The closed forms of the first deviates of seed 1234.
TEST(random_variate_test, FirstDrawsFollowTheFirstDeviate) {
  const double u1 = 3249620827u * 2.328306436538696e-10;
  stream_ptr s = seeded();
  EXPECT_DOUBLE_EQ(random_beta(2.5, 1, s.get()), std::pow(u1, 1 / 2.5));
  s = seeded();
  EXPECT_DOUBLE_EQ(random_beta(1, 4, s.get()), 1 - std::pow(u1, 0.25));
  s = seeded();
  EXPECT_DOUBLE_EQ(random_beta(1, 1, s.get()), u1);
  s = seeded();
  EXPECT_DOUBLE_EQ(random_gamma(1, s.get()), -std::log(u1));
  s = seeded();
  // Cumulative 0.2, 0.7, 1.0: u1 = 0.757 falls in the third entry.
  EXPECT_EQ(random_table(3, kTable, s.get()), 3.0);
}

TEST(random_variate_test, EdgeParameters) {
  stream_ptr s = seeded();
  // Invalid parameters give the missing value.
  for (double v :
       {random_beta(0, 2, s.get()), random_beta(2, -1, s.get()), random_beta(NAN, 2, s.get()),
        random_beta(INFINITY, 2, s.get()), random_gamma(0, s.get()), random_gamma(-1, s.get()),
        random_gamma(INFINITY, s.get()), random_binomial(-1, 0.5, s.get()),
        random_binomial(10, 1.5, s.get()), random_binomial(10, NAN, s.get()),
        random_poisson(-0.5, s.get()), random_poisson(NAN, s.get())})
    EXPECT_TRUE(std::isnan(v));
  // A first call with parameters 0 does not take the zeroed caches as its own.
  stream_ptr fresh = seeded();
  EXPECT_EQ(random_poisson(0, fresh.get()), 0.0);
  EXPECT_EQ(random_binomial(0, 0, fresh.get()), 0.0);
  EXPECT_EQ(random_binomial(7, 0, fresh.get()), 0.0);
  EXPECT_EQ(random_binomial(7, 1, fresh.get()), 7.0);
  // p above 1/2 gives n minus a draw made with 1 - p.
  stream_ptr a = seeded(), b = seeded();
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(random_binomial(200, 0.99, a.get()), 200 - random_binomial(200, 0.01, b.get()));
  // Probabilities summing below the deviate give count + 1.
  const double zero[] = {0.0, 0.0};
  EXPECT_EQ(random_table(2, zero, s.get()), 3.0);
  EXPECT_EQ(random_table(0, nullptr, s.get()), 1.0);
}

// Bulk normal draws equal the sequence of single draws, a saved value first
// and the second of the last pair saved for the next call.
TEST(random_variate_test, BulkNormalsContinueTheSingleSequence) {
  stream_ptr single = seeded(), bulk = seeded();
  std::vector<double> want(1 + 999 + 1);
  for (double& v : want) v = random_normal(single.get());
  EXPECT_EQ(random_normal(bulk.get()), want[0]);  // leaves a value saved
  std::vector<double> out(999, -7.0);
  bulk->count = 999;
  bulk->output = out.data();
  EXPECT_EQ(random_normal(bulk.get()), 0.0);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], want[i + 1]) << i;
  bulk->output = nullptr;
  EXPECT_EQ(random_normal(bulk.get()), 1.0);  // count other than 1, no array
  bulk->count = 1;
  EXPECT_EQ(random_normal(bulk.get()), want[1000]);
  bulk->count = 0;
  bulk->output = out.data();
  EXPECT_EQ(random_normal(bulk.get()), 0.0);
}

}  // namespace
