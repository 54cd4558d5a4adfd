/*
 * Rates a number of hits against a text size by table lookup, giving 0 for no hits and at most 1.
 * The size picks the row through row_of and the hit count picks the column, with larger counts
 * held at the last column until a fixed count gives 1.0 outright. Two small integer helpers stand
 * beside the lookups and share no state with them.
 */
#include "mvtcat/catrun/relevance.h"

#include <algorithm>

namespace {

// Columns are 0 to 5 hits, then 6 or more.
constexpr float band_table[7][7] = {{0, 0.4F, 0.6F, 0.9F, 0.9F, 0.9F, 1.0F},       // up to 50
                                    {0, 0.2F, 0.6F, 0.7F, 0.8F, 0.9F, 1.0F},       // 51 to 200
                                    {0, 0.25F, 0.4F, 0.5F, 0.7F, 0.8F, 1.0F},      // 201 to 500
                                    {0, 0.2F, 0.3F, 0.5F, 0.6F, 0.7F, 1.0F},       // 501 to 1000
                                    {0, 0.2F, 0.25F, 0.3F, 0.35F, 0.4F, 0.6F},     // 1001 to 2000
                                    {0, 0.05F, 0.1F, 0.1F, 0.2F, 0.2F, 0.6F},      // 2001 to 5000
                                    {0, 0.01F, 0.01F, 0.05F, 0.05F, 0.1F, 0.5F}};  // above 5000
constexpr uint32_t band_limits[6] = {50, 200, 500, 1000, 2000, 5000};

// Columns are 0 to 19 hits, then 20 or more.
constexpr float total_table[6][21] = {
    // up to 100
    {0,     0.2F,  0.5F,  0.6F,  0.6F,  0.6F,  0.8F,  0.8F,  0.8F,  0.8F, 0.8F,
     0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 1.0F},
    // 101 to 500
    {0,     0.1F,  0.4F,  0.6F,  0.7F,  0.8F,  0.8F,  0.8F,  0.8F,  0.95F, 0.95F,
     0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 1.0F},
    // 501 to 1000
    {0,     0.05F, 0.1F,  0.3F,  0.5F,  0.5F,  0.65F, 0.65F, 0.65F, 0.65F, 0.75F,
     0.75F, 0.75F, 0.75F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 1.0F},
    // 1001 to 5000
    {0,     0.05F, 0.1F,  0.1F,  0.3F,  0.3F,  0.5F,  0.5F,  0.5F,  0.65F, 0.65F,
     0.65F, 0.75F, 0.75F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 0.95F, 1.0F},
    // 5001 to 10000
    {0,    0.05F, 0.05F, 0.05F, 0.1F, 0.1F, 0.2F, 0.2F, 0.3F, 0.3F, 0.3F,
     0.5F, 0.5F,  0.5F,  0.6F,  0.6F, 0.6F, 0.7F, 0.7F, 0.7F, 0.9F},
    // above 10000
    {0,    0.01F, 0.01F, 0.01F, 0.01F, 0.01F, 0.05F, 0.05F, 0.05F, 0.05F, 0.05F,
     0.1F, 0.1F,  0.1F,  0.1F,  0.1F,  0.2F,  0.2F,  0.2F,  0.2F,  0.2F}};
constexpr uint32_t total_limits[5] = {100, 500, 1000, 5000, 10000};

// Limits are inclusive: with band_limits, 50 gives row 0 and 51 gives row 1. A size above every
// limit gives N, so a table needs one row more than it has limits.
template <size_t N>
uint32_t row_of(uint32_t size, const uint32_t (&limits)[N]) {
  uint32_t row = 0;
  while (row < N && size > limits[row]) ++row;
  return row;
}

}  // namespace

float band_relevance(uint32_t count, uint32_t size) {
  if (count >= 12) return 1.0F;
  // For 3 hits in 300 tokens, row 2 and column 3 give 0.5.
  return band_table[row_of(size, band_limits)][std::min(count, 6U)];
}

float total_relevance(uint32_t count, uint32_t size) {
  if (count >= 40) return 1.0F;
  // For 25 hits in 20000 tokens, row 5 and column 20 give 0.2, while 40 hits would give 1.0.
  return total_table[row_of(size, total_limits)][std::min(count, 20U)];
}

uint32_t max_of_three(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  return m;
}

int compare_int_ascending(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a);
  const int32_t y = *static_cast<const int32_t*>(b);
  // Compares instead of subtracting, since a difference of two distant values could overflow.
  return x < y ? -1 : (x > y ? 1 : 0);
}
