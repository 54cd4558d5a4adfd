// Germanic compound analysis over a morphological dictionary.
//
// Splits a word written as one (German "Haustuer") into parts that the
// dictionary knows and analyses each part: the first as an ordinary word,
// the following ones in the tail dictionary (reached by "!" from the start
// state). The split is a best-first search through the dictionary
// automaton in which letters cost -0.05 and boundary labels ("#" from any
// state but the start, "@" from any state; neither consumes a letter) cost
// +0.1. Parts the dictionary does not know are marked ":PREFIX" (inner
// parts) or ":SUFFIX" (the last part).
//
// Thread-safety: the dictionary is only read; the queue and scratch objects
// belong to the context, so two analyses may run at once only with two
// contexts.
#pragma once

#include <cstdint>

struct d_int;
struct d_string;
struct FSOBJECT;
struct mdic;
struct mdic_context;

// Element of the search queue.
struct search_element {
  uint32_t node;      // number of the element, from 0
  uint32_t position;  // letters of the word read
  uint32_t state;     // automaton state
  uint32_t hashes;    // "#" boundaries taken (forced search only)
  float score;
};
static_assert(sizeof(search_element) == 20);

// -1 when a has the higher score, 1 when the lower, 0 when equal (the queue
// pops the lowest score first).
int compare_search_scores(const void* a, const void* b);

// The best-first split of word through the automaton. On success returns 1
// and sets marked (the word's letters with the boundary labels taken),
// *parts (boundary labels + 1) and states (the state before each boundary,
// then the ending state). 0 when no split exists (outputs untouched). The
// work is bounded: at most 10,000 waiting elements and 1,000,000 elements
// in all.
int search_compound_mdic(d_string* marked, uint32_t* parts, d_int* states, const char* word,
                         int prefer_split, FSOBJECT* automaton, mdic_context* context);

// Splits and analyses the word. parts receives the parts, analyses the
// analyses text (or marked text) of each part, each followed by a NUL, in
// word order. Returns the number of parts, 0 when the word cannot be
// analysed (outputs untouched). With classifier_split set, the dictionary's
// split classifiers or split table cut parts further.
uint32_t analyse_compound_mdic(d_string* parts, d_string* analyses, const char* word, const mdic* d,
                               mdic_context* context, int classifier_split);
// The same; prefer_split leaves the whole-word match out so that a split is
// preferred, raw takes the word without normalising it.
uint32_t analyse_compound_ex_mdic(d_string* parts, d_string* analyses, const char* word,
                                  const mdic* d, mdic_context* context, int classifier_split,
                                  int prefer_split, int raw);

// lookup_word_mdic when the dictionary's compounds flag is 0 or the word is
// known; else the analyses of the last part, each prefixed by the earlier
// parts ("haustuer:N,haustueren:V"); the number of analyses of the last
// part (0 when no split).
uint32_t lookup_word_compound_mdic(d_string* out, const char* word, const mdic* d,
                                   mdic_context* context);
