// mrph_dic: the morphological code dictionary.
//
// A numbered set of morphological codes. Each code is a small automaton
// template (the analyses of a word carrying the code, as label sequences
// from one initial to one final state) with rules that derive canonical
// forms from the word and the template positions where a canonical form or
// the word itself is written. Applying code n to a word fills an AT_LT44
// builder with the word's analysis automaton; with weights, every
// transition also receives its weight. The word dictionary (wdic.h) maps
// words to code numbers.
//
// File format: doc/formats/mrph_dic.md (version word first, then type 1123;
// version 3 written; 3, 2, 1 and 103 read). Every start and position that
// application uses is checked when the dictionary is read.
//
// References: read dictionaries have count 0 and owner 0; holders raise the
// count and release with free_mrph_dic(d, owner).
//
// Thread-safety: application adds canonical forms and words to the
// alphabet, so one dictionary is applied by one thread at a time (or over a
// builder whose extensible alphabet is the caller's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct alph_o;
struct bit_vector;
struct d_int;
struct d_string;
struct AT_LT44;

inline constexpr uint32_t MRPH_DIC_TYPE = 1123;
// Versions (the version word comes before the type word):
// v103: no proper-noun code, no weights.
// v1: adds the weight part (one weight start per transition word).
// v2: adds the proper-noun code.
// v3: one weight start per code; the alphabet is read with the compressed
//     reader.
inline constexpr uint32_t MRPH_DIC_VERSION = 3;
// Code number that stands for the default code, and the end of a list.
inline constexpr uint32_t MRPH_DIC_DEFAULT = 100000000;
inline constexpr uint32_t MRPH_DIC_END = 100000001;

struct mrph_dic {
  int32_t refcount;
  int32_t owner;
  alph_o* alphabet;      // labels of every template
  alph_o* int_alphabet;  // weight band (versions 2 and 3), or null
  uint32_t default_code;
  uint32_t pn_code;  // MRPH_DIC_DEFAULT when none
  uint32_t word_separator;
  uint32_t nb_codes;
  std::vector<uint32_t> code_nb_states;
  uint32_t size_state;
  uint32_t size_transitions;
  std::vector<uint32_t> transitions;
  std::vector<uint32_t> code_trans_start;
  std::vector<uint32_t> code_state_start;
  std::vector<uint32_t> state_values;
  uint32_t has_weights;
  std::vector<uint32_t> code_weight_start;
  bit_vector* weight_bits;
  std::vector<int32_t> weights;
  uint32_t nb_weights;
  std::vector<uint8_t> code_nb_can_forms;
  uint32_t nb_can;
  std::vector<uint32_t> code_can_start;
  std::vector<uint32_t> can_offsets;
  std::vector<uint8_t> can_chars;
  uint32_t size_can_chars;
  std::vector<uint32_t> code_can_pos_start;
  std::vector<uint32_t> can_pos_index;
  std::vector<uint32_t> positions;
  uint32_t size_positions;
  std::vector<uint32_t> code_word_pos_start;
  std::vector<uint32_t> word_positions;
  uint32_t size_word_positions;
};

// A zeroed dictionary (no codes, pn_code 100000000), for builders. Null when
// memory ran out.
mrph_dic* new_mrph_dic();
// Reads versions 3, 2, 1 and 103 (the version word first). Returns the
// dictionary (count 0), or null after raising code 0 "Incorrect object type
// (%u)\n" (a type word other than 1123), "Unknown version (%u)\n", or
// "Invalid morphological code dictionary.\n" when a count, start, offset or
// position does not fit the arrays it indexes or the stream ends early.
mrph_dic* read_mrph_dic(FILE* stream);
// Writes layout 3. Returns 1, or 0 when a write failed.
int write_mrph_dic(FILE* stream, const mrph_dic* d);
// With a count below 2 releases both alphabets (with the owner) and frees
// everything; otherwise, when the owner matches, decrements. Null allowed.
void free_mrph_dic(mrph_dic* d, int32_t owner);
// Checks every structural invariant application relies on; 1 or 0.
int verify_mrph_dic(const mrph_dic* d);

// Applies code (MRPH_DIC_DEFAULT: the default code) to the word: the
// builder (a new one of 100 states and 1000 pairs when null, else cleared)
// receives the code's template over the dictionary's alphabet, the last
// state final (type 5); each canonical-form rule with a non-empty position
// list writes the id of its form (the word without its last n bytes, then
// the rule's suffix) at its positions, and the word's id goes to the
// word positions. A rule removing more bytes than the word has raises code
// 0 "The number of letter to be removed (%d) is larger than the length of
// the word : %s" and is skipped. work may be null. Returns the builder, or
// null when memory ran out or the code is not below nb_codes.
AT_LT44* mcode_at_lt44_mrph_dic(AT_LT44* builder, uint32_t code, const char* word, mrph_dic* d,
                                d_string* work);
// The same with one weight per transition in pair order written to weights
// (resized first); a builder whose alphabet is a hash alphabet (tag 2873843)
// keeps it and receives the forms and the word.
AT_LT44* mcode_at_lt44_and_weights_mrph_dic(AT_LT44* builder, d_int* weights, uint32_t code,
                                            const char* word, mrph_dic* d, d_string* work);
// Moves the templates and the word separator onto another string alphabet
// (tag 9977); nothing when it is the current one or either is not a string
// alphabet.
void change_alphabet_mrph_dic(mrph_dic* d, alph_o* alphabet);
// Prints one code, or every code when code is 100000000.
void display_mrph_dic(FILE* stream, mrph_dic* d, uint32_t code);
