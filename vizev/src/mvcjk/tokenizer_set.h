// tokenizer_set: what Chinese, Japanese, Korean and Arabic need to turn a
// text into tagged words and noun groups. Either a language analyzer
// (mode 1: Arabic, analyzer kind 1; mode 2: Korean, kinds 2 and 4) or a
// word segmenter over UTF-16 with a character map, a part-of-speech tagger
// over the segmented words and an optional pattern matcher over tag
// sequences that finds noun groups (mode 0: Chinese, Japanese). Token lists
// (mvcjk/token_list.h) run a set over texts.
//
// File (u32 little-endian; doc/formats/tokenizer_set.md): a header word that
// is not checked and 304543, then the record: 304543, version, and
//   v1: htagger, segmenter (252342356 or 32120324 and body), chmap;
//   v2: htagger, segmenter (any code of mvcjk/segmenter_code.h), chmap,
//       chunker (u32 1 and the pattern matcher, or 100000000);
//   v3: mode, then for modes 1 and 2 the analyzer alone, else as v2.
// The writer writes version 3.
//
// References: a set owns its members; count-first release. Thread safety:
// read-only once loaded; runs keep their state in token lists and their
// context.
#pragma once

#include <cstdint>
#include <cstdio>

struct chmap;
struct fpat;
struct htagger;
struct lang_analyzer;
struct u_tokenizer_o;

inline constexpr uint32_t TOKENIZER_SET_TYPE = 304543;
inline constexpr uint32_t TOKENIZER_SET_VERSION = 3;  // v2: more segmenters, chunker; v3: mode
inline constexpr uint32_t TOKENIZER_SET_ABSENT = 100000000;

struct tokenizer_set {
  uint32_t mode;  // 0 segmenter and tagger; 1 analyzer kind 1; 2 analyzer kinds 2, 4
  int32_t refcount;
  int32_t owner;
  lang_analyzer* analyzer;   // modes 1 and 2
  htagger* tagger;           // mode 0 (one reference)
  u_tokenizer_o* segmenter;  // mode 0 (one reference)
  uint32_t segmenter_kind;   // its stored code
  chmap* char_map;           // mode 0: text encoding <-> UTF-16
  fpat* chunker;             // mode 0, optional: noun groups over tag strings
};

// Null after raising code 0 "Unable to open %s.\n" or "Unknown file type in
// %s.\n" (the second header word), or read_tokenizer_set's error. Trailing
// bytes are refused as an unknown file type.
tokenizer_set* load_tokenizer_set(const char* path);
// Reads a record at its first word: a new set (count 0) or null after
// raising code 0 "Incorrect file type" (first word), "Unknown version" (a
// version outside 1..3, a segmenter code the version does not take, a mode
// above 2) or what a member's reader raised.
tokenizer_set* read_tokenizer_set(FILE* stream);
// Writes version 3. 1, or 0 after a failed write or a member that cannot be
// written (raised by its writer, or "Tokenizer set without its members.\n").
int write_tokenizer_set(FILE* stream, const tokenizer_set* set);
// Writes a file (words 1, 304543, the record) through a temporary name. 1,
// or 0 after raising code 0; no partial file stays.
int save_tokenizer_set(const char* path, const tokenizer_set* set);
// Count-first rule: a count of 0 or 1 frees the set and its members; a
// higher count drops by one when the owner matches. Null is ignored.
void free_tokenizer_set(tokenizer_set* set, int32_t owner);

// A set over the analyzer file: mode 1 for analyzer kind 1, 2 for kinds 2
// and 4, else 0 (a set that tokenizes nothing). Null when the analyzer does
// not load (its loader raised).
tokenizer_set* new_tokenizer_set_from_analyzer(const char* path);
// A mode-0 set from files: the tagger through tagger_pipeline_new (word
// tokenizer, dictionary, classifier, phrase automaton, phrase table, syntax
// classes; the pipeline takes the phrase table before the phrase
// automaton, so the fourth and fifth names are passed to it swapped), the
// segmenter file, the character map and an optional pattern-matcher file
// (null: no chunker). Null after a member failed to load (its loader
// raised, or "Unable to build the tagger of a tokenizer set.\n").
tokenizer_set* build_tokenizer_set(const char* tokenizer_path, const char* dictionary_path,
                                   const char* classifier_path, const char* phrase_automaton_path,
                                   const char* phrase_table_path, const char* syntax_path,
                                   const char* segmenter_path, const char* chmap_path,
                                   const char* pattern_path);

// The members.
chmap* get_chmap_tokenizer_set(const tokenizer_set* set);
// The word segmenter (mode 0), or null (analyzer sets, null set). The set
// keeps its reference.
u_tokenizer_o* get_protocol_tokenizer_set(const tokenizer_set* set);
uint32_t get_mode_tokenizer_set(const tokenizer_set* set);
