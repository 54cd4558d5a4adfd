// tx_data: the compiled pattern data of a concept set. A numbered table of
// patterns (name, type, priority, symbol), the automata that find them
// level by level, compiled grammars, number normalizers, the classifier and
// regular-expression patterns merged into single matchers, a category
// object for conditional classifier entries, and the linguistic resources
// matching runs with (tagger, tokenizers, case handling, character map).
//
// Every object a tx_data points to is owned by it (whoever stores one takes
// a count); free_tx_data releases them with the owner it is given.
//
// Thread safety: built or read once, then shared read-only.
#ifndef MVTCAT_TX_TX_DATA_H
#define MVTCAT_TX_TX_DATA_H

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct case_mapping;
struct case_semantic;
struct chmap;
struct d_int;
struct d_strings;
struct classifier;
struct fpat;
struct hash_string;
struct hntagger;
struct htagger;
struct mcatobj;
struct mdic;
struct normalizer;
struct rtn;
struct static_hash_string;
struct tokenizer_o;
struct tokenizer_set;
struct tx_context;
struct u_tokenizer_o;
struct wtagger;

inline constexpr uint32_t TX_DATA_TYPE = 39287383;

// Pattern type codes (pattern_types).
enum tx_pattern_type : int32_t {
  TX_PATTERN_NONE = 0,
  TX_PATTERN_MATCHER = 1,
  TX_PATTERN_GRAMMAR = 2,
  TX_PATTERN_CLASSIFIER = 3,
  TX_PATTERN_NORMALIZER = 4,
  TX_PATTERN_REGEX = 5,
  TX_PATTERN_ICLASSIFIER = 6,
  TX_PATTERN_IREGEX = 7,
};

struct tx_data {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_levels;
  case_semantic* case_semantic_;  // case handling of the text
  case_mapping* case_mapping_;    // stored from version 13 on
  wtagger* wtagger_;
  FSOBJECT* lex_syntax;
  uint32_t nb_patterns;
  int32_t* pattern_types;        // per pattern
  uint32_t* pattern_full_names;  // per pattern, offsets in names; from version 12 on
  uint32_t* pattern_names;       // per pattern, offsets in names
  uint32_t names_size;
  char* names;                // names_size bytes, each name ended by a zero byte
  uint32_t* pattern_symbols;  // per pattern
  uint32_t has_priorities;
  uint32_t* priorities;   // per pattern, or null
  FSOBJECT** level_fsos;  // per level, null entries allowed
  uint32_t* level_set_offset_counts;
  uint32_t** level_set_offsets;
  uint32_t* level_set_pattern_counts;
  uint32_t** level_set_patterns;  // sets of pattern numbers, each ended by 100000001
  rtn** pattern_rtns;             // per pattern, null entries allowed
  uint8_t* pattern_compiled;      // per pattern
  uint32_t* grammar_code_sizes;   // per pattern
  uint8_t** grammar_codes;        // per pattern
  uint32_t* grammar_int_counts;   // per pattern
  uint32_t** grammar_ints;        // per pattern
  classifier* semantic_dictionary;
  classifier* user_semantic_dictionary;
  classifier* combined_classifier;
  classifier* combined_iclassifier;
  classifier* precompiled_classifier;
  hash_string* pattern_ids;        // pattern name -> number
  normalizer** normalizers;        // per pattern, null entries allowed
  tx_context* context;             // not stored
  mdic* mdic_;                     // not stored
  static_hash_string* static_ids;  // not stored
  u_tokenizer_o* utf8_tokenizer;
  chmap* character_map;
  htagger* htagger_;
  tokenizer_o* tokenizer;
  hntagger* hntagger_;
  tokenizer_set* tokenizer_set_;
  fpat* regex_fpat;
  fpat* iregex_fpat;
  fpat* combined_fpat;
  fpat* combined_ifpat;
  mcatobj* mcatobj_;
};

// Reads the pattern data (versions 1 to 13) with count 0. Null after raising
// code 0 "Incorrect file type (%u)\n", "Unknown version (%u)\n", "utkzo
// file is not supported\n", "Bad tx_data: ...\n" when the data ends early,
// a member cannot be read, or a count, offset or size does not fit the bytes
// left or the pattern table. Every member kind is read: taggers (rule,
// weighted, tokenizer sets), category objects and word segmenters.
tx_data* read_tx_data(FILE* stream);
// Writes the layout the compatibility date selects (0 or from 20100223: 13;
// from 20080813: 12; 20071005: 11; 20070830: 10; 20060309: 9; 20050223: 8;
// 20040308: 7; earlier: 6). 1, or 0 when a write failed.
int write_tx_data(FILE* stream, tx_data* data);
// Words 1 and 39287383, then write_tx_data.
int write_tx_data_file(FILE* stream, tx_data* data);
// Writes the file to a temporary name beside path and renames it; 1, or 0
// (nothing raised; an existing file is left as it was).
int save_tx_data(const char* path, tx_data* data);
// Opens path, checks the second header word and reads the data. Null after
// raising code 0 "%s: cannot open file\n" or "%s: unknown file type
// (%u)\n", or what the reader raised.
tx_data* load_tx_data(const char* path);

// A zero-filled record (count 0). Null after the memory handler returned.
tx_data* new_tx_data();
// Nothing when owner differs; drops one count at 2 or more; otherwise
// releases every member with the owner and frees the record. Null is
// ignored.
void free_tx_data(tx_data* data, int32_t owner);
// The pattern's name (the part of its whole name after the last "/").
// REQUIRES: pattern below nb_patterns.
const char* pattern_name_tx_data(uint32_t pattern, const tx_data* data);
// The whole name, or null when the record has no full names.
const char* pattern_full_name_tx_data(uint32_t pattern, const tx_data* data);
// Appends, for every CLASSIFIER and ICLASSIFIER pattern in pattern order,
// its name, number and type at the lists' next positions; how many. 0 when
// data, names or numbers are missing. The _full form gives whole names
// where the record has them.
uint32_t classifier_patterns_tx_data(d_strings* names, d_int* numbers, d_int* types,
                                     const tx_data* data);
uint32_t classifier_patterns_full_tx_data(d_strings* names, d_int* numbers, d_int* types,
                                          const tx_data* data);

// Empties names, then adds every pattern's short name with its number (a
// later pattern of one name wins). The last add's result (the table's
// count), 0 without patterns, or -1 when an add failed.
int64_t hash_pattern_names_tx_data(hash_string* names, const tx_data* data);
// Makes static_ids the set of the file's lines (the data takes one count
// and releases the set it held with its owner). 1, or 0 after raising
// "Unable to open %s." when the file cannot be read (static_ids unchanged).
int load_static_ids_tx_data(tx_data* data, const char* path);
// Attaches a run context: the data takes one count on it and releases the
// one it held with its owner. Null detaches.
void set_tx_context_tx_data(tx_data* data, tx_context* context);

// Replace the tokenizer (htagger): the previous one is released with the
// data's owner; the new one gains a count when its owner is the data's.
void set_tokenizer_tx_data(tx_data* data, tokenizer_o* tokenizer);
void set_htagger_tx_data(tx_data* data, htagger* tagger);
// Attaches a morphological dictionary (the look-up keys of the match list,
// get_match_key_mcat_work): the data takes one count on it and releases the
// one it held before with its owner. Null detaches.
void set_mdic_tx_data(tx_data* data, mdic* dictionary);

#endif  // MVTCAT_TX_TX_DATA_H
