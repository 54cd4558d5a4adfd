// wdic: the word dictionary and word analysis.
//
// Pairs a word automaton, which maps every known word to a morphological
// code (the accepting state's type is the code plus 1), with the code
// dictionary (mrph_dic.h) that holds the codes. Analysing a word applies its
// code; unknown words get the default code, or a built-in analysis for
// numbers, slashes and separators. A sentence analysis chains the analyses
// of every token, each opened by the code dictionary's word separator: one
// band (labels) without weights, two bands (label, weight) with them.
//
// File format: doc/formats/wdic.md (type 779342; version 3 written; 3, 2
// and older read).
//
// References: read dictionaries have count 0 and owner 0; holders raise the
// count and release with free_wdic(d, owner).
//
// Thread-safety: analysis adds strings to the code dictionary's alphabet;
// one dictionary analyses on one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct alph_o;
struct d_int;
struct d_string;
struct mdic;
struct mdic_context;
struct mrph_dic;
struct sentence;
struct tokenizer_o;
struct AT_L13;
struct AT_LT44;
struct FSOBJECT;

inline constexpr uint32_t WDIC_TYPE = 779342;
// Versions: 2 code dictionary and word automaton; 3 adds the tokenizer and
// the morphological table markers. Anything else: code dictionary and an
// AT_L13 word automaton behind the word 24.
inline constexpr uint32_t WDIC_VERSION = 3;

struct wdic {
  int32_t refcount;
  int32_t owner;
  struct mrph_dic* mrph_dic;
  FSOBJECT* word_fso;
  tokenizer_o* tokenizer;  // or null: word analysis only
  struct mdic* mdic;       // or null; shares word_fso
};

// A dictionary over the parts (each count raised); a given mdic gets
// word_fso as its automaton. Null when memory ran out.
wdic* new_wdic(FSOBJECT* word_fso, struct mrph_dic* codes, tokenizer_o* tokenizer, struct mdic* m);
// A dictionary over a word automaton in AT_L13 form (wrapped as word_fso)
// and a code dictionary (its count raised); no tokenizer, no mdic. Null
// when memory ran out.
wdic* new_wdic_from_at_l13(AT_L13* words, struct mrph_dic* codes);
// Below 2 references frees the parts and the record; otherwise, when the
// owner matches, decrements. Null allowed.
void free_wdic(wdic* d, int32_t owner);
// A word analysis context: the dictionary (one count taken), a builder
// (100 states, 1000 pairs) over the code dictionary's alphabet and a work
// string (200 bytes), the arguments analyse_word_wdic borrows.
struct wdic_analysis {
  wdic* dictionary;
  AT_LT44* builder;
  d_string* work;
};
// Null when memory ran out or the dictionary is null.
wdic_analysis* new_wdic_analysis(wdic* d);
// Frees the context and gives its dictionary count back. Null allowed.
void free_wdic_analysis(wdic_analysis* context);

// Analysis contexts lent one user at a time. Thread safety: a pool serves
// one thread.
struct wdic_analysis_pool {
  int32_t refcount;
  int32_t owner;
  std::vector<wdic_analysis*> contexts;
  std::vector<uint8_t> in_use;  // one flag per context
};
// An empty pool (room for 20 contexts), or null when memory ran out.
wdic_analysis_pool* new_wdic_analysis_pool();
// Count first: at 2 or more the count drops when the owner matches;
// otherwise every context and the pool are freed. Null allowed.
void free_wdic_analysis_pool(wdic_analysis_pool* pool, int32_t owner);
// The first free context of the dictionary, marked in use; a new one
// (appended, in use) when none is free. Null when memory ran out.
wdic_analysis* get_wdic_analysis_pool(wdic_analysis_pool* pool, wdic* d);
// Gives a context back (the first in-use entry that is it); others ignored.
void release_wdic_analysis_pool(wdic_analysis_pool* pool, const wdic_analysis* context);

// Reads version 3, 2 (warning "Old version (predates 1998-2-20)\n", code 1)
// and older ones ("Old/unknown version\n", code 0, then the older layout).
// Null after raising code 0 "Incorrect object type (%u)\n" for a type word
// other than 779342, "Invalid word dictionary.\n" for a marker word that is
// neither the member's nor 100000000, or a part's own error.
wdic* read_wdic(FILE* stream);
// Writes version 3. Returns 1, or 0 when a write failed.
int write_wdic(FILE* stream, const wdic* d);
// change_alphabet_mrph_dic on the code dictionary.
void change_alphabet_wdic(wdic* d, alph_o* alphabet);

// The code of a word (type - 1 of its accepting state), or 100000000.
uint32_t code_of_word_wdic(const wdic* d, const char* word);

// One word's analysis into the builder (a new one when null; see
// mcode_at_lt44_mrph_dic): its code when found; else, for a word beginning
// with an upper-case ASCII letter, the code of its lower-cased form applied
// to that form (the caller's text is left as it was); else the number
// analysis for a number-like word, the slash analysis for "/", the default
// code otherwise. Returns the builder, or null when memory ran out.
AT_LT44* analyse_word_wdic(AT_LT44* builder, const char* word, wdic* d, d_string* work);
// The same with one weight per transition (0 on built-in analyses).
AT_LT44* analyse_word_weights_wdic(AT_LT44* builder, d_int* weights, const char* word, wdic* d,
                                   d_string* work);
// Analysis of token i of the sentence (its case class and the tokenizer's
// case semantic decide which forms are looked up). Null when memory ran out
// or the dictionary has no tokenizer with a case semantic (then only the
// built-in analyses of classes 3, 4 and 5 are given).
AT_LT44* analyse_token_wdic(AT_LT44* builder, const sentence* s, uint32_t i, wdic* d,
                            d_string* work);
AT_LT44* analyse_token_weights_wdic(AT_LT44* builder, d_int* weights, const sentence* s, uint32_t i,
                                    wdic* d, d_string* work);

// The empty automaton a sentence analysis is written into: bands (label
// alphabet, the code dictionary's INT alphabet) when the code dictionary has
// weights, else one band; the label alphabet is the one given, else the
// code dictionary's. From the lookup context's pool when one is given (give
// it back with put_fso_mdic_context), else new (release with free_fso).
FSOBJECT* new_fso_wdic(wdic* d, mdic_context* context, alph_o* alphabet);
// Writes the analysis of the sentence into out (as new_fso_wdic gives):
// state 0, then per token a separator arc and the token's analysis; the
// last state final. Returns the number of tokens.
uint32_t lookup_fso_wdic(FSOBJECT* out, const sentence* s, wdic* d, mdic_context* context);
// The same driven by an input automaton: for each state i in order and each
// of its arcs, a separator arc and the analysis of token i.
uint32_t analyse_fso_wdic(FSOBJECT* out, FSOBJECT* input, const sentence* s, wdic* d,
                          mdic_context* context);

// Expands a word automaton: puts input's band 0 onto the code dictionary's
// alphabet, then fills out (given input's band alphabets;
// rtn_one_level_fso_buff: input's states keep their numbers) with input where every arc is replaced
// by the analysis of its band-0 word: a separator arc, then the word's analysis
// (analyse_word_wdic), ending at the arc's target. On bands 1 and up the
// arcs leaving the arc's source keep the arc's labels, the others carry
// the band's epsilon. The builder and the work string are borrowed from the
// lookup context. work is the scratch automaton a replacement is built in
// (input's band count). Returns 1, or 0 when input's band 0 cannot be put
// onto the alphabet or memory ran out.
int expand_fso_buff_wdic(FSOBJECT* out, FSOBJECT* input, wdic* d, mdic_context* context,
                         FSOBJECT* work);

// Keeps, on every path of an analysis automaton, the labels of the
// transitions that lead to a final state or to a state with a transition
// labelled "##"; every other transition becomes an epsilon transition and
// epsilons are removed (erase_transitions_fso). Over a sentence analysis
// whose words are opened by "##" that leaves the last label of each word's
// analysis. Returns 1, or 0 as erase_transitions_fso (no transition changed) or
// when memory ran out.
int prepare_fso_wdic(FSOBJECT* fso);

// "Structure of type WDIC:\n", the code dictionary and the word automaton.
void display_wdic(FILE* stream, wdic* d);
