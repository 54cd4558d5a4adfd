// Cataloging: a complete in-memory term index built from a document source.
//
// Every token of every document gets a term id in a new string alphabet.
// Postings are full (document, count, index of the first occurrence in
// `occurrences`) triples, td_values 3, laid out per term in the order of the
// terms' first appearance; `occurrences` holds the word start of every token
// grouped by term; each document gets its token count, its info text and the
// norm sqrt(sum over its terms (tf * ln((N + 1) / df))^2). max_term is the
// number of terms T minus 1. With the source's bigram flag every document's
// "__c<code>" bigram terms follow its words, each at the last word's place.
//
// Thread safety: one cataloging per source at a time.
#ifndef MVIDX_CATALOG_H
#define MVIDX_CATALOG_H
#include <string>
#include <vector>

struct mv_index;
struct doc_source;
struct index_type;
struct tokenizer_o;

// Catalogs every document of the source (which stays the caller's). With
// progress set, "\nCataloging Document #%d..." (every tenth document) and
// "#%d..." go to the handler as messages (code 4). Returns a new index (one
// reference), or null after the source raised (a document that cannot be
// read).
mv_index* catalog_source(doc_source* source, index_type* type, int progress);
// Catalogs the files that pass check_document_file, with progress.
mv_index* catalog_files(const std::vector<std::string>& paths, tokenizer_o* tokenizer,
                        index_type* type);

#endif  // MVIDX_CATALOG_H
