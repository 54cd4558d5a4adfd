// Removing, reordering and compacting the documents of a loaded term
// index: deletion marks from lists of collection document numbers or URLs,
// compaction that drops the marked documents for good, reversal of the
// document order, coding of the document strings and per-term group
// counts.
//
// Compaction and reversal renumber every per-document array of the
// document table (strings, norms, token counts, dates, external and string
// ids, bit-field rows, types, groups, boolean documents, term lists,
// deletion marks, extra values) and write the postings anew to
// prefix".td" through a temporary file (mv_rewrite.h), which the index then
// reads; coded document strings come back plain.
//
// Thread safety: offline; no search may use the index meanwhile.
#ifndef MVIDX_MV_COMPACT_H
#define MVIDX_MV_COMPACT_H
#include <cstdint>

struct mv_index;
struct collection_context;

// Marks a document deleted (one at or beyond the document count in the
// auxiliary index, less that count).
void delete_doc_mv_index(mv_index* index, uint32_t document);
// Each line's leading number a: the documents with external ids a x k ..
// a x k + k - 1 (k std fields of cc, 1 without). A file that does not open
// changes nothing.
void remove_docs_by_number_mv_index(mv_index* index, void* unused, const char* path,
                                    const collection_context* cc);
// Each line the path of a collection document, read by the reader of its
// extension's format in cc; cc's document-number function (given the
// reader, with its info text made) gives the number a, whose documents go
// as by number. Lines without a format or reader are skipped; nothing
// without cc or its document-number function.
void remove_docs_by_reader_mv_index(mv_index* index, void* unused, const char* path,
                                    const collection_context* cc);
// Each line a URL: the k documents from the one whose URL it is.
void remove_docs_by_url_mv_index(mv_index* index, void* unused, const char* path,
                                 const collection_context* cc);
// Drops the deleted documents. Returns 1, or 0 after raising (the
// postings file could not be written; the index is unchanged).
int compact_mv_index(mv_index* index, const char* prefix);
// Reverses the document order (group counts are computed first). Returns
// 1, or 0 after raising.
int reverse_docs_mv_index(mv_index* index, const char* prefix);
// Codes the document strings. 1, or 0 when out of memory.
int compress_doc_names_mv_index(mv_index* index);
// The number of changes of document group along the term's postings.
uint32_t group_count_mv_index(mv_index* index, uint32_t term, int compute);

#endif  // MVIDX_MV_COMPACT_H
