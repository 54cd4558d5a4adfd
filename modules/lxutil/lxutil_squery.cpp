// The simple query parser and the boolean query text of STOBSEARCH=.
#include "lxutil_squery.h"

#include <cstring>

#include "lx_engine_guard.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"

namespace lxutil {
namespace {

// In state 0 blanks are skipped; a term is a run of characters other than
// blank, double quote and backslash, not starting with "+" or "-", where a
// backslash before one of - \ " + { } * is one escaped character. A double
// quote opens a phrase (state 1) that runs to the next double quote.
constexpr const char* kLexerText =
    R"LEX([0,/[ \n\r\t]+/,"__ignore",0]
[0,/(?:[^\-\\"+ \n\r\t]|(?:\\[\-\\"+{}*]))(?:[^\\" \n\r\t]|(?:\\[\-\\"+{}*]))*/,"_TERM",0]
[0,"+","PLUS",0]
[0,"-","MINUS",0]
[0,"\"","QUOTE",1]
[1,/(?:[^\\"]|(?:\\[\-\\"+{}*]))+/,"_QUOTED_TERM",1]
[1,"\"","QUOTE",0]
)LEX";

// The expr rules are left recursive, so terms are reduced from left to right and reach the list in
// reading order. The names in braces must match those bound in new_simple_query_parser.
constexpr const char* kGrammarText =
    R"GR(#ROOT ::= expr
expr ::= term
expr ::= expr term
term ::= _TERM {reduce_plain_term_callback_squery_parser}
term ::= QUOTE _QUOTED_TERM QUOTE {reduce_plain_quoted_term_callback_squery_parser}
term ::= PLUS _TERM {reduce_plus_term_callback_squery_parser}
term ::= PLUS QUOTE _QUOTED_TERM QUOTE {reduce_plus_quoted_term_callback_squery_parser}
term ::= MINUS _TERM {reduce_minus_term_callback_squery_parser}
term ::= MINUS QUOTE _QUOTED_TERM QUOTE {reduce_minus_quoted_term_callback_squery_parser}
)GR";

const char* token_text(void* item) {
  return item ? terminal_text_ty(static_cast<const tlex_token*>(item)) : "";
}
// Position is the zero-based place of the text token in its rule: 0 for _TERM alone, 2 for PLUS
// QUOTE _QUOTED_TERM QUOTE. `data` is the list given to parse_simple_query.
template <int32_t Kind, int Position>
void* add_item(void* data, void** a, ty_lri*) {
  add_simple_query_item(static_cast<simple_query_list*>(data), Kind, token_text(a[Position]));
  return a[Position];
}

// Indexed by node kind: AND is 3 and NOTPAR is 18. A further operator needs an entry here and a
// higher bound in query_tree_to_text.
constexpr const char* kOperatorNames[] = {
    "",    "",        "",      "AND", "OR",    "NOT",  "MIN",     "MINOC", "DIST",  "NOTDIST",
    "ORD", "ORDDIST", "START", "END", "NOTIN", "SENT", "NOTSENT", "PAR",   "NOTPAR"};
bool writes_number(int32_t kind) { return (kind >= 6 && kind <= 9) || (kind >= 11 && kind <= 13); }

query_node* leaf(query_node_pool* pool, const std::string& text) {
  query_node* n = new_query_node(pool);
  n->kind = kNodeTerm;
  set_query_node_text(n, text);
  return n;
}
query_node* op(query_node_pool* pool, int32_t kind) {
  query_node* n = new_query_node(pool);
  n->kind = kind;
  return n;
}
// leaf(s) for a "+" item, NOT(leaf(s)) for a "-" item.
query_node* marked(query_node_pool* pool, const simple_query_list* list, size_t s) {
  // Each call builds fresh nodes, because simple_query_to_tree can put the same marked item under
  // several ANDs. A node shared by two parents would go on the free list twice at release.
  query_node* l = leaf(pool, list->texts[s]);
  if (list->kinds[s] != kItemMinus) return l;
  query_node* n = op(pool, kNodeNot);
  n->children.push_back(l);
  return n;
}

}  // namespace

std::string escape_query_text(std::string_view text, std::string_view special) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string unescape_query_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (++i == text.size()) break;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The three vectors and `count` grow together, since readers index the vectors by `count`. The
// text a-b is stored as a-b in texts and a\-b in escaped.
void add_simple_query_item(simple_query_list* list, int32_t kind, std::string_view text) {
  list->kinds.push_back(kind);
  list->texts.emplace_back(text);
  list->escaped.push_back(escape_query_text(text, "\"+-{}*^"));
  ++list->count;
}

void add_simple_query_item_escaped(simple_query_list* list, int32_t kind, std::string_view text) {
  list->kinds.push_back(kind);
  list->texts.push_back(unescape_query_text(text));
  list->escaped.emplace_back(text);
  ++list->count;
}

void reset_simple_query_list(simple_query_list* list) {
  list->count = 0;
  list->kinds.clear();
  list->texts.clear();
  list->escaped.clear();
}

std::string simple_query_list_to_text(const simple_query_list* list) {
  std::string out;
  for (int32_t i = 0; i < list->count; ++i) {
    if (i > 0) out.push_back(' ');
    const size_t k = static_cast<size_t>(i);
    if (list->kinds[k] == kItemPlus) out.push_back('+');
    if (list->kinds[k] == kItemMinus) out.push_back('-');
    out += '"' + list->texts[k] + '"';
  }
  return out;
}

// Nodes still in a tree are not freed here, so a tree has to be released into the pool before the
// pool is destroyed.
query_node_pool::~query_node_pool() {
  for (query_node* n : free_nodes) delete n;
}

query_node* new_query_node(query_node_pool* pool) {
  if (!pool->free_nodes.empty()) {
    // No reset is needed: release_query_tree clears a node before it puts it on the free list.
    query_node* n = pool->free_nodes.back();
    pool->free_nodes.pop_back();
    return n;
  }
  return new query_node();
}

void set_query_node_text(query_node* node, std::string_view text) {
  node->text.assign(text);
  node->unescaped = unescape_query_text(text);
}

void set_query_node_text_from_unescaped(query_node* node, std::string_view text) {
  node->unescaped.assign(text);
  node->text = escape_query_text(text, "\"{}*^");
}

void release_query_tree(query_node_pool* pool, query_node* node) {
  // Null is accepted, so lxutil_simple_to_boolean can release last_tree before any query has built
  // one.
  if (!node) return;
  for (query_node* c : node->children) release_query_tree(pool, c);
  *node = query_node{};
  pool->free_nodes.push_back(node);
}

// A shallow copy points to the same children as the original, so just one of the two may be given
// to release_query_tree with those children attached.
query_node* copy_query_node(const query_node* node, bool deep, query_node_pool* pool) {
  query_node* n = new_query_node(pool);
  n->kind = node->kind;
  n->text = node->text;
  n->unescaped = node->unescaped;
  n->field = node->field;
  n->number = node->number;
  for (query_node* c : node->children)
    n->children.push_back(deep ? copy_query_node(c, true, pool) : c);
  return n;
}

// P "+" items and M "-" items. Without marks: one item is its leaf, more
// (or none) an OR of the leaves. Otherwise an OR holding, for each plain
// item, an AND of its leaf and every marked item (NOT for "-"); then, with
// exactly one "+" item and no "-" item, that item's leaf; with "+" items
// otherwise, an AND of every marked item.
query_node* simple_query_to_tree(const simple_query_list* list, query_node_pool* pool) {
  const size_t n = static_cast<size_t>(list->count);
  size_t plus = 0, minus = 0;
  for (size_t i = 0; i < n; ++i) {
    plus += list->kinds[i] == kItemPlus;
    minus += list->kinds[i] == kItemMinus;
  }
  if (plus == 0 && minus == 0) {
    if (n == 1) return leaf(pool, list->texts[0]);
    query_node* r = op(pool, kNodeOr);
    for (size_t i = 0; i < n; ++i) r->children.push_back(leaf(pool, list->texts[i]));
    return r;
  }
  // The query a b +c -d gives
  // (OR,(AND,"a","c",(NOT,"d")),(AND,"b","c",(NOT,"d")),(AND,"c",(NOT,"d"))): an arm for each
  // plain item, then one for the marked items alone.
  query_node* r = op(pool, kNodeOr);
  for (size_t k = 0; k < n; ++k) {
    if (list->kinds[k] != kItemPlain) continue;
    query_node* a = op(pool, kNodeAnd);
    a->children.push_back(leaf(pool, list->texts[k]));
    for (size_t s = 0; s < n; ++s)
      if (list->kinds[s] != kItemPlain) a->children.push_back(marked(pool, list, s));
    r->children.push_back(a);
  }
  // A single "+" item needs no AND around it: a +c gives (OR,(AND,"a","c"),"c").
  if (plus == 1 && minus == 0) {
    for (size_t s = 0; s < n; ++s)
      if (list->kinds[s] == kItemPlus) r->children.push_back(leaf(pool, list->texts[s]));
  } else if (plus > 0) {
    query_node* a = op(pool, kNodeAnd);
    for (size_t s = 0; s < n; ++s)
      if (list->kinds[s] != kItemPlain) a->children.push_back(marked(pool, list, s));
    r->children.push_back(a);
  }
  return r;
}

void query_tree_to_text(const query_node* node, std::string* out) {
  if (node->kind == kNodeTerm || node->kind == kNodeTermEq) {
    // A field named title gives _title:"text" for kind 1 and _title="text" for kind 2. Without a
    // field both kinds are written alike.
    if (!node->field.empty()) *out += '_' + node->field + (node->kind == kNodeTerm ? ':' : '=');
    *out += '"' + node->text + '"';
    return;
  }
  // Keeps the index into kOperatorNames in range. A child of such a kind writes nothing, but its
  // parent has already written the comma.
  if (node->kind < kNodeAnd || node->kind > 18) return;
  *out += '(';
  *out += kOperatorNames[node->kind];
  // DIST with number 5 and two leaves gives (DIST_5,"a","b"). The number is written even when it
  // is still kQueryNumberUnset.
  if (writes_number(node->kind)) *out += '_' + std::to_string(static_cast<uint32_t>(node->number));
  for (const query_node* c : node->children) {
    *out += ',';
    query_tree_to_text(c, out);
  }
  *out += ')';
}

simple_query_engine::~simple_query_engine() {
  // The pool member is destroyed after this body and deletes what is on its free list, so the last
  // tree has to go there now.
  release_query_tree(&pool, last_tree);
  lx_engine_scope guard;
  try {
    // Freed in the reverse order of building. The catch keeps an engine failure inside the
    // destructor, where an escaping exception would end the program.
    if (run) free_ty_context(run, 0);
    if (parser) free_ty(parser, 0);
    if (lexer) free_tlex(lexer, 0);
    if (context) free_regex_context(context, 0);
  } catch (const lx_engine_failure&) {
  }
}

bool new_simple_query_parser(simple_query_engine* e) {
  if (e->parser) return true;
  lx_engine_scope guard;
  try {
    if (!e->context) e->context = new_regex_context();
    if (!e->context) return false;
    e->lexer = tlex_from_lexer_text(kLexerText, e->context);
    if (!e->lexer) return false;
    e->parser = ty_from_grammar_text(kGrammarText, e->lexer, e->context);
    if (!e->parser) return false;
    // names and functions are paired by position; a swapped entry would give items the wrong kind
    // or read the wrong token.
    const char* names[] = {"reduce_plain_term_callback_squery_parser",
                           "reduce_plain_quoted_term_callback_squery_parser",
                           "reduce_plus_term_callback_squery_parser",
                           "reduce_plus_quoted_term_callback_squery_parser",
                           "reduce_minus_term_callback_squery_parser",
                           "reduce_minus_quoted_term_callback_squery_parser"};
    ty_callback functions[] = {add_item<kItemPlain, 0>, add_item<kItemPlain, 1>,
                               add_item<kItemPlus, 1>,  add_item<kItemPlus, 2>,
                               add_item<kItemMinus, 1>, add_item<kItemMinus, 2>};
    bind_callbacks_ty(e->parser, 6, names, functions);
    e->run = new_ty_context();
    return e->run != nullptr;
  } catch (const lx_engine_failure&) {
    return false;
  }
}

// The engine must have been built by new_simple_query_parser. The list is not cleared here, so new
// items go behind those it holds. An engine failure gives 0, like a syntax error.
int parse_simple_query(const char* text, simple_query_list* list, simple_query_engine* e) {
  lx_engine_scope guard;
  try {
    return parse_str_ty(list, text, e->parser, e->run);
  } catch (const lx_engine_failure&) {
    return 0;
  }
}

int32_t lxutil_simple_to_boolean(simple_query_engine* e, const char* query, char* out,
                                 int32_t* out_length) {
  if (!new_simple_query_parser(e)) return -1;
  reset_simple_query_list(&e->list);
  parse_simple_query(query, &e->list, e);  // a syntax error keeps the items before it
  // The old tree goes back first so that its nodes can serve the new one.
  release_query_tree(&e->pool, e->last_tree);
  e->last_tree = simple_query_to_tree(&e->list, &e->pool);
  std::string text;
  query_tree_to_text(e->last_tree, &text);
  // On entry *out_length is the size of `out`. Equal sizes fail too, because of the NUL: 5
  // characters need a size of 6. A negative size counts as 0 and fails.
  if (text.size() >= static_cast<size_t>(*out_length > 0 ? *out_length : 0)) return -1;
  memcpy(out, text.c_str(), text.size() + 1);
  *out_length = static_cast<int32_t>(text.size());
  return 0;
}

}  // namespace lxutil
