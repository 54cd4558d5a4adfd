// The in-process search runner of LXUTIL: boolean requests evaluated on the
// index that SEARCH BUILD or LOAD opened, answered in the answer protocol.
//
// A boolean request parses its query with the boolean query language over
// the index, keeps the dates of the request's range, and walks the matching
// documents once: each matching document counts once, with the relevance of
// its first match. The documents are ordered by relevance, the larger
// relevance first and, among equal ones, the larger document number first;
// the answer lists positions FROM to TO inclusive of that order and gives
// the number of all matching documents in "NB_DOC=".
//
// Concordance lines are not built: every hit's "ccd=" line is empty.
// Ranked requests are not run here (the caller refuses them first).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lx_engine_guard.h"
#include "lxutil_search.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vterm.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"

namespace lxutil {
namespace {

void drop_table(vterm_table* t) { free_vterm_table(t, 0); }
void drop_filter(doc_filter* f) { free_doc_filter(f, 0); }
void drop_parser(bsearch_query_expr_parser* p) { free_bsearch_query_expr_parser(p); }
void drop_grammar(bsearch_query_grammar* g) { free_bsearch_query_grammar(g); }

struct boolean_hit {
  uint32_t document;  // 0-based
  double relevance;
};

// The matching documents of `query` in the date range, each with the
// relevance of its first match. False when the query does not parse or the
// walk met damaged index data.
bool collect_boolean_hits(vix* index, const lxutil_request& r, std::vector<boolean_hit>* hits) {
  std::unique_ptr<bsearch_query_grammar, free_fn<drop_grammar>> grammar(
      build_bsearch_query_grammar());
  std::unique_ptr<bsearch_query_expr_parser, free_fn<drop_parser>> parser(
      new_bsearch_query_expr_parser());
  std::unique_ptr<vterm_table, free_fn<drop_table>> table(new_vterm_table());
  std::unique_ptr<doc_filter, free_fn<drop_filter>> filter(new_doc_filter());
  if (!grammar || !parser || !table || !filter) return false;
  filter->from_date = static_cast<uint32_t>(std::max(r.from_date, 0));
  filter->to_date = static_cast<uint32_t>(std::max(r.to_date, 0));
  VTERM* root = parse_bsearch_expr(grammar.get(), parser.get(), r.query.c_str(), table.get(),
                                   filter.get(), index);
  if (!root) return false;
  const vterm_collection view = collection_of_vix(index);
  vterm_context context{&view, 0};
  uint32_t document = 0;
  for (uint32_t v = next_match_vterm(&document, root, &context, 0); v != MV_NONE;) {
    hits->push_back({document, score_vterm(root, v, &context)});
    if (document + 1 >= view.nb_documents) break;
    v = next_match_vterm(&document, root, &context, first_context_vterm(&view, document + 1));
  }
  return context.failed == 0;
}

void append_hit(std::string* answer, const vix* index, const vterm_collection& view,
                const boolean_hit& h) {
  const char* url = get_doc_url_vix(index, h.document);
  const uint32_t date = view.dates ? view.dates[h.document] : 0;
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "\nrel=%f\ncnt=1\ndate=%" PRIu32 "\nbln=",
                static_cast<double>(static_cast<float>(h.relevance)), date);
  *answer += "url=";
  *answer += url ? url : "";
  *answer += numbers;
  *answer += "\nccd=\n\n";
}

}  // namespace

int32_t lxutil_index_search_runner(void*, vix* index, const lxutil_request& r,
                                   std::string* answer) {
  if (!index || r.kind != kRequestBoolean || r.from < 0 || r.to < r.from) return -1;
  try {
    lx_engine_scope guard(true);
    std::vector<boolean_hit> hits;
    if (!collect_boolean_hits(index, r, &hits)) return -1;
    std::stable_sort(hits.begin(), hits.end(), [](const boolean_hit& a, const boolean_hit& b) {
      if (a.relevance != b.relevance) return a.relevance > b.relevance;
      return a.document > b.document;
    });
    const vterm_collection view = collection_of_vix(index);
    *answer = "NB_DOC=" + std::to_string(hits.size()) + "\n";
    const size_t end = std::min(hits.size(), static_cast<size_t>(r.to) + 1);
    for (size_t k = static_cast<size_t>(r.from); k < end; ++k)
      append_hit(answer, index, view, hits[k]);
    *answer += "OK\n";
    return 0;
  } catch (const lx_engine_failure&) {
    return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace lxutil
