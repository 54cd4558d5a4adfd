// Seeded uniform random stream on the MT19937 generator (1998 seeding by
// multiplication with 69069; a tempered output of zero is skipped so every
// deviate lies strictly between 0 and 1).
#include <chrono>
#include <cmath>
#include <new>

#include "lx_numerics.h"

namespace lxutil {

namespace {

constexpr int32_t mt_n = 624;
constexpr int32_t mt_m = 397;
constexpr uint32_t upper_mask = 0x80000000u;
constexpr uint32_t lower_mask = 0x7fffffffu;
constexpr double deviate_scale = 2.328306436538696e-10;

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
    st->mt[0] = static_cast<uint32_t>(std::floor((x - std::floor(x)) * 1e9)) + 1u;
  }
  if (publish) publish(context, st->mt[0]);
  for (int32_t i = 1; i < mt_n; ++i) st->mt[i] = 69069u * st->mt[i - 1];
  st->mti = mt_n;
}

}  // namespace

random_stream* new_random_stream(uint32_t seed, random_seed_sink publish, void* context) {
  auto* stream = new (std::nothrow) random_stream{};
  if (!stream) return nullptr;
  stream->state = new (std::nothrow) mt19937_state{};
  if (!stream->state) {
    delete stream;
    return nullptr;
  }
  stream->state->mag01[0] = 0;
  stream->state->mag01[1] = 0x9908b0dfu;
  seed_random_stream(stream, seed, publish, context);
  stream->count = 1;
  stream->output = nullptr;
  return stream;
}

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
    for (; kk < mt_n - mt_m; ++kk) {
      y = (st->mt[kk] & upper_mask) | (st->mt[kk + 1] & lower_mask);
      st->mt[kk] = st->mt[kk + mt_m] ^ (y >> 1) ^ st->mag01[y & 1u];
    }
    for (; kk < mt_n - 1; ++kk) {
      y = (st->mt[kk] & upper_mask) | (st->mt[kk + 1] & lower_mask);
      st->mt[kk] = st->mt[kk + (mt_m - mt_n)] ^ (y >> 1) ^ st->mag01[y & 1u];
    }
    y = (st->mt[mt_n - 1] & upper_mask) | (st->mt[0] & lower_mask);
    st->mt[mt_n - 1] = st->mt[mt_m - 1] ^ (y >> 1) ^ st->mag01[y & 1u];
    st->mti = 0;
  }
  y = st->mt[st->mti++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

namespace {
double one_deviate(random_stream* stream) {
  uint32_t y;
  do y = random_next_word(stream);
  while (y == 0);
  return y * deviate_scale;
}
}  // namespace

double random_uniform(random_stream* stream) {
  if (stream->output) {
    for (int32_t i = 0; i < stream->count; ++i) stream->output[i] = one_deviate(stream);
    return 0.0;
  }
  if (stream->count != 1) return 1.0;
  return one_deviate(stream);
}

}  // namespace lxutil
