// The boolean query language of BSEARCH requests: terms between carets or
// double quotes, fielded terms (_field:"text"), boolean field values
// (_field="value"), wildcard ("ab*") and regular-expression ("^...")
// terms, combined by the operators (AND, ...), (OR, ...), (NOT, x),
// (MIN_n, ...), (MINOC_n, ...), (DIST_n, ...), (NOTDIST_n, ...), (ORD, ...),
// (ORDDIST_n, ...), (START_n, ...), (END_n, ...), (SENT, ...), (NOTSENT,
// ...), (PAR, ...), (NOTPAR, ...) and (NOTIN, x, y).
//
// The lexer rules and the grammar are texts compiled once by the grammar
// engine (build_bsearch_query_grammar); its callbacks build the query's
// VTERM nodes directly: every term a word or phrase (vterm_word.h), every
// operator a VTERM_BOOL (vterm_bool.h). Each node gets a copy of the
// query's document filter as it stands when the node is made.
//
// Limits: operators nest at most BSEARCH_MAX_DEPTH deep, a query holds at
// most BSEARCH_MAX_NODES nodes, and a wildcard or regular expression
// expands to at most BSEARCH_MAX_EXPANSIONS dictionary terms: a query over
// a limit does not parse and the parse context holds the message ("query
// nested too deeply", "query has too many terms", or the one
// too_many_expansions_message gives). A regular expression that does not compile or
// costs too much (wildcard_expander.h) refuses the query likewise, with the
// message expansion_failed_message gives.
//
// Thread safety: a built grammar is read-only and shared; each thread
// parses with its own bsearch_query_expr_parser.
#ifndef MVIX_SEARCH_BSEARCH_QUERY_H
#define MVIX_SEARCH_BSEARCH_QUERY_H

#include <cstdint>
#include <string>
#include <vector>

#include "mvix/search/search_grammar.h"
#include "mvix/vix/vterm.h"

struct doc_filter;
struct ty_context;
struct vix;
struct vix_search_query;

inline constexpr uint32_t BSEARCH_MAX_DEPTH = 64;
inline constexpr uint32_t BSEARCH_MAX_NODES = 10000;
inline constexpr uint32_t BSEARCH_MAX_EXPANSIONS = 50;

// Why a query is refused whose word (a wildcard or regular expression, as
// written) matches more than BSEARCH_MAX_EXPANSIONS dictionary terms.
std::string too_many_expansions_message(const std::string& word);
// Why a query is refused whose word (as written) does not expand: `reason`
// is the expander's (a pattern that does not compile, an expansion too
// costly).
std::string expansion_failed_message(const std::string& word, const std::string& reason);

extern const char* const bsearch_query_lexer_text;
extern const char* const bsearch_query_grammar_text;

// The nodes of one query, numbered by their position.
struct vterm_table {
  vterm_list list;
};
vterm_table* new_vterm_table();
void free_vterm_table(vterm_table* table, int32_t owner);
// Empties the table (count 0); its nodes are kept aside for the next
// query's (recycle_vterm_list).
void reset_vterm_table(vterm_table* table);
// The node numbered number, or null.
VTERM* get_vterm_table(const vterm_table* table, uint32_t number);

using bsearch_query_grammar = search_grammar;
// The compiled lexer and grammar with their callbacks bound. Null after a
// raise when a text does not compile. Release with free_bsearch_query_grammar.
bsearch_query_grammar* build_bsearch_query_grammar();
void free_bsearch_query_grammar(bsearch_query_grammar* grammar);

struct bsearch_query_expr_parser {
  ty_context* context;
  std::string term;                     // normalised term
  std::string bterm;                    // built boolean term
  std::vector<std::string> expansions;  // terms a wildcard expands to
  std::vector<uint32_t> heights;        // per node number: operator nesting
};
bsearch_query_expr_parser* new_bsearch_query_expr_parser();
void free_bsearch_query_expr_parser(bsearch_query_expr_parser* state);

// Parses text into nodes of table over index, each term with a copy of
// filter (null: accept everything). Returns the root node, or null when
// the text does not lex or parse or breaks a limit: the message is then in
// state->context (error_message_ty_context). Nodes made before a failure
// stay in the table until it is reset.
VTERM* parse_bsearch_expr(const bsearch_query_grammar* grammar, bsearch_query_expr_parser* state,
                          const char* text, vterm_table* table, const doc_filter* filter,
                          const vix* index);

// parse_bsearch_expr over the query's term table with its document filter;
// on success the root's number becomes the query's BSEARCH root and the
// result is 1, else 0 with the root unchanged (the message in
// state->context).
int parse_bsearch_query(const bsearch_query_grammar* grammar, bsearch_query_expr_parser* state,
                        const char* text, vix_search_query* query, const vix* index);

// The normalised form of a TERM as lexed; *regex is 1 for a regular
// expression or a wildcard (then out is a PCRE2 pattern), else 0.
void normalize_bsearch_term(std::string* out, const char* text, int* regex);

#endif  // MVIX_SEARCH_BSEARCH_QUERY_H
