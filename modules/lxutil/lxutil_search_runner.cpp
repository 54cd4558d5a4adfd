// The in-process search runner of LXUTIL: boolean and ranked requests
// evaluated on the index that SEARCH BUILD or LOAD opened, answered in the
// answer protocol.
//
// A request is written as the request text of the search service, read into
// a search context's request and run by the engine:
// - a boolean request (BSEARCH with the page, the date range, SORT=2 and the
//   query) by the boolean search: each matching document counts once, with
//   the relevance of its first match, ordered by relevance, the larger first
//   and, among equal ones, the larger document number first;
// - a ranked request (FSEARCH with the five ranking weights as REL=, the
//   page, the date range, SORT=2 and the query as the ranked part of the
//   field "body", weight 1) by the ranked search.
// The answer lists positions FROM to TO inclusive of the result and gives
// the number of all matching documents (the ranked search's estimate) in
// "NB_DOC=".
//
// The query must stay the query: a text that the request language would
// read as more than the QUERY element (braces, quotes or backslashes that
// end it early and add options) is refused.
//
// Each hit's "ccd=" line holds its concordance text: sentence pieces around
// the query's words from the index's concordance, the words marked.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "lx_engine_guard.h"
#include "lxutil_search.h"
#include "mvdt/named_tree.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace lxutil {
namespace {

void drop_context(vix_search_context* c) { free_vix_search_context(c, 0); }
void drop_grammars(vix_search_grammars* g) { free_vix_search_grammars(g); }

std::string bsearch_text(const lxutil_request& r) {
  return "BSEARCH FROM=" + std::to_string(r.from) + " TO=" + std::to_string(r.to) +
         " FROMDATE=" + std::to_string(r.from_date < 0 ? 0 : r.from_date) +
         " TODATE=" + std::to_string(r.to_date < 0 ? 0 : r.to_date) + " SORT=2 BLNDISP=0 QUERY={" +
         r.query + "} ENDRQ";
}

// The five ranking weights as the REL= option; a negative weight counts 0.
std::string rel_option(const lxutil_request& r) {
  static const char* const kNames[5] = {"COSINE", "PROXIMITY", "POSITION", "DENSITY", "FRESHNESS"};
  std::string rel = "REL=";
  for (int i = 0; i < 5; ++i) {
    if (i > 0) rel += ',';
    rel += kNames[i];
    rel += ':';
    rel += std::to_string(r.weights[i] < 0 ? 0 : r.weights[i]);
  }
  return rel;
}

std::string fsearch_text(const lxutil_request& r) {
  std::string types;
  for (const std::string& field : r.fields) types += "TYPE=\"" + field + "\" ";
  return "FSEARCH " + rel_option(r) + " FROM=" + std::to_string(r.from) +
         " TO=" + std::to_string(r.to) +
         " FROMDATE=" + std::to_string(r.from_date < 0 ? 0 : r.from_date) +
         " TODATE=" + std::to_string(r.to_date < 0 ? 0 : r.to_date) + " SORT=2 BLNDISP=0 " + types +
         "QUERY=\"" + r.squery + "\" WEIGHT=1 ENDTYPE ENDRQ";
}

// True when the parsed request is the one written: the node at `path`
// holds exactly the query as its QUERY and is the request's last child.
bool parsed_as_written(const vix_search_context* c, const char* path, const std::string& query) {
  const named_tree* tree = c->parsed->tree;
  const named_node* node = node_by_path_named_tree(path, tree);
  const named_node* request = node_by_path_named_tree("Top/query", tree);
  if (node == nullptr || request == nullptr) return false;
  std::unique_ptr<d_string, free_fn<free_d_string>> value(new_d_string(64));
  if (!value || !get_attribute_named_tree_node(value.get(), "QUERY", node)) return false;
  if (query != get_d_string(value.get())) return false;
  const uint32_t id = node_id_named_tree_node(request);
  const uint32_t n = child_count_named_tree_node(id, tree);
  return n > 0 && child_node_named_tree(id, n - 1, tree) == node;
}

void append_hit(std::string* answer, const vix_result* result, uint32_t k) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "\nrel=%f\ncnt=1\ndate=%" PRIu32 "\nbln=",
                static_cast<double>(result->relevances[k]), result->dates[k]);
  *answer += "url=";
  *answer += result->urls[k];
  *answer += numbers;
  *answer += "\nccd=";
  // The concordance text stays on its one line.
  for (char c : result->concordances[k]) *answer += c == '\n' || c == '\r' ? ' ' : c;
  *answer += "\n\n";
}

}  // namespace

int32_t lxutil_index_search_runner(void*, vix* index, const lxutil_request& r,
                                   std::string* answer) {
  const bool ranked = r.kind == kRequestRanked;
  if (!index || (!ranked && r.kind != kRequestBoolean) || r.from < 0 || r.to < r.from) return -1;
  if (ranked && (r.fields.empty() || r.squery.empty())) return -1;
  for (const std::string& field : r.fields)
    if (field.find_first_of("\"\\") != std::string::npos) return -1;
  try {
    lx_engine_scope guard(true);
    std::unique_ptr<vix_search_grammars, free_fn<drop_grammars>> grammars(
        new_vix_search_grammars());
    std::unique_ptr<vix_search_context, free_fn<drop_context>> context(new_vix_search_context());
    if (!grammars || !context) return -1;
    vix_search_context* c = context.get();
    const std::string text = ranked ? fsearch_text(r) : bsearch_text(r);
    if (!parse_vix_protocol(c->parsed, text.c_str(), grammars->request_parser, c->request_context))
      return -1;
    if (ranked ? !parsed_as_written(c, "Top/query/type_query", r.squery)
               : !parsed_as_written(c, "Top/query/bsearch_query_expr", r.query))
      return -1;
    if (read_vix_request(c, grammars.get(), index) != 1) return -1;
    if (ranked ? evaluate_query_vix(c->result, c->request, index, c) != 1
               : !run_bsearch_one_vix(c->result, c->request, index, c))
      return -1;
    const vix_result* result = c->result;
    *answer = "NB_DOC=" + std::to_string(result->total) + "\n";
    for (uint32_t k = static_cast<uint32_t>(r.from); k < result->document_count; ++k)
      append_hit(answer, result, k);
    *answer += "OK\n";
    return 0;
  } catch (const lx_engine_failure&) {
    return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace lxutil
