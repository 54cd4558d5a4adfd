// mcat_concept_matcher: the concept terms of one term group (or of a whole
// rule set). A rule term "[NAME]" is not matched as words: the concept set
// is run over the text, and every concept found that such a term names
// yields the term's action set.
//
// The matcher holds the concept set, the index from concept name to
// concept number (0, 1, ... in order of first appearance), the action table
// (per concept number the action-set id + 1 of the bare "[NAME]" term, 0
// when the concept has none here: a concept named only with an argument,
// "[NAME:ARG]", never yields a match through this matcher) and the
// case-sensitive concepts flag (the extraction folds case when it is 0).
//
// File format (inside the owner's stream, little-endian words): 982783,
// version 2 (version 1, without the flag, is read too), the presence word
// (100000000 when the concept set is left out, else 1 and the set as
// write_concepts stores it), the concept index as write_hash_string stores
// it, the count n, n action values, the case-sensitive concepts flag.
//
// References: engine object header (count, owner); free is owner first.
// The matcher holds one count of its concept set and of its tokenizer.
// Thread-safety: a built or read matcher is only read; per-call state lives
// in the caller's mcat_concept_matcher_work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mvtcat/catmatch/mcat_matcher.h"  // MCAT_CONCEPT_MATCHER_TYPE

struct concepts;
struct concepts_context;
struct concepts_result;
struct d_int;
struct d_ptr;
struct d_string;
struct hash_string;
struct tokenizer_o;
struct tx_work_context;

inline constexpr uint32_t MCAT_CONCEPT_MATCHER_VERSION = 2;

struct mcat_concept_matcher {
  int32_t refcount;
  int32_t owner;
  tokenizer_o* tokenizer;      // set by the rule-set build for its global matcher
  concepts* concept_set;       // null until the owner's build or reader supplies one
  hash_string* concept_index;  // name -> concept number
  uint32_t concept_count;      // entries of action_table
  uint32_t* action_table;      // action-set id + 1, or 0
  int32_t case_sensitive_concepts;
  d_ptr* spare;  // kept empty
};

// Working storage of match_mcat_concept_matcher, reused between calls (the
// part of the category engine that concept matching uses): a context for
// concept sets without their own, the extraction's work context and
// result, and two scratch strings.
struct mcat_concept_matcher_work {
  concepts_context* spare_context;
  tx_work_context* tx_work;
  concepts_result* result;
  d_string* text;
  d_string* name;
};

// An empty matcher (count 0, no concepts, an empty index of 1237 buckets,
// an empty spare list); null when memory ran out.
mcat_concept_matcher* new_mcat_concept_matcher();
// Nothing for another owner; at a count of 1 or less frees the concept set
// (with the owner), the index, the table, the spare list, the tokenizer and
// the record; else decrements the count. Null is allowed.
void free_mcat_concept_matcher(mcat_concept_matcher* m, int32_t owner);

// A new work area, or null when memory ran out; free with
// free_mcat_concept_matcher_work (null allowed).
mcat_concept_matcher_work* new_mcat_concept_matcher_work();
void free_mcat_concept_matcher_work(mcat_concept_matcher_work* w);

// Writes the format; with without_concept_set (or no concept set) the
// presence word is 100000000 and the set is left out. Returns 1, or 0 when
// a write failed.
int write_mcat_concept_matcher(FILE* stream, const mcat_concept_matcher* m,
                               int without_concept_set);
int write_mcat_concept_matcher_without_concept_set(FILE* stream, const mcat_concept_matcher* m);
int write_mcat_concept_matcher_with_concept_set(FILE* stream, const mcat_concept_matcher* m);
// Reads a matcher positioned at its type word. Null after raising code 0
// "Incorrect file type (%u)\n", "Unknown version (%u)\n", what the concept
// set or index reader raised, or "Truncated MCAT_CONCEPT_MATCHER data\n"
// when the stream ends early or holds fewer action values than its count.
mcat_concept_matcher* read_mcat_concept_matcher(FILE* stream);

// Parses a concept reference line "[NAME],ID" or "[NAME:ARG],ID". False
// for anything else.
bool parse_concept_reference_mcat_concept_matcher(const char* line, std::string* name,
                                                  bool* has_argument, int32_t* id);

// The matcher of one term group's concept terms ("%s,%d" lines), built in
// the private work directory `work_dir`: the lines are sorted, grouped into
// action sets (advancing the four action-set arguments; with group_file,
// each term is also listed there with its group and set id) and read back
// as concept references. Null after the sort or the action-set builder
// raised its error.
mcat_concept_matcher* build_mcat_concept_matcher(const char* term_file, const char* work_dir,
                                                 int32_t* next_set_id, d_int* set_offsets,
                                                 int32_t* next_list_index, d_int* set_lists,
                                                 FILE* group_file, int32_t group,
                                                 int32_t case_sensitive_concepts);
// The rule set's global concept matcher from the file of "TERM,GROUP,SET"
// lines that the group builds listed: one global action set per concept
// term (build_global_action_sets_mcat_matcher). The caller stores the
// concept set and the tokenizer. Null after an error was raised.
mcat_concept_matcher* build_global_mcat_concept_matcher(d_int* set_lists, int32_t* next_set_id,
                                                        d_int* set_offsets,
                                                        int32_t* next_list_index,
                                                        const char* term_file, const char* work_dir,
                                                        int32_t group_count,
                                                        int32_t case_sensitive_concepts);

// Runs the concept set over text and writes, for match k, the offsets of
// its first and last byte at 2k and 2k + 1 of char_spans and its action
// string (decimal action-set id and a NUL) after the earlier ones in
// action_strings (both written from their start). The context is the
// set's own, else the work area's (match type 0, case folding as the flag
// says). without_relations extracts without the set's relation rules.
// Returns the number of matches: 0 without a concept set or when no named
// concept was found.
int match_mcat_concept_matcher(d_int* char_spans, d_string* action_strings, const char* text,
                               const mcat_concept_matcher* m, mcat_concept_matcher_work* work,
                               int without_relations);
