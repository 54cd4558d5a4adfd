// Rendering of one extraction's results back into its document: a block
// listing the concepts found after the document's opening tag, and inline
// tags around the matched text, by the options and renderers of the
// concepts context (listed and tagged concepts, renames, field
// restrictions, recorded and blank elements, conditions, text-keyed
// concepts).
//
// Thread safety: the set is only read; the context, work context and
// result serve one call at a time.
#ifndef MVTCAT_CONCEPTS_CONCEPTS_OUTPUT_H
#define MVTCAT_CONCEPTS_CONCEPTS_OUTPUT_H

#include <cstdint>

struct concepts;
struct concepts_context;
struct concepts_result;
struct d_string;
struct tx_work_context;

// out receives the document rewritten: its head (by the context's format:
// HTML up to the end of "<html ...>", XML up to the end of "<xml ...>" or
// the declaration and root start tag, text none), a line end, the list
// block (per output name "<name>" list text "</name>"), then the document
// with each taggable result replaced by the tag renderer's output. Returns
// the number of distinct output names listed. A result ordered by
// relevancy raises code 0 "text_process_concept_result: Inline tags will
// not be inserted correctly if results are ordered by relevancy.\nCall
// extract_file_concepts or do not compute relevancy.\n" and the rendering
// goes on.
uint32_t text_process_concepts_result(d_string* out, const char* document, const concepts* set,
                                      concepts_context* ctx, tx_work_context* work,
                                      const concepts_result* result);

// 1 when [start, end] lies inside one recorded element span of the context
// (the spans sorted by start; matches tested in increasing start order,
// the context's cursor moving along).
int in_recorded_span_concepts_context(uint32_t start, uint32_t end, concepts_context* ctx);

#endif  // MVTCAT_CONCEPTS_CONCEPTS_OUTPUT_H
