// vix_search_context: the private working set of one thread that reads and
// runs search requests: the parsed request of the request language, the
// parse states of the query languages, the request and result records,
// the result slots of a composite index, the heaps and free lists of the
// sorts, and the index opened for the current request. The compiled
// grammars of the query languages (vix_search_grammars) are shared
// read-only by every context.
//
// Opening indexes: a request may name an index (INDEX_PREFIX). The context
// never opens a path by itself: it asks the open function its owner
// installed (set_index_opener_vix_search_context), which may map the name
// to one of the indexes it serves or refuse it; without an opener every
// INDEX_PREFIX is refused. An index so opened belongs to the request and is
// released by end_request_vix_search_context.
//
// Dumps (DUMP_FIELD and DUMP_TERM of a boolean search) are written only
// when the owner names a folder (set_dump_folder_vix_search_context), each
// under a new unique name "vix_dump.XXXXXX" in that folder; an empty folder
// turns dumps off (the default).
//
// The work area of the question searches (with its fact-extraction record)
// and the query speller's context (with its holder and spelling) are made
// on first use only, so a context that runs only boolean and ranked
// requests on indexes without a query speller never makes them.
//
// Thread safety: a context belongs to one thread and is never locked; the
// grammars and the indexes it reads are shared read-only.
#ifndef MVIX_SEARCH_SEARCH_CONTEXT_H
#define MVIX_SEARCH_SEARCH_CONTEXT_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/constraint_languages.h"

struct bounded_heap;
struct d_string;
struct lei_context;
struct lei_options;
struct lei_result;
struct owning_heap;
struct plain_query_parser;
struct query_speller_context;
struct query_speller_holder;
struct query_spelling;
struct sort_item_list;
struct sort_merge_entry;
struct tlex;
struct ty;
struct ty_context;
struct regex_context;
struct vix;
struct vix_protocol_parsed_obj;
struct value_pairs;
struct vix_hit_table;
struct vix_request;
struct vix_qa_work;
struct vix_result;

// The compiled query languages and the request language, built once. The
// two constraint languages are built at their first use (through
// int_constraints_grammar and boolean_constraints_grammar): most requests
// carry no constraint, and a process that never meets one keeps neither.
struct vix_search_grammars {
  bsearch_query_grammar* bsearch;
  constraint_grammar* plain;
  mutable constraint_grammar* int_constraints;
  mutable constraint_grammar* boolean_constraints;
  mutable std::once_flag int_built, boolean_built;
  regex_context* request_regex;
  tlex* request_lexer;
  ty* request_parser;
};
// Null after a raise when a language does not compile. Free with
// free_vix_search_grammars (null ignored).
vix_search_grammars* new_vix_search_grammars();
void free_vix_search_grammars(vix_search_grammars* grammars);
// The int and boolean constraint languages, built at the first call (from
// any thread); null after the builder's raise when memory ran out, and in
// every later call.
const constraint_grammar* int_constraints_grammar(const vix_search_grammars* grammars);
const constraint_grammar* boolean_constraints_grammar(const vix_search_grammars* grammars);

// Opens the index named by a request for one request, or refuses it
// (null). The handle returned holds one reference that the context drops
// with free_vix when the request ends.
using vix_index_open_fn = vix* (*)(void* user, const char* prefix);

struct vix_search_context {
  // Why each request line read since the caller last emptied it was not
  // run (vix_protocol_diagnosis.h), in the order read; the request readers
  // append (end_request_vix_search_context keeps them), the loops that
  // answer requests answer these and empty it.
  std::vector<std::string> refused;
  vix_protocol_parsed_obj* parsed;
  ty_context* request_context;  // parse state of the request language
  std::vector<vix_result*> slots;
  bounded_heap* sort_heap;  // merges: entries by method
  // The boolean display's working state (bool_display.h): one top-N heap per
  // prefix, the term-to-slot map (MV_NONE where a term has no slot; only
  // the entries of the slots in use are set), the four columns of the slots
  // and the scratch of a patched document's boolean terms.
  std::vector<bounded_heap*> display_heaps;
  std::vector<uint32_t> display_slot_of;
  std::vector<uint32_t> display_terms;
  std::vector<uint32_t> display_counts;
  std::vector<uint32_t> display_prefixes;
  std::vector<uint32_t> display_values;
  std::vector<uint32_t> display_bterms;
  owning_heap* item_heap;  // boolean search: sort items
  sort_item_list* items;
  std::vector<sort_merge_entry>* merge_entries;
  std::string scratch[5];
  d_string* attribute;  // attribute texts of the request being read
  value_pairs* pairs;   // reset by the ranked search
  bsearch_query_expr_parser* bsearch_parser;
  plain_query_parser* plain_parser;
  boolean_constraints_expr_parser* boolean_parser;
  int_constraint_node_pool* int_pool;
  int_constraints_expr_parser* int_parser;
  // Made on first use.
  vix_hit_table* hit_table;  // the weighted ranked walk's (ranked_search.h)
  vix_qa_work* qa_work;
  // The trace switch of the questions' fact extraction, copied into the
  // work area's fact-extraction record when that is made.
  int32_t qa_fact_setting;
  query_speller_context* speller_context;
  const void* speller_source;  // the speller the context was made from
  query_speller_holder* speller_holder;
  query_spelling* spelling;
  vix_request* request;
  vix_result* result;
  vix* current_index;  // borrowed, or opened for the request
  int32_t index_opened;
  vix_index_open_fn open_index;
  void* open_user;
  std::string dump_folder;  // empty: no dumps
  // The grammars of the request being dispatched, and one context per part
  // of a composite index (made on first use, freed with the context).
  const vix_search_grammars* grammars;
  std::vector<vix_search_context*> part_contexts;
  // The question-answering router of a question request on a composite
  // index, kept from running it to merging its parts' answers.
  const void* qa_router;
};

// A context with every member made but the hit table, the question-search
// work area, the speller's and the current index. Null after raising the memory error.
vix_search_context* new_vix_search_context();
// Frees every member; the current index only when it was opened for a
// request. Null is ignored.
void free_vix_search_context(vix_search_context* context, int32_t owner);

void set_index_opener_vix_search_context(vix_search_context* context, vix_index_open_fn open,
                                         void* user);
void set_dump_folder_vix_search_context(vix_search_context* context, const char* folder);
// The index for prefix through the opener: the current index when one is
// at hand, else the opener's answer (kept as the current index until the
// request ends), else null.
vix* open_index_vix_search_context(vix_search_context* context, const char* prefix);
// Releases an index opened for the request and forgets the current index.
void end_request_vix_search_context(vix_search_context* context);

// The result slots with at least n entries: unchanged when there are
// already n or more; otherwise every old result is freed and n new empty
// ones replace them.
std::vector<vix_result*>& vix_context_resize_slots(vix_search_context* context, uint32_t n);

// The boolean display's heaps with at least n entries: unchanged when there
// are already n or more (the caller resizes them); otherwise every old heap
// is freed and n new empty heaps of the given capacity replace them. After
// the memory handler returned the array holds fewer than n heaps.
std::vector<bounded_heap*>& vix_context_resize_heaps(vix_search_context* context, uint32_t capacity,
                                                     uint32_t n);

// The context's table of pairs of doubles (result_set.h).
value_pairs* vix_context_value_pairs(vix_search_context* context);

// The hit table of the weighted ranked search: made at the first call,
// cleared and returned at later ones. Null after raising the memory error.
vix_hit_table* vix_context_hit_table(vix_search_context* context);

// The work area of the question searches, made on first use; null after
// raising the memory error.
vix_qa_work* vix_context_qa_work(vix_search_context* context);

// The fact-extraction record of the question searches (its result, its
// context and its options), made with the work area on first use; null
// after raising the memory error.
lei_result* vix_context_qa_fact_result(vix_search_context* context);
lei_context* vix_context_qa_fact_context(vix_search_context* context);
lei_options* vix_context_qa_fact_options(vix_search_context* context);
// Stores value in the context and, when the work area exists, in its
// fact-extraction record (non-zero: the questions' fact extraction keeps
// its trace texts). Makes nothing.
void vix_context_set_qa_fact_setting(vix_search_context* context, int32_t value);

// Sorts count records of size bytes each, in place, into ascending order of
// compare (negative, 0 or positive as the first record ranks below, with or
// above the second; qsort's convention). Not stable; allocates nothing.
void vix_sort_ints(void* records, uint32_t count, uint32_t size,
                   int (*compare)(const void*, const void*));

// Closes descriptor when it is not negative.
void vix_close_handle(int descriptor);

#endif  // MVIX_SEARCH_SEARCH_CONTEXT_H
