// mcat_engine: the run-time engine of category scoring. It holds every
// scratch container of one categorization (the categories found, the
// document, the term-hit store, the frame stack, the rule-term list, the
// term matcher's work area and the buffers of its matches, the score
// triples), so that the categorizer keeps no state between calls and
// allocates little per text.
//
// Concept terms of category rules run concept extraction on the text being
// scored with the engine's own concepts context, concepts result and
// tx_work_context. They are the concept storage of the term matcher's work
// area (matcher_work->concept_work), made at the engine's first concept
// match so that an engine whose rules name no concept stays cheap to make
// (one is made per text categorized inside concept extraction); the context
// has format text, case folding on and default priority 10.
//
// References: created with count 0 and owner 0; released owner-first with
// free_mcat_engine. Thread safety: an engine serves one call at a time.
#ifndef MVTCAT_CATRUN_MCAT_ENGINE_H
#define MVTCAT_CATRUN_MCAT_ENGINE_H

#include <cstdint>
#include <vector>

#include "mvstd/ref_count.h"

struct d_float;
struct d_int;
struct d_string;
struct mcat_document;
struct mcat_matcher_work;
struct mcat_result;
struct mcat_term_hits;
struct object_pool;
struct rule_frame_stack;
struct rule_term_list;
struct token;

struct mcat_engine {
  int32_t refcount = 0;
  int32_t owner = 0;
  mcat_result* categories = nullptr;  // the categorizer's output for one text
  mcat_document* document = nullptr;
  mcat_term_hits* term_hits = nullptr;
  rule_frame_stack* frames = nullptr;
  rule_term_list* rule_terms = nullptr;
  object_pool* int_pool = nullptr;  // d_int scratch of the evaluator
  mcat_matcher_work* matcher_work = nullptr;
  d_int* token_pairs = nullptr;    // term matches: first and last token
  d_int* char_pairs = nullptr;     // term matches: first and last character
  d_string* match_ids = nullptr;   // term matches: action-set numbers
  d_float* scores = nullptr;       // triples (rule, score, order)
  std::vector<int32_t> rule_hits;  // hits of the rule being scored
  std::vector<int32_t> positions;  // first tokens of a candidate (method 3)
  std::vector<uint32_t> spans;     // (first, last) character spans of a field
};

// A new engine; null when memory ran out.
mcat_engine* new_mcat_engine();
// Owner first, then the count; releases every member at the last release.
void free_mcat_engine(mcat_engine* engine, int32_t owner);
using mcat_engine_own = owner_ptr<mcat_engine, free_mcat_engine>;

#endif  // MVTCAT_CATRUN_MCAT_ENGINE_H
