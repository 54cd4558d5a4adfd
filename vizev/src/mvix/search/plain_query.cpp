/*
 * Turns a plain query line, with "+" for required and "-" for excluded items, into a list of
 * weighted VTERM alternatives. The grammar's reductions only sort item texts into the parser's
 * lists; parse_plain_query afterwards expands patterns against the dictionary, parses the embedded
 * expressions and builds the trees. The lists belong to the parser object and are emptied at the
 * start and end of each parse, so one parser serves one query at a time. Alternatives are appended
 * only after every step that can fail, so a refused query adds none.
 */
#include "mvix/search/plain_query.h"

#include "mvix/search/bsearch_query.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vterm_bool.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"

// clang-format off
const char* const plain_query_lexer_text = R"LEX([0,/[ \n\r\t]+/,"__ignore",0]
[0,/(?:[^\-\\"+ \n\r\t]|(?:\\[\-\\"+{}*]))(?:[^\\" \n\r\t]|(?:\\[\-\\"+{}*]))*/,"_TERM",0]
[0,"+","PLUS",0]
[0,"-","MINUS",0]
[0,"\"","QUOTE",1]
[0,"\(","BACKSLASH_LPAREN",2]
[1,/(?:[^\\"]|(?:\\[\-\\"+{}*]))+/,"_QUOTED_TERM",1]
[1,"\"","QUOTE",0]
[2,/(?:[^\\]|(?:\\[^)]))*/,"_EMBEDDED_BSEARCH",3]
[3,"\)","BACKSLASH_RPAREN",0]
)LEX";

// The names in braces are matched to functions by kBindings. At least one term is needed, so an
// empty query does not parse, and neither does a pair of quotes with nothing between them.
const char* const plain_query_grammar_text = R"GRAM(#ROOT ::= expr
expr ::= term
expr ::= expr term
term ::= _TERM {reduce_plain_term}
term ::= QUOTE _QUOTED_TERM QUOTE {reduce_plain_quoted_term}
term ::= BACKSLASH_LPAREN _EMBEDDED_BSEARCH BACKSLASH_RPAREN {reduce_plain_embedded_bsearch_term}
term ::= PLUS _TERM {reduce_plus_term}
term ::= PLUS QUOTE _QUOTED_TERM QUOTE {reduce_plus_quoted_term}
term ::= PLUS BACKSLASH_LPAREN _EMBEDDED_BSEARCH BACKSLASH_RPAREN {reduce_plus_embedded_bsearch_term}
term ::= MINUS _TERM {reduce_minus_term}
term ::= MINUS QUOTE _QUOTED_TERM QUOTE {reduce_minus_quoted_term}
term ::= MINUS BACKSLASH_LPAREN _EMBEDDED_BSEARCH BACKSLASH_RPAREN {reduce_minus_embedded_bsearch_term}
)GRAM";
// clang-format on

namespace {

// Indexes of the parser's lists. Each expression list lies three after the term list of the same
// kind, and parse_plain_query relies on this when it reads lists[PLAIN_EXPR + i].
enum { PLAIN, REQUIRED, EXCLUDED, PLAIN_EXPR, REQUIRED_EXPR, EXCLUDED_EXPR };

plain_query_parser* pstate(void* data) { return static_cast<plain_query_parser*>(data); }
const char* text(void* item) {
  return item == nullptr ? "" : terminal_text_ty(static_cast<const tlex_token*>(item));
}

// Files the text of one right-hand item under List. At counts the rule's items from 0, so the text
// in PLUS QUOTE _QUOTED_TERM QUOTE is item 2. The null result is enough, because the lists carry
// everything later steps need.
template <int List, int At>
void* add_term(void* data, void** a, ty_lri*) {
  pstate(data)->lists[List].emplace_back(text(a[At]));
  return nullptr;
}
// The escaped parentheses are tokens of their own, so plain ones are put back around the text:
// \(a\) is stored as "(a)".
template <int List, int At>
void* add_expr(void* data, void** a, ty_lri*) {
  pstate(data)->lists[List].push_back("(" + std::string(text(a[At])) + ")");
  return nullptr;
}

void no_accept(void*, void**) {}

// The names must equal those in braces in the grammar text, and each position must follow its
// rule: a leading PLUS or MINUS shifts the text one item to the right.
const search_grammar_binding kBindings[] = {
    {"reduce_plain_term", add_term<PLAIN, 0>},
    {"reduce_plain_quoted_term", add_term<PLAIN, 1>},
    {"reduce_plain_embedded_bsearch_term", add_expr<PLAIN_EXPR, 1>},
    {"reduce_plus_term", add_term<REQUIRED, 1>},
    {"reduce_plus_quoted_term", add_term<REQUIRED, 2>},
    {"reduce_plus_embedded_bsearch_term", add_expr<REQUIRED_EXPR, 2>},
    {"reduce_minus_term", add_term<EXCLUDED, 1>},
    {"reduce_minus_quoted_term", add_term<EXCLUDED, 2>},
    {"reduce_minus_embedded_bsearch_term", add_expr<EXCLUDED_EXPR, 2>},
};

void clear_lists(plain_query_parser* s) {
  for (auto& l : s->lists) l.clear();
  for (auto& l : s->expanded) l.clear();
}

}  // namespace

constraint_grammar* build_plain_query_grammar() {
  return build_search_grammar(plain_query_lexer_text, plain_query_grammar_text, kBindings,
                              sizeof(kBindings) / sizeof(kBindings[0]), no_accept);
}

void free_plain_query_grammar(constraint_grammar* g) { free_search_grammar(g); }

plain_query_parser* new_plain_query_parser() {
  auto* s = new plain_query_parser{};
  s->context = new_ty_context();
  return s;
}

void free_plain_query_parser(plain_query_parser* s) {
  if (s == nullptr) return;
  free_ty_context(s->context, 0);
  delete s;
}

VTERM* new_and_vterm(vterm_table* table) {
  return new_vterm_bool(&table->list, VTERM_BOOL_OPERATOR_AND, 0);
}

// Appends to out the normalized form of each ordinary term and the dictionary matches of each
// pattern. On failure it sets the message and returns 0, and out may already hold earlier terms,
// which the caller clears.
int expand_plain_terms(const std::vector<std::string>& terms, std::vector<std::string>* out,
                       const vix* index, plain_query_parser* s) {
  std::string norm;
  std::vector<std::string> found;
  for (const std::string& t : terms) {
    int regex = 0;
    normalize_bsearch_term(&norm, t.c_str(), &regex);
    if (!regex) {
      out->push_back(norm);
      continue;
    }
    found.clear();
    const vix_alph* dicts[1] = {index->dict};
    std::string error;
    // Asks for one match more than allowed, so that a pattern with exactly the maximum can be told
    // from one with too many.
    const uint32_t n = index->dict == nullptr
                           ? 0
                           : try_expand_regex_vix(found, norm.c_str(), BSEARCH_MAX_EXPANSIONS + 1,
                                                  dicts, 1, &error);
    if (!error.empty()) {
      s->message = expansion_failed_message(t, error);
      return 0;
    }
    if (n > BSEARCH_MAX_EXPANSIONS) {
      s->message = too_many_expansions_message(t);
      return 0;
    }
    // Dictionary terms are taken as they stand: inside braces, with the
    // characters the phrase builder treats specially escaped.
    for (const std::string& f : found) {
      // A dictionary term a{b becomes {a\{b}.
      std::string exact = "{";
      for (char ch : f) {
        if (ch == '\\' || ch == '{' || ch == '}') exact.push_back('\\');
        exact.push_back(ch);
      }
      out->push_back(exact + "}");
    }
  }
  return 1;
}

// Returns 1 when the query was accepted, else 0 with the reason in s->message; the message stays
// empty when the grammar, text or index is null.
int parse_plain_query(const constraint_grammar* g, plain_query_parser* s, const char* text_in,
                      vterm_table* table, const doc_filter* filter, double weight, const vix* index,
                      const bsearch_query_grammar* bg, bsearch_query_expr_parser* bs,
                      std::vector<plain_query_alternative>* out, int* has_expressions) {
  clear_lists(s);
  s->message.clear();
  s->constrained = 0;
  if (g == nullptr || text_in == nullptr || index == nullptr) return 0;
  if (!parse_str_ty(s, text_in, g->grammar, s->context)) {
    s->message = error_message_ty_context(s->context);
    if (s->message.empty()) s->message = "query does not parse";
    // Reductions that ran before the syntax error have already filed their items, so these are
    // dropped.
    clear_lists(s);
    return 0;
  }
  for (int i = 0; i < 3; ++i)
    if (!expand_plain_terms(s->lists[i], &s->expanded[i], index, s)) {
      clear_lists(s);
      return 0;
    }
  // Every embedded expression must parse: one that does not refuses the
  // query rather than leaving a hole in an alternative.
  std::vector<VTERM*> trees[3];
  for (int i = 0; i < 3; ++i)
    for (const std::string& e : s->lists[PLAIN_EXPR + i]) {
      VTERM* t = parse_bsearch_expr(bg, bs, e.c_str(), table, filter, index);
      if (t == nullptr) {
        s->message = error_message_ty_context(bs->context);
        if (s->message.empty()) s->message = "embedded expression does not parse";
        clear_lists(s);
        return 0;
      }
      trees[i].push_back(t);
    }
  const auto term = [&](const std::string& t) {
    return new_term_VTERM(&table->list, index, t.c_str(), filter);
  };
  // The required items and the NOTs of the excluded ones, as children of n.
  const auto constrain = [&](VTERM* n) {
    // Terms are built anew for each alternative, but an embedded expression was parsed once and
    // its one tree becomes a child in every alternative. A change made to such a tree shows in all
    // of them.
    for (const std::string& t : s->expanded[1]) add_child_vterm_bool(n, term(t));
    for (VTERM* t : trees[1]) add_child_vterm_bool(n, t);
    for (const std::string& t : s->expanded[2]) {
      VTERM* no = new_vterm_bool(&table->list, VTERM_BOOL_OPERATOR_NOT, 0);
      add_child_vterm_bool(no, term(t));
      add_child_vterm_bool(n, no);
    }
    for (VTERM* t : trees[2]) {
      VTERM* no = new_vterm_bool(&table->list, VTERM_BOOL_OPERATOR_NOT, 0);
      add_child_vterm_bool(no, t);
      add_child_vterm_bool(n, no);
    }
    return n;
  };
  const auto add = [&](VTERM* t) { out->push_back({t, weight, 0}); };
  const size_t req = s->expanded[1].size(), req_e = trees[1].size();
  const size_t exc = s->expanded[2].size(), exc_e = trees[2].size();
  const bool plain_items = !s->expanded[0].empty() || !trees[0].empty();
  s->constrained = req + req_e + exc + exc_e > 0 ? 1 : 0;
  if (req + req_e + exc + exc_e > 0) {
    // Each plain item gets its own AND with all constraints: a b +c -d gives AND(a, c, NOT d) and
    // AND(b, c, NOT d).
    for (const std::string& t : s->expanded[0]) {
      VTERM* n = new_and_vterm(table);
      add_child_vterm_bool(n, term(t));
      add(constrain(n));
    }
    for (VTERM* t : trees[0]) {
      VTERM* n = new_and_vterm(table);
      add_child_vterm_bool(n, t);
      add(constrain(n));
    }
    if (plain_items) {
      // Every alternative above already carries the constraints.
    } else if (req == 0) {
      // A lone required expression needs no AND around it. With exclusions only, neither branch
      // here applies: no alternative is added, yet constrained is 1 and the parse succeeds.
      if (req_e == 1 && exc == 0 && exc_e == 0)
        add(trees[1][0]);
      else if (req_e > 0)
        add(constrain(new_and_vterm(table)));
    } else if (req == 1 && req_e == 0 && exc == 0 && exc_e == 0) {
      // A single required term with no other constraint likewise stands alone as +c, without an
      // AND of one child.
      add(term(s->expanded[1][0]));
    } else {
      add(constrain(new_and_vterm(table)));
    }
  } else {
    // Without constraints each plain item is an alternative by itself, terms first and then
    // expressions, whatever their order in the query.
    for (const std::string& t : s->expanded[0]) add(term(t));
    for (VTERM* t : trees[0]) add(t);
  }
  // Only ever set to 1, so the caller must clear it beforehand; one flag can gather the answer
  // over several calls.
  if (has_expressions != nullptr && (!trees[0].empty() || req_e > 0 || exc_e > 0))
    *has_expressions = 1;
  clear_lists(s);
  return 1;
}
