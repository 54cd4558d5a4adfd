// The pattern data record: creation, release and pattern names.
#include "mvtcat/tx/tx_data.h"

#include "mvcfg/rtn.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"

namespace {

template <class T>
void free_rows(T** rows, uint32_t n) {
  // The rows go first because their pointers live in the array freed last. The array carries no
  // length, so n must be the count it was built with.
  if (rows == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) mem_free(rows[i]);
  mem_free(rows);
}

// The start position is taken once, before the loop, because names grows as entries are set. The
// same index is used in all the lists, so numbers and types line up with names only if they came
// in equally long. With 4 names already listed, pattern 0 "Place/City" of type 3 and pattern 1
// "Person" of type 5, "City" goes to index 4 with number 0, and the result is 1.
uint32_t list_classifier_patterns(d_strings* names, d_int* numbers, d_int* types,
                                  const tx_data* data, bool full) {
  if (data == nullptr || names == nullptr || numbers == nullptr) return 0;
  uint32_t count = 0;
  const uint32_t base = count_d_strings(names);
  for (uint32_t p = 0; p < data->nb_patterns; ++p) {
    const int32_t type = data->pattern_types[p];
    if (type != TX_PATTERN_CLASSIFIER && type != TX_PATTERN_ICLASSIFIER) continue;
    // A record without full names falls back to the short name, so each listed pattern gets a name
    // in either form.
    const char* name = full ? pattern_full_name_tx_data(p, data) : nullptr;
    if (name == nullptr) name = pattern_name_tx_data(p, data);
    set_d_strings(names, base + count, name);
    set_d_int(numbers, base + count, static_cast<int32_t>(p));
    if (types != nullptr) set_d_int(types, base + count, type);
    ++count;
  }
  return count;
}

}  // namespace

// The zero fill makes every pointer null and both nb_levels and nb_patterns 0. free_tx_data relies
// on this to tell absent members from present ones in a partly filled record.
tx_data* new_tx_data() { return static_cast<tx_data*>(mem_calloc(sizeof(tx_data))); }

// nb_levels and nb_patterns bound the loops over the nested arrays, so they must match those
// arrays, and the record itself is freed last. Counted members are released with the caller's
// owner value, not freed outright, so one that is also held elsewhere can outlive this record.
void free_tx_data(tx_data* d, int32_t owner) {
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  if (d->case_semantic_ != nullptr) free_case_semantic(d->case_semantic_, owner);
  if (d->case_mapping_ != nullptr) free_case_mapping(d->case_mapping_, owner);
  if (d->lex_syntax != nullptr) free_fso(d->lex_syntax);
  mem_free(d->pattern_types);
  mem_free(d->pattern_full_names);
  mem_free(d->pattern_names);
  mem_free(d->names);
  mem_free(d->pattern_symbols);
  mem_free(d->priorities);
  if (d->level_fsos != nullptr) {
    for (uint32_t l = 0; l < d->nb_levels; ++l)
      if (d->level_fsos[l] != nullptr) free_fso(d->level_fsos[l]);
    mem_free(d->level_fsos);
  }
  mem_free(d->level_set_offset_counts);
  free_rows(d->level_set_offsets, d->nb_levels);
  mem_free(d->level_set_pattern_counts);
  free_rows(d->level_set_patterns, d->nb_levels);
  if (d->pattern_rtns != nullptr) {
    for (uint32_t p = 0; p < d->nb_patterns; ++p)
      if (d->pattern_rtns[p] != nullptr) free_rtn(d->pattern_rtns[p], owner);
    mem_free(d->pattern_rtns);
  }
  mem_free(d->pattern_compiled);
  mem_free(d->grammar_code_sizes);
  free_rows(d->grammar_codes, d->nb_patterns);
  mem_free(d->grammar_int_counts);
  free_rows(d->grammar_ints, d->nb_patterns);
  // The release runs once for each pointer, so a classifier stored under two of these fields needs
  // a count for each.
  for (classifier* c : {d->semantic_dictionary, d->user_semantic_dictionary, d->combined_classifier,
                        d->combined_iclassifier, d->precompiled_classifier})
    if (c != nullptr) free_classifier(c, owner);
  if (d->pattern_ids != nullptr) free_hash_string(d->pattern_ids);
  if (d->mcatobj_ != nullptr) free_mcatobj(d->mcatobj_, owner);
  // Segmenters are never stored by this build (their readers refuse them).
  if (d->wtagger_ != nullptr) free_wtagger(d->wtagger_, owner);
  if (d->tokenizer_set_ != nullptr) free_tokenizer_set(d->tokenizer_set_, owner);
  if (d->utf8_tokenizer != nullptr) free_u_tokenizer_o(d->utf8_tokenizer, owner);
  if (d->normalizers != nullptr) {
    for (uint32_t p = 0; p < d->nb_patterns; ++p) free_normalizer(d->normalizers[p], owner);
    mem_free(d->normalizers);
  }
  if (d->context != nullptr) free_tx_context(d->context, owner);
  if (d->mdic_ != nullptr) free_mdic(d->mdic_, static_cast<uint32_t>(owner));
  if (d->static_ids != nullptr) free_static_hash_string(d->static_ids, owner);
  if (d->character_map != nullptr) free_chmap(d->character_map, owner);
  if (d->htagger_ != nullptr) free_htagger(d->htagger_, owner);
  if (d->tokenizer != nullptr) free_tokenizer_o(d->tokenizer, owner);
  if (d->hntagger_ != nullptr) free_hntagger(d->hntagger_, owner);
  for (fpat* f : {d->regex_fpat, d->iregex_fpat, d->combined_fpat, d->combined_ifpat})
    if (f != nullptr) free_fpat(f, owner);
  mem_free(d);
}

const char* pattern_name_tx_data(uint32_t pattern, const tx_data* d) {
  // The result points into the shared name table and lives only as long as the record. For the
  // table "Place/City", zero byte, "Person", offset 6 gives "City" and full-name offset 0 gives
  // "Place/City"; the two share bytes.
  return d->names + d->pattern_names[pattern];
}

const char* pattern_full_name_tx_data(uint32_t pattern, const tx_data* d) {
  return d->pattern_full_names != nullptr ? d->names + d->pattern_full_names[pattern] : nullptr;
}

uint32_t classifier_patterns_tx_data(d_strings* names, d_int* numbers, d_int* types,
                                     const tx_data* data) {
  return list_classifier_patterns(names, numbers, types, data, false);
}

uint32_t classifier_patterns_full_tx_data(d_strings* names, d_int* numbers, d_int* types,
                                          const tx_data* data) {
  return list_classifier_patterns(names, numbers, types, data, true);
}

int64_t hash_pattern_names_tx_data(hash_string* names, const tx_data* data) {
  clear_hash_string(names);
  int64_t last = 0;
  bool failed = false;
  // A failed add is remembered but does not stop the loop, so the remaining names are still tried
  // and a later success cannot hide the failure. Short names can collide: "A/City" and "B/City"
  // both add "City", so two patterns then leave one entry.
  for (uint32_t i = 0; i < data->nb_patterns; ++i) {
    last = add_hash_string(names, pattern_name_tx_data(i, data), i);
    if (last < 0) failed = true;
  }
  return failed ? -1 : last;
}

int load_static_ids_tx_data(tx_data* data, const char* path) {
  hash_string* lines = build_membership_from_file_hash_string(path);
  if (lines == nullptr) return 0;
  static_hash_string* ids = hash_string_to_static(lines);
  // The line table is only a step towards the static form. It is freed before the result is
  // tested, so both outcomes release it.
  free_hash_string(lines);
  if (ids == nullptr) return 0;
  // The old set is dropped only once the new one is complete, so either failure above leaves
  // static_ids as it was.
  if (data->static_ids != nullptr) free_static_hash_string(data->static_ids, data->owner);
  data->static_ids = ids;
  // The new set takes the data's owner, because that is the value later passed when it is released
  // here or in free_tx_data.
  ids->owner = data->owner;
  ref_take(ids->refcount);
  return 1;
}

void set_tx_context_tx_data(tx_data* data, tx_context* context) {
  // The count is taken before the old context is released. If the same context is attached again
  // at count 1, it goes to 2 and back to 1; in the other order it would be freed and then stored.
  if (context != nullptr) ref_take(context->refcount);
  if (data->context != nullptr) free_tx_context(data->context, data->owner);
  data->context = context;
}

void set_tokenizer_tx_data(tx_data* data, tokenizer_o* tokenizer) {
  if (data->tokenizer != nullptr) free_tokenizer_o(data->tokenizer, data->owner);
  data->tokenizer = tokenizer;
  // A tokenizer with a different owner is stored without a count, so its holder must keep it alive
  // while the data uses it.
  if (tokenizer != nullptr && tokenizer->owner == data->owner) ref_take(tokenizer->refcount);
}

void set_htagger_tx_data(tx_data* data, htagger* tagger) {
  if (data->htagger_ != nullptr) free_htagger(data->htagger_, data->owner);
  data->htagger_ = tagger;
  // The same owner rule as for the tokenizer applies: no count is taken on a tagger of another
  // owner.
  if (tagger != nullptr && tagger->owner == data->owner) ref_take(tagger->refcount);
}

void set_mdic_tx_data(tx_data* data, mdic* dictionary) {
  // The count is taken whatever the dictionary's owner is, unlike in the two setters above. It
  // comes before the release so that attaching the current dictionary again does not drop its last
  // count.
  if (dictionary != nullptr) ++dictionary->refcount;
  if (data->mdic_ != nullptr) free_mdic(data->mdic_, static_cast<uint32_t>(data->owner));
  data->mdic_ = dictionary;
}
