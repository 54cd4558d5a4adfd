// search_grammar: one compiled query language (its lexer from a rule text
// and its grammar with the named callbacks bound), as the BSEARCH, plain,
// INTCONSTR and BLNCONSTR languages are built. Built once and shared.
//
// Thread safety: read-only once built; each thread parses with its own
// ty_context.
#ifndef MVIX_SEARCH_SEARCH_GRAMMAR_H
#define MVIX_SEARCH_SEARCH_GRAMMAR_H

#include <cstdint>

#include "mvltk/ty.h"

struct regex_context;
struct tlex;

struct search_grammar {
  regex_context* context;
  tlex* lexer;
  ty* grammar;
};

// A callback name of the grammar text and its function.
struct search_grammar_binding {
  const char* name;
  ty_callback function;
};

// Compiles the lexer rule text and the grammar text, binds count callbacks
// by name and sets the acceptance callback. Null after the grammar engine
// raised (a text that does not compile, a name not bound).
search_grammar* build_search_grammar(const char* lexer_text, const char* grammar_text,
                                     const search_grammar_binding* bindings, uint32_t count,
                                     ty_accept_callback accept);
// Null is ignored.
void free_search_grammar(search_grammar* grammar);

#endif  // MVIX_SEARCH_SEARCH_GRAMMAR_H
