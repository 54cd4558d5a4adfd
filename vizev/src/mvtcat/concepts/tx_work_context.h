// tx_work_context: the working context every caller of concept extraction
// keeps beside its read-only concept set: scratch pools of integer arrays,
// pointer arrays, strings and string sets, the tagging context of tagger
// concept sets, the output names of one rendering, the HTML blank table of
// one text, the spans of the configured XML fields of the current text, a
// sorter for match records and the category document of conditional
// classifier entries. No element tree is kept: nothing here parses a text
// into one, and making it would treble the cost of a context (contexts are
// made per text where category rules run concept terms). Extraction, result building and rendering
// borrow their scratch containers here and give them back before they
// return, so that repeated extractions allocate nothing once the pools are
// warm.
//
// Not stored. Engine object header (count, owner) first.
//
// Thread safety: one context serves one call at a time.
#ifndef MVTCAT_CONCEPTS_TX_WORK_CONTEXT_H
#define MVTCAT_CONCEPTS_TX_WORK_CONTEXT_H

#include <cstdint>

struct category_document;
struct d_int;
struct html_ref_flags;
struct ling_work_context;
struct object_pool;
struct ptr_strings;
struct sorter;
struct tagging_context;

struct tx_work_context {
  int32_t refcount;
  int32_t owner;
  tagging_context* tagging;    // counted: raised to 1 at creation
  ling_work_context* ling;     // handed to every pattern-matcher run
  object_pool* int_pool;       // d_int
  object_pool* ptr_pool;       // d_ptr
  object_pool* string_pool;    // d_string
  object_pool* hash_pool;      // hash_string of 2777 buckets with values
  ptr_strings* output_names;   // capacity 100: output names of one rendering
  html_ref_flags* html_state;  // blank table of the HTML-to-text conversion
  d_int* field_spans;          // 2i, 2i + 1: start and end of XML field i
  sorter* sorter_;             // capacity 1000, no compare function
  // The text categorized with the pattern data's condition category object:
  // made at the first extraction that needs it, kept until the context is
  // freed; busy while a run uses it.
  category_document* document;
  int32_t document_busy;
};

// A new context (count 0; a keeper raises it). Null after the memory
// handler returned.
tx_work_context* new_tx_work_context();
// Nothing when owner differs; drops one count at 2 or more; otherwise
// releases the members and the record. Null is ignored.
void free_tx_work_context(tx_work_context* work, int32_t owner);

#endif  // MVTCAT_CONCEPTS_TX_WORK_CONTEXT_H
