// SEARCH queries of LXUTIL: SSEARCH= (ranked, over the field "body"),
// BSEARCH= (boolean expression), STOBSEARCH= (a simple query converted to a
// boolean one) and QUERYDATA= (the first observation's QUERY, STOBSEARCH,
// SSEARCH or BSEARCH). Each search opens a search level of the filter stack:
// the matches stay in the collection (and are written to OUTPUT DOC= with
// a snippet and a relevance relative to the first hit), or with COMP leave
// it; SEARCH UNDO lifts the level again.
//
// The query runs through a search runner: the request is handed over as a
// record (never as request-protocol text, so a query cannot add request
// fields), and the runner answers in the answer protocol. The process's
// runner is `lxutil_index_search_runner`, which evaluates boolean and
// ranked requests on the opened index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lxutil_squery.h"

struct vix;

namespace lxutil {

struct lxutil_run;
struct lxutil_staged_index;

// One request: a ranked search (kind 1) of `squery` over `fields`, or a
// boolean search (kind 2) of `query`, hits `from` .. `to` (0-based, `to`
// exclusive of nothing: the engine's range), with the five ranking weights
// (cosine, proximity, position, density, freshness).
struct lxutil_request {
  int32_t kind = 0;
  int32_t from = 0, to = 9;
  int32_t from_date = 0, to_date = 30000000;
  int32_t sort = 0;
  int32_t blndisp = 0;
  std::string query;
  std::string squery;
  std::vector<std::string> fields;
  int32_t squery_weight = 1;
  int32_t weights[5] = {1, 0, 0, 0, 0};
};
enum : int32_t { kRequestRanked = 1, kRequestBoolean = 2 };

// Runs `request` on `index` and writes its answer (document blocks with
// "url=", "rel=", "ccd=" lines, "NB_DOC=", "OK") to `answer`. 0, or -1 when
// the request cannot be run, `answer` then empty or one line saying why.
using lxutil_search_runner = int32_t (*)(void* engine, vix* index, const lxutil_request& request,
                                         std::string* answer);
// The index file names of a run, the index opened by LOAD and the simple
// query parser of STOBSEARCH=; kept with the run context.
struct lxutil_search_state {
  std::string tokenizer_path, config_path, resource_folder, prefix_path, index_file_path;
  vix* index = nullptr;
  // The index this run built, while the host holds it for the step's
  // commit: the context's open index is the staged one until it is put in
  // place, and is closed when it is not.
  lxutil_staged_index* staged = nullptr;
  simple_query_engine queries;
};

// The in-process runner (lxutil_search_runner.cpp): boolean requests
// ordered by relevance (larger first, then the larger document number), and
// ranked requests ordered as the ranked search's SORT=2 orders them; "ccd="
// lines hold the concordance pieces around the query's words. The request goes through the search
// service's request text, read back only when the query stays one QUERY (ranked: SQUERY) element.
// -1 for a query that does not parse or does not stay one element, or damaged index data, with the
// request reader's reason in `answer` when it gave one. The engine argument is not used.
int32_t lxutil_index_search_runner(void* engine, vix* index, const lxutil_request& request,
                                   std::string* answer);

// Replaces the runner of the process (null brings back
// lxutil_index_search_runner).
void lxutil_set_search_runner(lxutil_search_runner runner, void* engine);

// The "Querying Index" phase: 0 or a code (500-range codes, 532, 544, 800,
// 893 when the filter stack is full).
uint32_t lxutil_search_documents(lxutil_run* run);

}  // namespace lxutil
