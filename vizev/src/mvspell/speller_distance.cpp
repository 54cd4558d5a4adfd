/*
 * Measures how costly it is to correct one word into another by running the speller's normal
 * correction against a dictionary that holds just the target. The query-speller form first picks a
 * rule-speller entry, by name or by the word's language, and then hands over to the direct form.
 */
#include "mvspell/speller_distance.h"

#include "mvfs/fsobject.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/rule_speller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_suggestions.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/thread_speller.h"
#include "mvstd/mem.h"

float distance_rspeller(const char* word, const char* target, const rspeller* rs,
                        const rspeller_options* /*options*/, speller_call_context* cc) {
  if (word == nullptr || target == nullptr || rs == nullptr || rs->thread == nullptr ||
      cc == nullptr || cc->check == nullptr)
    return 0.0f;
  const speller* sp = rs->thread->sp;
  if (sp == nullptr || sp->core == nullptr || sp->core->gene_map == nullptr) return 0.0f;
  const gene_map_fso* g = sp->core->gene_map;
  // The dictionary lives for this call alone and is freed on each return; type 1 is the terminal
  // type given to its single word.
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> dict(new_speller_dictionary(g));
  if (dict == nullptr || add_word_speller_dictionary(dict.get(), target, g, 1) != 1) return 0.0f;
  speller_output out;
  const uint32_t n = correct_word_speller_word_state(&out, true, ',', word, sp, dict.get(),
                                                     cc->check->word_state, cc->check->matrix);
  // No suggestion gives -1, distinct from the 0 returned above when the comparison could not be
  // run, so callers must test for a negative value before using the cost.
  if (n == 0 || out.costs.empty()) return -1.0f;
  return out.costs[0];
}

float distance_query_speller(const char* word, const char* target, const query_speller* qs,
                             query_speller_context* ctx, query_speller_holder* holder) {
  if (qs == nullptr || ctx == nullptr || holder == nullptr || qs->has_rspeller_entries == 0)
    return 0.0f;
  const rspeller* rs = ctx->use_named_rspeller_entry != 0
                           ? get_rspeller_entry_query_speller(qs, ctx->named_entry_index)
                           : find_rspeller_entry_by_language(
                                 qs, identify_language_query_speller(word, qs, ctx, holder));
  if (rs == nullptr) return 0.0f;
  return distance_rspeller(word, target, rs, ctx->options, holder->call_context);
}
