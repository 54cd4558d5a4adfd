// Relevance tables of the size-band scoring of category rules and small
// helpers shared with concept results.
#ifndef MVTCAT_CATRUN_RELEVANCE_H
#define MVTCAT_CATRUN_RELEVANCE_H

#include <cstdint>

// Relevance of `count` hits in a band of `size` tokens (1.0 from 12 hits).
float band_relevance(uint32_t count, uint32_t size);
// Relevance of `count` hits in a text of `size` tokens (1.0 from 40 hits).
float total_relevance(uint32_t count, uint32_t size);
// The largest of three (the first of the largest when equal).
uint32_t max_of_three(uint32_t a, uint32_t b, uint32_t c);
// -1, 0 or 1 for two signed 32-bit integers, smaller first.
int compare_int_ascending(const void* a, const void* b);

#endif  // MVTCAT_CATRUN_RELEVANCE_H
