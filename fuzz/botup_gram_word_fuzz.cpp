// Fuzz target of the word grammar reader: an accepted grammar parses a
// sentence into a network without reading or writing out of bounds, and
// writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvtag/botup_gram_word.h"
#include "mvtag/bup_rtn.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

void exercise(botup_gram_word* g) {
  if (g->alphabet == nullptr) return;
  wtagger_context* c = new_wtagger_context();
  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
  sentence* s = new_sentence();
  alph_o* bands[2] = {g->alphabet, init_alph_o_from_type(ALPH_TAG_INT)};
  if (bands[1] != nullptr) ++bands[1]->refcount;  // held until the end
  if (c != nullptr && tk != nullptr && s != nullptr && bands[1] != nullptr) {
    bup_rtn* n = get_bup_rtn_pool(c->networks, 2, bands);
    tokenize_sentence(s, "in new york city the run", tk);
    if (n != nullptr) run_botup_gram_word(n, s, g, c);
  }
  if (s != nullptr) free_sentence(s, tk, 0);
  free_tokenizer_o(tk, 0);
  free_wtagger_context(c, 0);
  if (bands[1] != nullptr) release_alph_o(bands[1], 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_botup_gram_word, exercise, write_botup_gram_word,
      [](botup_gram_word* g) { free_botup_gram_word(g, g->owner); });
}
