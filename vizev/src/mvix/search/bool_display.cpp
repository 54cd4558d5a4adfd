#include "mvix/search/bool_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_patch.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

uint32_t normalize_blndisp_vix(uint32_t term, uint32_t count, uint32_t prefix, uint32_t scaled,
                               uint32_t total, const vix* index, const vix_search_query* q) {
  const int32_t method = prefix < q->blnsort.size() ? q->blnsort[prefix] : 0;
  if (method < 1 || method > 5) return count;
  if (index == nullptr || index->dict == nullptr) return 0;
  const uint32_t twin = get_stbt_id_vix(index->dict, term, nullptr);
  if (twin == MV_NONE || twin >= index->df.size()) return 0;
  const uint32_t df = index->df[twin];
  const uint32_t N = index->docs != nullptr ? index->docs->nb_vdocs : 0;
  const float beta = prefix < q->blnfbal.size() ? q->blnfbal[prefix] : 1.0f;
  const float b2 = beta * beta;
  double v = 0;
  switch (method) {
    case 1:
      if (df == 0) return 0;
      v = std::nearbyint(static_cast<float>(N) *
                         (static_cast<float>(count) / static_cast<float>(df)));
      break;
    case 2:
      if (df == 0) return 0;
      v = std::nearbyint(N * (count / std::sqrt(static_cast<double>(df))));
      break;
    case 3:
      if (df <= 1) return 0;
      v = std::nearbyint(N * (count / std::log(static_cast<double>(df))));
      break;
    case 4:
    case 5: {
      const float denominator = static_cast<float>(total) + b2 * static_cast<float>(df);
      if (denominator <= 0) return 0;
      const float f = (1 + b2) * static_cast<float>(scaled) / denominator;
      v = std::nearbyint(method == 4 ? static_cast<float>(N) * f : f * 100000000.0f);
      break;
    }
  }
  if (!(v >= 0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

int compare_blndisp_values(const uint32_t* left, const uint32_t* right) {
  if (*left != *right) return *left > *right ? 1 : -1;
  return left == right ? 0 : (left > right ? 1 : -1);
}

int compute_blndisp_documents_vix(vix_result* result, const std::vector<uint32_t>& documents,
                                  const vix_search_query* q, const vix* index) {
  const bool concepts =
      index != nullptr && index->concepts != nullptr && q->concept_return != MV_NONE;
  if ((q->blnrtn.empty() && !concepts) || index == nullptr || index->docs == nullptr ||
      index->dict == nullptr)
    return 1;
  const float total = static_cast<float>(result->total);
  const float c = documents.empty() ? 100000000.0f : total / static_cast<float>(documents.size());
  struct slot {
    uint32_t term, count, prefix, value;
  };
  std::vector<slot> slots;
  std::vector<uint32_t> slot_of(index->nb_terms, MV_NONE);
  std::vector<uint32_t> patched;
  for (uint32_t d : documents) {
    const uint32_t* ids = nullptr;
    const uint32_t n = get_doc_bterms_vix(&ids, patched, index, d);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t t = ids[i];
      if (concepts) count_concept_term_vix_result(result, index->concepts, t);
      const char* text = t < slot_of.size() ? get_term_vix_alph(index->dict, t) : nullptr;
      if (text == nullptr) {
        p_throw(MV_ERROR, "the index corrupt\n");
        return 0;
      }
      // The shortest prefix that begins the text.
      uint32_t prefix = MV_NONE;
      for (uint32_t p = 0; p < q->blnrtn.size(); ++p) {
        const std::string& s = q->blnrtn[p];
        if (std::strncmp(text, s.c_str(), s.size()) == 0 &&
            (prefix == MV_NONE || s.size() < q->blnrtn[prefix].size()))
          prefix = p;
      }
      if (prefix == MV_NONE) continue;
      if (slot_of[t] == MV_NONE) {
        slot_of[t] = static_cast<uint32_t>(slots.size());
        slots.push_back({t, 0, prefix, 0});
      }
      ++slots[slot_of[t]].count;
    }
  }
  const uint32_t total_u = result->total;
  for (slot& s : slots) {
    const auto scaled = static_cast<uint32_t>(std::nearbyint(static_cast<float>(s.count) * c));
    s.value = normalize_blndisp_vix(s.term, s.count, s.prefix, scaled, total_u, index, q);
  }
  for (uint32_t p = 0; p < q->blnrtn.size(); ++p) {
    std::vector<uint32_t> kept;
    for (uint32_t i = 0; i < slots.size(); ++i)
      if (slots[i].prefix == p) kept.push_back(i);
    // Larger values first; among equal values the slot met later first.
    std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) {
      return slots[a].value != slots[b].value ? slots[a].value > slots[b].value : a > b;
    });
    if (kept.size() > q->maxbln) kept.resize(q->maxbln);
    for (uint32_t i : kept) {
      result->display_values.emplace_back(get_term_vix_alph(index->dict, slots[i].term));
      const double shown = std::nearbyint(static_cast<float>(slots[i].value) * c);
      result->display_counts.push_back(shown >= 4294967295.0 ? UINT32_MAX
                                                             : static_cast<uint32_t>(shown));
    }
  }
  result->display_count = static_cast<uint32_t>(result->display_values.size());
  return 1;
}

int compute_blndisp_vix(vix_result* result, const vix_candidates* list,
                        const vix_search_query* query, const vix* index,
                        vix_search_context* context) {
  (void)context;
  std::vector<uint32_t> documents(list->documents.begin(), list->documents.begin() + list->written);
  return compute_blndisp_documents_vix(result, documents, query, index);
}

int compute_bsearch_display_vix_result(vix_result* result, const vix_request* request,
                                       const vix* index, vix_search_context* context) {
  (void)context;
  std::vector<uint32_t> documents(result->documents.begin(),
                                  result->documents.begin() + result->document_count);
  return compute_blndisp_documents_vix(result, documents, request->query, index);
}
