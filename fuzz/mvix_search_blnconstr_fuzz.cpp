// Fuzz target: the BLNCONSTR language. The input is one constraint text; the
// parser must accept or refuse it without crashing, and a refused text must
// leave the filter without constraints.
#include <cstdint>
#include <string>

#include "mvix/search/constraint_languages.h"
#include "mvix/search/doc_filter.h"
#include "mvix_search_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (!mvix_search_fuzz::text_of(&text, data, size)) return 0;
  static vix* index = mvix_search_fuzz::small_index();
  static constraint_grammar* grammar = build_boolean_constraints_grammar();
  if (grammar == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  boolean_constraints_expr_parser* state = new_boolean_constraints_expr_parser();
  doc_filter* filter = new_doc_filter();
  const int ok = parse_boolean_constraints_expr(grammar, state, text.c_str(), filter, index);
  if (!ok && (!filter->constraint_terms.empty() || !filter->excluded_terms.empty() ||
              filter->group_count != 0))
    __builtin_trap();
  if (filter->constraint_terms.size() != filter->groups.size()) __builtin_trap();
  free_doc_filter(filter, 0);
  free_boolean_constraints_expr_parser(state);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
