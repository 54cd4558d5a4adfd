// The English stop-word set of the plus-minus query reader: function words
// and a few frequent adverbs and adjectives, compared byte for byte.
//
// Thread safety: init_stop_words builds the process-wide set on its first
// call (under a once-guard); afterwards the set is read-only and lookups
// need no lock.
#ifndef MVIDX_STOP_WORDS_H
#define MVIDX_STOP_WORDS_H
#include <cstdint>

// Builds the set unless it exists.
void init_stop_words();
// 1 when the set exists and holds word, else 0 (a set never built holds
// nothing).
int is_stop_word(const char* word);
// Number of members (0 before init_stop_words).
uint32_t count_stop_words();

#endif  // MVIDX_STOP_WORDS_H
