// k_mdic: the Korean morpheme dictionary (one label dictionary per morpheme
// label, a pattern automaton over the labels, an embedded tokenizer for runs
// below 256, the "AD" and "VP" lemma blocks over jamo codes and optional
// morpheme scores); the Hangul <-> jamo and jamo <-> code conversions; the
// morpheme analysis of a Hangul word over the dictionary; and the Korean
// word segmenter (type code 923874).
//
// File form (little-endian u32): 923874, version (1-4), labels given at
// build time, n label slots (543 + automaton, or another word), then
//   v1: 543 + pattern automaton;
//   v2-v4: pattern slot (543 + automaton or another word), tokenizer slot
//   (8872393 + tokenizer object or another word);
//   v3, v4: the "AD" and "VP" lemma blocks (543, automaton, entry count e,
//   e offsets, pool size b, b bytes; or another word);
//   v4: scored morphemes s, and when s > 0 the morpheme set (hash_lset) and
//   s scores.
// The writer writes version 4 (100000000 for every absent part).
//
// A lemma automaton's final value v >= 2 names entry v - 1: a zero-ended
// string in the pool at that entry's offset, a decimal strip count and the
// replacement jamo codes.
//
// Readers refuse truncated or inconsistent records (counts, offsets, entry
// values, label ids) with code 0 and null.
#pragma once

#include <cstdint>
#include <cstdio>

struct c_mdic_index;
struct k_index;
struct d_int;
struct d_ustring;
struct FSOBJECT;
struct hash_lset;
struct tokenizer_o;
struct u_tokenizer_o;
struct u_tokenizer_state;

inline constexpr uint32_t K_MDIC_TYPE = 923874;
inline constexpr uint32_t K_MDIC_AUTOMATON_MARKER = 543;
inline constexpr uint32_t K_MDIC_TOKENIZER_MARKER = 8872393;
inline constexpr uint32_t K_MDIC_ABSENT = 100000000;
inline constexpr uint32_t K_ANALYSIS_END = 100000001;

// One lemma block: automaton over jamo codes, entry offsets and pool.
struct k_lemma_block {
  FSOBJECT* automaton;
  uint32_t nb_entries;
  uint32_t* offsets;
  uint32_t pool_size;
  char* pool;
};

struct k_mdic {
  int32_t refcount;
  uint32_t nb_labels_given;
  uint32_t nb_slots;
  FSOBJECT** labels;  // label dictionaries by label id, null for none
  FSOBJECT* pattern;
  tokenizer_o* tokenizer;
  int32_t option;
  int32_t split;
  uint16_t* code_to_jamo;  // 256 units
  uint8_t* jamo_to_code;   // 65536 bytes
  k_lemma_block ad;
  k_lemma_block vp;
  uint32_t nb_scored;
  hash_lset* morphemes;
  d_int* scores;
  // The lookups' view of the automata, made when they are set (read or
  // built) and only read after.
  k_index* index;
};

// ---- the dictionary ----
k_mdic* k_mdic_alloc();
// The i-th dictionary belongs to the i-th label name; each is placed at its
// label's id in the pattern automaton's band-0 alphabet (a count taken).
// Null after raising code 0 when a dictionary cannot be walked.
k_mdic* build_k_mdic(uint32_t count, FSOBJECT* const* dictionaries, const char* const* names,
                     FSOBJECT* pattern);
k_mdic* read_k_mdic(FILE* stream);
int write_k_mdic(FILE* stream, const k_mdic* d);
k_mdic* load_k_mdic(const char* path);
void free_k_mdic(k_mdic* d);
// Takes the tokenizer (a count) as the embedded tokenizer.
void set_tokenizer_k_mdic(k_mdic* d, tokenizer_o* tokenizer);
// Sets a lemma block (which = 'A' for "AD", 'V' for "VP"): takes the
// automaton (a count) and copies the n entries (zero-ended strings).
// 1, or 0 after raising code 0 when a final value names no entry.
int set_lemma_block_k_mdic(k_mdic* d, char which, FSOBJECT* automaton, const char* const* entries,
                           uint32_t n);
// Sets the morpheme scores: the set maps a morpheme's units (ended by
// 100000001) to an id below scores' count. Takes a count on both.
void set_scores_k_mdic(k_mdic* d, hash_lset* morphemes, d_int* scores, uint32_t count);

// ---- jamo ----
// Allocates and fills the two tables (65536 bytes, 256 units).
int make_jamo_code_tables(uint8_t** jamo_to_code, uint16_t** code_to_jamo);
// out holds 3 units per input unit plus 1.
void hangul_to_jamo(uint16_t* out, const uint16_t* units);
// out holds as many units as the input plus 1.
void jamo_to_hangul(uint16_t* out, const uint16_t* units);
int split_hangul_syllable(uint16_t* leading, uint16_t* vowel, uint16_t* trailing, uint16_t unit);
void jamo_to_codes(uint8_t* out, const uint16_t* units, const uint8_t* jamo_to_code);
void codes_to_jamo(uint16_t* out, const uint8_t* codes, const uint16_t* code_to_jamo);

// The lengths, increasing, of the morphemes of label slot `label` that
// prefix the zero-ended text; their number.
uint32_t label_prefix_lengths(d_int* lengths, const uint16_t* text, const k_mdic* d,
                              uint32_t label);
// Checks the pattern automaton's structure (problems are raised through the
// handler) and walks the label and target of every transition of every
// state. 1, or 0 when there is no pattern automaton, it cannot be walked or
// a transition leads outside it.
int check_pattern_automaton(const k_mdic* d);

// ---- morpheme analysis ----
// One partial analysis: `steps` pattern states (state 0 first) and word
// positions (0 first) after each morpheme, and the label of each of the
// steps - 1 morphemes.
struct k_hypothesis {
  int32_t refcount;
  uint32_t steps;
  d_int* states;
  d_int* positions;
  d_int* labels;
  int32_t alive;
  int32_t complete;
};
// The empty start: one step (state 0, position 0), alive. Null when no
// memory.
k_hypothesis* new_k_hypothesis();
// A new alive hypothesis with the first k states and positions and k - 1
// labels of h; null when k is 0 or above h's steps, or no memory.
k_hypothesis* copy_k_hypothesis(const k_hypothesis* h, uint32_t k);
// Drops one count of a hypothesis held twice or more, else frees it.
void free_k_hypothesis(k_hypothesis* h);
// Prints each step's state, position and label, then the last state and
// position, through the host's trace route.
void print_k_hypothesis(const k_hypothesis* h);

// The analyses of the zero-ended word with the fewest morphemes (the best
// scored among them when scored is set and the dictionary has scores):
// labels text (names joined by commas, each analysis ended by 0), label ids
// and positions (0, each morpheme's end, each analysis ended by 100000001).
// Their number.
uint32_t korean_analyze(d_ustring* labels_text, d_int* label_ids, d_int* positions,
                        const uint16_t* word, const k_mdic* d, int scored);
// korean_analyze without scores over the segmenter's dictionary, giving
// the labels text and the positions only.
uint32_t korean_analyze_unscored(d_ustring* labels_text, d_int* positions, const uint16_t* word,
                                 const u_tokenizer_o* segmenter);
// The spans (start, inclusive end) on whose boundaries all best scored
// analyses agree; their number, 0 when the word has no analysis.
uint32_t korean_segment_word(d_int* spans, const uint16_t* word, const k_mdic* d,
                             d_ustring* labels_text, d_int* label_ids, d_int* positions);
// The analysis text of a whole word: "lemma:LABEL" (returns 1) for a word of
// one "AD" or "VP" morpheme that its lemma block holds, else each analysis's
// morphemes as "text:LABEL/" followed by "|" (returns 0).
int korean_word_analysis_text(d_ustring* out, const uint16_t* word, const u_tokenizer_o* segmenter);
// Reads UTF-16 lines from `in` (byte order from a mark, big-endian by
// default) and cuts each into chunks ended by the line's end, a unit from
// U+0020 to U+00FF or one from U+3001 to U+303E. For each chunk it writes to
// `out`, in the input's byte order: the chunk and a line feed; each unscored
// analysis as "morpheme:LABEL/" for each morpheme, then a line feed; a line
// feed; the break units after the chunk that lie in U+0021 to U+007E; two
// line feeds. Empty lines give nothing. 1, or 0 when a read or a write
// failed.
int korean_analysis_tool(FILE* out, FILE* in, const k_mdic* d);

// ---- the Korean word segmenter ----
u_tokenizer_o* u_tokenizer_new_korean();
// Takes a count on the dictionary.
u_tokenizer_o* u_tokenizer_new_korean_with(k_mdic* d);
void set_korean_option(u_tokenizer_o* segmenter, int32_t value);
void set_korean_split_words(u_tokenizer_o* segmenter, int32_t value);
k_mdic* k_mdic_of_segmenter(const u_tokenizer_o* segmenter);
// The first-token scan when `first` is nonzero, else the next-token scan.
u_tokenizer_state* korean_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                const uint16_t* text, int first);

// ---- small helpers over units and Korean segmenter states ----
inline bool is_latin1(uint32_t unit) { return unit <= 0xFF; }
inline bool is_hangul_syllable(uint32_t unit) { return unit >= 0xAC00 && unit <= 0xD7A3; }
inline bool is_cjk_symbol(uint32_t unit) { return unit >= 0x3000 && unit <= 0x303F; }
// Forgets the run below 256 being handed out: the scan goes on after the
// current word, the rest of that run being taken as a new run.
void reset_korean_pending(u_tokenizer_state* state);
// 1 after a token of the embedded tokenizer or a run of other units, 2
// after a span or a Hangul word, 3 after a Hangul word without spans; 0
// before the first word. REQUIRES: a state of a Korean segmenter.
int32_t korean_last_emission(const u_tokenizer_state* state);
// 0 when the last word came from the embedded tokenizer or a run of other
// units, else the number of unscored analyses of the state's word.
uint32_t korean_analyze_current_token(const u_tokenizer_o* segmenter,
                                      const u_tokenizer_state* state);
