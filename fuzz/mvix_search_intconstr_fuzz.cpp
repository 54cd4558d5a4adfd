// Fuzz target: the INTCONSTR language. The input is one constraint text; the
// parser must accept or refuse it without crashing, an accepted tree must
// evaluate and copy, and every node must go back to the pool.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_docs.h"

namespace {

struct shared_state {
  vix* index = new_vix();
  constraint_grammar* grammar = build_int_constraints_grammar();
  shared_state() {
    index->fields = new_vix_fields();
    add_int_field_vix(index->fields, "rank");
    add_int_field_vix(index->fields, "year");
    index->docs = new_vix_docs();
    add_doc_vix_docs(index->docs, {0}, "a", "", 20200101, {});
    add_doc_vix_docs(index->docs, {0}, "b", "", 20200102, {});
    index->docs->nb_int_fields = 2;
    index->docs->int_values = {1, 2020, 7, 1999};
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
  int_constraint_node_pool* pool = new_int_constraint_node_pool();
  int_constraints_expr_parser* state = new_int_constraints_expr_parser(pool);
  int_constraint_node* tree =
      parse_int_constraints_expr(shared.grammar, state, text.c_str(), shared.index->fields);
  if (tree != nullptr) {
    int_constraint_node* copy = copy_int_constraint_tree(tree);
    for (uint32_t d = 0; d < 3; ++d)
      if (match_int_constraints(tree, d, shared.index) !=
          match_int_constraints(copy, d, shared.index))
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
