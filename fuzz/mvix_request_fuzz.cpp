// Fuzz target: request lines read into a search request and run. The input
// is one request text; it is parsed by the request language, read into the
// search context's request over a small index and, when it is a boolean
// search that reads, run. Nothing may crash, and a request that does not
// read must leave the context's request as a reset leaves it and no index
// opened.
#include <cstdint>
#include <string>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix_search_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (!mvix_search_fuzz::text_of(&text, data, size)) return 0;
  static vix* index = mvix_search_fuzz::small_index();
  static vix_search_grammars* grammars = new_vix_search_grammars();
  if (grammars == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  vix_search_context* c = new_vix_search_context();
  if (c != nullptr &&
      parse_vix_protocol(c->parsed, text.c_str(), grammars->request_parser, c->request_context)) {
    const int ok = read_vix_request(c, grammars, index);
    const vix_search_query* q = c->request->query;
    if (!ok && (q->type != 0 || !q->terms->list.nodes.empty() || q->or_count != 0 ||
                c->current_index != nullptr))
      __builtin_trap();
    if (ok && q->type == VIX_QUERY_BSEARCH)
      (void)run_bsearch_one_vix(c->result, c->request, index, c);
    std::string dump;
    dump_vix_search_query(q, index, &dump, 0);
    end_request_vix_search_context(c);
  }
  free_vix_search_context(c, 0);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
