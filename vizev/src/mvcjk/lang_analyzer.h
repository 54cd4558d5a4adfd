// lang_analyzer: the language-analyzer resource that cuts a UTF-8 text into
// words with tags and roots and, for Korean, groups them into noun-phrase
// chunks; lang_analysis: the per-text record its runs fill and its readers
// read by index.
//
// Kinds (the first word of the record and of its file): 1 "arabic" and 2
// "korean" analyse token by token from a multiword list, the word-list
// dictionary and the token type (kind 1 picks the candidate root nearest the
// token by weighted edit distance, kind 2 the longest; kind 2 also chunks
// with NP patterns over tags and NOT_NP patterns over surface texts); 4 "kr"
// analyses by rules over the lattice of dictionary analyses and chunks with
// regular expressions over the tag string; 3 "thai" and 0 (any other value)
// record nothing. Analyses have layouts 1, 2 and 4 (the kind they serve); a
// run refuses an analysis of another layout.
//
// File (u32 little-endian; doc/formats/lang_analyzer.md): the kind word,
// then per kind: 1: tokenizer object, mdic, multiword automaton, packed
// multiword analyses; 2: version (2; 1 read), tokenizer object, mdic,
// multiword automaton and analyses, flag + NP automaton, flag + NOT_NP
// automaton (versions 2 and 3; version 3, written when the dictionary wraps
// an affix or chained word-list object, stores that object as its memory
// image, which the reader maps in place of reading it word by word); 3: tokenizer object, mdic_o,
// automaton, packed strings; 4: version 1, word tokenizer, tokenizer object, mdic, rule automaton,
// NP automaton; 0: word tokenizer, tokenizer object, mdic, rule automaton.
//
// Format faults of the resources met at run time ("wrong format string",
// "root and tag info mismatch", "nb of tags and roots are different", "empty
// info", "info mismatched", "mismatch start end position", "np match postion
// mismatch", "e:02394305309", "err:03295643") are raised with code 0 and the
// offending item is left out; the run goes on.
//
// References: an analyzer owns its members; analyses are owned by their
// caller. Thread safety: a loaded analyzer is read-only; each analysis
// serves one run at a time.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_string;
struct d_strings;
struct FSOBJECT;
struct mdic;
struct mdic_o;
struct tokenizer;
struct tokenizer_o;

inline constexpr uint32_t LANG_ANALYZER_NONE = 100000000;

struct lang_analyzer {
  uint32_t kind;
  mdic* dictionary;        // kinds 0, 1, 2, 4
  tokenizer_o* segmenter;  // every kind
  tokenizer* words;        // kinds 0, 4: the word tokenizer
  FSOBJECT* multiword;     // kinds 1, 2
  d_strings* multiword_infos;
  FSOBJECT* np;       // kinds 2, 4 (may be null)
  FSOBJECT* not_np;   // kind 2 (may be null)
  FSOBJECT* rules;    // kinds 0, 4
  mdic_o* word_list;  // kind 3
  FSOBJECT* word_list_automaton;
  d_strings* word_list_infos;
  void* rule_index;  // kind 4: the rule automaton as arrays (not stored)
  // Kind 2 read from a version-3 record: the bytes the dictionary's automata
  // are laid over (a read-only file mapping, or a heap block when the source
  // cannot be mapped); released after the dictionary.
  void* dictionary_view;
  uint64_t dictionary_view_length;
  uint32_t dictionary_view_mapped;  // 1: munmap, 0: mem_free
};

struct lang_analysis {
  uint32_t layout;  // 1, 2 or 4
  d_string* text;
  uint32_t word_count;
  uint32_t chunk_count;  // layouts 2 and 4
  d_int* starts;
  d_int* ends;
  d_strings* tags;
  d_strings* roots;
  d_strings* texts;
  d_int* first_words;  // layouts 2 and 4
  d_int* last_words;
  d_strings* chunk_texts;
  d_strings* chunk_roots;
};

// ---- analyzers ----
// Null when the file cannot be opened, or after the reader's raise.
lang_analyzer* lang_analyzer_load(const char* path);
// Null after raising code 0 for a damaged record (a member's own refusal, a
// version the kind does not read, a flag word other than 0 or 1).
lang_analyzer* lang_analyzer_read(FILE* file);
// 1, or 0 when a write failed or a member the kind stores is missing.
int lang_analyzer_write(const lang_analyzer* analyzer, FILE* file);
// Writes the file (to a temporary name renamed into place). 1, or 0 when it
// cannot be written (nothing raised).
int lang_analyzer_save(const lang_analyzer* analyzer, const char* path);
void lang_analyzer_free(lang_analyzer* analyzer);
// A zero-filled analyzer of the kind.
lang_analyzer* lang_analyzer_new_of_kind(uint32_t kind);
uint32_t lang_analyzer_kind(const lang_analyzer* analyzer);
uint32_t lang_analyzer_kind_of_language(const char* name);
mdic_o* lang_analyzer_word_dictionary(const lang_analyzer* analyzer);
mdic* lang_analyzer_mdic(const lang_analyzer* analyzer);

// ---- analyses ----
lang_analysis* lang_analyzer_new(uint32_t layout);
void lang_analyzer_free_analysis(lang_analysis* a);
void lang_analyzer_clear(lang_analysis* a);
uint32_t lang_analyzer_word_count(const lang_analysis* a);
uint32_t lang_analyzer_chunk_count(const lang_analysis* a);
uint32_t lang_analyzer_word_start(const lang_analysis* a, uint32_t i);
uint32_t lang_analyzer_word_end(const lang_analysis* a, uint32_t i);
const char* lang_analyzer_word_tag(const lang_analysis* a, uint32_t i);
const char* lang_analyzer_word_root(const lang_analysis* a, uint32_t i);
const char* lang_analyzer_word_text(const lang_analysis* a, uint32_t i);
uint32_t lang_analyzer_word_info1(const lang_analysis* a, uint32_t i);
uint32_t lang_analyzer_word_info2(const lang_analysis* a, uint32_t i);
const char* lang_analyzer_word_info3(const lang_analysis* a, uint32_t i);
const char* lang_analyzer_word_info4(const lang_analysis* a, uint32_t i);
const char* lang_analyzer_word_info5(const lang_analysis* a, uint32_t i);
void lang_analyzer_add_word(lang_analysis* a, uint32_t start, uint32_t end, const char* tag,
                            const char* root, const char* text);
void lang_analyzer_print(d_string* out, const lang_analysis* a);

// ---- runs ----
// Number of words (chunks). An analysis whose layout does not fit the
// analyzer's kind is refused with code 0 "Analysis of layout %u does not fit
// a language analyzer of kind %u\n" and 0.
uint32_t lang_analyzer_analyze(lang_analysis* a, const char* text, const lang_analyzer* analyzer);
uint32_t lang_analyzer_chunk(lang_analysis* a, const char* text, const lang_analyzer* analyzer);

// ---- builders (sources are text files; null after a raise) ----
// Kind 1 (kind 2 with np/not_np, any list may be null). Work files go to a
// private folder made inside work_dir and removed on return.
lang_analyzer* build_lang_analyzer_word_list(uint32_t kind, const char* mdic_path,
                                             const char* tkzo_path, const char* multiword,
                                             const char* np, const char* not_np,
                                             const char* work_dir);
// Kind 4: rules one a line, NP regular expressions one a line (a line that
// does not compile raises code 0 "regex error: %s" and is left out).
lang_analyzer* build_lang_analyzer_kr(const char* mdic_path, const char* tkzo_path,
                                      const char* tokenizer_path, const char* rules,
                                      const char* np);
// Kind 0: the rule automaton from a file of regular expressions, one a line
// (a line that does not compile raises code 0 "regex error: %s" and is left
// out). Kind 3: the word-list dictionary (an mdic_o file) and the tokenizer
// object; it stores an empty word-list pair.
lang_analyzer* build_lang_analyzer_default(const char* mdic_path, const char* tkzo_path,
                                           const char* tokenizer_path, const char* rules);
lang_analyzer* build_lang_analyzer_thai(const char* mdic_o_path, const char* tkzo_path);
// The score of a kind-4 rule match over its matched lattice text (lower is
// better): 100000 for a wildcard, -10000 per space up to nine, 100 per "/"
// and 1 per other character of the ROOTS parts, plus 90000.
uint32_t kr_rule_score(const char* matched, int wildcard);
// The candidate score of kind 1: weighted edit distance from root to text
// (3 per root byte left, 1 per text byte left, 4 per substitution).
uint32_t weighted_edit_distance(const char* root, const char* text);
