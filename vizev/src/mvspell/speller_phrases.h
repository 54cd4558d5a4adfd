// Phrase lists of the spellers: known phrases (string classifiers whose
// entries are tokens joined by '/') against which a correction is read
// together with the words around it.
//
// A speller's phrase matcher confirms its suggestions for a token: each
// suggestion is put in the token's place in the text's tokens (all tokens
// before it, up to five after it), and the first suggestion that a known
// phrase covers wins. The thesaurus speller matches its variations the same
// way.
//
// Thread safety: the phrase lists are only read; the match buffers belong
// to one caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

struct classifier;
struct speller;

// The outputs of one phrase match: per match m, its first and last token at
// 2m and 2m + 1 of words, its first and last byte at the same places of
// spans, its information texts in infos.
struct speller_phrase_matches {
  std::unique_ptr<d_int, free_fn<free_d_int>> words{new_d_int(16)};
  std::unique_ptr<d_int, free_fn<free_d_int>> spans{new_d_int(16)};
  std::unique_ptr<d_string, free_fn<free_d_string>> infos{new_d_string(64)};
  bool ok() const { return words && spans && infos; }
};

// Matches the '/'-joined text against the phrases (none for a null
// classifier). Returns the number of matches.
uint32_t match_phrases_speller(speller_phrase_matches* m, const char* text, const classifier* c);

// A phrase that confirmed a suggestion: its text (tokens joined by blanks)
// and its first and last token among the tokens of the text.
struct speller_phrase {
  bool found = false;
  std::string text;
  uint32_t first = 0;
  uint32_t last = 0;
};

// Phrase confirmation of the suggestions (with their costs) of the token
// that starts at byte token_start of text. Runs only when the speller has a
// phrase matcher and there are several suggestions or its phrase_check is
// set. The text is split with the matcher's tokenizer; when no token of the
// matcher starts at token_start nothing changes. Each suggestion in order
// takes the token's place (a '/' in it written as a blank), the text is
// folded through the matcher's case semantic and matched: the first
// suggestion whose place a match covers becomes the only one, and *phrase
// (when not null) receives the matched phrase. When none is covered, every
// suggestion is dropped under phrase_check and all are kept otherwise.
void confirm_phrases_speller(std::vector<std::string>* suggestions, std::vector<float>* costs,
                             speller_phrase* phrase, const char* text, uint32_t token_start,
                             const speller* sp);
