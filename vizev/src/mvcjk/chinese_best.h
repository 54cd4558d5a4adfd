// The Chinese lattice segmenter: segments a whole text by lattice
// segmentation over a c_mdic when first_token is called, keeps the segments
// in a private state and hands out one word per call. Runs of units below
// 256 are cut by the dictionary's sub-tokenizer when it has one ("ASCII"
// words); other words are tagged with their analysis text and, from four
// units on, classed by the class classifier.
//
// Also its UTF-8 entry (start and end become byte offsets of the UTF-8 text)
// and the tag rendering of segment types.
#pragma once

#include <cstdint>

#include "mvstd/ref_count.h"

struct c_mdic;
struct cjk_lattice_work;
struct d_int;
struct d_string;
struct d_ustring;
struct token;
struct tokenizer_o;
struct u_tokenizer_o;
struct u_tokenizer_state;

struct cjk_lattice_state {
  int32_t refcount;
  int32_t owner;
  uint32_t count;  // segments of the current text
  d_int* ends;
  d_int* types;
  uint32_t current;
  uint32_t words;
  uint32_t run_flag;
  d_string* run_text;
  uint32_t run_start;
  uint32_t run_end;
  uint32_t run_length;
  token* subtoken;
  tokenizer_o* subtokenizer;
  cjk_lattice_work* work;
  uint32_t took_subtokenizer;  // 1 when this state holds a count of the sub-tokenizer
};

cjk_lattice_state* new_cjk_lattice_state();
void free_cjk_lattice_state(cjk_lattice_state* state, int32_t owner);

// The word hand-out of runs of units below 256 shared by the lattice
// kinds: starts the run [s, e] of text (offsets as reported) through the
// sub-tokenizer `sub` (taken on the state's first run, with a count when
// the dictionary's owner is the state's) and makes its first token the
// current word. 1, or 0 (run flag cleared) when the run yields no token.
int start_lattice_run(u_tokenizer_state* state, cjk_lattice_state* p, tokenizer_o* sub,
                      int32_t dict_owner, const uint16_t* text, uint32_t s, uint32_t e);
// The sub-tokenizer's current token as the state's word ("ASCII").
void take_lattice_subtoken(u_tokenizer_state* state, cjk_lattice_state* p);
// Copies the segment count, ends and types (the copy_state slots).
void copy_lattice_segments(cjk_lattice_state* to, const cjk_lattice_state* from);

u_tokenizer_o* u_tokenizer_new_chinese_best();
// Over a dictionary in memory (its count taken).
u_tokenizer_o* u_tokenizer_new_chinese_best_with(c_mdic* d);
// 1 for a Chinese lattice segmenter.
int is_chinese_best_u_tokenizer_o(const u_tokenizer_o* segmenter);

u_tokenizer_state* chinese_best_first_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                            const uint16_t* text);
u_tokenizer_state* chinese_best_next_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                           const uint16_t* text);
u_tokenizer_state* chinese_best_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                      const uint16_t* text, int first);

// The UTF-8 entry; null when the segmenter is not of type 32120324.
u_tokenizer_state* first_token_utf8_chinese_best(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                                 const char* text);
u_tokenizer_state* next_token_utf8_chinese_best(u_tokenizer_o* segmenter, u_tokenizer_state* state);

// Decodes n bytes of UTF-8 into units (a character above U+FFFF as a
// surrogate pair, a byte that begins no valid sequence as U+FFFD) and the
// byte offset of each unit (both units of a pair get the character's).
// Returns the number of units.
uint32_t utf8_to_units_with_offsets(d_ustring* out, d_int* offsets, const char* text,
                                    uint32_t bytes);

// The tag of a segment of the given type.
void cjk_tag_text(d_ustring* tag, const uint16_t* word, uint32_t type, const c_mdic* d);
// Renders an analysis string: each comma-separated item without its leading
// digits, items joined by one space.
void render_analysis_text(d_ustring* tag, const uint16_t* analysis, uint32_t n);

// Segmenter queries: the word's reading (a Japanese word's analysis text,
// else the word), and the class texts of the dictionaries' third and fourth
// classifiers (over a c_mdic the fourth is its third).
int segmenter_word_reading(d_ustring* destination, const uint16_t* word,
                           const u_tokenizer_o* segmenter);
int segmenter_third_class(d_ustring* destination, const uint16_t* word,
                          const u_tokenizer_o* segmenter);
int segmenter_fourth_class(d_ustring* destination, const uint16_t* word,
                           const u_tokenizer_o* segmenter);
// For a Japanese segmenter: 0 without a third class, else 2 when the class
// text's sixth unit is '2' and 1 otherwise.
int japanese_third_class_kind(d_ustring* destination, const uint16_t* word,
                              const u_tokenizer_o* segmenter);
// For a Japanese segmenter: 0 without a fourth class, else its commas + 1.
int japanese_fourth_class_count(d_ustring* destination, const uint16_t* word,
                                const u_tokenizer_o* segmenter);
int is_cjk_symbol_unit(uint32_t unit);
