// mcat_numeric_matcher: the numeric comparison terms of one term group.
//
// A field term "MVNUMGT<number>" (greater than) or "MVNUMLT<number>" (less
// than) becomes one comparison (kind, threshold, action set). Matching reads
// the number at the start of a field's text (after white space) and reports
// the action set of every comparison that holds, in table order. Thresholds
// are stored as 32-bit floats and the value is rounded to a 32-bit float
// before it is compared, so that a value written like the threshold is equal
// to it.
//
// File format (inside the term matcher's file, little-endian words): 456507,
// version 1, the count n, n kinds (1 greater, 2 less), n float thresholds,
// n action-set ids.
//
// References: engine object header (count, owner); free is owner first.
// Thread-safety: a built or read matcher is only read.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_string;

inline constexpr uint32_t MCAT_NUMERIC_MATCHER_TYPE = 456507;
// v1: count, kinds, thresholds, action-set ids.
inline constexpr uint32_t MCAT_NUMERIC_MATCHER_VERSION = 1;
inline constexpr int32_t MCAT_NUMERIC_GREATER = 1;
inline constexpr int32_t MCAT_NUMERIC_LESS = 2;

struct mcat_numeric_matcher {
  uint32_t refcount;
  int32_t owner;
  uint32_t count;
  int32_t* kinds;
  float* thresholds;
  uint32_t* action_sets;
};

// An empty matcher (no comparisons), or null when memory ran out.
mcat_numeric_matcher* new_mcat_numeric_matcher();
// Owner first: another owner does nothing, a count of 2 or more is
// decremented, otherwise the arrays and the record are freed. Null is allowed.
void free_mcat_numeric_matcher(mcat_numeric_matcher* m, int32_t owner);

// Builds the comparisons of a term file ("%s,%d" lines) in the private work
// directory `work_dir`: sorts its lines, groups them into action sets
// (advancing the four action-set arguments) and keeps the lines that begin
// with "MVNUMGT"/"mvnumgt" or "MVNUMLT"/"mvnumlt" followed by a threshold and
// a comma, in sorted order. Returns a matcher (possibly empty), or null after
// the action-set builder raised its error.
mcat_numeric_matcher* build_mcat_numeric_matcher(const char* term_file, const char* work_dir,
                                                 int32_t* next_set_id, d_int* set_offsets,
                                                 int32_t* next_list_index, d_int* set_lists);

// Writes the format. Returns 1, or 0 when a write failed.
int write_mcat_numeric_matcher(FILE* stream, const mcat_numeric_matcher* m);
// Reads the format. Null after raising code 0 "Incorrect file type (%u)\n",
// "Unknown MCAT_NUMERIC_MATCHER version (%u)\n" or, for a count the stream
// cannot hold or a stream cut short, "Truncated MCAT_NUMERIC_MATCHER data\n".
mcat_numeric_matcher* read_mcat_numeric_matcher(FILE* stream);

// Compares the number at the start of text (after white space) with every
// comparison. The m-th comparison that holds writes the byte span of the
// number at 2m and 2m + 1 of char_spans, 0 and 0 at the same places of
// token_spans and its action-set id in decimal with a NUL into
// action_strings (filled from their start). Returns the number that hold.
int match_mcat_numeric_matcher(d_int* token_spans, d_int* char_spans, d_string* action_strings,
                               const char* text, const mcat_numeric_matcher* m);
