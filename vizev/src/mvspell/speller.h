// speller: the word-level spelling corrector.
//
// A speller holds a speller core (dictionary automata and gene map), a
// speller context (the correction phases and the speller-wide limits), the
// automaton that corrections search (fso: the core's main automaton, joined
// with the union of the active user dictionaries when any is active, lazily
// or, through activate_user_dic_unified_speller, in one automaton made at
// once),
// its user dictionaries (also consulted by the word check when the context's
// uses_user_dic is set), and one word state and word engine that it lends
// to one caller at a time.
//
// File form (type 32098): u32 32098, u32 version, then by version:
//   1: mem, speller core, speller context;
//   2: as 1, u32 accents flag (and the accent table in its text form),
//      u32 n, n user dictionaries (u32 tag 43949283 and an FSOBJECT);
//   3: as 2, u32 phrase tag (3402938 and a phrase matcher in its own form,
//      else any other value; 100000000 written), u32 phrase_check;
//   4: as 3, u32 search_mode;
//   5: as 4, u32 encoding;
//   6: as 5 with the accent table in its binary form.
// The writer writes version 4 for a compatibility date below 20030729,
// version 5 below 20080428, else version 6.
//
// References: created with count 0 and owner 0; release with free_speller.
// Thread safety: not safe for concurrent use (one word state and engine).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "mvspell/speller_suggestions.h"
#include "mvstd/mem.h"

struct AT_L13;
struct AT_TAB_L13;
struct FSOBJECT;
struct d_string;
struct accentuated_char;
struct clmatcher;
struct edit_matrix;
struct speller_context;
struct speller_core;
struct speller_engine;
struct speller_phase;
struct speller_word_engine;
struct speller_word_state;
struct tokenizer_o;
struct user_dic;
struct user_dic_set;

inline constexpr uint32_t SPELLER_TYPE = 32098;
inline constexpr uint32_t SPELLER_USER_DIC_TAG = 43949283;
inline constexpr uint32_t SPELLER_PHRASES_TAG = 3402938;

struct speller {
  int32_t refcount;
  int32_t owner;
  uint32_t mem;
  uint32_t search_mode;
  speller_core* core;
  user_dic_set* user_dics;
  speller_context* context;
  FSOBJECT* fso;
  uint32_t start_state;
  accentuated_char* accents;
  speller_word_state* word_state;
  int32_t word_state_free;
  speller_word_engine* word_engine;
  int32_t word_engine_free;
  uint32_t phrase_check;
  uint32_t encoding;
  tokenizer_o* tokenizer;   // words of texts (kind 234338)
  tokenizer_o* tokenizer2;  // strict words (kind 2343389)
  tokenizer_o* tokenizer3;  // words of marked-up texts (markup kind 41691 and letters)
  AT_L13* added_words;      // words added at run time, or null
  uint8_t* map_to;          // byte map applied to a word entering a dictionary, or null
  uint8_t* map_from;        // its reverse, or null
  // The added words in table form, consulted when added_words is null; no
  // speller operation fills it. One reference (released with the speller).
  AT_TAB_L13* added_words_table;
  // Phrase matcher confirming corrections in their context (one
  // reference), or null.
  clmatcher* phrases;
  // The working record for adding words to user dictionaries and for the
  // word check's case-folded look-ups (one reference). Memory images stop
  // before it: a mapped speller gets a fresh one.
  speller_engine* engine;
};

// An empty speller: mem 100000000, encoding 3, a new speller engine, a new
// context, a word state and word engine (both free), start_state
// 100000000. Null when memory ran out.
speller* new_speller();
// Count rule: below 2 frees everything; else the count drops when owner
// matches. Null allowed.
void free_speller(speller* sp, int32_t owner);
void free_speller_any(speller* sp);
using speller_own = std::unique_ptr<speller, free_fn<free_speller_any>>;
// Frees the speller whatever its count; its members are released by their
// own rules (a member another holder keeps stays). Null allowed.
void free_parts_speller(speller* sp);

// tokenizer3 (words of marked-up texts) when flag is nonzero, else
// tokenizer; may be null.
tokenizer_o* get_tokenizer_speller(const speller* sp, int flag);
void set_encoding_speller(speller* sp, uint32_t encoding);
// The search starts again at the dictionary's state 0.
void reset_start_state_speller(speller* sp);

// Installs the core (one reference); fso becomes its main automaton,
// start_state 0.
void set_core_speller(speller* sp, speller_core* core);
// Stores the phase at index of the context (set_phase_speller_context).
int set_phase_speller(speller* sp, speller_phase* phase, uint32_t index);

// Reads type 32098, versions 1 to 6. Null after raising code 0 "File of
// incorrect type.", "Unknown speller version: %d.", or "Incorrect speller
// file\n" (a truncated or altered file, or a part, the phrase matcher
// included, that refused its bytes).
speller* read_speller(FILE* stream);
// Writes type 32098 in the version the compatibility date selects, with
// every user dictionary the speller holds (the count written is the number
// of entries that follow). Returns 1, or 0 when a write failed.
int write_speller(FILE* stream, const speller* sp);
// Builds a speller from key lines ("core", "core_init", "max_suggestions",
// "global_threshold", "passe", "alphabet", "user", "bin_user"). "user" (a
// word list) and "bin_user" (two 32-bit words, then a dictionary automaton)
// append an active user dictionary; they are loaded after the other lines,
// in their order. Null after a line failed with the message of its key ("I
// can't open the user dictionary %s." for both user keys).
speller* read_speller_with_init_file(FILE* stream);

// Lends the word engine / the word state (with the engine). Null after
// raising code 0 "The speller cannot recognize several words
// simultaneously." / "The speller cannot recognize several word
// simultenously." when already lent.
speller_word_engine* get_speller_word_engine(speller* sp);
void release_speller_word_engine(speller* sp);
speller_word_state* get_speller_word_state(speller* sp);
void release_speller_word_state(speller* sp);
// The exact and the accent-variant checks (check_exact_speller_word_engine,
// check_variants_speller_word_engine) with the speller's own word engine,
// borrowed and given back. 0 (after the lending error) when it is lent.
int check_exact_speller(const char* word, speller* sp);
int check_variants_speller(const char* word, speller* sp, int mode);

// Corrects word with the speller's own word state over every phase.
// Returns the number of suggestions; 0 when the state is lent.
uint32_t correct_word_speller(speller_output* out, bool with_costs, char separator,
                              const char* word, speller* sp, FSOBJECT* dict, edit_matrix* work);

void display_speller(FILE* stream, const speller* sp);
// Prints "MEMORY USAGE FOR SPELLER:\n", "the structure:%d\n" (the record),
// the reports of the core (when there is one), the speller engine, the word
// engine and the user dictionary set, and "TOTAL SPELLER: %d.\n": the sum
// of those totals, the record and the words added at run time (added_words,
// else added_words_table). Returns the total; 0 when a report or the
// stream failed.
uint64_t display_memory_speller(FILE* stream, const speller* sp);

// Builds map_to and map_from from two strings of 256 bytes: for each
// position i where neither byte is 'A', map_to sends second[i] to first[i]
// and map_from sends first[i] to second[i]. 1, or 0 when a string is
// shorter than 256 bytes or memory ran out (the maps stay as they were).
int set_char_maps_speller(speller* sp, const d_string* first, const d_string* second);
// Replaces each byte of word whose entry in map is nonzero. Null map: no
// change.
void map_bytes_speller(const uint8_t* map, char* word);
// Adds the word (through map_to) to the added words, which the word check
// then accepts. 1, or 0 when it could not be added.
int add_word_speller(speller* sp, const char* word);
// 1 when the word (through map_to) is one of the added words (of
// added_words_table when added_words is null).
int check_added_words_speller(const char* word, const speller* sp);

// User dictionaries. Positions are indexes into the set.
// Appends the dictionary (one reference), not active yet. Returns its
// position.
uint32_t add_user_dic_speller(speller* sp, user_dic* dic);
// Builds a dictionary from the text (one word a non-empty line) and appends
// it. Returns its position, or 100000000 when memory ran out.
uint32_t load_user_dic_speller(speller* sp, FILE* text);
// A new empty dictionary appended. Its position, or 100000000 when memory
// ran out.
uint32_t new_user_dic_speller(speller* sp);
// Activation and deactivation rebuild the searched automaton (fso): the
// core's main automaton joined lazily with the union of the active
// dictionaries, so that corrections suggest their words.
// 0 when the position is out of range or empty (or memory ran out); 1 when
// already active or activated.
int activate_user_dic_speller(speller* sp, uint32_t position);
// The same, but fso becomes one new automaton, the union of the main
// automaton with the active dictionaries made at once, so that searches walk
// no lazy union. A word added later to an active dictionary makes that union
// again (a walk over the whole main automaton). 0 also when the union could
// not be made (the dictionary then stays active, fso as it was).
int activate_user_dic_unified_speller(speller* sp, uint32_t position);
// Activates the current dictionary in the set only: the word check sees it,
// fso is not rebuilt. Nothing when there is no current dictionary.
void activate_current_user_dic_speller(speller* sp);
// Activates it and, on success, makes it the current dictionary.
int select_user_dic_speller(speller* sp, uint32_t position);
// 0 when out of range or empty; else 1 (deactivated when it was active).
int deactivate_user_dic_speller(speller* sp, uint32_t position);
// Deactivates it and drops it from the set (its slot stays empty). 0 when
// out of range or empty, else 1.
int remove_user_dic_speller(speller* sp, uint32_t position);
// Adds a word to that dictionary: 1, or 0 when there is none or the word
// could not be added (empty, longer than SPELLER_MAX_WORD, or not coded).
int add_word_user_dic_speller(speller* sp, uint32_t position, const char* word);
// Adds a word to the current dictionary: with no dictionary at all a new one
// is made, activated and made current; with no current one, dictionary 0 is
// activated and used. 1, or 0 when it could not be added.
int add_word_current_user_dic_speller(speller* sp, const char* word);
// Adds every word of the text (split with the speller's word tokenizer) as
// add_word_current_user_dic_speller / add_word_user_dic_speller do. 1, or 0
// when a word could not be added or there is no such dictionary.
int add_words_from_text_speller(speller* sp, FILE* text);
int add_words_from_text_to_user_dic_speller(uint32_t position, speller* sp, FILE* text);
// The current position (100000000 when none).
uint32_t current_user_dic_speller(const speller* sp);
// 1 active, 0 inactive, 0xFFFFFFFF when there is no such dictionary.
uint32_t user_dic_active_speller(uint32_t position, const speller* sp);
// Prints that dictionary's added words one a line; 0 when there is none.
int write_user_dic_speller(FILE* stream, uint32_t position, const speller* sp);
void write_current_user_dic_speller(FILE* stream, const speller* sp);
uint32_t count_user_dics_speller(const speller* sp);
// 1 when the active user dictionaries accept the word, else 0.
int check_user_dics_speller(const char* word, const speller* sp);
