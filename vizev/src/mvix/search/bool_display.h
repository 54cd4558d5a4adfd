// The boolean display (BLNDISP): for each BLNRTN prefix, the MAXBLN boolean
// terms that occur most (or are most characteristic, by the prefix's
// BLNSORT method) among a search's documents, each with a number.
//
// A term belongs to the shortest prefix that begins its text (the first
// given among equals). Counts are raised to the whole result by the ratio
// c of the total to the number of documents looked at, and the shown
// number is rint(value x c).
//
// BLNSORT methods, n the raw count, a = rint(n x c), T the total, N the
// vdocs of the index, df the document frequency of the term's "stbt-" twin
// and b the prefix's BLNFBAL: 1 N n / df; 2 N n / sqrt df; 3 N n / ln df;
// 4 N (1 + b^2) a / (T + b^2 df); 5 the same F-measure times 100000000;
// any other n. A term without a twin, and a divisor of 0 (df 0, or df 1
// under method 3), give 0 rather than a value from a division by zero.
//
// Thread safety: the index is only read; the result belongs to the caller.
#ifndef MVIX_SEARCH_BOOL_DISPLAY_H
#define MVIX_SEARCH_BOOL_DISPLAY_H

#include <cstdint>

struct vix;
struct vix_candidates;
struct vix_request;
struct vix_result;
struct vix_search_context;
struct vix_search_query;

// The value of one term (see the overview); scaled is a, total T.
uint32_t normalize_blndisp_vix(uint32_t term, uint32_t count, uint32_t prefix, uint32_t scaled,
                               uint32_t total, const vix* index, const vix_search_query* query);
// Heap order of two values: 1 when left ranks first, -1 after, 0 equal.
int compare_blndisp_values(const uint32_t* left, const uint32_t* right);

// The display of the n documents given, with the result's total, appended
// to the result's display values and counts. The slots, the term map and
// the heaps (one per prefix, vix_context_resize_heaps) are the context's,
// so a warm context allocates nothing here but the values' texts. Returns
// 1, or 0 when the index data is damaged (nothing appended) or memory ran out.
int compute_blndisp_documents_vix(vix_result* result, const uint32_t* documents, uint32_t n,
                                  const vix_search_query* query, const vix* index,
                                  vix_search_context* context);
// The ranked search's display over its candidates.
int compute_blndisp_vix(vix_result* result, const vix_candidates* list,
                        const vix_search_query* query, const vix* index,
                        vix_search_context* context);
// The boolean search's display over the documents the result holds.
int compute_bsearch_display_vix_result(vix_result* result, const vix_request* request,
                                       const vix* index, vix_search_context* context);

#endif  // MVIX_SEARCH_BOOL_DISPLAY_H
