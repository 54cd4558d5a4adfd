// Fuzz target of the word grammar's template text loader: any text gives a
// template set (or none) that a parse inserts without reading or writing
// out of bounds.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvtag/botup_gram_word.h"
#include "mvtag/bup_rtn.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// A grammar of "new york" (rule 1) and "york" (rule 2) and names "NP" 1,
// "LOC" 2.
void run(FILE* text) {
  alph_o* a = init_alph_o_from_type(ALPH_TAG_STRING_DIC);
  alph_o* ints = init_alph_o_from_type(ALPH_TAG_INT);
  if (a == nullptr || ints == nullptr) return;
  ++a->refcount;
  ++ints->refcount;
  FSOBJECT* main = new_fso_of_alphabets(1, &a, 1);
  if (main != nullptr) ++main->refcount;  // held here besides the grammar
  alph_o* nb[2] = {a, ints};
  FSOBJECT* names = new_fso_of_alphabets(2, nb, 1);
  botup_gram_word* g = nullptr;
  if (main != nullptr && names != nullptr) {
    for (int i = 0; i < 3; ++i) FSO_addState(main);
    const uint32_t new_id = find_or_add_alph_o(a, "new"), york = find_or_add_alph_o(a, "york");
    FSO_addTrans(main, 0, &new_id, 1);
    FSO_addTrans(main, 1, &york, 2);
    FSO_addTrans(main, 0, &york, 2);
    FSO_setStateType(main, 2, 1);
    FSO_addState(names);
    FSO_addState(names);
    const uint32_t np[2] = {find_or_add_alph_o(a, "NP"), 1},
                   loc[2] = {find_or_add_alph_o(a, "LOC"), 2};
    FSO_addTrans(names, 0, np, 1);
    FSO_addTrans(names, 0, loc, 1);
    FSO_setStateType(names, 1, 5);
    g = new_main_botup_gram_word(main);
  }
  if (g != nullptr && add_top_fsos_bugw(g, names, text)) {
    text = nullptr;
    wtagger_context* c = new_wtagger_context();
    tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
    sentence* s = new_sentence();
    if (c != nullptr && tk != nullptr && s != nullptr) {
      bup_rtn* n = get_bup_rtn_pool(c->networks, 2, nb);
      tokenize_sentence(s, "in new york york", tk);
      if (n != nullptr) run_botup_gram_word(n, s, g, c);
    }
    if (s != nullptr) free_sentence(s, tk, 0);
    free_tokenizer_o(tk, 0);
    free_wtagger_context(c, 0);
  } else if (g != nullptr) {
    text = nullptr;  // the loader closes the stream on every path
  }
  if (text != nullptr) fclose_file(text);
  free_botup_gram_word(g, 0);
  free_fso(main);
  free_fso(names);
  release_alph_o(ints, 0);
  release_alph_o(a, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  if (FILE* f = fuzz_support::tmpfile_of(data, size)) run(f);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
