// UTF-16 character classes by binary search over sorted code-point ranges.
#include <cstddef>
#include <cstdint>

#include "mvcjk/cjkseg.h"

namespace {

// Both ends are inclusive. A table passed to search must be sorted ascending without overlaps,
// because search discards half of it on each comparison.
struct uc16_range {
  uint32_t first, last;
};

#include "mvcjk/uc16_tables.inc"

// Decimal digits of Unicode 5.0.
constexpr uc16_range kDigit[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x07C0, 0x07C9},   {0x0966, 0x096F},
    {0x09E6, 0x09EF}, {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F},   {0x0BE6, 0x0BEF},
    {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59},   {0x0ED0, 0x0ED9},
    {0x0F20, 0x0F29}, {0x1040, 0x1049}, {0x17E0, 0x17E9}, {0x1810, 0x1819},   {0x1946, 0x194F},
    {0x19D0, 0x19D9}, {0x1B50, 0x1B59}, {0xFF10, 0xFF19}, {0x104A0, 0x104A9}, {0x1D7CE, 0x1D7FF},
};
// Checks the number of rows only; a row out of order still compiles.
static_assert(std::size(kDigit) == 25);

constexpr uc16_range kXdigit[] = {
    {0x0030, 0x0039}, {0x0041, 0x0046}, {0x0061, 0x0066},   {0x0660, 0x0669},   {0x06F0, 0x06F9},
    {0x07C0, 0x07C9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},   {0x0A66, 0x0A6F},   {0x0AE6, 0x0AEF},
    {0x0B66, 0x0B6F}, {0x0BE6, 0x0BEF}, {0x0C66, 0x0C6F},   {0x0CE6, 0x0CEF},   {0x0D66, 0x0D6F},
    {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},   {0x1040, 0x1049},   {0x17E0, 0x17E9},
    {0x1810, 0x1819}, {0x1946, 0x194F}, {0x19D0, 0x19D9},   {0x1B50, 0x1B59},   {0xFF10, 0xFF19},
    {0xFF21, 0xFF26}, {0xFF41, 0xFF46}, {0x104A0, 0x104A9}, {0x1D7CE, 0x1D7FF},
};
static_assert(std::size(kXdigit) == 29);

constexpr uc16_range kSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
    {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200A}, {0x2028, 0x2029},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// Keeps the candidates in the half-open span lo to hi. For 0x0665 in kDigit, mid goes 12, 6, 3,
// each too high, then 1, whose range 0x0660 to 0x0669 holds it. The unit has 16 bits, so rows
// above 0xFFFF, such as 0x104A0, cannot match, and each half of a surrogate pair is tested by
// itself.
template <size_t N>
int search(const uc16_range (&r)[N], uint16_t unit) {
  size_t lo = 0, hi = N;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (unit < r[mid].first)
      hi = mid;
    else if (unit > r[mid].last)
      lo = mid + 1;
    else
      return 1;
  }
  return 0;
}

}  // namespace

int uc16_is_digit(uint16_t u) { return search(kDigit, u); }
int uc16_is_xdigit(uint16_t u) { return search(kXdigit, u); }
int uc16_is_lower(uint16_t u) { return search(kLower, u); }
int uc16_is_upper(uint16_t u) { return search(kUpper, u); }
int uc16_is_alpha(uint16_t u) { return search(kAlpha, u); }
int uc16_is_alnum(uint16_t u) { return uc16_is_alpha(u) || uc16_is_digit(u); }
int uc16_is_print(uint16_t u) { return search(kPrint, u); }

int uc16_is_space(uint16_t u) {
  // No kSpace row lies above 0x3000, so a unit such as 0x4E00 skips the scan. A higher row added
  // there needs this bound raised too.
  if (u > 0x3000) return 0;
  for (const uc16_range& r : kSpace)
    if (u >= r.first && u <= r.last) return 1;
  return 0;
}
