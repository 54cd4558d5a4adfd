// Fuzz target: the BSEARCH query language. The input is one query text; the
// parser must accept or refuse it without crashing, and an accepted query's
// tree must be walkable forwards and backwards and dumpable.
#include <cstdint>
#include <string>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/vterm_word.h"
#include "mvix_search_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (!mvix_search_fuzz::text_of(&text, data, size)) return 0;
  static vix* index = mvix_search_fuzz::small_index();
  static bsearch_query_grammar* grammar = build_bsearch_query_grammar();
  if (grammar == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  bsearch_query_expr_parser* state = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  if (VTERM* root = parse_bsearch_expr(grammar, state, text.c_str(), table, nullptr, index)) {
    vterm_collection view = collection_of_vix(index);
    vterm_context c{&view, 0};
    for (VTERM* n : table->list.nodes) prepare_vterm(n);
    uint32_t doc = 0;
    (void)next_match_vterm(&doc, root, &c, 0);
    (void)prev_match_vterm(&doc, root, &c, 100000000u);
    std::string dump;
    dump_vterm(root, nullptr, &dump, 0);
  }
  free_vterm_table(table, 0);
  free_bsearch_query_expr_parser(state);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
