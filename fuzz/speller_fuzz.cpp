// Fuzz target: read_speller; an accepted speller checks and corrects a few
// words, corrects a short text through a thread speller (its phrase matcher
// confirming suggestions) and is written again.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fuzz_support.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/thread_speller.h"
#include "mvtkzo/sentence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (speller* sp = read_speller(fp)) {
      // Bound the work of a fuzzed speller.
      sp->context->maxstates = 2000;
      for (uint32_t i = 0; i < sp->context->nb_phases; ++i)
        sp->context->phases[i]->maxstates = 2000;
      speller_output out;
      for (const char* w : {"cat", "Cta", "DOG", "a"}) {
        (void)check_word_speller(w, sp);
        (void)correct_word_speller(&out, true, ',', w, sp, nullptr, nullptr);
      }
      if (sp->tokenizer != nullptr) {
        const char* text = "the cta sat on teh mat";
        call_sentence s(sp->tokenizer);
        speller_check_context* ctx = new_speller_check_context();
        thread_speller* ts = new_thread_speller(sp, nullptr);
        query_spelling* q = new_query_spelling();
        if (s.s != nullptr && ctx != nullptr && ts != nullptr && q != nullptr) {
          tokenize_sentence(s.s, text, sp->tokenizer);
          (void)correct_tokens_thread_speller(q, s.s, text, ts, 2, 1, 0, ctx, nullptr);
        }
        free_query_spelling(q, 0);
        if (ts != nullptr) ts->sp = nullptr;  // the speller is released below
        free_thread_speller(ts, 0);
        free_speller_check_context(ctx, 0);
      }
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        write_speller(sink, sp);
        fclose(sink);
      }
      free_speller(sp, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
