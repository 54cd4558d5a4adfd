// Fuzz target: the plain query language. The input is one query text; the
// parser must accept or refuse it without crashing, a refused text adds no
// alternative, and every alternative of an accepted one is a tree that can
// be dumped.
#include <cstdint>
#include <string>
#include <vector>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/search/plain_query.h"
#include "mvix_search_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (!mvix_search_fuzz::text_of(&text, data, size)) return 0;
  static vix* index = mvix_search_fuzz::small_index();
  static constraint_grammar* grammar = build_plain_query_grammar();
  static bsearch_query_grammar* bgrammar = build_bsearch_query_grammar();
  if (grammar == nullptr || bgrammar == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  plain_query_parser* state = new_plain_query_parser();
  bsearch_query_expr_parser* bstate = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  std::vector<plain_query_alternative> out;
  int expressions = 0;
  const int ok = parse_plain_query(grammar, state, text.c_str(), table, nullptr, 1.0, index,
                                   bgrammar, bstate, &out, &expressions);
  if (!ok && !out.empty()) __builtin_trap();
  for (const plain_query_alternative& a : out) {
    if (a.tree == nullptr) __builtin_trap();
    std::string dump;
    dump_vterm(a.tree, nullptr, &dump, 0);
  }
  free_vterm_table(table, 0);
  free_bsearch_query_expr_parser(bstate);
  free_plain_query_parser(state);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
