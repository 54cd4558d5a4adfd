// Fuzz target: read_speller_core; an accepted core is installed in a speller
// whose one phase runs every edit operation, and a few words are checked and
// corrected against it.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fuzz_support.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_word_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (speller_core* core = read_speller_core(fp)) {
      speller_own sp(new_speller());
      set_core_speller(sp.get(), core);
      speller_phase* p = new_speller_phase();
      p->do_identity = p->do_insertion = p->do_deletion = p->do_replacement = 1;
      p->do_transposition = p->do_whitespaceinsertion = p->do_phonetics = 1;
      p->insert_cost = p->delete_cost = p->replace_cost = p->transpose_cost = 1.0f;
      p->whitespace_cost = 0.5f;
      p->threshold = 1.0f;
      p->maxstates = 2000;
      set_phase_speller(sp.get(), p, 0);
      sp->context->maxstates = 2000;
      speller_output out;
      for (const char* w : {"cat", "Cta", "DOG", "a", "catdog."}) {
        (void)check_word_speller(w, sp.get());
        (void)correct_word_speller(&out, true, ',', w, sp.get(), nullptr, nullptr);
      }
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
