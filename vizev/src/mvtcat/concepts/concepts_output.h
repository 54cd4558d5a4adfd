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

// The simpler writer of match-list results: the list block (each name's
// infos, its matched text for "JOB_CATEGORY", with a relation's
// "(name=value ...)" arguments, joined by "; ") after the head (format 1:
// through "<html>"; format 2: through "<body>" and the blanks after it;
// format 0: none), then the document with every tagged result between
// "<name>" and "</name>". Returns the number of distinct names listed. A
// format 1 or 2 document without its tag raises code 0 "Improper format set
// in context.\n" (the head is then empty).
uint32_t write_tagged_concepts_result(d_string* out, const char* document, const concepts* set,
                                      concepts_context* ctx, tx_work_context* work,
                                      const concepts_result* result);
// "NB_RESULT=%d", then per result "\nSTRING=" text "^TYPE=" name "^INFO="
// info (or "NULL") "^START=%u^END=%u^IS_RELATION=%d", and for a relation
// "^NB_ARGS=%u" and "^name=value" per argument; tabs, line feeds and
// carriage returns in texts become single blanks (dropped at the start).
void dump_concepts_result(d_string* out, const concepts* set, tx_work_context* work,
                          const concepts_result* result);
// The results grouped by "name|info" in order of first appearance: per
// group "RECORD: %d\n\tTYPE: %s\n\tINFO: %s\n\tNB_MATCHES: %d\n" and
// "\tMATCH: %u-%u\n" per result; then "END\n".
void dump_records_concepts_result(d_string* out, const concepts* set,
                                  const concepts_result* result);

// 1 when [start, end] lies inside one recorded element span of the context
// (the spans sorted by start; matches tested in increasing start order,
// the context's cursor moving along).
int in_recorded_span_concepts_context(uint32_t start, uint32_t end, concepts_context* ctx);

#endif  // MVTCAT_CONCEPTS_CONCEPTS_OUTPUT_H
