// j_mdic: the Japanese word dictionary (a word automaton over UTF-16 units
// whose final values designate analysis strings, the EUC code tables, four
// classifier references and an embedded tokenizer), its lookups and the
// rendering of analysis strings; euc_table, the pair of EUC <-> Unicode code
// tables; and the plain Japanese segmenter over a j_mdic.
//
// j_mdic record (little-endian u32): [252342356] version (1-3), euc_table,
// 543, word automaton, n, n strings (v1: UTF-16 lines; v2, v3: u32 length
// and that many u16 units), then v2: cost and class classifier slots; v3:
// four classifier slots and a tokenizer slot (298374 + classifier /
// 8872393 + tokenizer object, or 100000000); v4 (a dictionary with word and
// connection costs): euc_table, 545, the word automaton as a trie laid out
// for walks (j_costs.h), n, the n strings as in v2, the
// classifier and tokenizer slots as in v3, then the costs (j_costs.h). The
// writer writes version 4 when the dictionary has costs, else version 3.
//
// With costs, a word's final value is its first entry plus 2 and the
// strings are the entries' analysis items.
//
// euc_table record: 435435096, 1, then 6900 times (EUC key, Unicode value,
// Unicode key, EUC value), each 16-bit entry in a u32; keys ascending.
//
// Analysis strings: comma-separated items, each an optional digit run and a
// text; a single digit is the item's strip count (trailing surface units
// dropped before the text is appended), other items keep the previous one.
//
// Readers refuse truncated or inconsistent records with code 0 and null.
#pragma once

#include <cstdint>
#include <cstdio>

struct c_mdic_index;
struct classifier_ref;
struct d_int;
struct d_ustring;
struct FSOBJECT;
struct j_costs;
struct j_trie;
struct tokenizer_o;
struct u_tokenizer_o;

inline constexpr uint32_t EUC_TABLE_TYPE = 435435096;
inline constexpr uint32_t EUC_TABLE_SIZE = 6900;
inline constexpr uint32_t J_MDIC_AUTOMATON_MARKER = 543;
inline constexpr uint32_t J_MDIC_INDEX_MARKER = 545;

struct euc_table {
  int32_t refcount;
  uint16_t euc_keys[EUC_TABLE_SIZE];  // EUC to Unicode, sorted by key
  uint16_t euc_values[EUC_TABLE_SIZE];
  uint16_t uni_keys[EUC_TABLE_SIZE];  // Unicode to EUC, sorted by key
  uint16_t uni_values[EUC_TABLE_SIZE];
};

struct j_mdic {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* words;
  euc_table* euc;
  uint32_t nb_strings;
  d_ustring** strings;
  classifier_ref* cost;
  classifier_ref* class_classifier;
  classifier_ref* third;
  classifier_ref* fourth;
  tokenizer_o* tokenizer;
  c_mdic_index* index;
  j_costs* costs;  // null unless the dictionary has word and connection costs
  j_trie* trie;    // the words of a dictionary with costs (index is then null)
};

// ---- EUC tables ----
euc_table* new_euc_table();
euc_table* read_euc_table(FILE* stream);
int write_euc_table(FILE* stream, const euc_table* table);
void free_euc_table(euc_table* table);
// From mapping lines: JIS code in hexadecimal at positions 9-12, its code
// point at 16-19; at most 6900 lines, an "EOF" line ends them.
euc_table* euc_table_from_text(FILE* stream);
uint32_t euc_to_unicode(uint32_t code, const euc_table* table);
uint32_t unicode_to_euc(uint32_t code, const euc_table* table);
// out holds at least strlen(bytes) + 2 units.
void euc_bytes_to_utf16(uint16_t* out, const char* bytes, int order, const euc_table* table);
// out holds at least 2 bytes per unit plus 1.
void utf16_to_euc_bytes(char* out, const uint16_t* units, int order, const euc_table* table);
// One EUC character from a stream: a byte below 128 alone, else two bytes
// (the first high when order is 0, low when 1); the first byte alone when
// the second is missing; 0xFFFF at the end of the input.
uint32_t read_euc_char(FILE* stream, int order);
// One byte for a code below 256, else two (low byte first when order is
// set). 1, or 0 when the stream refused a byte.
int write_euc_char(uint32_t code, FILE* stream, int order);
// Whole streams: EUC characters (first byte high) to big-endian UTF-16
// units, and UTF-16 units (big-endian unless a byte-order mark says
// otherwise; the mark is not copied) to EUC codes, two-byte codes low byte
// first when the input was little-endian. 1, or 0 when writing failed.
int copy_euc_file_to_utf16(FILE* out, FILE* in, const euc_table* table);
int copy_utf16_file_to_euc(FILE* out, FILE* in, const euc_table* table);
// True when every unit before the 0 unit (or a unit 0xFFFF) is a tab, line
// feed, carriage return, space or U+3000.
bool is_blank_utf16(const uint16_t* units);

// ---- the dictionary ----
j_mdic* j_mdic_alloc();
j_mdic* read_j_mdic(FILE* stream);
// Version 1 only, its version word first (no type word).
j_mdic* read_j_mdic_new(FILE* stream);
int write_j_mdic(FILE* stream, const j_mdic* d);
void free_j_mdic(j_mdic* d);
void set_owner_j_mdic(j_mdic* d, int32_t owner);
j_mdic* load_j_mdic(const char* path);
// Takes the automaton and the tables (a count each) and copies n strings.
// Null after raising code 0 when the automaton does not fit the strings.
j_mdic* make_j_mdic(FSOBJECT* automaton, d_ustring* const* strings, uint32_t n, euc_table* euc);
// A dictionary with costs: the automaton's final values designate entries
// of costs (first entry plus 2), the strings are the entries' items. Takes
// costs; keeps only the automaton's index. Null after raising code 0 when
// they do not fit.
j_mdic* make_j_mdic_with_costs(FSOBJECT* automaton, d_ustring* const* strings, uint32_t n,
                               euc_table* euc, j_costs* costs);

// The final value of the word of n units, 0 when it is no word.
uint32_t j_mdic_word_value(const uint16_t* word, uint32_t n, const j_mdic* d);
uint32_t prefix_matches_j_mdic(d_int* lengths, const uint16_t* text, const j_mdic* d,
                               d_int* values);
uint32_t longest_match_j_mdic(const uint16_t* text, const j_mdic* d, uint32_t* value_out);
// The matches of prefix_matches_j_mdic found on the dictionary's automaton
// itself, by comparing the first label of every transition of each state:
// slow, a check of the arrays that the fast search walks. 0 without an
// automaton.
// A dump of an automaton, one line per state: "[state,type]:" and
// "- label -> arrival," for each transition (label in hexadecimal, its
// first band). 1, or 0 when the stream refused the text.
int print_j_mdic_automaton(FILE* stream, FSOBJECT* automaton);
uint32_t prefix_matches_by_scan(d_int* lengths, const uint16_t* text, const j_mdic* d,
                                d_int* values);
// The analysis text of a dictionary word (items joined by commas); its
// number of items, 0 (out untouched) when the word has no value.
uint32_t word_analysis_text(d_ustring* out, const uint16_t* word, const j_mdic* d);
// The analysis text of a candidate of n units with the given value.
void value_analysis_text(d_ustring* out, const uint16_t* surface, uint32_t n, uint32_t value,
                         const j_mdic* d);
// Renders analysis string v - 2 for a surface of n units, items joined by
// `joiner`; returns the number of items.
uint32_t render_j_analysis(d_ustring* out, const uint16_t* surface, uint32_t n, uint32_t v,
                           const j_mdic* d, uint16_t joiner);

// ---- character classes ----
int is_ascii_digit_unit(uint32_t u);
int is_fullwidth_latin_letter(uint32_t u);
int is_fullwidth_open_paren(uint32_t u);
int is_number_char(uint32_t u);
int is_outside_number_run(uint32_t u);
uint32_t halfwidth_katakana_to_fullwidth(uint32_t u);

// ---- the plain Japanese segmenter ----
u_tokenizer_o* u_tokenizer_new_japanese();
u_tokenizer_o* u_tokenizer_new_japanese_with(j_mdic* d);
j_mdic* j_mdic_of_segmenter(const u_tokenizer_o* segmenter);

// ---- the Japanese analysis tool ----
// Segments a line greedily (katakana runs, runs of units below 256 and
// longest matches); each segment is four integers of segments: length,
// value (0 for a run), start and end (inclusive). Their number.
uint32_t j_longest_match_segments(d_int* segments, const uint16_t* line, const j_mdic* d);
uint32_t j_segment_length(const d_int* segments, uint32_t index);
uint32_t j_segment_start(const d_int* segments, uint32_t index);
uint32_t j_segment_end(const d_int* segments, uint32_t index);
// "UNKN" for a run, else the rendering with items joined by a space.
void j_segment_analysis_text(d_ustring* out, const uint16_t* line, const d_int* segments,
                             uint32_t index, const j_mdic* d);
void j_segment_surface(d_ustring* out, const uint16_t* line, const d_int* segments, uint32_t index);
// Loads the dictionary file at dictionary_path (load_j_mdic), reads the
// input as UTF-16 lines (big-endian unless a byte-order mark says
// otherwise) and appends, for each segment of every non-empty line, its
// characters, a line feed, its analysis text and a line feed; then a 0
// unit. 1, or 0 when the dictionary did not load (out is then unchanged).
int j_analyze_lines(d_ustring* out, FILE* in, const char* dictionary_path);
