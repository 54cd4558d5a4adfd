// The in-process search runner of LXUTIL: boolean and ranked requests
// evaluated on the index that SEARCH BUILD or LOAD opened, answered in the
// answer protocol.
//
// A request is filled into a search client record (the page, the date
// range, SORT=2 and the query: a boolean query, or a ranked type block of
// the field "body" with the query as its SQUERY, weight 1 and the five
// ranking weights), which the search service's client writer turns into
// its request text and its protocol object reads into a search context's
// request; the dispatcher
// runs it. A boolean search counts each matching document once, with the
// relevance of its first match, ordered by relevance, the larger first and,
// among equal ones, the larger document number first; a ranked search
// orders as its SORT=2 does. The answer lists positions FROM to TO
// inclusive of that order and gives the number of all matching documents
// (the ranked search's estimate) in "NB_DOC=".
//
// The query must stay the query: the client refuses a query that its
// field would not read as one value, and a text that the request language
// would read as more than the QUERY (ranked: SQUERY) element is refused; a
// ranked query whose braces do not pair is one of the first.
//
// Each hit's "ccd=" line holds its concordance text: sentence pieces around
// the query's words from the index's concordance, the words marked.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "lx_engine_guard.h"
#include "lxutil_search.h"
#include "mvdt/named_tree.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace lxutil {
namespace {

void drop_context(vix_search_context* c) { free_vix_search_context(c, 0); }
void drop_protocol(vix_protocol* p) { free_vix_protocol(p, 0); }

// The request protocol of the process. Its grammars take hundreds of
// milliseconds to build, a thousand times longer than a query on a small
// index takes to run, so they are built at the first request and kept. A
// parse only reads them (its state lives in the search context), as the
// query server's threads read one protocol. A build that fails is tried
// again at the next request.
vix_protocol* shared_request_protocol() {
  static std::mutex lock;
  static std::unique_ptr<vix_protocol, free_fn<drop_protocol>> protocol;
  std::lock_guard<std::mutex> hold(lock);
  if (!protocol) protocol.reset(new_vix_request_protocol());
  return protocol.get();
}

// The search context of the calling thread, made at its first request and
// kept for the next ones, as the query server keeps one per worker: making
// one builds its parsers, heaps and records, a good part of a small
// query's time. Each request starts from a reset request and result and
// ends by forgetting the index it read; a request that fails drops the
// context, so the next one starts from a new context. A context is never
// shared between threads.
std::unique_ptr<vix_search_context, free_fn<drop_context>>& thread_search_context() {
  thread_local std::unique_ptr<vix_search_context, free_fn<drop_context>> context;
  return context;
}

// True when the parsed request is the one written: the node at `path`
// holds exactly the query as its `key` and is the request's last child.
bool parsed_as_written(const vix_search_context* c, const char* path, const char* key,
                       const std::string& query) {
  const named_tree* tree = tree_vix_protocol_parsed_obj(c->parsed);
  const named_node* node = node_by_path_named_tree(path, tree);
  const named_node* request = node_by_path_named_tree("Top/query", tree);
  if (node == nullptr || request == nullptr) return false;
  std::unique_ptr<d_string, free_fn<free_d_string>> value(new_d_string(64));
  if (!value || !get_attribute_named_tree_node(value.get(), key, node)) return false;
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
  for (char ch : result->concordances[k]) *answer += ch == '\n' || ch == '\r' ? ' ' : ch;
  *answer += "\n\n";
}

}  // namespace

int32_t lxutil_index_search_runner(void*, vix* index, const lxutil_request& r,
                                   std::string* answer) {
  const bool ranked = r.kind == kRequestRanked;
  if (!index || (!ranked && r.kind != kRequestBoolean) || r.from < 0 || r.to < r.from) return -1;
  if (ranked && (r.fields.empty() || r.squery.empty())) return -1;
  auto& context = thread_search_context();
  // Dropped unless the request ends well.
  struct drop_unless_done {
    std::unique_ptr<vix_search_context, free_fn<drop_context>>& context;
    bool done = false;
    ~drop_unless_done() {
      if (!done) {
        context.reset();
      } else if (context) {
        end_request_vix_search_context(context.get());
      }
    }
  } keep{context};
  try {
    lx_engine_scope guard(true);
    vix_protocol* protocol = shared_request_protocol();
    if (!context) context.reset(new_vix_search_context());
    std::unique_ptr<vix_client_request, free_fn<free_vix_client_request>> client(
        new_vix_client_request());
    if (!protocol || !context || !client) return -1;
    vix_search_context* c = context.get();
    reset_vix_request(c->request);
    reset_vix_result(c->result);
    c->refused.clear();
    vix_client_request* q = client.get();
    set_range_vix_client_request(q, static_cast<uint32_t>(r.from), static_cast<uint32_t>(r.to));
    set_dates_vix_client_request(q, static_cast<uint32_t>(r.from_date < 0 ? 0 : r.from_date),
                                 static_cast<uint32_t>(r.to_date < 0 ? 0 : r.to_date));
    set_sort_vix_client_request(q, 2);
    set_blndisp_vix_client_request(q, 0);
    // A ranked query goes as the plain query text of its type block, read
    // as the boolean query reads its terms: a word that the index's
    // tokenizer cuts in parts ("l'option", "打开文件") is the phrase of them.
    const std::string& written = ranked ? r.squery : r.query;
    if (ranked) {
      const auto w = [&](int i) { return r.weights[i] < 0 ? 0 : r.weights[i]; };
      set_weights_vix_client_request(q, w(0), w(1), w(2), w(3), w(4));
    }
    const bool set = ranked
                         ? add_squery_block_vix_client_request(q, r.fields, r.squery.c_str(), {}, 1)
                         : set_bsearch_query_vix_client_request(q, r.query.c_str());
    if (!set ||
        !protocol->read_request_buffer(c->request, protocol, nullptr, c, q, nullptr, index) ||
        !parsed_as_written(c, ranked ? "Top/query/type_query" : "Top/query/bsearch_query_expr",
                           ranked ? "SQUERY" : "QUERY", written) ||
        !run_search_vix(c->result, c->request, index, nullptr, nullptr, c) ||
        !collect_search_vix(c->result, c->request, index, nullptr, c)) {
      // Why the request reader refused it (a word that does not expand, ...).
      if (!c->refused.empty()) *answer = c->refused.back();
      return -1;
    }
    const vix_result* result = c->result;
    *answer = "NB_DOC=" + std::to_string(result->total) + "\n";
    for (uint32_t k = static_cast<uint32_t>(r.from); k < result->document_count; ++k)
      append_hit(answer, result, k);
    *answer += "OK\n";
    keep.done = true;
    return 0;
  } catch (const lx_engine_failure&) {
    return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace lxutil
