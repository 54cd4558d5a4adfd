/*
 * Parses the text of a boolean query into a tree of VTERM nodes that belong to a vterm_table.
 * build_bsearch_query_grammar compiles the lexer and grammar texts below and ties the callback
 * names in the grammar to functions through kBindings. parse_bsearch_expr then runs one parse, in
 * which the callbacks build the tree from the leaves up and share a parse_env. A callback that
 * cannot go on stops the parse with abort_parse_ty and returns null. The parser object holds
 * scratch strings and node heights that are reused from parse to parse, so it serves one parse at
 * a time.
 */
#include "mvix/search/bsearch_query.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mvix/search/doc_filter.h"
#include "mvix/search/search_request.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vterm_bool.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"

// clang-format off
const char* const bsearch_query_lexer_text = R"LEX([0,"^","CARET",1]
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
[0,"MIN_","MIN",0]
[0,"MINOC_","MINOC",0]
[0,"DIST_","DIST",0]
[0,"NOTDIST_","NOTDIST",0]
[0,"ORD","ORD",0]
[0,"ORDDIST_","ORDDIST",0]
[0,"START_","START",0]
[0,"END_","END",0]
[0,"SENT","SENT",0]
[0,"NOTSENT","NOTSENT",0]
[0,"PAR","PAR",0]
[0,"NOTPAR","NOTPAR",0]
[0,"NOTIN","NOTIN",0]
[0,/[0-9]+/,"NUMBER",0]
[0,/[ \t\n\r]+/,"__ignore",0]
[1,/(?:[^\\\^]|(?:\\[\\\^"{}*]))+/,"TERM",2]
[2,"^","CARET",0]
[3,/(?:[^\\"]|(?:\\[\\\^"{}*]))+/,"TERM",4]
[4,"\"","QUOTE",0]
[5,/[^:= \t\n\r]+/,"FIELD",0]
[5,/[ \t\n\r]+/,"__ignore",5]
)LEX";

// The operands of a list are reduced before the rule that names their operator, so the list starts
// as an OR node and is given its real operator at the closing parenthesis. For (AND,"a","b"), the
// first operand creates an OR node, the second is added to it, and the AND rule then rewrites the
// node. A callback finds the symbols of its rule in a[], counted from 0, so a change to a rule's
// right side must be matched by the indexes in its callback.
const char* const bsearch_query_grammar_text = R"GRAM(#ROOT ::= expr
expr ::= term
expr ::= boolean_term
expr ::= LPAREN AND expr_list RPAREN {set_unknown_to_and_expr_callback_bsearch_query_expr}
expr ::= LPAREN OR expr_list RPAREN {set_unknown_to_or_expr_callback_bsearch_query_expr}
expr ::= LPAREN NOT COMMA expr RPAREN {new_not_expr_callback_bsearch_query_expr}
expr ::= LPAREN MIN NUMBER expr_list RPAREN {set_unknown_to_min_expr_callback_bsearch_query_expr}
expr ::= LPAREN MINOC NUMBER expr_list RPAREN {set_unknown_to_minoc_expr_callback_bsearch_query_expr}
expr ::= LPAREN DIST NUMBER expr_list RPAREN {set_unknown_to_dist_expr_callback_bsearch_query_expr}
expr ::= LPAREN NOTDIST NUMBER expr_list RPAREN {set_unknown_to_notdist_expr_callback_bsearch_query_expr}
expr ::= LPAREN ORD expr_list RPAREN {set_unknown_to_ord_expr_callback_bsearch_query_expr}
expr ::= LPAREN ORDDIST NUMBER expr_list RPAREN {set_unknown_to_orddist_expr_callback_bsearch_query_expr}
expr ::= LPAREN START NUMBER expr_list RPAREN {set_unknown_to_start_expr_callback_bsearch_query_expr}
expr ::= LPAREN END NUMBER expr_list RPAREN {set_unknown_to_end_expr_callback_bsearch_query_expr}
expr ::= LPAREN SENT expr_list RPAREN {set_unknown_to_sent_expr_callback_bsearch_query_expr}
expr ::= LPAREN NOTSENT expr_list RPAREN {set_unknown_to_notsent_expr_callback_bsearch_query_expr}
expr ::= LPAREN PAR expr_list RPAREN {set_unknown_to_par_expr_callback_bsearch_query_expr}
expr ::= LPAREN NOTPAR expr_list RPAREN {set_unknown_to_notpar_expr_callback_bsearch_query_expr}
expr ::= LPAREN NOTIN COMMA expr COMMA expr RPAREN {new_notin_expr_callback_bsearch_query_expr}
expr_list ::= expr_list COMMA expr {add_child_callback_bsearch_query_expr}
expr_list ::= COMMA expr {new_unknown_callback_bsearch_query_expr}
term ::= CARET TERM CARET {new_unfielded_term_callback_bsearch_query_expr}
term ::= QUOTE TERM QUOTE {new_unfielded_term_callback_bsearch_query_expr}
term ::= UNDERSCORE FIELD COLON CARET TERM CARET {new_fielded_term_callback_bsearch_query_expr}
term ::= UNDERSCORE FIELD COLON QUOTE TERM QUOTE {new_fielded_term_callback_bsearch_query_expr}
boolean_term ::= UNDERSCORE FIELD EQUALS CARET TERM CARET {new_boolean_term_callback_bsearch_query_expr}
boolean_term ::= UNDERSCORE FIELD EQUALS QUOTE TERM QUOTE {new_boolean_term_callback_bsearch_query_expr}
)GRAM";
// clang-format on

namespace {

// What the callbacks of one parse share.
struct parse_env {
  bsearch_query_expr_parser* state;
  vterm_table* table;
  const doc_filter* filter;
  const vix* index;
  // Stays null until accept runs at the end of a complete parse.
  VTERM* result;
};

parse_env* env(void* data) { return static_cast<parse_env*>(data); }
const char* text(void* item) {
  return item == nullptr ? "" : terminal_text_ty(static_cast<const tlex_token*>(item));
}
VTERM* node(void* item) { return static_cast<VTERM*>(item); }

// Gives the height slot of a node, growing the column with zeros when needed. The reference lasts
// only until the next call that grows the column, which is why adopt copies the child's height
// before it asks for the parent's.
uint32_t& height(parse_env* e, const VTERM* n) {
  if (e->state->heights.size() <= n->id) e->state->heights.resize(n->id + 1, 0);
  return e->state->heights[n->id];
}

// 0 (after stopping the parse) when the query already holds the most nodes.
int room(parse_env* e) {
  // The count is that of the whole table, so trees parsed into it earlier use up the same limit.
  if (e->table->list.nodes.size() < BSEARCH_MAX_NODES) return 1;
  abort_parse_ty("query has too many terms");
  return 0;
}

// Makes child the parent's last child; stops the parse when the operators
// nest too deeply.
int adopt(parse_env* e, VTERM* parent, VTERM* child) {
  // A null operand comes from a callback that has already given up.
  if (parent == nullptr || child == nullptr) {
    abort_parse_ty("query is incomplete");
    return 0;
  }
  // Leaves have height 0 and operators at least 1. In (NOT,(AND,"a","b")) the AND has height 1 and
  // the NOT gets 2. The limit is tested before the child is linked, so a refused child never
  // enters the tree. Since operands are finished before their parent adopts them, no ancestor
  // needs updating here.
  const uint32_t h = height(e, child) + 1;
  if (h > BSEARCH_MAX_DEPTH) {
    abort_parse_ty("query nested too deeply");
    return 0;
  }
  add_child_vterm_bool(parent, child);
  uint32_t& ph = height(e, parent);
  ph = std::max(ph, h);
  return 1;
}

// Makes an operator node without operands; the callers adopt them at once or as the list is read.
VTERM* new_bool(parse_env* e, int32_t op) {
  if (!room(e)) return nullptr;
  VTERM* n = new_vterm_bool(&e->table->list, op, 0);
  height(e, n) = 1;
  return n;
}

// A number too large for int32_t becomes INT32_MAX instead of wrapping: 3000000000 gives INT32_MAX
// whether long has 32 or 64 bits. The lexer passes digits only, so no sign reaches this.
int32_t number(void* item) {
  errno = 0;
  const long v = std::strtol(text(item), nullptr, 10);
  if (errno != 0 || v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The list node as operator op (with its number).
void* set_list(void* list, int32_t op, int32_t n) {
  VTERM* l = node(list);
  if (l == nullptr) {
    abort_parse_ty("query is incomplete");
    return nullptr;
  }
  // The node is changed in place, so it keeps its operands, its number and its height.
  vterm_bool* b = vterm_bool_of(l);
  b->op = op;
  b->number = n;
  return l;
}

// For rules without a number, such as LPAREN AND expr_list RPAREN, where the list is a[2]. The
// operator is a template argument so that each binding is an ordinary function.
template <int32_t Op>
void* set_plain(void*, void** a, ty_lri*) {
  return set_list(a[2], Op, 0);
}
// For rules with a number: in (MIN_2,"a","b") a[2] is the 2 and a[3] the list.
template <int32_t Op>
void* set_numbered(void*, void** a, ty_lri*) {
  return set_list(a[3], Op, number(a[2]));
}

// Starts a list from its first operand; a[0] is the comma. OR is only a placeholder here.
void* new_unknown(void* data, void** a, ty_lri*) {
  parse_env* e = env(data);
  VTERM* n = new_bool(e, VTERM_BOOL_OPERATOR_OR);
  if (n == nullptr || !adopt(e, n, node(a[1]))) return nullptr;
  return n;
}

// Returns the list node itself, so that the next operand joins the same node. The operands keep
// the order in which they were written.
void* add_child(void* data, void** a, ty_lri*) {
  if (!adopt(env(data), node(a[0]), node(a[2]))) return nullptr;
  return a[0];
}

void* new_not(void* data, void** a, ty_lri*) {
  parse_env* e = env(data);
  VTERM* n = new_bool(e, VTERM_BOOL_OPERATOR_NOT);
  if (n == nullptr || !adopt(e, n, node(a[3]))) return nullptr;
  return n;
}

void* new_notin(void* data, void** a, ty_lri*) {
  parse_env* e = env(data);
  VTERM* n = new_bool(e, VTERM_BOOL_OPERATOR_NOTIN);
  // The operand written first becomes the first child, so the two sides of NOTIN stay distinct.
  if (n == nullptr || !adopt(e, n, node(a[3])) || !adopt(e, n, node(a[5]))) return nullptr;
  return n;
}

uint32_t field_number(const vix* index, const char* name) {
  return index->fields != nullptr ? text_field_id_vix(name, index->fields) : MV_NONE;
}

// A word or phrase for text, restricted to field when one is given.
VTERM* term_node(parse_env* e, const char* term, const char* field) {
  if (!room(e)) return nullptr;
  VTERM* n = new_term_VTERM(&e->table->list, e->index, term, e->filter);
  // The field restriction is placed on this leaf's own filter member, so other leaves of the query
  // are not narrowed by it.
  if (field != nullptr)
    set_field_doc_filter(&vterm_leaf_of(n)->filter, field_number(e->index, field));
  height(e, n) = 0;
  return n;
}

// Turns one written word into a node. Text that normalizes to a pattern is expanded against the
// index's dictionary: one match becomes a plain leaf, several become an OR over leaves, and the
// field, if given, applies to each of them.
VTERM* make_term(parse_env* e, const char* raw, const char* field) {
  bsearch_query_expr_parser* s = e->state;
  int regex = 0;
  normalize_bsearch_term(&s->term, raw, &regex);
  if (!regex) return term_node(e, s->term.c_str(), field);
  s->expansions.clear();
  const vix_alph* dicts[1] = {e->index->dict};
  std::string error;
  // Asks for one match more than allowed, so that exactly BSEARCH_MAX_EXPANSIONS matches can be
  // told from too many. Without a dictionary nothing is found.
  const uint32_t found = e->index->dict == nullptr
                             ? 0
                             : try_expand_regex_vix(s->expansions, s->term.c_str(),
                                                    BSEARCH_MAX_EXPANSIONS + 1, dicts, 1, &error);
  if (!error.empty()) {
    abort_parse_ty(expansion_failed_message(raw, error).c_str());
    return nullptr;
  }
  if (found > BSEARCH_MAX_EXPANSIONS) {
    abort_parse_ty(too_many_expansions_message(raw).c_str());
    return nullptr;
  }
  // With no match the pattern text itself becomes the leaf, so the enclosing operator still gets
  // its operand and the query does not fail.
  if (found == 0) return term_node(e, s->term.c_str(), field);
  if (found == 1) return term_node(e, s->expansions[0].c_str(), field);
  // The OR node and each expansion ask for room again, so a word within the expansion limit can
  // still stop the parse at the node limit.
  VTERM* n = new_bool(e, VTERM_BOOL_OPERATOR_OR);
  for (const std::string& t : s->expansions)
    if (n == nullptr || !adopt(e, n, term_node(e, t.c_str(), field))) return nullptr;
  return n;
}

void* new_unfielded_term(void* data, void** a, ty_lri*) {
  return make_term(env(data), text(a[1]), nullptr);
}

void* new_fielded_term(void* data, void** a, ty_lri*) {
  // The caret and the quote form have the same shape, so in both the field is a[1] and the term
  // a[4].
  return make_term(env(data), text(a[4]), text(a[1]));
}

void* new_boolean_term(void* data, void** a, ty_lri*) {
  parse_env* e = env(data);
  if (!room(e)) return nullptr;
  std::string value;
  // Drops the backslash of an escape and keeps the character after it. Unlike make_term, this
  // neither folds case nor treats an asterisk as a pattern.
  for (const char* p = text(a[4]); *p != '\0'; ++p) {
    if (*p == '\\' && p[1] != '\0') ++p;
    value.push_back(*p);
  }
  const char* field = text(a[1]);
  // Field and value are joined into one index term, which is looked up as a single word; the field
  // is then also added to the leaf's filter.
  make_stbt_term_vix(e->state->bterm, field, value.c_str());
  VTERM* n = new_word_VTERM(&e->table->list, e->index, e->state->bterm.c_str(), e->filter);
  add_field_doc_filter(&vterm_leaf_of(n)->filter, field_number(e->index, field));
  height(e, n) = 0;
  return n;
}

void accept(void* data, void** a) { env(data)->result = node(a[0]); }

// The names must match those in braces in the grammar text. A new callback needs an entry here as
// well as its rule.
const search_grammar_binding kBindings[] = {
    {"set_unknown_to_and_expr_callback_bsearch_query_expr", set_plain<VTERM_BOOL_OPERATOR_AND>},
    {"set_unknown_to_or_expr_callback_bsearch_query_expr", set_plain<VTERM_BOOL_OPERATOR_OR>},
    {"new_not_expr_callback_bsearch_query_expr", new_not},
    {"set_unknown_to_min_expr_callback_bsearch_query_expr", set_numbered<VTERM_BOOL_OPERATOR_MIN>},
    {"set_unknown_to_minoc_expr_callback_bsearch_query_expr",
     set_numbered<VTERM_BOOL_OPERATOR_MINOC>},
    {"set_unknown_to_dist_expr_callback_bsearch_query_expr",
     set_numbered<VTERM_BOOL_OPERATOR_DIST>},
    {"set_unknown_to_notdist_expr_callback_bsearch_query_expr",
     set_numbered<VTERM_BOOL_OPERATOR_NOTDIST>},
    {"set_unknown_to_ord_expr_callback_bsearch_query_expr", set_plain<VTERM_BOOL_OPERATOR_ORD>},
    {"set_unknown_to_orddist_expr_callback_bsearch_query_expr",
     set_numbered<VTERM_BOOL_OPERATOR_ORDDIST>},
    {"set_unknown_to_start_expr_callback_bsearch_query_expr",
     set_numbered<VTERM_BOOL_OPERATOR_START>},
    {"set_unknown_to_end_expr_callback_bsearch_query_expr", set_numbered<VTERM_BOOL_OPERATOR_END>},
    {"set_unknown_to_sent_expr_callback_bsearch_query_expr", set_plain<VTERM_BOOL_OPERATOR_SENT>},
    {"set_unknown_to_notsent_expr_callback_bsearch_query_expr",
     set_plain<VTERM_BOOL_OPERATOR_NOTSENT>},
    {"set_unknown_to_par_expr_callback_bsearch_query_expr", set_plain<VTERM_BOOL_OPERATOR_PAR>},
    {"set_unknown_to_notpar_expr_callback_bsearch_query_expr",
     set_plain<VTERM_BOOL_OPERATOR_NOTPAR>},
    {"new_notin_expr_callback_bsearch_query_expr", new_notin},
    {"add_child_callback_bsearch_query_expr", add_child},
    {"new_unknown_callback_bsearch_query_expr", new_unknown},
    {"new_unfielded_term_callback_bsearch_query_expr", new_unfielded_term},
    {"new_fielded_term_callback_bsearch_query_expr", new_fielded_term},
    {"new_boolean_term_callback_bsearch_query_expr", new_boolean_term},
};

}  // namespace

vterm_table* new_vterm_table() { return new vterm_table{}; }

void free_vterm_table(vterm_table* table, int32_t) {
  if (table == nullptr) return;
  free_vterm_list(&table->list);
  delete table;
}

void reset_vterm_table(vterm_table* table) { recycle_vterm_list(&table->list); }

VTERM* get_vterm_table(const vterm_table* table, uint32_t number) {
  // The number is a position in the node list; one past the end gives null.
  return number < table->list.nodes.size() ? table->list.nodes[number] : nullptr;
}

bsearch_query_grammar* build_bsearch_query_grammar() {
  return build_search_grammar(bsearch_query_lexer_text, bsearch_query_grammar_text, kBindings,
                              sizeof(kBindings) / sizeof(kBindings[0]), accept);
}

void free_bsearch_query_grammar(bsearch_query_grammar* g) { free_search_grammar(g); }

bsearch_query_expr_parser* new_bsearch_query_expr_parser() {
  auto* s = new bsearch_query_expr_parser{};
  s->context = new_ty_context();
  // The strings are cleared rather than replaced between words, so this space is kept and ordinary
  // words need no new allocation.
  s->term.reserve(128);
  s->bterm.reserve(128);
  s->expansions.reserve(64);
  return s;
}

void free_bsearch_query_expr_parser(bsearch_query_expr_parser* s) {
  if (s == nullptr) return;
  free_ty_context(s->context, 0);
  delete s;
}

VTERM* parse_bsearch_expr(const bsearch_query_grammar* g, bsearch_query_expr_parser* s,
                          const char* text_in, vterm_table* table, const doc_filter* filter,
                          const vix* index) {
  // The filter is the one pointer not tested here; it is handed on as given to the functions that
  // make the leaves.
  if (g == nullptr || s == nullptr || text_in == nullptr || table == nullptr || index == nullptr)
    return nullptr;
  parse_env e{s, table, filter, index, nullptr};
  s->heights.clear();
  // Heights belong to one parse. Nodes already in the table start again at 0, and the depth limit
  // is counted from this query's own leaves.
  for (VTERM* n : table->list.nodes) height(&e, n) = 0;
  // After a failed parse the nodes already made stay in the table until it is reset or freed.
  if (!parse_str_ty(&e, text_in, g->grammar, s->context)) return nullptr;
  return e.result;
}

std::string too_many_expansions_message(const std::string& word) {
  const std::string limit = std::to_string(BSEARCH_MAX_EXPANSIONS);
  return word + " matches more than " + limit + " index terms, the most one word may stand for";
}

std::string expansion_failed_message(const std::string& word, const std::string& reason) {
  return word + " does not expand: " + reason;
}

// Rewrites a raw term in one of three ways: text that begins with a caret is taken as a regular
// expression, text with an unescaped asterisk becomes an anchored one, and other text stays a
// plain term. In each form a lone backslash at the end is dropped.
void normalize_bsearch_term(std::string* out, const char* t, int* regex) {
  out->clear();
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (t[0] == '^') {
    *regex = 1;
    // One level of backslashes is removed, so a backslash meant for the expression must be written
    // twice: ^A\\.b with two backslashes becomes ^a\.b with one.
    for (const char* p = t; *p != '\0'; ++p) {
      if (*p == '\\') {
        if (*++p == '\0') break;
      }
      out->push_back(lower(*p));
    }
    // The dictionary's terms are folded beyond ASCII too.
    fold_case_vix_alph(out->data());
    return;
  }
  int star = 0;
  // The asterisk has to be found first, because it decides how the characters before it are
  // written out.
  for (const char* p = t; *p != '\0'; ++p) {
    if (*p == '\\') {
      if (*++p == '\0') break;
    } else if (*p == '*') {
      star = 1;
    }
  }
  *regex = star;
  if (star) {
    // Foo*.c becomes ^foo.*\.c$: the asterisk matches any run, the dot is escaped to stand for
    // itself, and the anchors make the whole index term match.
    out->push_back('^');
    for (const char* p = t; *p != '\0'; ++p) {
      if (*p == '\\') {
        if (p[1] == '\0') break;
        // An escaped character keeps its backslash, so a\*b* becomes ^a\*b.*$ and matches a real
        // asterisk after the a.
        out->push_back('\\');
        out->push_back(*++p);
      } else if (*p == '*') {
        out->append(".*");
      } else if (std::strchr("[]{}().?+^$|", *p) != nullptr) {
        out->push_back('\\');
        out->push_back(*p);
      } else {
        out->push_back(lower(*p));
      }
    }
    out->push_back('$');
    fold_case_vix_alph(out->data());
    return;
  }
  // Text in braces keeps its case, and the braces stay: Foo{Bar} becomes foo{Bar}. Outside them
  // ASCII letters alone are lowered here, and the bytes of other characters pass unchanged.
  int in_braces = 0;
  for (const char* p = t; *p != '\0'; ++p) {
    if (*p == '\\') {
      if (p[1] == '\0') break;
      ++p;
      // Escaped braces and backslashes stay escaped, so that they can still be told from braces
      // that mark kept case. Other escapes lose the backslash: \* becomes a plain asterisk.
      if (*p == '\\' || *p == '{' || *p == '}') out->push_back('\\');
      out->push_back(*p);
    } else if (*p == '{') {
      in_braces = 1;
      out->push_back(*p);
    } else if (*p == '}') {
      in_braces = 0;
      out->push_back(*p);
    } else {
      out->push_back(in_braces ? *p : lower(*p));
    }
  }
}

int parse_bsearch_query(const bsearch_query_grammar* g, bsearch_query_expr_parser* s,
                        const char* text, vix_search_query* q, const vix* index) {
  // The query supplies both the table and the filter. The table is not reset here, so new nodes
  // join those it already holds.
  VTERM* root = parse_bsearch_expr(g, s, text, q->terms, q->filter, index);
  if (root == nullptr) return 0;
  // The root is kept as a node number, not a pointer. On failure the query's earlier root is left
  // unchanged, so the return value must be checked before it is used.
  q->root = root->id;
  return 1;
}
