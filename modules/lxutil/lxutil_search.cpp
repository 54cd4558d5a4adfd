// The "Querying Index" phase of LXUTIL: one query per step against the
// index that BUILD or LOAD opened, as a new search level of the filter
// stack.
#include "lxutil_search.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "lx_host.h"
#include "lxutil.h"
#include "lxutil_answer.h"

namespace lxutil {
namespace {

using namespace qelmod;

std::atomic<lxutil_search_runner> g_runner{&lxutil_index_search_runner};
std::atomic<void*> g_engine{nullptr};

constexpr int32_t kQueryCapacity = 32768;  // bytes of a query text with its NUL
constexpr uint32_t kSnippetWidth = 10000;
constexpr double kTinyRelevance = 1.110223024625157e-13;

std::string text_of(const text_ref& t) {
  return t.length > 0 ? std::string(t.text, static_cast<size_t>(t.length)) : std::string();
}

// The query texts of the step, in the session encoding.
struct query_texts {
  std::string ssearch, stob, bsearch;
};

// QUERYDATA=: the first observation's QUERY, STOBSEARCH, SSEARCH or BSEARCH
// (the first of these that the data set has), without trailing blanks.
uint32_t lxutil_read_query_data(qel::ds_handle* ds, query_texts* q) {
  static const char* const kNames[] = {"QUERY", "STOBSEARCH", "SSEARCH", "BSEARCH", nullptr};
  int which = -1;
  const int32_t var = lx_find_first(ds, kNames, &which);
  if (!var) {
    return fail_with(msg::querydata_no_variables);
  }
  uint32_t type = 0, width = 0;
  lx_reader reader;
  if (!lx_var_info(ds, var, &type, &width) || type != 2 || !reader.start(ds) || reader.next() != 1)
    return 510;
  if (width > static_cast<uint32_t>(kQueryCapacity)) width = kQueryCapacity;
  std::string value(width, ' ');
  reader.text(var, width, value.data());
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
  (which <= 1 ? q->stob : which == 2 ? q->ssearch : q->bsearch) = value;
  return 0;
}

// The results data set: _DOCUMENT_, SNIPPET, RELEVANCE.
uint32_t lxutil_open_search_output(qel::ds_handle* ds) {
  const lx_column cols[] = {
      {"_DOCUMENT_", 1, 8}, {"SNIPPET", 2, kSnippetWidth}, {"RELEVANCE", 1, 8}};
  return lx_define_columns(ds, cols, 3);
}

uint32_t lxutil_write_search_row(qel::ds_handle* ds, lxutil_session_transcoders* tr,
                                 double document, const std::string& ccd, double relevance,
                                 std::string* snippet) {
  lxutil_transcode_back(tr, ccd.data(), static_cast<int32_t>(ccd.size()), snippet);
  snippet->resize(kSnippetWidth, ' ');
  host_set_column(ds, 1, &document, 8);
  host_set_column(ds, 2, snippet->data(), kSnippetWidth);
  host_set_column(ds, 3, &relevance, 8);
  return host_write_row(ds);
}

// A whole number in `text` (nothing else but blanks), else false.
bool whole_number(const std::string& text, double* out) {
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = strtod(p, &end);
  if (end == p || errno != 0) return false;
  while (*end == ' ') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

}  // namespace

void lxutil_set_search_runner(lxutil_search_runner runner, void* engine) {
  g_engine = runner ? engine : nullptr;
  g_runner = runner ? runner : &lxutil_index_search_runner;
}

namespace {

// The step's query in UTF-8: the texts given or QUERYDATA='s, a simple
// query made boolean. 0 or the step's code (its message issued).
uint32_t prepare_queries(search_options& sr, lxutil_session_transcoders* tr, query_texts* q) {
  *q = query_texts{text_of(sr.simple_query), text_of(sr.stob_query), text_of(sr.boolean_query)};
  if (sr.query_ds) {
    *q = query_texts{};
    if (lxutil_read_query_data(sr.query_ds, q) != 0) {
      return fail_with(msg::querydata_unreadable);
    }
  }
  std::string utf8;
  try {
    if (!q->stob.empty()) {
      if (lxutil_transcode(tr, q->stob.data(), static_cast<int32_t>(q->stob.size()), &utf8) != 0)
        return 504;
      std::string converted(kQueryCapacity, '\0');
      int32_t length = kQueryCapacity;
      if (lxutil_simple_to_boolean(&sr.state->queries, utf8.c_str(), converted.data(), &length) !=
          0) {
        return fail_with(msg::simple_query_too_long);
      }
      converted.resize(static_cast<size_t>(length));
      q->bsearch = converted;  // already UTF-8
    } else if (!q->bsearch.empty()) {
      if (lxutil_transcode(tr, q->bsearch.data(), static_cast<int32_t>(q->bsearch.size()), &utf8) !=
          0)
        return 504;
      q->bsearch.swap(utf8);
    }
    if (!q->ssearch.empty()) {
      if (lxutil_transcode(tr, q->ssearch.data(), static_cast<int32_t>(q->ssearch.size()), &utf8) !=
          0)
        return 504;
      q->ssearch.swap(utf8);
    }
  } catch (const std::bad_alloc&) {
    return fail_with(msg::memory_exhausted);
  }
  return 0;
}

// What a hit of the answer came to.
enum class hit_result {
  skipped,  // not a document of this search
  taken,    // written, or filtered out (COMPLEMENT)
  failed,   // the step fails with the code given
};

// The pages of answers to one query, each hit taken into the search level
// or written to the results.
// The fields "url", "ccd" and "rel" of hit k (0-based) of the answer, each
// emptied first; whether the hit has a "rel".
bool lxutil_answer_fields(const vix_client_answer* answer, int32_t k, std::string* url,
                          std::string* ccd, std::string* rel) {
  url->clear();
  ccd->clear();
  rel->clear();
  answer_field_vix_client_answer(answer, k, "url", url);
  answer_field_vix_client_answer(answer, k, "ccd", ccd);
  return answer_field_vix_client_answer(answer, k, "rel", rel) != 0;
}

// Reads an answer text into answer; its NB_DOC, the number of documents
// that match.
int64_t lxutil_read_answer(vix_client_answer* answer, const std::string& text) {
  line_source source;
  line_source_from_text(&source, text.c_str());
  read_answer_lines(&source, answer);
  return nb_doc_vix_client_answer(answer);
}

struct search_pages {
  search_options& sr;
  lxutil_terms* terms;
  filter_stack* stack;
  qel::ds_handle* out;
  lxutil_session_transcoders* tr;
  const query_texts& q;
  const bool comp = sr.complement_search != 0;
  const lxutil_search_runner runner = g_runner;
  int32_t level = 0;
  bool collection = false;
  const bool ranked = !q.ssearch.empty();
  const bool boolean = !ranked && !q.bsearch.empty();
  int32_t to = sr.last_result;
  int32_t c = 10000;
  int64_t b = 1, i = 0, j = 0, f = 0, e = 0;
  double t = 0;
  bool told_no_collection = false;
  vix_client_answer answer{};
  std::string url{}, ccd{}, rel{}, text{}, snippet{};

  bool ask();
  hit_result take_hit(int64_t k, uint32_t* rc);
  uint32_t run();
};

constexpr std::string_view kNotRunPrefix = "request not run: ";

// Runs the request for the next page into `text` (nothing to run without a
// query); false when the query could not be run.
bool search_pages::ask() {
  lxutil_request request;
  text.clear();
  if (ranked) {
    if (to == -1) {
      c = 100;
      to = 100;
      sr.last_result = 100;
    } else {
      c = std::min(c, to);
    }
    request.kind = kRequestRanked;
    request.from = static_cast<int32_t>(b - 1);
    request.to = static_cast<int32_t>(b + c);
    request.sort = 2;
    request.squery = q.ssearch;
    request.fields = {"body"};
  } else if (boolean) {
    if (to != -1) c = std::min(c, to);
    request.kind = kRequestBoolean;
    request.from = static_cast<int32_t>(b - 1);
    request.to = static_cast<int32_t>(b + c - 1);
    request.blndisp = 0;
    request.query = q.bsearch;
    request.sort = 2;
  } else {
    return true;
  }
  request.weights[0] = sr.w_cos;
  request.weights[1] = sr.w_prox;
  request.weights[2] = sr.w_pos;
  request.weights[3] = sr.w_dens;
  request.weights[4] = sr.w_fresh;
  ++e;
  if (runner(g_engine, sr.state->index, request, &text) != 0) {
    // The request reader's reason, when the runner gives one.
    const std::string why =
        text.rfind(kNotRunPrefix, 0) == 0 ? text.substr(kNotRunPrefix.size()) : text;
    if (why.empty())
      issue(msg::query_not_run);
    else
      issue(msg::query_not_run_because, static_cast<int32_t>(why.size()), why.c_str());
    text.clear();
    return false;
  }
  return true;
}

hit_result search_pages::take_hit(int64_t k, uint32_t* rc) {
  // Every hit starts with empty fields: an absent "rel=" is a missing
  // relevance, never the previous hit's.
  const bool has_rel = lxutil_answer_fields(&answer, static_cast<int32_t>(k), &url, &ccd, &rel);
  ++i;
  double relevance = qel::missing_value();
  if (has_rel && !whole_number(rel, &relevance)) return hit_result::skipped;  // not a number
  double d = 0;
  if (!whole_number(url, &d) || d != std::floor(d)) {
    *rc = 544;
    return hit_result::failed;
  }
  if (i == 1 && !lx_missing(relevance)) t = relevance;
  if (t > kTinyRelevance && !lx_missing(relevance)) relevance /= t;
  if (collection) {
    if (d < 1 || d > terms->doc_count) return hit_result::skipped;
    lxutil_doc& doc = terms->docs[static_cast<int64_t>(d) - 1];
    if (!comp) {
      if (doc.filter != level) return hit_result::skipped;
      doc.filter = 0;
      if ((*rc = lxutil_write_search_row(out, tr, d, ccd, relevance, &snippet)) != 0)
        return hit_result::failed;
    } else {
      if (doc.filter != 0) return hit_result::skipped;
      lxutil_filter_doc(terms, stack, static_cast<int32_t>(d) - 1, 0);
    }
  } else if (comp) {
    if (!told_no_collection) issue(msg::search_comp_needs_data);
    told_no_collection = true;
    return hit_result::skipped;
  } else if ((*rc = lxutil_write_search_row(out, tr, d, ccd, relevance, &snippet)) != 0) {
    return hit_result::failed;
  }
  --f;
  ++j;
  return hit_result::taken;
}

// The pages until the answer, the wanted results or the documents run out.
uint32_t search_pages::run() {
  for (;;) {
    if (!ask()) break;
    const int64_t n = lxutil_read_answer(&answer, text);
    const int64_t m = std::min<int64_t>(i == 0 ? n : n + f, c);
    int64_t examined = 0;
    for (int64_t k = 0; k < m; ++k) {
      if (to != -1 && j >= to) break;
      ++examined;
      uint32_t rc = 0;
      if (take_hit(k, &rc) == hit_result::failed) return rc;
    }
    const int32_t docs = terms->doc_count;
    if (i == n || (to != -1 && j == to) || (docs > 0 && docs < c * e) || examined == 0) break;
    b += examined;
  }
  if (!q.bsearch.empty() && j < static_cast<int64_t>(to) - sr.first_result + 1)
    issue(msg::search_found_fewer, static_cast<int32_t>(j));
  return 0;
}

}  // namespace

uint32_t lxutil_search_documents(lxutil_run* run) {
  search_options& sr = run->search;
  qel::ds_handle* out = run->outputs.doc_out;
  if (!sr.complement_search) {
    if (uint32_t rc = lxutil_open_search_output(out)) return rc == 22 ? 532 : rc;
  }
  lxutil_session_transcoders tr;
  if (lxutil_make_transcoders(&tr) != 0) {
    return fail_with(msg::converters_not_created);
  }
  query_texts q;
  if (uint32_t rc = prepare_queries(sr, &tr, &q)) return rc;
  // The new search level; a full stack refuses it.
  if (uint32_t rc = lxutil_push_level(&run->stack, 1)) return rc;
  search_pages pages{sr, &run->terms, &run->stack, out, &tr, q};
  pages.level = run->stack.depth;
  pages.collection = run->terms.docs != nullptr;
  if (!pages.comp && pages.collection) lxutil_filter_all_docs(&run->terms, pages.level);
  return pages.run();
}

}  // namespace lxutil
