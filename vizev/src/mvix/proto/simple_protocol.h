// The simple search protocol: a second protocol object for ranked searches
// only. One text line names the result range, the date range, boolean term
// groups, the fields and a query in the marked syntax (marked_query.h):
//
//   FSEARCH FROM=0 TO=10 FROMDATE=0 TODATE=30000000 NORMBOOL=t1,t2|t3
//     TYPE="title","body" QUERY="word ^a phrase^"
//
// (one line; every item optional but in this order). The answer is
// "NB_DOC=n\n" and per document "url=", the url, "\nrel=%f\n", its info
// text and a line feed, for the ranks FROM up to, not including, TO.
//
// The object fills only the free, request-file and answer slots; the
// memory and socket readers and the answer reader stay empty.
//
// Thread safety: as the request protocol (vix_request_protocol.h).
#ifndef MVIX_PROTO_SIMPLE_PROTOCOL_H
#define MVIX_PROTO_SIMPLE_PROTOCOL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct vix;
struct vix_protocol;
struct vix_request;
struct vix_result;
struct vix_search_context;

// A new simple protocol object (release with free_vix_protocol). Null after
// the memory error.
vix_protocol* new_vix_simple_protocol();

// Reads the first non-empty line of file into the context's request (reset
// first) against index (its dictionary, tokenizer and field names). Returns
// 1 when a line was read, 0 at the end of the file. A line without
// "FSEARCH " gives a request that runs nothing; a marked query with an open
// mark gives no terms; a term that cannot be built is left out.
int read_simple_request_file(vix_request* request, vix_protocol* protocol, void* qa_config,
                             vix_search_context* context, FILE* file, vix* index);
// Writes the simple answer of result (text replaced). Returns 1.
int write_simple_answer(std::string* answer, vix_result* result, vix* index, vix_request* request,
                        vix_protocol* protocol, vix_search_context* context);

// Converts a query of words, quoted texts and "+" / "-" marks into marked
// terms. With any marked item: one group term (type 2) "&...&" holding each
// "+" word followed by a blank ("+" quoted text as "^text^ "), each "-" word
// as "!word! " ("-" quoted text as "!^text^! "), in order, then the unmarked
// items as one "|...|" group (words and "^text^" each followed by a blank)
// when there are any. Without: each quoted text a phrase (type 1), each word
// (letters, digits, "-") a word (type 0). Returns the number of terms.
uint32_t convert_plus_minus_query(std::vector<std::string>* terms, std::vector<int32_t>* types,
                                  const char* text);
// Splits at blanks; a caret toggles a phrase in which blanks are kept.
// Carets are dropped; a term in which a caret occurred gets flag 1, others
// 0. Returns the number of terms.
uint32_t split_caret_query(std::vector<std::string>* terms, std::vector<int32_t>* flags,
                           const char* text);

#endif  // MVIX_PROTO_SIMPLE_PROTOCOL_H
