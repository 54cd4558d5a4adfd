/*
 * Cuts a text into chunks, runs the full rule sequence on each and gathers the results in one
 * state. liti_apply finds each cut with chunk_end, has match_liti fill a scratch state from the
 * copied piece, and merges that state at the piece's byte offset. The chunks share one working
 * context, whose items and match contexts match_liti resets before each piece. A failure ends the
 * loop after the current chunk has been merged.
 */
#include "mvliti/liti_apply.h"

#include <cstring>
#include <string>

#include "mvliti/li_actions.h"
#include "mvliti/li_classifier.h"
#include "mvliti/li_classify.h"
#include "mvliti/li_match.h"
#include "mvliti/li_run.h"
#include "mvliti/li_select.h"
#include "mvliti/liti.h"
#include "mvliti/liti_state.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; }
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the chunk that starts at p: p + size when the rest is shorter,
// else just after the last sentence end (a stop and white space, or a line
// end) before p + size, else after the last white space, else the last
// character boundary, else (one character longer than the size) the next
// character boundary.
size_t chunk_end(const char* text, size_t length, size_t p, size_t size) {
  if (length - p <= size) return length;
  size_t end = p + size;
  // Searching backwards finds the last break that fits, and stopping at p + 1 keeps text[k - 2]
  // inside the chunk. For "Hi. Go now" with size 7, k falls from 7 to 4, where a space follows the
  // stop, so the chunk is "Hi. ".
  for (size_t k = end; k > p + 1; --k)
    if (text[k - 1] == '\n' ||
        (is_space(text[k - 1]) && std::strchr(".!?", text[k - 2]) != nullptr))
      return k;
  for (size_t k = end; k > p + 1; --k)
    if (is_space(text[k - 1])) return k;
  while (end > p && is_continuation(text[end])) --end;
  if (end > p) return end;
  // Taking one whole character, even if it exceeds the size, guarantees progress; a chunk of no
  // bytes would make liti_apply loop forever.
  end = p + 1;
  while (end < length && is_continuation(text[end])) ++end;
  return end;
}

// Runs the run-time rules of the match context into the dynamic-rule
// context and applies what they output.
int run_added_rules(ti* items, const liti* rules, liti_options* options, liti_store* store,
                    bool clear_flag) {
  li_run* dynamic = store->dynamic_run;
  dynamic->count = 0;
  if (clear_flag) store->run->rules_added = 0;
  if (match_li(dynamic, items, rules, store->run->rules, options, store) == 0) return 0;
  if (dynamic->count != 0) apply_actions_ti(dynamic, items, rules, options, store);
  return 1;
}

}  // namespace

int match_liti(liti_state* chunk, const char* chunk_text, const liti* rules, liti_options* options,
               liti_store* store) {
  ti* items = store->items;
  liti_store_reset(store);
  reset_li_run(store->run);
  reset_li_run(store->dynamic_run);
  set_text_ti(items, chunk_text);
  sync_alph_ti(items, rules->alphabet);
  const li_classifier* c = rules->classifier;
  if (c != nullptr && tagger_li_classifier(c) != nullptr) {
    if (items->tagged == nullptr) new_tagdoc_ti(items, rules);
    tag_ti(items, rules, store);
  } else if (c != nullptr && c->token_set != nullptr) {
    segment_ti(items, rules, options, store);
  } else {
    tokenize_ti(items, rules);
  }
  // For a scratch state this is the chunk's word count, which liti_state_merge adds to the running
  // offset.
  chunk->word_offset = static_cast<int32_t>(items->word_count);
  if (items->word_count != 0) match_li_classifier_li(items, rules, options, store);
  if (rules->concept_set != nullptr) add_concept_items_liti(items, rules, options, store);
  add_word_items_liti(items);
  int ok = 1;
  if (store->run->rules_added != 0 && items->item_count != 0)
    ok = run_added_rules(items, rules, options, store, false);
  for (uint32_t k = 0; k < rules->li_count && ok != 0 && items->item_count != 0; ++k) {
    const li* x = rules->lis[k];
    if (x == nullptr) continue;
    li_run* run = store->run;
    run->count = 0;
    if (match_li(run, items, rules, x, options, store) == 0) {
      ok = 0;
      break;
    }
    const bool produced = run->count != 0;
    if (produced) apply_actions_ti(run, items, rules, options, store);
    // Clearing the flag here means that the check after the final LI fires only for rules added
    // since. That later call leaves the flag set, so the added rules run again after the next LI.
    if (run->rules_added != 0 && run_added_rules(items, rules, options, store, true) == 0) {
      ok = 0;
      break;
    }
    // The final LI runs after each LI that produced something, not once at the end.
    if (produced && rules->final_li != nullptr) {
      run->count = 0;
      if (match_li(run, items, rules, rules->final_li, options, store) == 0) {
        ok = 0;
        break;
      }
      if (run->count != 0) apply_actions_ti(run, items, rules, options, store);
      if (run->rules_added != 0 && run_added_rules(items, rules, options, store, false) == 0) {
        ok = 0;
        break;
      }
    }
  }
  // Results are collected even after a failure, so the caller gets what was found up to then.
  collect_results_liti(chunk, items, rules, options, store);
  return ok;
}

int liti_apply(liti_state* state, const char* text, const liti* rules, liti_options* options,
               liti_store* store) {
  liti_state* chunk = liti_state_new();
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  const size_t size = options->chunk_size;
  std::string piece;
  int result = 1;
  size_t p = 0;
  // The body runs at least once, so an empty or null text still passes through match_liti as an
  // empty piece.
  do {
    const size_t end = size == 0 ? length : chunk_end(text, length, p, size);
    piece.assign(text != nullptr ? text + p : "", end - p);
    liti_state_reset(chunk);
    result = match_liti(chunk, piece.c_str(), rules, options, store);
    liti_state_merge(state, piece.c_str(), static_cast<uint32_t>(p), chunk);
    p = end;
  } while (p < length && result != 0);
  if (options->sort == 1) liti_state_sort(state);
  liti_state_free(chunk, 0);
  return result;
}
