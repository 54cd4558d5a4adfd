// Fuzz target: the INTCONSTR language. The input is one constraint text; the
// parser must accept or refuse it without crashing, an accepted tree must
// evaluate like its copy, and every node must go back to the pool.
#include <cstdint>
#include <string>

#include "mvix/search/constraint_languages.h"
#include "mvix_search_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (!mvix_search_fuzz::text_of(&text, data, size)) return 0;
  static vix* index = mvix_search_fuzz::small_index();
  static constraint_grammar* grammar = build_int_constraints_grammar();
  if (grammar == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  int_constraint_node_pool* pool = new_int_constraint_node_pool();
  int_constraints_expr_parser* state = new_int_constraints_expr_parser(pool);
  if (int_constraint_node* tree =
          parse_int_constraints_expr(grammar, state, text.c_str(), index->fields)) {
    int_constraint_node* copy = copy_int_constraint_tree(tree);
    for (uint32_t d = 0; d < 3; ++d)
      if (match_int_constraints(tree, d, index) != match_int_constraints(copy, d, index))
        __builtin_trap();
    release_int_constraint_tree(nullptr, copy, 1);
    release_int_constraint_tree(nullptr, tree, 1);
  }
  free_int_constraints_expr_parser(state);
  free_int_constraint_node_pool(pool);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
