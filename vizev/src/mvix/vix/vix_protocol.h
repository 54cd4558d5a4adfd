// The search service's request language: the request lexer and parser, and
// the parsed request (`vix_protocol_parsed_obj`) that the grammar's
// callbacks fill.
//
// One request is one text, with no line end after its last token. The
// lexer and grammar texts (vix_protocol_text.h) are compiled once per
// service; each request is parsed into the service's one parsed request,
// which is reset before the parse. Ranked (FSEARCH), boolean (BSEARCH),
// question (QASEARCH) and term-list (ISEARCH) requests leave a tree whose
// request node is "Top/query" (ISEARCH: "Top/ISEARCH"); liveness (PING),
// document fetch (GETDOC), concept (CSEARCH) and related-documents (RELDOC)
// requests and the "MORE " prefix leave flags and values in the record.
//
// Bounds: parse_vix_protocol refuses a text longer than
// VIX_PROTOCOL_MAX_REQUEST bytes, a list (option, term, type block, field)
// chain deeper than VIX_PROTOCOL_MAX_DEPTH nodes and a request of more than
// VIX_PROTOCOL_MAX_NODES nodes, so the work and memory of one parse stay
// those of a small request (a text of 64 KiB made only of one-character
// list items takes about 20 MB and 75 ms; ordinary requests far less). A refused request leaves the
// record as a reset leaves it.
//
// Trust: the record holds what the peer wrote. INDEX_PREFIX (an option of
// the ranked and boolean searches and of RELDOC) names index files and the
// GETDOC address names a document; this code only parses them. Whoever
// dispatches a request must map INDEX_PREFIX to one of the indexes the
// service was configured with and serve GETDOC only for documents of those
// indexes, never open a path taken from a request. SESSION_KEY= is a
// credential kept verbatim in the request text and the "option" node:
// anything that logs or shows a request goes through
// redact_request_vix_protocol or dump_vix_protocol_parsed_obj, which hide
// its value.
//
// Thread safety: the lexer and parser are read-only once built and may be
// shared; a parsed request and its ty_context belong to one thread.
#ifndef MVIX_VIX_VIX_PROTOCOL_H
#define MVIX_VIX_VIX_PROTOCOL_H

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct d_int;
struct d_string;
struct d_strings;
struct named_tree;
struct regex_context;
struct tlex;
struct ty;
struct ty_context;

inline constexpr uint32_t VIX_PROTOCOL_MAX_REQUEST = 1u << 16;
inline constexpr uint32_t VIX_PROTOCOL_MAX_DEPTH = 256;
inline constexpr uint32_t VIX_PROTOCOL_MAX_NODES = 4096;

// A node built while a request is parsed. The grammar builds its lists from
// the end, so nodes are kept here and put into the tree once, where they
// finally hang, when the request node reaches the root.
struct vix_protocol_node {
  std::string name;
  // The first nb_attributes entries, in set order; the list only grows, so
  // a node reused by a later request keeps its strings' capacity.
  std::vector<std::pair<std::string, std::string>> attributes;
  uint32_t nb_attributes;
  std::vector<vix_protocol_node*> children;
  uint32_t height;  // 1 + the largest height of the children
  int32_t linked;   // 1 once linked under a parent
};

struct vix_protocol_parsed_obj {
  d_string* request;  // the last request that parsed (kept by a reset)
  // The request tree, root "Top" (tree_vix_protocol_parsed_obj): filled
  // from the request nodes (tops) when it is first asked for, so that a
  // reader of the nodes themselves (read_vix_request) spares filling it.
  mutable named_tree* tree_record;
  mutable int32_t tree_filled;                        // 1 once asked for since the last reset
  std::vector<const struct vix_protocol_node*> tops;  // the request nodes, in order
  d_string* doc_address;
  int32_t get_doc;
  d_string* terms;
  int32_t isearch;
  int32_t csearch;
  int32_t max_entities;        // 100000000 when not given
  int32_t max_concepts;        // 100000000 when not given
  int32_t concept_query_kind;  // 0 BQUERY, 1 SQUERY
  d_string* concept_query;
  d_strings* concept_set;
  int32_t reldoc;
  int32_t nb_bool_fields;
  d_strings* bool_field_names;
  d_strings* bool_field_fourth;
  d_strings* bool_field_third;
  d_int* bool_field_numbers;
  d_string* index_prefix;
  d_string* reldoc_query;
  d_string* reldoc_query_field;
  d_string* reldoc_constraints;
  d_strings* ignored_names;
  d_strings* ignored_values;
  int32_t reldoc_range[4];  // FROM, TO, FROMDATE, TODATE
  int32_t more;
  int32_t ping;
  // Nodes of the parse under way: the first nodes_used (0 after a reset).
  // Nodes are kept for the next request, which reuses them.
  std::deque<vix_protocol_node> nodes;
  size_t nodes_used;
};

// The record's request tree (root "Top" and the request's nodes under it),
// filled at the first call after a parse. The tree belongs to the record;
// a caller may change it, and a reader then reads it as changed.
named_tree* tree_vix_protocol_parsed_obj(const vix_protocol_parsed_obj* parsed);

// A record in its reset state (tree with the root "Top"). Null after the
// memory handler returned.
vix_protocol_parsed_obj* new_vix_protocol_parsed_obj();
void free_vix_protocol_parsed_obj(vix_protocol_parsed_obj* parsed);
// Empties the tree and every field but the request text; flags 0, concept
// maxima 100000000.
void reset_vix_protocol_parsed_obj(vix_protocol_parsed_obj* parsed);

// The request lexer built from the lexer table, or null when it does not
// compile. The caller releases it with free_tlex(lexer, 0).
tlex* vix_protocol_lexer_new(regex_context* context);
// The request grammar compiled over lexer with every callback bound, or
// null when it does not compile. The caller releases it with free_ty.
ty* vix_protocol_parser_new(tlex* lexer, regex_context* context);
// The request protocol object: nine pointer-sized slots, all empty, filled
// by its creator. Free with mem_free.
void** vix_protocol_base_new();

// Resets parsed and parses text with parser. Returns 1 and copies the text
// into the record's request text when the request is accepted; 0 when it is
// refused (longer than VIX_PROTOCOL_MAX_REQUEST, does not lex or parse, or
// exceeds the node bounds): the record is then reset again and the reason
// is in context (error_text_ty_context).
int parse_vix_protocol(vix_protocol_parsed_obj* parsed, const char* text, const ty* parser,
                       ty_context* context);

// The callbacks that the service binds (also bound by
// vix_protocol_parser_new). Items are the rule's right-hand values.
void* set_top_vix_protocol_parsed_obj(void* parsed, void** items, struct ty_lri* lri);
void* set_more_vix_protocol_parsed_obj(void* parsed, void** items, struct ty_lri* lri);
void* set_ping_vix_protocol_parsed_obj(void* parsed, void** items, struct ty_lri* lri);
void* set_get_doc_vix_protocol_parsed_obj(void* parsed, void** items, struct ty_lri* lri);

// A canonical text of the record for tests and logs: one line of flags, one
// line per set value of the simple forms, then the tree depth first in
// child order, one line per node: its path and its attributes sorted by key
// (KEY="value"). SESSION_KEY values are shown as "(hidden)".
void dump_vix_protocol_parsed_obj(std::string* out, const vix_protocol_parsed_obj* parsed);
// The request text with the value of every SESSION_KEY option replaced by
// "(hidden)", for logs: the key in any case, with blanks around '=', the
// value quoted (to its closing quote) or bare (to a blank, '&' or quote).
std::string redact_request_vix_protocol(const char* text);

#endif  // MVIX_VIX_VIX_PROTOCOL_H
