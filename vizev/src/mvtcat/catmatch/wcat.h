// wcat: the weighted-term categorizer.
//
// Every term has a weight per category; a text's score for a category is
// the sum of the weights of the term occurrences found in it, and a
// category is reported once, at the occurrence that brings its score to the
// category's threshold, with its final score. Terms are found by two
// pattern matchers, one over the case-folded text and one (optional) over
// the text as written.
//
// File format (type 23984738, the code an fpat also carries; versions 1 and
// 2, version 2 written unless the compatibility date is before 20061207):
// doc/formats/wcat.md.
//
// References: the header words are the owner first, then the count (the
// reverse of the engine object header); free_wcat(w, 0) frees a record
// nobody else holds.
// Thread-safety: a built or read wcat is only read; every application uses
// its own wcat_match_context and result record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct d_float2;
struct d_int;
struct fpat;
struct fpat_token_work;
struct static_hash_string;

inline constexpr uint32_t WCAT_TYPE = 23984738;
// v1: categories, thresholds, terms, weights, the folded pattern, the
//     threshold rule list.
// v2: adds the case-kept pattern behind a presence word.
inline constexpr uint32_t WCAT_VERSION = 2;
inline constexpr uint32_t WCAT_V2_DATE = 20061207;

struct wcat {
  int32_t owner;
  int32_t refcount;
  uint32_t category_count;
  static_hash_string* category_index;  // name -> category index
  float* thresholds;                   // one per category
  uint32_t term_count;
  static_hash_string* term_index;  // term text -> term index
  d_float2* weights;               // (term, category) -> weight
  fpat* term_pattern;              // case-folded terms
  fpat* term_pattern_cs;           // case-kept terms, or null
  uint32_t threshold_rule_count;
  int32_t* threshold_rules;  // rule index per category, or null
};

// Scratch record of one application.
struct wcat_match_context {
  int32_t refcount;
  int32_t owner;
  d_int* token_pairs;
  d_int* char_pairs;
  d_int* outputs;
  fpat_token_work* work;
};

// The categories one application reports, in the order they crossed their
// thresholds: id (the threshold rule list's entry, or the category index),
// final score and spans (character offsets and token positions, after the
// optional offset map). `triples` holds (id, score, crossing order) per
// reported category.
struct wcat_result {
  struct entry {
    int32_t id;
    float score;
    std::vector<int32_t> char_spans;   // pairs, inclusive ends
    std::vector<int32_t> token_spans;  // pairs
  };
  std::vector<entry> entries;
  std::vector<float> triples;
};

// A zeroed record (the build fills it); null when memory ran out.
wcat* new_wcat();
// Nothing when owner differs from the first header word; at a count of 1 or
// less frees every member and the record; else decrements the count. Null
// is allowed.
void free_wcat(wcat* w, int32_t owner);

wcat_match_context* new_wcat_match_context();
void free_wcat_match_context(wcat_match_context* c, int32_t owner);

// Reads the stored format at its type word. A type other than 23984738 or a
// version other than 1 and 2 gives null without a message; data that ends
// early or does not fit together (counts against the bytes left, a weights
// row beyond the terms, a member's own refusal) gives null after raising
// code 0 "Bad WCAT data\n".
wcat* read_wcat(FILE* stream);
// Opens path, checks its two-word header (second word 23984738) and reads
// the format. Null after raising code 0 "Unable to open %s.\n" or "Unknown
// file type in %s.\n" (or read_wcat's refusal).
wcat* load_wcat(const char* path);
// Writes the version the compatibility date selects. Returns 1, or 0 when a
// write failed.
int write_wcat(FILE* stream, const wcat* w);

// Builds a wcat from a weights file ("TERM,CATEGORY:VALUE" lines; a term
// "__threshold" opens a category with its threshold), a tokenizer-object
// file and a case-semantic text file. Null after raising code 0 with the
// message of the failed step; a weight line before the first "__threshold"
// line and a line without a comma or colon are skipped with the warning
// (code 1) "Weight line skipped: %s\n".
wcat* build_wcat(const char* weights_file, const char* tokenizer_file,
                 const char* case_semantic_file);

// Applies w to text: fills result (cleared first) and returns the number of
// categories reported. offset_map, when given, maps every character offset
// and token position of a span (entry v gives the mapped value of v).
int apply_wcat(wcat_result* result, const char* text, const d_int* offset_map, const wcat* w,
               wcat_match_context* context);
