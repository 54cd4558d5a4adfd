/*
 * Parses the two constraint languages and applies what they say: integer bounds become a node tree
 * that is walked per document, while a boolean formula is flattened into term ids in a doc_filter
 * and its nodes are recycled at once. In both, the grammar engine calls the bound callbacks
 * bottom-up as rules are reduced, and an accept callback stores the root in the parse state. The
 * state also records each node taken during a parse, so that a failed text loses none. Integer
 * trees belong to the caller and go back to a pool by release; their nodes are never deleted
 * singly.
 */
#include "mvix/search/constraint_languages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "mvix/search/doc_filter.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"

// clang-format off
const char* const int_constraints_lexer_text = R"LEX([0,"_","UNDERSCORE",1]
[0,"(","LPAREN",0]
[0,")","RPAREN",0]
[0,",","COMMA",0]
[0,":","COLON",0]
[0,"[","LSQUARE",0]
[0,"]","RSQUARE",0]
[0,"AND","AND",0]
[0,"OR","OR",0]
[0,"NOT","NOT",0]
[0,/[0-9]+/,"NUMBER",0]
[0,/[ \t\n\r]+/,"__ignore",0]
[1,/[^: \t\n\r]+/,"FIELD",0]
[1,/[ \t\n\r]+/,"__ignore",1]
)LEX";

// The names in braces tie each rule to a callback in kIntBindings, so both must change together. A
// callback finds its parts by position in the rule, so adding or moving a symbol shifts the a[]
// indexes it reads. Lists carry their leading comma, which makes (OR, _x:1) with a single child
// valid, and NOT takes a bare term only.
const char* const int_constraints_grammar_text = R"GRAM(#ROOT ::= expr
expr ::= term
expr ::= LPAREN AND expr_list RPAREN {set_unknown_to_and_expr_callback_int_constraints_expr_parser}
expr ::= LPAREN OR expr_list RPAREN {set_unknown_to_or_expr_callback_int_constraints_expr_parser}
expr ::= LPAREN NOT COMMA term RPAREN {new_not_expr_callback_int_constraints_expr_parser}
expr_list ::= COMMA expr {new_unknown_callback_int_constraints_expr_parser}
expr_list ::= expr_list COMMA expr {add_child_callback_int_constraints_expr_parser}
term ::= UNDERSCORE FIELD COLON NUMBER {new_equals_term_callback_int_constraints_expr_parser}
term ::= UNDERSCORE FIELD COLON LSQUARE NUMBER COLON RSQUARE {new_min_term_callback_int_constraints_expr_parser}
term ::= UNDERSCORE FIELD COLON LSQUARE COLON NUMBER RSQUARE {new_max_term_callback_int_constraints_expr_parser}
term ::= UNDERSCORE FIELD COLON LSQUARE NUMBER COLON NUMBER RSQUARE {new_range_term_callback_int_constraints_expr_parser}
)GRAM";

// Each row gives the lexer state it applies in, the pattern, the token name and the state that
// follows. A "^" or a quote moves to a state of its own where only TERM matches, so blanks, commas
// and words like AND inside a value stay part of it. TERM needs at least one character, so an
// empty value does not parse. A quote may stand bare between carets, and a caret between quotes; a
// backslash or brace must be escaped in both.
const char* const boolean_constraints_lexer_text = R"LEX([0,"^","CARET",1]
[0,"\"","QUOTE",3]
[0,"_","UNDERSCORE",5]
[0,"(","LPAREN",0]
[0,")","RPAREN",0]
[0,",","COMMA",0]
[0,":","COLON",0]
[0,"=","EQUALS",0]
[0,"AND","AND",0]
[0,"OR","OR",0]
[0,"NOT","NOT",0]
[0,/[ \t\n\r]+/,"__ignore",0]
[1,/(?:[^\\\^{}]|(?:\\[\\\^"{}*]))+/,"TERM",2]
[2,"^","CARET",0]
[3,/(?:[^\\"{}]|(?:\\[\\\^"{}*]))+/,"TERM",4]
[4,"\"","QUOTE",0]
[5,/[^:= \t\n\r]+/,"FIELD",0]
[5,/[ \t\n\r]+/,"__ignore",5]
)LEX";

// The shape is limited on purpose of the filter's form: OR holds terms only, NOT holds one term,
// and AND holds terms, NOTs and ORs but no other AND. Nesting is therefore bounded by the grammar
// itself, and compile needs no recursion.
const char* const boolean_constraints_grammar_text = R"GRAM(#ROOT ::= expr
expr ::= term
expr ::= not_expr
expr ::= or_expr
expr ::= and_expr
term ::= UNDERSCORE FIELD colon_or_equals CARET TERM CARET {new_term_callback_boolean_constraints_expr_parser}
term ::= UNDERSCORE FIELD colon_or_equals QUOTE TERM QUOTE {new_term_callback_boolean_constraints_expr_parser}
not_expr ::= LPAREN NOT COMMA term RPAREN {new_not_expr_callback_boolean_constraints_expr_parser}
or_expr ::= LPAREN OR term_list RPAREN {set_unknown_to_or_expr_callback_boolean_constraints_expr_parser}
term_list ::= COMMA term {new_unknown_callback_boolean_constraints_expr_parser}
term_list ::= term_list COMMA term {add_child_callback_boolean_constraints_expr_parser}
and_expr ::= LPAREN AND and_expr_child_list RPAREN {set_unknown_to_and_expr_callback_boolean_constraints_expr_parser}
and_expr_child_list ::= COMMA and_expr_child {new_unknown_callback_boolean_constraints_expr_parser}
and_expr_child_list ::= and_expr_child_list COMMA and_expr_child {add_child_callback_boolean_constraints_expr_parser}
and_expr_child ::= term
and_expr_child ::= not_expr
and_expr_child ::= or_expr
colon_or_equals ::= COLON
colon_or_equals ::= EQUALS
)GRAM";
// clang-format on

namespace {

// A null item reads as empty text, so callers can use the result as a C string without a check.
const char* text(void* item) {
  return item == nullptr ? "" : terminal_text_ty(static_cast<const tlex_token*>(item));
}

// Saturates instead of wrapping: 4294967296 becomes 4294967295, as does a number too long for
// strtoull.
uint32_t number(void* item) {
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise be taken for one of this number.
  errno = 0;
  const unsigned long long v = std::strtoull(text(item), nullptr, 10);
  return errno != 0 || v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// ---- INTCONSTR ----

int_constraints_expr_parser* istate(void* data) {
  return static_cast<int_constraints_expr_parser*>(data);
}
int_constraint_node* inode(void* item) { return static_cast<int_constraint_node*>(item); }

// Nodes for the integer tree must be taken through here during a parse: one missing from taken
// would not return to the pool when the text fails.
int_constraint_node* take(int_constraints_expr_parser* s) {
  int_constraint_node* n = take_int_constraint_node(s->pool);
  s->taken.push_back(n);
  return n;
}

int_constraint_node* term(void* data, void* field) {
  int_constraints_expr_parser* s = istate(data);
  int_constraint_node* n = take(s);
  // An unknown field is no parse error: the term keeps MV_NONE as its column and fails later, when
  // a document is matched.
  n->column = s->fields != nullptr ? int_field_id_vix(text(field), s->fields) : MV_NONE;
  return n;
}

void* i_equals(void* data, void** a, ty_lri*) {
  int_constraint_node* n = term(data, a[1]);
  // Equality is a range with both ends the same, so matching needs no separate case: _year:2020
  // gives min 2020 and max 2020.
  n->has_min = n->has_max = 1;
  n->min = n->max = number(a[3]);
  return n;
}
void* i_min(void* data, void** a, ty_lri*) {
  int_constraint_node* n = term(data, a[1]);
  n->has_min = 1;
  // For _rank:[3:] the parts are "_", field, ":", "[", number, ":", "]", which puts the number at
  // a[4]. In the max form the colon comes first and the number is at a[5].
  n->min = number(a[4]);
  return n;
}
void* i_max(void* data, void** a, ty_lri*) {
  int_constraint_node* n = term(data, a[1]);
  n->has_max = 1;
  n->max = number(a[5]);
  return n;
}
void* i_range(void* data, void** a, ty_lri*) {
  int_constraint_node* n = term(data, a[1]);
  n->has_min = n->has_max = 1;
  // The ends are not compared: [5:3] parses, and no value passes it.
  n->min = number(a[4]);
  n->max = number(a[6]);
  return n;
}

// Links child under parent and keeps the parent's height as the longest chain of operators below
// it. A refusal makes the callback return null; both nodes stay in the state's taken list and are
// given back when the parse fails.
int i_adopt(int_constraint_node* parent, int_constraint_node* child) {
  if (parent == nullptr || child == nullptr) {
    abort_parse_ty("constraint is incomplete");
    return 0;
  }
  // A term has height 0 and an operator around it height 1. A child of height 63 is accepted and
  // makes its parent 64; a child of height 64 is refused.
  if (child->height + 1 > CONSTRAINT_MAX_DEPTH) {
    abort_parse_ty("constraint nested too deeply");
    return 0;
  }
  parent->children.push_back(child);
  parent->height = std::max(parent->height, child->height + 1);
  return 1;
}

void* i_not(void* data, void** a, ty_lri*) {
  int_constraint_node* n = take(istate(data));
  n->kind = INT_CONSTRAINT_NOT;
  return i_adopt(n, inode(a[3])) ? n : nullptr;
}
// The first child opens the list before its operator is known to the callback, so the node stays
// untyped until the closing parenthesis is reduced and i_set gives it its kind.
void* i_unknown(void* data, void** a, ty_lri*) {
  int_constraint_node* n = take(istate(data));
  return i_adopt(n, inode(a[1])) ? n : nullptr;
}
void* i_add(void*, void** a, ty_lri*) { return i_adopt(inode(a[0]), inode(a[2])) ? a[0] : nullptr; }
void* i_set(void* list, uint32_t kind) {
  if (list == nullptr) {
    abort_parse_ty("constraint is incomplete");
    return nullptr;
  }
  // The list node itself becomes the operator, so a list adds no level of its own to the height.
  inode(list)->kind = kind;
  return list;
}
void* i_and(void*, void** a, ty_lri*) { return i_set(a[2], INT_CONSTRAINT_AND); }
void* i_or(void*, void** a, ty_lri*) { return i_set(a[2], INT_CONSTRAINT_OR); }
void i_accept(void* data, void** a) { istate(data)->result = inode(a[0]); }

// Pairs the callback names written in the grammar text with functions; i_accept is not here
// because it is passed to the builder separately.
const search_grammar_binding kIntBindings[] = {
    {"set_unknown_to_and_expr_callback_int_constraints_expr_parser", i_and},
    {"set_unknown_to_or_expr_callback_int_constraints_expr_parser", i_or},
    {"new_not_expr_callback_int_constraints_expr_parser", i_not},
    {"new_unknown_callback_int_constraints_expr_parser", i_unknown},
    {"add_child_callback_int_constraints_expr_parser", i_add},
    {"new_equals_term_callback_int_constraints_expr_parser", i_equals},
    {"new_min_term_callback_int_constraints_expr_parser", i_min},
    {"new_max_term_callback_int_constraints_expr_parser", i_max},
    {"new_range_term_callback_int_constraints_expr_parser", i_range},
};

void reset_node(int_constraint_node* n) {
  // A null owner marks a node as lying in a pool, which is how release and copy recognize one that
  // is not in use.
  n->owner = nullptr;
  n->kind = INT_CONSTRAINT_TERM;
  // Clearing drops the links but keeps the vector's storage for the node's next use.
  n->children.clear();
  n->column = MV_NONE;
  n->has_min = n->min = n->has_max = n->max = 0;
  n->height = 0;
}

// ---- BLNCONSTR ----

boolean_constraints_expr_parser* bstate(void* data) {
  return static_cast<boolean_constraints_expr_parser*>(data);
}
boolean_constraint_node* bnode(void* item) { return static_cast<boolean_constraint_node*>(item); }

// Reuses a node of an earlier parse when there is one. The fields are set for both cases, since a
// recycled node still holds its old kind, term and children.
boolean_constraint_node* btake(boolean_constraints_expr_parser* s) {
  boolean_constraint_node* n = nullptr;
  if (!s->free_nodes.empty()) {
    n = s->free_nodes.back();
    s->free_nodes.pop_back();
  } else {
    n = new boolean_constraint_node{};
  }
  n->kind = 0;
  n->term = MV_NONE;
  n->children.clear();
  s->taken.push_back(n);
  return n;
}

void* b_term(void* data, void** a, ty_lri*) {
  boolean_constraints_expr_parser* s = bstate(data);
  s->value.clear();
  for (const char* p = text(a[4]); *p != '\0'; ++p) {
    // Drops the backslash and keeps the character after it, so a\^b becomes a^b. The break stops
    // at a backslash that ends the text; without it the loop's own step would pass the terminator.
    if (*p == '\\' && *++p == '\0') break;
    s->value.push_back(*p);
  }
  boolean_constraint_node* n = btake(s);
  n->kind = 1;
  // A value that gives no term, or a state without an index or dictionary, leaves MV_NONE in the
  // node, and the text still parses.
  if (make_xybt_term_vix(s->bterm, text(a[1]), s->value.c_str()) && s->index != nullptr &&
      s->index->dict != nullptr)
    n->term = lookup_vix_alph(s->index->dict, s->bterm.data(), 0, 0, 0, nullptr);
  return n;
}
void* b_with_child(void* data, void* child, uint32_t kind) {
  if (child == nullptr) {
    abort_parse_ty("constraint is incomplete");
    return nullptr;
  }
  boolean_constraint_node* n = btake(bstate(data));
  n->kind = kind;
  n->children.push_back(bnode(child));
  return n;
}
void* b_not(void* data, void** a, ty_lri*) { return b_with_child(data, a[3], 2); }
void* b_unknown(void* data, void** a, ty_lri*) { return b_with_child(data, a[1], 0); }
void* b_add(void*, void** a, ty_lri*) {
  if (a[0] == nullptr || a[2] == nullptr) {
    abort_parse_ty("constraint is incomplete");
    return nullptr;
  }
  bnode(a[0])->children.push_back(bnode(a[2]));
  return a[0];
}
// Same scheme as for integer lists: the node made by the first child gets its operator here, 3 for
// OR or 4 for AND.
void* b_set(void* list, uint32_t kind) {
  if (list == nullptr) {
    abort_parse_ty("constraint is incomplete");
    return nullptr;
  }
  bnode(list)->kind = kind;
  return list;
}
void* b_or(void*, void** a, ty_lri*) { return b_set(a[2], 3); }
void* b_and(void*, void** a, ty_lri*) { return b_set(a[2], 4); }
void b_accept(void* data, void** a) { bstate(data)->result = bnode(a[0]); }

const search_grammar_binding kBoolBindings[] = {
    {"new_term_callback_boolean_constraints_expr_parser", b_term},
    {"new_not_expr_callback_boolean_constraints_expr_parser", b_not},
    {"set_unknown_to_or_expr_callback_boolean_constraints_expr_parser", b_or},
    {"new_unknown_callback_boolean_constraints_expr_parser", b_unknown},
    {"add_child_callback_boolean_constraints_expr_parser", b_add},
    {"set_unknown_to_and_expr_callback_boolean_constraints_expr_parser", b_and},
};

// The two arrays run in parallel: entry i of groups is the group of entry i of constraint_terms,
// so they must grow together.
void add_constraint(doc_filter* f, uint32_t term, uint32_t group) {
  f->constraint_terms.push_back(term);
  f->groups.push_back(group);
}

// Compiles the parsed formula into the filter's groups and excluded terms.
void compile(doc_filter* f, const boolean_constraint_node* root) {
  // A NOT node has no term id of its own; the excluded id is that of its only child.
  const auto child_term = [](const boolean_constraint_node* n) {
    return n->children.empty() ? MV_NONE : n->children[0]->term;
  };
  switch (root->kind) {
    case 1:
      add_constraint(f, root->term, 0);
      f->group_count = 1;
      break;
    case 2:
      f->excluded_terms.push_back(child_term(root));
      break;
    case 3:
      for (const boolean_constraint_node* k : root->children) add_constraint(f, k->term, 0);
      f->group_count = 1;
      break;
    // Each plain term gets a group to itself, and the terms of one OR share a group. For (AND,
    // _kw="a", (OR, _kw="b", _kw="c"), (NOT, _kw="d")), a is in group 0, b and c in group 1,
    // group_count ends at 2 and d is excluded. A term with id MV_NONE is added too, so its group
    // still counts.
    case 4:
      for (const boolean_constraint_node* k : root->children) {
        if (k->kind == 1) {
          add_constraint(f, k->term, f->group_count++);
        } else if (k->kind == 2) {
          f->excluded_terms.push_back(child_term(k));
        } else if (k->kind == 3) {
          for (const boolean_constraint_node* t : k->children)
            add_constraint(f, t->term, f->group_count);
          ++f->group_count;
        }
      }
      break;
    default:
      break;
  }
  // Sorting comes last, once the groups and excluded ids are complete.
  sort_constraint_terms_doc_filter(f);
  sort_excluded_terms_doc_filter(f);
}

}  // namespace

int_constraint_node_pool* new_int_constraint_node_pool() {
  auto* p = new int_constraint_node_pool{};
  p->free_nodes.reserve(16);
  return p;
}

// Deletes only the nodes lying in the pool. Trees still in use must be released before this, as
// their nodes point to the pool as owner.
void free_int_constraint_node_pool(int_constraint_node_pool* pool) {
  if (pool == nullptr) return;
  for (int_constraint_node* n : pool->free_nodes) delete n;
  delete pool;
}

int_constraint_node* take_int_constraint_node(int_constraint_node_pool* pool) {
  int_constraint_node* n = nullptr;
  if (!pool->free_nodes.empty()) {
    n = pool->free_nodes.back();
    pool->free_nodes.pop_back();
  } else {
    n = new int_constraint_node{};
    n->children.reserve(8);
  }
  reset_node(n);
  // The owner is set after the reset, which clears it; from here until release the node counts as
  // in use.
  n->owner = pool;
  return n;
}

void release_int_constraint_tree(int_constraint_node_pool* pool, int_constraint_node* node,
                                 int recursive) {
  if (node == nullptr || node->owner == nullptr) return;
  std::vector<int_constraint_node*> stack{node};
  while (!stack.empty()) {
    int_constraint_node* n = stack.back();
    stack.pop_back();
    // A node already given back has no owner and is skipped, so one reached twice is put in the
    // pool only once.
    if (n == nullptr || n->owner == nullptr) continue;
    if (recursive) stack.insert(stack.end(), n->children.begin(), n->children.end());
    // The target pool and the children must be read before reset_node, which wipes both owner and
    // children.
    int_constraint_node_pool* to = pool != nullptr ? pool : n->owner;
    reset_node(n);
    to->free_nodes.push_back(n);
  }
}

int_constraint_node* copy_int_constraint_tree(const int_constraint_node* node) {
  if (node == nullptr || node->owner == nullptr) return nullptr;
  int_constraint_node_pool* pool = node->owner;
  int_constraint_node* root = take_int_constraint_node(pool);
  std::vector<std::pair<const int_constraint_node*, int_constraint_node*>> stack{{node, root}};
  while (!stack.empty()) {
    // The pair is copied out before the pop, since a reference into the stack would not survive
    // it.
    auto [from, to] = stack.back();
    stack.pop_back();
    to->kind = from->kind;
    to->column = from->column;
    to->has_min = from->has_min;
    to->min = from->min;
    to->has_max = from->has_max;
    to->max = from->max;
    for (const int_constraint_node* k : from->children) {
      int_constraint_node* c = take_int_constraint_node(pool);
      // Children are linked in the original's order here; the stack only decides which subtree is
      // filled in first.
      to->children.push_back(c);
      stack.push_back({k, c});
    }
  }
  return root;
}

// A null tree means no constraint and accepts any document.
int match_int_constraints(const int_constraint_node* node, uint32_t doc, const vix* index) {
  if (node == nullptr) return 1;
  const vix_docs* t = index != nullptr ? index->docs : nullptr;
  const auto value_passes = [&](const int_constraint_node* n) {
    if (t == nullptr || n->column >= t->nb_int_fields || doc >= t->nb_docs) return false;
    // Values lie row by row, one row per document: with 3 integer fields, document 2 and column 1
    // are at cell 2 * 3 + 1 = 7. The product is made in 64 bits because it can exceed 32.
    const uint64_t cell = static_cast<uint64_t>(doc) * t->nb_int_fields + n->column;
    if (cell >= t->int_values.size()) return false;
    const uint32_t v = t->int_values[cell];
    // A bound that is not set is ignored: [3:] passes 3 and fails 2. A term that fails for want of
    // a field or value is an ordinary false, so a NOT around it is true.
    return !((n->has_min && v < n->min) || (n->has_max && v > n->max));
  };
  // Post-order walk: (node, next child), with each finished node's result
  // handed to its parent, which stops early once its answer is known.
  struct frame {
    const int_constraint_node* n;
    // Also tells whether a child has finished: above 0, last holds the result of child next - 1.
    size_t next;
    int result;  // -1 undecided
  };
  std::vector<frame> stack{{node, 0, -1}};
  int last = 0;
  while (!stack.empty()) {
    frame& f = stack.back();
    const int_constraint_node* n = f.n;
    // Kind 0 stands for both a term and an untyped list; only a term has no children.
    if (n->kind == INT_CONSTRAINT_TERM && n->children.empty()) {
      last = value_passes(n) ? 1 : 0;
    } else if (n->kind == INT_CONSTRAINT_TERM || n->kind > INT_CONSTRAINT_NOT) {
      last = 0;  // a list never typed, or an unknown kind
    } else {
      if (f.next > 0) {
        // The child just finished gave `last`.
        if (n->kind == INT_CONSTRAINT_AND && !last) f.result = 0;
        if (n->kind == INT_CONSTRAINT_OR && last) f.result = 1;
        if (n->kind == INT_CONSTRAINT_NOT) f.result = last ? 0 : 1;
      }
      if (f.result < 0 && f.next < n->children.size() &&
          !(n->kind == INT_CONSTRAINT_NOT && f.next > 0)) {
        // The push may move the stack's storage and leave f dangling, so the loop restarts at once
        // and takes the frame afresh.
        stack.push_back({n->children[f.next++], 0, -1});
        continue;
      }
      // Reached undecided when no child settled the answer: an AND without a false child is 1, an
      // OR without a true one is 0. With no children at all the same values result.
      if (f.result < 0) f.result = n->kind == INT_CONSTRAINT_AND ? 1 : 0;
      last = f.result;
    }
    stack.pop_back();
  }
  return last;
}

constraint_grammar* build_int_constraints_grammar() {
  return build_search_grammar(int_constraints_lexer_text, int_constraints_grammar_text,
                              kIntBindings, sizeof(kIntBindings) / sizeof(kIntBindings[0]),
                              i_accept);
}

constraint_grammar* build_boolean_constraints_grammar() {
  return build_search_grammar(boolean_constraints_lexer_text, boolean_constraints_grammar_text,
                              kBoolBindings, sizeof(kBoolBindings) / sizeof(kBoolBindings[0]),
                              b_accept);
}

void free_int_constraints_grammar(constraint_grammar* g) { free_search_grammar(g); }

void free_boolean_constraints_grammar(constraint_grammar* g) { free_search_grammar(g); }

int_constraints_expr_parser* new_int_constraints_expr_parser(int_constraint_node_pool* pool) {
  auto* s = new int_constraints_expr_parser{};
  s->pool = pool;
  s->context = new_ty_context();
  s->taken.reserve(16);
  return s;
}

// The pool is left alone, since the state only borrows it.
void free_int_constraints_expr_parser(int_constraints_expr_parser* s) {
  if (s == nullptr) return;
  free_ty_context(s->context, 0);
  delete s;
}

int_constraint_node* parse_int_constraints_expr(const constraint_grammar* g,
                                                int_constraints_expr_parser* s, const char* text_in,
                                                const vix_fields* fields) {
  s->result = nullptr;
  s->fields = fields;
  s->taken.clear();
  if (g == nullptr || text_in == nullptr) return nullptr;
  if (parse_str_ty(s, text_in, g->grammar, s->context) && s->result != nullptr) {
    // Emptying the list hands the nodes over to the caller; the next parse on this state will not
    // touch them.
    s->taken.clear();
    return s->result;
  }
  while (!s->taken.empty()) {
    // Not recursive, because the children of a half-built tree are in taken themselves.
    release_int_constraint_tree(s->pool, s->taken.back(), 0);
    s->taken.pop_back();
  }
  s->result = nullptr;
  return nullptr;
}

boolean_constraints_expr_parser* new_boolean_constraints_expr_parser() {
  auto* s = new boolean_constraints_expr_parser{};
  s->context = new_ty_context();
  s->taken.reserve(64);
  s->free_nodes.reserve(64);
  s->value.reserve(128);
  s->bterm.reserve(128);
  return s;
}

void free_boolean_constraints_expr_parser(boolean_constraints_expr_parser* s) {
  if (s == nullptr) return;
  free_ty_context(s->context, 0);
  // Nodes sit in one of the two lists and links between them own nothing, so deleting by list
  // frees each node once.
  for (boolean_constraint_node* n : s->taken) delete n;
  for (boolean_constraint_node* n : s->free_nodes) delete n;
  delete s;
}

int parse_boolean_constraints_expr(const constraint_grammar* g, boolean_constraints_expr_parser* s,
                                   const char* text_in, doc_filter* filter, const vix* index) {
  // The filter is emptied before anything can fail, so constraints of an earlier request never
  // outlive a text that does not parse.
  filter->constraint_terms.clear();
  filter->groups.clear();
  filter->group_count = 0;
  filter->excluded_terms.clear();
  // Must be set before the parse, as b_term looks its ids up in this index while the text is being
  // read.
  s->index = index;
  s->result = nullptr;
  int ok = 0;
  if (g != nullptr && text_in != nullptr)
    ok = parse_str_ty(s, text_in, g->grammar, s->context) && s->result != nullptr;
  if (ok) compile(filter, s->result);
  // The filter holds only ids by now, so the nodes are recycled whether or not the text parsed.
  s->free_nodes.insert(s->free_nodes.end(), s->taken.begin(), s->taken.end());
  s->taken.clear();
  s->result = nullptr;
  return ok;
}
