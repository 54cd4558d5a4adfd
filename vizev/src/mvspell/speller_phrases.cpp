/*
 * Puts each suggestion between the same left and right context and asks the classifier whether a
 * known phrase runs over its place. The text is tokenized once and one set of match buffers serves
 * the whole loop. The lists change only when the answer is known: to one winner, or to nothing
 * under phrase_check. Each early return leaves them as they came.
 */
#include "mvspell/speller_phrases.h"

#include <cstring>

#include "mvcl/classifier.h"
#include "mvcl/clmatcher.h"
#include "mvspell/speller.h"
#include "mvspell/thread_speller.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"

namespace {

// Tokens of context taken after the corrected token.
constexpr uint32_t kRightContext = 5;

}  // namespace

uint32_t match_phrases_speller(speller_phrase_matches* m, const char* text, const classifier* c) {
  if (c == nullptr) return 0;
  return classify_match(m->words.get(), m->spans.get(), m->infos.get(), text, '/', c, 1, 1,
                        nullptr);
}

void confirm_phrases_speller(std::vector<std::string>* suggestions, std::vector<float>* costs,
                             speller_phrase* phrase, const char* text, uint32_t token_start,
                             const speller* sp) {
  const clmatcher* m = sp->phrases;
  if (m == nullptr || m->tokenizer == nullptr || m->classes == nullptr || suggestions->empty())
    return;
  // A lone suggestion without phrase_check would be kept whatever the phrases say, so tokenizing
  // and matching are spared; *phrase then stays as the caller left it.
  if (suggestions->size() < 2 && sp->phrase_check == 0) return;
  call_sentence tokens(m->tokenizer);
  speller_phrase_matches found;
  if (tokens.s == nullptr || !found.ok()) return;
  const uint32_t n = tokenize_sentence(tokens.s, text, m->tokenizer);
  uint32_t at = n;
  for (uint32_t k = 0; k < n && at == n; ++k)
    if (token_char_start_sentence(tokens.s, k) == token_start) at = k;
  if (at == n) return;
  std::string left, right;
  for (uint32_t k = 0; k < at; ++k) {
    if (k > 0) left += '/';
    left += token_text_sentence(tokens.s, k);
  }
  for (uint32_t k = at + 1; k < n && k <= at + kRightContext; ++k) {
    right += '/';
    right += token_text_sentence(tokens.s, k);
  }
  const accentuated_char* fold = m->semantic != nullptr ? m->semantic->accents : nullptr;
  for (size_t i = 0; i < suggestions->size(); ++i) {
    std::string word = (*suggestions)[i];
    for (char& c : word)
      if (c == '/') c = ' ';
    // With left "in/the" (6 bytes) the word starts at byte 7, after the joining '/'; without left
    // context it starts at 0.
    const size_t start = left.empty() ? 0 : left.size() + 1;
    std::string candidate = left.empty() ? word : left + '/' + word;
    candidate += right;
    // start and word.size() were measured before the folding, so the cover test below relies on a
    // folding that keeps byte positions.
    if (fold != nullptr) map_case_chars(candidate.data(), candidate.c_str(), fold);
    const uint32_t matches = match_phrases_speller(&found, candidate.c_str(), m->classes);
    for (uint32_t j = 0; j < matches; ++j) {
      // Spans end at their last byte; a match confirms the suggestion when
      // it covers the suggestion's place.
      const auto a = static_cast<size_t>(get_d_int(found.spans.get(), 2 * j));
      const auto b = static_cast<size_t>(get_d_int(found.spans.get(), 2 * j + 1));
      // For start 7 and a word of 5 bytes a match must begin at 7 or earlier and end at 11 or
      // later.
      if (a > start || b + 1 < start + word.size() || b >= candidate.size()) continue;
      if (phrase != nullptr) {
        phrase->found = true;
        phrase->text = candidate.substr(a, b - a + 1);
        for (char& c : phrase->text)
          if (c == '/') c = ' ';
        phrase->first = static_cast<uint32_t>(get_d_int(found.words.get(), 2 * j));
        phrase->last = static_cast<uint32_t>(get_d_int(found.words.get(), 2 * j + 1));
      }
      // Copied first, because assign may not be given a reference to an element of the vector it
      // overwrites.
      const std::string winner = (*suggestions)[i];
      const float cost = i < costs->size() ? (*costs)[i] : 0.0f;
      suggestions->assign(1, winner);
      costs->assign(1, cost);
      return;
    }
  }
  if (sp->phrase_check != 0) {
    suggestions->clear();
    costs->clear();
  }
}
