// mvdic_tkzo: the dictionary-and-template tokenizer-object kind (code
// 512343287). Its data is one automaton that maps dictionary words,
// template strings and regular-expression matches to the number of their
// information string plus 1, the table of information strings and an index
// from information string to number. A UTF-8 text is cut into sentences;
// within a sentence every dictionary match is an edge over byte positions,
// uncovered bytes are one-byte edges, and the path with the fewest edges
// gives the tokens (runs of uncovered bytes become one token). An
// information string beginning with a digit ("2/3|N/V") splits its word into
// parts with their own information. A token's type is the number of its
// information string (100000000 for none); offsets are bytes, end inclusive.
//
// Record (u32 little-endian, doc/formats/mvdic.md): 512343287, 1, data
// version 1, information count, the strings (d_strings), the automaton (kind
// tag and body), the index (hash_string). As a member of another stream the
// kind code comes first again (read_any_tokenizer_o); the read slot takes
// the record with or without its repeated code.
//
// References: the data is shared by count and owner; the object's free slot
// releases one reference. Token extensions belong to their token records.
//
// Thread safety: the data is read-only while tokens walk over it; each
// token record serves one walk at a time.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_strings;
struct FSOBJECT;
struct hash_string;
struct token;
struct tokenizer_o;

inline constexpr uint32_t MVDIC_TKZO_KIND = 512343287;
inline constexpr uint32_t MVDIC_TKZO_VERSION = 1;
inline constexpr uint32_t MVDIC_DATA_VERSION = 1;
inline constexpr uint32_t MVDIC_NO_INFO = 100000000;

struct mvdic_tkzo_data {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* dic;       // word, template and expression -> information number + 1
  d_strings* infos;    // information k at index k
  uint32_t nb_infos;   // number of information strings
  hash_string* index;  // information string -> number
};

// Per-token segmentation of the current text.
struct mvdic_token_ext {
  d_int* starts;
  d_int* ends;
  d_int* infos;  // information number, MVDIC_NO_INFO for none
  uint32_t count;
  uint32_t cursor;
};

// An empty object of the kind (no data). Null when memory ran out.
tokenizer_o* mvdic_tkzo_new();
// The object over data (one reference of the data goes to it).
tokenizer_o* mvdic_tkzo_new_with(mvdic_tkzo_data* data);
// Zero-filled data (count 0). Null when memory ran out.
mvdic_tkzo_data* new_mvdic_tkzo_data();
// Nothing for another owner; drops a count of 2 or more; else releases the
// automaton, the strings and the index and frees the data. Null is ignored.
void free_mvdic_tkzo_data(mvdic_tkzo_data* data, int32_t owner);
// The data of an object of this kind (null for another kind).
mvdic_tkzo_data* mvdic_tkzo_data_of(const tokenizer_o* t);

// Data streams: u32 data version, then the fields. The reader returns new
// data (count 0), or null for another data version (nothing raised: "no
// data") or after raising code 0 for a truncated or inconsistent body (an
// information count that differs from the strings, an automaton value
// beyond the table).
mvdic_tkzo_data* read_mvdic_tkzo_data(FILE* stream);
int write_mvdic_tkzo_data(FILE* stream, const mvdic_tkzo_data* data);
// Files holding the data alone. Load: null when the file cannot be opened
// (after raising code 0 "%s: cannot open file\n") or its data is refused.
mvdic_tkzo_data* load_mvdic_tkzo_data(const char* path);
int save_mvdic_tkzo_data(const char* path, const mvdic_tkzo_data* data);
// Saves a tokenizer-object file (1, 8872393, 512343287, then the write
// slot's record) that load_tokenizer_o's sibling for CJK files and
// read_any_tokenizer_o read. 1, or 0 when the file cannot be written.
int save_mvdic_tkzo(tokenizer_o* t, const char* path);

// The information string `number`; "" for MVDIC_NO_INFO or a number beyond
// the table.
const char* mvdic_tkzo_info_text(const mvdic_tkzo_data* data, uint32_t number);

// Segments a NUL-terminated UTF-8 text into the extension (reset first).
// Returns the number of tokens.
uint32_t mvdic_segment_text(const mvdic_tkzo_data* data, mvdic_token_ext* ext, const char* text);
// The extension of a token of this kind (null for another kind's token).
mvdic_token_ext* mvdic_token_ext_of(const token* t);

// Adds the kind to the tokenizer registry (see register_cjk_tokenizer_kinds).
void register_mvdic_tkzo_kind();
