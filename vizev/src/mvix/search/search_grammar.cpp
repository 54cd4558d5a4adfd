/*
 * Compiles a lexer rule text, then a grammar text over that lexer, into one bundle with a shared
 * regex context; each stage runs only if the one before gave an object.
 */
#include "mvix/search/search_grammar.h"

#include <vector>

#include "mvltk/tlex.h"

search_grammar* build_search_grammar(const char* lexer_text, const char* grammar_text,
                                     const search_grammar_binding* bindings, uint32_t count,
                                     ty_accept_callback accept) {
  auto* g = new search_grammar{new_regex_context(), nullptr, nullptr};
  g->lexer = tlex_from_lexer_text(lexer_text, g->context);
  if (g->lexer != nullptr) g->grammar = ty_from_grammar_text(grammar_text, g->lexer, g->context);
  if (g->grammar != nullptr) {
    std::vector<const char*> names(count);
    std::vector<ty_callback> functions(count);
    for (uint32_t i = 0; i < count; ++i) {
      names[i] = bindings[i].name;
      functions[i] = bindings[i].function;
    }
    bind_callbacks_ty(g->grammar, count, names.data(), functions.data());
    if (set_accept_callback_ty(g->grammar, accept)) return g;
  }
  // A failed stage lands here with grammar, and perhaps lexer, still null, so the release must
  // cope with a half-built bundle.
  free_search_grammar(g);
  return nullptr;
}

void free_search_grammar(search_grammar* g) {
  if (g == nullptr) return;
  // Reverse of build order: the grammar was made from the lexer, and both from the context.
  free_ty(g->grammar, 0);
  free_tlex(g->lexer, 0);
  free_regex_context(g->context, 0);
  delete g;
}
