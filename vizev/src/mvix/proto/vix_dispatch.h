// Request dispatch and distributed search: a parsed request becomes the
// context's vix_request, which runs on one local index, on every part of a
// composite index, or on a query server elsewhere (a remote index).
//
// Running is always two calls, one after the other: run_search_vix
// evaluates locally, runs the parts of a composite and sends to remote
// servers; collect_search_vix reads the remote answers, merges the parts'
// results and orders them by the request's sort method.
//
// A composite runs its parts with the request text marked internal
// ("_FSEARCH", "_BSEARCH"): every part reads that text against its own
// index (parts need not share a dictionary), in a search context of its
// own kept by the parent context. For a ranked request whose sort method
// needs corpus statistics (SORT 2, 10, 14, 15) a first pass asks every part
// for its vdoc counts (global statistics), adds them and writes them into
// the request text (GLOBAL_NB_DOCS, GLOBAL_FT), which the second pass runs
// on every part, so the relevances of all parts are those of one index.
//
// A composite of remote parts that keeps a list of index prefixes (the
// remote-server configuration lines, vix_index_open.h) runs once per
// prefix, in the list's order, on the part the line names, with the prefix
// written into the request text as INDEX_PREFIX; each run is collected on
// a slot of its own and the slots are merged like parts (the statistics
// pass, when there is one, runs over the prefixes too).
//
// A remote part gets the request text and a line feed over TCP and its
// answer is read with the bounds of vix_answer.h; a part that cannot be
// reached or answers badly gives an empty result, the others are merged. A
// remote index searched alone runs as the one part of a composite, so its
// answer lists from its first document and FROM applies once, here.
//
// Thread safety: everything belongs to the calling thread's search context
// and result; indexes are only read.
#ifndef MVIX_PROTO_VIX_DISPATCH_H
#define MVIX_PROTO_VIX_DISPATCH_H

#include <cstdint>
#include <cstdio>
#include <string>

struct vix;
struct vix_global_stats;
struct vix_protocol;
struct vix_protocol_parsed_obj;
struct vix_request;
struct vix_result;
struct vix_search_context;
struct vix_search_grammars;
struct vix_search_query;
struct vix_server_state;

// Fills request from parsed (the context's parsed request): PING, GETDOC
// and ISEARCH from the parsed flags, RELDOC's first query, else the
// "Top/query" node (read_vix_request). Returns 1 when the request can run,
// 0 when it cannot (refused options, a question index that does not open).
// REQUIRES: request is the context's request.
// shared_info is unused here (the request reads the index it runs on).
int dispatch_request_vix(vix_request* request, vix_protocol_parsed_obj* parsed, void* shared_info,
                         const vix_search_grammars* grammars, vix_search_context* context,
                         vix* index);

// The first query of a related-documents request (RELDOC): a BSEARCH for
// the document whose QUERY_FIELD holds QUERY, run through the request
// language into request, which also keeps the RELDOC entries for the second
// pass (vix_reldoc_query). Returns 1, or 0 when a value would
// not stay inside its place in the request text (a brace, backslash or
// control byte) or the query does not read; a query that does not parse
// raises code 0 "first query for RELDOC is not parsed\n".
int run_reldoc_vix(vix_request* request, vix_protocol_parsed_obj* parsed, void* shared_info,
                   const vix_search_grammars* grammars, vix_search_context* context, vix* index);

// The second pass of RELDOC, after its first query ran and was answered:
// when the first query found exactly one document, its boolean values in
// the request's boolean fields (at most each field's maximum, the ignored
// ones left out, values that would not stay inside their quotes skipped)
// become a BSEARCH for the other documents sharing them (SORT 25, the
// RELDOC's ranges and constraints, the first document excluded), run on
// index and answered into answer (replaced); with no value the answer is
// "NB_DOC=0\nOK\n". A second query that does not parse raises code 0
// "second query for RELDOC is not parsed\n" (answer "NB_DOC=0\nOK\n").
// Returns 1.
int vix_reldoc_query(std::string* answer, vix_result* result, vix_request* request,
                     vix_protocol* protocol, vix_search_context* context, vix* index);

// The in-process request loop on one thread: requests are read from the
// protocol object's file reader (file), run, collected and answered on out
// (held back while MORE asks to keep the connection). The concordance
// setting goes to every request. Returns the number of requests run.
uint32_t run_requests_vix(FILE* out, vix_protocol* protocol, FILE* file, void* qa_config,
                          vix* index, int32_t concordance);

// qa_config is the question-answering router (vis_router, qa_router.h)
// that prepares the questions of QASEARCH and CSEARCH requests; null: no
// question can be prepared (the answer lists no answer). On a composite or
// remote index every part answers a question in the part form and
// collecting merges the answers (question_merge.h); a composite that serves
// a list of index prefixes refuses questions (run_search_vix returns 0).
//
// The two steps of running. A null index means the context's current
// index; without one both return 0 at once. Return 1, or 0 when the local
// search failed.
int run_search_vix(vix_result* result, vix_request* request, vix* index, void* qa_config,
                   vix_server_state* server, vix_search_context* context);
int collect_search_vix(vix_result* result, vix_request* request, vix* index,
                       vix_server_state* server, vix_search_context* context);

// A remote index: the query server at host and port. Caller owns it (free
// with free_vix).
vix* new_remote_vix(const char* host, int32_t port);
// Opens a connection to the remote index and sends the request text with
// a line feed; the result keeps the connection until receive_remote_vix.
// Returns 1 when sent; 0 (no connection kept) otherwise.
int send_remote_vix(vix_result* result, vix_request* request, const vix* remote,
                    vix_server_state* server, vix_search_context* context);
// Reads the answer of the connection the result holds (vix_answer.h
// bounds), then closes it. Returns 1 for a complete answer; 0 (result
// empty) otherwise.
int receive_remote_vix(vix_result* result, vix_request* request, const vix* remote,
                       vix_server_state* server, vix_search_context* context);

// Global statistics.
void reset_vix_global_stats(vix_global_stats* stats);
// Stores value at i; the count becomes i + 1 when it was not above i.
void set_df_vix_global_stats(vix_global_stats* stats, uint32_t value, uint32_t i);
void set_total_vix_global_stats(vix_global_stats* stats, uint32_t total);
// Adds from to to, unless to already has values and their counts differ.
void add_vix_global_stats(vix_global_stats* to, const vix_global_stats* from);
// The vdoc count of every OR term of query on a local index and its vdoc
// total. Returns 1, or 0 after raising code 0 "ewrdsaf234sdflsadkfjwoe" for
// an index that is not local.
int compute_global_stats_vix(vix_global_stats* stats, const vix_search_query* query,
                             const vix* index, vix_search_context* context);

// Rewrite the query's request text after its verb. Return 1, or 0 after
// raising code 0 "werqerl;skfjaps32" (a text without a blank) or "query
// structure malformated" (an INDEX_PREFIX value without its closing quote).
int set_global_stats_vix_search_query(vix_search_query* query, const vix_global_stats* stats);
int set_index_prefix_vix_search_query(vix_search_query* query, const char* prefix);

#endif  // MVIX_PROTO_VIX_DISPATCH_H
