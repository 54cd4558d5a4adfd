// vix_request and vix_search_query: one parsed FSEARCH or BSEARCH request
// with its options, its query terms as VTERM nodes and its document
// filter, as the boolean search (sort_methods.h) and the ranked and
// distributed searches read it; read from the parse tree of the request
// language (vix_protocol.h) by set_options_vix_search_query.
//
// Reading needs an index for some nodes (boolean terms, fields, query
// terms). It is the caller's index, the search context's current one, or
// one opened on demand for the request's INDEX_PREFIX through the open
// function the context's owner installed (search_context.h): a request
// never opens a path by itself. When no index can be had, reading stops:
// the request reads as accepted with the options read so far and finds
// nothing.
//
// Relevance weights (REL) that sum to 0 give cosine 1 and the other four 0.
// GLOBAL_FT is read as numbers separated by commas up to the first other
// character. Numbers are read as the 32-bit values the request language
// keeps (a TO beyond the documents keeps them all).
//
// Thread safety: a request belongs to one search context and one thread.
#ifndef MVIX_SEARCH_SEARCH_REQUEST_H
#define MVIX_SEARCH_SEARCH_REQUEST_H

#include <cstdint>
#include <string>
#include <vector>

#include "mvix/search/question_search.h"

struct doc_filter;
struct named_node;
struct named_tree;
struct vix;
struct vix_search_context;
struct vix_search_grammars;
struct vix_protocol_parsed_obj;
struct vterm_table;

enum : uint32_t {
  VIX_QUERY_UNKNOWN = 0,
  VIX_QUERY_FSEARCH = 1,
  VIX_QUERY_BSEARCH = 2,
};

enum : uint32_t {
  VIX_REL_COSINE = 0,
  VIX_REL_PROXIMITY = 1,
  VIX_REL_POSITION = 2,
  VIX_REL_DENSITY = 3,
  VIX_REL_FRESHNESS = 4,
};

// Concordance settings in order: line width, words before, words after,
// lines per document (sentence mode), lines per document (line mode),
// lines per query sequence, display mode.
inline constexpr int32_t VIX_CCD_DEFAULTS[7] = {72, 3, 5, 3, 9, 4, 1};

struct vix_ccd_trie;

struct vix_search_query {
  uint32_t type;     // VIX_QUERY_*
  int32_t internal;  // 1 for "_FSEARCH" / "_BSEARCH"
  doc_filter* filter;
  vterm_table* terms;
  uint32_t or_count;
  std::vector<uint32_t> or_terms;  // node numbers in the term table
  std::vector<float> weights;      // per OR term
  std::vector<uint32_t> groups;    // per OR term
  uint32_t group_count;
  uint32_t root;  // BSEARCH root node, 100000000 when none
  uint32_t from, to, sort;
  std::string stfd;
  int32_t blndisp;
  uint32_t maxbln;
  std::vector<std::string> blnrtn;
  std::vector<int32_t> blnsort;
  std::vector<float> blnfbal;
  std::string request_text;
  int32_t ping;
  std::vector<uint32_t> ccd_term_ids;
  vix_ccd_trie* ccd_trie;  // the sequences of the concordance lines, once loaded
  int32_t getdoc;
  std::string getdoc_url;
  std::string query_text;
  uint32_t lang;
  std::string queried_fields;  // one byte per field number, '1' when named
  int32_t want_ccd;
  int32_t constrained;
  uint32_t time_sampling;  // 2 TIMESAMPLING, 1 TIMESAMPLINGBYDAY, 0 none
  int32_t isearch;
  std::string isearch_terms;
  uint32_t concept_return;  // 100000000 when none
  uint32_t nb_concept_return;
  float rel[5];
  int32_t rel_display;
  int32_t has_field_weights;
  std::vector<float> field_weights;  // by field number
  std::string session_key;
  uint32_t global_ft_count;
  std::vector<uint32_t> global_ft;
  uint32_t global_nb_docs;
  std::string dump_field, dump_term;
  std::string index_prefix;
  int32_t ccd[7];  // VIX_CCD_DEFAULTS order
  std::string clustering_field;
  int32_t reldoc;
  // The first query of a related-documents request: its boolean-field
  // entries (field, maximum, operator, query field), the boolean values to
  // ignore ("name:value"), and what the second query is built from.
  std::vector<std::string> reldoc_fields;
  std::vector<uint32_t> reldoc_maxima;
  std::vector<std::string> reldoc_operators;
  std::vector<std::string> reldoc_query_fields;
  std::vector<std::string> reldoc_ignored;
  std::string reldoc_prefix, reldoc_query, reldoc_query_field, reldoc_constraints;
  uint32_t reldoc_range[4];  // FROM, TO, FROMDATE, TODATE
};

enum : int32_t {
  VIX_REQUEST_SEARCH = 0,    // FSEARCH, BSEARCH
  VIX_REQUEST_QUESTION = 1,  // QASEARCH, CSEARCH
};

struct qasearch_params;

struct vix_request {
  vix_search_query* query;
  int32_t kind;  // VIX_REQUEST_*
  int32_t keep_connection;
  qasearch_params* qa;  // QASEARCH and CSEARCH (question_search.h)
  vix_csearch_limits csearch;
};

// Null after raising the memory error. Caller owns the result.
vix_request* new_vix_request();
void free_vix_request(vix_request* request, int32_t owner);
// Resets the query, the question parameters and the concept-search
// limits; kind and keep-connection 0.
void reset_vix_request(vix_request* request);

vix_search_query* new_vix_search_query();
void free_vix_search_query(vix_search_query* query, int32_t owner);
// The state after a reset: TO 10, CONCEPT_RETURN 100000000, concordance
// defaults; SORT, MAXBLN, GLOBAL_NB_DOCS and REL_DISPLAY kept; the term
// table and the filter emptied.
void reset_vix_search_query(vix_search_query* query);

// Groups of a marked query nest at most this deep.
inline constexpr uint32_t VIX_MAX_GROUP_DEPTH = 64;

// Builds the boolean node (new_vterm_bool) from a group of the marked query
// syntax written between two delimiters: the first character gives the
// operator ("|" OR, "&" AND, "!" NOT; another leaves it), the last
// character is dropped, and every term of the text between (split by
// split_marked_query) becomes a child of its kind (marked_term_vix), each
// word and phrase with a copy of the query's document filter. 1 when there
// was at least one term and every term was built, else 0. depth counts the
// groups around this one.
int init_vterm_from_text(VTERM* node, const char* text, vix_search_query* query, const vix* index,
                         uint32_t depth = 0);
// One term of a marked query of that type (MARKED_TERM_*): a word, a
// phrase, or a group through init_vterm_from_text, in the query's term
// table; null when it cannot be built (a group nested past
// VIX_MAX_GROUP_DEPTH, an empty group).
VTERM* marked_term_vix(vix_search_query* query, const vix* index, const std::string& text,
                       int32_t type, uint32_t depth);

// A message of the search engine (printf-style) raised with code 0 through
// the error handler, which writes it to the error output (the tools' and
// servers' handlers) or records it.
void report_error_vix(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads the children of the request node ("Top/query") into query. index
// may be null (see the overview). Returns 1 when the request can run, 0
// when it is refused: a query, constraint or field-weight text that does
// not read, a marked query that does not split or a term that cannot be
// built, BLNRTN and BLNSORT counts that differ, TO below FROM, or a
// maximum distance without a location (warning code 1 "Missing location for
// geographical search"). A field-weight item without ":" raises warning
// code 1 "wrong field weight format".
int set_options_vix_search_query(vix_search_query* query, const named_node* node,
                                 const named_tree* tree, const vix_search_grammars* grammars,
                                 vix_search_context* context, vix* index);
// Adds the BTERM value of node and of its BTERM descendants, each when the
// index's dictionary knows it, to the filter's required boolean terms.
void set_bterm_vix_search_query(vix_search_query* query, const named_node* node,
                                const named_tree* tree, const vix* index);
// Appends the term ids of every OR term (FSEARCH) or of the BSEARCH root to
// the concordance term ids, each sequence ended by 100000000, when the index
// has a concordance.
void collect_term_ids_vix_search_query(vix_search_query* query, const vix* index);
// Three blanks per level, "(VIX_SEARCH_QUERY)(%p)\n", then the type and the
// OR terms (FSEARCH) or the root (BSEARCH) dumped one level deeper.
void dump_vix_search_query(const vix_search_query* query, const vix* index, std::string* out,
                           int level);
// Prefixes the request text with "_" unless it starts with one; internal 1.
void mark_internal_vix_search_query(vix_search_query* query);

// Reads the parsed request of the context (its "Top/query" node) into the
// context's request: the verb gives the type and the internal flag, the
// children the options (set_options_vix_search_query). A QASEARCH reads
// its question parameters (read_qasearch_vix), a CSEARCH its concept
// search (set_csearch_vix_request); both make the request kind 1.
// Liveness, document, term-list and related-documents requests are not
// searches and read as 0 (their dispatcher answers them from the parsed
// request). An index opened for an earlier request is released first.
// Returns 1 when the request can run; on 0 the request and the index
// opened for it are released again, so nothing of it stays in the context.
int read_vix_request(vix_search_context* context, const vix_search_grammars* grammars, vix* index);

#endif  // MVIX_SEARCH_SEARCH_REQUEST_H
