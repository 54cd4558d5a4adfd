// Fuzz target: the BSEARCH query language. The input is one query text over
// a small index with a dictionary and a document table but no postings; the
// parser must accept or refuse it without crashing, and an accepted query's
// tree must be walkable forwards and backwards and dumpable.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"

namespace {

struct shared_index {
  vix* index = new_vix();
  bsearch_query_grammar* grammar = build_bsearch_query_grammar();
  shared_index() {
    index->dict = new_vix_alph();
    for (const char* w : {"alpha", "beta", "gamma", "ab1", "ab2", "abc"}) {
      std::string t = w;
      lookup_vix_alph(index->dict, t.data(), 1, 1, 1, nullptr);
    }
    index->nb_terms = 6;
    index->docs = new_vix_docs();
    add_doc_vix_docs(index->docs, {0, 1}, "a", "", 20200101, {});
    add_doc_vix_docs(index->docs, {1}, "b", "", 20200102, {});
    compute_date_break_vix(index->docs);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return 0;
  static shared_index shared;
  if (shared.grammar == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  bsearch_query_expr_parser* state = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  VTERM* root =
      parse_bsearch_expr(shared.grammar, state, text.c_str(), table, nullptr, shared.index);
  if (root != nullptr) {
    vterm_collection view = collection_of_vix(shared.index);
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
