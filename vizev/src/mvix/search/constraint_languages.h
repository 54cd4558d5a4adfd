// The two constraint languages of search requests.
//
// INTCONSTR: bounds on a document's integer fields, e.g.
// (AND, _rank:[3:], (OR, _year:2020, _year:[:1999]), (NOT, _kind:2)). A
// text becomes a tree of int_constraint_node records taken from a pool of
// the search context; the document filter evaluates it per document
// (match_int_constraints). A term on an integer field the index does not
// have never matches.
//
// BLNCONSTR: a formula over a document's boolean values, e.g.
// (AND, _kw="a", (OR, _kw="b", _kw:^c^), (NOT, _kw="d")), compiled straight
// into the document filter in conjunctive form: groups of alternative
// boolean term ids (every group needs one) and excluded ids.
//
// Both are lexer rule texts and grammars compiled once by the grammar
// engine and shared; each thread parses with its own parse state. Operators
// nest at most CONSTRAINT_MAX_DEPTH deep (deeper texts do not parse, with
// the message "constraint nested too deeply" in the parse context); every
// walk over a tree uses an explicit stack.
//
// Thread safety: grammars are read-only once built; a parse state and its
// pool belong to one thread.
#ifndef MVIX_SEARCH_CONSTRAINT_LANGUAGES_H
#define MVIX_SEARCH_CONSTRAINT_LANGUAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "mvix/search/search_grammar.h"

struct doc_filter;
struct ty_context;
struct vix;
struct vix_fields;

inline constexpr uint32_t CONSTRAINT_MAX_DEPTH = 64;

extern const char* const int_constraints_lexer_text;
extern const char* const int_constraints_grammar_text;
extern const char* const boolean_constraints_lexer_text;
extern const char* const boolean_constraints_grammar_text;

struct int_constraint_node_pool;

enum : uint32_t {
  INT_CONSTRAINT_TERM = 0,  // also a list not yet typed
  INT_CONSTRAINT_AND = 1,
  INT_CONSTRAINT_OR = 2,
  INT_CONSTRAINT_NOT = 3,
};

struct int_constraint_node {
  int_constraint_node_pool* owner;
  uint32_t kind;
  std::vector<int_constraint_node*> children;
  uint32_t column;  // MV_NONE: unknown field
  uint32_t has_min, min;
  uint32_t has_max, max;
  uint32_t height;  // operator nesting below the node, while parsing
};

struct int_constraint_node_pool {
  std::vector<int_constraint_node*> free_nodes;
};

int_constraint_node_pool* new_int_constraint_node_pool();
void free_int_constraint_node_pool(int_constraint_node_pool* pool);
// A node from the pool (or a new one) owned by it: kind 0, column MV_NONE.
int_constraint_node* take_int_constraint_node(int_constraint_node_pool* pool);
// Gives node (and, with recursive, its whole tree) back to pool, or to its
// owner's pool when pool is null. Nothing for a null node or one without
// an owner.
void release_int_constraint_tree(int_constraint_node_pool* pool, int_constraint_node* node,
                                 int recursive);
// A deep copy whose nodes come from the original's pool.
int_constraint_node* copy_int_constraint_tree(const int_constraint_node* node);
// 1 when document doc of index satisfies the tree, else 0. A term whose
// column is not an integer field of the index fails.
int match_int_constraints(const int_constraint_node* node, uint32_t doc, const vix* index);

using constraint_grammar = search_grammar;
// Null after a raise when a text does not compile.
constraint_grammar* build_int_constraints_grammar();
constraint_grammar* build_boolean_constraints_grammar();
void free_int_constraints_grammar(constraint_grammar* grammar);
void free_boolean_constraints_grammar(constraint_grammar* grammar);

struct int_constraints_expr_parser {
  int_constraint_node_pool* pool;
  ty_context* context;
  std::vector<int_constraint_node*> taken;
  int_constraint_node* result;
  const vix_fields* fields;
};
// A parse state over pool (not owned).
int_constraints_expr_parser* new_int_constraints_expr_parser(int_constraint_node_pool* pool);
void free_int_constraints_expr_parser(int_constraints_expr_parser* state);
// The tree of text, owned by the caller (release_int_constraint_tree), or
// null when the text does not parse: every node taken is then back in the
// pool and the message is in state->context.
int_constraint_node* parse_int_constraints_expr(const constraint_grammar* grammar,
                                                int_constraints_expr_parser* state,
                                                const char* text, const vix_fields* fields);

struct boolean_constraint_node {
  uint32_t kind;  // 0 list not yet typed, 1 term, 2 NOT, 3 OR, 4 AND
  uint32_t term;
  std::vector<boolean_constraint_node*> children;
};

struct boolean_constraints_expr_parser {
  ty_context* context;
  std::vector<boolean_constraint_node*> taken;
  std::vector<boolean_constraint_node*> free_nodes;
  std::string value;
  std::string bterm;
  const vix* index;
  boolean_constraint_node* result;
};
boolean_constraints_expr_parser* new_boolean_constraints_expr_parser();
void free_boolean_constraints_expr_parser(boolean_constraints_expr_parser* state);
// Empties the filter's constraint and excluded terms, parses text and, when
// it parses, compiles it into the filter. Returns 1, or 0 when the text
// does not parse (the filter then holds no constraint).
int parse_boolean_constraints_expr(const constraint_grammar* grammar,
                                   boolean_constraints_expr_parser* state, const char* text,
                                   doc_filter* filter, const vix* index);

#endif  // MVIX_SEARCH_CONSTRAINT_LANGUAGES_H
