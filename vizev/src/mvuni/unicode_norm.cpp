// Canonical normalization: see unicode_norm.h.
#include "mvuni/unicode_norm.h"

#include <algorithm>
#include <memory>

#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvuni/lltab.h"
#include "mvuni/unicode_db.h"

namespace {

// Room for positions up to k + n of out (and its final 0). 0 when out
// cannot grow.
inline bool room(d_ustring* out, uint32_t k, uint32_t n) {
  // The strict comparison leaves a place for the final 0. With capacity 64, k = 63 and n = 1 the
  // test fails and the buffer grows to 128; doubling keeps unit-by-unit appending from resizing
  // each time.
  if (k + n < out->capacity) return true;
  uint32_t want = 2 * out->capacity > k + n + 1 ? 2 * out->capacity : k + n + 1;
  return resize_d_ustring(out, want) != 0;
}

inline void finish(d_ustring* out, uint32_t k) {
  // When out cannot grow, the text is cut to what fits in front of the terminator. With capacity 0
  // nothing is written and the length is 0.
  if (!room(out, k, 1)) k = out->capacity ? out->capacity - 1 : 0;
  if (out->capacity) out->buf[k] = 0;
  out->length = k;
}

inline uint32_t wide_length(const uint16_t* t) {
  uint32_t n = 0;
  while (t[n]) n++;
  return n;
}

inline int32_t ccc(uint16_t c, const unicode_db* db) { return db->classes[c]; }

}  // namespace

// Replaces each unit by its stored decomposition, one level deep: 1EA4 becomes 00C2 0301, and 00C2
// is not opened in the same pass. The text must not lie in out, which is written from position 0
// while text is still being read.
void decompose_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db) {
  uint32_t k = 0;
  for (const uint16_t* p = text; *p; p++) {
    uint32_t at = get_lltab(*p, db->decomp_index);
    if (at == 0 || at == LLTAB_ABSENT || at >= db->decomp_length) {
      if (!room(out, k, 1)) break;
      out->buf[k++] = *p;
      continue;
    }
    // An excluded unit that has a decomposition is dropped, neither copied nor replaced.
    if (get_lltab(*p, db->exclusion) == 1) continue;
    for (uint32_t i = at; i < db->decomp_length && db->decomp_store[i]; i++) {
      if (!room(out, k, 1)) break;
      out->buf[k++] = db->decomp_store[i];
    }
  }
  finish(out, k);
}

void canonical_order_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db) {
  uint32_t n = wide_length(text);
  if (!resize_d_ustring(out, n + 1)) return;
  std::copy(text, text + n, out->buf);
  uint16_t* b = out->buf;
  uint32_t i = 0;
  while (i < n) {
    if (ccc(b[i], db) == 0) {
      i++;
      continue;
    }
    // The run from i to j holds units of non-zero class only. Units of class 0 never move, and no
    // mark crosses one.
    uint32_t j = i;
    while (j < n && ccc(b[j], db) != 0) j++;
    // The sort must be stable, because marks of the same class keep their order. After a base
    // letter, 0301 0323 with classes 230 and 220 becomes 0323 0301.
    std::stable_sort(b + i, b + j,
                     [db](uint16_t x, uint16_t y) { return ccc(x, db) < ccc(y, db); });
    i = j;
  }
  finish(out, n);
}

void compose_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db) {
  uint32_t k = 0;
  uint16_t last = 0;
  for (const uint16_t* p = text; *p; p++) {
    uint16_t d = *p;
    if (db->second_flags && db->second_flags[d] && db->pairs && k > 0) {
      // last always equals out->buf[k - 1], so a pair is the unit just written and the current
      // one. The composite takes that place and can join again: 0041 0302 0301 becomes 00C2 0301
      // and then 1EA4.
      uint16_t composed = get_ddim_lltab(last, d, db->pairs);
      if (composed != 0) {
        out->buf[k - 1] = composed;
        last = composed;
        continue;
      }
    }
    if (!room(out, k, 1)) break;
    out->buf[k++] = d;
    last = d;
  }
  finish(out, k);
}

// The second decomposition opens what the first one produced, as 1EA4 needs: 00C2 0301, then 0041
// 0302 0301. Ordering must come before composition, which looks only at neighbouring units. The
// text is read only in the first step and out written only in the last, so out may hold text
// itself. Without memory out stays unchanged.
void normalize_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db) {
  d_ustring_own a(new_d_ustring(64)), b(new_d_ustring(64));
  if (!a || !b) return;
  decompose_unicode_db(a.get(), text, db);
  decompose_unicode_db(b.get(), a->buf, db);
  canonical_order_unicode_db(a.get(), b->buf, db);
  compose_unicode_db(out, a->buf, db);
}

int compare_unicode_db(const uint16_t* first, const uint16_t* second, const unicode_db* db) {
  d_ustring_own a(new_d_ustring(64)), b(new_d_ustring(64));
  if (!a || !b) return 0;
  normalize_unicode_db(a.get(), first, db);
  normalize_unicode_db(b.get(), second, db);
  const uint16_t* x = a->buf;
  const uint16_t* y = b->buf;
  while (*x == *y && *x != 0 && *x != 0x000A) x++, y++;
  // The first text decides where the comparison ends, at its 0 or line feed: "ab" against "abc"
  // gives 0, while "abc" against "ab" gives 1.
  if (*x == 0 || *x == 0x000A) return 0;
  return *x > *y ? 1 : -1;
}

int compare_upper_unicode_db(const uint16_t* first, const uint16_t* second, const unicode_db* db) {
  d_ustring_own a(new_d_ustring(64)), b(new_d_ustring(64));
  if (!a || !b) return 0;
  // Upper-casing first works for both spellings: 00E9 becomes 00C9, and 0065 0301 becomes 0045
  // 0301, which then normalizes to 00C9 too.
  upper_text_unicode_db(a.get(), first, db);
  upper_text_unicode_db(b.get(), second, db);
  return compare_unicode_db(a->buf, b->buf, db);
}

// The result is a position in the normalized text, not in the one passed in: in 0065 0301 0078 the
// unit 0078 is found at 1. The unit searched for is not normalized.
int32_t find_unit_unicode_db(const uint16_t* text, uint16_t unit, const unicode_db* db) {
  d_ustring_own a(new_d_ustring(64));
  if (!a) return -1;
  normalize_unicode_db(a.get(), text, db);
  for (uint32_t i = 0; i < a->length; i++)
    if (a->buf[i] == unit) return static_cast<int32_t>(i);
  return -1;
}

int32_t find_last_unit_unicode_db(const uint16_t* text, uint16_t unit, const unicode_db* db) {
  d_ustring_own a(new_d_ustring(64));
  if (!a) return -1;
  normalize_unicode_db(a.get(), text, db);
  // Testing before the decrement lets the unsigned index reach 0 without wrapping, and an empty
  // text skips the loop.
  for (uint32_t i = a->length; i-- > 0;)
    if (a->buf[i] == unit) return static_cast<int32_t>(i);
  return -1;
}

int32_t find_text_unicode_db(const uint16_t* text, const uint16_t* pattern, const unicode_db* db) {
  d_ustring_own a(new_d_ustring(64)), b(new_d_ustring(64));
  if (!a || !b) return -1;
  normalize_unicode_db(a.get(), text, db);
  normalize_unicode_db(b.get(), pattern, db);
  // std::search would report an empty pattern as found at position 0; here it counts as not found.
  if (b->length == 0) return -1;
  const uint16_t* hit = std::search(a->buf, a->buf + a->length, b->buf, b->buf + b->length);
  return hit == a->buf + a->length ? -1 : static_cast<int32_t>(hit - a->buf);
}
