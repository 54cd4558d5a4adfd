// Term-list queries: a query text of plain words and quoted phrases answered
// by the union of the words' document lists and the phrases' documents
// (words standing next to each other, in order), optionally under a
// document mask; the list operations under it.
//
// Phrases need word positions: postings with a third value (the offset of
// the posting's positions, in ".tocc" or in the in-memory occurrences).
//
// Thread safety: the phrase matcher reads ".tocc" through its own stream;
// one thread at a time per index.
#ifndef MVIDX_TERM_LISTS_H
#define MVIDX_TERM_LISTS_H
#include <cstdint>
#include <string>
#include <vector>

struct mv_index;

// The ascending union (a document in both written once).
void union_doc_lists(std::vector<uint32_t>* out, const std::vector<uint32_t>& a,
                     const std::vector<uint32_t>& b);
// The term's documents the mask admits (a null mask admits all).
uint32_t term_docs_masked(std::vector<uint32_t>* out, const std::string* mask, uint32_t term,
                          const mv_index* index);
// The documents in which the phrase's terms stand one after the other.
// Returns their number, or 0 after raising "Phrase matching needs word
// positions\n" for postings without positions.
uint32_t phrase_docs(std::vector<uint32_t>* out, const std::vector<uint32_t>& phrase,
                     const mv_index* index);
uint32_t phrase_docs_masked(std::vector<uint32_t>* out, const std::string* mask,
                            const std::vector<uint32_t>& phrase, const mv_index* index);

// out = list united with the term's (or the phrase's) documents that the
// mask admits, read into scratch. out may be list. Returns out's count.
uint32_t add_term_docs(std::vector<uint32_t>* out, std::vector<uint32_t>* scratch,
                       const std::vector<uint32_t>& list, const std::string* mask, uint32_t term,
                       const mv_index* index);
uint32_t add_phrase_docs(std::vector<uint32_t>* out, std::vector<uint32_t>* scratch,
                         const std::vector<uint32_t>& list, const std::string* mask,
                         const std::vector<uint32_t>& phrase, const mv_index* index);

struct parsed_query {
  std::vector<uint32_t> plain;                 // known words outside quotes, in order
  std::vector<std::vector<uint32_t>> phrases;  // phrases whose words are all known
};
// Outside double quotes: plain text; a quote opens a phrase up to the next
// quote or the end.
void split_query_text(parsed_query* query, const char* text, const mv_index* index);
uint32_t eval_query_text(std::vector<uint32_t>* out, const std::string* mask, const char* text,
                         const mv_index* index);
// One line "%d\n" per document.
uint32_t search_query_text(std::string* out, const char* text, const mv_index* index);
// (document, count) pairs of both postings lists (width values each), a
// document in both once with the summed count; returns the pairs written.
uint32_t merge_addition_postings(std::vector<uint32_t>* out, const std::vector<uint32_t>& postings,
                                 uint32_t count, const std::vector<uint32_t>& additions,
                                 uint32_t additions_count, uint32_t width);

// Over an index whose postings are in memory (td_in_file 0): the
// documents that every term holds, driven by the term with the fewest
// postings; returns their number (0 for no terms).
uint32_t intersect_memory_lists(std::vector<uint32_t>* out, const std::vector<uint32_t>& terms,
                                const mv_index* index);
// Every posting's document of the terms in ascending order, a document
// written once per term that holds it, then the end mark 4294967295.
// Returns 0.
uint32_t merge_memory_lists(std::vector<uint32_t>* out, const std::vector<uint32_t>& terms,
                            const mv_index* index);

#endif  // MVIDX_TERM_LISTS_H
