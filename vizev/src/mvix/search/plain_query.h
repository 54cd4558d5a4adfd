// The plain query language of ranked searches: words, quoted phrases and
// embedded boolean expressions (\( ... \), written without their outer
// parentheses, in the language of bsearch_query.h), each optionally marked
// required with "+" or excluded with "-". The grammar's callbacks sort the
// items into six lists; parse_plain_query turns them into alternatives:
// each plain item ANDed with every required item and the NOT of every
// excluded one, or, without a plain item, one alternative carrying the
// constraints alone (none when there are only excluded items).
//
// Wildcard and regular-expression words expand to the dictionary terms
// they match, at most BSEARCH_MAX_EXPANSIONS of them: a word that matches
// more refuses the query (too_many_expansions_message), and so does one
// that does not expand (expansion_failed_message). An
// embedded expression that does not parse refuses the whole query (its
// message is the boolean parser's).
//
// Thread safety: the grammar is read-only once built; a parse state belongs
// to one thread.
#ifndef MVIX_SEARCH_PLAIN_QUERY_H
#define MVIX_SEARCH_PLAIN_QUERY_H

#include <cstdint>
#include <string>
#include <vector>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/vix/vterm.h"

struct doc_filter;
struct ty_context;
struct vix;
struct vterm_table;

extern const char* const plain_query_lexer_text;
extern const char* const plain_query_grammar_text;

// One ranked alternative: a tree, its weight and its type group.
struct plain_query_alternative {
  VTERM* tree;
  double weight;
  uint32_t group;
};

struct plain_query_parser {
  ty_context* context;
  // The six lists of a parse: plain, required and excluded terms, then
  // plain, required and excluded expressions.
  std::vector<std::string> lists[6];
  std::vector<std::string> expanded[3];
  std::string message;  // why the last parse failed
  int32_t constrained;  // 1 when the last parse had required or excluded items
};

// Null after a raise when a text does not compile. Release with
// free_plain_query_grammar.
constraint_grammar* build_plain_query_grammar();
void free_plain_query_grammar(constraint_grammar* grammar);
plain_query_parser* new_plain_query_parser();
void free_plain_query_parser(plain_query_parser* state);

// Parses text and appends its alternatives (weight, group 0) to out, their
// nodes made in table over index, each with a copy of filter. *has_expressions
// becomes 1 when the text holds an embedded expression. Returns 1, or 0 when
// the text does not parse, an embedded expression does not parse or a word
// expands too far (out unchanged; state->message says why).
int parse_plain_query(const constraint_grammar* grammar, plain_query_parser* state,
                      const char* text, vterm_table* table, const doc_filter* filter, double weight,
                      const vix* index, const bsearch_query_grammar* bgrammar,
                      bsearch_query_expr_parser* bstate, std::vector<plain_query_alternative>* out,
                      int* has_expressions);

// A new AND node (VTERM_BOOL) numbered and appended in the query's table,
// which frees it. Operator nodes keep no document filter: the word and
// phrase nodes below them hold copies of the query's.
VTERM* new_and_vterm(vterm_table* table);

// Normalises each term; a wildcard or regular expression becomes the
// dictionary terms it matches (possibly none). Returns 1, or 0 (message in
// state) when one matches more than BSEARCH_MAX_EXPANSIONS terms.
int expand_plain_terms(const std::vector<std::string>& terms, std::vector<std::string>* out,
                       const vix* index, plain_query_parser* state);

#endif  // MVIX_SEARCH_PLAIN_QUERY_H
