/*
 * Picks, for each requested prefix, the highest-valued boolean terms of a set of documents and
 * appends them to the result. The two short functions at the end hand
 * compute_blndisp_documents_vix either the ranked candidates or the result's own documents. It
 * counts terms into slots kept in the search context, turns the counts into values with
 * normalize_blndisp_vix, ranks pointers to those values in one heap per prefix and empties the
 * heaps into the result. The scratch columns live in the context, so a context can serve one
 * display at a time, and its term map must be all MV_NONE between displays.
 */
#include "mvix/search/bool_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "mvdt/bounded_heap.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_patch.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

uint32_t normalize_blndisp_vix(uint32_t term, uint32_t count, uint32_t prefix, uint32_t scaled,
                               uint32_t total, const vix* index, const vix_search_query* q) {
  // A prefix without an entry in blnsort gets method 0, which returns the raw count before the
  // index is looked at.
  const int32_t method = prefix < q->blnsort.size() ? q->blnsort[prefix] : 0;
  if (method < 1 || method > 5) return count;
  if (index == nullptr || index->dict == nullptr) return 0;
  // The document frequency is read at the twin's number, not at the term's own.
  const uint32_t twin = get_stbt_id_vix(index->dict, term, nullptr);
  if (twin == MV_NONE || twin >= index->df.size()) return 0;
  const uint32_t df = index->df[twin];
  const uint32_t N = index->docs != nullptr ? index->docs->nb_vdocs : 0;
  const float beta = prefix < q->blnfbal.size() ? q->blnfbal[prefix] : 1.0f;
  const float b2 = beta * beta;
  double v = 0;
  switch (method) {
    case 1:
      // With N 1000, count 5 and df 20 the value is 1000 x 0.25 = 250.
      if (df == 0) return 0;
      v = std::nearbyint(static_cast<float>(N) *
                         (static_cast<float>(count) / static_cast<float>(df)));
      break;
    case 2:
      if (df == 0) return 0;
      v = std::nearbyint(N * (count / std::sqrt(static_cast<double>(df))));
      break;
    case 3:
      // A df of 1 is refused as well as 0, because ln 1 is 0 and would be the divisor.
      if (df <= 1) return 0;
      v = std::nearbyint(N * (count / std::log(static_cast<double>(df))));
      break;
    case 4:
    case 5: {
      // With T 100, df 100, b 1, scaled 50 and N 1000, f is 2 x 50 / 200 = 0.5, so method 4 gives
      // 500 and method 5 gives 50000000. The divisor is 0 when T is 0 and either df or b is 0.
      const float denominator = static_cast<float>(total) + b2 * static_cast<float>(df);
      if (denominator <= 0) return 0;
      const float f = (1 + b2) * static_cast<float>(scaled) / denominator;
      v = std::nearbyint(method == 4 ? static_cast<float>(N) * f : f * 100000000.0f);
      break;
    }
  }
  // Written as a negated test so that a NaN, which fails every comparison, also gives 0. The next
  // line clamps large values, since converting a double outside the range of uint32_t is
  // undefined.
  if (!(v >= 0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

// Equal values are told apart by address, so both pointers must lie in the same array. 0 comes
// back only when both are the same element.
int compare_blndisp_values(const uint32_t* left, const uint32_t* right) {
  if (*left != *right) return *left > *right ? 1 : -1;
  return left == right ? 0 : (left > right ? 1 : -1);
}

namespace {

int display_order(const void* left, const void* right) {
  return compare_blndisp_values(static_cast<const uint32_t*>(left),
                                static_cast<const uint32_t*>(right));
}

// Only clamps and converts; the callers pass a value already rounded by nearbyint and not
// negative.
uint32_t rounded(double v) { return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v); }

// Puts the term map back to all MV_NONE however the counting ends (a raise
// may leave by an exception), so that the next display starts clean.
struct term_map_reset {
  vix_search_context* context;
  ~term_map_reset() {
    // Clearing just the listed terms costs time by the number of slots, not by the size of the
    // dictionary.
    for (uint32_t t : context->display_terms) context->display_slot_of[t] = MV_NONE;
  }
};

}  // namespace

int compute_blndisp_documents_vix(vix_result* result, const uint32_t* documents, uint32_t n,
                                  const vix_search_query* q, const vix* index,
                                  vix_search_context* context) {
  // Concept counting shares the walk over the documents, so the walk is also made when no prefix
  // is asked for.
  const bool concepts =
      index != nullptr && index->concepts != nullptr && q->concept_return != MV_NONE;
  if ((q->blnrtn.empty() && !concepts) || index == nullptr || index->docs == nullptr ||
      index->dict == nullptr)
    return 1;
  if (context == nullptr) {
    p_throw(MV_ERROR, "the boolean display needs a search context");
    return 0;
  }
  vix_search_context* x = context;
  const float total = static_cast<float>(result->total);
  // With a total of 500 and 200 documents looked at, c is 2.5, and a raw count of 8 scales to 20.
  // With no documents there are no slots to scale, and the constant merely avoids a division by
  // zero.
  const float c = n == 0 ? 100000000.0f : total / static_cast<float>(n);
  // The slots: term, raw count, prefix and value columns; the term map only
  // has entries for the terms of these slots, so that it stays all MV_NONE
  // from one display to the next.
  x->display_terms.clear();
  x->display_counts.clear();
  x->display_prefixes.clear();
  // The map grows but does not shrink here, so one context can serve indexes of different sizes.
  if (x->display_slot_of.size() < index->nb_terms)
    x->display_slot_of.resize(index->nb_terms, MV_NONE);
  int ok = 1;
  term_map_reset reset{x};
  for (uint32_t k = 0; k < n && ok; ++k) {
    const uint32_t* ids = nullptr;
    const uint32_t count = get_doc_bterms_vix(&ids, x->display_bterms, index, documents[k]);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t t = ids[i];
      // Counted before the prefix test, so that terms outside the requested prefixes reach the
      // concepts too.
      if (concepts) count_concept_term_vix_result(result, index->concepts, t);
      const char* text = t < index->nb_terms ? get_term_vix_alph(index->dict, t) : nullptr;
      if (text == nullptr) {
        p_throw(MV_ERROR, "the index corrupt\n");
        ok = 0;
        break;
      }
      // The shortest prefix that begins the text.
      uint32_t prefix = MV_NONE;
      for (uint32_t p = 0; p < q->blnrtn.size(); ++p) {
        const std::string& s = q->blnrtn[p];
        // For the text "abc", the prefixes "ab" and "a" both match and "a" wins. When a prefix is
        // given twice, the second one receives no terms.
        if (std::strncmp(text, s.c_str(), s.size()) == 0 &&
            (prefix == MV_NONE || s.size() < q->blnrtn[prefix].size()))
          prefix = p;
      }
      if (prefix == MV_NONE) continue;
      if (x->display_slot_of[t] == MV_NONE) {
        // The term is listed before its map entry is set: if the push raises, the map holds no
        // entry that term_map_reset would miss.
        x->display_terms.push_back(t);
        x->display_slot_of[t] = static_cast<uint32_t>(x->display_terms.size() - 1);
        x->display_counts.push_back(0);
        x->display_prefixes.push_back(prefix);
      }
      ++x->display_counts[x->display_slot_of[t]];
    }
  }
  // Damaged data leaves here, before anything is appended to the display columns.
  if (!ok) return 0;
  const uint32_t slots = static_cast<uint32_t>(x->display_terms.size());
  const uint32_t total_u = result->total;
  x->display_values.resize(slots);
  for (uint32_t i = 0; i < slots; ++i) {
    const auto scaled =
        static_cast<uint32_t>(std::nearbyint(static_cast<float>(x->display_counts[i]) * c));
    x->display_values[i] = normalize_blndisp_vix(x->display_terms[i], x->display_counts[i],
                                                 x->display_prefixes[i], scaled, total_u, index, q);
  }
  // One heap per prefix keeps its MAXBLN largest values; a heap's items
  // point into the value column, so that of two equal values the slot met
  // later ranks first.
  const auto prefixes = static_cast<uint32_t>(q->blnrtn.size());
  std::vector<bounded_heap*>& heaps = vix_context_resize_heaps(x, q->maxbln, prefixes);
  if (heaps.size() < prefixes) return 0;
  for (uint32_t p = 0; p < prefixes; ++p) {
    // The heaps are reused from earlier displays, so order, capacity and leftover items are all
    // set afresh.
    bounded_heap_set_cmp(heaps[p], display_order);
    if (!bounded_heap_resize(heaps[p], q->maxbln)) return 0;
    bounded_heap_clear(heaps[p]);
  }
  // The value column has its final size now. It must not be resized until the heaps are emptied,
  // because their items are addresses into it.
  uint32_t* values = x->display_values.data();
  for (uint32_t i = 0; i < slots; ++i)
    bounded_heap_push(heaps[x->display_prefixes[i]], 0, &values[i]);
  // Each heap gives its values smallest first: they go in from the end of
  // the prefix's run, so that the run reads largest first.
  for (uint32_t p = 0; p < prefixes; ++p) {
    bounded_heap* h = heaps[p];
    const size_t first = result->display_values.size();
    const uint32_t kept = h->count;
    result->display_values.resize(first + kept);
    result->display_counts.resize(first + kept);
    void* item = nullptr;
    // With three values kept, the first pop goes to first + 2 and the last, the largest, to first.
    for (uint32_t j = kept; j > 0 && bounded_heap_pop(nullptr, &item, h); --j) {
      // The distance from the start of the value column is the slot number, which leads back to
      // the term.
      const auto slot = static_cast<uint32_t>(static_cast<uint32_t*>(item) - values);
      result->display_values[first + j - 1] =
          get_term_vix_alph(index->dict, x->display_terms[slot]);
      result->display_counts[first + j - 1] =
          rounded(std::nearbyint(static_cast<float>(values[slot]) * c));
    }
  }
  result->display_count = static_cast<uint32_t>(result->display_values.size());
  return 1;
}

int compute_blndisp_vix(vix_result* result, const vix_candidates* list,
                        const vix_search_query* query, const vix* index,
                        vix_search_context* context) {
  // The count passed is that of the candidates written, which may be smaller than the result's
  // total; the ratio c makes up the difference.
  return compute_blndisp_documents_vix(result, list->documents.data(), list->written, query, index,
                                       context);
}

int compute_bsearch_display_vix_result(vix_result* result, const vix_request* request,
                                       const vix* index, vix_search_context* context) {
  return compute_blndisp_documents_vix(result, result->documents.data(), result->document_count,
                                       request->query, index, context);
}
