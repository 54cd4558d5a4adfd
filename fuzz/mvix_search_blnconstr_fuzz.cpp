// Fuzz target: the BLNCONSTR language. The input is one constraint text; the
// parser must accept or refuse it without crashing, and a refused text must
// leave the filter without constraints.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/search/doc_filter.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"

namespace {

struct shared_state {
  vix* index = new_vix();
  constraint_grammar* grammar = build_boolean_constraints_grammar();
  shared_state() {
    index->dict = new_vix_alph();
    for (const char* v : {"a", "b", "c"}) {
      std::string t;
      make_xybt_term_vix(t, "kw", v);
      lookup_vix_alph(index->dict, t.data(), 1, 0, 1, nullptr);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return 0;
  static shared_state shared;
  if (shared.grammar == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  boolean_constraints_expr_parser* state = new_boolean_constraints_expr_parser();
  doc_filter* filter = new_doc_filter();
  const int ok =
      parse_boolean_constraints_expr(shared.grammar, state, text.c_str(), filter, shared.index);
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
