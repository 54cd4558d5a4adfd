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

// search_compound_mdic with a queue of its own (made and freed per call)
// and no prefer-split: an element reads the last letter of the word only
// after at least one "#" boundary.
int search_compound_forced_mdic(d_string* marked, uint32_t* parts, d_int* states, const char* word,
                                FSOBJECT* automaton);

// As analyse_compound_mdic / analyse_compound_ex_mdic with both outputs
// emptied first; analyses receives one text: each part's first lemma (its
// analysis up to ":"), parts joined by "#".
uint32_t analyse_compound_words_mdic(d_string* parts, d_string* analyses, const char* word,
                                     const mdic* d, mdic_context* context, int classifier_split);
uint32_t analyse_compound_words_ex_mdic(d_string* parts, d_string* analyses, const char* word,
                                        const mdic* d, mdic_context* context, int classifier_split,
                                        int prefer_split, int raw);

// The first lemma of the entry whose number + 1 is `value`, expanded for
// the word by the simple expansion (no prefix or accent codes). Returns 1;
// 0 for the value 100000000 or an entry the table lacks, and 0 after
// raising code 0 "The word \"%s\" is shorter than the number of letters
// (%u) to remove\n" (out untouched then).
int get_root_from_num_mdic(d_string* out, const char* word, uint32_t value, const mdic* d);

// The root of a word mapped through char_map: a dictionary word gives its
// first lemma (result 1). Otherwise the split search runs: out receives the
// parts, each followed by a NUL, the last one replaced by its root
// (lookup_root_mdic, or the part itself when unknown); with a split
// classifier each part is cut again at ":" of its information text. Returns
// the number of strings written, 0 when the word does not split. The fourth
// argument is not read.
uint32_t get_root_mdic(d_string* out, const char* word, const mdic* d, const void* unused,
                       mdic_context* context);
// get_root_mdic when use_compounds and the dictionary's compounds flag are
// both set; else lookup_root_mdic of the word mapped through char_map
// (1 when found, else 0).
uint32_t get_root_word_mdic(d_string* out, const char* word, const mdic* d, int use_compounds,
                            mdic_context* context);
// Roots as get_root_mdic from the forced search, run only when some prefix
// match is longer than 3 letters and leaves more than 3; 0 otherwise.
uint32_t get_root_split_mdic(d_string* out, const char* word, const mdic* d, mdic_context* context);

// The older analysis: char_map only; a dictionary word gives its analyses;
// a split is analysed part by part without the tail dictionary (in the part
// classifier's form when there is one): a non-final part is first offered
// to the prefix classifier (":PREFIX" after its answer), an unknown part is
// marked ":PREFIX" wherever it stands; with classifier_split and a split
// classifier, a part is re-split and the last piece of it, when unknown, is
// marked ":SUFFIX". Returns the number of parts (0: outputs untouched).
uint32_t analyse_compound_v0_mdic(d_string* parts, d_string* analyses, const char* word,
                                  const mdic* d, mdic_context* context, int classifier_split);

// The part classifier's information text of `text` into out (1), or text
// itself when there is no such classifier or it does not answer (0).
int normalise_part_mdic(d_string* out, const char* text, const mdic* d);
