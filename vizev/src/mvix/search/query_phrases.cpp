// The phrase matchers of a query service and the expansion of plain query
// texts by the phrases they find.
#include "mvix/search/query_phrases.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "mvltk/lang_id.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"

namespace {

// Keeps one concept set per language and uses it to add quoted multi-word phrases to plain query
// texts. Loading fixes the order of the entries, and that order gives the ids the language lookup
// returns and the expansion takes. Each expansion works on a context, work area and result of its
// own, so the shared sets are only read. The small free functions fit the two-argument library
// calls to smart pointers.
void free_set(const concepts* s) { free_concepts(const_cast<concepts*>(s), 0); }
void free_context(concepts_context* c) { free_concepts_context(c, 0); }
void free_work(tx_work_context* w) { free_tx_work_context(w, 0); }
void free_result(concepts_result* r) { free_concepts_result(r, 0); }

bool same_text(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  // The casts matter: tolower is undefined for a negative char, which a UTF-8 byte can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A match of more than one word: a blank between two other characters.
bool several_words(const char* text) {
  size_t n = std::strlen(text);
  size_t start = 0;
  while (start < n && std::isspace(static_cast<unsigned char>(text[start])) != 0) ++start;
  while (n > start && std::isspace(static_cast<unsigned char>(text[n - 1])) != 0) --n;
  // Both ends are trimmed by now, so "new york" answers at its inner blank while " york " counts
  // as one word.
  for (size_t i = start; i < n; ++i)
    if (std::isspace(static_cast<unsigned char>(text[i])) != 0) return true;
  return false;
}

}  // namespace

std::shared_ptr<const vix_phrase_matchers> load_vix_phrase_matchers(
    const std::vector<std::string>& languages, const std::vector<std::string>& files,
    std::string* failed) {
  auto out = std::make_shared<vix_phrase_matchers>();
  // The shorter list sets the number of entries. On a failed load the sets loaded so far are freed
  // with out.
  for (size_t i = 0; i < languages.size() && i < files.size(); ++i) {
    concepts* set = load_concepts(files[i].c_str());
    if (set == nullptr) {
      if (failed != nullptr) *failed = files[i];
      return nullptr;
    }
    out->entries.push_back({languages[i], std::shared_ptr<const concepts>(set, free_set)});
  }
  return out;
}

uint32_t language_id_vix_phrase_matchers(const vix_phrase_matchers* m, const char* name) {
  if (m == nullptr || name == nullptr) return MV_NONE;
  const int32_t wanted = language_id_of_name(name);
  for (size_t i = 0; i < m->entries.size(); ++i) {
    const std::string& language = m->entries[i].language;
    // Without the test for LANGUAGE_UNKNOWN, two different names the engine does not know would
    // count as the same language.
    if (same_text(language, name) ||
        (wanted != LANGUAGE_UNKNOWN && language_id_of_name(language.c_str()) == wanted))
      return static_cast<uint32_t>(i);
  }
  return MV_NONE;
}

bool is_language_vix_phrase_matchers(const vix_phrase_matchers* m, const char* name) {
  if (name == nullptr) return false;
  // A language of the engine passes even when no matcher exists for it, so true here does not
  // promise an id from the lookup.
  if (language_id_of_name(name) != LANGUAGE_UNKNOWN) return true;
  return m != nullptr && language_id_vix_phrase_matchers(m, name) != MV_NONE;
}

uint32_t append_phrases_vix(std::string* text, const vix_phrase_matchers* m, uint32_t language) {
  if (m == nullptr || language >= m->entries.size()) return 0;
  // This also keeps a second call from doubling phrases, since the first one leaves quotes in the
  // text.
  if (text->find_first_of("+-\"*\\") != std::string::npos) return 0;
  const concepts* set = m->entries[language].set.get();
  // The set's own context, else one that folds case (classifier entries
  // are written in small letters).
  std::unique_ptr<concepts_context, free_fn<free_context>> ctx(copy_context_concepts(set));
  std::unique_ptr<tx_work_context, free_fn<free_work>> work(new_tx_work_context());
  std::unique_ptr<concepts_result, free_fn<free_result>> result(new_concepts_result(set));
  std::unique_ptr<d_string, free_fn<free_d_string>> found(new_d_string(64));
  if (!ctx || !work || !result || !found) return 0;
  if (set->context == nullptr) set_tx_option_concepts_context(ctx.get(), 1);
  set_encoding_concepts_context(ctx.get(), "utf-8");
  // Extraction takes a writable buffer, so it gets a copy and the query stays as written.
  std::string copy = *text;
  extract_concepts(result.get(), copy.data(), set, ctx.get(), work.get());
  std::string phrases;
  uint32_t appended = 0;
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(result.get()); ++i) {
    if (!get_match_text_concepts_result(found.get(), i, result.get())) continue;
    if (!several_words(found->buf)) continue;
    phrases += " \"";
    phrases += found->buf;
    phrases += '"';
    ++appended;
  }
  *text += phrases;
  return appended;
}
