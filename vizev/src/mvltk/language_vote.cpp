// Word lookup and language voting over a language_id model.
#include "mvltk/language_vote.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "mvdt/hash_long.h"
#include "mvltk/lang_id.h"
#include "mvltk/language_id.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Candidates come from the caller and are not range-checked elsewhere, so an identifier such as -1
// or 300 counts as 0 votes instead of reading outside the array.
uint32_t counter_of(const uint32_t* counters, int32_t id) {
  return id >= 0 && id < LANGUAGE_ID_COUNTERS ? counters[id] : 0;
}

// The bar is the largest count over all languages, not just the candidates. With 5 votes for
// language 7 and 4 for language 3, candidates {3} give 0, while {3, 7} give 7. When no word was
// known the bar is 0, and the first candidate other than 0 meets it.
int32_t vote(const uint32_t* counters, const int32_t* candidates, uint32_t count) {
  uint32_t most = *std::max_element(counters, counters + LANGUAGE_ID_COUNTERS);
  for (uint32_t i = 0; i < count; ++i)
    if (candidates[i] != 0 && counter_of(counters, candidates[i]) == most) return candidates[i];
  return 0;
}

// A word shared by three languages gives one vote to each of them. The index is used without a
// bounds test, unlike in counter_of, because it comes from the model and not from the caller.
void add_votes(uint32_t* counters, const char* word, const language_id* model) {
  const int32_t* set = nullptr;
  uint32_t n = language_set_of_word(model, word, &set);
  for (uint32_t i = 0; i < n; ++i) ++counters[set[i]];
}

}  // namespace

uint32_t lookup_language_set(int32_t* out, const char* word, const language_id* model,
                             const hash_long* allowed) {
  const int32_t* set = nullptr;
  uint32_t n = language_set_of_word(model, word, &set);
  // Kept identifiers are packed to the front in the model's order: a set {4, 9, 12} with keys 4
  // and 12 allowed gives out = {4, 12} and returns 2. Entries of out past the returned size are
  // left untouched.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (allowed == nullptr || find_hash_long(static_cast<uint32_t>(set[i]), allowed) != MV_NONE)
      out[kept++] = set[i];
  return kept;
}

void count_language_votes(uint32_t* counters, const sentence* s, const language_id* model) {
  // Clearing here lets both callers hand over memory with arbitrary contents. A word that occurs
  // twice in the sentence votes twice.
  std::fill(counters, counters + LANGUAGE_ID_COUNTERS, 0u);
  for (uint32_t i = 0; i < s->count; ++i) add_votes(counters, token_text_sentence(s, i), model);
}

int32_t identify_language_of_text(const char* text, const int32_t* candidates,
                                  const language_id* model) {
  if (model == nullptr || model->tokenizer == nullptr) {
    p_throw(MV_ERROR, "No tokenizer defined for the language identifier\n");
    return 0;
  }
  sentence* s = new_sentence();
  if (s == nullptr) return 0;
  int32_t result = 0;
  // Without tokens the vote must be skipped: with all counters at 0 it would name the first
  // candidate instead of leaving the result at 0.
  if (tokenize_sentence(s, text, model->tokenizer) > 0) {
    uint32_t counters[LANGUAGE_ID_COUNTERS];
    count_language_votes(counters, s, model);
    // The end mark is the only bound on this loop, so a list without it would be read past its
    // end.
    uint32_t n = 0;
    while (candidates[n] != LANGUAGE_SET_END) ++n;
    result = vote(counters, candidates, n);
  }
  // Reached with and without tokens, and given the same tokenizer that filled the sentence.
  free_sentence(s, model->tokenizer, 0);
  return result;
}

int32_t identify_language_of_sentence(const sentence* s, const int32_t* candidates, uint32_t count,
                                      const language_id* model, d_int* counters) {
  // An empty sentence returns before the counters are grown or cleared, so the caller's array then
  // still holds the figures of an earlier call.
  if (s->count == 0 || !ensure_d_int(counters, LANGUAGE_ID_COUNTERS)) return 0;
  auto* c = reinterpret_cast<uint32_t*>(counters->data);
  count_language_votes(c, s, model);
  return vote(c, candidates, count);
}

void print_word_languages(FILE* out, FILE* in, const language_id* model) {
  d_string* line = new_d_string(100);
  d_string* name = new_d_string(40);
  if (line != nullptr && name != nullptr) {
    while (fgets_d_string(line, in)) {
      if (get_d_string(line)[0] == 0 && std::feof(in)) break;  // after the last line feed
      const int32_t* set = nullptr;
      uint32_t n = language_set_of_word(model, get_d_string(line), &set);
      std::fprintf(out, "%s in %d languages:", get_d_string(line), static_cast<int>(n));
      for (uint32_t i = 0; i < n; ++i) std::fprintf(out, "%s,", language_name_of_id(name, set[i]));
      std::fprintf(out, "\n");
    }
  }
  free_d_string(line);
  free_d_string(name);
}

void print_language_votes_per_line(FILE* out, FILE* in, const language_id* model) {
  tokenizer_o* tokenizer = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  d_string* line = new_d_string(100);
  d_string* name = new_d_string(40);
  // The token is made by the tokenizer and is given back to it below, so it has to be freed before
  // the tokenizer is.
  token* t = tokenizer != nullptr ? new_token_tokenizer_o(tokenizer) : nullptr;
  if (t != nullptr && line != nullptr && name != nullptr) {
    while (fgets_d_string(line, in)) {
      if (get_d_string(line)[0] == 0 && std::feof(in)) break;  // after the last line feed
      // Counted afresh on each line: a line's figures are its own.
      uint32_t counters[LANGUAGE_ID_COUNTERS] = {};
      const char* text = get_d_string(line);
      for (int ok = first_token_tokenizer_o(tokenizer, t, text); ok;
           ok = next_token_tokenizer_o(tokenizer, t, text))
        add_votes(counters, get_text_token(t), model);
      std::vector<std::pair<uint32_t, int32_t>> listed;
      for (int32_t id = 0; id < LANGUAGE_ID_COUNTERS; ++id)
        if (counters[id] != 0) listed.emplace_back(counters[id], id);
      // The list was filled in increasing order of identifier, and a stable sort keeps that order
      // on ties: counts 2, 3 and 2 for languages 5, 8 and 11 print as 8, 5, 11.
      std::stable_sort(listed.begin(), listed.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      for (const auto& [count, id] : listed)
        std::fprintf(out, "(%s,%d)", language_name_of_id(name, id), static_cast<int>(count));
      std::fprintf(out, "\n");
    }
  }
  if (t != nullptr) free_token_tokenizer_o(tokenizer, t, 0);
  free_tokenizer_o(tokenizer, 0);
  free_d_string(line);
  free_d_string(name);
}
