// The Japanese lattice segmenter: cuts a UTF-16 text into pieces of at
// most 1000 units, segments each piece by the Japanese lattice over a
// j_mdic when the walk enters it, and hands out one word per call. Runs of
// units below 256 are cut by the dictionary's tokenizer when it has one
// ("ASCII" words carrying the sub-token's case class as word class); other
// words are tagged with their analysis text and get word class 2 (5 when
// they begin with a CJK symbol, 3 when the class classifier classifies
// them).
//
// File: magic 28394847, the type code 252342356, then the j_mdic record.
#pragma once

#include <cstdint>

struct cjk_lattice_state;
struct j_lattice_work;
struct j_mdic;
struct text_pieces;
struct u_tokenizer_o;
struct u_tokenizer_state;

struct j_lattice_state {
  int32_t refcount;
  int32_t owner;
  cjk_lattice_state* lattice;  // segments of the current piece, word counter, run
  j_lattice_work* work;
  text_pieces* pieces;
  uint32_t current_piece;
};

j_lattice_state* new_j_lattice_state();
void free_j_lattice_state(j_lattice_state* state, int32_t owner);

u_tokenizer_o* u_tokenizer_new_japanese_best();
// Over a dictionary in memory (the segmenter releases it).
u_tokenizer_o* u_tokenizer_new_japanese_best_with(j_mdic* d);
// 1 for a Japanese lattice segmenter.
int is_japanese_best_u_tokenizer_o(const u_tokenizer_o* segmenter);

u_tokenizer_state* japanese_best_first_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                             const uint16_t* text);
u_tokenizer_state* japanese_best_next_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                            const uint16_t* text);
u_tokenizer_state* japanese_best_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                       const uint16_t* text, int first);
