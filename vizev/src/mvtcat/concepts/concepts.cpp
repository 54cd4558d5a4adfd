// The concept set record: creation, release, names, subtree activation,
// the stored context and the accessors of its pattern data and tagger.
#include "mvtcat/concepts/concepts.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "mvcl/chmap.h"
#include "mvdt/hash_string.h"
#include "mvdt/object_pool.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/tokenizer_o.h"

// The record starts zeroed, so every pointer is null and free_concepts can release a set that was
// filled only in part.
concepts* new_concepts() { return static_cast<concepts*>(mem_calloc(sizeof(concepts))); }

// The set holds a counted reference to the tagger, given back in free_concepts, so the caller
// keeps its own. A null tagger is accepted.
concepts* new_tagger_concepts(hntagger* tagger) {
  concepts* set = new_concepts();
  if (set == nullptr) return nullptr;
  set->hntagger_ = tagger;
  if (tagger != nullptr) ref_take(tagger->refcount);
  return set;
}

void free_concepts(concepts* set, int32_t owner) {
  // Giving up one of several references ends here; the members are released only when
  // ref_release_owned reports that the record is to go.
  if (set == nullptr || !ref_release_owned(set->refcount, set->owner, owner)) return;
  forget_read_concepts(set);
  if (set->hntagger_ != nullptr) free_hntagger(set->hntagger_, owner);
  free_d_string(set->names);
  free_d_int(set->full_name_offsets);
  if (set->children != nullptr) release_static_d_int2(set->children, 0);
  if (set->name_index != nullptr) free_static_hash_string(set->name_index, 0);
  free_d_int(set->short_name_offsets);
  if (set->relation_index != nullptr) release_hash_string(set->relation_index, 0);
  free_d_string(set->relation_args);
  if (set->levels != nullptr) release_hash_string(set->levels, 0);
  if (set->tx_data_ != nullptr) free_tx_data(set->tx_data_, 0);
  if (set->restricted_rules != nullptr) free_mcatobj(set->restricted_rules, 0);
  if (set->relation_rules != nullptr) {
    // The back references to this set are not counted: forget them first.
    foreach_relation_back_reference_concepts(set, 0,
                                             [](concepts** slot, concepts*) { *slot = nullptr; });
    free_mcatobj(set->relation_rules, 0);
  }
  // Pairs with the reference taken in set_context_concepts; callers of copy_context_concepts hold
  // copies and are not affected.
  if (set->context != nullptr) free_concepts_context(set->context, 0);
  for (static_d_strings* list : set->metadata)
    if (list != nullptr) release_static_d_strings(list, 0);
  mem_free(set);
}

// ---- category objects ----

uint32_t foreach_relation_back_reference_concepts(concepts* set, int with_empty,
                                                  void (*fn)(concepts** slot, concepts* set)) {
  // Visits the matchers of the relation rules that point back to this set, first those of the
  // fields and then the one of the rules as a whole. Returns the number of calls made to fn, which
  // is 0 for a set without relation rules.
  if (set == nullptr || set->relation_rules == nullptr || set->relation_rules->rules == nullptr)
    return 0;
  mcatrules* rules = set->relation_rules->rules;
  uint32_t n = 0;
  auto visit = [&](mcat_concept_matcher* m) {
    // A matcher tied to another set is skipped in both modes. With with_empty set, matchers
    // without a set are visited as well, so fn can fill the slot; free_concepts passes 0 because
    // it only clears.
    if (m == nullptr || (m->concept_set != set && (with_empty == 0 || m->concept_set != nullptr)))
      return;
    fn(&m->concept_set, set);
    ++n;
  };
  if (rules->field_matchers != nullptr && rules->fields != nullptr) {
    // The table's slot count bounds field_matchers, and slots without a matcher are null.
    const uint32_t slots = slot_count_mcat_field_table(rules->fields);
    for (uint32_t i = 0; i < slots; ++i)
      if (rules->field_matchers[i] != nullptr) visit(rules->field_matchers[i]->concept_matcher);
  }
  visit(rules->concept_matcher);
  return n;
}

// ---- names ----

uint32_t get_nb_concepts(const concepts* set) { return set->nb_concepts; }

namespace {
// Shared by short and full names, which differ only in the offset list. The result points into the
// set's name buffer, so it must not be freed and is valid only as long as that buffer.
const char* name_at(const d_int* offsets, uint32_t id, const concepts* set) {
  if (set == nullptr || offsets == nullptr || set->names == nullptr || id >= set->nb_concepts ||
      id >= offsets->capacity)
    return nullptr;
  // An offset of MV_NONE means the concept has no such name. The bound check keeps a bad offset
  // from pointing outside the buffer.
  const auto at = static_cast<uint32_t>(get_d_int(offsets, id));
  if (at == MV_NONE || at >= set->names->length) return nullptr;
  return set->names->buf + at;
}

// Separates two failures: an id out of range raises an error, while a valid id without a name
// quietly returns 0. In both cases out keeps its old content. The set must not be null.
int copy_name(d_string* out, const d_int* offsets, uint32_t id, const concepts* set) {
  if (id >= set->nb_concepts) {
    P_THROWF(MV_ERROR, "Concept ID is out of bounds\n");
    return 0;
  }
  const char* name = name_at(offsets, id, set);
  if (name == nullptr) return 0;
  copy_d_string(out, name);
  return 1;
}
}  // namespace

const char* short_name_concepts(uint32_t id, const concepts* set) {
  return name_at(set != nullptr ? set->short_name_offsets : nullptr, id, set);
}

const char* full_name_concepts(uint32_t id, const concepts* set) {
  return name_at(set != nullptr ? set->full_name_offsets : nullptr, id, set);
}

int get_str_concepts(d_string* out, uint32_t id, const concepts* set) {
  return copy_name(out, set->short_name_offsets, id, set);
}

int get_full_str_concepts(d_string* out, uint32_t id, const concepts* set) {
  return copy_name(out, set->full_name_offsets, id, set);
}

// Returns the concept id, or MV_NONE when the name is unknown or the set has no name index.
uint32_t find_concepts(const char* name, const concepts* set) {
  if (set == nullptr || set->name_index == nullptr || name == nullptr) return MV_NONE;
  return find_static_hash_string(name, set->name_index);
}

// Writes a count line and then one line per id. Two concepts "a" and "b", of which only "b" is in
// the relation index, give "NB_CONCEPTS=2", "CONCEPT=a:0" and "CONCEPT=b:1".
void write_concept_list_concepts(d_string* out, const concepts* set, tx_work_context* work) {
  clear_d_string(out);
  if (set == nullptr) return;
  // One scratch string serves all lines. It comes from the pool when there is a work context and
  // must go back to the same place at the end.
  d_string* line = work != nullptr ? get_d_string_from_pool(work->string_pool) : new_d_string(100);
  if (line == nullptr) return;
  sprintf_d_string(line, "NB_CONCEPTS=%d\n", static_cast<int>(set->nb_concepts));
  cat_cstr_d_string(out, line->buf);
  for (uint32_t id = 0; id < set->nb_concepts; ++id) {
    const char* name = short_name_concepts(id, set);
    // A concept without a name still gets its line, so a line's position continues to give the id.
    if (name == nullptr) name = "";
    const bool relation =
        set->relation_index != nullptr && find_hash_string(name, set->relation_index) != MV_NONE;
    sprintf_d_string(line, "CONCEPT=%s:%d\n", name, relation ? 1 : 0);
    cat_cstr_d_string(out, line->buf);
  }
  if (work != nullptr)
    put_back_d_string_to_pool(work->string_pool, line);
  else
    free_d_string(line);
}

// Sets the output mark in the context for the named concept and all those below it. A name that is
// not found changes nothing and raises no error.
void activate_subtree_concepts(const concepts* set, concepts_context* context, const char* name,
                               int32_t value) {
  if (set->name_index == nullptr) {
    P_THROWF(MV_ERROR,
             "activate_subtree_concepts not supported for concepts binaries earlier than "
             "version 6.");
    return;
  }
  const uint32_t root = find_concepts(name, set);
  if (root == MV_NONE || root >= set->nb_concepts) return;
  // Post-order without recursion: children before their parent, each id
  // once (the reader checks ids, not the absence of cycles).
  std::vector<char> seen(set->nb_concepts, 0);
  // Each entry holds an id and the index of its next child. With children 1 and 2 under 0, and 2
  // also under 1, the walk goes 0, 1, 2, marks 2, then 1, finds 2 already seen, and marks 0.
  std::vector<std::pair<uint32_t, uint32_t>> stack{{root, 0}};
  // Marked when pushed, not when finished, so a child list that leads back to an ancestor cannot
  // push it again.
  seen[root] = 1;
  while (!stack.empty()) {
    // These are references into the vector, and emplace_back may move it, so after a push the loop
    // starts over and fetches them again.
    auto& [id, next] = stack.back();
    const uint32_t n = set->children != nullptr ? row_length_static_d_int2(set->children, id) : 0;
    if (next < n) {
      const auto child = static_cast<uint32_t>(get_static_d_int2(set->children, id, next++));
      if (child < set->nb_concepts && !seen[child]) {
        seen[child] = 1;
        stack.emplace_back(child, 0);
      }
      continue;
    }
    const char* short_name = short_name_concepts(id, set);
    // A concept without a short name cannot be marked, but its children have been handled by then.
    // The pop comes last because id refers to the entry it removes.
    if (short_name != nullptr) mark_output_concepts_context(context, short_name, value);
    stack.pop_back();
  }
}

const char* get_metadata_concepts(const concepts* set, uint32_t field, uint32_t id) {
  if (set == nullptr || field >= CONCEPTS_METADATA_COUNT || set->metadata[field] == nullptr)
    return nullptr;
  return get_static_d_strings(id, set->metadata[field]);
}

// ---- the stored context ----

concepts_context* copy_context_concepts(const concepts* set) {
  // The caller receives a context of its own in both cases, so changing it leaves the stored
  // defaults alone.
  if (set == nullptr || set->context == nullptr) return new_concepts_context();
  return copy_concepts_context(set->context);
}

void set_context_concepts(concepts* set, concepts_context* ctx) {
  // The set gives up its reference to the earlier context and takes one on the new; passing null
  // just clears the stored context.
  if (set->context != nullptr) free_concepts_context(set->context, 0);
  set->context = ctx;
  if (ctx != nullptr) ref_take(ctx->refcount);
}

// ---- pattern data and tagger ----

tx_data* get_tx_data_concepts(const concepts* set) {
  return set != nullptr ? set->tx_data_ : nullptr;
}

namespace {
const tx_data* data_of(const concepts* set) { return set != nullptr ? set->tx_data_ : nullptr; }
}  // namespace

// The getters down to the tokenizer return null when the set or its pattern data is missing. What
// they return still belongs to the pattern data.
wtagger* get_wtagger_concepts(const concepts* set) {
  return data_of(set) != nullptr ? data_of(set)->wtagger_ : nullptr;
}
htagger* get_htagger_concepts(const concepts* set) {
  return data_of(set) != nullptr ? data_of(set)->htagger_ : nullptr;
}
hntagger* get_hntagger_concepts(const concepts* set) {
  // Reads the tagger of the pattern data, not the one given to new_tagger_concepts, which is a
  // separate field of the set.
  return data_of(set) != nullptr ? data_of(set)->hntagger_ : nullptr;
}
tokenizer_set* get_tokenizer_set_concepts(const concepts* set) {
  return data_of(set) != nullptr ? data_of(set)->tokenizer_set_ : nullptr;
}
tokenizer_o* get_tokenizer_concepts(const concepts* set) {
  const tx_data* d = data_of(set);
  if (d == nullptr) return nullptr;
  // A tokenizer set explicitly wins over the word tokenizer of the pattern data's tagger.
  if (d->tokenizer != nullptr) return d->tokenizer;
  return d->hntagger_ != nullptr ? d->hntagger_->word_tokenizer : nullptr;
}
classifier* get_classifier_concepts(const concepts* set) {
  // From here to get_mcatobj_concepts the set must exist and have pattern data; call these only
  // after get_tx_data_concepts gives a non-null result.
  return set->tx_data_->combined_classifier;
}
classifier* get_iclassifier_concepts(const concepts* set) {
  return set->tx_data_->combined_iclassifier;
}
fpat* get_fpat_concepts(const concepts* set) { return set->tx_data_->combined_fpat; }
fpat* get_ifpat_concepts(const concepts* set) { return set->tx_data_->combined_ifpat; }
mcatobj* get_mcatobj_concepts(const concepts* set) { return set->tx_data_->mcatobj_; }

void set_character_map_concepts(concepts* set, chmap* map) {
  tx_data* d = set->tx_data_;
  // The map it replaces is released (it used to be kept forever).
  if (map != nullptr) ref_take(map->refcount);
  // The new map's reference is taken before the old one is released, so setting the map already in
  // place does not free it.
  if (d->character_map != nullptr) free_chmap(d->character_map, 0);
  d->character_map = map;
}

// The pattern data comes first, and the set's own tagger is tried only without it. That tagger
// refuses a null tokenizer, while the pattern data is handed it as it is. Returns 0 when nothing
// was set.
int set_tokenizer_concepts(concepts* set, tokenizer_o* tokenizer) {
  if (set->tx_data_ != nullptr) {
    set_tokenizer_tx_data(set->tx_data_, tokenizer);
    return 1;
  }
  if (set->hntagger_ != nullptr) {
    if (tokenizer == nullptr) return 0;
    set_tokenizer_hntagger(set->hntagger_, tokenizer);
    return 1;
  }
  return 0;
}

int set_htagger_concepts(concepts* set, htagger* tagger) {
  // A null tagger leaves the present one in place and still counts as success; with a tagger, the
  // set needs pattern data.
  if (tagger != nullptr) set_htagger_tx_data(set->tx_data_, tagger);
  return 1;
}

int load_token_file_concepts(concepts* set, const char* path) {
  // Applies to the tagger held by the set itself, so a set that has one only in its pattern data
  // returns 0.
  if (set == nullptr || set->hntagger_ == nullptr) return 0;
  return add_tokenizer_file_hntagger(set->hntagger_, path);
}
