// The word state and word engine of a speller, and the weighted best-first
// edit search that finds the dictionary words close to a typed word.
//
// For one phase the typed word becomes a small weighted input automaton of
// acceptable readings (the word as typed and its case variants, and, with
// the speller's accent table, the other accent forms of its letters; with
// phonetics each arc also carries the phonetic code of the letter it reads).
// The search then explores pairs (input state, dictionary state) cheapest
// first; each step applies one edit operation at the phase's cost. A record
// that reaches a final state of both automata is a solution: the dictionary
// letters along its path are a suggestion, its cost the suggestion's cost.
// Steps are recorded in a trace tree from which the suggestions are read.
//
// Words longer than SPELLER_MAX_WORD bytes are not searched: the search
// record keeps the input state in 16 bits.
//
// Thread safety: a word state and its engine serve one word at a time; the
// speller lends them to one caller (speller.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvspell/speller_suggestions.h"

struct FSOBJECT;
struct accentuated_char;
struct edit_matrix;
struct speller;
struct speller_phase;

inline constexpr uint32_t SPELLER_MAX_WORD = 255;
inline constexpr uint8_t SPELLER_TRACE_EPSILON = 249;
inline constexpr float SPELLER_COST_CEILING = 4.0f;
inline constexpr uint32_t SPELLER_MAX_SOLUTIONS = 50000;
inline constexpr uint32_t SPELLER_HEAP_CAPACITY = 10000;

// Search record (the heap's element).
struct speller_search_record {
  uint32_t trace;
  uint16_t input;
  uint32_t dict;
  float cost;
  uint8_t pending;  // second letter of a transposition, 0 = none
};

struct speller_input_arc {
  uint8_t letter;
  uint8_t code;
  float cost;
  uint32_t target;
};

struct speller_trace_node {
  uint32_t parent;
  uint8_t letter;
  float weight;   // < 0 when not final
  uint32_t rank;  // terminal type of the dictionary state of a solution
};

struct speller_dict_arc {
  uint32_t letter;
  uint32_t code;
  uint32_t target;
};

struct speller_word_engine {
  int32_t refcount = 0;
  int32_t owner = 0;
  // Input automaton: arcs per state, final flags, band-1 epsilon.
  std::vector<std::vector<speller_input_arc>> input;
  std::vector<uint8_t> input_final;
  uint32_t input_states = 0;
  uint32_t input_epsilon = 100000000u;
  std::vector<speller_trace_node> trace;
  std::vector<speller_search_record> heap;
  size_t heap_capacity = SPELLER_HEAP_CAPACITY;
  std::vector<speller_dict_arc> dict_arcs;
  std::vector<speller_input_arc> input_arcs;
  std::vector<uint32_t> depth;
  std::string ds, d2s, ds3, ds4;
};

struct speller_word_state {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t merge_state = 0;
  std::string word;
  int32_t ends_with_period = 0;
  int32_t first_upper = 0;
  int32_t all_upper = 0;
  int32_t accented_upper = 0;
  speller_suggestions* suggestions = nullptr;
  speller_suggestions* phase_suggestions = nullptr;
  speller_suggestions* spare_suggestions = nullptr;
  speller_word_engine* word_engine = nullptr;
};

speller_word_state* new_speller_word_state();
void free_speller_word_state(speller_word_state* ws, int32_t owner);
// Frees the state whatever its count. Null allowed.
void free_parts_speller_word_state(speller_word_state* ws);
void set_word_speller_word_state(speller_word_state* ws, const char* word);
void reset_phase_speller_word_state(speller_word_state* ws);
void clear_speller_word_state(speller_word_state* ws);

speller_word_engine* new_speller_word_engine();
void free_speller_word_engine(speller_word_engine* e, int32_t owner);
// Frees the engine whatever its count. Null allowed.
void free_parts_speller_word_engine(speller_word_engine* e);
void clear_speller_word_engine(speller_word_engine* e);
// Prints the bytes each working buffer holds room for, one line a buffer
// ("fso_input: %d.\n" the input automaton, "spell_aut: %d\n" the trace,
// "dl:%d\n" the depths, "ds:%d\n" to "ds4:%d\n" the work strings,
// "heap:%d\n", "loc and direct access: %d.\n" the two arc lists) between
// "MEMORY FOR SPELLER_WORD_ENGINE.\n" and "END OF MEMORY FOR
// SPELLER_WORD_ENGINE.TOTAL: %d\n", and returns the total; 0 when the
// stream's error flag is set after printing.
uint64_t display_memory_speller_word_engine(FILE* stream, const speller_word_engine* e);

// Builds the input automaton of the phase for word into the word state's
// engine (case variants; the phonetic band when the phase asks for it).
void build_input_speller_word_state(speller_word_state* ws, const char* word, const speller* sp,
                                    const speller_phase* phase);
// Runs the search of phase `index` over dict (the speller's fso when null)
// and collects its suggestions into phase_suggestions. Writes the number of
// trace states to *states when not null. Returns the number of suggestions.
uint32_t suggestion_sp(speller_word_state* ws, FSOBJECT* dict, uint32_t index, const speller* sp,
                       uint32_t* states, edit_matrix* work);
uint32_t run_phase_speller_word_state(speller_word_state* ws, const char* word, uint32_t index,
                                      const speller* sp, FSOBJECT* dict, uint32_t* states,
                                      edit_matrix* work);
// Reads the suggestions of the search out of the trace, filters, rescores,
// sorts and case-restores them.
void collect_speller_suggestions(speller_word_state* ws, const speller_phase* phase,
                                 const speller* sp, edit_matrix* work);
void merge_speller_suggestions(speller_word_state* ws);
// Gives the suggestions the typed word's case: the first letter upper-cased
// when the word began with a capital, every letter when it was in capitals.
// With the accent table t the upper-case form keeps the accent when the
// typed word had an accented capital and is the unaccented capital
// otherwise; without t it is the ASCII capital.
void restore_case_speller_suggestions(speller_suggestions* list, const speller_word_state* ws,
                                      const accentuated_char* t);

// Runs every phase over word and writes the output. Returns the count.
uint32_t correct_word_speller_word_state(speller_output* out, bool with_costs, char separator,
                                         const char* word, const speller* sp, FSOBJECT* dict,
                                         speller_word_state* ws, edit_matrix* work);
// The phase driver with `mandatory`: a later phase runs only while no
// suggestion was found or when it is mandatory.
uint32_t correct_word_phases_speller(speller_output* out, bool with_costs, char separator,
                                     const char* word, speller* sp, FSOBJECT* dict,
                                     edit_matrix* work);

// Exact check: is word a path of the dictionary (checking automaton when the
// core has one, else the main automaton within the context's budget)?
int check_exact_speller_word_engine(const char* word, const speller* sp, speller_word_engine* e);
// Accent-variant check against the core's main automaton: is some case and
// accent form of word a dictionary word? Mode 1 (a word whose first letter
// is a capital): the first letter in any of its upper- or lower-case forms,
// the rest as typed. Mode 0 (a word in capitals): the word in capitals, in
// lower case or capitalised, each letter in any of its forms of that case.
// 0 when the speller has no accent table. Runs within the context's budget
// like the exact check.
int check_variants_speller_word_engine(const char* word, const speller* sp, int mode,
                                       speller_word_engine* e);
// The speller's word check (fcheck, exact check, case and accent variants,
// roman numerals). The word is not changed. Borrows the speller's engine.
int check_word_speller(const char* word, speller* sp);

// Case helpers. With the accent table t (may be null) a byte is a capital
// when t marks it and its lower-case form is the first of t's lower-case
// forms; without t the ASCII classes apply and a word in capitals (or in
// lower case) has only letters.
int is_roman_numeral(const char* word);
int is_upper_char_speller(unsigned char c, const accentuated_char* t);
unsigned char lower_char_speller(unsigned char c, const accentuated_char* t);
// The unaccented capital of a letter of either case (itself for a byte that
// is no letter of t); the ASCII capital without t.
unsigned char base_upper_char_speller(unsigned char c, const accentuated_char* t);
int is_all_upper_speller(const char* word, const accentuated_char* t);
int is_all_lower_speller(const char* word, const accentuated_char* t);
// The word lower-cased / with all but its first byte lower-cased.
std::string lower_word_speller(const std::string& word, const accentuated_char* t);
std::string capitalize_word_speller(const std::string& word, const accentuated_char* t);
