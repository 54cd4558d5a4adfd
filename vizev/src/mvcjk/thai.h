// The Thai word segmenter (type code and file magic 230498235) and its
// dictionary builder.
//
// A text is cut into chunks at punctuation (the longest match of the
// punctuation automaton ends a chunk), each chunk by longest dictionary
// match, where an entry may be a compound split into its component words by
// a stored length pattern ("3/2": lengths in UTF-16 units); units without a
// match are grouped into unmatched segments (an ASCII mark is a segment of
// its own, but for a period, comma, slash or apostrophe inside a run of
// ASCII letters and digits). Segments are then joined into
// words wherever a Thai character cannot end the word before or begin the
// word after (the class table's flags 4 and 1).
//
// Data body (after the file magic, u32 little-endian, doc/formats/thai.md):
// dictionary automaton (kind tag and body; final type v designates pattern
// v - 1), punctuation automaton, the class table (256 u32 for U+0E00 to
// U+0EFF: 1 may begin, 2 inside, 4 may end a word), the pattern count, the
// patterns (d_strings).
//
// References: a segmenter owns its data. Thread safety: read-only while
// states walk over it, except for the unmatched-words stream (one writer).
#pragma once

#include <cstdint>
#include <cstdio>

struct c_mdic_index;
struct chmap;
struct d_int;
struct d_strings;
struct FSOBJECT;
struct stream_reader;
struct u_tokenizer_o;
struct u_tokenizer_state;

inline constexpr uint32_t THAI_CLASS_BEGIN = 1;
inline constexpr uint32_t THAI_CLASS_INSIDE = 2;
inline constexpr uint32_t THAI_CLASS_END = 4;
inline constexpr uint32_t THAI_NONE = 100000000;

struct thai_chunker {
  FSOBJECT* punctuation;
  c_mdic_index* index;  // the automaton as arrays, made when it is set
};

struct thai_data {
  FSOBJECT* dictionary;
  c_mdic_index* index;  // the dictionary as arrays
  thai_chunker* chunker;
  uint32_t* classes;  // 256 entries
  FILE* unmatched;    // unmatched-words stream, not stored
  d_strings* patterns;
  uint32_t nb_patterns;
};

struct thai_chunk {
  uint32_t start;
  uint32_t end;   // inclusive; THAI_NONE while none is found
  uint32_t next;  // next scan position; THAI_NONE when the text is exhausted
};

// 1 when u may begin (end) a word: always outside the Thai letters and
// signs, else by the class table.
int thai_can_begin(const uint32_t* table, uint32_t u);
int thai_can_end(const uint32_t* table, uint32_t u);
// The class bits of one word (NUL-terminated UTF-16).
void thai_mark_word_classes(uint32_t* table, const uint16_t* word);
// The class table: 256 zeroed entries (null when no memory), freed with
// free_thai_class_table; stored as 256 u32 values.
uint32_t* new_thai_class_table();
void free_thai_class_table(uint32_t* table);
bool read_thai_class_table(stream_reader* sr, uint32_t* table);
void write_thai_class_table(FILE* stream, const uint32_t* table);

// The chunks of a NUL-terminated UTF-16 text. A chunk runs from the end of
// the one before up to and including the first punctuation sequence (its
// longest match); the next chunk starts right after that match. Null when
// the text is exhausted.
thai_chunk* thai_first_chunk(const thai_chunker* chunker, thai_chunk* chunk, const uint16_t* text);
thai_chunk* thai_next_chunk(const thai_chunker* chunker, thai_chunk* chunk, const uint16_t* text);

// Segments n units of a chunk into starts, ends (inclusive) and flags (1
// unmatched, 0 dictionary), appending from index `count`. Returns the new
// count. A pattern with a zero length raises code 0 "num must be
// non-zero\n", one whose lengths do not cover the match "Error in type\n";
// the chunk then adds no segment.
uint32_t thai_segment_chunk(d_int* starts, d_int* ends, d_int* flags, uint32_t count,
                            const thai_data* data, const uint16_t* chunk, uint32_t n);
// As thai_segment_chunk, but a dictionary match is one segment whatever its
// pattern (for dictionaries without patterns).
uint32_t thai_segment_chunk_plain(d_int* starts, d_int* ends, d_int* flags, uint32_t count,
                                  const thai_data* data, const uint16_t* chunk, uint32_t n);

// The kind's walk over a NUL-terminated UTF-16 text: thai_first_token
// segments the text (punctuation chunks, then the dictionary) and returns
// the state holding the first word, thai_next_token the next one; a word
// joins segments while a unit cannot end or the next cannot begin a word.
// Unmatched words are written to the unmatched-words stream when it is
// open. Null when there is no (further) word, for an empty text, or without
// data or state.
u_tokenizer_state* thai_first_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                    const uint16_t* text);
u_tokenizer_state* thai_next_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                   const uint16_t* text);

// The segmenter kind; u_tokenizer_new_thai_with takes the data over.
u_tokenizer_o* u_tokenizer_new_thai();
u_tokenizer_o* u_tokenizer_new_thai_with(thai_data* data);
thai_data* thai_data_of(const u_tokenizer_o* segmenter);
thai_data* new_thai_data();
void free_thai_data(thai_data* data);
// Reads a body: null after raising code 0 for a truncated or inconsistent
// one (a dictionary value beyond the patterns, a label above 16 bits).
thai_data* read_thai_data(FILE* stream);
int write_thai_data(FILE* stream, const thai_data* data);
// Opens path for appending as the unmatched-words stream. 1, or 0 after
// raising code 0 "can't open output file for unknwon words\n".
int thai_open_unmatched_output(u_tokenizer_o* segmenter, const char* path);

// Builds a segmenter file from UTF-8 lists (any may be null but the
// punctuation list): words one a line, compounds as parts joined by "/".
// A word keeps the pattern of its first sorted line; an entry whose pattern
// does not add up to its length raises the warning (code 1) "length
// mismatch\n" and is left out. The lists are worked in memory: no work file
// is written and work_dir is not used. 1, or 0 after raising code 0 (a list
// that cannot be opened: "I can't open the file %s.\n"; the output:
// "Can't open file: %s\n"; "Wrong tag\n" for a pattern character other than
// a digit or "/").
int build_thai_dictionary(const char* output, const char* words, const char* punctuation,
                          const char* compounds, const char* work_dir, const chmap* map);
// -1, 0 or 1 as a is below, equal to or above b, byte by byte as unsigned
// values up to the first zero byte (the builder's line order).
int compare_byte_strings(const char* a, const char* b);
// The same from a plain dictionary list (words one a line, each one
// segment) and a punctuation list, both required: without either, code 0
// "punc and dictinoary are requiered to build thai dicitonary\n". Each word
// is written with its length as its pattern and its letters' classes, so the
// file reads back as a segmenter that keeps each listed word whole.
int build_thai_dictionary_plain(const char* output, const char* dictionary_list,
                                const char* punctuation);
