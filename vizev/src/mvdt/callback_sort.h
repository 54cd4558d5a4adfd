// Sorts of anything addressable by position, through a comparison and a swap
// callback that both take two positions.
//
// compare(i, j, user) is negative, 0 or positive as the item at position i
// ranks below, with or above the item at position j; swap(i, j, user)
// exchanges the items at two positions and must accept two equal positions.
// Both sorts give positions 0 .. n-1 in ascending order of compare; neither is
// stable, and neither allocates.
//
// Thread safety: no state is kept; different threads may sort different data.
#ifndef MVDT_CALLBACK_SORT_H
#define MVDT_CALLBACK_SORT_H

#include <cstdint>

using sort_compare_cb = int (*)(uint32_t i, uint32_t j, void* user);
using sort_swap_cb = void (*)(uint32_t i, uint32_t j, void* user);

// Quicksort with the item at the start of each range as pivot (kept in place
// during the partition, then swapped between the parts). The smaller part is
// sorted by recursion and the larger by the loop, so the stack stays
// logarithmic; a range that keeps splitting badly (many equal items, sorted
// input) past about 4 log2 n levels is finished by heapsort, so the time stays
// O(n log n). For n < 2 no callback is called.
void quick_sort_cb(uint32_t n, sort_compare_cb compare, sort_swap_cb swap, void* user);

// Heapsort through the same callbacks.
void heap_sort_cb(uint32_t n, sort_compare_cb compare, sort_swap_cb swap, void* user);

#endif  // MVDT_CALLBACK_SORT_H
