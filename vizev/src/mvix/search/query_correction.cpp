// Query spelling correction of ranked searches.
#include "mvix/search/query_correction.h"

#include <cstring>
#include <memory>

#include "mvix/search/search_context.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvuni/latin1.h"

namespace {

// Replaces the corrected tokens of the spelled text in query (its bytes
// up to length) with their first suggestions. Token offsets are bytes of
// the spelled text; with a position map (the spelled text being query
// converted to ISO 8859-1, utf8_to_latin1_offsets_d_string) they are taken
// back to query's bytes through it and each suggestion is converted to
// UTF-8, so that the text between corrections is copied as it stands.
// With an index, a word its dictionary holds keeps its text: the documents
// hold it as it is written ("gzip" stays, though the speller's word list
// lacks it).
bool index_holds(const vix* index, const char* word, size_t length) {
  if (index == nullptr || index->dict == nullptr || length == 0) return false;
  std::string text(word, length);
  return lookup_vix_alph(index->dict, text.data(), 0, 1, 0, nullptr) != MV_NONE;
}

int replace_corrections(std::string* out, const char* query, size_t length, size_t spelled,
                        query_spelling* spelling, std::string* work, const d_int* map,
                        d_string* utf8, const vix* index) {
  out->clear();
  size_t from = 0;
  int replaced = 0;
  const uint32_t n = nb_corrections_query_spelling(spelling);
  for (uint32_t i = 0; i < n; ++i) {
    if (count_tokens_query_spelling(spelling, i) == 0) continue;
    const int32_t first = start_query_spelling(i, spelling);
    const int32_t last = end_query_spelling(i, spelling);
    // A correction must lie inside the spelled text.
    if (first < 0 || last < first || static_cast<size_t>(last) >= spelled) continue;
    size_t start = static_cast<size_t>(first);
    size_t end = static_cast<size_t>(last) + 1;  // exclusive
    if (map != nullptr) {
      start = static_cast<size_t>(map->data[start]);
      end = static_cast<size_t>(map->data[end]);
    }
    // ... and after the previous one.
    if (start < from || end > length || end <= start) continue;
    if (index_holds(index, query + start, end - start)) continue;
    if (!suggestion_query_spelling(work, i, 0, spelling)) continue;
    out->append(query + from, start - from);
    if (map != nullptr) {
      if (latin1_to_utf8_d_string(utf8, work->c_str()) == 0 && !work->empty()) continue;
      out->append(utf8->buf, static_cast<size_t>(utf8->length));
    } else {
      out->append(*work);
    }
    from = end;
    replaced = 1;
  }
  out->append(query + from, length - from);
  return replaced;
}

bool is_ascii(const char* text) {
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// apply_utf8_query_spelling, keeping the words the index holds (with an
// index).
int spell_utf8(std::string* out, const char* query, const query_speller* speller,
               query_speller_context* speller_context, query_speller_holder* holder,
               query_spelling* spelling, std::string* work, const vix* index) {
  if (is_ascii(query)) {
    correct_query(spelling, query, speller, speller_context, holder);
    const size_t length = std::strlen(query);
    return replace_corrections(out, query, length, length, spelling, work, nullptr, nullptr, index);
  }
  *out = query;
  std::unique_ptr<d_string, free_fn<free_d_string>> latin1(new_d_string(100));
  std::unique_ptr<d_string, free_fn<free_d_string>> utf8(new_d_string(100));
  std::unique_ptr<d_int, free_fn<free_d_int>> map(new_d_int(100));
  if (latin1 == nullptr || utf8 == nullptr || map == nullptr) return 0;
  if (utf8_to_latin1_offsets_d_string(latin1.get(), map.get(), query) == 0) return 0;
  correct_query(spelling, latin1->buf, speller, speller_context, holder);
  return replace_corrections(out, query, std::strlen(query), static_cast<size_t>(latin1->length),
                             spelling, work, map.get(), utf8.get(), index);
}

}  // namespace

int apply_query_spelling(std::string* out, const char* query, const query_speller* speller,
                         query_speller_context* speller_context, query_speller_holder* holder,
                         query_spelling* spelling, std::string* work) {
  correct_query(spelling, query, speller, speller_context, holder);
  const size_t length = std::strlen(query);
  return replace_corrections(out, query, length, length, spelling, work, nullptr, nullptr, nullptr);
}

int apply_utf8_query_spelling(std::string* out, const char* query, const query_speller* speller,
                              query_speller_context* speller_context, query_speller_holder* holder,
                              query_spelling* spelling, std::string* work) {
  return spell_utf8(out, query, speller, speller_context, holder, spelling, work, nullptr);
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
  return spell_utf8(out, query, speller, c->speller_context, c->speller_holder, c->spelling, &work,
                    index);
}

int load_query_speller_vix(vix* index, const char* path) {
  query_speller* speller = load_txt_query_speller(path);
  free_query_speller(index->speller, 0);
  index->speller = speller;
  return speller != nullptr ? 1 : 0;
}
