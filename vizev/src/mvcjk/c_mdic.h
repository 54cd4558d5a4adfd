// c_mdic: the Chinese word dictionary (an automaton of UTF-16 words whose
// final states point into a table of analysis strings, with optional cost,
// class and third classifiers and a sub-tokenizer for Latin runs), the plain
// Chinese segmenter over it (greedy longest match), segmenter files and the
// reader of every tokenizer-object kind.
//
// Dictionary record (little-endian u32 unless said):
//   word automaton (kind tag and body, read_fsobject)
//   n, then n analysis strings as UTF-16 big-endian units each ended by 000A
//   cost, class and third classifier: 298374 + classifier, or 100000000
//   (the lattice kind reads a third classifier with a "trans" class as its
//   unknown-word model, chinese_unknown.h)
//   sub-tokenizer: 8872393 + tokenizer object (kind code first), or 100000000
// A final state's type v (2 .. n + 1) designates analysis string v - 2.
//
// Segmenter file: [1212121212, checksum] file magic, body (see
// load_u_tokenizer_o).
//
// Readers refuse truncated or inconsistent records (a count beyond the bytes
// left, a value outside the string table, a label above 16 bits, a member
// marker of neither form) with code 0 and a null result.
//
// References: a dictionary is created with count 0; holders take a count and
// release with free_c_mdic(dictionary, owner). A loaded dictionary is
// read-only and may be shared by any number of segmentation states.
#pragma once

#include <cstdint>
#include <cstdio>

struct classifier;
struct d_int;
struct d_string;
struct d_ustring;
struct FSOBJECT;
struct tokenizer_o;
struct u_tokenizer_o;
struct c_mdic_index;
struct chinese_unknown_model;

inline constexpr uint32_t CLASSIFIER_REF_MARKER = 298374;
inline constexpr uint32_t C_MDIC_ABSENT = 100000000;
inline constexpr uint32_t SEGMENTER_CHECKSUM_HEADER = 1212121212;

struct classifier_ref {
  int32_t refcount;
  int32_t owner;
  classifier* c;
};

struct c_mdic {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* words;
  uint32_t nb_strings;
  d_ustring** strings;
  classifier_ref* cost;
  FSOBJECT* weights;
  classifier_ref* class_classifier;
  classifier_ref* third;
  tokenizer_o* subtokenizer;
  c_mdic_index* index;  // the automaton as sorted arrays, made when it is set
  // The unknown-word model decoded from the third classifier when that is
  // set or read (null without one; chinese_unknown.h).
  chinese_unknown_model* unknown;
};

// ---- classifier references ----
classifier_ref* new_classifier_ref();
classifier_ref* load_classifier_ref(const char* path);
classifier_ref* read_classifier_ref(FILE* stream);
int write_classifier_ref(FILE* stream, const classifier_ref* ref);
void free_classifier_ref(classifier_ref* ref, int32_t owner);
// 1 and the word's class text, or 0.
int classify_text_ref(d_ustring* destination, const uint16_t* text, const classifier_ref* ref);
// The class text read as a decimal integer, or 100000000 without a class.
uint32_t classify_number_ref(const uint16_t* text, const classifier_ref* ref);
// The same over n units.
uint32_t classify_number_ref_n(const uint16_t* text, uint32_t n, const classifier_ref* ref);

// ---- the dictionary ----
c_mdic* new_c_mdic();
c_mdic* read_c_mdic(FILE* stream);
// 1, or 0 when a write failed.
int write_c_mdic(FILE* stream, const c_mdic* dictionary);
void free_c_mdic(c_mdic* dictionary, int32_t owner);
c_mdic* load_c_mdic(const char* path);
// A dictionary over the automaton (count taken) with copies of n strings
// (NUL-terminated UTF-16). Null, after raising code 0, when the automaton's
// labels or values do not fit the strings.
c_mdic* make_c_mdic(FSOBJECT* automaton, const uint16_t* const* strings, uint32_t n);
void set_cost_classifier_c_mdic(c_mdic* d, classifier_ref* ref);
void set_class_classifier_c_mdic(c_mdic* d, classifier_ref* ref);
void set_third_classifier_c_mdic(c_mdic* d, classifier_ref* ref);
void set_subtokenizer_c_mdic(c_mdic* d, tokenizer_o* t);
// The dictionary of a Chinese segmenter (either kind), or null.
c_mdic* c_mdic_of_segmenter(const u_tokenizer_o* segmenter);
void* load_weights_c_mdic(u_tokenizer_o* segmenter, const char* path);
int replace_subtokenizer_c_mdic(u_tokenizer_o* segmenter, const char* path);
void print_c_mdic(FILE* stream, FSOBJECT* automaton);

// ---- lookups ----
// Follows one unit from a state of the word automaton; 100000000 when there
// is no transition. State 0 is the start.
uint32_t step_c_mdic(const c_mdic* d, uint32_t state, uint32_t unit);
// The final value of a state (0 when not final).
uint32_t value_c_mdic(const c_mdic* d, uint32_t state);
uint32_t prefix_matches_c_mdic(d_int* lengths, const uint16_t* text, const c_mdic* d,
                               d_int* values);
uint32_t prefix_matches_by_scan_c_mdic(d_int* lengths, const uint16_t* text, const c_mdic* d,
                                       d_int* values);
// The prefix matches of a text in a word automaton, found by walking each
// state's transitions through the automaton's own slots (the matches'
// lengths and final values, as prefix_matches_c_mdic gives them).
uint32_t prefix_matches_by_scan_fso(d_int* lengths, const uint16_t* text, FSOBJECT* f,
                                    d_int* values);
uint32_t longest_match_c_mdic(const uint16_t* text, const c_mdic* d, uint32_t* value_out);
void info_string_c_mdic(d_ustring* destination, uint32_t v, const c_mdic* d);
void longest_match_info_c_mdic(d_ustring* destination, const uint16_t* text, const c_mdic* d);
uint32_t segment_text_c_mdic(d_int* pairs, const uint16_t* text, const c_mdic* d);
// The cost number of the word [text, text + n) as the lattice reads it:
// the weights automaton's number when there is one, else the cost
// classifier's.
uint32_t word_number_c_mdic(const c_mdic* d, const uint16_t* text, uint32_t n);

// ---- text helpers ----
uint32_t first_sentence_utf16(d_ustring* destination, const uint16_t* text);
uint64_t first_sentence_utf8(d_string* destination, const char* text);
uint64_t first_line_text(d_string* destination, const char* text);

// ---- the plain Chinese segmenter ----
u_tokenizer_o* u_tokenizer_new_chinese();
u_tokenizer_o* u_tokenizer_new_chinese_with(c_mdic* d);

// ---- files ----
// Loads a segmenter file (optional checksum header, file magic, body).
// Null after raising code 0 "%s: cannot open file\n" or "%s: incorrect file
// type\n" (also for a body its reader refused); "%s: corrupted file\n" when
// the checksum differs.
u_tokenizer_o* load_u_tokenizer_o(const char* path);
// Writes a segmenter file for the kind: its file magic (the lattice kinds
// only: the plain kinds' write slots begin with it), the write slot's
// output, then the checksum header. 1, or 0 after raising code 0.
int save_u_tokenizer_o(const char* path, u_tokenizer_o* segmenter);
// Reads a kind code and that kind's object: the CJK kinds (registered
// here), the class matcher and every kind read_tokenizer_o reads. Null
// after raising code 0.
tokenizer_o* read_any_tokenizer_o(FILE* stream);
