// The build state of a light concept set, `light_concepts_builder`, and the
// word callbacks through which its compile step sorts the dictionary
// entries' phrases ("words") twice and feeds the distinct ones to the
// incremental automaton builder.
//
// A word is an entry's phrase as one text: "/" before each token and one
// after the last. The compile step fills forward_order and reverse_order
// with 0 .. word_count - 1 and sorts them with quick_sort_cb through the
// compare/swap pairs below (the builder is the sort's user pointer); it then
// sets forward_first, reverse_first and set_of_word and builds the pattern
// matcher from the two next-word callbacks, the builder as their context.
// The automaton builder refuses a text that does not follow the previous one
// in byte order, so the forward callback yields each distinct word once in
// byte order, and the backward one each distinct word reversed, in the byte
// order of the reversed words.
//
// The record's fields follow the builder's layout; the callbacks read and
// write only the fields documented with them.
//
// Thread safety: a builder is used by one thread.
#ifndef MVTCAT_LIGHT_CONCEPTS_LIGHT_CONCEPTS_BUILDER_H
#define MVTCAT_LIGHT_CONCEPTS_LIGHT_CONCEPTS_BUILDER_H

#include <cstdint>

struct d_int;
struct d_int2;
struct d_string;
struct d_strings;
struct hash_lset;
struct hash_string;
struct tokenizer_o;

struct light_concepts_builder {
  int32_t owner;
  int32_t refcount;
  tokenizer_o* tokenizer;  // counted reference; its first word is its count
  uint32_t concept_count;
  d_strings* concept_names;      // name of concept n at index n
  hash_string* concept_numbers;  // name to concept number
  d_int* concept_kinds;          // 1 dictionary, 2 regular expression
  uint32_t set_count;
  d_int* set_sizes;
  d_int2* set_members;      // rows ended by 100000001
  hash_lset* set_table;     // member list to set number
  d_int* set_of_word;       // set number of the run opened by a word
  uint32_t word_count;      // dictionary entries
  d_strings* words;         // word i: entry i's phrase
  d_int* concept_of_word;   // concept number of word i
  d_int* forward_order;     // permutation sorted by word
  d_string* forward_first;  // per position: 1 when the word differs from the previous
  d_int* reverse_order;     // permutation sorted by reversed word
  d_string* reverse_first;  // per position: 1 at the first position of a run of equal words
  uint32_t regex_count;
  d_strings* expressions;
  d_int* expression_concepts;
  d_string* reversed_text;  // work buffer of the backward next-word callback
};

// Compares the words numbered forward_order[i] and forward_order[j] as
// unsigned bytes: -1, 0 or 1; a word that is a prefix of the other sorts
// first. builder: the light_concepts_builder. REQUIRES: i, j < word_count.
int compare_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder);
// Exchanges entries i and j of forward_order.
void swap_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder);
// Compares the words numbered reverse_order[i] and reverse_order[j] from
// their last byte towards their first (a word that is a suffix of the other
// sorts first); equal words by their concept numbers (concept_of_word,
// unsigned): -1, 0 or 1.
int compare_reversed_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder);
// Exchanges entries i and j of reverse_order.
void swap_reversed_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder);

// From *position on, skips positions whose forward_first byte is not 1;
// returns null at the end of the list; otherwise sets *value to 5, moves
// *position one past the position found and returns the word numbered
// forward_order[found] (the stored text, not a copy). Start with *position
// 0.
const char* next_word_light_concepts_builder(uint32_t* position, uint32_t* value, void* builder);
// The same over reverse_order and reverse_first; *value becomes
// set_of_word[w] for the word w found, and the word is returned reversed, in
// reversed_text, valid until the next call. Null at the end (or when
// reversed_text cannot grow).
const char* next_reversed_word_light_concepts_builder(uint32_t* position, uint32_t* value,
                                                      void* builder);

// Stores the tokenizer in the builder and adds 1 to its reference count (its
// first word); a tokenizer stored before is not released. Null is stored as
// null.
void set_tokenizer_light_concepts_builder(light_concepts_builder* builder, tokenizer_o* tokenizer);

#endif  // MVTCAT_LIGHT_CONCEPTS_LIGHT_CONCEPTS_BUILDER_H
