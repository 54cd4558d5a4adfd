// Diagnostics of a loaded term index: the text dump of the document table
// and of every term with its postings, the consistency check of the term
// directory against the postings, the two repairs of the directory for
// boolean terms, and the per-term statistics printer.
//
// Thread safety: the dump and the check read postings through the direct
// readers (one thread per index); the repairs change the index.
#ifndef MVIDX_MV_INDEX_CHECK_H
#define MVIDX_MV_INDEX_CHECK_H
#include <cstdint>
#include <cstdio>
#include <vector>

struct mv_index;
struct idocs;

// "-- IDOCS:", the document count, per document its external and string
// ids when the table has them, "-- END OF IDOCS:".
void dump_idocs(FILE* stream, const idocs* table);
// "MV_INDEX:", the document table, "%d tokens (unique words)" with
// nb_words, then per term 0..max_term its directory entry and postings.
void dump_mv_index(FILE* stream, const mv_index* index);
void print_mv_index(const mv_index* index);
// The check report: tdpos entries below the previous term's, lastdoc
// entries that differ from the last posting, postings at or beyond the
// document count.
void check_mv_index_to(FILE* stream, const mv_index* index);
void check_mv_index(const mv_index* index);
// Flags every term of every document's term list as boolean and makes tdpos
// non-decreasing.
void normalize_mv_index(mv_index* index);
// Recomputes ft of boolean terms from the document term lists.
void recount_bool_ft_mv_index(mv_index* index);

struct term_stats {
  uint32_t count = 0;
  std::vector<uint32_t> ft, at, adj_at, adt, doc_ft;
};
// One line per entry on the stream; print_term_stats gives the lines to the
// handler as one notice (code 4).
void write_term_stats(FILE* stream, const term_stats& stats);
void print_term_stats(const term_stats& stats);

#endif  // MVIDX_MV_INDEX_CHECK_H
