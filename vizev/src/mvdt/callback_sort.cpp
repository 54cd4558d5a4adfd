// Callback sorts: quicksort with a bounded depth, and heapsort.
#include "mvdt/callback_sort.h"

namespace {

struct cb_sort {
  sort_compare_cb compare;
  sort_swap_cb swap;
  void* user;
};

// Heapsort of positions base .. base + n - 1: sift a within last position m
// (positions relative to base).
void sift(const cb_sort& s, uint32_t base, uint32_t a, uint32_t m) {
  while (2 * static_cast<uint64_t>(a) + 1 <= m) {
    uint32_t c = 2 * a + 1;
    if (c < m && s.compare(base + c, base + c + 1, s.user) < 0) c++;
    if (s.compare(base + a, base + c, s.user) >= 0) return;
    s.swap(base + a, base + c, s.user);
    a = c;
  }
}

void heap_sort_range(const cb_sort& s, uint32_t base, uint32_t n) {
  if (n < 2) return;
  for (uint32_t a = (n - 1) / 2 + 1; a-- > 0;) sift(s, base, a, n - 1);
  for (uint32_t m = n - 1; m >= 1; m--) {
    s.swap(base + m, base, s.user);
    if (m - 1 >= 1) sift(s, base, 0, m - 1);
  }
}

uint32_t floor_log2(uint32_t n) {
  uint32_t l = 0;
  while (n > 1) {
    n >>= 1;
    l++;
  }
  return l;
}

// Sorts [s, e); depth counts the partitions above this range.
void quick_range(const cb_sort& cs, uint32_t s, uint32_t e, uint32_t depth, uint32_t limit) {
  while (e - s >= 2) {
    if (depth >= limit) {
      heap_sort_range(cs, s, e - s);
      return;
    }
    depth++;
    uint32_t i = s + 1, j = e;
    while (i < j) {
      if (cs.compare(i, s, cs.user) <= 0) {
        i++;
      } else {
        j--;
        cs.swap(i, j, cs.user);
      }
    }
    cs.swap(i - 1, s, cs.user);
    // Lower part [s, i-1): items not above the pivot; upper part [j, e).
    uint32_t lo_n = i - 1 - s, hi_n = e - j;
    if (lo_n <= hi_n) {
      quick_range(cs, s, i - 1, depth, limit);
      s = j;
    } else {
      quick_range(cs, j, e, depth, limit);
      e = i - 1;
    }
  }
}

}  // namespace

void quick_sort_cb(uint32_t n, sort_compare_cb compare, sort_swap_cb swap, void* user) {
  if (n < 2) return;
  cb_sort cs{compare, swap, user};
  quick_range(cs, 0, n, 0, 4 * floor_log2(n) + 16);
}

void heap_sort_cb(uint32_t n, sort_compare_cb compare, sort_swap_cb swap, void* user) {
  cb_sort cs{compare, swap, user};
  heap_sort_range(cs, 0, n);
}
