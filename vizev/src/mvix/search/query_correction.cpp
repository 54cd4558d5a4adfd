// Query spelling correction of ranked searches.
#include "mvix/search/query_correction.h"

#include <cstring>

#include "mvix/search/search_context.h"
#include "mvix/vix/vix.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvstd/p_catch.h"

int apply_query_spelling(std::string* out, const char* query, const query_speller* speller,
                         query_speller_context* speller_context, query_speller_holder* holder,
                         query_spelling* spelling, std::string* work) {
  correct_query(spelling, query, speller, speller_context, holder);
  const size_t length = std::strlen(query);
  out->clear();
  size_t from = 0;
  int replaced = 0;
  const uint32_t n = nb_corrections_query_spelling(spelling);
  for (uint32_t i = 0; i < n; ++i) {
    if (count_tokens_query_spelling(spelling, i) == 0) continue;
    const int32_t start = start_query_spelling(i, spelling);
    const int32_t end = end_query_spelling(i, spelling);
    // A correction must lie inside the query, after the previous one.
    if (start < 0 || end < start || static_cast<size_t>(start) < from ||
        static_cast<size_t>(end) >= length)
      continue;
    if (!suggestion_query_spelling(work, i, 0, spelling)) continue;
    out->append(query + from, static_cast<size_t>(start) - from);
    out->append(*work);
    from = static_cast<size_t>(end) + 1;
    replaced = 1;
  }
  out->append(query + from, length - from);
  return replaced;
}

int spell_query_vix(std::string* out, const char* query, const vix* index, vix_search_context* c) {
  *out = query;
  const query_speller* speller = index != nullptr ? index->speller : nullptr;
  if (speller == nullptr) return 0;
  if (c->speller_context != nullptr && c->speller_source != speller) {
    free_query_speller_context(c->speller_context, 0);
    c->speller_context = nullptr;
  }
  if (c->speller_context == nullptr) {
    c->speller_context = get_query_speller_context(speller);
    c->speller_source = speller;
  }
  if (c->speller_holder == nullptr) c->speller_holder = new_query_speller_holder();
  if (c->spelling == nullptr) c->spelling = new_query_spelling();
  if (c->speller_context == nullptr || c->speller_holder == nullptr || c->spelling == nullptr)
    return 0;
  match_special_dictionaries(c->speller_context, "en", speller);
  std::string work;
  work.reserve(100);
  return apply_query_spelling(out, query, speller, c->speller_context, c->speller_holder,
                              c->spelling, &work);
}

int load_query_speller_vix(vix* index, const char* path) {
  query_speller* speller = load_txt_query_speller(path);
  free_query_speller(index->speller, 0);
  index->speller = speller;
  return speller != nullptr ? 1 : 0;
}
