// alp4: the token-sequence alphabet (alphabet tag 11112).
//
// Gives ids to texts that are sequences of tokens separated by one separator
// byte ('/' by default), such as a word with its tags. Every token is a
// string of a string dictionary (ALP_DIC_D143), so a text becomes a list of
// token ids; the distinct lists are the paths of a trie (an AT_L44 whose
// labels are token ids and whose alphabet is the dictionary as an alphabet
// object), a final trie state's type being the sequence id + 1. Sequences
// are numbered in order of addition, from the first id on; each one's token
// list is kept in a sequence store (lists ended by 100000001) at its offset,
// with one associated value per sequence when the record has values.
//
// Splitting a text: the text is cut at every separator byte; adjacent
// separators give an empty token, a leading one an empty first token, a
// trailing one no further token; the empty text is the empty sequence.
// Tokens not yet in the dictionary are added to it, also when only finding
// (a locked dictionary refuses that with its lock error).
//
// File form (write_alp4; doc/formats/alp4.md): 106, 11112, the dictionary
// (as write_alp_dic_d143 writes it), the separator byte, next id, first id,
// sequence count, the word 0, the trie (AT_L44 body, alphabet marker 0),
// 923434 and the values (d_int form) or 0, the offsets and the sequence
// store (d_int forms), the store length.
//
// References: created with count 0 and owner 0; holders raise the count and
// release with release_alp4. The record holds one reference on its
// dictionary; the trie holds one on the dictionary's alphabet object.
//
// Thread safety: none; even lookups use the record's work list and string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ALP_DIC_D143;
struct AT_L44;
struct alph_o;
struct d_int;
struct d_string;

inline constexpr uint32_t ALP4_TAG = 11112;
// Marks the values table in the file form.
inline constexpr uint32_t ALP4_VALUES_MARKER = 923434;
// Value of a sequence added without one.
inline constexpr uint32_t ALP4_DEFAULT_VALUE = 5;
inline constexpr char ALP4_DEFAULT_SEPARATOR = '/';

struct alp4 {
  int32_t refcount;
  int32_t owner;
  ALP_DIC_D143* dic;      // token dictionary (one reference held)
  uint8_t separator;      // token separator
  uint32_t next_id;       // id of the next new sequence (the alphabet's size)
  uint32_t first_id;      // id of the first sequence in the tables
  uint32_t nb_sequences;  // sequences added
  void* reserved;         // always null
  AT_L44* trie;           // token-id paths; final type = id + 1
  d_int* values;          // per sequence (index id - first_id), or null
  d_int* offsets;         // per sequence: start in the store
  uint32_t store_length;  // entries used in the store
  d_int* store;           // token lists, each ended by 100000001
  d_int* work_list;       // token ids of the current text
  d_string* work_string;  // token texts
};
static_assert(sizeof(alp4) == 96);
static_assert(offsetof(alp4, dic) == 8 && offsetof(alp4, separator) == 16 &&
              offsetof(alp4, next_id) == 20 && offsetof(alp4, reserved) == 32 &&
              offsetof(alp4, trie) == 40 && offsetof(alp4, store_length) == 64 &&
              offsetof(alp4, work_string) == 88);

// ---- creation and release ----

// A record for about n sequences over `dic` (one reference taken on it), or
// over a new dictionary for 100 strings when dic is null; a values table when
// with_values is nonzero. The trie has state 0 and the dictionary as its
// alphabet. Null when memory ran out. Caller owns it; release with
// release_alp4(r, 0).
alp4* new_alp4(uint32_t n, ALP_DIC_D143* dic, int with_values);
// Nothing for another owner; when the count is at most 1 releases the
// dictionary and the trie (owner 0) and frees the tables and the record;
// otherwise decrements the count.
void release_alp4(alp4* r, int32_t owner);
// Frees everything at once whatever the count, the dictionary included
// (free_alp_dic_d143, which warns "Call rm_alp_dic_d143() instead.\n",
// code 1).
void free_alp4(alp4* r);

// ---- ids ----

// Id of the sequence of text's tokens, adding tokens and sequence when
// absent. A new sequence gets *value (5 when value is null); a sequence
// found gives its value in *value (when asked and the record has values).
// 100000000 when a token could not be added (the dictionary's lock error,
// code 0) or memory ran out.
uint32_t add_text_alp4(uint32_t* value, const char* text, alp4* r);
// Id of text's sequence, or 100000000; new tokens are still added to the
// dictionary, but no sequence is. *value (when not null and the record has
// values) receives the value of a sequence found.
uint32_t find_text_alp4(uint32_t* value, const char* text, alp4* r);
// The same on a list of token ids ended by 100000001.
uint32_t add_sequence_alp4(uint32_t* value, const uint32_t* tokens, alp4* r);
uint32_t find_sequence_alp4(uint32_t* value, const uint32_t* tokens, alp4* r);

// Copies the token list of id (with its 100000001) into the record's work
// list and points *tokens at it (valid until the next call on r; tokens may
// be null). Returns id; 0 for an id below the first id (nothing copied);
// 100000000 for an id at or beyond next id. *value (when not null and the
// record has values) receives the sequence's value. A record whose first id
// is not 0 (read from a file) cannot give its lists: raises code 0 ("TODO
// get_str_alp_dic_d143\n") and returns 100000000.
uint32_t get_sequence_alp4(const uint32_t** tokens, uint32_t* value, uint32_t id, alp4* r);
// The text of id: out is emptied, then the tokens' texts joined by the
// separator. Same results as get_sequence_alp4.
uint32_t get_str_alp4(d_string* out, uint32_t* value, uint32_t id, alp4* r);

void set_separator_alp4(alp4* r, char separator);

// ---- files and text ----

// Writes the file form (see the header comment). Returns 1, or 0 when a
// write failed (the stream's error flag). Streams that
// hold dictionaries must be closed with fclose_file (file cookies).
int write_alp4(FILE* fp, alp4* r);
// Reads a record written by write_alp4. Null after raising code 0: "[file,
// line] error 0 read_alp4.\nThe file is of incorrect type." for a wrong type
// word, and the same refusal for counts, offsets, lists or trie types that
// do not agree with each other or the stream; or the message of the
// dictionary's, the trie's or a table's reader. Caller owns the result.
alp4* read_alp4(FILE* fp);
// Every sequence, one per line: "%s : %d\n" (text, value) with values,
// "%s\n" without.
void print_alp4(FILE* stream, alp4* r);

// ---- as an alphabet object ----

// An alphabet object of tag 11112 over r (no reference taken on r). Null
// when memory ran out. Caller owns the object; release with release_alph_o.
alph_o* alp4_as_alph_o(alp4* r);
// read_alp4 wrapped by alp4_as_alph_o (the band alphabet reader's case for
// tag 11112). Null when the read failed (after its raise) or no memory.
alph_o* read_alp4_as_alph_o(FILE* fp);
