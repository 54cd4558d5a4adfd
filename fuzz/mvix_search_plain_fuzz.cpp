// Fuzz target: the plain query language. The input is one query text over a
// small index with a dictionary and no postings; the parser must accept or
// refuse it without crashing, a refused text adds no alternative, and every
// alternative of an accepted one is a tree that can be dumped.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/search/plain_query.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"

namespace {

struct shared_state {
  vix* index = new_vix();
  constraint_grammar* grammar = build_plain_query_grammar();
  bsearch_query_grammar* bgrammar = build_bsearch_query_grammar();
  shared_state() {
    index->dict = new_vix_alph();
    for (const char* w : {"alpha", "beta", "ab1", "ab2"}) {
      std::string t = w;
      lookup_vix_alph(index->dict, t.data(), 1, 1, 1, nullptr);
    }
    index->nb_terms = 4;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return 0;
  static shared_state shared;
  if (shared.grammar == nullptr || shared.bgrammar == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  plain_query_parser* state = new_plain_query_parser();
  bsearch_query_expr_parser* bstate = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  std::vector<plain_query_alternative> out;
  int expressions = 0;
  const int ok = parse_plain_query(shared.grammar, state, text.c_str(), table, nullptr, 1.0,
                                   shared.index, shared.bgrammar, bstate, &out, &expressions);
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
