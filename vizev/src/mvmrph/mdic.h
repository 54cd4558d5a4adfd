// mdic: the morphological dictionary.
//
// Maps an inflected word to its analyses, each a lemma with an information
// text (as a rule a part-of-speech tag): "dogs" -> "dog:Noun,dogs:Verb". A
// word automaton (FSOBJECT, byte labels) maps every known form to an entry
// number (state type = entry + 1); the morphological table (morpho_dic)
// holds per entry a list of codes, each saying how many letters to remove
// from the end of the word, what to append, and optionally what to remove
// and put at the front and which accented letters to put back. Lemmas are
// computed from the word, never stored whole.
//
// Optional members serve Germanic compound splitting (mdic_germanic.h):
// classifiers that split or class compound parts, a split-position table,
// a normalising transducer, an accent map, and the tail dictionary reached
// by the label "!" from the start state.
//
// File format: doc/formats/mdic.md (type code 90532; table 1114343).
//
// References: created with count 0 and owner 0; holders raise the count and
// release with free_mdic.
//
// Thread-safety: a built or read dictionary is only read; lookups write only
// into the caller's strings and context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mvstd/ref_count.h"

struct AT_DIR_13;
struct AT_L13;
struct classifier;
struct d_string;
struct FSOBJECT;
struct mdic_context;

inline constexpr uint32_t MDIC_TYPE = 90532;
inline constexpr uint32_t MORPHO_DIC_TYPE = 1114343;
// Record versions (bodies in doc/formats/mdic.md):
// v2 automaton, table; v3 adds the header pair; v4 the char map; v5 the
// split classifier; v6 the prefix classifier; v7 the part classifier; v8 the
// split table and option block; v9 the normaliser; v10 the two extra
// classifiers; v11 the variant word (wrapped word-list dictionaries).
inline constexpr uint32_t MDIC_MIN_VERSION = 2;
inline constexpr uint32_t MDIC_MAX_VERSION = 11;
// Table versions: v2 without, v3 with prefix and accent fields.
inline constexpr uint32_t MORPHO_DIC_VERSION = 3;
inline constexpr uint32_t AT_DIR_13_MARKER = 486949;

struct morpho_dic {
  uint32_t refcount;
  uint32_t owner;
  uint32_t entry_count;
  uint32_t* code_offsets;  // entry_count
  uint32_t codes_length;
  char* codes;  // codes of each entry, "," between, NUL after
  uint32_t* removal_offsets;
  uint32_t removals_length;
  uint8_t* removals;  // one per code
  uint32_t has_prefixes;
  uint32_t* prefix_offsets;
  uint32_t prefixes_length;
  char* prefixes;
  uint32_t* prefix_removal_offsets;
  uint32_t prefix_removals_length;
  uint8_t* prefix_removals;
  uint32_t has_accents;
  uint32_t* accent_offsets;
  uint32_t accents_length;
  char* accents;
  char separator;
};

struct mdic {
  uint32_t kind;  // 0: own automaton and table; else the variant code of the wrapped mdic_o
  void* mdic_o;
  uint32_t refcount;
  uint32_t owner;
  uint32_t spare_option;
  uint32_t compounds;
  FSOBJECT* fso;
  morpho_dic* morpho;
  uint8_t* char_map;  // 256 bytes
  classifier* split_classifier_extra;
  classifier* split_classifier;
  AT_DIR_13* split_table;
  classifier* prefix_classifier_extra;
  classifier* prefix_classifier;
  classifier* part_classifier;
  uint32_t use_prefix_codes;
  uint32_t use_accent_codes;
  uint8_t* accent_map;  // 256 bytes or null
  uint32_t latin1;
  uint32_t has_tail;
  uint32_t tail_state;
  FSOBJECT* normaliser;
};

// ---- records ----
// A zeroed dictionary with the default char_map (identity, "A".."Z" to
// "a".."z"). Null when no memory.
mdic* new_mdic();
morpho_dic* new_morpho_dic();
// Release: a count of 1 or less releases every member (a wrapped mdic_o
// too) and frees the record; a larger count is decremented when the
// record's owner is 0. Null allowed.
void free_mdic(mdic* d, uint32_t owner);
// Sole owner of a dictionary (released with owner 0).
using mdic_own = owner_ptr<mdic, free_mdic>;
// Below 2 references frees every array and the record; else decrements
// when the owner matches. Null allowed.
void free_morpho_dic(morpho_dic* t, uint32_t owner);

// ---- files ----
// Reads a standalone file: a word (not read), 90532, then the record.
// Null after raising code 0 "%s: cannot open file\n" or "%s: incorrect
// file type (%u)\n", or an error of read_mdic.
mdic* load_mdic(const char* path);
// Reads one record (versions 2 to 11; a version 11 record of kind non-zero
// wraps a dictionary object over word lists, mdic_o.h). Null after raising code 0 "Unknown version
// (%u)\n", "Invalid morphological dictionary.\n" (data ends early, or the
// automaton or table is missing or inconsistent), or a member's error.
mdic* read_mdic(FILE* file);
// Writes one record in the version mdic_write_version chooses. Returns 1,
// or 0 when a write failed or a wrapping dictionary is to be written in a
// version before 11 (which has no place for the wrapped object).
int write_mdic(FILE* file, const mdic* d);
uint32_t mdic_write_version(const mdic* d);
// Table: version 2 before the compatibility date 20030313, else 3.
int write_morpho_dic(FILE* file, const morpho_dic* t);
// Versions 2 and 3. Null after raising code 0 "Unknown version (%u)\n" or
// "Invalid morphological table.\n" (data ends early; an offset, length or
// count out of range; an entry without its NUL; the removals or the
// prefix and accent lists not holding one item per code).
morpho_dic* read_morpho_dic(FILE* file);
// Structural check: 1 when every entry's offsets lie inside the arrays, its
// codes end with a NUL and the per-code lists hold one item per code.
int verify_morpho_dic(const morpho_dic* t);

// Frees code_offsets, removal_offsets, codes and removals of the table
// (and forgets them); the record and its other arrays stay.
void free_morpho_dic_arrays(morpho_dic* table);
// Frees a block of the dictionary's memory (mem_free).
void free_mdic_block(void* block);
// Frees the table's record and the dictionary record only: no reference
// counting, no other member released.
void release_mdic_members(mdic* d);
// Checks an automaton that claims to be deterministic: 1, or 0 after
// raising code 0 "md->fso is not deterministic (see state %u)\n" with the
// first state that has two transitions on the same labels. A wrapping
// dictionary, or an automaton that does not claim it, gives 1.
int assert_struct_mdic(const mdic* d);
// A zeroed record (no char_map) wrapping the dictionary object of the file
// (load_mdic_o): kind 1 for variant 1, 2 for variants 2 and 3, 0 for any
// other. Null when the object cannot be loaded.
mdic* new_mdic_from_mdic_o_file(const char* path);

// ---- lookups ----
// Number of analyses of the word (0 when unknown; out untouched then). The
// analyses text goes into out: analyses joined by the table's separator,
// each a lemma and, when its code has one, ":" and the information text.
uint32_t lookup_word_mdic(d_string* out, const char* word, const mdic* d);
// The same, starting in the tail dictionary when use_tail is set and the
// dictionary has one. A removal count above the word's length raises code 0
// "The word \"%s\" is shorter than the number of letters to remove (%d)\n"
// and gives 0.
uint32_t lookup_word_nogermanic_mdic(d_string* out, const char* word, const mdic* d, int use_tail);
// Non-zero when the word is known; out then begins with the first lemma
// (with prefix or accent codes: the whole analyses text).
uint32_t lookup_word_nogermanic_mdic_words_only(d_string* out, const char* word, const mdic* d,
                                                int use_tail);
// The analyses text up to its first ":" in out; the number of analyses.
uint32_t lookup_root_mdic(d_string* out, const char* word, const mdic* d);
// Each distinct lemma once, each followed by mark; the number of distinct
// lemmas (0 when unknown). scratch receives the analyses.
uint32_t lookup_lemmas_mdic(d_string* out, const char* word, const mdic* d, char mark,
                            d_string* scratch);
// Each distinct information text once, each followed by mark; the number
// of analyses (0 when unknown).
uint32_t lookup_tags_mdic(d_string* out, const char* word, const mdic* d, char mark,
                          d_string* scratch);
// text is a word, ":" and a tag: the lemmas of the word's analyses whose
// information text equals the tag, joined by the separator; their number.
uint32_t lookup_lemmas_with_tag_mdic(d_string* out, const char* text, const mdic* d,
                                     mdic_context* context);
// The lemmas of lookup_lemmas_with_tag_mdic, each separator then replaced
// by a NUL byte.
uint32_t lookup_lemmas_with_tag_split_mdic(d_string* out, const char* text, const mdic* d,
                                           mdic_context* context);
// lookup_word_mdic; when the word is unknown and the dictionary has a
// normaliser, the word rewritten by it (when it accepts the word) is looked
// up again. Scratch strings come from the context.
uint32_t lookup_word_normalised_mdic(d_string* out, const char* word, const mdic* d,
                                     mdic_context* context);
// The analyses of the word by the simple expansion (no prefix or accent
// codes) written into out as a NUL-terminated text of at most size - 1
// bytes. Returns the number of analyses; 0 when the word is unknown, the
// text does not fit or size is below 2 (out untouched then).
uint32_t lookup_word_str_mdic(char* out, size_t size, const char* word, const mdic* d);
// 1 when the automaton accepts the word.
int is_word_mdic(const char* word, const mdic* d);
// Applies an accent code list (items: optional count n and an accented
// letter x: skip n occurrences of map[x], replace the next by x) to text in
// place. The list ends at "," or its end.
void apply_accent_codes(char* text, const char* list, const uint8_t* accent_map);

// ---- builders ----
// The table of a code file (line 1 entry count N, line 2 a size, then one
// line per entry of codes joined by ","). Null after raising code 0
// "Invalid code file.\n" when the header is unreadable or N exceeds 2^26; a
// file with fewer lines than announced raises the warning "The input file
// has fewer lines than is specified in its header\n" and gives a table of
// the entries read (the work is bounded by the file, not by its header).
morpho_dic* compile_cod(FILE* code_file);
morpho_dic* compile_cod_pref_accent(FILE* code_file, int prefix_flag, int accent_flag);
// new_mdic with the automaton and the table of compile_cod; char_map from
// the 256-byte case map when one is given. Null when the table could not
// be compiled.
mdic* build_mdic(AT_L13* words, FILE* code_file, const uint8_t* case_map);
mdic* build_mdic_fso(FSOBJECT* words, FILE* code_file, const uint8_t* case_map);
mdic* build_mdic_pref_accent(FSOBJECT* words, FILE* code_file, const uint8_t* case_map,
                             int prefix_flag, int accent_flag);
// One code line "word,code<c><rest>" per pair line "word,lemma<c><rest>"
// (c is ":" or "!"; other lines are skipped). Returns 1, or 0 when a write
// failed.
int write_codes_from_pairs(FILE* out, FILE* pairs);
// Accent-free pair lines for the pairs whose word has accents.
int write_accentless_pairs(FILE* out, FILE* pairs, const uint8_t* accent_table);
// Strips the accents of text (accent_table maps an accented byte to its
// base letter, 0 for others) into stripped and writes the accent code list
// that apply_accent_codes turns back into text. Returns the text's length.
uint64_t remove_accents_with_codes(d_string* stripped, d_string* codes, const char* text,
                                   const uint8_t* accent_table);
// The 256-byte accent table of a file of lines "<accented><base>"; caller
// frees it with mem_free. Null after raising code 0 "%s: cannot open
// file\n".
uint8_t* load_conf_remove_accent_tab(const char* path);

// Lookup options.
struct mdic_config {
  uint32_t owner;
  uint32_t refcount;
  uint32_t expand_gcompounds;
};
// With no path, expand_gcompounds 1; with a path, 1 when a line begins with
// "EXPAND_GCOMPOUNDS", else 0. Null after raising code 0 "%s: cannot open
// file\n".
mdic_config* load_config_mdic_context(const char* path);
void free_mdic_config(mdic_config* config, uint32_t owner);
