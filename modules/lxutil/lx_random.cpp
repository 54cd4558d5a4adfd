// Seeded uniform random stream on the MT19937 generator (1998 seeding by
// multiplication with 69069; a tempered output of zero is skipped so every
// deviate lies strictly between 0 and 1), and the beta, gamma, binomial,
// Poisson, Cauchy, table and normal variates drawn from it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "lx_numerics.h"

namespace lxutil {

namespace {

// The generator keeps 624 state words and refills them as a block. Each new word mixes the top bit
// of one word, the low 31 bits of the next and the word 397 places ahead.
constexpr int32_t mt_n = 624;
constexpr int32_t mt_m = 397;
constexpr uint32_t upper_mask = 0x80000000u;
constexpr uint32_t lower_mask = 0x7fffffffu;
constexpr double deviate_scale = 2.328306436538696e-10;

// Both paths must leave a nonzero first word: zero times 69069 stays zero, the whole state would
// then be zero, and one_deviate would loop forever.
void seed_random_stream(random_stream* stream, uint32_t seed, random_seed_sink publish,
                        void* context) {
  mt19937_state* st = stream->state;
  if (seed != 0) {
    st->mt[0] = seed;
  } else {
    double t = std::chrono::duration<double, std::milli>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    double x = t * 0.001;
    // The fraction of the current second becomes a seed from 1 to 1000000000; a fraction of 0.25
    // gives 250000001. The added 1 rules out zero.
    st->mt[0] = static_cast<uint32_t>(std::floor((x - std::floor(x)) * 1e9)) + 1u;
  }
  // The sink receives the seed in use, including one taken from the clock, so that passing it back
  // as a nonzero seed repeats the stream.
  if (publish) publish(context, st->mt[0]);
  for (int32_t i = 1; i < mt_n; ++i) st->mt[i] = 69069u * st->mt[i - 1];
  // An index at the end of the block forces a refill on the first draw, so the raw seeding words
  // are never handed out.
  st->mti = mt_n;
}

}  // namespace

// The result is owned by the caller and released with free_random_stream. It is null if either
// allocation fails; the first allocation is then undone.
random_stream* new_random_stream(uint32_t seed, random_seed_sink publish, void* context) {
  auto* stream = new (std::nothrow) random_stream{};
  if (!stream) return nullptr;
  stream->state = new (std::nothrow) mt19937_state{};
  if (!stream->state) {
    delete stream;
    return nullptr;
  }
  // The refill indexes this pair by a word's low bit, which replaces a branch, so both entries
  // must be set before the first draw.
  stream->state->mag01[0] = 0;
  stream->state->mag01[1] = 0x9908b0dfu;
  seed_random_stream(stream, seed, publish, context);
  // A count of 1 with no output array selects single-value mode in random_uniform and
  // random_normal.
  stream->count = 1;
  stream->output = nullptr;
  return stream;
}

// The output array is not freed here; it stays with whoever set it.
void free_random_stream(random_stream* stream) {
  if (!stream) return;
  delete stream->state;
  delete stream;
}

uint32_t random_next_word(random_stream* stream) {
  mt19937_state* st = stream->state;
  uint32_t y;
  if (st->mti >= mt_n) {
    int32_t kk = 0;
    // The refill works in place and in ascending order. Up to word 226 the partner 397 places
    // ahead is still an old word; from word 227 on the partner index wraps to 0 and up, where the
    // words are already new. Another order would give a different sequence.
    for (; kk < mt_n - mt_m; ++kk) {
      y = (st->mt[kk] & upper_mask) | (st->mt[kk + 1] & lower_mask);
      st->mt[kk] = st->mt[kk + mt_m] ^ (y >> 1) ^ st->mag01[y & 1u];
    }
    for (; kk < mt_n - 1; ++kk) {
      y = (st->mt[kk] & upper_mask) | (st->mt[kk + 1] & lower_mask);
      st->mt[kk] = st->mt[kk + (mt_m - mt_n)] ^ (y >> 1) ^ st->mag01[y & 1u];
    }
    // The last word has no successor, so it borrows the low bits of word 0, which this refill has
    // already replaced.
    y = (st->mt[mt_n - 1] & upper_mask) | (st->mt[0] & lower_mask);
    st->mt[mt_n - 1] = st->mt[mt_m - 1] ^ (y >> 1) ^ st->mag01[y & 1u];
    st->mti = 0;
  }
  y = st->mt[st->mti++];
  // Tempering changes only the local copy; the stored word stays raw because the next refill
  // builds on it.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

namespace {
// The variates below rely on the open interval: log(u) and log(u / (1 - u)) stay finite.
double one_deviate(random_stream* stream) {
  uint32_t y;
  do y = random_next_word(stream);
  while (y == 0);
  return y * deviate_scale;
}
}  // namespace

// With an output array the deviates go there and the return value is a status of 0. Without one, a
// count other than 1 returns 1, which no deviate can equal.
double random_uniform(random_stream* stream) {
  if (stream->output) {
    for (int32_t i = 0; i < stream->count; ++i) stream->output[i] = one_deviate(stream);
    return 0.0;
  }
  if (stream->count != 1) return 1.0;
  return one_deviate(stream);
}

namespace {

constexpr double missing_value = std::numeric_limits<double>::quiet_NaN();
constexpr double ln4 = 1.38629436;
constexpr double ln_overflow = 709.782712893384;
constexpr double overflow_value = 1.7976931348623157e308;
constexpr double tiny_probability = 2.2250738585072014e-307;
constexpr double last_below_one = 0.9999999999999999;
constexpr double small_term = 1.110223024625157e-16;
constexpr double two_pi = 6.283185307179586;

// Cheng's algorithm BB, both shapes above 1.
double beta_bb(const beta_cache& c, random_stream* stream) {
  double w;
  for (;;) {
    double u1 = one_deviate(stream);
    double u2 = one_deviate(stream);
    double v = c.beta * std::log(u1 / (1.0 - u1));
    w = c.lo * std::exp(v);
    double z = u1 * u1 * u2;
    double r = c.gamma * v - ln4;
    double s = c.lo + r - w;
    if (s + 2.60943791 > 5.0 * z) break;
    double t = std::log(z);
    if (s >= t) break;
    if (t <= r + c.alpha * std::log(c.alpha / (c.hi + w))) break;
  }
  // The ratio w / (hi + w) belongs to the smaller shape, and the complement is returned when a is
  // the larger. With shapes 2 and 5 and w = 2, a = 2 gives 2/7 and a = 5 gives 5/7.
  return c.a == c.lo ? w / (c.hi + w) : c.hi / (c.hi + w);
}

// Cheng's algorithm BC, one shape below 1 and the other above.
double beta_bc(const beta_cache& c, random_stream* stream) {
  // A tiny smaller shape makes beta, and so v, very large. Beyond this bound w is pinned to the
  // largest double instead of letting the exponential overflow.
  const double bound = ln_overflow / c.hi;
  double w;
  for (;;) {
    double u1 = one_deviate(stream);
    double u2 = one_deviate(stream);
    double z;
    if (u1 < 0.5) {
      double y = u1 * u2;
      z = u1 * y;
      if (0.25 * u2 + z - y >= c.k1) continue;
    } else {
      z = u1 * u1 * u2;
      // Small z is accepted at once and z from k2 up is rejected at once; only values between them
      // need the logarithmic test below.
      if (z <= 0.25) {
        double v = c.beta * std::log(u1 / (1.0 - u1));
        w = v > bound ? overflow_value : c.hi * std::exp(v);
        break;
      }
      if (z >= c.k2) continue;
    }
    double v = c.beta * std::log(u1 / (1.0 - u1));
    w = v > bound ? overflow_value : c.hi * std::exp(v);
    if (std::log(z) <= c.alpha * (v + std::log(c.alpha / (c.lo + w))) - ln4) break;
  }
  // Here w is built from the larger shape, the reverse of beta_bb, so the plain ratio belongs to a
  // when a is the larger. A pinned w returns the limit, 1 or 0.
  if (c.a == c.hi) return w == overflow_value ? 1.0 : w / (c.lo + w);
  return w == overflow_value ? 0.0 : c.lo / (c.lo + w);
}

// Atkinson and Whittaker's switching algorithm, both shapes below 1; the
// cache's gamma holds the switch point t and delta the probability p of the
// left piece.
double beta_switching(const beta_cache& c, random_stream* stream) {
  const double a = c.a, b = c.b, t = c.gamma, p = c.delta;
  for (;;) {
    double u = one_deviate(stream);
    double e = -std::log(one_deviate(stream));
    // One deviate both picks the piece and, rescaled to 0 to 1 within it, gives x by inversion. In
    // each piece the first test is a linear bound on the logarithm in the second, so it only saves
    // time.
    if (u > p) {
      double x = 1.0 - (1.0 - t) * std::pow((1.0 - u) / (1.0 - p), 1.0 / b);
      if (e >= (1.0 - a) * (x / t - 1.0)) return x;
      if (e >= (1.0 - a) * std::log(x / t)) return x;
    } else {
      // For a = b = 0.5 both t and p are 0.5, so u = 0.125 gives x = 0.5 * 0.25^2 = 0.03125.
      double x = t * std::pow(u / p, 1.0 / a);
      if (e >= (1.0 - b) * (t - x) / (1.0 - t)) return x;
      if (e >= (1.0 - b) * std::log((1.0 - x) / (1.0 - t))) return x;
    }
  }
}

// A value of sqrt(-2 ln u1) cos(2 pi u2): a standard normal variate.
double box_muller(random_stream* stream) {
  double u1 = one_deviate(stream);
  double u2 = one_deviate(stream);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
}

// Poisson variate of a small mean by inversion from exp(-mean).
double poisson_inversion(double mean, double start, random_stream* stream) {
  // Adds up probabilities until the sum reaches u. With mean 1 and u = 0.7 the sums are 0.368 and
  // 0.736, so the result is 1. The other loop conditions end the search when rounding keeps the
  // sum below u.
  double term = start, sum = start;
  double u = one_deviate(stream);
  int32_t k = 0;
  while (sum < u && sum <= last_below_one && term >= small_term) {
    ++k;
    term *= mean / k;
    sum += term;
  }
  return k;
}

// A pair of normal variates by Marsaglia's polar method.
void polar_pair(random_stream* stream, double* first, double* second) {
  double v1, v2, s;
  do {
    v1 = 2.0 * one_deviate(stream) - 1.0;
    v2 = 2.0 * one_deviate(stream) - 1.0;
    s = v1 * v1 + v2 * v2;
  } while (s >= 1.0);
  double f = std::sqrt(-2.0 * std::log(s) / s);
  *first = v1 * f;
  *second = v2 * f;
}

}  // namespace

double random_beta(double a, double b, random_stream* stream) {
  // The negated comparisons also catch NaN, which fails every ordering test.
  if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b)) return missing_value;
  if (a == 1.0 && b == 1.0) return one_deviate(stream);
  // With one shape equal to 1 the distribution function inverts directly: a = 2 and u = 0.25 give
  // 0.5. Taking these cases first also keeps shapes of exactly 1 out of the setup below.
  if (b == 1.0) return std::pow(one_deviate(stream), 1.0 / a);
  if (a == 1.0) return 1.0 - std::pow(one_deviate(stream), 1.0 / b);
  beta_cache& c = stream->beta;
  // Setup is redone only when a shape changes. The struct is cleared first because gamma and delta
  // mean different things in the three branches, which must match the dispatch at the end.
  if (!c.valid || c.a != a || c.b != b) {
    c = beta_cache{};
    c.valid = true;
    c.a = a;
    c.b = b;
    c.lo = std::min(a, b);
    c.hi = std::max(a, b);
    c.alpha = a + b;
    if (c.lo > 1.0) {
      c.beta = std::sqrt((c.alpha - 2.0) / (2.0 * c.lo * c.hi - c.alpha));
      c.gamma = c.lo + 1.0 / c.beta;
    } else if (c.hi > 1.0) {
      c.beta = 1.0 / c.lo;
      c.delta = c.hi + 1.0 - c.lo;
      c.k1 = c.delta * (0.0138888889 + 0.0416666667 * c.lo) / (c.hi * c.beta - 0.777777778);
      c.k2 = 0.25 + (0.5 + 0.25 / c.delta) * c.lo;
    } else {
      double t = 1.0 / (1.0 + std::sqrt(b * (1.0 - b) / (a * (1.0 - a))));
      c.gamma = t;
      c.delta = b * t / (b * t + a * (1.0 - t));
    }
  }
  if (c.lo > 1.0) return beta_bb(c, stream);
  if (c.hi > 1.0) return beta_bc(c, stream);
  return beta_switching(c, stream);
}

double random_gamma(double a, random_stream* stream) {
  if (!(a > 0.0) || !std::isfinite(a)) return missing_value;
  gamma_cache& c = stream->gamma;
  if (!c.valid || c.a != a) {
    c = gamma_cache{};
    c.valid = true;
    c.a = a;
    if (a > 1.0) {
      c.ap = 1.0 / std::sqrt(2.0 * a - 1.0);
      c.bb = a - ln4;
      c.c = a + 1.0 / c.ap;
    } else {
      // For a = 1 this gives whole = 1 and f = 0, so the rejection loop is skipped and the result
      // is -log(u). For a below 1, whole is 0 and the product stays 1, adding nothing.
      c.whole = static_cast<int32_t>(std::floor(a));
      c.f = a - c.whole;
      c.t = 0.5 / (0.5 + c.f * 0.606530659712633);
    }
  }
  if (a > 1.0) {
    for (;;) {
      double u1 = one_deviate(stream);
      double u2 = one_deviate(stream);
      double v = c.ap * std::log(u1 / (1.0 - u1));
      double x = a * std::exp(v);
      if (c.bb + c.c * v - x >= std::log(u1 * u1 * u2)) return x;
    }
  }
  double x = 0.0;
  if (c.f > 0.0) {
    for (;;) {
      double u1 = one_deviate(stream);
      double u2 = one_deviate(stream);
      double u3 = one_deviate(stream);
      // The left piece yields x below 0.5 and the right piece x above 0.5, each with its own
      // acceptance test.
      if (u1 <= c.t) {
        x = 0.5 * std::pow(u2, 1.0 / c.f);
        if (u3 <= std::exp(-x)) break;
      } else {
        x = 0.5 - std::log(u2);
        if (u3 <= std::pow(2.0 * x, c.f - 1.0)) break;
      }
    }
  }
  double product = 1.0;
  for (int32_t i = 0; i < c.whole; ++i) product *= one_deviate(stream);
  return x - std::log(product);
}

double random_binomial(int32_t n, double p, random_stream* stream) {
  if (n < 0 || !(p >= 0.0 && p <= 1.0)) return missing_value;
  const double dn = n;
  // With many trials and more than 5 expected successes and failures, a rounded normal is used.
  // For n = 400 and p = 0.5 the deviation is 10, so a normal of 1.3 gives trunc(213.5) = 213.
  // Values outside 0 to n are redrawn.
  if (n > 300 && dn * p > 5.0 && dn * (1.0 - p) > 5.0) {
    const double sd = std::sqrt(dn * p * (1.0 - p));
    double x;
    do x = std::trunc(dn * p + 0.5 + box_muller(stream) * sd);
    while (x > dn || x < 0.0);
    return x == 0.0 ? 0.0 : x;  // no negative zero from truncation
  }
  binomial_cache& c = stream->binomial;
  if (!c.valid || c.n != n || c.p != p) {
    bool noted = c.underflow_noted;
    c = binomial_cache{};
    c.underflow_noted = noted;
    c.valid = true;
    c.n = n;
    c.p = p;
    // The search counts the rarer outcome, which keeps it short; the return line turns the count
    // back when p exceeds 0.5.
    c.pp = std::min(p, 1.0 - p);
    c.q0 = std::exp(dn * std::log(1.0 - c.pp));
    c.r = c.pp / (1.0 - c.pp);
    c.g = (dn + 1.0) * c.r;
  }
  if (c.q0 < tiny_probability) {
    if (!c.underflow_noted && stream->note) {
      stream->note(stream->note_context,
                   "%1zThe RANBIN function has underflowed. Try multiple smaller values for the "
                   "number of trials and add the variates.");
    }
    c.underflow_noted = true;
    return missing_value;
  }
  double u = one_deviate(stream);
  int32_t k = 0;
  double big_f = c.q0, f = c.q0;
  while (u > big_f && big_f <= last_below_one && f >= tiny_probability) {
    ++k;
    // Steps from one probability to the next. For n = 2 and p = 0.5, r = 1 and g = 3, so 0.25 is
    // multiplied by 2 and then by 0.5, giving 0.5 and 0.25.
    f *= c.g / k - c.r;
    big_f += f;
  }
  return p <= 0.5 ? k : dn - k;
}

double random_poisson(double mean, random_stream* stream) {
  if (!(mean >= 0.0) || !std::isfinite(mean)) return missing_value;
  if (mean >= 85.0) {
    double u1 = one_deviate(stream);
    double u2 = one_deviate(stream);
    double x =
        std::trunc(mean + 0.5 + std::sqrt(-2.0 * mean * std::log(u1)) * std::cos(two_pi * u2));
    return x > 0.0 ? x : 0.0;
  }
  poisson_cache& c = stream->poisson;
  if (!c.valid || c.mean != mean) {
    c = poisson_cache{};
    c.valid = true;
    c.mean = mean;
    // The mean is split into its whole part and the remainder, since independent Poisson variates
    // add. A mean of 10.3 becomes a variate of mean 10 plus one of mean 0.3.
    c.mode = static_cast<int32_t>(std::floor(mean));
    const double m = c.mode;
    // Poisson(m) probabilities of 0 ... m, summed; the last is the mode's.
    double term = std::exp(-m), sum = term;
    for (int32_t i = 1; i <= c.mode; ++i) {
      term *= m / i;
      sum += term;
    }
    c.mode_p = term;
    c.mode_f = sum;
    c.exp_mean = std::exp(-mean);
    c.exp_rest = std::exp(m - mean);
  }
  const bool whole = mean == c.mode;
  if (mean < 8.0 && !whole) return poisson_inversion(mean, c.exp_mean, stream);
  const double m = c.mode;
  double x = m, big_p = c.mode_p, big_f = c.mode_f;
  double u = one_deviate(stream);
  // The search starts at the mode, where the probability is greatest, and walks down or up. Going
  // down, big_f drops to the probability of less than x; once that is below u, x is the answer.
  // Mean 0 stops here before dividing by m.
  if (u <= big_f) {
    for (;;) {
      big_f -= big_p;
      if (big_f < u || x == 0.0) break;
      big_p *= x / m;
      x -= 1.0;
    }
  } else {
    do {
      x += 1.0;
      big_p *= m / x;
      big_f += big_p;
    } while (u > big_f && big_f < last_below_one && big_p > small_term);
  }
  if (whole) return x;
  return x + poisson_inversion(mean - m, c.exp_rest, stream);
}

double random_cauchy(random_stream* stream) {
  double u, v;
  // Points are kept only inside the circle of radius 0.5, so their direction is uniform and the
  // coordinate ratio is Cauchy.
  do {
    u = one_deviate(stream) - 0.5;
    v = one_deviate(stream) - 0.5;
  } while (u * u + v * v > 0.25);
  return u / v;
}

double random_table(int32_t count, const double* probabilities, random_stream* stream) {
  double u = one_deviate(stream);
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    sum += probabilities[i];
    if (sum >= u) return i + 1;
  }
  return static_cast<double>(count) + 1.0;
}

double random_normal(random_stream* stream) {
  normal_cache& c = stream->normal;
  if (!stream->output) {
    if (stream->count != 1) return 1.0;
    // Normals come in pairs, so every second single call returns the stored partner without
    // drawing.
    if (c.saved) {
      c.saved = false;
      return c.value;
    }
    double first;
    polar_pair(stream, &first, &c.value);
    c.saved = true;
    return first;
  }
  double* out = stream->output;
  int32_t filled = 0;
  const int32_t count = stream->count;
  // A partner left by an earlier call goes out first, so array and single calls can be mixed
  // without changing the sequence.
  if (count > 0 && c.saved) {
    out[filled++] = c.value;
    c.saved = false;
  }
  // The even part: uniform deviates are drawn into the array itself and
  // accepted pairs transformed in place, compacted to the front; the pairs
  // are taken in the order single calls would take them.
  const int32_t even_end = filled + ((count - filled) & ~1);
  // Each pass refills only the places that rejected pairs left open. If one of two pairs fails,
  // two values are done and the next pass draws two more deviates.
  while (filled < even_end) {
    for (int32_t i = filled; i < even_end; ++i) out[i] = one_deviate(stream);
    int32_t write = filled;
    for (int32_t i = filled; i < even_end; i += 2) {
      double v1 = 2.0 * out[i] - 1.0;
      double v2 = 2.0 * out[i + 1] - 1.0;
      double s = v1 * v1 + v2 * v2;
      if (s >= 1.0) continue;
      double f = std::sqrt(-2.0 * std::log(s) / s);
      // The write position never passes i, and both deviates are already read, so no undrawn pair
      // is overwritten.
      out[write++] = v1 * f;
      out[write++] = v2 * f;
    }
    filled = write;
  }
  // An odd last place takes the first of a fresh pair and the second is kept for the next call.
  if (filled < count) {
    polar_pair(stream, &out[filled], &c.value);
    c.saved = true;
  }
  return 0.0;
}

}  // namespace lxutil
